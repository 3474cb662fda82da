#pragma once
// The report of a fleet update: a JSON document a script or an orchestrator reads. Its
// keys are a contract (README "Fleets"): image {path, model, size, crc}, option,
// started, ended, receivers [{address, model, result, reason, seconds, log}].
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/fleet_update.h"

namespace boxdeck {

struct FleetImage {
    std::string path;
    std::string model;        // the image model name the header gave
    std::uint64_t size = 0;   // bytes of the whole file
    std::uint32_t crc = 0;    // CRC-32 of the whole file
};

struct FleetReport {
    FleetImage image;
    UpdateOption option = UpdateOption::DefaultSettings;
    std::chrono::system_clock::time_point started, ended;
    std::vector<FleetReceiverResult> receivers;
};

// Size and CRC-32 of the image file; false when it cannot be read.
bool DescribeImage(const std::filesystem::path& path, FleetImage& image);
// "factory-reset", "default-settings", "update-only": the names boxdeck-cli takes.
const char* UpdateOptionName(UpdateOption option);
// UTC as ISO 8601: "2026-12-13T05:55:48Z".
std::string IsoTime(std::chrono::system_clock::time_point time);

// The document, indented, ending with a line feed.
std::string FleetReportJson(const FleetReport& report);

}  // namespace boxdeck
