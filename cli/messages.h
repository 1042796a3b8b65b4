#pragma once
// The command line's messages on standard error.

#include <cstdio>
#include <string_view>

namespace valdenta::cli {

/// `message` on a line of its own after the program's name.
inline void printError(std::FILE* err, std::string_view message) {
    std::fprintf(err, "valdenta-cli: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace valdenta::cli
