#include <sstream>

#include <gtest/gtest.h>

#include "faults/fault_script.h"

TEST(TmpSizeFault, ReadsASizeInKibAndRefusesWhatTmpfsWouldMisread)
{
    const struct {
        const char* line;
        bool good;
        std::uint64_t kib;
    } cases[] = {
        {"tmp-size 2048", true, 2048},
        {"tmp-size\t4", true, 4},
        {"tmp-size 1048576", true, 1048576},
        {"tmp-size", false, 0},
        {"tmp-size 0", false, 0},   // tmpfs takes 0 as no limit
        {"tmp-size 3", false, 0},
        {"tmp-size 2m", false, 0},
        {"tmp-size -5", false, 0},
        {"tmp-size 1048577", false, 0},
    };
    for (const auto& c : cases) {
        boxsim::FaultScript script;
        std::string error;
        std::istringstream in(c.line);
        ASSERT_EQ(boxsim::ParseFaultScript(in, script, error), c.good) << c.line << ": " << error;
        if (!c.good) {
            // rfind with start 0 only matches at the front, so this checks that the error begins
            // with the message.
            EXPECT_EQ(error.rfind("line 1: tmp-size needs a size of 4 to 1048576 KiB", 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(script.tmpKib, c.kib) << c.line;
    }
    boxsim::FaultScript untouched;
    // A default FaultScript leaves tmpKib false, meaning no size is set.
    EXPECT_FALSE(untouched.tmpKib) << "the host's file system unless the script says otherwise";
}
