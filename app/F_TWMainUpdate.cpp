// The main window's side of the update check: the checker's set-up, its handlers (the logic is
// update/U_UpdatePrompts), the update window and the About box.
#include "app/F_TWMain.h"

#include "foundation/U_TWFolders.h"
#include "update/C_NetUpdater.h"
#include "update/U_UpdatePrompts.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);

// Hosts under the reserved example domain until a deployment sets the real ones. The update
// host may carry a scheme ("http://127.0.0.1:8080"); without one the checker uses HTTPS.
QString HostSetting(const char* AName, const char* ADefault)
{
    return RegReadString(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName),
                         QString::fromLatin1(ADefault));
}

} // namespace

void TfrmTWMain::SetupUpdater()
{
    NetUpdater1 = new TNetUpdater(this);
    NetUpdater1->setObjectName(QStringLiteral("NetUpdater1"));
    NetUpdater1->SetDaysBetweenCheck(1);
    NetUpdater1->SetControlFile(QStringLiteral("twprinter.htm"));
    NetUpdater1->SetDownloadPage(QStringLiteral("https://")
                                 + HostSetting("WebsiteHost", "www.tallowick.example") + QLatin1Char('/'));
    NetUpdater1->SetSaveKey(QStringLiteral("Software\\Lumenvale\\TallowickPrinter\\"));
    NetUpdater1->SetWebBaseForUpdateFiles(HostSetting("UpdateHost", "download.tallowick.example")
                                          + QStringLiteral("/update"));

    fUpdatePrompts = new TUpdatePrompts(this, NetUpdater1, {&NoDelete, &UpdateOnClose, &UpdateOnCloseActive},
                                        [this] { return ui->ckUpdateCheck->isChecked(); });
    OnClick(ui->imInfo, [this] { imInfoClick(); });
}

TUpdatePrompts* TfrmTWMain::UpdatePrompts() const
{
    return fUpdatePrompts;
}

void TfrmTWMain::ShowUpdateDialog(bool StartDownload)
{
    fUpdatePrompts->ShowUpdateDialog(StartDownload);
}

void TfrmTWMain::imInfoClick()
{
    CloseEditors();
    fUpdatePrompts->ShowAbout(QString::fromLatin1("Tallowick Printer"));
}
