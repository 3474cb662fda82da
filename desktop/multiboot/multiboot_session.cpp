// The multiboot tool set's commands, run on the receiver's shell: one login, one command
// line (rarely two), then the tool's output until its marker says the step is over.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "multiboot/image_name.h"
#include "multiboot/multiboot_commands.h"
#include "multiboot/multiboot_output.h"
#include "multiboot/multiboot_waits.h"
#include "receiver/telnet_session.h"

namespace boxdeck {
namespace {

constexpr std::string_view kDone = "### DON ###";
constexpr std::string_view kError = "### ERR ###";
constexpr std::string_view kNotInstalled = "### NOT ###";
// busybox's words when the multiboot root (or a directory in it) is missing
constexpr std::string_view kCantCd = "can't cd to";

enum class StepLength { Short, Long };

struct Outcome {
    std::string_view marker;
    int result;
};

// How one step's output ends and what its lines are used for.
struct StepRules {
    std::string_view step;                 // names the step in a time-out line
    StepLength length = StepLength::Short;
    int pauseBetweenMs = 0;
    std::vector<Outcome> atOnce;           // end the step before the block's lines are used
    std::vector<Outcome> endStates;        // end it after the block; the one searched later wins
    std::function<void(std::string_view line)> onLine;
};

// Sets the step's silence limit and names it (the session also ends the step at its
// overall limit, however much the receiver talks).
void StartStep(CTelnetSession& session, StepLength length, std::string_view step)
{
    const MultibootWaits& waits = CurrentMultibootWaits();
    const auto limit = length == StepLength::Long ? waits.longReceive : waits.receive;
    session.SetReceiveLimit(static_cast<int>(limit.count()), std::string(step));
}

// Reads the step's output line by line by its rules and closes: busybox's complaints end
// it at once wherever they stand in a line, the tool's own marker line ends it after the
// line was used. The step's result, or -2 (a receive failed, the receiver went quiet or
// the step ran out of time; each logged).
int RunStep(CTelnetSession& session, const StepRules& rules)
{
    int result = kTelnetFailed;
    StartStep(session, rules.length, rules.step);
    const int received = session.ReadLines(rules.pauseBetweenMs, [&](std::string_view line) {
        for (const Outcome& outcome : rules.atOnce) {
            if (line.find(outcome.marker) != std::string_view::npos) {
                result = outcome.result;
                return true;
            }
        }
        const Outcome* ending = nullptr;
        for (const Outcome& outcome : rules.endStates)
            if (CTelnetSession::IsMarkerLine(line, outcome.marker))
                ending = &outcome;
        if (rules.onLine)
            rules.onLine(line);
        if (ending)
            result = ending->result;
        return ending != nullptr;
    });
    session.Close();
    return received != 0 ? received : result;
}

// A tool that ends with "### DON ###" or "### ERR ###" in a root that may be missing.
StepRules ToolRules(std::string_view step, StepLength length, int pauseBetweenMs,
                    std::function<void(std::string_view line)> onLine)
{
    return {step, length, pauseBetweenMs, {{kCantCd, kTelnetFailed}}, {{kDone, kTelnetOk}, {kError, kTelnetFailed}},
            std::move(onLine)};
}

// Logs in, types `line`, pauses `pauseAfterMs`, then reads the output by `rules`.
int RunCommand(CTelnetSession& session, const std::string& line, int pauseAfterMs, const StepRules& rules)
{
    if (const int result = session.Login(); result != 0)
        return result;
    session.SendLine(line);
    if (pauseAfterMs > 0)
        session.Pause(pauseAfterMs);
    return RunStep(session, rules);
}

bool FitsImageCommand(StorageLocation location, std::string_view name)
{
    return IsStorageLocation(location) && CheckImageName(name) == ImageNameCheck::Ok;
}

void PumpWindow(CTelnetSession& session)
{
    if (session.Operator())
        session.Operator()->PumpPendingMessages();
}

// Every output line goes to the log, followed by a pump.
std::function<void(std::string_view)> EveryLineToLog(CTelnetSession& session)
{
    return [&session](std::string_view line) {
        session.Log(line);
        PumpWindow(session);
    };
}

std::function<void(std::string_view)> ReportLinesToLog(CTelnetSession& session)
{
    return [&session](std::string_view line) { session.LogIfReport(line); };
}

// The commands whose line ends in "&& echo SUCCESS": the shell echoes the command line,
// so "SUCCESS" arrives once in the echo before the command has even run. Only a line
// "SUCCESS" after the echoed line counts; without it, the shell's prompt decides.
int RunEchoedStep(CTelnetSession& session, std::string_view line, std::string_view step, bool pauseFirst)
{
    bool success = false;
    if (pauseFirst)
        session.Pause(20);
    StartStep(session, StepLength::Short, step);
    const int received = session.ReadToPrompt(line, "", 20, [&](std::string_view output) {
        success = output == "SUCCESS";
        return success;
    });
    session.Close();
    if (received != 0)
        return received;
    return success ? kTelnetOk : kTelnetFailed;
}

// The commands that print nothing when they work (reboot, mv): the line is typed and the
// command has run once the shell shows its prompt again after the echoed line. Closing
// the connection before that may end the shell before it has run the line at all.
// `outputLines` gets what the command printed in between. 0 the prompt came back (or, with
// no prompt known, output followed the echo); -2 the receiver closed or went quiet first.
// `echoed` tells whether the shell had echoed the whole line by then.
int RunUntilPrompt(CTelnetSession& session, std::string_view line, std::string_view step,
                   std::vector<std::string>& outputLines, bool& echoed)
{
    StartStep(session, StepLength::Short, step);
    const int received = session.ReadToPrompt(line, "", 20, [&](std::string_view output) {
        outputLines.emplace_back(output);
        return false;
    });
    echoed = session.TypedLineEchoed();
    session.Close();
    return received;
}

}  // namespace

MultibootWaits& CurrentMultibootWaits()
{
    static MultibootWaits waits;
    return waits;
}

int CTelnetSession::ListImages(StorageLocation location, std::vector<std::string>& firmwareList)
{
    if (!IsStorageLocation(location))
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    if (location == StorageLocation::Mmc) {
        // The card may have been changed: mount it afresh before looking at it.
        SendLine(kMmcRemountLine);
        Pause(500);
    }
    SendLine(MultibootCommandLine(MultibootCommand::ListImages, location));
    CImageListRule list(firmwareList);
    return RunStep(*this, {"multiboot list", StepLength::Short, 20, {{kCantCd, kTelnetFailed}},
                           {{kDone, kTelnetOk}, {kNotInstalled, kTelnetFailed}},
                           [&](std::string_view line) {
                               switch (list.Take(line)) {
                               case CImageListRule::Kind::Report:
                                   if (m_operator)
                                       m_operator->AppendLogUnselected(line);
                                   else
                                       Log(line);
                                   PumpWindow(*this);
                                   break;
                               case CImageListRule::Kind::Active:
                               case CImageListRule::Kind::Installed:
                                   PumpWindow(*this);
                                   break;
                               default:
                                   break;
                               }
                           }});
}

int CTelnetSession::InstallMultiboot(StorageLocation location)
{
    if (!IsStorageLocation(location))
        return kTelnetFailed;
    // A package without its install tool, or a tool that gives up, must not leave the
    // flow waiting for a "### DON ###" that cannot come.
    return RunCommand(*this, MultibootCommandLine(MultibootCommand::InstallMultiboot, location), 100,
                      {"multiboot install", StepLength::Long, 0, {{"./install: not found", kTelnetFailed}},
                       {{kDone, kTelnetOk}, {kError, kTelnetFailed}}, ReportLinesToLog(*this)});
}

int CTelnetSession::RemoveMultiboot(StorageLocation location)
{
    if (!IsStorageLocation(location))
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    const std::string line = MultibootCommandLine(MultibootCommand::RemoveMultiboot, location);
    SendLine(line);
    return RunEchoedStep(*this, line, "multiboot removal", true);
}

int CTelnetSession::AddImage(StorageLocation location, std::string_view name)
{
    if (!FitsImageCommand(location, name))
        return kTelnetFailed;
    return RunCommand(*this, MultibootCommandLine(MultibootCommand::AddImage, location, name), 100,
                      ToolRules("image add", StepLength::Long, 0, ReportLinesToLog(*this)));
}

int CTelnetSession::ActivateImage(StorageLocation location, std::string_view name, int number)
{
    if (!IsStorageLocation(location) || !IsCommandName(name))
        return kTelnetFailed;
    return RunCommand(*this, MultibootCommandLine(MultibootCommand::ActivateImage, location, name, number), 0,
                      ToolRules("image select", StepLength::Short, 0, ReportLinesToLog(*this)));
}

int CTelnetSession::RebootReceiver()
{
    if (const int result = Login(); result != 0)
        return result;
    SendLine(kRebootLine);
    // A receiver that goes down before its prompt comes back has taken the line too.
    std::vector<std::string> output;
    bool echoed = false;
    const int received = RunUntilPrompt(*this, kRebootLine, "reboot", output, echoed);
    return received == 0 || echoed ? kTelnetOk : received;
}

int CTelnetSession::RemoveImage(StorageLocation location, std::string_view name)
{
    if (!FitsImageCommand(location, name))
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    const std::string line = MultibootCommandLine(MultibootCommand::RemoveImage, location, name);
    SendLine(line);
    return RunEchoedStep(*this, line, "image removal", false);
}

int CTelnetSession::ImageExists(StorageLocation location, std::string_view name)
{
    if (!FitsImageCommand(location, name))
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    SendLine(MultibootCommandLine(MultibootCommand::ImageExists, location, name));
    Pause(300);
    // Only busybox's "can't cd to" makes the name free; "SUCCESS" after the echo (the
    // echo holds the word inside its line) says the image is there.
    bool missing = false;
    StartStep(*this, StepLength::Short, "image check");
    const int received = ReadLines(20, [&](std::string_view line) {
        missing = line.find(kCantCd) != std::string_view::npos;
        return missing || line == "SUCCESS";
    });
    Close();
    if (received != 0)
        return kTelnetSocketError;
    return missing ? kTelnetFailed : kTelnetOk;
}

int CTelnetSession::BackupImage(StorageLocation location, std::string_view name)
{
    if (!FitsImageCommand(location, name))
        return kTelnetFailed;
    return RunCommand(*this, MultibootCommandLine(MultibootCommand::BackupImage, location, name), 100,
                      ToolRules("image backup", StepLength::Long, 100, EveryLineToLog(*this)));
}

int CTelnetSession::RestoreImage(StorageLocation location, std::string_view name)
{
    if (!FitsImageCommand(location, name))
        return kTelnetFailed;
    return RunCommand(*this, MultibootCommandLine(MultibootCommand::RestoreImage, location, name), 100,
                      ToolRules("image restore", StepLength::Long, 100, EveryLineToLog(*this)));
}

int CTelnetSession::GetSwapInfo(StorageLocation location)
{
    if (!IsStorageLocation(location))
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    Log(kSwapInfoHeader);
    SendLine(MultibootCommandLine(MultibootCommand::GetSwapInfo, location));
    const int result = RunStep(*this, {"swap report", StepLength::Short, 0,
                                       {{kCantCd, kTelnetFailed}, {"not found", kTelnetFailed}},
                                       {{kDone, kTelnetOk}},
                                       [this](std::string_view line) {
                                           Log(ExpandTabs(line));
                                           PumpWindow(*this);
                                       }});
    if (result == kTelnetOk) {
        Log(kSwapInfoHeader);
        PumpWindow(*this);
    }
    return result;
}

int CTelnetSession::SetupSwap(StorageLocation location, int megabytes)
{
    if (!IsStorageLocation(location))
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    SendLine(MultibootCommandLine(MultibootCommand::SetupSwap, location, {}, megabytes));
    Log("# Swap making start....");
    PumpWindow(*this);
    return RunStep(*this, ToolRules("swap making", StepLength::Long, 0, EveryLineToLog(*this)));
}

int CTelnetSession::RemoveSwap(StorageLocation location)
{
    if (!IsStorageLocation(location))
        return kTelnetFailed;
    return RunCommand(*this, MultibootCommandLine(MultibootCommand::RemoveSwap, location), 0,
                      ToolRules("swap removal", StepLength::Short, 0, EveryLineToLog(*this)));
}

int CTelnetSession::RenameImage(StorageLocation location, std::string_view oldName, std::string_view newName)
{
    if (!IsStorageLocation(location) || CheckImageName(oldName) != ImageNameCheck::Ok ||
        CheckImageName(newName) != ImageNameCheck::Ok)
        return kTelnetFailed;
    if (const int result = Login(); result != 0)
        return result;
    const std::string line = MultibootCommandLine(MultibootCommand::RenameImage, location, oldName, 0, newName);
    SendLine(line);
    // mv says nothing when it has renamed; anything it prints is its complaint.
    std::vector<std::string> output;
    bool echoed = false;
    if (const int received = RunUntilPrompt(*this, line, "image rename", output, echoed); received != 0)
        return received;
    for (const std::string& complaint : output)
        if (!complaint.empty())
            Log(complaint);
    return std::all_of(output.begin(), output.end(), [](const std::string& l) { return l.empty(); }) ? kTelnetOk
                                                                                                       : kTelnetFailed;
}

int CTelnetSession::RunMmcFormat()
{
    if (const int result = Login(); result != 0)
        return result;
    SendLine(std::string("chmod 755 ") + kMmcFormatScriptPath);
    Pause(20);
    SendLine(kMmcFormatScriptPath);
    return RunStep(*this, {"card format", StepLength::Long, 0, {{".mmcformat: not found", kTelnetFailed}},
                           {{kDone, kTelnetOk}, {kError, kTelnetFailed}}, ReportLinesToLog(*this)});
}

}  // namespace boxdeck
