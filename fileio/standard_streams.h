#pragma once
// Descriptors 0, 1 and 2 as every file operation expects them: open.

namespace valdenta {

/// Opens /dev/null on each of standard input, output and error that the
/// program was started without, and notes which those were.  To be called
/// first thing in main(), before any file is opened: a file that took one of
/// these numbers would otherwise be read as the input or get the messages.
/// Returns false when /dev/null cannot be opened.
bool openClosedStandardStreams() noexcept;

/// Whether descriptor `fd` (0, 1 or 2) was closed when the program started.
bool standardStreamWasClosed(int fd) noexcept;

}  // namespace valdenta
