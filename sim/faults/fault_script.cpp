/*
 * Turns a fault script into a FaultScript, one line at a time. ParseFaultScript trims each line,
 * skips blank and "#" lines, and splits off the first word as the fault name and the trimmed rest
 * as its argument. ApplyFault then checks the argument and stores the setting. Storage faults and
 * tmp-size go to their own parsers. A repeated fault overwrites the earlier setting, except
 * drop-on texts and storage faults, which accumulate. The first bad line stops parsing and leaves
 * what was already applied in `script`.
 */
#include "faults/fault_script.h"

#include <charconv>
#include <fstream>

#include "faults/tmp_size.h"

namespace boxsim {
namespace {

std::string_view Trim(std::string_view text)
{
    // Carriage returns count as blanks, so a script with CRLF line ends parses like one with LF.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    // A line of blanks only yields an empty view, which the caller skips.
    return text.substr(first, last - first + 1);
}

bool ParseCount(std::string_view text, std::uint64_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12ms" stops at 'm' and fails, and an empty text, a sign,
    // or a value past 64 bits fails too.
    return ec == std::errc{} && end == text.data() + text.size();
}

// Applies one fault line ("name argument"); returns an error text, empty when it was good.
std::string ApplyFault(std::string_view name, std::string_view argument, FaultScript& script)
{
    // The name is classified first, so the argument is checked in one place before any setting
    // changes.
    const bool wantsNumber = name == "chunk" || name == "delay" || name == "drop-after" ||
                             name == "ftp-break-after" || name == "ftp-flip-byte";
    const bool wantsNothing = name == "silent-after-login" || name == "ftp-refuse" || name == "disk-full";
    std::uint64_t number = 0;
    // Storage faults come before the generic checks because their argument is a location with an
    // optional size, not a bare number.
    if (name == "storage-missing" || name == "storage-full") {
        StorageFault fault;
        std::string problem = ParseStorageFault(
            name == "storage-full" ? StorageFault::Kind::Full : StorageFault::Kind::Missing, argument, fault);
        if (problem.empty())
            script.storage.push_back(fault);
        return problem;
    }
    if (name == "tmp-size") {
        std::uint64_t kib = 0;
        std::string problem = ParseTmpSize(argument, kib);
        if (problem.empty())
            script.tmpKib = kib;
        return problem;
    }
    // A number fault with no argument fails here as well, since an empty text is not a number.
    if (wantsNumber && !ParseCount(argument, number))
        return std::string(name) + " needs a whole number, got '" + std::string(argument) + "'";
    if (wantsNothing && !argument.empty())
        return std::string(name) + " takes no argument";

    if (name == "chunk") {
        // Zero is refused because a chunk size of 0 means the output goes out unchanged.
        if (number == 0)
            return "chunk needs at least 1 byte";
        script.telnet.chunkSize = number;
    } else if (name == "delay") {
        script.telnet.delay = std::chrono::milliseconds(number);
    } else if (name == "drop-after") {
        script.telnet.dropAfterBytes = number;
    } else if (name == "drop-on") {
        if (argument.empty())
            return "drop-on needs the text to wait for";
        // Each drop-on line adds a text, so several commands can each break the connection.
        script.telnet.dropOnTexts.emplace_back(argument);
    } else if (name == "silent-after-login") {
        script.telnet.silentAfterLogin = true;
    } else if (name == "ftp-refuse") {
        script.ftp.refuseTransfers = true;
    } else if (name == "ftp-break-after") {
        script.ftp.breakAfterBytes = number;
    } else if (name == "ftp-flip-byte") {
        script.ftp.flipByteAt = number;
    } else if (name == "disk-full") {
        script.ftp.diskFull = true;
    } else {
        // Any name not matched above ends here, whatever its argument.
        return "unknown fault '" + std::string(name) + "'";
    }
    return {};
}

}  // namespace

bool ParseFaultScript(std::istream& in, FaultScript& script, std::string& error)
{
    int lineNumber = 0;
    // The count includes comment and blank lines, so the reported number matches the line in the
    // file.
    for (std::string raw; std::getline(in, raw);) {
        ++lineNumber;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const auto space = line.find_first_of(" \t");
        const std::string_view name = line.substr(0, space);
        // The argument keeps its inner blanks: "drop-on rm -rf /" gives "rm -rf /".
        const std::string_view argument = space == std::string_view::npos ? "" : Trim(line.substr(space));
        if (std::string problem = ApplyFault(name, argument, script); !problem.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
    }
    return true;
}

bool LoadFaultScript(const std::string& path, FaultScript& script, std::string& error)
{
    std::ifstream file(path);
    // An unreadable file is reported before parsing, and `script` stays untouched.
    if (!file) {
        error = "cannot read the fault script " + path;
        return false;
    }
    return ParseFaultScript(file, script, error);
}

}  // namespace boxsim
