// Runs valdenta-cli as a user would: arguments, standard input, output files,
// and checks exit status, standard output and standard error.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "calculator/calculate.h"
#include "calculator/display.h"
#include "calculator/schema.h"
#include "fileio/cp932.h"
#include "formulas/air.h"
#include "formulas/auxiliary.h"
#include "formulas/power10.h"
#include "resultfile/resultfile.h"
#include "tests/text_lines.h"

namespace valdenta {
namespace {

namespace fs = std::filesystem;
using test_support::lines;

// status is the exit code, or -1 when the shell ended by a signal; out and err are the whole of
// stdout.txt and stderr.txt after the run.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

/// What a run of the program needs beyond its arguments.
struct Conditions {
    // Each pair is a resource and one value that the child sets as both soft and hard limit, so
    // the program cannot raise it again.
    std::vector<std::pair<int, rlim_t>> limits;  ///< resource limits (setrlimit)
    // The same number is used as group id too; it is applied only when the tests run as root.
    uid_t user = 0;                              ///< when root, run as this user (0: as is)
    std::vector<std::string> environment;        ///< "NAME=VALUE" added
};

/// How a started run ended.
struct Ended {
    int status = -1;  ///< exit status, -1 if it did not exit
    int signal = 0;   ///< the signal that ended it, 0 if none
    // Set only when finish() reached its deadline and killed the process group; status and signal
    // then describe that kill.
    bool timedOut = false;
};

/// The program, quoted for the shell.
const std::string kCli = "'" VALDENTA_CLI "'";

/// A run that takes this long has hung: no run of these tests comes near it,
/// however slow or busy the machine, so no result depends on the time taken.
constexpr int kHangSeconds = 300;

/// A user of its own for a test that runs as another user: no other process
/// counts against its limits.
uid_t testUser() { return static_cast<uid_t>(40000 + ::getpid() % 20000); }

// Splits at every comma with no regard to quotes, so it suits only rows whose cells hold no comma.
// std::getline yields no last empty cell: "a,b," gives {"a", "b"}, but "a,,b" gives {"a", "",
// "b"}.
std::vector<std::string> splitPlain(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

class Program : public ::testing::Test {
protected:
    // Each test starts in an empty folder of its own. Many tests compare files() to an exact list,
    // so nothing may carry over between tests.
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-cli.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // copies_ is set only once programFor() has run; in other tests it stays empty and nothing
    // more is removed.
    void TearDown() override {
        fs::remove_all(dir_);
        if (!copies_.empty()) fs::remove_all(copies_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    /// Runs the program in the test's folder; `args` is shell text, and so is
    /// `environment` ("NAME=VALUE ...").
    Outcome run(const std::string& args, const std::string& input = "",
                const std::string& environment = "") const {
        // stdin.txt is written even when the input is empty, so the program reads an empty file
        // and never the tester's terminal. files() leaves it out of its lists.
        write("stdin.txt", input);
        // The environment text comes before the program, so its assignments apply to that one
        // command. The three redirections leave stdin.txt, stdout.txt and stderr.txt in the
        // folder, the names that files() skips.
        const std::string command = "cd '" + dir_.string() + "' && " + environment +
                                    " '" VALDENTA_CLI "' " + args +
                                    " <stdin.txt >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        Outcome result;
        // A run ended by a signal has no exit code; -1 equals no expected status.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read("stdout.txt");
        result.err = read("stderr.txt");
        return result;
    }

    /// Starts `shellText` (run by /bin/sh in the test's folder, in a process
    /// group of its own) under `conditions`.
    pid_t start(const std::string& shellText, const Conditions& conditions = {}) const {
        // Buffered output of the test is flushed first, or the child would inherit the buffers and
        // print them a second time when it exits.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        // fork returns the child's pid in the parent, which only returns it. The rest runs in the
        // child, whose process group of its own lets finish() and the tests signal the whole group
        // with -pid.
        if (pid != 0) {
            return pid;
        }
        ::setpgid(0, 0);
        // A run ended by SIGQUIT or SIGXFSZ would otherwise leave a core file in the test's
        // folder, which the tests' files() lists would show.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // A limit that cannot be set ends the child with 121. That is apart from the program's
        // statuses 0 to 3, so a failed setup cannot pass as the program's own status.
        for (const auto& [resource, value] : conditions.limits) {
            const rlimit limit{value, value};
            if (::setrlimit(static_cast<__rlimit_resource>(resource), &limit) != 0) {
                ::_exit(121);
            }
        }
        // Supplementary groups, group and user are dropped in that order. setuid comes last
        // because once the user is no longer root the group can no longer be changed. Any failure
        // exits 122.
        if (conditions.user != 0 && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(conditions.user) != 0 ||
             ::setuid(conditions.user) != 0)) {
            ::_exit(122);
        }
        // putenv keeps the string itself, not a copy. The strings belong to conditions, which
        // lives until execl copies the environment into the shell.
        for (const std::string& variable : conditions.environment) {
            ::putenv(const_cast<char*>(variable.c_str()));
        }
        // The shell runs in the test's folder, so relative names in shellText resolve there. 123
        // reports a folder the user cannot enter, and 127 below a shell that could not start.
        if (::chdir(dir_.c_str()) != 0) {
            ::_exit(123);
        }
        ::execl("/bin/sh", "sh", "-c", shellText.c_str(), nullptr);
        ::_exit(127);
    }

    /// Waits for a started run, for `seconds` at most; then kills it.
    static Ended finish(pid_t pid, int seconds = kHangSeconds) {
        // Polls every 5 ms without blocking, so the deadline can be checked between polls. Past
        // the deadline the whole group is killed with SIGKILL, the child and anything it started,
        // and then reaped with a blocking wait.
        Ended ended;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ended.timedOut = true;
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // With a signal, status is -1 and signal holds its number. With an exit, signal is 0.
        // After a timeout both describe the SIGKILL.
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return ended;
    }

    // Runs shellText to its end and returns how it ended, at most kHangSeconds later.
    Ended runShell(const std::string& shellText, const Conditions& conditions = {}) const {
        return finish(start(shellText, conditions));
    }

    /// Waits until `condition` holds; false if it did not before a hang.
    template <class Condition>
    static bool waitFor(Condition condition) {
        // Polls every 10 ms until the condition holds. false means kHangSeconds passed first,
        // which the callers turn into a failed expectation instead of a stuck test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    /// The program where `user` can run it, shell-quoted: a copy in a folder
    /// of its own that every user may enter, since the build tree may lie
    /// below a private folder (a clone in a folder of mode 0700).  With
    /// `withPlotter`, the chart program beside it.  nullopt when `user`
    /// cannot run even that copy, or cannot work in the test's folder.
    std::optional<std::string> programFor(uid_t user, bool withPlotter = true) {
        // Each call makes a new folder and points copies_ at it, so TearDown removes only the most
        // recent copy folder.
        std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-bin.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        copies_ = pattern;
        // Mode 0755 on the folder and on each copy lets any user enter the folder and run the
        // programs.
        fs::permissions(copies_, fs::perms(0755));
        const fs::path built(VALDENTA_CLI);
        const auto copy = [&](const fs::path& file) {
            fs::copy_file(file, copies_ / file.filename());
            fs::permissions(copies_ / file.filename(), fs::perms(0755));
        };
        copy(built);
        // The chart program is placed beside the CLI copy. The tests that leave it out expect the
        // CLI to report that it cannot find valdenta-plot there.
        if (withPlotter) copy(built.parent_path() / "valdenta-plot");
        const std::string program = "'" + (copies_ / built.filename()).string() + "'";
        // --version run as the user checks two things at once: the user can run the copy, and the
        // user can enter the test's folder, since start() changes into it first and exits 123 if
        // it cannot.
        const Ended tried = runShell("exec " + program + " --version >/dev/null", {{}, user, {}});
        if (tried.status != 0) return std::nullopt;
        return program;
    }

    /// Lets another user work in the test's folder.
    void openFolderToAll() const { fs::permissions(dir_, fs::perms::all); }

    /// The files in the test's folder besides the ones run() makes.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // The entries are sorted below, so lists compare equal whatever order the directory gives.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdin.txt" && name != "stdout.txt" && name != "stderr.txt") {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    fs::path copies_;  ///< of programFor()
};

/// The reason to skip a test that runs the program as `user`.
std::string unreachableBy(uid_t user) {
    // Names the user and the temporary folder, so a skipped test tells why it could not run as
    // that user.
    return "user " + std::to_string(user) + " cannot run a program in or work in " +
           ::testing::TempDir() + " (a private temporary folder)";
}

// The library's result for the same inputs; tests compare the command's output to it value by
// value.
CalcState calculated(const InputMemory& inputs) {
    CalcState state;
    copyInputs(inputs, state);
    calculateState(state);
    return state;
}

// --- calc -------------------------------------------------------------------

TEST_F(Program, CalcWithDefaultsShowsTheWindowsNumbers) {
    const Outcome text = run("calc");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // The second column holds what the window's fields show after Calculate.
    const std::vector<std::string> shown = {
        "15.0",  "60.0", "2.0",  "1013.2", "10.2",  "0.0063", "0.10", "0.00100",
        "0.20",  "28.1", "38.0", "0.0237", "300.0", "300.0",  "30.0", "466.9",
        "103.1", "32.2", "20.9", "50.0",   "1.539", "0.73"};
    // 24 lines: first the 22 state values in kStateValues order, and last the solver's line.
    const std::vector<std::string> table = lines(text.out);
    ASSERT_EQ(table.size(), 24u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Only the first two words of a row are taken, the name and the shown value; the
        // description after them is left unread.
        std::istringstream row(table[i]);
        std::string name, value;
        row >> name >> value;
        EXPECT_EQ(name, kStateValues[i].name);
        EXPECT_EQ(value, shown[i]) << name;
    }
    EXPECT_EQ(table[0], "Ta              15.0  気温（℃)");
    // The prefix fixes the number of solver passes and the leading digits of the final imbalance
    // for the defaults.
    EXPECT_EQ(table[23].rfind("solver: 26 passes, final imbalance -0.00039897", 0), 0u)
        << table[23];

    const Outcome json = run("calc --format json");
    ASSERT_EQ(json.status, 0);
    // JSON prints each value with the shortest digits that read back exactly, not with the
    // decimals the window shows.
    EXPECT_NE(json.out.find("\n  \"Ea\": 10.231370196462942,\n"), std::string::npos);
    EXPECT_NE(json.out.find("\n  \"Ts\": 28.095550537109375,\n"), std::string::npos);
    EXPECT_NE(json.out.find("\n  \"Evap\": 0.73263"), std::string::npos);
    EXPECT_NE(json.out.find("\n  \"solver\": {\"passes\": 26, \"imbalance\": -0.00039897"),
              std::string::npos);

    const Outcome csv = run("calc --format csv");
    ASSERT_EQ(csv.status, 0);
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 2u);
    // Cell 9 of the CSV row is Ts, the tenth state value, and has the same digits as the JSON
    // value.
    EXPECT_EQ(splitPlain(rows[1])[9], "28.095550537109375");
}

TEST_F(Program, CalcOptionsSetInputsExactlyAsGiven) {
    // The value is passed with spaces around it; they are let pass, and the number is taken
    // exactly as written.
    const Outcome run1 = run("calc --Ta ' 15.37 ' --Albedo 0.126 --format csv");
    ASSERT_EQ(run1.status, 0) << run1.err;
    InputMemory inputs = defaultInputs();
    inputs.Ta = 15.37;  // no rounding to the field's 15.4
    inputs.Albedo = 0.126;
    const CalcState expected = calculated(inputs);
    const std::vector<std::string> values = splitPlain(lines(run1.out)[1]);
    ASSERT_EQ(values.size(), 22u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each cell must equal the library's result printed with formatShortest, so the CSV loses
        // no digit.
        EXPECT_EQ(values[i], formatShortest(expected.*kStateValues[i].member))
            << kStateValues[i].name;
    }
}

TEST_F(Program, CalcSaveWritesWhatSaveAsWrites) {
    const Outcome saved =
        run("calc --Ta 30 --Rh 20 --U 5 --Albedo 0.2 --Ch 0.005 --Beta 1 --Sd 100 "
            "--G 0 --save result.csv --format json");
    ASSERT_EQ(saved.status, 0) << saved.err;
    // The values in InputMemory's order: Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G, with P and Ld
    // left at their defaults.
    const InputMemory inputs{30, 20, 5, 1013.2, 0.2, 0.005, 1, 100, 300, 0};
    const CalcState state = calculated(inputs);
    EXPECT_LT(state.Bowen, -1.0);  // a negative ratio is printed, not hidden
    // The saved file equals, byte for byte, what resultFileBytes makes of the same state.
    EXPECT_EQ(read("result.csv"), resultFileBytes(state));
    EXPECT_NE(saved.out.find("\"Bowen\": " + formatShortest(state.Bowen) + ","), std::string::npos);
}

TEST_F(Program, CalcOpenStartsFromTheFilesInputsUnchecked) {
    CalcState state;
    // Rh 150 is written into the file, a value that the command line refuses, as the error cases
    // below show.
    copyInputs(InputMemory{15.37, 150, 2.04, 1000, 0.1, 0.001, 0.2, 300, 300, 50}, state);
    writeResultFile(state, path("in.csv"));

    const Outcome opened = run("calc --open in.csv --format csv");
    ASSERT_EQ(opened.status, 0) << opened.err;
    const CalcState expected = calculated(readResultFile(path("in.csv")));
    EXPECT_EQ(expected.Rh, 150.0);  // a field would refuse it; Open takes it
    const std::vector<std::string> values = splitPlain(lines(opened.out)[1]);
    ASSERT_EQ(values.size(), 22u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], formatShortest(expected.*kStateValues[i].member))
            << kStateValues[i].name;
    }

    // An option given beside --open wins over the file's value.
    const Outcome overridden = run("calc --open in.csv --Rh 40 --format csv");
    ASSERT_EQ(overridden.status, 0);
    // Cell 1 is Rh, taken from the option; cell 0 is Ta, still the file's 15.37.
    EXPECT_EQ(splitPlain(lines(overridden.out)[1])[1], "40");
    EXPECT_EQ(splitPlain(lines(overridden.out)[1])[0], "15.37");
}

TEST_F(Program, CalcErrorsGoToStandardErrorOnly) {
    struct Case {
        const char* args;
        int status;
        const char* err;
    };
    // Status 2 is for values that cannot be used; status 1 is for a calculation that fails on
    // values that were accepted.
    const Case cases[] = {
        {"calc --Rh 150", 2, "valdenta-cli: --Rh \"150\" is refused (accepted: 0 <= x <= 100)\n"},
        {"calc --Ta 12abc", 2,
         "valdenta-cli: --Ta \"12abc\" is not a number (accepted: any number)\n"},
        {"calc --P ''", 2, "valdenta-cli: --P \"\" is not a number (accepted: x > 0)\n"},
        {"calc --Rh +NAN", 2, "valdenta-cli: --Rh \"+NAN\" is refused (accepted: 0 <= x <= 100)\n"},
        {"calc --Ta -237.3", 1, "valdenta-cli: 浮動小数点ｴﾗｰ: ｾﾞﾛによる除算.\n"},
        {"calc --Ta -237.3 --save never.csv", 1, "valdenta-cli: 浮動小数点ｴﾗｰ: ｾﾞﾛによる除算.\n"},
        {"calc --Ta +NAN", 1, "valdenta-cli: 無効な浮動小数点操作.\n"},
    };
    for (const Case& c : cases) {
        const Outcome result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_EQ(result.err, c.err) << c.args;
        EXPECT_EQ(result.out, "") << c.args;
    }
    // No case creates a file, not even never.csv: a failed calculation saves nothing.
    EXPECT_EQ(files(), std::vector<std::string>{});  // nothing saved after an error
}

TEST_F(Program, UsageAndFileErrorsExitWithTwo) {
    // Each of these is a usage or file error: status 2, a message, and nothing on standard output.
    for (const char* args :
         {"", "calc --format xml", "calc --Ta", "calc --open missing.csv",
          "calc --save no-such-folder/out.csv", "frobnicate", "batch missing.csv",
          "batch --set Rh=150", "batch --set Foo=1", "batch --threads 0"}) {
        const Outcome result = run(args);
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_NE(result.err, "") << args;
        EXPECT_EQ(result.out, "") << args;
    }
    // The message names the file that could not be opened.
    EXPECT_NE(run("calc --open missing.csv").err.find("missing.csv"), std::string::npos);
}

TEST_F(Program, HelpAndVersion) {
    for (const char* args : {"--help", "calc --help", "batch --help"}) {
        const Outcome help = run(args);
        EXPECT_EQ(help.status, 0) << args;
        EXPECT_NE(help.out.find("Usage: valdenta-cli"), std::string::npos) << args;
    }
    EXPECT_NE(run("calc --help").out.find("--Rh X"), std::string::npos);
    EXPECT_NE(run("batch --help").out.find("--threads"), std::string::npos);
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    // Exactly the program's name, its version and a line end.
    EXPECT_EQ(version.out, "valdenta-cli 0.1\n");

    // Text that does not arrive is an error, as for any other output.
    for (const char* args :
         {"--help >/dev/full", "batch --help >/dev/full", "--version >/dev/full", "--help >&-"}) {
        // Writing to /dev/full fails, and ">&-" leaves no standard output at all. Each ends with
        // status 1 and a message on standard error.
        const Ended lost = runShell("exec " + kCli + " " + args + " 2>err.txt");
        EXPECT_EQ(lost.status, 1) << args;
        EXPECT_NE(read("err.txt").find("valdenta-cli: 標準出力に書き込めません: "),
                  std::string::npos)
            << args << ": " << read("err.txt");
    }
}

// --- batch ------------------------------------------------------------------

TEST_F(Program, BatchOfTheExampleDay) {
    // The example file goes to standard output. Its header names every input, so nothing is
    // printed on standard error.
    const Outcome result = run("batch '" VALDENTA_EXAMPLES "/hourly.csv'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::ifstream in(VALDENTA_EXAMPLES "/hourly.csv");
    const std::vector<std::string> input =
        lines(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::vector<std::string> output = lines(result.out);
    ASSERT_EQ(output.size(), input.size());
    // The output header is the input header unchanged, followed by the twelve results and the
    // status.
    EXPECT_EQ(output[0], input[0] + ",Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status");
    for (std::size_t i = 1; i < input.size(); ++i) {
        // Each output row starts with the input row as written, then a comma and the results.
        EXPECT_EQ(output[i].rfind(input[i] + ",", 0), 0u) << output[i];
        // 25 cells: the input's 12 columns plus the 12 results and the status.
        EXPECT_EQ(splitPlain(output[i]).size(), 25u);
        EXPECT_TRUE(output[i].ends_with(",ok")) << output[i];
    }
}

TEST_F(Program, BatchRowsMatchCalcAndKeepOtherColumns) {
    // CRLF line ends, a quoted comma, doubled quotes, and a line end inside quotes: the batch must
    // keep each of them.
    const std::string input =
        "id,Ta,note,G\r\n"
        "1,20,\"a, b\",10\r\n"
        "2,25,\"say \"\"x\"\"\nnext line\",-5\r\n";
    write("in.csv", input);
    // Rh has no column and takes 40 from --set. Ta has a column, so --set Ta=1 is not used and is
    // reported.
    const Outcome result = run("batch in.csv --set Rh=40 --set Ta=1");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "valdenta-cli: no column for these inputs, every row uses Rh=40 (--set), U=2 "
              "(default), P=1013.2 (default), Albedo=0.1 (default), Ch=0.001 (default), Beta=0.2 "
              "(default), Sd=300 (default), Ld=300 (default)\n"
              "valdenta-cli: --set not used for Ta: the input has a column\n");

    // Picks the twelve result cells out of calc's CSV by name, in the order batch appends them,
    // each followed by a comma.
    const auto calcCells = [&](const std::string& options) {
        const std::vector<std::string> values =
            splitPlain(lines(run("calc --Rh 40 " + options + " --format csv").out)[1]);
        std::string cells;
        for (const char* name :
             {"Ea", "Qa", "Ts", "EsTs", "QsTs", "Su", "Lu", "Rn", "H", "LE", "Bowen", "Evap"}) {
            for (std::size_t i = 0; i < kStateValues.size(); ++i) {
                if (kStateValues[i].name == name) {
                    cells += values[i] + ",";
                }
            }
        }
        return cells;
    };
    // The input cells come back exactly as written, quotes and the quoted line end included, while
    // the record ends change to LF.
    EXPECT_EQ(result.out,
              "id,Ta,note,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status\n"
              "1,20,\"a, b\",10," +
                  calcCells("--Ta 20 --G 10") +
                  "ok\n"
                  "2,25,\"say \"\"x\"\"\nnext line\",-5," +
                  calcCells("--Ta 25 --G -5") + "ok\n");
}

TEST_F(Program, BatchBadRowsKeepTheirPlace) {
    // Row 2 has Rh 150, row 3 a Ta that is not a number, and row 4 a Ta that divides by zero. Row
    // 5 has two cells, row 6 a stray quote, and rows 1 and 7 are good.
    write("in.csv",
          "n,Ta,Rh\n"
          "1,20,50\n"
          "2,20,150\n"
          "3,x,50\n"
          "4,-237.3,50\n"
          "5,20\n"
          "6,a\"b,50\n"
          "7,21,51\n");
    // Two threads, yet each row stays in its place.
    const Outcome result = run("batch in.csv --threads 2");
    // Status 3 when at least one row failed while the others were still written.
    EXPECT_EQ(result.status, 3);
    const std::vector<std::string> output = lines(result.out);
    ASSERT_EQ(output.size(), 8u);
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
        // Row n starts with its own number and ends with its own status, so neither order nor
        // status shifted between rows.
        EXPECT_EQ(output[i + 1].rfind(std::to_string(i + 1) + ",", 0), 0u) << output[i + 1];
        EXPECT_TRUE(output[i + 1].ends_with(statusEnds[i])) << output[i + 1];
    }
}

TEST_F(Program, BatchLineEndsAndStreams) {
    const std::string lf = "Ta,Rh\n10,70\n20,50\n";
    std::string crlf;
    for (const char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // With no file named, the batch reads standard input and writes standard output.
    const Outcome fromLf = run("batch", lf);  // standard input to standard output
    ASSERT_EQ(fromLf.status, 0) << fromLf.err;
    EXPECT_EQ(lines(fromLf.out).size(), 3u);
    // "-" names standard input and standard output outright, and CRLF gives the same output as LF.
    EXPECT_EQ(run("batch - -o -", crlf).out, fromLf.out);
    // A UTF-8 byte-order mark before the header is skipped.
    EXPECT_EQ(run("batch", "\xEF\xBB\xBF" + crlf).out, fromLf.out);
    EXPECT_EQ(run("batch", "Ta,Rh\n10,70\n20,50").out, fromLf.out);  // no line end at the end

    const Outcome headerOnly = run("batch", "Ta,Rh\n");
    // A header with no rows still gives the output header and status 0.
    EXPECT_EQ(headerOnly.status, 0);
    EXPECT_EQ(headerOnly.out, "Ta,Rh,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status\n");
}

TEST_F(Program, BatchOfAnEmptyInputIsEmpty) {
    // An empty input gives an empty output: no header and no notice.
    const Outcome toStdout = run("batch");
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, "");
    EXPECT_EQ(toStdout.err, "");

    write("empty.csv", "");
    const Outcome toFile = run("batch empty.csv -o out.csv");
    EXPECT_EQ(toFile.status, 0);
    // With -o, the file is still created, empty, and no temporary file is left beside it.
    EXPECT_EQ(files(), (std::vector<std::string>{"empty.csv", "out.csv"}));
    EXPECT_EQ(read("out.csv"), "");
}

TEST_F(Program, BatchOutputFileAppearsWholeOrNotAtAll) {
    write("in.csv", "Ta,Rh\n10,70\n");
    const Outcome ok = run("batch in.csv -o out.csv");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    // With -o, nothing goes to standard output, and the file holds what standard output would have
    // held.
    EXPECT_EQ(read("out.csv"), run("batch in.csv").out);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "out.csv"}));

    // A header that cannot be used: the earlier output stays as it was.
    write("bad.csv", "Ta,Rh,Ta\n10,70,11\n");
    const std::string before = read("out.csv");
    const Outcome bad = run("batch bad.csv -o out.csv");
    EXPECT_EQ(bad.status, 2);
    // A header that names Ta twice is refused before any output is replaced.
    EXPECT_EQ(bad.err, "valdenta-cli: the header names the input Ta in more than one column\n");
    EXPECT_EQ(read("out.csv"), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.csv", "in.csv", "out.csv"}));
}

