/*
 * Runs the CLI binary as a child process for tests in one of two ways: with standard output and
 * error sent to two files in the test folder and standard input from /dev/null, or on a
 * pseudo-terminal whose output is scanned for prompts that get typed answers. Both ways fork, and
 * the child goes through ExecCli, which changes into the folder, applies the test's environment
 * and execs BOXDECK_CLI. The parent then collects the status with WaitFor, which bounds every run
 * by kLimit and kills a child that runs past it.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace boxdeck::testing {
namespace {

// Shared by WaitFor and the terminal read loop, so a terminal run can take up to about twice this:
// the loop stops at the limit, then WaitFor allows a fresh one.
constexpr auto kLimit = std::chrono::seconds(20);

// Runs only in the forked child. Exit 126 marks a failed chdir and 127 a failed exec, so a test
// sees those codes instead of the CLI's own.
[[noreturn]] void ExecCli(const std::filesystem::path& folder, const std::vector<std::string>& args,
                          const Environment& env)
{
    // The directory changes first so relative paths in `args` resolve inside the test folder.
    if (::chdir(folder.c_str()) != 0)
        ::_exit(126);
    ::unsetenv("BOXDECK_PASSWORD");   // only the test's own environment counts
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    // The const_cast is needed because execv takes char* const[]; the pointers refer into `args`,
    // which is alive until execv replaces the process.
    std::vector<char*> argv{const_cast<char*>(BOXDECK_CLI)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execv needs argv to end with a null pointer.
    argv.push_back(nullptr);
    ::execv(BOXDECK_CLI, argv.data());
    ::_exit(127);
}

// The exit status, or -1 (after killing it) when it runs past the limit.
int WaitFor(pid_t pid)
{
    // waitpid with WNOHANG returns 0 while the child still runs, so the deadline is checked about
    // every 10 ms.
    const auto end = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The blocking waitpid after SIGKILL reaps the child, so no zombie is left behind.
            return -1;
        }
        ::usleep(10000);
    }
    // A child ended by a signal also gives -1, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::filesystem::path& file)
{
    // Binary mode keeps the bytes as written; a missing file leaves the stream failed and gives an
    // empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::string FirstLine(const std::string& text)
{
    // find returns npos when there is no newline, and substr(0, npos) takes the whole text. A CRLF
    // end is trimmed too, so "ok\r\nmore" gives "ok".
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

CliRun RunCli(const std::filesystem::path& folder, const std::vector<std::string>& args, const Environment& env)
{
    // Both files sit in the folder the CLI runs in and are removed after reading; O_TRUNC empties
    // them again on every run.
    const std::filesystem::path outFile = folder / ".cli-out", errFile = folder / ".cli-err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed open or dup2 ends the child with 126, the same code ExecCli uses when chdir
        // fails.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ExecCli(folder, args, env);
    }
    CliRun run;
    // The wait comes before the reads so the files hold everything the CLI wrote.
    run.status = WaitFor(pid);
    run.out = ReadAll(outFile);
    run.err = ReadAll(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

CliRun RunCliOnTerminal(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        const Environment& env, const std::vector<PromptAnswer>& answers)
{
    int master = -1;
    // forkpty makes the pseudo-terminal the child's controlling terminal for all three streams, so
    // both output streams arrive interleaved on `master`.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0)
        ExecCli(folder, args, env);
    CliRun run;
    // `next` is the answer due next. `searchFrom` starts after the last matched prompt, so two
    // answers for the same prompt text need that text to appear twice.
    std::size_t next = 0, searchFrom = 0;
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{master, POLLIN, 0};
        // The 50 ms timeout lets the answers and the deadline be checked even while the program
        // prints nothing.
        if (::poll(&ready, 1, 50) > 0) {
            char buffer[512];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;   // the program closed its terminal
            run.terminal.append(buffer, static_cast<std::size_t>(got));
        }
        // Answers go strictly in order, at most one per pass of the loop.
        if (next < answers.size()) {
            const std::size_t at = run.terminal.find(answers[next].prompt, searchFrom);
            if (at != std::string::npos) {
                searchFrom = at + answers[next].prompt.size();
                const std::string& answer = answers[next++].answer;
                if (::write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                    break;
            }
        }
    }
    // The loop also ends at the deadline; WaitFor then kills the program if it still runs past its
    // own limit.
    run.status = WaitFor(pid);
    ::close(master);
    return run;
}

}  // namespace boxdeck::testing
