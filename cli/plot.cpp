#include "cli/plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "calculator/display.h"
#include "fileio/file_error.h"
#include "fileio/replacing_writer.h"
#include "fileio/signal_cleanup.h"

extern char** environ;

namespace valdenta::cli {

namespace {

void printError(std::FILE* err, const std::string& message) {
    std::fprintf(err, "valdenta-cli: %s\n", message.c_str());
}

/// Starts `program` with `argv`; a signal that ends this process while it
/// runs ends it too.  Returns posix_spawn's error number.
int spawnPassingSignals(const std::string& program, const std::vector<char*>& argv, pid_t& child,
                        std::optional<PassSignalsToChild>& passer) {
    // Signals wait until the child is known, so that none ends this process
    // and leaves the child behind; the child starts with the usual mask.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setsigmask(&attributes, &before);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned =
        ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned == 0) passer.emplace(child);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return spawned;
}

/// Runs valdenta-plot with `arguments` and waits for it; its messages go to
/// the same standard error.
bool runPlotter(const std::vector<std::string>& arguments, std::FILE* err) {
    const std::string program = plotterPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::fflush(err);
    pid_t child = 0;
    std::optional<PassSignalsToChild> passer;
    const int spawned = spawnPassingSignals(program, argv, child, passer);
    if (spawned != 0) {
        printError(err, "cannot run " + program + " to draw the chart: " + std::strerror(spawned));
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            printError(err, "lost the chart program: " + std::string(std::strerror(errno)));
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printError(err, "the chart was not written");
        return false;
    }
    return true;
}

/// "$TMPDIR/valdenta-sweep-XXXXXX" for mkostemp.
std::string temporaryPattern() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
           "/valdenta-sweep-XXXXXX";
}

/// Writes all of `bytes` to `fd`; returns 0 or the error number.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

/// A file of its own in the temporary folder holding `bytes`, removed with
/// the object, on a failure to write it, and on a signal that ends the
/// process.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view bytes) : path_(temporaryPattern()) {
        const int fd = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0) throw cannotOpen(path_, errno, true);
        guard_.emplace(path_);
        int err = writeAll(fd, bytes);
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            ::unlink(path_.c_str());
            throw cannotWrite(path_, err);
        }
    }
    ~TemporaryFile() { ::unlink(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    std::optional<RemoveOnSignal> guard_;
};

}  // namespace

std::string plotterPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path(".") : self.parent_path();
    const std::filesystem::path beside = folder / "valdenta-plot";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    return (folder.parent_path() / "libexec" / "valdenta" / "valdenta-plot").string();
}

bool checkPlotPath(const std::string& path, std::FILE* err) {
    const std::string extension = std::filesystem::path(path).extension().string();
    std::string lower;
    for (const char c : extension) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower != ".png" && lower != ".svg" && lower != ".pdf") {
        printError(err, "--plot " + path + ": the name must end in .png, .svg or .pdf");
        return false;
    }
    const std::string program = plotterPath();
    if (::access(program.c_str(), X_OK) != 0) {
        printError(err, "cannot run " + program + " to draw the chart: " + std::strerror(errno));
        return false;
    }
    try {
        // The chart program writes the file so: the same checks, before any work.
        const ReplacingWriter probe(path, FileKind::RegularFile, false);
    } catch (const FileError& e) {
        printError(err, e.what());
        return false;
    }
    return true;
}

bool plotSweep(std::string_view csv, const CalcState& inputs, const InputField& varied,
               const std::string& plotPath, std::FILE* err) {
    try {
        const TemporaryFile points(csv);
        std::vector<std::string> arguments{"sweep"};
        for (const InputValue& input : kInputValues) {
            if (input.name == varied.name) continue;
            arguments.push_back("--fixed");
            arguments.push_back(std::string(input.name) + "=" +
                                formatShortest(inputs.*input.state));
        }
        for (const std::string& argument : {std::string("--"), points.path(), plotPath})
            arguments.push_back(argument);
        return runPlotter(arguments, err);
    } catch (const FileError& e) {
        printError(err, e.what());
        return false;
    }
}

bool plotBatchOutput(const std::string& outputPath, const InputMemory& fill,
                     const std::string& station, const std::string& plotPath, std::FILE* err) {
    std::vector<std::string> arguments{"series"};
    for (const InputValue& input : kInputValues) {
        arguments.push_back("--set");
        arguments.push_back(std::string(input.name) + "=" + formatShortest(fill.*input.memory));
    }
    if (!station.empty()) arguments.insert(arguments.end(), {"--station", station});
    // After "--", a name that starts with "-" is no option.
    arguments.insert(arguments.end(), {"--", outputPath, plotPath});
    return runPlotter(arguments, err);
}

}  // namespace valdenta::cli
