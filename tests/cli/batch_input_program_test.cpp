// The batch command's input: rows, bad rows, headers, threads and memory.

#include "program_fixture.h"

namespace valdenta {
namespace {

// The fixture adds nothing. Each test calls Program's run, write, read and files, and lines and
// splitPlain, directly.
class BatchInput : public Program {};

TEST_F(BatchInput, BatchOfTheExampleDay) {
    // The path is in single quotes so that it reaches the program as one argument, even when the
    // examples folder holds spaces.
    const Outcome result = run("batch '" VALDENTA_EXAMPLES "/hourly.csv'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The example file is read back unchanged, so that each output row can be checked to begin
    // with its own input row.
    std::ifstream in(VALDENTA_EXAMPLES "/hourly.csv");
    const std::vector<std::string> input =
        lines(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::vector<std::string> output = lines(result.out);
    // There is one output line per input line: the header and every row, with none dropped or
    // merged.
    ASSERT_EQ(output.size(), input.size());
    // Twelve computed names and status are appended after the input's own header, in this fixed
    // order.
    EXPECT_EQ(output[0], input[0] + ",Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status");
    for (std::size_t i = 1; i < input.size(); ++i) {
        // rfind(text, 0) == 0 is a prefix test. Every row keeps its input cells unchanged and then
        // adds its results after a comma.
        EXPECT_EQ(output[i].rfind(input[i] + ",", 0), 0u) << output[i];
        // The 25 cells are the example's 12 input cells, the 12 computed values and the status.
        EXPECT_EQ(splitPlain(output[i]).size(), 25u);
        EXPECT_TRUE(output[i].ends_with(",ok")) << output[i];
    }
}

// This input has CRLF line ends, a quoted comma, and a quoted cell holding doubled quotes and a
// bare LF. It has no Rh column.
TEST_F(BatchInput, BatchRowsMatchCalcAndKeepOtherColumns) {
    const std::string input =
        "id,Ta,note,G\r\n"
        "1,20,\"a, b\",10\r\n"
        "2,25,\"say \"\"x\"\"\nnext line\",-5\r\n";
    write("in.csv", input);
    // --set Rh=40 fills the missing column. --set Ta=1 is ignored because the input has a Ta
    // column.
    const Outcome result = run("batch in.csv --set Rh=40 --set Ta=1");
    ASSERT_EQ(result.status, 0) << result.err;
    // Standard error names every input without a column once, with where its value comes from. G
    // is absent from that list because it is a column. A second line warns that --set Ta was
    // unused.
    EXPECT_EQ(result.err,
              "valdenta-cli: no column for these inputs, every row uses Rh=40 (--set), U=2 "
              "(default), P=1013.2 (default), Albedo=0.1 (default), Ch=0.001 (default), Beta=0.2 "
              "(default), Sd=300 (default), Ld=300 (default)\n"
              "valdenta-cli: --set not used for Ta: the input has a column\n");

    // Builds the expected appended cells of one row by running calc on the same inputs. It picks
    // the twelve values by name from calc's CSV, in batch's column order, and adds a comma after
    // each so that "ok" can follow.
    const auto calcCells = [&](const std::string& options) {
        const std::vector<std::string> values =
            splitPlain(lines(run("calc --Rh 40 " + options + " --format csv").out)[1]);
        std::string cells;
        for (const char* name :
             {"Ea", "Qa", "Ts", "EsTs", "QsTs", "Su", "Lu", "Rn", "H", "LE", "Bowen", "Evap"}) {
            // This inner scan finds a name's index in kStateValues, which is also its column in
            // calc's CSV.
            for (std::size_t i = 0; i < kStateValues.size(); ++i) {
                if (kStateValues[i].name == name) {
                    cells += values[i] + ",";
                }
            }
        }
        return cells;
    };
    // The input cells come back byte for byte, quoting included, but lines end in LF rather than
    // CRLF. Row 2's note still spans two lines.
    EXPECT_EQ(result.out,
              "id,Ta,note,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status\n"
              "1,20,\"a, b\",10," +
                  calcCells("--Ta 20 --G 10") +
                  "ok\n"
                  "2,25,\"say \"\"x\"\"\nnext line\",-5," +
                  calcCells("--Ta 25 --G -5") + "ok\n");
}

// Each row fails differently: Rh 150 is out of range, "x" is not a number, Ta -237.3 fails in the
// computation, row 5 has too few cells and row 6 has a stray quote. Rows 1 and 7 compute.
TEST_F(BatchInput, BatchBadRowsKeepTheirPlace) {
    write("in.csv",
          "n,Ta,Rh\n"
          "1,20,50\n"
          "2,20,150\n"
          "3,x,50\n"
          "4,-237.3,50\n"
          "5,20\n"
          "6,a\"b,50\n"
          "7,21,51\n");
    // Status 3 marks a run that finished with some rows failed.
    const Outcome result = run("batch in.csv --threads 2");
    EXPECT_EQ(result.status, 3);
    const std::vector<std::string> output = lines(result.out);
    // A failed row still gets its line, so there is the header plus seven rows.
    ASSERT_EQ(output.size(), 8u);
    // statusEnds[i] is the expected end of output row i+1. Messages containing commas are quoted,
    // so several end in a closing quote. The computation failure of row 4 is written bare.
    const std::vector<std::string> statusEnds = {
        ",ok",
        "is refused (accepted: 0 <= x <= 100)\"",
        "is not a number (accepted: any number)\"",
        ",浮動小数点ｴﾗｰ: ｾﾞﾛによる除算.",
        ",\"2 cells, the header has 3\"",
        "text after a closing quote)",
        ",ok",
    };
    for (std::size_t i = 0; i < statusEnds.size(); ++i) {
        // Even with two threads, rows come out in input order: row i+1 begins with its own number.
        EXPECT_EQ(output[i + 1].rfind(std::to_string(i + 1) + ",", 0), 0u) << output[i + 1];
        EXPECT_TRUE(output[i + 1].ends_with(statusEnds[i])) << output[i + 1];
    }
}

TEST_F(BatchInput, BatchOfAnEmptyInputIsEmpty) {
    // Given no input text at all, batch writes nothing, not even a header, and reports nothing.
    const Outcome toStdout = run("batch");
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, "");
    EXPECT_EQ(toStdout.err, "");

    write("empty.csv", "");
    // With an empty file and -o, out.csv is still created, and it stays empty.
    const Outcome toFile = run("batch empty.csv -o out.csv");
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"empty.csv", "out.csv"}));
    EXPECT_EQ(read("out.csv"), "");
}

