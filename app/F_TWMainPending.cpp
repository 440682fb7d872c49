// Links, icons and keys of the main window whose feature is not part of this build yet. Each one
// says so when used instead of looking alive and doing nothing.
//
// When a feature lands, connect its real handler where it belongs and delete its row below.
// A control or key that already has a handler when this runs (at the end of the window's
// creation) is left alone, so a forgotten row never hides a real handler.

#include "app/F_TWMain.h"
#include "app/U_Translate.h"

#include "ui_F_TWMain.h"

#include <QKeySequence>
#include <QShortcut>

void TfrmTWMain::ConnectPendingFeatures()
{
    const auto notAvailable = [this](const QString& AFeature) {
        ShowMessageBox(FormatText(_("%s is not available in this version yet."), {AFeature}),
                       TMsgIcon::Information, TMsgButtons::Ok);
    };
    const struct {
        QWidget* Control;
        QString Feature;
    } controls[] = {
        {ui->lbSendDropbox, _("Uploading to Dropbox")},
        {ui->lbSendGoogleDrive, _("Uploading to Google Drive")},
        {ui->lbDropboxConfig, _("The Dropbox account settings")},
        {ui->lbGoogleDriveConfig, _("The Google Drive account settings")},
    };
    for (const auto& c : controls) {
        if (fClickHandlers.contains(c.Control))
            continue;
        QWidget* control = c.Control;
        const QString feature = c.Feature;
        OnClick(control, [this, notAvailable, feature] {
            CloseEditors();
            notAvailable(feature);
        });
    }

    const struct {
        QKeySequence Key;
        QString Feature;
        QWidget* Area; ///< the key acts only while this is enabled (no output running)
    } keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_D), _("Uploading to Dropbox"), ui->LayoutAction},
        {QKeySequence(Qt::CTRL | Qt::Key_G), _("Uploading to Google Drive"), ui->LayoutAction},
    };
    const QList<QShortcut*> existing = findChildren<QShortcut*>();
    for (const auto& k : keys) {
        bool taken = false;
        for (const QShortcut* s : existing)
            taken = taken || s->key() == k.Key;
        if (taken)
            continue;
        auto* shortcut = new QShortcut(k.Key, this);
        shortcut->setContext(Qt::WindowShortcut);
        const QString feature = k.Feature;
        QWidget* area = k.Area;
        connect(shortcut, &QShortcut::activated, this, [this, notAvailable, feature, area] {
            if (area->isEnabled() && !fWorking)
                notAvailable(feature);
        });
    }
}
