#pragma once
// The receiver's root password lives in <root>/etc/shadow as a crypt(3) hash, so the
// receiver's own passwd changes what telnet and FTP accept.
#include <string>

namespace boxsim {

// True when `password` matches root's hash in <rootDir>/etc/shadow.
bool CheckRootPassword(const std::string& rootDir, const std::string& password);

// Writes root's hash (SHA-512 crypt) into <rootDir>/etc/shadow, keeping the other lines.
// Returns false when the file cannot be written.
bool SetRootPassword(const std::string& rootDir, const std::string& password);

}  // namespace boxsim
