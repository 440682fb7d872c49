#pragma once
// The program's translated texts: GNU gettext with the "twprinter" domain, shared by the window
// and every subsystem. _() and _n() mark the texts that xgettext extracts into po/twprinter.pot
// (keywords _ and _n:1,2).

#include <QString>
#include <QStringList>

inline constexpr const char* TW_TEXT_DOMAIN = "twprinter";

/// The translation of Msg (UTF-8) in the "twprinter" domain; Msg itself when there is none.
QString TranslateText(const char* Msg);
/// The plural-aware translation of Singular / Plural for the count N.
QString TranslatePlural(const char* Singular, const char* Plural, long N);

#define _(Msg) TranslateText(Msg)
#define _n(Singular, Plural, N) TranslatePlural(Singular, Plural, N)

/// Delphi-style Format for the program's texts: %s, %d and %f (optionally with a precision such
/// as %.2f; written with the decimal separator of the default QLocale) take the next argument in
/// order, %% is a percent sign. Arguments are QStrings. A
/// translation with fewer or more placeholders than arguments never reads past them.
QString FormatText(const QString& Fmt, const QStringList& Args);
