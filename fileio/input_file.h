#pragma once
// A file to read from: a named file, or standard input for "-".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fileio/file_error.h"
#include "fileio/linereader.h"

namespace valdenta {

/// A file opened for reading; closed with the object.
class InputFile {
public:
    /// Opens `path` ("-": standard input, refused if the program was started
    /// with it closed).  Throws FileError, also for a folder.
    InputFile(const std::string& path, FileKind kind);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    /// Up to `size` further bytes into `buffer`; 0 at the end.  Throws FileError.
    std::size_t read(char* buffer, std::size_t size);
    /// The file's lines; a read error throws FileError.
    LineReader lines();
    /// The descriptor it is read from.
    int descriptor() const noexcept { return fd_; }
    /// The size of a regular file, for progress.
    std::optional<std::uint64_t> size() const noexcept { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    std::optional<std::uint64_t> size_;
};

}  // namespace valdenta
