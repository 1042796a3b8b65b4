#include "cli/plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "calculator/display.h"
#include "resultfile/file_error.h"
#include "resultfile/replacing_writer.h"

extern char** environ;

namespace valdenta::cli {

namespace {

void printError(std::FILE* err, const std::string& message) {
    std::fprintf(err, "valdenta-cli: %s\n", message.c_str());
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
    const int spawned =
        ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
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

/// A file of its own in the temporary folder, removed with the object.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view bytes) {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                "/valdenta-sweep-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) throw cannotOpen(path_, errno, true);
        ::close(fd);
        replaceFileContents(path_, bytes, FileKind::RegularFile);
    }
    ~TemporaryFile() { ::unlink(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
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
    if (lower == ".png" || lower == ".svg" || lower == ".pdf") return true;
    printError(err, "--plot " + path + ": the name must end in .png, .svg or .pdf");
    return false;
}

bool plotSweep(std::string_view csv, const std::string& plotPath, std::FILE* err) {
    try {
        const TemporaryFile points(csv);
        return runPlotter({"sweep", points.path(), plotPath}, err);
    } catch (const FileError& e) {
        printError(err, e.what());
        return false;
    }
}

bool plotBatchOutput(const std::string& outputPath, const InputMemory& fill,
                     const std::string& plotPath, std::FILE* err) {
    return runPlotter({"series", outputPath, plotPath, "--set", "Ta=" + formatShortest(fill.Ta),
                       "--set", "G=" + formatShortest(fill.G)},
                      err);
}

}  // namespace valdenta::cli
