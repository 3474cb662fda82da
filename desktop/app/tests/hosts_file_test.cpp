/*
 * Tests ParseHostsFile on whole texts. The first test checks that blank lines, leading blanks,
 * tabs, a trailing CR and comment lines are skipped, that a # after the address stays part of the
 * password, and that the password is optional. The second checks that each faulty line yields one
 * problem text naming its line number, and that a text with no hosts yields a single problem.
 */
#include "app/hosts_file.h"

#include <gtest/gtest.h>

#include <string>

namespace boxdeck {
namespace {

TEST(HostsFile, ListsAddressesWithTheirOwnOrTheRememberedPasswordAcrossRanges)
{
    const HostsFile file = ParseHostsFile("# hotel, floor 1\n"
                                          "198.18.0.11 sesam\n"
                                          "\n"
                                          "   10.20.30.40\t open#1 \r\n"
                                          "  # the shop\n"
                                          "127.0.0.5");
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.hosts.size(), 3u);
    EXPECT_EQ(file.hosts[0].address, (Ipv4Octets{198, 18, 0, 11}));
    EXPECT_EQ(file.hosts[0].password, "sesam");
    EXPECT_EQ(file.hosts[1].address, (Ipv4Octets{10, 20, 30, 40}));
    EXPECT_EQ(file.hosts[1].password, "open#1");
    EXPECT_EQ(file.hosts[2].address, (Ipv4Octets{127, 0, 0, 5}));
    // A line with only an address leaves password as nullopt, not as an empty string.
    EXPECT_FALSE(file.hosts[2].password.has_value()) << "the remembered password is used";
}

TEST(HostsFile, EveryBadLineIsNamedByItsNumber)
{
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    // Each case lists every expected problem in order, so several bad lines in one text must all
    // be reported, not only the first.
    const Case cases[] = {
        {"198.18.0.11\n198.18.0\n198.18.0.256 pw\n",
         {"line 2: not a dotted IPv4 address: 198.18.0", "line 3: not a dotted IPv4 address: 198.18.0.256"}},
        {"198.18.0.11 pass word\n", {"line 1: more than an address and a password"}},
        {"host.example pw\n", {"line 1: not a dotted IPv4 address: host.example"}},
        {"198.18.0.11 a\x1b[2Jb\n", {"line 1: the password holds a control character (such as a line break) and cannot be sent to the receiver."}},
        {"198.18.0.11 " + std::string(50, 'p') + "\n", {"line 1: the password is longer than 49 characters."}},
        {"198.18.0.11\n198.18.0.12\n198.18.0.11 pw\n", {"line 3: 198.18.0.11 is listed on line 1 too"}},
        {"# only comments\n\n", {"no receiver is listed"}},
        {"", {"no receiver is listed"}},
    };
    for (const Case& c : cases) {
        const HostsFile file = ParseHostsFile(c.text);
        // A duplicate is reported on its later line and names the earlier one, even though the two
        // lines differ in password.
        EXPECT_EQ(file.problems, c.problems) << c.text;
    }
}

}  // namespace
}  // namespace boxdeck
