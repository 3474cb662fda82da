#pragma once
// boxdeck-cli's commands: parse the command line, build the desk from "Boxdeck.ini" and
// "model.ini", run one flow, map its end to an exit status.
#include <cstdio>

namespace boxdeck {

inline constexpr int kExitSuccess = 0;   // the flow reached its success end
inline constexpr int kExitFailed = 1;    // it failed or was refused
inline constexpr int kExitUsage = 2;     // the command line was wrong
inline constexpr int kExitStopped = 130; // Ctrl-C (or SIGTERM, SIGHUP) stopped it cleanly

int RunCli(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace boxdeck
