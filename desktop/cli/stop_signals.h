#pragma once
// While one lives, SIGINT, SIGTERM and SIGHUP do not end boxdeck-cli: they request a
// stop (app/stop_request.h), which the running flows take at their safe points. The old
// handlers come back when it ends.
#include <csignal>

namespace boxdeck {

class CStopOnSignals {
public:
    CStopOnSignals();
    ~CStopOnSignals();
    CStopOnSignals(const CStopOnSignals&) = delete;
    CStopOnSignals& operator=(const CStopOnSignals&) = delete;

private:
    struct sigaction m_oldInt {}, m_oldTerm {}, m_oldHup {};
};

}  // namespace boxdeck
