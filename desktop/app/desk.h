#pragma once
// What a flow works with: the window's fields, the operator, and the services the main
// window owns. The window (or boxdeck-cli, or a test) builds one and hands it to flows.
#include <functional>
#include <string>
#include <string_view>

#include "app/desk_state.h"
#include "app/operator.h"
#include "app/safe_text.h"

namespace boxdeck {

struct ModelCatalogue;
class CFtpTransfer;

// Is the receiver at `addressText` present? 0 yes, -1 no (see receiver/probe.h).
using DeskProbe = std::function<int(std::string_view addressText, std::string& outText, IMessagePump& pump)>;

struct CDesk {
    DeskState& state;
    COperator& op;
    const ModelCatalogue& catalogue;
    CFtpTransfer& ftp;
    DeskProbe probe;
};

// The line a flow logs for a failed remote script: -3 wrong password, -2 socket, other.
inline const char* TelnetFailureText(int result)
{
    switch (result) {
    case -3: return "Error: Check your IP and PASSWORD again!!!";
    case -2: return "Error: SOCKET_ERROR!!!";
    default: return "Error: failed!!!";
    }
}

// 0 when the password box's text can go to a receiver. Otherwise the operator is told
// why in an "Error" box and the result is -1: a flow asks before it probes or connects,
// so a line break in a password never reaches the receiver's shell or FTP server.
inline int CheckPasswordToSend(CDesk& desk)
{
    const std::string problem = LoginTextProblem("password", desk.state.password);
    if (problem.empty())
        return 0;
    desk.op.Error("Error: " + problem);
    return -1;
}

// Holds the busy state (wait cursor, page host disabled) for the length of a flow.
class CBusyScope {
public:
    explicit CBusyScope(COperator& op) : m_op(op) { m_op.SetBusy(true); }
    ~CBusyScope() { m_op.SetBusy(false); }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    COperator& m_op;
};

}  // namespace boxdeck
