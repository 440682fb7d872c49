// "Send to Dropbox" / "Send to Google Drive" from the window, offscreen: a generated job (two
// pages to a sheet, three sheets) made into its PDF by the converter and sent to loopback fakes
// of the services, where the bytes are compared with the file; the progress window, the login
// asked for, the link view with Copy, the cancel, the failures and a second send while one runs.
#include "../cloud/CloudTestSupport.h"
#include "../cloud/FakeCloudServer.h"
#include "../cloud/FakeDriveSession.h"
#include "../cloud/ModalDriver.h"
#include "JobMaker.h"
#include "cloud/F_DropboxCode.h"
#include "cloud/F_GoogleLogin.h"
#include "cloud/F_Progress.h"
#include "cloud/U_CloudSend.h"
#include "cloud/U_Dropbox.h"
#include "cloud/U_GoogleDocs.h"
#include "cloud/U_TokenStore.h"
#include "services/CupsServer.h"
#include "stats/U_DailyStats.h"
#include "stats/U_StatsTracking.h"
#include "stats/FakeHttpServer.h"
#include "support/Guards.h"
#include "support/WindowFixtures.h"

#include "ui_F_DropboxCode.h"
#include "ui_F_GoogleLogin.h"
#include "ui_F_TWMain.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <thread>

using tw::test::CloudUiRecorder;
using tw::test::CupsServer;
using tw::test::FakeCloudServer;
using tw::test::FakeDriveSession;
using tw::test::WhenModal;
using Answer = FakeCloudServer::Answer;

namespace {

const QString Root = QString::fromLatin1(TWPRINTER_KEY);
const std::string kDropboxUpload = "/2/files/upload";
const std::string kDropboxShare = "/2/sharing/create_shared_link_with_settings";
const std::string kDropboxCheck = "/2/users/get_current_account";
const std::string kSessionOpen = "/upload/drive/v2/files";
const std::string kSessionPath = "/upload/session/send";
const QString kDropboxLink = QStringLiteral("https://www.dropbox.example/s/abc/Minutes.pdf?dl=0");
const QString kDriveLink = QStringLiteral("https://drive.example/file/F1");

void StartModules()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    CupsServer::shared().setQueueOption(CupsServer::OwnQueue, "media-default=iso_a4_210x297mm");
    tw::test::StartWindowModules();
    UseLanguage(QStringLiteral("en"));
}

