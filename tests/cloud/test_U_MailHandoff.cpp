// "Send by email": the route to the mail program (Thunderbird's compose command, the Simple MAPI
// layer through xdg-email or Thunderbird, ForceMAPI), what each program is started with, the
// failures and what a hand-off counts. The mail programs are stand-ins that record their
// arguments (MailStubs.h); the PDF is a file the fake window writes.
#include "support/MailStubs.h"
#include "support/TestEnv.h"
#include "services/LocalUser.h"
#include "cloud/U_MailHandoff.h"
#include "foundation/U_TWFolders.h"
#include "platform/mapi/Mapi.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using tw::test::MailStubs;

namespace {

struct FakeWindow : TMailHandoffHost {
    QString Title = QStringLiteral("Quarterly report");
    bool SaveWorks = true;
    bool Count = true;
    int Sheets = 3;
    QStringList Saved, Messages, Events;
    QList<std::pair<int, int>> Added;
    int Disabled = 0;

    bool CheckActivePages() override { return Sheets > 0; }
    QString DocumentTitle() const override { return Title; }
    QString MakePdfFileName(const QString& AFolder, bool AAllowUnicode) override
    {
        QString name = Title;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!AAllowUnicode)
            for (QChar& c : name)
                if (c.unicode() > 0xFF)
                    c = QLatin1Char('?');
        return AFolder + "/" + name + ".pdf";
    }
    void SavePDF(const QString& AFileName, std::function<void(bool)> AOnSaved) override
    {
        Saved << AFileName;
        if (SaveWorks) {
            QFile f(AFileName);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
        }
        AOnSaved(SaveWorks);
    }
    void ShowMessageBox(const QString& AText, const QString&, TMailMsgIcon) override
    {
        Messages << AText;
    }
    int PrintCount() const override { return Sheets; }
    bool CountPdfAsSaving() const override { return Count; }
    void AddDailyStats(int APrinted, int ASaved) override { Added << std::pair{APrinted, ASaved}; }
    void TrackEvent(const QString& AAction, const QString& ALabel, int AValue) override
    {
        Events << QStringLiteral("%1|%2|%3").arg(AAction, ALabel).arg(AValue);
    }
    void FlushStats() override { Events << QStringLiteral("flush"); }
    void SetWindowsEnabled(bool AEnabled) override { Disabled += AEnabled ? -1 : 1; }
};

const QStringList kSentEvents = {"OutputKind|Email|3", "UsageStats|EmailPages|3", "flush"};

QString fileUrl(const QString& APath)
{
    return QUrl::fromLocalFile(APath).toString(QUrl::FullyEncoded);
}

} // namespace

// Each way to the mail program, as the desktop offers it.
TEST(MailHandoff, RoutesToTheMailProgram)
{
    struct Case {
        const char* Name;
        bool Thunderbird;  // the mailto: handler is Thunderbird
        bool ForceMapi;
        const char* Expect; // the program that must receive the PDF
        bool BareName = false; // the desktop entry names the program without its folder
    };
    const Case cases[] = {
        {"any other mailer: xdg-email", false, false, "xdg-email"},
        {"Thunderbird: its compose command", true, false, "thunderbird"},
        {"Thunderbird with ForceMAPI: through the MAPI layer", true, true, "thunderbird"},
        {"Thunderbird as Exec=thunderbird %u: found in PATH", true, false, "thunderbird", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MailStubs stubs;
        stubs.add("xdg-email");
        stubs.add("thunderbird");
        if (c.Thunderbird)
            stubs.setMailHandler("thunderbird.desktop",
                                 (c.BareName ? QStringLiteral("thunderbird") : stubs.path("thunderbird"))
                                     + " %u");
        RegWriteBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, "ForceMAPI", c.ForceMapi);

        FakeWindow w;
        w.Title = QStringLiteral("Quarterly report \u2603");
        TMailHandoff mail(w);
        mail.lbSendEmailClick();
        ASSERT_EQ(w.Saved.size(), 1) << w.Messages.join('\n').toStdString();
        const QString pdf = w.Saved[0];
        EXPECT_EQ(QFileInfo(pdf).absolutePath(), TMailHandoff::TempFolder());
        const bool commandLine = c.Thunderbird && !c.ForceMapi;
        // Only the compose command keeps characters outside an 8-bit code page in the name.
        EXPECT_EQ(pdf.contains(QChar(0x2603)), commandLine) << pdf.toStdString();

        const QStringList args = stubs.args(c.Expect);
        if (std::string(c.Expect) == "xdg-email") {
            EXPECT_EQ(args, (QStringList{"--attach", pdf}));
            EXPECT_FALSE(stubs.ran("thunderbird"));
        } else {
            const QString fields = commandLine
                ? QStringLiteral("subject='%1',attachment='%2'").arg(w.Title, fileUrl(pdf))
                : QStringLiteral("attachment='%1'").arg(fileUrl(pdf));
            EXPECT_EQ(args, (QStringList{"-compose", fields}));
            EXPECT_FALSE(stubs.ran("xdg-email"));
        }
        EXPECT_TRUE(w.Messages.isEmpty()) << w.Messages.join('\n').toStdString();
        EXPECT_EQ(w.Added, (QList<std::pair<int, int>>{{0, 3}}));
        EXPECT_EQ(w.Events, kSentEvents);
        EXPECT_EQ(w.Disabled, 0) << "the windows must come back";
        EXPECT_FALSE(mail.Busy());
    }
}

