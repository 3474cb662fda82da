// The remote scripts of the channel list and flash backups, run on the receiver's shell.
#include <string>

#include "app/safe_text.h"
#include "backup/backup_waits.h"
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

int Milliseconds(std::chrono::milliseconds limit)
{
    return static_cast<int>(limit.count());
}

}  // namespace

BackupWaits& CurrentBackupWaits()
{
    static BackupWaits waits;
    return waits;
}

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
                            Milliseconds(CurrentBackupWaits().tar), "channel list packing");
}

int CTelnetSession::UnpackChannelFiles()
{
    if (const int result = Login(); result != 0)
        return result;
    SetReceiveLimit(Milliseconds(CurrentBackupWaits().tar), "channel list unpacking");
    constexpr char kUnpack[] = "PS1=MBOOT;tar xvf /tmp/backup.tar -C /";
    SendLine(kUnpack);
    if (const int received = ReadToMbootPrompt(kUnpack, true); received != 0) {
        Close();
        return received;
    }
    Log("### Restart enigma ###");
    if (m_operator)
        m_operator->PumpPendingMessages();
    // The GUI restarts only once the shell has run the line: its prompt after the echo
    // says so (a slow receiver may not have read the line yet when a fixed pause ends).
    constexpr char kRestart[] = "killall enigma";
    SendLine(kRestart);
    SetStep("GUI restart");
    const int restarted = ReadToMbootPrompt(kRestart, false);
    Close();
    return restarted;
}

int CTelnetSession::RunFlashDump(FlashBackupOption option)
{
    if (const int result = Login(); result != 0)
        return result;
    Log(FlashDumpStartLine(option));
    SetReceiveLimit(Milliseconds(CurrentBackupWaits().flashDump), "flash dump");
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
    SetReceiveLimit(Milliseconds(CurrentBackupWaits().tar), "removing the flash dump files");
    constexpr char kClean[] = "PS1=MBOOT;cd /tmp;rm flash*;rm .checkmodel";
    SendLine(kClean);
    const int received = ReadToMbootPrompt(kClean, false);
    Close();
    return received;
}

int CTelnetSession::RestoreVarArchive()
{
    return RunToMbootPrompt("PS1=MBOOT;cd /tmp;tar zxvf var.tar.gz -C /;reboot",
                            Milliseconds(CurrentBackupWaits().tar), "var restore");
}

int CTelnetSession::RestoreUpdateAndVar()
{
    return RunToMbootPrompt("PS1=MBOOT;cd /tmp;flashtools.bin update.img;tar zxvf var.tar.gz -C /;reboot",
                            Milliseconds(CurrentBackupWaits().flashWrite), "flash and var restore");
}

}  // namespace boxdeck
