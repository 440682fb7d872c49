#include "output/U_ConverterJob.h"

#include "foundation/U_IniProfile.h"

#include <algorithm>
#include <map>

namespace {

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

bool Load(const QString& AFileName, TIniProfile& AProfile, QString* AError)
{
    return AProfile.LoadFromFile(AFileName, AError);
}

} // namespace

bool WriteConverterJob(const QString& AFileName, const TConverterJob& AJob, QString* AError)
{
    TIniProfile profile;
    profile.WriteString(QStringLiteral("Document"), QStringLiteral("Name"), oneLine(AJob.DocumentName));
    for (int i = 0; i < AJob.EmfFiles.size(); ++i) {
        if (hasLineBreak(AJob.EmfFiles[i])) {
            if (AError)
                *AError = QStringLiteral("a page file name holds a line break: ") + AJob.EmfFiles[i];
            return false;
        }
        profile.WriteString(QStringLiteral("EMF"), QStringLiteral("File%1").arg(i), AJob.EmfFiles[i]);
    }
    profile.WriteString(QStringLiteral("EMF"), QStringLiteral("Count"),
             QString::number(AJob.EmfFiles.size()));
    profile.WriteString(QStringLiteral("Spool"), QStringLiteral("Type"), oneLine(AJob.SpoolType));
    for (int i = 0; i < AJob.FontFiles.size(); ++i) {
        if (hasLineBreak(AJob.FontFiles[i])) {
            if (AError)
                *AError = QStringLiteral("a font file name holds a line break: ") + AJob.FontFiles[i];
            return false;
        }
        profile.WriteString(QStringLiteral("Fonts"), QStringLiteral("File%1").arg(i), AJob.FontFiles[i]);
    }
    if (!AJob.PdfFile.isEmpty()) {
        if (hasLineBreak(AJob.PdfFile)) {
            if (AError)
                *AError = QStringLiteral("the PDF file name holds a line break");
            return false;
        }
        profile.WriteString(QStringLiteral("PDF"), QStringLiteral("File0"), AJob.PdfFile);
    }
    return profile.SaveToFile(AFileName, AError);
}

bool ReadConverterJob(const QString& AFileName, TConverterJob& AJob, QString* AError)
{
    TIniProfile profile;
    if (!Load(AFileName, profile, AError))
        return false;
    AJob = TConverterJob{};
    AJob.DocumentName = profile.ReadString(QStringLiteral("Document"), QStringLiteral("Name"), QString());
    AJob.SpoolType = profile.ReadString(QStringLiteral("Spool"), QStringLiteral("Type"), QString());
    // The count may be anything up to 2^31: only the File<N> keys that exist are taken, in
    // page order, as the window's job reader does; pages up to the count without one are
    // left out and counted.
    const int count = profile.ReadInteger(QStringLiteral("EMF"), QStringLiteral("Count"), 0);
    std::map<int, QString> files;
    for (const auto& [key, value] : profile.ReadSectionValues(QStringLiteral("EMF"))) {
        const int n = pageIndexOf(key);
        if (n >= 0 && n < count)
            files.emplace(n, value); // the first of a key wins
    }
    for (const auto& f : files)
        AJob.EmfFiles << f.second;
    AJob.UnnamedPages = std::max(0, count) - int(files.size());
    AJob.PdfFile = profile.ReadString(QStringLiteral("PDF"), QStringLiteral("File0"), QString());
    std::map<int, QString> fonts;
    for (const auto& [key, value] : profile.ReadSectionValues(QStringLiteral("Fonts"))) {
        const int n = pageIndexOf(key);
        if (n >= 0 && !value.isEmpty())
            fonts.emplace(n, value);
    }
    for (const auto& f : fonts)
        AJob.FontFiles << f.second;
    return true;
}

QString ReadConverterAnswer(const QString& AFileName)
{
    TIniProfile profile;
    if (!Load(AFileName, profile, nullptr))
        return {};
    return profile.ReadString(QStringLiteral("PDF"), QStringLiteral("File0"), QString());
}

bool WriteConverterAnswer(const QString& AFileName, const QString& APdfFile, QString* AError)
{
    TIniProfile profile;
    if (!Load(AFileName, profile, AError))
        return false;
    if (hasLineBreak(APdfFile)) {
        if (AError)
            *AError = QStringLiteral("the PDF file name holds a line break");
        return false;
    }
    profile.WriteString(QStringLiteral("PDF"), QStringLiteral("File0"), APdfFile);
    return profile.SaveToFile(AFileName, AError);
}
