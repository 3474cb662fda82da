/*
 * Checks that RegularFilesOfListing keeps only the names from plain-file lines of a Unix-style FTP
 * listing, names with spaces included, and returns nothing for an empty listing.
 */
#include <gtest/gtest.h>

#include "receiver/ftp_transfer.h"

using namespace boxdeck;

TEST(FtpListing, RegularFilesByNameSpacesIncludedNothingElse)
{
    // CRLF and bare LF line ends are mixed here. The directory, symlink, "total" and malformed
    // lines must all be dropped. A name may hold spaces, and the extra leading spaces after the
    // time are not part of the name.
    const std::string listing =
        "-rw-r--r--    1 root     root          245 Dec 13 05:40 services\r\n"
        "drwxr-xr-x    2 root     root           40 Dec 13 05:40 plugins\r\n"
        "lrwxrwxrwx    1 root     root            8 Dec 13 05:40 link -> services\r\n"
        "-rw-r--r--    1 root     root           30 Jan  1  2026 userbouquet.my list.tv\r\n"
        "-rw-r--r-- 1 root root 0 Dec 13 05:40  two spaces first\n"
        "total 12\r\n"
        "-rw-r--r-- broken line\r\n";
    EXPECT_EQ(RegularFilesOfListing(listing),
              (std::vector<std::string>{"services", "userbouquet.my list.tv", "two spaces first"}));
    EXPECT_TRUE(RegularFilesOfListing("").empty());
}
