#pragma once
// Takes the records of a CSV reader: the first one as the header, the others
// into blocks for the pipeline.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "batch/block_pipeline.h"
#include "csv/csv_read.h"

namespace valdenta::batch {

/// Thrown inside the reader when the pipeline stopped under it.
struct PipelineStopped {};

class RecordSink : public CsvSink {
public:
    /// A block is handed over once it holds `recordsPerBlock` records or about
    /// `blockBytes` of memory.
    RecordSink(BlockPipeline& pipeline, std::size_t recordsPerBlock, std::size_t blockBytes)
        : pipeline_(pipeline), recordsPerBlock_(recordsPerBlock), blockBytes_(blockBytes) {}

    void cell(std::string_view text) override;
    void endRecord(RecordFault fault) override;

    /// The output has a cell for every column of the header.
    void setColumns(std::size_t columns) noexcept { columns_ = columns; }
    /// Each block starts with the last `records` records of the one before.
    void setContextRecords(std::size_t records) noexcept { contextRecords_ = records; }

    bool headerRead() const noexcept { return headerRead_; }
    RecordFault headerFault() const noexcept { return headerFault_; }
    const std::vector<std::string>& header() const noexcept { return header_; }

    /// Hands over a block of unsplit lines, `lines`.
    void submitLines(std::string_view lines);
    /// From now on records go into blocks.
    void startBlock();
    /// Hands over the last, partly filled block.
    void flush();

private:
    struct Record {
        std::vector<std::string> cells;
        RecordFault fault = RecordFault::None;
    };

    void keepRecent(RecordFault fault);
    std::size_t blockBytes() const noexcept;

    BlockPipeline& pipeline_;
    std::size_t recordsPerBlock_;
    std::size_t blockBytes_;
    std::size_t columns_ = 0;
    RowBlock* block_ = nullptr;
    std::vector<std::string> header_;
    std::size_t contextRecords_ = 0;
    std::deque<Record> recent_;  ///< the last records, for the next block's context
    bool headerRead_ = false;
    RecordFault headerFault_ = RecordFault::None;
};

}  // namespace valdenta::batch
