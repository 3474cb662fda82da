/*
 * Gives each test its own empty directory under the system temp folder. The constructor creates it
 * with a unique name through mkdtemp, and the destructor deletes it with everything inside.
 * Copying is deleted, so only one object ever removes the directory. Write and Read move bytes
 * unchanged in binary mode, and EntryCount lets a test check what is left.
 */
#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace boxdeck::testing {

class CTestFolder {
public:
    CTestFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the string's own writable buffer is
        // passed and then becomes the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "boxdeck-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;
    ~CTestFolder()
    {
        std::error_code ignored;
        // A test may have taken the folder's permissions away; giving them back to the owner first
        // lets remove_all delete its contents. Errors are ignored so the destructor never throws.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_path / name, std::ios::binary) << bytes;
        return m_path / name;
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_path / name, std::ios::binary);
        // A file that is missing or cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Names in the folder, to see that nothing was left behind.
    std::size_t EntryCount() const
    {
        // Counts only the folder's direct entries, not those inside subfolders.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_path), {}));
    }

private:
    std::filesystem::path m_path;
};

}  // namespace boxdeck::testing