QByteArray FileBytes(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int TotalSaved()
{
    TDailyStats stats;
    stats.LoadTotalStats(false);
    return stats.fGlobalSaved;
}

class CloudSendTest : public ::testing::Test {
public:
    // Tokens in the registry, no Secret Service.
    tw::test::TEnvGuard noBus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    void SetUp() override
    {
        StartModules();
        DebugLogEnabled = true;
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UseMSPDF"), false);
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CountPdfAsSaving"), true);
        tw::test::PointServicesAt(srv.Base());
        // Usage events go to a loopback fake of the event endpoint, where the test reads them.
        RegWriteString(reg::HKEY_CURRENT_USER, Root, STATS_EVENT_HOST_VALUE, events.HostPort());
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("UsageStatistics"), true);
        U_StatsTracking_Initialize();
        SetStatsCategory(QStringLiteral("TWPrinter"));
        SetStatsLanguage(QStringLiteral("en"));

        srv.SetDefault(kDropboxCheck, {200, R"({"account_id": "dbid:1"})"});
        srv.SetDefault(kDropboxUpload, {200, R"({"name": "Minutes (1).pdf", "id": "id:1"})"});
        srv.SetDefault(kDropboxShare, {200, "{\"url\": \"" + kDropboxLink.toStdString() + "\"}"});
        srv.SetDefault("/drive/v2/files", {200, R"({"items": []})"});
        srv.SetDefault(kSessionOpen, Answer{200, "", "text/plain", 0, false,
                                            {{"Location", srv.Base().toStdString() + kSessionPath}}});
        srv.SetResponder(kSessionPath, [this](const FakeCloudServer::Recorded& R) { return drive(R); });

        ASSERT_TRUE(dir.isValid());
        twp::JobOptions o;
        o.Dir = dir.filePath("job");
        o.Pages = 5;
        o.Title = QStringLiteral("Minutes");
        const twp::JobResult job = twp::MakeJob(o);
        ASSERT_TRUE(job.Ok) << job.Error.toStdString();
        // No badge and no stored account from an earlier test of this run.
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root + QStringLiteral("\\Badges"), QStringLiteral("PaperPlane"));
        w = std::make_unique<TfrmTWMain>();
        RemoveServiceTokens(w->Dropbox(), QStringLiteral("Dropbox"));
        RemoveServiceTokens(w->GoogleDrive(), QStringLiteral("GoogleDrive"));
        w->show();
        ASSERT_TRUE(w->ReadJobFile(job.JobFile, false));
        w->Pages()->SetPagesPerSheet(2);
        savedBefore = TotalSaved();
    }
    void TearDown() override
    {
        w.reset();
        // No sender may outlive the fake it talks to.
        QTest::qWaitFor([] { return RunningStatsThreads() == 0; }, 30000);
        U_StatsTracking_Finalize();
        events.Reset();
    }

    /// The cloud send's usage events that reached the endpoint, as "action|label|value".
    QStringList CloudEvents()
    {
        QTest::qWaitFor([] { return RunningStatsThreads() == 0; }, 30000);
        QStringList out;
        for (const auto& r : events.Requests()) {
            const auto act = r.Params.find("act"), lbl = r.Params.find("lbl"), val = r.Params.find("val");
            if (act == r.Params.end() || lbl == r.Params.end() || val == r.Params.end())
                continue;
            const QString e = QString::fromStdString(act->second + '|' + lbl->second + '|' + val->second);
            if (e.startsWith("PagesSentToCloud|") || e.contains("|CloudPages|") || e.startsWith("OutputKind|Dropbox|")
                || e.startsWith("OutputKind|GoogleDocs|"))
                out << e;
        }
        return out;
    }

    /// Until the send has ended (the link view closed, or the window closed on a failure).
    bool WaitUntilSent(int AMs = 90000)
    {
        return QTest::qWaitFor([this] { return !w->CloudSend().Busy(); }, AMs);
    }
    TfrmProgress* Progress() const { return w->CloudSend().ProgressWindow(); }
    /// Nothing counted, no event, no badge; the window idle and the progress window away.
    void ExpectNothingCounted()
    {
        EXPECT_EQ(TotalSaved(), savedBefore);
        EXPECT_TRUE(CloudEvents().isEmpty()) << CloudEvents().join(' ').toStdString();
        EXPECT_FALSE(w->Badges()[BADGE_CLOUD].Obtained);
        EXPECT_FALSE(w->Working());
        EXPECT_FALSE(w->Uploading());
        if (Progress())
            EXPECT_FALSE(Progress()->isVisible());
    }

    QTemporaryDir dir;
    FakeCloudServer srv;
    tw::test::FakeHttpServer events;
    FakeDriveSession drive;
    bool pasteCode = false; // the Dropbox code window gets a code and OK instead of Cancel
    CloudUiRecorder cloudBoxes;
    tw::test::Messages windowBoxes;
    std::unique_ptr<TfrmTWMain> w;
    int savedBefore = 0;
};

// The link view: what it shows, Copy puts the link on the clipboard, Close ends the send.
struct LinkView {
    QString Status, Shown, Copied;
    bool BarShown = true;
    bool Modal = false;
};

tw::test::TModalWait CloseLinkView(LinkView& AView)
{
    return WhenModal<TfrmProgress>([&AView](TfrmProgress* p) {
        AView.Modal = p->isModal();
        AView.Status = p->lbStatus->text();
        AView.Shown = p->txtUrl->isVisible() ? p->txtUrl->text() : QString();
        AView.BarShown = p->ProgressBar1->isVisible();
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(p->btCopy, Qt::LeftButton);
        AView.Copied = QGuiApplication::clipboard()->text();
        QTest::mouseClick(p->btCancel, Qt::LeftButton);
    });
}

} // namespace

