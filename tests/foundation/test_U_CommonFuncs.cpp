// The common routines against real files, fonts, processes and the registry store.
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "support/Guards.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Runs Body with PATH set to Dir only, so no mail tool of this machine is found.
template <typename Body>
void withPath(const QString& dir, Body body)
{
    const tw::test::TEnvGuard path("PATH", QFile::encodeName(dir));
    body();
}

} // namespace

TEST(CommonFuncs, CleanFileNameReplacesExactlyTheNineCharacters)
{
    const struct {
        QString in, out;
    } cases[] = {
        {"", ""},
        {"report.pdf", "report.pdf"},
        {"a:b*c?.txt", "a_b_c_.txt"},
        {"\"<>|/\\", "______"},
        {QString::fromUtf8("x\u2215y\uFF1Az"), QString::fromUtf8("x\u2215y\uFF1Az")}, // look-alikes
        {QString("tab\there") + QChar(1), QString("tab\there") + QChar(1)},             // controls
        {QString::fromUtf8("Grüße: 2024"), QString::fromUtf8("Grüße_ 2024")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanFileName(c.in), c.out) << c.in.toStdString();
}

TEST(CommonFuncs, MD5HexHashesUtf8BytesInUpperCase)
{
    const struct {
        QString in;
        const char* md5;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {QString::fromUtf8("Grüße"), "49C5F675B49037B6044B803AC9D1A6D7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MD5Hex(c.in), c.md5) << c.in.toStdString();
}

TEST(CommonFuncs, UniqueFileNamesAreCreatedAndNeverAllF)
{
    QTemporaryDir dir;
    const struct {
        QString prefix, ext;
        int digits;
        const char* pattern;
    } cases[] = {
        {"~TEMP", ".EMF", 4, "^~TEMP[0-9A-F]{4}\\.EMF$"},
        {"", ".tmp", 8, "^[0-9A-F]{8}\\.tmp$"},
        {"~DOC_", ".EMF", 4, "^~DOC_[0-9A-F]{4}\\.EMF$"},
        {"x", "", 0, "^x[0-9A-F]{1,8}$"},
    };
    for (const auto& c : cases) {
        QString fn;
        ASSERT_TRUE(GetUniqueFileName(dir.path(), c.prefix, c.ext, c.digits, fn));
        EXPECT_EQ(QFileInfo(fn).absolutePath(), dir.path());
        EXPECT_TRUE(QFileInfo::exists(fn)); // the name is taken the moment it is handed out
        EXPECT_TRUE(QRegularExpression(c.pattern).match(QFileInfo(fn).fileName()).hasMatch())
            << fn.toStdString();
    }
}

TEST(CommonFuncs, UniqueFileNamesRunOutWithoutLoopingOrReuse)
{
    QTemporaryDir dir;
    // One digit leaves the 15 names 0..E: all are handed out once, then the routine gives up.
    QSet<QString> names;
    for (int i = 0; i < 15; ++i) {
        QString fn;
        ASSERT_TRUE(GetUniqueFileName(dir.path(), "p", ".x", 1, fn)) << i;
        names.insert(QFileInfo(fn).fileName());
    }
    QSet<QString> expected;
    for (const char c : QByteArray("0123456789ABCDE"))
        expected.insert(QStringLiteral("p%1.x").arg(c));
    EXPECT_EQ(names, expected);
    QString fn = "unchanged";
    EXPECT_FALSE(GetUniqueFileName(dir.path(), "p", ".x", 1, fn));
    EXPECT_TRUE(fn.isEmpty());

    // A folder that cannot take files fails at once.
    EXPECT_FALSE(GetUniqueFileName(dir.filePath("missing"), "p", ".x", 4, fn));
    EXPECT_TRUE(fn.isEmpty());
}

TEST(CommonFuncs, UniqueFileNamesNeverCollideAcrossThreadsAndProcesses)
{
    QTemporaryDir dir;
    constexpr int perWorker = 300; // 3 digits: 4095 names, so draws collide often
    std::vector<QStringList> threadNames(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perWorker; ++i) {
                QString fn;
                if (GetUniqueFileName(dir.path(), "t", ".tmp", 3, fn))
                    threadNames[t].append(fn);
            }
        });
    }
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int p = 0; p < 2; ++p) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(tw::test::binPath("tw-shell-probe"),
                            {"unique", dir.path(), "t", ".tmp", "3", QString::number(perWorker)});
    }
    for (auto& t : threads)
        t.join();
    QStringList all = threadNames[0] + threadNames[1];
    for (auto& p : procs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        const QStringList lines =
            QString::fromLocal8Bit(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        EXPECT_FALSE(lines.contains("fail"));
        all += lines;
    }
    EXPECT_EQ(all.size(), 4 * perWorker);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 4 * perWorker);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4 * perWorker);
}

TEST(CommonFuncs, WebLanguageCodeIsTwoLettersAndEmptyForEnglish)
{
    const struct {
        const char* lang;
        const char* code;
    } cases[] = {{"de_DE", "de"}, {"pt_BR", "pt"}, {"en_GB", ""}, {"fr", "fr"}, {"EN", ""}};
    for (const auto& c : cases) {
        SetCurrentLanguage(c.lang);
        QString code = "x";
        GetWebLanguageCode(code);
        EXPECT_EQ(code, c.code) << c.lang;
    }
    SetCurrentLanguage(QString());
}

