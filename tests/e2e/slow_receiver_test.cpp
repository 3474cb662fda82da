// Receivers that send their output in small pieces, slowly: the login, the update and the
// password change read the same as on a quick one, and the outcome is what the
// receiver's side shows.
#include <gtest/gtest.h>

#include "common/credentials.h"
#include "e2e_support.h"
#include "receiver/password_change.h"
#include "update/update_driver.h"

namespace boxdeck::e2e {
namespace {

namespace fs = std::filesystem;

struct SlowCase {
    std::string faults;
    std::string name;
};

void PrintTo(const SlowCase& c, std::ostream* out) { *out << c.name; }

class SlowReceiver : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowReceiver, UpdatesTheReceiverAndChangesItsPassword)
{
    CBoxsim receiver(Receiver("127.0.0.181", 3, "sesam", GetParam().faults));
    std::string error;
    ASSERT_TRUE(receiver.Start(error)) << error;
    TempDir work("e2e-slow");

    TestDesk t("127.0.0.181", "sesam");
    t.state.updateOption = UpdateOption::UpdateOnly;
    t.op.openFileAnswers.push_back(MakeImage(work.Path(), "pra410-flash", 20000));
    ASSERT_EQ(RunUpdate(t.desk), 0) << t.Log();
    EXPECT_TRUE(t.Logged("### DON ### Model is 3")) << t.Log();
    EXPECT_TRUE(WaitForEvent(receiver, "flashtools /tmp/AutoUpdate.img ok"))
        << ReadFile(receiver.Root() + "/.boxsim/events");

    TestDesk p("127.0.0.181", "sesam");
    p.state.newPassword = p.state.confirmPassword = "slow-new";
    EXPECT_EQ(OnChangePassword(p.desk), 0) << p.Log();
    EXPECT_EQ(p.state.password, "slow-new");
    EXPECT_TRUE(boxsim::CheckRootPassword(receiver.Root(), "slow-new"));
}

INSTANTIATE_TEST_SUITE_P(
    PiecesAndPauses, SlowReceiver,
    ::testing::Values(SlowCase{"chunk 1\ndelay 20\n", "OneByteEvery20ms"},
                      SlowCase{"chunk 16\ndelay 100\n", "SixteenBytesEvery100ms"},
                      SlowCase{"chunk 23\ndelay 100\n", "TwentyThreeBytesEvery100ms"}),
    [](const ::testing::TestParamInfo<SlowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace boxdeck::e2e