TEST_F(BatchInput, BatchSameOutputWithOneAndTwoThreads) {
    // Enough rows for many blocks, some of them failing.
    std::string input = "station,Ta,Rh,U,Sd,note\n";
    // Every 997th row (i = 0, 997, … 11964, thirteen rows) has Rh 150 and fails. Every 5th note is
    // a quoted comma. U comes out like "3.4".
    for (int i = 0; i < 12000; ++i) {
        input += "S" + std::to_string(i % 17) + "," + std::to_string(-10 + i % 45) + "," +
                 (i % 997 == 0 ? std::string("150") : std::to_string(i % 101)) + "," +
                 std::to_string(i % 7) + "." + std::to_string(i % 10) + "," +
                 std::to_string(i % 900) + "," + (i % 5 == 0 ? "\"x, y\"" : "") + "\n";
    }
    write("in.csv", input);
    // The one-thread run writes to standard output and the two-thread run to a file. The two must
    // match byte for byte, failed rows included.
    const Outcome one = run("batch in.csv --threads 1");
    const Outcome two = run("batch in.csv --threads 2 -o two.csv");
    EXPECT_EQ(one.status, 3);
    EXPECT_EQ(two.status, 3);
    // 12001 lines are the header plus the 12000 rows.
    EXPECT_EQ(lines(one.out).size(), 12001u);
    EXPECT_EQ(read("two.csv"), one.out);
}

