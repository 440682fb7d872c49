// What every way of sending the job's PDF (the mail program, the cloud services) needs of the
// main window alike: the PDF made from the pages, and the counting once it went out. The send's
// own host interface is the base, so each send keeps the few calls that are its own.
#pragma once

#include "app/F_TWMain.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>

#include <functional>

template <class THost>
class TMainSendHost : public THost {
public:
    explicit TMainSendHost(TfrmTWMain& AWindow) : fWindow(AWindow) {}

    void CloseEditors() override { fWindow.CloseEditors(); }
    bool CheckActivePages() override { return fWindow.CheckActivePages(); }
    QString MakePdfFileName(const QString& AFolder, bool AAllowUnicode) override
    {
        QString name;
        fWindow.MakePdfFileName(AFolder, AAllowUnicode, name);
        return name;
    }
    void SavePDF(const QString& AFileName, std::function<void(bool)> AOnSaved) override
    {
        fWindow.SavePDF(AFileName, false, std::move(AOnSaved));
    }
    int PrintCount() const override { return fWindow.Pages() ? fWindow.Pages()->PrintCount() : 0; }
    bool CountPdfAsSaving() const override { return fWindow.ui->ckCountPdfAsSaving->isChecked(); }
    void AddDailyStats(int APrinted, int ASaved) override
    {
        // Without the window's own counter (none made yet) the day's figures still go to the store.
        if (fWindow.DailyStats())
            fWindow.DailyStats()->AddDailyStats(APrinted, ASaved);
        else
            TDailyStats().AddDailyStats(APrinted, ASaved);
        fWindow.UpdateStatusTexts();
    }
    void TrackEvent(const QString& AAction, const QString& ALabel, int AValue) override
    {
        ::TrackEvent(AAction, ALabel, AValue);
    }
    void FlushStats() override { ::FlushStats(); }

protected:
    TfrmTWMain& fWindow;
};
