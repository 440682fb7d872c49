// The shell layer as other processes see it: mutexes and atoms shared between processes,
// deletion that never follows links, GUIDs, the program's version.
#include "platform/shell/Shell.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QString probe() { return tw::test::binPath("tw-shell-probe"); }

// Starts a probe and returns it once it printed its first line.
std::unique_ptr<QProcess> startProbe(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->start(probe(), args);
    EXPECT_TRUE(p->waitForStarted(10000)) << probe().toStdString();
    return p;
}

QString firstLine(QProcess& p)
{
    while (!p.canReadLine() && p.state() == QProcess::Running)
        p.waitForReadyRead(30000);
    return QString::fromLocal8Bit(p.readLine()).trimmed();
}

void finish(QProcess& p)
{
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
}

} // namespace

TEST(Shell, MutexExistsWhileAnyHolderLivesAndIsFreedWhenItDies)
{
    const QString name = QStringLiteral("tw-test-mutex-dies");
    auto holder = startProbe({"mutex", name});
    ASSERT_EQ(firstLine(*holder), "created");

    auto second = startProbe({"mutex", name});
    EXPECT_EQ(firstLine(*second), "exists");
    finish(*second);

    // In this process as well: a second handle of a held name reports the earlier instance.
    shell::HANDLE h = shell::CreateMutex(name);
    ASSERT_NE(h, shell::INVALID_HANDLE_VALUE);
    EXPECT_EQ(shell::GetLastError(), shell::ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(shell::CloseHandle(h));

    // Killed, not closed: the kernel must give the name back.
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(30000));
    h = shell::CreateMutex(name);
    ASSERT_NE(h, shell::INVALID_HANDLE_VALUE);
    EXPECT_EQ(shell::GetLastError(), shell::ERROR_SUCCESS);
    EXPECT_TRUE(shell::CloseHandle(h));
    EXPECT_FALSE(shell::CloseHandle(h));
}

TEST(Shell, ExactlyOneOfManySimultaneousStartsCreatesTheMutex)
{
    const QString name = QStringLiteral("tw-test-mutex-race");
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < 8; ++i) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(probe(), {"mutex", name});
    }
    int created = 0, exists = 0;
    for (auto& p : procs) {
        ASSERT_TRUE(p->waitForStarted(10000));
        const QString line = firstLine(*p);
        created += line == "created";
        exists += line == "exists";
    }
    for (auto& p : procs)
        finish(*p);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(exists, 7);
}

TEST(Shell, AtomReferenceCountIsSharedAndNeverBelowZero)
{
    const QString name = QStringLiteral("TW_Test_Atom");
    ASSERT_EQ(shell::GlobalFindAtom(name), 0);

    std::vector<std::unique_ptr<QProcess>> adders;
    for (int i = 0; i < 6; ++i) {
        adders.push_back(std::make_unique<QProcess>());
        adders.back()->start(probe(), {"atom-add", name});
    }
    QSet<QString> numbers;
    for (auto& p : adders) {
        ASSERT_TRUE(p->waitForFinished(30000));
        numbers.insert(QString::fromLocal8Bit(p->readAll()).trimmed());
    }
    ASSERT_EQ(numbers.size(), 1); // one atom, whoever added it
    const shell::ATOM atom = shell::GlobalFindAtom(name.toLower()); // names ignore case
    EXPECT_EQ(QString::number(atom), *numbers.begin());
    EXPECT_GE(atom, 0xC000);
    EXPECT_EQ(shell::GlobalAtomReferenceCount(name), 6);

    std::vector<std::unique_ptr<QProcess>> deleters;
    for (int i = 0; i < 8; ++i) {
        deleters.push_back(std::make_unique<QProcess>());
        deleters.back()->start(probe(), {"atom-delete", name});
    }
    int ok = 0, fail = 0;
    for (auto& p : deleters) {
        ASSERT_TRUE(p->waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(p->readAll()).trimmed();
        ok += out == "ok";
        fail += out == "fail";
    }
    EXPECT_EQ(ok, 6);
    EXPECT_EQ(fail, 2);
    EXPECT_EQ(shell::GlobalAtomReferenceCount(name), 0);
    EXPECT_EQ(shell::GlobalFindAtom(name), 0);
    EXPECT_EQ(shell::GlobalDeleteAtom(atom), atom); // nothing left to delete
    EXPECT_EQ(shell::GlobalAtomReferenceCount(name), 0);

    // A fresh add starts again at one.
    EXPECT_NE(shell::GlobalAddAtom(name), 0);
    EXPECT_EQ(shell::GlobalAtomReferenceCount(name), 1);
    EXPECT_EQ(shell::GlobalDeleteAtom(shell::GlobalFindAtom(name)), 0);
}

TEST(Shell, RuntimeFolderIsPrivateAndNamesMapToOneFileEach)
{
    const QString dir = shell::RuntimeDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"LUME_TallowickPrinter", "LUME_TallowickPrinter"},
        {"Local\\a/b", "Local%5Ca%2Fb"},
        {"..", "%.."},
        {"a%b", "a%25b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::RuntimeFileName(c.name), dir + '/' + c.file) << c.name;
}

TEST(Shell, DeletingAFolderRemovesItsLinksButNotWhatTheyPointTo)
{
    QTemporaryDir root;
    const QString outside = root.filePath("outside");
    QDir().mkpath(outside);
    QFile keep(outside + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    keep.close();
    const QString victim = root.filePath("victim");
    QDir().mkpath(victim + "/sub");
    QFile f(victim + "/sub/a.emf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::link(outside, victim + "/sub/link"));

    EXPECT_EQ(shell::DeleteFileOperation(victim, false), shell::ERROR_SUCCESS);
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_EQ(shell::DeleteFileOperation(victim, false), shell::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(shell::DeleteFileOperation(QString(), false), shell::ERROR_INVALID_PARAMETER);
}

TEST(Shell, GuidsAreRandomVersion4InRegistryForm)
{
    shell::GUID a, b;
    ASSERT_TRUE(shell::CoCreateGuid(a));
    ASSERT_TRUE(shell::CoCreateGuid(b));
    const QString sa = shell::GuidToString(a);
    EXPECT_NE(sa, shell::GuidToString(b));
    static const QRegularExpression form(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(form.match(sa).hasMatch()) << sa.toStdString();
}

TEST(Shell, OnlyTheProgramItselfHasAVersion)
{
    QString v = "unchanged";
    EXPECT_TRUE(shell::GetFileVersion(QString(), v));
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(v).hasMatch())
        << v.toStdString();
    QString self;
    EXPECT_TRUE(shell::GetFileVersion(shell::GetModuleFileName(), self));
    EXPECT_EQ(self, v);
    QString other = "unchanged";
    EXPECT_FALSE(shell::GetFileVersion("/bin/sh", other));
    EXPECT_EQ(other, "unchanged");
}

TEST(Shell, ProcessListHoldsThisProgram)
{
    const QString me = QFileInfo(shell::GetModuleFileName()).fileName();
    bool found = false;
    for (const shell::ProcessEntry& p : shell::EnumProcesses())
        found = found || (p.Pid == QCoreApplication::applicationPid() && p.ExeFile == me);
    EXPECT_TRUE(found);
}
