#pragma once
// The ordered queue of a batch run: blocks of records go from the reader to
// the workers and come out to the writer in input order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "csv/rows.h"

namespace valdenta::batch {

/// About the memory that `block` takes: its input, its output, the index of
/// its cells.
std::size_t footprint(const RowBlock& block) noexcept;

/// Blocks circulate: free -> filled by the reader -> computed by a worker ->
/// written in sequence by the writer -> free.  Blocks are only handed out
/// while the ones under way take less than a budget of memory, so that large
/// records do not fill every block at once.  Every wait ends when the
/// pipeline is stopped.
class BlockPipeline {
public:
    BlockPipeline(std::size_t blockCount, std::size_t budgetBytes);

    /// An empty block, or nullptr once stopped.
    RowBlock* takeFree();

    /// Without threads: every block submitted goes to `consume` at once,
    /// which computes, finishes, writes and releases it in the calling thread.
    void consumeInline(std::function<void(RowBlock*)> consume) { consume_ = std::move(consume); }

    /// Hands `block` to the workers; its output is reckoned as large as its
    /// input until it is computed.
    void submit(RowBlock* block);
    /// No block follows those submitted.
    void endInput();

    /// The next block to compute, or nullptr when there is none left.
    RowBlock* takeWork();
    /// `block`, taken by takeWork(), is computed.
    void finishWork(RowBlock* block);

    /// Waits until every block submitted so far is computed, and returns the
    /// records that all blocks computed so far held; nullopt once stopped.
    std::optional<std::uint64_t> recordsOnceComputed();

    /// The computed block that comes next in input order, or nullptr when all
    /// are written or the pipeline stopped.
    RowBlock* takeNextDone();

    /// Takes back a written block; what a large record made it hold is freed.
    void release(RowBlock* block, std::size_t keepBytes);

    /// Ends the run with `message` (the first one given is kept).
    void stop(const std::string& message);
    /// The message the run was stopped with; nullopt while it runs.
    std::optional<std::string> error() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freeReady_;
    std::condition_variable workReady_;
    std::condition_variable doneReady_;
    std::condition_variable computedReady_;
    std::vector<std::unique_ptr<RowBlock>> storage_;
    std::vector<RowBlock*> free_;
    std::deque<RowBlock*> work_;
    std::map<std::uint64_t, RowBlock*> done_;
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t computed_ = 0;         ///< blocks
    std::uint64_t recordsComputed_ = 0;  ///< records of those blocks
    std::size_t budgetBytes_;
    std::size_t bytesUnderWay_ = 0;  ///< of the blocks submitted and not yet released
    std::function<void(RowBlock*)> consume_;
    bool inputEnded_ = false;
    bool stopped_ = false;
    std::string error_;
};

}  // namespace valdenta::batch
