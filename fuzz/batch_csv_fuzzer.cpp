// Fuzz target: any bytes as the input CSV of the batch command.
//
// The batch runs as the program runs it (runBatch on an input file, output to
// a file, two worker threads and blocks of two records so that short inputs
// already pass through several blocks).  Its input and output are then read
// with a small RFC 4180 reader of this file, written independently of the
// program's own:
// - an input whose header record is broken, names an input twice (by its
//   short name or its label) or names none at all is refused as a whole
//   (exit status 2) and leaves no output file;
// - otherwise the output holds the header and exactly one record for every
//   input record after it, each with the header's cells and 13 more (the
//   twelve derived values and the status); every record comes back with its
//   cells as read, padded or cut to the header's count;
// - the exit status is 0 exactly when every status cell says "ok", else 3.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch/run.h"
#include "calculator/inputs.h"
#include "csv/rows.h"

namespace {

/// The twelve derived values and the status follow the input cells.
constexpr std::size_t kAddedCells = 13;
/// Cells of an input record that the program reads.
constexpr std::size_t kMaxCells = 10000;

struct Record {
    std::vector<std::string> cells;
    bool broken = false;  ///< broken quoting, or more cells than the reader's limit
};

/// RFC 4180 records: comma between cells, CR, LF or CR LF between records,
/// double quotes around a cell that holds any of them, "" for a quote inside.
/// An empty line is no record.  A quote inside an unquoted cell, text after a
/// closing quote, or the end of the input inside quotes breaks the record,
/// which is read to its end all the same, such a quote taken as a character.
class CsvRecords {
public:
    /// A record of more than `maxCells` cells is cut to them and broken.
    CsvRecords(std::string_view bytes, std::size_t maxCells) : maxCells_(maxCells) {
        for (const char c : bytes) step(c);
        finish();
    }
    const std::vector<Record>& records() const { return records_; }

private:
    enum class State { CellStart, Plain, Quoted, QuoteInQuoted };

    static bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

    void step(char c) {
        switch (state_) {
            case State::CellStart:
                if (c == '"') {
                    state_ = State::Quoted;
                    inRecord_ = true;
                } else if (c == ',') {
                    endCell();
                } else if (isLineEnd(c)) {
                    if (inRecord_) endRecord();  // after a comma: a last, empty cell
                } else {
                    cell_ += c;
                    state_ = State::Plain;
                    inRecord_ = true;
                }
                break;
            case State::Plain:
                if (c == ',') {
                    endCell();
                } else if (isLineEnd(c)) {
                    endRecord();
                } else {
                    if (c == '"') current_.broken = true;
                    cell_ += c;
                }
                break;
            case State::Quoted:
                if (c == '"') {
                    state_ = State::QuoteInQuoted;
                } else {
                    cell_ += c;
                }
                break;
            case State::QuoteInQuoted:
                if (c == '"') {
                    cell_ += '"';
                    state_ = State::Quoted;
                } else if (c == ',') {
                    endCell();
                } else if (isLineEnd(c)) {
                    endRecord();
                } else {
                    current_.broken = true;
                    cell_ += c;
                    state_ = State::Plain;
                }
                break;
        }
    }

    void finish() {
        if (state_ == State::Quoted) current_.broken = true;
        if (inRecord_) endRecord();
    }

    void endCell() {
        current_.cells.push_back(cell_);
        cell_.clear();
        inRecord_ = true;
        state_ = State::CellStart;
    }

    void endRecord() {
        current_.cells.push_back(cell_);
        if (current_.cells.size() > maxCells_) {
            current_.cells.resize(maxCells_);
            current_.broken = true;
        }
        records_.push_back(current_);
        current_ = Record{};
        cell_.clear();
        inRecord_ = false;
        state_ = State::CellStart;
    }

    std::size_t maxCells_;
    State state_ = State::CellStart;
    bool inRecord_ = false;
    std::string cell_;
    Record current_;
    std::vector<Record> records_;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "batch_csv_fuzzer: %s\n", what.c_str());
    std::abort();
}

