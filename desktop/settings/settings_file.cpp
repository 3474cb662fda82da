#include "settings/settings_file.h"

#include "settings/data_files.h"
#include "settings/text_file.h"

#include "app/safe_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace boxdeck {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "zentroAuto";
constexpr std::string_view kAddressKey = "IPAddress";
constexpr std::string_view kPasswordKey = "Password";
constexpr unsigned char kScrambleKey = 0xA7;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of the file: each ends at a line feed, and a carriage return before the
// line feed is not kept. Lines of any length are taken whole.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The low eight bits of the decimal number the text begins with (leading blanks and a
// sign allowed, any number of digits); text that is not a number gives 0.
std::uint8_t OctetFromText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned low = 0;   // the value modulo 256, which is all an octet keeps
    for (; i < text.size() && IsDigit(text[i]); ++i)
        low = (low * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFu;
    return static_cast<std::uint8_t>(negative ? 0u - low : low);
}

// Each full stop closes one octet, a first; text after the last full stop counts for
// nothing, and so does everything from the fifth full stop on.
void ApplyAddress(std::string_view value, Ipv4Octets& address)
{
    std::size_t octet = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size() && octet < address.size(); ++i) {
        if (value[i] != '.')
            continue;
        address[octet++] = OctetFromText(value.substr(start, i - start));
        start = i + 1;
    }
}

void ApplyLine(std::string_view line, Settings& settings)
{
    const auto dot = line.find('.');
    if (dot == std::string_view::npos || line.substr(0, dot) != kPrefix)
        return;
    line.remove_prefix(dot + 1);
    const auto equals = line.find('=');
    const auto key = line.substr(0, equals);
    const auto value = equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
    if (key == kAddressKey) {
        ApplyAddress(value, settings.address);
        settings.addressRead = true;
    } else if (key == kPasswordKey) {
        settings.password = ScramblePassword(value);
        settings.passwordRead = true;
    }
}

std::string SettingsText(const Settings& settings)
{
    const auto& a = settings.address;
    char address[20];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d.", a[0], a[1], a[2], a[3]);
    std::string text;
    text.append(kPrefix).append(".").append(kAddressKey).append("=").append(address).append("\n");
    text.append(kPrefix).append(".").append(kPasswordKey).append("=")
        .append(ScramblePassword(settings.password)).append("\n");
    return text;
}

// A byte that scrambles into a line feed would split the password line, and one that
// scrambles into a carriage return at its end would be taken for a line end.
bool PasswordSurvivesTheFile(std::string_view password)
{
    const std::string scrambled = ScramblePassword(password);
    return scrambled.find('\n') == std::string::npos && (scrambled.empty() || scrambled.back() != '\r');
}

std::string ErrnoText() { return std::system_category().message(errno); }

int Fail(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return -1;
}

class CUniqueFd {
public:
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    ~CUniqueFd() { if (m_fd >= 0) ::close(m_fd); }
    int Get() const { return m_fd; }
    // Closes now and reports whether the close (the last chance for a write error) worked.
    bool Close() { const int fd = m_fd; m_fd = -1; return ::close(fd) == 0; }
private:
    int m_fd;
};

// Removes the temporary file unless it was renamed into place.
class CTemporaryName {
public:
    explicit CTemporaryName(std::string name) : m_name(std::move(name)) {}
    CTemporaryName(const CTemporaryName&) = delete;
    CTemporaryName& operator=(const CTemporaryName&) = delete;
    ~CTemporaryName() { if (!m_kept) ::unlink(m_name.c_str()); }
    const std::string& Name() const { return m_name; }
    void Keep() { m_kept = true; }
private:
    std::string m_name;
    bool m_kept = false;
};

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int ReplaceFile(const fs::path& file, std::string_view text, std::string* whyNot)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    CUniqueFd fd(::mkstemp(pattern.data()));
    if (fd.Get() < 0)
        return Fail(whyNot, "cannot create a file in " + folder.string() + ": " + ErrnoText());
    CTemporaryName temporary(pattern);
    if (::fchmod(fd.Get(), 0600) != 0 || !WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0 || !fd.Close())
        return Fail(whyNot, "cannot write " + temporary.Name() + ": " + ErrnoText());
    if (::rename(temporary.Name().c_str(), file.c_str()) != 0)
        return Fail(whyNot, "cannot replace " + file.string() + ": " + ErrnoText());
    temporary.Keep();
    return 0;
}

