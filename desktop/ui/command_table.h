#pragma once
// What each command id of the pages does: one row per command. Binding a flow to a
// command is filling the `flow` column of its row in command_table.cpp.
#include <cstdint>

namespace boxdeck {

class CMainDialog;

using CommandFn = void (*)(CMainDialog& window, std::intptr_t lparam);

struct CommandBinding {
    int id;
    bool busy;            // wait cursor and page host disabled while it runs
    const char* name;     // how the log names it while its flow is missing
    CommandFn before;     // what the window itself does first (may be none)
    CommandFn flow;       // the flow
};

// The row of a command id, or none (ids that do nothing).
const CommandBinding* FindCommand(int id);

// The dialog's own controls outside the pages.
extern const CommandFn kResetButtonFlow;          // RESET: stops the serial transfer
extern const CommandFn kFirmwareSelectionFlow;    // the firmware list's selection changed
extern const CommandFn kWindowClosingFlow;        // the window is going away

}  // namespace boxdeck
