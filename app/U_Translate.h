#pragma once
// The program's language: the gettext catalogues' folder and language, and the window forms'
// texts through the same catalogues. The texts themselves: foundation/U_Text.h.

#include "foundation/U_Text.h"

#include <QString>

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
