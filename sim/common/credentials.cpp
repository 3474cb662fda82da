#include "common/credentials.h"

#include <crypt.h>

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace boxsim {
namespace {

std::string ShadowPath(const std::string& rootDir) { return rootDir + "/etc/shadow"; }

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The second field of root's line, or empty when there is none.
std::string RootHash(const std::string& rootDir)
{
    for (const std::string& line : ReadLines(ShadowPath(rootDir))) {
        if (line.rfind("root:", 0) != 0)
            continue;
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
    return hash && hash[0] != '*' ? hash : "";
}

}  // namespace

bool CheckRootPassword(const std::string& rootDir, const std::string& password)
{
    const std::string stored = RootHash(rootDir);
    if (stored.empty())
        return password.empty();   // no hash: root has no password
    const std::string computed = Hash(password, stored);
    return !computed.empty() && computed == stored;
}

bool SetRootPassword(const std::string& rootDir, const std::string& password)
{
    const std::string hash = Hash(password, NewSalt());
    if (hash.empty())
        return false;
    std::vector<std::string> lines = ReadLines(ShadowPath(rootDir));
    const std::string rootLine = "root:" + hash + ":19000:0:99999:7:::";
    bool replaced = false;
    for (std::string& line : lines)
        if (line.rfind("root:", 0) == 0) {
            line = rootLine;
            replaced = true;
        }
    if (!replaced)
        lines.insert(lines.begin(), rootLine);
    std::ofstream file(ShadowPath(rootDir), std::ios::trunc);
    for (const std::string& line : lines)
        file << line << '\n';
    return static_cast<bool>(file.flush());
}

}  // namespace boxsim
