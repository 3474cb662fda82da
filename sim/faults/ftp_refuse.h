#pragma once
// ftp-refuse: the receiver turns every file transfer away, as a receiver with a read-only
// or locked file system does. Other commands pass untouched.
#include <optional>
#include <string>
#include <string_view>

namespace boxsim {

class CFtpRefuseFilter {
public:
    explicit CFtpRefuseFilter(bool enabled) : m_enabled(enabled) {}
    // The reply that replaces the command's own, or nullopt when the command goes through.
    std::optional<std::string> Intercept(std::string_view verb) const;

private:
    bool m_enabled;
};

}  // namespace boxsim
