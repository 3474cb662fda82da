// Linked into every test: before main, the process gets a working directory and an empty
// data folder (BOXDECK_DATADIR) of its own, both removed when it ends. A test then finds
// no "model.ini" or "INSTALLMBOOT" it did not put there itself, whether or not the
// package is installed and whatever folder the test was started from.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

class COwnFolders {
public:
    COwnFolders()
    {
        char pattern[] = "/tmp/boxdeck-test-XXXXXX";
        std::error_code error;
        if (!mkdtemp(pattern)) {
            std::perror("cannot make the test's own folder");
            std::_Exit(1);
        }
        m_root = pattern;
        std::filesystem::create_directory(m_root / "data", error);
        std::filesystem::create_directory(m_root / "work", error);
        std::filesystem::current_path(m_root / "work", error);
        if (error) {
            std::fprintf(stderr, "cannot enter the test's own folder %s: %s\n", m_root.c_str(),
                         error.message().c_str());
            std::_Exit(1);
        }
        setenv("BOXDECK_DATADIR", (m_root / "data").c_str(), 1);
    }
    // a forked child that ends through exit() leaves the folder to its parent
    ~COwnFolders()
    {
        std::error_code ignored;
        if (getpid() == m_owner)
            std::filesystem::remove_all(m_root, ignored);
    }
    COwnFolders(const COwnFolders&) = delete;
    COwnFolders& operator=(const COwnFolders&) = delete;

private:
    std::filesystem::path m_root;
    pid_t m_owner = getpid();
};

const COwnFolders ownFolders;

}  // namespace
