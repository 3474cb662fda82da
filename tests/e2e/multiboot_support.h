#pragma once
// What the multiboot end-to-end tests share: a receiver with our tool set's package in
// the flows' working directory, and where to look on the receiver's side.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "multiboot/multiboot_flows.h"
#include "multiboot/multiboot_waits.h"
#include "update/rootfs_archive.h"

namespace boxdeck::e2e {

// The working directory of the flows (where "INSTALLMBOOT" is looked for) for one test.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path) : m_before(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_before); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_before;
};

// Where a location's multiboot root lies in the receiver's root, seen from the host.
inline std::string HostRoot(const CBoxsim& receiver, StorageLocation location)
{
    switch (location) {
    case StorageLocation::Usb: return receiver.Root() + "/mnt/usb/mboot";
    case StorageLocation::Mmc: return receiver.Root() + "/.boxsim/mmccard/mboot";
    default: return receiver.Root() + "/hdd/mboot";
    }
}

// The typed command lines in the journal, in order.
inline std::vector<std::string> TypedLines(const CBoxsim& receiver)
{
    std::vector<std::string> typed;
    for (const std::string& line : receiver.JournalLines())
        if (line.rfind("telnet: ", 0) == 0)
            typed.push_back(line.substr(8));
    return typed;
}

inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
    return found;
}

// An update image whose payload is a small root file system, as multiboot adds it.
inline std::filesystem::path MakeRootfsImage(const std::filesystem::path& dir, const std::string& modelText,
                                             const std::string& fileName)
{
    const std::filesystem::path tree = dir / (fileName + ".tree");
    std::filesystem::create_directories(tree / "bin");
    std::filesystem::create_directories(tree / "etc/init.d");
    std::ofstream(tree / "etc/init.d/rcS") << "#!/bin/sh\necho " << fileName << "\n";
    std::ofstream(tree / "etc/image") << fileName << "\n";
    UpdateImageSpec request;
    request.header.modelText = modelText;
    request.header.name = "e2e " + fileName;
    request.payload.emplace();
    std::string whyNot;
    EXPECT_EQ(PackRootFileSystem(tree, *request.payload, &whyNot), 0) << whyNot;
    const std::filesystem::path file = dir / (fileName + ".img");
    WriteUpdateImage(file, request);
    return file;
}

class MultibootTest : public ReceiverTest {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(BOXDECK_INSTALLMBOOT, work.Path() / kMultibootPackage);
    }
    void TearDown() override { CurrentMultibootWaits() = MultibootWaits{}; }

    void Start(const std::string& address, const std::string& faults = {})
    {
        StartReceiver(Receiver(address, 3, "sesam", faults));
        desk = std::make_unique<TestDesk>(address, "sesam");
    }
    int Install(StorageLocation location)
    {
        const WorkingDirectory here(work.Path());
        desk->state.location = location;
        return OnInstallMultiboot(desk->desk);
    }
    DeskState& State() { return desk->state; }

    TempDir work{"e2e-multiboot"};
    std::unique_ptr<TestDesk> desk;
};

}  // namespace boxdeck::e2e
