#include "spool/U_MyLoader.h"

#include "foundation/U_TWPrinterCommon.h"
#include "spool/U_EmfFontFix.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

// One call handed to the main thread, with its state guarded by the loader's lock.
struct SyncCall {
    bool Running = false;
    bool Done = false;
    bool Abandoned = false; // the loader stopped waiting: the call must not run any more
};

} // namespace

TMyLoader::TMyLoader(TLumePageList* APageList)
    : fPageList(APageList), fMainSide(new QObject)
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

void TMyLoader::Load()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fRequested = true;
        fLoaded = false;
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

void TMyLoader::Execute()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(fLock);
            fWake.wait(lock, [this] { return fRequested || fTerminated; });
            if (fTerminated)
                return;
            fRequested = false;
        }
        QElapsedTimer timer;
        timer.start();
        fLoading = true;

        int index = 0, retries = 0;
        for (;;) {
            bool exists = false, threw = false;
            const bool ran = Synchronize([&] {
                TLumePage* page = fPageList ? fPageList->GetPage(index) : nullptr;
                if (!page)
                    return;
                exists = true;
                if ((!page->Loaded() || fPageList->Reload()) && !page->EmfFile().isEmpty()) {
                    try {
                        page->LoadPage();
                    } catch (...) {
                        threw = true;
                    }
                }
            });
            if (!ran)
                return;
            if (!exists)
                break;
            if (threw && retries < 3) {
                ++retries;
                std::unique_lock<std::mutex> lock(fLock);
                fWake.wait_for(lock, std::chrono::milliseconds(500), [this] { return fTerminated; });
                if (fTerminated)
                    return;
                continue;
            }
            // A page that stays without thumbnail (a file that cannot be drawn, no file at all)
            // does not hold back the pages behind it; the next pass tries it again.
            ++index;
            retries = 0;
        }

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
        // The thumbnail has the paper's shape as the job gives it; a page of the other
        // orientation is drawn into it turned.
        const int width = int(std::lrint(fPages->fPaperWidth * fPages->fLoadQuality));
        const int height = int(std::lrint(fPages->fPaperLength * fPages->fLoadQuality));
        const bool rotate = fOrientation != fPages->fInputOrientation;
        auto* loader = dynamic_cast<TMyLoader*>(fPages->Loader());
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        QImage image;
        if (EmfFileToBitmap(fEmfFile, &stream, width, height, rotate, loader ? &loader->MemFonts() : nullptr)
            && image.loadFromData(stream.data(), "BMP")) {
            SetFontFix(FontFixListCount() > 0, PageFontList());
            SetThumbnail(image, true);
            if (PageHasGlyphIndexes() || PageHasIgnoreLanguage())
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
    if (!APage || APage->Thumbnail().isNull() || APage->Thumbnail().width() <= 0)
        return 0;
    const QImage img = APage->Thumbnail().convertToFormat(QImage::Format_RGB32);
    int max = 0, min = 255;
    qint64 sum = 0;
    for (int y = 0; y < img.height(); y += 4) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 4) {
            const QRgb p = line[x];
            const int d = 255 - (qBlue(p) + qGreen(p) + qRed(p)) / 3;
            max = std::max(max, d);
            min = std::min(min, d);
            sum += d;
        }
    }
    // The divisor counts whole 4-pixel steps, so it can be a little below the samples taken.
    const qint64 divisor = qint64(img.width() / 4) * qint64(img.height() / 4);
    const qint64 mean = divisor == 0 ? 100 : sum / divisor;
    return int(mean * max + (max - min));
}
