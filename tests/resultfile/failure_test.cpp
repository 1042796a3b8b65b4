/*
 * Tests that opening or saving a result file fails with a FileError whose message names the path
 * and the cause, and that a failure leaves the calculator and the folder as they were. Each case
 * builds its path inside a fresh TempFolder, prepares a calculator with state that differs from
 * its defaults, takes a snapshot, runs the command through fileErrorOf and then compares the
 * message and the snapshot. Cases that could hang, that must end the process, or that change
 * resource limits or the user id run in a forked child. The child's exit status carries the
 * verdict back to the parent.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/calculator.h"
#include "resultfile/resultfile.h"
#include "support.h"

namespace valdenta {
namespace {

using test::TempFolder;

/// The message of the FileError that `command` throws, or a note that it threw none.
std::string fileErrorOf(const std::function<void()>& command) {
    // Only FileError is caught, so any other exception leaves the test as an error. A run that
    // throws nothing returns a note that EXPECT_EQ prints beside the expected message.
    try {
        command();
    } catch (const FileError& e) {
        return e.what();
    }
    return "(no FileError)";
}

/// A calculator after start-up, Calculate and an edit, so that state, memory
/// slot and fields all differ from their defaults.
void prepare(HeadlessCalculator& h) {
    h.calc.formCreate();
    h.calc.calculate();
    // Field 1 is edited after memorise, so the fields, the memory slot and the calculated state
    // each differ. A failed open or save that reset any of them would show in the snapshot.
    h.fields.type(2, "55");
    h.calc.memorise();
    h.fields.type(1, "12");
}

struct OpenFailure {
    const char* what;
    std::function<std::string(const TempFolder&)> setUp;  ///< returns the path to open
    const char* message;                                  ///< with {} for the path
};

std::string withPath(std::string message, const std::string& path) {
    // Only the first "{}" is replaced, and each message has exactly one. Without one, find returns
    // npos and replace throws std::out_of_range.
    return message.replace(message.find("{}"), 2, path);
}

const OpenFailure kOpenFailures[] = {
    {"a missing file", [](const TempFolder& f) { return f.file("none.csv"); },
     "ファイル「{}」を開けません: ファイルが見つかりません"},
    {"a folder", [](const TempFolder& f) { return f.path(); },
     "ファイル「{}」を開けません: ファイルではなくフォルダです"},
    {"a path through a missing folder", [](const TempFolder& f) { return f.file("none/x.csv"); },
     "ファイル「{}」を開けません: ファイルが見つかりません"},
    {"a path through a file",
     [](const TempFolder& f) {
         // An empty regular file named "plain" makes "plain/x.csv" pass through something that is
         // not a folder.
         test::writeBytes(f.file("plain"), "");
         return f.file("plain/x.csv");
     },
     "ファイル「{}」を開けません: パスの途中にフォルダでないものがあります"},
    {"an empty file",
     [](const TempFolder& f) {
         test::writeBytes(f.file("empty.csv"), "");
         return f.file("empty.csv");
     },
     "ファイル「{}」は結果ファイルではありません: 21行に足りません"},
    {"a file cut short",
     [](const TempFolder& f) {
         const std::string whole = test::fixtureBytes("defaults_after_calculate.csv");
         test::writeBytes(f.file("short.csv"), whole.substr(0, whole.size() / 2));
         return f.file("short.csv");
     },
     "ファイル「{}」は結果ファイルではありません: 21行に足りません"},
    {"an input line without a comma",
     [](const TempFolder& f) {
         std::string bytes = test::fixtureBytes("defaults_after_calculate.csv");
         // Line 13, "全天日射量,(W/m2),300.000000": its commas become blanks.
         const std::size_t start = bytes.find("(W/m2)") - 1;
         bytes[start] = ' ';
         bytes[bytes.find(',', start)] = ' ';
         test::writeBytes(f.file("nocomma.csv"), bytes);
         return f.file("nocomma.csv");
     },
     "ファイル「{}」は結果ファイルではありません: 13行目にコンマがありません"},
    {"a name that is not UTF-8", [](const TempFolder& f) { return f.file("bad\xFF.csv"); },
     "ファイル「{}」を開けません: ファイルが見つかりません"},
    {"a name with a surrogate (U+D800 as UTF-8 bytes)",
     [](const TempFolder& f) { return f.file("bad\xED\xA0\x80.csv"); },
     "ファイル「{}」を開けません: ファイルが見つかりません"},
};

/// `path` as a message shows it: each byte of a sequence that is not UTF-8 is U+FFFD.
std::string shown(std::string path) {
    // Only the first occurrence of each sequence is replaced, with one U+FFFD per byte. For
    // example, the three-byte surrogate sequence becomes three marks, and "bad\xFF.csv" becomes
    // "bad", one mark, ".csv".
    for (const std::string_view bad : {"\xFF", "\xED\xA0\x80"}) {
        if (const std::size_t at = path.find(bad); at != std::string::npos) {
            std::string marks;
            for (std::size_t i = 0; i < bad.size(); ++i) marks += "\xEF\xBF\xBD";
            path.replace(at, bad.size(), marks);
        }
    }
    return path;
}

TEST(OpenResultFile, FailureChangesNothing) {
    for (const OpenFailure& c : kOpenFailures) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = c.setUp(folder);
        HeadlessCalculator h;
        prepare(h);
        const test::CalculatorSnapshot before = test::snapshot(h);
        EXPECT_EQ(fileErrorOf([&] { h.calc.open(readResultFile(path)); }),
                  withPath(c.message, shown(path)));
        test::expectUnchanged(before, h);
    }
}

struct SaveFailure {
    const char* what;
    std::function<std::string(const TempFolder&)> setUp;  ///< returns the path to save to
    const char* message;
};

// "sub" is made as a real folder, so the save meets an existing folder rather than a missing path.
// The 300-character name is longer than the 255-byte name limit of common Linux file systems.
const SaveFailure kSaveFailures[] = {
    {"a folder as the file",
     [](const TempFolder& f) {
         ::mkdir(f.file("sub").c_str(), 0700);
         return f.file("sub");
     },
     "ファイル「{}」を開けません: ファイルではなくフォルダです"},
    {"a path through a missing folder", [](const TempFolder& f) { return f.file("none/x.csv"); },
     "ファイル「{}」を開けません: 保存先のフォルダが見つかりません"},
    {"a path through a file",
     [](const TempFolder& f) {
         test::writeBytes(f.file("plain"), "");
         return f.file("plain/x.csv");
     },
     "ファイル「{}」を開けません: パスの途中にフォルダでないものがあります"},
    {"a file name too long",
     [](const TempFolder& f) { return f.file(std::string(300, 'n') + ".csv"); },
     "ファイル「{}」を開けません: ファイル名が長すぎます"},
};

TEST(SaveResultFile, FailureLeavesTheFolderAsItWas) {
    for (const SaveFailure& c : kSaveFailures) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = c.setUp(folder);
        // The names are taken after setUp, so any entry it made counts as existing. The save must
        // add nothing, including a temporary file.
        const std::vector<std::string> namesBefore = folder.names();
        HeadlessCalculator h;
        prepare(h);
        const test::CalculatorSnapshot before = test::snapshot(h);
        EXPECT_EQ(fileErrorOf([&] { saveResultFile(h.calc, path); }), withPath(c.message, path));
        test::expectUnchanged(before, h);
        EXPECT_EQ(folder.names(), namesBefore);
    }
}

// The cause is data as well as words: a missing folder and a folder whose
// file system makes no files (/proc) both give ENOENT, for different steps.
TEST(SaveResultFile, TellsAMissingFolderFromOneThatMakesNoFiles) {
    TempFolder folder;
    HeadlessCalculator h;
    h.calc.formCreate();
    // The FileError itself is returned so that its step, path and errno can be checked. The
    // fallback with error 0 makes those checks fail visibly.
    const auto errorOf = [&](const std::string& path) -> FileError {
        try {
            saveResultFile(h.calc, path);
        } catch (const FileError& e) {
            return e;
        }
        return FileError(FileStep::Open, path, 0, "(no FileError)");
    };

    const FileError missing = errorOf(folder.file("none/x.csv"));
    EXPECT_EQ(missing.step(), FileStep::Open);
    EXPECT_EQ(missing.path(), folder.file("none/x.csv"));
    EXPECT_EQ(missing.error(), ENOENT);

    struct stat proc {};
    if (::stat("/proc", &proc) != 0 || !S_ISDIR(proc.st_mode)) GTEST_SKIP() << "no /proc here";
    // Creating in /proc gives the same errno as a missing folder. The error tells the two apart by
    // its step and by naming the folder instead of the file.
    const FileError noFiles = errorOf("/proc/test.csv");
    EXPECT_EQ(noFiles.step(), FileStep::CreateInFolder);
    EXPECT_EQ(noFiles.path(), "/proc");
    EXPECT_EQ(noFiles.error(), ENOENT);
    EXPECT_STREQ(
        noFiles.what(),
        "フォルダ「/proc」に新しいファイルを作れません: ファイルを作れないファイルシステムです");
}

/// Runs `body` in a child process and returns its exit status (-1 if it did
/// not exit).  The child reports what went wrong on standard error.
int exitStatusOfChild(const std::function<int()>& body) {
    // Flushing before fork keeps buffered output from being written twice. The child ends with
    // _exit, which skips stdio flushing and atexit handlers, so stderr is flushed by hand first.
    // If body throws, the child exits with 99.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: unexpected %s\n", e.what());
        }
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    // A failed fork, a failed wait, or a child ended by a signal (such as the alarm below) all
    // give -1. Only the low 8 bits of an exit status survive.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/// 0 when `command` throws FileError with `expected`, else 1 after a note on standard error.
int expectFileErrorInChild(const std::function<void()>& command, const std::string& expected) {
    const std::string actual = fileErrorOf(command);
    if (actual == expected) return 0;
    std::fprintf(stderr, "child: expected \"%s\", got \"%s\"\n", expected.c_str(), actual.c_str());
    return 1;
}

TEST(ResultFile, PipesAreRefusedAtOnce) {
    // Opening a pipe without a reader or writer would wait for ever: the
    // child is ended by an alarm if it does.
    TempFolder folder;
    const std::string path = folder.file("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    HeadlessCalculator h;
    prepare(h);
    const std::string message =
        "ファイル「" + path + "」を開けません: 通常のファイルではありません (デバイスやパイプなど)";
    const int status = exitStatusOfChild([&] {
        ::alarm(10);
        return expectFileErrorInChild([&] { h.calc.open(readResultFile(path)); }, message) +
               expectFileErrorInChild([&] { saveResultFile(h.calc, path); }, message);
    });
    EXPECT_EQ(status, 0);
    // Only the pipe remains, so the refused save left no temporary file.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"pipe"});
}

TEST(SaveResultFile, SignalThatEndsTheProcessLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.file("kept.csv");
    const std::string previous = test::fixtureBytes("defaults_at_start.csv");
    test::writeBytes(path, previous);
    HeadlessCalculator h;
    prepare(h);

    // Past a file size limit of 100 bytes the write raises SIGXFSZ, which
    // ends the process.
    std::fflush(nullptr);
    // The child is expected to die by a signal, which exitStatusOfChild reports only as -1, so
    // fork and waitpid are used directly. The core limit of 0 stops SIGXFSZ's default action from
    // dumping a core file into the working folder. _exit(0) is reached only if the limit never
    // triggers, and that fails the WIFSIGNALED check.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        try {
            saveResultFile(h.calc, path);
        } catch (...) {}
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // Even when the process is killed in the middle of writing, the previous file keeps its bytes
    // and no partial file is left beside it.
    EXPECT_EQ(test::readBytes(path), previous);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.csv"});
}

TEST(SaveResultFile, FullDiskKeepsThePreviousFile) {
    TempFolder folder;
    const std::string path = folder.file("kept.csv");
    const std::string previous = test::fixtureBytes("defaults_at_start.csv");
    test::writeBytes(path, previous);
    HeadlessCalculator h;
    prepare(h);

    // A file size limit of 100 bytes makes the write fail part way, as a full disk would.
    const int status = exitStatusOfChild([&] {
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process. The save must then report that failure and remove its partial output.
        std::signal(SIGXFSZ, SIG_IGN);
        return expectFileErrorInChild(
            [&] { saveResultFile(h.calc, path); },
            "ファイル「" + path + "」に書き込めません: ファイルサイズの上限を超えました");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::readBytes(path), previous);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.csv"});
}

TEST(ResultFile, PermissionsAreHonouredForAnOrdinaryUser) {
    TempFolder folder;
    // The folder is opened to everyone so that, as "nobody", only the read-only file, the
    // unreadable file and the "closed" folder (0755, not writable by others) cause refusals.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const std::string readOnly = folder.file("readonly.csv");
    const std::string unreadable = folder.file("unreadable.csv");
    const std::string closed = folder.file("closed");
    ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
    const std::string previous = test::fixtureBytes("defaults_at_start.csv");
    test::writeBytes(readOnly, previous);
    test::writeBytes(unreadable, previous);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    HeadlessCalculator h;
    prepare(h);

    const int status = exitStatusOfChild([&] {
        // As root, become the unprivileged user "nobody" so that permissions apply.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        const test::CalculatorSnapshot before = test::snapshot(h);
        int failures = expectFileErrorInChild(
            [&] { saveResultFile(h.calc, readOnly); },
            "ファイル「" + readOnly + "」を開けません: アクセスが許可されていません");
        failures += expectFileErrorInChild(
            [&] { h.calc.open(readResultFile(unreadable)); },
            "ファイル「" + unreadable + "」を開けません: アクセスが許可されていません");
        // A folder that takes no new file is named as the cause.
        failures += expectFileErrorInChild(
            [&] { saveResultFile(h.calc, closed + "/new.csv"); },
            "フォルダ「" + closed + "」に新しいファイルを作れません: アクセスが許可されていません");
        test::expectUnchanged(before, h);
        // Failures that expectUnchanged records in the child never reach the parent's gtest, so
        // they are added to the exit status as 10.
        return failures + (::testing::Test::HasFailure() ? 10 : 0);
    });
    EXPECT_EQ(status, 0);
    // The refused save left the read-only file as it was, and the folder holds only the three
    // entries made above.
    EXPECT_EQ(test::readBytes(readOnly), previous);
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"closed", "readonly.csv", "unreadable.csv"}));
}

}  // namespace
}  // namespace valdenta
