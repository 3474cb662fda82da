/*
 * Text and stepping for the receiver's IPv4 addresses.
 */
#include "app/desk_state.h"

#include <cstdio>

namespace boxdeck {

std::string FormatAddress(const Ipv4Octets& a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

Ipv4Octets NextAddress(Ipv4Octets address)
{
    address[3] = static_cast<std::uint8_t>(address[3] + 1);
    return address;
}

}  // namespace boxdeck
