#include "fileio/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace valdenta {

namespace {

std::array<bool, 3> gClosedAtStart{};

}  // namespace

bool openClosedStandardStreams() noexcept {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        gClosedAtStart[static_cast<std::size_t>(fd)] = true;
        // The lowest free number is `fd`, since the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;
    }
    return true;
}

bool standardStreamWasClosed(int fd) noexcept {
    return fd >= 0 && fd < 3 && gClosedAtStart[static_cast<std::size_t>(fd)];
}

}  // namespace valdenta
