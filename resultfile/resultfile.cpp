#include "resultfile/resultfile.h"

#include <array>
#include <optional>
#include <string_view>

#include "calculator/display.h"
#include "calculator/number.h"
#include "calculator/schema.h"
#include "fileio/cp932.h"
#include "fileio/input_file.h"
#include "fileio/linereader.h"
#include "fileio/replacing_writer.h"

namespace valdenta {

namespace {

/// Open reads up to the last line that carries an input; the last line is never read.
constexpr std::size_t kLinesRead = 21;

/// "label,unit," of every line in code page 932, converted once.
const std::array<std::string, kStateValues.size()>& linePrefixes() {
    static const std::array<std::string, kStateValues.size()> prefixes = [] {
        std::array<std::string, kStateValues.size()> converted;
        for (std::size_t i = 0; i < kStateValues.size(); ++i) {
            std::string text(kStateValues[i].fileLabel);
            text += ',';
            if (!kStateValues[i].unit.empty()) {
                text += '(';
                text += kStateValues[i].unit;
                text += ')';
            }
            text += ',';
            converted[i] = toCp932(text);
        }
        return converted;
    }();
    return prefixes;
}

/// The value of a line: the number after its last comma.  The line ends at
/// its first NUL byte.  Empty when it has no comma.
std::optional<double> lineValue(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return parseNumber(line.substr(comma + 1));
}

/// The ten inputs from the first 21 lines, by position only.
InputMemory readInputs(LineReader& lines, const std::string& nameForMessages) {
    InputMemory inputs;
    for (std::size_t i = 0; i < kLinesRead; ++i) {
        const std::optional<std::string_view> line = lines.next();
        if (!line)
            throw notResultFile(nameForMessages, std::to_string(kLinesRead) + "行に足りません");
        if (!kStateValues[i].isInput()) continue;
        const std::optional<double> value = lineValue(*line);
        if (!value)
            throw notResultFile(nameForMessages,
                                std::to_string(i + 1) + "行目にコンマがありません");
        inputs.*kStateValues[i].memory = *value;
    }
    return inputs;
}

}  // namespace

std::string resultFileBytes(const CalcState& state) {
    const auto& prefixes = linePrefixes();
    std::string bytes;
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        bytes += prefixes[i];
        bytes += formatFixed(state.*kStateValues[i].member, 6);
        bytes += "\r\n";
    }
    return bytes;
}

void writeResultFile(const CalcState& state, const std::string& path) {
    replaceFileContents(path, resultFileBytes(state), FileKind::RegularFile);
}

InputMemory readResultFile(const std::string& path) {
    InputFile file(path, FileKind::RegularFile);
    LineReader lines = file.lines();
    return readInputs(lines, path);
}

InputMemory readResultBytes(const std::string& bytes, const std::string& nameForMessages) {
    std::string_view rest(bytes);
    LineReader lines([&rest](char* buffer, std::size_t size) {
        const std::size_t n = rest.copy(buffer, size);
        rest.remove_prefix(n);
        return n;
    });
    return readInputs(lines, nameForMessages);
}

void saveResultFile(const Calculator& calc, const std::string& path) {
    writeResultFile(calc.state(), path);
}

}  // namespace valdenta
