// boxdeck-cli's Multi page commands, each at a storage location (--location hdd|usb|mmc):
//   multiboot check|auto|install|remove
//   image list|add NAME IMAGE|remove NAME|select NAME|rename OLD NEW|backup NAME DIR|restore FILE NAME
//   reboot, swap make SIZE_MB|remove, mmc format
// A command whose button the window enables only after a detection runs the detection
// for its location first. Lists of images follow the log, one entry a line.
#include <algorithm>
#include <memory>

#include "cli/cli_commands.h"
#include "multiboot/image_flows.h"
#include "multiboot/image_name.h"
#include "multiboot/multiboot_commands.h"
#include "multiboot/multiboot_flows.h"

namespace boxdeck {
namespace {

// What the command line gave; shared by the subcommands' runs, it outlives the parse.
struct MultibootArguments {
    // Empty when --location was not given, which ParseLocation turns into StorageLocation::None.
    std::string location;
    // name is the image name for most subcommands (OLD for rename, NAME for add and restore);
    // second is rename's NEW; path is the IMAGE, DIR or FILE argument. One set of fields serves
    // all subcommands, each binding its own positionals into them.
    std::string name, second, path;
    // SIZE_MB of swap make, one of the sizes its IsMember check allows.
    int megabytes = 0;
};
using Arguments = std::shared_ptr<MultibootArguments>;
using MultibootRun = std::function<int(CDesk& desk, CTerminalOperator& op, const MultibootArguments& args)>;

StorageLocation ParseLocation(const std::string& text)
{
    if (text == "hdd")
        return StorageLocation::Hdd;
    if (text == "usb")
        return StorageLocation::Usb;
    if (text == "mmc")
        return StorageLocation::Mmc;
    return StorageLocation::None;
}

// The firmware list as the Multi page shows it, one entry a line, after the log.
void PrintFirmwareList(CDesk& desk)
{
    // Whatever the last flow left in the list is printed, even after a failed one.
    for (const std::string& entry : desk.state.firmwareList)
        desk.op.AppendLog(entry);
}

// The detection the window runs before it enables the image and backup buttons.
bool Detect(CDesk& desk)
{
    // A zero result from the check flow counts as found; anything else logs the location's name
    // and fails the caller.
    if (OnMultibootCheck(desk) == 0)
        return true;
    desk.op.AppendLog(std::string("Error: no multiboot detected in ") + LocationName(desk.state.location));
    return false;
}

// Selects the firmware list entry of image `name` ("FLASH" included), as a click would.
bool SelectImage(CDesk& desk, const std::string& name)
{
    const std::vector<std::string>& list = desk.state.firmwareList;
    // The first entry whose image name equals `name` is taken; EntryImageName gets the name from
    // the displayed entry text.
    const auto entry =
        std::find_if(list.begin(), list.end(), [&](const std::string& e) { return EntryImageName(e) == name; });
    if (entry == list.end()) {
        desk.op.AppendLog("Error: no image \"" + name + "\" in " + LocationName(desk.state.location));
        return false;
    }
    // Setting the entry and then running OnFirmwareSelChange is what a click does; select reads
    // desk.state.multiButtons right after this.
    desk.state.selectedFirmware = *entry;
    OnFirmwareSelChange(desk);
    return true;
}

// A name for a new image, refused here as the window refuses it, before the receiver is
// asked anything.
CLI::Validator NewImageName()
{
    // An empty return means valid to CLI11, and any message rejects the argument at parse. A bad
    // name therefore never reaches RequireReceiver or the receiver. The string is left unchanged.
    return CLI::Validator(
        [](std::string& name) -> std::string {
            const ImageNameCheck check = CheckImageName(name);
            return check == ImageNameCheck::Ok ? std::string() : ImageNameMessage(check);
        },
        "", "image name");
}

// A group of subcommands ("multiboot", "image", ...) whose run is the parsed member's.
class CGroup {
public:
    CGroup(CCliCommands& commands, const char* name, const char* help, Arguments args) : m_args(std::move(args))
    {
        // The member list is shared by this object, a local of the group-building function, and
        // the group's run lambda, which outlives it.
        auto members = std::make_shared<std::vector<std::pair<CLI::App*, MultibootRun>>>();
        m_members = members;
        m_app = commands.Add(name, help, [members, args = m_args](CCliDesk& desk, CTerminalOperator& op) {
            // Runs the first member CLI11 marked as parsed; if none was, the result is usage.
            for (const auto& [member, run] : *members)
                if (member->parsed())
                    return Run(run, desk, op, *args);
            return kExitUsage;
        });
        // A group name alone, with no member, is a parse error.
        m_app->require_subcommand(1);
    }
    CLI::App* Add(const char* name, const char* help, bool locationRequired, MultibootRun run)
    {
        // Each member gets its own --location, bound to the shared args.location, required or not
        // as the caller says.
        CLI::App* member = m_app->add_subcommand(name, help);
        AddLocation(member, *m_args, locationRequired);
        m_members->emplace_back(member, std::move(run));
        return member;
    }

