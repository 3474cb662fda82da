#pragma once
// A telnet shell session on a receiver: connect, log in as root, type command lines,
// read the shell's output until a marker says the step is over, close.
//
// A flow keeps one session on its stack and runs its remote scripts on it one after
// the other; every script logs in afresh and closes its own socket before it returns.
// All waits are bounded (connect 5 s, every receive the step's silence limit, every step
// its overall limit) and pump the attached operator's window at least every 50 ms; the
// pauses the receiver needs (20 ms per typed character, 20 ms between the login's
// receives) are kept.
//
// Results: 0 success, -1 failure, -2 socket or receive failure (also a receiver that
// closed the connection or stayed silent past the step's limit), -3 wrong password.
// A script returns a nonzero Login() result unchanged.
//
// How a script reads (a sketch; the real scripts live with the flows that own them):
//
//   int CTelnetSession::ListSomething()
//   {
//       if (int result = Login(); result != 0)
//           return result;
//       bool done = false;
//       const int received = RunLine("PS1=MBOOT; ls /hdd/mboot/images; echo '### DON ###'", "MBOOT", 100,
//                                    [&](std::string_view line) {
//                                        LogIfReport(line);
//                                        done = done || IsMarkerLine(line, "### DON ###");
//                                        return false;   // read on to the prompt
//                                    });
//       Close();
//       if (received != 0)
//           return received;  // -2: the receiver closed, stayed silent or failed
//       return done ? 0 : -1;
//   }
//
// Reads never look at how the bytes were cut: a marker is a whole line, the prompt is
// the unfinished last line after the echo of the typed line, and a word inside a longer
// line (a file called "MBOOT.txt" in a listing) is neither.
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <vector>

#include "app/desk_state.h"
#include "app/operator.h"
#include "app/safe_text.h"
#include "receiver/telnet_negotiator.h"
#include "receiver/telnet_output.h"

namespace boxdeck {

// The results of Login() and of the remote scripts.
inline constexpr int kTelnetOk = 0;
inline constexpr int kTelnetFailed = -1;
inline constexpr int kTelnetSocketError = -2;
inline constexpr int kTelnetWrongPassword = -3;

// A few words on why a script failed, for a log line that says more than the code.
inline const char* TelnetFailureReason(int result)
{
    switch (result) {
    case kTelnetWrongPassword: return "the password was refused";
    case kTelnetSocketError: return "no connection, or the receiver did not answer";
    default: return "the receiver's shell did not answer as expected";
    }
}

class CTelnetSession {
public:
    static constexpr int kChunkSize = 1024;                 // most bytes one Receive() takes
    static constexpr std::size_t kMaxCredentialLength = kMaxLoginTextLength;  // user name and password
    static constexpr int kConnectLimitMs = 5000;
    static constexpr int kDefaultReceiveLimitMs = 30000;
    static constexpr int kLongReceiveLimitMs = 600000;      // steps that run long on the receiver
    static constexpr int kTypingPauseMs = 20;                // after every byte of a command line

    // Stores the credentials and fills the endpoint; no network traffic. A host starting
    // with a digit is a dotted IPv4 address, anything else a host name for the resolver.
    // A bad dotted address prints "invalid host ip given" on standard output and leaves
    // the endpoint at 255.255.255.255; an unknown host name prints "\nError\n" and
    // leaves no address. Either way Login() then returns -2.
    CTelnetSession(std::string_view host, int port, std::string_view user, std::string_view password);
    virtual ~CTelnetSession();  // closes a socket a script left open
    CTelnetSession(const CTelnetSession&) = delete;
    CTelnetSession& operator=(const CTelnetSession&) = delete;

    // The operator whose window every wait pumps and who gets the session's error lines;
    // null for neither (the error lines then go to standard output).
    void SetOperator(COperator* op) { m_operator = op; }
    COperator* Operator() const { return m_operator; }

    // How long a receive may wait for the receiver's next bytes, and the step name the
    // time-out lines name. Lasts until Close(); every script run starts with the default
    // (30 s). Login() waits at most the default even under a longer limit.
    //
    // A step also ends when it has run for kStepLimitFactor times its silence limit in
    // all (the login: kLoginLimitFactor times), however much the receiver talks
    // meanwhile: a peer that streams bytes without the awaited marker cannot hold it.
    // The step's clock starts when the login ends, and again at every call here made
    // while logged in, so a script names and times each of its phases.
    void SetReceiveLimit(int milliseconds, std::string stepName);
    // Names the next phase of a script and starts its clock; the silence limit stays.
    void SetStep(std::string stepName) { SetReceiveLimit(m_receiveLimitMs, std::move(stepName)); }
    int ReceiveLimit() const { return m_receiveLimitMs; }
    static constexpr long long kStepLimitFactor = 4;
    static constexpr long long kLoginLimitFactor = 2;

    // True when `text` fits the 49-character user name and password fields. Login()
    // refuses longer ones; flows may check up front.
    static bool FitsCredentialField(std::string_view text);

