#pragma once
// Reading CSV (RFC 4180: comma, double quotes, CR LF, LF or CR line ends) in
// pieces of any size, record by record.
//
// Cells come exactly as written between the commas (blanks kept, quotes
// removed).  Empty lines are no records.  A UTF-8 byte-order mark at the very
// start is dropped.  A record with broken quoting (a quote inside a cell that
// does not start with one, text after a closing quote) is reported as faulty
// but read to its end all the same: such a quote is taken as an ordinary
// character, while a cell that starts with a quote is quoted as usual, so a
// line end inside it does not end the record.  One input record is always one
// record here, whatever its quoting.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace valdenta::batch {

/// What was wrong with a record.
enum class RecordFault : std::uint8_t {
    None,
    StrayQuote,     ///< a quote inside an unquoted cell, or text after a closing quote
    UnclosedQuote,  ///< the input ended inside a quoted cell
    TooManyCells,   ///< more than CsvReader::kMaxCells cells; the surplus is not reported
};

/// The reason for a fault, in words.
std::string_view recordFaultMessage(RecordFault fault) noexcept;

/// Receives what the reader finds, in input order.
class CsvSink {
public:
    virtual void cell(std::string_view text) = 0;
    virtual void endRecord(RecordFault fault) = 0;

protected:
    ~CsvSink() = default;
};

/// Input that cannot be read as CSV at all: a record beyond the size limit.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CsvReader {
public:
    /// Longest record accepted (a quote that is never closed would otherwise
    /// swallow the whole input into one cell).
    static constexpr std::size_t kMaxRecordBytes = std::size_t{16} << 20;
    /// Most cells of a record that are reported, so that memory depends on
    /// this limit and not on the input's shape.
    static constexpr std::size_t kMaxCells = 10000;

    explicit CsvReader(CsvSink& sink) : sink_(sink) {}

    /// Parses the next piece of the input.  Throws CsvError.
    void feed(std::string_view bytes);
    /// Ends the input: completes a last record without a line end.
    void finish();

    /// Records reported so far.
    std::uint64_t records() const noexcept { return records_; }
    /// Counts `more` records as read elsewhere, for the numbers in messages.
    void countRecords(std::uint64_t more) noexcept { records_ += more; }

private:
    enum class State : std::uint8_t { CellStart, Plain, Quoted, QuoteInQuoted };

    std::string_view dropByteOrderMark(std::string_view bytes);
    void parse(std::string_view bytes);
    void endCell();
    void endRecord();
    void fault(RecordFault fault) noexcept;
    void checkSize() const;

    CsvSink& sink_;
    State state_ = State::CellStart;
    bool inRecord_ = false;        ///< a record has started (a byte other than a line end)
    std::string cell_;             ///< the cell being read
    std::size_t cells_ = 0;        ///< cells of the record so far
    std::size_t recordBytes_ = 0;  ///< bytes of the record's finished cells
    RecordFault fault_ = RecordFault::None;
    std::size_t markBytesSeen_ = 0;  ///< bytes of the start compared with the mark
    std::uint64_t records_ = 0;
};

}  // namespace valdenta::batch
