/*
 * Guards the image upload in three checks. CheckTmpRoom logs in, runs "df /tmp" through
 * TypeForLines and reads the figures with ParseDfOutput before anything is sent. DigestFile reads
 * the PC's image once for its size, MD5 and CRC-32. VerifyUpload compares those with the
 * receiver's copy: first the size from a file-size query, then a checksum that ReadRemoteChecksum
 * gets from md5sum or, failing that, crc32. Each check opens its own session and closes it before
 * it judges the result, and every outcome goes to desk.op's log.
 */
#include "update/upload_guards.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/safe_text.h"
#include "receiver/desk_session.h"
#include "update/model_check.h"

namespace boxdeck {
namespace {

// Splits on any run of whitespace; an empty or blank line gives no words.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// An empty text is not a number, so an empty df column never passes as a figure.
bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The unsigned char cast keeps isxdigit defined for bytes above 127.
bool IsHex(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Always eight lower-case digits, zero-padded: 0xAB gives "000000ab", which DigestFile cuts to
// "ab".
std::string Hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// Rounds up, so 1 byte and 1024 bytes both show as "1 KiB", and 1025 bytes as "2 KiB".
std::string Kib(std::uint64_t bytes)
{
    return std::to_string((bytes + 1023) / 1024) + " KiB";
}

}  // namespace

std::optional<DfFigures> ParseDfOutput(const std::vector<std::string>& lines)
{
    // Busybox puts a long file system name on a line of its own and the figures on the
    // next, so the row is read as one run of words after the heading.
    std::vector<std::string> row;
    bool afterHeading = false;
    for (const std::string& line : lines) {
        // A later heading starts the row again, so only the words after the last heading count.
        if (line.find("Available") != std::string::npos) {
            afterHeading = true;
            row.clear();
            continue;
        }
        if (!afterHeading)
            continue;
        for (std::string& word : Words(line))
            row.push_back(std::move(word));
    }
    // ... 1K-blocks Used Available Use% Mounted-on: the figures are the three before "NN%".
    for (std::size_t i = 3; i < row.size(); ++i) {
        // A lone "%" is skipped, and so is any word that does not end in "%".
        if (row[i].size() < 2 || row[i].back() != '%')
            continue;
        // The first "%" word decides the result: if its three neighbours are not all digits, no
        // other word is tried.
        if (!AllDigits(row[i - 3]) || !AllDigits(row[i - 2]) || !AllDigits(row[i - 1]))
            return std::nullopt;
        return DfFigures{std::stoull(row[i - 3]), std::stoull(row[i - 1])};
    }
    return std::nullopt;
}

int TypeForLines(CTelnetSession& session, const std::string& line, const std::string& step,
                 std::vector<std::string>& output)
{
    session.SetStep(step);
    // Each line the command prints is kept; returning false keeps reading until the prompt.
    return session.RunLine(line, "", 20, [&](std::string_view text) {
        output.emplace_back(text);
        return false;   // on to the prompt
    });
}

int CheckTmpRoom(CDesk& desk, const Ipv4Octets& address, std::uint64_t imageBytes, std::optional<DfFigures>* figures)
{
    const std::string addressText = FormatAddress(address);
    desk.op.AppendLog("# Room Check");
    CDeskSession session(desk, address);
    std::vector<std::string> output;
    int result = session.Login();
    if (result == 0)
        result = TypeForLines(session, "df /tmp", "room check", output);
    // The session is closed whether the login or df failed, before the result is looked at.
    session.Close();
    if (result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        return result;
    }
    const std::optional<DfFigures> df = ParseDfOutput(output);
    // The caller gets df's figures even when they are then not used for the check.
    if (figures)
        *figures = df;
    // A receiver that gives no figure is not refused: a /tmp without a limit (ramfs shows
    // 0 blocks) or a df we cannot read; an upload that does not fit still fails and is removed.
    if (!df || df->totalKib == 0) {
        desk.op.AppendLog("# The room in /tmp of " + addressText + " could not be read: not checked");
        return 0;
    }
    // The image and the margin are rounded up to whole KiB, df's unit. A 10,000,000-byte image
    // plus 524,288 gives 10,524,288 bytes, which is 10,278 KiB.
    const std::uint64_t neededKib = (imageBytes + kTmpMarginBytes + 1023) / 1024;
    if (df->availableKib < neededKib) {
        desk.op.AppendLog("Error: " + addressText + " has " + std::to_string(df->availableKib) +
                          " KiB free in /tmp, the image needs " + std::to_string(neededKib) + " KiB (" +
                          Kib(imageBytes) + " and " + Kib(kTmpMarginBytes) + " for the flash tool): nothing was sent");
        return -1;
    }
    desk.op.AppendLog("# /tmp of " + addressText + ": " + std::to_string(df->availableKib) + " KiB free, the image needs " +
                      std::to_string(neededKib) + " KiB");
    return 0;
}

FileDigests DigestFile(const std::string& path)
{
    FileDigests digests;
    std::ifstream file(path, std::ios::binary);
    // The MD5 context is freed by the unique_ptr on every return.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // On a file that cannot be opened or an MD5 that cannot start, `read` stays false and
    // VerifyUpload refuses.
    if (!file || !md5 || EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1)
        return digests;
    // crc32 with Z_NULL gives zlib's start value for the running CRC.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<char> buffer(256 * 1024);
    // A short last block makes read() false, but its gcount still counts. After a full last block,
    // the next read gives 0 and ends the loop.
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
        const auto n = static_cast<std::size_t>(file.gcount());
        EVP_DigestUpdate(md5.get(), buffer.data(), n);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
        digests.size += n;
    }
    // A read error, unlike end of file, leaves `read` false.
    if (file.bad())
        return digests;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md5.get(), sum, &length);
    // Each digest byte becomes two lower-case hex digits, so MD5's 16 bytes give the 32 digits.
    for (unsigned int i = 0; i < length; ++i)
        digests.md5 += Hex8(sum[i]).substr(6);
    digests.crc32 = static_cast<std::uint32_t>(crc);
    digests.read = true;
    return digests;
}

