#include "batch/record_sink.h"

namespace valdenta::batch {

void RecordSink::cell(std::string_view text) {
    if (block_ != nullptr) {
        block_->addCell(text);
    } else {
        header_.emplace_back(text);
    }
}

void RecordSink::endRecord(RecordFault fault) {
    if (block_ == nullptr) {
        headerRead_ = true;
        headerFault_ = fault;
        return;
    }
    block_->endRow(fault);
    if (contextRecords_ > 0) {
        keepRecent(fault);
    }
    if (block_->rows() >= recordsPerBlock_ || blockBytes() >= blockBytes_) {
        pipeline_.submit(block_);
        startBlock();
    }
}

void RecordSink::submitLines(std::string_view lines) {
    RowBlock* block = pipeline_.takeFree();
    if (block == nullptr) {
        throw PipelineStopped{};
    }
    block->cells.assign(lines);
    block->unsplit = true;
    pipeline_.submit(block);
}

void RecordSink::startBlock() {
    block_ = pipeline_.takeFree();
    if (block_ == nullptr) {
        throw PipelineStopped{};
    }
    for (const Record& record : recent_) {
        for (const std::string& cell : record.cells) block_->addCell(cell);
        block_->endRow(record.fault);
    }
    block_->contextRows = recent_.size();
}

void RecordSink::flush() {
    if (block_->writtenRows() > 0) {
        pipeline_.submit(block_);
    } else {
        pipeline_.release(block_, blockBytes_);
    }
    block_ = nullptr;
}

/// Keeps the block's last record for the next block's context.
void RecordSink::keepRecent(RecordFault fault) {
    const std::size_t row = block_->rows() - 1;
    Record record{{}, fault};
    for (std::size_t column = 0; column < block_->cellCount(row); ++column) {
        record.cells.emplace_back(block_->cell(row, column));
    }
    recent_.push_back(std::move(record));
    if (recent_.size() > contextRecords_) recent_.pop_front();
}

/// About the memory that the block holds now and will hold with its output:
/// cell bytes, an index entry per cell, and a separator per column of every
/// output line.  Empty cells and wide headers count too, so that no shape of
/// input makes a block large.
std::size_t RecordSink::blockBytes() const noexcept {
    constexpr std::size_t kPerCell = sizeof block_->cellBegins[0] + sizeof block_->cellEnds[0] + 1;
    return block_->inputBytes() + block_->cellEnds.size() * kPerCell + block_->rows() * columns_;
}

}  // namespace valdenta::batch
