#pragma once
// Does an update image fit the receiver, and the update of one receiver: upload the
// image, stop the GUI and start the receiver's own flash tool in the background.
#include <optional>
#include <string>

#include "app/desk.h"

namespace boxdeck {

// Where the model-check script and the image go on the receiver.
inline constexpr char kModelScriptPath[] = "/tmp/.checkmodel";
inline constexpr char kReceiverImagePath[] = "/tmp/AutoUpdate.img";
// The line that stops the GUI before the flash starts.
inline constexpr char kGuiStopCommand[] = "rm /tmp/.enigma; touch /var/etc/.dont_restart_enigma;killall enigma";
// The model-check script: prints the receiver's model number after ">" (166 bytes).
extern const std::string_view kModelCheckScript;

// The start command typed for an update option: the flash, the option's clean-up, halt.
std::string FlashStartCommand(UpdateOption option, const std::string& imageModelName);

// The receiver's model name from the catalogue, or "NOT SUPPORT".
std::string CheckReceiverModel(CDesk& desk, const Ipv4Octets& address);
// 0 when the desk's image model name equals the receiver's; -1 (operator told why): a
// mismatch, or a receiver whose model could not be read (the box says why). Without a
// usable catalogue the operator is asked whether to go on unchecked (0 for yes).
int CheckImageForReceiver(CDesk& desk, const Ipv4Octets& address);

// How the update of one receiver ended, in the words of the summary and the report.
enum class UpdateResult { Flashed, Refused, Failed, Unreachable };
const char* UpdateResultName(UpdateResult result);   // "flashed", "refused", ...

struct UpdateOutcome {
    UpdateResult result = UpdateResult::Failed;
    std::optional<std::string> model;   // the receiver's model as the check read it
    std::string reason;                 // why it was not flashed; empty when it was
};

// 0 when the image is on the receiver and its flash has started; -1 otherwise. A flow
// that failed after the upload began removes the image again, and one that stopped the
// GUI brings it back; the log says how the receiver was left. `outcome` (if given) gets
// the result: refused is the model check's no, failed every other end before the flash.
int AutoUpdateReceiver(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address,
                       UpdateOutcome* outcome = nullptr);
// One summary line: "address, model: flashed", or "...: refused: reason".
std::string OutcomeLine(const Ipv4Octets& address, const UpdateOutcome& outcome);
// False (and the reason logged) when the receiver's flash tool would refuse the image.
bool ImageLayoutHolds(CDesk& desk, const std::string& imagePath);

}  // namespace boxdeck
