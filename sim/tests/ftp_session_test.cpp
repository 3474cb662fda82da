// The FTP server end to end on 127.0.0.1, driven by a bare client so every reply and
// every byte on the data connections is seen exactly.
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/credentials.h"
#include "common/journal.h"
#include "ftp/ftp_format.h"
#include "ftp/ftp_server.h"
#include "ftp/ftp_socket.h"
#include "ftp_test_support.h"

namespace fs = std::filesystem;
using namespace boxsim::ftptest;
using boxsim::CUniqueFd;


namespace {

std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    return data;
}

// Opens a passive data connection: PASV, then connect to what the reply names.
CUniqueFd Passive(CControlClient& client)
{
    std::string reply = client.Command("PASV");
    size_t open = reply.find('('), close = reply.find(')');
    if (reply.rfind("227 ", 0) != 0 || open == std::string::npos || close == std::string::npos)
        return {};
    auto address = boxsim::ftp::ParseHostPort(reply.substr(open + 1, close - open - 1));
    return address ? Connect(*address) : CUniqueFd();
}

void SendAndClose(CUniqueFd data, const std::string& bytes)
{
    ::send(data.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

}  // namespace

class FtpSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartServer({})); }

    bool StartServer(boxsim::FtpFaults faults)
    {
        m_server.reset();
        WriteFile(Root() / "bin/busybox", "busybox");
        fs::create_directories(Root() / "tmp");
        fs::create_directories(Root() / "etc");
        if (!fs::exists(Root() / "bin/sh"))
            fs::create_symlink("/bin/busybox", Root() / "bin/sh");
        if (!boxsim::SetRootPassword(Root().string(), "dreambox"))
            return false;
        boxsim::FtpConfig config{"127.0.0.1", 0, Root().string(), faults};
        m_server = std::make_unique<boxsim::CFtpServer>(config, m_journal);
        std::string error;
        bool started = m_server->Start(error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    fs::path Root() const { return m_dir.Path(); }
    sockaddr_in Server() const { return Address("127.0.0.1", m_server->Port()); }

    // A control connection past the greeting and logged in as root.
    std::unique_ptr<CControlClient> LoggedIn()
    {
        auto client = std::make_unique<CControlClient>(Server());
        EXPECT_EQ(client->ReadReply().substr(0, 4), "220 ");
        EXPECT_EQ(client->Command("USER root").substr(0, 4), "331 ");
        EXPECT_EQ(client->Command("PASS dreambox").substr(0, 4), "230 ");
        return client;
    }

    CTempDir m_dir{"boxsim-ftpsession"};
    boxsim::CJournal m_journal;
    std::unique_ptr<boxsim::CFtpServer> m_server;
};

TEST_F(FtpSessionTest, LoginNeedsRootAndTheCurrentPasswordAndTheJournalHidesIt)
{
    CControlClient client(Server());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadReply().substr(0, 4), "220 ");
    EXPECT_EQ(client.Command("PWD"), "530 Please login with USER and PASS.");
    EXPECT_EQ(client.Command("PASS dreambox"), "503 Login with USER first.");
    client.Command("USER root");
    EXPECT_EQ(client.Command("PASS wrong"), "530 Login incorrect.");
    client.Command("USER admin");
    EXPECT_EQ(client.Command("PASS dreambox"), "530 Login incorrect.");
    client.Command("user root");
    EXPECT_EQ(client.Command("pass dreambox"), "230 Login successful.");

    // the receiver's passwd changes what FTP accepts
    ASSERT_TRUE(boxsim::SetRootPassword(Root().string(), "newpass"));
    client.Command("USER root");
    EXPECT_EQ(client.Command("PASS dreambox"), "530 Login incorrect.");
    client.Command("USER root");
    EXPECT_EQ(client.Command("PASS newpass"), "230 Login successful.");
    EXPECT_EQ(client.Command("QUIT"), "221 Goodbye.");

    std::vector<std::string> lines = m_journal.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ftp: PWD");
    EXPECT_EQ(lines[1], "ftp: PASS ****");
    EXPECT_EQ(lines.back(), "ftp: QUIT");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("dreambox"), std::string::npos) << line;
        EXPECT_EQ(line.find("newpass"), std::string::npos) << line;
    }
}

TEST_F(FtpSessionTest, CommandReplies)
{
    auto client = LoggedIn();
    struct Case {
        const char* command;
        const char* reply;  // whole reply, or just its code when three characters long
    };
    const Case cases[] = {
        {"SYST", "215 UNIX Type: L8"},
        {"PWD", "257 \"/\" is the current directory"},
        {"CWD tmp", "250"},
        {"PWD", "257 \"/tmp\" is the current directory"},
        {"CDUP", "250"},
        {"CDUP", "550"},                  // nothing above the root
        {"CWD ../../etc", "550"},
        {"CWD /bin/sh", "550"},           // a file, not a directory
        {"TYPE I", "200 Switching to Binary mode."},
        {"TYPE A", "200"},
        {"TYPE E", "504"},
        {"SIZE /bin/busybox", "213 7"},
        {"SIZE /bin/sh", "213 7"},        // the applet link resolves inside the root
        {"SIZE /tmp", "550"},
        {"MKD /tmp/d", "257 \"/tmp/d\" created"},
        {"MKD /tmp/d", "550"},
        {"RMD /tmp/d", "250"},
        {"RMD /tmp/d", "550"},
        {"DELE /missing", "550"},
        {"RETR ../../etc/shadow", "550 Permission denied."},
        {"RETR /tmp/nothing", "550"},
        {"STOR /no/such/dir/x", "550"},
        {"RETR /bin/busybox", "425"},     // neither PORT nor PASV came first
        {"PORT 10,0,0,1,4,1", "500 Illegal PORT command."},  // not the client's address
        {"PORT 127,0,0,1", "501"},
        {"FEAT", "502 Command not implemented."},
        {"NOOP", "200"},
        {"QUIT", "221 Goodbye."},
    };
    for (const Case& c : cases) {
        std::string reply = client->Command(c.command);
        std::string expected = c.reply;
        EXPECT_EQ(expected.size() == 3 ? reply.substr(0, 3) : reply, expected) << c.command;
    }
}

