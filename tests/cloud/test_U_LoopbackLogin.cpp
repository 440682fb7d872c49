// The loopback login both login windows stand on: which request ends a login, how often, and
// on which thread the window learns of it. The requests are handed to Answer as the listener
// would hand them; the windows' own pages are tested with the windows.
#include "cloud/U_LoopbackLogin.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {

// A window that claims that every redirect ends the login: the login itself must still refuse
// what does not bring its state.
TLoopbackLogin::TPage EveryRedirectEnds(const TLoopbackRequest& ARequest, bool)
{
    const bool redirect = ARequest.Query.contains("code") || ARequest.Query.contains("error");
    return {{200, "page"}, redirect};
}

struct Ended {
    QStringList Codes;
    bool OnMainThread = true;
};

} // namespace

TEST(LoopbackLogin, OnlyTheFirstRequestWithTheLoginsStateEndsIt)
{
    const struct {
        const char* Name;
        std::vector<TLoopbackRequest> Requests;
        QStringList Ended; // the codes the window was handed, in order
        std::vector<int> Statuses;
    } cases[] = {
        {"the login's state", {{"GET", "/", {{"code", "C1"}, {"state", "S"}}}}, {"C1"}, {200}},
        {"a wrong, a missing and an empty state end nothing",
         {{"GET", "/", {{"code", "C1"}, {"state", "T"}}},
          {"GET", "/", {{"code", "C2"}}},
          {"GET", "/", {{"code", "C3"}, {"state", ""}}},
          {"GET", "/", {{"error", "access_denied"}, {"state", "s"}}}},
         {}, {200, 200, 200, 200}},
        {"only the first of two", {{"GET", "/", {{"code", "C1"}, {"state", "S"}}}, {"GET", "/", {{"code", "C2"}, {"state", "S"}}}},
         {"C1"}, {200, 200}},
        {"a stranger first, then the browser",
         {{"GET", "/", {{"code", "X"}, {"state", "T"}}}, {"GET", "/", {{"code", "C1"}, {"state", "S"}}}}, {"C1"}, {200, 200}},
        {"other methods are not asked about", {{"POST", "/", {{"code", "C1"}, {"state", "S"}}}}, {}, {405}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Ended ended;
        TLoopbackLogin login(
            nullptr, &EveryRedirectEnds,
            [&](const TLoopbackRequest& r) {
                ended.Codes << r.Query.value("code");
                ended.OnMainThread = ended.OnMainThread && QThread::currentThread() == qApp->thread();
            },
            {}, 60);
        login.Start("S");
        std::vector<int> statuses;
        // The listener's thread, as in a login.
        std::thread([&] {
            for (const auto& r : c.Requests)
                statuses.push_back(login.Answer(r).Status);
        }).join();
        QCoreApplication::processEvents();
        EXPECT_EQ(statuses, c.Statuses);
        EXPECT_EQ(ended.Codes, c.Ended);
        EXPECT_TRUE(ended.OnMainThread);
    }
}

TEST(LoopbackLogin, NothingEndsALoginBeforeItStartsOrAfterItEnded)
{
    int ends = 0;
    TLoopbackLogin login(nullptr, &EveryRedirectEnds, [&](const TLoopbackRequest&) { ++ends; }, {}, 60);
    const TLoopbackRequest redirect{"GET", "/", {{"code", "C"}, {"state", "S"}}};
    login.Answer(redirect);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 0);

    login.Start("S");
    login.End();
    login.Answer(redirect);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 0);

    login.Start("S");
    login.Answer(redirect);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
}

TEST(LoopbackLogin, ALoginThatNeverComesBackTimesOut)
{
    bool timedOut = false;
    TLoopbackLogin login(nullptr, &EveryRedirectEnds, {}, [&] { timedOut = true; }, 1);
    login.Start("S");
    EXPECT_TRUE(QTest::qWaitFor([&] { return timedOut; }, 5000));
}

// A window gone before its end arrived on the main thread is not called.
TEST(LoopbackLogin, AnEndQueuedForALoginThatWentIsDropped)
{
    int ends = 0;
    {
        TLoopbackLogin login(nullptr, &EveryRedirectEnds, [&](const TLoopbackRequest&) { ++ends; }, {}, 60);
        login.Start("S");
        login.Answer({"GET", "/", {{"code", "C"}, {"state", "S"}}});
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 0);
}
