#include "output/U_MyPrinter.h"

#include <QPainter>

using namespace spooler;

TMyPrinter::TMyPrinter()
{
    Refresh();
}

TMyPrinter::~TMyPrinter()
{
    dropDocument();
}

const PRINTER_INFO* TMyPrinter::Info(int Index) const
{
    if (Index < 0 || Index >= int(fInfos.size()))
        return nullptr;
    return &fInfos[size_t(Index)];
}

void TMyPrinter::ClearPrinters()
{
    fInfos.clear();
    fNames.clear();
    fIndex = -1;
}

void TMyPrinter::Refresh(Result* AError)
{
    fInfos = EnumPrinters(AError, true);
    fNames.clear();
    for (const PRINTER_INFO& p : fInfos)
        fNames.append(p.pPrinterName);
    fIndex = fActive.isEmpty() ? -1 : int(fNames.indexOf(fActive));
    if (fIndex < 0) {
        fActive.clear();
        fOutputFile.clear();
    }
}

void TMyPrinter::SetPrinterIndex(int Index)
{
    if (Index == -1) {
        fIndex = -1;
        fActive.clear();
        fOutputFile.clear();
        return;
    }
    const PRINTER_INFO* info = Info(Index);
    if (!info)
        throw EPrinter(QStringLiteral("Printer selection not valid (%1)").arg(Index).toStdString());
    // A device that is gone since the list was made cannot be printed to: refuse it now, while
    // the user can still choose another.
    Result error;
    if (!GetPrinterCaps(info->pPrinterName, &error))
        throw EPrinter(error.message.isEmpty()
                           ? QStringLiteral("Printer \"%1\" is not available").arg(info->pPrinterName)
                                 .toStdString()
                           : error.message.toStdString());
    if (info->pPrinterName != fActive)
        fOutputFile.clear();
    fIndex = Index;
    fActive = info->pPrinterName;
}

QString TMyPrinter::ActivePrinter() const
{
    return fIndex >= 0 ? fActive : QString();
}

void TMyPrinter::SetActivePrinter(const QString& Name)
{
    const int i = int(fNames.indexOf(Name));
    if (i < 0)
        throw EPrinter(QStringLiteral("Printer \"%1\" is not installed").arg(Name).toStdString());
    SetPrinterIndex(i);
}

void TMyPrinter::GetPrinter(QString& ADevice, QString& ADriver, QString& APort,
                            DEVMODE& ADevMode) const
{
    const PRINTER_INFO* info = Info(fIndex);
    if (!info)
        throw EPrinter("No printer is selected");
    ADevice = info->pPrinterName;
    ADriver = info->pDriverName;
    APort = fOutputFile.isEmpty() ? info->pPortName : fOutputFile;
    ADevMode = DevMode();
}

void TMyPrinter::SetPrinter(const QString& ADevice, const QString& ADriver, const QString& APort,
                            const DEVMODE& ADevMode)
{
    Q_UNUSED(ADriver);
    if (ADevice != ActivePrinter())
        SetActivePrinter(ADevice);
    const PRINTER_INFO* info = Info(fIndex);
    fOutputFile = (APort.isEmpty() || APort == info->pPortName) ? QString() : APort;
    SetDevMode(ADevMode);
}

DEVMODE TMyPrinter::DevMode() const
{
    if (fIndex < 0)
        return DEVMODE{};
    return GetPrinterDevMode(fActive);
}

void TMyPrinter::SetDevMode(const DEVMODE& ADevMode)
{
    if (fIndex >= 0)
        SetPrinterDevMode(fActive, ADevMode);
}

