// The real boxsim binary, talked to with a bare telnet client: the negotiation it offers,
// busybox's login dialogue and shell texts, the journal, its namespaces and a clean stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "boxsim_fixture.h"
#include "shell/receiver_capabilities.h"

namespace fs = std::filesystem;
using namespace boxsim::nettest;

namespace {

// Matches whole journal lines exactly, so a line such as "telnet: dreambox x" would not count as
// "telnet: dreambox".
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts occurrences that may overlap, because each search restarts one byte after the last hit;
// "aaa" holds "aa" twice. An empty word matches at every position, giving text.size() + 1.
std::size_t Count(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// The processes of the host whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    // Only the numeric entries of /proc are processes; the rest, such as "self" or "meminfo", are
    // skipped by the check below.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        // The second field of stat is the command name in parentheses, and that name may itself
        // hold spaces or ')'. Searching from the last ')' keeps the state and parent fields that
        // follow it readable.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        // After the name come the one-letter state and then the parent PID. Only direct children
        // are returned, so callers that want grandchildren must call again for each child.
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

class Boxsim : public CReceiverTest {};

}  // namespace

TEST_F(Boxsim, NegotiatesLogsInAndRunsBusyboxAsAReceiver)
{
    // Each test uses its own loopback address, so the fixed telnet port does not clash between
    // tests.
    StartReceiver("127.0.0.61");
    CRawTelnet client("127.0.0.61");
    ASSERT_TRUE(client.Connected());

    // offers: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO TERMINAL-TYPE, then the login prompt
    const std::string opening = client.ReadUntil("login: ");
    EXPECT_EQ(opening, Iac({255, 251, 1, 255, 251, 3, 255, 253, 24}) + "dm7000 login: ");
    client.Send(Iac({255, 251, 24}));  // WILL TERMINAL-TYPE: the server asks which
    // After the client's WILL TERMINAL-TYPE the server sends its request subnegotiation and
    // nothing else, so the read stops at the closing IAC SE.
    EXPECT_EQ(client.ReadUntil(Iac({255, 240})), Iac({255, 250, 24, 1, 255, 240}));
    // The client answers with the type NVT, which the journal must later show as "TERMINAL-TYPE IS
    // NVT".
    client.Send(Iac({255, 250, 24, 0}) + "NVT" + Iac({255, 240}));

    client.Type("root");
    // The user name comes back as typed, with the line feed turned into CR LF, before the password
    // prompt.
    EXPECT_EQ(client.ReadUntil("Password: "), "root\r\nPassword: ") << "the user name is echoed";
    client.Type("dreambox");
    const std::string banner = client.ReadUntil("# ");
    EXPECT_NE(banner.find("dreambox"), 0u) << "the password is not echoed";
    EXPECT_NE(banner.find("built-in shell (ash)\r\nEnter 'help' for a list of built-in commands.\r\n"),
              std::string::npos)
        << banner;

    // Setting PS1 to a marker gives every later read a fixed end. The echoed line and the new
    // prompt each hold MBOOT once, which is why the count below is 2.
    client.Type("PS1=MBOOT;echo hi");
    const std::string prompt = client.ReadUntil("hi\r\nMBOOT");
    EXPECT_EQ(prompt, "PS1=MBOOT;echo hi\r\nhi\r\nMBOOT") << "echo, output, prompt; no terminal query";
    EXPECT_EQ(Count(prompt, "MBOOT"), 2u);

    const struct {
        const char* line;
        const char* expected;
    } commands[] = {
        {"cd /nothere", "can't cd to /nothere"},
        {"ls /nothere", "No such file"},
        {"ls -l /etc/passwd", " 1 root     root "},
        {"sed -n 2p /proc/bus/dbox | cut -c8-", "\r\n3\r\n"},  // --model wins over the builder's 1
        {"echo $HOME:$PATH; pwd", "/:/sbin:/bin:/usr/sbin:/usr/bin\r\n/\r\n"},
        {"hostname", "\r\ndm7000\r\n"},
        {"grep -c : /proc/net/dev", "\r\n1\r\n"},  // a network of its own: loopback only
        {"grep -c dreambox /proc/1/cmdline", "\r\n0\r\n"},  // the password is not in "ps"
        {"printf 'x\\377y\\n'", "\r\nx\xff\xffy\r\n"},  // IAC in the output goes out doubled
    };
    for (const auto& command : commands) {
        client.Type(command.line);
        // The search includes "\n" so that each read ends at the prompt that starts a new line
        // after the command's output.
        const std::string output = client.ReadUntil("\nMBOOT");
        EXPECT_NE(output.find(command.expected), std::string::npos) << command.line << "\n" << output;
    }

    // The journal is read only after every command has come back, so it holds all of them.
    const auto journal = Receiver().JournalLines();
    EXPECT_TRUE(Contains(journal, "negotiation: WILL TERMINAL-TYPE"));
    EXPECT_TRUE(Contains(journal, "negotiation: TERMINAL-TYPE IS NVT"));
    EXPECT_TRUE(Contains(journal, "telnet: PS1=MBOOT;echo hi"));
    EXPECT_TRUE(Contains(journal, "telnet: sed -n 2p /proc/bus/dbox | cut -c8-"));
    EXPECT_FALSE(Contains(journal, "telnet: dreambox")) << "the login dialogue is not a command line";
}

TEST_F(Boxsim, WrongUserOrPasswordGetsLoginIncorrectAndANewPrompt)
{
    StartReceiver("127.0.0.62");
    CRawTelnet client("127.0.0.62");
    ASSERT_TRUE(client.Connected());
    const struct {
        const char* user;
        const char* password;
    } failures[] = {{"root", "wrong"}, {"admin", "dreambox"}};
    // Only the first prompt is read here. Each failed attempt's answer ends with a fresh "login:
    // ", which the loop's own read takes in.
    client.ReadUntil("login: ");
    for (const auto& failure : failures) {
        client.Type(failure.user);
        client.ReadUntil("Password: ");
        // The clock starts before the password is typed, so the roughly 2 ms per typed byte also
        // counts towards the 900 ms.
        const auto typed = std::chrono::steady_clock::now();
        client.Type(failure.password);
        const std::string answer = client.ReadUntil("login: ");
        EXPECT_EQ(answer, "\r\nLogin incorrect\r\ndm7000 login: ") << failure.user;
        EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(900))
            << "a wrong password costs a pause";
    }
    client.Type("root");
    client.ReadUntil("Password: ");
    client.Type("dreambox");
    EXPECT_NE(client.ReadUntil("commands.").find("Enter 'help'"), std::string::npos)
        << "the third attempt may still succeed";

