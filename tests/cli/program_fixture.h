#pragma once
// The fixture of the tests that run valdenta-cli as a user would: arguments,
// standard input, output files, limits and signals; they check its exit
// status, standard output and standard error.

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
#include "fileio/cp932.h"
#include "formulas/air.h"
#include "formulas/auxiliary.h"
#include "formulas/power10.h"
#include "resultfile/resultfile.h"
#include "tests/text_lines.h"

namespace valdenta {

namespace fs = std::filesystem;
using test_support::lines;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

/// What a run of the program needs beyond its arguments.
struct Conditions {
    std::vector<std::pair<int, rlim_t>> limits;  ///< resource limits (setrlimit)
    uid_t user = 0;                              ///< when root, run as this user (0: as is)
    std::vector<std::string> environment;        ///< "NAME=VALUE" added
};

/// How a started run ended.
struct Ended {
    int status = -1;  ///< exit status, -1 if it did not exit
    int signal = 0;   ///< the signal that ended it, 0 if none
    bool timedOut = false;
};

/// The program, quoted for the shell.
const std::string kCli = "'" VALDENTA_CLI "'";

/// A run that takes this long has hung: no run of these tests comes near it,
/// however slow or busy the machine, so no result depends on the time taken.
constexpr int kHangSeconds = 300;

/// A user of its own for a test that runs as another user: no other process
/// counts against its limits.
inline uid_t testUser() { return static_cast<uid_t>(40000 + ::getpid() % 20000); }

inline std::vector<std::string> splitPlain(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // English whatever the tester's locale; a test of Japanese sets its own.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::unsetenv("LANGUAGE");
        ::setenv("VALDENTA_LOCALEDIR", VALDENTA_LOCALEDIR, 1);
        std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-cli.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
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
        write("stdin.txt", input);
        const std::string command = "cd '" + dir_.string() + "' && " + environment +
                                    " '" VALDENTA_CLI "' " + args +
                                    " <stdin.txt >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        Outcome result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read("stdout.txt");
        result.err = read("stderr.txt");
        return result;
    }

    /// Starts `shellText` (run by /bin/sh in the test's folder, in a process
    /// group of its own) under `conditions`.
    pid_t start(const std::string& shellText, const Conditions& conditions = {}) const {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid != 0) {
            return pid;
        }
        ::setpgid(0, 0);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        for (const auto& [resource, value] : conditions.limits) {
            const rlimit limit{value, value};
            if (::setrlimit(static_cast<__rlimit_resource>(resource), &limit) != 0) {
                ::_exit(121);
            }
        }
        if (conditions.user != 0 && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(conditions.user) != 0 ||
             ::setuid(conditions.user) != 0)) {
            ::_exit(122);
        }
        for (const std::string& variable : conditions.environment) {
            ::putenv(const_cast<char*>(variable.c_str()));
        }
        if (::chdir(dir_.c_str()) != 0) {
            ::_exit(123);
        }
        ::execl("/bin/sh", "sh", "-c", shellText.c_str(), nullptr);
        ::_exit(127);
    }

    /// Waits for a started run, for `seconds` at most; then kills it.
    static Ended finish(pid_t pid, int seconds = kHangSeconds) {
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
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return ended;
    }

    Ended runShell(const std::string& shellText, const Conditions& conditions = {}) const {
        return finish(start(shellText, conditions));
    }

    /// Waits until `condition` holds; false if it did not before a hang.
    template <class Condition>
    static bool waitFor(Condition condition) {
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
        std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-bin.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        copies_ = pattern;
        fs::permissions(copies_, fs::perms(0755));
        const fs::path built(VALDENTA_CLI);
        const auto copy = [&](const fs::path& file) {
            fs::copy_file(file, copies_ / file.filename());
            fs::permissions(copies_ / file.filename(), fs::perms(0755));
        };
        copy(built);
        if (withPlotter) copy(built.parent_path() / "valdenta-plot");
        const std::string program = "'" + (copies_ / built.filename()).string() + "'";
        const Ended tried = runShell("exec " + program + " --version >/dev/null", {{}, user, {}});
        if (tried.status != 0) return std::nullopt;
        return program;
    }

    /// Lets another user work in the test's folder.
    void openFolderToAll() const { fs::permissions(dir_, fs::perms::all); }

    /// The files in the test's folder besides the ones run() makes.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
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
inline std::string unreachableBy(uid_t user) {
    return "user " + std::to_string(user) + " cannot run a program in or work in " +
           ::testing::TempDir() + " (a private temporary folder)";
}

inline CalcState calculated(const InputMemory& inputs) {
    CalcState state;
    copyInputs(inputs, state);
    calculateState(state);
    return state;
}

/// The whole input header, so that the batch says nothing on standard error.
const std::string kAllInputs =
    "Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G\n"
    "20,50,2,1013,0.1,0.001,0.2,300,300,50\n"
    "25,40,3,1000,0.2,0.002,0.3,400,320,40\n";

/// A month of the weather agency's hourly download.
constexpr char kMonth[] = VALDENTA_EXAMPLES "/jma-hourly-2024-08.csv";

}  // namespace valdenta
