// --plot and the sweep's chart: checked before any work, nothing left behind.

#include "program_fixture.h"

namespace valdenta {
namespace {

class ProgramPlot : public Program {};

TEST_F(ProgramPlot, PlotOfAnOutputIntoAPipeIsRefusedAtOnce) {
    // The chart program would read the pipe that its own output holds open.
    const Ended ended = runShell("{ " + kCli +
                                 " batch '" VALDENTA_EXAMPLES
                                 "/hourly.csv' -o /dev/stdout --plot chart.png 2>err.txt; echo $? "
                                 ">status.txt; } | cat >out.txt");
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(read("status.txt"), "2\n");
    EXPECT_EQ(read("err.txt"),
              "valdenta-cli: --plot needs the output in a regular file (-o FILE), not a pipe or "
              "device\n");
    EXPECT_EQ(read("out.txt"), "");
}

TEST_F(ProgramPlot, PlotIsCheckedBeforeTheFirstRow) {
    openFolderToAll();
    fs::create_directory(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms(0555));
    const auto withPlotter = programFor(testUser());
    const auto alone = programFor(0, false);
    ASSERT_TRUE(alone);
    // The input never ends: only a check made before reading it ends the run.
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0666), 0);
    const int fifo = ::open(path("in.fifo").c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, "Ta\n1\n", 5), 5);
    struct Case {
        std::string program;
        const char* plot;
        uid_t user;
        const char* message;
    };
    std::vector<Case> cases = {
        {kCli, "missing/chart.png", 0, "保存先のフォルダが見つかりません"},
        {kCli, "chart.txt", 0, "the name must end in .png, .svg or .pdf"},
        {*alone, "chart.png", 0, "/valdenta-plot to draw the chart: "},
    };
    if (withPlotter && ::geteuid() == 0) {
        cases.push_back({*withPlotter, "locked/chart.png", testUser(), "「locked」"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plot);
        fs::remove(dir_ / "err.txt");
        const Ended ended = runShell(
            "exec " + c.program + " batch in.fifo -o out.csv --plot " + c.plot + " 2>err.txt",
            {{}, c.user, {}});
        EXPECT_EQ(ended.status, 2);
        EXPECT_NE(read("err.txt").find(c.message), std::string::npos) << read("err.txt");
        EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
    }
    ::close(fifo);

    // A name that starts with "-" is a name, not an option of the chart program.
    const Outcome dashed =
        run("batch '" VALDENTA_EXAMPLES "/hourly.csv' -o -out.csv --plot -chart.png");
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(run("sweep --vary U --plot -sweep.png").status, 0);
    EXPECT_GT(fs::file_size(dir_ / "-chart.png"), 0u);
    EXPECT_GT(fs::file_size(dir_ / "-sweep.png"), 0u);
}

// A chart draws one station: of a download of two, the one named, and
// without a name none, with a message that lists them.  The CSV is written
// either way.
TEST_F(ProgramPlot, BatchPlotOfSeveralStationsDrawsTheOneNamed) {
    const std::string batch = "batch '" VALDENTA_JMA_FIXTURES "/stations.csv' -o out.csv ";
    const Outcome unnamed = run(batch + "--plot unnamed.svg");
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_NE(unnamed.err.find("the output holds 2 stations (つくば, 水戸) and a chart draws one: "
                               "choose it with --station NAME"),
              std::string::npos)
        << unnamed.err;
    EXPECT_FALSE(fs::exists(dir_ / "unnamed.svg"));
    EXPECT_TRUE(fs::exists(dir_ / "out.csv"));

    const Outcome named = run(batch + "--plot mito.svg --station 水戸");
    EXPECT_EQ(named.status, 3) << named.err;  // a row of 水戸 lacks Ta
    const std::string svg = read("mito.svg");
    EXPECT_NE(svg.find("水戸"), std::string::npos);
    EXPECT_EQ(svg.find("つくば"), std::string::npos);

    const Outcome unknown = run(batch + "--plot other.svg --station 日立");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(
        unknown.err.find("--station 日立: no such station in the output; it has つくば, 水戸"),
        std::string::npos)
        << unknown.err;
    EXPECT_EQ(run(batch + "--station 水戸").status, 2);  // nothing to draw it in
}

TEST_F(ProgramPlot, SweepPlotLeavesNothingBehindWhenEnded) {
    fs::create_directory(dir_ / "tmp");
    const Conditions ownTemporaryFolder{{}, 0, {"TMPDIR=" + path("tmp")}};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        const pid_t pid =
            start("exec " + kCli + " sweep --vary U --plot chart.png >/dev/null 2>/dev/null",
                  ownTemporaryFolder);
        // The chart program has started: the points wait in the temporary folder.
        const std::string children =
            "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        EXPECT_TRUE(waitFor([&] {
            std::ifstream in(children);
            return in.peek() != std::ifstream::traits_type::eof();
        }));
        // A terminal sends Ctrl+C to the whole group; kill and a hang-up come
        // to the command alone.
        ::kill(signal == SIGINT ? -pid : pid, signal);
        const Ended ended = finish(pid);
        EXPECT_EQ(ended.signal, signal);
        EXPECT_TRUE(waitFor([&] { return ::kill(-pid, 0) != 0; }));  // the chart program too
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
        EXPECT_EQ(files(), std::vector<std::string>{"tmp"});  // no chart, whole or begun
    }
    // A full disk: the points cannot be written.
    const Conditions smallFiles{{{RLIMIT_FSIZE, 1000}}, 0, {"TMPDIR=" + path("tmp")}};
    const Ended full = runShell(
        "trap '' XFSZ; exec " + kCli + " sweep --vary U --plot chart.png >/dev/null 2>err.txt",
        smallFiles);
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(read("err.txt").find("ファイルサイズの上限を超えました"), std::string::npos)
        << read("err.txt");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// The chart program's runtime folder of its own (where none is set) goes on
// a signal too: here the program waits for its input with the folder made.
TEST_F(ProgramPlot, PlotRuntimeFolderGoesWhenEnded) {
    fs::create_directory(dir_ / "tmp");
    ASSERT_EQ(::mkfifo(path("in").c_str(), 0600), 0);
    const std::string plot =
        "'" + (fs::path(VALDENTA_CLI).parent_path() / "valdenta-plot").string() + "'";
    const pid_t pid = start("unset XDG_RUNTIME_DIR; exec " + plot + " sweep in chart.png",
                            {{}, 0, {"TMPDIR=" + path("tmp")}});
    EXPECT_TRUE(waitFor([&] { return !fs::is_empty(dir_ / "tmp"); }));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid).signal, SIGTERM);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

}  // namespace
}  // namespace valdenta
