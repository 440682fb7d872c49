#include "platform/spooler/Printers.h"

#include "platform/spooler/DriverOptions.h"

#include "platform/spooler/CupsHandles.h"
#include "platform/spooler/PrinterDialog.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace spooler {

Result Result::FromCups(const QString& what)
{
    const ipp_status_t status = cupsLastError();
    const char* text = cupsLastErrorString();
    Result r;
    r.code = status > IPP_STATUS_OK_CONFLICTING ? int(status) : -1;
    r.message = what + ": " + QString::fromUtf8(text && *text ? text : ippErrorString(status));
    return r;
}

DestPtr CopyNamedDest(http_t* http, const QString& printer)
{
    const int slash = printer.indexOf('/');
    const QByteArray name = (slash < 0 ? printer : printer.left(slash)).toUtf8();
    const QByteArray instance = slash < 0 ? QByteArray() : printer.mid(slash + 1).toUtf8();
    return DestPtr(cupsGetNamedDest(http, name.constData(),
                                    instance.isEmpty() ? nullptr : instance.constData()));
}

HttpPtr ConnectToServer()
{
    return HttpPtr(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                30000, nullptr));
}

bool IsOwnPrinterName(const QString& name)
{
    const QString n = name.toLower();
    return n == QLatin1String("tallowick") || n.contains(QLatin1String("\\tallowick")) ||
           n.contains(QLatin1String("/tallowick")) || n.startsWith(QLatin1String("tallowick@")) ||
           n.startsWith(QLatin1String("tallowick/"));
}

namespace {

// The per-printer store. Keys are lower-case: CUPS queue names do not regard case.
struct Entry {
    bool hasDevMode = false;
    DEVMODE devMode;
    std::shared_ptr<const PrinterCaps> caps;
};

std::mutex g_lock;
std::map<QString, Entry> g_store;

QString keyOf(const QString& printer) { return printer.toLower(); }

QString destName(const cups_dest_t* d)
{
    QString name = QString::fromUtf8(d->name);
    if (d->instance)
        name += '/' + QString::fromUtf8(d->instance);
    return name;
}

/// A named destination of the server, or null with *error set.
DestPtr namedDest(http_t* http, const QString& printer, Result* error)
{
    DestPtr dest = CopyNamedDest(http, printer);
    if (!dest && error)
        *error = Result::FromCups("Printer \"" + printer + "\" not found");
    return dest;
}

QString option(const cups_dest_t* d, const char* name)
{
    return QString::fromUtf8(cupsGetOption(name, d->num_options, d->options));
}

QStringList strings(ipp_attribute_t* a)
{
    QStringList out;
    for (int i = 0, n = ippGetCount(a); i < n; ++i)
        out << QString::fromUtf8(ippGetString(a, i, nullptr));
    return out;
}

QPoint resolutionOf(ipp_attribute_t* a, int i)
{
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    int x = ippGetResolution(a, i, &y, &units);
    if (units == IPP_RES_PER_CM) {
        x = int(std::lround(x * 2.54));
        y = int(std::lround(y * 2.54));
    }
    return {x, y};
}

bool isPdfDevice(const QString& printer)
{
    return printer.compare(QLatin1String(PdfPrinterName), Qt::CaseInsensitive) == 0;
}

std::shared_ptr<PrinterCaps> pdfDeviceCaps()
{
    auto caps = std::make_shared<PrinterCaps>();
    caps->printer = QString::fromLatin1(PdfPrinterName);
    caps->fileDevice = true;
    caps->maxCopies = 1;
    caps->color = true;
    caps->colorModes = {"color", "monochrome"};
    caps->sides = {"one-sided"};
    int n = 0;
    const PaperEntry* table = PaperTable(&n);
    for (int i = 0; i < n; ++i) {
        PaperInfo p;
        p.id = table[i].dmPaper;
        p.name = QString::fromUtf8(table[i].displayName);
        p.media = QString::fromLatin1(table[i].pwgName);
        p.widthTenthsMm = table[i].widthTenthsMm;
        p.lengthTenthsMm = table[i].lengthTenthsMm;
        caps->papers.push_back(p);
    }
    caps->resolutions = {{600, 600}};
    caps->defaultResolution = {600, 600};
    const bool us = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    caps->defaultMedia = QString::fromLatin1(FindPaper(us ? DMPAPER_LETTER : DMPAPER_A4)->pwgName);
    caps->defaultColorMode = "color";
    caps->defaultSides = "one-sided";
    caps->defaultCollate = false;
    return caps;
}

// The queue's default paper, as a name of its paper list where one matches. libcups's own
// answer (cupsGetDestMediaDefault) is US Letter whenever the destination carries no "media"
// option, whatever the queue says: the user's own default comes first, then the queue's
// media-default, then the size of its media-col-default.
QString defaultMediaOf(http_t* h, cups_dest_t* d, cups_dinfo_t* di, const PrinterCaps& caps)
{
    auto listed = [&caps](const QString& media) {
        return !media.isEmpty() && caps.findPaperByMedia(media) != nullptr;
    };
    const QString own = QString::fromUtf8(cupsGetOption("media", d->num_options, d->options));
    if (listed(own))
        return own;
    if (ipp_attribute_t* a = cupsFindDestDefault(h, d, di, "media")) {
        const QString media = QString::fromUtf8(ippGetString(a, 0, nullptr));
        if (listed(media))
            return media;
    }
    if (ipp_attribute_t* col = cupsFindDestDefault(h, d, di, "media-col")) {
        if (ipp_t* c = ippGetCollection(col, 0)) {
            if (ipp_attribute_t* size = ippFindAttribute(c, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
                ipp_t* dims = ippGetCollection(size, 0);
                ipp_attribute_t* x = ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER);
                ipp_attribute_t* y = ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER);
                if (x && y) {
                    // Hundredths of a millimetre; the list keeps tenths. Within 1 mm is the
                    // same paper (sizes in points round differently).
                    const int w = ippGetInteger(x, 0) / 10, l = ippGetInteger(y, 0) / 10;
                    for (const PaperInfo& p : caps.papers)
                        if (std::abs(p.widthTenthsMm - w) <= 10 && std::abs(p.lengthTenthsMm - l) <= 10)
                            return p.media;
                }
            }
        }
    }
    cups_size_t def{};
    if (cupsGetDestMediaDefault(h, d, di, CUPS_MEDIA_FLAGS_DEFAULT, &def))
        return QString::fromUtf8(def.media);
    return QString();
}

