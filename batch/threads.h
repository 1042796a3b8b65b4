#pragma once
// The threads of a batch run.

#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "formulas/errors.h"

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
            error_ = std::make_exception_ptr(
                MessageError({N_("cannot start a thread: {0}"), {e.what()}}));
            return false;
        }
    }
    std::exception_ptr error() const noexcept { return error_; }

private:
    std::vector<std::thread> threads_;
    std::exception_ptr error_;
};

}  // namespace valdenta::batch