    // Connects and goes through the login dialogue: "login:", "Password:", then the shell
    // banner, found however the receiver cuts its output. 0 logged in (socket open); -1
    // the shell banner did not come within the receive limit after the password, or a
    // credential is too long (then nothing is sent); -2 no connection, or a receive
    // failed; -3 "Login incorrect". Starts a script run: earlier output is forgotten.
    int Login();

    // Types one command line: every byte in its own send, 20 ms after each, then a line
    // feed. A byte 255 goes as IAC IAC (in the same send), so the receiver reads the byte
    // typed and no telnet command. Send errors are not reported (the next receive fails
    // instead).
    void SendLine(std::string_view text);

    // Receives what the receiver sends next (at most 1024 bytes) into the output, every
    // byte through the negotiator first, so its replies are out. Waits at most the
    // receive limit, pumping. Returns the byte count (at least 1), or -1 when the
    // receiver closed the connection, stayed silent past the limit or the step ran past
    // its overall limit (either logged with the step name), or failed.
    int Receive();

    // Closes the socket (if open) and puts the receive limit back to the default.
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

    // --- reading the shell's output ------------------------------------------------
    // Each read receives until its end, pausing `pauseMs` (pumping) between receives.
    // 0 when it ended as asked; -2 when a receive failed (the receiver closed, stayed
    // silent past the step's limit or the step ran out of time; logged). The socket stays
    // open either way: the script closes it. Lines longer than 4096 characters arrive in
    // pieces.
    using LineHandler = std::function<bool(std::string_view line)>;

    // Hands every whole output line to `onLine`, in order, until it returns true.
    int ReadLines(int pauseMs, const LineHandler& onLine);

    // Reads the answer to `typed`, just sent with SendLine: until the shell has echoed
    // the whole line and then shows `prompt` as its unfinished last line. An empty
    // `prompt` is the prompt the shell showed at login; where none was seen, any output
    // after the echo's line end ends the read. The lines between the echo and the prompt
    // go to `onLine` (if given), which may end the read early by returning true. The
    // prompt is taken, so the next typed line's echo starts afresh. An empty `typed` is
    // an answer the receiver reads with echo off: no echo is awaited (and with no prompt
    // known either, the first line after it ends the read).
    int ReadToPrompt(std::string_view typed, std::string_view prompt, int pauseMs, const LineHandler& onLine = {});
    // Reads until the shell has taken `typed`: its whole echo, the line end, then any
    // output (a prompt, a job's first words), for a line whose prompt may never show
    // alone. The output's lines are passed over.
    int ReadUntilTaken(std::string_view typed, int pauseMs);
    // SendLine(line), then ReadToPrompt(line, ...).
    int RunLine(std::string_view line, std::string_view prompt, int pauseMs, const LineHandler& onLine = {});

    // Whether the shell echoed the whole line the last ReadToPrompt() or ReadUntilTaken()
    // waited for.
    bool TypedLineEchoed() const { return m_output.Echo() && m_output.Echo()->Echoed(); }
    // The prompt the shell showed after the login ("# " on most receivers); empty when
    // the banner was the last thing it sent.
    const std::string& LoginPrompt() const { return m_loginPrompt; }
    // The text after the last line end of the output so far in this script run.
    std::string_view UnfinishedOutputLine() const { return m_output.UnfinishedLine(); }

    // The receiver's markers ("### DON ###", "SUCCESS", ...) start a line of their own;
    // text may follow them on it ("### DON ### Model is 1").
    static bool IsMarkerLine(std::string_view line, std::string_view marker) { return line.starts_with(marker); }

    // --- helpers for the scripts ---------------------------------------------------
    // Sleeps `milliseconds`, pumping the operator's window at least every 50 ms.
    void Pause(int milliseconds);
    // One line for the operator's log, or standard output without an operator.
    void Log(std::string_view text);
    // A report line (one starting with "#") goes to the log, followed by a pump.
    // Returns whether the line was one.
    bool LogIfReport(std::string_view line);
    // The receiver's address as the session was given it.
    const std::string& Host() const { return m_host; }

    // --- remote scripts ----------------------------------------------------------------
    // Further operations of this class, declared here and defined in the folders of the
    // flows that own them, each built on Login / SendLine / the reads above / Close:
    //   password:  ChangePassword
    //   update:    RunModelScript, RemoveModelScript, StartFlashUpdate
    //   multiboot: ListImages, InstallMultiboot, RemoveMultiboot, AddImage, ActivateImage,
    //              RebootReceiver, RemoveImage, ImageExists, BackupImage, RestoreImage,
    //              QueryFileSize, GetSwapInfo, SetupSwap, RemoveSwap, RenameImage,
    //              RunMmcFormat
    //   backup:    PackChannelFiles, QueryFileSizeByPath, UnpackChannelFiles, RunFlashDump,
    //              CleanFlashFiles, RestoreVarArchive, RestoreUpdateAndVar

