/*
 * Guards the upload of an image to a receiver and describes a dry run. GuardBeforeUpload checks
 * that /tmp has room for the image. It then backs up first, but only outside a dry run, with
 * backups turned on, and for an option that wipes /var. Any failure there removes the model-check
 * script from the receiver. ShowUpdatePlan logs the backup, the upload, both commands and the
 * option's consequence, then removes the script as well and returns 0.
 */
#include "update/update_guards.h"

#include <chrono>
#include <filesystem>

#include "app/safe_text.h"
#include "receiver/desk_session.h"
#include "receiver/leftover_files.h"
#include "update/model_check.h"
#include "update/wipe_backup.h"

namespace boxdeck {
namespace {

const char* OptionConsequence(UpdateOption option)
{
    switch (option) {
    case UpdateOption::FactoryReset:
        return "Factory reset: every file in /var is deleted, partition data included; then the receiver halts";
    case UpdateOption::DefaultSettings:
        return "Load Default Settings: every file in /var is deleted (channel lists and settings); then the "
               "receiver halts";
    case UpdateOption::UpdateOnly:
        return "Update Only: /var stays as it is (channel lists and settings kept); then the receiver halts";
    }
    // This is reached only for a value outside the three options.
    return "";
}

std::string BackupPlan(const DeskState& state, const Ipv4Octets& address)
{
    // The option is checked first, so an option that keeps /var reports that even when backups are
    // off.
    if (!OptionWipesVar(state.updateOption))
        return "none: the option keeps /var";
    if (!state.backupBeforeWipe)
        return "none: turned off (--no-backup, or the box on the Config page)";
    return "the files of /var/tuxbox/config and /var/tuxbox/config/enigma into " +
           WipeBackupFolder(state.backupRoot, address, std::chrono::system_clock::now()) + "/";
}

}  // namespace

void RemoveCheckScript(CDesk& desk, const Ipv4Octets& address)
{
    CDeskSession session(desk, address);
    RemoveReceiverFiles(session, {kModelScriptPath});   // it says what it could not remove
}

int GuardBeforeUpload(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address)
{
    std::error_code code;
    // A size that cannot be read passes 0 to the room check instead of failing here.
    const auto imageBytes = std::filesystem::file_size(imagePath, code);
    int result = CheckTmpRoom(desk, address, code ? 0 : imageBytes);
    // The backup is attempted only if the room check passed.
    if (result == 0 && !desk.state.dryRun && desk.state.backupBeforeWipe && OptionWipesVar(desk.state.updateOption)) {
        std::string folder;
        result = BackupBeforeWipe(desk, address, folder);
    }
    if (result != 0)
        RemoveCheckScript(desk, address);
    return result;
}

int ShowUpdatePlan(CDesk& desk, const std::string& imagePath, const Ipv4Octets& address)
{
    const std::string addressText = FormatAddress(address);
    const DeskState& state = desk.state;
    desk.op.AppendLog("# Dry run for " + addressText + ": the update would proceed; nothing was stopped, uploaded "
                      "or flashed");
    desk.op.AppendLog("#   backup:  " + BackupPlan(state, address));
    // The path is escaped so that control bytes in a chosen file name cannot break the log line.
    desk.op.AppendLog("#   upload:  \"" + EscapeControlBytes(imagePath) + "\" to \"" + kReceiverImagePath +
                      "\", then its size and checksum compared");
    desk.op.AppendLog(std::string("#   type:    ") + kGuiStopCommand);
    desk.op.AppendLog("#   type:    " + FlashStartCommand(state.updateOption, state.imageModelName));
    desk.op.AppendLog(std::string("#   then:    ") + OptionConsequence(state.updateOption));
    RemoveCheckScript(desk, address);
    return 0;
}

}  // namespace boxdeck
