#include "update/model_check.h"

#include <cstdlib>
#include <limits>

#include "app/message_pump.h"
#include "app/stop_request.h"
#include "receiver/ftp_transfer.h"
#include "receiver/desk_session.h"
#include "settings/model_catalogue.h"
#include "update/image_header.h"
#include "update/update_guards.h"

namespace boxdeck {

const std::string_view kModelCheckScript =
    "#!/bin/sh\n"
    "echo \"### STR ### Receiver Model Checking\"\n"
    "MODEL=`cat /proc/bus/dbox | head -n 2 | tail -n 1 | cut -c 8-`\n"
    "echo \">$MODEL\"\n"
    "echo \"### DON ### Model is $MODEL\"\n";

namespace {

constexpr char kFlashCommand[] =
    "cd tmp;cp /etc/vorn_arial.fnt .;cp /bin/flashtools.bin .;/tmp/flashtools.bin AutoUpdate.img";
constexpr char kHaltCommand[] = "/sbin/halt -d0";
constexpr char kClearSettingsCommand[] = "rm -rf /var/*; rm -f /var/.*";

// The value text as a C library decimal conversion reads it: leading blanks, a sign,
// digits up to the first other character; no digits give 0.
std::int32_t DecimalValue(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// False when the script could not be written: a script cut short, or one left from an
// earlier check, must not run in its place.
bool WriteModelScript(CDesk& desk, const Ipv4Octets& a)
{
    if (desk.ftp.FtpConnect(a[0], a[1], a[2], a[3]) != 0)
        return true;   // FtpConnect has logged why; the telnet part runs all the same
    return desk.ftp.FtpWriteText(kModelScriptPath, kModelCheckScript) == 0;
}

// What the receiver said when it was put back after a failed flow.
enum class Restored { Done, GuiRestarted, FlashRunning, Failed };

// After a flow failed between the upload and the flash start: takes the image (and, where
// the GUI stop went out, the marker) away and brings the GUI back, on a fresh connection.
Restored RestoreReceiver(CDesk& desk, const Ipv4Octets& address, bool guiStopped)
{
    CDeskSession session(desk, address);
    std::string report;
    const int result = session.RestoreAfterFailedFlash(guiStopped, report);
    if (result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        return Restored::Failed;
    }
    if (report == "flashing")
        return Restored::FlashRunning;
    if (report == "gui restarted")
        return Restored::GuiRestarted;
    return report == (guiStopped ? "gui running" : "removed") ? Restored::Done : Restored::Failed;
}

// Says how a receiver was left after its image did not arrive whole.
void CleanUpAfterFailedUpload(CDesk& desk, const Ipv4Octets& address)
{
    const std::string addressText = FormatAddress(address);
    const std::string image = std::string("\"") + kReceiverImagePath + "\"";
    if (RestoreReceiver(desk, address, false) == Restored::Done)
        desk.op.AppendLog("# " + image + " removed from " + addressText);
    else
        desk.op.AppendLog("Error: " + image + " may be left on " + addressText);
}

// After the flash start failed: 0 when the receiver says the flash runs after all, -1
// when it did not start; the receiver is put back and the log says how it was left.
int CleanUpAfterFailedStart(CDesk& desk, const Ipv4Octets& address, bool guiStopped)
{
    const std::string addressText = FormatAddress(address);
    const Restored restored = RestoreReceiver(desk, address, guiStopped);
    if (restored == Restored::FlashRunning) {
        desk.op.AppendLog("# The flash update started on " + addressText + " after all");
        return 0;
    }
    desk.op.AppendLog("Error: the flash update did not start on " + addressText);
    const std::string image = std::string("\"") + kReceiverImagePath + "\"";
    if (restored == Restored::Failed) {
        desk.op.AppendLog(guiStopped ? "Error: the GUI of " + addressText + " is stopped and " + image +
                                           " may be left there: restart the receiver"
                                     : "Error: " + image + " may be left on " + addressText);
        return -1;
    }
    desk.op.AppendLog("# " + image + " removed from " + addressText);
    if (restored == Restored::GuiRestarted)
        desk.op.AppendLog("# GUI restarted on " + addressText);
    return -1;
}

}  // namespace

std::string FlashStartCommand(UpdateOption option, const std::string& imageModelName)
{
    const std::string flash = kFlashCommand;
    switch (option) {
    case UpdateOption::FactoryReset: {
        const bool largeReset = imageModelName == "PRA400" || imageModelName == "KV400";
        return "(" + flash + ";" + (largeReset ? "factoryreset 200" : "factoryreset 100") + ";" + kHaltCommand + ")&";
    }
    case UpdateOption::DefaultSettings:
        return "(" + flash + ";" + kClearSettingsCommand + ";" + kHaltCommand + ")&";
    case UpdateOption::UpdateOnly:
        return "(" + flash + ";" + kHaltCommand + ")&";
    }
    return {};
}

namespace {

// What the model check learnt about the receiver.
struct ModelReading {
    bool read = false;                  // the receiver reported a model number
    std::string model = kNotSupported;  // the catalogue's name for that number
    std::string failure;                // why it could not be read, as the log says it
};

// The error lines logged since line `from`: what the session said about its failure.
std::string ErrorLinesSince(const COperator& op, std::size_t from)
{
    std::string lines;
    const std::vector<std::string>& log = op.LogLines();
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].rfind("Error", 0) == 0)
            lines += (lines.empty() ? "" : "\n") + log[i];
    }
    return lines;
}

