// twp-printers: lists the printers the program sees, the default, and for one printer its
// capabilities, settings block and printable area.
//   twp-printers            list and default
//   twp-printers NAME       capabilities, block and printable area of NAME
#include "platform/spooler/Printers.h"

#include <QCoreApplication>
#include <cstdio>

using namespace spooler;

namespace {

void out(const QString& s) { std::printf("%s\n", s.toLocal8Bit().constData()); }

int showPrinter(const QString& name)
{
    Result error;
    const auto caps = GetPrinterCaps(name, &error);
    if (!caps) {
        std::fprintf(stderr, "twp-printers: %s\n", error.message.toLocal8Bit().constData());
        return 1;
    }
    out("Printer: " + caps->printer + (caps->fileDevice ? " (PDF file device)" : ""));
    out(QString("DC_COPIES %1  DC_COLLATE %2  DC_COLORDEVICE %3  DC_DUPLEX %4  DC_ORIENTATION %5")
            .arg(DeviceCapabilities(name, {}, DC_COPIES))
            .arg(DeviceCapabilities(name, {}, DC_COLLATE))
            .arg(DeviceCapabilities(name, {}, DC_COLORDEVICE))
            .arg(DeviceCapabilities(name, {}, DC_DUPLEX))
            .arg(DeviceCapabilities(name, {}, DC_ORIENTATION)));
    out("Sides: " + caps->sides.join(", "));
    out("Colour modes: " + caps->colorModes.join(", "));
    out("Document handling: " + caps->documentHandling.join(", "));
    out("Papers (DC_PAPERS / DC_PAPERNAMES / DC_PAPERSIZE, margins 0.01 mm L R T B):");
    for (const PaperInfo& p : caps->papers)
        out(QString("  %1  %2  %3  %4 x %5  %6 %7 %8 %9")
                .arg(p.id, 4).arg(p.name, -20).arg(p.media, -28)
                .arg(p.widthTenthsMm).arg(p.lengthTenthsMm)
                .arg(p.left).arg(p.right).arg(p.top).arg(p.bottom));
    out("Bins (DC_BINS / DC_BINNAMES):");
    for (const BinInfo& b : caps->bins)
        out(QString("  %1  %2  %3").arg(b.id, 4).arg(b.name, -20).arg(b.keyword));
    QStringList res;
    for (const QPoint& r : caps->resolutions)
        res << QString("%1x%2").arg(r.x()).arg(r.y());
    out("Resolutions: " + res.join(", "));
    out(QString("Defaults: media %1, source %2, sides %3, colour %4, copies %5")
            .arg(caps->defaultMedia, caps->defaultSource, caps->defaultSides,
                 caps->defaultColorMode)
            .arg(caps->defaultCopies));

    const DEVMODE dm = GetPrinterDevMode(name);
    out("Block: dmFields " + DevModeFieldNames(dm.dmFields));
    out(QString("  dmOrientation %1  dmPaperSize %2  dmPaperWidth %3  dmPaperLength %4  "
                "dmFormName \"%5\"")
            .arg(dm.dmOrientation).arg(dm.dmPaperSize).arg(dm.dmPaperWidth)
            .arg(dm.dmPaperLength).arg(dm.dmFormName));
    out(QString("  dmCopies %1  dmCollate %2  dmColor %3  dmDuplex %4  dmDefaultSource %5  "
                "dmPrintQuality %6  dmYResolution %7  dmScale %8")
            .arg(dm.dmCopies).arg(dm.dmCollate).arg(dm.dmColor).arg(dm.dmDuplex)
            .arg(dm.dmDefaultSource).arg(dm.dmPrintQuality).arg(dm.dmYResolution)
            .arg(dm.dmScale));
    const PrintableArea a = GetPrintableArea(*caps, dm);
    out(QString("Printable area at %1x%2 dpi: PHYSICALWIDTH %3 PHYSICALHEIGHT %4 "
                "PHYSICALOFFSETX %5 PHYSICALOFFSETY %6 HORZRES %7 VERTRES %8")
            .arg(a.dpiX).arg(a.dpiY).arg(a.physicalWidth).arg(a.physicalHeight)
            .arg(a.physicalOffsetX).arg(a.physicalOffsetY).arg(a.horzRes).arg(a.vertRes));
    QStringList opts;
    for (const auto& [k, v] : JobOptionsFor(*caps, dm))
        opts << k + "=" + v;
    out("Job options: " + opts.join(' '));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        return showPrinter(QString::fromLocal8Bit(argv[1]));
    Result error;
    const auto printers = EnumPrinters(&error);
    if (!error.ok())
        std::fprintf(stderr, "twp-printers: %s\n", error.message.toLocal8Bit().constData());
    for (const PRINTER_INFO& p : printers)
        out(QString("%1 %2  state %3  %4  %5%6")
                .arg(p.isDefault ? '*' : ' ')
                .arg(p.pPrinterName, -24)
                .arg(p.Status)
                .arg(p.pDriverName, p.pPortName)
                .arg(p.isOwn ? "  (own queue, not offered)" : ""));
    out("Default: " + GetDefaultPrinterName());
    out("Offered: " + ListOutputPrinters().join(", "));
    return 0;
}