TEST_F(Program, BatchOutputThroughLinksAndIntoPipes) {
    write("in.csv", "Ta,Rh\n10,70\n");
    const std::string expected = run("batch in.csv").out;

    // A link stays a link; the file behind it is replaced and keeps its permissions.
    fs::create_directory(dir_ / "real");
    write("real/out.csv", "old");
    fs::permissions(dir_ / "real/out.csv", fs::perms(0640));
    fs::create_symlink("real/out.csv", dir_ / "link.csv");
    ASSERT_EQ(run("batch in.csv -o link.csv").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
    EXPECT_EQ(read("real/out.csv"), expected);
    // The replaced file keeps mode 0640 although it is written anew.
    EXPECT_EQ(fs::status(dir_ / "real/out.csv").permissions(), fs::perms(0640));

    // A pipe cannot be replaced: it gets the output as it is written.  The
    // pipe is read without blocking so that the test ends even if the
    // program never opens it.
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    // O_NONBLOCK lets the read end open with no writer yet. A read then gives 0 while no writer
    // has it open, and -1 while a writer has it open but has written nothing.
    const int pipe = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    std::atomic<bool> finished{false};
    Outcome toPipe;
    // run() blocks in std::system, so it runs on a thread while this one drains the pipe.
    std::thread runner([&] {
        toPipe = run("batch in.csv -o out.fifo");
        finished = true;
    });
    std::string received;
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(pipe, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 && finished) {
            break;  // no writer left and the program has ended
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    runner.join();
    ::close(pipe);
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    EXPECT_EQ(received, expected);
    // The fifo is still a fifo: it was written through, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(dir_ / "out.fifo"));
    EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "link.csv", "out.fifo", "real"}));
}

