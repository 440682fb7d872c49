#pragma once
// The program's translated texts: GNU gettext with the "twprinter" domain. _() and _n() mark the
// texts that xgettext extracts into po/twprinter.pot (keywords _ and _n:1,2).

#include <QString>

inline constexpr const char* TW_TEXT_DOMAIN = "twprinter";

/// The translation of Msg (UTF-8) in the "twprinter" domain; Msg itself when there is none.
QString TranslateText(const char* Msg);
/// The plural-aware translation of Singular / Plural for the count N.
QString TranslatePlural(const char* Singular, const char* Plural, long N);

#define _(Msg) TranslateText(Msg)
#define _n(Singular, Plural, N) TranslatePlural(Singular, Plural, N)

/// Binds the domain to the catalogue folder (the "locale" folder beside the program, holding
/// <lang>/LC_MESSAGES/twprinter.mo), selects it and makes it answer in UTF-8.
void InitTranslation(const QString& LocaleDir);
/// Switches the catalogues to the language Code ("de", "pt_BR", "en"); "" goes back to the
/// environment's language. True when a catalogue for Code exists (English always does).
bool UseLanguage(const QString& Code);
/// The language the catalogues are now chosen for.
QString CurrentLanguage();
/// The catalogue folder: the one given to InitTranslation, else the program's own "locale"
/// folder (TranslationFolder).
QString LocaleFolder();

/// Routes the window forms' texts (Qt's translate calls of uic) through the same gettext
/// catalogues; installed once on the application. Texts marked notr in a form never reach it.
void InstallFormTranslator();

/// Re-translates every open window: each window receives a LanguageChange event (passed on to
/// its controls and child windows) and translates its texts again, now in CurrentLanguage.
void RetranslateWindows();

/// Delphi-style Format for the program's texts: %s, %d and %f (optionally with a precision such
/// as %.2f) take the next argument in order, %% is a percent sign. Arguments are QStrings.
QString FormatText(const QString& Fmt, const QStringList& Args);