TEST(CommonFuncs, MailClientFromTheRegistryThenTheDesktop)
{
    QTemporaryDir bin;
    QString cmd = "stale";
    withPath(bin.path(), [&] { EXPECT_FALSE(GetDefaultMailClientCommand(cmd)); });
    EXPECT_TRUE(cmd.isEmpty());

    // The desktop's mailto: handler, found through xdg-mime and its desktop entry.
    const QString xdgMime = bin.filePath("xdg-mime");
    writeFile(xdgMime, "#!/bin/sh\necho mymail.desktop\n");
    QFile::setPermissions(xdgMime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString apps = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/applications";
    QDir().mkpath(apps);
    writeFile(apps + "/mymail.desktop",
              "[Desktop Entry]\nName=My Mail\nExec=mymail --compose %u\n[Desktop Action x]\n"
              "Exec=wrong\n");
    withPath(bin.path(), [&] { EXPECT_TRUE(GetDefaultMailClientCommand(cmd)); });
    EXPECT_EQ(cmd, "mymail --compose %u");

    // A registered client wins, and its command comes back as stored.
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, "Software\\Clients\\Mail", "", "Thunderbird"));
    ASSERT_TRUE(RegWriteString(reg::HKEY_LOCAL_MACHINE,
                               "Software\\Clients\\Mail\\Thunderbird\\shell\\open\\command", "",
                               "\"/usr/bin/thunderbird.exe\" -mail \"%1\""));
    withPath(bin.path(), [&] { EXPECT_TRUE(GetDefaultMailClientCommand(cmd)); });
    EXPECT_EQ(cmd, "\"/usr/bin/thunderbird.exe\" -mail \"%1\"");

    // A registered name without a command is no mail client.
    ASSERT_TRUE(RegWriteString(reg::HKEY_CURRENT_USER, "Software\\Clients\\Mail", "", "Gone"));
    withPath(bin.path(), [&] { EXPECT_FALSE(GetDefaultMailClientCommand(cmd)); });
    EXPECT_TRUE(cmd.isEmpty());
    RegRemoveValue(reg::HKEY_CURRENT_USER, "Software\\Clients\\Mail", "");
}

TEST(CommonFuncs, FileCrc32AsZipComputesIt)
{
    QTemporaryDir dir;
    const struct {
        QByteArray data;
        quint32 crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},               // the standard check value
        {QByteArray(200000, 'a'), 0xE069539Bu},   // spans several read blocks
    };
    for (const auto& c : cases) {
        const QString fn = dir.filePath("f");
        writeFile(fn, c.data);
        quint32 crc = 1;
        ASSERT_TRUE(GetFileCRC32(fn, crc));
        EXPECT_EQ(crc, c.crc) << std::hex << crc;
    }
    quint32 crc = 1;
    EXPECT_FALSE(GetFileCRC32(dir.filePath("missing"), crc));
    EXPECT_EQ(crc, 0u);
}

TEST(CommonFuncs, PrivateFontsAreListedAndUnloaded)
{
    const QString font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(QFileInfo::exists(font)) << "fonts-dejavu-core is a dependency";
    LoadedFonts.clear();
    EXPECT_TRUE(LoadPrivateFont(font));
    EXPECT_EQ(LoadedFonts, QStringList{font});
    EXPECT_TRUE(UnloadPrivateFont(font));
    EXPECT_FALSE(UnloadPrivateFont(font));
    EXPECT_EQ(LoadedFonts, QStringList{font}); // the window's clean-up walks the list

    QTemporaryDir dir;
    writeFile(dir.filePath("bad.ttf"), "not a font");
    EXPECT_FALSE(LoadPrivateFont(dir.filePath("bad.ttf")));
    EXPECT_EQ(LoadedFonts.size(), 1);
    LoadedFonts.clear();
}

TEST(CommonFuncs, ProcessCheckByNameOrPath)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(self).fileName();
    EXPECT_TRUE(IsProcessRunning(name));
    EXPECT_TRUE(IsProcessRunning(name.toUpper()));
    EXPECT_TRUE(IsProcessRunning(QFileInfo(self).canonicalFilePath()));
    EXPECT_FALSE(IsProcessRunning("no-such-program-tw.exe"));
    EXPECT_FALSE(IsProcessRunning(name.left(name.size() - 1)));
}

TEST(CommonFuncs, ToolTipsStayUntilRemoved)
{
    QWidget form;
    QWidget* control = new QWidget(&form);
    AddControlToolTip(&form, control, "first");
    AddControlToolTip(&form, control, "second");
    EXPECT_EQ(control->toolTip(), "first");
    RemoveControlToolTip(control);
    EXPECT_TRUE(control->toolTip().isEmpty());
    AddControlToolTip(&form, control, "again");
    EXPECT_EQ(control->toolTip(), "again");
}

TEST(CommonFuncs, DeleteFileOrFolderSilentlyOrToTheTrash)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder/sub"));
    writeFile(dir.filePath("folder/sub/page.emf"), "x");
    writeFile(dir.filePath("file.pdf"), "x");
    EXPECT_TRUE(DeleteFileOrFolder(dir.filePath("folder"), false));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("folder")));
    EXPECT_FALSE(DeleteFileOrFolder(dir.filePath("folder"), false));

    EXPECT_TRUE(DeleteFileOrFolder(dir.filePath("file.pdf"), true));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("file.pdf")));
}
