/*
 * Reads CSV incrementally. feed may be called with any slicing of the input and finish once at the
 * end, and each cell and each record end goes to sink_ as soon as it is complete. A state machine
 * over CellStart, Plain, Quoted and QuoteInQuoted carries a cell that is split between feeds. A
 * leading kByteOrderMark is dropped even when it is split across feeds. Quoting and cell-count
 * faults are kept per record and passed with that record's end, while an over-long record throws
 * CsvError.
 */
#include "csv/csv_read.h"

#include <algorithm>

namespace valdenta::batch {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isLineEnd(char c) noexcept { return c == '\n' || c == '\r'; }

/// The length of the run at the start of `bytes` that holds no comma, quote
/// or line end.  A plain loop: cells are short, and find_first_of() would
/// call memchr() on the four characters once per byte.
std::size_t plainRun(std::string_view bytes) noexcept {
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n') break;
    }
    return i;
}

}  // namespace

std::string_view recordFaultMessage(RecordFault fault) noexcept {
    switch (fault) {
        // None has an empty message.
        case RecordFault::None: return "";
        case RecordFault::StrayQuote:
            return "broken quoting (a quote inside an unquoted cell or text after a closing "
                   "quote)";
        case RecordFault::UnclosedQuote:
            return "a quoted cell is not closed before the end of the input";
        case RecordFault::TooManyCells: return "more than 10000 cells, the limit of a record";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

void CsvReader::feed(std::string_view bytes) {
    // The mark is looked for only at the very start of the input. Once markBytesSeen_ reaches the
    // mark's size, dropByteOrderMark returns `bytes` unchanged.
    bytes = dropByteOrderMark(bytes);
    parse(bytes);
}

void CsvReader::finish() {
    if (markBytesSeen_ < kByteOrderMark.size()) {
        // The start of a mark that did not complete is ordinary text.
        const std::string_view held = kByteOrderMark.substr(0, markBytesSeen_);
        // The mark is marked as settled before parsing, so no later call treats these bytes as a
        // mark again.
        markBytesSeen_ = kByteOrderMark.size();
        parse(held);
    }
    // The fault is set before endRecord, so the record that ends here carries UnclosedQuote. Input
    // that ends without a line end still ends its last record. Input that ends with one has
    // inRecord_ false, so no empty record is added.
    if (state_ == State::Quoted) fault(RecordFault::UnclosedQuote);
    if (inRecord_) endRecord();
}

std::string_view CsvReader::dropByteOrderMark(std::string_view bytes) {
    while (markBytesSeen_ < kByteOrderMark.size() && !bytes.empty()) {
        // At the first byte that differs from the mark, the bytes matched so far are parsed as
        // ordinary text ahead of the rest.
        if (bytes.front() != kByteOrderMark[markBytesSeen_]) {
            const std::string_view held = kByteOrderMark.substr(0, markBytesSeen_);
            markBytesSeen_ = kByteOrderMark.size();
            parse(held);
            return bytes;
        }
        ++markBytesSeen_;
        bytes.remove_prefix(1);
    }
    return bytes;
}

void CsvReader::parse(std::string_view bytes) {
    while (!bytes.empty()) {
        const char c = bytes.front();
        switch (state_) {
            case State::CellStart:
                // A line end at a cell start with no record open is skipped. So blank lines, and
                // the '\n' of "\r\n", produce no record.
                if (isLineEnd(c)) {
                    if (inRecord_) endRecord();  // after a comma: a last, empty cell
                } else {
                    inRecord_ = true;
                    if (c == ',') {
                        endCell();
                    } else if (c == '"') {
                        state_ = State::Quoted;
                    } else {
                        state_ = State::Plain;
                        continue;  // the byte is the cell's first
                    }
                }
                bytes.remove_prefix(1);
                break;
            case State::Plain: {
                const std::size_t run = plainRun(bytes);
                cell_.append(bytes.substr(0, run));
                bytes.remove_prefix(run);
                if (bytes.empty()) break;
                if (bytes.front() == '"') {
                    // A quote inside an unquoted cell is kept as text and the record is marked as
                    // faulty. For example, a"b reads as the cell a"b with StrayQuote.
                    fault(RecordFault::StrayQuote);
                    cell_ += '"';
                } else if (bytes.front() == ',') {
                    endCell();
                } else {
                    endRecord();
                }
                bytes.remove_prefix(1);
                break;
            }
            case State::Quoted: {
                // find() returns npos when there is no quote, and min turns that into the whole
                // rest. So a quoted cell that runs across feeds or line ends stays in Quoted.
                const std::size_t run = std::min(bytes.find('"'), bytes.size());
                cell_.append(bytes.substr(0, run));
                bytes.remove_prefix(run);
                if (bytes.empty()) break;
                // This quote may close the cell or be the first of a doubled pair. The next byte
                // decides, even if it arrives in the next feed.
                state_ = State::QuoteInQuoted;
                bytes.remove_prefix(1);
                break;
            }
            case State::QuoteInQuoted:
                if (c == '"') {
                    cell_ += '"';
                    state_ = State::Quoted;
                } else if (c == ',') {
                    endCell();
                } else if (isLineEnd(c)) {
                    // In "\r\n" after a closing quote, '\r' ends the record here. The '\n' then
                    // reaches CellStart with no record open and is skipped.
                    endRecord();
                } else {
                    // For example, "ab"c gives the cell abc with StrayQuote; the 'c' is read again
                    // in Plain.
                    fault(RecordFault::StrayQuote);
                    state_ = State::Plain;
                    continue;  // the text after the quote is ordinary text
                }
                bytes.remove_prefix(1);
                break;
        }
        // The size is checked after every step, so an unclosed quote is stopped once the record
        // passes the limit instead of growing without bound.
        checkSize();
    }
}

void CsvReader::endCell() {
    // The +1 counts the separator that ended the cell.
    recordBytes_ += cell_.size() + 1;
    // Cells beyond kMaxCells are dropped but still counted. The record still ends normally,
    // carrying TooManyCells.
    if (cells_ < kMaxCells) {
        sink_.cell(cell_);
    } else {
        fault(RecordFault::TooManyCells);
    }
    ++cells_;
    cell_.clear();
    state_ = State::CellStart;
}

void CsvReader::endRecord() {
    endCell();
    // The fault is saved before the counters are reset, so the sink receives this record's fault
    // and the next record starts clean.
    const RecordFault recordFault = fault_;
    cells_ = 0;
    recordBytes_ = 0;
    fault_ = RecordFault::None;
    inRecord_ = false;
    ++records_;
    sink_.endRecord(recordFault);
}

void CsvReader::fault(RecordFault fault) noexcept {
    if (fault_ == RecordFault::None) fault_ = fault;  // the first one is reported
}

void CsvReader::checkSize() const {
    // records_ counts the finished records, so records_ + 1 is the 1-based number of the record
    // being read.
    if (recordBytes_ + cell_.size() > kMaxRecordBytes) {
        throw CsvError("record " + std::to_string(records_ + 1) +
                       " is longer than 16 MiB (is a quote never closed?)");
    }
}

}  // namespace valdenta::batch