    // A second connection keeps its own count of failures. Each later pass through the loop reads
    // the previous attempt's "Login incorrect" together with the new prompt, so only the third
    // answer is left for the read below.
    CRawTelnet stubborn("127.0.0.62");
    for (int attempt = 0; attempt < 3; ++attempt) {
        stubborn.ReadUntil("login: ");
        stubborn.Type("root");
        stubborn.ReadUntil("Password: ");
        stubborn.Type("wrong");
    }
    EXPECT_NE(stubborn.ReadUntil("Login incorrect").find("Login incorrect"), std::string::npos);
    // The extra read lets recv return 0, which is what sets Closed().
    stubborn.ReadFor(500);
    EXPECT_TRUE(stubborn.Closed()) << "three failures end the connection";
}

TEST_F(Boxsim, SessionsShareTheReceiverAndAHostRebootNeverHappens)
{
    StartReceiver("127.0.0.63");
    {
        CRawTelnet first("127.0.0.63");
        first.LogIn("dreambox");
        first.Type("PS1=MBOOT;cat /proc/1/comm; echo $$");
        const std::string output = first.ReadUntil("\nMBOOT");
        // Going on past this point would run a real reboot, so the test stops unless the shell's
        // PID 1 is boxsim's init.
        ASSERT_NE(output.find("\r\nboxsim-init\r\n"), std::string::npos)
            << "PID 1 of the shell is not boxsim's init; not going on to the reboot\n" << output;
        first.Type("touch /var/etc/.dont_restart_enigma; killall enigma");
        first.ReadUntil("\nMBOOT");
    }
    CRawTelnet second("127.0.0.63");
    second.LogIn("dreambox");
    second.Type("PS1=MBOOT;sleep 1; pidof enigma || echo no-enigma");
    EXPECT_NE(second.ReadUntil("\nMBOOT").find("no-enigma"), std::string::npos)
        << "an enigma killed in one session stays dead in the next";

    // The buffers start zeroed and gethostname is given one byte less than their size, so the
    // strings stay terminated even if a name is truncated.
    char hostBefore[256] = {};
    gethostname(hostBefore, sizeof hostBefore - 1);
    second.Type("hostname intruder; ifconfig lo down; echo done");
    second.ReadUntil("done\r\nMBOOT");
    char hostAfter[256] = {};
    gethostname(hostAfter, sizeof hostAfter - 1);
    EXPECT_STREQ(hostAfter, hostBefore) << "the host's name is not the receiver's to change";
    // A new connection from the host to the same loopback address shows that "ifconfig lo down"
    // did not reach the host's loopback.
    CRawTelnet stillReachable("127.0.0.63");
    EXPECT_NE(stillReachable.ReadUntil("login: ").find("login: "), std::string::npos)
        << "the host's loopback stays up";

    // The root's reboot is a stub; the real one (a busybox of the host's, copied in) must
    // end only the receiver's PID namespace, which boots again.
    fs::create_directories(Receiver().Root() + "/tmp/host");
    fs::copy_file("/bin/busybox", Receiver().Root() + "/tmp/host/busybox");
    second.Type("/tmp/host/busybox reboot -f");
    // Three seconds of reading give the connection time to close as the namespace ends.
    second.ReadFor(3000);
    EXPECT_TRUE(second.Closed()) << "the receiver went down with its namespace";

    // Polls the log for up to 5 s (50 × 100 ms). The test goes on even if the message never shows,
    // and the third login then decides.
    for (int waited = 0; waited < 50 && Receiver().Log().find("booting again") == std::string::npos; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CRawTelnet third("127.0.0.63");
    ASSERT_NE(third.LogIn("dreambox").find("commands."), std::string::npos) << "it came back";
    third.Type("PS1=MBOOT;cat /proc/1/comm");
    EXPECT_NE(third.ReadUntil("\nMBOOT").find("boxsim-init"), std::string::npos);
    // Signal 0 only checks that the boxsim process still exists.
    EXPECT_EQ(kill(Receiver().Pid(), 0), 0) << "boxsim itself lives on";
}

// Every line is harmless should a guard ever fail: the clock is set to the time it shows,
// the swappiness written back unchanged, the swap file switched off at once.
TEST_F(Boxsim, RootShellKeepsItsToolsButCannotReachTheHost)
{
    StartReceiver("127.0.0.66");
    CRawTelnet client("127.0.0.66");
    ASSERT_NE(client.LogIn("dreambox").find("commands."), std::string::npos);
    client.Type("PS1=MBOOT; echo ready");
    client.ReadUntil("ready\r\nMBOOT");
    // Each command's output is read up to the next prompt, and the expectations below only search
    // within it.
    const auto run = [&](const std::string& line) {
        client.Type(line);
        return client.ReadUntil("\nMBOOT");
    };

    std::time_t now = std::time(nullptr);
    // tm_year counts years since 1900. Comparing it after the refusals catches a changed host
    // clock only when the year moves.
    const int hostYear = std::localtime(&now)->tm_year;
    // The mask is written as 16 zero-padded hex digits, the layout of the CapBnd line in
    // /proc/<pid>/status; 32 bytes hold that and the terminator.
    char capabilities[32];
    std::snprintf(capabilities, sizeof capabilities, "%016llx",
                  static_cast<unsigned long long>(boxsim::ReceiverCapabilities()));
    const struct {
        const char* line;
        std::string expected;
    } refusals[] = {
        {"date -s \"$(date '+%Y-%m-%d %H:%M:%S')\"", "can't set date: Operation not permitted"},
        {"mknod /tmp/sda b 8 0", "Operation not permitted"},
        {"mount -t proc proc /mnt || echo refused", "\r\nrefused\r\n"},
        {"cat /proc/sys/vm/swappiness > /tmp/sw && cat /tmp/sw > /proc/sys/vm/swappiness", "Read-only file system"},
        // some kernels have no sysrq-trigger; where there is one it must be read-only
        {"{ [ ! -e /proc/sysrq-trigger ] || grep -q '^proc /proc/sysrq-trigger proc ro,' /proc/mounts; } &&"
         " echo shielded",
         "\r\nshielded\r\n"},
        {"grep ' /proc/sys ' /proc/mounts", "/proc/sys proc ro,"},
        {"grep ' /proc/bus ' /proc/mounts", "/proc/bus tmpfs ro,"},
        {"echo 'Model: 9' >> /proc/bus/dbox", "Read-only file system"},
        // a kernel built without modules refuses every insmod; any other must answer EPERM
        {"head -c 4096 /dev/zero > /tmp/x.ko; insmod /tmp/x.ko 2>&1 | grep -e 'not permitted' -e 'not support' && "
         "echo refused",
         "\r\nrefused\r\n"},
        // busybox's own swapon, kept under another name behind the receiver's swapon stub
        {"dd if=/dev/zero of=/tmp/swap bs=4k count=16 2>/dev/null; mkswap /tmp/swap >/dev/null;"
         " busybox swapo~ /tmp/swap && busybox swapof_ /tmp/swap",
         "Operation not permitted"},
        // init is a process of the host's tree: its root and files stay closed to the shell
        {"ls /proc/1/root/ /proc/1/fd/ >/dev/null || echo refused", "\r\nrefused\r\n"},
        // the rights of what init started, too
        {"set -- $(pidof enigma); grep CapBnd /proc/$1/status", std::string("CapBnd:\t") + capabilities},
    };
    for (const auto& refusal : refusals) {
        const std::string output = run(refusal.line);
        EXPECT_NE(output.find(refusal.expected), std::string::npos) << refusal.line << "\n" << output;
    }
    // The clock is read again only after every refusal has run.
    now = std::time(nullptr);
    EXPECT_EQ(std::localtime(&now)->tm_year, hostYear) << "the host's clock";

    // These commands must still succeed inside the receiver, so the refusals above stay narrow.
    const struct {
        const char* line;
        const char* expected;
    } stillWorking[] = {
        {"ps | grep -c '[/]bin/enigma'", "\r\n1\r\n"},
        {"free | grep -c Mem:", "\r\n1\r\n"},
        {"mount | grep -c '^proc on /proc type proc'", "\r\n1\r\n"},
        {"umount /mmc && mount /dev/scsi/host0/bus0/target0/lun0/disc /mmc && ls /mmc", "\r\nlost+found\r\n"},
        {"ifconfig lo down && ifconfig lo up && echo network-ok", "\r\nnetwork-ok\r\n"},
        {"touch /var/etc/.dont_restart_enigma; killall enigma && sleep 1; pidof enigma || echo stopped",
         "\r\nstopped\r\n"},
    };
    for (const auto& command : stillWorking) {
        const std::string output = run(command.line);
        EXPECT_NE(output.find(command.expected), std::string::npos) << command.line << "\n" << output;
    }
}

TEST_F(Boxsim, StopsCleanlyWithEveryChildGone)
{
    StartReceiver("127.0.0.64");
    CRawTelnet client("127.0.0.64");
    client.LogIn("dreambox");
    // The background sleep becomes a child of the shell, and so a grandchild of boxsim.
    client.Type("sleep 600 &");
    // The 300 ms read gives the shell time to start the sleep before /proc is scanned.
    client.ReadFor(300);
    const pid_t pid = Receiver().Pid();
    std::vector<pid_t> children = ChildrenOf(pid);
    ASSERT_GE(children.size(), 2u) << "init and the shell";
    // Collects boxsim's children and their children; processes deeper down are not followed.
    std::vector<pid_t> all = children;
    for (const pid_t child : children)
        for (const pid_t grandchild : ChildrenOf(child))
            all.push_back(grandchild);

    // Stop() returns 0 only when boxsim exits normally with status 0 within its 5 s grace period.
    EXPECT_EQ(Receiver().Stop(), 0);
    for (const pid_t process : all)
        EXPECT_NE(kill(process, 0), 0) << "process " << process << " outlived boxsim";
    EXPECT_FALSE(fs::exists(Receiver().ReadyFile()));
    // The test process's own mountinfo must not name the receiver's root anywhere.
    EXPECT_EQ(ReadFile("/proc/self/mountinfo").find(Receiver().Root()), std::string::npos)
        << "nothing of the receiver is mounted on the host";
    // Reading until recv returns 0 lets the client see the closed connection.
    client.ReadFor(200);
    EXPECT_TRUE(client.Closed());
}

TEST_F(Boxsim, RefusesToRunOnTheHostsRoot)
{
    // Runs the binary directly, without building a root, and expects the refusal before anything
    // else happens.
    const CommandResult result = RunCommand(std::string(BOXSIM_BINARY) + " --root / --address 127.0.0.65");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("--root must be a directory other than /"), std::string::npos) << result.output;
}
