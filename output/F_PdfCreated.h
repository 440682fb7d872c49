#pragma once
// The small modal dialog after a PDF save the user asked for: open the PDF, show it in the file
// manager, or close; with "Don't show again". Main thread only. Its controls are those of
// resources/forms/F_PdfCreated.ui, reached as ui->Name.

#include <QDialog>

namespace Ui {
class TfrmPdfCreated;
}

class TfrmPdfCreated : public QDialog {
    Q_OBJECT

public:
    /// Modal results of the three buttons.
    static constexpr int mrOpenFile = 101;
    static constexpr int mrShowExplorer = 102;
    static constexpr int mrClose = 2;

    /// AOwner: the main window (may be null).
    explicit TfrmPdfCreated(QWidget* AOwner);
    ~TfrmPdfCreated() override;

    /// Shows the dialog modally; returns 101, 102, or 2 for "Close" and for closing the window.
    /// ANotAgain receives whether "Don't show again" is ticked.
    int Execute(bool& ANotAgain);

    Ui::TfrmPdfCreated* ui;

private:
    void FormCreate();
};
