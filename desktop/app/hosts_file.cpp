/*
 * Parses a hosts file line by line. Words splits a line on blanks, LineProblem checks the address
 * and the optional password, and ParseHostsFile numbers every line and records duplicates. Every
 * problem is collected with its line number, and no line stops the parse.
 */
#include "app/hosts_file.h"

#include <arpa/inet.h>

#include <map>

#include "app/safe_text.h"

namespace boxdeck {
namespace {

// Counting '\r' as blank lets files with CRLF line ends parse like LF files.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at]))
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::optional<Ipv4Octets> DottedAddress(std::string_view word)
{
    in_addr parsed{};
    // inet_pton takes only full dotted quads, so "10.0.0" is rejected.
    if (inet_pton(AF_INET, std::string(word).c_str(), &parsed) != 1)
        return std::nullopt;
    // s_addr is in network byte order, so bytes[0] is the first octet as written.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
    return Ipv4Octets{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Why a line cannot be used, or empty; the host goes to `host`.
std::string LineProblem(const std::vector<std::string_view>& words, FleetHost& host)
{
    // The caller skips lines with no words, so words[0] always exists here.
    if (words.size() > 2)
        return "more than an address and a password";
    const std::optional<Ipv4Octets> address = DottedAddress(words[0]);
    // The bad word is escaped so a control byte in the file cannot corrupt the message.
    if (!address)
        return "not a dotted IPv4 address: " + EscapeControlBytes(words[0]);
    host.address = *address;
    if (words.size() == 2) {
        // The same check the desk applies to the password box: a line break in a password is
        // refused here before any connection.
        if (std::string problem = LoginTextProblem("password", words[1]); !problem.empty())
            return problem;
        host.password = std::string(words[1]);
    }
    return {};
}

}  // namespace

HostsFile ParseHostsFile(std::string_view text)
{
    HostsFile file;
    std::map<Ipv4Octets, int> seenOnLine;
    int number = 0;
    // Text that ends with '\n' makes no extra empty line, because start then reaches text.size().
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank and comment lines are counted too, so the numbers match the lines in an editor.
        ++number;
        const std::vector<std::string_view> words = Words(line);
        if (words.empty() || words[0].starts_with('#'))
            continue;
        FleetHost host;
        std::string problem = LineProblem(words, host);
        if (problem.empty()) {
            const auto [seen, added] = seenOnLine.emplace(host.address, number);
            if (!added)
                problem = FormatAddress(host.address) + " is listed on line " + std::to_string(seen->second) + " too";
        }
        if (!problem.empty())
            file.problems.push_back("line " + std::to_string(number) + ": " + problem);
        else
            file.hosts.push_back(std::move(host));
    }
    // An empty file, or one with only comments, is reported as a problem, so an empty fleet never
    // looks usable.
    if (file.hosts.empty() && file.problems.empty())
        file.problems.push_back("no receiver is listed");
    return file;
}

}  // namespace boxdeck
