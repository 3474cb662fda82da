// The remote scripts of the channel list and flash backups, run on the receiver's shell.
#include <string>

#include "app/safe_text.h"
#include "receiver/telnet_session.h"

namespace boxdeck {
namespace {

constexpr char kPromptWord[] = "MBOOT";

const char* FlashDumpCommand(FlashBackupOption option)
{
    switch (option) {
    case FlashBackupOption::Update:
        return "PS1=MBOOT;cd /tmp;tar zxf flashdump.tar.gz;chown root.root flash*;./flashdump.bin -dupdate";
    case FlashBackupOption::Var:
        return "PS1=MBOOT;cd /tmp;tar zxf flashdump.tar.gz;chown root.root flash*;./flashdump.bin -dvar";
    case FlashBackupOption::All:
        return "PS1=MBOOT;cd /tmp;tar zxf flashdump.tar.gz;chown root.root flash*;./flashdump.bin -dall";
    }
    return "";
}

const char* FlashDumpStartLine(FlashBackupOption option)
{
    switch (option) {
    case FlashBackupOption::Update: return "### Backup update START";
    case FlashBackupOption::Var: return "### Backup var START";
    case FlashBackupOption::All: return "### Backup all START";
    }
    return "";
}

}  // namespace

// The command line sets the prompt to "MBOOT": the command is over when the shell shows
// it again after the echo of the line. Everything between goes to the log line by line,
// empty lines included (`logLines`). The socket stays open.
int CTelnetSession::ReadToMbootPrompt(std::string_view command, bool logLines)
{
    return ReadToPrompt(command, kPromptWord, 0, [&](std::string_view line) {
        if (logLines) {
            Log(EscapeControlBytes(line));
            if (m_operator)
                m_operator->PumpPendingMessages();
        }
        return false;
    });
}

// Logs in, types `command` and reads it to its prompt under a step limit; closes.
int CTelnetSession::RunToMbootPrompt(std::string_view command, int receiveLimitMs, std::string stepName)
{
    if (const int result = Login(); result != 0)
        return result;
    SetReceiveLimit(receiveLimitMs, std::move(stepName));
    SendLine(command);
    const int received = ReadToMbootPrompt(command, true);
    Close();
    return received;
}

int CTelnetSession::PackChannelFiles()
{
    return RunToMbootPrompt("PS1=MBOOT;cd /tmp;tar cvf backup.tar /var/tuxbox/config/enigma/services* "
                            "/var/tuxbox/config/enigma/*bouquet*",
                            kLongReceiveLimitMs, "channel list packing");
}

int CTelnetSession::UnpackChannelFiles()
{
    if (const int result = Login(); result != 0)
        return result;
    SetReceiveLimit(kLongReceiveLimitMs, "channel list unpacking");
    constexpr char kUnpack[] = "PS1=MBOOT;tar xvf /tmp/backup.tar -C /";
    SendLine(kUnpack);
    if (const int received = ReadToMbootPrompt(kUnpack, true); received != 0) {
        Close();
        return received;
    }
    Log("### Restart enigma ###");
    if (m_operator)
        m_operator->PumpPendingMessages();
    SendLine("killall enigma");
    Pause(100);
    Close();
    return kTelnetOk;
}

int CTelnetSession::RunFlashDump(FlashBackupOption option)
{
    if (const int result = Login(); result != 0)
        return result;
    Log(FlashDumpStartLine(option));
    SetReceiveLimit(kLongReceiveLimitMs, "flash dump");
    const char* command = FlashDumpCommand(option);
    SendLine(command);
    const int received = ReadToMbootPrompt(command, true);
    Close();
    return received;
}

int CTelnetSession::CleanFlashFiles()
{
    if (const int result = Login(); result != 0)
        return result;
    constexpr char kClean[] = "PS1=MBOOT;cd /tmp;rm flash*;rm .checkmodel";
    SendLine(kClean);
    const int received = ReadToMbootPrompt(kClean, false);
    Close();
    return received;
}

int CTelnetSession::RestoreVarArchive()
{
    return RunToMbootPrompt("PS1=MBOOT;cd /tmp;tar zxvf var.tar.gz -C /;reboot", kLongReceiveLimitMs,
                            "var restore");
}

int CTelnetSession::RestoreUpdateAndVar()
{
    return RunToMbootPrompt("PS1=MBOOT;cd /tmp;flashtools.bin update.img;tar zxvf var.tar.gz -C /;reboot",
                            kLongReceiveLimitMs, "flash and var restore");
}

}  // namespace boxdeck
