#include "cloud/U_CloudUi.h"

#include "foundation/U_OpenAddress.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <memory>
#include <mutex>

namespace {

std::mutex gHookLock;
TCloudMessageHook gMessageHook;
TCloudBrowserHook gBrowserHook;

void ShowOnThisThread(const QString& AText, const QString& ACaption, TCloudMsgIcon AIcon)
{
    TCloudMessageHook hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gMessageHook;
    }
    if (hook) {
        hook(AText, ACaption, AIcon);
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        WriteDebugLog(QStringLiteral("Message: ") + AText, true);
        return;
    }
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(AIcon == TCloudMsgIcon::Error     ? QMessageBox::Critical
                    : AIcon == TCloudMsgIcon::Warning ? QMessageBox::Warning
                                                      : QMessageBox::Information,
                    ACaption, AText, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

void CloudMessageBox(const QString& AText, const QString& ACaption, TCloudMsgIcon AIcon)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        ShowOnThisThread(AText, ACaption, AIcon);
        return;
    }
    // Posted, not waited for: the main thread may itself be waiting for this thread (a window
    // closing joins its upload), and a blocking call would then never return.
    QMetaObject::invokeMethod(
        app, [AText, ACaption, AIcon] { ShowOnThisThread(AText, ACaption, AIcon); },
        Qt::QueuedConnection);
}

bool CloudOpenBrowser(const QString& AUrl)
{
    TCloudBrowserHook hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gBrowserHook;
    }
    if (hook)
        return hook(AUrl);
    // Only web addresses go to the desktop's handler: the address is ours, but its host part
    // comes from a setting.
    if (!AUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
        !AUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return false;
    // A failure at once is the caller's to say; one that the opener reports later (no browser
    // installed) is said here, with the address to open by hand.
    auto atOnce = std::make_shared<bool>(true);
    auto failedAtOnce = std::make_shared<bool>(false);
    OpenAddressOrReport(AUrl, [atOnce, failedAtOnce](const QString& AText) {
        if (*atOnce)
            *failedAtOnce = true;
        else
            CloudMessageBox(AText, QString::fromLatin1(CLOUD_APP_CAPTION), TCloudMsgIcon::Warning);
    });
    *atOnce = false;
    return !*failedAtOnce;
}

QString CloudOpenFailedText(const QString& AUrl)
{
    return OpenFailedText(AUrl);
}

void SetCloudMessageHook(TCloudMessageHook AHook)
{
    std::lock_guard lock(gHookLock);
    gMessageHook = std::move(AHook);
}

void SetCloudBrowserHook(TCloudBrowserHook AHook)
{
    std::lock_guard lock(gHookLock);
    gBrowserHook = std::move(AHook);
}
