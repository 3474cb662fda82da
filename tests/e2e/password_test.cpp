// The Config page's password change against the emulated receiver's own passwd.
#include <gtest/gtest.h>

#include "common/credentials.h"
#include "e2e_support.h"
#include "receiver/password_change.h"

namespace boxdeck::e2e {
namespace {

using PasswordChange = ReceiverTest;

TEST_F(PasswordChange, TheReceiverThenAcceptsTheNewPasswordForTelnetAndFtp)
{
    // Each test starts its receiver on a loopback address of its own, with root password
    // "old-one".
    StartReceiver(Receiver("127.0.0.131", 1, "old-one"));

    TestDesk t("127.0.0.131", "old-one");
    // The chained assignment gives both fields the same text, so the confirmation check passes.
    t.state.newPassword = t.state.confirmPassword = "new-one";
    ASSERT_EQ(OnChangePassword(t.desk), 0) << t.Log();
    EXPECT_TRUE(t.Logged("# Changed PASSWORD(127.0.0.131)!!!"));
    EXPECT_EQ(t.state.password, "new-one") << "the password box takes the new password";
    EXPECT_TRUE(boxsim::CheckRootPassword(receiver->Root(), "new-one"));
    EXPECT_FALSE(boxsim::CheckRootPassword(receiver->Root(), "old-one"));

    // both servers of the receiver now let the desk in with the new password
    EXPECT_EQ(t.ftp.FtpConnect(127, 0, 0, 131), 0) << t.Log();
    t.ftp.FtpDisconnect();
    // This change logs in with t.state.password, which is now "new-one", so its 0 shows that the
    // telnet login takes the new password too.
    t.state.newPassword = t.state.confirmPassword = "third";
    EXPECT_EQ(OnChangePassword(t.desk), 0) << t.Log();
}

TEST_F(PasswordChange, DifferentConfirmationSendsNothing)
{
    StartReceiver(Receiver("127.0.0.132", 1, "old-one"));

    TestDesk t("127.0.0.132", "old-one");
    t.state.newPassword = "new-one";
    // The two texts differ only in letter case. The comparison is case sensitive, and the empty
    // journal shows the refusal comes before any connection.
    t.state.confirmPassword = "new-One";
    EXPECT_EQ(OnChangePassword(t.desk), -1);
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text, "Error: New PASS and Confirmed New PASS not identical..");
    EXPECT_EQ(t.op.messages[0].caption, "Error");
    EXPECT_TRUE(receiver->JournalLines().empty()) << "no command reached the receiver";
    EXPECT_TRUE(boxsim::CheckRootPassword(receiver->Root(), "old-one"));
}

TEST_F(PasswordChange, WrongCurrentPasswordKeepsTheBox)
{
    StartReceiver(Receiver("127.0.0.133", 1, "old-one"));

    TestDesk t("127.0.0.133", "guess");
    t.state.newPassword = t.state.confirmPassword = "new-one";
    EXPECT_EQ(OnChangePassword(t.desk), -1);
    EXPECT_TRUE(t.Logged("Error: Check your IP and PASSWORD again!!!")) << t.Log();
    // A failed login leaves the password box as typed.
    EXPECT_EQ(t.state.password, "guess");
    EXPECT_TRUE(boxsim::CheckRootPassword(receiver->Root(), "old-one"));
}

TEST_F(PasswordChange, AnEmptyPasswordIsSetOnlyAfterAYes)
{
    StartReceiver(Receiver("127.0.0.182", 1, "old-one"));
    // The "no" pass runs first and leaves "old-one" in place, so the "yes" pass can still log in
    // with it.
    for (const bool yes : {false, true}) {
        TestDesk t("127.0.0.182", "old-one");
        // Both new-password fields stay unset here. The one queued answer serves the one question
        // asked.
        t.op.yesNoAnswers.push_back(yes);
        EXPECT_EQ(OnChangePassword(t.desk), yes ? 0 : -1) << t.Log();
        ASSERT_EQ(t.op.questions.size(), 1u);
        EXPECT_EQ(t.op.questions[0], "Set an empty root password? Anyone on the network can then log in as root.");
        EXPECT_EQ(boxsim::CheckRootPassword(receiver->Root(), ""), yes) << t.Log();
        EXPECT_EQ(t.state.password, yes ? "" : "old-one");
        if (!yes) {
            EXPECT_TRUE(receiver->JournalLines().empty()) << "nothing reached the receiver";
        }
    }
}

// 255 is the telnet command byte: the receiver must store the bytes typed, so that the
// FTP server takes the same password afterwards.
TEST_F(PasswordChange, APasswordWithByte255IsStoredAsTyped)
{
    StartReceiver(Receiver("127.0.0.183", 1, "old-one"));
    // The text is split into two literals because a hex escape takes every hex digit after it, so
    // "\xfecd" would be read as a single escape.
    const std::string typed = "ab\xff\xfe" "cd";
    TestDesk t("127.0.0.183", "old-one");
    t.state.newPassword = t.state.confirmPassword = typed;
    ASSERT_EQ(OnChangePassword(t.desk), 0) << t.Log();
    EXPECT_TRUE(boxsim::CheckRootPassword(receiver->Root(), typed));
    EXPECT_EQ(t.state.password, typed);
    EXPECT_EQ(t.ftp.FtpConnect(127, 0, 0, 183), 0) << t.Log();
    t.ftp.FtpDisconnect();
    t.state.newPassword = t.state.confirmPassword = "plain";
    // This change logs in with the typed bytes as the current password, so its 0 shows that telnet
    // takes them as well.
    EXPECT_EQ(OnChangePassword(t.desk), 0) << "the telnet login takes it too\n" << t.Log();
}

}  // namespace
}  // namespace boxdeck::e2e
