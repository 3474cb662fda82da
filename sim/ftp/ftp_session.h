#pragma once
// One FTP control connection: reads command lines, dispatches them through a table of
// handlers (each returns its reply) and moves files over data connections.
#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

#include "ftp/ftp_root.h"
#include "ftp/ftp_server.h"
#include "common/unique_fd.h"

namespace boxsim {
class CJournal;
}

namespace boxsim::ftp {

struct SSessionContext {
    const CFtpRoot& root;
    const FtpConfig& config;
    CJournal& journal;
    int stopFd;  // readable once the server stops
};

class CFtpSession {
public:
    CFtpSession(CUniqueFd control, const SSessionContext& context);
    // Serves the connection until QUIT, the peer leaves, it stays idle too long or the
    // server stops.
    void Run();

private:
    using Handler = std::string (CFtpSession::*)(const std::string& argument);
    struct SCommand {
        std::string_view verb;
        Handler handler;
        bool needsLogin;
    };
    static const SCommand kCommands[];

    std::optional<std::string> ReadLine();
    bool Reply(std::string_view text);
    std::string Dispatch(const std::string& line);
    std::optional<std::string> Resolve(const std::string& argument) const;
    CUniqueFd OpenDataConnection();
    bool SendOverData(CUniqueFd& data, const std::string& text);

    std::string User(const std::string& argument);
    std::string Pass(const std::string& argument);
    std::string Syst(const std::string& argument);
    std::string Pwd(const std::string& argument);
    std::string Cwd(const std::string& argument);
    std::string Cdup(const std::string& argument);
    std::string Type(const std::string& argument);
    std::string Port(const std::string& argument);
    std::string Pasv(const std::string& argument);
    std::string Retr(const std::string& argument);
    std::string Stor(const std::string& argument);
    std::string Size(const std::string& argument);
    std::string List(const std::string& argument);
    std::string Nlst(const std::string& argument);
    std::string Dele(const std::string& argument);
    std::string Mkd(const std::string& argument);
    std::string Rmd(const std::string& argument);
    std::string Noop(const std::string& argument);
    std::string Quit(const std::string& argument);

    std::optional<std::string> OpenTransferFile(std::string_view verb, const std::string& argument, int flags,
                                                CUniqueFd& file, std::string& path);
    std::string Listing(const std::string& argument, bool names);
    std::string ChangeTree(const std::string& argument, int (CFtpRoot::*change)(const std::string&) const,
                           const std::string& done);

    CUniqueFd m_control;
    SSessionContext m_context;
    std::string m_pending;  // received bytes not yet making a whole line
    std::string m_user;
    bool m_loggedIn = false;
    bool m_quit = false;
    std::string m_cwd = "/";
    std::optional<sockaddr_in> m_activeTarget;  // from PORT
    CUniqueFd m_passiveListener;                // from PASV
};

}  // namespace boxsim::ftp
