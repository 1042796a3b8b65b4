#pragma once
// The threads of a batch run.

#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace valdenta::batch {

/// The threads of a run, joined when it ends.
class Threads {
public:
    Threads() = default;
    ~Threads() {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    /// Whether the thread started; if not, error() says why (a process limit).
    template <class Work>
    bool start(Work work) {
        try {
            threads_.emplace_back(std::move(work));
            return true;
        } catch (const std::system_error& e) {
            error_ = std::string("cannot start a thread: ") + e.what();
            return false;
        }
    }
    const std::string& error() const noexcept { return error_; }

private:
    std::vector<std::thread> threads_;
    std::string error_;
};

}  // namespace valdenta::batch
