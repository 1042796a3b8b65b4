#pragma once
// Removing a temporary file when a signal ends the process.

#include <string>

namespace valdenta {

/// While it lives, every catchable signal that would end the process (SIGINT,
/// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, ...) first
/// removes `path` and then ends the process as it would have.  Signals that
/// are ignored or have a handler of the program's own are left alone.  Up to
/// kMaxGuarded paths can be guarded at once; beyond that a guard does nothing.
class RemoveOnSignal {
public:
    static constexpr int kMaxGuarded = 8;

    explicit RemoveOnSignal(const std::string& path);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

private:
    std::string path_;  ///< kept alive for the handler
    int slot_ = -1;
};

}  // namespace valdenta
