#pragma once
// A desk as the main window builds it, with a recording operator, pointed at an emulated
// receiver on a loopback address of the test's own.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/desk.h"
#include "app/recording_operator.h"
#include "boxsim_fixture.h"
#include "receiver/ftp_transfer.h"
#include "receiver/probe.h"
#include "settings/model_catalogue.h"
#include "update/image_writer.h"

namespace boxdeck::e2e {

using boxsim::nettest::CBoxsim;
using boxsim::nettest::ReadFile;
using boxsim::nettest::ReceiverSetup;
using boxsim::nettest::TempDir;

inline Ipv4Octets Octets(const std::string& dotted)
{
    Ipv4Octets octets{};
    std::sscanf(dotted.c_str(), "%hhu.%hhu.%hhu.%hhu", &octets[0], &octets[1], &octets[2], &octets[3]);
    return octets;
}

// The emulated receiver a test talks to.
inline ReceiverSetup Receiver(std::string address, int model, std::string password, std::string faults = {})
{
    ReceiverSetup setup;
    setup.address = std::move(address);
    setup.model = model;
    setup.password = std::move(password);
    setup.faults = std::move(faults);
    return setup;
}

struct TestDesk {
    explicit TestDesk(const std::string& address, const std::string& password, bool withCatalogue = true)
    {
        if (withCatalogue)
            LoadModelCatalogue(catalogue, BOXDECK_MODEL_INI);
        state.receiverAddress = Octets(address);
        state.multiStartAddress = state.receiverAddress;
        state.password = password;
        state.backupRoot = (backups.Path() / "backups").string();   // never the test's working directory
    }
    bool Logged(const std::string& line) const
    {
        const auto& lines = op.LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string Log() const
    {
        std::string all;
        for (const std::string& line : op.LogLines())
            all += line + "\n";
        return all;
    }

    TempDir backups{"e2e-desk"};
    CRecordingOperator op;
    DeskState state;
    ModelCatalogue catalogue;
    CFtpTransfer ftp{op, state};
    CDesk desk{state, op, catalogue, ftp,
               [](std::string_view address, std::string& text, IMessagePump& pump) {
                   return ProbeReceiver(address, text, pump);
               }};
};

// An update image for the image model text (a model.ini second column).
inline std::filesystem::path MakeImage(const std::filesystem::path& dir, const std::string& modelText,
                                       std::uint64_t size = 200000)
{
    const std::filesystem::path file = dir / (modelText + ".img");
    UpdateImageSpec request;
    request.header.modelText = modelText;
    request.header.name = "e2e " + modelText;
    request.payloadSize = size;
    WriteUpdateImage(file, request);
    return file;
}

// A test that talks to one emulated receiver, started by the test and stopped with it.
class ReceiverTest : public ::testing::Test {
protected:
    void StartReceiver(ReceiverSetup setup)
    {
        receiver = std::make_unique<CBoxsim>(std::move(setup));
        std::string error;
        ASSERT_TRUE(receiver->Start(error)) << error;
    }
    std::unique_ptr<CBoxsim> receiver;
};

// The receiver's tools run in the background after the desk has gone: wait for a line.
inline bool WaitForLine(const std::filesystem::path& file, const std::string& line, int timeoutMs = 15000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (ReadFile(file).find(line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
inline bool WaitForEvent(const CBoxsim& receiver, const std::string& line)
{
    return WaitForLine(receiver.Root() + "/.boxsim/events", line);
}

}  // namespace boxdeck::e2e
