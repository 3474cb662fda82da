#pragma once
// boxdeck-cli run as a user would: in a folder of the test's own, with the environment the
// test gives (HOME and XDG_CONFIG_HOME inside that folder, so the machine's own settings
// never count), its two streams kept apart; or on a pseudo-terminal that the test answers.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace boxdeck::testing {

struct CliRun {
    int status = -1;     // exit status; -1 when it did not end in time
    std::string out;     // standard output
    std::string err;     // standard error
    std::string terminal;   // what showed on the pseudo-terminal (both streams)
};

using Environment = std::map<std::string, std::string>;

// Runs boxdeck-cli with `args` in `folder`, standard input from /dev/null.
CliRun RunCli(const std::filesystem::path& folder, const std::vector<std::string>& args, const Environment& env);

// Runs boxdeck-cli on a pseudo-terminal (standard input, output and error); each time the
// terminal shows a prompt's text, the answer after it is typed (a line end included when
// the answer has one).
struct PromptAnswer {
    std::string prompt;
    std::string answer;
};
CliRun RunCliOnTerminal(const std::filesystem::path& folder, const std::vector<std::string>& args,
                        const Environment& env, const std::vector<PromptAnswer>& answers);

// The first line of a text, without its line end.
std::string FirstLine(const std::string& text);

}  // namespace boxdeck::testing
