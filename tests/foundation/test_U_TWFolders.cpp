// Typed registry routines and folders, against the real SQLite registry of the test run.
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "support/Guards.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace reg;

namespace {

const QString kKey = QStringLiteral("Software\\Lumenvale\\TallowickPrinter\\FolderTest");

LPCWSTR W(const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); }

QByteArray DoubleBytes(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, 8);
    return QwordBytes(bits);
}

void SetRaw(const QString& name, DWORD type, const QByteArray& bytes)
{
    Key k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(k.setValue(name, type, bytes), ERROR_SUCCESS);
}

bool GetRaw(const QString& key, const QString& name, DWORD& type, QByteArray& bytes)
{
    Key k;
    return k.open(HKEY_CURRENT_USER, key, KEY_READ) == ERROR_SUCCESS &&
           k.queryValue(name, type, bytes) == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const QString& key)
{
    Key k;
    return k.open(root, key, KEY_READ) == ERROR_SUCCESS;
}

// Logging on into a private file, so the readers' complaints can be seen in the list.
class TWFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, W(kKey));
        U_TWPrinterCommon_Initialize();
        std::lock_guard<std::mutex> g(LogLock);
        DebugLogEnabled = true;
        DebugLogFileName = tw::test::TestHome::root() + QStringLiteral("/tmp/folders-test.log");
        DebugLogList->clear();
    }
    void TearDown() override
    {
        std::lock_guard<std::mutex> g(LogLock);
        DebugLogEnabled = false;
    }
    static bool Logged(const QString& text)
    {
        for (const QString& line : CopyDebugLogList())
            if (line.endsWith(QStringLiteral("\t\t") + text))
                return true;
        return false;
    }
};

} // namespace

