#pragma once
// The progress window of a cloud upload: status line, progress bar and Cancel while the login
// and the transfer run; afterwards the link to the uploaded file with Copy and Close.
//
// The window only shows: what Cancel does while the bar runs is its owner's (OnCancel), and the
// work starts through OnProceed once the window is on screen (a 100 ms timer), so that a login
// window or a box never comes up before it.
//
// Main thread only.

#include <QDialog>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TfrmProgress* Sender)>;

    explicit TfrmProgress(QWidget* AParent = nullptr);

    /// Shows the window (not modal) with ATitle, AText and the bar at 0; OnProceed, when set,
    /// runs once the window has been shown.
    void Execute(const QString& ATitle, const QString& AText, TNotifyEvent OnProceed);
    /// Switches to the link view: "Your file has been uploaded:", AUrl as a link, Copy, Close.
    void ShowLink(const QString& AUrl);
    /// The bar's maximum (when it differs) and value, scaled into the bar's int range; shows
    /// the window when hidden.
    void SetProgress(qint64 AWorkCount, qint64 AWorkCountMax);
    void SetStatus(const QString& AText);
    /// Closes the window whatever it shows (the owner's end of a failed or cancelled send).
    void CloseForOwner();

    /// Called by Cancel while the bar is shown (the login or the upload runs).
    void SetOnCancel(std::function<void()> V) { fOnCancel = std::move(V); }
    /// Opens a link (the desktop's browser by default; tests record it).
    void SetOnOpenUrl(std::function<void(const QString&)> V) { fOnOpenUrl = std::move(V); }

    QString Url() const;
    bool BarShown() const;

    // What the window's controls and timer call.
    void ProceedTimerTimer();
    void btCancelClick();
    void btCopyClick();
    void mnuCopyClick();
    void txtUrlClick();

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lbStatus = nullptr;
    QPushButton* btCancel = nullptr;
    QLabel* txtUrl = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* mnuCopy = nullptr;
    QTimer* ProceedTimer = nullptr;
    QToolButton* btCopy = nullptr;

protected:
    /// While the bar runs, Escape and the window manager's close ask for the cancel instead of
    /// hiding a window whose work goes on.
    void reject() override;
    void closeEvent(QCloseEvent* AEvent) override;
    /// A language switch while the window is open translates its own texts again.
    void changeEvent(QEvent* AEvent) override;

private:
    void FormCreate();
    /// The texts the window sets itself: Copy (item, tool tip, button without a picture), the
    /// button's Cancel or Close, and the status line of a shown link.
    void TranslateTexts();
    void SetCloseButton(bool AShown);

    TNotifyEvent FOnProceed;
    QString fUrl;
    std::function<void()> fOnCancel;
    std::function<void(const QString&)> fOnOpenUrl;
};
