// The one main() of every test program: a private home for the run, then GoogleTest.
#include "support/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
// Every test starts with an empty settings store, so a test's result never depends on which
// tests ran before it (the suite runs in shuffled order).
class FreshRegistry : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { tw::test::TestHome::freshRegistry(); }
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    tw::test::TestHome home; // before Qt reads any environment
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshRegistry);
    const int rc = RUN_ALL_TESTS();
    return rc;
}
