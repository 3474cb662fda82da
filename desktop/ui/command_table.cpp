// The command table of the pages. To bind a flow, put it in the last column of its row,
// e.g. {1004, kBusy, "Update", nullptr, [](CMainDialog& w, std::intptr_t) { RunUpdate(w.Desk(), w); }}.
#include "ui/command_table.h"

#include <QAbstractButton>
#include <algorithm>
#include <iterator>

#include "ui/main_dialog.h"
#include "ui/my_tab_ctrl.h"

namespace boxdeck {

namespace {

constexpr bool kBusy = true;
constexpr bool kQuiet = false;

void OnMultiUpdating(CMainDialog& window, std::intptr_t checked)
{
    window.Desk().multiUpdate = checked ? 1 : 0;
    window.AppendLog(checked ? " Update -> Auto Update -> Multi Setting" : " Update -> Auto Update -> Single Setting");
}

void OnFactoryReset(CMainDialog& window, std::intptr_t)
{
    window.Desk().updateOption = UpdateOption::FactoryReset;
    window.AppendLog(">> Factory Reset : ");
    window.AppendLog("    Delete ALL files/data in VAR folder including partition data.");
}

void OnLoadDefaultSettings(CMainDialog& window, std::intptr_t)
{
    window.Desk().updateOption = UpdateOption::DefaultSettings;
    window.AppendLog(">> Load Default settings :");
    window.AppendLog("    Delete ALL files/data in VAR folder.");
}

void OnUpdateOnly(CMainDialog& window, std::intptr_t)
{
    window.Desk().updateOption = UpdateOption::UpdateOnly;
    window.AppendLog(">> Update Only:");
    window.AppendLog("    All files/data in VAR folder will remain (Channels, etc will not be deleted)");
}

void OnBackupUpdate(CMainDialog& window, std::intptr_t)
{
    window.Desk().backupOption = FlashBackupOption::Update;
    window.AppendLog("Backup Option");
    window.AppendLog("Update: backup the receiver as update image,'xxx.update.img'");
}

void OnBackupVar(CMainDialog& window, std::intptr_t)
{
    window.Desk().backupOption = FlashBackupOption::Var;
    window.AppendLog("Backup Option");
    window.AppendLog("Var: backup the receiver as file,'var.tar.gz' in Var folder");
}

void OnBackupAll(CMainDialog& window, std::intptr_t)
{
    window.Desk().backupOption = FlashBackupOption::All;
    window.AppendLog("Backup Option");
    window.AppendLog("All: backup Var & Update files as file,'xxx.all'");
}

void OnRestoreVar(CMainDialog& window, std::intptr_t)
{
    window.Desk().restoreOption = FlashRestoreOption::Var;
    window.AppendLog("Restore Option");
    window.AppendLog("Var: restore the backup file,'xxx.var.tar' to the receiver by return.");
}

void OnRestoreAll(CMainDialog& window, std::intptr_t)
{
    window.Desk().restoreOption = FlashRestoreOption::All;
    window.AppendLog("Restore Option");
    window.AppendLog("All: restore Var & Update files as file,'xxx.all'");
}

// Auto and the location radios: the swap buttons become usable once a location is looked at.
void EnableSwapButtons(CMainDialog& window, std::intptr_t)
{
    DeskState::MultiButtons& buttons = window.Desk().multiButtons;
    buttons.makeSwap = true;
    buttons.removeSwap = true;
    window.PageHost().CommandButton(1024)->setEnabled(true);
    window.PageHost().CommandButton(1025)->setEnabled(true);
}

constexpr CommandBinding kCommands[] = {
    // Config
    {1000, kBusy, "Password change", nullptr, nullptr},
    {1001, kBusy, "Login info save", nullptr, nullptr},
    // Update
    {1002, kQuiet, "Serial port setup", nullptr, nullptr},
    {1003, kQuiet, "Serial update", nullptr, nullptr},
    {1004, kBusy, "Auto Update", nullptr, nullptr},
    {1005, kQuiet, "Multi updating", nullptr, &OnMultiUpdating},
    {1006, kQuiet, "Factory reset", nullptr, &OnFactoryReset},
    {1007, kQuiet, "Load Default Settings", nullptr, &OnLoadDefaultSettings},
    {1008, kQuiet, "Update Only", nullptr, &OnUpdateOnly},
    // Multi
    {1009, kBusy, "Multiboot Auto", &EnableSwapButtons, nullptr},
    {1010, kBusy, "Multiboot check", &EnableSwapButtons, nullptr},
    {1011, kBusy, "Multiboot check", &EnableSwapButtons, nullptr},
    {1012, kBusy, "Multiboot check", &EnableSwapButtons, nullptr},
    {1014, kQuiet, "Install Multiboot", nullptr, nullptr},
    {1015, kQuiet, "Remove Multiboot", nullptr, nullptr},
    {1016, kBusy, "Add Firmware", nullptr, nullptr},
    {1017, kBusy, "Backup Firmware", nullptr, nullptr},
    {1018, kBusy, "Restore Firmware", nullptr, nullptr},
    {1019, kBusy, "Remove Firmware", nullptr, nullptr},
    {1020, kBusy, "Select Firmware", nullptr, nullptr},
    {1021, kBusy, "Reboot", nullptr, nullptr},
    {1022, kBusy, "Rename Firmware", nullptr, nullptr},
    {1023, kBusy, "MMC Format", nullptr, nullptr},
    {1024, kBusy, "Make Swap", nullptr, nullptr},
    {1025, kBusy, "Remove Swap", nullptr, nullptr},
    // Utilities
    {1026, kBusy, "Service/Bouquet Backup", nullptr, nullptr},
    {1027, kBusy, "Service/Bouquet Restore", nullptr, nullptr},
    // BackUp
    {1028, kQuiet, "Backup option UPDATE", nullptr, &OnBackupUpdate},
    {1029, kQuiet, "Backup option VAR", nullptr, &OnBackupVar},
    {1030, kQuiet, "Backup option ALL", nullptr, &OnBackupAll},
    {1031, kQuiet, "Flash Backup", nullptr, nullptr},
    {1032, kQuiet, "Restore option VAR", nullptr, &OnRestoreVar},
    {1033, kQuiet, "Restore option ALL", nullptr, &OnRestoreAll},
    {1034, kQuiet, "Flash Restore", nullptr, nullptr},
};

}  // namespace

const CommandBinding* FindCommand(int id)
{
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [id](const CommandBinding& binding) { return binding.id == id; });
    return found == std::end(kCommands) ? nullptr : found;
}

const CommandFn kResetButtonFlow = nullptr;
const CommandFn kFirmwareSelectionFlow = nullptr;
const CommandFn kWindowClosingFlow = nullptr;

}  // namespace boxdeck
