/*
 * Reads and rewrites root's entry in <root>/etc/shadow through ReadRootFile and WriteRootFile,
 * hashing with crypt_r. Checking rehashes the given password with the stored hash as the setting
 * and compares the two; setting draws a fresh SHA-512 salt and replaces every root line, or
 * prepends one.
 */
#include "common/credentials.h"

#include <crypt.h>

#include <random>
#include <sstream>
#include <vector>

#include "common/root_file.h"

namespace boxsim {
namespace {

constexpr const char* kShadow = "/etc/shadow";

std::vector<std::string> ReadLines(const std::string& rootDir)
{
    std::vector<std::string> lines;
    // A missing or unreadable file reads as no lines, so checking and setting both proceed as if
    // the file were empty.
    std::istringstream file(ReadRootFile(rootDir, kShadow).value_or(""));
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The second field of root's line, or empty when there is none.
std::string RootHash(const std::string& rootDir)
{
    for (const std::string& line : ReadLines(rootDir)) {
        if (line.rfind("root:", 0) != 0)
            continue;
        // Searching from index 5 skips "root:"; for "root:$6$ab$xyz:19000:..." the result is
        // "$6$ab$xyz", and with no second colon the rest of the line is taken.
        const auto end = line.find(':', 5);
        return line.substr(5, end == std::string::npos ? std::string::npos : end - 5);
    }
    return {};
}

std::string NewSalt()
{
    static const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::string salt = "$6$";
    for (int i = 0; i < 16; ++i)
        salt += alphabet[random() % 64];
    return salt;
}

std::string Hash(const std::string& password, const std::string& setting)
{
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), setting.c_str(), &data);
    // crypt_r signals failure as null or as a string starting with '*'; both become empty, which
    // every caller treats as failure.
    return hash && hash[0] != '*' ? hash : "";
}

}  // namespace

bool CheckRootPassword(const std::string& rootDir, const std::string& password)
{
    const std::string stored = RootHash(rootDir);
    if (stored.empty())
        return password.empty();   // no hash: root has no password
    const std::string computed = Hash(password, stored);
    // An empty computed hash never matches, even against a stored value that is not empty.
    return !computed.empty() && computed == stored;
}

bool SetRootPassword(const std::string& rootDir, const std::string& password)
{
    const std::string hash = Hash(password, NewSalt());
    if (hash.empty())
        return false;
    std::vector<std::string> lines = ReadLines(rootDir);
    const std::string rootLine = "root:" + hash + ":19000:0:99999:7:::";
    bool replaced = false;
    for (std::string& line : lines)
        if (line.rfind("root:", 0) == 0) {
            line = rootLine;
            replaced = true;
        }
    // Every existing root line was overwritten above; only when there was none does the new line
    // go first.
    if (!replaced)
        lines.insert(lines.begin(), rootLine);
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return WriteRootFile(rootDir, kShadow, text, 0600);
}

}  // namespace boxsim