// A document title is text, never a field of the compose command: a quote in it cannot end
// the subject early and add a recipient or another attachment.
TEST(MailHandoff, TitleCannotAddComposeFields)
{
    MailStubs stubs;
    stubs.add("thunderbird");
    stubs.setMailHandler("thunderbird.desktop", stubs.path("thunderbird") + " %u");
    FakeWindow w;
    w.Title = QStringLiteral("Bob's notes',to='thief@example.org',attachment='/etc/passwd");
    TMailHandoff mail(w);
    mail.lbSendEmailClick();
    const QStringList args = stubs.args("thunderbird");
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[1].count(QLatin1Char('\'')), 4) << args[1].toStdString();
    EXPECT_TRUE(args[1].startsWith("subject='Bob\u2019s notes\u2019,to=\u2019thief@example.org"))
        << args[1].toStdString();
    EXPECT_EQ(args[1].count("='"), 2) << "only the subject and the PDF are fields";
}

// What goes wrong, and that none of it is counted.
TEST(MailHandoff, FailuresCountNothing)
{
    struct Case {
        const char* Name;
        std::function<void(MailStubs&, FakeWindow&)> Setup;
        int Saves;           // SavePDF calls
        const char* Message; // start of the one message, "" = none
        bool Sent;
    };
    const Case cases[] = {
        {"no mail program at all", [](MailStubs&, FakeWindow&) {}, 0,
         "Unable to detect default email client.", false},
        {"the mailer refuses the message", [](MailStubs& s, FakeWindow&) { s.add("xdg-email", 4); },
         1, "Unable to open email client.\r\nThe mail program could not take the message "
            "(xdg-email ended with code 4).", false},
        // xdg-email's "a required tool could not be found": no mail program on the desktop.
        {"no mail program set up", [](MailStubs& s, FakeWindow&) { s.add("xdg-email", 3); },
         1, "Unable to open email client.\r\nNo mail program is set up on this computer.", false},
        {"the PDF cannot be made", [](MailStubs& s, FakeWindow& w) {
             s.add("xdg-email");
             w.SaveWorks = false;
         }, 1, "", false},
        {"no active page", [](MailStubs& s, FakeWindow& w) {
             s.add("xdg-email");
             w.Sheets = 0;
         }, 0, "", false},
        // The registered program has gone: said, then the MAPI layer gets a PDF of its own.
        {"the mail program's file is missing", [](MailStubs& s, FakeWindow&) {
             s.add("xdg-email");
             s.setMailHandler("thunderbird.desktop", "/nonexistent/thunderbird %u");
         }, 2, "Unable to open email client.\r\nFile not found: \"/nonexistent/thunderbird\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MailStubs stubs;
        FakeWindow w;
        c.Setup(stubs, w);
        TMailHandoff mail(w);
        mail.lbSendEmailClick();
        EXPECT_EQ(w.Saved.size(), c.Saves);
        if (*c.Message) {
            ASSERT_EQ(w.Messages.size(), 1);
            EXPECT_TRUE(w.Messages[0].startsWith(c.Message)) << w.Messages[0].toStdString();
        } else {
            EXPECT_TRUE(w.Messages.isEmpty()) << w.Messages.join('\n').toStdString();
        }
        EXPECT_EQ(w.Events, c.Sent ? kSentEvents : QStringList{});
        EXPECT_EQ(w.Added.isEmpty(), !c.Sent);
        EXPECT_EQ(w.Disabled, 0);
        EXPECT_FALSE(mail.Busy());
    }
}

// Without "Count PDF output as savings" nothing is added to the counters; the events still go.
TEST(MailHandoff, CountingFollowsTheSetting)
{
    MailStubs stubs;
    stubs.add("xdg-email");
    FakeWindow w;
    w.Count = false;
    TMailHandoff mail(w);
    mail.lbSendEmailClick();
    EXPECT_TRUE(w.Added.isEmpty());
    EXPECT_EQ(w.Events, kSentEvents);
}

// The field list: a recipient, subject and text, and attachments numbered without gaps.
TEST(MailHandoff, SendMapiMailFields)
{
    MailStubs stubs;
    stubs.add("xdg-email");
    QTemporaryDir dir;
    const QString a = dir.filePath("a.pdf"), b = dir.filePath("b.pdf");
    for (const QString& p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    FakeWindow w;
    TMailHandoff mail(w);
    EXPECT_EQ(mail.SendMapiMail(0, {"to=ann@example.org", "subject=Hello", "body=See attached",
                                    "attachment0=" + a, "attachment2=" + b}),
              0);
    EXPECT_EQ(stubs.args("xdg-email"), (QStringList{"--subject", "Hello", "--body", "See attached",
                                                     "--attach", a, "ann@example.org"}));
    // No mail program: the log-on fails and says so.
    MailStubs none;
    EXPECT_EQ(mail.SendMapiMail(0, {"attachment0=" + a}), 2);
    EXPECT_EQ(w.Messages, QStringList{"Error while trying to send email (1)"});
}

TEST(MailHandoff, MailCommandsSplitIntoProgramAndArguments)
{
    const struct {
        const char* Command;
        const char* Program;
        QStringList Args;
    } cases[] = {
        {"\"/opt/Outlook/OUTLOOK.EXE\" -c IPM.Note /mailto \"%1\"", "/opt/Outlook/OUTLOOK.EXE",
         {"-c", "IPM.Note"}},
        {"/usr/bin/thunderbird %u", "/usr/bin/thunderbird", {}},
        {"\"/usr/bin/xdg-email\"", "/usr/bin/xdg-email", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        QString program;
        QStringList args;
        SplitMailCommand(c.Command, program, args);
        EXPECT_EQ(program, c.Program);
        EXPECT_EQ(args, c.Args);
    }
    EXPECT_EQ(OutlookComposeArgs({"-c", "IPM.Note"}, "/tmp/a b.pdf"),
              (QStringList{"-c", "IPM.Note", "/a", "/tmp/a b.pdf"}));
}

// ---------------------------------------------------------------------------------------------
// Two users of one machine sending by mail. Each send runs in this test program started again
// as that user (the case below, which only runs when started so), with a home of its own and the
// machine's shared temporary folder, and no runtime folder, as on a desktop without one.

TEST(MailHandoffAsUser, SendOnce)
{
    const QString home = qEnvironmentVariable("TW_SEND_AS_USER_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "started by MailHandoff.TwoUsersNeitherReadsTheOther";
    qputenv("HOME", home.toLocal8Bit());
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", "/tmp");
    MailStubs stubs;
    stubs.add("xdg-email");
    FakeWindow w;
    TMailHandoff mail(w);
    mail.lbSendEmailClick();
    ASSERT_EQ(w.Saved.size(), 1) << w.Messages.join('\n').toStdString();
    EXPECT_TRUE(w.Messages.isEmpty()) << w.Messages.join('\n').toStdString();
    EXPECT_EQ(stubs.args("xdg-email"), (QStringList{"--attach", w.Saved[0]}));
    std::printf("SENT-PDF=%s\n", w.Saved[0].toLocal8Bit().constData());
}

TEST(MailHandoff, TwoUsersNeitherReadsTheOther)
{
    if (!tw::test::LocalUser::canCreate())
        GTEST_SKIP() << "making local users needs root";
    tw::test::LocalUser first("ma"), second("mb");
    QMap<QString, QString> sent;
    QStringList homes;
    for (const tw::test::LocalUser* u : {&first, &second}) {
        const QString home = QStringLiteral("/tmp/tw-mailhome-%1").arg(u->name());
        QDir(home).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home));
        homes << home;
        ASSERT_EQ(::chown(home.toLocal8Bit().constData(), u->uid(), u->gid()), 0);
        ASSERT_EQ(::chmod(home.toLocal8Bit().constData(), 0700), 0);
        QString out;
        const int rc = u->run({tw::test::binPath("test_U_MailHandoff"),
                               "--gtest_filter=MailHandoffAsUser.SendOnce"},
                              &out, {{"TW_SEND_AS_USER_HOME", home}, {"TMPDIR", "/tmp"}});
        EXPECT_EQ(rc, 0) << u->name().toStdString() << ":\n" << out.toStdString();
        const QString pdf = out.section("SENT-PDF=", 1).section('\n', 0, 0);
        ASSERT_FALSE(pdf.isEmpty()) << out.toStdString();
        sent.insert(u->name(), pdf);

        struct stat st {};
        ASSERT_EQ(::lstat(pdf.toLocal8Bit().constData(), &st), 0) << pdf.toStdString();
        EXPECT_EQ(st.st_uid, u->uid());
        const QString folder = QFileInfo(pdf).absolutePath();
        ASSERT_EQ(::lstat(folder.toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, u->uid());
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    EXPECT_NE(QFileInfo(sent[first.name()]).absolutePath(),
              QFileInfo(sent[second.name()]).absolutePath());
    // Each tries to read the other's document.
    const struct {
        const tw::test::LocalUser* reader;
        QString pdf;
    } reads[] = {{&second, sent[first.name()]}, {&first, sent[second.name()]}};
    for (const auto& r : reads) {
        QString out;
        EXPECT_NE(r.reader->run({"cat", r.pdf}, &out), 0) << r.pdf.toStdString() << ": " << out.toStdString();
        EXPECT_FALSE(out.contains("%PDF")) << r.reader->name().toStdString();
    }
    for (const QString& h : homes)
        QDir(h).removeRecursively();
}
