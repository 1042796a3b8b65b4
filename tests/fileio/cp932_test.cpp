#include "fileio/cp932.h"

#include <gtest/gtest.h>

#include "formulas/errors.h"

namespace valdenta {
namespace {

TEST(Cp932, ConvertsTheCharactersOfTheResultFile) {
    // Double-byte codes from the code page 932 table.
    EXPECT_EQ(toCp932("気温,(℃),"), "\x8B\x43\x89\xB7,(\x81\x8E),");
    EXPECT_EQ(toCp932("蒸発効率β"), "\x8F\xF6\x94\xAD\x8C\xF8\x97\xA6\x83\xC0");
    EXPECT_EQ(toCp932("ボーエン比"), "\x83\x7B\x81\x5B\x83\x47\x83\x93\x94\xE4");
    EXPECT_EQ(toCp932("(W/m2),(%)"), "(W/m2),(%)");
    EXPECT_EQ(toCp932(""), "");
}

TEST(Cp932, RefusesCharactersOutsideTheCodePage) {
    EXPECT_THROW(toCp932("€"), CommandError);
    EXPECT_THROW(toCp932("\xFF"), CommandError);  // not UTF-8
}

TEST(Cp932, DecodesTheAgencysHeadersWithTheNecExtension) {
    // ㎡ is 0x87 0x75, outside strict Shift_JIS.
    EXPECT_EQ(fromCp932("\x93\xFA\x8E\xCB\x97\xCA(MJ/\x87\x75)"), "日射量(MJ/㎡)");
    EXPECT_EQ(fromCp932("\x8B\x43\x89\xB7(\x81\x8E),\x81\x93,\x81\x46"), "気温(℃),％,：");
    EXPECT_EQ(fromCp932("2024/8/1 1:00:00,26.3"), "2024/8/1 1:00:00,26.3");
    EXPECT_EQ(fromCp932(toCp932("蒸発効率β")), "蒸発効率β");
}

TEST(Cp932, RefusesBytesOutsideTheCodePage) {
    EXPECT_THROW(fromCp932("\x81"), CommandError);      // a lead byte without its trail
    EXPECT_THROW(fromCp932("\x81\x20"), CommandError);  // no such trail byte
}

}  // namespace
}  // namespace valdenta