ModelReading ReadReceiverModel(CDesk& desk, const Ipv4Octets& address)
{
    desk.op.ExchangeData(true);
    desk.op.AppendLog("# Model Check");
    ModelReading reading;
    if (const std::size_t logBefore = desk.op.LogLines().size(); !WriteModelScript(desk, address)) {
        reading.failure = ErrorLinesSince(desk.op, logBefore);   // the transfer's own line
        if (reading.failure.empty())
            reading.failure = std::string("Error: \"") + kModelScriptPath + "\" could not be written";
        return reading;
    }

    std::string value;
    CDeskSession session(desk, address);
    const std::size_t logBefore = desk.op.LogLines().size();
    if (const int result = session.RunModelScript(value); result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        reading.failure = ErrorLinesSince(desk.op, logBefore);
        desk.op.ExchangeData(false);
        return reading;
    }
    reading.read = true;
    reading.model = FindModelByNumber(desk.catalogue, DecimalValue(value));
    return reading;
}

// Without a catalogue nothing can be compared: the operator decides, and no is the safe answer.
int AskToGoOnUnchecked(CDesk& desk, const Ipv4Octets& address, const std::string& problem)
{
    if (!desk.op.AskYesNoDefaultNo(problem + ": the image cannot be checked against the receiver\n"
                                             "Go on without the check?",
                                   "Info")) {
        desk.op.AppendLog("Error: " + problem + ": nothing was sent to " + FormatAddress(address));
        return -1;
    }
    desk.op.AppendLog("# Model Check skipped: " + problem);
    return 0;
}

}  // namespace

std::string CheckReceiverModel(CDesk& desk, const Ipv4Octets& address)
{
    const ModelReading reading = ReadReceiverModel(desk, address);
    if (reading.read && desk.catalogue.declaredCount == -1) {
        desk.op.MessageBox("model.ini file is wrong!!", "Info", MessageIcon::Info);
        return kNotSupported;
    }
    return reading.model;
}

namespace {

// The words of a telnet failure line ("Error: SOCKET_ERROR!!!") for a reason.
std::string_view ReasonWords(std::string_view line)
{
    for (const int result : {kTelnetWrongPassword, kTelnetSocketError, kTelnetFailed})
        if (line == TelnetFailureText(result))
            return TelnetFailureReason(result);
    return line.starts_with("Error: ") ? line.substr(7) : line;
}

// The error lines of a failure as one reason, joined by "; ".
std::string ReasonFrom(const std::string& errorLines)
{
    std::string reason;
    for (std::size_t start = 0; start <= errorLines.size();) {
        std::size_t end = errorLines.find('\n', start);
        if (end == std::string::npos)
            end = errorLines.size();
        const std::string_view line = ReasonWords(std::string_view(errorLines).substr(start, end - start));
        if (!line.empty())
            reason += (reason.empty() ? "" : "; ") + std::string(line);
        start = end + 1;
    }
    return reason;
}

// The model check of one update: 0 to go on; -1 with the outcome saying why not.
int CheckImage(CDesk& desk, const Ipv4Octets& address, UpdateOutcome& outcome)
{
    if (const std::string problem = CatalogueProblem(desk.catalogue); !problem.empty()) {
        if (AskToGoOnUnchecked(desk, address, problem) == 0)
            return 0;
        outcome = {UpdateResult::Refused, std::nullopt, problem + ": the image cannot be checked against the receiver"};
        return -1;
    }
    const ModelReading reading = ReadReceiverModel(desk, address);
    // A receiver that could not be asked is no mismatch: the box says what went wrong.
    if (!reading.read) {
        desk.op.MessageBox(reading.failure, "Error", MessageIcon::Error);
        outcome = {UpdateResult::Failed, std::nullopt, ReasonFrom(reading.failure)};
        return -1;
    }
    outcome.model = reading.model;
    if (desk.state.imageModelName == reading.model)
        return 0;
    desk.op.MessageBox("The selected file is not used for your receiver, \nPlease select the relevant file for your "
                       "receiver \n : " + desk.state.imageModelName + " != " + reading.model,
                       "Info", MessageIcon::Info);
    CDeskSession session(desk, address);
    session.RemoveModelScript();
    outcome = {UpdateResult::Refused, reading.model,
               "the image is for " + desk.state.imageModelName + ", the receiver is " + reading.model};
    return -1;
}

// A failure after the model check: the error lines logged since `logStart` say why.
int Failed(CDesk& desk, std::size_t logStart, UpdateOutcome& outcome)
{
    outcome.result = UpdateResult::Failed;
    outcome.reason = ReasonFrom(ErrorLinesSince(desk.op, logStart));
    if (outcome.reason.empty())
        outcome.reason = "the flash update did not start";
    return -1;
}

// A stop request before the flash started: the receiver is put back as a failed update
// leaves it (image and model-check script gone), and the outcome says it was stopped.
int StopBeforeFlash(CDesk& desk, const Ipv4Octets& address, bool uploadBegan, std::size_t logStart,
                    UpdateOutcome& outcome)
{
    if (uploadBegan)
        CleanUpAfterFailedUpload(desk, address);
    CDeskSession session(desk, address);
    session.RemoveModelScript();
    desk.op.AppendLog("Error: stopped before the flash started on " + FormatAddress(address));
    return Failed(desk, logStart, outcome);
}

}  // namespace

