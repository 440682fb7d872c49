// The main window's side of what every way of sending the job's PDF needs of it alike
// (cloud/U_SendHost.h): THost is the send's own host interface, so each send adds the few calls
// that are its own.
#pragma once

#include "app/F_TWMain.h"
#include "cloud/U_SendHost.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"

#include "ui_F_TWMain.h"

#include <QCheckBox>

#include <functional>
#include <type_traits>

template <class THost>
class TMainSendHost : public THost {
    static_assert(std::is_base_of_v<TSendHost, THost>, "a send's host interface is a TSendHost");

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