std::shared_ptr<PrinterCaps> queryCaps(const QString& printer, Result* error)
{
    HttpPtr http = ConnectToServer();
    if (!http) {
        if (error)
            *error = Result::FromCups("Cannot connect to the print server");
        return nullptr;
    }
    DestPtr dest = namedDest(http.get(), printer, error);
    if (!dest)
        return nullptr;
    DestInfoPtr info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info) {
        if (error)
            *error = Result::FromCups("Cannot read the capabilities of \"" + printer + "\"");
        return nullptr;
    }
    http_t* h = http.get();
    cups_dest_t* d = dest.get();
    cups_dinfo_t* di = info.get();
    auto supported = [&](const char* name) { return cupsFindDestSupported(h, d, di, name); };
    auto byDefault = [&](const char* name) { return cupsFindDestDefault(h, d, di, name); };

    auto caps = std::make_shared<PrinterCaps>();
    caps->printer = printer;

    if (ipp_attribute_t* a = supported("copies")) {
        int upper = 1;
        if (ippGetValueTag(a) == IPP_TAG_RANGE)
            ippGetRange(a, 0, &upper);
        else
            upper = ippGetInteger(a, 0);
        caps->maxCopies = std::max(1, upper);
    }
    caps->documentHandling = strings(supported("multiple-document-handling"));
    caps->collate = caps->maxCopies > 1 &&
                    caps->documentHandling.contains("separate-documents-collated-copies");
    caps->colorModes = strings(supported("print-color-mode"));
    caps->color = caps->colorModes.contains("color");
    caps->sides = strings(supported("sides"));
    caps->duplex = caps->sides.contains("two-sided-long-edge");
    caps->shortEdge = caps->sides.contains("two-sided-short-edge");
    if (ipp_attribute_t* a = supported("orientation-requested")) {
        bool landscape = false;
        for (int i = 0, n = ippGetCount(a); i < n; ++i)
            landscape = landscape || ippGetInteger(a, i) == IPP_ORIENT_LANDSCAPE;
        caps->landscape = landscape;
    }
    if (ipp_attribute_t* a = supported("print-quality")) {
        for (int i = 0, n = ippGetCount(a); i < n; ++i)
            caps->qualities << QString::number(ippGetInteger(a, i));
    }
    if (ipp_attribute_t* a = supported("printer-resolution")) {
        for (int i = 0, n = ippGetCount(a); i < n; ++i)
            caps->resolutions.push_back(resolutionOf(a, i));
    }
    if (ipp_attribute_t* a = byDefault("printer-resolution"))
        caps->defaultResolution = resolutionOf(a, 0);
    else if (!caps->resolutions.empty())
        caps->defaultResolution = caps->resolutions.front();

    // Papers, with the margins the printer reports for each.
    QSet<QString> seen;
    int userIndex = 0;
    const int count = cupsGetDestMediaCount(h, d, di, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(h, d, di, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        const QString media = QString::fromUtf8(size.media);
        ++userIndex;
        if (seen.contains(media))
            continue;
        seen.insert(media);
        PaperInfo p;
        p.media = media;
        p.widthTenthsMm = size.width / 10;
        p.lengthTenthsMm = size.length / 10;
        p.left = size.left;
        p.right = size.right;
        p.top = size.top;
        p.bottom = size.bottom;
        const PaperEntry* fixed = FindPaperByMedia(media);
        p.id = fixed ? fixed->dmPaper : int16_t(DMPAPER_USER + userIndex);
        // CUPS names sizes by their dimensions ("210 x 297 mm"); a menu reads better with the
        // paper's own name where it has one.
        const char* local = cupsLocalizeDestMedia(h, d, di, CUPS_MEDIA_FLAGS_DEFAULT, &size);
        p.name = fixed                ? QString::fromUtf8(fixed->displayName)
                 : local && *local    ? QString::fromUtf8(local)
                                      : media;
        caps->papers.push_back(p);
    }
    caps->defaultMedia = defaultMediaOf(h, d, di, *caps);

    // Paper sources
    const QStringList sources = strings(supported("media-source"));
    for (int i = 0; i < sources.size(); ++i) {
        BinInfo b;
        b.keyword = sources[i];
        const int16_t fixed = BinForMediaSource(b.keyword);
        b.id = fixed ? fixed : int16_t(DMBIN_USER + i);
        const QByteArray kw = b.keyword.toUtf8();
        const char* local = cupsLocalizeDestValue(h, d, di, "media-source", kw.constData());
        if (local && *local && b.keyword != QLatin1String(local)) {
            b.name = QString::fromUtf8(local);
        } else {
            // No translation from the server: "tray-1" reads "Tray 1".
            b.name = b.keyword;
            b.name.replace('-', ' ');
            if (!b.name.isEmpty())
                b.name[0] = b.name[0].toUpper();
        }
        caps->bins.push_back(b);
    }
    if (ipp_attribute_t* a = byDefault("media-source")) {
        caps->defaultSource = QString::fromUtf8(ippGetString(a, 0, nullptr));
    } else if (ipp_attribute_t* col = byDefault("media-col")) {
        if (ipp_t* c = ippGetCollection(col, 0))
            if (ipp_attribute_t* s = ippFindAttribute(c, "media-source", IPP_TAG_ZERO))
                caps->defaultSource = QString::fromUtf8(ippGetString(s, 0, nullptr));
    }

    if (ipp_attribute_t* a = byDefault("sides"))
        caps->defaultSides = QString::fromUtf8(ippGetString(a, 0, nullptr));
    if (ipp_attribute_t* a = byDefault("print-color-mode"))
        caps->defaultColorMode = QString::fromUtf8(ippGetString(a, 0, nullptr));
    else
        caps->defaultColorMode = caps->color ? "color" : "monochrome";
    if (ipp_attribute_t* a = byDefault("copies"))
        caps->defaultCopies = std::max(1, ippGetInteger(a, 0));
    if (ipp_attribute_t* a = byDefault("orientation-requested")) {
        if (ippGetValueTag(a) == IPP_TAG_ENUM && ippGetInteger(a, 0) == IPP_ORIENT_LANDSCAPE)
            caps->defaultOrientation = DMORIENT_LANDSCAPE;
    }
    if (ipp_attribute_t* a = byDefault("multiple-document-handling"))
        caps->defaultCollate = QString::fromUtf8(ippGetString(a, 0, nullptr)) !=
                               QLatin1String("separate-documents-uncollated-copies");
    ReadDriverOptions(h, d, di, *caps);
    return caps;
}

