#pragma once
// A test fixture for the main window printing to the private cupsd; only tests that link tw_app
// and tw_test_services include this.

#include "output/U_PrintJob.h"
#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"
#include "support/WindowFixtures.h"

#include <gtest/gtest.h>

namespace tw::test {

/// Starts the private cupsd and the window's modules once, in English; every test begins with an
/// empty printer store and no print running.
class PrintWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CupsServer::shared();
        StartWindowModules();
        UseLanguage(QStringLiteral("en"));
    }
    void SetUp() override
    {
        spooler::ResetPrinterStore();
        PrintCompleted = true;
    }
};

} // namespace tw::test