TEST_F(FtpSessionTest, PassiveAndActiveTransfersAreByteExact)
{
    auto client = LoggedIn();
    const std::string data = Pattern(300'000);

    CUniqueFd up = Passive(*client);
    ASSERT_TRUE(up.Valid());
    EXPECT_EQ(client->Command("STOR /tmp/up.img").substr(0, 4), "150 ");
    SendAndClose(std::move(up), data);
    EXPECT_EQ(client->ReadReply(), "226 Transfer complete.");
    EXPECT_EQ(ReadFile(Root() / "tmp/up.img"), data);

    // active: the server connects back to the port the client listens on
    CUniqueFd listener = boxsim::ftp::Listen(Address("127.0.0.1", 0), 1);
    sockaddr_in local = boxsim::ftp::LocalAddress(listener.Get());
    int port = ntohs(local.sin_port);
    EXPECT_EQ(client->Command("PORT 127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 255))
                  .substr(0, 4),
              "200 ");
    ::send(client->Fd(), "RETR /tmp/up.img\r\n", 18, MSG_NOSIGNAL);
    CUniqueFd down(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(down.Valid());
    EXPECT_EQ(client->ReadReply(), "150 Opening BINARY mode data connection for /tmp/up.img (300000 bytes).");
    EXPECT_EQ(ReadAll(down.Get()), data);
    EXPECT_EQ(client->ReadReply(), "226 Transfer complete.");

    CUniqueFd list = Passive(*client);
    EXPECT_EQ(client->Command("LIST /tmp").substr(0, 4), "150 ");
    std::string listing = ReadAll(list.Get());
    EXPECT_EQ(client->ReadReply().substr(0, 4), "226 ");
    EXPECT_EQ(listing.rfind("-rw-r--r--    1 root     root        300000 ", 0), 0u) << listing;
    EXPECT_TRUE(listing.ends_with(" up.img\r\n")) << listing;

    CUniqueFd names = Passive(*client);
    EXPECT_EQ(client->Command("NLST /bin").substr(0, 4), "150 ");
    EXPECT_EQ(ReadAll(names.Get()), "busybox\r\nsh\r\n");
    EXPECT_EQ(client->ReadReply().substr(0, 4), "226 ");
    EXPECT_EQ(client->Command("DELE /tmp/up.img").substr(0, 4), "250 ");
    EXPECT_FALSE(fs::exists(Root() / "tmp/up.img"));
}

TEST_F(FtpSessionTest, FaultsCutTransfersExactly)
{
    const std::string data = Pattern(100'000);
    WriteFile(Root() / "tmp/src", data);

    boxsim::FtpFaults refuse, cut, full;
    refuse.refuseTransfers = true;
    cut.breakAfterBytes = 10'000;
    full.diskFull = true;

    ASSERT_TRUE(StartServer(refuse));
    auto client = LoggedIn();
    EXPECT_EQ(client->Command("RETR /tmp/src"), "550 Permission denied.");
    EXPECT_EQ(client->Command("STOR /tmp/dst"), "550 Permission denied.");
    EXPECT_FALSE(fs::exists(Root() / "tmp/dst"));

    ASSERT_TRUE(StartServer(cut));
    client = LoggedIn();
    CUniqueFd down = Passive(*client);
    EXPECT_EQ(client->Command("RETR /tmp/src").substr(0, 4), "150 ");
    EXPECT_EQ(ReadAll(down.Get()), data.substr(0, 10'000));
    EXPECT_EQ(client->ReadReply(), "426 Connection closed; transfer aborted.");

    ASSERT_TRUE(StartServer(full));
    client = LoggedIn();
    CUniqueFd up = Passive(*client);
    EXPECT_EQ(client->Command("STOR /tmp/dst").substr(0, 4), "150 ");
    SendAndClose(std::move(up), data);
    EXPECT_EQ(client->ReadReply().substr(0, 4), "452 ");
    EXPECT_FALSE(fs::exists(Root() / "tmp/dst")) << "the partial file is removed";

    up = Passive(*client);  // what fits is stored whole
    EXPECT_EQ(client->Command("STOR /tmp/small").substr(0, 4), "150 ");
    SendAndClose(std::move(up), data.substr(0, 65536));
    EXPECT_EQ(client->ReadReply().substr(0, 4), "226 ");
    EXPECT_EQ(ReadFile(Root() / "tmp/small"), data.substr(0, 65536));
}

TEST_F(FtpSessionTest, StopEndsIdleAndWaitingSessionsPromptly)
{
    auto idle = LoggedIn();
    auto waiting = LoggedIn();
    EXPECT_EQ(waiting->Command("PASV").substr(0, 4), "227 ");
    ::send(waiting->Fd(), "RETR /bin/busybox\r\n", 19, MSG_NOSIGNAL);  // no data connection comes
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto start = std::chrono::steady_clock::now();
    m_server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(idle->ReadReply(), "<closed>");
    EXPECT_EQ(waiting->ReadReply(), "<closed>");
}
