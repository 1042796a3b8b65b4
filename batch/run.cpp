#include "batch/run.h"

#include "analyses/daily.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "fileio/input_file.h"
#include "fileio/replacing_writer.h"
#include "formulas/matherr.h"
#include "formulas/power10.h"
#include "weather/csv_estimates.h"

namespace valdenta::batch {

namespace {

constexpr std::size_t kReadSize = std::size_t{64} << 10;
/// Smallest block of unsplit lines, whatever the block size asked for: a
/// longer line than a block holds turns the rest of the input over to the
/// CSV reader.
constexpr std::size_t kMinLinesBytes = std::size_t{4} << 10;
/// Memory that the blocks in the pipeline may take at once, about, whatever
/// the number of threads: a block over it waits until others are written.
constexpr std::size_t kBlocksInFlightBytes = std::size_t{64} << 20;

/// About the memory that `block` takes: its input, its output, the index of
/// its cells.
std::size_t footprint(const RowBlock& block) noexcept {
    return block.inputBytes() + block.out.size() +
           block.cellEnds.size() * (sizeof block.cellBegins[0] + sizeof block.cellEnds[0]);
}

/// Blocks circulate: free -> filled by the reader -> computed by a worker ->
/// written in sequence by the writer -> free.  Blocks are only handed out
/// while the ones under way take less than a budget of memory, so that large
/// records do not fill every block at once.  Every wait ends when the
/// pipeline is stopped.
class BlockPipeline {
public:
    BlockPipeline(std::size_t blockCount, std::size_t budgetBytes) : budgetBytes_(budgetBytes) {
        for (std::size_t i = 0; i < blockCount; ++i) {
            storage_.push_back(std::make_unique<RowBlock>());
            free_.push_back(storage_.back().get());
        }
    }

    /// An empty block, or nullptr once stopped.
    RowBlock* takeFree() {
        std::unique_lock lock(mutex_);
        freeReady_.wait(
            lock, [&] { return stopped_ || (!free_.empty() && bytesUnderWay_ < budgetBytes_); });
        if (stopped_) {
            return nullptr;
        }
        RowBlock* block = free_.back();
        free_.pop_back();
        block->clear();
        return block;
    }

    /// Without threads: every block submitted goes to `consume` at once,
    /// which computes, finishes, writes and releases it in the calling thread.
    void consumeInline(std::function<void(RowBlock*)> consume) { consume_ = std::move(consume); }

    /// Hands `block` to the workers; its output is reckoned as large as its
    /// input until it is computed.
    void submit(RowBlock* block) {
        const std::size_t bytes = footprint(*block) + block->inputBytes();
        {
            std::lock_guard lock(mutex_);
            block->sequence = submitted_++;
            block->budgeted = bytes;
            bytesUnderWay_ += bytes;
            if (!consume_) work_.push_back(block);
        }
        if (consume_) {
            consume_(block);
            return;
        }
        workReady_.notify_one();
    }

    void endInput() {
        {
            std::lock_guard lock(mutex_);
            inputEnded_ = true;
        }
        workReady_.notify_all();
        doneReady_.notify_all();
    }

    /// The next block to compute, or nullptr when there is none left.
    RowBlock* takeWork() {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] { return stopped_ || inputEnded_ || !work_.empty(); });
        if (stopped_ || work_.empty()) {
            return nullptr;
        }
        RowBlock* block = work_.front();
        work_.pop_front();
        return block;
    }

    void finishWork(RowBlock* block) {
        const std::size_t bytes = footprint(*block);
        {
            std::lock_guard lock(mutex_);
            bytesUnderWay_ = bytesUnderWay_ - block->budgeted + bytes;
            block->budgeted = bytes;
            done_.emplace(block->sequence, block);
            ++computed_;
            recordsComputed_ += block->rows();
        }
        doneReady_.notify_one();
        computedReady_.notify_all();
    }

    /// Waits until every block submitted so far is computed, and returns the
    /// records that all blocks computed so far held; nullopt once stopped.
    std::optional<std::uint64_t> recordsOnceComputed() {
        std::unique_lock lock(mutex_);
        computedReady_.wait(lock, [&] { return stopped_ || computed_ == submitted_; });
        if (stopped_) return std::nullopt;
        return recordsComputed_;
    }

