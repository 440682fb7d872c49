#include "platform/spooler/DriverOptions.h"

#include <QFile>
#include <QSet>

#include <cups/ppd.h>
#include <libintl.h>

#include <cstring>
#include <memory>

namespace spooler {

namespace {

// The program's catalogue; this layer sits below the program's own translation helpers.
QString tr_(const char* AText)
{
    return QString::fromUtf8(dgettext("twprinter", AText));
}

// A print server's PPD is outside input: a list longer than any printer has is cut off here.
constexpr int kMaxOptions = 256;
constexpr int kMaxChoices = 512;

// The settings block has rows of its own for these; a second way to set them would fight the
// first in the job's attributes.
bool coveredByBlock(const char* AKeyword)
{
    for (const char* k : {"PageSize", "PageRegion", "InputSlot", "Duplex", "ColorModel", "Collate"})
        if (std::strcmp(AKeyword, k) == 0)
            return true;
    return false;
}

struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};

// The PPD's texts are in the encoding it names (ISOLatin1 for nearly every driver).
QString ppdText(const ppd_file_t* APpd, const char* AText)
{
    if (!AText)
        return {};
    if (APpd->lang_encoding && std::strcmp(APpd->lang_encoding, "UTF-8") == 0)
        return QString::fromUtf8(AText);
    return QString::fromLatin1(AText);
}

void addPpdOption(const ppd_file_t* APpd, const ppd_option_t* AOption, PrinterCaps& ACaps)
{
    if (ACaps.driverOptions.size() >= size_t(kMaxOptions) || coveredByBlock(AOption->keyword))
        return;
    if (AOption->ui != PPD_UI_PICKONE && AOption->ui != PPD_UI_BOOLEAN)
        return;
    DriverOption o;
    o.keyword = QString::fromLatin1(AOption->keyword);
    o.text = ppdText(APpd, AOption->text);
    if (o.text.isEmpty())
        o.text = o.keyword;
    for (int i = 0; i < AOption->num_choices && i < kMaxChoices; ++i) {
        const ppd_choice_t& c = AOption->choices[i];
        // A custom value needs parameters of its own that a list cannot give.
        if (std::strcmp(c.choice, "Custom") == 0)
            continue;
        o.choices << QString::fromLatin1(c.choice);
        const QString text = ppdText(APpd, c.text);
        o.choiceTexts << (text.isEmpty() ? o.choices.last() : text);
        if (c.marked)
            o.defaultChoice = o.choices.last();
    }
    if (o.defaultChoice.isEmpty() && !o.choices.isEmpty())
        o.defaultChoice = o.choices.contains(QString::fromLatin1(AOption->defchoice))
                              ? QString::fromLatin1(AOption->defchoice)
                              : o.choices.first();
    if (o.choices.size() >= 2)
        ACaps.driverOptions.push_back(o);
}

void addPpdGroup(const ppd_file_t* APpd, const ppd_group_t* AGroup, PrinterCaps& ACaps)
{
    for (int i = 0; i < AGroup->num_options; ++i)
        addPpdOption(APpd, &AGroup->options[i], ACaps);
    for (int i = 0; i < AGroup->num_subgroups; ++i)
        addPpdGroup(APpd, &AGroup->subgroups[i], ACaps);
}

bool readPpd(http_t* AHttp, cups_dest_t* ADest, PrinterCaps& ACaps)
{
    char file[1024] = "";
    time_t modtime = 0;
    if (cupsGetPPD3(AHttp, ADest->name, &modtime, file, sizeof file) != HTTP_STATUS_OK || !*file)
        return false;
    const std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(file));
    QFile::remove(QString::fromLocal8Bit(file));
    if (!ppd)
        return false;
    // The queue's defaults, then the user's own (lpoptions), decide what is chosen now.
    ppdMarkDefaults(ppd.get());
    cupsMarkOptions(ppd.get(), ADest->num_options, ADest->options);
    for (int i = 0; i < ppd->num_groups; ++i)
        addPpdGroup(ppd.get(), &ppd->groups[i], ACaps);
    return true;
}

// A queue without a PPD (a driverless printer reached directly): what its IPP attributes offer.
void readIpp(http_t* AHttp, cups_dest_t* ADest, cups_dinfo_t* AInfo, PrinterCaps& ACaps)
{
    struct TAttr {
        const char* Name;
        QString Text;
        bool Enum;
    };
    const TAttr attrs[] = {{"print-quality", tr_("Print quality"), true},
                           {"media-type", tr_("Media type"), false},
                           {"output-bin", tr_("Output bin"), false},
                           {"finishings", tr_("Finishing"), true}};
    for (const TAttr& t : attrs) {
        ipp_attribute_t* a = cupsFindDestSupported(AHttp, ADest, AInfo, t.Name);
        if (!a)
            continue;
        DriverOption o;
        o.keyword = QString::fromLatin1(t.Name);
        const char* localName = cupsLocalizeDestOption(AHttp, ADest, AInfo, t.Name);
        o.text = localName && std::strcmp(localName, t.Name) != 0 ? QString::fromUtf8(localName)
                                                                 : t.Text;
        for (int i = 0, n = ippGetCount(a); i < n && i < kMaxChoices; ++i) {
            QString value, text;
            if (t.Enum) {
                const int v = ippGetInteger(a, i);
                value = QString::number(v);
                text = QString::fromUtf8(ippEnumString(t.Name, v));
            } else {
                value = QString::fromUtf8(ippGetString(a, i, nullptr));
                const QByteArray kw = value.toUtf8();
                const char* local = cupsLocalizeDestValue(AHttp, ADest, AInfo, t.Name, kw.constData());
                text = local && *local ? QString::fromUtf8(local) : value;
            }
            if (value.isEmpty() || o.choices.contains(value))
                continue;
            o.choices << value;
            o.choiceTexts << text;
        }
        if (ipp_attribute_t* d = cupsFindDestDefault(AHttp, ADest, AInfo, t.Name))
            o.defaultChoice = t.Enum ? QString::number(ippGetInteger(d, 0))
                                     : QString::fromUtf8(ippGetString(d, 0, nullptr));
        if (!o.choices.contains(o.defaultChoice) && !o.choices.isEmpty())
            o.defaultChoice = o.choices.first();
        if (o.choices.size() >= 2)
            ACaps.driverOptions.push_back(o);
    }
}

} // namespace

void ReadDriverOptions(http_t* AHttp, cups_dest_t* ADest, cups_dinfo_t* AInfo, PrinterCaps& ACaps)
{
    ACaps.driverOptions.clear();
    if (!readPpd(AHttp, ADest, ACaps))
        readIpp(AHttp, ADest, AInfo, ACaps);
}

std::vector<std::pair<QString, QString>> ValidDriverExtra(
    const PrinterCaps& ACaps, const std::vector<std::pair<QString, QString>>& AExtra)
{
    std::vector<std::pair<QString, QString>> out;
    QSet<QString> seen;
    for (const auto& [keyword, value] : AExtra) {
        const DriverOption* o = ACaps.findDriverOption(keyword);
        if (!o || seen.contains(keyword) || !o->choices.contains(value) || value == o->defaultChoice)
            continue;
        seen.insert(keyword);
        out.emplace_back(keyword, value);
    }
    return out;
}

} // namespace spooler
