/*
 * Helpers shared by the result file tests. They provide a temporary folder that is deleted with
 * its contents, whole-file byte reading and writing, lookup of fixture files in a folder set at
 * build time, and bit-exact comparison of state and memory by walking the schema tables. snapshot
 * and expectUnchanged belong together: take a snapshot of a HeadlessCalculator before an action,
 * then compare its state, memory and field texts afterwards.
 */
#include "support.h"

#include "calculator/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace valdenta::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp replaces the XXXXXX in the buffer it is given, so pattern holds the created folder's
    // name afterwards.
    std::string pattern = (fs::temp_directory_path() / "resultfile_test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Errors are swallowed so that the destructor never throws while a failing test is unwinding.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests comparing against a fixed list do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readBytes(const std::string& path) {
    // Binary mode keeps CR LF and NUL bytes exactly as they are on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream state is checked only after the write, so a failure either to open or to write
    // ends up in the same exception.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string fixtureBytes(std::string_view name) {
    return readBytes(std::string(VALDENTA_RESULTFILE_FIXTURES) + "/" + std::string(name));
}

void expectSameValues(const CalcState& expected, const CalcState& actual) {
    for (const StateValue& value : kStateValues) {
        // Bit patterns are compared instead of values, so -0.0 differs from 0.0 and a NaN equals
        // only the same NaN.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(expected.*value.member),
                  std::bit_cast<std::uint64_t>(actual.*value.member))
            << value.name << ": expected " << expected.*value.member << ", got "
            << actual.*value.member;
    }
}

void expectSameValues(const InputMemory& expected, const InputMemory& actual) {
    // The same comparison, over the input fields listed in kInputValues.
    for (const InputValue& value : kInputValues) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(expected.*value.memory),
                  std::bit_cast<std::uint64_t>(actual.*value.memory))
            << value.name << ": expected " << expected.*value.memory << ", got "
            << actual.*value.memory;
    }
}

CalculatorSnapshot snapshot(HeadlessCalculator& calculator) {
    CalculatorSnapshot s{calculator.calc.state(), calculator.calc.memory(), {}};
    // The edit fields are numbered from 1 to kFieldCount, so the texts are stored in that order.
    for (int edit = 1; edit <= kFieldCount; ++edit) s.texts.push_back(calculator.fields.text(edit));
    return s;
}

// A new snapshot is taken and compared part by part, so a failure shows whether the state, the
// memory or a field text changed.
void expectUnchanged(const CalculatorSnapshot& before, HeadlessCalculator& calculator) {
    const CalculatorSnapshot after = snapshot(calculator);
    expectSameValues(before.state, after.state);
    expectSameValues(before.memory, after.memory);
    EXPECT_EQ(before.texts, after.texts);
}

}  // namespace valdenta::test