    /// The computed block that comes next in input order, or nullptr when all
    /// are written or the pipeline stopped.
    RowBlock* takeNextDone() {
        std::unique_lock lock(mutex_);
        doneReady_.wait(lock, [&] {
            return stopped_ || done_.count(written_) != 0 ||
                   (inputEnded_ && written_ == submitted_);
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

    /// Takes back a written block; what a large record made it hold is freed.
    void release(RowBlock* block, std::size_t keepBytes) {
        block->releaseMemoryAbove(keepBytes);
        {
            std::lock_guard lock(mutex_);
            bytesUnderWay_ -= block->budgeted;
            block->budgeted = 0;
            free_.push_back(block);
        }
        freeReady_.notify_one();
    }

    /// Ends the run with `message` (the first one given is kept).
    void stop(const std::string& message) {
        {
            std::lock_guard lock(mutex_);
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

    std::optional<std::string> error() const {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            return std::nullopt;
        }
        return error_;
    }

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

/// Thrown inside the reader when the pipeline stopped under it.
struct PipelineStopped {};

/// Takes the records of the CSV reader: the first one as the header, the
/// others into blocks for the pipeline.
class RecordSink : public CsvSink {
public:
    RecordSink(BlockPipeline& pipeline, const BatchSettings& settings)
        : pipeline_(pipeline), settings_(settings) {}

    void cell(std::string_view text) override {
        if (block_ != nullptr) {
            block_->addCell(text);
        } else {
            header_.emplace_back(text);
        }
    }

    void endRecord(RecordFault fault) override {
        if (block_ == nullptr) {
            headerRead_ = true;
            headerFault_ = fault;
            return;
        }
        block_->endRow(fault);
        if (contextRecords_ > 0) {
            keepRecent(fault);
        }
        if (block_->rows() >= settings_.blockRows || blockBytes() >= settings_.blockBytes) {
            pipeline_.submit(block_);
            startBlock();
        }
    }

    /// The output has a cell for every column of the header.
    void setColumns(std::size_t columns) noexcept { columns_ = columns; }
    /// Each block starts with the last `records` records of the one before.
    void setContextRecords(std::size_t records) noexcept { contextRecords_ = records; }

    bool headerRead() const noexcept { return headerRead_; }
    RecordFault headerFault() const noexcept { return headerFault_; }
    const std::vector<std::string>& header() const noexcept { return header_; }

    /// Hands over a block of unsplit lines, `lines`.
    void submitLines(std::string_view lines) {
        RowBlock* block = pipeline_.takeFree();
        if (block == nullptr) {
            throw PipelineStopped{};
        }
        block->cells.assign(lines);
        block->unsplit = true;
        pipeline_.submit(block);
    }

    /// From now on records go into blocks.
    void startBlock() {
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

    /// Hands over the last, partly filled block.
    void flush() {
        if (block_->writtenRows() > 0) {
            pipeline_.submit(block_);
        } else {
            pipeline_.release(block_, settings_.blockBytes);
        }
        block_ = nullptr;
    }

private:
    struct Record {
        std::vector<std::string> cells;
        RecordFault fault = RecordFault::None;
    };

    /// Keeps the block's last record for the next block's context.
    void keepRecent(RecordFault fault) {
        const std::size_t row = block_->rows() - 1;
        Record record{{}, fault};
        for (std::size_t column = 0; column < block_->cellCount(row); ++column) {
            record.cells.emplace_back(block_->cell(row, column));
        }
        recent_.push_back(std::move(record));
        if (recent_.size() > contextRecords_) recent_.pop_front();
    }

    /// About the memory that the block holds now and will hold with its
    /// output: cell bytes, an index entry per cell, and a separator per
    /// column of every output line.  Empty cells and wide headers count too,
    /// so that no shape of input makes a block large.
    std::size_t blockBytes() const noexcept {
        constexpr std::size_t kPerCell =
            sizeof block_->cellBegins[0] + sizeof block_->cellEnds[0] + 1;
        return block_->inputBytes() + block_->cellEnds.size() * kPerCell +
               block_->rows() * columns_;
    }

    BlockPipeline& pipeline_;
    const BatchSettings& settings_;
    std::size_t columns_ = 0;
    RowBlock* block_ = nullptr;
    std::vector<std::string> header_;
    std::size_t contextRecords_ = 0;
    std::deque<Record> recent_;  ///< the last records, for the next block's context
    bool headerRead_ = false;
    RecordFault headerFault_ = RecordFault::None;
};

/// Rows done, rows per second and the time left, rewritten in place on a terminal.
class Progress {
public:
    Progress(std::FILE* err, bool enabled, std::optional<std::uint64_t> inputSize)
        : err_(err), enabled_(enabled), inputSize_(inputSize) {}

    void update(std::uint64_t rows, std::uint64_t bytesRead, bool last = false) {
        if (!enabled_) {
            return;
        }
        const auto now = Clock::now();
        if (!last && now - shown_ < std::chrono::milliseconds(250)) {
            return;
        }
        shown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(rows) / seconds : 0.0;
        std::string line = "\r" + std::to_string(rows) + " rows, " +
                           std::to_string(static_cast<std::uint64_t>(rate)) + " rows/s";
        if (inputSize_ && bytesRead > 0 && !last) {
            const double left =
                seconds * static_cast<double>(*inputSize_ - std::min(bytesRead, *inputSize_)) /
                static_cast<double>(bytesRead);
            line += ", " + clockText(static_cast<std::uint64_t>(left)) + " left";
        }
        line += "   ";
        if (last) {
            line += '\n';
        }
        std::fputs(line.c_str(), err_);
        std::fflush(err_);
    }

private:
    using Clock = std::chrono::steady_clock;

    /// "m:ss", or "h:mm:ss" from an hour on.
    static std::string clockText(std::uint64_t seconds) {
        const auto twoDigits = [](std::uint64_t v) {
            return (v < 10 ? "0" : "") + std::to_string(v);
        };
        const std::uint64_t hours = seconds / 3600;
        const std::string minutesAndSeconds =
            twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
        if (hours > 0) {
            return std::to_string(hours) + ":" + minutesAndSeconds;
        }
        return std::to_string(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
    }

    std::FILE* err_;
    bool enabled_;
    std::optional<std::uint64_t> inputSize_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_{};
};

/// What follows the header: the rest of the piece that held its end, or the
/// end of the input.
struct AfterHeader {
    std::string rest;
    bool inputEnded = false;
};

/// Feeds `start`, then the input, to `reader` one byte at a time until the
/// header record is complete, so that no data record is read before the plan
/// exists.
AfterHeader readHeader(InputFile& input, std::string_view start, CsvReader& reader,
                       const RecordSink& sink, std::vector<char>& buffer,
                       std::atomic<std::uint64_t>& bytesRead) {
    for (std::string_view piece = start;;) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            reader.feed(piece.substr(i, 1));
            if (sink.headerRead()) {
                return {std::string(piece.substr(i + 1)), false};
            }
        }
        const std::size_t got = input.read(buffer.data(), buffer.size());
        bytesRead += got;
        if (got == 0) {
            reader.finish();
            return {{}, true};
        }
        piece = std::string_view(buffer.data(), got);
    }
}

/// The first bytes of the input, enough to tell the weather agency's download:
/// reading stops as soon as they differ from its first label, so that a short
/// input on a pipe that stays open is not waited for.
std::string readStart(InputFile& input, std::vector<char>& buffer,
                      std::atomic<std::uint64_t>& bytesRead) {
    std::string start;
    while (jma::mayStartDownload(start)) {
        const std::size_t got = input.read(buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        bytesRead += got;
        start.append(buffer.data(), got);
    }
    return start;
}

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

class BatchRun {
public:
    BatchRun(const BatchSettings& settings, std::FILE* err)
        : settings_(settings),
          err_(err),
          threads_(settings.threads),
          pipeline_(2 * std::max(threads_, 1u) + 2,
                    std::max(kBlocksInFlightBytes, 4 * settings.blockBytes)),
          sink_(pipeline_, settings),
          reader_(sink_),
          jmaReader_(sink_),
          buffer_(kReadSize) {}

    int run() {
        InputFile input(settings_.input, FileKind::Stream);
        // Every check of the output comes before the first row is read.
        ReplacingWriter output(settings_.output, FileKind::Stream);
        // Appending to the file being read would read the output back for ever.
        if (input.size() && output.isFileOpenOn(input.descriptor())) {
            throw CommandError("-o " + settings_.output +
                               ": the output is the input file; write it to another file");
        }
        const std::string start = readStart(input, buffer_, bytesRead_);
        const bool download =
            settings_.format == InputFormat::Jma ||
            (settings_.format == InputFormat::Auto && jma::looksLikeDownload(start));
        AfterHeader after;
        if (download) {
            if (settings_.diagnostics) {
                throw JmaPlanError(
                    "--diagnostics is for plain CSV input, not the weather agency's download");
            }
            after = planDownload(input, start);
            output.write(jmaPlan_->outputHeader);
        } else {
            refuseDownloadOptions();
            after = readHeader(input, start, reader_, sink_, buffer_, bytesRead_);
            if (!sink_.headerRead()) {
                output.commit();  // no header, no rows: an empty output
                return kBatchAllRowsOk;
            }
            if (sink_.headerFault() != RecordFault::None) {
                throw HeaderError("the header record has " +
                                  std::string(recordFaultMessage(sink_.headerFault())));
            }
            plan_ = planBatch(sink_.header(), settings_.fill, settings_.diagnostics);
            if (settings_.jma.estimates.active()) {
                csvEstimates_ =
                    planCsvEstimates(plan_, sink_.header(), settings_.fill, settings_.jma);
                sink_.setContextRecords(kJmaContextRecords);
            }
            sink_.setColumns(plan_.columns);
            std::fputs((csvEstimates_ ? csvEstimateNotice(plan_, *csvEstimates_, settings_.fill)
                                      : fillNotice(plan_, settings_.fill))
                           .c_str(),
                       err_);
            if (settings_.diagnostics)
                std::fprintf(err_, "power: %s\n", powerPathName(powerPath()));
            output.write(plan_.outputHeader);
        }

        std::optional<ReplacingWriter> daily;
        if (!settings_.daily.empty()) {
            daily.emplace(settings_.daily, FileKind::Stream);
            daily->write(DailyTable::header());
        }
        std::uint64_t failed = 0;
        if (threads_ == 0) {
            failed = runInline(output, daily ? &*daily : nullptr, input, after, download);
        } else {
            Threads threads;
            unsigned workers = 0;
            const bool readerStarted =
                download ? threads.start([&] { readRecords(input, after, jmaReader_); })
                         : threads.start([&] { readCsvRecords(input, after); });
            if (readerStarted) {
                // With fewer workers than asked (a process limit) the run goes on.
                while (workers < threads_ && threads.start([&] { computeBlocks(); })) {
                    ++workers;
                }
            }
            if (workers == 0) {
                pipeline_.stop(threads.error());
            } else {
                failed = writeBlocks(output, daily ? &*daily : nullptr, input.size());
            }
        }
        if (const auto error = pipeline_.error()) {
            throw CommandError(*error);
        }
        output.commit();
        if (daily) daily->commit();
        reportEstimates();
        return failed == 0 ? kBatchAllRowsOk : kBatchSomeRowsFailed;
    }

private:
    /// Plain CSV takes the estimates (with their --elevation and
    /// --ld-from-sunshine), but not the download's quality flags or daily table.
    void refuseDownloadOptions() const {
        if (settings_.jmaOnly) {
            throw JmaPlanError(
                "--min-quality and --daily are for the weather agency's download; this input "
                "is plain CSV");
        }
        if ((settings_.jma.elevation || settings_.jma.ldFromSunshine) &&
            !settings_.jma.estimates.active()) {
            throw JmaPlanError(
                "--elevation and --ld-from-sunshine on plain CSV go with the estimates: give "
                "--latitude and --longitude too");
        }
    }

    /// Reads the download's header lines and plans its rows; the data lines
    /// start with what is returned.
    AfterHeader planDownload(InputFile& input, std::string_view start) {
        JmaHeaderLines header;
        AfterHeader after{{}, true};
        for (std::string_view piece = start;;) {
            const std::size_t taken = header.feed(piece);
            if (header.done()) {
                after = {std::string(piece.substr(taken)), false};
                break;
            }
            const std::size_t got = input.read(buffer_.data(), buffer_.size());
            bytesRead_ += got;
            if (got == 0) {
                break;
            }
            piece = std::string_view(buffer_.data(), got);
        }
        jmaPlan_ = planJma(header.lines(), settings_.fill, settings_.jma);
        if (!settings_.daily.empty() && jmaPlan_->layout.interval != jma::Interval::Hour) {
            throw JmaPlanError("--daily sums hourly rows; this download has daily rows");
        }
        jmaPlan_->keepHours = !settings_.daily.empty();
        sink_.setContextRecords(jmaPlan_->contextRecords());
        // Each data line, one record, gives a full output line per station.
        sink_.setColumns(jmaPlan_->layout.stations.size() * kJmaOutputColumns);
        std::fputs(jmaNotice(*jmaPlan_, settings_.fill).c_str(), err_);
        return after;
    }

    /// The whole pipeline in this thread: each block is computed and written
    /// as soon as the reader fills it.  For a platform without threads.
    std::uint64_t runInline(ReplacingWriter& output, ReplacingWriter* daily, InputFile& input,
                            const AfterHeader& after, bool download) {
        const QuietMathErrorsHere quiet;
        Writing writing = startWriting(output, daily, input.size());
        pipeline_.consumeInline([&](RowBlock* block) {
            computeBlock(*block);
            pipeline_.finishWork(block);
            // Blocks are finished in input order here, so this is `block`.
            if (RowBlock* next = pipeline_.takeNextDone()) writeBlock(writing, *next);
        });
        if (download) {
            readRecords(input, after, jmaReader_);
        } else {
            readCsvRecords(input, after);
        }
        try {
            finishTable(writing);
        } catch (const std::exception& e) {
            pipeline_.stop(e.what());
        }
        return finishWriting(writing);
    }

    template <class Reader>
    void readRecords(InputFile& input, const AfterHeader& after, Reader& reader) {
        try {
            sink_.startBlock();
            if (!after.inputEnded) {
                reader.feed(after.rest);
                readAll(input, reader);
            }
            sink_.flush();
            pipeline_.endInput();
        } catch (const PipelineStopped&) {
            // The writer or a worker ended the run.
        } catch (const std::exception& e) {
            pipeline_.stop(e.what());
        }
    }

    template <class Reader>
    void readAll(InputFile& input, Reader& reader) {
        while (const std::size_t got = input.read(buffer_.data(), buffer_.size())) {
            bytesRead_ += got;
            reader.feed(std::string_view(buffer_.data(), got));
        }
        reader.finish();
    }

    /// Plain CSV: whole lines go to the workers unsplit, which spares this
    /// thread the splitting, until a quote or a line longer than a block
    /// turns up; from there on the CSV reader reads the rest.
    void readCsvRecords(InputFile& input, const AfterHeader& after) {
        try {
            std::string rest = after.rest;
            // The estimates repeat records from block to block, which whole lines cannot.
            if (!after.inputEnded && (csvEstimates_ || !passLines(input, after.rest, rest))) {
                const auto passed = pipeline_.recordsOnceComputed();
                if (!passed) throw PipelineStopped{};
                reader_.countRecords(*passed);  // so that its messages number records right
                sink_.startBlock();
                reader_.feed(rest);
                readAll(input, reader_);
                sink_.flush();
            }
            pipeline_.endInput();
        } catch (const PipelineStopped&) {
            // The writer or a worker ended the run.
        } catch (const std::exception& e) {
            pipeline_.stop(e.what());
        }
    }

    /// Hands the input, `start` first, to the workers as blocks of whole
    /// lines.  Returns true at the end of the input; false, with the bytes
    /// not handed over in `rest`, at the first quote or at a line longer
    /// than a block.
    bool passLines(InputFile& input, std::string_view start, std::string& rest) {
        const std::size_t maxBytes = std::max(settings_.blockBytes / 4, kMinLinesBytes);
        const std::size_t maxRows =
            std::clamp<std::size_t>(settings_.blockBytes / (columns() + 1), 1, settings_.blockRows);
        std::string pending(start);
        std::size_t from = 0;  // the first byte of `pending` not handed over
        bool ended = false;
        if (pending.find('"') != std::string::npos) {
            rest = std::move(pending);
            return false;
        }
        for (;;) {
            while (!ended && pending.size() - from < maxBytes) {
                pending.erase(0, from);
                from = 0;
                const std::size_t old = pending.size();
                pending.resize(old + kReadSize);
                const std::size_t got = input.read(pending.data() + old, kReadSize);
                bytesRead_ += got;
                pending.resize(old + got);
                ended = got == 0;
                if (std::string_view(pending).substr(old).find('"') != std::string_view::npos) {
                    rest = pending.substr(from);
                    return false;
                }
            }
            if (from == pending.size()) return true;
            const std::size_t end = linesEnd(pending, from, maxBytes, maxRows, ended);
            if (end == from) {
                rest = pending.substr(from);
                return false;
            }
            sink_.submitLines(std::string_view(pending).substr(from, end - from));
            from = end;
        }
    }

    /// Where a block of lines starting at `from` ends: after the last line
    /// end within `maxBytes` bytes and `maxRows` line ends, or at the end of
    /// `text` when the input `ended` there; `from` when there is no line end.
    static std::size_t linesEnd(std::string_view text, std::size_t from, std::size_t maxBytes,
                                std::size_t maxRows, bool ended) {
        const std::size_t limit = std::min(text.size(), from + maxBytes);
        std::size_t end = from;
        std::size_t lineEnds = 0;
        std::size_t i = from;
        for (; i + 8 <= limit && lineEnds < maxRows; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            for (std::uint64_t bits = lineEndBits(word); bits != 0 && lineEnds < maxRows;
                 bits &= bits - 1) {
                end = i + static_cast<std::size_t>(std::countr_zero(bits)) / 8 + 1;
                ++lineEnds;
            }
        }
        for (; i < limit && lineEnds < maxRows; ++i) {
            if (text[i] == '\n' || text[i] == '\r') {
                end = i + 1;
                ++lineEnds;
            }
        }
        if (ended && limit == text.size() && lineEnds < maxRows) end = text.size();
        return end;
    }

    /// The top bit of each byte of `word` (in memory order) that is a CR or
    /// LF: eight bytes tested at once, as the reader looks at every byte.
    static std::uint64_t lineEndBits(std::uint64_t word) noexcept {
        static_assert(std::endian::native == std::endian::little, "the first byte is the low one");
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
        // A byte of v is zero exactly when neither its top bit nor the carry
        // of its low seven bits plus 0x7F sets the top bit.
        const auto zeroBytes = [](std::uint64_t v) {
            return ~(((v & kLow7) + kLow7) | v) & ~kLow7;
        };
        return zeroBytes(word ^ (kOnes * '\n')) | zeroBytes(word ^ (kOnes * '\r'));
    }

    std::size_t columns() const noexcept { return plan_.columns; }

    void computeBlocks() {
        // A row's status carries the error that the math library would report.
        const QuietMathErrorsHere quiet;
        try {
            while (RowBlock* block = pipeline_.takeWork()) {
                computeBlock(*block);
                pipeline_.finishWork(block);
            }
        } catch (const std::exception& e) {
            pipeline_.stop(e.what());
        }
    }

    void computeBlock(RowBlock& block) {
        if (block.unsplit) block.splitLines();
        if (jmaPlan_) {
            processJmaBlock(*jmaPlan_, block);
        } else if (csvEstimates_) {
            processCsvEstimateBlock(plan_, *csvEstimates_, block);
        } else {
            processBlock(plan_, block);
        }
    }

    /// The count of estimated inputs on standard error, when any were.
    void reportEstimates() const {
        if (!settings_.jma.estimates.active()) return;
        const std::string counts = estimates_.summary(rowsWritten_);
        if (!counts.empty()) std::fprintf(err_, "valdenta-cli: estimated %s\n", counts.c_str());
        if (estimates_.withoutEt0 > 0) {
            std::fprintf(err_,
                         "valdenta-cli: ET0 left empty in %llu computed rows (night hours before "
                         "the first evening, or a fault)\n",
                         static_cast<unsigned long long>(estimates_.withoutEt0));
        }
    }

    /// The writer's side of a run: the rows written and failed so far, and
    /// the daily table of the blocks' days when `daily` is given.
    struct Writing {
        Writing(ReplacingWriter& out, ReplacingWriter* days_, const Progress& shown)
            : output(out), daily(days_), progress(shown) {}
        ReplacingWriter& output;
        ReplacingWriter* daily;
        Progress progress;
        std::uint64_t rows = 0;
        std::uint64_t failed = 0;
        std::optional<DailyTable> table;
        std::string days;
    };

    Writing startWriting(ReplacingWriter& output, ReplacingWriter* daily,
                         std::optional<std::uint64_t> inputSize) const {
        Writing writing(output, daily, Progress(err_, settings_.progress, inputSize));
        if (daily != nullptr) {
            std::vector<std::string> names;
            for (const jma::Station& station : jmaPlan_->layout.stations) {
                names.push_back(station.name);
            }
            writing.table.emplace(std::move(names));
        }
        return writing;
    }

    /// Writes the next block in input order, and its days.
    void writeBlock(Writing& w, RowBlock& block) {
        w.output.write(block.out);
        w.rows += block.writtenRows();
        w.failed += block.failedRows;
        estimates_.add(block.estimates);
        if (w.table) {
            w.days.clear();
            for (const HourSummary& hour : block.hours) w.table->add(hour, w.days);
            w.daily->write(w.days);
        }
        pipeline_.release(&block, settings_.blockBytes);
        w.progress.update(w.rows, bytesRead_);
    }

    /// The daily table's last days, once every block is written.
    void finishTable(Writing& w) {
        if (w.table && !pipeline_.error()) {
            w.days.clear();
            w.table->finish(w.days);
            w.daily->write(w.days);
        }
    }

    /// Returns the number of failed rows.
    std::uint64_t finishWriting(Writing& w) {
        rowsWritten_ = w.rows;
        w.progress.update(w.rows, bytesRead_, true);
        return w.failed;
    }

    /// Writes the blocks in input order, and their days to `daily` if given;
    /// returns the number of failed rows.
    std::uint64_t writeBlocks(ReplacingWriter& output, ReplacingWriter* daily,
                              std::optional<std::uint64_t> inputSize) {
        Writing writing = startWriting(output, daily, inputSize);
        try {
            while (RowBlock* block = pipeline_.takeNextDone()) writeBlock(writing, *block);
            finishTable(writing);
        } catch (const std::exception& e) {
            pipeline_.stop(e.what());
        }
        return finishWriting(writing);
    }

    const BatchSettings& settings_;
    std::FILE* err_;
    unsigned threads_;
    BlockPipeline pipeline_;
    RecordSink sink_;
    CsvReader reader_;
    JmaLineReader jmaReader_;
    std::vector<char> buffer_;
    std::atomic<std::uint64_t> bytesRead_{0};
    BatchPlan plan_;
    std::optional<JmaPlan> jmaPlan_;
    std::optional<CsvEstimatePlan> csvEstimates_;
    EstimateCounts estimates_;
    std::uint64_t rowsWritten_ = 0;
};

}  // namespace

int runBatch(const BatchSettings& settings, std::FILE* err) {
    try {
        BatchRun run(settings, err);
        return run.run();
    } catch (const std::bad_alloc&) {
        std::fputs("valdenta-cli: not enough memory for the batch\n", err);
        return kBatchUsageOrFileError;
    } catch (const std::exception& e) {
        std::fprintf(err, "valdenta-cli: %s\n", e.what());
        return kBatchUsageOrFileError;
    }
}

}  // namespace valdenta::batch
