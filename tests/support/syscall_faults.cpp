// Loaded with LD_PRELOAD into a program under test, to bring about what the
// kernel rarely does on request:
// - VALDENTA_WRITE_RETURNS_ZERO set: write() to a regular file other than
//   descriptors 0 to 2 takes no byte and returns 0;
// - VALDENTA_FSYNC_LOG=path: every fsync() appends "file" or "folder" and a
//   line feed to `path`.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    struct stat status {};
    if (fd > 2 && std::getenv("VALDENTA_WRITE_RETURNS_ZERO") != nullptr &&
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        return 0;
    }
    return ::syscall(SYS_write, fd, buffer, size);
}

extern "C" int fsync(int fd) {
    const char* log = std::getenv("VALDENTA_FSYNC_LOG");
    struct stat status {};
    if (log != nullptr && ::fstat(fd, &status) == 0) {
        const int out = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        const char* line = S_ISDIR(status.st_mode) ? "folder\n" : "file\n";
        if (out >= 0) {
            ::syscall(SYS_write, out, line, std::strlen(line));
            ::close(out);
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
