// The command table of the pages. To bind a flow, put it in the last column of its row,
// as {1004, ..., [](CMainDialog& w, std::intptr_t) { RunUpdate(w.FlowDesk()); }} does.
#include "ui/command_table.h"

#include <QAbstractButton>
#include <algorithm>
#include <iterator>

#include "backup/backup_flows.h"
#include "multiboot/image_flows.h"
#include "multiboot/multiboot_flows.h"
#include "receiver/password_change.h"
#include "settings/settings_file.h"
#include "ui/main_dialog.h"
#include "update/serial_update.h"
#include "update/update_driver.h"
#include "ui/my_tab_ctrl.h"

namespace boxdeck {

namespace {

// Values for the busy column of each row.
constexpr bool kBusy = true;
constexpr bool kQuiet = false;

void OnMultiUpdating(CMainDialog& window, std::intptr_t checked)
{
    // Any nonzero lparam counts as checked and is stored as 1.
    window.Desk().multiUpdate = checked ? 1 : 0;
    window.AppendLog(checked ? " Update -> Auto Update -> Multi Setting" : " Update -> Auto Update -> Single Setting");
}

// The option radios of the Update and BackUp pages: the choice goes into the desk and
// two lines explain it in the log.
struct OptionLines {
    // Command id of the radio whose choice these lines explain.
    int id;
    const char* first;
    const char* second;
};

constexpr OptionLines kOptionLines[] = {
    {1006, ">> Factory Reset : ", "    Delete ALL files/data in VAR folder including partition data."},
    {1007, ">> Load Default settings :", "    Delete ALL files/data in VAR folder."},
    {1008, ">> Update Only:", "    All files/data in VAR folder will remain (Channels, etc will not be deleted)"},
    {1028, "Backup Option", "Update: backup the receiver as update image,'xxx.update.img'"},
    {1029, "Backup Option", "Var: backup the receiver as file,'var.tar.gz' in Var folder"},
    {1030, "Backup Option", "All: backup Var & Update files as file,'xxx.all'"},
    {1032, "Restore Option", "Var: restore the backup file,'xxx.var.tar' to the receiver by return."},
    {1033, "Restore Option", "All: restore Var & Update files as file,'xxx.all'"},
};

void StoreOption(DeskState& desk, int id)
{
    // The option enums follow the radio ids in order, so the id's offset from the first radio of
    // its set is the enum value. Example: 1029 gives backupOption 1, and 1033 gives restoreOption
    // 1. Ids outside the three ranges change nothing.
    if (id >= 1006 && id <= 1008)
        desk.updateOption = static_cast<UpdateOption>(id - 1006);
    else if (id >= 1028 && id <= 1030)
        desk.backupOption = static_cast<FlashBackupOption>(id - 1028);
    else if (id >= 1032 && id <= 1033)
        desk.restoreOption = static_cast<FlashRestoreOption>(id - 1032);
}

// The id is a template argument, so each radio gets its own plain function without captures, which
// fits the table's CommandFn pointer type.
template <int Id>
void OnOptionChosen(CMainDialog& window, std::intptr_t)
{
    StoreOption(window.Desk(), Id);
    // Every row with a matching id is logged; the option table holds each id once, so one pair of
    // lines is written.
    for (const OptionLines& lines : kOptionLines) {
        if (lines.id == Id) {
            window.AppendLog(lines.first);
            window.AppendLog(lines.second);
        }
    }
}

// Auto and the location radios: the swap buttons become usable once a location is looked at.
void EnableSwapButtons(CMainDialog& window, std::intptr_t)
{
    // The desk's flags and the buttons themselves are both switched on, so the two stay in step.
    DeskState::MultiButtons& buttons = window.Desk().multiButtons;
    buttons.makeSwap = true;
    buttons.removeSwap = true;
    window.PageHost().CommandButton(1024)->setEnabled(true);
    window.PageHost().CommandButton(1025)->setEnabled(true);
}

// Ids are unique across the rows, and 1013 has none. The location radios and Auto enable the swap
// buttons before their flow runs.
constexpr CommandBinding kCommands[] = {
    // Config
    {1000, kBusy, "Password change", nullptr, [](CMainDialog& w, std::intptr_t) { OnChangePassword(w.FlowDesk()); }},
    {1001, kBusy, "Login info save", nullptr,
     [](CMainDialog& w, std::intptr_t) {
         // Saves to the working copy of the settings file, passing the window along with the desk
         // and the login settings.
         SaveLoginData(w.Desk(), w.LoginSettings(), w, CMainDialog::WorkingFile(kSettingsFileName));
     }},
    // Update
    {1002, kQuiet, "Serial port setup", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnSerialSetup(w.FlowDesk(), w.SerialDesk()); }},
    {1003, kQuiet, "Serial update", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnSerialFile(w.FlowDesk(), w.SerialDesk()); }},
    {1004, kBusy, "Auto Update", nullptr, [](CMainDialog& w, std::intptr_t) { RunUpdate(w.FlowDesk()); }},
    {1005, kQuiet, "Multi updating", nullptr, &OnMultiUpdating},
    {1006, kQuiet, "Factory reset", nullptr, &OnOptionChosen<1006>},
    {1007, kQuiet, "Load Default Settings", nullptr, &OnOptionChosen<1007>},
    {1008, kQuiet, "Update Only", nullptr, &OnOptionChosen<1008>},
    // Multi
    {1009, kBusy, "Multiboot Auto", &EnableSwapButtons,
     [](CMainDialog& w, std::intptr_t) { OnMultibootAuto(w.FlowDesk()); }},
    {1010, kBusy, "Multiboot check", &EnableSwapButtons,
     [](CMainDialog& w, std::intptr_t) { OnMultibootCheck(w.FlowDesk()); }},
    {1011, kBusy, "Multiboot check", &EnableSwapButtons,
     [](CMainDialog& w, std::intptr_t) { OnMultibootCheck(w.FlowDesk()); }},
    {1012, kBusy, "Multiboot check", &EnableSwapButtons,
     [](CMainDialog& w, std::intptr_t) { OnMultibootCheck(w.FlowDesk()); }},
    {1014, kQuiet, "Install Multiboot", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnInstallMultiboot(w.FlowDesk()); }},
    {1015, kQuiet, "Remove Multiboot", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnRemoveMultiboot(w.FlowDesk()); }},
    {1016, kBusy, "Add Firmware", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnAddFirmware(w.FlowDesk()); }},
    {1017, kBusy, "Backup Firmware", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnBackupFirmware(w.FlowDesk()); }},
    {1018, kBusy, "Restore Firmware", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnRestoreFirmware(w.FlowDesk()); }},
    {1019, kBusy, "Remove Firmware", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnRemoveFirmware(w.FlowDesk()); }},
    {1020, kBusy, "Select Firmware", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnSelectFirmware(w.FlowDesk()); }},
    {1021, kBusy, "Reboot", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnRebootReceiver(w.FlowDesk()); }},
    {1022, kBusy, "Rename Firmware", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnRenameFirmware(w.FlowDesk()); }},
    {1023, kBusy, "MMC Format", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnMmcFormat(w.FlowDesk()); }},
    {1024, kBusy, "Make Swap", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnMakeSwap(w.FlowDesk()); }},
    {1025, kBusy, "Remove Swap", nullptr,
     [](CMainDialog& w, std::intptr_t) { OnRemoveSwap(w.FlowDesk()); }},
    // Utilities
    {1026, kBusy, "Service/Bouquet Backup", nullptr,
     [](CMainDialog& w, std::intptr_t) { BackupChannelList(w.FlowDesk()); }},
    {1027, kBusy, "Service/Bouquet Restore", nullptr,
     [](CMainDialog& w, std::intptr_t) { RestoreChannelList(w.FlowDesk()); }},
    // BackUp
    {1028, kQuiet, "Backup option UPDATE", nullptr, &OnOptionChosen<1028>},
    {1029, kQuiet, "Backup option VAR", nullptr, &OnOptionChosen<1029>},
    {1030, kQuiet, "Backup option ALL", nullptr, &OnOptionChosen<1030>},
    {1031, kQuiet, "Flash Backup", nullptr, [](CMainDialog& w, std::intptr_t) { BackupFlash(w.FlowDesk()); }},
    {1032, kQuiet, "Restore option VAR", nullptr, &OnOptionChosen<1032>},
    {1033, kQuiet, "Restore option ALL", nullptr, &OnOptionChosen<1033>},
    {1034, kQuiet, "Flash Restore", nullptr, [](CMainDialog& w, std::intptr_t) { RestoreFlash(w.FlowDesk()); }},
};

}  // namespace

const CommandBinding* FindCommand(int id)
{
    // A linear search over the table; the first row with the id wins.
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [id](const CommandBinding& binding) { return binding.id == id; });
    // nullptr for an id without a row, such as 1013 or 0.
    return found == std::end(kCommands) ? nullptr : found;
}

// Captureless lambdas convert to the CommandFn function-pointer type, so these can be constants
// beside the table.
const CommandFn kResetButtonFlow = [](CMainDialog& w, std::intptr_t) { OnSerialReset(w.FlowDesk(), w.SerialDesk()); };
const CommandFn kFirmwareSelectionFlow = [](CMainDialog& w, std::intptr_t) { OnFirmwareSelChange(w.FlowDesk()); };
const CommandFn kWindowClosingFlow = [](CMainDialog& w, std::intptr_t) { OnSerialWindowClosing(w.SerialDesk()); };

}  // namespace boxdeck
