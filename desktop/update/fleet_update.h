#pragma once
// Updating a fleet: many receivers, up to N at once. Each receiver gets a desk of its
// own (state, sessions, FTP connection, operator with its address as log prefix) on a
// worker thread of a bounded pool; nothing is shared but the image file, the catalogue
// (read only) and the output the lines meet on.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/desk.h"
#include "app/fleet_operator.h"
#include "app/hosts_file.h"
#include "update/model_check.h"

namespace boxdeck {

struct FleetReceiverResult {
    Ipv4Octets address{};
    UpdateOutcome outcome;
    double seconds = 0;
    std::vector<std::string> log;   // the receiver's own log lines, without the prefix
};

struct FleetSettings {
    int parallel = 1;
    bool assumeYes = false;
    bool probeFirst = true;   // false for receivers a scan has just found
    bool multiLines = false;  // the multi update's "# Multi(i/n) Start" lines (and its pause, one at a time)
    std::function<void()> onTick;   // run every 50 ms on the calling thread while the fleet works
};

// Updates every host with the image, in the order given, up to `parallel` at once. `base`
// supplies what all receivers share: update option, image model name, the remembered
// password, the catalogue and the probe. A stop request (app/stop_request.h) starts no
// further receiver and stops those whose flash has not started; flashing ones finish.
// The results follow the order of `hosts`.
std::vector<FleetReceiverResult> UpdateFleet(const CDesk& base, const std::string& imagePath,
                                             const std::vector<FleetHost>& hosts, const FleetSettings& settings,
                                             CFleetOutput& output);

// The per-receiver lines and the box with the counts that end a multi or fleet update;
// 0 when every receiver was flashed, -1 otherwise.
int ReportFleetOutcomes(COperator& op, const std::vector<Ipv4Octets>& addresses,
                        const std::vector<UpdateOutcome>& outcomes);

}  // namespace boxdeck
