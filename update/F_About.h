#pragma once
// The About box: product name, version, copyright, and a link that checks for an update.

#include <QDialog>

class QLabel;

#include <functional>

namespace Ui {
class TfrmAbout;
}

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* AParent = nullptr);
    ~TfrmAbout() override;

    Ui::TfrmAbout* ui;

    /// The link "Check for update" was clicked; the owner decides what it does.
    std::function<void()> OnCheckUpdateClick;

    /// The link's Tag: 1 once an update was found while the box is open.
    int CheckUpdateTag = 0;

    /// The link's looks.
    void SetLinkChecking();
    void SetLinkUpdateAvailable();
    void SetLinkUpToDate();
    void StopBusyIndicator();
    /// The link is back to "Check for update" (after a check that ended without a report);
    /// AReason, when given, becomes its tooltip.
    void ResetLink(const QString& AReason);
    /// A check the link started is running.
    bool Checking() const;

    /// A failed check's reason, shown under the link (made visible; the box grows to hold it).
    void ShowCheckFailure(const QString& AReason);

    /// Widens the box where the product name would come closer to its right edge than the
    /// logo is to its left one. Run when the box is shown.
    void FitProductName();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    QLabel* fFailure = nullptr;
    int fShifted = 0;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};
