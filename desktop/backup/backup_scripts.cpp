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

// The command line sets the prompt to "MBOOT", so the echo of the line brings the word
// once and the prompt after the command's output brings it again. Everything between the
// two goes to the log line by line, empty lines included. The echo arrives in pieces as
// the line is typed; the line it makes is not the command's output and is passed over
// wherever its end arrives. The socket stays open.
int CTelnetSession::ReadPromptCounted()
{
    int prompts = -1;
    bool echoLineOpen = false;
    return ReceiveUntil(0, [&](const char* chunk) {
        if (ChunkContains(chunk, kPromptWord) && ++prompts == 0)
            echoLineOpen = true;
        SplitOutputLines(chunk, [&](std::string_view line) {
            if (prompts < 0)
                return;   // before the echo: nothing of this command yet
            if (echoLineOpen) {
                echoLineOpen = false;
                return;
            }
            Log(EscapeControlBytes(line));
            if (m_operator)
                m_operator->PumpPendingMessages();
        });
        return prompts >= 1;
    });
}

// Logs in, types `command` and reads it to its prompt under a step limit; closes.
int CTelnetSession::RunPromptCounted(std::string_view command, int receiveLimitMs, std::string stepName)
{
    if (const int result = Login(); result != 0)
        return result;
    SetReceiveLimit(receiveLimitMs, std::move(stepName));
    SendLine(command);
    const int received = ReadPromptCounted();
    Close();
    return received;
}

int CTelnetSession::PackChannelFiles()
{
    return RunPromptCounted("PS1=MBOOT;cd /tmp;tar cvf backup.tar /var/tuxbox/config/enigma/services* "
                            "/var/tuxbox/config/enigma/*bouquet*",
                            Milliseconds(CurrentBackupWaits().tar), "channel list packing");
}

int CTelnetSession::UnpackChannelFiles()
{
    if (const int result = Login(); result != 0)
        return result;
    SetReceiveLimit(Milliseconds(CurrentBackupWaits().tar), "channel list unpacking");
    SendLine("PS1=MBOOT;tar xvf /tmp/backup.tar -C /");
    if (const int received = ReadPromptCounted(); received != 0) {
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
    SetReceiveLimit(Milliseconds(CurrentBackupWaits().flashDump), "flash dump");
    SendLine(FlashDumpCommand(option));
    const int received = ReadPromptCounted();
    Close();
    return received;
}

int CTelnetSession::CleanFlashFiles()
{
    if (const int result = Login(); result != 0)
        return result;
    SetReceiveLimit(Milliseconds(CurrentBackupWaits().tar), "removing the flash dump files");
    SendLine("PS1=MBOOT;cd /tmp;rm flash*;rm .checkmodel");
    // the shell echoes the command line, so the prompt word arrives twice
    int prompts = 0;
    const int received =
        ReceiveUntil(0, [&](const char* chunk) { return ChunkContains(chunk, kPromptWord) && ++prompts == 2; });
    Close();
    return received;
}

int CTelnetSession::RestoreVarArchive()
{
    return RunPromptCounted("PS1=MBOOT;cd /tmp;tar zxvf var.tar.gz -C /;reboot",
                            Milliseconds(CurrentBackupWaits().tar), "var restore");
}

int CTelnetSession::RestoreUpdateAndVar()
{
    return RunPromptCounted("PS1=MBOOT;cd /tmp;flashtools.bin update.img;tar zxvf var.tar.gz -C /;reboot",
                            Milliseconds(CurrentBackupWaits().flashWrite), "flash and var restore");
}

}  // namespace boxdeck
