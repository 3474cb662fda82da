#pragma once
// What a fleet's receivers are, read without changing anything: reachable or not, the
// model as the model check reads it, and per storage location whether multiboot is
// installed and which image the next boot starts. Nothing is uploaded, stopped,
// mounted or written on a receiver: one telnet line reads it all.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/desk.h"
#include "app/fleet_operator.h"
#include "app/hosts_file.h"

namespace boxdeck {

struct LocationInventory {
    bool installed = false;
    std::string active;               // the image the next boot starts ("FLASH" for the built-in one)
    std::vector<std::string> images;  // the installed images
};

struct ReceiverInventory {
    Ipv4Octets address{};
    bool reachable = false;
    std::optional<int> modelNumber;
    std::optional<std::string> model;         // the catalogue's name for the number
    std::string error;                        // why it could not be read; empty when it was
    std::array<LocationInventory, 3> locations;   // HDD, USB, MMC
    double seconds = 0;
    std::vector<std::string> log;
};

// The telnet line that reads model and multiboot state; ">inv " starts each answer line.
extern const char kInventoryLine[];
// Takes the answer lines (without ">inv ") into `inventory`.
void TakeInventoryLine(std::string_view line, ReceiverInventory& inventory, int& location);

// Reads every host, in the order given, up to `parallel` at once, each with its own desk.
std::vector<ReceiverInventory> TakeInventory(const CDesk& base, const std::vector<FleetHost>& hosts, int parallel,
                                             bool assumeYes, CFleetOutput& output);

}  // namespace boxdeck
