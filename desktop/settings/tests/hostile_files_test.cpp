// Whatever stands under the names "Boxdeck.ini" and "model.ini" costs neither a hang nor
// the program's memory, and the operator hears why a file that exists was not used.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "settings/model_catalogue.h"
#include "settings/settings_file.h"
#include "settings/tests/child_report.h"
#include "settings/tests/test_folder.h"
#include "settings/text_file.h"

using namespace boxdeck;
using boxdeck::testing::CTestFolder;

namespace {

namespace fs = std::filesystem;

// `load` in a child that has become "nobody" (root reads any file).
std::string AsUnprivileged(const std::function<std::string()>& load)
{
    return boxdeck::testing::ReportFromChild(boxdeck::testing::BecomeUnprivileged, load);
}

struct FileCase {
    const char* what;
    std::function<void(const fs::path& file)> make;
    const char* reason;   // what the operator is told, inside the note's brackets
    bool unprivileged = false;
};

const FileCase kCases[] = {
    {"a FIFO nobody writes to", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, "it is a FIFO, not a file"},
    {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
     "it is a device, not a file"},
    {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "it is a folder, not a file"},
    {"a 100 MB file", [](const fs::path& f) { std::ofstream{f}.close(); fs::resize_file(f, 100 << 20); },
     "it is larger than 1048576 bytes"},
    {"mode 000", [](const fs::path& f) { std::ofstream(f) << "x\n"; ::chmod(f.c_str(), 0); }, "Permission denied",
     true},
};

TEST(HostileFiles, SettingsFileIsNotUsedAndTheOperatorIsToldWhy)
{
    for (const FileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        CTestFolder folder;
        ::chmod(folder.Path().c_str(), 0755);
        const fs::path file = folder / kSettingsFileName;
        c.make(file);
        auto load = [&] {
            Settings settings{false, {10, 0, 0, 1}, "kept"};
            std::string report;
            for (const std::string& note : LoadSettings(settings, file))
                report += note + "\n";
            if (settings.address != Ipv4Octets{10, 0, 0, 1} || settings.password != "kept")
                report += "the record changed\n";
            return report;
        };
        const std::string report = c.unprivileged ? AsUnprivileged(load) : load();
        EXPECT_EQ(report, "Error: Boxdeck.ini could not be read (" + std::string(c.reason) +
                              "): the address and password it holds are not known, and Save would replace it.\n");
    }
}

TEST(HostileFiles, ModelCatalogueIsNotLoadedAndSaysWhy)
{
    for (const FileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        CTestFolder folder;
        ::chmod(folder.Path().c_str(), 0755);
        const fs::path file = folder / kModelCatalogueFileName;
        c.make(file);
        auto load = [&] {
            ModelCatalogue catalogue;
            std::string whyNot;
            const int rows = LoadModelCatalogue(catalogue, file, &whyNot);
            return std::to_string(rows) + " " + std::to_string(catalogue.declaredCount) + " " + whyNot;
        };
        EXPECT_EQ(c.unprivileged ? AsUnprivileged(load) : load(), "-1 -1 " + std::string(c.reason));
    }
}

TEST(HostileFiles, AMissingFileIsSilentAndASoundOneIsRead)
{
    CTestFolder folder;
    Settings settings;
    EXPECT_TRUE(LoadSettings(settings, folder / kSettingsFileName).empty());
    std::string whyNot = "stale";
    ModelCatalogue catalogue;
    EXPECT_EQ(LoadModelCatalogue(catalogue, folder / kModelCatalogueFileName, &whyNot), -1);
    EXPECT_EQ(whyNot, "");

    // Right at the cap is still read.
    const std::string rows = "free\nfree\n1\nPRA400 pra400 1\n";
    folder.Write(kModelCatalogueFileName, rows + std::string(kSmallTextFileLimit - rows.size(), ' '));
    EXPECT_EQ(LoadModelCatalogue(catalogue, folder / kModelCatalogueFileName, &whyNot), 1);
    EXPECT_EQ(FindModelByNumber(catalogue, 1), "PRA400");
}

// A password that cannot go to a receiver is kept as it was read (a save does not lose it
// unasked) and the operator is told at start.
TEST(HostileFiles, ASavedPasswordThatCannotBeSentIsReported)
{
    const std::pair<std::string, std::string> cases[] = {
        {"dreambox\ntouch /tmp/x", "holds a control character"},
        {"dream\x1b" "box", "holds a control character"},
        {std::string(50, 'p'), "longer than 49 characters"},
    };
    for (const auto& [password, problem] : cases) {
        CTestFolder folder;
        // Written directly: the writer refuses such passwords.
        const fs::path file = folder.Write(kSettingsFileName, "zentroAuto.Password=" + ScramblePassword(password) + "\n");
        Settings settings;
        const std::vector<std::string> notes = LoadSettings(settings, file);
        EXPECT_EQ(settings.password, password);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_TRUE(notes[0].starts_with("Error: the password saved in Boxdeck.ini ")) << notes[0];
        EXPECT_NE(notes[0].find(problem), std::string::npos) << notes[0];
    }
}

}  // namespace
