#pragma once
// The thumbnail loader: one background thread per page list that walks the pages in order and
// has them rendered by a few worker threads at once (one per core, up to a bound), on images
// that need no window. The results reach the main thread in page order, a few at a time, so the
// grid sees the pages fill in from the first on and the window stays responsive throughout.
// Also the darkness score of a thumbnail that switches nearly blank pages off.
//
// Threads: the loader and its workers never touch the page list. The loader reads the page
// count and what it needs of each page in a step it runs on the main thread, where the list
// changes; the workers draw from file names and sizes alone; each result is stored into its page
// on the main thread. Load, Redraw, Terminate and the destructor are for the main thread;
// Loading may be read from any thread.

#include "spool/U_EmbeddedFonts.h"
#include "spool/U_LumePage.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

class TMyLoader : public TLumePageLoader {
public:
    /// Creates the thread, which waits for a request. APageList must outlive the loader (the
    /// list owns it: SetLoader). The loader's OnLoaded defaults to the list's LoaderLoaded.
    /// AWorkers: threads that draw pages at once; 0 takes DefaultWorkers().
    explicit TMyLoader(TLumePageList* APageList, int AWorkers = 0);
    /// Terminates the thread and waits for it to end (a page being drawn is finished first).
    ~TMyLoader() override;
    TMyLoader(const TMyLoader&) = delete;
    TMyLoader& operator=(const TMyLoader&) = delete;

    /// Requests a pass (clears the loaded flag and wakes the thread). Never blocks; a request
    /// made while a pass runs is served by another pass right after it.
    void Load() override;
    /// Requests the thumbnails that are now too small for the grid to be drawn again; such a
    /// pass runs no end-of-pass handler and switches no page off.
    void Redraw() override;
    /// A pass is running.
    bool Loading() const override { return fLoading; }
    /// The last requested pass is done.
    bool Loaded() const { return fLoaded; }
    /// Nothing requested and no pass (load or redraw) running: whatever was asked is done, so
    /// a caller can tell "nothing happened" from "not yet". Any thread.
    bool Idle() const;
    /// Tells the thread to end; a running pass stops before its next page.
    void Terminate();
    int Workers() const { return fWorkers; }
    /// One worker per core, at most 8 (the drawing shares the font caches and the memory bus;
    /// more threads than that wait more than they draw). TW_LOADER_WORKERS overrides it.
    static int DefaultWorkers();

    TLumePageList* PageList() const { return fPageList; }
    /// Run on the main thread after each pass.
    std::function<void(TMyLoader*)> OnLoaded;

    /// Memory fonts that the pages of this list brought with them; freed with the loader, that
    /// is with its page list.
    TMemoryFontList& MemFonts() { return fMemFonts; }

private:
    struct Task;
    struct Pass;
    void Execute();
    /// Runs Fn on the main thread and waits for it; false when the loader terminated first.
    bool Synchronize(const std::function<void()>& Fn);
    /// Reads the pages from AFrom on (main thread).
    void TakeTasks(Pass& APass, int AFrom, bool ARedrawOnly);
    /// Draws the tasks of APass on the workers; false when the loader terminated meanwhile.
    bool RunTasks(const std::shared_ptr<Pass>& APass);
    void Render(Task& ATask);
    /// Main thread: stores the finished results in page order, for a few milliseconds.
    void ApplyResults(const std::shared_ptr<Pass>& APass);
    void PostApply(const std::shared_ptr<Pass>& APass);
    bool Terminated();
    void DoLoaded();

    TLumePageList* fPageList;
    int fWorkers;
    TMemoryFontList fMemFonts;
    QObject* fMainSide; // lives on the main thread; calls posted to it run there
    mutable std::mutex fLock;
    std::condition_variable fWake;
    bool fRequested = false;       // guarded by fLock
    bool fRedrawRequested = false; // guarded by fLock
    bool fTerminated = false;      // guarded by fLock
    bool fBusy = false;            // a pass runs; guarded by fLock
    std::atomic<bool> fLoading{false};
    std::atomic<bool> fLoaded{true};
    std::thread fThread;
};

/// The darkness score of a page's thumbnail, taken from its full rendering (see
/// InkScoreOfImage); 0 when the page has no thumbnail. A page below 200 counts as empty.
int InkScore(const TLumePage* APage);
