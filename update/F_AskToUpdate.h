#pragma once
// The question after an update was found: update now, or when the program is closed.

#include <QDialog>

#include <functional>

namespace Ui {
class TfrmAskToUpdate;
}

class TfrmAskToUpdate : public QDialog {
    Q_OBJECT

public:
    /// The dialog's results: "Update now and restart application" and "Update when application
    /// is closed".
    static constexpr int mrInstallNow = 11;
    static constexpr int mrInstallOnClose = 8;

    explicit TfrmAskToUpdate(QWidget* AParent = nullptr);
    ~TfrmAskToUpdate() override;

    Ui::TfrmAskToUpdate* ui;

    /// Shows the dialog modally; the answer runs AInstallNow or AInstallOnClose (nothing when the
    /// dialog was closed).
    void Execute(const std::function<void()>& AInstallNow, const std::function<void()>& AInstallOnClose);
};
