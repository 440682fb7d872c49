// twp-reg, the registry editor, run as a program against the test run's registry.
#include "platform/registry/Registry.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

using namespace reg;

namespace {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome twpReg(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(tw::test::binPath(QStringLiteral("twp-reg")), args);
    Outcome r;
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray stored(HKEY root, const QString& path, const QString& name, DWORD* type,
                  REGSAM view = 0)
{
    Key k;
    QByteArray data;
    if (k.open(root, path, KEY_READ | view) != ERROR_SUCCESS ||
        k.queryValue(name, *type, data) != ERROR_SUCCESS)
        *type = 0xFFFF;
    return data;
}

const QString kPath = QStringLiteral("Software\\Lumenvale\\TallowickPrinter\\ToolTest");
const QString kKey = QStringLiteral("HKCU\\") + kPath;

} // namespace

TEST(TwpReg, AddStoresEachTypeAsTheRegistryDoes)
{
    twpReg({QStringLiteral("delete"), kKey, QStringLiteral("/f")});
    struct Case {
        const char* name;
        const char* type;
        const char* data;
        DWORD storedType;
        QByteArray bytes;
        const char* shown; // the query line's data
    };
    const std::vector<Case> cases = {
        {"Currency", "REG_SZ", "€ EUR", REG_SZ, SzBytes(QStringLiteral("€ EUR")), "€ EUR"},
        {"EMF: Enabled", "REG_DWORD", "1", REG_DWORD, DwordBytes(1), "0x1"},
        {"Max", "REG_DWORD", "0xffffffff", REG_DWORD, DwordBytes(0xFFFFFFFFu), "0xffffffff"},
        {"Big", "REG_QWORD", "0x0102030405060708", REG_QWORD, QwordBytes(0x0102030405060708ull),
         "0x102030405060708"},
        {"CostPerPage", "REG_BINARY", "9a9999999999b93f", REG_BINARY,
         QByteArray::fromHex("9a9999999999b93f"), "9A9999999999B93F"},
        {"Path", "REG_EXPAND_SZ", "%HOME%\\x", REG_EXPAND_SZ, SzBytes(QStringLiteral("%HOME%\\x")),
         "%HOME%\\x"},
        {"List", "REG_MULTI_SZ", "a\\0b", REG_MULTI_SZ,
         MultiSzBytes({QStringLiteral("a"), QStringLiteral("b")}), "a\\0b"},
    };
    for (const Case& c : cases) {
        const Outcome r = twpReg({QStringLiteral("add"), kKey, QStringLiteral("/v"),
                              QString::fromUtf8(c.name), QStringLiteral("/t"),
                              QLatin1String(c.type), QStringLiteral("/d"),
                              QString::fromUtf8(c.data)});
        ASSERT_EQ(r.code, 0) << c.name << r.err.toStdString();
        DWORD type = 0;
        EXPECT_EQ(stored(HKEY_CURRENT_USER, kPath, QString::fromUtf8(c.name), &type), c.bytes)
            << c.name;
        EXPECT_EQ(type, c.storedType) << c.name;
        const Outcome q = twpReg({QStringLiteral("query"), kKey.toLower(), QStringLiteral("/v"),
                              QString::fromUtf8(c.name).toUpper()});
        ASSERT_EQ(q.code, 0) << c.name;
        EXPECT_TRUE(q.out.contains(QStringLiteral("    %1    %2    %3\n")
                                       .arg(QString::fromUtf8(c.name), QLatin1String(c.type),
                                            QString::fromUtf8(c.shown))))
            << q.out.toStdString();
    }

    // The whole key exported as text.
    const QString file = tw::test::TestHome::root() + QStringLiteral("/tmp/export.reg");
    QFile::remove(file);
    ASSERT_EQ(twpReg({QStringLiteral("export"), kKey, file}).code, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\n")));
    for (const char* line :
         {"[HKEY_CURRENT_USER\\Software\\Lumenvale\\TallowickPrinter\\ToolTest]\n",
          "\"Currency\"=\"€ EUR\"\n", "\"EMF: Enabled\"=dword:00000001\n",
          "\"CostPerPage\"=hex:9a,99,99,99,99,99,b9,3f\n",
          "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << text.toStdString();
    // An existing file is not overwritten without /y.
    EXPECT_EQ(twpReg({QStringLiteral("export"), kKey, file}).code, 1);
    // The key may hold the stored cloud tokens: the export is the user's alone, also when it
    // replaces a file that others could read.
    EXPECT_EQ(QFile::permissions(file) & 0x0FFF, QFile::ReadUser | QFile::WriteUser);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOther | QFile::ReadGroup));
    EXPECT_EQ(twpReg({QStringLiteral("export"), kKey, file, QStringLiteral("/y")}).code, 0);
    EXPECT_EQ(QFile::permissions(file) & 0x0FFF, QFile::ReadUser | QFile::WriteUser);
}

TEST(TwpReg, RefusesBadInputAndKeepsWhatIsStored)
{
    ASSERT_EQ(twpReg({QStringLiteral("add"), kKey, QStringLiteral("/v"), QStringLiteral("Keep"),
                      QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                      QStringLiteral("7"), QStringLiteral("/f")})
                  .code,
              0);
    const std::vector<QStringList> bad = {
        {QStringLiteral("add"), kKey, QStringLiteral("/v"), QStringLiteral("Keep"),
         QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
         QStringLiteral("8")}, // exists, no /f
        {QStringLiteral("add"), kKey, QStringLiteral("/v"), QStringLiteral("Keep"),
         QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
         QStringLiteral("0x100000000"), QStringLiteral("/f")},
        {QStringLiteral("add"), kKey, QStringLiteral("/v"), QStringLiteral("Keep"),
         QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
         QStringLiteral("-1"), QStringLiteral("/f")},
        {QStringLiteral("add"), kKey, QStringLiteral("/v"), QStringLiteral("Keep"),
         QStringLiteral("/t"), QStringLiteral("REG_BINARY"), QStringLiteral("/d"),
         QStringLiteral("abc"), QStringLiteral("/f")},
        {QStringLiteral("add"), kKey, QStringLiteral("/v"), QStringLiteral("Keep"),
         QStringLiteral("/t"), QStringLiteral("REG_FOO"), QStringLiteral("/f")},
        {QStringLiteral("add"), QStringLiteral("HKXX\\Software"), QStringLiteral("/v"),
         QStringLiteral("x")},
        {QStringLiteral("query"), kKey, QStringLiteral("/v"), QStringLiteral("Missing")},
        {QStringLiteral("query"), kKey + QStringLiteral("\\Missing")},
        {QStringLiteral("delete"), kKey, QStringLiteral("/v"), QStringLiteral("Keep")}, // no /f
        {QStringLiteral("delete"), kKey, QStringLiteral("/v"), QStringLiteral("Missing"),
         QStringLiteral("/f")},
        {QStringLiteral("frobnicate"), kKey},
        {},
    };
    for (const QStringList& args : bad) {
        const Outcome r = twpReg(args);
        EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    DWORD type = 0;
    EXPECT_EQ(stored(HKEY_CURRENT_USER, kPath, QStringLiteral("Keep"), &type), DwordBytes(7));

    ASSERT_EQ(twpReg({QStringLiteral("delete"), kKey, QStringLiteral("/v"), QStringLiteral("keep"),
                      QStringLiteral("/f")})
                  .code,
              0);
    EXPECT_EQ(stored(HKEY_CURRENT_USER, kPath, QStringLiteral("Keep"), &type), QByteArray());
    EXPECT_EQ(type, 0xFFFFu);
    ASSERT_EQ(twpReg({QStringLiteral("delete"), kKey, QStringLiteral("/f")}).code, 0);
    EXPECT_EQ(twpReg({QStringLiteral("query"), kKey}).code, 1);
}

TEST(TwpReg, ViewsAndAMachineHiveThatCannotBeWritten)
{
    const QString machine = QStringLiteral("HKLM\\Software\\Lumenvale\\TallowickPrinter");
    ASSERT_EQ(twpReg({QStringLiteral("add"), machine, QStringLiteral("/v"), QStringLiteral("Bits"),
                      QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"),
                      QStringLiteral("32"), QStringLiteral("/f"), QStringLiteral("/reg:32")})
                  .code,
              0);
    DWORD type = 0;
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE,
                     QStringLiteral("Software\\WOW6432Node\\Lumenvale\\TallowickPrinter"),
                     QStringLiteral("Bits"), &type),
              DwordBytes(32));
    EXPECT_EQ(twpReg({QStringLiteral("query"), machine, QStringLiteral("/v"), QStringLiteral("Bits"),
                      QStringLiteral("/reg:64")})
                  .code,
              1);

    // A registry folder that cannot be made: reads find nothing, writes are refused cleanly.
    const QString blocker = tw::test::TestHome::root() + QStringLiteral("/tmp/not-a-folder");
    QFile b(blocker);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLOWICK_REGISTRY_DIR"), blocker + QStringLiteral("/registry"));
    const Outcome add = twpReg({QStringLiteral("add"), machine, QStringLiteral("/v"),
                            QStringLiteral("x"), QStringLiteral("/d"), QStringLiteral("y")},
                           env);
    EXPECT_EQ(add.code, 1);
    EXPECT_TRUE(add.err.contains(QStringLiteral("Access is denied."))) << add.err.toStdString();
    const Outcome query = twpReg({QStringLiteral("query"), machine}, env);
    EXPECT_EQ(query.code, 1);
    EXPECT_TRUE(query.err.contains(QStringLiteral("unable to find"))) << query.err.toStdString();
}
