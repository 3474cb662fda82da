// The remote scripts of the network update, run on the receiver's shell.
#include <string>

#include "app/stop_request.h"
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
    if (const int received = RunLine(std::string("PS1=MBOOT;chmod 755 ") + kModelScriptPath, "MBOOT", 0);
        received != 0) {
        Close();
        return received;
    }
    // The script's lines end at the prompt; a script that could not run says why instead.
    bool done = false;
    const int received = RunLine(kModelScriptPath, "MBOOT", 0, [&](std::string_view line) {
        if (line.find("Text file busy") != std::string_view::npos)
            return true;   // the script could not run
        done = done || IsMarkerLine(line, "### DON ###");
        if (!LogIfReport(line) && line.starts_with('>'))
            value.assign(line.substr(1));
        return false;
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
    const int received = RunLine("PS1=MBOOT;cd /tmp;rm .checkmodel", "MBOOT", 0);
    Close();
    return received;
}

int CTelnetSession::StartFlashUpdate(UpdateOption option, const std::string& imageModelName, bool* guiStopTyped)
{
    if (const int result = Login(); result != 0)
        return result;
    // The last point where a stop request leaves the receiver as it was: nothing typed yet.
    if (StopRequested()) {
        Close();
        return kTelnetFailed;
    }
    SetStep("GUI stop");
    SendLine(kGuiStopCommand);
    if (guiStopTyped)
        *guiStopTyped = true;
    Pause(20);   // with the pause before every receive, 40 ms before the first
    // The start line follows once the shell has taken the stop line.
    int received = ReadUntilTaken(kGuiStopCommand, 20);
    if (received != 0) {
        Close();
        return received;
    }
    const std::string startCommand = FlashStartCommand(option, imageModelName);
    SetReceiveLimit(kFlashStartLimitMs, "flash start");
    SendLine(startCommand);
    // A part of the echo is no proof: the line runs only once the shell has read all of
    // it, and then it echoes the line end and prints again.
    received = ReadUntilTaken(startCommand, 20);
    Close();
    return received == 0 ? 0 : -1;
}

int CTelnetSession::RestoreAfterFailedFlash(bool guiStopped, std::string& report)
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep(guiStopped ? "GUI restart" : "image removal");
    const int received = RunLine(guiStopped ? kRestoreCommand : kRemoveImageCommand, "MBOOT", 20,
                                 [&](std::string_view line) {
                                     if (line.starts_with('>'))
                                         report.assign(line.substr(1));
                                     return false;
                                 });
    Close();
    return received;
}

}  // namespace boxdeck