TEST_F(CloudSendTest, DropboxDeliversThePdfShowsAndCopiesTheLinkThenCounts)
{
    w->Dropbox()->SetAccessToken(QStringLiteral("sl.STORED"));
    LinkView view;
    auto user = CloseLinkView(view);
    QTest::mouseClick(w->ui->lbSendDropbox, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilSent());

    EXPECT_TRUE(windowBoxes.texts.isEmpty()) << windowBoxes.texts.join('\n').toStdString();
    EXPECT_TRUE(cloudBoxes.BoxTexts().isEmpty()) << cloudBoxes.BoxTexts().join('\n').toStdString();
    const QString pdf = w->CloudSend().SavedPdfFn();
    EXPECT_EQ(QFileInfo(pdf).absolutePath(), TCloudSendFlow::TempFolder());
    EXPECT_TRUE(TempFiles.contains(pdf));
    const QByteArray bytes = FileBytes(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    const auto uploads = srv.RequestsTo(kDropboxUpload);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].Body == bytes.toStdString()) << "the fake got other bytes than the PDF";
    EXPECT_EQ(uploads[0].Header("Authorization"), "Bearer sl.STORED");
    EXPECT_EQ(uploads[0].Header("Dropbox-API-Arg"), R"({"path": "/Minutes.pdf", "autorename": true})");
    // The share is asked for the name Dropbox gave the file.
    const auto shares = srv.RequestsTo(kDropboxShare);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_NE(shares[0].Body.find("/Minutes (1).pdf"), std::string::npos) << shares[0].Body;

    EXPECT_TRUE(view.Modal);
    EXPECT_FALSE(view.BarShown);
    EXPECT_EQ(view.Status, "Your file has been uploaded:");
    EXPECT_TRUE(view.Shown.contains(kDropboxLink.toHtmlEscaped())) << view.Shown.toStdString();
    EXPECT_EQ(view.Copied, kDropboxLink);
    EXPECT_FALSE(Progress()->isVisible());

    // Three sheets saved, the cloud badge, the three usage events.
    EXPECT_EQ(TotalSaved(), savedBefore + 3);
    EXPECT_EQ(w->ui->txtTotalSaved->text(), [] { TDailyStats s; s.LoadTotalStats(false); return s.TotalSavedText(); }());
    EXPECT_TRUE(w->Badges()[BADGE_CLOUD].Obtained);
    EXPECT_EQ(CloudEvents(), (QStringList{"OutputKind|Dropbox|3", "PagesSentToCloud|3|3", "UsageStats|CloudPages|3"}));
    EXPECT_FALSE(w->Working());
    EXPECT_FALSE(w->Uploading());
    EXPECT_EQ(w->CloudSend().Uploader(), nullptr);
}

