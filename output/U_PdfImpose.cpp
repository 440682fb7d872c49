#include "output/U_PdfImpose.h"

#include "spool/U_EmfSheets.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <exception>
#include <sstream>

namespace {

constexpr double kPointsPerTenthMm = 72.0 / 254.0;

// Cell coordinates are worked out in hundredths of a point: GetSubPageRect's two-unit gap
// between cells then stays a hairline, as on the printed sheet.
constexpr double kUnitsPerPoint = 100.0;

struct TBox {
    double x = 0, y = 0, w = 0, h = 0;
};

std::string number(double v)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(6);
    s << std::fixed << v;
    std::string t = s.str();
    while (!t.empty() && t.back() == '0')
        t.pop_back();
    if (!t.empty() && t.back() == '.')
        t.pop_back();
    return t == "-0" ? "0" : t;
}

std::string matrix(double a, double b, double c, double d, double e, double f)
{
    return number(a) + ' ' + number(b) + ' ' + number(c) + ' ' + number(d) + ' ' + number(e) +
           ' ' + number(f) + " cm\n";
}

// What a form XObject of a page shows: its bounding box through its matrix.
TBox shownBox(QPDFObjectHandle AForm)
{
    QPDFObjectHandle dict = AForm.getDict();
    QPDFObjectHandle::Rectangle bbox = dict.getKey("/BBox").getArrayAsRectangle();
    if (dict.getKey("/Matrix").isMatrix()) {
        const QPDFMatrix m(dict.getKey("/Matrix").getArrayAsMatrix());
        bbox = m.transformRectangle(bbox);
    }
    return TBox{bbox.llx, bbox.lly, bbox.urx - bbox.llx, bbox.ury - bbox.lly};
}

// The sheet's content that draws AForm fitted and centred into ACell, turned a quarter to the
// left first when ATurn (the page's top then lies at the cell's left, as printing turns it).
std::string placeForm(const std::string& AName, const TBox& AShown, const TBox& ACell, bool ATurn)
{
    const double ew = ATurn ? AShown.h : AShown.w, eh = ATurn ? AShown.w : AShown.h;
    if (ew <= 0 || eh <= 0 || ACell.w <= 0 || ACell.h <= 0)
        return {};
    const double s = std::min(ACell.w / ew, ACell.h / eh);
    const double ox = ACell.x + (ACell.w - s * ew) / 2, oy = ACell.y + (ACell.h - s * eh) / 2;
    std::string out = "q\n";
    // Applied right to left: to the origin, turned, scaled, into the cell.
    out += matrix(s, 0, 0, s, ox, oy);
    if (ATurn)
        out += matrix(0, 1, -1, 0, AShown.h, 0);
    out += matrix(1, 0, 0, 1, -AShown.x, -AShown.y);
    out += AName + " Do\nQ\n";
    return out;
}

// The colour switches as a last layer over the sheet: a white veil whose opacity is the share
// of ink saved, then a gray fill in the saturation blend mode, which keeps each point's
// brightness and takes all its colour away - over text, pictures and shadings alike.
std::string colourLayer(QPDF& APdf, QPDFObjectHandle AResources, const TImposeLayout& ALayout,
                        const TBox& ASheet)
{
    std::string out;
    QPDFObjectHandle states = AResources.getKey("/ExtGState");
    if (!states.isDictionary()) {
        states = QPDFObjectHandle::newDictionary();
        AResources.replaceKey("/ExtGState", states);
    }
    const std::string rect = number(ASheet.x) + ' ' + number(ASheet.y) + ' ' + number(ASheet.w) +
                             ' ' + number(ASheet.h) + " re f\n";
    if (ALayout.Colors.InkLevel < 100) {
        const double saved = std::clamp((100 - ALayout.Colors.InkLevel) / 100.0, 0.0, 1.0);
        QPDFObjectHandle gs = QPDFObjectHandle::newDictionary();
        gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        gs.replaceKey("/ca", QPDFObjectHandle::newReal(saved, 4));
        int min = 0;
        const std::string name = AResources.getUniqueResourceName("/TwInk", min);
        states.replaceKey(name, APdf.makeIndirectObject(gs));
        out += "q\n" + name + " gs\n1 g\n" + rect + "Q\n";
    }
    if (ALayout.Colors.Grayscale) {
        QPDFObjectHandle gs = QPDFObjectHandle::newDictionary();
        gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        gs.replaceKey("/BM", QPDFObjectHandle::newName("/Saturation"));
        int min = 0;
        const std::string name = AResources.getUniqueResourceName("/TwGray", min);
        states.replaceKey(name, APdf.makeIndirectObject(gs));
        out += "q\n" + name + " gs\n0.5 g\n" + rect + "Q\n";
    }
    return out;
}

