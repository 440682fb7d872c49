#include "output/U_PrinterList.h"

#include "foundation/U_TWPrinterCommon.h"
#include "output/U_OutputEvents.h"
#include "foundation/U_Text.h"

#include <algorithm>
#include <cmath>

using namespace spooler;

const char* const ExcludedPrinters[6] = {"XPS Document Writer", "OneNote 20",
                                         "Office Document Image Writer", "Fax", "PDF",
                                         "WebEx Document Loader"};

bool IsExcludedPrinter(const QString& AName)
{
    for (const char* fragment : ExcludedPrinters)
        if (AName.contains(QLatin1String(fragment), Qt::CaseInsensitive))
            return true;
    return false;
}

QString GetDefaultPrinterName()
{
    return spooler::GetDefaultPrinterName();
}

int CountOutputPrinters(bool& AOwnPrinterFound, QString& AServerError)
{
    Result error;
    const std::vector<PRINTER_INFO> list = EnumPrinters(&error, false);
    AServerError = error.ok() ? QString() : error.message;
    AOwnPrinterFound = false;
    for (const PRINTER_INFO& p : list)
        if (p.isOwn)
            AOwnPrinterFound = true;
    return int(list.size());
}

bool HasOutputPrinter()
{
    return !ListOutputPrinters(nullptr, false).isEmpty();
}

QString PrintServerUnreachableText(const QString& AReason)
{
    return FormatText(_("The print service (CUPS) cannot be reached, so no printer can be listed."
                        "\n\n%s\n\nStart it (for example with \"sudo systemctl start "
                        "cups\") and open the printer list again."),
                      {AReason});
}

