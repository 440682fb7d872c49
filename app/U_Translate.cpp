#include "app/U_Translate.h"

#include "app/U_Startup.h"
#include "foundation/U_CommonFuncs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QDir>
#include <QTranslator>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <clocale>
#include <cstdlib>
#include <libintl.h>

namespace {

class TGettextTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        if (!sourceText || !*sourceText)
            return {};
        const char* t = dgettext(TW_TEXT_DOMAIN, sourceText);
        // gettext hands back the msgid itself when it has no translation: let Qt use the source.
        return t == sourceText ? QString() : QString::fromUtf8(t);
    }
};

QString gLocaleDir;
QString gLanguage;
QTranslator* gQtTranslator = nullptr;
QString gQtCatalogue;

bool IsEnglish(const QString& ACode)
{
    return ACode == QLatin1String("en") || ACode.startsWith(QLatin1String("en_"))
           || ACode.startsWith(QLatin1String("en-"));
}
} // namespace

void InitTranslation(const QString& LocaleDir)
{
    // gettext answers only when the C library's locale is not "C".
    if (!std::setlocale(LC_MESSAGES, ""))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    gLocaleDir = LocaleDir;
    bindtextdomain(TW_TEXT_DOMAIN, QFile::encodeName(LocaleDir).constData());
    bind_textdomain_codeset(TW_TEXT_DOMAIN, "UTF-8");
    textdomain(TW_TEXT_DOMAIN);
}

bool UseLanguage(const QString& Code)
{
    // LANGUAGE takes precedence over the locale for message catalogues (GNU extension), so the
    // interface language can change without touching the rest of the locale.
    if (Code.isEmpty())
        qunsetenv("LANGUAGE");
    else
        qputenv("LANGUAGE", Code.toUtf8());
    // A locale other than C must be active, or LANGUAGE is ignored.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    if (!current || std::string(current) == "C" || std::string(current) == "POSIX")
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // Makes gettext drop its cached lookups.
    textdomain(TW_TEXT_DOMAIN);
    gLanguage = Code;
    SetCurrentLanguage(Code);
    ApplyLanguageLocale(Code);
    if (Code.isEmpty() || IsEnglish(Code))
        return true;
    return QFileInfo::exists(LocaleFolder() + QLatin1Char('/') + Code
                             + QStringLiteral("/LC_MESSAGES/twprinter.mo"));
}

void ApplyLanguageLocale(const QString& Code)
{
    const QString language = Code.isEmpty() ? GetCurrentLanguage() : Code;
    QLocale::setDefault(LanguageLocale(Code));
    const QString file = QtCatalogueFile(language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (file == gQtCatalogue || !QCoreApplication::instance())
        return;
    if (gQtTranslator) {
        QCoreApplication::removeTranslator(gQtTranslator);
        delete gQtTranslator;
        gQtTranslator = nullptr;
    }
    gQtCatalogue.clear();
    if (file.isEmpty())
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(file)) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    gQtTranslator = translator;
    gQtCatalogue = file;
}

QLocale LanguageLocale(const QString& Code, const QLocale& System)
{
    const bool systemIsC = System.language() == QLocale::C || System.language() == QLocale::AnyLanguage;
    if (Code.isEmpty() && !systemIsC)
        return System;
    const QString code = Code.isEmpty() ? QStringLiteral("en") : QString(Code).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QLocale wanted(code);
    if (wanted.language() == QLocale::C || wanted.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    const bool namesCountry = code.contains(QLatin1Char('_'));
    if (!systemIsC && System.language() == wanted.language()
        && (!namesCountry || System.territory() == wanted.territory()))
        return System;
    return wanted;
}

QString QtCatalogueFile(const QString& Code, const QString& Folder)
{
    if (Code.isEmpty() || IsEnglish(Code) || Folder.isEmpty())
        return {};
    const QString code = QString(Code).replace(QLatin1Char('-'), QLatin1Char('_'));
    // Qt ships most languages without a country ("qtbase_de.qm"), a few with one ("qtbase_pt_BR.qm").
    for (const QString& c : {code, code.section(QLatin1Char('_'), 0, 0)}) {
        const QString file = Folder + QStringLiteral("/qtbase_") + c + QStringLiteral(".qm");
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

QString LoadedQtCatalogue()
{
    return gQtCatalogue;
}

QString CurrentLanguage()
{
    return gLanguage.isEmpty() ? GetCurrentLanguage() : gLanguage;
}

QString LocaleFolder()
{
    return gLocaleDir.isEmpty() ? TranslationFolder() : gLocaleDir;
}

void InstallFormTranslator()
{
    static TGettextTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance())
        return;
    translator = new TGettextTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator);
}

void RetranslateWindows()
{
    // Windows with a parent window get the event through it; sending it to them as well would
    // translate them twice.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            windows << w;
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}