/// Whether the header names each input at most once and at least one.  Which
/// cell names which input (short names, the window's labels) is the
/// program's own rule; a label with another unit makes the header unusable.
bool namesInputsOnce(const std::vector<std::string>& header) {
    std::set<const valdenta::InputField*> named;
    for (const std::string& cell : header) {
        try {
            const valdenta::InputField* field = valdenta::batch::inputFieldOfHeader(cell);
            if (field != nullptr && !named.insert(field).second) return false;
        } catch (const valdenta::batch::HeaderError&) {
            return false;
        }
    }
    return !named.empty();
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A folder of this process for the input and output files, in memory where
/// possible; removed when the process exits.
const std::filesystem::path& workFolder() {
    static const std::filesystem::path* const folder = [] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        auto* path =
            new std::filesystem::path(base / ("valdenta-batch-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*path);
        return path;
    }();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          std::filesystem::remove_all(*folder, ignored);
                                      }) == 0;
    (void)removedAtExit;
    return *folder;
}

struct BatchResult {
    int status;
    bool outputWritten;
    std::string output;
};

BatchResult runOn(std::string_view input) {
    const auto inPath = workFolder() / "in.csv";
    const auto outPath = workFolder() / "out.csv";
    std::filesystem::remove(outPath);
    std::ofstream(inPath, std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));

    valdenta::batch::BatchSettings settings;
    settings.input = inPath.string();
    settings.output = outPath.string();
    settings.threads = 2;
    settings.format = valdenta::batch::InputFormat::Csv;  // the download has its own target
    settings.recordsPerBlock = 2;
    settings.blockBytes = 64;
    // The command's exit status: 0 all rows ok, 3 some failed, 2 refused.
    int status = 2;
    try {
        status = valdenta::batch::runBatch(settings, {}).failures.total() == 0 ? 0 : 3;
    } catch (const std::exception&) {}

    const bool written = std::filesystem::exists(outPath);
    return {status, written, written ? readFile(outPath) : std::string()};
}

void checkRows(const std::vector<Record>& in, const std::vector<Record>& out, int status) {
    const std::size_t columns = in.front().cells.size();
    if (out.size() != in.size()) {
        fail(std::to_string(in.size() - 1) + " input rows gave " +
             std::to_string(out.size() == 0 ? 0 : out.size() - 1) + " output rows");
    }
    bool allOk = true;
    for (std::size_t row = 0; row < out.size(); ++row) {
        const Record& record = out[row];
        if (record.broken) fail("output record " + std::to_string(row + 1) + " has broken quoting");
        if (record.cells.size() != columns + kAddedCells) {
            fail("output record " + std::to_string(row + 1) + " has " +
                 std::to_string(record.cells.size()) + " cells, expected " +
                 std::to_string(columns + kAddedCells));
        }
        if (row == 0) {
            if (record.cells.back() != "status") fail("the output header does not end in status");
            continue;
        }
        const bool ok = record.cells.back() == "ok";
        if (in[row].broken && ok)
            fail("a row with broken quoting is ok in row " + std::to_string(row));
        allOk = allOk && ok;
        for (std::size_t column = 0; column < columns; ++column) {
            const std::string expected = column < in[row].cells.size() ? in[row].cells[column] : "";
            if (record.cells[column] != expected) {
                fail("row " + std::to_string(row) + ", column " + std::to_string(column + 1) +
                     ": the cell does not come back as read");
            }
        }
    }
    const int expectedStatus = allOk ? 0 : 3;
    if (status != expectedStatus) {
        fail("exit status " + std::to_string(status) + ", expected " +
             std::to_string(expectedStatus));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const BatchResult result = runOn(input);

    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (input.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        input.remove_prefix(kByteOrderMark.size());
    const std::vector<Record> in = CsvRecords(input, kMaxCells).records();

    if (in.empty()) {
        if (result.status != 0 || !result.outputWritten || !result.output.empty()) {
            fail("an input without records must give an empty output and exit status 0");
        }
        return 0;
    }
    if (in.front().broken || !namesInputsOnce(in.front().cells)) {
        if (result.status != 2 || result.outputWritten) {
            fail("a header that cannot be used must be refused (exit status 2, no output file)");
        }
        return 0;
    }
    if (!result.outputWritten) fail("no output file, exit status " + std::to_string(result.status));
    checkRows(in, CsvRecords(result.output, SIZE_MAX).records(), result.status);
    return 0;
}
