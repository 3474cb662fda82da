#include "ftp/ftp_server.h"

#include "common/journal.h"

namespace boxsim {

class CFtpServer::CImpl {
public:
    CImpl(FtpConfig config, CJournal& journal) : m_config(std::move(config)), m_journal(journal) {}
    FtpConfig m_config;
    CJournal& m_journal;
};

CFtpServer::CFtpServer(FtpConfig config, CJournal& journal)
    : m_impl(std::make_unique<CImpl>(std::move(config), journal)) {}
CFtpServer::~CFtpServer() { Stop(); }
bool CFtpServer::Start(std::string& error) {
    error = "FTP server not built yet";
    return false;
}
void CFtpServer::Stop() {}
int CFtpServer::Port() const { return m_impl->m_config.port; }

}  // namespace boxsim
