#pragma once
// A telnet session with the desk's receiver as root, with the password box's current
// text, pumping the desk's window and logging to it.
#include "app/desk.h"
#include "receiver/telnet_session.h"

namespace boxdeck {

inline constexpr int kTelnetPort = 23;

class CDeskSession : public CTelnetSession {
public:
    CDeskSession(CDesk& desk, const Ipv4Octets& address)
        : CTelnetSession(FormatAddress(address), kTelnetPort, "root", desk.state.password)
    {
        SetOperator(&desk.op);
    }
};

}  // namespace boxdeck