uint32_t supportedFields(const PrinterCaps& caps)
{
    uint32_t f = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                 DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_FORMNAME;
    if (!caps.bins.empty())
        f |= DM_DEFAULTSOURCE;
    if (caps.color)
        f |= DM_COLOR;
    if (caps.duplex)
        f |= DM_DUPLEX;
    if (caps.collate)
        f |= DM_COLLATE;
    return f;
}

DEVMODE defaultDevMode(const PrinterCaps& caps)
{
    DEVMODE dm;
    dm.dmDeviceName = caps.printer;
    dm.dmFields = supportedFields(caps);
    dm.dmOrientation = int16_t(caps.defaultOrientation);
    const PaperInfo* paper = caps.findPaperByMedia(caps.defaultMedia);
    if (!paper && !caps.papers.empty())
        paper = &caps.papers.front();
    if (paper) {
        dm.dmPaperSize = paper->id;
        dm.dmPaperWidth = int16_t(paper->widthTenthsMm);
        dm.dmPaperLength = int16_t(paper->lengthTenthsMm);
        dm.dmFormName = paper->name;
    }
    dm.dmCopies = int16_t(std::clamp(caps.defaultCopies, 1, caps.maxCopies));
    // No default source on the printer: 0, so that a job leaves the choice to the printer.
    if (const BinInfo* bin = caps.findBinByKeyword(caps.defaultSource))
        dm.dmDefaultSource = bin->id;
    dm.dmPrintQuality = int16_t(caps.defaultResolution.x());
    dm.dmYResolution = int16_t(caps.defaultResolution.y());
    dm.dmColor = caps.color && caps.defaultColorMode != QLatin1String("monochrome")
                     ? DMCOLOR_COLOR
                     : DMCOLOR_MONOCHROME;
    dm.dmDuplex = caps.defaultSides == QLatin1String("two-sided-long-edge")    ? DMDUP_VERTICAL
                  : caps.defaultSides == QLatin1String("two-sided-short-edge") ? DMDUP_HORIZONTAL
                                                                               : DMDUP_SIMPLEX;
    dm.dmCollate = caps.defaultCollate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    return dm;
}

