/*
 * Tests writing result files. resultFileBytes turns a CalcState into 22 CR LF lines, each ending
 * in its value with six decimals, and saveResultFile and writeResultFile put those bytes on disk.
 * The file system tests check that a replaced file keeps its permissions, extended attributes and
 * owner, that the folder ends up holding only the target name, that new files follow the umask,
 * and that symbolic links, dangling ones included, are written through to their target. linesOf
 * splits the bytes back into lines so single positions can be checked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "calculator/calculator.h"
#include "resultfile/resultfile.h"
#include "support.h"

namespace valdenta {
namespace {

using test::TempFolder;

/// The lines of result file bytes, each with its CR LF.
std::vector<std::string> linesOf(const std::string& bytes) {
    // An empty input gives no lines. A trailing piece without CR LF is kept as it is, so a missing
    // final line end shows in the last element.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        // end + 2 takes the CR LF into the line, which the ends_with checks rely on.
        lines.push_back(bytes.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

// The single name in the folder shows that no temporary file is left beside the saved one.
TEST(WriteResultFile, AfterCalculateWithTheDefaults) {
    HeadlessCalculator h;
    h.calc.formCreate();
    h.calc.calculate();
    TempFolder folder;
    saveResultFile(h.calc, folder.file("out.csv"));
    EXPECT_EQ(test::readBytes(folder.file("out.csv")),
              test::fixtureBytes("defaults_after_calculate.csv"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

// formCreate alone leaves every derived value at zero, so the derived lines print as 0.000000.
TEST(WriteResultFile, BeforeAnyCalculateTheDerivedLinesAreZero) {
    HeadlessCalculator h;
    h.calc.formCreate();
    EXPECT_EQ(resultFileBytes(h.calc.state()), test::fixtureBytes("defaults_at_start.csv"));
}

TEST(WriteResultFile, SaveAsNeitherCalculatesNorChangesAnything) {
    HeadlessCalculator h;
    h.calc.formCreate();
    h.calc.calculate();
    // Field 1 is Ta. Typing changes the state but not the derived values, so the file mixes the
    // new Ta with the Ts of the last calculation.
    h.fields.type(1, "18");  // an input edited but not recalculated
    const test::CalculatorSnapshot before = test::snapshot(h);
    TempFolder folder;
    saveResultFile(h.calc, folder.file("out.csv"));
    test::expectUnchanged(before, h);
    const std::vector<std::string> lines = linesOf(test::readBytes(folder.file("out.csv")));
    // ASSERT rather than EXPECT, because the indexing below needs all 22 lines.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_TRUE(lines[0].ends_with(",18.000000\r\n")) << lines[0];
    EXPECT_TRUE(lines[9].ends_with(",28.095551\r\n")) << lines[9];  // Ts of the defaults
}

// One formatting case: the member set on an otherwise default CalcState, its 1-based line, and the
// text expected after that line's last comma.
struct ValueText {
    double CalcState::*member;
    std::size_t line;  ///< 1 ... 22
    double value;
    const char* text;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// These cases cover the sign of -0.0, rounding to six decimals (0.0000004 becomes 0.000000), very
// large values written out in full without an exponent, and infinities and NaNs written with an
// explicit sign.
const ValueText kValueTexts[] = {
    {&CalcState::Ta, 1, 15.0, "15.000000"},
    {&CalcState::P, 4, 1013.2, "1013.200000"},
    {&CalcState::Ch, 8, 0.001, "0.001000"},
    {&CalcState::G, 20, -50.0, "-50.000000"},
    {&CalcState::Bowen, 21, -999.0, "-999.000000"},  // the marker for LE = 0
    {&CalcState::Evap, 22, -0.0, "-0.000000"},
    {&CalcState::Qa, 6, 0.0000004, "0.000000"},
    {&CalcState::Ta, 1, 15.3712345, "15.371234"},  // the double lies just below the half
    {&CalcState::Ta, 1, 15.3712346, "15.371235"},
    {&CalcState::Sd, 13, 1e20, "100000000000000000000.000000"},
    {&CalcState::Ta, 1, kInf, "+INF"},
    {&CalcState::Ld, 14, -kInf, "-INF"},
    {&CalcState::Rh, 2, kNan, "+NAN"},
    {&CalcState::Ts, 10, -kNan, "-NAN"},
};

// Each case uses a fresh default CalcState, so only the line of the member being set is checked.
TEST(WriteResultFile, WritesEachValueWithSixDecimalsOnItsLine) {
    for (const ValueText& c : kValueTexts) {
        CalcState state;
        state.*c.member = c.value;
        const std::vector<std::string> lines = linesOf(resultFileBytes(state));
        ASSERT_EQ(lines.size(), 22u);
        const std::string& line = lines[c.line - 1];
        EXPECT_TRUE(line.ends_with("," + std::string(c.text) + "\r\n")) << c.text << " in " << line;
    }
}

// The temporary file beside it needs a shorter name; the name itself is kept.
TEST(WriteResultFile, TheLongestNamesAreAccepted) {
    // 82 three-byte characters give 246 bytes, which makes 250 bytes with ".csv"; the ASCII name
    // has 251 + 4 = 255 bytes, the usual file name length limit on Linux.
    std::string japanese;
    while (japanese.size() < 246) japanese += "\xE7\xB5\x90";  // 結, three bytes
    for (const std::string& name : {std::string(251, 'n') + ".csv", japanese + ".csv"}) {
        SCOPED_TRACE(name.size());
        TempFolder folder;
        writeResultFile(CalcState{}, folder.file(name));
        EXPECT_EQ(folder.names(), std::vector<std::string>{name});
    }
}

TEST(WriteResultFile, NewFileGetsOrdinaryPermissions) {
    TempFolder folder;
    // With umask 027 a file created with mode 0666 ends up as 0640. The old mask is put back at
    // once so later tests are not affected.
    const mode_t previousMask = ::umask(027);
    writeResultFile(CalcState{}, folder.file("new.csv"));
    ::umask(previousMask);
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("new.csv").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(WriteResultFile, ReplacedFileKeepsItsPermissions) {
    TempFolder folder;
    const std::string path = folder.file("old.csv");
    test::writeBytes(path, "old contents\r\n");
    // 0604 is not what the umask would give, so keeping it shows the mode was copied from the old
    // file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    CalcState state;
    state.Ta = 7.0;
    writeResultFile(state, path);
    EXPECT_EQ(test::readBytes(path), resultFileBytes(state));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"old.csv"});
}

TEST(WriteResultFile, ReplacedFileKeepsItsExtendedAttributes) {
    TempFolder folder;
    const std::string path = folder.file("old.csv");
    test::writeBytes(path, "old contents\r\n");
    constexpr std::string_view kNote = "from the station";
    // A file system without user attributes makes the check impossible, so the test is skipped
    // instead of failed.
    if (::setxattr(path.c_str(), "user.note", kNote.data(), kNote.size(), 0) != 0) {
        GTEST_SKIP() << "the temporary folder takes no user attributes: " << std::strerror(errno);
    }
    writeResultFile(CalcState{}, path);
    EXPECT_EQ(test::readBytes(path), resultFileBytes(CalcState{}));
    char value[64] = {};
    // getxattr returns -1 when the attribute is missing; the comparison then sees an empty value
    // instead of reading a negative length.
    const ssize_t size = ::getxattr(path.c_str(), "user.note", value, sizeof value);
    EXPECT_EQ(std::string_view(value, size < 0 ? 0 : static_cast<std::size_t>(size)), kNote);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"old.csv"});
}

TEST(WriteResultFile, WritesThroughASymbolicLink) {
    TempFolder folder;
    test::writeBytes(folder.file("real.csv"), "old\r\n");
    // The link is relative to its folder, so it names real.csv beside it.
    ASSERT_EQ(::symlink("real.csv", folder.file("link.csv").c_str()), 0);
    writeResultFile(CalcState{}, folder.file("link.csv"));
    struct stat status {};
    // lstat looks at the link itself, proving that the link was not replaced by a regular file.
    ASSERT_EQ(::lstat(folder.file("link.csv").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(test::readBytes(folder.file("real.csv")), resultFileBytes(CalcState{}));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"link.csv", "real.csv"}));
}

TEST(WriteResultFile, WritesThroughADanglingLinkToItsTarget) {
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.file("sub").c_str(), 0700), 0);
    // The target does not exist yet; writing creates it in the subfolder and leaves the link in
    // place.
    ASSERT_EQ(::symlink("sub/new.csv", folder.file("link.csv").c_str()), 0);
    writeResultFile(CalcState{}, folder.file("link.csv"));
    struct stat status {};
    ASSERT_EQ(::lstat(folder.file("link.csv").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(test::readBytes(folder.file("sub/new.csv")), resultFileBytes(CalcState{}));
}

TEST(WriteResultFile, RootKeepsTheOwnerOfAReplacedFile) {
    // Only root can give a file to another user, and only root's save could then change the owner,
    // so the test is skipped for other users.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can save over another user's file";
    TempFolder folder;
    const std::string path = folder.file("theirs.csv");
    test::writeBytes(path, "old\r\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    writeResultFile(CalcState{}, path);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Owner, group and mode must all be those of the replaced file, not those of the saving
    // process.
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    EXPECT_EQ(test::readBytes(path), resultFileBytes(CalcState{}));
}

}  // namespace
}  // namespace valdenta
