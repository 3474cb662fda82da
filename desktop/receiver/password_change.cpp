#include "receiver/password_change.h"

#include <string>
#include <vector>

#include "app/safe_text.h"
#include "receiver/desk_session.h"

namespace boxdeck {

namespace {

constexpr char kFirstPrompt[] = "Enter new password: ";
constexpr char kSecondPrompt[] = "Re-enter new password: ";
// passwd's verdict lines: "passwd: password for root changed by root" when the new one
// is stored, "passwd: password for root is unchanged" (after its reason) when not.
constexpr std::string_view kChanged = "password for root changed";
constexpr std::string_view kUnchanged = "is unchanged";
constexpr char kEmptyPasswordQuestion[] =
    "Set an empty root password? Anyone on the network can then log in as root.";

}  // namespace

// passwd asks twice with echo off, then says whether it stored the password; only its
// word "changed" counts, and only once the shell is back, so the connection never ends
// while passwd is still writing.
int CTelnetSession::ChangePassword(std::string_view newPassword)
{
    if (const int result = Login(); result != 0)
        return result;
    SetStep("password change");
    int received = RunLine("passwd", kFirstPrompt, 20);
    if (received == 0) {
        Pause(20);
        SendLine(newPassword);
        received = ReadToPrompt("", kSecondPrompt, 20);
    }
    bool changed = false;
    bool refused = false;
    std::vector<std::string> said;
    if (received == 0) {
        Pause(20);
        SendLine(newPassword);
        received = ReadToPrompt("", "", 20, [&](std::string_view line) {
            if (!line.empty())
                said.emplace_back(line);
            changed = changed || line.find(kChanged) != std::string_view::npos;
            refused = refused || line.find(kUnchanged) != std::string_view::npos;
            if (!changed && !refused)
                return false;
            // where the shell's prompt is unknown, the verdict is the end
            return LoginPrompt().empty();
        });
    }
    Close();
    if (received != 0)
        return received;
    if (refused || !changed) {
        for (const std::string& line : said)
            Log(EscapeControlBytes(line));
        Log("Error: the receiver's passwd did not change the password.");
        return kTelnetFailed;
    }
    return kTelnetOk;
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
    // An empty password lets anyone log in as root over telnet and FTP: never by a slip.
    if (state.newPassword.empty() && !desk.op.AskYesNoDefaultNo(kEmptyPasswordQuestion, "Info")) {
        desk.op.AppendLog("# Password not changed: no empty password without a yes.");
        return -1;
    }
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
