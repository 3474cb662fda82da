#pragma once
// The receiver's telnet server: negotiation, "<hostname> login: ", "Password:", then a
// busybox shell in the receiver's namespaces. One thread per connection. What the client
// answered in the negotiation goes to the journal on channel "negotiation", every command
// line the shell received on channel "telnet".
#include <chrono>
#include <string>

#include "common/accept_loop.h"
#include "common/unique_fd.h"
#include "faults/fault_script.h"

namespace boxsim {

class CJournal;
class CReceiverNamespaces;

struct TelnetConfig {
    std::string address = "127.0.0.1";
    int port = 23;  // 0 picks a free port (see Port())
    std::string hostname = "receiver";
    std::string rootDir;  // where /etc/shadow with root's password lives
    TelnetFaults faults;
    std::chrono::milliseconds loginFailDelay{1000};  // before "Login incorrect", as login(1) pauses
};

class CTelnetServer {
public:
    CTelnetServer(TelnetConfig config, CJournal& journal, CReceiverNamespaces& receiver);
    ~CTelnetServer() { Stop(); }
    CTelnetServer(const CTelnetServer&) = delete;
    CTelnetServer& operator=(const CTelnetServer&) = delete;

    bool Start(std::string& error);
    // Closes every connection (each shell is hung up) and joins all threads; safe twice.
    void Stop();
    int Port() const { return m_port; }

private:
    TelnetConfig m_config;
    CJournal& m_journal;
    CReceiverNamespaces& m_receiver;
    CUniqueFd m_listener;
    CUniqueFd m_stop;  // an eventfd: readable once the server stops
    int m_port = -1;
    CAcceptLoop m_accepting;
};

}  // namespace boxsim
