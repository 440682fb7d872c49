#include "foundation/U_IniProfile.h"

#include "platform/shell/WholeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

TIniProfile::TIniProfile(const QByteArray& AData)
{
    Parse(DecodeText(AData));
}

bool TIniProfile::LoadFromFile(const QString& AFileName, QString* AError)
{
    fSections.clear();
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (AError)
            *AError = f.errorString();
        return false;
    }
    Parse(DecodeText(f.readAll()));
    return true;
}

QString TIniProfile::DecodeText(const QByteArray& AData)
{
    if (AData.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec(AData.mid(2));
    }
    if (AData.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(AData.mid(3));
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString text = dec(AData);
    if (!dec.hasError())
        return text;
    return QString::fromLatin1(AData);
}

void TIniProfile::Parse(const QString& AText)
{
    TSection* current = nullptr;
    const QStringList lines = AText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            fSections.push_back({name, {}});
            current = &fSections.back();
            continue;
        }
        if (!current)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2
            && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
        current->Entries.push_back({key, value});
    }
}

const TIniProfile::TSection* TIniProfile::FindSection(const QString& AName) const
{
    for (const TSection& s : fSections)
        if (s.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

QString TIniProfile::ReadString(const QString& ASection, const QString& AKey,
                                const QString& ADefault) const
{
    // Windows looks in the first section of the name only.
    if (const TSection* s = FindSection(ASection))
        for (const TEntry& e : s->Entries)
            if (e.Key.compare(AKey, Qt::CaseInsensitive) == 0)
                return e.Value;
    return ADefault;
}

QStringList TIniProfile::ReadSection(const QString& ASection) const
{
    QStringList keys;
    if (const TSection* s = FindSection(ASection))
        for (const TEntry& e : s->Entries)
            keys << e.Key;
    return keys;
}

std::vector<std::pair<QString, QString>> TIniProfile::ReadSectionValues(const QString& ASection) const
{
    std::vector<std::pair<QString, QString>> values;
    if (const TSection* s = FindSection(ASection))
        for (const TEntry& e : s->Entries)
            values.emplace_back(e.Key, e.Value);
    return values;
}

int TIniProfile::ReadInteger(const QString& ASection, const QString& AKey, int ADefault) const
{
    return ParseInteger(ReadString(ASection, AKey, QString()), ADefault);
}

int TIniProfile::IndexedKey(const QString& AKey, QLatin1String APrefix, QLatin1String ASuffix)
{
    if (AKey.size() <= APrefix.size() + ASuffix.size()
        || !AKey.startsWith(APrefix, Qt::CaseInsensitive)
        || !AKey.endsWith(ASuffix, Qt::CaseInsensitive))
        return -1;
    const QStringView digits =
        QStringView(AKey).mid(APrefix.size(), AKey.size() - APrefix.size() - ASuffix.size());
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || n < 0 || digits != QString::number(n))
        return -1;
    return n;
}

int TIniProfile::ParseInteger(const QString& AText, int ADefault)
{
    const QString t = AText.trimmed();
    if (t.size() > 2 && t.at(0) == QLatin1Char('0')
        && (t.at(1) == QLatin1Char('x') || t.at(1) == QLatin1Char('X'))) {
        const QString digits = t.mid(2);
        if (digits.size() > 8)
            return ADefault;
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        // toUInt accepts a leading sign or blanks; the profile rule does not.
        if (!ok || !digits.at(0).isLetterOrNumber())
            return ADefault;
        return static_cast<int>(v);
    }
    if (t.isEmpty())
        return ADefault;
    int start = (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+')) ? 1 : 0;
    if (start >= t.size())
        return ADefault;
    for (int i = start; i < t.size(); ++i)
        if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
            return ADefault;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    return ok ? v : ADefault;
}

void TIniProfile::WriteString(const QString& ASection, const QString& AKey, const QString& AValue)
{
    TSection* section = nullptr;
    for (TSection& s : fSections)
        if (s.Name.compare(ASection, Qt::CaseInsensitive) == 0) {
            section = &s;
            break;
        }
    if (!section) {
        fSections.push_back({ASection, {}});
        section = &fSections.back();
    }
    for (TEntry& e : section->Entries)
        if (e.Key.compare(AKey, Qt::CaseInsensitive) == 0) {
            e.Value = AValue;
            return;
        }
    section->Entries.push_back({AKey, AValue});
}

namespace {

// A value the reader would trim or unquote goes out in double quotes, so it reads back as is.
QString Quoted(const QString& AValue)
{
    if (AValue.isEmpty())
        return AValue;
    const auto enclosed = [&](QChar AQuote) {
        return AValue.size() >= 2 && AValue.startsWith(AQuote) && AValue.endsWith(AQuote);
    };
    const bool needs = AValue.front().isSpace() || AValue.back().isSpace()
                       || enclosed(QLatin1Char('"')) || enclosed(QLatin1Char('\''));
    return needs ? QLatin1Char('"') + AValue + QLatin1Char('"') : AValue;
}

} // namespace

QByteArray TIniProfile::ToText() const
{
    QString text;
    for (const TSection& s : fSections) {
        text += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
        for (const TEntry& e : s.Entries)
            text += e.Key + QLatin1Char('=') + Quoted(e.Value) + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

bool TIniProfile::SaveToFile(const QString& AFileName, QString* AError) const
{
    // Written whole by our own writer: QSaveFile commits a cut-off file on a full disk.
    return shell::WriteWholeFile(AFileName, ToText(), AError);
}
