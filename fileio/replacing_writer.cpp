#include "fileio/replacing_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>  // mkostemp, realpath
#include <memory>
#include <vector>

#include "fileio/standard_streams.h"

namespace valdenta {

namespace {

/// Longest file name most Linux file systems accept, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
/// Links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// ".name.XXXXXX" for mkostemp, within kMaxNameBytes: a long name is cut, at
/// a character boundary of UTF-8.
std::string temporaryName(const std::string& name) {
    constexpr std::string_view kSuffix = ".XXXXXX";
    std::size_t keep = std::min(name.size(), kMaxNameBytes - 1 - kSuffix.size());
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + std::string(kSuffix);
}

/// The file that `path` names once every symbolic link is followed; a
/// dangling link gives the name it points to.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno == ENOENT) return current;
            throw cannotOpen(path, errno, true);
        }
        if (!S_ISLNK(status.st_mode)) return current;
        if (links == kMaxLinks) throw cannotOpen(path, ELOOP, true);
        std::vector<char> text(static_cast<std::size_t>(status.st_size) + 1);
        const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
        if (n < 0) throw cannotOpen(path, errno, true);
        const std::string to(text.data(), static_cast<std::size_t>(n));
        current = to.starts_with('/') ? to : folderOf(current) + "/" + to;
    }
}

/// A descriptor open for writing on the file of `status`, or -1.  Opening
/// /dev/stdout or /dev/fd/N anew would start at the beginning of the file
/// and truncate it; writing through the open descriptor keeps what is there.
int openDescriptorOf(const struct stat& status) {
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != ::dirfd(dir)) fds.push_back(fd);
        }
        ::closedir(dir);
    } else {
        fds = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    }
    for (const int fd : fds) {
        struct stat open {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &open) != 0) continue;
        if (open.st_dev == status.st_dev && open.st_ino == status.st_ino) return fd;
    }
    return -1;
}

/// Whether `path`, its links followed, names descriptor `fd` of this process
/// (/dev/stdout, /dev/fd/1, /proc/self/fd/1): a standard stream that was
/// closed at the start is /dev/null by now, and its output would be lost.
bool namesDescriptor(const std::string& path, int fd) {
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        const std::unique_ptr<char, decltype(&std::free)> folder(
            ::realpath(folderOf(current).c_str(), nullptr), &std::free);
        const std::string_view real = folder ? folder.get() : "";
        if (real.starts_with(own) && real.ends_with("/fd") && nameOf(current) == std::to_string(fd))
            return true;
        char text[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), text, sizeof text);
        if (n < 0) return false;
        const std::string to(text, static_cast<std::size_t>(n));
        current = to.starts_with('/') ? to : folderOf(current) + "/" + to;
    }
    return false;
}

/// Gives `fd` the extended attributes of the file `from` (user attributes,
/// access control lists) where this user may set them; the others are left
/// out, as a copy by another program would leave them.
void copyExtendedAttributes(const std::string& from, int fd) {
#if defined(__EMSCRIPTEN__)
    // Node's file calls (NODERAWFS) know no extended attributes.
    (void)from;
    (void)fd;
#else
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
        const char* name = names.data() + at;
        at += std::char_traits<char>::length(name) + 1;
        const ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
        if (length < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(length));
        const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0) ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(read), 0);
    }
#endif
}

/// 0666 less the umask, the permissions that creating a file would give.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

/// Whether the sticky bit of `folder` keeps this user from replacing a file
/// of `status` in it (the kernel's rule for /tmp and the like).
bool stickyFolderForbids(const std::string& folder, const struct stat& status) {
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) return false;
    const uid_t user = ::geteuid();
    return (folderStatus.st_mode & S_ISVTX) != 0 && user != 0 && status.st_uid != user &&
           folderStatus.st_uid != user;
}

}  // namespace