/// Copies the fields flagged in src that the printer supports over dst.
void mergeFields(DEVMODE& dst, const DEVMODE& src, const PrinterCaps& caps)
{
    const uint32_t f = src.dmFields & supportedFields(caps);
    if (f & DM_ORIENTATION)
        dst.dmOrientation = src.dmOrientation == DMORIENT_LANDSCAPE && caps.landscape
                                ? DMORIENT_LANDSCAPE
                                : DMORIENT_PORTRAIT;
    if (f & DM_PAPERSIZE)
        dst.dmPaperSize = src.dmPaperSize;
    if (f & DM_PAPERLENGTH)
        dst.dmPaperLength = src.dmPaperLength;
    if (f & DM_PAPERWIDTH)
        dst.dmPaperWidth = src.dmPaperWidth;
    if (f & DM_SCALE)
        dst.dmScale = src.dmScale;
    if (f & DM_COPIES)
        dst.dmCopies = int16_t(std::clamp<int>(src.dmCopies, 1, caps.maxCopies));
    if (f & DM_DEFAULTSOURCE)
        dst.dmDefaultSource = src.dmDefaultSource;
    if (f & DM_PRINTQUALITY)
        dst.dmPrintQuality = src.dmPrintQuality;
    if (f & DM_YRESOLUTION)
        dst.dmYResolution = src.dmYResolution;
    if (f & DM_COLOR)
        dst.dmColor = src.dmColor;
    if (f & DM_DUPLEX)
        dst.dmDuplex = src.dmDuplex;
    if (f & DM_COLLATE)
        dst.dmCollate = src.dmCollate;
    if (f & DM_FORMNAME)
        dst.dmFormName = src.dmFormName;
    dst.dmDriverExtra = ValidDriverExtra(caps, src.dmDriverExtra);
}

