// The flash dump tool in the emulated receiver's real busybox shell: the package unpacked
// in /tmp as the desktop program does it, then the tool with each switch, asserting on
// its "#" lines, the dump it wrote and what it left in /tmp.
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boxsim_fixture.h"

namespace fs = std::filesystem;
using boxsim::nettest::CBoxsim;
using boxsim::nettest::CRawTelnet;
using boxsim::nettest::ReadFile;
using boxsim::nettest::ReceiverSetup;

namespace {

constexpr std::size_t kHeaderSize = 144;

std::uint32_t BigEndianAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t Crc(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

class FlashDumpTool : public ::testing::Test {
protected:
    void Start(const std::string& address, int model, const std::string& faults = {})
    {
        ReceiverSetup setup;
        setup.address = address;
        setup.model = model;
        setup.faults = faults;
        m_boxsim = std::make_unique<CBoxsim>(setup);
        std::string error;
        ASSERT_TRUE(m_boxsim->Start(error)) << error;
        // over FTP, as the desktop sends it: a small /tmp lives in boxsim's own mounts
        const boxsim::nettest::CommandResult sent =
            boxsim::nettest::RunCommand("curl -sS --max-time 20 --disable-epsv -T " +
                                        boxsim::nettest::Quote(BOXDECK_FLASHDUMP_PACKAGE) + " ftp://root:" +
                                        setup.password + "@" + address + "/tmp/flashdump.tar.gz 2>&1");
        ASSERT_EQ(sent.status, 0) << sent.output;
        m_shell = std::make_unique<CRawTelnet>(setup.address);
        ASSERT_TRUE(m_shell->Connected());
        ASSERT_NE(m_shell->LogIn(setup.password).find("commands."), std::string::npos);
    }
    fs::path Root() const { return m_boxsim->Root(); }

    // The output lines of a command line (its echo and the end mark left out).
    std::vector<std::string> Run(const std::string& line)
    {
        m_shell->Type(line + "; echo __E''ND__");
        const std::string output = m_shell->ReadUntil("__END__\r\n", 60000);
        EXPECT_NE(output.find("__END__\r\n"), std::string::npos) << output;
        std::vector<std::string> lines;
        std::size_t at = output.find("\r\n");   // past the echo
        while (at != std::string::npos) {
            const std::size_t next = output.find("\r\n", at + 2);
            if (next == std::string::npos)
                break;
            const std::string line = output.substr(at + 2, next - at - 2);
            if (line.find("__END__") == std::string::npos)
                lines.push_back(line);
            at = next;
        }
        return lines;
    }
    // The tool's lines.
    std::vector<std::string> Dump(const std::string& option)
    {
        return Run("cd /tmp;tar zxf flashdump.tar.gz;./flashdump.bin " + option);
    }
    // As the receiver's shell sees /tmp.
    std::vector<std::string> FlashFilesLeft() { return Run("cd /tmp;ls -1 -d flash*"); }
    static void ExpectOnlyReportLines(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("#", 0), 0u) << "not a report line: " << line;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& start)
    {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<CBoxsim> m_boxsim;
    std::unique_ptr<CRawTelnet> m_shell;
};

// /var is live on a receiver: a partition written while the tool copies it must still
// give an image whose data_crc is that of the data it holds.
TEST_F(FlashDumpTool, APartitionWrittenDuringTheDumpStillGivesTheCrcOfTheBytesWritten)
{
    Start("127.0.0.191", 3);
    const fs::path partition = Root() / "dev/mtdblock/2";
    const std::string original = ReadFile(partition);
    ASSERT_GT(original.size(), 0u);
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        // whole new contents by rename, so every read sees one version or the other
        for (char fill = 'a'; !stop; fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1)) {
            const fs::path next = Root() / "dev/.mtdblock2.next";   // not in the tool's listing
            std::ofstream(next, std::ios::binary) << std::string(original.size(), fill);
            fs::rename(next, partition);
        }
    });
    const std::vector<std::string> lines = Dump("-dupdate");
    stop = true;
    writer.join();
    ExpectOnlyReportLines(lines);
    ASSERT_TRUE(Has(lines, "# flashdump: done: /tmp/flashdmp.img")) << ::testing::PrintToString(lines);
    const std::string image = ReadFile(Root() / "tmp/flashdmp.img");
    ASSERT_GT(image.size(), kHeaderSize);
    EXPECT_EQ(BigEndianAt(image, 100), kHeaderSize);
    EXPECT_EQ(BigEndianAt(image, 104), image.size() - kHeaderSize);
    EXPECT_EQ(BigEndianAt(image, 108), Crc(image.substr(kHeaderSize))) << "data_crc of the bytes in the file";
}

TEST_F(FlashDumpTool, ThePcsCatalogueBesideTheToolNamesAModelThePackageDoesNotKnow)
{
    Start("127.0.0.192", 7);
    std::vector<std::string> lines = Dump("-dupdate");
    ExpectOnlyReportLines(lines);
    EXPECT_TRUE(Has(lines, "# flashdump: ERROR: model 7 is not in ./flashdump.models"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(Root() / "tmp/flashdmp.img"));

    std::ofstream(Root() / "tmp/flashdump.catalogue") << "# from the PC\n1 pra400-flash\n7 prx700-flash\n";
    lines = Dump("-dupdate");
    ExpectOnlyReportLines(lines);
    ASSERT_TRUE(Has(lines, "# flashdump: done: /tmp/flashdmp.img")) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::string(ReadFile(Root() / "tmp/flashdmp.img").c_str() + 1), "prx700-flash");
}

// What the applets say when /tmp runs out stays off the operator's log as bare text.
TEST_F(FlashDumpTool, NoRoomForTheDumpIsOneErrorLineAndNothingLeft)
{
    Start("127.0.0.193", 3, "tmp-size 1024\n");
    const std::vector<std::string> lines = Dump("-dall");
    ExpectOnlyReportLines(lines);
    EXPECT_TRUE(Has(lines, "# flashdump: ERROR: no room in /tmp")) << ::testing::PrintToString(lines);
    for (const std::string& name : FlashFilesLeft())
        EXPECT_TRUE(name == "flashdump.tar.gz" || name == "flashdump.bin" || name == "flashdump.models")
            << "left behind: " << name;
}

}  // namespace
