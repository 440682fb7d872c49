// The translated texts every module shares: the program's own catalogue (the German one as
// built beside the program) and the placeholder filling of the program's texts.
#include "foundation/U_Text.h"
#include "support/Guards.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <libintl.h>

TEST(Text, FillsPlaceholdersInOrderAndNeverReadsPastTheArguments)
{
    struct Case {
        const char* Fmt;
        QStringList Args;
        const char* Expect;
    } cases[] = {
        {"Printing failed: %s", {"no paper"}, "Printing failed: no paper"},
        {"Error on GET: %d %s", {"404", "Not Found"}, "Error on GET: 404 Not Found"},
        {"%s%s", {"a", "b"}, "ab"},
        {"%d%%", {"42"}, "42%"},
        {"100%", {}, "100%"},
        {"50%.", {}, "50%."},
        {"%x stays", {"unused"}, "%x stays"},
        // A translation with fewer or more placeholders than the source.
        {"%s and %s", {"one"}, "one and "},
        {"just %s", {"one", "two"}, "just one"},
        {"no placeholder", {"one"}, "no placeholder"},
        // An argument is never read as a format itself.
        {"%s %s", {"%s", "x"}, "%s x"},
        {"%.2f kg", {"1.005e1"}, "10.05 kg"},
        {"%f", {"3"}, "3.00"},
        {"%.0f trees", {"2.4"}, "2 trees"},
        {"%.1f", {"not a number"}, "not a number"},
        {"ends in %", {"x"}, "ends in %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.Fmt), c.Args), QString::fromUtf8(c.Expect)) << c.Fmt;
}

// A fixed-point placeholder writes the decimal separator of the chosen language and never a
// thousands separator, whatever the locale of the process.
TEST(Text, FixedPointFollowsTheDefaultLocale)
{
    struct Case {
        QLocale Locale;
        const char* Fmt;
        QStringList Args;
        const char* Expect;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "%.2f kg", {"1.005e1"}, "10,05 kg"},
        {QLocale(QLocale::German, QLocale::Germany), "%f", {"12345.5"}, "12345,50"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "%f", {"12345.5"}, "12345.50"},
        {QLocale(QLocale::French, QLocale::France), "%.1f", {"0.26"}, "0,3"},
        {QLocale::c(), "%.0f trees", {"2.4"}, "2 trees"},
    };
    const QLocale before;
    for (const Case& c : cases) {
        QLocale::setDefault(c.Locale);
        EXPECT_EQ(FormatText(QString::fromUtf8(c.Fmt), c.Args), QString::fromUtf8(c.Expect))
            << c.Locale.name().toStdString() << " " << c.Fmt;
    }
    QLocale::setDefault(before);
}

// The texts come from the program's own domain even where the process's default domain is
// another (a library, or a test, that never selected ours).
TEST(Text, TranslatesFromTheProgramsOwnCatalogue)
{
    const QString locale = tw::test::binPath(QStringLiteral("locale"));
    ASSERT_TRUE(QFileInfo::exists(locale + QStringLiteral("/de/LC_MESSAGES/twprinter.mo"))) << locale.toStdString();
    bindtextdomain(TW_TEXT_DOMAIN, QFile::encodeName(locale).constData());
    bind_textdomain_codeset(TW_TEXT_DOMAIN, "UTF-8");
    textdomain("messages");
    ASSERT_TRUE(std::setlocale(LC_MESSAGES, "C.UTF-8"));
    const tw::test::TEnvGuard language("LANGUAGE", QByteArray("de"));
    textdomain("messages"); // drops gettext's cached lookups

    EXPECT_EQ(_("Printed: %d"), QStringLiteral("Gedruckt: %d"));
    EXPECT_EQ(_("Printing failed: %s"), QStringLiteral("Drucken fehlgeschlagen: %s"));
    EXPECT_EQ(_n("%d page", "%d pages", 1), QStringLiteral("%d Seite"));
    EXPECT_EQ(_n("%d page", "%d pages", 2), QStringLiteral("%d Seiten"));
    EXPECT_EQ(_("A text no catalogue has \u00e9"), QStringLiteral("A text no catalogue has \u00e9"));
    EXPECT_EQ(_n("%d frog", "%d frogs", 3), QStringLiteral("%d frogs"));

    std::setlocale(LC_MESSAGES, "C");
}