namespace {

int indexOfNoCase(const QStringList& AList, const QString& AName)
{
    for (int i = 0; i < AList.size(); ++i)
        if (AList[i].compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString tryLater()
{
    return QStringLiteral("\r\n") + _("Try again later or use a different printer.");
}

} // namespace

bool TPrinterChooser::LoadPrinters(const QString& APrinterName, bool AIgnoreDefaults)
{
    // Cleared again on every way out, an exception included.
    struct IgnoreDefaults {
        bool& flag;
        bool set;
        ~IgnoreDefaults()
        {
            if (set)
                flag = false;
        }
    } ignore{fIgnorePrinterDefaults, AIgnoreDefaults};
    if (AIgnoreDefaults)
        fIgnorePrinterDefaults = true;

    bool result = false;
    try {
        Items.clear();
        ItemIndex = -1;
        fPrinter.ClearPrinters();
        Result serverError;
        fPrinter.Refresh(&serverError);
        ServerError = serverError.ok() ? QString() : serverError.message;
        if (!ServerError.isEmpty())
            WriteDebugLog(QStringLiteral("LoadPrinters: ") + ServerError);

        QStringList names;
        for (int i = 0; i < fPrinter.Count(); ++i) {
            const QString name = fPrinter.Printers()[i];
            // The PDF device writes files only: it serves the PDF path, and a print button that
            // sends a job to it would have nowhere to put the sheets.
            if (fPrinter.Info(i)->isFileDevice)
                continue;
            if (name.compare(QLatin1String(OwnPrinterName), Qt::CaseInsensitive) == 0) {
                fTwPrinterFound = true;
                continue;
            }
            // The own queue reached another way (shared from another computer, an instance):
            // never a target, and not proof that the product's own printer is installed here.
            if (IsOwnPrinterName(name))
                continue;
            names.append(name);
        }
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        Items = names;

        if (!APrinterName.isEmpty()) {
            ItemIndex = indexOfNoCase(Items, APrinterName);
            result = ItemIndex >= 0;
        }
        if (ItemIndex < 0 && !Items.isEmpty()) {
            const QString def = ::GetDefaultPrinterName();
            int pos = def.isEmpty() ? -1 : indexOfNoCase(Items, def);
            if (pos < 0 || IsExcludedPrinter(def)) {
                for (int i = 0; i < Items.size(); ++i)
                    if (!IsExcludedPrinter(Items[i])) {
                        pos = i;
                        break;
                    }
            }
            ItemIndex = pos < 0 ? 0 : pos;
            result = APrinterName.isEmpty();
        }

        cbPrinterChange();

        Controls.PrintEnabled = !Items.isEmpty();
        if (Items.isEmpty()) {
            OutputTrackEvent(QStringLiteral("Error"), QStringLiteral("NoPrinterFound"), 0);
            OutputFlushStats();
        }
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("LoadPrinters failed: ") + QString::fromUtf8(e.what()));
        OutputTrackEvent(QStringLiteral("Error"), QStringLiteral("LoadPrinters_failed"), 0);
        OutputFlushStats();
        result = false;
    }
    return result;
}

void TPrinterChooser::cbPrinterChange()
{
    const bool selected = ItemIndex >= 0 && ItemIndex < Items.size();
    if (selected) {
        const QString text = Items[ItemIndex];
        try {
            const int device = int(fPrinter.Printers().indexOf(text));
            if (device < 0)
                throw EPrinter(QStringLiteral("Printer \"%1\" is not installed").arg(text)
                                   .toStdString());
            fPrinter.SetPrinterIndex(device);
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            WriteDebugLog(QStringLiteral("Error selecting printer \"%1\": %2").arg(text, msg));
            Warnings.append(FormatText(_("Error selecting printer \"%s\": %s"), {text, msg}) +
                            tryLater());
            ItemIndex = fOldPrinterIdx;
            return;
        }
        fOldPrinterIdx = ItemIndex;

        try {
            QString dev, driver, port;
            DEVMODE dm;
            fPrinter.GetPrinter(dev, driver, port, dm);

            const int copies = DeviceCapabilities(dev, port, DC_COPIES);
            Controls.CopiesEnabled = copies > 1;
            Controls.CopiesMax = std::clamp(copies, 1, 100);
            if (Controls.Copies > Controls.CopiesMax)
                Controls.Copies = Controls.CopiesMax;

            fCollateSupported = DeviceCapabilities(dev, port, DC_COLLATE) == 1;
            Controls.CollateLabelEnabled = fCollateSupported;
            UpdateCollateControl();

            Controls.GrayscaleEnabled = DeviceCapabilities(dev, port, DC_COLORDEVICE) == 1;

            Controls.DuplexVisible = DeviceCapabilities(dev, port, DC_DUPLEX) == 1;
            UpdateFlipOnControls();

            if (RespectPrinterDefaults && !fIgnorePrinterDefaults) {
                DEVMODE defaults;
                if (DocumentProperties(nullptr, dev, &defaults, nullptr, DM_OUT_BUFFER) == IDOK) {
                    fPrinter.SetDevMode(defaults);
                    applyDefaults(defaults);
                }
            }
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            const bool still = ItemIndex >= 0 && ItemIndex < Items.size();
            if (still) {
                WriteDebugLog(QStringLiteral("Error querying device capabilities from \"%1\": %2")
                                  .arg(Items[ItemIndex], msg));
                Warnings.append(FormatText(_("Error querying device capabilities from \"%s\": %s"),
                                           {Items[ItemIndex], msg}) +
                                tryLater());
            } else {
                WriteDebugLog(
                    QStringLiteral("Error querying device capabilities from printer: %1").arg(msg));
                Warnings.append(
                    FormatText(_("Error querying device capabilities from printer: %s"), {msg}) +
                    tryLater());
            }
        }
    }

    Controls.PrinterSettingsEnabled = ItemIndex >= 0;
    // Bins from DMBIN_USER on are the driver's own numbers: another printer means other bins.
    const QString name = ItemIndex >= 0 && ItemIndex < Items.size() ? Items[ItemIndex] : QString();
    if (fDefaultSource >= DMBIN_USER && !fOldPrinter.isEmpty() && name != fOldPrinter)
        fDefaultSource = 0;
    if (ItemIndex >= 0)
        fOldPrinter = name;
}

void TPrinterChooser::applyDefaults(const DEVMODE& dm)
{
    if (dm.dmFields & DM_COPIES)
        Controls.Copies = std::clamp<double>(dm.dmCopies, 1, Controls.CopiesMax);
    if (dm.dmFields & DM_COLLATE) {
        UpdateCollateControl();
        Controls.Collate = Controls.CollateEnabled && dm.dmCollate != 0;
    }
    if (dm.dmFields & DM_COLOR)
        Controls.Grayscale = dm.dmColor != DMCOLOR_COLOR;
    if (dm.dmFields & DM_DEFAULTSOURCE)
        fDefaultSource = dm.dmDefaultSource;
}

void TPrinterChooser::UpdateCollateControl()
{
    Controls.CollateEnabled = fCollateSupported && Controls.Copies > 1.0;
}

void TPrinterChooser::UpdateFlipOnControls()
{
    Controls.FlipOnVisible = Controls.DuplexVisible && Controls.Duplex;
}

void TPrinterChooser::WriteChoices(DEVMODE& dm) const
{
    const uint32_t f = dm.dmFields;
    if (f & DM_ORIENTATION)
        dm.dmOrientation = Controls.Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    if (f & DM_COPIES)
        dm.dmCopies = int16_t(std::lround(Controls.Copies));
    if (f & DM_COLLATE)
        dm.dmCollate = Controls.Collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    if (f & DM_COLOR)
        dm.dmColor = Controls.Grayscale ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    if (f & DM_DUPLEX)
        dm.dmDuplex = !Controls.Duplex          ? DMDUP_SIMPLEX
                      : Controls.FlipOnLongEdge ? DMDUP_VERTICAL
                                                : DMDUP_HORIZONTAL;
    if (f & DM_DEFAULTSOURCE)
        dm.dmDefaultSource = int16_t(fDefaultSource);
    if (f & DM_PAPERSIZE)
        dm.dmPaperSize = int16_t(fPaperSize);
}

void TPrinterChooser::ReadChoices(const DEVMODE& dm)
{
    const uint32_t f = dm.dmFields;
    if (f & DM_COPIES)
        Controls.Copies = std::clamp<double>(dm.dmCopies, 1, Controls.CopiesMax);
    if (f & DM_COLLATE) {
        UpdateCollateControl();
        Controls.Collate = Controls.CollateEnabled && dm.dmCollate != 0;
    }
    if (f & DM_COLOR)
        Controls.Grayscale = Controls.GrayscaleEnabled && dm.dmColor != DMCOLOR_COLOR;
    if (f & DM_DUPLEX) {
        Controls.Duplex = dm.dmDuplex != DMDUP_SIMPLEX;
        if (Controls.Duplex)
            Controls.FlipOnLongEdge = dm.dmDuplex == DMDUP_VERTICAL;
        UpdateFlipOnControls();
    }
    if (f & DM_DEFAULTSOURCE)
        fDefaultSource = dm.dmDefaultSource;
    if (f & DM_PAPERSIZE)
        fPaperSize = dm.dmPaperSize;
}

bool TPrinterChooser::ShowPrinterProperties(QWidget* AParent)
{
    if (ItemIndex < 0 || fPrinter.PrinterIndex() < 0) {
        Warnings.append(_("Please select a printer."));
        return false;
    }
    try {
        QString dev, driver, port;
        DEVMODE dm;
        fPrinter.GetPrinter(dev, driver, port, dm);
        if (!GetPrinterCaps(dev))
            return false;
        WriteChoices(dm);
        // The block is the printer's own: what was written stays, whatever the dialog's end.
        fPrinter.SetDevMode(dm);
        DEVMODE out = fPrinter.DevMode();
        const int r = DocumentProperties(AParent, dev, &out, &dm,
                                         DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
        if (r != IDOK)
            return false;
        fPrinter.SetDevMode(out);
        ReadChoices(out);
        return true;
    } catch (const std::exception& e) {
        Warnings.append(QString::fromUtf8(e.what()));
        return false;
    }
}
