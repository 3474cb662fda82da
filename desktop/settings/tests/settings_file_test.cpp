/*
 * Tests reading and writing "Boxdeck.ini", and the login group's Save. Read cases write raw file
 * text into a temporary folder, load it into a fresh record and compare address and password. Save
 * cases check the exact bytes written, the round trip, the file mode and that no temporary file is
 * left. Saves that must fail run through ReportFromChild, so the dropped privileges or the
 * file-size limit stay in the child, and the parent checks the log lines and the file left behind.
 */
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <gtest/gtest.h>

#include "app/recording_operator.h"
#include "settings/settings_file.h"
#include "settings/tests/child_report.h"
#include "settings/tests/test_folder.h"

using namespace boxdeck;
using boxdeck::testing::BecomeUnprivileged;
using boxdeck::testing::CTestFolder;
using boxdeck::testing::ReportFromChild;

namespace {

// The caller supplies the whole value, full stops included, so a case can write a malformed
// address.
std::string AddressLine(const std::string& value) { return "zentroAuto.IPAddress=" + value; }
// The password is scrambled as the file stores it, so each case can state the password in clear.
std::string PasswordLine(const std::string& clear) { return "zentroAuto.Password=" + ScramblePassword(clear); }

// address and password are what the record must hold after loading content.
struct ReadCase {
    const char* what;
    std::string content;
    Ipv4Octets address;
    std::string password;
};

}  // namespace

TEST(SettingsRead, LinesAreTakenByTheirRules)
{
    // Every case starts from 192.168.1.1 and the password "old".
    const std::string garbage = [] {
        std::string bytes;
        // 37 is odd, so i * 37 takes each of the 256 byte values once; dropping the line feed
        // leaves 255 bytes on a single line.
        for (int i = 0; i < 256; ++i)
            if (const char b = static_cast<char>(i * 37); b != '\n')
                bytes.push_back(b);
        return bytes;
    }();
    // Each octet ends at a full stop and keeps its low eight bits: 300 gives 44, 256 gives 0, -1
    // and 511 give 255. Leading blanks and a tail after the digits are ignored, and "abc" gives 0.
    // Keys and prefixes match in exact case; a line is split at its first "=" only. The
    // carriage-return and 100 KB cases show that a line is read whole and its line end stripped.
    const ReadCase cases[] = {
        {"the two lines the writer makes", AddressLine("10.1.2.3.") + "\n" + PasswordLine("secret") + "\n",
         {10, 1, 2, 3}, "secret"},
        {"carriage returns before the line feeds", AddressLine("10.1.2.3.") + "\r\n" + PasswordLine("pw") + "\r\n",
         {10, 1, 2, 3}, "pw"},
        {"no line feed at the end", PasswordLine("last"), {192, 168, 1, 1}, "last"},
        {"no closing full stop: d keeps its value", AddressLine("10.0.0.5") + "\n", {10, 0, 0, 1}, "old"},
        {"octets cut to eight bits", AddressLine("300.256.-1.511.") + "\n", {44, 0, 255, 255}, "old"},
        {"octet text that is no number, blanks, a tail", AddressLine("abc. 7.12x.+9.") + "\n", {0, 7, 12, 9}, "old"},
        {"a very long octet text", AddressLine("99999999999999999999.1.2.3.") + "\n", {255, 1, 2, 3}, "old"},
        {"nothing from the fifth full stop on", AddressLine("1.2.3.4.5.6.") + "\n", {1, 2, 3, 4}, "old"},
        {"prefix in another letter case", "ZentroAuto.IPAddress=1.2.3.4.\nzentroauto.Password=x\n",
         {192, 168, 1, 1}, "old"},
        {"other prefixes and keys", "zentroAutoX.Password=a\nzentroAuto\nzentroAuto.Other=1.2.3.4.\n"
                                    "zentroAuto.ipaddress=1.2.3.4.\n[zentroAuto]\n",
         {192, 168, 1, 1}, "old"},
        {"no \"=\": the key takes the whole rest", "zentroAuto.IPAddress 1.2.3.4.\n", {192, 168, 1, 1}, "old"},
        {"a password line without \"=\" empties the password", "zentroAuto.Password\n", {192, 168, 1, 1}, ""},
        {"the value runs past a second \"=\"", "zentroAuto.Password=" + ScramblePassword("a=b.c") + "\n",
         {192, 168, 1, 1}, "a=b.c"},
        {"later lines win", AddressLine("1.1.1.1.") + "\n" + PasswordLine("one") + "\n" + AddressLine("2.2.2.2.") +
                                "\n" + PasswordLine("two") + "\n",
         {2, 2, 2, 2}, "two"},
        {"binary garbage before good lines", garbage + "\n" + AddressLine("10.9.8.7.") + "\n", {10, 9, 8, 7}, "old"},
        {"a 100 KB line neither overruns nor stops the reader",
         PasswordLine(std::string(100 * 1024, 'x')) + "\n" + AddressLine("10.0.0.9.") + "\n" + PasswordLine("after") +
             "\n",
         {10, 0, 0, 9}, "after"},
        {"an empty file", "", {192, 168, 1, 1}, "old"},
    };
    CTestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.password = "old";
        LoadSettings(settings, folder.Write(kSettingsFileName, c.content));
        EXPECT_EQ(settings.address, c.address);
        EXPECT_EQ(settings.password, c.password);
    }
}

