/*
 * Opens a named file or standard input, refuses folders and, for RegularFile, anything that is not
 * a regular file, then reads with retries on EINTR; lines() feeds those reads to a LineReader.
 */
#include "fileio/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/file_error.h"
#include "fileio/standard_streams.h"

namespace valdenta {

InputFile::InputFile(const std::string& path, FileKind kind) : path_(path) {
    if (path == kStandardStreamName) {
        if (standardStreamWasClosed(STDIN_FILENO)) throw cannotRead(path_, EBADF);
        fd_ = STDIN_FILENO;
    } else {
        // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever.
        const int wait = kind == FileKind::RegularFile ? O_NONBLOCK : 0;
        fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | wait);
        if (fd_ < 0) throw cannotOpen(path_, errno, false);
    }
    struct stat status {};
#if defined(__EMSCRIPTEN__)
    // Node's file calls (NODERAWFS) know no status of the standard streams:
    // standard input is read as a stream of unknown size.
    if (fd_ == STDIN_FILENO) return;
#endif
    // A failed fstat keeps its errno; a folder opens fine for reading, so it is turned into EISDIR
    // here.
    int err = ::fstat(fd_, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    const bool regular = S_ISREG(status.st_mode);
    if (err == 0 && kind == FileKind::RegularFile && !regular && fd_ != STDIN_FILENO) {
        ::close(fd_);
        throw notRegularFile(path_);
    }
    // Clears O_NONBLOCK, which was set only so that opening a FIFO would not wait, so that later
    // reads block for data.
    if (err == 0 && fd_ != STDIN_FILENO && ::fcntl(fd_, F_SETFL, 0) != 0) err = errno;
    if (err != 0) {
        if (fd_ != STDIN_FILENO) ::close(fd_);
        throw cannotOpen(path_, err, false);
    }
    if (regular) size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        // A count of 0 is the end of the file.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw cannotRead(path_, errno);
    }
}

LineReader InputFile::lines() {
    // The reader calls back into this object, so it must not outlive it.
    return LineReader([this](char* buffer, std::size_t size) { return read(buffer, size); });
}

}  // namespace valdenta
