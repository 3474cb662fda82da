// The receiver's FTP server against Debian's curl, a client nobody here wrote: active
// and passive transfers, a refused login, paths that try to leave the root, and every
// transfer fault as a real client sees it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "../ftp_test_support.h"
#include "common/credentials.h"
#include "common/journal.h"
#include "ftp/ftp_server.h"

namespace fs = std::filesystem;
using boxsim::ftptest::ReadFile;
using boxsim::ftptest::WriteFile;
namespace nettest = boxsim::nettest;

namespace {

constexpr const char* kAddress = "127.0.0.71";
constexpr const char* kPassword = "dreambox";

std::string RandomBytes(size_t size)
{
    std::mt19937_64 random(20261212);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        std::uint64_t value = random();
        std::memcpy(data.data() + i, &value, std::min<size_t>(8, size - i));
    }
    return data;
}

}  // namespace

class FtpServerCurlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        WriteFile(Root() / "etc/passwd", "root:x:0:0:root:/:/bin/sh\n");
        ASSERT_TRUE(boxsim::SetRootPassword(Root().string(), kPassword));
        WriteFile(Root() / "bin/busybox", "busybox");
        fs::create_symlink("/bin/busybox", Root() / "bin/sh");
        WriteFile(Outside() / "secret", "host secret");
        fs::create_directories(Root() / "tmp");
        fs::create_symlink("../../../../../../../etc/passwd", Root() / "tmp/up_link");
        fs::create_symlink(Outside() / "secret", Root() / "tmp/host_link");
        StartServer({});
    }

    void StartServer(const boxsim::FtpFaults& faults)
    {
        m_server.reset();
        m_server = std::make_unique<boxsim::CFtpServer>(boxsim::FtpConfig{kAddress, 0, Root().string(), faults},
                                                        m_journal);
        std::string error;
        ASSERT_TRUE(m_server->Start(error)) << error;
    }

    fs::path Root() const { return m_dir.Path() / "root"; }
    fs::path Outside() const { return m_dir.Path() / "outside"; }
    fs::path Local(const std::string& name) const { return m_dir.Path() / name; }
    std::string Url(const std::string& path, const std::string& password = kPassword) const
    {
        return "ftp://root:" + password + "@" + kAddress + ":" + std::to_string(m_server->Port()) + path;
    }

    // Runs curl and waits for it; curl's own time limit bounds the wait.
    nettest::CommandResult Curl(const std::vector<std::string>& arguments)
    {
        std::string command = "curl -sS --max-time 60";
        for (const std::string& argument : arguments)
            command += " " + nettest::Quote(argument);
        return nettest::RunCommand(command);
    }

    bool Journalled(const std::string& line) const
    {
        std::vector<std::string> lines = m_journal.Lines();
        return std::find(lines.begin(), lines.end(), "ftp: " + line) != lines.end();
    }

    nettest::TempDir m_dir{"boxsim-ftpcurl"};
    boxsim::CJournal m_journal;
    std::unique_ptr<boxsim::CFtpServer> m_server;
};