TEST_F(Program, BatchSameOutputWithOneAndTwoThreads) {
    // Enough rows for many blocks, some of them failing.
    std::string input = "station,Ta,Rh,U,Sd,note\n";
    // Row i has Rh 150 when i % 997 == 0, that is at i = 0, 997, …, 11964: 13 rows fail. Every
    // fifth row has a quoted comma in its last cell.
    for (int i = 0; i < 12000; ++i) {
        input += "S" + std::to_string(i % 17) + "," + std::to_string(-10 + i % 45) + "," +
                 (i % 997 == 0 ? std::string("150") : std::to_string(i % 101)) + "," +
                 std::to_string(i % 7) + "." + std::to_string(i % 10) + "," +
                 std::to_string(i % 900) + "," + (i % 5 == 0 ? "\"x, y\"" : "") + "\n";
    }
    write("in.csv", input);
    const Outcome one = run("batch in.csv --threads 1");
    const Outcome two = run("batch in.csv --threads 2 -o two.csv");
    EXPECT_EQ(one.status, 3);
    EXPECT_EQ(two.status, 3);
    EXPECT_EQ(lines(one.out).size(), 12001u);
    // The file written with two threads equals the standard output of one thread, byte for byte.
    EXPECT_EQ(read("two.csv"), one.out);
}

TEST_F(Program, BatchRowsAreTheSameOnEveryPowerPath) {
    // Ordinary rows, and rows whose power overflows or underflows at the
    // singular points of Tetens' formula, to be redone checked.
    std::string input = "Ta,Rh,U,Sd\n";
    for (int i = 0; i < 3000; ++i) {
        // Every 50th row has Ta = -243.3 + 0.004·i, from -243.3 at i = 0 to -231.5 at i = 2950.
        // The others run from -30 upward by 0.023 per row.
        const double ta = i % 50 == 0 ? -243.3 + 0.004 * (i % 3000) : -30 + 0.023 * i;
        input += std::to_string(ta) + "," + std::to_string(i % 101) + "," + std::to_string(i % 9) +
                 "," + std::to_string(i % 800) + "\n";
    }
    write("in.csv", input);
    // VALDENTA_CPU forces a power path. All three runs must print the same rows, and --diagnostics
    // names the path that was used.
    const Outcome best = run("batch in.csv --diagnostics");
    const Outcome baseline = run("batch in.csv --diagnostics", "", "VALDENTA_CPU=baseline");
    const Outcome avx2 = run("batch in.csv --diagnostics", "", "VALDENTA_CPU=avx2");
    EXPECT_EQ(best.status, 3);
    EXPECT_EQ(lines(best.out).size(), 3001u);
    EXPECT_EQ(baseline.out, best.out);
    EXPECT_EQ(avx2.out, best.out);
    const std::string inUse = std::string("power: ") + powerPathName(powerPath()) + "\n";
    EXPECT_NE(best.err.find(inUse), std::string::npos) << best.err;
    EXPECT_NE(baseline.err.find("power: baseline\n"), std::string::npos) << baseline.err;
    // Without --diagnostics nothing about the power path appears.
    EXPECT_EQ(run("batch in.csv").err.find("power:"), std::string::npos);
}

// --- files and streams under unusual conditions ----------------------------

/// The whole input header, so that the batch says nothing on standard error.
const std::string kAllInputs =
    "Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G\n"
    "20,50,2,1013,0.1,0.001,0.2,300,300,50\n"
    "25,40,3,1000,0.2,0.002,0.3,400,320,40\n";