int CheckImageForReceiver(CDesk& desk, const Ipv4Octets& address)
{
    UpdateOutcome outcome;
    return CheckImage(desk, address, outcome);
}

const char* UpdateResultName(UpdateResult result)
{
    switch (result) {
    case UpdateResult::Flashed: return "flashed";
    case UpdateResult::Refused: return "refused";
    case UpdateResult::Failed: return "failed";
    case UpdateResult::Unreachable: return "unreachable";
    }
    return "failed";
}

std::string OutcomeLine(const Ipv4Octets& address, const UpdateOutcome& outcome)
{
    std::string line = "# " + FormatAddress(address) + ", " + outcome.model.value_or("model unknown") + ": " +
                       UpdateResultName(outcome.result);
    if (!outcome.reason.empty())
        line += ": " + outcome.reason;
    return line;
}

int AutoUpdateReceiver(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address, UpdateOutcome* outcome)
{
    UpdateOutcome unused;
    UpdateOutcome& out = outcome ? *outcome : unused;
    out = {};
    const std::size_t logStart = desk.op.LogLines().size();
    if (!ImageLayoutHolds(desk, imagePath))
        return Failed(desk, logStart, out);
    if (CheckImage(desk, address, out) != 0)
        return -1;
    if (GuardBeforeUpload(desk, imagePath, address) != 0)
        return Failed(desk, logStart, out);
    if (desk.state.dryRun) {
        out.reason = "a dry run: nothing was flashed";
        return ShowUpdatePlan(desk, imagePath, address);
    }
    const FileDigests sent = DigestFile(imagePath);
    const std::string addressText = FormatAddress(address);
    desk.op.AppendLog("AutoUpdate(" + addressText + ") Start!!!");
    desk.op.PumpPendingMessages();
    desk.op.AppendLog("  --> \"" + imagePath + "\" upload");
    if (StopRequested())
        return StopBeforeFlash(desk, address, false, logStart, out);
    const int uploaded =
        desk.ftp.FtpUpload(address[0], address[1], address[2], address[3], imagePath, kReceiverImagePath, 0);
    if (StopRequested())
        return StopBeforeFlash(desk, address, true, logStart, out);
    if (uploaded != 0) {
        // The receiver's /tmp is memory: a partial image must not stay there.
        CleanUpAfterFailedUpload(desk, address);
        return Failed(desk, logStart, out);
    }
    // What arrived is what flashes: a damaged upload goes before the GUI is stopped.
    if (VerifyUpload(desk, address, sent) != 0) {
        CleanUpAfterFailedUpload(desk, address);
        return Failed(desk, logStart, out);
    }

    desk.op.ExchangeData(true);
    CDeskSession session(desk, address);
    bool guiStopTyped = false;
    // A flash that never started must not be reported as an updated receiver.
    const int result = session.StartFlashUpdate(desk.state.updateOption, desk.state.imageModelName, &guiStopTyped);
    if (result != 0 && !guiStopTyped && StopRequested())
        return StopBeforeFlash(desk, address, true, logStart, out);
    if (result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        if (CleanUpAfterFailedStart(desk, address, guiStopTyped) != 0)
            return Failed(desk, logStart, out);
    }
    out.result = UpdateResult::Flashed;
    out.reason.clear();
    return 0;
}

bool ImageLayoutHolds(CDesk& desk, const std::string& imagePath)
{
    const std::string fault = ImageLayoutFault(imagePath);
    if (fault.empty())
        return true;
    desk.op.AppendLog("Error: \"" + imagePath + "\" cannot be flashed: " + fault);
    return false;
}

}  // namespace boxdeck