TEST_F(TWFolders, WritersStoreTheAgreedBytesAndReadersGetThemBack)
{
    const QDateTime when(QDate(2000, 1, 1), QTime(18, 0));
    struct Case {
        const char* name;
        std::function<bool(const QString&)> write;
        DWORD type;
        QByteArray bytes;
        std::function<bool(const QString&)> readsBack;
    };
    const std::vector<Case> cases = {
        {"Int", [](const QString& n) { return RegWriteInteger(HKEY_CURRENT_USER, kKey, n, -5); },
         REG_DWORD, QByteArray("\xfb\xff\xff\xff", 4),
         [](const QString& n) { return RegReadInteger(HKEY_CURRENT_USER, kKey, n, 0) == -5; }},
        {"BoolOn", [](const QString& n) { return RegWriteBool(HKEY_CURRENT_USER, kKey, n, true); },
         REG_DWORD, DwordBytes(1),
         [](const QString& n) { return RegReadBool(HKEY_CURRENT_USER, kKey, n, false); }},
        {"BoolOff", [](const QString& n) { return RegWriteBool(HKEY_CURRENT_USER, kKey, n, false); },
         REG_DWORD, DwordBytes(0),
         [](const QString& n) { return !RegReadBool(HKEY_CURRENT_USER, kKey, n, true); }},
        {"Str",
         [](const QString& n) {
             return RegWriteString(HKEY_CURRENT_USER, kKey, n, QStringLiteral("Grüße"));
         },
         REG_SZ, SzBytes(QStringLiteral("Grüße")),
         [](const QString& n) {
             return RegReadString(HKEY_CURRENT_USER, kKey, n, {}) == QStringLiteral("Grüße");
         }},
        {"EmptyStr",
         [](const QString& n) { return RegWriteString(HKEY_CURRENT_USER, kKey, n, QString()); },
         REG_SZ, QByteArray(2, '\0'),
         [](const QString& n) {
             return RegReadString(HKEY_CURRENT_USER, kKey, n, QStringLiteral("d")).isEmpty();
         }},
        {"Float", [](const QString& n) { return RegWriteFloat(HKEY_CURRENT_USER, kKey, n, 0.1); },
         REG_BINARY, DoubleBytes(0.1),
         [](const QString& n) { return RegReadFloat(HKEY_CURRENT_USER, kKey, n, 0) == 0.1; }},
        {"When",
         [when](const QString& n) { return RegWriteDateTime(HKEY_CURRENT_USER, kKey, n, when); },
         REG_BINARY, DoubleBytes(36526.75),
         [when](const QString& n) {
             return RegReadDateTime(HKEY_CURRENT_USER, kKey, n, {}) == when;
         }},
        // Names as the settings use them: a colon and blank, a float text.
        {"EMF: Enabled",
         [](const QString& n) { return RegWriteInteger(HKEY_CURRENT_USER, kKey, n, 1, true); },
         REG_DWORD, DwordBytes(1),
         [](const QString& n) { return RegReadInteger(HKEY_CURRENT_USER, kKey, n, 0, true) == 1; }},
        {"46382,5123",
         [](const QString& n) {
             return RegWriteString(HKEY_CURRENT_USER, kKey, n, QStringLiteral("/tmp/j.ini"), true);
         },
         REG_SZ, SzBytes(QStringLiteral("/tmp/j.ini")),
         [](const QString& n) {
             return RegReadString(HKEY_CURRENT_USER, kKey, n, {}, true) ==
                    QStringLiteral("/tmp/j.ini");
         }},
    };
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
    for (const Case& c : cases) {
        const QString name = QLatin1String(c.name);
        ASSERT_TRUE(c.write(name)) << c.name;
        DWORD type = 0;
        QByteArray bytes;
        ASSERT_TRUE(GetRaw(kKey, name, type, bytes)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_TRUE(c.readsBack(name)) << c.name;
    }
    EXPECT_FALSE(Logged(QStringLiteral("Invalid data type for 'Int'")));
}

TEST_F(TWFolders, ReadersOfOtherTypesLogAndGiveTheirDefault)
{
    enum Reader { Int, Bool, Str, Float, Date };
    const QDateTime dflt(QDate(2001, 2, 3), QTime(4, 5, 6));
    struct Case {
        const char* name;
        DWORD type;
        QByteArray bytes;
        Reader reader;
        QVariant expected; // what the reader returns
        bool logged;
    };
    const std::vector<Case> cases = {
        {"dword2", REG_DWORD, DwordBytes(2), Bool, true, false},
        {"dwordMax", REG_DWORD, DwordBytes(0xFFFFFFFFu), Int, -1, false},
        {"shortDword", REG_DWORD, QByteArray("\x01\x00", 2), Int, 77, true},
        {"szAsInt", REG_SZ, SzBytes(QStringLiteral("12")), Int, 77, true},
        {"szAsBool", REG_SZ, SzBytes(QStringLiteral("1")), Bool, false, true},
        {"expand", REG_EXPAND_SZ, SzBytes(QStringLiteral("%HOME%\\x")), Str,
         QStringLiteral("%HOME%\\x"), false},
        {"zeroBytes", REG_SZ, QByteArray(), Str, QString(), false},
        {"embeddedNul", REG_SZ, QByteArray("a\0b\0\0\0c\0", 8), Str, QStringLiteral("ab"), false},
        {"dwordAsStr", REG_DWORD, DwordBytes(3), Str, QStringLiteral("dflt"), true},
        {"fourBytes", REG_BINARY, QByteArray(4, '\1'), Float, 9.5, true},
        {"dwordAsFloat", REG_DWORD, DwordBytes(1), Float, 9.5, true},
        {"nineBytes", REG_BINARY, QByteArray(9, '\0'), Date, dflt, true},
        {"binAsStr", REG_BINARY, DoubleBytes(1.0), Str, QStringLiteral("dflt"), true},
        {"binAsInt", REG_BINARY, DoubleBytes(1.0), Int, 77, true},
        {"date", REG_BINARY, DoubleBytes(0.5), Date, QDateTime(QDate(1899, 12, 30), QTime(12, 0)),
         false},
    };
    for (const Case& c : cases)
        SetRaw(QLatin1String(c.name), c.type, c.bytes);
    for (const Case& c : cases) {
        const QString n = QLatin1String(c.name);
        QVariant got;
        switch (c.reader) {
        case Int: got = RegReadInteger(HKEY_CURRENT_USER, kKey, n, 77); break;
        case Bool: got = RegReadBool(HKEY_CURRENT_USER, kKey, n, false); break;
        case Str: got = RegReadString(HKEY_CURRENT_USER, kKey, n, QStringLiteral("dflt")); break;
        case Float: got = RegReadFloat(HKEY_CURRENT_USER, kKey, n, 9.5); break;
        case Date: got = RegReadDateTime(HKEY_CURRENT_USER, kKey, n, dflt); break;
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(Logged(QStringLiteral("Invalid data type for '%1'").arg(n)), c.logged) << c.name;
    }
}

TEST_F(TWFolders, MissingKeysGiveDefaultsAndAreNotCreated)
{
    const QString missing = kKey + QStringLiteral("\\Not\\There");
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, missing, QStringLiteral("x"), 42), 42);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, missing, QStringLiteral("x"), QStringLiteral("d"),
                            true),
              QStringLiteral("d"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
    RegRemoveValue(HKEY_CURRENT_USER, missing, QStringLiteral("x"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));

    // Writing creates the whole path; removing takes only the value.
    ASSERT_TRUE(RegWriteBool(HKEY_CURRENT_USER, QStringLiteral("\\") + missing,
                             QStringLiteral("x"), true));
    EXPECT_TRUE(RegReadBool(HKEY_CURRENT_USER, missing, QStringLiteral("X"), false));
    RegRemoveValue(HKEY_CURRENT_USER, missing, QStringLiteral("X"));
    EXPECT_FALSE(RegReadBool(HKEY_CURRENT_USER, missing, QStringLiteral("x"), false));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, missing));
}

