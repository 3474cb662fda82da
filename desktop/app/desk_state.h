#pragma once
// The main window's fields as plain data. Flows read and change these; the window
// shows them through the operator interface's data exchange (ExchangeData).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace boxdeck {

using Ipv4Octets = std::array<std::uint8_t, 4>;

// "%d.%d.%d.%d"
std::string FormatAddress(const Ipv4Octets& address);
// The next receiver: last octet plus one, 255 becomes 0.
Ipv4Octets NextAddress(Ipv4Octets address);

enum class UpdateOption { FactoryReset = 0, DefaultSettings = 1, UpdateOnly = 2 };
enum class StorageLocation { None = -1, Hdd = 0, Usb = 1, Mmc = 2 };
enum class FlashBackupOption { Update = 0, Var = 1, All = 2 };
enum class FlashRestoreOption { Var = 0, All = 1 };

struct DeskState {
    // Config page
    Ipv4Octets receiverAddress{192, 168, 1, 1};
    std::string password;
    bool backupBeforeWipe = true;                          // channel lists saved before an option wipes /var
    std::string backupRoot = "backups";                    // where those backups go: <root>/<address>/<date-time>/
    std::string newPassword;
    std::string confirmPassword;

    // Update page
    int multiUpdate = 0;                                  // the "Multi updating" check box
    UpdateOption updateOption = UpdateOption::DefaultSettings;
    Ipv4Octets multiStartAddress{192, 168, 1, 1};         // first address of the multi update range
    bool dryRun = false;                                  // check and show the plan; stop, upload, flash nothing
    std::string serialImagePath;                          // the serial update's selected image
    std::uint16_t comPort = 1;                            // the serial library's port number
    std::string comPortDevice = "/dev/ttyS0";             // and the device it names
    std::uint32_t baudRate = 115200;                      // the "Baud Rate" box
    bool resetEnabled = false;                            // RESET: only while a serial transfer runs

    // Multi page
    StorageLocation location = StorageLocation::None;
    std::string multibootStatus = "Multiboot not installed";
    std::string multibootStatus2 = "    ";
    std::string selectionCaption = " - No Select         ";
    std::string receiverNameForAdd;
    std::string backupFileName;
    std::string restoreName;
    std::string renameName;
    std::vector<std::string> firmwareList;
    std::string selectedFirmware;                          // the firmware list's selected text
    std::array<int, 3> swapSizeChoice{0, 0, 0};            // index into "None", "8 MB", ... per HDD, USB, MMC

    struct MultiButtons {
        bool install = true, remove = false, addFirmware = false, backupFirmware = false,
             restoreFirmware = false, removeFirmware = false, selectFirmware = false,
             renameFirmware = false, reboot = true, mmcFormat = false, makeSwap = false,
             removeSwap = false;
        std::array<bool, 3> swapChoiceEnabled{false, false, false};
    } multiButtons;

    // BackUp page
    FlashBackupOption backupOption = FlashBackupOption::Update;
    FlashRestoreOption restoreOption = FlashRestoreOption::Var;

    // Shared between flows
    std::string windowCaption;                             // the main window's caption; saving the login data sets it
    std::string imageModelName;                            // model name of the last image header read
    std::vector<Ipv4Octets> foundReceivers;                // filled by the IP scan
};

}  // namespace boxdeck