std::string ScramblePassword(std::string_view password)
{
    std::string scrambled(password);
    for (char& c : scrambled)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleKey);
    return scrambled;
}

std::string MainWindowCaption(const Ipv4Octets& a)
{
    char caption[96];
    std::snprintf(caption, sizeof caption, "It`s the Zone to your world - ZENTRO :: connect to the %d.%d.%d.%d",
                  a[0], a[1], a[2], a[3]);
    return caption;
}

std::vector<std::string> LoadSettings(Settings& settings, const fs::path& file)
{
    const SmallTextFile read = ReadSmallTextFile(file);
    const std::string name = file.filename().string();
    if (read.status == SmallTextFile::Status::Unusable)
        return {"Error: " + name + " could not be read (" + read.whyNot +
                "): the address and password it holds are not known, and Save would replace it."};
    if (read.status == SmallTextFile::Status::Missing)
        return {};
    for (const auto line : SplitLines(read.content))
        ApplyLine(line, settings);
    // Kept as it was read, so a later save does not lose it unasked; every flow refuses it.
    if (const std::string problem = LoginTextProblem("password saved in " + name, settings.password); !problem.empty())
        return {"Error: " + problem + " Type it in the password box and press Save."};
    return {};
}

std::vector<std::string> LoadStartupFiles(Settings& settings, ModelCatalogue& catalogue, const fs::path& folder)
{
    std::vector<std::string> notes = LoadSettings(settings, folder / kSettingsFileName);
    for (std::string& note : LoadStartupCatalogue(catalogue, folder))
        notes.push_back(std::move(note));
    return notes;
}

std::vector<std::string> LoadStartupCatalogue(ModelCatalogue& catalogue, const fs::path& folder)
{
    std::vector<std::string> notes;
    std::string whyNot;
    // The catalogue of the working folder wins; else the one installed with the program.
    std::vector<fs::path> catalogueFolders{folder};
    for (fs::path& installed : InstalledDataFolders())
        catalogueFolders.push_back(std::move(installed));
    const fs::path catalogueFile = FindDataFileIn(kModelCatalogueFileName, catalogueFolders);
    if (LoadModelCatalogue(catalogue, catalogueFile, &whyNot) < 0 && !whyNot.empty())
        notes.push_back(std::string("Error: ") + kModelCatalogueFileName + " could not be read (" + whyNot +
                        "): no image can be matched to a receiver.");
    return notes;
}

int SaveSettings(const Settings& settings, const fs::path& file, std::string* whyNot)
{
    if (!settings.saveRequested)
        return 0;
    if (HasControlCharacter(settings.password))
        return Fail(whyNot, "the password holds a control character (such as a line break)");
    if (!PasswordSurvivesTheFile(settings.password))
        return Fail(whyNot, "the password holds a character that " + file.filename().string() + " cannot keep");
    return ReplaceFile(file, SettingsText(settings), whyNot);
}

int SaveLoginData(DeskState& desk, Settings& settings, COperator& op, const fs::path& file)
{
    op.ExchangeData(true);
    settings.password = desk.password;
    settings.address = desk.receiverAddress;
    settings.saveRequested = true;
    std::string whyNot;
    const int result = SaveSettings(settings, file, &whyNot);
    if (result == 0)
        op.AppendLog("# Login info Saved");
    else
        op.AppendLog("Error: Login info not saved: " + whyNot);
    desk.windowCaption = MainWindowCaption(settings.address);
    return result;
}

}  // namespace boxdeck
