// The remote scripts of the network update, run on the receiver's shell.
#include <cstring>
#include <string>

#include "receiver/line_echo.h"
#include "receiver/telnet_session.h"
#include "update/model_check.h"

namespace boxdeck {

namespace {

// The start line's echo may take a moment, the prompt after it no longer.
constexpr int kFlashStartLimitMs = 10000;

// Where the start line ran, it copied the flash tool to /tmp first: then the flash is
// under way and nothing may be taken from it. Otherwise the image and the marker go, and
// a GUI that is not running starts again the way the receiver's start-up starts it:
// restarted whenever it ends, until the marker says otherwise.
constexpr char kRestoreCommand[] =
    "PS1=MBOOT;if [ -e /tmp/flashtools.bin ];then echo \">flashing\";else "
    "rm -f /tmp/AutoUpdate.img /var/etc/.dont_restart_enigma;killall -0 enigma&&echo \">gui running\"||"
    "{ (while :;do /bin/enigma;[ -e /var/etc/.dont_restart_enigma ]&&break;sleep 1;done)</dev/null >/dev/null 2>&1 & "
    "sleep 1;killall -0 enigma&&echo \">gui restarted\";};fi";
constexpr char kRemoveImageCommand[] =
    "PS1=MBOOT;rm -f /tmp/AutoUpdate.img;[ -e /tmp/AutoUpdate.img ]||echo \">removed\"";

}  // namespace

int CTelnetSession::RunModelScript(std::string& value)
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep("model check");
    SendLine(std::string("PS1=MBOOT;chmod 755 ") + kModelScriptPath);
    // The echo of the line itself already holds the prompt word.
    int received = ReceiveUntil(0, [&](const char* chunk) { return ChunkContains(chunk, "MBOOT"); });
    if (received != 0) {
        Close();
        return received;
    }
    SendLine(kModelScriptPath);
    bool done = false;
    bool doneLineRead = false;
    received = ReceiveUntil(0, [&](const char* chunk) {
        done = done || ChunkContains(chunk, "### DON ###");
        if (ChunkContains(chunk, "Text file busy"))
            return true;   // the script could not run; its lines are not read
        SplitOutputLines(chunk, [&](std::string_view line) {
            doneLineRead = doneLineRead || line.find("### DON ###") != std::string_view::npos;
            if (!LogIfReport(line) && line.starts_with('>'))
                value.assign(line.substr(1));
        });
        // Output in small pieces may bring the marker before the end of its line: the
        // done line goes to the log whole.
        return done && doneLineRead;
    });
    Close();
    if (done)
        return 0;
    return received != 0 ? received : -1;
}

int CTelnetSession::RemoveModelScript()
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep("model check script removal");
    SendLine("PS1=MBOOT;cd /tmp;rm .checkmodel");
    // the shell echoes the command line, so the prompt word arrives twice
    int prompts = 0;
    const int received =
        ReceiveUntil(0, [&](const char* chunk) { return ChunkContains(chunk, "MBOOT") && ++prompts == 2; });
    Close();
    return received;
}

int CTelnetSession::StartFlashUpdate(UpdateOption option, const std::string& imageModelName, bool* guiStopTyped)
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep("GUI stop");
    SendLine(kGuiStopCommand);
    if (guiStopTyped)
        *guiStopTyped = true;
    Pause(20);   // with the pause before every receive, 40 ms before the first
    int received = ReceiveUntil(20, [&](const char* chunk) { return ChunkContains(chunk, "rm /tmp/.enigma; touch /var"); });
    if (received != 0) {
        Close();
        return received;
    }
    const std::string startCommand = FlashStartCommand(option, imageModelName);
    SetReceiveLimit(kFlashStartLimitMs, "flash start");
    SendLine(startCommand);
    // A part of the echo is no proof: the line runs only once the shell has read all of
    // it, and then it echoes the line end and prints again.
    CLineEcho echo(startCommand);
    received = ReceiveUntil(20, [&](const char* chunk) {
        echo.Feed(std::string_view(chunk, std::strlen(chunk)));
        return echo.Taken();
    });
    Close();
    return received == 0 ? 0 : -1;
}

int CTelnetSession::RestoreAfterFailedFlash(bool guiStopped, std::string& report)
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep(guiStopped ? "GUI restart" : "image removal");
    SendLine(guiStopped ? kRestoreCommand : kRemoveImageCommand);
    // the shell echoes the command line, so the prompt word arrives twice
    int prompts = 0;
    const int received = ReceiveUntil(20, [&](const char* chunk) {
        SplitOutputLines(chunk, [&](std::string_view line) {
            if (line.starts_with('>'))
                report.assign(line.substr(1));
        });
        return ChunkContains(chunk, "MBOOT") && ++prompts == 2;
    });
    Close();
    return received;
}

}  // namespace boxdeck