// No stored token: Google's sign-in window is asked for first; the browser (played) comes back
// to the loopback listener, the tokens are stored, and the PDF goes through the resumable
// session in chunks, the bar following the bytes.
TEST_F(CloudSendTest, GoogleWithoutTokenAsksForTheLoginThenUploadsInChunks)
{
    srv.Script("/o/oauth2/token", {{200, R"({"access_token": "ya29.NEW", "refresh_token": "1//RT", "expires_in": 3599})"}});
    std::thread browser;
    cloudBoxes.OnBrowse = [&browser](const QString& AUrl) {
        const QUrlQuery q(QUrl(AUrl).query());
        const int port = QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
        const std::string state = q.queryItemValue("state", QUrl::FullyDecoded).toStdString();
        browser = std::thread([port, state] {
            httplib::Client c("127.0.0.1", port);
            c.Get(("/?state=" + state + "&code=4/SEND-CODE").c_str());
        });
        return true;
    };
    ASSERT_FALSE(w->GoogleDrive()->HasTokens());
    QString statusAtLogin;
    auto login = WhenModal<TfrmGoogleLogin>([&](TfrmGoogleLogin* f) {
        statusAtLogin = Progress() && Progress()->isVisible() ? Progress()->lbStatus->text() : QString();
        QTest::mouseClick(f->ui->txtGoogleLogin, Qt::LeftButton);
    });
    qint64 barMax = 0;
    int barValue = 0;
    LinkView view;
    auto user = WhenModal<TfrmProgress>([&](TfrmProgress* p) {
        barMax = p->ProgressBar1->maximum();
        barValue = p->ProgressBar1->value();
        view.Shown = p->txtUrl->text();
        QGuiApplication::clipboard()->clear();
        p->mnuCopy->trigger();
        view.Copied = QGuiApplication::clipboard()->text();
        QTest::mouseClick(p->btCancel, Qt::LeftButton);
    });
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(w->CloudSend().Busy());
    ASSERT_TRUE(WaitUntilSent());
    if (browser.joinable())
        browser.join();

    EXPECT_EQ(statusAtLogin, "Connecting to Google Drive...");
    EXPECT_TRUE(windowBoxes.texts.isEmpty()) << windowBoxes.texts.join('\n').toStdString();
    EXPECT_TRUE(cloudBoxes.BoxTexts().isEmpty()) << cloudBoxes.BoxTexts().join('\n').toStdString();
    EXPECT_EQ(srv.RequestsTo("/o/oauth2/token").at(0).Param("code"), "4/SEND-CODE");
    EXPECT_NE(RegReadString(reg::HKEY_CURRENT_USER, Root + "\\Services\\GoogleDrive", "RefreshToken", {}), "");

    const QByteArray bytes = FileBytes(w->CloudSend().SavedPdfFn());
    ASSERT_GT(bytes.size(), 0);
    EXPECT_TRUE(drive.Received == bytes.toStdString()) << "the session holds other bytes than the PDF";
    EXPECT_EQ(drive.Puts, int((bytes.size() + 262143) / 262144));
    const auto open = srv.RequestsTo(kSessionOpen);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].Header("Authorization"), "Bearer ya29.NEW");
    EXPECT_EQ(open[0].Header("X-Upload-Content-Length"), std::to_string(bytes.size()));
    // The bar's last report: every byte of the file.
    EXPECT_EQ(barMax, bytes.size());
    EXPECT_EQ(barValue, bytes.size());
    EXPECT_TRUE(view.Shown.contains(kDriveLink));
    EXPECT_EQ(view.Copied, kDriveLink);
    EXPECT_EQ(TotalSaved(), savedBefore + 3);
    EXPECT_TRUE(w->Badges()[BADGE_CLOUD].Obtained);
    EXPECT_EQ(CloudEvents(), (QStringList{"OutputKind|GoogleDocs|3", "PagesSentToCloud|3|3", "UsageStats|CloudPages|3"}));
}

// A slow Dropbox: Cancel in the progress window breaks the transfer off well before the
// answer would come; no message, nothing counted. A second send while it runs is refused
// (the link, the other service's key): one upload only.
TEST_F(CloudSendTest, CancelThroughTheProgressWindowAndASecondSendIsRefused)
{
    w->Dropbox()->SetAccessToken(QStringLiteral("sl.STORED"));
    srv.Script(kDropboxUpload, {Answer{200, R"({"name": "Minutes.pdf"})", "application/json", 10000}});
    QTest::mouseClick(w->ui->lbSendDropbox, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !srv.RequestsTo(kDropboxUpload).empty(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress() && Progress()->lbStatus->text() == "Uploading to Dropbox..."; }, 5000));
    EXPECT_TRUE(w->Uploading());
    EXPECT_TRUE(w->Working());

    w->lbSendDropboxClick();
    QTest::keyClick(w.get(), Qt::Key_G, Qt::ControlModifier);
    w->lbSendGoogleDriveClick();
    // The refusals are taken in the clicks themselves; whether one started anything after
    // all shows once the running upload has ended (below).
    EXPECT_EQ(srv.RequestsTo(kDropboxUpload).size(), 1u);
    EXPECT_TRUE(srv.RequestsTo(kSessionOpen).empty());
    EXPECT_TRUE(srv.RequestsTo("/drive/v2/files").empty());

    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(Progress()->isVisible());
    QTest::mouseClick(Progress()->btCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilSent(20000));
    EXPECT_LT(t.elapsed(), 7000); // well before the slow answer
    EXPECT_TRUE(windowBoxes.texts.isEmpty()) << windowBoxes.texts.join('\n').toStdString();
    EXPECT_TRUE(cloudBoxes.BoxTexts().isEmpty()) << cloudBoxes.BoxTexts().join('\n').toStdString();
    EXPECT_TRUE(srv.RequestsTo(kDropboxShare).empty());
    EXPECT_EQ(srv.RequestsTo(kDropboxUpload).size(), 1u);
    EXPECT_TRUE(srv.RequestsTo(kSessionOpen).empty());
    EXPECT_TRUE(srv.RequestsTo("/drive/v2/files").empty());
    ExpectNothingCounted();
}

