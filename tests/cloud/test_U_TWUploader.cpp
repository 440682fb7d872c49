// The upload thread against loopback fakes of Dropbox's upload endpoint and of a Google Drive
// resumable-upload session: what arrives at the server byte for byte, the headers each request
// carries, the link, and how every refusal, break and cancel ends.
#include "CloudTestSupport.h"
#include "FakeCloudServer.h"
#include "FakeDriveSession.h"
#include "cloud/U_CloudJson.h"
#include "cloud/U_ResumableUpload.h"
#include "cloud/U_TWUploader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

using tw::test::CloudUiRecorder;
using tw::test::FakeCloudServer;
using Answer = FakeCloudServer::Answer;
using tw::test::FakeDriveSession;

namespace {

const std::string kSessionOpen = "/upload/drive/v2/files";
const std::string kSessionPath = "/upload/session/abc";
const std::string kDropboxUpload = "/2/files/upload";

QByteArray RandomBytes(qint64 ASize)
{
    QByteArray b(ASize, Qt::Uninitialized);
    QRandomGenerator rng(uint(ASize) * 7919u + 1u);
    for (qint64 i = 0; i < ASize; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

class UploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DebugLogList)
            U_TWPrinterCommon_Initialize();
        DebugLogEnabled = true;
        ASSERT_TRUE(dir.isValid());
        srv.SetDefault(kSessionOpen, Answer{200, "", "text/plain", 0, false,
                                            {{"Location", (srv.Base() + "/upload/session/abc").toStdString()}}});
        srv.SetResponder(kSessionPath, [this](const FakeCloudServer::Recorded& R) {
            return session(R);
        });
    }

    QString WriteFile(const QString& AName, const QByteArray& AData)
    {
        const QString path = dir.filePath(AName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(AData), AData.size());
        return path;
    }

    TUploadAccount GoogleAccount()
    {
        TUploadAccount a;
        a.AccessToken = [] { return QStringLiteral("ya29.token"); };
        a.Host = srv.Base();
        a.WebHome = QStringLiteral("https://drive.example");
        return a;
    }
    TUploadAccount DropboxAccount()
    {
        TUploadAccount a;
        a.AccessToken = [] { return QStringLiteral("sl.token"); };
        a.Host = srv.Base();
        a.CreateShare = [this](const QString& AName, QString& AUrl) {
            std::lock_guard lock(shareLock);
            sharedNames << AName;
            AUrl = QStringLiteral("https://db.example/s/") + AName;
            return true;
        };
        return a;
    }

    // Runs one upload to its end and keeps its progress reports.
    std::unique_ptr<TTWUploader> Run(E_Service AService, const QString& AFile, TUploadAccount AAccount,
                                     std::function<void(TTWUploader&)> AWhileRunning = {})
    {
        auto up = std::make_unique<TTWUploader>();
        up->SetFreeOnTerminate(false);
        up->SetService(AService);
        up->SetFilename(AFile);
        up->SetAccount(std::move(AAccount));
        up->SetTimeoutMs(10000);
        up->SetOnProgress([this](qint64 N, qint64 Max) {
            std::lock_guard lock(shareLock);
            progress.push_back({N, Max});
        });
        up->start();
        if (AWhileRunning)
            AWhileRunning(*up);
        EXPECT_TRUE(QTest::qWaitFor([&] { return up->isFinished(); }, 30000));
        return up;
    }

    QTemporaryDir dir;
    FakeCloudServer srv;
    CloudUiRecorder ui;
    FakeDriveSession session;
    std::mutex shareLock;
    QStringList sharedNames;
    std::vector<std::pair<qint64, qint64>> progress;
};

std::string ExpectedRange(qint64 AFirst, qint64 ALen, qint64 ATotal)
{
    return "bytes " + std::to_string(AFirst) + "-" + std::to_string(AFirst + ALen - 1) + "/" +
           std::to_string(ATotal);
}

} // namespace

