/*
 * Collects, for every receiver of a fleet, its model number and the multiboot images at each
 * storage location, by logging in over telnet and running one shell line whose answers begin with
 * ">inv ". TakeInventory spreads the hosts over RunOnPool, and each worker fills one slot of the
 * result vector through ReadReceiver. ReadReceiver probes the host, runs ReadInventory, then
 * records errors, the model, the time taken and the log. TakeInventoryLine parses each answer,
 * with `location` carrying the current "at" section from one line to the next.
 */
#include "multiboot/fleet_inventory.h"

#include <chrono>
#include <cstdlib>

#include "app/fleet_pool.h"
#include "receiver/desk_session.h"
#include "receiver/telnet_negotiator.h"
#include "settings/model_catalogue.h"

namespace boxdeck {

// The answer lines are built by the shell ("in""v" becomes "inv"), so the echo of the
// command line can never pass for one. Every location's list goes through the multiboot
// tool set's own list_images where it is installed; nothing is written anywhere.
const char kInventoryLine[] =
    "PS1=MBOOT;echo \">in\"\"v model `cat /proc/bus/dbox|head -n 2|tail -n 1|cut -c 8-`\";"
    "for m in /hdd /mnt/usb /mmc;do echo \">in\"\"v at $m\";[ -x $m/mboot/bin/list_images ]&&"
    "(cd $m/mboot/bin&&./list_images)|while read l;do echo \">in\"\"v $l\";done;done";

namespace {

// What each answer line starts with once the shell has joined the quoted pieces.
constexpr std::string_view kAnswer = ">inv ";
// The order matches the loop in kInventoryLine and the index into inventory.locations.
constexpr const char* kLocationRoots[] = {"/hdd", "/mnt/usb", "/mmc"};

int ReadInventory(CTelnetSession& session, ReceiverInventory& inventory)
{
    if (const int result = session.Login(); result != 0)
        return result;
    // Stays -1 until the first "at" line, so earlier lines are dropped.
    int location = -1;
    // PS1=MBOOT in the line itself makes "MBOOT" the prompt that ends the read; returning false
    // from the callback keeps reading.
    const int received = session.RunLine(kInventoryLine, "MBOOT", 20, [&](std::string_view line) {
        if (line.starts_with(kAnswer))
            TakeInventoryLine(line.substr(kAnswer.size()), inventory, location);
        return false;   // read on to the prompt
    });
    // Closed whatever RunLine returned.
    session.Close();
    return received;
}

void ReadReceiver(const CDesk& base, const FleetHost& host, ReceiverInventory& inventory, bool prefixed,
                  bool assumeYes, CFleetOutput& output)
{
    const auto begin = std::chrono::steady_clock::now();
    inventory.address = host.address;
    const std::string address = FormatAddress(host.address);
    // Reset for each receiver, so negotiation state from the previous host does not carry over.
    CTelnetNegotiator::Shared() = CTelnetNegotiator();   // a fresh negotiation for this receiver
    // The "[address] " prefix is added only for parallel runs, so interleaved output can be told
    // apart.
    CFleetOperator op(output, prefixed ? "[" + address + "] " : "", assumeYes);
    DeskState state = base.state;
    // A password set on the host overrides the base password.
    state.password = host.password.value_or(base.state.password);
    std::string hardwareAddress;
    // A failed probe leaves `reachable` false and stops there without a telnet login.
    if (base.probe(address, hardwareAddress, op) != 0) {
        inventory.error = "Failed to connect to the " + address;
        op.AppendLog("Error: " + inventory.error);
    } else {
        inventory.reachable = true;
        CTelnetSession session(address, kTelnetPort, "root", state.password);
        session.SetOperator(&op);
        if (const int result = ReadInventory(session, inventory); result != 0) {
            op.AppendLog(TelnetFailureText(result));
            inventory.error = TelnetFailureReason(result);
        } else if (!inventory.modelNumber) {
            inventory.error = "the receiver did not say its model";
        }
    }
    if (inventory.modelNumber)
        inventory.model = FindModelByNumber(base.catalogue, *inventory.modelNumber);
    // Timed from the start, so the figure covers the probe as well as the telnet work.
    inventory.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    inventory.log = op.LogLines();
}

}  // namespace

void TakeInventoryLine(std::string_view line, ReceiverInventory& inventory, int& location)
{
    if (line.starts_with("model ")) {
        // strtol yields 0 for text that is not a number; "model 7020" gives 7020.
        inventory.modelNumber = static_cast<int>(std::strtol(std::string(line.substr(6)).c_str(), nullptr, 10));
        return;
    }
    if (line.starts_with("at ")) {
        // An unknown root sets -1, so the lines after it are dropped until the next known "at".
        location = -1;
        for (int i = 0; i < 3; ++i)
            if (line.substr(3) == kLocationRoots[i])
                location = i;
        return;
    }
    if (location < 0)
        return;
    LocationInventory& at = inventory.locations[static_cast<std::size_t>(location)];
    // Within a location, "### DON ###" marks the tool set as installed, '<' names the active image
    // and '>' adds an image; any other line is ignored.
    if (line.starts_with("### DON ###"))
        at.installed = true;
    else if (line.starts_with('<'))
        at.active = line.substr(1);
    else if (line.starts_with('>'))
        at.images.emplace_back(line.substr(1));
}

std::vector<ReceiverInventory> TakeInventory(const CDesk& base, const std::vector<FleetHost>& hosts, int parallel,
                                             bool assumeYes, CFleetOutput& output)
{
    // Sized up front, so each worker writes only its own inventories[i].
    std::vector<ReceiverInventory> inventories(hosts.size());
    RunOnPool(hosts.size(), parallel, [&](std::size_t i) {
        ReadReceiver(base, hosts[i], inventories[i], parallel > 1, assumeYes, output);
    });
    return inventories;
}

}  // namespace boxdeck
