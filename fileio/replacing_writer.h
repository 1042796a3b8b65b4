#pragma once
// Writing a file so that it appears complete or not at all.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/file_error.h"
#include "fileio/signal_cleanup.h"

namespace valdenta {

/// Output to a file that replaces the file's contents only on commit().
///
/// A regular file (new or existing) is written to a hidden temporary file
/// ".name.XXXXXX" in the same folder, synced and renamed over it; until then
/// the file is untouched, and on any failure, on destruction and (if asked)
/// on a signal that ends the process the temporary file is removed.  A
/// symbolic link is written through to its target, a dangling one included.
/// A replaced file keeps its permissions and, where the user may set them, its
/// owner, group and extended attributes (access control lists included); a
/// new one gets 0666 less the umask.  A file with several hard links is
/// replaced under the name given only: its other names keep the old contents.
///
/// Written in place instead, never replaced: "-" (standard output), a file
/// this process already holds open for writing (/dev/stdout, /dev/stderr,
/// /dev/fd/N, or the same file under its name), and for FileKind::Stream a
/// device or pipe.  FileKind::RegularFile refuses a device or pipe at once.
/// A name of a standard stream that the program was started without is
/// refused: what it held is lost.
///
/// Everything that can be checked before the first byte is checked by the
/// constructor: the folder, the permissions, the temporary name.
class ReplacingWriter {
public:
    /// Throws FileError.
    ReplacingWriter(const std::string& path, FileKind kind, bool removeOnSignal = true);
    ~ReplacingWriter();
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    /// Writes all of `bytes`.  Throws FileError.  A replaced file's data
    /// is handed to the disk every few MiB as it comes.
    void write(std::string_view bytes);
    /// Makes the output complete: syncs and renames it into place, then syncs
    /// the folder.  Throws FileError; the previous file is then intact.
    void commit();
    /// Whether the output is, or is to replace, the file open on `fd`.
    bool isFileOpenOn(int fd) const;

private:
    void openInPlace(int fd);
    void openTemporary(const std::string& folder, const std::string& name);
    void startWriteBack() noexcept;

    std::string path_;       ///< as given, for messages
    std::string target_;     ///< the file to replace, links followed
    std::string temporary_;  ///< empty when written in place
    int fd_ = -1;
    std::uint64_t written_ = 0;        ///< bytes written so far
    std::uint64_t writeBackFrom_ = 0;  ///< the first byte not yet handed to the disk
    std::optional<RemoveOnSignal> guard_;
    std::optional<struct stat> replaced_;  ///< the file to be replaced, if it exists
    bool removeOnSignal_;
};

/// Makes `bytes` the whole contents of `path`, as ReplacingWriter writes it.
void replaceFileContents(const std::string& path, std::string_view bytes, FileKind kind);

}  // namespace valdenta
