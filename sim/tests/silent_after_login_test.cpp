/*
 * Drives CSilentAfterLoginFilter over a shell's login output split into writes at chosen points.
 * When enabled, it passes the banner up to the end of the line ending in "commands." and then
 * drops everything, and it stops passing input. With no banner, it passes output unchanged.
 */
#include <gtest/gtest.h>

#include "faults/silent_after_login.h"

namespace {

const std::string kBannerOutput =
    "\r\n\r\nBusyBox v1.35.0 built-in shell (ash)\r\nEnter 'help' for a list of built-in commands.\r\n\r\n~ # ";

}  // namespace

TEST(SilentAfterLoginFault, BannerLineGetsThroughThenNothing)
{
    // "commands." is 9 characters and the CRLF after it is 2 more, so adding 11 ends the expected
    // output right after that line's line feed.
    const std::string throughBanner = kBannerOutput.substr(0, kBannerOutput.find("commands.") + 11);
    const struct {
        bool enabled;
        std::vector<std::size_t> cuts;  // where the shell's output is split into writes
        std::string passed;
        bool passesInput;
    } cases[] = {
        {false, {}, kBannerOutput + "echo hi\r\nhi\r\n", true},
        {true, {}, throughBanner, false},
        {true, {40, 60, 90}, throughBanner, false},  // banner cut over three writes
        {true, {88}, throughBanner, false},          // cut between CR and LF
    };
    for (const auto& c : cases) {
        boxsim::CSilentAfterLoginFilter filter(c.enabled);
        const std::string output = kBannerOutput + "echo hi\r\nhi\r\n";
        std::string passed;
        std::size_t from = 0;
        // Each cut ends one write and starts the next; whatever follows the last cut is passed as
        // one final write.
        for (const std::size_t cut : c.cuts) {
            passed += filter.Pass(std::string_view(output).substr(from, cut - from));
            from = cut;
        }
        passed += filter.Pass(std::string_view(output).substr(from));
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(filter.PassesInput(), c.passesInput);
    }
}

TEST(SilentAfterLoginFault, NoBannerNoSilence)
{
    boxsim::CSilentAfterLoginFilter filter(true);
    EXPECT_EQ(filter.Pass("some other shell\r\n# "), "some other shell\r\n# ");
}