// Neither a missing path nor a folder changes the defaults.
TEST(SettingsRead, UnreadableFileLeavesTheRecordAsItWas)
{
    CTestFolder folder;
    Settings settings;
    LoadSettings(settings, folder / kSettingsFileName);   // missing
    LoadSettings(settings, folder.Path());                // a folder
    EXPECT_EQ(settings.address, (Ipv4Octets{192, 168, 1, 1}));
    EXPECT_EQ(settings.password, "");
}

TEST(SettingsSave, WritesTwoLinesWithTheScrambledPassword)
{
    CTestFolder folder;
    Settings settings{true, {10, 0, 0, 5}, "pw"};
    ASSERT_EQ(SaveSettings(settings, folder / kSettingsFileName), 0);
    // "p" ^ 0xA7 = 0xD7, "w" ^ 0xA7 = 0xD0; note the full stop after the fourth octet.
    EXPECT_EQ(folder.Read(kSettingsFileName), "zentroAuto.IPAddress=10.0.0.5.\nzentroAuto.Password=\xD7\xD0\n");
}

// Settings{} has saveRequested false, so the call returns 0 and creates no file.
TEST(SettingsSave, WritesNothingUntilASaveIsRequested)
{
    CTestFolder folder;
    EXPECT_EQ(SaveSettings(Settings{}, folder / kSettingsFileName), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / kSettingsFileName));
}

TEST(SettingsSave, WhatIsSavedReadsBackTheSame)
{
    // Every byte value but the control characters (never saved) and 0xAD, which
    // scrambles into a line feed; 0xAA (a carriage return once scrambled) sits inside the
    // password, where it survives.
    std::string everyByte;
    for (int b = 0x20; b < 256; ++b)
        if (b != 0xAD && b != 0x7F)
            everyByte.push_back(static_cast<char>(b));
    // The third password has a final 0xA7, which scrambles to a NUL byte; it reads back intact.
    // The "=" and "." in the second show that neither one splits the value.
    const Settings saved[] = {
        {true, {192, 168, 1, 1}, ""},
        {true, {0, 0, 0, 0}, "a=b.c=.d"},
        {true, {255, 255, 255, 255}, "zentroAuto.Password=x\xA7"},
        {true, {10, 0, 0, 5}, everyByte},
        {true, {127, 0, 0, 1}, std::string(300, 'p')},
    };
    CTestFolder folder;
    for (const auto& original : saved) {
        SCOPED_TRACE(original.password.size());
        ASSERT_EQ(SaveSettings(original, folder / kSettingsFileName), 0);
        // These start values differ from every saved case, so a match proves that the file was
        // read.
        Settings loaded{false, {1, 2, 3, 4}, "stale"};
        LoadSettings(loaded, folder / kSettingsFileName);
        EXPECT_EQ(loaded.address, original.address);
        EXPECT_EQ(loaded.password, original.password);
    }
}

// The old file is 0644; after the save it must be 0600, and the folder holds only that one entry.
TEST(SettingsSave, ReplacesTheFileOwnerOnlyAndLeavesNoTemporaryFile)
{
    CTestFolder folder;
    const auto file = folder.Write(kSettingsFileName, "old contents\n");
    ::chmod(file.c_str(), 0644);
    ASSERT_EQ(SaveSettings(Settings{true, {1, 2, 3, 4}, "x"}, file), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.EntryCount(), 1u);
}

