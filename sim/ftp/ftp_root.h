#pragma once
// The FTP server's view of the receiver's file system. Paths are virtual ("/tmp/x"),
// folded lexically first and then resolved by the kernel with the root directory as "/",
// so neither ".." nor a symbolic link (the busybox applets are absolute links to
// /bin/busybox) can reach anything outside the root.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace boxsim::ftp {

// Joins `arg` to the absolute virtual directory `cwd` and folds "." and "..". Empty
// components and repeated slashes vanish. nullopt when ".." would climb above "/".
std::optional<std::string> NormalisePath(std::string_view cwd, std::string_view arg);

struct SDirEntry {
    std::string name;
    struct stat info {};     // the entry itself, a link not followed
    std::string linkTarget;  // for symbolic links
};

class CFtpRoot {
public:
    // Opens the root directory. False with `error` set when it cannot be opened.
    bool Open(const std::string& rootDir, std::string& error);

    // Every operation takes a path from NormalisePath and reports 0 or -errno.
    CUniqueFd OpenFile(const std::string& path, int flags, int& result) const;
    int Stat(const std::string& path, struct stat& info) const;  // follows links
    int ListDirectory(const std::string& path, bool withHidden, std::vector<SDirEntry>& entries) const;
    int LinkStat(const std::string& path, SDirEntry& entry) const;
    int Remove(const std::string& path) const;
    int MakeDirectory(const std::string& path) const;
    int RemoveDirectory(const std::string& path) const;

private:
    CUniqueFd OpenParent(const std::string& path, std::string& name, int& result) const;
    int OnLastComponent(const std::string& path, int (*change)(int dir, const char* name)) const;

    CUniqueFd m_root;
};

}  // namespace boxsim::ftp
