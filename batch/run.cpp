#include "batch/run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "analyses/daily.h"
#include "batch/block_pipeline.h"
#include "batch/header.h"
#include "batch/input_format.h"
#include "batch/line_scanner.h"
#include "batch/progress.h"
#include "batch/record_sink.h"
#include "batch/threads.h"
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

class BatchRun {
public:
    BatchRun(const BatchSettings& settings, std::FILE* err)
        : settings_(settings),
          err_(err),
          threads_(settings.threads),
          pipeline_(2 * std::max(threads_, 1u) + 2,
                    std::max(kBlocksInFlightBytes, 4 * settings.blockBytes)),
          sink_(pipeline_, settings.recordsPerBlock, settings.blockBytes),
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
        const NextPiece next = [&] { return nextPiece(input); };
        const std::string start = readStart(next);
        const bool download = isDownload(settings_.format, start);
        AfterHeader after;
        if (download) {
            if (settings_.diagnostics) {
                throw JmaPlanError(
                    "--diagnostics is for plain CSV input, not the weather agency's download");
            }
            after = planDownload(next, start);
            output.write(jmaPlan_->outputHeader);
        } else {
            refuseDownloadOptions();
            after = readCsvHeader(next, start, reader_, sink_);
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
    AfterHeader planDownload(const NextPiece& next, std::string_view start) {
        JmaHeaderLines header;
        const AfterHeader after = readDownloadHeader(next, start, header);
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
        for (std::string_view piece = nextPiece(input); !piece.empty(); piece = nextPiece(input)) {
            reader.feed(piece);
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
        const std::size_t maxRows = std::clamp<std::size_t>(settings_.blockBytes / (columns() + 1),
                                                            1, settings_.recordsPerBlock);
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

    /// The next piece of the input, empty at its end.
    std::string_view nextPiece(InputFile& input) {
        const std::size_t got = input.read(buffer_.data(), buffer_.size());
        bytesRead_ += got;
        return {buffer_.data(), got};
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