TEST_F(FtpServerCurlTest, TenMegabytesUpAndDownInActiveAndPassiveMode)
{
    const std::string data = RandomBytes(10 * 1024 * 1024);
    WriteFile(Local("image.img"), data);
    struct Mode {
        const char* name;
        std::vector<std::string> options;
        const char* dataCommand;  // proves which mode really ran
    };
    const Mode modes[] = {
        {"active", {"--ftp-port", "-"}, "PORT"},
        {"passive", {"--ftp-pasv"}, "PASV"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::string remote = std::string("/tmp/") + mode.name + ".img";
        std::vector<std::string> upload = mode.options;
        upload.insert(upload.end(), {"-T", Local("image.img").string(), Url(remote)});
        nettest::CommandResult up = Curl(upload);
        ASSERT_EQ(up.status, 0) << up.output;
        EXPECT_TRUE(ReadFile(Root().string() + remote) == data) << "upload differs";

        std::vector<std::string> download = mode.options;
        std::string local = Local(std::string(mode.name) + ".down").string();
        download.insert(download.end(), {"-o", local, Url(remote)});
        nettest::CommandResult down = Curl(download);
        ASSERT_EQ(down.status, 0) << down.output;
        EXPECT_TRUE(ReadFile(local) == data) << "download differs";
    }
    std::vector<std::string> lines = m_journal.Lines();
    auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    EXPECT_EQ(count("ftp: PORT "), 2);
    EXPECT_EQ(count("ftp: PASV"), 2);
    EXPECT_TRUE(Journalled("STOR active.img"));
    EXPECT_TRUE(Journalled("RETR passive.img"));
}

TEST_F(FtpServerCurlTest, WrongPasswordIsRefused)
{
    nettest::CommandResult result = Curl({"-o", Local("x").string(), Url("/etc/passwd", "wrong")});
    EXPECT_EQ(result.status, 67) << result.output;  // curl's "login denied"
    EXPECT_NE(result.output.find("530"), std::string::npos) << result.output;
    EXPECT_TRUE(Journalled("PASS ****"));
    EXPECT_FALSE(Journalled("PASS wrong"));
}

TEST_F(FtpServerCurlTest, DataGoesOnlyToTheControlConnectionsHost)
{
    // a PORT naming another loopback address than the one curl connects from is refused
    nettest::CommandResult result = Curl({"--ftp-port", "127.0.0.73", "-o", Local("x").string(), Url("/bin/busybox")});
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(Journalled("RETR busybox"));
}

TEST_F(FtpServerCurlTest, NoPathLeavesTheRoot)
{
    const std::string hostPasswd = ReadFile("/etc/passwd");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* path;
        std::optional<std::string> content;  // nullopt: curl must fail
    };
    const Case cases[] = {
        {"dot-dot in RETR", {"--path-as-is", "--ftp-method", "nocwd"}, "/../../etc/passwd", std::nullopt},
        {"dot-dot in CWD", {"--path-as-is"}, "/../../etc/passwd", std::nullopt},
        {"relative link climbing out", {}, "/tmp/up_link", "root:x:0:0:root:/:/bin/sh\n"},
        {"absolute link to a host file", {}, "/tmp/host_link", std::nullopt},
        {"applet link", {}, "/bin/sh", "busybox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string local = Local("escape.out").string();
        fs::remove(local);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", local, Url(c.path)});
        nettest::CommandResult result = Curl(arguments);
        if (c.content) {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(ReadFile(local), *c.content);
        } else {
            EXPECT_NE(result.status, 0);
        }
        EXPECT_NE(ReadFile(local), hostPasswd);
        EXPECT_EQ(ReadFile(local).find("host secret"), std::string::npos);
    }
    // the climbing path reached the server as it was typed, and was turned away there
    EXPECT_TRUE(Journalled("SIZE ../../etc/passwd") || Journalled("RETR ../../etc/passwd"));
}

TEST_F(FtpServerCurlTest, FaultsSeenThroughCurl)
{
    const std::string data = RandomBytes(1024 * 1024);
    WriteFile(Local("image.img"), data);
    WriteFile(Root() / "tmp/source.img", data);
    boxsim::FtpFaults refuse, cut, full;
    refuse.refuseTransfers = true;
    cut.breakAfterBytes = 100'000;
    full.diskFull = true;

    struct Case {
        const char* name;
        boxsim::FtpFaults faults;
        bool upload;
        std::vector<int> curlExits;  // 78 remote file not found, 25 upload failed, 18 partial,
                                     // 55 send failed (the cut upload races the reply)
        std::optional<size_t> receiverSize;  // upload: what stays on the receiver (nullopt: no file)
    };
    const Case cases[] = {
        {"refuse download", refuse, false, {78}, std::nullopt},
        {"refuse upload", refuse, true, {25}, std::nullopt},
        {"break download", cut, false, {18}, std::nullopt},
        {"break upload", cut, true, {18, 55}, 100'000},        // what arrived before the cut stays
        {"disk full upload", full, true, {18, 55}, std::nullopt},  // the partial file is removed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.faults);
        fs::remove(Root() / "tmp/target.img");
        std::string local = Local("fault.out").string();
        nettest::CommandResult result;
        // On a busy machine curl may read the cut download's 426 before it has taken the
        // data connection (exit 10, nothing written): that run shows nothing, run it again.
        for (int attempt = 0; attempt < 3 && (attempt == 0 || result.status == 10); ++attempt) {
            fs::remove(local);
            result = c.upload ? Curl({"--ftp-port", "-", "-T", Local("image.img").string(), Url("/tmp/target.img")})
                              : Curl({"--ftp-port", "-", "-o", local, Url("/tmp/source.img")});
        }
        // curl's message text is no help here: in active mode its fallback from EPRT to
        // PORT leaves an unrelated note in the error buffer, so the exit code tells
        EXPECT_TRUE(std::ranges::count(c.curlExits, result.status)) << result.status << " " << result.output;
        if (c.upload) {
            EXPECT_EQ(fs::exists(Root() / "tmp/target.img") ? std::optional(fs::file_size(Root() / "tmp/target.img"))
                                                            : std::nullopt,
                      c.receiverSize);
        } else if (c.faults.breakAfterBytes) {
            EXPECT_EQ(fs::file_size(local), *c.faults.breakAfterBytes);
        }
    }
}
