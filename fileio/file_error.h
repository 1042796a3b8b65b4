#pragma once
// The one error of every file operation, in the window's Japanese words, and
// the one table of reasons behind it.

#include <string>

#include "formulas/errors.h"

namespace valdenta {

/// A file that cannot be opened, read, written or is not a result file.  The
/// message (UTF-8, Japanese) names the file and the reason.
class FileError : public CommandError {
public:
    using CommandError::CommandError;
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
FileError notResultFile(const std::string& path, const std::string& detail);

}  // namespace valdenta
