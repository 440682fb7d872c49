// The registry layer against a real SQLite store in the test run's private registry folder.
#include "platform/registry/Registry.h"
#include "support/Guards.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <thread>
#include <vector>

using namespace reg;

namespace {

LPCWSTR W(const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); }

// Each test works under its own key, removed first so reruns start clean.
QString freshKey(const char* name)
{
    const QString path = QStringLiteral("Software\\RegTest\\") + QLatin1String(name);
    RegDeleteTreeW(HKEY_CURRENT_USER, W(path));
    return path;
}


} // namespace

TEST(Registry, StoresTheExactBytesOfEachType)
{
    const QString path = freshKey("types");
    Key k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS), ERROR_SUCCESS);

    struct Case {
        const char* name;
        DWORD type;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"sz", REG_SZ, QByteArray("A\0b\0\0\0", 6)},
        {"expand", REG_EXPAND_SZ, SzBytes(QStringLiteral("%TEMP%\\x"))},
        {"dword", REG_DWORD, QByteArray("\x78\x56\x34\x12", 4)},
        {"qword", REG_QWORD, QwordBytes(0x0102030405060708ull)},
        {"binary", REG_BINARY, QByteArray("\x00\xff\x10", 3)},
        {"multi", REG_MULTI_SZ, MultiSzBytes({QStringLiteral("a"), QStringLiteral("bc")})},
        {"empty", REG_BINARY, QByteArray()},
        {"", REG_SZ, SzBytes(QStringLiteral("default value"))},
    };
    for (const Case& c : cases)
        ASSERT_EQ(k.setValue(QLatin1String(c.name), c.type, c.bytes), ERROR_SUCCESS) << c.name;

    // Read back through a second, read-only handle.
    Key r;
    ASSERT_EQ(r.open(HKEY_CURRENT_USER, path, KEY_READ), ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0;
        QByteArray data;
        ASSERT_EQ(r.queryValue(QLatin1String(c.name), type, data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.bytes) << c.name;
    }
    EXPECT_EQ(DwordBytes(0x12345678u), QByteArray("\x78\x56\x34\x12", 4));
    EXPECT_EQ(SzFromBytes(QByteArray("A\0b\0\0\0z\0", 8)), QStringLiteral("Ab"));
    EXPECT_EQ(MultiSzFromBytes(MultiSzBytes({QStringLiteral("a"), QStringLiteral("bc")})),
              QStringList({QStringLiteral("a"), QStringLiteral("bc")}));

    // Buffer rules of the raw call: size probe, too small, exact.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(r.get(), W(QStringLiteral("dword")), nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    BYTE small[2];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(r.get(), W(QStringLiteral("dword")), nullptr, &type, small, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueExW(r.get(), W(QStringLiteral("missing")), nullptr, &type, nullptr,
                               &size),
              ERROR_FILE_NOT_FOUND);
    // A read-only handle cannot write.
    EXPECT_EQ(r.setValue(QStringLiteral("x"), REG_DWORD, DwordBytes(1)), ERROR_ACCESS_DENIED);
}

