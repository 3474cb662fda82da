/*
 * Removes files from a receiver over a fresh telnet login, after checking that every path is one
 * of the program's plain absolute paths. It types one shell line that removes them all and then
 * names any that still exist, and it collects those names from the output. It then logs either the
 * removed list, or what is left and why.
 */
#include "receiver/leftover_files.h"

#include <algorithm>

#include "app/safe_text.h"

namespace boxdeck {

namespace {

// Our own paths are plain: absolute, of letters, digits and "._-/*" only, so the line
// typed below means nothing but their removal.
bool IsPlainPath(const std::string& path)
{
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-' || c == '/' || c == '*';
    };
    return path.size() > 1 && path.front() == '/' && std::all_of(path.begin(), path.end(), plain) &&
           path.find("..") == std::string::npos;
}

std::string Joined(const std::vector<std::string>& paths)
{
    std::string joined;
    for (const std::string& path : paths)
        joined += (joined.empty() ? "" : " ") + path;
    return joined;
}

}  // namespace

int RemoveReceiverFiles(CTelnetSession& session, const std::vector<std::string>& paths)
{
    const std::string list = Joined(paths);
    // An empty list is refused too, and nothing is sent.
    if (paths.empty() || !std::all_of(paths.begin(), paths.end(), IsPlainPath)) {
        session.Log("Error: not removed from the receiver " + session.Host() + ", not a path of ours: " +
                    EscapeControlBytes(list));
        return kTelnetFailed;
    }
    const auto couldNot = [&](const std::string& why) {
        session.Log("Error: could not remove " + list + " from the receiver " + session.Host() + " (" + why + ")");
    };
    if (const int result = session.Login(); result != 0) {
        couldNot(TelnetFailureReason(result));
        return result;
    }
    session.SetStep("clean-up");
    // what is still there afterwards is named on a line of its own
    const std::string line =
        "PS1=MBOOT;rm -f " + list + ";for f in " + list + ";do [ -e $f ]&&echo \">left $f\";done";
    std::vector<std::string> left;
    const int received = session.RunLine(line, "MBOOT", 20, [&](std::string_view output) {
        if (output.starts_with(">left "))
            left.emplace_back(output.substr(6));
        return false;
    });
    // Closed before any result is checked, so every path past the login closes the session.
    session.Close();
    if (received != 0) {
        couldNot(TelnetFailureReason(received));
        return received;
    }
    if (!left.empty()) {
        couldNot(EscapeControlBytes(Joined(left)) + " still there");
        return kTelnetFailed;
    }
    session.Log("# Removed from the receiver: " + list);
    return kTelnetOk;
}

}  // namespace boxdeck
