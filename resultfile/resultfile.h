#pragma once
// The result file: 22 lines "label,(unit),value" in code page 932, CR LF line
// ends.  Save As writes the whole state; Open reads the ten inputs back by line
// position, and the calculator takes them into its memory slot (Calculator::open).

#include <string>

#include "calculator/calculator.h"
#include "calculator/state.h"
#include "fileio/file_error.h"

namespace valdenta {

/// The exact bytes of the result file for `state`.
std::string resultFileBytes(const CalcState& state);

/// Writes the result file for `state` to `path` (bytes of a file name) with a
/// ReplacingWriter, so a failure leaves any previous file intact.  A device or
/// pipe is refused.  Throws FileError.
void writeResultFile(const CalcState& state, const std::string& path);

/// Reads the ten inputs of the result file at `path` ("-": standard input).
/// Throws FileError when the file cannot be read, is a device or pipe, has fewer than 21 lines, or
/// one of the ten input lines has no comma; nothing is returned then.
InputMemory readResultFile(const std::string& path);

/// The ten inputs of a result file given as bytes (the same rules as readResultFile).
InputMemory readResultBytes(const std::string& bytes, const std::string& nameForMessages);

/// File > Save As without its dialog: writes the state as it stands.
void saveResultFile(const Calculator& calc, const std::string& path);

}  // namespace valdenta
