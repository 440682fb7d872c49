#include "app/U_CrashData.h"

#include <QComboBox>

namespace {
QString Bool(bool V) { return V ? QStringLiteral("True") : QStringLiteral("False"); }
} // namespace

QString ComboDescription(const QComboBox* ACombo, const QStringList& AItemNames)
{
    if (!ACombo)
        return QStringLiteral("N/A");
    const int index = ACombo->currentIndex();
    if (index < 0 || index >= AItemNames.size())
        return QString::number(index);
    QString name = AItemNames.at(index);
    if (name.startsWith(QLatin1String("li")) && name.size() > 2)
        name = name.mid(2);
    return QStringLiteral("%1 - %2").arg(index).arg(name);
}

QStringList CrashDataLines(const TCrashState& S)
{
    QStringList l;
    l << QStringLiteral("Checksum=") + QString::number(S.Checksum, 16).rightJustified(8, QLatin1Char('0')).toUpper();
    l << QStringLiteral("Working=") + Bool(S.Working);
    l << QStringLiteral("Printer=") + (S.Printer.isEmpty() ? QStringLiteral("N/A") : S.Printer);
    if (S.HasPages) {
        l << QStringLiteral("Jobs=%1 / %2").arg(S.JobsRead).arg(S.JobsLoaded);
        l << QStringLiteral("Orientation=") + (S.Portrait ? QStringLiteral("Portrait") : QStringLiteral("Landscape"));
        l << QStringLiteral("Page Count=%1").arg(S.PageCount);
        l << QStringLiteral("Paper Width=%1").arg(S.PaperWidth);
        l << QStringLiteral("Paper Length=%1").arg(S.PaperLength);
        l << QStringLiteral("Pages Removed=%1").arg(S.PagesRemoved);
        l << QStringLiteral("PagesPerSheet=%1").arg(S.PagesPerSheet);
    } else {
        l << QStringLiteral("fPages=Not Assigned");
    }
    l << (S.CopiesEnabled ? QStringLiteral("Copies=%1").arg(S.Copies) : QStringLiteral("Copies=Not supported"));
    l << (S.CollateEnabled ? QStringLiteral("Collate=") + Bool(S.Collate) : QStringLiteral("Collate=Not supported"));
    l << QStringLiteral("Ink Saving=") + S.InkSaving;
    l << QStringLiteral("Grayscale=") + Bool(S.Grayscale);
    if (S.DuplexVisible) {
        l << QStringLiteral("Duplex=") + Bool(S.Duplex);
        l << QStringLiteral("Flip On=") + S.FlipOn;
    } else {
        l << QStringLiteral("Duplex=Not supported");
    }
    l << QStringLiteral("AutoClose=") + Bool(S.AutoClose);
    l << QStringLiteral("Open job in=") + (S.SameWindow ? QStringLiteral("same window") : QStringLiteral("separate window"));
    l << QStringLiteral("Direct2D=") + Bool(S.Direct2D);
    l << QStringLiteral("DebugLog=") + Bool(S.DebugLog);
    l << QStringLiteral("FontEmbedding=%1").arg(S.FontEmbedding);
    l << QStringLiteral("GDI Objects=%1").arg(S.GdiObjects);
    l << QStringLiteral("USER Objects=%1").arg(S.UserObjects);
    return l;
}
