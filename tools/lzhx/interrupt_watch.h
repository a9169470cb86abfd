// SIGINT, SIGTERM, SIGHUP and SIGPIPE while x or e writes members. A
// signal is only noted here, so that the run can end its member the
// engine's way (Abort removes the temporary file) before the tool ends as
// the signal would have ended it; a second signal ends it at once (a
// SIGPIPE, which lzhx's own output raises, is never a second signal). Outside
// a watch the signals keep their default action: nothing is half written
// then (the catalogue and the folder are read or made in place).
#ifndef TOOLS_LZHX_INTERRUPT_WATCH_H
#define TOOLS_LZHX_INTERRUPT_WATCH_H

#include <csignal>

class CInterruptWatch {
public:
    CInterruptWatch();
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    // A signal came.
    bool Pending() const;
    // Ends the process by the signal that came, as its default action does.
    [[noreturn]] void EndAsSignalled();

private:
    static const int kSignals[4];
    struct sigaction m_saved[4];
};

#endif
