#pragma once
// Removing a temporary file when a signal ends the process.

#include <sys/types.h>

#include <string>

namespace valdenta {

/// While it lives, every catchable signal that would end the process (SIGINT,
/// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, ...) first
/// removes `path` (a file, or a folder if empty) and then ends the process as
/// it would have.  Signals that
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

/// While it lives, a signal that ends the process (the same ones, handled
/// the same way) is first passed on to the child process `child`, so that a
/// helper program does not go on alone.  One child at a time.
class PassSignalsToChild {
public:
    explicit PassSignalsToChild(pid_t child);
    ~PassSignalsToChild();
    PassSignalsToChild(const PassSignalsToChild&) = delete;
    PassSignalsToChild& operator=(const PassSignalsToChild&) = delete;
};

}  // namespace valdenta