void TMyPrinter::SetOrientation(int Value)
{
    fOrientation = Value == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

DEVMODE TMyPrinter::documentDevMode() const
{
    DEVMODE dm = DevMode();
    dm.dmOrientation = int16_t(fOrientation);
    dm.dmCopies = int16_t(fCopies);
    dm.dmFields |= DM_ORIENTATION | DM_COPIES;
    return dm;
}

void TMyPrinter::BeginDoc()
{
    if (Printing())
        throw EPrinter("Printing in progress");
    if (fIndex < 0)
        throw EPrinter("No printer is selected");
    fAborted = false;
    fLastJobId = 0;
    fDoc = std::make_unique<PrinterDoc>(fActive, documentDevMode(), fOutputFile);
    const Result r = fDoc->StartDoc(fTitle);
    if (!r) {
        fDoc.reset();
        throw EPrinter(r.message.toStdString());
    }
    try {
        beginPage();
    } catch (...) {
        dropDocument();
        throw;
    }
}

void TMyPrinter::NewPage()
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    endPage();
    beginPage();
}

void TMyPrinter::EndDoc()
{
    if (!Printing())
        throw EPrinter("Printer is not printing");
    if (fDC) {
        gdi::DeleteDC(fDC);
        fDC = nullptr;
    }
    const Result r = fDoc->EndDoc();
    fLastJobId = fDoc->JobId();
    fDoc.reset();
    if (!r)
        throw EPrinter(r.message.toStdString());
}

void TMyPrinter::Abort()
{
    if (!fDoc)
        return;
    dropDocument();
    fAborted = true;
}

void TMyPrinter::dropDocument()
{
    if (fDC) {
        gdi::DeleteDC(fDC);
        fDC = nullptr;
    }
    if (fDoc) {
        fDoc->AbortDoc();
        fDoc.reset();
    }
}

void TMyPrinter::beginPage()
{
    QPainter* painter = fDoc->StartPage();
    if (!painter)
        throw EPrinter(fDoc->LastResult().message.toStdString());
    const PrintableArea& a = fDoc->Area();
    gdi::DeviceGeometry g;
    g.dpiX = a.dpiX;
    g.dpiY = a.dpiY;
    g.physicalWidth = a.physicalWidth;
    g.physicalHeight = a.physicalHeight;
    g.offsetX = a.physicalOffsetX;
    g.offsetY = a.physicalOffsetY;
    fDC = gdi::CreatePainterDC(painter, g);
    if (!fDC)
        throw EPrinter("Cannot draw on the printer's page");
}

void TMyPrinter::endPage()
{
    if (fDC) {
        gdi::DeleteDC(fDC);
        fDC = nullptr;
    }
    const Result r = fDoc->EndPage();
    if (!r)
        throw EPrinter(r.message.toStdString());
}

QPainter* TMyPrinter::Canvas() const
{
    return fDoc ? fDoc->Painter() : nullptr;
}

PrintableArea TMyPrinter::Area() const
{
    if (fDoc && fDoc->IsOpen())
        return fDoc->Area();
    if (fIndex < 0)
        return PrintableArea{};
    const auto caps = GetPrinterCaps(fActive);
    if (!caps)
        return PrintableArea{};
    PrintableArea a = GetPrintableArea(*caps, documentDevMode());
    return a;
}

int GetPhysicalWidth(const TMyPrinter& APrinter)
{
    return GetDeviceCaps(APrinter.Area(), PHYSICALWIDTH);
}

int GetPhysicalHeight(const TMyPrinter& APrinter)
{
    return GetDeviceCaps(APrinter.Area(), PHYSICALHEIGHT);
}

int GetPhysicalOffsetX(const TMyPrinter& APrinter)
{
    return GetDeviceCaps(APrinter.Area(), PHYSICALOFFSETX);
}

int GetPhysicalOffsetY(const TMyPrinter& APrinter)
{
    return GetDeviceCaps(APrinter.Area(), PHYSICALOFFSETY);
}

int GetRightMargin(const TMyPrinter& APrinter)
{
    const PrintableArea a = APrinter.Area();
    return GetDeviceCaps(a, PHYSICALWIDTH) - GetDeviceCaps(a, PHYSICALOFFSETX) -
           GetDeviceCaps(a, HORZRES);
}

int GetBottomMargin(const TMyPrinter& APrinter)
{
    const PrintableArea a = APrinter.Area();
    return GetDeviceCaps(a, PHYSICALHEIGHT) - GetDeviceCaps(a, PHYSICALOFFSETY) -
           GetDeviceCaps(a, VERTRES);
}
