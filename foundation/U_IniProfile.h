#pragma once
// An INI file with the rules of Windows profile files: section and key names match
// without regard to case, the first section and the first key of a name win, values are trimmed
// and lose one pair of enclosing quotes, an integer is decimal or "0x" hexadecimal and any other
// text gives the default. Reads UTF-16LE with a byte-order mark, UTF-8 with or without one, and
// falls back to Latin-1 for bytes that are not UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class TIniProfile {
public:
    TIniProfile() = default;
    /// Parses the bytes of a profile file.
    explicit TIniProfile(const QByteArray& AData);
    /// Reads a file; false (and an empty profile, and the reason in *AError) when it cannot be
    /// read.
    bool LoadFromFile(const QString& AFileName, QString* AError = nullptr);

    QString ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const;
    int ReadInteger(const QString& ASection, const QString& AKey, int ADefault) const;
    /// The key names of a section, in file order (empty when it does not exist).
    QStringList ReadSection(const QString& ASection) const;
    /// The keys of a section with their values, in file order (a repeated key appears again;
    /// the first one is the one ReadString gives).
    std::vector<std::pair<QString, QString>> ReadSectionValues(const QString& ASection) const;

    /// The profile-file integer rule on its own: decimal with an optional sign, or "0x" followed
    /// by up to 8 hexadecimal digits (taken as a 32-bit pattern); anything else gives ADefault.
    static int ParseInteger(const QString& AText, int ADefault);
    /// The number in a key of the form <APrefix><N><ASuffix> (any case), N written plainly in
    /// decimal as the key a lookup of that index would build; -1 for any other key.
    static int IndexedKey(const QString& AKey, QLatin1String APrefix, QLatin1String ASuffix);
    /// Decodes file bytes by their byte-order mark (see the class comment).
    static QString DecodeText(const QByteArray& AData);

    /// Sets a value: in the first section of the name (added at the end when there is none),
    /// the first key of the name (added at the section's end when there is none).
    void WriteString(const QString& ASection, const QString& AKey, const QString& AValue);
    /// The whole profile as UTF-8 text with CR LF lines; a value that would lose blanks or
    /// quotes to the reading rules is written in double quotes.
    QByteArray ToText() const;
    /// Writes ToText() in one step (a reader never sees half a file). False, with *AError.
    bool SaveToFile(const QString& AFileName, QString* AError) const;

private:
    struct TEntry {
        QString Key;
        QString Value;
    };
    struct TSection {
        QString Name;
        std::vector<TEntry> Entries;
    };
    void Parse(const QString& AText);
    const TSection* FindSection(const QString& AName) const;
    std::vector<TSection> fSections;
};