TEST_F(Program, StandardStreamsAndOpenFilesAreWrittenInPlace) {
    write("in.csv", kAllInputs);
    // The reference output of the batch and of calc, written by run() to standard output.
    const std::string rows = run("batch in.csv").out;
    const std::string report = run("calc").out;
    ASSERT_NE(rows, "");
    struct Case {
        std::string command;
        std::string expected;  ///< in log.txt, which held "previous\n"
    };
    // log.txt holds "previous" before each run. Output through an open descriptor is appended in
    // place, not put in a file that replaces log.txt. The fourth case names log.txt by path while
    // it is also open on descriptor 3, and it is appended to as well.
    const Case cases[] = {
        {"batch in.csv -o /dev/stdout >>log.txt", "previous\n" + rows},
        {"batch in.csv -o /dev/stderr 2>>log.txt", "previous\n" + rows},
        {"batch in.csv -o /dev/fd/3 3>>log.txt", "previous\n" + rows},
        {"batch in.csv -o log.txt 3>>log.txt", "previous\n" + rows},
        {"calc --save /dev/stdout >log.txt", resultFileBytes(calculated(defaultInputs())) + report},
    };
    for (const Case& c : cases) {
        write("log.txt", "previous\n");
        const Ended ended = runShell("exec " + kCli + " " + c.command);
        EXPECT_EQ(ended.status, 0) << c.command;
        EXPECT_EQ(read("log.txt"), c.expected) << c.command;
        // No temporary file is left behind, and no file other than the two.
        EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "log.txt"})) << c.command;
    }
}

TEST_F(Program, ClosedStandardStreamsTakeNoFile) {
    write("keep.csv", "keep\n");
    // The temporary output file would take descriptor 0 and be read as the input.
    const Ended noInput = runShell("exec " + kCli + " batch -o keep.csv <&- 2>err.txt");
    EXPECT_EQ(noInput.status, 2);
    EXPECT_EQ(read("keep.csv"), "keep\n");
    EXPECT_NE(read("err.txt").find("標準入力を読み込めません"), std::string::npos)
        << read("err.txt");

    // The notice would go into the output file that took descriptor 2.
    write("in.csv", "Ta\n20\n");
    // With standard error closed the run still succeeds, and out.csv holds only the rows. err.txt
    // is the file from the run before.
    const Ended noErrors = runShell("exec " + kCli + " batch - -o out.csv <in.csv 2>&-");
    EXPECT_EQ(noErrors.status, 0);
    EXPECT_EQ(read("out.csv"), run("batch in.csv").out);
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv", "keep.csv", "out.csv"}));
}

TEST_F(Program, OutputIntoAClosedStandardOutputIsRefused) {
    write("in.csv", kAllInputs);
    // Standard output closed is /dev/null by now: what went there would be lost.
    for (const char* command :
         {"batch in.csv -o /dev/stdout", "batch in.csv -o /dev/fd/1",
          "batch in.csv -o /proc/self/fd/1", "batch in.csv -o -", "sweep --vary U", "calc"}) {
        // ">&-" closes descriptor 1. Each of these would write there, so each is refused with
        // status 2 and a message.
        const Ended ended = runShell("exec " + kCli + " " + command + " >&- 2>err.txt");
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_NE(read("err.txt"), "") << command;
    }
    // /dev/null by its own name is a place to write to like any other.
    EXPECT_EQ(runShell("exec " + kCli + " batch in.csv -o /dev/null >&-").status, 0);
    // The refused runs and the run into /dev/null leave no output file and no temporary file.
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv"}));
}

TEST_F(Program, OutputThatIsTheInputIsRefused) {
    // self.csv is reached by three names: itself, a hard link and a symbolic link.
    write("self.csv", kAllInputs);
    fs::create_hard_link(dir_ / "self.csv", dir_ / "hard.csv");
    fs::create_symlink("self.csv", dir_ / "link.csv");
    // The input is reached as output through a descriptor, by its own name, by a hard link, by a
    // symbolic link, and as standard input. Each is refused, and the input is left unchanged.
    for (const char* command :
         {"batch self.csv -o /dev/stdout >>self.csv", "batch self.csv -o /dev/fd/3 3>>self.csv",
          "batch self.csv -o self.csv", "batch self.csv -o hard.csv", "batch link.csv -o self.csv",
          "batch - -o link.csv <self.csv"}) {
        const Ended ended = runShell("exec " + kCli + " " + command + " 2>err.txt");
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_NE(read("err.txt").find(": the output is the input file; write it to another file"),
                  std::string::npos)
            << command << ": " << read("err.txt");
        EXPECT_EQ(read("self.csv"), kAllInputs) << command;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "hard.csv", "link.csv", "self.csv"}));
}

TEST_F(Program, BatchMemoryDoesNotDependOnTheThreadCount) {
    // Records of 8 MiB and a reader of the output slower than the program:
    // each record would hold a block of its own, and 64 threads have 130.
    std::string input = "Ta,note\n";
    // Thirty records with an 8 MiB quoted cell each: 240 MiB of input, far above the memory limit
    // checked below.
    const std::string note = "\"" + std::string(std::size_t{8} << 20, 'x') + "\"";
    constexpr int kRecords = 30;
    for (int i = 0; i < kRecords; ++i) input += "20," + note + "\n";
    write("in.csv", input);
    input.clear();
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    // The sanitizer's quarantine keeps freed memory on purpose.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Any ASAN_OPTIONS already set are kept, and quarantine_size_mb=0 is added after them.
    const Conditions noQuarantine{
        {},
        0,
        {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"}};
    // /usr/bin/time -f %M writes the program's peak resident size in KiB to rss.txt as its last
    // line.
    const pid_t pid = start("exec /usr/bin/time -f %M -o rss.txt " + kCli +
                                " batch in.csv -o out.fifo --threads 64 2>err.txt",
                            noQuarantine);
    // Opening the read end blocks until the program opens the pipe for writing.
    const int fifo = ::open(path("out.fifo").c_str(), O_RDONLY);
    ASSERT_GE(fifo, 0);
    std::vector<char> buffer(std::size_t{64} << 10);
    std::size_t lineEnds = 0;
    // A pause of 200 µs after each read of up to 64 KiB keeps this reader slower than the program.
    for (ssize_t n = 0; (n = ::read(fifo, buffer.data(), buffer.size())) > 0;) {
        lineEnds += static_cast<std::size_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fifo);
    const Ended ended = finish(pid);
    EXPECT_EQ(ended.status, 0) << read("err.txt");
    // 31 line ends: the header and the 30 records. The quoted cells hold no line end.
    EXPECT_EQ(lineEnds, kRecords + 1u);
    const std::vector<std::string> rss = lines(read("rss.txt"));
    ASSERT_FALSE(rss.empty());
    // rss.txt's last line is the peak in KiB, and it must stay under 200 MiB.
    EXPECT_LT(std::stol(rss.back()), 200 * 1024);  // KiB; 30 records in memory at once: 500 MiB
}

TEST_F(Program, ThreadsThatCannotStartAreReportedOrDoneWithout) {
    // Only root can run the program as the test user, whose process count the limit applies to.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a user of its own for the process limit";
    }
    openFolderToAll();
    const auto cli = programFor(testUser(), false);
    if (!cli) GTEST_SKIP() << unreachableBy(testUser());
    std::string input = "Ta,Rh\n";
    for (int i = 0; i < 20000; ++i) {
        input += std::to_string(i % 30) + "," + std::to_string(i % 90) + "\n";
    }
    write("in.csv", input);
    // The reference output, with one thread.
    const std::string rows = run("batch in.csv --threads 1").out;
    // Threads count as processes of the user: with a limit of 2 only the
    // reader can start besides the main thread, with 3 one worker too.  The
    // kernel does not always hold a user's first processes to the limit, so
    // each limit is tried a few times.
    for (const rlim_t limit : {2, 2, 2, 3, 3, 3}) {
        SCOPED_TRACE(limit);
        const Conditions limited{{{RLIMIT_NPROC, limit}}, testUser(), {}};
        const Ended ended =
            runShell("exec " + *cli + " batch in.csv -o out.csv --threads 64 2>err.txt", limited);
        // The limit must not end the run by a signal.
        EXPECT_EQ(ended.signal, 0);
        // Either the run managed with fewer threads and wrote the same rows, or it reported the
        // thread that could not start and wrote no output.
        if (ended.status == 0) {
            EXPECT_EQ(read("out.csv"), rows);
        } else {
            EXPECT_EQ(ended.status, 2);
            // The leading line end means the message follows another line on standard error.
            EXPECT_NE(read("err.txt").find("\nvaldenta-cli: cannot start a thread: "),
                      std::string::npos)
                << read("err.txt");
            EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
        }
        // out.csv is removed so that each attempt starts from in.csv and err.txt alone.
        fs::remove(dir_ / "out.csv");
        EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv"}));
    }
}

TEST_F(Program, BatchMemoryDoesNotDependOnTheShapeOfTheInput) {
    // 100 MiB, in the KiB that /usr/bin/time reports.
    constexpr long kMaxRssKiB = 100 * 1024;
    struct Case {
        const char* what;
        std::string input;
        int status;
        const char* message;  ///< on standard error or in every row
    };
    // Each of the 40 rows is 1,000,000 commas, which makes 1,000,001 cells. Every row fails on its
    // own, with status 3 and 41 output lines.
    std::string wideRows = "Ta,Rh\n";
    for (int i = 0; i < 40; ++i) {
        wideRows += std::string(1000000, ',') + "\n";
    }
    // A header of "Ta" followed by 200,000 commas: 200,001 cells, refused as a whole with status
    // 2.
    std::string wideHeader = "Ta" + std::string(200000, ',') + "\n";
    for (int i = 0; i < 1000; ++i) {
        wideHeader += "1\n";
    }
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
        // With status 2 the message is on standard error; with status 3 it is in the rows of
        // out.csv.
        const std::string shown = c.status == 2 ? read("err.txt") : read("out.csv");
        EXPECT_NE(shown.find(c.message), std::string::npos) << c.what;
        if (c.status == 3) {
            EXPECT_EQ(lines(read("out.csv")).size(), 41u) << c.what;
        }
        // Removed so that the next case cannot find this case's rows.
        fs::remove(dir_ / "out.csv");
    }
}