// ---- Google Drive ------------------------------------------------------------------------

TEST_F(UploaderTest, GoogleDeliversEveryByteInChunksOfAQuarterMebibyte)
{
    for (const qint64 size : {qint64(0), qint64(262144), qint64(262145), qint64(3 * 1048576 + 17)}) {
        SCOPED_TRACE(size);
        session = FakeDriveSession{};
        srv.ClearRequests();
        progress.clear();
        const QByteArray data = RandomBytes(size);
        const QString file = WriteFile(QStringLiteral("Job \"Q3\" \\ Größe.pdf"), data);
        auto up = Run(svGoogleDocs, file, GoogleAccount());

        EXPECT_TRUE(up->Success());
        EXPECT_EQ(up->Url(), "https://drive.example/file/F1");
        EXPECT_TRUE(ui.Boxes().empty()) << ui.BoxTexts().join('|').toStdString();
        EXPECT_EQ(session.Received.size(), size_t(size));
        EXPECT_TRUE(session.Received == data.toStdString()) << "bytes differ at the server";

        const auto open = srv.RequestsTo(kSessionOpen);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].Method, "POST");
        EXPECT_EQ(open[0].Param("uploadType"), "resumable");
        EXPECT_EQ(open[0].Header("Authorization"), "Bearer ya29.token");
        EXPECT_EQ(open[0].Header("X-Upload-Content-Type"), "application/pdf");
        EXPECT_EQ(open[0].Header("X-Upload-Content-Length"), std::to_string(size));
        // The name arrives intact even with quotes and backslashes in it.
        const QJsonObject meta = QJsonDocument::fromJson(QByteArray::fromStdString(open[0].Body)).object();
        EXPECT_EQ(meta.value("title").toString(), QStringLiteral("Job \"Q3\" \\ Größe.pdf"));

        const auto puts = srv.RequestsTo(kSessionPath);
        const qint64 chunks = size == 0 ? 1 : (size + 262143) / 262144;
        ASSERT_EQ(qint64(puts.size()), chunks);
        for (qint64 i = 0; i < chunks; ++i) {
            EXPECT_EQ(puts[i].Method, "PUT");
            EXPECT_EQ(puts[i].Header("Authorization"), "Bearer ya29.token");
            EXPECT_EQ(puts[i].Header("Content-Type"), "application/pdf");
            const qint64 first = i * 262144;
            EXPECT_EQ(puts[i].Header("Content-Range"),
                      size == 0 ? std::string("bytes */0")
                                : ExpectedRange(first, qMin<qint64>(262144, size - first), size));
        }
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(size, size));
    }
}

TEST_F(UploaderTest, Google308WithoutRangeStartsAgainAtTheFirstByte)
{
    const QByteArray data = RandomBytes(600000);
    // The second chunk's answer forgets everything: the server holds no byte.
    session.Override = [this](int Put, Answer& A) {
        if (Put != 2)
            return false;
        session.Received.clear();
        A = Answer{308, "", "text/plain"};
        return true;
    };
    auto up = Run(svGoogleDocs, WriteFile("a.pdf", data), GoogleAccount());
    EXPECT_TRUE(up->Success());
    const auto puts = srv.RequestsTo(kSessionPath);
    ASSERT_EQ(puts.size(), 5u);
    EXPECT_EQ(puts[1].Header("Content-Range"), ExpectedRange(262144, 262144, 600000));
    EXPECT_EQ(puts[2].Header("Content-Range"), ExpectedRange(0, 262144, 600000));
    EXPECT_TRUE(session.Received == data.toStdString());
}

