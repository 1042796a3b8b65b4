/*
 * Moves a fixed set of RowBlocks through a cycle of reader, workers and writer, with one mutex and
 * four condition variables for the free, work, done and computed stages. takeFree hands out a
 * block only while the bytes charged to blocks under way stay below the budget. submit numbers
 * each block and charges an estimate. finishWork replaces that estimate with the measured
 * footprint and files the block under its sequence. takeNextDone returns blocks strictly by
 * sequence, and release refunds the charge and frees the block. stop wakes every waiter, so each
 * wait returns nullptr or nullopt.
 */
#include "batch/block_pipeline.h"

namespace valdenta::batch {

std::size_t footprint(const RowBlock& block) noexcept {
    // The cell index is charged one begin and one end offset for each entry of cellEnds; input and
    // output bytes are added as they are.
    return block.inputBytes() + block.out.size() +
           block.cellEnds.size() * (sizeof block.cellBegins[0] + sizeof block.cellEnds[0]);
}

BlockPipeline::BlockPipeline(std::size_t blockCount, std::size_t budgetBytes)
    : budgetBytes_(budgetBytes) {
    for (std::size_t i = 0; i < blockCount; ++i) {
        storage_.push_back(std::make_unique<RowBlock>());
        free_.push_back(storage_.back().get());
    }
}

RowBlock* BlockPipeline::takeFree() {
    std::unique_lock lock(mutex_);
    // Only the start of a block has to fit under the budget, so one large block may push
    // bytesUnderWay_ past it. With a budget of zero this waits until stop().
    freeReady_.wait(lock,
                    [&] { return stopped_ || (!free_.empty() && bytesUnderWay_ < budgetBytes_); });
    if (stopped_) {
        return nullptr;
    }
    RowBlock* block = free_.back();
    free_.pop_back();
    block->clear();
    return block;
}

void BlockPipeline::submit(RowBlock* block) {
    // footprint() already counts the input once, and the output is still unknown, so the input is
    // added a second time as its guess. A 1 MiB input is charged about 2 MiB plus its index.
    const std::size_t bytes = footprint(*block) + block->inputBytes();
    {
        std::lock_guard lock(mutex_);
        block->sequence = submitted_++;
        block->budgeted = bytes;
        bytesUnderWay_ += bytes;
        // In inline mode nothing is queued, and consume_ runs after the lock is released, because
        // it calls finishWork() and release(), which lock mutex_ themselves.
        if (!consume_) work_.push_back(block);
    }
    if (consume_) {
        consume_(block);
        return;
    }
    workReady_.notify_one();
}

void BlockPipeline::endInput() {
    {
        std::lock_guard lock(mutex_);
        inputEnded_ = true;
    }
    workReady_.notify_all();
    doneReady_.notify_all();
}

RowBlock* BlockPipeline::takeWork() {
    std::unique_lock lock(mutex_);
    // Blocks still queued are handed out after endInput(); nullptr comes only once input has ended
    // and the queue is empty.
    workReady_.wait(lock, [&] { return stopped_ || inputEnded_ || !work_.empty(); });
    if (stopped_ || work_.empty()) {
        return nullptr;
    }
    RowBlock* block = work_.front();
    work_.pop_front();
    return block;
}

void BlockPipeline::finishWork(RowBlock* block) {
    const std::size_t bytes = footprint(*block);
    {
        std::lock_guard lock(mutex_);
        // budgeted records exactly what this block added, so the estimate from submit() is swapped
        // for the measured size here and release() can subtract it exactly.
        bytesUnderWay_ = bytesUnderWay_ - block->budgeted + bytes;
        block->budgeted = bytes;
        done_.emplace(block->sequence, block);
        ++computed_;
        recordsComputed_ += block->rows();
    }
    doneReady_.notify_one();
    // All waiters are woken, since any of them may be waiting for computed_ to reach submitted_.
    computedReady_.notify_all();
}

std::optional<std::uint64_t> BlockPipeline::recordsOnceComputed() {
    std::unique_lock lock(mutex_);
    // The count is only as of now: a later submit() makes computed_ fall behind again.
    computedReady_.wait(lock, [&] { return stopped_ || computed_ == submitted_; });
    if (stopped_) return std::nullopt;
    return recordsComputed_;
}

RowBlock* BlockPipeline::takeNextDone() {
    std::unique_lock lock(mutex_);
    doneReady_.wait(lock, [&] {
        // Only the block whose sequence equals written_ is taken, so a block computed early waits
        // in done_. Once input has ended and every block is written, this returns nullptr.
        return stopped_ || done_.count(written_) != 0 || (inputEnded_ && written_ == submitted_);
    });
    const auto next = done_.find(written_);
    if (stopped_ || next == done_.end()) {
        return nullptr;
    }
    RowBlock* block = next->second;
    done_.erase(next);
    ++written_;
    return block;
}

void BlockPipeline::release(RowBlock* block, std::size_t keepBytes) {
    // Memory is given back before the lock is taken, so other threads are not held up by it.
    block->releaseMemoryAbove(keepBytes);
    {
        std::lock_guard lock(mutex_);
        bytesUnderWay_ -= block->budgeted;
        block->budgeted = 0;
        free_.push_back(block);
    }
    freeReady_.notify_one();
}

void BlockPipeline::stop(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        // A later stop() keeps the first message but still sets the flag and wakes everyone again.
        if (!stopped_) {
            error_ = message;
        }
        stopped_ = true;
    }
    freeReady_.notify_all();
    workReady_.notify_all();
    doneReady_.notify_all();
    computedReady_.notify_all();
}

std::optional<std::string> BlockPipeline::error() const {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
        return std::nullopt;
    }
    return error_;
}

}  // namespace valdenta::batch
