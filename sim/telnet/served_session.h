/*
 * CServedSession owns one accepted socket and uses it up in Run. Config, journal, receiver
 * namespaces and stop descriptor are only referenced, so they must outlive the session. The codec
 * objects keep parse state across reads and the fault filters keep counts across writes, so each
 * connection needs its own set for its whole life.
 */
#pragma once
// One telnet connection from the first negotiation byte to the hang-up.
#include <chrono>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "faults/chunk.h"
#include "faults/delay.h"
#include "faults/drop_after.h"
#include "faults/drop_on.h"
#include "faults/silent_after_login.h"
#include "shell/cursor_query_filter.h"
#include "telnet/command_line.h"
#include "telnet/telnet_codec.h"

namespace boxsim {

class CJournal;
class CReceiverNamespaces;
class CShellProcess;
struct TelnetConfig;

class CServedSession {
public:
    CServedSession(CUniqueFd socket, const TelnetConfig& config, CJournal& journal,
                   CReceiverNamespaces& receiver, int stopFd);
    void Run();

private:
    // Ready also covers an interrupted poll; Stopped means the stop descriptor fired; Closed
    // covers a timeout and a poll failure.
    enum class Wait { Ready, Stopped, Closed };

    bool Login();
    bool ReadLine(bool echo, std::string& line);
    Wait AwaitClient(int timeoutMs);
    bool ReceiveFromClient();
    void Converse(CShellProcess& shell);
    bool ToShell(CShellProcess& shell, const std::string& data);
    bool ToClient(std::string_view shellOutput);
    bool SendRaw(std::string_view bytes);
    bool SendText(std::string_view text) { return SendRaw(m_output.Encode(text)); }
    bool Pause(std::chrono::milliseconds pause);
    void JournalNewAnswers();

    CUniqueFd m_socket;
    const TelnetConfig& m_config;
    CJournal& m_journal;
    CReceiverNamespaces& m_receiver;
    int m_stopFd;

    CTelnetInput m_input;
    CTelnetOutput m_output;
    std::string m_typed;  // client data not yet consumed by the login dialogue
    // How many entries of m_input.Answers() are already in the journal.
    std::size_t m_answersJournalled = 0;

    CCursorQueryFilter m_cursorQueries;
    CCommandLineAssembler m_commandLine;
    CChunkFilter m_chunk;
    CDelayFilter m_delay;
    CDropAfterFilter m_dropAfter;
    CDropOnFilter m_dropOn;
    CSilentAfterLoginFilter m_silent;
};

}  // namespace boxsim
