// How big a file on the receiver is: "ls -l" and the fifth field of its listing line.
// The multiboot image backups and the flash and channel backups read their download's
// progress total this way.
#include <climits>
#include <string>
#include <vector>

#include "app/safe_text.h"
#include "receiver/telnet_session.h"

namespace boxdeck {
namespace {

// Fields of a listing line: runs of characters other than the space (a tab is no separator).
std::vector<std::string_view> SpaceFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// The leading decimal digits of `text` as a 32-bit signed number (saturating).
std::int32_t LeadingDecimal(std::string_view text)
{
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min<long long>(value * 10 + (c - '0'), INT32_MAX);
    }
    return static_cast<std::int32_t>(value);
}

std::string SizeCommand(int kind, std::string_view pattern)
{
    const std::string p(pattern);
    switch (kind) {
    case 0: return "ls -l /hdd/mboot/tmp/ | grep " + p;
    case 1: return "ls -l /mnt/usb/mboot/tmp | grep " + p;
    case 2: return "ls -l /mmc/mboot/tmp | grep " + p;
    case 3: return "ls -l /tmp/flashdmp.img";
    case 4: return "ls -l /tmp/flashvar.tar.gz";
    case 5: return "ls -l /tmp/flashall.dmp";
    default: return {};
    }
}

}  // namespace

// Reads the answer to the listing command up to the shell's prompt: a line with "No such
// file" says the file is missing, the first whole line after the echo with the owner
// "root" and a fifth field gives the size.
int CTelnetSession::ReadListedSize(std::string_view command, std::int32_t& size)
{
    bool missing = false;
    const int received = ReadToPrompt(command, "", 0, [&](std::string_view line) {
        if (line.find("No such file") != std::string_view::npos) {
            missing = true;
            return true;
        }
        const std::vector<std::string_view> fields = SpaceFields(line);
        if (fields.size() < 5 || line.find("root") == std::string_view::npos)
            return false;
        Log("### filesize = " + EscapeControlBytes(fields[4]));
        if (m_operator)
            m_operator->PumpPendingMessages();
        size = LeadingDecimal(fields[4]);
        return true;
    });
    Close();
    if (received != 0)
        return received;
    return missing ? kTelnetFailed : kTelnetOk;
}

int CTelnetSession::QueryFileSize(int kind, std::string_view pattern, std::int32_t& size)
{
    if (const int result = Login(); result != 0)
        return result;
    const std::string command = SizeCommand(kind, pattern);
    if (command.empty()) {
        Close();
        return kTelnetFailed;
    }
    SendLine(command);
    return ReadListedSize(command, size);
}

int CTelnetSession::QueryFileSizeByPath(std::string_view path, std::int32_t& size)
{
    if (const int result = Login(); result != 0)
        return result;
    const std::string command = "ls -l " + std::string(path);
    SendLine(command);
    return ReadListedSize(command, size);
}

}  // namespace boxdeck
