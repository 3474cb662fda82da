// boxsim: an emulated receiver on one IPv4 address: a telnet server with a real busybox
// shell in the receiver's own namespaces, and an FTP server, both on the same root.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/credentials.h"
#include "common/journal.h"
#include "common/model_file.h"
#include "common/options.h"
#include "faults/fault_script.h"
#include "faults/tmp_size.h"
#include "ftp/ftp_server.h"
#include "shell/receiver_namespaces.h"
#include "telnet/telnet_server.h"

namespace fs = std::filesystem;
using namespace boxsim;

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "boxsim: %s\n", message.c_str());
    return 1;
}

// The root as an absolute path; never the host's own "/" (its reboot is the real one).
bool ResolveRoot(BoxsimOptions& options, std::string& error)
{
    std::error_code code;
    const fs::path root = fs::canonical(options.rootDir, code);
    if (code || root == root.root_path()) {
        error = "--root must be a directory other than /";
        return false;
    }
    options.rootDir = root.string();
    return true;
}

bool PrepareRoot(const BoxsimOptions& options, std::string& error)
{
    if (options.password && !SetRootPassword(options.rootDir, *options.password)) {
        error = "cannot write root's password into " + options.rootDir + "/etc/shadow";
        return false;
    }
    if (options.model && !WriteModelNumber(options.rootDir, *options.model)) {
        error = "cannot write the model number into " + options.rootDir + "/.boxsim/dbox";
        return false;
    }
    return true;
}

// The password stays out of "ps", on the host and in the receiver (whose init is a copy
// of this process).
void HidePasswordArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        char* value = nullptr;
        if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc)
            value = argv[i + 1];
        else if (std::strncmp(argv[i], "--password=", 11) == 0)
            value = argv[i] + 11;
        if (value)
            std::memset(value, '*', std::strlen(value));
    }
}

sigset_t EndSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// Until SIGTERM, SIGINT or SIGHUP; meanwhile a receiver rebooted from its shell boots again.
void ServeUntilSignalled(CReceiverNamespaces& receiver, const sigset_t& signals)
{
    const timespec tick{0, 200 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&signals, nullptr, &tick) > 0)
            return;
        receiver.RebootIfEnded();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    BoxsimOptions options;
    std::string message;
    switch (ParseOptions(argc, argv, options, message)) {
    case ParseResult::Help:
        std::fputs(message.c_str(), stdout);
        return 0;
    case ParseResult::Error:
        std::fputs(message.c_str(), stderr);
        return 2;
    case ParseResult::Run:
        break;
    }
    HidePasswordArgument(argc, argv);
    if (geteuid() != 0)
        return Fail("needs root: the receiver's shell runs chrooted in namespaces of its own");
    std::string error;
    FaultScript faults;
    if (!ResolveRoot(options, error) || !PrepareRoot(options, error) ||
        (!options.faultsFile.empty() && !LoadFaultScript(options.faultsFile, faults, error)))
        return Fail(error);

    // namespaces first: the mount namespace can only be left while boxsim has one thread
    if (!CReceiverNamespaces::EnterPrivateMountNamespace(error))
        return Fail(error);
    if (!ApplyStorageFaults(options.rootDir, faults.storage, error) ||
        (faults.tmpKib && !ApplyTmpSize(options.rootDir, *faults.tmpKib, error)))
        return Fail(error);
    CReceiverNamespaces receiver(options.rootDir, options.hostname);
    if (!receiver.Boot(error))
        return Fail(error);
    const sigset_t signals = EndSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread inherits the mask

    CJournal journal(options.journalFile);
    CTelnetServer telnet({options.address, options.telnetPort, options.hostname, options.rootDir, faults.telnet},
                         journal, receiver);
    CFtpServer ftp({options.address, options.ftpPort, options.rootDir, faults.ftp}, journal);
    if (!telnet.Start(error) || !ftp.Start(error))
        return Fail(error);
    if (!options.readyFile.empty()) {  // whole or not at all: a waiting test may read it at once
        std::ofstream(options.readyFile + ".part") << getpid() << '\n';
        std::error_code ignored;
        fs::rename(options.readyFile + ".part", options.readyFile, ignored);
    }
    std::fprintf(stderr, "boxsim: receiver %s up on %s (telnet %d, ftp %d), root %s\n", options.hostname.c_str(),
                 options.address.c_str(), telnet.Port(), ftp.Port(), options.rootDir.c_str());

    ServeUntilSignalled(receiver, signals);

    telnet.Stop();
    ftp.Stop();
    receiver.Shutdown();
    std::error_code ignored;
    if (!options.readyFile.empty())
        fs::remove(options.readyFile, ignored);
    std::fprintf(stderr, "boxsim: receiver %s stopped\n", options.hostname.c_str());
    return 0;
}
