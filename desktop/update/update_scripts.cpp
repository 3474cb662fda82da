// The remote scripts of the network update, run on the receiver's shell.
#include <string>

#include "receiver/telnet_session.h"
#include "update/model_check.h"

namespace boxdeck {

int CTelnetSession::RunModelScript(std::string& value)
{
    if (const int result = Login(); result != 0)
        return result;
    SendLine(std::string("PS1=MBOOT;chmod 755 ") + kModelScriptPath);
    // The echo of the line itself already holds the prompt word.
    int received = ReceiveUntil(0, [&](const char* chunk) { return ChunkContains(chunk, "MBOOT"); });
    if (received != 0) {
        Close();
        return received;
    }
    SendLine(kModelScriptPath);
    bool done = false;
    received = ReceiveUntil(0, [&](const char* chunk) {
        done = done || ChunkContains(chunk, "### DON ###");
        if (ChunkContains(chunk, "Text file busy"))
            return true;   // the script could not run; its lines are not read
        SplitOutputLines(chunk, [&](std::string_view line) {
            if (!LogIfReport(line) && line.starts_with('>'))
                value.assign(line.substr(1));
        });
        return done;
    });
    Close();
    if (received != 0)
        return received;
    return done ? 0 : -1;
}

int CTelnetSession::RemoveModelScript()
{
    if (const int result = Login(); result != 0)
        return result;
    SendLine("PS1=MBOOT;cd /tmp;rm .checkmodel");
    // the shell echoes the command line, so the prompt word arrives twice
    int prompts = 0;
    const int received =
        ReceiveUntil(0, [&](const char* chunk) { return ChunkContains(chunk, "MBOOT") && ++prompts == 2; });
    Close();
    return received;
}

int CTelnetSession::StartFlashUpdate(UpdateOption option, const std::string& imageModelName)
{
    if (const int result = Login(); result != 0)
        return result;
    SendLine("rm /tmp/.enigma; touch /var/etc/.dont_restart_enigma;killall enigma");
    char chunk[kChunkBufferSize];
    Pause(20);   // with the pause before every receive, 40 ms before the first
    for (bool started = false; !started;) {
        Pause(20);
        if (Receive(chunk) < 0) {
            Close();
            return -2;
        }
        if (ChunkContains(chunk, "rm /tmp/.enigma; touch /var")) {
            SendLine(FlashStartCommand(option, imageModelName));
            started = true;
        }
    }
    Pause(20);
    if (Receive(chunk) < 0) {
        Close();
        return -2;
    }
    const bool echoed = ChunkContains(chunk, "cd tmp;cp /etc/vorn_arial.fnt .");
    Close();
    return echoed ? 0 : -1;
}

}  // namespace boxdeck