TEST_F(Program, SignalsThatEndTheProgramLeaveNoTemporaryFile) {
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
    // Each of these signals must end the run without leaving a temporary file or touching out.csv.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1}) {
        SCOPED_TRACE(::strsignal(signal));
        write("out.csv", "previous\n");
        // The input is a pipe that stays open: the run is still going when the signal comes.
        const pid_t pid = start("exec " + kCli + " batch in.fifo -o out.csv 2>/dev/null");
        // Opening the write end blocks until the program opens in.fifo to read it.
        const int fifo = ::open(path("in.fifo").c_str(), O_WRONLY);  // waits for the program
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(::write(fifo, "Ta\n1\n", 5), 5);
        // The output header in the temporary file shows that the run is under way.
        bool started = false;
        // Waits up to 1000 × 10 ms for a file named ".out.csv." followed by more, with content in
        // it. That shows the header has been written.
        for (int i = 0; i < 1000 && !started; ++i) {
            for (const std::string& name : files()) {
                started =
                    started || (name.starts_with(".out.csv.") && fs::file_size(dir_ / name) > 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        ::kill(pid, signal);
        const Ended ended = finish(pid);
        ::close(fifo);
        // The run must die by the signal itself: the clean-up must not turn it into an ordinary
        // exit.
        EXPECT_EQ(ended.signal, signal);
        EXPECT_EQ(read("out.csv"), "previous\n");
        // Only the fifo and the untouched out.csv remain.
        EXPECT_EQ(files(), (std::vector<std::string>{"in.fifo", "out.csv"}));
    }
}

TEST_F(Program, FileSizeLimitLeavesNoTemporaryFile) {
    // kAllInputs with 100 more rows, far beyond 300 bytes of output.
    std::string input = kAllInputs;
    for (int i = 0; i < 100; ++i) {
        input += "20,50,2,1013,0.1,0.001,0.2,300,300,50\n";
    }
    write("in.csv", input);
    for (const char* command : {"batch in.csv -o out.csv", "calc --save out.csv"}) {
        write("out.csv", "previous\n");
        // With a 300-byte file limit, a write past it raises SIGXFSZ, whose default action ends
        // the program.
        const Conditions smallFiles{{{RLIMIT_FSIZE, 300}}, 0, {}};
        const Ended ended = runShell("exec " + kCli + " " + command + " >/dev/null", smallFiles);
        // The program dies by SIGXFSZ, yet out.csv keeps its old contents and no temporary file is
        // left.
        EXPECT_EQ(ended.signal, SIGXFSZ) << command;
        EXPECT_EQ(read("out.csv"), "previous\n") << command;
        EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "out.csv"})) << command;
    }
}

TEST_F(Program, BatchRefusesAHeaderThatNamesNoInput) {
    const std::string rows = "1,2\n3,4\n";
    struct Case {
        const char* what;
        std::string header;
        const char* found;
    };
    // Headers that name no input exactly: lower case, semicolons, a second byte-order mark left
    // after the first is skipped, and UTF-16. Unprintable bytes are shown in the message as \xHH.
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
        // A refused header creates no out.csv.
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"}) << c.what;
    }
    // An input given on the command line makes such a file a deliberate run.
    write("in.csv", "ta,rh\n" + rows);
    // With --set giving an input, a header with no known column is run, and each row takes the
    // defaults and the set value.
    const Outcome withSet = run("batch in.csv --set G=0");
    EXPECT_EQ(withSet.status, 0) << withSet.err;
    EXPECT_EQ(lines(withSet.out).size(), 3u);
}