TEST(Registry, KeysAndNamesIgnoreCaseAndKeepTheirStoredCase)
{
    const QString path = freshKey("Case");
    Key k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, path + QStringLiteral("\\Ärger\\Sub"), KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    ASSERT_EQ(k.setValue(QStringLiteral("EMF: Enabled"), REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);

    Key same;
    ASSERT_EQ(same.open(HKEY_CURRENT_USER,
                        QStringLiteral("\\SOFTWARE\\regtest\\CASE\\äRGER\\\\sub\\"), KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    DWORD type = 0;
    QByteArray data;
    EXPECT_EQ(same.queryValue(QStringLiteral("emf: ENABLED"), type, data), ERROR_SUCCESS);
    // Writing under another case replaces the value and keeps the first spelling.
    ASSERT_EQ(same.setValue(QStringLiteral("EMF: ENABLED"), REG_DWORD, DwordBytes(0)),
              ERROR_SUCCESS);
    EXPECT_EQ(k.valueNames(), QStringList{QStringLiteral("EMF: Enabled")});
    EXPECT_EQ(k.queryValue(QStringLiteral("EMF: Enabled"), type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, DwordBytes(0));

    // Creating under another case opens the existing key.
    DWORD disposition = 0;
    Key again;
    ASSERT_EQ(again.create(HKEY_CURRENT_USER, path + QStringLiteral("\\ÄRGER"), KEY_READ,
                           &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(again.subKeyNames(), QStringList{QStringLiteral("Sub")});
}

TEST(Registry, EnumeratesValuesInWriteOrderAndSubkeysSorted)
{
    const QString path = freshKey("enum");
    Key k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS), ERROR_SUCCESS);
    // Value names like the hand-over's: date-time numbers as text.
    const QStringList names = {QStringLiteral("46382.5123"), QStringLiteral("46382,25"),
                               QStringLiteral("zeta"), QStringLiteral("Alpha")};
    for (const QString& n : names)
        ASSERT_EQ(k.setValue(n, REG_SZ, SzBytes(n)), ERROR_SUCCESS);
    ASSERT_EQ(k.setValue(QStringLiteral("46382.5123"), REG_SZ, SzBytes(QStringLiteral("again"))),
              ERROR_SUCCESS);
    EXPECT_EQ(k.valueNames(), names); // replacing keeps the place

    for (const char* sub : {"b", "C", "a", "B2"}) {
        Key s;
        ASSERT_EQ(s.create(k.get(), QLatin1String(sub), KEY_READ), ERROR_SUCCESS);
    }
    EXPECT_EQ(k.subKeyNames(), QStringList({QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral("B2"), QStringLiteral("C")}));

    // Raw enumeration rules: a name buffer too small, then past the end.
    WCHAR name[4];
    DWORD cch = 4;
    EXPECT_EQ(RegEnumValueW(k.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    WCHAR big[64];
    cch = 64;
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegEnumValueW(k.get(), 2, big, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(QString::fromUtf16(big, cch), QStringLiteral("zeta"));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 10u);
    cch = 64;
    EXPECT_EQ(RegEnumValueW(k.get(), 4, big, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    cch = 64;
    EXPECT_EQ(RegEnumKeyExW(k.get(), 4, big, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    DWORD subKeys = 0, values = 0, maxName = 0;
    EXPECT_EQ(RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               &values, &maxName, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    EXPECT_EQ(values, 4u);
    EXPECT_EQ(maxName, 10u);
}

TEST(Registry, DeletesValuesKeysAndTrees)
{
    const QString path = freshKey("delete");
    Key k;
    ASSERT_EQ(k.create(HKEY_CURRENT_USER, path + QStringLiteral("\\a\\b"), KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    ASSERT_EQ(k.setValue(QStringLiteral("v"), REG_DWORD, DwordBytes(7)), ERROR_SUCCESS);
    EXPECT_EQ(k.deleteValue(QStringLiteral("V")), ERROR_SUCCESS);
    EXPECT_EQ(k.deleteValue(QStringLiteral("v")), ERROR_FILE_NOT_FOUND);

    Key top;
    ASSERT_EQ(top.open(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS), ERROR_SUCCESS);
    // A key with subkeys is not deleted by RegDeleteKey.
    EXPECT_EQ(RegDeleteKeyW(top.get(), W(QStringLiteral("a"))), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(top.get(), W(QStringLiteral("a\\b"))), ERROR_SUCCESS);
    // The handle of a deleted key says so.
    EXPECT_EQ(k.setValue(QStringLiteral("v"), REG_DWORD, DwordBytes(1)), ERROR_KEY_DELETED);

    Key deep;
    ASSERT_EQ(deep.create(top.get(), QStringLiteral("a\\x\\y"), KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(deep.setValue(QStringLiteral("v"), REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    ASSERT_EQ(top.setValue(QStringLiteral("kept"), REG_DWORD, DwordBytes(1)), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(top.get(), W(QStringLiteral("A"))), ERROR_SUCCESS);
    EXPECT_TRUE(top.subKeyNames().isEmpty());
    EXPECT_EQ(top.valueNames(), QStringList{QStringLiteral("kept")});
    // Without a subkey name the key's contents go and the key stays.
    EXPECT_EQ(RegDeleteTreeW(top.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(top.valueNames().isEmpty());
    Key check;
    EXPECT_EQ(check.open(HKEY_CURRENT_USER, path, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(check.open(HKEY_CURRENT_USER, path + QStringLiteral("\\a"), KEY_READ),
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, MachineHiveHasA32BitViewOfSoftware)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(QStringLiteral("Software\\WOW6432Node\\ViewTest")));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(QStringLiteral("Software\\ViewTest")));
    const QString path = QStringLiteral("Software\\ViewTest");

    Key k32;
    ASSERT_EQ(k32.create(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS | KEY_WOW64_32KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(k32.setValue(QStringLiteral("Bits"), REG_DWORD, DwordBytes(32)), ERROR_SUCCESS);
    Key k64;
    ASSERT_EQ(k64.create(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS | KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(k64.setValue(QStringLiteral("Bits"), REG_DWORD, DwordBytes(64)), ERROR_SUCCESS);

    struct Case {
        REGSAM view;
        QString path;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {0, path, DwordBytes(64)}, // a native process's own view is the 64-bit one
        {KEY_WOW64_64KEY, path, DwordBytes(64)},
        {KEY_WOW64_32KEY, path, DwordBytes(32)},
        {0, QStringLiteral("Software\\WOW6432Node\\ViewTest"), DwordBytes(32)},
    };
    for (const Case& c : cases) {
        Key r;
        ASSERT_EQ(r.open(HKEY_LOCAL_MACHINE, c.path, KEY_READ | c.view), ERROR_SUCCESS);
        DWORD type = 0;
        QByteArray data;
        ASSERT_EQ(r.queryValue(QStringLiteral("Bits"), type, data), ERROR_SUCCESS);
        EXPECT_EQ(data, c.expected) << c.view;
    }
    // Through an open handle of Software in the 32-bit view the redirection still applies.
    Key soft;
    ASSERT_EQ(soft.open(HKEY_LOCAL_MACHINE, QStringLiteral("Software"), KEY_READ | KEY_WOW64_32KEY),
              ERROR_SUCCESS);
    Key child;
    ASSERT_EQ(child.open(soft.get(), QStringLiteral("ViewTest"), KEY_READ), ERROR_SUCCESS);
    DWORD type = 0;
    QByteArray data;
    ASSERT_EQ(child.queryValue(QStringLiteral("Bits"), type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, DwordBytes(32));
    // The user hive has no such views.
    Key user;
    ASSERT_EQ(user.create(HKEY_CURRENT_USER, QStringLiteral("Software\\ViewTest"),
                          KEY_ALL_ACCESS | KEY_WOW64_32KEY),
              ERROR_SUCCESS);
    Key userWow;
    EXPECT_EQ(userWow.open(HKEY_CURRENT_USER, QStringLiteral("Software\\WOW6432Node\\ViewTest"),
                           KEY_READ),
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ARestrictedKeyRefusesWiderAccess)
{
    const QString path = freshKey("restricted");
    {
        Key k;
        ASSERT_EQ(k.create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(k.setValue(QStringLiteral("v"), REG_DWORD, DwordBytes(5)), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegSetKeyAccessMask(HKEY_CURRENT_USER, W(path), KEY_QUERY_VALUE), ERROR_SUCCESS);

    struct Case {
        REGSAM sam;
        LONG expected;
    };
    const std::vector<Case> cases = {
        {KEY_READ, ERROR_ACCESS_DENIED},
        {0x20009, ERROR_ACCESS_DENIED},
        {KEY_QUERY_VALUE, ERROR_SUCCESS},
        {KEY_QUERY_VALUE | KEY_WOW64_64KEY, ERROR_SUCCESS},
        {KEY_WRITE, ERROR_ACCESS_DENIED},
        {MAXIMUM_ALLOWED, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        Key k;
        EXPECT_EQ(k.open(HKEY_CURRENT_USER, path, c.sam), c.expected) << std::hex << c.sam;
    }
    Key k;
    ASSERT_EQ(k.open(HKEY_CURRENT_USER, path, MAXIMUM_ALLOWED), ERROR_SUCCESS);
    EXPECT_TRUE(k.valueExists(QStringLiteral("v")));
    EXPECT_EQ(k.setValue(QStringLiteral("v"), REG_DWORD, DwordBytes(1)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, W(path)), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegSetKeyAccessMask(HKEY_CURRENT_USER, W(path), KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, W(path)), ERROR_SUCCESS);
}

TEST(Registry, SeveralProcessesWritingAtOnceLoseNothing)
{
    const QString path = freshKey("JobList");
    constexpr int kProcesses = 8;
    constexpr int kWrites = 40;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int p = 0; p < kProcesses; ++p) {
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(tw::test::binPath(QStringLiteral("tw_test_reg_writer")),
                    {path, QStringLiteral("p%1-").arg(p), QString::number(kWrites)});
        procs.push_back(std::move(proc));
    }
    for (auto& proc : procs) {
        ASSERT_TRUE(proc->waitForStarted(-1)) << proc->errorString().toStdString();
        ASSERT_TRUE(proc->waitForFinished(-1));
        EXPECT_EQ(proc->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc->exitCode(), 0);
    }
    Key k;
    ASSERT_EQ(k.open(HKEY_CURRENT_USER, path, KEY_READ), ERROR_SUCCESS);
    const QStringList names = k.valueNames();
    EXPECT_EQ(names.size(), kProcesses * kWrites);
    QSet<QString> unique(names.begin(), names.end());
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kWrites; ++i) {
            const QString name = QStringLiteral("p%1-%2").arg(p).arg(i);
            ASSERT_TRUE(unique.contains(name)) << name.toStdString();
            DWORD type = 0;
            QByteArray data;
            ASSERT_EQ(k.queryValue(name, type, data), ERROR_SUCCESS);
            EXPECT_EQ(SzFromBytes(data), QStringLiteral("job-") + name);
        }
}

namespace {

struct Notices {
    static inline std::vector<std::pair<StoreNotice, QString>> seen;
    static void record(StoreNotice n, const QString& d) { seen.emplace_back(n, d); }
};

QString userHive()
{
    return qEnvironmentVariable("TALLOWICK_REGISTRY_DIR") + QStringLiteral("/user.db");
}

LONG writeSz(const QString& key, const QString& name, const QString& text)
{
    Key k;
    LONG rc = k.create(HKEY_CURRENT_USER, key, KEY_WRITE);
    return rc == ERROR_SUCCESS ? k.setValue(name, REG_SZ, SzBytes(text)) : rc;
}

QString readSz(const QString& key, const QString& name)
{
    Key k;
    if (k.open(HKEY_CURRENT_USER, key, KEY_READ) != ERROR_SUCCESS)
        return QStringLiteral("<none>");
    DWORD type = 0;
    QByteArray data;
    return k.queryValue(name, type, data) == ERROR_SUCCESS ? SzFromBytes(data)
                                                           : QStringLiteral("<none>");
}

// Puts `bytes` in place of the user's hive as a new file (a new inode, as a copy from elsewhere
// or a crash's leftovers would be), so the next call opens it.
void replaceHive(const QByteArray& bytes)
{
    const QString tmp = userHive() + QStringLiteral(".new");
    QFile f(tmp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(userHive()).constData()), 0);
}

} // namespace

// A damaged hive (random bytes, a truncated file) is set aside under a dated name and a fresh
// one takes its place: settings are saved again, and the notice names the kept file once.
TEST(Registry, ADamagedHiveIsSetAsideAndAFreshOneStarted)
{
    const QString path = freshKey("Damaged");
    ASSERT_EQ(writeSz(path, QStringLiteral("Before"), QStringLiteral("kept")), ERROR_SUCCESS);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(writeSz(path, QStringLiteral("Filler%1").arg(i), QString(200, QLatin1Char('x'))),
                  ERROR_SUCCESS);
    QFile hive(userHive());
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QByteArray good = hive.readAll();
    hive.close();
    ASSERT_GT(good.size(), 8192);

    QByteArray random(20000, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"random bytes", random}, {"truncated", good.left(good.size() / 2 + 100)}};
    SetStoreNoticeHandler(&Notices::record);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notices::seen.clear();
        replaceHive(c.bytes);
        EXPECT_EQ(readSz(path, QStringLiteral("Before")), QStringLiteral("<none>"));
        ASSERT_EQ(Notices::seen.size(), 1u);
        EXPECT_EQ(Notices::seen[0].first, StoreNotice::SetAside);
        const QString aside = Notices::seen[0].second;
        EXPECT_TRUE(aside.startsWith(userHive() + QStringLiteral(".damaged-"))) << aside.toStdString();
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes); // nothing of it is lost
        kept.close();
        QFile::remove(aside);
        // The fresh hive saves and reads again, and nothing more is told.
        EXPECT_EQ(writeSz(path, QStringLiteral("After"), QStringLiteral("saved")), ERROR_SUCCESS);
        EXPECT_EQ(readSz(path, QStringLiteral("After")), QStringLiteral("saved"));
        EXPECT_EQ(Notices::seen.size(), 1u);
    }
    SetStoreNoticeHandler(nullptr);
}

// A hive another process keeps locked is waited for once; then calls give up at once (the
// caller runs on its defaults) until the lock is gone, and the notices say so.
TEST(Registry, ALockedHiveIsWaitedForOnceThenSkippedUntilFree)
{
    const QString path = freshKey("Locked");
    ASSERT_EQ(writeSz(path, QStringLiteral("Value"), QStringLiteral("stored")), ERROR_SUCCESS);
    const tw::test::TEnvGuard wait("TALLOWICK_REGISTRY_WAIT_MS", QByteArray("300"));
    const tw::test::THookGuard notices(&SetStoreNoticeHandler, &Notices::record);
    Notices::seen.clear();

    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QStringLiteral("sqlite3"), {userHive()});
    ASSERT_TRUE(holder.waitForStarted(10000)) << holder.errorString().toStdString();
    holder.write("BEGIN EXCLUSIVE;\nSELECT 'locked', count(*) FROM keys;\n");
    QByteArray out;
    while (!out.contains("locked") && holder.waitForReadyRead(10000))
        out += holder.readAll();
    ASSERT_TRUE(out.contains("locked")) << out.toStdString();

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(readSz(path, QStringLiteral("Value")), QStringLiteral("<none>")) << i;
        EXPECT_NE(writeSz(path, QStringLiteral("Other"), QStringLiteral("x")), ERROR_SUCCESS) << i;
    }
    ASSERT_FALSE(Notices::seen.empty());
    EXPECT_EQ(Notices::seen[0].first, StoreNotice::Busy);
    EXPECT_EQ(Notices::seen.size(), 1u); // told once, not for every call

    holder.write("COMMIT;\n.quit\n");
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(readSz(path, QStringLiteral("Value")), QStringLiteral("stored"));
    ASSERT_EQ(Notices::seen.size(), 2u);
    EXPECT_EQ(Notices::seen[1].first, StoreNotice::Available);
    EXPECT_EQ(writeSz(path, QStringLiteral("Other"), QStringLiteral("x")), ERROR_SUCCESS);
}

// A thread's first writable connection must not take away the locks another thread's
// connection holds on the hive (closing any descriptor of the file drops the process's record
// locks): while one connection holds the hive, another process still cannot write.
TEST(Registry, AThreadsFirstConnectionKeepsTheOthersLocks)
{
    const QString path = freshKey("Locks");
    const auto write = [&](const QString& AName) {
        Key k;
        LONG rc = k.create(HKEY_CURRENT_USER, path, KEY_WRITE);
        return rc == ERROR_SUCCESS ? k.setValue(AName, REG_SZ, SzBytes(AName)) : rc;
    };
    ASSERT_EQ(write(QStringLiteral("seed")), ERROR_SUCCESS);
    const QString hive = qEnvironmentVariable("TALLOWICK_REGISTRY_DIR") + QStringLiteral("/user.db");
    ASSERT_TRUE(QFileInfo::exists(hive)) << hive.toStdString();
    tw::test::TEnvGuard wait("TALLOWICK_REGISTRY_WAIT_MS", "200");

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(hive).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A new thread opens its own writable connection (its write waits and gives up).
    std::thread([&] { write(QStringLiteral("t")); }).join();

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(tw::test::binPath(QStringLiteral("tw_test_reg_writer")), {path, QStringLiteral("x"), QStringLiteral("1")});
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_NE(other.exitCode(), 0) << "another process wrote while the hive was held";
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}
