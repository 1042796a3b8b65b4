/*
 * Keeps a fixed table of guarded paths and one child process id in atomics that a single signal
 * handler reads. RemoveOnSignal claims a free table slot and PassSignalsToChild stores the child;
 * each then takes a reference on one shared, mutex-guarded handler count. The first reference
 * installs removeAndEnd on every ending signal still at its default action, and the last one
 * restores the default on just those signals. The handler removes each listed path, forwards the
 * signal to the child and raises it again with the default action.
 */
#include "fileio/signal_cleanup.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

namespace valdenta {

namespace {

// Each slot points into a guard's own path_ string, and nullptr marks a free slot; atomics let the
// handler read the slots without a lock.
std::array<std::atomic<const char*>, RemoveOnSignal::kMaxGuarded> gPaths{};
std::atomic<pid_t> gChild{0};

/// The signals whose default action ends the process.
std::vector<int> endingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGSEGV,   SIGUSR1, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
    // Real-time signals also end the process by default, but their range is known only at run
    // time.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    return signals;
}

extern "C" void removeAndEnd(int signal) {
    for (auto& path : gPaths) {
        // On Linux, unlink fails with EISDIR for a folder, and rmdir then removes it only if it is
        // empty.
        if (const char* p = path.load(); p != nullptr && ::unlink(p) != 0 && errno == EISDIR) {
            ::rmdir(p);  // a folder of one's own, such as a private runtime folder
        }
    }
    // Zero means no child is registered.
    if (const pid_t child = gChild.load(); child > 0) ::kill(child, signal);
    // Ends the process as the signal would have once the handler returns.
    struct sigaction standard {};
    // Resetting to the default before raise() keeps the raised signal from entering this handler
    // again.
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

/// Installs the handler while at least one path is guarded.
class Handlers {
public:
    void acquire() {
        std::lock_guard lock(mutex_);
        // Only the first user installs the handler; later users just add to the count.
        if (users_++ > 0) return;
        installed_.clear();
        for (const int s : endingSignals()) {
            struct sigaction previous {};
            // Ignored or already handled signals keep the program's own choice, and only signals
            // actually changed are recorded for release().
            if (::sigaction(s, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
                (previous.sa_flags & SA_SIGINFO) != 0) {
                continue;  // ignored, or the program's own handler
            }
            struct sigaction action {};
            action.sa_handler = removeAndEnd;
            // Blocks every signal while the handler runs, so a second signal cannot interrupt the
            // removal loop.
            sigfillset(&action.sa_mask);
            if (::sigaction(s, &action, nullptr) == 0) installed_.push_back(s);
        }
    }
    void release() {
        std::lock_guard lock(mutex_);
        // The default is restored only when the last user leaves, and only on the signals
        // acquire() changed.
        if (--users_ > 0) return;
        for (const int s : installed_) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            ::sigaction(s, &standard, nullptr);
        }
        installed_.clear();
    }

private:
    std::mutex mutex_;
    int users_ = 0;
    std::vector<int> installed_;
};

Handlers gHandlers;

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& path) : path_(path) {
    for (int i = 0; i < kMaxGuarded; ++i) {
        const char* expected = nullptr;
        // Claims the first free slot atomically; when all kMaxGuarded slots are taken, slot_ stays
        // −1 and the guard neither registers nor acquires.
        if (gPaths[static_cast<std::size_t>(i)].compare_exchange_strong(expected, path_.c_str())) {
            slot_ = i;
            break;
        }
    }
    if (slot_ >= 0) gHandlers.acquire();
}

RemoveOnSignal::~RemoveOnSignal() {
    if (slot_ < 0) return;
    // The slot is cleared before path_ is destroyed, so the handler never reads a freed string.
    gPaths[static_cast<std::size_t>(slot_)].store(nullptr);
    gHandlers.release();
}

PassSignalsToChild::PassSignalsToChild(pid_t child) {
    // A second PassSignalsToChild overwrites this child, and either destructor clears it.
    gChild.store(child);
    gHandlers.acquire();
}

PassSignalsToChild::~PassSignalsToChild() {
    gChild.store(0);
    gHandlers.release();
}

}  // namespace valdenta