TEST_F(TWFolders, ARefusedWriteIsReportedAndARefusedReadFallsBack)
{
    ASSERT_TRUE(RegWriteInteger(HKEY_CURRENT_USER, kKey, QStringLiteral("Locked"), 9));
    // Only KEY_QUERY_VALUE is left: every write and KEY_READ itself are refused.
    ASSERT_EQ(RegSetKeyAccessMask(HKEY_CURRENT_USER, W(kKey), KEY_QUERY_VALUE), ERROR_SUCCESS);

    SetLastError(0);
    EXPECT_FALSE(RegWriteInteger(HKEY_CURRENT_USER, kKey, QStringLiteral("Locked"), 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Logged(QStringLiteral("Writing \"Locked\" to registry failed (5): Access is denied.")));
    EXPECT_FALSE(RegWriteFloat(HKEY_CURRENT_USER, kKey, QStringLiteral("F"), 1.0));

    // The readers still get the value through the narrower masks.
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, kKey, QStringLiteral("Locked"), 0), 9);
    RegRemoveValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Locked"));
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, kKey, QStringLiteral("Locked"), 0), 9);

    ASSERT_EQ(RegSetKeyAccessMask(HKEY_CURRENT_USER, W(kKey), KEY_ALL_ACCESS), ERROR_SUCCESS);
    SetLastError(123);
    EXPECT_TRUE(RegWriteInteger(HKEY_CURRENT_USER, kKey, QStringLiteral("Locked"), 1));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(TWFolders, AgentVersionComesFromTheMachineHive)
{
    const QString agent = QStringLiteral("Software\\Two Pilots\\Agent");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(agent));
    U_TWFolders_Initialize();
    EXPECT_FALSE(RunningOnWow64);
    EXPECT_EQ(AgentVersion, 4500);
    ASSERT_TRUE(RegWriteInteger(HKEY_LOCAL_MACHINE, agent, QStringLiteral("Version"), 5100, true));
    U_TWFolders_Initialize();
    EXPECT_EQ(AgentVersion, 5100);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(agent));
}

TEST(TWFoldersDates, DaysSince1899)
{
    struct Case {
        QDateTime when;
        double days;
    };
    const std::vector<Case> cases = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(2000, 1, 1), QTime(18, 0)), 36526.75},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
        {QDateTime(QDate(2026, 12, 26), QTime(0, 0, 0, 500)), 46382.0 + 0.5 / 86400.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeToDouble(c.when), c.days) << c.when.toString().toStdString();
        EXPECT_EQ(DoubleToDateTime(c.days), c.when) << c.days;
    }
    EXPECT_FALSE(DoubleToDateTime(std::nan("")).isValid());
    EXPECT_FALSE(DoubleToDateTime(1e300).isValid());
}