    // Static so reboot, a plain command outside any group, can take the same option.
    static void AddLocation(CLI::App* command, MultibootArguments& args, bool required)
    {
        CLI::Option* location = command->add_option("--location", args.location, "storage location: hdd, usb or mmc")
                                    ->check(CLI::IsMember({"hdd", "usb", "mmc"}));
        if (required)
            location->required();
    }
    static int Run(const MultibootRun& run, CCliDesk& desk, CTerminalOperator& op, const MultibootArguments& args)
    {
        // The receiver and password are settled before the location is set or any flow runs; a
        // non-zero status ends the member there.
        if (const int status = desk.RequireReceiver(); status != 0)
            return status;
        // None when --location was absent, as it may be for auto and mmc format.
        desk.State().location = ParseLocation(args.location);
        return run(desk.Desk(), op, args);
    }

private:
    Arguments m_args;
    CLI::App* m_app = nullptr;
    std::shared_ptr<std::vector<std::pair<CLI::App*, MultibootRun>>> m_members;
};

int ListAfter(int result, CDesk& desk)
{
    // The list is printed whatever the result, then the result becomes the exit status.
    PrintFirmwareList(desk);
    return ExitFor(result);
}

void AddMultibootGroup(CCliCommands& commands, const Arguments& args)
{
    CGroup multiboot(commands, "multiboot", "find, install or remove multiboot on the receiver", args);
    multiboot.Add("check", "list the images of multiboot at a location", true,
                  [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
                      return ListAfter(OnMultibootCheck(desk), desk);
                  });
    // The location is optional here; where the search starts without it is up to OnMultibootAuto.
    multiboot.Add("auto", "look at HDD, USB, MMC in turn (from --location, default hdd) until multiboot is found",
                  false, [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
                      return ListAfter(OnMultibootAuto(desk), desk);
                  });
    // Install runs with no Detect call here, unlike the image commands.
    multiboot.Add("install", "install multiboot from ./INSTALLMBOOT", true,
                  [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
                      return ExitFor(OnInstallMultiboot(desk));
                  });
    multiboot.Add("remove", "remove multiboot (the flash image must be the active one)", true,
                  [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
                      // The list the detection shows decides whether the flash image is active.
                      return Detect(desk) ? ExitFor(OnRemoveMultiboot(desk)) : kExitFailed;
                  });
}

void AddImageGroup(CCliCommands& commands, const Arguments& args)
{
    CGroup image(commands, "image", "the firmware images of multiboot", args);
    image.Add("list", "the firmware list, one entry a line", true,
              [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
                  return ListAfter(OnMultibootCheck(desk), desk);
              });
    CLI::App* add = image.Add("add",
                              "add an image from an update image file; without a usable model.ini it asks "
                              "(--yes answers)",
                              true,
                              [](CDesk& desk, CTerminalOperator& op, const MultibootArguments& a) {
                                  // The detection must find multiboot before the name and the
                                  // image path are handed over, the path as the answer to the
                                  // flow's file question.
                                  if (!Detect(desk))
                                      return kExitFailed;
                                  desk.state.receiverNameForAdd = a.name;
                                  op.QueueFileAnswer(a.path);
                                  return ExitFor(OnAddFirmware(desk));
                              });
    add->add_option("NAME", args->name, "the new image's name (letters, digits, _; at most 20)")
        ->required()
        ->check(NewImageName());
    add->add_option("IMAGE", args->path, "update image (*.img)")->required();
    CLI::App* remove = image.Add("remove", "remove an image", true,
                                 [](CDesk& desk, CTerminalOperator&, const MultibootArguments& a) {
                                     // Detection fills the firmware list that SelectImage
                                     // searches, so it must come first.
                                     if (!Detect(desk) || !SelectImage(desk, a.name))
                                         return kExitFailed;
                                     return ExitFor(OnRemoveFirmware(desk));
                                 });
    remove->add_option("NAME", args->name, "image name")->required();
    CLI::App* select = image.Add("select", "make an image (or FLASH) the active one and reboot (asks; --yes answers)",
                                 true,
                                 [](CDesk& desk, CTerminalOperator&, const MultibootArguments& a) {
                                     if (!Detect(desk) || !SelectImage(desk, a.name))
                                         return kExitFailed;
                                     // After selection, a disabled select button means the chosen
                                     // image is already active; that is reported instead of
                                     // running the select flow.
                                     if (!desk.state.multiButtons.selectFirmware) {
                                         desk.op.AppendLog("Error: " + a.name + " is the active image already");
                                         return kExitFailed;
                                     }
                                     return ExitFor(OnSelectFirmware(desk));
                                 });
    select->add_option("NAME", args->name, "image name or FLASH")->required();
    CLI::App* rename = image.Add("rename", "rename an image", true,
                                 [](CDesk& desk, CTerminalOperator&, const MultibootArguments& a) {
                                     if (!Detect(desk) || !SelectImage(desk, a.name))
                                         return kExitFailed;
                                     // The new name goes in after the selection, which picks the
                                     // image being renamed.
                                     desk.state.renameName = a.second;
                                     return ExitFor(OnRenameFirmware(desk));
                                 });
    rename->add_option("OLD", args->name, "image name")->required();
    rename->add_option("NEW", args->second, "new name (letters, digits, _; at most 20)")->required()->check(NewImageName());
    CLI::App* backup = image.Add("backup", "copy an image's backup file to a folder on this PC", true,
                                 [](CDesk& desk, CTerminalOperator& op, const MultibootArguments& a) {
                                     if (!Detect(desk) || !SelectImage(desk, a.name))
                                         return kExitFailed;
                                     // DIR is queued as the answer to the flow's folder question.
                                     op.QueueFolderAnswer(a.path);
                                     return ExitFor(OnBackupFirmware(desk));
                                 });
    backup->add_option("NAME", args->name, "image name")->required();
    backup->add_option("DIR", args->path, "folder on this PC")->required();
    CLI::App* restore = image.Add("restore", "restore an image from a backup file under a name", true,
                                  [](CDesk& desk, CTerminalOperator& op, const MultibootArguments& a) {
                                      // Restore needs multiboot found but no existing image
                                      // selected; the backup file path answers the flow's file
                                      // question.
                                      if (!Detect(desk))
                                          return kExitFailed;
                                      desk.state.restoreName = a.name;
                                      op.QueueFileAnswer(a.path);
                                      return ExitFor(OnRestoreFirmware(desk));
                                  });
    restore->add_option("FILE", args->path, "backup file (*.backup)")->required();
    restore->add_option("NAME", args->name, "the restored image's name (letters, digits, _; at most 20)")
        ->required()
        ->check(NewImageName());
}

void AddSwapAndCardGroups(CCliCommands& commands, const Arguments& args)
{
    // A plain command, not a group member, so it asks for the receiver itself.
    CLI::App* reboot = commands.Add("reboot", "reboot the receiver (then address the next one)",
                                    [args](CCliDesk& desk, CTerminalOperator&) {
                                        if (const int status = desk.RequireReceiver(); status != 0)
                                            return status;
                                        return ExitFor(OnRebootReceiver(desk.Desk()));
                                    });
    CGroup::AddLocation(reboot, *args, false);

    CGroup swap(commands, "swap", "swap files of multiboot", args);
    CLI::App* make = swap.Add("make", "make a swap file", true,
                              [](CDesk& desk, CTerminalOperator&, const MultibootArguments& a) {
                                  // A failed detection sets every size back to "None": choose after it.
                                  OnMultibootCheck(desk);
                                  // The chosen size is stored in this location's slot of
                                  // swapSizeChoice, as the index SwapSizeIndex gives for the MB
                                  // value.
                                  desk.state.swapSizeChoice[LocationIndex(desk.state.location)] =
                                      SwapSizeIndex(a.megabytes);
                                  return ExitFor(OnMakeSwap(desk));
                              });
    // Only these sizes pass the parse, so SwapSizeIndex gets one of these values.
    make->add_option("SIZE_MB", args->megabytes, "size in MB: 8, 10, 16, 32, 64 or 128")
        ->required()
        ->check(CLI::IsMember({8, 10, 16, 32, 64, 128}));
    swap.Add("remove", "remove the swap file", true, [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
        // The detection result is not checked; OnRemoveSwap works from whatever state it leaves.
        OnMultibootCheck(desk);
        return ExitFor(OnRemoveSwap(desk));
    });

    CGroup mmc(commands, "mmc", "the receiver's MMC card", args);
    // --location is optional and in any case replaced: the run sets Mmc after Run has stored the
    // parsed location.
    mmc.Add("format", "format the card with ext3 and mount it at /mmc (asks; --yes answers)", false,
            [](CDesk& desk, CTerminalOperator&, const MultibootArguments&) {
                // The format needs no multiboot on the card: it asks first and detects after.
                desk.state.location = StorageLocation::Mmc;
                return ExitFor(OnMmcFormat(desk));
            });
}

}  // namespace

void AddMultibootCommands(CCliCommands& commands)
{
    // One argument set serves every group, so the bound fields live as long as any run lambda
    // holding it.
    const Arguments args = std::make_shared<MultibootArguments>();
    AddMultibootGroup(commands, args);
    AddImageGroup(commands, args);
    AddSwapAndCardGroups(commands, args);
}

}  // namespace boxdeck
