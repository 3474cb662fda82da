/*
 * Installs one handler that only requests a stop for SIGINT, SIGTERM and SIGHUP, saving each
 * previous action into its own member so the destructor can put it back.
 */
#include "cli/stop_signals.h"

#include "app/stop_request.h"

namespace boxdeck {
namespace {

extern "C" void OnStopSignal(int) { RequestStop(); }

}  // namespace

CStopOnSignals::CStopOnSignals()
{
    // Cleared before the handler is installed, so a signal that arrives once it is in place is
    // never wiped out.
    ClearStopRequest();
    // With sa_flags left zero there is no SA_RESTART, so a blocking call interrupted by one of
    // these signals fails with EINTR.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
    sigaction(SIGHUP, &action, &m_oldHup);
}

CStopOnSignals::~CStopOnSignals()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    sigaction(SIGHUP, &m_oldHup, nullptr);
}

}  // namespace boxdeck