TEST_F(Program, WriteThatTakesNothingIsAnError) {
    write("in.csv", kAllInputs);
    // The preloaded library makes write() return 0. LeakSanitizer is off, and the check of the
    // library order is skipped, because of the preload.
    const Conditions writesNothing{
        {},
        0,
        {"LD_PRELOAD=" VALDENTA_SYSCALL_FAULTS, "VALDENTA_WRITE_RETURNS_ZERO=1",
         "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};
    for (const char* command : {"batch in.csv -o out.csv", "calc --save out.csv"}) {
        write("out.csv", "previous\n");
        const Ended ended =
            runShell("exec " + kCli + " " + command + " >/dev/null 2>err.txt", writesNothing);
        // A loop that retried writes of 0 bytes would never end, and the run would reach the
        // deadline.
        EXPECT_FALSE(ended.timedOut) << command;
        // A write that takes nothing is an I/O error, status 2. out.csv keeps its old contents and
        // no temporary file is left.
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_NE(read("err.txt").find("」に書き込めません: 入出力エラーが起きました"),
                  std::string::npos)
            << command << ": " << read("err.txt");
        EXPECT_EQ(read("out.csv"), "previous\n") << command;
        EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv", "out.csv"})) << command;
    }
}

TEST_F(Program, ResultFileThatIsAPipeIsRefusedAtOnce) {
    // The fifo has no writer and no reader, so opening it without a check would block.
    ASSERT_EQ(::mkfifo(path("result.fifo").c_str(), 0600), 0);
    for (const char* command : {"calc --open result.fifo", "calc --save result.fifo"}) {
        const Ended ended = runShell("exec " + kCli + " " + command + " >out.txt 2>err.txt");
        // Not timing out shows that the fifo was refused before any open that would have waited on
        // it.
        EXPECT_FALSE(ended.timedOut) << command;
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_EQ(read("out.txt"), "") << command;
        EXPECT_EQ(read("err.txt"),
                  "valdenta-cli: ファイル「result.fifo」を開けません: 通常のファイルではありません "
                  "(デバイスやパイプなど)\n")
            << command;
    }
}

TEST_F(Program, LongFileNamesAreSavedByEveryCommand) {
    // 83 characters of three bytes and ".csv": 253 bytes, a valid name.
    std::string name;
    // A temporary name formed as in the signal test, "." + name + "." + a suffix, would exceed the
    // 255-byte limit on a name.
    for (int i = 0; i < 83; ++i) {
        name += "気";
    }
    name += ".csv";
    write("in.csv", kAllInputs);
    for (const char* command : {"batch in.csv -o", "calc --save"}) {
        const Outcome saved = run(std::string(command) + " '" + name + "'");
        EXPECT_EQ(saved.status, 0) << command << ": " << saved.err;
        // The long name itself is there, and no temporary file.
        EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", name})) << command;
        fs::remove(dir_ / name);
    }
}

TEST_F(Program, UnusableOutputIsFoundBeforeTheFirstRow) {
    openFolderToAll();
    // As root the run is made as the test user from a copy it can reach; otherwise it is made by
    // the tests' own user with the built program.
    const std::optional<std::string> cli = ::geteuid() == 0 ? programFor(testUser(), false) : kCli;
    if (!cli) GTEST_SKIP() << unreachableBy(testUser());
    fs::create_directory(dir_ / "sticky");
    // Mode 1777: anyone may create files in the folder, but the sticky bit keeps others from
    // renaming over or removing a file they do not own.
    fs::permissions(dir_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    write("sticky/theirs.csv", "theirs\n");
    // Mode 0666 lets anyone write to the file, yet another user still cannot replace it.
    fs::permissions(dir_ / "sticky/theirs.csv", fs::perms(0666));
    // The input never ends: only a check made before reading it ends the run.
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0666), 0);
    // O_RDWR opens a fifo without waiting and keeps a writer on it, so the program's reads never
    // reach end of input.
    const int fifo = ::open(path("in.fifo").c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    // One header and one row wait in the fifo, so reading has something to start on.
    ASSERT_EQ(::write(fifo, "Ta\n1\n", 5), 5);
    struct Case {
        const char* output;
        uid_t user;
        const char* message;
    };
    const Case cases[] = {
        {"''", 0, "valdenta-cli: ファイル名が空です\n"},
        // Another user's file in a sticky folder cannot be replaced.
        {"sticky/theirs.csv", testUser(),
         "valdenta-cli: ファイル「sticky/theirs.csv」を開けません: アクセスが許可されていません\n"},
    };
    for (const Case& c : cases) {
        // A run that is not root cannot run as the test user.
        if (c.user != 0 && ::geteuid() != 0) {
            continue;  // the file is this user's own
        }
        // err.txt is removed so the run, possibly as another user, creates it anew instead of
        // having to write a file that root owns.
        fs::remove(dir_ / "err.txt");
        const Ended ended = runShell(
            "exec " + *cli + " batch in.fifo -o " + c.output + " 2>err.txt", {{}, c.user, {}});
        EXPECT_FALSE(ended.timedOut) << c.output;
        EXPECT_EQ(ended.status, 2) << c.output;
        EXPECT_EQ(read("err.txt"), c.message) << c.output;
    }
    ::close(fifo);
    // The refused run left the other user's file as it was.
    EXPECT_EQ(read("sticky/theirs.csv"), "theirs\n");
}

TEST_F(Program, ReplacingSyncsTheFileAndThenItsFolder) {
    write("in.csv", kAllInputs);
    for (const char* command : {"batch in.csv -o out.csv", "calc --save out.csv"}) {
        fs::remove(dir_ / "fsync.log");
        const Conditions logged{
            {},
            0,
            {"LD_PRELOAD=" VALDENTA_SYSCALL_FAULTS, "VALDENTA_FSYNC_LOG=" + path("fsync.log"),
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};
        const Ended ended = runShell("exec " + kCli + " " + command + " >/dev/null", logged);
        EXPECT_EQ(ended.status, 0) << command;
        // The log shows the fsync of the file and then the fsync of its folder, in that order.
        EXPECT_EQ(read("fsync.log"), "file\nfolder\n") << command;
    }
}

TEST_F(Program, OptionValuesAreTakenOneByOne) {
    write("in.csv", "Ta\n20\n");
    // Options may come before the input file.
    const Outcome setThenInput = run("batch --set G=0 in.csv");
    EXPECT_EQ(setThenInput.status, 0) << setThenInput.err;
    EXPECT_EQ(lines(setThenInput.out).size(), 2u);
    // The order of options does not change the rows.
    EXPECT_EQ(run("batch --set G=0 --set Rh=40 in.csv").out,
              run("batch in.csv --set G=0 --set Rh=40").out);

    struct Case {
        const char* args;
        const char* err;
    };
    // An option followed by another option has no value: "--Rh" is not taken as the value of --Ta.
    // An option at the very end has no value either.
    const Case cases[] = {
        {"calc --Ta --Rh 50", "valdenta-cli: --Ta: the value is missing\n"},
        {"calc --Rh 50 --Ta", "valdenta-cli: --Ta: the value is missing\n"},
        {"batch in.csv -o --threads 2", "valdenta-cli: -o: the value is missing\n"},
    };
    for (const Case& c : cases) {
        const Outcome missing = run(c.args);
        EXPECT_EQ(missing.status, 2) << c.args;
        // The message must be at the start of standard error; text after it is let pass.
        EXPECT_EQ(missing.err.rfind(c.err, 0), 0u) << c.args << ": " << missing.err;
        EXPECT_EQ(missing.out, "") << c.args;
    }
}

TEST_F(Program, OverlongRecordIsNumberedAfterManyPlainLines) {
    // Plain lines go to the workers unsplit; the reader that takes over at
    // the quote still counts the records before it.
    std::string input = "Ta\n";
    // 200,000 rows without quotes, then an opening quote followed by 17 MiB and no closing quote.
    for (int i = 0; i < 200000; ++i) input += std::to_string(i % 40) + "\n";
    input += "\"" + std::string(17 << 20, 'x');
    write("in.csv", input);
    const Ended ended = runShell("exec " + kCli + " batch in.csv -o out.csv 2>err.txt");
    // Counting the header as record 1, the rows are records 2 to 200,001, and the unclosed record
    // is 200,002.
    EXPECT_EQ(ended.status, 2);
    EXPECT_NE(read("err.txt").find("record 200002 is longer than 16 MiB"), std::string::npos)
        << read("err.txt");
    // An input error found this late still leaves no out.csv.
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

TEST_F(Program, EveryInputRecordGivesOneOutputRow) {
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
    EXPECT_TRUE(output[2].ends_with("text after a closing quote)")) << output[2];
    EXPECT_EQ(output[3].rfind("2,21,", 0), 0u);
    EXPECT_EQ(output[5].rfind("3,22,x,y,", 0), 0u);
    EXPECT_TRUE(output[5].ends_with(",ok"));
}

// --- --plot ------------------------------------------------------------------

TEST_F(Program, PlotOfAnOutputIntoAPipeIsRefusedAtOnce) {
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
    // Nothing went into the pipe: the refusal came before the first row.
    EXPECT_EQ(read("out.txt"), "");
}

TEST_F(Program, PlotIsCheckedBeforeTheFirstRow) {
    // The test user must be able to create files in the test's folder.
    openFolderToAll();
    fs::create_directory(dir_ / "locked");
    // Mode 0555: the folder can be entered but nothing can be created in it.
    fs::permissions(dir_ / "locked", fs::perms(0555));
    // withPlotter may be nullopt when the test user cannot reach it. alone is a copy without the
    // chart program, run as the current user.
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
    // A missing folder, a name of the wrong kind, a missing chart program, and, as root, a folder
    // the user cannot write. Each must be found before the first row.
    std::vector<Case> cases = {
        {kCli, "missing/chart.png", 0, "保存先のフォルダが見つかりません"},
        {kCli, "chart.txt", 0, "the name must end in .png, .svg or .pdf"},
        {*alone, "chart.png", 0, "/valdenta-plot to draw the chart: "},
    };
    // Only root can run the copy as the test user.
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
        // No out.csv: each check came before any output was begun.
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
TEST_F(Program, BatchPlotOfSeveralStationsDrawsTheOneNamed) {
    // The fixture's download holds two stations.
    const std::string batch = "batch '" VALDENTA_JMA_FIXTURES "/stations.csv' -o out.csv ";
    const Outcome unnamed = run(batch + "--plot unnamed.svg");
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_NE(unnamed.err.find("the output holds 2 stations (つくば, 水戸) and a chart draws one: "
                               "choose it with --station NAME"),
              std::string::npos)
        << unnamed.err;
    EXPECT_FALSE(fs::exists(dir_ / "unnamed.svg"));
    // The CSV is complete although the chart was refused.
    EXPECT_TRUE(fs::exists(dir_ / "out.csv"));

    const Outcome named = run(batch + "--plot mito.svg --station 水戸");
    // Status 3 comes from one failed row, yet the chart is drawn of 水戸 alone.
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
    // --station without --plot is refused with status 2.
    EXPECT_EQ(run(batch + "--station 水戸").status, 2);  // nothing to draw it in
}

TEST_F(Program, SweepPlotLeavesNothingBehindWhenEnded) {
    fs::create_directory(dir_ / "tmp");
    // The temporary files of the run go into tmp, where the test can see them.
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
        // kill with signal 0 fails once no process of the group is left, chart program included.
        EXPECT_TRUE(waitFor([&] { return ::kill(-pid, 0) != 0; }));  // the chart program too
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
        EXPECT_EQ(files(), std::vector<std::string>{"tmp"});  // no chart, whole or begun
    }
    // A full disk: the points cannot be written.
    const Conditions smallFiles{{{RLIMIT_FSIZE, 1000}}, 0, {"TMPDIR=" + path("tmp")}};
    const Ended full = runShell(
        "trap '' XFSZ; exec " + kCli + " sweep --vary U --plot chart.png >/dev/null 2>err.txt",
        smallFiles);
    // Status 2 with the file-size message, and no points left in tmp.
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(read("err.txt").find("ファイルサイズの上限を超えました"), std::string::npos)
        << read("err.txt");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// --- the weather agency's download ------------------------------------------

constexpr char kMonth[] = VALDENTA_EXAMPLES "/jma-hourly-2024-08.csv";
// The inputs that the download lacks, and the height from which P is computed where it is missing.
constexpr char kSupplied[] =
    " --set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --set G=0 --set Ld=350 --elevation 25";

TEST_F(Program, BatchOfTheAgencysDownload) {
    const Outcome result = run(std::string("batch '") + kMonth + "'" + kSupplied);
    // Status 3 because five rows fail; every other row computes.
    EXPECT_EQ(result.status, 3) << result.err;  // five hours are missing an input
    const std::vector<std::string> out = lines(result.out);
    // 31 days of 24 hours and the header: 745 lines.
    ASSERT_EQ(out.size(), 1u + 31 * 24);
    EXPECT_EQ(out[0],
              "time,station,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,"
              "Bowen,Evap,EvapAmount,status");
    std::vector<std::string> failed;
    for (const std::string& line : out) {
        if (!line.ends_with(",ok") && line != out[0]) failed.push_back(line);
    }
    // A failed row is time, station, then 24 commas, then the status: 23 empty cells and the
    // message, 26 cells in all.
    const std::string empty(24, ',');
    EXPECT_EQ(failed, (std::vector<std::string>{
                          "2024-08-07T10:00+09:00,つくば" + empty + "Ta missing (品質情報 1)",
                          "2024-08-07T11:00+09:00,つくば" + empty + "Ta missing (品質情報 1)",
                          "2024-08-07T12:00+09:00,つくば" + empty + "Ta missing (品質情報 1)",
                          "2024-08-19T03:00+09:00,つくば" + empty + "U missing (品質情報 4 < 5)",
                          "2024-08-19T04:00+09:00,つくば" + empty + "U missing (品質情報 4 < 5)",
                      }));
    // The last hour of the month is written 2024/9/1 00:00:00 in the file.
    EXPECT_TRUE(out.back().starts_with("2024-09-01T00:00+09:00,つくば,")) << out.back();

    // Noon of the first day as calc computes it: 3.27 MJ/m² in the hour, P
    // observed; the evaporation amount is the hour's share of the rate.
    const std::vector<std::string> noon = splitPlain(out[12]);
    ASSERT_EQ(noon.size(), 26u);
    EXPECT_EQ(noon[0], "2024-08-01T12:00+09:00");
    const Outcome calc =
        run("calc --Ta 30.8 --Rh 68 --U 2.7 --P 1006.5 --Albedo 0.2 --Ch 0.005 --Beta 0.3 --Sd " +
            formatShortest(3.27 * 1e6 / 3600) + " --Ld 350 --G 0 --format csv");
    ASSERT_EQ(calc.status, 0) << calc.err;
    const std::vector<std::string> expected = splitPlain(lines(calc.out)[1]);
    const std::vector<std::string> names = splitPlain(out[0]);
    // Each state value is found by name in the header, so the test does not depend on column
    // positions.
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        const auto column = std::find(names.begin(), names.end(), kStateValues[i].name);
        ASSERT_NE(column, names.end()) << kStateValues[i].name;
        EXPECT_EQ(noon[static_cast<std::size_t>(column - names.begin())], expected[i])
            << kStateValues[i].name;
    }
    // Cell 24 is EvapAmount. It equals Evap, the 22nd state value at index 21, divided by 24,
    // which is one hour's share of the day's rate.
    EXPECT_EQ(noon[24], formatShortest(std::stod(expected[21]) / 24));

    // The conversion is said once; P from the height only where it is missing.
    EXPECT_EQ(result.err,
              "valdenta-cli: the weather agency's download, hourly rows, 1 station: つくば; "
              "quality 5 and better\n"
              "valdenta-cli: Sd from 日射量(MJ/㎡) per hour to W/m2: x 1e6 / 3600\n"
              "valdenta-cli: not in the download, every row uses Albedo=0.2 (--set), Ch=0.005 "
              "(--set), Beta=0.3 (--set), Ld=350 (--set), G=0 (--set)\n"
              "valdenta-cli: in place of missing values: P from the height 25 m\n");
    // Index 24·22 + 15: 22 whole days of 24 rows, then the 15th hour of the next day.
    const std::string missingP = out[24 * 22 + 15];  // 2024-08-23T15:00
    EXPECT_TRUE(missingP.starts_with("2024-08-23T15:00+09:00")) << missingP;
    // Cell 5, P, equals getPz from 1013.25, the row's Ta in cell 2, and the 25 m height.
    EXPECT_EQ(splitPlain(missingP)[5],
              formatShortest(getPz(1013.25, std::stod(splitPlain(missingP)[2]), 25)));
}

TEST_F(Program, BatchReadsTheDownloadFromAnyInput) {
    std::ifstream in(kMonth, std::ios::binary);
    // The download as saved, with CRLF line ends.
    const std::string crlf(std::istreambuf_iterator<char>(in), {});
    std::string lf;
    for (char c : crlf) {
        // Only the CRs are dropped, which leaves LF line ends.
        if (c != '\r') lf += c;
    }
    const std::string expected = run(std::string("batch '") + kMonth + "'" + kSupplied).out;
    EXPECT_EQ(run(std::string("batch") + kSupplied, crlf).out, expected);  // standard input
    // From standard input, with CRLF, and with LF and the format named, the rows equal those read
    // from the file.
    EXPECT_EQ(run(std::string("batch --input-format jma") + kSupplied, lf).out, expected);
    // Quality 4 accepted: the two windy hours now compute.
    const Outcome lenient = run(std::string("batch --min-quality 4") + kSupplied, crlf);
    EXPECT_EQ(lenient.status, 3);
    EXPECT_EQ(lines(lenient.out).size(), lines(expected).size());
    const std::vector<std::string> lenientLines = lines(lenient.out);
    // Index 24·18 + 3 is the hour ending 03:00 on the 19th day. With quality 4 allowed, that row
    // computes.
    EXPECT_TRUE(lenientLines[24 * 18 + 3].starts_with("2024-08-19T03:00+09:00,"));
    EXPECT_TRUE(lenientLines[24 * 18 + 3].ends_with(",ok"));
}

TEST_F(Program, BatchRefusesAHeaderItCannotRead) {
    write("bad.csv", toCp932("ダウンロードした時刻：2024/08/02 10:11:12\r\n\r\n,つくば\r\n"
                             "年月,気温(℃)\r\n2024/8,26.3\r\n"));
    const Outcome bad = run("batch bad.csv -o out.csv");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "valdenta-cli: line 4: expected hourly (年月日時) or daily (年月日) values; monthly "
              "values are not read\n");
    EXPECT_EQ(files(), std::vector<std::string>{"bad.csv"});  // nothing written

    // Line ends and text encodings that the download never has.
    const std::string download =
        "ダウンロードした時刻：2024/08/02 10:11:12\n\n,つくば,つくば,つくば\n"
        "年月日時,気温(℃),気温(℃),気温(℃)\n,,品質情報,均質番号\n"
        "2024/8/1 1:00:00,26.3,8,1\n";
    // Every LF becomes CR, so the lines end in CR alone.
    std::string crAlone = toCp932(download);
    std::replace(crAlone.begin(), crAlone.end(), '\n', '\r');
    EXPECT_EQ(run("batch", crAlone).err,
              "valdenta-cli: line 1: expected lines that end in CR LF or LF; the lines of this "
              "download end in CR alone\n");
    // The same text left as UTF-8, with and without a byte-order mark, is refused.
    for (const std::string& utf8 : {download, "\xEF\xBB\xBF" + download}) {
        EXPECT_EQ(run("batch", utf8).err,
                  "valdenta-cli: line 1: expected code page 932 text, the download as saved by "
                  "the agency; this download was saved again as UTF-8\n");
    }

    // --input-format jma with plain CSV is refused at its first line.
    const Outcome plain = run("batch --input-format jma", "Ta,Rh\n10,70\n");
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("line 1: expected ダウンロードした時刻"), std::string::npos);
}

TEST_F(Program, DownloadWithoutAnInputElementIsRefused) {
    const std::string start = "ダウンロードした時刻：2024/08/02 10:11:12\r\n\r\n";
    const std::string flags = ",,品質情報,均質番号\r\n";
    // Downloads with only precipitation or sunshine, with no element at all, and with daily
    // precipitation: none of them has an input element.
    const std::string downloads[] = {
        start + ",つくば,つくば,つくば\r\n年月日時,降水量(mm),降水量(mm),降水量(mm)\r\n" + flags +
            "2024/8/1 1:00:00,0.5,8,1\r\n",
        start +
            ",つくば,つくば,つくば\r\n年月日時,日照時間(時間),日照時間(時間),日照時間(時間)\r\n" +
            flags + "2024/8/1 13:00:00,0.7,8,1\r\n",
        start + "つくば\r\n年月日時\r\n2024/8/1 1:00:00\r\n",
        start +
            ",つくば,つくば,つくば\r\n年月日,降水量の合計(mm),降水量の合計(mm),降水量の合計(mm)"
            "\r\n" +
            flags + "2024/8/1,0.5,8,1\r\n",
    };
    for (const std::string& download : downloads) {
        write("in.csv", toCp932(download));
        const Outcome refused = run("batch in.csv -o out.csv --set G=0");
        EXPECT_EQ(refused.status, 2) << download;
        EXPECT_TRUE(
            refused.err.starts_with("valdenta-cli: no element of the download is an "
                                    "input, so every row would be the defaults; found "))
            << refused.err;
        // Each refusal leaves only the input.
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"}) << download;
    }
}

TEST_F(Program, DownloadOfManyStationsIsReadInLinearTime) {
    // 200,000 stations with three columns each: a header of 600,001 columns.
    constexpr int kStations = 200000;
    std::string stations;
    std::string elements = "年月日時";
    std::string flags;
    std::string values = "2024/8/1 1:00:00";
    for (int i = 0; i < kStations; ++i) {
        const std::string name = ",s" + std::to_string(i);
        stations += name + name + name;
        elements += ",気温(℃),気温(℃),気温(℃)";
        flags += ",,品質情報,均質番号";
        values += ",20.5,8,1";
    }
    write("in.csv", toCp932("ダウンロードした時刻：2024/08/02 10:11:12\n\n" + stations + "\n" +
                            elements + "\n" + flags + "\n" + values + "\n"));
    // Processor time, which a busy machine does not stretch: reading the
    // header takes well under a second per 100,000 stations, a search
    // through the stations for each column about a minute for these.
    const Conditions limited{{{RLIMIT_CPU, 30}}, 0, {}};
    const Ended ended =
        runShell("exec " + kCli + " batch in.csv -o out.csv --set G=0 2>/dev/null", limited);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    // One output row per station, and the header: 200,001 lines.
    EXPECT_EQ(lines(read("out.csv")).size(), kStations + 1u);
}

TEST_F(Program, BatchDownloadOptionsThatDoNotFit) {
    // Options for a download given with plain CSV, a quality above 5, and options that name an
    // input twice. Each is refused before any output.
    for (const char* args : {"batch --elevation 25", "batch --input-format csv --min-quality 8",
                             "batch --min-quality 6", "batch --elevation 25 --set P=1000",
                             "batch --ld-from-sunshine --set Ld=300"}) {
        const Outcome result = run(args, "Ta,Rh\n10,70\n");
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_EQ(result.out, "") << args;
        EXPECT_NE(result.err, "") << args;
    }
    const Outcome nan = run(std::string("batch '") + kMonth + "' --elevation nan");
    EXPECT_EQ(nan.status, 2);
    EXPECT_EQ(nan.out, "");
    // The message quotes the value that is not a number.
    EXPECT_NE(nan.err.find("--elevation: not a number: nan"), std::string::npos) << nan.err;

    // The month has sunshine: Ld from it, hour by hour.
    const Outcome sunshine =
        run(std::string("batch '") + kMonth +
            "' --set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --set G=0 --ld-from-sunshine");
    EXPECT_EQ(sunshine.status, 3) << sunshine.err;
    const std::vector<std::string> noon = splitPlain(lines(sunshine.out)[12]);
    // Cell 10, Ld, must equal the library's result from the noon row's Ta and Rh.
    EXPECT_EQ(noon[10], formatShortest(getLdown(30.8, getEfromRh(0.68, 30.8), 0.9)));
}

// --- estimates and ET0 ------------------------------------------------------

/// A made-up month of an inland automatic station: no 日射量, no 現地気圧.
constexpr char kAutomatic[] = VALDENTA_JMA_FIXTURES "/automatic-2024-08.csv";
constexpr char kAutomaticOptions[] =
    " --set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --latitude 36.245 --longitude 139.543 "
    "--elevation 22 --sd-from-sunshine --ld-from-sunshine --g-model fraction";

/// The value of the line `name` of et0's report.
double et0Line(const std::string& report, const std::string& name) {
    // Finds the first line that starts with the name and a space. std::stod reads the number and
    // stops at any unit after it.
    for (const std::string& line : lines(report)) {
        if (line.starts_with(name + " ")) return std::stod(line.substr(name.size() + 1));
    }
    // A missing line fails the test, and 0 is returned so that the caller's check fails too.
    ADD_FAILURE() << "no line " << name << " in\n" << report;
    return 0;
}

TEST_F(Program, Et0CommandGivesTheBooksHourlyExample) {
    // FAO-56 Example 19, N'Diaye, 1 October; 2.450 MJ/m² in the hour is 680.5556 W/m².
    const std::string place =
        "et0 --date 2023-10-01 --latitude 16.2167 --longitude -16.25 --zone-meridian -15 "
        "--elevation 8 --wind-height 2";
    const Outcome day = run(place + " --hour 15 --Ta 38 --Rh 52 --U 3.3 --Sd 680.5556");
    ASSERT_EQ(day.status, 0) << day.err;
    EXPECT_NEAR(et0Line(day.out, "Ra"), 3.543, 0.0005);
    EXPECT_NEAR(et0Line(day.out, "Rn"), 1.749, 0.0005);
    EXPECT_NEAR(et0Line(day.out, "G"), 0.175, 0.0005);
    EXPECT_NEAR(et0Line(day.out, "ET0"), 0.63, 0.005);

    const std::string night = place + " --hour 3 --Ta 28 --Rh 90 --U 1.9 --Sd 0";
    // The night's result with the ratio given.
    const Outcome withRatio = run(night + " --night-ratio 0.8");
    ASSERT_EQ(withRatio.status, 0) << withRatio.err;
    EXPECT_NEAR(et0Line(withRatio.out, "Rn"), -0.100, 0.0005);
    EXPECT_NEAR(et0Line(withRatio.out, "ET0"), 0.00, 0.005);
    const Outcome without = run(night);
    // Without --night-ratio, the night hour fails with status 1 and a message that names the
    // option.
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("--night-ratio"), std::string::npos) << without.err;
}

TEST_F(Program, BatchOfAnAutomaticStationComputesEveryRow) {
    const Outcome result =
        run(std::string("batch '") + kAutomatic + "'" + kAutomaticOptions + " --daily days.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 1u + 31 * 24);
    const std::vector<std::string> names = splitPlain(out[0]);
    EXPECT_EQ(out[0],
              "time,station,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,"
              "Bowen,Evap,EvapAmount,ET0,estimated,status");
    // The index of the named column; a missing name gives names.size().
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    };
    std::size_t withoutEt0 = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        SCOPED_TRACE(out[i]);
        // Every row estimated P, Sd, Ld and G, and every row computes.
        ASSERT_TRUE(out[i].ends_with(",P;Sd;Ld;G,ok"));
        const std::vector<std::string> cells = splitPlain(out[i]);
        const double Sd = std::stod(cells[column("Sd")]);
        const double Rn = std::stod(cells[column("Rn")]);
        const double G = std::stod(cells[column("G")]);
        const double H = std::stod(cells[column("H")]);
        const double LE = std::stod(cells[column("LE")]);
        // The hour ending at 03:00 is night, that ending at 13:00 is day.
        const std::string hour = cells[0].substr(11, 2);
        if (hour == "03") {
            EXPECT_EQ(Sd, 0.0);
        }
        if (hour == "13") {
            EXPECT_GT(Sd, 0.0);
        }
        // G is the fraction of the printed Rn inside the balance, which closes.
        EXPECT_TRUE(G == 0.1 * Rn || G == 0.5 * Rn);
        EXPECT_EQ(G == 0.1 * Rn, Sd > 0);  // Sd is a · Ra at least while the sun is up
        // Rn − G − H − LE stays within 0.0005 W/m² of zero.
        EXPECT_LE(std::fabs(Rn - G - H - LE), 0.0005);
        // Shortest texts read back exactly.  A constant G of 80 W/m² drove the night's
        // surface some 24 °C under the air; with G from Rn it stays within a few degrees.
        EXPECT_GT(std::stod(cells[column("Ts")]), std::stod(cells[column("Ta")]) - 6);
        withoutEt0 += cells[column("ET0")].empty() ? 1 : 0;
    }
    // Only the night before the file's first evening has no Rs/Rso for ET0.
    EXPECT_EQ(withoutEt0, 4u);
    // All 744 rows estimated each of P, Sd, Ld and G.
    EXPECT_NE(result.err.find("valdenta-cli: estimated P 744, Sd 744, Ld 744, G 744 of 744 rows\n"),
              std::string::npos)
        << result.err;

    // The daily table sums the hours as written.
    const std::vector<std::string> days = lines(read("days.csv"));
    ASSERT_EQ(days.size(), 1u + 31);
    EXPECT_EQ(days[0],
              "date,station,Ta,Rh,U,Sd,Rn,H,LE,G,Evap,ET0,hours_used,hours_estimated,hours_failed,"
              "hours_with_ET0");
    // Index 2 is the second day, after the header and the first day.
    const std::vector<std::string> second = splitPlain(days[2]);
    ASSERT_EQ(second.size(), 16u);
    EXPECT_EQ(second[0], "2024-08-02");
    double evap = 0, et0 = 0, Rn = 0, Ta = 0;
    for (std::size_t i = 25; i <= 48; ++i) {  // 2024-08-02 01:00 to 2024-08-03 00:00
        const std::vector<std::string> cells = splitPlain(out[i]);
        evap += std::stod(cells[column("EvapAmount")]);
        et0 += std::stod(cells[column("ET0")]);
        // An hour at Rn W/m² gives Rn·3600 J/m², that is Rn·3600/1e6 MJ/m².
        Rn += std::stod(cells[column("Rn")]) * (3600 / 1e6);
        Ta += std::stod(cells[column("Ta")]);
    }
    EXPECT_EQ(second[2], formatShortest(Ta / 24));
    EXPECT_EQ(second[6], formatShortest(Rn));
    EXPECT_EQ(second[10], formatShortest(evap));
    EXPECT_EQ(second[11], formatShortest(et0));
    // The last four cells: 24 hours used, 24 estimated, 0 failed, 24 with ET0.
    EXPECT_EQ(std::vector<std::string>(second.begin() + 12, second.end()),
              (std::vector<std::string>{"24", "24", "0", "24"}));
}