ReplacingWriter::ReplacingWriter(const std::string& path, FileKind kind, bool removeOnSignal)
    : path_(path), removeOnSignal_(removeOnSignal) {
    if (path.empty()) throw noFileName();
    if (path == kStandardStreamName) {
        if (standardStreamWasClosed(STDOUT_FILENO)) throw cannotWrite(path, EBADF);
        openInPlace(STDOUT_FILENO);
        return;
    }
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (standardStreamWasClosed(stream) && namesDescriptor(path, stream))
            throw cannotWrite(path, EBADF);
    }
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) throw cannotOpen(path, errno, true);
    if (exists) {
        if (const int fd = openDescriptorOf(status); fd >= 0) {
            openInPlace(fd);
            return;
        }
        if (S_ISDIR(status.st_mode)) throw cannotOpen(path, EISDIR, true);
        if (!S_ISREG(status.st_mode)) {
            if (kind == FileKind::RegularFile) throw notRegularFile(path);
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) throw cannotOpen(path, errno, true);
            return;
        }
    }
    target_ = followLinks(path);
    const std::string folder = folderOf(target_);
    if (exists) {
        // Fails as writing the file would (permissions, a read-only file
        // system) before anything is done.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0) throw cannotOpen(path, errno, true);
        ::close(probe);
        if (stickyFolderForbids(folder, status)) throw cannotOpen(path, EPERM, true);
    }
    openTemporary(folder, nameOf(target_));
    const bool otherOwner =
        exists && (status.st_uid != ::geteuid() || status.st_gid != ::getegid());
    // Only root may give a file away; anyone else's replacement is their own,
    // as with any program that saves by renaming.
    if (otherOwner && ::fchown(fd_, status.st_uid, status.st_gid) != 0 && ::geteuid() == 0)
        throw cannotWrite(path, errno);
    if (::fchmod(fd_, exists ? status.st_mode & 07777 : newFileMode()) != 0)
        throw cannotWrite(path, errno);
    if (exists) {
        copyExtendedAttributes(target_, fd_);
        replaced_ = status;
    }
}

bool ReplacingWriter::isFileOpenOn(int fd) const {
    struct stat open {};
    struct stat mine {};
    if (::fstat(fd, &open) != 0) return false;
    if (replaced_) {
        mine = *replaced_;
    } else if (!temporary_.empty() || ::fstat(fd_, &mine) != 0) {
        return false;  // a new file
    }
    return open.st_dev == mine.st_dev && open.st_ino == mine.st_ino;
}

void ReplacingWriter::openInPlace(int fd) {
#if defined(__EMSCRIPTEN__)
    // Node's file calls (NODERAWFS) duplicate no descriptor: the writer takes
    // the stream's own, which the WebAssembly batch filter closes once it ends.
    fd_ = fd;
    return;
#endif
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) throw cannotWrite(path_, errno);
}

void ReplacingWriter::openTemporary(const std::string& folder, const std::string& name) {
    std::string pattern = folder + "/" + temporaryName(name);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // ENOENT names no file here: a missing folder, or one that is there
        // on a file system that makes no files (/proc).
        struct stat status {};
        const bool folderExists = ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if ((err == ENOENT && !folderExists) || err == ENOTDIR || err == ENAMETOOLONG ||
            err == ELOOP)
            throw cannotOpen(path_, err, true);
        throw folderRefuses(folder, err);
    }
    fd_ = fd;
    temporary_ = pattern;
    if (removeOnSignal_) guard_.emplace(temporary_);
}

ReplacingWriter::~ReplacingWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing would take nothing again: an error too.
        if (n <= 0) throw cannotWrite(path_, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
    startWriteBack();
}

void ReplacingWriter::startWriteBack() noexcept {
    // Every few MiB the disk starts on what is written so far, so that the
    // sync of commit() finds little left to do.  Only a hint: an error of the
    // write-back is what that sync reports.
    constexpr std::uint64_t kWriteBackBytes = std::uint64_t{8} << 20;
    if (temporary_.empty() || written_ - writeBackFrom_ < kWriteBackBytes) return;
#if !defined(__EMSCRIPTEN__)  // not in Node's file calls: there the hint is left out
    ::sync_file_range(fd_, static_cast<off_t>(writeBackFrom_),
                      static_cast<off_t>(written_ - writeBackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
    writeBackFrom_ = written_;
}

void ReplacingWriter::commit() {
    if (temporary_.empty()) return;  // written in place as it went
    if (::fsync(fd_) != 0) throw cannotWrite(path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw cannotWrite(path_, errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw cannotWrite(path_, errno);
    temporary_.clear();
    guard_.reset();
    // The rename itself is on disk only once the folder is.
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) throw cannotWrite(path_, errno);
    const int synced = ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno;
    ::close(folder);
    if (synced != 0) throw cannotWrite(path_, synced);
}

void replaceFileContents(const std::string& path, std::string_view bytes, FileKind kind) {
    ReplacingWriter writer(path, kind);
    writer.write(bytes);
    writer.commit();
}

}  // namespace valdenta
