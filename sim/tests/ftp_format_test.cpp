#include <arpa/inet.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "ftp/ftp_format.h"

using namespace boxsim::ftp;

TEST(FtpFormat, PortArgument)
{
    struct Case {
        const char* argument;
        const char* host;  // nullptr: refused
        int port;
    };
    const Case cases[] = {
        {"127,0,0,71,4,1", "127.0.0.71", 1025},
        {"198,18,0,2,255,255", "198.18.0.2", 65535},
        {"127,0,0,1,0,0", nullptr, 0},      // port 0
        {"127,0,0,256,4,1", nullptr, 0},    // octet out of range
        {"127,0,0,1,4", nullptr, 0},        // too few
        {"127,0,0,1,4,1,7", nullptr, 0},    // too many
        {"127,0,0,1,4,1 ", nullptr, 0},     // trailing junk
        {"127,0,0,1,-4,1", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::optional<sockaddr_in> address = ParseHostPort(c.argument);
        ASSERT_EQ(address.has_value(), c.host != nullptr) << c.argument;
        if (!address)
            continue;
        char text[INET_ADDRSTRLEN];
        EXPECT_STREQ(inet_ntop(AF_INET, &address->sin_addr, text, sizeof text), c.host);
        EXPECT_EQ(ntohs(address->sin_port), c.port);
    }
}

TEST(FtpFormat, PassiveReplyRoundTripsThroughPortParser)
{
    sockaddr_in address = *ParseHostPort("127,0,0,71,195,80");
    EXPECT_EQ(FormatPassiveReply(address), "227 Entering Passive Mode (127,0,0,71,195,80).");
    EXPECT_EQ(QuotePath("/tmp/say \"hi\""), "\"/tmp/say \"\"hi\"\"\"");
}

TEST(FtpFormat, ListLinesLookLikeLsLong)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t now = 1'781'000'000;  // 2026-06-09 10:13 UTC
    auto entry = [](const char* name, mode_t mode, off_t size, std::time_t when) {
        SDirEntry e;
        e.name = name;
        e.info.st_mode = mode;
        e.info.st_nlink = 1;
        e.info.st_size = size;
        e.info.st_mtime = when;
        return e;
    };
    SDirEntry link = entry("sh", S_IFLNK | 0777, 12, now - 60);
    link.linkTarget = "/bin/busybox";
    SDirEntry device = entry("disc", S_IFBLK | 0660, 0, now);
    device.info.st_rdev = makedev(8, 1);
    SDirEntry foreign = entry("x", S_IFREG | 04755, 5, now);
    foreign.info.st_uid = 1000;

    struct Case {
        SDirEntry entry;
        const char* expected;
    };
    const Case cases[] = {
        {entry("AutoUpdate.img", S_IFREG | 0644, 8392768, now - 3600),
         "-rw-r--r--    1 root     root       8392768 Jun  9 09:13 AutoUpdate.img"},
        {entry("var", S_IFDIR | 0755, 4096, now - 400LL * 24 * 3600),
         "drwxr-xr-x    1 root     root          4096 May  5  2025 var"},
        {link, "lrwxrwxrwx    1 root     root            12 Jun  9 10:12 sh -> /bin/busybox"},
        {device, "brw-rw----    1 root     root        8,   1 Jun  9 10:13 disc"},
        {foreign, "-rwsr-xr-x    1 1000     root             5 Jun  9 10:13 x"},
        {entry("tmp", S_IFDIR | 01777, 60, now), "drwxrwxrwt    1 root     root            60 Jun  9 10:13 tmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatListLine(c.entry, now), c.expected);
}
