#pragma once
// The one error of every file operation, in the window's Japanese words, and
// the one table of reasons behind it.

#include <cstddef>
#include <string>
#include <utility>

#include "formulas/errors.h"

namespace valdenta {

/// What went wrong with a file.
enum class FileFault {
    CannotOpen,
    CannotRead,
    CannotWrite,
    NotRegularFile,  ///< a device, pipe or socket where only a regular file will do
    NoFileName,      ///< an empty name
    FolderRefuses,   ///< the folder cannot hold a new file
    TooFewLines,     ///< not a result file: it ends before `line`
    NoCommaInLine,   ///< not a result file: no comma in `line`
};

/// The facts of a FileError, for a front end that words it itself.
struct FileErrorFacts {
    FileFault fault = FileFault::CannotOpen;
    std::string name;      ///< the file or folder as valid UTF-8; "-" for a standard stream
    bool writing = false;  ///< "-" is standard output, a missing file a missing folder
    int err = 0;           ///< the C error number, 0 when there is none
    std::size_t line = 0;  ///< for the faults of a result file's lines
};

/// A file that cannot be opened, read, written or is not a result file.  The
/// message (UTF-8, Japanese, the window's) names the file and the reason;
/// facts() holds the same for the command line.
class FileError : public CommandError {
public:
    FileError(const std::string& message, FileErrorFacts facts)
        : CommandError(message), facts_(std::move(facts)) {}
    const FileErrorFacts& facts() const noexcept { return facts_; }

private:
    FileErrorFacts facts_;
};

/// The name that stands for standard input or output on the command line.
inline constexpr const char* kStandardStreamName = "-";

/// What a file may be.
enum class FileKind {
    RegularFile,  ///< a result file: a device or pipe is refused at once, without waiting
    Stream,       ///< rows: pipes and devices too, read or written as they come
};

/// Why a file operation failed, in Japanese, for the C error number `err`.
/// `writing` tells whether the file was to be written (a missing file is then
/// a missing folder).
std::string fileErrorReason(int err, bool writing);

/// "ファイル「name」を開けません: reason" and the like; `path` may hold any
/// bytes, the message is valid UTF-8.  "-" is standard input or output.
FileError cannotOpen(const std::string& path, int err, bool writing);
FileError cannotRead(const std::string& path, int err);
FileError cannotWrite(const std::string& path, int err);
/// A device, pipe or socket where only a regular file will do.
FileError notRegularFile(const std::string& path);
/// An empty file name.
FileError noFileName();
/// The folder that was to hold the new file refuses it.
FileError folderRefuses(const std::string& folder, int err);
/// Not a result file: `fault` is TooFewLines or NoCommaInLine.
FileError notResultFile(const std::string& path, FileFault fault, std::size_t line);

}  // namespace valdenta
