#include "output/U_OutputEvents.h"

#include "foundation/U_TWPrinterCommon.h"

TOutputEvents& OutputEvents()
{
    static TOutputEvents events;
    return events;
}

namespace {

void logEvent(const char* how, const QString& AAction, const QString& ALabel, int AValue)
{
    WriteDebugLog(QStringLiteral("%1 event: %2 / %3 / %4")
                      .arg(QLatin1String(how), AAction, ALabel)
                      .arg(AValue));
}

} // namespace

void OutputTrackEvent(const QString& AAction, const QString& ALabel, int AValue)
{
    if (OutputEvents().TrackEvent)
        OutputEvents().TrackEvent(AAction, ALabel, AValue);
    else
        logEvent("Usage", AAction, ALabel, AValue);
}

void OutputFlushStats()
{
    if (OutputEvents().FlushStats)
        OutputEvents().FlushStats();
}

void OutputTrackEventNow(const QString& AAction, const QString& ALabel, int AValue)
{
    if (OutputEvents().TrackEventNow)
        OutputEvents().TrackEventNow(AAction, ALabel, AValue);
    else
        logEvent("Usage (now)", AAction, ALabel, AValue);
}