TEST_F(Program, BatchEstimateOptionsThatDoNotFit) {
    // The fixture's path, quoted for the shell, with a space before it.
    const std::string month = std::string(" '") + kAutomatic + "'";
    for (const std::string& args :
         {"batch --sd-from-sunshine" + month,             // no position
          "batch --latitude 36 --longitude 139" + month,  // no elevation
          "batch --latitude 36 --longitude 139 --elevation 22 --g-model soil" + month,
          "batch --latitude 36 --longitude 139 --elevation 22 --g-model fraction:0.1" + month,
          "batch --latitude 36 --longitude 139 --elevation 22 --angstrom 0.5,0.6" + month,
          "batch --latitude 36 --longitude 139 --elevation 22 --g-model fraction --set G=0" + month,
          std::string("batch --daily d.csv --latitude 36 --longitude 139 --elevation 22"),
          "batch --latitude 36 --longitude 139 --elevation 22 --sd-from-sunshine '" +
              std::string(kMonth) + "' --set Sd=0"}) {
        // Plain CSV goes to standard input. Each option set is refused with status 2 and no
        // output.
        const Outcome result = run(args, "Ta,Rh\n10,70\n");
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_EQ(result.out, "") << args;
        EXPECT_NE(result.err, "") << args;
    }
}

