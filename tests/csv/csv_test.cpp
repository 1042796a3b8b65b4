/*
 * Tests the streaming CSV reader, the line splitter of RowBlock and the helpers that write CSV. A
 * Recorder sink collects each cell and each record end with its fault. readAll feeds an input
 * either whole or cut into pieces, so every case also checks that the records do not depend on
 * where the chunks break. splitLines is compared record by record with the reader on fixed and
 * random inputs without quotes. The writing helpers are checked against the expected quoting and
 * against formatShortest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calculator/display.h"
#include "csv/csv_read.h"
#include "csv/csv_write.h"
#include "csv/rows.h"

namespace valdenta::batch {
namespace {

// One record as reported: its cells plus the fault the reader gave at its end. The defaulted
// equality lets whole lists of records be compared at once.
struct Record {
    std::vector<std::string> cells;
    RecordFault fault = RecordFault::None;
    bool operator==(const Record&) const = default;
};

// Puts each cell in brackets so that blanks, tabs and empty cells show in failure messages, and
// prints the fault as its number.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    os << "{";
    for (const std::string& c : r.cells) {
        os << "[" << c << "]";
    }
    return os << " fault " << static_cast<int>(r.fault) << "}";
}

class Recorder : public CsvSink {
public:
    void cell(std::string_view text) override { cells_.emplace_back(text); }
    void endRecord(RecordFault fault) override {
        // A moved-from vector is left valid but unspecified, so clear() is needed before the next
        // record's cells arrive.
        records.push_back({std::move(cells_), fault});
        cells_.clear();
    }
    std::vector<Record> records;

private:
    std::vector<std::string> cells_;
};

/// The records of `input` fed in pieces of `piece` bytes (0: all at once).
std::vector<Record> readAll(std::string_view input, std::size_t piece) {
    Recorder recorder;
    CsvReader reader(recorder);
    if (piece == 0) {
        reader.feed(input);
    } else {
        // The last piece may be shorter, because substr stops at the input's end. Pieces of one
        // byte split CR LF pairs, doubled quotes and the three-byte mark across separate feeds.
        for (std::size_t i = 0; i < input.size(); i += piece) {
            reader.feed(input.substr(i, piece));
        }
    }
    // A last record without a line end, or one with an open quote, is ended only by the end of the
    // input. Without finish it would not be reported.
    reader.finish();
    return recorder.records;
}

struct ReadCase {
    const char* what;
    std::string input;
    std::vector<Record> records;
};

TEST(CsvReader, RecordsDoNotDependOnHowTheInputIsCut) {
    using F = RecordFault;
    const ReadCase cases[] = {
        {"LF", "a,b\n1,2\n", {{{"a", "b"}}, {{"1", "2"}}}},
        {"CR LF", "a,b\r\n1,2\r\n", {{{"a", "b"}}, {{"1", "2"}}}},
        {"no line end at the end", "a,b\n1,2", {{{"a", "b"}}, {{"1", "2"}}}},
        {"quoted comma, quote and line ends",
         "\"x,y\",\"say \"\"hi\"\"\",\"l1\r\nl2\"\n",
         {{{"x,y", "say \"hi\"", "l1\r\nl2"}}}},
        {"blanks kept", " 1 ,\t2\t\n", {{{" 1 ", "\t2\t"}}}},
        {"empty cells", ",,\n\"\"\n", {{{"", "", ""}}, {{""}}}},
        {"empty lines are no records", "a\n\n\r\n\nb\n", {{{"a"}}, {{"b"}}}},
        {"byte-order mark dropped", "\xEF\xBB\xBFTa,Rh\n", {{{"Ta", "Rh"}}}},
        {"start of a mark is text", "\xEF\xBBx\n", {{{"\xEF\xBBx"}}}},
        {"mark only at the start",
         "a\n\xEF\xBB\xBF"
         "b\n",
         {{{"a"}},
          {{"\xEF\xBB\xBF"
            "b"}}}},
        // A record with broken quoting is still one record, read to its end.
        {"stray quote taken as a character",
         "a,b\"c,d\nok,1\n",
         {{{"a", "b\"c", "d"}, F::StrayQuote}, {{"ok", "1"}}}},
        {"text after a closing quote",
         "\"ab\"c,d\r\nx\n",
         {{{"abc", "d"}, F::StrayQuote}, {{"x"}}}},
        {"stray quote, then a quoted line end",
         "1,a\"b,\"two\nlines\",5\n2,x\n",
         {{{"1", "a\"b", "two\nlines", "5"}, F::StrayQuote}, {{"2", "x"}}}},
        {"text after a closing quote, then a quoted line end",
         "1,\"x\"y,\"l1\r\nl2\"\n2\n",
         {{{"1", "xy", "l1\r\nl2"}, F::StrayQuote}, {{"2"}}}},
        {"quote never closed", "a\n\"bc\nd", {{{"a"}}, {{"bc\nd"}, F::UnclosedQuote}}},
        {"bare CR ends a record", "a\rb\r\n", {{{"a"}}, {{"b"}}}},
        {"empty input", "", {}},
        {"mark only", "\xEF\xBB\xBF", {}},
    };
    for (const ReadCase& c : cases) {
        // Piece sizes of 0 (whole input), 1, 2 and 5 cut the input at every offset and at offsets
        // that fall inside quotes and marks.
        for (const std::size_t piece : {0, 1, 2, 5}) {
            EXPECT_EQ(readAll(c.input, piece), c.records) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(CsvReader, RefusesRecordBeyondTheLimit) {
    Recorder recorder;
    CsvReader reader(recorder);
    // The open quote starts a quoted cell that never closes, so each chunk grows the same record.
    // Within 20 chunks of one mebibyte, the reader's record limit must be passed and CsvError
    // thrown.
    reader.feed("a\n\"");
    const std::string chunk(1 << 20, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 20; ++i) {
                reader.feed(chunk);
            }
        },
        CsvError);
}

TEST(CsvReader, ReportsAtMostTheCellLimitOfARecord) {
    Recorder recorder;
    CsvReader reader(recorder);
    // Only kMaxCells of the cells are reported, with TooManyCells, and the next record is read
    // normally.
    const std::string wide(CsvReader::kMaxCells + 5, ',');  // kMaxCells + 6 empty cells
    reader.feed("a,b\n" + wide + "\nc\n");
    reader.finish();
    ASSERT_EQ(recorder.records.size(), 3u);
    EXPECT_EQ(recorder.records[1].cells.size(), CsvReader::kMaxCells);
    EXPECT_EQ(recorder.records[1].fault, RecordFault::TooManyCells);
    EXPECT_EQ(recorder.records[2], (Record{{"c"}, RecordFault::None}));
}

// Lines without quotes are split where a block is computed: the records must
// be the reader's, whatever the line ends, empty cells and lines, and width.
TEST(RowBlock, SplitLinesFindsTheReadersRecords) {
    std::vector<std::string> inputs = {
        "a,b\n1,2\n",
        "a,b\r\n1,2\r\n",
        "a,b\n1,2",
        " 1 ,\t2\t\n",
        ",,\n,\n",
        "a\n\n\r\n\nb\n",
        "a\rb\r\n",
        "\r\n\n\r",
        "",
        ",",
        "a,b\n" + std::string(CsvReader::kMaxCells + 5, ',') + "\nc\n",
    };
    // The fixed seed gives the same 3000 random inputs on every run. Their alphabet holds letters,
    // digits, commas, blanks, CR and LF but no quote, since splitLines is only used on lines
    // without quotes.
    std::mt19937 random(12);
    constexpr std::string_view kAlphabet = "a1, \r\n";
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = kAlphabet[random() % kAlphabet.size()];
        inputs.push_back(text);
    }
    for (const std::string& input : inputs) {
        RowBlock block;
        block.cells = input;
        // unsplit marks `cells` as raw text still to be split. splitLines must clear it, as
        // checked at the end of the loop.
        block.unsplit = true;
        block.splitLines();
        std::vector<Record> split;
        for (std::size_t row = 0; row < block.rows(); ++row) {
            // Each split row is rebuilt as a Record with its fault, so that it can be compared
            // directly with the reader's records.
            Record record{{}, block.rowFaults[row]};
            for (std::size_t column = 0; column < block.cellCount(row); ++column) {
                record.cells.emplace_back(block.cell(row, column));
            }
            split.push_back(record);
        }
        ASSERT_EQ(split, readAll(input, 0)) << "input \"" << input << "\"";
        EXPECT_FALSE(block.unsplit);
    }
}

TEST(AppendCsvCell, QuotesOnlyWhenNeeded) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" with blanks ", " with blanks "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"l1\nl2", "\"l1\nl2\""},
        {"cr\r", "\"cr\r\""},
        {"気温", "気温"},
    };
    for (const auto& [cell, expected] : cases) {
        std::string out = "x,";
        // The cell goes after the existing text, which must stay unchanged. Quotes are added only
        // for a comma, quote, CR or LF, and inner quotes are doubled. Blanks and non-ASCII text
        // stay bare.
        appendCsvCell(out, cell);
        EXPECT_EQ(out, "x," + expected);
    }
}

TEST(AppendShortest, SameTextAsFormatShortest) {
    const double values[] = {0.0,
                             -0.0,
                             15.0,
                             1013.2,
                             0.001,
                             28.095550537109375,
                             -999.0,
                             1e300,
                             -2.2250738585072014e-308,
                             5e-324,
                             123456789012345680.0,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    std::string cells;  // the values three times over: more than are written at once
    for (int round = 0; round < 3; ++round) {
        for (const double v : values) {
            std::string out;
            appendShortest(out, v);
            // The values cover signed zero, the smallest and largest magnitudes, infinities and
            // NaNs of both signs. Each must give exactly the text of formatShortest.
            EXPECT_EQ(out, formatShortest(v));
            cells += out + ",";
        }
    }
    std::vector<double> repeated;
    for (int round = 0; round < 3; ++round)
        repeated.insert(repeated.end(), std::begin(values), std::end(values));
    std::string out = "x,";
    // All 48 values are written after the existing text in one call. Each must be followed by a
    // comma, just as the loop built `cells` one value at a time.
    appendShortestCells(out, repeated);
    EXPECT_EQ(out, "x," + cells);
}

}  // namespace
}  // namespace valdenta::batch