/// The paper a block asks for; falls back to the printer's default, then A4.
PaperInfo resolvePaper(const PrinterCaps& caps, const DEVMODE& dm)
{
    const bool sizeGiven = (dm.dmFields & DM_PAPERSIZE) && dm.dmPaperSize != 0 &&
                           dm.dmPaperSize != DMPAPER_USER;
    if (sizeGiven) {
        if (const PaperInfo* p = caps.findPaper(dm.dmPaperSize))
            return *p;
    }
    const PaperInfo* dflt = caps.findPaperByMedia(caps.defaultMedia);
    auto withDefaultMargins = [&](PaperInfo p) {
        if (dflt) {
            p.left = dflt->left;
            p.right = dflt->right;
            p.top = dflt->top;
            p.bottom = dflt->bottom;
        }
        return p;
    };
    if (sizeGiven) {
        // A fixed size the printer does not list: its size, the printer's usual margins.
        if (const PaperEntry* e = FindPaper(dm.dmPaperSize)) {
            PaperInfo p;
            p.id = e->dmPaper;
            p.name = QString::fromUtf8(e->displayName);
            p.widthTenthsMm = e->widthTenthsMm;
            p.lengthTenthsMm = e->lengthTenthsMm;
            return withDefaultMargins(p);
        }
    }
    if (!sizeGiven && (dm.dmFields & DM_FORMNAME) && !dm.dmFormName.isEmpty()) {
        for (const PaperInfo& p : caps.papers)
            if (p.name.compare(dm.dmFormName, Qt::CaseInsensitive) == 0)
                return p;
    }
    if ((dm.dmFields & DM_PAPERWIDTH) && (dm.dmFields & DM_PAPERLENGTH) && dm.dmPaperWidth > 0 &&
        dm.dmPaperLength > 0) {
        for (const PaperInfo& p : caps.papers) {
            if (std::abs(p.widthTenthsMm - dm.dmPaperWidth) <= 10 &&
                std::abs(p.lengthTenthsMm - dm.dmPaperLength) <= 10)
                return p;
        }
        PaperInfo p;
        p.id = DMPAPER_USER;
        p.name = "Custom";
        p.widthTenthsMm = dm.dmPaperWidth;
        p.lengthTenthsMm = dm.dmPaperLength;
        return withDefaultMargins(p);
    }
    if (dflt)
        return *dflt;
    if (!caps.papers.empty())
        return caps.papers.front();
    PaperInfo a4;
    a4.id = DMPAPER_A4;
    a4.name = "A4";
    a4.media = QString::fromLatin1(FindPaper(DMPAPER_A4)->pwgName);
    a4.widthTenthsMm = 2100;
    a4.lengthTenthsMm = 2970;
    return a4;
}

QPoint resolveResolution(const PrinterCaps& caps, const DEVMODE& dm)
{
    QPoint res = caps.defaultResolution;
    if (res.x() <= 0 || res.y() <= 0)
        res = {300, 300};
    if (dm.dmFields & DM_PRINTQUALITY) {
        if (dm.dmPrintQuality > 0) {
            res.setX(dm.dmPrintQuality);
            res.setY((dm.dmFields & DM_YRESOLUTION) && dm.dmYResolution > 0 ? dm.dmYResolution
                                                                           : dm.dmPrintQuality);
        } else if (!caps.resolutions.empty() &&
                   (dm.dmPrintQuality == DMRES_DRAFT || dm.dmPrintQuality == DMRES_LOW ||
                    dm.dmPrintQuality == DMRES_HIGH)) {
            auto byDots = [](const QPoint& a, const QPoint& b) { return a.x() * a.y() < b.x() * b.y(); };
            res = dm.dmPrintQuality == DMRES_HIGH
                      ? *std::max_element(caps.resolutions.begin(), caps.resolutions.end(), byDots)
                      : *std::min_element(caps.resolutions.begin(), caps.resolutions.end(), byDots);
        }
    }
    return res;
}

int dots(int hundredthsMm, int dpi) { return int(std::lround(hundredthsMm * double(dpi) / 2540.0)); }

} // namespace

const PaperInfo* PrinterCaps::findPaper(int16_t id) const
{
    for (const PaperInfo& p : papers)
        if (p.id == id)
            return &p;
    return nullptr;
}

const PaperInfo* PrinterCaps::findPaperByMedia(const QString& media) const
{
    if (media.isEmpty())
        return nullptr;
    for (const PaperInfo& p : papers)
        if (p.media == media)
            return &p;
    return nullptr;
}

const DriverOption* PrinterCaps::findDriverOption(const QString& keyword) const
{
    for (const DriverOption& o : driverOptions)
        if (o.keyword == keyword)
            return &o;
    return nullptr;
}

const BinInfo* PrinterCaps::findBin(int16_t id) const
{
    for (const BinInfo& b : bins)
        if (b.id == id)
            return &b;
    return nullptr;
}

const BinInfo* PrinterCaps::findBinByKeyword(const QString& keyword) const
{
    for (const BinInfo& b : bins)
        if (b.keyword == keyword)
            return &b;
    return nullptr;
}

