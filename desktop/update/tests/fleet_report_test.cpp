/*
 * Checks the keys and types of the JSON a fleet report gives to scripts, and that DescribeImage
 * derives an image's size and CRC from the whole file.
 */
#include "update/fleet_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace boxdeck {
namespace {

// What a script reads: every key of the contract, with the types it can rely on.
TEST(FleetReport, SaysForEachReceiverWhatHappenedWithTheKeysScriptsRelyOn)
{
    FleetReport report;
    report.image = {"/images/pra400.img", "PRA400", 300144, 0xc0dc7a60};
    report.option = UpdateOption::UpdateOnly;
    report.started = std::chrono::system_clock::from_time_t(1797142771);   // 2026-12-13T06:19:31Z
    report.ended = report.started + std::chrono::seconds(42);
    // Each receiver row holds the address octets, the outcome (result, model, reason), the seconds
    // taken and the log lines.
    report.receivers.push_back({{198, 18, 0, 11}, {UpdateResult::Flashed, "PRA400", ""}, 6.34, {"# Model Check"}});
    report.receivers.push_back({{10, 0, 0, 7}, {UpdateResult::Unreachable, std::nullopt, "Failed to connect"}, 1.0, {}});
    // a line from the receiver with a byte that is no UTF-8 still gives a document
    report.receivers.push_back({{198, 18, 0, 13}, {UpdateResult::Refused, "PRA410", "the image is for PRA400"}, 2.0,
                                {"bad \xff byte"}});

    const auto json = nlohmann::json::parse(FleetReportJson(report));
    // The CRC is written as eight lowercase hex digits without 0x.
    EXPECT_EQ(json["image"], nlohmann::json::parse(
                                 R"({"path":"/images/pra400.img","model":"PRA400","size":300144,"crc":"c0dc7a60"})"));
    EXPECT_EQ(json["option"], "update-only");
    EXPECT_EQ(json["started"], "2026-12-13T06:19:31Z");
    // Times are written as UTC seconds ending in Z; ended is 42 s after started.
    EXPECT_EQ(json["ended"], "2026-12-13T06:20:13Z");
    ASSERT_EQ(json["receivers"].size(), 3u);
    const auto& first = json["receivers"][0];
    EXPECT_EQ(first["address"], "198.18.0.11");
    EXPECT_EQ(first["model"], "PRA400");
    EXPECT_EQ(first["result"], "flashed");
    EXPECT_EQ(first["reason"], "");
    // 6.34 seconds comes back as 6.3, so the report keeps one decimal place.
    EXPECT_DOUBLE_EQ(first["seconds"].get<double>(), 6.3);
    EXPECT_EQ(first["log"], nlohmann::json::array({"# Model Check"}));
    EXPECT_TRUE(json["receivers"][1]["model"].is_null()) << "a model that was never read is null";
    EXPECT_EQ(json["receivers"][1]["result"], "unreachable");
    EXPECT_EQ(json["receivers"][2]["result"], "refused");
}

TEST(FleetReport, TheImageIsDescribedByItsWholeFile)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "fleet_report_test.img";
    std::ofstream(file, std::ios::binary) << "123456789";
    FleetImage image;
    ASSERT_TRUE(DescribeImage(file, image));
    EXPECT_EQ(image.size, 9u);
    EXPECT_EQ(image.crc, 0xcbf43926u) << "the CRC-32 check value";
    std::filesystem::remove(file);
    // Once the file is removed, DescribeImage reports failure.
    EXPECT_FALSE(DescribeImage(file, image));
}

}  // namespace
}  // namespace boxdeck