TEST_F(UploaderTest, GoogleEndsWithAnErrorWhenTheServerStopsTakingData)
{
    // Each row: a 308 that never moves on.
    for (const std::string& range : {std::string(), std::string("bytes=0-262143")}) {
        SCOPED_TRACE(range);
        srv.ClearRequests();
        ui.Clear();
        session = FakeDriveSession{};
        session.Override = [range](int Put, Answer& A) {
            if (Put == 1)
                return false;
            A = Answer{308, "", "text/plain"};
            if (!range.empty())
                A.Headers = {{"Range", range}};
            return true;
        };
        auto up = Run(svGoogleDocs, WriteFile("b.pdf", RandomBytes(600000)), GoogleAccount());
        EXPECT_FALSE(up->Success());
        const size_t puts = srv.RequestsTo(kSessionPath).size();
        EXPECT_EQ(puts, size_t(1 + TResumableUpload::MaxStalledTries));
        EXPECT_EQ(ui.BoxTexts(), QStringList{"Error during upload: Internal error loading file (1)"});
    }
}

const QString kRefused = QStringLiteral(
    "There was a problem uploading to Google Drive.\n\nCheck your internet connection and try "
    "again, or cancel the upload, and try again later.\n\n");

TEST_F(UploaderTest, GoogleFailuresEndAsTheUserIsTold)
{
    struct Row {
        const char* Name;
        std::function<void(FakeCloudServer&, FakeDriveSession&)> Arrange;
        QStringList Boxes;
    };
    const std::vector<Row> rows{
        {"session refused",
         [](FakeCloudServer& S, FakeDriveSession&) {
             S.Script(kSessionOpen, {Answer{500, "oops", "text/plain"}});
         },
         {"Error during upload: Error opening session: 500 - Internal Server Error"}},
        {"session conflict",
         [](FakeCloudServer& S, FakeDriveSession&) {
             S.Script(kSessionOpen, {Answer{409, "{}"}});
         },
         {"Error during upload: Error opening session: 409 - Conflict"}},
        {"session without address",
         [](FakeCloudServer& S, FakeDriveSession&) { S.Script(kSessionOpen, {Answer{200, ""}}); },
         {"Error during upload: Internal error loading file (2)"}},
        {"session dropped",
         [](FakeCloudServer& S, FakeDriveSession&) {
             S.Script(kSessionOpen, {Answer{200, "", "text/plain", 0, true}});
         },
         {"Error during upload: Error sending request"}},
        {"chunk refused by the server",
         [](FakeCloudServer&, FakeDriveSession& D) {
             D.Override = [](int, Answer& A) { A = Answer{500, "{}"}; return true; };
         },
         {kRefused + "HTTP 500 Internal Server Error\n{}"}},
        {"session gone",
         [](FakeCloudServer&, FakeDriveSession& D) {
             D.Override = [](int Put, Answer& A) { A = Answer{404, "{}"}; return Put == 2; };
         },
         {kRefused + "HTTP 404 Not Found\n{}"}},
        {"chunk dropped",
         [](FakeCloudServer&, FakeDriveSession& D) {
             D.Override = [](int Put, Answer& A) {
                 A = Answer{200, "", "text/plain", 0, true};
                 return Put == 2;
             };
         },
         {"Error during upload: Internal error loading file (1)"}},
        {"finished without an answer",
         [](FakeCloudServer&, FakeDriveSession& D) {
             D.Override = [](int Put, Answer& A) { A = Answer{200, "", "application/json"}; return Put == 3; };
         },
         {"Error during upload: Internal error loading file (1)"}},
        {"range beyond what was sent",
         [](FakeCloudServer&, FakeDriveSession& D) {
             D.Override = [](int, Answer& A) {
                 A = Answer{308, "", "text/plain", 0, false, {{"Range", "bytes=0-400000"}}};
                 return true;
             };
         },
         {"Error during upload: Internal error loading file (1)"}},
        {"range that is no number",
         [](FakeCloudServer&, FakeDriveSession& D) {
             D.Override = [](int, Answer& A) {
                 A = Answer{308, "", "text/plain", 0, false, {{"Range", "bytes=0-lots"}}};
                 return true;
             };
         },
         {"Error during upload: Internal error loading file (1)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        srv.ClearRequests();
        ui.Clear();
        session = FakeDriveSession{};
        row.Arrange(srv, session);
        auto up = Run(svGoogleDocs, WriteFile("c.pdf", RandomBytes(600000)), GoogleAccount());
        EXPECT_FALSE(up->Success());
        EXPECT_TRUE(up->Url().isEmpty());
        EXPECT_EQ(ui.BoxTexts(), row.Boxes);
        // A refusal is told as the Dropbox one is; a broken transfer is an error.
        for (const auto& b : ui.Boxes())
            EXPECT_EQ(b.Caption, b.Text.startsWith(kRefused) ? "Tallowick Printer" : "Error");
    }
    EXPECT_FALSE(tw::test::WholeLog().contains("ya29.token"));
}

TEST_F(UploaderTest, GoogleRefreshesAnExpiredTokenOnceAndGoesOn)
{
    // Row: where the 401 comes.
    for (const bool atChunk : {false, true}) {
        SCOPED_TRACE(atChunk);
        srv.ClearRequests();
        session = FakeDriveSession{};
        if (atChunk)
            session.Override = [](int Put, Answer& A) { A = Answer{401, "{}"}; return Put == 1; };
        else
            srv.Script(kSessionOpen, {Answer{401, "{}"}});
        int refreshes = 0;
        TUploadAccount acc = GoogleAccount();
        acc.RefreshAccessToken = [&refreshes] { ++refreshes; return QStringLiteral("ya29.fresh"); };
        const QByteArray data = RandomBytes(300000);
        auto up = Run(svGoogleDocs, WriteFile("d.pdf", data), acc);
        EXPECT_TRUE(up->Success());
        EXPECT_EQ(refreshes, 1);
        EXPECT_TRUE(session.Received == data.toStdString());
        const auto all = srv.Requests();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all.front().Header("Authorization"), "Bearer ya29.token");
        EXPECT_EQ(all.back().Header("Authorization"), "Bearer ya29.fresh");
    }
    // A 401 that a refresh cannot mend ends the upload.
    srv.ClearRequests();
    srv.Script(kSessionOpen, {Answer{401, "{}"}, Answer{401, "{}"}});
    TUploadAccount acc = GoogleAccount();
    acc.RefreshAccessToken = [] { return QString(); };
    auto up = Run(svGoogleDocs, WriteFile("e.pdf", RandomBytes(10)), acc);
    EXPECT_FALSE(up->Success());
    EXPECT_EQ(srv.RequestsTo(kSessionOpen).size(), 1u);
}

TEST_F(UploaderTest, GoogleAnswerWithoutLinkGivesDrivesWebHome)
{
    session.NameLink = false;
    auto up = Run(svGoogleDocs, WriteFile("f.pdf", RandomBytes(1000)), GoogleAccount());
    EXPECT_TRUE(up->Success());
    EXPECT_EQ(up->Url(), "https://drive.example/");
}

// ---- Dropbox -----------------------------------------------------------------------------

TEST_F(UploaderTest, DropboxArgumentHeaderCarriesAnyNameInAscii)
{
    struct Row {
        QString Name;
        QByteArray Header;
    };
    const std::vector<Row> rows{
        {"report.pdf", R"({"path": "/report.pdf", "autorename": true})"},
        {"Größe €.pdf", R"({"path": "/Gr\u00f6\u00dfe \u20ac.pdf", "autorename": true})"},
        {QString::fromUtf8("note \xF0\x9F\x98\x80 \"a\\b\".pdf"),
         R"({"path": "/note \ud83d\ude00 \"a\\b\".pdf", "autorename": true})"},
        {QString("tab\there\x7f.pdf"), R"({"path": "/tab\u0009here\u007f.pdf", "autorename": true})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name.toStdString());
        EXPECT_EQ(TTWUploader::DropboxApiArg(row.Name), row.Header);
        const QJsonObject o = QJsonDocument::fromJson(row.Header).object();
        EXPECT_EQ(o.value("path").toString(), "/" + row.Name);
    }
}

TEST_F(UploaderTest, DropboxDeliversTheWholeFileAndSharesTheNameItWasGiven)
{
    for (const qint64 size : {qint64(0), qint64(262145), qint64(4 * 1048576 + 3)}) {
        SCOPED_TRACE(size);
        srv.ClearRequests();
        sharedNames.clear();
        progress.clear();
        // The name exists already: Dropbox keeps both and says which name the new one got.
        srv.Script(kDropboxUpload, {Answer{200, R"({"name": "Größe (1).pdf", "id": "id:1"})"}});
        const QByteArray data = RandomBytes(size);
        auto up = Run(svDropbox, WriteFile("Größe.pdf", data), DropboxAccount());
        EXPECT_TRUE(up->Success());
        EXPECT_TRUE(ui.Boxes().empty()) << ui.BoxTexts().join('|').toStdString();
        EXPECT_EQ(sharedNames, QStringList{"Größe (1).pdf"});
        EXPECT_EQ(up->Filename(), "Größe (1).pdf");
        EXPECT_EQ(up->Url(), "https://db.example/s/Größe (1).pdf");
        const auto reqs = srv.RequestsTo(kDropboxUpload);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].Method, "POST");
        EXPECT_TRUE(reqs[0].Body == data.toStdString()) << "bytes differ at the server";
        EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer sl.token");
        EXPECT_EQ(reqs[0].Header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(reqs[0].Header("Dropbox-API-Arg"), R"({"path": "/Gr\u00f6\u00dfe.pdf", "autorename": true})");
        if (size > 0) {
            bool sawWholeBody = false;
            for (const auto& p : progress)
                sawWholeBody = sawWholeBody || (p.first == size && p.second == size);
            EXPECT_TRUE(sawWholeBody);
        }
    }
}

