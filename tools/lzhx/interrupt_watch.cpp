#include "tools/lzhx/interrupt_watch.h"

#include <unistd.h>

namespace {

// The one state a signal handler may touch: which signal came, 0 for none.
volatile sig_atomic_t g_signal = 0;

extern "C" void NoteSignal(int signal) {
    // A SIGPIPE is lzhx's own write to a reader that has gone (`| head`),
    // and every write after it raises one more: it ends the run as the
    // first signal does, and never counts as the user's second.
    if (signal == SIGPIPE) {
        if (g_signal == 0) g_signal = signal;
        return;
    }
    if (g_signal != 0) {
        // A second signal: the user does not wait for the cleanup.
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    g_signal = signal;
}

}  // namespace

const int CInterruptWatch::kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// No SA_RESTART: a read or write under way returns early, and the file
// calls go on with it as with any short transfer. A signal that was
// ignored when lzhx started (nohup, a background job) stays ignored.
CInterruptWatch::CInterruptWatch() {
    g_signal = 0;
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) {
        sigaction(kSignals[i], &action, &m_saved[i]);
        if (m_saved[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &m_saved[i], nullptr);
    }
}

CInterruptWatch::~CInterruptWatch() {
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &m_saved[i], nullptr);
}

bool CInterruptWatch::Pending() const { return g_signal != 0; }

void CInterruptWatch::EndAsSignalled() {
    const int signal = g_signal;
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // only if the signal did not end the process
}
