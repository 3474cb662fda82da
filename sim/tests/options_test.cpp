/*
 * Checks boxsim's command-line parsing: the defaults when only --root is given, every option taken
 * as written, refusal with a message for bad command lines, and --help as its own result. Each
 * test fills a fresh BoxsimOptions and message through the Parse wrapper.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/options.h"

namespace {

boxsim::ParseResult Parse(std::vector<const char*> args, boxsim::BoxsimOptions& options, std::string& message)
{
    // ParseOptions expects argv with the program name first, so it is inserted before the test's
    // arguments.
    args.insert(args.begin(), "boxsim");
    return boxsim::ParseOptions(static_cast<int>(args.size()), args.data(), options, message);
}

}  // namespace

TEST(BoxsimOptions, DefaultsAreAReceiverOnLocalhost)
{
    boxsim::BoxsimOptions options;
    std::string message;
    ASSERT_EQ(Parse({"--root", "/tmp"}, options, message), boxsim::ParseResult::Run) << message;
    EXPECT_EQ(options.rootDir, "/tmp");
    EXPECT_EQ(options.address, "127.0.0.1");
    EXPECT_EQ(options.telnetPort, 23);
    EXPECT_EQ(options.ftpPort, 21);
    EXPECT_EQ(options.hostname, "receiver");
    // password and model stay unset unless given; an explicitly empty password is still set, as
    // the next test shows.
    EXPECT_FALSE(options.password);
    EXPECT_FALSE(options.model);
    EXPECT_TRUE(options.faultsFile.empty());
}

TEST(BoxsimOptions, EveryOptionTaken)
{
    boxsim::BoxsimOptions options;
    std::string message;
    ASSERT_EQ(Parse({"--root", "/tmp", "--address", "127.0.0.2", "--telnet-port", "2323", "--ftp-port", "2121",
                     "--hostname", "dm7000", "--password", "", "--model", "3", "--journal", "/tmp/j",
                     "--ready-file", "/tmp/r"},
                    options, message),
              boxsim::ParseResult::Run)
        << message;
    EXPECT_EQ(options.address, "127.0.0.2");
    EXPECT_EQ(options.telnetPort, 2323);
    EXPECT_EQ(options.ftpPort, 2121);
    EXPECT_EQ(options.hostname, "dm7000");
    EXPECT_EQ(options.password, "") << "an empty password is a password: root gets none";
    EXPECT_EQ(options.model, 3);
    EXPECT_EQ(options.journalFile, "/tmp/j");
    EXPECT_EQ(options.readyFile, "/tmp/r");
}

TEST(BoxsimOptions, RefusesBadCommandLines)
{
    // Each of these must give Error with a non-empty message: no --root, a root that doesn't
    // exist, a host name instead of an IPv4 address, a port above 65535, a non-numeric model, a
    // missing faults file and an unknown option.
    const std::vector<std::vector<const char*>> cases = {
        {},                                                // no root
        {"--root", "/nonexistent-boxsim-root"},
        {"--root", "/tmp", "--address", "receiver.lan"},   // IPv4 only
        {"--root", "/tmp", "--telnet-port", "70000"},
        {"--root", "/tmp", "--model", "three"},
        {"--root", "/tmp", "--faults", "/nonexistent-faults"},
        {"--root", "/tmp", "--verbose"},
    };
    for (const auto& args : cases) {
        boxsim::BoxsimOptions options;
        std::string message;
        // The last argument names the failing case; the empty case has none to show.
        EXPECT_EQ(Parse(args, options, message), boxsim::ParseResult::Error) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(message.empty());
    }
}

TEST(BoxsimOptions, HelpIsNotAnError)
{
    boxsim::BoxsimOptions options;
    std::string message;
    EXPECT_EQ(Parse({"--help"}, options, message), boxsim::ParseResult::Help);
    EXPECT_NE(message.find("--ready-file"), std::string::npos);
}
