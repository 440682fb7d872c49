// In-place search-and-replace over real files and memory buffers, and the read-only memory stream.

#include "spool/U_TWStreamTools.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

QByteArray utf16le(const char* ascii)
{
    QByteArray b;
    for (const char* p = ascii; *p; ++p) {
        b.append(*p);
        b.append('\0');
    }
    return b;
}

struct ReplaceCase {
    std::string name;
    QByteArray content;
    QString find, replace;
    TReplaceFlags flags;
    bool unicode;
    bool result;
    QByteArray expected;
};

std::vector<ReplaceCase> replaceCases()
{
    const TReplaceFlags all = rfReplaceAll;
    QByteArray big(131072 + 40, 'x');
    QByteArray bigAcross = big;
    bigAcross.replace(131070, 5, "Arial");
    QByteArray bigAcrossDone = big;
    bigAcrossDone.replace(131070, 5, "Times");
    QByteArray bigEnd = big;
    bigEnd.replace(bigEnd.size() - 5, 5, "Arial");
    QByteArray bigEndDone = big;
    bigEndDone.replace(bigEnd.size() - 5, 5, "Times");
    return {
        {"lengths differ", "xxabxx", "ab", "abc", all, false, false, "xxabxx"},
        {"empty find", "xxabxx", "", "", all, false, false, "xxabxx"},
        {"every occurrence", "xxArialyyArialzz", "Arial", "Times", all, false, true,
         "xxTimesyyTimeszz"},
        {"only the first without ReplaceAll", "ArialArial", "Arial", "Times", 0, false, true,
         "TimesArial"},
        {"match ending at the end after another", "ArialArial", "Arial", "Times", all, false,
         true, "TimesTimes"},
        {"stream equal to the pattern", "Arial", "Arial", "Times", all, false, true, "Times"},
        {"stream shorter than the pattern", "Aria", "Arial", "Times", all, false, false, "Aria"},
        {"written text is not searched again", "aaa", "aa", "ba", all, false, true, "baa"},
        {"case kept without IgnoreCase", "xARIALx", "Arial", "Times", all, false, false,
         "xARIALx"},
        {"IgnoreCase folds ASCII", "xARIALx", "arial", "Times", all | rfIgnoreCase, false, true,
         "xTimesx"},
        {"unicode image of the find text", QByteArray("\x08\x02", 2) + utf16le("Arial") + "!",
         "Arial", "Times", all, true, true,
         QByteArray("\x08\x02", 2) + utf16le("Times") + "!"},
        {"unicode does not match 8-bit text", "Arial", "Arial", "Times", all, true, false,
         "Arial"},
        {"occurrence across the chunk border", bigAcross, "Arial", "Times", all, false, true,
         bigAcrossDone},
        {"occurrence at the end of a long stream", bigEnd, "Arial", "Times", all, false, true,
         bigEndDone},
    };
}

TEST(StreamReplace, ReplacesInBuffersAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const ReplaceCase& c : replaceCases()) {
        SCOPED_TRACE(c.name);
        QByteArray data = c.content;
        QBuffer buf(&data);
        ASSERT_TRUE(buf.open(QIODevice::ReadWrite));
        EXPECT_EQ(StreamReplace(&buf, c.find, c.replace, c.flags, c.unicode), c.result);
        EXPECT_EQ(data, c.expected);

        QFile file(dir.filePath("page.emf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_EQ(StreamReplace(&file, c.find, c.replace, c.flags, c.unicode), c.result);
        EXPECT_EQ(file.size(), c.content.size());
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.expected);
        file.close();
    }
}

TEST(StreamReplace, StreamFailuresReachTheCaller)
{
    QBuffer closed;
    EXPECT_THROW(StreamReplace(&closed, "Arial", "Times", rfReplaceAll, false), EStreamError);
    EXPECT_FALSE(StreamReplace(nullptr, "Arial", "Times", rfReplaceAll, false));
}

TEST(StreamTools, WidenText)
{
    EXPECT_EQ(WidenText("ab"), QString::fromUtf16(u"a\0b\0", 4));
    EXPECT_EQ(WidenText("Arial").toLatin1(), utf16le("Arial"));
}

TEST(TDataMemStream, ReadsTheCallersBlockWithoutCopying)
{
    const char block[] = "0123456789";
    TDataMemStream s;
    s.SetData(block, 10);
    EXPECT_EQ(s.Memory(), reinterpret_cast<const uint8_t*>(block));
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.read(4), QByteArray("0123"));
    ASSERT_TRUE(s.seek(8));
    EXPECT_EQ(s.read(10), QByteArray("89")); // never past the block
    EXPECT_TRUE(s.read(1).isEmpty());
    EXPECT_EQ(s.write("x", 1), -1);          // the block is not ours to change

    // A new block keeps the position; only the low 32 bits of the size count.
    const char other[] = "abcdefghij";
    ASSERT_TRUE(s.seek(3));
    s.SetData(other, (int64_t(1) << 32) + 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.pos(), 3);
    EXPECT_EQ(s.read(2), QByteArray("de"));
}

} // namespace
