// What the program takes from the virtual printer's side and gives back.
#include "foundation/U_VirtualPrinter.h"
#include "foundation/U_TWFolders.h"
#include "support/Guards.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(VirtualPrinter, OwnPrinterIsKnownByNameAndThroughTheNetwork)
{
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"Tallowick", true},          {"TALLOWICK", true},       {"\\\\server\\Tallowick", true},
        {"\\\\srv\\tallowick pdf", true}, {"Tallowick PDF", false}, {"MyTallowick", false},
        {"", false},                  {"Office_Laser", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnPrinterName(c.name), c.own) << c.name;
}

TEST(VirtualPrinter, SpoolFolderContainsOnlyWhatIsReallyInside)
{
    QTemporaryDir root;
    const QString spool = root.filePath("spool");
    QDir().mkpath(spool);
    QDir().mkpath(root.filePath("spool2"));
    QDir().mkpath(root.filePath("other"));
    ASSERT_TRUE(QFile::link(root.filePath("other"), spool + "/escape"));
    const struct {
        QString path;
        bool inside;
    } cases[] = {
        {spool + "/job.ini", true},
        {spool + "/sub/page0.emf", true},
        {spool + "/../other/x.emf", false},
        {root.filePath("spool2") + "/x.emf", false},
        {spool, false},
        {spool + "/escape/x.emf", false}, // a link inside that leads out
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathInsideFolder(c.path, spool), c.inside) << c.path.toStdString();
    EXPECT_FALSE(IsPathInsideFolder(spool + "/x", ""));

    {
        const tw::test::TEnvGuard spoolFolder("VPD_TEMP", QFile::encodeName(spool));
        EXPECT_EQ(GetSpoolTempFolder(), spool);
    }
    EXPECT_TRUE(GetSpoolTempFolder().isEmpty());
}

TEST(VirtualPrinter, CountMismatchSwitchesEmfOn)
{
    const QString key = TWPRINTER_KEY;
    RegRemoveValue(reg::HKEY_CURRENT_USER, key, "EMF: Enabled");
    ReportEmfCountMismatch();
    EXPECT_TRUE(RegReadBool(reg::HKEY_CURRENT_USER, key, "EMF: Enabled", false));
    ReportEmfCountMismatch();
    EXPECT_TRUE(RegReadBool(reg::HKEY_CURRENT_USER, key, "emf: enabled", false));
}
