// valdenta-cli sweep and --plot, run as a user runs them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "analyses/sweep.h"

namespace valdenta {
namespace {

namespace fs = std::filesystem;

// Holds one run's result. status is the exit code, or -1 when the shell was ended by a signal. out
// and err are the whole of stdout.txt and stderr.txt, read back after the run has finished.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class PlotProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX of the pattern in place, in the string's own buffer, so
        // after the call pattern holds the real folder's name. Each test gets an empty folder of
        // its own, and existence checks such as the one on chart.png start from nothing.
        std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-plot.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Removes the folder with everything the run left in it: charts, CSV files and the temporary
    // folders that tests create.
    void TearDown() override { fs::remove_all(dir_); }

    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        // A file that is missing gives an empty string, because the failed stream yields an empty
        // iterator range; tests can compare against "" without checking first.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    /// Runs valdenta-cli in the test's folder; `args` and `environment` are shell text.
    Outcome run(const std::string& args, const std::string& environment = "") const {
        // The environment text comes right before the program's path, so assignments such as
        // TMPDIR='…' apply to that program alone. Standard input is /dev/null, so a command that
        // waits for input reads end of file at once instead of hanging.
        const std::string command = "cd '" + dir_.string() + "' && " + environment +
                                    " '" VALDENTA_CLI "' " + args +
                                    " </dev/null >stdout.txt 2>stderr.txt";
        // std::system returns a wait status, not an exit code. A run ended by a signal has no exit
        // code and becomes -1, which never equals an expected status.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("stdout.txt"),
                read("stderr.txt")};
    }

    fs::path dir_;
};

TEST_F(PlotProgram, SweepPrintsThePointsOfTheLibraryExactly) {
    // U from 0 to 2 in steps of 0.25 gives nine points, each computed with Sd 612.5 and Ta 28 and
    // the other inputs at their defaults.
    const Outcome result = run("sweep --vary U=0:2:0.25 --Sd 612.5 --Ta 28 --format csv");
    EXPECT_EQ(result.status, 0) << result.err;
    // Builds the same starting state the command builds: the defaults, then Sd and Ta as given.
    // The sweep then runs through the library, so the program's CSV must equal sweepCsv byte for
    // byte.
    CalcState base;
    copyInputs(defaultInputs(), base);
    base.Sd = 612.5;
    base.Ta = 28;
    const batch::Sweep expected = batch::runSweep(base, {inputFieldNamed("U"), 0, 2, 0.25});
    EXPECT_EQ(result.out, batch::sweepCsv(expected));
    EXPECT_EQ(result.err, "");

    const Outcome text = run("sweep --vary U=0:2:1 --Sd 612.5");
    EXPECT_EQ(text.status, 0);
    // The text format right-aligns each column in a field of 11 characters, starting with the
    // varied input and then the results.
    EXPECT_NE(text.out.find("          U         Ts          H         LE"), std::string::npos);
    // Each value with the decimals of its field in the window (calc shows the same).
    EXPECT_NE(text.out.find("\n          1       57.9       52.7       67.7      170.4      0.778"
                            "       2.37  ok\n"),
              std::string::npos)
        << text.out;
}

TEST_F(PlotProgram, FailedPointsAreCountedAndGiveStatusThree) {
    // Ta from -238 to -236 in steps of 0.5 gives five points. Points that fail keep their row with
    // the error as their status, and the run ends with status 3 instead of stopping.
    const Outcome result = run("sweep --vary Ta=-238:-236:0.5 --format json");
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.out.find("{\"Ta\": -238, \"status\": \"無効な浮動小数点操作.\"}"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("{\"Ta\": -236, \"Ts\": "), std::string::npos);
    // Failures are counted once on standard error with their message; they are not repeated once
    // per point.
    EXPECT_EQ(result.err, "valdenta-cli: 2 points failed: 無効な浮動小数点操作.\n");
}

