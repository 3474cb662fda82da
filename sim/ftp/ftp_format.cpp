/*
 * Text formats of the FTP control connection. These cover parsing a PORT argument
 * "h1,h2,h3,h4,p1,p2" into a socket address, the matching 227 passive reply, quoting a path for a
 * reply, and ls -l style lines for a listing. FormatListLine builds a fixed-width head from an
 * entry's stat, then appends the time, the name and any link target.
 */
#include "ftp/ftp_format.h"

#include <arpa/inet.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cstdio>
#include <vector>

namespace boxsim::ftp {

namespace {

char TypeLetter(mode_t mode)
{
    if (S_ISDIR(mode)) return 'd';
    if (S_ISLNK(mode)) return 'l';
    if (S_ISCHR(mode)) return 'c';
    if (S_ISBLK(mode)) return 'b';
    if (S_ISFIFO(mode)) return 'p';
    if (S_ISSOCK(mode)) return 's';
    return '-';
}

std::string ModeString(mode_t mode)
{
    std::string text = "?rwxrwxrwx";
    text[0] = TypeLetter(mode);
    // The nine permission bits run from 0400 down to 0001 and fill text[1] to text[9]. A cleared
    // bit turns its letter into '-'.
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400 >> bit)))
            text[1 + bit] = '-';
    // set-id and sticky bits replace the execute letters: lower case over x, upper over -
    auto special = [&](mode_t flag, int index, char letter) {
        if (mode & flag)
            text[index] = text[index] == 'x' ? letter : static_cast<char>(letter - 'a' + 'A');
    };
    special(S_ISUID, 3, 's');
    special(S_ISGID, 6, 's');
    special(S_ISVTX, 9, 't');
    return text;
}

// The receiver has one account; other owners show as numbers, as ls does without a name.
std::string OwnerName(unsigned id)
{
    return id == 0 ? "root" : std::to_string(id);
}

std::string TimeText(std::time_t when, std::time_t now)
{
    // Half a year is 182.5 days. An entry changed within that span before `now`, or at most an
    // hour after it, shows the clock time; others show the year.
    constexpr std::time_t halfYear = 365 * 24 * 3600 / 2;
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    bool recent = when > now - halfYear && when <= now + 3600;
    // %e pads a one-digit day with a space, and the year format has two spaces, so both forms have
    // the same width.
    std::strftime(text, sizeof text, recent ? "%b %e %H:%M" : "%b %e  %Y", &local);
    return text;
}

}  // namespace

std::optional<sockaddr_in> ParseHostPort(std::string_view argument)
{
    std::vector<unsigned> numbers;
    const char* cursor = argument.data();
    const char* end = argument.data() + argument.size();
    // At most six numbers are read, and a comma after the sixth is not consumed. Any trailing text
    // therefore leaves the cursor short of the end and fails the check below.
    while (cursor < end && numbers.size() < 6) {
        unsigned value = 0;
        // from_chars for an unsigned value rejects a sign and an empty field, so "127,,0,1,4,1"
        // fails.
        auto [next, error] = std::from_chars(cursor, end, value);
        if (error != std::errc() || value > 255)
            return std::nullopt;
        numbers.push_back(value);
        cursor = next;
        if (cursor < end && *cursor == ',' && numbers.size() < 6)
            ++cursor;
    }
    if (numbers.size() != 6 || cursor != end)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3]);
    address.sin_port = htons(static_cast<std::uint16_t>(numbers[4] << 8 | numbers[5]));
    // A port of 0 cannot be connected to and is refused.
    if (address.sin_port == 0)
        return std::nullopt;
    return address;
}

std::string FormatPassiveReply(const sockaddr_in& address)
{
    std::uint32_t host = ntohl(address.sin_addr.s_addr);
    std::uint16_t port = ntohs(address.sin_port);
    char text[80];
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).",
                  host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255, port >> 8, port & 255);
    return text;
}

std::string QuotePath(std::string_view path)
{
    std::string quoted = "\"";
    for (char c : path)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string FormatListLine(const SDirEntry& entry, std::time_t now)
{
    const struct stat& info = entry.info;
    char head[128];
    // Device files show their major and minor numbers where other entries show their size. Owner
    // and group names are padded or cut to 8 characters.
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        std::snprintf(head, sizeof head, "%-10s %4lu %-8.8s %-8.8s %4u, %3u ", ModeString(info.st_mode).c_str(),
                      static_cast<unsigned long>(info.st_nlink), OwnerName(info.st_uid).c_str(),
                      OwnerName(info.st_gid).c_str(), major(info.st_rdev), minor(info.st_rdev));
    else
        std::snprintf(head, sizeof head, "%-10s %4lu %-8.8s %-8.8s %9llu ", ModeString(info.st_mode).c_str(),
                      static_cast<unsigned long>(info.st_nlink), OwnerName(info.st_uid).c_str(),
                      OwnerName(info.st_gid).c_str(), static_cast<unsigned long long>(info.st_size));
    // The name is appended as it is, blanks included, so it always ends the line before any link
    // arrow.
    std::string line = head + TimeText(info.st_mtime, now) + " " + entry.name;
    if (S_ISLNK(info.st_mode))
        line += " -> " + entry.linkTarget;
    return line;
}

}  // namespace boxsim::ftp