// The caption shows the address without the full stop the file adds, and the save sets
// saveRequested on the record.
TEST(SaveLoginData, TakesTheControlsSavesLogsAndSetsTheCaption)
{
    CTestFolder folder;
    DeskState desk;
    desk.receiverAddress = {10, 0, 0, 5};
    desk.password = "root pw";
    Settings settings;
    CRecordingOperator op;
    SaveLoginData(desk, settings, op, folder / kSettingsFileName);

    EXPECT_EQ(op.exchanges, std::vector<bool>{true});
    EXPECT_EQ(op.LogLines(), std::vector<std::string>{"# Login info Saved"});
    EXPECT_EQ(desk.windowCaption, "It`s the Zone to your world - ZENTRO :: connect to the 10.0.0.5");
    EXPECT_TRUE(settings.saveRequested);
    Settings loaded;
    LoadSettings(loaded, folder / kSettingsFileName);
    EXPECT_EQ(loaded.address, desk.receiverAddress);
    EXPECT_EQ(loaded.password, "root pw");
}

namespace {

// Runs the save in a child process after `restrict` and returns its log lines; limits
// and lost privileges stay in the child.
std::vector<std::string> SaveLoginInChild(const std::filesystem::path& file, const DeskState& deskState,
                                          const std::function<void()>& restrict)
{
    // A missing caption becomes the extra line "no caption", so the parent's single-line check
    // also catches it.
    const std::string report = ReportFromChild(restrict, [&] {
        DeskState desk = deskState;
        Settings settings;
        CRecordingOperator op;
        SaveLoginData(desk, settings, op, file);
        std::string lines;
        for (const auto& line : op.LogLines())
            lines += line + "\n";
        if (desk.windowCaption.empty())
            lines += "no caption\n";
        return lines;
    });
    std::vector<std::string> lines;
    // Splits at each line feed; every line the child writes ends with one, so nothing is lost
    // after the last.
    for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    return lines;
}

// Ignoring SIGXFSZ makes a write past the zero-byte limit fail with "File too large" instead of
// killing the child.
void LimitFileSizeToZero()
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
}

}  // namespace

TEST(SaveLoginData, AFailedSaveSaysWhyAndLeavesTheOldFile)
{
    struct FailCase {
        const char* what;
        std::string password;
        bool readOnlyFolder;
        std::function<void()> restrict;
        const char* reasonStart;
        const char* reasonEnd;
    };
    // As root, BecomeUnprivileged drops to "nobody", so the read-only folder is honoured. A final
    // 0xAA is refused because it would become a carriage return at the end of the line, which the
    // reader strips; inside the password it survives.
    const FailCase cases[] = {
        {"read-only folder", "pw", true, BecomeUnprivileged, "Error: Login info not saved: cannot create a file in ",
         ": Permission denied"},
        {"no room for the file", "pw", false, LimitFileSizeToZero, "Error: Login info not saved: cannot write ",
         ": File too large"},
        {"a line feed, which would end the login line on the receiver", "dreambox\ntouch /tmp/x", false, [] {},
         "Error: Login info not saved: the password holds a control character (such as a line break)", ""},
        {"a byte that would become a line feed", "p\xADw", false, [] {},
         "Error: Login info not saved: the password holds a character that Boxdeck.ini cannot keep", ""},
        {"a last byte that would become a carriage return", "pw\xAA", false, [] {},
         "Error: Login info not saved: the password holds a character that Boxdeck.ini cannot keep", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestFolder folder;
        const std::string old = AddressLine("1.2.3.4.") + "\n" + PasswordLine("old") + "\n";
        const auto file = folder.Write(kSettingsFileName, old);
        if (c.readOnlyFolder)
            ::chmod(folder.Path().c_str(), 0500);
        DeskState desk;
        desk.receiverAddress = {10, 0, 0, 5};
        desk.password = c.password;

        const auto lines = SaveLoginInChild(file, desk, c.restrict);

        // One error line, and the caption was still set (the child reports a missing one).
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
        EXPECT_TRUE(lines[0].starts_with(c.reasonStart)) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(c.reasonEnd)) << lines[0];
        ::chmod(folder.Path().c_str(), 0700);
        // The old file must be left byte for byte, with no temporary file beside it.
        EXPECT_EQ(folder.Read(kSettingsFileName), old);
        EXPECT_EQ(folder.EntryCount(), 1u);
    }
}