TEST_F(PlotProgram, BadOptionsAreRefusedBeforeAnyOutput) {
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"sweep --vary X=0:1:1", "--vary X=0:1:1: expected NAME or NAME=FROM:TO:STEP"},
        {"sweep --vary U=0:1", "--vary U=0:1: expected NAME=FROM:TO:STEP, three numbers"},
        {"sweep --vary U=5:1:1", "--vary U=5:1:1: the end 1 lies below the start 5"},
        {"sweep --vary Rh=0:150:10", "--vary Rh=0:150:10: Rh 150 is outside the accepted range"},
        {"sweep --vary U --U 3", "--U and --vary U: give the input one way only"},
        {"sweep --vary U --Rh 150", "--Rh \"150\" is refused"},
        {"sweep --vary U --plot chart.gif", "--plot chart.gif: the name must end in .png, .svg"},
        {"batch in.csv --plot chart.png", "--plot needs the output in a regular file (-o FILE)"},
    };
    // The input exists, so the last case is refused for the output that is standard output and not
    // for a missing file.
    std::ofstream(dir_ / "in.csv") << "Ta\n20\n";
    for (const auto& c : cases) {
        const Outcome result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.args;
        EXPECT_EQ(result.out, "") << c.args;
        // rfind with position 0 tests for a prefix: the message must be the first thing on
        // standard error, after the program's name.
        EXPECT_EQ(result.err.rfind(std::string("valdenta-cli: ") + c.message, 0), 0u)
            << c.args << "\n"
            << result.err;
        // No refused option leaves a chart, not even an empty one.
        EXPECT_FALSE(fs::exists(dir_ / "chart.png"));
    }
}

// Width and height from the IHDR chunk of a PNG.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
    // Reads four bytes as a big-endian unsigned number. For example, the bytes 00 00 03 C0 give 3
    // × 256 + 192 = 960.
    const auto word = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    // A PNG starts with an 8-byte signature and then the IHDR chunk's 4-byte length and 4-byte
    // type. Width is therefore at offset 16 and height at offset 20.
    return {word(16), word(20)};
}

TEST_F(PlotProgram, PlotWritesTheChartInTheKindItsNameSays) {
    // The points go to the chart program in a temporary file, removed after it.
    const fs::path temporary = dir_ / "tmp";
    // TMPDIR points into the test's folder so that a temporary file left by the run can be seen
    // and checked.
    fs::create_directory(temporary);
    const Outcome sweep =
        run("sweep --vary U --plot wind.png", "TMPDIR='" + temporary.string() + "'");
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    // Only the sweep's own temporary files matter here; other entries are let pass.
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("valdenta-sweep-"))
            << entry.path();  // Qt's runtime folder may be there
    }
    const std::string png = read("wind.png");
    // More than 24 bytes, so the reads of pngSize, which go up to byte 23, stay inside the string.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The chart, and a line under it for the inputs that stay fixed.
    EXPECT_EQ(pngSize(png).first, 960u);
    // A height between 540 and 600 leaves room for the chart and one line of text under it,
    // without allowing a second chart.
    EXPECT_GT(pngSize(png).second, 540u);
    EXPECT_LT(pngSize(png).second, 600u);

    std::ofstream(dir_ / "day.csv") << "time,Ta,Sd\n2024-07-01T00:00,20,0\n2024-07-01T01:00,21,0\n"
                                       "2024-07-01T02:00,22,100\n";
    // The extension is given in upper case and still chooses PDF, so the kind is matched without
    // regard to case.
    const Outcome batch = run("batch day.csv -o day-out.csv --plot day.PDF");
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::string pdf = read("day.PDF");
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("/MediaBox [0 0 720.000000 8"),
              std::string::npos);  // 960 x 3 * 380 px and the line under them
    // The CSV output is complete alongside the chart, with rows that computed.
    EXPECT_NE(read("day-out.csv").find(",ok\n"), std::string::npos);
}

/// The text that an SVG file shows, its elements' bounds and blanks taken out.
std::string svgText(const std::string& svg) {
    // Drops everything between '<' and '>', and every space and line end outside tags. Text that
    // the SVG splits over several elements is then compared as one string.
    std::string text;
    bool inTag = false;
    for (const char c : svg) {
        if (c == '<' || c == '>') {
            inTag = c == '<';
        } else if (!inTag && c != ' ' && c != '\n') {
            text += c;
        }
    }
    return text;
}