TEST_F(BatchInput, BatchRowsAreTheSameOnEveryPowerPath) {
    // Ordinary rows, and rows whose power overflows or underflows at the
    // singular points of Tetens' formula, to be redone checked.
    std::string input = "Ta,Rh,U,Sd\n";
    for (int i = 0; i < 3000; ++i) {
        // Every 50th row takes Ta = -243.3 + 0.004·i (i = 50 gives -243.1). The others rise from
        // -30 by 0.023 per row. std::to_string writes six decimals.
        const double ta = i % 50 == 0 ? -243.3 + 0.004 * (i % 3000) : -30 + 0.023 * i;
        input += std::to_string(ta) + "," + std::to_string(i % 101) + "," + std::to_string(i % 9) +
                 "," + std::to_string(i % 800) + "\n";
    }
    write("in.csv", input);
    // The environment passed as run's third argument sets VALDENTA_CPU. --diagnostics adds a
    // "power: <path>" line to standard error.
    const Outcome best = run("batch in.csv --diagnostics");
    const Outcome baseline = run("batch in.csv --diagnostics", "", "VALDENTA_CPU=baseline");
    const Outcome avx2 = run("batch in.csv --diagnostics", "", "VALDENTA_CPU=avx2");
    EXPECT_EQ(best.status, 3);
    EXPECT_EQ(lines(best.out).size(), 3001u);
    // Every path must give the same bytes, including the messages of failed rows.
    EXPECT_EQ(baseline.out, best.out);
    EXPECT_EQ(avx2.out, best.out);
    // Without VALDENTA_CPU, the run names the path that powerPath() picks in this test process.
    const std::string inUse = std::string("power: ") + powerPathName(powerPath()) + "\n";
    EXPECT_NE(best.err.find(inUse), std::string::npos) << best.err;
    EXPECT_NE(baseline.err.find("power: baseline\n"), std::string::npos) << baseline.err;
    // Without --diagnostics, no power line is written.
    EXPECT_EQ(run("batch in.csv").err.find("power:"), std::string::npos);
}

