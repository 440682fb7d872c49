#pragma once
// A compiled PCRE2 pattern over UTF-16 text (QString), used by the font repair to recognise
// generated font names and to pick installed names out of a font's name strings.

#include <QString>

#include <memory>
#include <optional>

/// One compiled pattern. The pattern works on UTF-16 code units (no UTF mode), so \w, \s and \d
/// are ASCII classes and caseless matching folds ASCII letters only: a look-alike letter from
/// elsewhere in Unicode never passes for one of ours.
/// Compiled once; Match and FullMatch may be called from any thread at the same time.
class TRegEx {
public:
    TRegEx(const QString& Pattern, bool IgnoreCase);
    ~TRegEx();
    TRegEx(const TRegEx&) = delete;
    TRegEx& operator=(const TRegEx&) = delete;

    /// True when the pattern compiled.
    bool IsValid() const { return fCode != nullptr; }

    /// The whole of Subject matches: anchored at both ends, so a trailing newline or NUL never
    /// slips through the way "$" would let it.
    bool FullMatch(const QString& Subject) const;

    /// One search from StartOffset (code units). On a match: the span [Start, End) of the whole
    /// match and the text of capture group 1 (empty when the pattern has none).
    struct TMatch {
        qsizetype Start = 0;
        qsizetype End = 0;
        QString Group1;
    };
    std::optional<TMatch> Match(const QString& Subject, qsizetype StartOffset) const;

private:
    struct TCode;
    TCode* fCode = nullptr;
};
