/*
 * Builds the fleet update report. DescribeImage streams the image file to fill its size and
 * CRC-32. FleetReportJson turns a FleetReport into JSON holding the image, the option's name, the
 * UTC start and end times and one object per receiver. Because ordered_json is used, keys come out
 * in the order they are inserted.
 */
#include "update/fleet_report.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace boxdeck {

bool DescribeImage(const std::filesystem::path& path, FleetImage& image)
{
    // Once fopen succeeds, fclose runs on every return.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t size = 0;
    std::vector<unsigned char> buffer(1 << 16);
    // Reads 64 KiB chunks until fread returns 0, folding each one into the running CRC. An empty
    // file gives size 0 and CRC 0.
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        size += got;
    }
    // A read error, as opposed to end of file, returns false and leaves `image` untouched.
    if (std::ferror(file.get()))
        return false;
    image.path = path.string();
    image.size = size;
    image.crc = static_cast<std::uint32_t>(crc);
    return true;
}

const char* UpdateOptionName(UpdateOption option)
{
    switch (option) {
    case UpdateOption::FactoryReset: return "factory-reset";
    case UpdateOption::DefaultSettings: return "default-settings";
    case UpdateOption::UpdateOnly: return "update-only";
    }
    // Reached only for a value outside the three enumerators.
    return "default-settings";
}

std::string IsoTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r writes into the local struct, not into gmtime's shared one.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string FleetReportJson(const FleetReport& report)
{
    using Json = nlohmann::ordered_json;
    char crc[9];
    // Eight lowercase hex digits with leading zeros, so 0x1a2b becomes "00001a2b". The nine bytes
    // hold those digits and the terminator.
    std::snprintf(crc, sizeof crc, "%08x", report.image.crc);
    Json receivers = Json::array();
    for (const FleetReceiverResult& receiver : report.receivers) {
        // Seconds are rounded to one decimal: 12.36 becomes 123.6 + 0.5 = 124.1, truncated to 124,
        // then 12.4. A receiver without a model gets JSON null.
        receivers.push_back({
            {"address", FormatAddress(receiver.address)},
            {"model", receiver.outcome.model ? Json(*receiver.outcome.model) : Json(nullptr)},
            {"result", UpdateResultName(receiver.outcome.result)},
            {"reason", receiver.outcome.reason},
            {"seconds", static_cast<double>(static_cast<long long>(receiver.seconds * 10 + 0.5)) / 10},
            {"log", receiver.log},
        });
    }
    const Json document = {
        {"image", {{"path", report.image.path}, {"model", report.image.model}, {"size", report.image.size},
                   {"crc", crc}}},
        {"option", UpdateOptionName(report.option)},
        {"started", IsoTime(report.started)},
        {"ended", IsoTime(report.ended)},
        {"receivers", receivers},
    };
    // Log lines are escaped already; a stray byte must still not cost the report.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace boxdeck