TEST_F(Program, PlainCsvEstimatesNeedTheRowsClock) {
    const std::string site =
        "batch --latitude 36 --longitude 139 --elevation 22 --g-model fraction";
    struct Case {
        std::string args, input, message;
    };
    // Each case lacks one thing that the estimates need: a time column, an offset, a G not also
    // given as a column, a sunshine column, a position with the height, or estimates for --daily.
    for (const Case& c : std::vector<Case>{
             {site, "Ta,Rh\n25,70\n", "need a column time"},
             {site, "time,Ta,Rh\n2024-08-01T13:00,25,70\n", "has no UTC offset"},
             {site, "time,Ta,Rh,G\n2024-08-01T13:00+09:00,25,70,5\n", "the column G"},
             {site + " --sd-from-sunshine", "time,Ta,Rh\n2024-08-01T13:00+09:00,25,70\n",
              "needs a column sunshine"},
             {"batch --elevation 22", "Ta,Rh\n25,70\n", "go with the estimates"},
             {"batch --daily d.csv --latitude 36 --longitude 139 --elevation 22",
              "time,Ta,Rh\n2024-08-01T13:00+09:00,25,70\n", "--daily"}}) {
        const Outcome result = run(c.args + " -o out.csv", c.input);
        EXPECT_EQ(result.status, 2) << c.args << "\n" << c.input;
        // A refused run creates no out.csv.
        EXPECT_FALSE(fs::exists(path("out.csv"))) << c.args;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // A row's time that is no time, or not on the hour, fails that row only.
    const Outcome rows = run(site + " --sd-from-sunshine",
                             "time,Ta,Rh,sunshine\n"
                             "2024-08-01T13:00+09:00,30,60,1\n"
                             "yesterday,30,60,1\n"
                             "2024-08-01T13:30Z,30,60,1\n"
                             "2024-08-01T14:00+09:00,30,60,1.5\n");
    EXPECT_EQ(rows.status, 3) << rows.err;
    const std::vector<std::string> out = lines(rows.out);
    ASSERT_EQ(out.size(), 5u);
    // Ld is not estimated, since --ld-from-sunshine was not given.
    EXPECT_TRUE(out[1].ends_with(",P;Sd;G,ok")) << out[1];
    EXPECT_NE(out[2].find("time: expected ISO 8601"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("hourly rows, each ending on the hour"), std::string::npos) << out[3];
    EXPECT_NE(out[4].find("sunshine: expected the hours"), std::string::npos) << out[4];
}

TEST_F(Program, DailyDownloadTakesGZeroAndTheDailyEt0) {
    const Outcome result =
        run(std::string("batch '") + VALDENTA_JMA_FIXTURES +
            "/daily.csv' --latitude 36 --longitude 140 --elevation 25 --g-model fraction");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 3u);
    const std::vector<std::string> first = splitPlain(out[1]);
    // 28 cells per row: the hourly columns, with ET0 and estimated.
    ASSERT_EQ(first.size(), 28u);
    EXPECT_EQ(first[11], "0");  // G of a day, not -0 from 0 · Rn
    // The last two cells: the estimated G and the status.
    EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
              (std::vector<std::string>{"G", "ok"}));
    EXPECT_NE(result.err.find("eq. 6 with the day's mean temperature (no Tmax/Tmin)"),
              std::string::npos)
        << result.err;
    // The same day through et0: 17.28 MJ/m² is 200 W/m², P measured.
    const Outcome et0 =
        run("et0 --date 2024-08-31 --latitude 36 --longitude 140 --elevation 25 --Ta 27.2 --Rh 78 "
            "--U 2.4 --Sd 200 --P 1008.4");
    ASSERT_EQ(et0.status, 0) << et0.err;
    // et0's last line equals the batch's ET0 cell for the same day, index 25.
    EXPECT_EQ(lines(et0.out).back(), "ET0 " + first[25] + " mm per day");
}

}  // namespace
}  // namespace valdenta
