#include "output/U_ConverterJob.h"

#include "platform/shell/WholeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct TEntry {
    QString Key;
    QString Value;
};
struct TSection {
    QString Name;
    std::vector<TEntry> Entries;
};
using TProfile = std::vector<TSection>;

QString decodeText(const QByteArray& AData)
{
    QByteArray data = AData;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    if (utf8.hasError())
        text = QString::fromLatin1(data);
    return text;
}

TSection* findSection(TProfile& AProfile, const QString& AName)
{
    for (TSection& s : AProfile)
        if (s.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TEntry* findEntry(const TSection& ASection, const QString& AKey)
{
    for (const TEntry& e : ASection.Entries)
        if (e.Key.compare(AKey, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

QString readValue(TProfile& AProfile, const QString& ASection, const QString& AKey)
{
    const TSection* s = findSection(AProfile, ASection);
    if (!s)
        return {};
    const TEntry* e = findEntry(*s, AKey);
    return e ? e->Value : QString();
}

int readInteger(TProfile& AProfile, const QString& ASection, const QString& AKey, int ADefault)
{
    const QString text = readValue(AProfile, ASection, AKey);
    bool ok = false;
    int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                    ? int(text.mid(2).toUInt(&ok, 16))
                    : text.toInt(&ok, 10);
    return ok ? value : ADefault;
}

void setValue(TProfile& AProfile, const QString& ASection, const QString& AKey,
              const QString& AValue)
{
    TSection* s = findSection(AProfile, ASection);
    if (!s) {
        AProfile.push_back(TSection{ASection, {}});
        s = &AProfile.back();
    }
    for (TEntry& e : s->Entries)
        if (e.Key.compare(AKey, Qt::CaseInsensitive) == 0) {
            e.Value = AValue;
            return;
        }
    s->Entries.push_back(TEntry{AKey, AValue});
}

TProfile parse(const QString& AText)
{
    TProfile profile;
    TSection* current = nullptr;
    const QStringList lines = AText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const int end = line.indexOf(u']');
            const QString name = (end < 0 ? line.mid(1) : line.mid(1, end - 1)).trimmed();
            current = findSection(profile, name);
            if (!current) {
                profile.push_back(TSection{name, {}});
                current = &profile.back();
            }
            continue;
        }
        const int eq = line.indexOf(u'=');
        if (!current || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (!findEntry(*current, key))
            current->Entries.push_back(TEntry{key, value});
    }
    return profile;
}

bool load(const QString& AFileName, TProfile& AProfile, QString* AError)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (AError)
            *AError = file.errorString();
        return false;
    }
    AProfile = parse(decodeText(file.readAll()));
    return true;
}

// A value that would lose its blanks or quotes to the reader's trimming is kept in quotes.
QString quoted(const QString& AValue)
{
    if (AValue.isEmpty())
        return AValue;
    const bool needs = AValue.front().isSpace() || AValue.back().isSpace() ||
                       (AValue.startsWith(u'"') && AValue.endsWith(u'"'));
    return needs ? u'"' + AValue + u'"' : AValue;
}

bool save(const QString& AFileName, const TProfile& AProfile, QString* AError)
{
    QString text;
    for (const TSection& s : AProfile) {
        text += u'[' + s.Name + QStringLiteral("]\r\n");
        for (const TEntry& e : s.Entries)
            text += e.Key + u'=' + quoted(e.Value) + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    return shell::WriteWholeFile(AFileName, text.toUtf8(), AError);
}

// The page of a "File<N>" key (any case, N in plain decimal); -1 for any other key.
int pageIndexOf(const QString& AKey)
{
    if (AKey.size() <= 4 || !AKey.startsWith(QLatin1String("File"), Qt::CaseInsensitive))
        return -1;
    const QStringView digits = QStringView(AKey).mid(4);
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 0 && digits == QString::number(n) ? n : -1;
}

bool hasLineBreak(const QString& AText)
{
    return AText.contains(u'\r') || AText.contains(u'\n');
}

QString oneLine(const QString& AText)
{
    QString s = AText;
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return s;
}

} // namespace

bool WriteConverterJob(const QString& AFileName, const TConverterJob& AJob, QString* AError)
{
    TProfile profile;
    setValue(profile, QStringLiteral("Document"), QStringLiteral("Name"), oneLine(AJob.DocumentName));
    for (int i = 0; i < AJob.EmfFiles.size(); ++i) {
        if (hasLineBreak(AJob.EmfFiles[i])) {
            if (AError)
                *AError = QStringLiteral("a page file name holds a line break: ") + AJob.EmfFiles[i];
            return false;
        }
        setValue(profile, QStringLiteral("EMF"), QStringLiteral("File%1").arg(i), AJob.EmfFiles[i]);
    }
    setValue(profile, QStringLiteral("EMF"), QStringLiteral("Count"),
             QString::number(AJob.EmfFiles.size()));
    setValue(profile, QStringLiteral("Spool"), QStringLiteral("Type"), oneLine(AJob.SpoolType));
    for (int i = 0; i < AJob.FontFiles.size(); ++i) {
        if (hasLineBreak(AJob.FontFiles[i])) {
            if (AError)
                *AError = QStringLiteral("a font file name holds a line break: ") + AJob.FontFiles[i];
            return false;
        }
        setValue(profile, QStringLiteral("Fonts"), QStringLiteral("File%1").arg(i), AJob.FontFiles[i]);
    }
    if (!AJob.PdfFile.isEmpty()) {
        if (hasLineBreak(AJob.PdfFile)) {
            if (AError)
                *AError = QStringLiteral("the PDF file name holds a line break");
            return false;
        }
        setValue(profile, QStringLiteral("PDF"), QStringLiteral("File0"), AJob.PdfFile);
    }
    return save(AFileName, profile, AError);
}

bool ReadConverterJob(const QString& AFileName, TConverterJob& AJob, QString* AError)
{
    TProfile profile;
    if (!load(AFileName, profile, AError))
        return false;
    AJob = TConverterJob{};
    AJob.DocumentName = readValue(profile, QStringLiteral("Document"), QStringLiteral("Name"));
    AJob.SpoolType = readValue(profile, QStringLiteral("Spool"), QStringLiteral("Type"));
    // The count may be anything up to 2^31: only the File<N> keys that exist are taken, in
    // page order, as the window's job reader does; pages up to the count without one are
    // left out and counted.
    const int count = readInteger(profile, QStringLiteral("EMF"), QStringLiteral("Count"), 0);
    std::map<int, QString> files;
    if (const TSection* emf = findSection(profile, QStringLiteral("EMF"))) {
        for (const TEntry& e : emf->Entries) {
            const int n = pageIndexOf(e.Key);
            if (n >= 0 && n < count)
                files.emplace(n, e.Value);
        }
    }
    for (const auto& f : files)
        AJob.EmfFiles << f.second;
    AJob.UnnamedPages = std::max(0, count) - int(files.size());
    AJob.PdfFile = readValue(profile, QStringLiteral("PDF"), QStringLiteral("File0"));
    std::map<int, QString> fonts;
    if (const TSection* section = findSection(profile, QStringLiteral("Fonts")))
        for (const TEntry& e : section->Entries) {
            const int n = pageIndexOf(e.Key);
            if (n >= 0 && !e.Value.isEmpty())
                fonts.emplace(n, e.Value);
        }
    for (const auto& f : fonts)
        AJob.FontFiles << f.second;
    return true;
}

QString ReadConverterAnswer(const QString& AFileName)
{
    TProfile profile;
    if (!load(AFileName, profile, nullptr))
        return {};
    return readValue(profile, QStringLiteral("PDF"), QStringLiteral("File0"));
}

bool WriteConverterAnswer(const QString& AFileName, const QString& APdfFile, QString* AError)
{
    TProfile profile;
    if (!load(AFileName, profile, AError))
        return false;
    if (hasLineBreak(APdfFile)) {
        if (AError)
            *AError = QStringLiteral("the PDF file name holds a line break");
        return false;
    }
    setValue(profile, QStringLiteral("PDF"), QStringLiteral("File0"), APdfFile);
    return save(AFileName, profile, AError);
}
