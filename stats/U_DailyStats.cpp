#include "stats/U_DailyStats.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_Text.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "stats/U_StatsTracking.h"

#include <QDir>

#include <cmath>
#include <cstring>

namespace {

// Serialises the read-modify-write of the stored counters between the user's processes.
constexpr const char* STATS_LOCK_NAME = "TallowickPrinter.Stats";

QString StatsLockFallbackFolder()
{
    const QString folder = GetAppDataFolder();
    QDir().mkpath(folder);
    return folder;
}

QString Root() { return QString::fromLatin1(TWPRINTER_KEY); }
QString Sub(const char* Key) { return Root() + QLatin1Char('\\') + QLatin1String(Key); }

QDateTime ZeroDate() { return DoubleToDateTime(0.0); }
bool IsZero(const QDateTime& D) { return !D.isValid() || DateTimeToDouble(D) == 0.0; }

} // namespace

TDailyStats::TDailyStats(TStatsClock Clock) : fClock(std::move(Clock)) {}

QString TDailyStats::DayKey(const QDate& Day)
{
    return QStringLiteral("%1\\%2_%3_%4")
        .arg(QLatin1String(STATS_KEY))
        .arg(Day.year(), 4, 10, QLatin1Char('0'))
        .arg(Day.month(), 2, 10, QLatin1Char('0'))
        .arg(Day.day(), 2, 10, QLatin1Char('0'));
}

QDateTime TDailyStats::WriteStartDate(const QDateTime& ANow)
{
    QDateTime start = RegReadDateTime(reg::HKEY_CURRENT_USER, Sub(STATS_KEY), "StartDate",
                                      ZeroDate());
    if (IsZero(start)) {
        start = ANow.isValid() ? ANow : Now();
        RegWriteDateTime(reg::HKEY_CURRENT_USER, Sub(STATS_KEY), "StartDate", start);
    }
    return start;
}

void TDailyStats::LoadTotalStats(bool AShow)
{
    WriteDebugLog("LoadTotalStats");
    const reg::HKEY cu = reg::HKEY_CURRENT_USER;
    fGlobalPrinted = RegReadInteger(cu, Sub(STATS_KEY), "Printed", 0);
    fGlobalSaved = RegReadInteger(cu, Sub(STATS_KEY), "Saved", 0);
    fLastPrinted = RegReadInteger(cu, Sub(STATS_LAST_KEY), "Printed", 0);
    fLastSaved = RegReadInteger(cu, Sub(STATS_LAST_KEY), "Saved", 0);
    if (AShow)
        ShowTotals();
}

void TDailyStats::AddDailyStats(int APrinted, int ASaved)
{
    const reg::HKEY cu = reg::HKEY_CURRENT_USER;
    const QDateTime now = Now();
    {
        // Another instance may count between our read and our write; without the lock one of
        // the two additions would be lost. Without a usable runtime folder the lock lives in
        // the application-data folder.
        shell::NamedLock lock(QString::fromLatin1(STATS_LOCK_NAME), StatsLockFallbackFolder());
        if (!lock.locked())
            WriteDebugLog("AddDailyStats: counters lock not available, counting unlocked");

        // Both start dates of a first count are the one moment of that count.
        (void)WriteStartDate(now);
        if (IsZero(RegReadDateTime(cu, Sub(STATS_LAST_KEY), "StartDate", ZeroDate())))
            RegWriteDateTime(cu, Sub(STATS_LAST_KEY), "StartDate", now);

        LoadTotalStats(false);
        fGlobalPrinted += APrinted;
        fLastPrinted += APrinted;
        fGlobalSaved += ASaved;
        fLastSaved += ASaved;
        RegWriteInteger(cu, Sub(STATS_KEY), "Printed", fGlobalPrinted);
        RegWriteInteger(cu, Sub(STATS_KEY), "Saved", fGlobalSaved);
        RegWriteInteger(cu, Sub(STATS_LAST_KEY), "Printed", fLastPrinted);
        RegWriteInteger(cu, Sub(STATS_LAST_KEY), "Saved", fLastSaved);

        const QString day = Root() + QLatin1Char('\\') + DayKey(now.date());
        RegWriteInteger(cu, day, "Printed", RegReadInteger(cu, day, "Printed", 0) + APrinted);
        RegWriteInteger(cu, day, "Saved", RegReadInteger(cu, day, "Saved", 0) + ASaved);
    }
    ShowTotals();
}

void TDailyStats::UpdateTotalStats(int PrintCount, int SaveCount)
{
    WriteDebugLog("UpdateTotalStats");
    AddDailyStats(PrintCount, SaveCount);
}

void TDailyStats::ShowTotals()
{
    if (OnShowTotals)
        OnShowTotals();
}

int TDailyStats::SavingRate() const
{
    // Nothing printed but pages saved is all saved (100 %); nothing at all, or a damaged
    // negative counter, is 0 %.
    if (fLastPrinted < 0 || fLastSaved < 0 || fLastPrinted + fLastSaved <= 0)
        return 0;
    const double rate = double(fLastSaved) / (double(fLastPrinted) + double(fLastSaved)) * 100.0;
    return int(std::nearbyint(rate)); // default rounding mode: halves to even
}

QString TDailyStats::TotalPrintedText() const
{
    return FormatText(_("Printed: %d"), {QString::number(fLastPrinted)});
}

QString TDailyStats::TotalSavedText() const
{
    return FormatText(_("Saved: %d"), {QString::number(fLastSaved)})
           + QString::asprintf(" (%d%%)", SavingRate());
}

bool TDailyStats::ResetStats()
{
    bool deleted = false;
    {
        shell::NamedLock lock(QString::fromLatin1(STATS_LOCK_NAME), StatsLockFallbackFolder());
        const QString last = Sub(STATS_LAST_KEY);
        deleted = reg::RegDeleteKeyW(reg::HKEY_CURRENT_USER, reinterpret_cast<reg::LPCWSTR>(last.utf16()))
                  == reg::ERROR_SUCCESS;
    }
    if (!deleted)
        return false;
    fLastPrinted = 0;
    fLastSaved = 0;
    ShowTotals();
    return true;
}

QString FormatUuid(quint32 Data1, quint16 Data2, quint16 Data3, const quint8 (&Data4)[8])
{
    return QString::asprintf("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                             Data1, Data2, Data3, Data4[0], Data4[1], Data4[2], Data4[3],
                             Data4[4], Data4[5], Data4[6], Data4[7]);
}

QString CreateUuid(int PageCount)
{
    QString id = RegReadString(reg::HKEY_CURRENT_USER, Root(), "UUID", {}).trimmed();
    if (id.isEmpty()) {
        try {
            shell::GUID a, b;
            if (!shell::CoCreateGuid(a) || !shell::CoCreateGuid(b))
                return {};
            if (a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
                && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0)
                return {};
            id = FormatUuid(a.Data1, a.Data2, a.Data3, a.Data4);
            RegWriteString(reg::HKEY_CURRENT_USER, Root(), "UUID", id);
        } catch (...) {
            return {};
        }
    }
    TrackEvent(QStringLiteral("UUID"), id, PageCount);
    FlushStats();
    return id;
}