TEST_F(UploaderTest, DropboxFailuresEndAsTheUserIsTold)
{
    const QString problem = QStringLiteral(
        "There was a problem uploading to Dropbox.\n\nCheck your internet connection and try again, "
        "or cancel the upload, and try again later.\n\n");
    struct Row {
        const char* Name;
        std::vector<Answer> Answers;
        QString Box;          // expected start of the one box
        TCloudMsgIcon Icon;
        bool ShareThrows = false;
    };
    const std::vector<Row> rows{
        {"conflict", {Answer{409, R"({"error_summary": "path/conflict/file/"})"}},
         problem + "HTTP 409 Conflict\n{\"error_summary\": \"path/conflict/file/\"}", TCloudMsgIcon::Warning},
        {"server error", {Answer{500, "down", "text/plain"}}, problem + "HTTP 500 Internal Server Error\ndown",
         TCloudMsgIcon::Warning},
        {"token refused, no refresh", {Answer{401, "{}"}}, problem + "HTTP 401 Unauthorized", TCloudMsgIcon::Warning},
        {"dropped", {Answer{200, "", "application/json", 0, true}}, problem, TCloudMsgIcon::Warning},
        {"empty answer", {Answer{200, ""}}, "Error during upload: The server's answer is empty", TCloudMsgIcon::Error},
        {"answer that is no JSON", {Answer{200, "<html>"}}, "Error during upload: ", TCloudMsgIcon::Error},
        {"no shared link", {Answer{200, R"({"name": "x.pdf"})"}}, "Error during upload: No shared link",
         TCloudMsgIcon::Error, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        srv.ClearRequests();
        ui.Clear();
        srv.Script(kDropboxUpload, row.Answers);
        TUploadAccount acc = DropboxAccount();
        if (row.ShareThrows)
            acc.CreateShare = [](const QString&, QString&) -> bool { throw ECloudError("No shared link"); };
        auto up = Run(svDropbox, WriteFile("x.pdf", RandomBytes(5000)), acc);
        EXPECT_FALSE(up->Success());
        const auto boxes = ui.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].Text.startsWith(row.Box)) << boxes[0].Text.toStdString();
        EXPECT_EQ(boxes[0].Icon, row.Icon);
        EXPECT_EQ(boxes[0].Caption, row.Icon == TCloudMsgIcon::Warning ? "Tallowick Printer" : "Error");
    }
    EXPECT_FALSE(tw::test::WholeLog().contains("sl.token"));
}

