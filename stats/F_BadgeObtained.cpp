#include "stats/F_BadgeObtained.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/shell/Shell.h"
#include "foundation/U_Text.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_BadgeObtained.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

TfrmBadgeObtained::TShowHook& ShowHook()
{
    static TfrmBadgeObtained::TShowHook hook;
    return hook;
}

QString Host(const char* AName, const char* ADefault)
{
    return RegReadString(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                         QString::fromLatin1(AName), QString::fromLatin1(ADefault));
}

QString Enc(const QString& AText) { return QString::fromLatin1(QUrl::toPercentEncoding(AText)); }

// "?k1=v1&k2=v2" with every value encoded on its own (the keys are plain constants).
QString Query(const QList<std::pair<QString, QString>>& AItems)
{
    QString q;
    for (const auto& [k, v] : AItems)
        q += (q.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + k + QLatin1Char('=') + Enc(v);
    return q;
}

} // namespace

QString FacebookShareUrl(const QString& AShareText, const QString& APageAddress)
{
    return QStringLiteral("https://") + Host("FacebookHost", "www.facebook.com")
           + QStringLiteral("/sharer.php")
           + Query({{QStringLiteral("s"), QStringLiteral("100")},
                    {QStringLiteral("p[title]"), QStringLiteral("Tallowick Printer")},
                    {QStringLiteral("p[summary]"), AShareText},
                    {QStringLiteral("p[url]"), APageAddress}});
}

QString TwitterShareUrl(const QString& AShareText)
{
    return QStringLiteral("https://") + Host("TwitterHost", "twitter.com")
           + QStringLiteral("/intent/tweet")
           + Query({{QStringLiteral("source"), QStringLiteral("glintpost")},
                    {QStringLiteral("text"), QStringLiteral("#twpr ") + AShareText}});
}

TfrmBadgeObtained::TfrmBadgeObtained(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ui(new Ui::TfrmBadgeObtained)
{
    ui->setupUi(this);
    setWindowTitle(_("Badge obtained"));
    ui->btClose->setText(_("Close"));
    ui->lbShare->setText(_("Share, and convince others to be green:"));
    ui->imFacebook->setPixmap(QPixmap::fromImage(BadgePicture(QStringLiteral("ShareFacebook"), 32)));
    ui->imTwitter->setPixmap(QPixmap::fromImage(BadgePicture(QStringLiteral("ShareTwitter"), 32)));
    ui->imFacebook->installEventFilter(this);
    ui->imTwitter->installEventFilter(this);
    connect(ui->btClose, &QPushButton::clicked, this, &QDialog::reject);
    OpenUrl = [](const QString& AUrl) { return shell::OpenDocument(AUrl); };
    setFixedSize(473, 266);
}

TfrmBadgeObtained::~TfrmBadgeObtained() { delete ui; }

void TfrmBadgeObtained::SetShowHook(TShowHook AHook) { ShowHook() = std::move(AHook); }

void TfrmBadgeObtained::ShowBadge(const TBadgeInfo& ABadge)
{
    BadgeId = ABadge.Id;
    ShareText = ABadge.ShareText;
    const QImage pic = BadgePicture(ABadge.ImageRes, 100);
    ui->imBadge->setPixmap(pic.isNull() ? QPixmap() : QPixmap::fromImage(pic));
    ui->lbBadgeTitle->setText(ABadge.Title);
    ui->lbBadgeDesc->setText(ABadge.Desc);
    FitDialog();
}

void TfrmBadgeObtained::FitDialog()
{
    const bool share = !ShareText.isEmpty();
    ui->LayoutShare->setVisible(share);
    const QRect s = ui->LayoutShare->geometry();
    const int top = share ? s.top() + s.height() + 16 : s.top() + 12;
    ui->btClose->move(ui->btClose->x(), top);
    setFixedSize(width(), top + ui->btClose->height() + 8);
}

void TfrmBadgeObtained::Execute()
{
    TrackEvent(QStringLiteral("Badge"), BadgeId, 1);
    FlushStats();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (ShowHook()) {
        ShowHook()(*this);
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        WriteDebugLog(QStringLiteral("Badge obtained: ") + BadgeId, true);
        return;
    }
    exec();
}

void TfrmBadgeObtained::imFacebookClick()
{
    // A share page the desktop cannot open is ignored; the click is still reported.
    (void)OpenUrl(FacebookShareUrl(ShareText));
    TrackEvent(QStringLiteral("ShareOn"), QStringLiteral("Facebook"), 0);
    FlushStats();
}

void TfrmBadgeObtained::imTwitterClick()
{
    (void)OpenUrl(TwitterShareUrl(ShareText));
    TrackEvent(QStringLiteral("ShareOn"), QStringLiteral("Twitter"), 0);
    FlushStats();
}

bool TfrmBadgeObtained::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        if (AWatched == ui->imFacebook) {
            imFacebookClick();
            return true;
        }
        if (AWatched == ui->imTwitter) {
            imTwitterClick();
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------------------------

TBadgeNotification::TBadgeNotification(TBadgeAwards& ABadges, QTimer* ATimer,
                                       TBadgeNotifyHost AHost, QObject* AParent)
    : QObject(AParent), fBadges(ABadges), fTimer(ATimer), fHost(std::move(AHost))
{
    if (fTimer)
        connect(fTimer, &QTimer::timeout, this, &TBadgeNotification::BadgeTimerTimer);
}

void TBadgeNotification::Fill(EBadge ABadge)
{
    if (!fDialog)
        fDialog = new TfrmBadgeObtained(fHost.Owner);
    fDialog->ShowBadge(fBadges.Badges[ABadge]);
    if (fTimer) {
        fTimer->setInterval(200);
        fTimer->stop();
        fTimer->start();
    }
}

void TBadgeNotification::BadgeAwarded(EBadge ABadge)
{
    if (fHost.NotificationsOn && !fHost.NotificationsOn())
        return;
    if (fShowing) {
        // Refilling the open dialog would change it under the user's eyes, and the timer would
        // start a second modal run inside the first: this award waits for the dialog to close.
        fWaiting = ABadge;
        return;
    }
    Fill(ABadge);
}

namespace {

// How often a waiting announcement looks whether the user is done with what they are doing.
constexpr int kBusyRetryMs = 1000;

} // namespace

void TBadgeNotification::BadgeTimerTimer()
{
    if (fTimer)
        fTimer->stop();
    if (fShowing)
        return;
    if (fDialog && fHost.Busy && fHost.Busy()) {
        if (fTimer)
            fTimer->start(kBusyRetryMs);
        return;
    }
    if (fDialog) {
        fShowing = true;
        fDialog->Execute();
        fShowing = false;
        // Freed once closed: the next award makes a new one.
        delete fDialog.data();
    }
    if (fWaiting >= 0) {
        const EBadge next = EBadge(std::exchange(fWaiting, -1));
        Fill(next);
        return; // the next dialog closes the window when it is to close
    }
    if (fHost.AutoClose && fHost.AutoClose() && fHost.CloseMainWindow)
        fHost.CloseMainWindow();
}