std::vector<PRINTER_INFO> EnumPrinters(Result* error, bool includePdfDevice)
{
    std::vector<PRINTER_INFO> list;
    if (error)
        *error = Result::Ok();
    HttpPtr http = ConnectToServer();
    if (!http) {
        if (error)
            *error = Result::FromCups("Cannot connect to the print server");
    } else {
        cups_dest_t* raw = nullptr;
        const int n = cupsGetDests2(http.get(), &raw);
        // cupsd answers "not found" when it has no printers at all: an empty list, no error.
        if (n == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
            cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND && error)
            *error = Result::FromCups("Cannot list the printers");
        DestList dests(n, raw);
        for (int i = 0; i < dests.count(); ++i) {
            const cups_dest_t* d = dests.at(i);
            PRINTER_INFO p;
            p.pPrinterName = destName(d);
            p.pDriverName = option(d, "printer-make-and-model");
            p.pPortName = option(d, "device-uri");
            p.pLocation = option(d, "printer-location");
            p.pComment = option(d, "printer-info");
            const QString state = option(d, "printer-state");
            p.Status = state.isEmpty() ? PRINTER_STATE_IDLE : state.toInt();
            p.isAcceptingJobs = option(d, "printer-is-accepting-jobs") != QLatin1String("false");
            p.isDefault = d->is_default != 0;
            p.isOwn = IsOwnPrinterName(p.pPrinterName);
            list.push_back(p);
        }
    }
    if (includePdfDevice) {
        PRINTER_INFO pdf;
        pdf.pPrinterName = QString::fromLatin1(PdfPrinterName);
        pdf.pDriverName = "PDF file";
        pdf.isFileDevice = true;
        list.push_back(pdf);
    }

    // Chosen settings stay; capabilities of printers that are gone are dropped, so a printer
    // that comes back under the same name is asked again.
    QSet<QString> present{keyOf(QString::fromLatin1(PdfPrinterName))};
    for (const PRINTER_INFO& p : list)
        present.insert(keyOf(p.pPrinterName));
    std::lock_guard guard(g_lock);
    for (auto& [key, entry] : g_store)
        if (!present.contains(key))
            entry.caps.reset();
    return list;
}

