/*
 * When enabled, replaces only RETR and STOR with a 550 reply. The verb is compared exactly, case
 * included.
 */
#include "faults/ftp_refuse.h"

namespace boxsim {

std::optional<std::string> CFtpRefuseFilter::Intercept(std::string_view verb) const
{
    if (m_enabled && (verb == "RETR" || verb == "STOR"))
        return "550 Permission denied.";
    return std::nullopt;
}

}  // namespace boxsim
