#include "update/model_check.h"

#include <cstdlib>
#include <limits>

#include "app/message_pump.h"
#include "receiver/ftp_transfer.h"
#include "receiver/desk_session.h"
#include "settings/model_catalogue.h"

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

void WriteModelScript(CDesk& desk, const Ipv4Octets& a)
{
    if (desk.ftp.FtpConnect(a[0], a[1], a[2], a[3]) != 0)
        return;   // FtpConnect has logged why; the telnet part runs all the same
    desk.ftp.FtpWriteText(kModelScriptPath, kModelCheckScript);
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

std::string CheckReceiverModel(CDesk& desk, const Ipv4Octets& address)
{
    desk.op.ExchangeData(true);
    desk.op.AppendLog("# Model Check");
    WriteModelScript(desk, address);

    std::string value;
    CDeskSession session(desk, address);
    if (const int result = session.RunModelScript(value); result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        desk.op.ExchangeData(false);
        return kNotSupported;
    }
    if (desk.catalogue.declaredCount == -1) {
        desk.op.MessageBox("model.ini file is wrong!!", "Info", MessageIcon::Info);
        return kNotSupported;
    }
    return FindModelByNumber(desk.catalogue, DecimalValue(value));
}

int CheckImageForReceiver(CDesk& desk, const Ipv4Octets& address)
{
    const std::string receiverModel = CheckReceiverModel(desk, address);
    if (desk.state.imageModelName == receiverModel)
        return 0;
    desk.op.MessageBox("The selected file is not used for your receiver, \nPlease select the relevant file for your "
                       "receiver \n : " + desk.state.imageModelName + " != " + receiverModel,
                       "Info", MessageIcon::Info);
    CDeskSession session(desk, address);
    session.RemoveModelScript();
    return -1;
}

int AutoUpdateReceiver(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address)
{
    if (CheckImageForReceiver(desk, address) != 0)
        return -1;
    const std::string addressText = FormatAddress(address);
    desk.op.AppendLog("AutoUpdate(" + addressText + ") Start!!!");
    desk.op.PumpPendingMessages();
    desk.op.AppendLog("  --> \"" + imagePath + "\" upload");
    if (desk.ftp.FtpUpload(address[0], address[1], address[2], address[3], imagePath, kReceiverImagePath, 0) != 0)
        return -1;

    desk.op.ExchangeData(true);
    CDeskSession session(desk, address);
    // A flash that never started must not be reported as an updated receiver.
    if (const int result = session.StartFlashUpdate(desk.state.updateOption, desk.state.imageModelName);
        result != 0) {
        desk.op.AppendLog(TelnetFailureText(result));
        desk.op.AppendLog("Error: the flash update did not start on " + addressText);
        return -1;
    }
    return 0;
}

}  // namespace boxdeck