std::string ChecksumFromOutput(const std::vector<std::string>& lines, std::size_t digits)
{
    for (const std::string& line : lines) {
        const std::vector<std::string> words = Words(line);
        // Only the first word counts, and it must have exactly the tool's digest length in hex,
        // e.g. 32 digits for md5sum.
        if (!words.empty() && words[0].size() == digits && IsHex(words[0]))
            return Lower(words[0]);
    }
    return {};
}

namespace {

bool AppletMissing(const std::vector<std::string>& output)
{
    // Any line containing "not found" is taken as the shell reporting that the applet is missing.
    for (const std::string& line : output)
        if (line.find("not found") != std::string::npos)
            return true;
    return false;
}

// md5sum where the receiver has it, else crc32: the receiver's value and the PC's, or
// empty values when it has neither. The session's failure otherwise.
int ReadRemoteChecksum(CDesk& desk, const Ipv4Octets& address, const FileDigests& local, std::string& tool,
                       std::string& remote, std::string& expected)
{
    // One login serves both tries.
    CDeskSession session(desk, address);
    int result = session.Login();
    // md5sum is tried first and crc32 only when md5sum is missing. The CRC is expected as Hex8's
    // eight lower-case digits.
    const struct {
        const char* tool;
        std::size_t digits;
        std::string expected;
    } tools[] = {{"md5sum", 32, local.md5}, {"crc32", 8, Hex8(local.crc32)}};
    for (const auto& t : tools) {
        // A login or command failure ends the search with that failure.
        if (result != 0)
            break;
        std::vector<std::string> output;
        result = TypeForLines(session, std::string(t.tool) + " " + kReceiverImagePath, "upload check", output);
        // A missing applet moves on to the next tool. A failed command sets `result`, so the next
        // pass breaks.
        if (result != 0 || AppletMissing(output))
            continue;
        tool = t.tool;
        expected = t.expected;
        remote = ChecksumFromOutput(output, t.digits);
        // When the tool ran but printed no digest, the first line (escaped) or "nothing" stands in
        // its place. It cannot equal `expected`, so the mismatch log shows what the receiver said.
        if (remote.empty())
            remote = output.empty() ? "nothing" : EscapeControlBytes(output.front());
        break;
    }
    session.Close();
    return result;
}

}  // namespace

int VerifyUpload(CDesk& desk, const Ipv4Octets& address, const FileDigests& local)
{
    const std::string addressText = FormatAddress(address);
    const std::string image = std::string("\"") + kReceiverImagePath + "\"";
    // The order is local digest, then remote size, then checksum; each stops the rest when it
    // fails.
    if (!local.read) {
        desk.op.AppendLog("Error: the image could not be read for its checksum: the upload is not verified");
        return -1;
    }
    std::int32_t remoteSize = -1;
    CDeskSession sizeSession(desk, address);
    if (const int result = sizeSession.QueryFileSizeByPath(kReceiverImagePath, remoteSize); result != 0) {
        // For this query, kTelnetFailed is reported as the file missing; other failures keep their
        // own text.
        desk.op.AppendLog(result == kTelnetFailed ? "Error: " + image + " is missing on " + addressText
                                                  : TelnetFailureText(result));
        return result;
    }
    // The size is signed on the receiver's side, so a negative answer counts as damaged before the
    // comparison.
    if (remoteSize < 0 || static_cast<std::uint64_t>(remoteSize) != local.size) {
        desk.op.AppendLog("Error: " + image + " on " + addressText + " has " + std::to_string(remoteSize) +
                          " bytes, the image " + std::to_string(local.size) + ": the upload is damaged");
        return -1;
    }
    std::string tool;
    std::string remote;
    std::string expected;
    if (const int result = ReadRemoteChecksum(desk, address, local, tool, remote, expected); result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        return result;
    }
    // An empty `tool` means neither applet ran, so the size alone decides.
    if (tool.empty()) {
        desk.op.AppendLog("# " + image + " on " + addressText + ": " + std::to_string(local.size) +
                          " bytes as sent; no md5sum or crc32 there, so only the size was verified");
        return 0;
    }
    if (remote != expected) {
        desk.op.AppendLog("Error: " + image + " on " + addressText + ": " + tool + " " + remote + ", the image " +
                          expected + ": the upload is damaged");
        return -1;
    }
    desk.op.AppendLog("# " + image + " on " + addressText + ": " + std::to_string(local.size) + " bytes, " + tool +
                      " " + remote + " as sent");
    return 0;
}

}  // namespace boxdeck