TEST_F(PlotProgram, ASavedChartNamesTheInputsThatStayFixed) {
    // U from 0 to 4 in steps of 1 gives five points. Every other input is listed in the chart with
    // the value used, Sd and Ta as given.
    ASSERT_EQ(run("sweep --vary U=0:4:1 --Sd 612.5 --Ta 28 --plot wind.svg").status, 0);
    EXPECT_NE(svgText(read("wind.svg"))
                  .find("ほかの入力:Ta=28,Rh=60,P=1013.2,Albedo=0.1,Ch=0.001,Beta=0.2,Sd=612.5,"
                        "Ld=300,G=50"),
              std::string::npos);

    // Of a batch, the inputs without a column, with the values that batch took.
    std::ofstream(dir_ / "day.csv") << "time,Ta,U,Sd\n2024-07-01T00:00,20,1,0\n"
                                       "2024-07-01T01:00,21,1.5,0\n";
    // Ld set on the command line appears with its value 350 in the list of inputs that have no
    // column; the defaults appear for the rest.
    ASSERT_EQ(run("batch day.csv -o out.csv --set Ld=350 --plot day.svg").status, 0);
    EXPECT_NE(svgText(read("day.svg"))
                  .find("列のない入力:Rh=60,P=1013.2,Albedo=0.1,Ch=0.001,Beta=0.2,Ld=350,G=50"),
              std::string::npos);
}

// Qt says nothing on standard error where no runtime folder is set or the
// one set is open to others, and the folder made in its place goes.
TEST_F(PlotProgram, PlotPrintsNothingOfQtAndLeavesNothingBehind) {
    std::ofstream(dir_ / "day.csv") << "time,Ta\n2024-07-01T00:00,20\n2024-07-01T01:00,21\n";
    const fs::path temporary = dir_ / "tmp";
    const fs::path open = dir_ / "open";
    fs::create_directory(temporary);
    fs::create_directory(open);
    // perms::all is mode 0777: the folder is open to every user, which is the second case of the
    // loop below.
    fs::permissions(open, fs::perms::all);
    for (const std::string& runtime :
         {std::string("-u XDG_RUNTIME_DIR"), "XDG_RUNTIME_DIR='" + open.string() + "'"}) {
        const Outcome result = run("batch day.csv -o out.csv --plot day.png",
                                   "env " + runtime + " TMPDIR='" + temporary.string() + "'");
        EXPECT_EQ(result.status, 0) << runtime;
        // Standard error holds exactly one line, the notice of the inputs without a column;
        // nothing else appears there.
        EXPECT_EQ(result.err.find("valdenta-cli: no column for these inputs"), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Whatever folder the chart program made in TMPDIR is gone after the run.
        EXPECT_TRUE(fs::is_empty(temporary));
    }
}

TEST_F(PlotProgram, TimesThatCannotBeReadAreAnErrorNamingTheLine) {
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"time,Ta\n2024-07-01T00:00,20\nyesterday,21\n",
         "valdenta-plot: line 3: the time \"yesterday\" cannot be read for a chart\n"},
        {"time,Ta\n2024-07-01T00:00,20\n,21\n",
         "valdenta-plot: line 3: the time \"\" cannot be read for a chart\n"},
        {"Ta\n20\n", "valdenta-plot: no column time: a chart needs the rows' times\n"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / "in.csv") << c.input;
        // Each case rewrites in.csv, and the run's output replaces out.csv from the case before.
        const Outcome result = run("batch in.csv -o out.csv --plot chart.png");
        EXPECT_EQ(result.status, 2) << c.input;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "chart.png"));
        // Every row is in the output all the same.
        const std::string out = read("out.csv");
        // The output has as many lines as the input, header included. The CSV is complete although
        // the chart was refused.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
                  std::count(c.input, c.input + std::strlen(c.input), '\n'));
    }
}

}  // namespace
}  // namespace valdenta
