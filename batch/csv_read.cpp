/*
 * Wraps libcsv's push parser so that input can come in pieces of any size, and forwards each cell
 * and record end to a CsvSink. feed() first strips a UTF-8 byte-order mark, even one split across
 * pieces. When strict mode halts, it reports the record as StrayQuote, starts a fresh parser and
 * discards bytes up to the next line end. finish() sends any held partial mark as text and
 * completes the last record. recordBytes_ and the parser's own buffer size together enforce
 * kMaxRecordBytes.
 */
#include "batch/csv_read.h"

#include <new>

namespace valdenta::batch {

namespace {

// 64 KiB, that is 65536 bytes per growth step.
constexpr std::size_t kCellBufferStep = std::size_t{64} << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// No byte counts as a blank to trim: cells keep their spaces and tabs.
int noBlanks(unsigned char) { return 0; }

bool isLineEnd(char c) noexcept { return c == '\n' || c == '\r'; }

}  // namespace

std::string_view recordFaultMessage(RecordFault fault) noexcept {
    switch (fault) {
        case RecordFault::None: return "";
        case RecordFault::StrayQuote:
            return "broken quoting (a quote inside an unquoted cell or text after a closing "
                   "quote); the rest of the line was skipped";
        case RecordFault::UnclosedQuote:
            return "a quoted cell is not closed before the end of the input";
    }
    return "";
}

CsvReader::CsvReader(CsvSink& sink) : sink_(sink) { startParser(); }

CsvReader::~CsvReader() { csv_free(&parser_); }

void CsvReader::startParser() {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw std::bad_alloc();
    }
    csv_set_space_func(&parser_, noBlanks);
    // libcsv grows its cell buffer by this much at a time; its default of 128
    // bytes makes a long cell cost quadratic time.
    csv_set_blk_size(&parser_, kCellBufferStep);
}

void CsvReader::feed(std::string_view bytes) {
    bytes = dropByteOrderMark(bytes);
    while (!bytes.empty()) {
        // The skipping state can outlast this piece: if no line end is found, the next feed()
        // keeps discarding.
        if (skippingLine_) {
            std::size_t end = 0;
            while (end < bytes.size() && !isLineEnd(bytes[end])) {
                ++end;
            }
            if (end == bytes.size()) {
                return;
            }
            skippingLine_ = false;
            // Only the one line-end byte is dropped, so for CR LF the LF goes to the fresh parser,
            // which sees an empty line and makes no record of it.
            bytes.remove_prefix(end + 1);
            continue;
        }
        const std::size_t parsed =
            csv_parse(&parser_, bytes.data(), bytes.size(), onCell, onRecordEnd, this);
        if (parsed == bytes.size()) {
            break;
        }
        // Strict mode stopped at the byte that breaks the quoting rules.
        endRecord(RecordFault::StrayQuote);
        csv_free(&parser_);
        startParser();
        skippingLine_ = true;
        // Skipping starts at the offending byte, so the rest of the line after it is discarded.
        bytes.remove_prefix(parsed);
    }
    // This check runs once per piece. The buffer size catches a cell that the parser is still
    // growing, such as an unclosed quote, which onCell has not reported yet.
    if (recordBytes_ > kMaxRecordBytes || csv_get_buffer_size(&parser_) > kMaxRecordBytes) {
        throw CsvError("record " + std::to_string(records_ + 1) +
                       " is longer than 16 MiB (is a quote never closed?)");
    }
}

void CsvReader::finish() {
    releaseHeldMark();
    // A faulty last line has already been reported, so there is nothing left for csv_fini to
    // complete.
    if (skippingLine_) {
        return;
    }
    // With CSV_STRICT_FINI, a nonzero result means the input ended inside quotes; the cells of
    // that record reach the sink before the fault does.
    if (csv_fini(&parser_, onCell, onRecordEnd, this) != 0) {
        endRecord(RecordFault::UnclosedQuote);
    }
}

std::string_view CsvReader::dropByteOrderMark(std::string_view bytes) {
    // Progress is kept in markBytesSeen_, so a mark that arrives as one byte in one piece and two
    // in the next is still dropped.
    while (markBytesSeen_ < kByteOrderMark.size() && !bytes.empty()) {
        if (bytes.front() != kByteOrderMark[markBytesSeen_]) {
            // On a mismatch, the bytes held so far are parsed before the current piece, so the
            // input keeps its order.
            releaseHeldMark();
            return bytes;
        }
        ++markBytesSeen_;
        bytes.remove_prefix(1);
    }
    return bytes;
}

void CsvReader::releaseHeldMark() {
    // The start of a mark that did not complete is ordinary text.
    if (markBytesSeen_ < kByteOrderMark.size()) {
        const std::string_view held = kByteOrderMark.substr(0, markBytesSeen_);
        // The count is set to complete before the recursive feed(), so that dropByteOrderMark
        // passes the held bytes through instead of holding them again.
        markBytesSeen_ = kByteOrderMark.size();
        feed(held);
    }
}

void CsvReader::endRecord(RecordFault fault) {
    recordBytes_ = 0;
    ++records_;
    sink_.endRecord(fault);
}

void CsvReader::onCell(void* text, std::size_t size, void* self) {
    auto& reader = *static_cast<CsvReader*>(self);
    // One extra byte per cell stands for its separator.
    reader.recordBytes_ += size + 1;
    reader.sink_.cell(std::string_view(static_cast<const char*>(text), size));
}

void CsvReader::onRecordEnd(int /*terminator*/, void* self) {
    static_cast<CsvReader*>(self)->endRecord(RecordFault::None);
}

}  // namespace valdenta::batch
