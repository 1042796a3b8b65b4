#pragma once
// The one error of every file operation, in the window's Japanese words, and
// the one table of reasons behind it.

#include <cstdint>
#include <string>
#include <utility>

#include "formulas/errors.h"

namespace valdenta {

/// The step of a file operation that failed.
enum class FileStep : std::uint8_t {
    Open,            ///< opening the file, to read or to write
    Read,            ///< reading it
    Write,           ///< writing it
    CreateInFolder,  ///< making a new file in an existing folder
    NotRegular,      ///< a device, pipe or socket where only a regular file will do
    NoName,          ///< an empty file name
    NotResultFile,   ///< read, but not a result file
};

/// A file that cannot be opened, read, written or is not a result file: the
/// step, the file (or folder) and the C error number, and a message (UTF-8,
/// Japanese) that names the file and the reason.
class FileError : public CommandError {
public:
    FileError(FileStep step, std::string path, int error, const std::string& message)
        : CommandError(message), step_(step), path_(std::move(path)), error_(error) {}

    FileStep step() const noexcept { return step_; }
    /// The name as given: the file's, or for CreateInFolder the folder's.
    const std::string& path() const noexcept { return path_; }
    /// The C error number (errno) of the step; 0 when it gave none.
    int error() const noexcept { return error_; }

private:
    FileStep step_;
    std::string path_;
    int error_;
};

/// The name that stands for standard input or output on the command line.
inline constexpr const char* kStandardStreamName = "-";

/// What a file may be.
enum class FileKind {
    RegularFile,  ///< a result file: a device or pipe is refused at once, without waiting
    Stream,       ///< rows: pipes and devices too, read or written as they come
};

/// Why step `step` failed, in Japanese, for the C error number `err`.
/// `writing` tells whether the file was to be written (a missing file is then
/// a missing folder).
std::string fileErrorReason(FileStep step, int err, bool writing);

/// "ファイル「name」を開けません: reason" and the like; `path` may hold any
/// bytes, the message is valid UTF-8.  "-" is standard input or output.
FileError cannotOpen(const std::string& path, int err, bool writing);
FileError cannotRead(const std::string& path, int err);
FileError cannotWrite(const std::string& path, int err);
/// A device, pipe or socket where only a regular file will do.
FileError notRegularFile(const std::string& path);
/// An empty file name.
FileError noFileName();
/// The folder that was to hold the new file exists but refuses it; ENOENT
/// here is a file system that has no files of its own, such as /proc.
FileError folderRefuses(const std::string& folder, int err);
FileError notResultFile(const std::string& path, const std::string& detail);

}  // namespace valdenta
