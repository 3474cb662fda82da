#pragma once
// A scripted TCP peer on 127.0.0.1 that plays the receiver's side of a telnet session
// byte for byte, for tests of the session and of the remote scripts.
//
// Write the script, start it, run the client against Port(), then look at what the
// client sent:
//
//   CScriptedPeer peer;
//   peer.Login("secret")                          // "login:", "Password:", the banner
//       .WaitFor("echo hello\n")                  // until the client has typed that
//       .Send("echo hello\r\nhello\r\nMBOOT")     // one chunk, in one write
//       .Pause(100)                               // lets the client take it on its own
//       .Send("\r\nMBOOT# ")
//       .Close();                                 // or end the script to stay silent
//   peer.Start();
//   CTelnetSession session(peer.Host(), peer.Port(), "root", "secret");
//   ... run the script ...
//   peer.WaitDone();
//   EXPECT_THAT(peer.Received(), HasSubstr("echo hello\n"));
//
// Chunks sent back to back may reach the client as one; put a Pause (longer than the
// client's own pause between receives) or a WaitFor between chunks that must arrive
// apart. After the last step the peer keeps the connection open and silent, recording,
// until the client closes it or the peer is destroyed. A client that should never
// connect is checked with WaitConnected(), which then returns false.
//
// What the client sent is recorded per connection as arrivals: the bytes read together
// and how many TCP segments carried them. The session sends with Nagle off, so every
// send call of the client is one segment: SendCount() is the number of its sends.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace boxdeck::testing {

class CScriptedPeer {
public:
    struct Arrival {
        std::string bytes;
        int sends = 0;  // the client's send calls these bytes came in
    };

    // Listens on 127.0.0.1 at a free port right away; the script runs after Start().
    CScriptedPeer();
    ~CScriptedPeer();  // stops the script, closes everything, joins the thread
    CScriptedPeer(const CScriptedPeer&) = delete;
    CScriptedPeer& operator=(const CScriptedPeer&) = delete;

    static const char* Host() { return "127.0.0.1"; }
    int Port() const { return m_port; }

    // --- the script ------------------------------------------------------------------
    // Sends `bytes` in one write.
    CScriptedPeer& Send(std::string bytes);
    // Sends `bytes` in writes of `piece` bytes, `pauseMs` apart: a slow receiver.
    CScriptedPeer& SendInPieces(const std::string& bytes, std::size_t piece, int pauseMs);
    // Waits `milliseconds`, still recording what the client sends.
    CScriptedPeer& Pause(int milliseconds);
    // Waits until the client has sent `text` (after what the previous WaitFor matched);
    // after `limitMs` without it the script stops and Failure() says why.
    CScriptedPeer& WaitFor(std::string text, int limitMs = 5000);
    // Waits until the client closes the connection (it stays silent meanwhile).
    CScriptedPeer& WaitClientClose(int limitMs = 5000);
    // Sends `bytes` every `everyMs` until the client closes the connection; after
    // `limitMs` the script stops and Failure() says the client kept listening.
    CScriptedPeer& Chatter(std::string bytes, int everyMs, int limitMs = 10000);
    // Closes the connection (the client's next receive sees the end).
    CScriptedPeer& Close();
    // Closes the connection if open and takes the client's next one.
    CScriptedPeer& NextConnection();
    // The receiver's good login: prompts for the user and the password, then the shell
    // banner and a prompt.
    CScriptedPeer& Login(const std::string& password, const std::string& user = "root");

    void Start();

    // --- what happened -----------------------------------------------------------------
    // Waits until a client has connected; false after `limitMs` without one.
    bool WaitConnected(int limitMs = 200);
    // Waits until the script ran and the client closed (or `limitMs` passed, or the
    // script failed). True when the script ran to its end.
    bool WaitDone(int limitMs = 5000);
    int Connections() const;
    // Every byte the client sent on connection `index` (0 is the first), in order.
    std::string Received(int index = 0) const;
    std::vector<Arrival> Arrivals(int index = 0) const;
    int SendCount(int index = 0) const;
    // Empty, or what went wrong in the script (a WaitFor that timed out, ...).
    std::string Failure() const;

private:
    struct SendStep { std::string bytes; };
    struct PauseStep { int milliseconds; };
    struct WaitStep { std::string text; int limitMs; };
    struct WaitCloseStep { int limitMs; };
    struct ChatterStep { std::string bytes; int everyMs; int limitMs; };
    struct CloseStep {};
    struct NextConnectionStep {};
    using Step =
        std::variant<SendStep, PauseStep, WaitStep, WaitCloseStep, ChatterStep, CloseStep, NextConnectionStep>;

    struct Connection {
        std::vector<Arrival> arrivals;
        std::string received;
        unsigned segments = 0;  // data segments counted so far
    };

    void Run();
    bool Accept();
    bool RunStep(const Step& step);
    bool SendAll(const std::string& bytes);
    bool RunChatter(const ChatterStep& chatter);
    // Reads what the client sends until `done` or the time is over; false on time-out.
    template <typename Done>
    bool ReadWhile(int limitMs, Done done);
    // Reads what is there now; false when the client closed the connection.
    bool ReadAvailable();
    void CloseConnection();
    void Fail(std::string why);

    int m_listener = -1;
    int m_port = 0;
    int m_connection = -1;
    std::size_t m_waitCursor = 0;
    std::vector<Step> m_steps;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Connection> m_connections;
    std::string m_failure;
    bool m_stop = false;
    bool m_finished = false;
};

}  // namespace boxdeck::testing
