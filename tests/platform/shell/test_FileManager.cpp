// "Show in folder" against a private session bus (dbus-daemon) with a stand-in file manager:
// the file manager gets the file's address; a refusal, or no file manager at all, opens the
// folder instead.
#include "platform/shell/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// The file manager's interface as desktops offer it; records the calls.
class TFakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> Calls;
    bool Refuse = false;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId, const QDBusMessage& msg)
    {
        Q_UNUSED(startupId);
        Calls << uris;
        if (Refuse) {
            msg.setDelayedReply(true);
            QDBusConnection(QStringLiteral("fake-fm"))
                .send(msg.createErrorReply(QDBusError::Failed, "cannot show"));
        }
    }
};

class FileManagerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        busDir = new QTemporaryDir;
        daemon = new QProcess;
        daemon->start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                      "--address=unix:path=" + busDir->filePath("bus")});
        ASSERT_TRUE(daemon->waitForStarted()) << "dbus-daemon cannot be started";
        QElapsedTimer t;
        t.start();
        while (!daemon->canReadLine() && t.elapsed() < 30000)
            daemon->waitForReadyRead(1000);
        address = QString::fromUtf8(daemon->readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        // Before the program's first use of the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus("fake-fm");
        daemon->terminate();
        daemon->waitForFinished();
        delete daemon;
        delete busDir;
    }

    /// Registers (or, with AService false, only connects) the stand-in file manager.
    QDBusConnection fakeBus(bool AService)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-fm");
        EXPECT_TRUE(bus.isConnected());
        bus.unregisterService("org.freedesktop.FileManager1");
        bus.unregisterObject("/org/freedesktop/FileManager1");
        if (AService) {
            EXPECT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fm,
                                           QDBusConnection::ExportAllSlots));
            EXPECT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
        }
        return bus;
    }

    template <typename F>
    static bool waitFor(F condition)
    {
        QElapsedTimer t;
        t.start();
        while (!condition() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }

    static inline QTemporaryDir* busDir = nullptr;
    static inline QProcess* daemon = nullptr;
    static inline QString address;
    TFakeFileManager fm;
};

TEST_F(FileManagerTest, FileManagerShowsTheFileOrTheFolderOpens)
{
    struct Case {
        const char* name;
        bool service, refuse;
        bool shown, folderOpened;
    };
    const Case cases[] = {
        {"file manager shows it", true, false, true, false},
        {"file manager refuses", true, true, true, true},
        {"no file manager", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeBus(c.service);
        fm.Calls.clear();
        fm.Refuse = c.refuse;
        QStringList opened;
        ASSERT_TRUE(shell::ShowItemInFolder("/home/user/My Documents/report #1.pdf",
                                            [&](const QString& folder) {
                                                opened << folder;
                                                return true;
                                            }));
        ASSERT_TRUE(waitFor([&] { return !fm.Calls.isEmpty() || !opened.isEmpty(); }));
        if (c.shown) {
            ASSERT_TRUE(waitFor([&] { return !fm.Calls.isEmpty(); }));
        }
        if (c.folderOpened) {
            ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
        }
        // Whatever else arrives would be here by now.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(fm.Calls.size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(fm.Calls[0],
                      QStringList{"file:///home/user/My%20Documents/report%20%231.pdf"});
        }
        EXPECT_EQ(opened, c.folderOpened ? QStringList{"/home/user/My Documents"} : QStringList{});
    }
}

} // namespace

#include "test_FileManager.moc"