TEST_F(BatchInput, BatchMemoryDoesNotDependOnTheThreadCount) {
    // Records of 8 MiB and a reader of the output slower than the program:
    // each record would hold a block of its own, and 64 threads have 130.
    std::string input = "Ta,note\n";
    // std::size_t{8} << 20 is 8 MiB of 'x', quoted so that the note is one cell.
    const std::string note = "\"" + std::string(std::size_t{8} << 20, 'x') + "\"";
    constexpr int kRecords = 30;
    for (int i = 0; i < kRecords; ++i) input += "20," + note + "\n";
    write("in.csv", input);
    input.clear();
    // Output goes to a named pipe so that the test decides how fast it is read.
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    // The sanitizer's quarantine keeps freed memory on purpose.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Conditions hold resource limits, a user id and environment settings. Here only ASAN_OPTIONS
    // is set, keeping any options already given.
    const Conditions noQuarantine{
        {},
        0,
        {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"}};
    // /usr/bin/time -f %M writes the program's peak resident size in KiB to rss.txt. exec replaces
    // the shell with time, so only the program is measured.
    const pid_t pid = start("exec /usr/bin/time -f %M -o rss.txt " + kCli +
                                " batch in.csv -o out.fifo --threads 64 2>err.txt",
                            noQuarantine);
    // Opening the pipe for reading waits until the program opens it for writing.
    const int fifo = ::open(path("out.fifo").c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    std::vector<char> buffer(std::size_t{64} << 10);
    std::size_t lineEnds = 0;
    // read returns 0 once the program closes its end. The 200 µs pause after each 64 KiB read
    // makes the reader slower than the program.
    for (ssize_t n = 0; (n = ::read(fifo, buffer.data(), buffer.size())) > 0;) {
        lineEnds += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fifo);
    const Ended ended = finish(pid);
    EXPECT_EQ(ended.status, 0) << read("err.txt");
    // There are 31 line ends: the header and 30 rows, since no note holds a line break.
    EXPECT_EQ(lineEnds, kRecords + 1u);
    const std::vector<std::string> rss = lines(read("rss.txt"));
    ASSERT_FALSE(rss.empty());
    EXPECT_LT(std::stol(rss.back()), 200 * 1024);  // KiB; 30 records in memory at once: 500 MiB
}

TEST_F(BatchInput, ThreadsThatCannotStartAreReportedOrDoneWithout) {
    // The test needs root because it runs the program as a separate test user under RLIMIT_NPROC.
    // Otherwise it is skipped.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a user of its own for the process limit";
    }
    openFolderToAll();
    // cli is the program as the test user can reach it. When there is none, the test is skipped
    // with the reason.
    const auto cli = programFor(testUser(), false);
    if (!cli) GTEST_SKIP() << unreachableBy(testUser());
    std::string input = "Ta,Rh\n";
    for (int i = 0; i < 20000; ++i) {
        input += std::to_string(i % 30) + "," + std::to_string(i % 90) + "\n";
    }
    write("in.csv", input);
    // The one-thread output is the reference every limited run must match.
    const std::string rows = run("batch in.csv --threads 1").out;
    // Threads count as processes of the user: with a limit of 2 only the
    // reader can start besides the main thread, with 3 one worker too.  The
    // kernel does not always hold a user's first processes to the limit, so
    // each limit is tried a few times.
    for (const rlim_t limit : {2, 2, 2, 3, 3, 3}) {
        SCOPED_TRACE(limit);
        // RLIMIT_NPROC is applied under testUser(), with no extra environment.
        const Conditions limited{{{RLIMIT_NPROC, limit}}, testUser(), {}};
        const Ended ended =
            runShell("exec " + *cli + " batch in.csv -o out.csv --threads 64 2>err.txt", limited);
        // A run may finish with the reference bytes, or fail with status 2, a "cannot start a
        // thread" line and no out.csv. It must never die from a signal.
        EXPECT_EQ(ended.signal, 0);
        if (ended.status == 0) {
            EXPECT_EQ(read("out.csv"), rows);
        } else {
            EXPECT_EQ(ended.status, 2);
            EXPECT_NE(read("err.txt").find("\nvaldenta-cli: cannot start a thread: "),
                      std::string::npos)
                << read("err.txt");
            EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
        }
        // out.csv is removed so that each try starts clean. Only err.txt and in.csv may then
        // remain, so no partial output is left behind.
        fs::remove(dir_ / "out.csv");
        EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv"}));
    }
}

TEST_F(BatchInput, BatchMemoryDoesNotDependOnTheShapeOfTheInput) {
    constexpr long kMaxRssKiB = 100 * 1024;
    struct Case {
        const char* what;
        std::string input;
        int status;
        const char* message;  ///< on standard error or in every row
    };
    // Each of the 40 rows is a million commas, that is 1,000,001 empty cells.
    std::string wideRows = "Ta,Rh\n";
    for (int i = 0; i < 40; ++i) {
        wideRows += std::string(1000000, ',') + "\n";
    }
    // The header has 200,001 cells, and is followed by 1000 rows of "1".
    std::string wideHeader = "Ta" + std::string(200000, ',') + "\n";
    for (int i = 0; i < 1000; ++i) {
        wideHeader += "1\n";
    }
    // Over-wide headers end the run with status 2 and a message on standard error. Over-wide rows
    // give status 3, and the message is in the row's status.
    const Case cases[] = {
        {"a header of 200,000 empty cells", wideHeader, 2,
         "the header record has more than 10000 cells, the limit of a record"},
        {"a header of 1 MB", "Ta" + std::string(1 << 20, ',') + "\n1\n", 2,
         "the header record has more than 10000 cells, the limit of a record"},
        {"rows of 1,000,000 empty cells", wideRows, 3,
         "more than 10000 cells, the limit of a record"},
    };
    for (const Case& c : cases) {
        write("in.csv", c.input);
        // The peak of the program alone, not of the test that starts it.
        const Ended ended = runShell("exec /usr/bin/time -f %M -o rss.txt " + kCli +
                                     " batch in.csv -o out.csv 2>err.txt");
        EXPECT_EQ(ended.status, c.status) << c.what;
        const std::vector<std::string> rss = lines(read("rss.txt"));
        ASSERT_FALSE(rss.empty()) << c.what;
        EXPECT_LT(std::stol(rss.back()), kMaxRssKiB) << c.what;
        // For status 2 the message is looked for in standard error, for status 3 in the output
        // rows.
        const std::string shown = c.status == 2 ? read("err.txt") : read("out.csv");
        EXPECT_NE(shown.find(c.message), std::string::npos) << c.what;
        if (c.status == 3) {
            // 41 lines are the header plus one line per over-wide row.
            EXPECT_EQ(lines(read("out.csv")).size(), 41u) << c.what;
        }
        fs::remove(dir_ / "out.csv");
    }
}

// None of these headers names an input. Each is refused with status 2, listing the cells found
// with non-printable bytes written as \xHH.
TEST_F(BatchInput, BatchRefusesAHeaderThatNamesNoInput) {
    const std::string rows = "1,2\n3,4\n";
    struct Case {
        const char* what;
        std::string header;
        const char* found;
    };
    const Case cases[] = {
        {"lower case", "ta,rh\n", "found \"ta\", \"rh\";"},
        {"semicolons", "Ta;Rh\n", "found \"Ta;Rh\";"},
        {"a doubled byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBFTa,note\n",
         "found \"\\xEF\\xBB\\xBFTa\", \"note\";"},
        {"UTF-16", std::string("\xFF\xFET\0a\0,\0R\0h\0\n\0", 14),
         "found \"\\xFF\\xFET\\x00a\\x00\", \"\\x00R\\x00h\\x00\";"},
    };
    for (const Case& c : cases) {
        write("in.csv", c.header + rows);
        const Outcome refused = run("batch in.csv -o out.csv");
        EXPECT_EQ(refused.status, 2) << c.what;
        EXPECT_NE(refused.err.find(c.found), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_NE(refused.err.find("expected one or more of Ta, Rh, U, P, Albedo, Ch, Beta, Sd, "
                                   "Ld, G"),
                  std::string::npos)
            << c.what;
        // A refused header writes nothing: out.csv is never created.
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"}) << c.what;
    }
    // An input given on the command line makes such a file a deliberate run.
    write("in.csv", "ta,rh\n" + rows);
    // With --set G=0, the same header runs. ta and rh are then kept as ordinary columns, giving
    // the header and two rows.
    const Outcome withSet = run("batch in.csv --set G=0");
    EXPECT_EQ(withSet.status, 0) << withSet.err;
    EXPECT_EQ(lines(withSet.out).size(), 3u);
}

TEST_F(BatchInput, OverlongRecordIsNumberedAfterManyPlainLines) {
    // Plain lines go to the workers unsplit; the reader that takes over at
    // the quote still counts the records before it.
    std::string input = "Ta\n";
    // There are 200,000 plain rows. Then a quote opens a 17 MiB record that never closes.
    for (int i = 0; i < 200000; ++i) input += std::to_string(i % 40) + "\n";
    input += "\"" + std::string(17 << 20, 'x');
    write("in.csv", input);
    const Ended ended = runShell("exec " + kCli + " batch in.csv -o out.csv 2>err.txt");
    EXPECT_EQ(ended.status, 2);
    // The header is record 1 and the plain rows are 2 to 200001, so the quoted record is 200002.
    EXPECT_NE(read("err.txt").find("record 200002 is longer than 16 MiB"), std::string::npos)
        << read("err.txt");
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

TEST_F(BatchInput, EveryInputRecordGivesOneOutputRow) {
    // The stray quote comes before a quoted line end: the record goes on
    // past that line end.
    write("in.csv",
          "id,Ta,note,more\n"
          "1,20,\"a\"b,\"l1\nl2\"\n"
          "2,21,x\"y,\"m1\nm2\"\n"
          "3,22,x,y\n");
    const Outcome result = run("batch in.csv --set G=0");
    EXPECT_EQ(result.status, 3);
    const std::vector<std::string> output = lines(result.out);
    ASSERT_EQ(output.size(), 6u) << result.out;  // the header, then 1, 2 and 3 (two have two lines)
    EXPECT_EQ(output[1].rfind("1,20,", 0), 0u);
    // The status comes after the row's last cell, so it ends row 1's second output line.
    EXPECT_TRUE(output[2].ends_with("text after a closing quote)")) << output[2];
    EXPECT_EQ(output[3].rfind("2,21,", 0), 0u);
    EXPECT_EQ(output[5].rfind("3,22,x,y,", 0), 0u);
    EXPECT_TRUE(output[5].ends_with(",ok"));
}

}  // namespace
}  // namespace valdenta