TEST(TWFoldersPaths, FoldersFollowTheEnvironment)
{
    const QString root = tw::test::TestHome::root();
    EXPECT_EQ(GetTempDir(), root + QStringLiteral("/tmp/"));
    EXPECT_EQ(GetFontsTempFolder(), root + QStringLiteral("/runtime/TWP_Fonts"));
    EXPECT_EQ(GetAppDataFolder(), root + QStringLiteral("/data/Lumenvale/Tallowick Printer"));
    EXPECT_FALSE(GetAppDataFolder().endsWith(QLatin1Char('/')));
    EXPECT_EQ(GetSystemDir(true), GetSystemDir(false)); // no WOW64 here
    EXPECT_FALSE(GetSystemDir(false).isEmpty());
    EXPECT_FALSE(GetWindowsDir().isEmpty());
}

// Font copies live in a folder of this user only, never in the shared temporary folder: the
// runtime folder, else the cache folder; a folder left open to others is closed, one of another
// user (or a link) is not used at all.
TEST(TWFoldersPaths, TheFontFolderIsPrivate)
{
    const QString root = tw::test::TestHome::root();
    const auto mode = [](const QString& p) {
        struct stat st {};
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString runtimeFonts = root + QStringLiteral("/runtime/TWP_Fonts");
    QDir(runtimeFonts).removeRecursively();
    EXPECT_EQ(GetFontsTempFolder(), runtimeFonts);
    EXPECT_EQ(mode(runtimeFonts), 0700);
    ::chmod(QFile::encodeName(runtimeFonts).constData(), 0755);
    EXPECT_EQ(GetFontsTempFolder(), runtimeFonts);
    EXPECT_EQ(mode(runtimeFonts), 0700);

    // Without a private runtime folder: the cache folder.
    std::optional<tw::test::TEnvGuard> noRuntime;
    noRuntime.emplace("XDG_RUNTIME_DIR", std::nullopt);
    const QString cacheFonts = root + QStringLiteral("/cache/tallowick/TWP_Fonts");
    EXPECT_EQ(GetFontsTempFolder(), cacheFonts);
    EXPECT_EQ(mode(cacheFonts), 0700);
    // Another user's folder, or a link to one, is refused.
    ASSERT_EQ(::chown(QFile::encodeName(cacheFonts).constData(), 65534, 65534), 0);
    EXPECT_TRUE(GetFontsTempFolder().isEmpty());
    QDir(cacheFonts).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/elsewhere"));
    QFile::link(root + QStringLiteral("/elsewhere"), cacheFonts);
    EXPECT_TRUE(GetFontsTempFolder().isEmpty());
    QFile::remove(cacheFonts);
    noRuntime.reset();

    // Only a user's own regular files are fonts to copy or load.
    const QString own = root + QStringLiteral("/tmp/OwnFace");
    const QString planted = root + QStringLiteral("/tmp/PlantedFace");
    for (const QString& f : {own, planted}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("font");
    }
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    EXPECT_TRUE(IsOwnRegularFile(own));
    EXPECT_FALSE(IsOwnRegularFile(planted));
    QFile::link(own, root + QStringLiteral("/tmp/LinkFace"));
    EXPECT_FALSE(IsOwnRegularFile(root + QStringLiteral("/tmp/LinkFace")));
    EXPECT_FALSE(IsOwnRegularFile(root + QStringLiteral("/tmp")));
}

TEST_F(TWFolders, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 50;
    const QString jobs = kKey + QStringLiteral("\\JobList");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &jobs, &failures] {
            for (int i = 0; i < kWrites; ++i) {
                const QString name = QStringLiteral("%1.%2").arg(t).arg(i);
                if (!RegWriteString(HKEY_CURRENT_USER, jobs, name, QStringLiteral("/j/") + name) ||
                    RegReadString(HKEY_CURRENT_USER, jobs, name, {}) != QStringLiteral("/j/") + name)
                    ++failures;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    Key k;
    ASSERT_EQ(k.open(HKEY_CURRENT_USER, jobs, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(k.valueNames().size(), kThreads * kWrites);
}
