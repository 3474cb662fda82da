#include "receiver/password_change.h"

#include "receiver/desk_session.h"

namespace boxdeck {

int CTelnetSession::ChangePassword(std::string_view newPassword)
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep("password change");
    SendLine("passwd");
    enum class Step { WaitFirstPrompt, WaitSecondPrompt, Finished } step = Step::WaitFirstPrompt;
    // The answer to the second password is not examined: any chunk after it ends the dialogue.
    const int received = ReceiveUntil(0, [&](const char* chunk) {
        switch (step) {
        case Step::WaitFirstPrompt:
            if (ChunkContains(chunk, "Enter new password: ")) {
                SendLine(newPassword);
                Pause(20);
                step = Step::WaitSecondPrompt;
            }
            break;
        case Step::WaitSecondPrompt:
            if (ChunkContains(chunk, "Re-enter new password: ")) {
                SendLine(newPassword);
                Pause(20);
                step = Step::Finished;
            }
            break;
        case Step::Finished:
            return true;
        }
        Pause(20);
        return false;
    });
    Close();
    return received;
}

int OnChangePassword(CDesk& desk)
{
    desk.op.ExchangeData(true);
    const DeskState& state = desk.state;
    if (state.newPassword != state.confirmPassword) {
        desk.op.MessageBox("Error: New PASS and Confirmed New PASS not identical..", "Error", MessageIcon::Info);
        return -1;
    }
    // The new password is typed at passwd's prompts: a line break in it would end the
    // line there and run the rest as a command of its own.
    if (const std::string problem = LoginTextProblem("new password", state.newPassword); !problem.empty()) {
        desk.op.Error("Error: " + problem);
        return -1;
    }
    if (CheckPasswordToSend(desk) != 0)
        return -1;
    const std::string address = FormatAddress(state.receiverAddress);
    std::string hardwareAddress;
    if (desk.probe(address, hardwareAddress, desk.op) == -1) {
        desk.op.AppendLog("Error: Failed to connect to the " + address);
        return -1;
    }
    CDeskSession session(desk, state.receiverAddress);
    const int result = session.ChangePassword(state.newPassword);
    if (result == 0) {
        desk.state.password = state.newPassword;
        desk.op.AppendLog("# Changed PASSWORD(" + address + ")!!!");
    } else {
        desk.op.AppendLog(TelnetFailureText(result));
    }
    desk.op.ExchangeData(false);
    return result == 0 ? 0 : -1;
}

}  // namespace boxdeck
