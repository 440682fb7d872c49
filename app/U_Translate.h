#pragma once
// The program's language: the gettext catalogues' folder and language, and the window forms'
// texts through the same catalogues. The texts themselves: foundation/U_Text.h.

#include "foundation/U_Text.h"

#include <QLocale>
#include <QString>

/// Binds the domain to the catalogue folder (the "locale" folder beside the program, holding
/// <lang>/LC_MESSAGES/twprinter.mo), selects it and makes it answer in UTF-8.
void InitTranslation(const QString& LocaleDir);
/// Switches the catalogues to the language Code ("de", "pt_BR", "en"); "" goes back to the
/// environment's language. Qt's own texts and the default QLocale follow (ApplyLanguageLocale).
/// True when a catalogue for Code exists (English always does).
bool UseLanguage(const QString& Code);
/// Makes Qt's own texts (file dialogs, standard buttons) and the numbers, money and dates of
/// every window follow the language Code ("" is the environment's): loads Qt's catalogue for it
/// in place of the one loaded before (none for English or when Qt ships none) and sets the
/// default QLocale to LanguageLocale(Code).
void ApplyLanguageLocale(const QString& Code);
/// The locale whose numbers, money and dates go with the interface language Code: System when it
/// speaks that language (its country's habits kept), else the language's own main locale;
/// English when Code names no language. "" is System unless System is the C locale.
QLocale LanguageLocale(const QString& Code, const QLocale& System = QLocale::system());
/// Qt's own catalogue for Code in Folder ("qtbase_de.qm" for "de" or "de_AT"); empty for English
/// and when Folder holds none.
QString QtCatalogueFile(const QString& Code, const QString& Folder);
/// The file of Qt's catalogue loaded now; empty when none is.
QString LoadedQtCatalogue();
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