// White paper under a sheet with a colour layer: a blend needs a backdrop, and where nothing
// has been drawn the page has none of its own.
std::string paper(const TBox& ASheet)
{
    return "q\n1 g\n" + number(ASheet.x) + ' ' + number(ASheet.y) + ' ' + number(ASheet.w) + ' ' +
           number(ASheet.h) + " re f\nQ\n";
}

bool fail(QString* AError, const QString& AText)
{
    if (AError)
        *AError = AText;
    return false;
}

QPDFObjectHandle rectangleArray(const TBox& ABox)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
        ABox.x, ABox.y, ABox.x + ABox.w, ABox.y + ABox.h));
}

} // namespace

int PdfPageCount(const QString& AFileName, QString* AError)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        const QByteArray name = QFile::encodeName(AFileName);
        pdf.processFile(name.constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception& e) {
        if (AError)
            *AError = QString::fromUtf8(e.what());
        return 0;
    }
}

bool ImposePdf(const QString& ASource, const QString& ATarget, const QList<int>& APages,
               const TImposeLayout& ALayout, QString* AError)
{
    const int per = ALayout.PagesPerSheet;
    if (per != 1 && per != 2 && per != 4)
        return fail(AError, QStringLiteral("%1 pages a sheet cannot be laid out").arg(per));
    if (APages.isEmpty())
        return fail(AError, QStringLiteral("no page to write"));
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        const QByteArray sourceName = QFile::encodeName(ASource);
        pdf.processFile(sourceName.constData());
        QPDFPageDocumentHelper doc(pdf);
        std::vector<QPDFPageObjectHelper> pages = doc.getAllPages();
        for (int p : APages)
            if (p < 0 || p >= int(pages.size()))
                return fail(AError, QStringLiteral("the PDF has no page %1").arg(p + 1));
        QPDFObjectHandle root = pdf.getRoot();

        std::vector<QPDFPageObjectHelper> sheets;
        if (per == 1) {
            // The pages as they are; the colour layer goes over each in its own space.
            for (int p : APages) {
                QPDFPageObjectHelper page = pages[size_t(p)];
                if (NeedsColorTransform(ALayout.Colors)) {
                    const QPDFObjectHandle::Rectangle mb = page.getMediaBox().getArrayAsRectangle();
                    const TBox box{mb.llx, mb.lly, mb.urx - mb.llx, mb.ury - mb.lly};
                    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
                    if (!resources.isDictionary()) {
                        resources = QPDFObjectHandle::newDictionary();
                        page.getObjectHandle().replaceKey("/Resources", resources);
                    }
                    // The page's own drawing may leave its graphics state changed: it is
                    // wrapped so that the layer is drawn in the page's default space.
                    page.addPageContents(pdf.newStream(paper(box) + "q\n"), true);
                    page.addPageContents(
                        pdf.newStream("Q\n" + colourLayer(pdf, resources, ALayout, box)), false);
                }
                sheets.push_back(page);
            }
        } else {
            // Annotations (form fields, stamps) become part of the page drawings first: a
            // sheet has no place for another page's annotations.
            doc.flattenAnnotations();
            pages = doc.getAllPages();
            const double paperW = ALayout.PaperWidth * kPointsPerTenthMm;
            const double paperL = ALayout.PaperLength * kPointsPerTenthMm;
            for (int first = 0; first < APages.size(); first += per) {
                const int count = std::min<int>(per, int(APages.size()) - first);
                std::vector<QPDFObjectHandle> forms;
                std::vector<TBox> shown;
                for (int k = 0; k < count; ++k) {
                    forms.push_back(pages[size_t(APages[first + k])].getFormXObjectForPage(true));
                    shown.push_back(shownBox(forms.back()));
                }
                // The sheet turns with its first page; two pages stand side by side on a
                // sheet turned against them.
                bool landscape = shown[0].w > shown[0].h;
                if (per == 2)
                    landscape = !landscape;
                double w = paperW, h = paperL;
                if (w <= 0 || h <= 0) {
                    w = std::min(shown[0].w, shown[0].h);
                    h = std::max(shown[0].w, shown[0].h);
                }
                if (landscape)
                    std::swap(w, h);
                const TBox sheetBox{0, 0, w, h};
                const gdi::RECT sheetUnits{0, 0, gdi::LONG(std::lround(w * kUnitsPerPoint)),
                                           gdi::LONG(std::lround(h * kUnitsPerPoint))};

                QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
                std::string content =
                    NeedsColorTransform(ALayout.Colors) ? paper(sheetBox) : std::string();
                for (int k = 0; k < count; ++k) {
                    gdi::RECT cell{};
                    GetSubPageRect(per, landscape, k + 1, sheetUnits, cell);
                    // Cells count from the top; PDF space from the bottom.
                    const TBox box{cell.left / kUnitsPerPoint,
                                   h - cell.bottom / kUnitsPerPoint,
                                   (cell.right - cell.left) / kUnitsPerPoint,
                                   (cell.bottom - cell.top) / kUnitsPerPoint};
                    const bool turn = (shown[size_t(k)].w > shown[size_t(k)].h) != (box.w > box.h);
                    const std::string name = "/TwP" + std::to_string(k + 1);
                    xobjects.replaceKey(name, pdf.makeIndirectObject(forms[size_t(k)]));
                    content += placeForm(name, shown[size_t(k)], box, turn);
                }
                content += colourLayer(pdf, resources, ALayout, sheetBox);

                QPDFObjectHandle sheet = QPDFObjectHandle::newDictionary();
                sheet.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
                sheet.replaceKey("/MediaBox", rectangleArray(sheetBox));
                sheet.replaceKey("/Resources", resources);
                sheet.replaceKey("/Contents", pdf.newStream(content));
                sheets.emplace_back(pdf.makeIndirectObject(sheet));
            }
            // What pointed into the old pages (outline, structure, named destinations, the
            // opening view) would keep them in the file or lead nowhere.
            for (const char* key : {"/Outlines", "/StructTreeRoot", "/MarkInfo", "/Names",
                                    "/Dests", "/OpenAction", "/PageLabels", "/AcroForm"})
                root.removeKey(key);
        }

        // The new page list replaces the old one; pages left out are no longer referenced and
        // are not written.
        for (QPDFPageObjectHelper& page : doc.getAllPages())
            doc.removePage(page);
        for (QPDFPageObjectHelper& sheet : sheets)
            doc.addPage(sheet, false);
        if (per == 1 && APages.size() != int(pages.size())) {
            for (const char* key : {"/PageLabels", "/OpenAction"})
                root.removeKey(key);
        }

        const QString partial = ATarget + QStringLiteral(".part");
        // The writer keeps the name's pointer until it has written: the bytes must outlive it.
        const QByteArray partialName = QFile::encodeName(partial);
        {
            QPDFWriter writer(pdf, partialName.constData());
            writer.setObjectStreamMode(qpdf_o_generate);
            writer.setCompressStreams(true);
            writer.write();
        }
        // rename() replaces the target in one step: a reader never sees half a file.
        if (::rename(partialName.constData(), QFile::encodeName(ATarget).constData()) != 0) {
            QFile::remove(partial);
            return fail(AError, QStringLiteral("cannot write %1").arg(ATarget));
        }
        return true;
    } catch (const std::exception& e) {
        QFile::remove(ATarget + QStringLiteral(".part"));
        return fail(AError, QString::fromUtf8(e.what()));
    }
}