    // receiver/password_change.cpp: runs "passwd" with the new password at both prompts.
    // 0 only when passwd said it changed the password and the shell was back; -1 when it
    // refused (its lines are logged) or gave no verdict.
    int ChangePassword(std::string_view newPassword);
    // update/update_scripts.cpp: the model-check script's value line (without ">").
    int RunModelScript(std::string& value);
    int RemoveModelScript();
    // update/update_scripts.cpp: stops the GUI and starts the flash in the background.
    // 0 once the shell has taken the whole start line. `guiStopTyped` (if given) tells
    // whether the GUI stop went out, so a failure may have left the GUI stopped. A stop
    // request (app/stop_request.h) seen after the login ends it before anything is typed.
    int StartFlashUpdate(UpdateOption option, const std::string& imageModelName, bool* guiStopTyped = nullptr);
    // update/update_scripts.cpp: after a flash that did not start, removes the uploaded
    // image and, when the GUI was stopped, the marker that keeps it down, and starts the
    // GUI again. `report` gets the receiver's word: "removed" (the image), "gui running"
    // or "gui restarted" (image and marker removed too), or "flashing" when the flash had
    // started after all (then nothing was touched).
    int RestoreAfterFailedFlash(bool guiStopped, std::string& report);
    // multiboot/multiboot_session.cpp: the multiboot tool set's commands at a storage
    // location. Names must be image names or "FLASH" (others: -1, nothing sent).
    int ListImages(StorageLocation location, std::vector<std::string>& firmwareList);
    int InstallMultiboot(StorageLocation location);
    int RemoveMultiboot(StorageLocation location);
    int AddImage(StorageLocation location, std::string_view name);
    int ActivateImage(StorageLocation location, std::string_view name, int number);
    int RebootReceiver();
    int RemoveImage(StorageLocation location, std::string_view name);
    int ImageExists(StorageLocation location, std::string_view name);
    int BackupImage(StorageLocation location, std::string_view name);
    int RestoreImage(StorageLocation location, std::string_view name);
    int GetSwapInfo(StorageLocation location);
    int SetupSwap(StorageLocation location, int megabytes);
    int RemoveSwap(StorageLocation location);
    int RenameImage(StorageLocation location, std::string_view oldName, std::string_view newName);
    int RunMmcFormat();

    // receiver/file_size_query.cpp: the size of a file from its "ls -l" listing line (the
    // one that holds the owner "root"), logged as "### filesize = N". 0 (size stored; left
    // as it was when the prompt came back without such a line), -1 "No such file", -2.
    // kind 0..2: the multiboot backup files matching `pattern` on HDD, USB, MMC; kind 3..5:
    // the flash dump's update image, var archive, combined file; other kinds: -1, nothing sent.
    int QueryFileSize(int kind, std::string_view pattern, std::int32_t& size);
    int QueryFileSizeByPath(std::string_view path, std::int32_t& size);

    // backup/backup_scripts.cpp: the channel archive packed in /tmp, unpacked over "/"
    // (then the GUI restarted); the flash dump tool run for a backup option and its files
    // removed; the var archive, or the update image and the var archive, written back.
    int PackChannelFiles();
    int UnpackChannelFiles();
    int RunFlashDump(FlashBackupOption option);
    int CleanFlashFiles();
    int RestoreVarArchive();
    int RestoreUpdateAndVar();

private:
    enum class LoginStep { WaitLogin, WaitPassword, WaitBanner };

    bool CredentialsFit();
    bool Connect();
    int ReadListedSize(std::string_view command, std::int32_t& size);
    int ReadAnswer(std::string_view typed, std::string_view awaited, int pauseMs, const LineHandler& onLine);
    int ReadToMbootPrompt(std::string_view command, bool logLines);
    int RunToMbootPrompt(std::string_view command, int receiveLimitMs, std::string stepName);
    // When the running step must be over, and its overall limit for the time-out line.
    struct StepClock {
        std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max();
        long long limitMs = 0;
        static StepClock Starting(long long milliseconds);
    };
    enum class Received { Data, Closed, TimedOut };
    Received ReceiveWithin(int limitMs, const StepClock& step, std::string_view stepName, bool logTimeOut = true);
    int LoginDialogue();
    int AwaitLoginPrompt();
    void CloseSocket();
    IMessagePump& Pump();

    std::string m_host;
    std::string m_user;
    std::string m_password;
    sockaddr_in m_endpoint{};
    bool m_hasAddress = false;
    int m_socket = -1;
    CTelnetNegotiator& m_negotiator = CTelnetNegotiator::Shared();
    CTelnetOutput m_output;
    std::string m_loginPrompt;
    std::size_t m_received = 0;   // bytes received on this session, for Receive()'s count
    COperator* m_operator = nullptr;
    int m_receiveLimitMs = kDefaultReceiveLimitMs;
    std::string m_stepName;
    StepClock m_step;
};

}  // namespace boxdeck
