// The reply that ends a transfer leaves at once. Clients wait for it without serving
// anything else (libcurl reads it in a blocking wait), so a reply held back until the
// client's delayed ACK (40 ms) stalls the client's window with it.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/credentials.h"
#include "common/journal.h"
#include "ftp/ftp_format.h"
#include "ftp/ftp_server.h"
#include "ftp_test_support.h"

namespace fs = std::filesystem;
using namespace boxsim::ftptest;
using boxsim::CUniqueFd;
using Clock = std::chrono::steady_clock;

TEST(FtpReplyLatency, TransferCompleteArrivesWithoutWaitingForTheDelayedAck)
{
    CTempDir root("boxsim-ftplatency");
    fs::create_directories(root.Path() / "tmp");
    fs::create_directories(root.Path() / "etc");
    ASSERT_TRUE(boxsim::SetRootPassword(root.Path().string(), "dreambox"));
    boxsim::CJournal journal;
    boxsim::CFtpServer server(boxsim::FtpConfig{"127.0.0.1", 0, root.Path().string(), {}}, journal);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;

    CControlClient client(Address("127.0.0.1", server.Port()));
    ASSERT_EQ(client.ReadReply().substr(0, 4), "220 ");
    ASSERT_EQ(client.Command("USER root").substr(0, 4), "331 ");
    ASSERT_EQ(client.Command("PASS dreambox").substr(0, 4), "230 ");

    // the best of several small uploads, so a busy machine does not decide the outcome
    Clock::duration fastest = std::chrono::seconds(10);
    for (int round = 0; round < 6; ++round) {
        const std::string reply = client.Command("PASV");
        const std::size_t open = reply.find('('), close = reply.find(')');
        ASSERT_EQ(reply.rfind("227 ", 0), 0u) << reply;
        const auto address = boxsim::ftp::ParseHostPort(reply.substr(open + 1, close - open - 1));
        ASSERT_TRUE(address);
        CUniqueFd data = Connect(*address);
        ASSERT_TRUE(data.Valid());
        ASSERT_EQ(client.Command("STOR /tmp/.checkmodel").substr(0, 4), "150 ");
        ::send(data.Get(), "#!/bin/sh\n", 10, MSG_NOSIGNAL);
        data.Reset();
        const Clock::time_point closed = Clock::now();
        ASSERT_EQ(client.ReadReply(), "226 Transfer complete.");
        fastest = std::min(fastest, Clock::now() - closed);
    }
    EXPECT_LT(fastest, std::chrono::milliseconds(25));
}
