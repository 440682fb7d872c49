// The printer list on a server without printers, with only the own queue, and without a server.
#include "platform/spooler/PrinterDoc.h"
#include "platform/spooler/Printers.h"
#include "services/CupsServer.h"

#include <QDir>
#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace spooler;
using tw::test::CupsServer;

namespace {

// This program's server starts without queues.
CupsServer& server()
{
    static CupsServer s;
    return s;
}

} // namespace

TEST(ServerStates, NoPrintersIsAnEmptyListNotAnError)
{
    server();
    // Another test of this program may have added the own queue already.
    for (const auto& printer : EnumPrinters(nullptr, false))
        if (printer.isOwn)
            server().deleteQueue(CupsServer::OwnQueue);
    ResetPrinterStore();
    Result error;
    const auto list = EnumPrinters(&error);
    EXPECT_TRUE(error.ok()) << error.message.toStdString();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].isFileDevice);
    EXPECT_TRUE(ListOutputPrinters(&error, false).isEmpty());
    EXPECT_TRUE(error.ok());
    EXPECT_TRUE(GetDefaultPrinterName().isEmpty());
}

TEST(ServerStates, OnlyTheOwnQueueLeavesNothingToOffer)
{
    server().addQueue(CupsServer::OwnQueue, "tw-color-duplex.ppd", "/dev/null");
    ResetPrinterStore();
    const auto list = EnumPrinters(nullptr, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].isOwn);
    EXPECT_TRUE(ListOutputPrinters(nullptr, false).isEmpty());
    // The own queue still answers as a reference device.
    const auto caps = GetPrinterCaps(CupsServer::OwnQueue);
    ASSERT_TRUE(caps);
    const PrintableArea area = GetPrintableArea(CupsServer::OwnQueue,
                                                GetPrinterDevMode(CupsServer::OwnQueue));
    EXPECT_GT(area.horzRes, 0);
    EXPECT_GT(area.dpiX, 0);
}

TEST(ServerStates, UnreachableServerIsReported)
{
    ResetPrinterStore();
    const QByteArray gone = (QDir::tempPath() + "/no-cupsd.sock").toLocal8Bit();
    cupsSetServer(gone.constData());
    Result error;
    const auto list = EnumPrinters(&error);
    EXPECT_FALSE(error.ok());
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(list.size(), 1u); // the PDF device only
    EXPECT_FALSE(GetPrinterCaps(CupsServer::OwnQueue, &error));
    EXPECT_FALSE(error.message.isEmpty());
    PrinterDoc doc(CupsServer::OwnQueue, DEVMODE{});
    EXPECT_FALSE(doc.StartDoc("nowhere").ok());
    cupsSetServer(server().socketPath().toLocal8Bit().constData());
}
