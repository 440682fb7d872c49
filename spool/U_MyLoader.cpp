#include "spool/U_MyLoader.h"

#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfFontFix.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <chrono>
#include <cmath>

namespace {

// One call handed to the main thread, with its state guarded by the loader's lock.
struct SyncCall {
    bool Running = false;
    bool Done = false;
    bool Abandoned = false; // the loader stopped waiting: the call must not run any more
};

// A step of the main thread stores results for at most this long, then lets the window work.
constexpr qint64 kApplySliceMs = 8;

// While a worker draws, its thread yields to the window's thread: a CPU-bound thread of the batch
// class is not let in ahead of a thread that wakes up, so the window reacts at once however many
// pages are drawn beside it. The pool thread gets its class back afterwards (allowed to any
// process, unlike a nice value once raised).
struct TBatchScheduling {
    int Policy = SCHED_OTHER;
    sched_param Param{};
    bool Changed = false;
    TBatchScheduling()
    {
        if (pthread_getschedparam(pthread_self(), &Policy, &Param) == 0 && Policy == SCHED_OTHER) {
            sched_param batch{};
            Changed = pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch) == 0;
        }
    }
    ~TBatchScheduling()
    {
        if (Changed)
            pthread_setschedparam(pthread_self(), Policy, &Param);
    }
};

// Loaders of several page lists change the global pool's size one at a time.
std::mutex& poolSizeLock()
{
    static std::mutex m;
    return m;
}

} // namespace

// One page of a pass: what the workers need to draw it, read on the main thread.
struct TMyLoader::Task {
    int Index = 0;
    TLumePage* Page = nullptr; // touched on the main thread only
    bool Render = false;       // false: only the blank-page check
    QString File;
    int Width = 0, Height = 0;
    bool Rotate = false;
    QSize Limit;
    // Filled by the worker.
    enum { Pending, Drawn, Failed, Threw } Outcome = Pending;
    TThumbnail Thumb;
    TPageAnalysis Analysis;
    bool FontFix = false;
    QStringList Fonts;
};

struct TMyLoader::Pass {
    std::vector<Task> Tasks;
    bool Reload = false;     // the list's reload flag when the pages were read
    bool RedrawOnly = false; // no blank-page removal
    std::atomic<size_t> Next{0};
    // Guarded by the loader's lock.
    size_t Finished = 0;   // tasks whose worker is done
    size_t Applied = 0;    // tasks stored into their pages, in order
    bool ApplyPosted = false;
    std::vector<char> Ready; // per task: the worker is done with it
};

TMyLoader::TMyLoader(TLumePageList* APageList, int AWorkers)
    : fPageList(APageList), fWorkers(AWorkers > 0 ? AWorkers : DefaultWorkers()), fMainSide(new QObject)
{
    OnLoaded = [](TMyLoader* Loader) {
        if (Loader->PageList())
            Loader->PageList()->LoaderLoaded();
    };
    // The lock and the wake-up exist before the thread starts, so no request is lost.
    fThread = std::thread([this] { Execute(); });
}

TMyLoader::~TMyLoader()
{
    Terminate();
    if (fThread.joinable())
        fThread.join();
    // Calls still queued for the main thread go with the object they were posted to.
    delete fMainSide;
}

int TMyLoader::DefaultWorkers()
{
    bool ok = false;
    const int env = qEnvironmentVariableIntValue("TW_LOADER_WORKERS", &ok);
    if (ok && env > 0)
        return std::min(env, 64);
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

void TMyLoader::Load()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fRequested = true;
        fLoaded = false;
    }
    fWake.notify_all();
}

void TMyLoader::Redraw()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fRedrawRequested = true;
    }
    fWake.notify_all();
}

void TMyLoader::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fTerminated = true;
    }
    fWake.notify_all();
}

bool TMyLoader::Idle() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return !fBusy && !fRequested && !fRedrawRequested;
}

bool TMyLoader::Terminated()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fTerminated;
}

