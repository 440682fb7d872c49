#pragma once
// The thumbnail loader: one background thread per page list that walks the pages in order and
// has each rendered, one page per call to the main thread, so the window stays responsive
// between pages. Also the darkness score of a thumbnail that switches nearly blank pages off.
//
// Threads: the loader thread never touches the page list itself. Each step (read the page count
// and the page at an index, render it) runs on the main thread, where the list changes; the
// loader only counts and waits. Load, Terminate and the destructor are for the main thread;
// Loading may be read from any thread.

#include "spool/U_EmbeddedFonts.h"
#include "spool/U_LumePage.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QObject;

class TMyLoader : public TLumePageLoader {
public:
    /// Creates the thread, which waits for a request. APageList must outlive the loader (the
    /// list owns it: SetLoader). The loader's OnLoaded defaults to the list's LoaderLoaded.
    explicit TMyLoader(TLumePageList* APageList);
    /// Terminates the thread and waits for it to end.
    ~TMyLoader() override;
    TMyLoader(const TMyLoader&) = delete;
    TMyLoader& operator=(const TMyLoader&) = delete;

    /// Requests a pass (clears the loaded flag and wakes the thread). Never blocks; a request
    /// made while a pass runs is served by another pass right after it.
    void Load() override;
    /// A pass is running.
    bool Loading() const override { return fLoading; }
    /// The last requested pass is done.
    bool Loaded() const { return fLoaded; }
    /// Tells the thread to end; a running pass stops before its next page.
    void Terminate();

    TLumePageList* PageList() const { return fPageList; }
    /// Run on the main thread after each pass.
    std::function<void(TMyLoader*)> OnLoaded;

    /// Memory fonts that the pages of this list brought with them; freed with the loader, that
    /// is with its page list. Main thread.
    TMemoryFontList& MemFonts() { return fMemFonts; }

private:
    void Execute();
    /// Runs Fn on the main thread and waits for it; false when the loader terminated first.
    bool Synchronize(const std::function<void()>& Fn);
    void DoLoaded();

    TLumePageList* fPageList;
    TMemoryFontList fMemFonts;
    QObject* fMainSide; // lives on the main thread; calls posted to it run there
    std::mutex fLock;
    std::condition_variable fWake;
    bool fRequested = false;  // guarded by fLock
    bool fTerminated = false; // guarded by fLock
    std::atomic<bool> fLoading{false};
    std::atomic<bool> fLoaded{true};
    std::thread fThread;
};

/// The darkness measure of a rendered thumbnail: every fourth pixel of every fourth row,
/// Mean x Max + (Max - Min) of their darkness (255 - the average of the three colours). 0 when
/// the page has no thumbnail. A page below 200 counts as empty.
int InkScore(const TLumePage* APage);
