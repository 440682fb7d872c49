#pragma once
// The window in which the user completes a Dropbox login: a link that opens Dropbox's
// authorization page in the browser, and the field for the code Dropbox then shows.
// Main thread only. The controls are those of resources/forms/F_DropboxCode.ui.

#include <QDialog>

class TDropboxBase;

namespace Ui {
class TfrmDropboxCode;
}

class TfrmDropboxCode : public QDialog {
    Q_OBJECT

public:
    /// Draws the authorization address (a new state) from ADropbox. With ADropbox->OfferLogout
    /// the window also offers "Log out".
    TfrmDropboxCode(TDropboxBase* ADropbox, QWidget* AOwner);
    ~TfrmDropboxCode() override;

    Ui::TfrmDropboxCode* ui;

    /// The text in the code field.
    QString Code() const;
    /// The authorization address the link opens.
    QString Url() const { return fUrl; }
    /// The user chose "Log out" (the window was closed with Rejected).
    bool LogoutChosen() const { return fLogoutChosen; }

    void txtDropboxLoginClick();
    void btPasteClick();
    void edCodeChangeTracking();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormCreate(TDropboxBase* ADropbox);
    QString fUrl;
    bool fLogoutChosen = false;
};
