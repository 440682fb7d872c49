#include "platform/spooler/DevMode.h"

#include <QStringList>
#include <cups/cups.h>
#include <cstdlib>

namespace spooler {

namespace {

const PaperEntry kPapers[] = {
    {DMPAPER_LETTER, "na_letter_8.5x11in", "Letter", 2159, 2794},
    {DMPAPER_TABLOID, "na_ledger_11x17in", "Tabloid", 2794, 4318},
    {DMPAPER_LEGAL, "na_legal_8.5x14in", "Legal", 2159, 3556},
    {DMPAPER_STATEMENT, "na_invoice_5.5x8.5in", "Statement", 1397, 2159},
    {DMPAPER_EXECUTIVE, "na_executive_7.25x10.5in", "Executive", 1842, 2667},
    {DMPAPER_A3, "iso_a3_297x420mm", "A3", 2970, 4200},
    {DMPAPER_A4, "iso_a4_210x297mm", "A4", 2100, 2970},
    {DMPAPER_A5, "iso_a5_148x210mm", "A5", 1480, 2100},
    {DMPAPER_B4, "jis_b4_257x364mm", "B4 (JIS)", 2570, 3640},
    {DMPAPER_B5, "jis_b5_182x257mm", "B5 (JIS)", 1820, 2570},
    {DMPAPER_ENV_10, "na_number-10_4.125x9.5in", "Envelope #10", 1048, 2413},
    {DMPAPER_ENV_DL, "iso_dl_110x220mm", "Envelope DL", 1100, 2200},
    {DMPAPER_ENV_C5, "iso_c5_162x229mm", "Envelope C5", 1620, 2290},
    {DMPAPER_ENV_B5, "iso_b5_176x250mm", "B5", 1760, 2500},
    {DMPAPER_ENV_MONARCH, "na_monarch_3.875x7.5in", "Envelope Monarch", 984, 1905},
    {DMPAPER_A2, "iso_a2_420x594mm", "A2", 4200, 5940},
    {DMPAPER_A6, "iso_a6_105x148mm", "A6", 1050, 1480},
};

struct BinEntry {
    int16_t bin;
    const char* keyword;
};

const BinEntry kBins[] = {
    {DMBIN_UPPER, "top"},           {DMBIN_LOWER, "bottom"},
    {DMBIN_MIDDLE, "middle"},       {DMBIN_MANUAL, "manual"},
    {DMBIN_ENVELOPE, "envelope"},   {DMBIN_AUTO, "auto"},
    {DMBIN_LARGECAPACITY, "large-capacity"},
};

} // namespace

const PaperEntry* PaperTable(int* count)
{
    *count = int(std::size(kPapers));
    return kPapers;
}

const PaperEntry* FindPaper(int16_t dmPaper)
{
    for (const PaperEntry& p : kPapers)
        if (p.dmPaper == dmPaper)
            return &p;
    return nullptr;
}

const PaperEntry* FindPaperByMedia(const QString& media)
{
    const QByteArray name = media.toUtf8();
    pwg_media_t* pwg = pwgMediaForPWG(name.constData());
    if (!pwg)
        pwg = pwgMediaForPPD(name.constData());
    if (!pwg)
        pwg = pwgMediaForLegacy(name.constData());
    if (!pwg)
        return nullptr;
    // pwg sizes are in hundredths of a millimetre; names differ between sources ("A4",
    // "iso_a4_210x297mm", "A4.Borderless"), so the size decides.
    for (const PaperEntry& p : kPapers) {
        if (std::abs(pwg->width - p.widthTenthsMm * 10) <= 100 &&
            std::abs(pwg->length - p.lengthTenthsMm * 10) <= 100)
            return &p;
    }
    return nullptr;
}

int16_t BinForMediaSource(const QString& keyword)
{
    for (const BinEntry& b : kBins)
        if (keyword == QLatin1String(b.keyword))
            return b.bin;
    return 0;
}

QString MediaSourceForBin(int16_t bin)
{
    for (const BinEntry& b : kBins)
        if (b.bin == bin)
            return QString::fromLatin1(b.keyword);
    return {};
}

QString DevModeFieldNames(uint32_t fields)
{
    static const struct {
        uint32_t flag;
        const char* name;
    } names[] = {
        {DM_ORIENTATION, "DM_ORIENTATION"}, {DM_PAPERSIZE, "DM_PAPERSIZE"},
        {DM_PAPERLENGTH, "DM_PAPERLENGTH"}, {DM_PAPERWIDTH, "DM_PAPERWIDTH"},
        {DM_SCALE, "DM_SCALE"},             {DM_COPIES, "DM_COPIES"},
        {DM_DEFAULTSOURCE, "DM_DEFAULTSOURCE"}, {DM_PRINTQUALITY, "DM_PRINTQUALITY"},
        {DM_COLOR, "DM_COLOR"},             {DM_DUPLEX, "DM_DUPLEX"},
        {DM_YRESOLUTION, "DM_YRESOLUTION"}, {DM_COLLATE, "DM_COLLATE"},
        {DM_FORMNAME, "DM_FORMNAME"},
    };
    QStringList out;
    for (const auto& n : names)
        if (fields & n.flag)
            out << QString::fromLatin1(n.name);
    return out.join('|');
}

} // namespace spooler