bool TMyLoader::Synchronize(const std::function<void()>& Fn)
{
    auto call = std::make_shared<SyncCall>();
    QMetaObject::invokeMethod(
        fMainSide,
        [this, call, Fn] {
            {
                std::lock_guard<std::mutex> lock(fLock);
                if (call->Abandoned)
                    return;
                call->Running = true;
            }
            Fn();
            {
                std::lock_guard<std::mutex> lock(fLock);
                call->Running = false;
                call->Done = true;
            }
            fWake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(fLock);
    // A call that has started on the main thread is waited for even when terminating: it uses
    // what the loader thread holds.
    fWake.wait(lock, [&] { return call->Done || (fTerminated && !call->Running); });
    if (!call->Done)
        call->Abandoned = true;
    return call->Done;
}

void TMyLoader::DoLoaded()
{
    if (OnLoaded)
        OnLoaded(this);
}

void TMyLoader::TakeTasks(Pass& APass, int AFrom, bool ARedrawOnly)
{
    APass.Tasks.clear();
    if (!fPageList)
        return;
    TLumePageList& list = *fPageList;
    APass.Reload = list.Reload();
    // The thumbnail has the paper's shape as the job gives it; a page of the other orientation
    // is drawn into it turned.
    const int width = int(std::lrint(list.PaperWidth() * list.LoadQuality()));
    const int height = int(std::lrint(list.PaperLength() * list.LoadQuality()));
    const QSize limit = list.ThumbnailLimit();
    for (int i = AFrom; i < list.Count(); ++i) {
        TLumePage* page = list.GetPage(i);
        Task t;
        t.Index = i;
        t.Page = page;
        if (ARedrawOnly)
            t.Render = list.ThumbnailTooSmall(page) && !page->EmfFile().isEmpty();
        else
            t.Render = ((!page->Loaded() || APass.Reload) && !page->EmfFile().isEmpty())
                || list.ThumbnailTooSmall(page);
        if (ARedrawOnly && !t.Render)
            continue;
        t.File = page->EmfFile();
        t.Width = width;
        t.Height = height;
        t.Rotate = page->Orientation() != list.InputOrientation();
        t.Limit = limit;
        APass.Tasks.push_back(std::move(t));
    }
    APass.Ready.assign(APass.Tasks.size(), 0);
    APass.Next = 0;
    APass.Finished = APass.Applied = 0;
    APass.ApplyPosted = false;
}

void TMyLoader::Render(Task& ATask)
{
    // An exception while a page is drawn is tried again twice more, half a second apart.
    for (int attempt = 0;; ++attempt) {
        try {
            QImage image;
            TPageAnalysis analysis;
            if (!EmfFileToImage(ATask.File, image, ATask.Width, ATask.Height, ATask.Rotate, &fMemFonts, &analysis)) {
                ATask.Outcome = Task::Failed;
                return;
            }
            ATask.Thumb = TThumbnail::Pack(image, ATask.Limit);
            ATask.Analysis = analysis;
            ATask.FontFix = FontFixListCount() > 0;
            if (ATask.FontFix)
                ATask.Fonts = PageFontList();
            ATask.Outcome = Task::Drawn;
            return;
        } catch (...) {
            if (attempt >= 3) {
                ATask.Outcome = Task::Threw;
                return;
            }
        }
        std::unique_lock<std::mutex> lock(fLock);
        if (fWake.wait_for(lock, std::chrono::milliseconds(500), [this] { return fTerminated; })) {
            ATask.Outcome = Task::Threw;
            return;
        }
    }
}

void TMyLoader::PostApply(const std::shared_ptr<Pass>& APass)
{
    // Called with fLock held; one posted step at a time is enough, it takes all that is ready.
    if (APass->ApplyPosted)
        return;
    APass->ApplyPosted = true;
    QMetaObject::invokeMethod(fMainSide, [this, APass] { ApplyResults(APass); }, Qt::QueuedConnection);
}

void TMyLoader::ApplyResults(const std::shared_ptr<Pass>& APass)
{
    QElapsedTimer slice;
    slice.start();
    Pass& pass = *APass;
    TLumePageList* list = fPageList;
    for (;;) {
        size_t k;
        {
            std::lock_guard<std::mutex> lock(fLock);
            k = pass.Applied;
            if (fTerminated || k >= pass.Tasks.size() || !pass.Ready[k]) {
                pass.ApplyPosted = false;
                break;
            }
            if (slice.elapsed() >= kApplySliceMs) {
                // More is ready: the rest follows after the window has had its turn.
                QMetaObject::invokeMethod(fMainSide, [this, APass] { ApplyResults(APass); }, Qt::QueuedConnection);
                break;
            }
        }
        Task& t = pass.Tasks[k];
        TLumePage* page = t.Page;
        if (t.Render) {
            switch (t.Outcome) {
            case Task::Drawn:
                page->SetFontFix(t.FontFix, t.Fonts);
                page->SetPackedThumbnail(std::move(t.Thumb), true);
                if (t.Analysis.GlyphIndexes || t.Analysis.IgnoreLanguage)
                    page->MarkEmfNeedsProcessing();
                break;
            case Task::Failed:
                page->SetThumbnail(QImage(), false);
                break;
            default: // an exception each time: the page keeps what it had
                break;
            }
        }
        if (list && !pass.RedrawOnly && page->Loaded() && !pass.Reload && list->RemoveEmptyPages()
            && list->Count() > 1 && InkScore(page) < 200)
            page->SetDeleted(true);
        std::lock_guard<std::mutex> lock(fLock);
        ++pass.Applied;
        if (pass.Applied == pass.Tasks.size()) {
            pass.ApplyPosted = false;
            fWake.notify_all();
            break;
        }
    }
}

bool TMyLoader::RunTasks(const std::shared_ptr<Pass>& pass)
{
    Pass& APass = *pass;
    if (APass.Tasks.empty())
        return !Terminated();
    const int n = int(std::min<size_t>(size_t(fWorkers), APass.Tasks.size()));
    // The workers run on the global thread pool: Qt's image code splits large fills, scalings
    // and conversions over that pool unless it already runs on one of its threads. From threads
    // of our own, eight workers would queue their pieces on the pool's one lock and each other,
    // and draw slower than one. The pool grows by the workers meanwhile, so that Qt's own work
    // on the main thread still finds free threads.
    QThreadPool* pool = QThreadPool::globalInstance();
    {
        std::lock_guard<std::mutex> lock(poolSizeLock());
        pool->setMaxThreadCount(pool->maxThreadCount() + n);
    }
    int running = n;
    for (int w = 0; w < n; ++w)
        pool->start([this, pass, &running] {
            TBatchScheduling batch;
            for (;;) {
                if (Terminated())
                    break;
                const size_t k = pass->Next++;
                if (k >= pass->Tasks.size())
                    break;
                Task& t = pass->Tasks[k];
                if (t.Render)
                    Render(t);
                std::lock_guard<std::mutex> lock(fLock);
                pass->Ready[k] = 1;
                ++pass->Finished;
                // Results are stored in page order: only the next one in line is worth a step.
                if (k == pass->Applied || pass->Finished == pass->Tasks.size())
                    PostApply(pass);
            }
            std::lock_guard<std::mutex> lock(fLock);
            if (--running == 0)
                fWake.notify_all();
        });
    {
        // Even when terminating: a worker uses what this thread holds.
        std::unique_lock<std::mutex> lock(fLock);
        fWake.wait(lock, [&] { return running == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(poolSizeLock());
        pool->setMaxThreadCount(pool->maxThreadCount() - n);
    }
    std::unique_lock<std::mutex> lock(fLock);
    if (!fTerminated && APass.Applied < APass.Tasks.size())
        PostApply(pass);
    fWake.wait(lock, [&] { return fTerminated || APass.Applied == APass.Tasks.size(); });
    return !fTerminated;
}

void TMyLoader::Execute()
{
    for (;;) {
        bool redrawOnly = false;
        {
            std::unique_lock<std::mutex> lock(fLock);
            fBusy = false;
            fWake.wait(lock, [this] { return fRequested || fRedrawRequested || fTerminated; });
            if (fTerminated)
                return;
            fBusy = true;
            redrawOnly = !fRequested;
            fRequested = false;
            fRedrawRequested = false;
        }
        QElapsedTimer timer;
        timer.start();
        fLoading = !redrawOnly;

        // Pages added while the pass runs are drawn in it too: after the pages read first,
        // the list is read again from where they ended.
        int from = 0;
        for (;;) {
            // Shared with the steps posted to the main thread, which may outlive this loop.
            auto pass = std::make_shared<Pass>();
            pass->RedrawOnly = redrawOnly;
            int count = 0;
            if (!Synchronize([&] {
                    TakeTasks(*pass, from, redrawOnly);
                    count = fPageList ? fPageList->Count() : 0;
                }))
                return;
            if (!RunTasks(pass))
                return;
            if (count <= from)
                break;
            from = count;
        }

        if (redrawOnly)
            continue;
        // The pages are done: the end-of-pass handler, and whatever the user does right after
        // it, must see the list idle, or the change events it raises would be held back.
        fLoading = false;
        if (OnLoaded && !Synchronize([this] { DoLoaded(); }))
            return;
        WriteDebugLog(QStringLiteral("loaded in %1 ms").arg(timer.elapsed()));
        std::lock_guard<std::mutex> lock(fLock);
        fLoaded = !fRequested;
    }
}

// ---------------------------------------------------------------------------------------------

void TLumePage::LoadPage()
{
    if (!fPages)
        return;
    if (!fLoaded || fPages->fReload) {
        const int width = int(std::lrint(fPages->fPaperWidth * fPages->fLoadQuality));
        const int height = int(std::lrint(fPages->fPaperLength * fPages->fLoadQuality));
        const bool rotate = fOrientation != fPages->fInputOrientation;
        auto* loader = dynamic_cast<TMyLoader*>(fPages->Loader());
        QImage image;
        TPageAnalysis analysis;
        if (EmfFileToImage(fEmfFile, image, width, height, rotate, loader ? &loader->MemFonts() : nullptr, &analysis)) {
            SetFontFix(FontFixListCount() > 0, PageFontList());
            SetPackedThumbnail(TThumbnail::Pack(image, fPages->ThumbnailLimit()), true);
            if (analysis.GlyphIndexes || analysis.IgnoreLanguage)
                MarkEmfNeedsProcessing();
        } else {
            SetThumbnail(QImage(), false);
        }
    }
    if (fLoaded && !fPages->fReload && fPages->fDeleteEmptyPages && fPages->Count() > 1 && InkScore(this) < 200)
        SetDeleted(true);
}

int InkScore(const TLumePage* APage)
{
    return APage ? APage->ThumbnailScore() : 0;
}