// Every failure shows its message and counts nothing.
TEST_F(CloudSendTest, FailuresShowTheirMessageAndCountNothing)
{
    struct Row {
        const char* Name;
        std::function<void(CloudSendTest&)> Arrange;
        bool Google;
        QString WindowBox; // the window's warning ('' none)
        QString CloudBox;  // the upload thread's box, its start ('' none)
    };
    const Row rows[] = {
        // A cancel is the user's own choice: nothing to say.
        {"dropbox login cancelled",
         [](CloudSendTest&) {},
         false, "", ""},
        // Offline: the login says so once; no second box from the send.
        {"dropbox login offline",
         [](CloudSendTest& T) {
             T.pasteCode = true;
             T.w->Dropbox()->OAuth()->SetUrlToken("http://127.0.0.1:1/oauth2/token");
         },
         false, "", "Unable to log in to Dropbox: the service could not be reached ("},
        // A chunk the server refuses ends the upload with its message, not a silent close.
        {"google chunk refused (500)",
         [](CloudSendTest& T) {
             T.w->GoogleDrive()->SetAccessToken("ya29.STORED");
             T.drive.Override = [](int, Answer& A) {
                 A = Answer{500, R"({"error": "backend"})"};
                 return true;
             };
         },
         true, "", "There was a problem uploading to Google Drive."},
        {"google session gone (404)",
         [](CloudSendTest& T) {
             T.w->GoogleDrive()->SetAccessToken("ya29.STORED");
             T.drive.Override = [](int, Answer& A) {
                 A = Answer{404, R"({"error": "not found"})"};
                 return true;
             };
         },
         true, "", "There was a problem uploading to Google Drive."},
        {"dropbox refuses the upload",
         [](CloudSendTest& T) {
             T.w->Dropbox()->SetAccessToken("sl.STORED");
             T.srv.Script(kDropboxUpload, {Answer{500, R"({"error": "boom"})"}});
         },
         false, "", "There was a problem uploading to Dropbox."},
        {"dropbox gives no shared link",
         [](CloudSendTest& T) {
             T.w->Dropbox()->SetAccessToken("sl.STORED");
             T.srv.Script(kDropboxShare, {Answer{200, ""}});
         },
         false, "", "Error during upload: "},
        {"google session refused",
         [](CloudSendTest& T) {
             T.w->GoogleDrive()->SetAccessToken("ya29.STORED");
             T.srv.Script(kSessionOpen, {Answer{403, R"({"error": "forbidden"})"}});
         },
         true, "", "Error during upload: Error opening session: 403"},
    };
    bool first = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        if (!std::exchange(first, false)) {
            TearDown();
            windowBoxes.texts.clear();
            cloudBoxes.Clear();
            srv.ClearRequests();
            drive = FakeDriveSession{};
            pasteCode = false;
            SetUp();
        }
        r.Arrange(*this);
        auto cancelLogin = WhenModal<TfrmDropboxCode>([this](TfrmDropboxCode* f) {
            if (pasteCode) {
                f->ui->edCode->setText(QStringLiteral("CODE"));
                QTest::mouseClick(f->ui->btOK, Qt::LeftButton);
            } else {
                QTest::mouseClick(f->ui->btCancel, Qt::LeftButton);
            }
        });
        if (r.Google)
            w->lbSendGoogleDriveClick();
        else
            w->lbSendDropboxClick();
        ASSERT_TRUE(WaitUntilSent());
        EXPECT_EQ(windowBoxes.texts, r.WindowBox.isEmpty() ? QStringList{} : QStringList{r.WindowBox});
        const QStringList cloud = cloudBoxes.BoxTexts();
        if (r.CloudBox.isEmpty()) {
            EXPECT_TRUE(cloud.isEmpty()) << cloud.join('\n').toStdString();
        } else {
            ASSERT_EQ(cloud.size(), 1) << cloud.join('\n').toStdString();
            EXPECT_TRUE(cloud[0].startsWith(r.CloudBox)) << cloud[0].toStdString();
        }
        ExpectNothingCounted();
    }
}

// With every page switched off the send stops at the check: no PDF, no window, no request.
TEST_F(CloudSendTest, NoActivePageSendsNothing)
{
    w->Dropbox()->SetAccessToken(QStringLiteral("sl.STORED"));
    w->Pages()->ApplyToAll(true);
    w->lbSendDropboxClick();
    ASSERT_EQ(windowBoxes.texts.size(), 1);
    EXPECT_TRUE(windowBoxes.texts[0].startsWith("No active pages."));
    EXPECT_FALSE(w->CloudSend().Busy());
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_TRUE(srv.Requests().empty());
    ExpectNothingCounted();
}

// Closing the window while an upload runs ends the upload first, then the window closes: the
// job's files are not deleted under the thread still reading the PDF.
TEST_F(CloudSendTest, ClosingTheWindowDuringAnUploadCancelsItFirst)
{
    w->Dropbox()->SetAccessToken(QStringLiteral("sl.STORED"));
    srv.Script(kDropboxUpload, {Answer{200, R"({"name": "Minutes.pdf"})", "application/json", 10000}});
    w->lbSendDropboxClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Uploading(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !srv.RequestsTo(kDropboxUpload).empty(); }, 10000));
    QElapsedTimer t;
    t.start();
    w->close();
    EXPECT_TRUE(w->isVisible()); // not while the upload runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 20000));
    EXPECT_LT(t.elapsed(), 7000); // well before the slow answer
    EXPECT_FALSE(w->CloudSend().Busy());
    EXPECT_TRUE(cloudBoxes.BoxTexts().isEmpty()) << cloudBoxes.BoxTexts().join('\n').toStdString();
    EXPECT_TRUE(srv.RequestsTo(kDropboxShare).empty());
    ExpectNothingCounted();
}
