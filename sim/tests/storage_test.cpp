/*
 * Checks how ParseFaultScript turns a single storage-missing or storage-full line into one entry
 * of script.storage: which locations it accepts, the 16 KiB size it assumes when none is given,
 * and which sizes and extra words make the line fail.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "faults/fault_script.h"

TEST(StorageFault, ReadsLocationsAndSizes)
{
    using Kind = boxsim::StorageFault::Kind;
    // Each row gives a script line, whether it should parse and, for good rows, the kind, location
    // and KiB expected. Runs of spaces, a trailing space and a tab all separate words. A size is
    // accepted only after storage-full, so "storage-missing hdd 10" fails. The location must be
    // one of hdd, mmc and usb, so "sda" fails.
    const struct {
        const char* line;
        bool good;
        Kind kind;
        const char* location;
        std::uint64_t kib;
    } cases[] = {
        {"storage-missing hdd", true, Kind::Missing, "hdd", 16},
        {"storage-missing   mmc ", true, Kind::Missing, "mmc", 16},
        {"storage-full usb", true, Kind::Full, "usb", 16},
        {"storage-full hdd 2048", true, Kind::Full, "hdd", 2048},
        {"storage-full mmc\t64", true, Kind::Full, "mmc", 64},
        {"storage-missing", false, Kind::Missing, "", 0},
        {"storage-missing sda", false, Kind::Missing, "", 0},
        {"storage-missing hdd 10", false, Kind::Missing, "", 0},
        {"storage-full hdd 0", false, Kind::Full, "", 0},       // tmpfs would take 0 as no limit
        {"storage-full hdd 2k", false, Kind::Full, "", 0},
        {"storage-full hdd 99999999", false, Kind::Full, "", 0},
    };
    for (const auto& c : cases) {
        boxsim::FaultScript script;
        std::string error;
        std::istringstream in(c.line);
        // A fresh script per row, so storage can only hold the fault from this one line.
        const bool parsed = boxsim::ParseFaultScript(in, script, error);
        ASSERT_EQ(parsed, c.good) << c.line << ": " << error;
        if (!c.good) {
            EXPECT_NE(error.find("line 1: storage-"), std::string::npos) << error;
            continue;
        }
        // ASSERT here stops the row before storage[0] is read on an empty vector.
        ASSERT_EQ(script.storage.size(), 1u) << c.line;
        EXPECT_EQ(script.storage[0].kind, c.kind) << c.line;
        EXPECT_EQ(script.storage[0].location, c.location) << c.line;
        EXPECT_EQ(script.storage[0].kib, c.kib) << c.line;
    }
}
