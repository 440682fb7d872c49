// Profile files written by the program read back as written: values the reading rules would
// trim or unquote are kept, and a write lands where a read looks (the first section and key of
// a name).
#include "foundation/U_IniProfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(IniProfile, WrittenValuesReadBackAsWritten)
{
    const char* values[] = {"plain", "", " leading", "trailing ", "\"double\"", "'single'",
                            "\"", "a = b", "C:\\Users\\x y\\job.pdf", "Gr\xC3\xBC\xC3\x9F" "e"};
    TIniProfile out;
    for (int i = 0; i < int(std::size(values)); ++i)
        out.WriteString("S", QStringLiteral("K%1").arg(i), QString::fromUtf8(values[i]));
    const TIniProfile in(out.ToText());
    for (int i = 0; i < int(std::size(values)); ++i)
        EXPECT_EQ(in.ReadString("S", QStringLiteral("K%1").arg(i), "missing"), QString::fromUtf8(values[i]))
            << values[i];
}

TEST(IniProfile, WriteReplacesWhereReadLooks)
{
    TIniProfile p(QByteArray("[PDF]\r\nfile0=old\r\nFile0=older\r\n[pdf]\r\nFile0=other\r\n"));
    p.WriteString("Pdf", "FILE0", "new");
    p.WriteString("Extra", "Key", "v");
    const TIniProfile back(p.ToText());
    EXPECT_EQ(back.ReadString("PDF", "File0", {}), "new");
    EXPECT_EQ(back.ReadString("Extra", "Key", {}), "v");
    EXPECT_EQ(back.ReadSection("pdf").size(), 2); // the second File0 stays, unread
}

TEST(IniProfile, SaveIsWholeAndLoadSaysWhyNot)
{
    QTemporaryDir dir;
    TIniProfile p;
    p.WriteString("Document", "Name", "x");
    const QString file = dir.filePath("job.ini");
    QString error;
    ASSERT_TRUE(p.SaveToFile(file, &error)) << error.toStdString();
    TIniProfile back;
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(back.ReadString("Document", "Name", {}), "x");
    EXPECT_FALSE(back.LoadFromFile(dir.filePath("missing.ini"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(p.SaveToFile(dir.filePath("no/such/folder/job.ini"), &error));
}