QStringList ListOutputPrinters(Result* error, bool includePdfDevice)
{
    QStringList names;
    for (const PRINTER_INFO& p : EnumPrinters(error, includePdfDevice))
        if (!p.isOwn)
            names << p.pPrinterName;
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QString GetDefaultPrinterName()
{
    HttpPtr http = ConnectToServer();
    if (!http)
        return {};
    DestPtr dest(cupsGetNamedDest(http.get(), nullptr, nullptr));
    return dest ? destName(dest.get()) : QString();
}

std::shared_ptr<const PrinterCaps> GetPrinterCaps(const QString& printer, Result* error)
{
    if (error)
        *error = Result::Ok();
    if (printer.isEmpty()) {
        if (error)
            *error = Result::Fail("No printer given");
        return nullptr;
    }
    {
        std::lock_guard guard(g_lock);
        auto it = g_store.find(keyOf(printer));
        if (it != g_store.end() && it->second.caps)
            return it->second.caps;
    }
    // Asked outside the lock: a slow server must not block other threads' lookups.
    std::shared_ptr<const PrinterCaps> caps =
        isPdfDevice(printer) ? pdfDeviceCaps() : queryCaps(printer, error);
    if (!caps)
        return nullptr;
    std::lock_guard guard(g_lock);
    Entry& entry = g_store[keyOf(printer)];
    if (!entry.caps)
        entry.caps = caps;
    return entry.caps;
}

int DeviceCapabilities(const QString& device, const QString& /*port*/, int capability)
{
    const auto caps = GetPrinterCaps(device);
    if (!caps)
        return -1;
    switch (capability) {
    case DC_FIELDS: return int(supportedFields(*caps));
    case DC_PAPERS:
    case DC_PAPERNAMES:
    case DC_PAPERSIZE: return int(caps->papers.size());
    case DC_BINS:
    case DC_BINNAMES: return int(caps->bins.size());
    case DC_ENUMRESOLUTIONS: return int(caps->resolutions.size());
    case DC_DUPLEX: return caps->duplex ? 1 : 0;
    case DC_ORIENTATION: return caps->landscape ? 90 : 0;
    case DC_COPIES: return caps->maxCopies;
    case DC_COLLATE: return caps->collate ? 1 : 0;
    case DC_COLORDEVICE: return caps->color ? 1 : 0;
    default: return -1;
    }
}

DEVMODE GetDefaultDevMode(const QString& printer, Result* error)
{
    const auto caps = GetPrinterCaps(printer, error);
    if (!caps) {
        DEVMODE dm;
        dm.dmDeviceName = printer;
        return dm;
    }
    return defaultDevMode(*caps);
}

DEVMODE GetPrinterDevMode(const QString& printer, Result* error)
{
    {
        std::lock_guard guard(g_lock);
        auto it = g_store.find(keyOf(printer));
        if (it != g_store.end() && it->second.hasDevMode)
            return it->second.devMode;
    }
    const auto caps = GetPrinterCaps(printer, error);
    if (!caps) {
        DEVMODE dm;
        dm.dmDeviceName = printer;
        return dm;
    }
    std::lock_guard guard(g_lock);
    Entry& entry = g_store[keyOf(printer)];
    if (!entry.hasDevMode) {
        entry.devMode = defaultDevMode(*caps);
        entry.hasDevMode = true;
    }
    return entry.devMode;
}

bool SetPrinterDevMode(const QString& printer, const DEVMODE& devMode)
{
    const auto caps = GetPrinterCaps(printer);
    if (!caps)
        return false;
    DEVMODE dm = GetPrinterDevMode(printer);
    mergeFields(dm, devMode, *caps);
    std::lock_guard guard(g_lock);
    Entry& entry = g_store[keyOf(printer)];
    entry.devMode = dm;
    entry.hasDevMode = true;
    return true;
}

void ResetPrinterStore()
{
    std::lock_guard guard(g_lock);
    g_store.clear();
}

int DocumentProperties(QWidget* parent, const QString& printer, DEVMODE* out, const DEVMODE* in,
                       int mode)
{
    const auto caps = GetPrinterCaps(printer);
    if (!caps)
        return -1;
    DEVMODE dm = defaultDevMode(*caps);
    if ((mode & DM_IN_BUFFER) && in)
        mergeFields(dm, *in, *caps);
    if (mode & DM_IN_PROMPT) {
        if (!ShowPrinterProperties(parent, *caps, dm))
            return IDCANCEL;
    }
    if ((mode & DM_OUT_BUFFER) && out)
        *out = dm;
    return IDOK;
}

PrintableArea GetPrintableArea(const PrinterCaps& caps, const DEVMODE& devMode)
{
    const PaperInfo paper = resolvePaper(caps, devMode);
    const QPoint res = resolveResolution(caps, devMode);
    PrintableArea a;
    a.dpiX = res.x();
    a.dpiY = res.y();
    a.media = paper.media;
    a.landscape = (devMode.dmFields & DM_ORIENTATION) && devMode.dmOrientation == DMORIENT_LANDSCAPE;
    if (!a.landscape) {
        a.widthTenthsMm = paper.widthTenthsMm;
        a.lengthTenthsMm = paper.lengthTenthsMm;
        a.physicalWidth = dots(paper.widthTenthsMm * 10, a.dpiX);
        a.physicalHeight = dots(paper.lengthTenthsMm * 10, a.dpiY);
        a.physicalOffsetX = dots(paper.left, a.dpiX);
        a.physicalOffsetY = dots(paper.top, a.dpiY);
        a.horzRes = a.physicalWidth - a.physicalOffsetX - dots(paper.right, a.dpiX);
        a.vertRes = a.physicalHeight - a.physicalOffsetY - dots(paper.bottom, a.dpiY);
    } else {
        // Landscape is portrait turned counter-clockwise: the sheet's top edge is the portrait
        // left edge, its left edge the portrait bottom.
        a.widthTenthsMm = paper.lengthTenthsMm;
        a.lengthTenthsMm = paper.widthTenthsMm;
        a.physicalWidth = dots(paper.lengthTenthsMm * 10, a.dpiX);
        a.physicalHeight = dots(paper.widthTenthsMm * 10, a.dpiY);
        a.physicalOffsetX = dots(paper.bottom, a.dpiX);
        a.physicalOffsetY = dots(paper.left, a.dpiY);
        a.horzRes = a.physicalWidth - a.physicalOffsetX - dots(paper.top, a.dpiX);
        a.vertRes = a.physicalHeight - a.physicalOffsetY - dots(paper.right, a.dpiY);
    }
    return a;
}

PrintableArea GetPrintableArea(const QString& printer, const DEVMODE& devMode, Result* error)
{
    const auto caps = GetPrinterCaps(printer, error);
    if (!caps) {
        PrintableArea none;
        none.dpiX = none.dpiY = 0;
        return none;
    }
    return GetPrintableArea(*caps, devMode);
}

int GetDeviceCaps(const PrintableArea& a, int index)
{
    switch (index) {
    case HORZSIZE: return a.dpiX > 0 ? int(std::lround(a.horzRes * 25.4 / a.dpiX)) : 0;
    case VERTSIZE: return a.dpiY > 0 ? int(std::lround(a.vertRes * 25.4 / a.dpiY)) : 0;
    case HORZRES: return a.horzRes;
    case VERTRES: return a.vertRes;
    case LOGPIXELSX: return a.dpiX;
    case LOGPIXELSY: return a.dpiY;
    case PHYSICALWIDTH: return a.physicalWidth;
    case PHYSICALHEIGHT: return a.physicalHeight;
    case PHYSICALOFFSETX: return a.physicalOffsetX;
    case PHYSICALOFFSETY: return a.physicalOffsetY;
    default: return 0;
    }
}

std::vector<std::pair<QString, QString>> JobOptionsFor(const PrinterCaps& caps,
                                                       const DEVMODE& dm)
{
    std::vector<std::pair<QString, QString>> opts;
    const uint32_t f = dm.dmFields;
    // Sent even when 1: a queue whose own default is more copies must not override the block.
    if (f & DM_COPIES)
        opts.emplace_back("copies",
                          QString::number(std::clamp<int>(dm.dmCopies, 1, caps.maxCopies)));
    if ((f & DM_COLLATE) && caps.collate) {
        const QString v = dm.dmCollate ? "separate-documents-collated-copies"
                                       : "separate-documents-uncollated-copies";
        if (caps.documentHandling.contains(v))
            opts.emplace_back("multiple-document-handling", v);
    }
    if (f & DM_DUPLEX) {
        const QString v = dm.dmDuplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                          : dm.dmDuplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                            : "one-sided";
        if (caps.sides.contains(v))
            opts.emplace_back("sides", v);
    }
    if (f & DM_COLOR) {
        const QString v = dm.dmColor == DMCOLOR_MONOCHROME ? "monochrome" : "color";
        if (caps.colorModes.contains(v))
            opts.emplace_back("print-color-mode", v);
    }
    const PaperInfo paper = resolvePaper(caps, dm);
    const BinInfo* bin = (f & DM_DEFAULTSOURCE) && dm.dmDefaultSource != 0
                             ? caps.findBin(dm.dmDefaultSource)
                             : nullptr;
    // The keyword comes from the printer and goes into a collection value that libcups parses:
    // only a plain IPP keyword may go there.
    static const QRegularExpression keyword("^[a-z][a-z0-9._-]*$");
    if (bin && !keyword.match(bin->keyword).hasMatch())
        bin = nullptr;
    if (bin) {
        // CUPS picks the tray from media-col only, and media-col replaces media: the size
        // travels inside it.
        opts.emplace_back("media-col",
                          QString("{media-size={x-dimension=%1 y-dimension=%2} media-source=%3}")
                              .arg(paper.widthTenthsMm * 10)
                              .arg(paper.lengthTenthsMm * 10)
                              .arg(bin->keyword));
    } else if (!paper.media.isEmpty() && caps.findPaperByMedia(paper.media)) {
        opts.emplace_back("media", paper.media);
    }
    if ((f & DM_ORIENTATION) && caps.landscape)
        opts.emplace_back("orientation-requested",
                          dm.dmOrientation == DMORIENT_LANDSCAPE ? "4" : "3");
    const std::vector<std::pair<QString, QString>> extra = ValidDriverExtra(caps, dm.dmDriverExtra);
    // A resolution or quality the user picked from the printer's own list is the one asked for.
    const bool ownResolution =
        std::any_of(extra.begin(), extra.end(), [](const std::pair<QString, QString>& e) {
            return e.first == QLatin1String("Resolution") || e.first == QLatin1String("print-quality");
        });
    if ((f & DM_PRINTQUALITY) && !ownResolution) {
        if (dm.dmPrintQuality > 0) {
            const QPoint r = resolveResolution(caps, dm);
            if (std::find(caps.resolutions.begin(), caps.resolutions.end(), r) !=
                caps.resolutions.end())
                opts.emplace_back("printer-resolution",
                                  r.x() == r.y() ? QString("%1dpi").arg(r.x())
                                                 : QString("%1x%2dpi").arg(r.x()).arg(r.y()));
        } else {
            const QString q = dm.dmPrintQuality == DMRES_HIGH ? "5"
                              : dm.dmPrintQuality == DMRES_MEDIUM ? "4"
                                                                  : "3";
            if (caps.qualities.contains(q))
                opts.emplace_back("print-quality", q);
        }
    }
    // The keywords and values come from the printer's own list (ValidDriverExtra).
    for (const auto& e : extra)
        opts.push_back(e);
    return opts;
}

} // namespace spooler
