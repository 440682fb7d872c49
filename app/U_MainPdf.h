#pragma once
// The main window's side of the PDF path: what TPdfOutput needs of the window (title, busy
// state, message boxes, printers, the print thread) and the window's PDF members, which are thin
// calls into output/U_PdfOutput and output/U_PdfFinish. Main thread only.

#include "output/U_PdfOutput.h"

#include <QStringList>

#include <functional>

class TfrmTWMain;

class TMainPdfHost : public TPdfOutputHost {
public:
    explicit TMainPdfHost(TfrmTWMain& AWindow) : fWindow(AWindow) {}

    /// The printer object's device names; empty (the PDF device is then never chosen) until
    /// the printer object is connected.
    std::function<QStringList()> PrinterNamesProc;
    /// The window's PrintDocument (the print thread); empty until connected.
    std::function<bool(std::function<void(bool)>, const QString&, const QString&)>
        PrintDocumentProc;
    /// Adds to the day's counters; empty: a counter object of its own adds them.
    std::function<void(int, int)> AddDailyStatsProc;

    QString DocumentTitle() const override;
    void BeginWork() override;
    void EndWork() override;
    TPdfMsgResult ShowMessageBox(const QString& AText, const QString& ATitle, TPdfMsgIcon AIcon,
                                 TPdfMsgButtons AButtons) override;
    bool ControlPanelVisible() const override;
    void RunDiagnostics() override;
    QStringList PrinterNames() const override;
    TColorSettings OutputColors() const override;
    bool PrintDocument(std::function<void(bool)> AFinish, const QString& APrinterName,
                       const QString& AOutputFile) override;
    void PrintedPages(int& ASheets, int& ALeftOut) const override;
    void ShowPdfCreated(bool ASuccess) override;
    void TrackPdfOutput(bool ASuccess) override;
    void CloseEditors() override;
    bool CheckActivePages() override;
    QWidget* DialogOwner() const override;

private:
    TfrmTWMain& fWindow;
};