TEST_F(UploaderTest, DropboxRefreshesAnExpiredTokenOnce)
{
    srv.Script(kDropboxUpload, {Answer{401, "{}"}, Answer{200, R"({"name": "y.pdf"})"}});
    TUploadAccount acc = DropboxAccount();
    int refreshes = 0;
    acc.RefreshAccessToken = [&refreshes] { ++refreshes; return QStringLiteral("sl.fresh"); };
    auto up = Run(svDropbox, WriteFile("y.pdf", RandomBytes(100)), acc);
    EXPECT_TRUE(up->Success());
    EXPECT_EQ(refreshes, 1);
    const auto reqs = srv.RequestsTo(kDropboxUpload);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer sl.fresh");
    EXPECT_TRUE(ui.Boxes().empty());
}

// ---- both --------------------------------------------------------------------------------

TEST_F(UploaderTest, CancelBreaksASlowTransferOffWithoutAWord)
{
    for (const E_Service service : {svDropbox, svGoogleDocs}) {
        SCOPED_TRACE(int(service));
        ui.Clear();
        srv.ClearRequests();
        session = FakeDriveSession{};
        srv.Script(kDropboxUpload, {Answer{200, R"({"name": "z.pdf"})", "application/json", 8000}});
        session.Override = [](int, Answer& A) {
            A = Answer{308, "", "text/plain", 8000};
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        auto up = Run(service, WriteFile("z.pdf", RandomBytes(100000)),
                      service == svDropbox ? DropboxAccount() : GoogleAccount(), [this](TTWUploader& U) {
                          // Cancel once the request is at the server.
                          EXPECT_TRUE(QTest::qWaitFor([this] { return !srv.Requests().empty(); }, 10000));
                          U.Cancel(true);
                      });
        // Well before the slow answer would have come.
        EXPECT_LT(clock.elapsed(), 6000);
        EXPECT_FALSE(up->Success());
        EXPECT_TRUE(up->Cancelled());
        EXPECT_TRUE(ui.Boxes().empty()) << ui.BoxTexts().join('|').toStdString();
        EXPECT_TRUE(sharedNames.isEmpty());
    }
}

TEST_F(UploaderTest, FileThatCannotBeReadOrServiceThatDoesNotExistFails)
{
    auto up = Run(svGoogleDocs, dir.filePath("missing.pdf"), GoogleAccount());
    EXPECT_FALSE(up->Success());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_TRUE(ui.BoxTexts()[0].startsWith("Error during upload: "));
    ui.Clear();
    up = Run(svEvernote, WriteFile("g.pdf", "x"), GoogleAccount());
    EXPECT_FALSE(up->Success());
    EXPECT_EQ(ui.BoxTexts(), QStringList{"Invalid service"});
    EXPECT_TRUE(srv.Requests().empty());
}

// A box asked for on the upload thread while the main thread waits for that thread (a window
// closing joins its upload) is shown once the main thread runs again; neither waits for the
// other.
TEST(CloudUi, BoxFromAWorkerNeverWaitsForTheMainThread)
{
    CloudUiRecorder ui;
    std::thread worker([] {
        CloudMessageBox("Upload failed", "Tallowick Printer", TCloudMsgIcon::Error);
    });
    worker.join(); // the main thread is not running its event loop here
    EXPECT_TRUE(ui.Boxes().empty());
    QElapsedTimer t;
    t.start();
    while (ui.Boxes().empty() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].Text, "Upload failed");
}
