// The command line in English and in Japanese: whole messages under each
// locale, the ways a Japanese locale is chosen, and no English left in the
// Japanese output.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kEnglish = "LC_ALL=C.UTF-8";
constexpr const char* kJapanese = "LC_ALL=ja_JP.UTF-8";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Language : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing locale would make every Japanese case English: say so
        // rather than pass or fail on the wrong language.
        ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr)
            << "the locale ja_JP.UTF-8 is not generated on this machine: run scripts/deps.sh "
               "(localedef -i ja_JP -f UTF-8 ja_JP.UTF-8)";
        std::setlocale(LC_ALL, "C");
        std::string pattern = (fs::path(::testing::TempDir()) / "valdenta-lang.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        write("rows.csv", "Ta,Rh\n20,50\n-237.3,50\n20,150\n");
        write("other.txt", "x\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    /// Runs the program in the test's folder with only the locale variables
    /// of `locale` ("NAME=VALUE ...") set.
    Outcome run(const std::string& locale, const std::string& args) const {
        const std::string command =
            "cd '" + dir_.string() +
            "' && env -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LANG -u LANGUAGE " + locale +
            " VALDENTA_LOCALEDIR='" VALDENTA_LOCALEDIR "' '" VALDENTA_CLI "' " + args +
            " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("out.txt"), read("err.txt")};
    }

    fs::path dir_;
};

// Whole messages: errors of each library, notices, the failed-rows summary.
TEST_F(Language, MessagesAreWholeInEachLanguage) {
    struct Case {
        const char* args;
        int status;
        const char* english;
        const char* japanese;
    };
    const Case cases[] = {
        {"calc --Rh abc", 2,
         "valdenta-cli: --Rh \"abc\" is not a number (accepted: 0 <= x <= 100)\n",
         "valdenta-cli: --Rh 「abc」は数値ではありません (受け付ける値: 0 <= x <= 100)\n"},
        {"calc --Ta -237.3", 1, "valdenta-cli: floating-point error: division by zero.\n",
         "valdenta-cli: 浮動小数点エラー: ゼロによる除算。\n"},
        {"calc --open missing.csv", 2,
         "valdenta-cli: cannot open file \"missing.csv\": file not found\n",
         "valdenta-cli: ファイル「missing.csv」を開けません: ファイルが見つかりません\n"},
        {"batch --set Foo=1", 2,
         "valdenta-cli: --set Foo=1: expected NAME=VALUE with NAME one of Ta, Rh, U, P, Albedo, "
         "Ch, Beta, Sd, Ld, G\n",
         "valdenta-cli: --set Foo=1: 名前=値 の形で、名前は Ta, Rh, U, P, Albedo, Ch, Beta, Sd, "
         "Ld, G のいずれかにしてください\n"},
        {"batch --input-format jma other.txt -o out.csv", 2,
         "valdenta-cli: line 1: expected ダウンロードした時刻：… (the agency's past-weather "
         "download)\n",
         "valdenta-cli: 1 行目: ダウンロードした時刻：… が必要です (気象庁の過去の気象データ・"
         "ダウンロード)\n"},
        {"batch rows.csv -o out.csv --set U=1", 3,
         "valdenta-cli: no column for these inputs, every row uses U=1 (--set), P=1013.2 "
         "(default), Albedo=0.1 (default), Ch=0.001 (default), Beta=0.2 (default), Sd=300 "
         "(default), Ld=300 (default), G=50 (default)\n"
         "valdenta-cli: 2 of 3 rows failed (the status column says why): 1 with an input refused "
         "or missing, 1 calculation error\n",
         "valdenta-cli: 次の入力は列がないため、すべての行で使います: U=1 (--set)、P=1013.2 "
         "(既定値)、Albedo=0.1 (既定値)、Ch=0.001 (既定値)、Beta=0.2 (既定値)、Sd=300 (既定値)、"
         "Ld=300 (既定値)、G=50 (既定値)\n"
         "valdenta-cli: 3 行のうち 2 行が失敗しました (理由は status 列に): 入力が受け付けられない"
         "か欠けている行 1 行、計算エラー 1 行\n"},
        {"sweep --vary Ta=-237.3:-237.3:1 --format csv", 3,
         "valdenta-cli: 1 point failed: floating-point error: division by zero.\n",
         "valdenta-cli: 1 点が計算できませんでした: 浮動小数点エラー: ゼロによる除算。\n"},
        {"et0 --date 2024-08-01 --latitude 36 --elevation 25 --Ta 30 --Rh 60 --U 2", 2,
         "valdenta-cli: et0 needs --Sd or --sunshine\n",
         "valdenta-cli: et0 には --Sd か --sunshine が必要です\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome english = run(kEnglish, c.args);
        const Outcome japanese = run(kJapanese, c.args);
        EXPECT_EQ(english.status, c.status);
        EXPECT_EQ(japanese.status, c.status);
        EXPECT_EQ(english.err, c.english);
        EXPECT_EQ(japanese.err, c.japanese);
        // Results are data: the same bytes in every language.
        EXPECT_EQ(japanese.out, english.out);
    }
}

// Japanese comes from any of the variables that gettext reads, in its order;
// English otherwise, and for a locale that names no language.
TEST_F(Language, TheLocaleVariablesChooseTheLanguage) {
    const char* const english = "valdenta-cli: et0 needs --Sd or --sunshine\n";
    const char* const japanese = "valdenta-cli: et0 には --Sd か --sunshine が必要です\n";
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"LANG=ja_JP.UTF-8", japanese},
        {"LANG=C LC_MESSAGES=ja_JP.UTF-8", japanese},
        {"LANG=de_DE.UTF-8 LANGUAGE=ja", japanese},
        {"LANG=ja_JP.UTF-8 LC_MESSAGES=C", english},
        {"LANG=de_DE.UTF-8", english},
        {"", english},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.locale,
                      "et0 --date 2024-08-01 --latitude 36 --elevation 25 --Ta 30 "
                      "--Rh 60 --U 2")
                      .err,
                  c.expected)
            << c.locale;
    }
}

/// The catalogue's one-line msgid text with its escapes undone.
std::string unescaped(std::string_view quoted) {
    std::string text;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            const char next = quoted[++i];
            text += next == 'n' ? '\n' : next;
        } else {
            text += quoted[i];
        }
    }
    return text;
}

/// The English texts of the catalogue, each cut into the pieces between its
/// facts ({0}, {1}, ...), of which those long enough to be words.
std::vector<std::string> englishPieces() {
    std::ifstream po(VALDENTA_PO_DIR "/ja.po");
    constexpr std::string_view kStart = "msgid \"";
    std::vector<std::string> pieces;
    const auto keep = [&](std::string piece) {
        // Short pieces ("Usage", "power: ") may stand in the Japanese too.
        if (piece.size() >= 16) pieces.push_back(std::move(piece));
    };
    for (std::string line; std::getline(po, line);) {
        if (!line.starts_with(kStart) || line.size() <= kStart.size() + 1 || !line.ends_with('"'))
            continue;
        const std::string text = unescaped(
            std::string_view(line).substr(kStart.size(), line.size() - kStart.size() - 1));
        std::size_t from = 0;
        for (std::size_t at = text.find('{'); at != std::string::npos;
             at = text.find('{', at + 1)) {
            if (at + 2 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' &&
                text[at + 2] == '}') {
                keep(text.substr(from, at - from));
                from = at + 3;
            }
        }
        keep(text.substr(from));
    }
    return pieces;
}

// Every help text in Japanese: none of the catalogue's English is left in it.
TEST_F(Language, JapaneseHelpHasNoEnglishSentence) {
    const std::vector<std::string> pieces = englishPieces();
    ASSERT_GT(pieces.size(), 100u);
    for (const char* args :
         {"--help", "calc --help", "batch --help", "sweep --help", "et0 --help"}) {
        SCOPED_TRACE(args);
        const Outcome japanese = run(kJapanese, args);
        const Outcome english = run(kEnglish, args);
        ASSERT_EQ(japanese.status, 0);
        EXPECT_NE(japanese.out.find("使い方: valdenta-cli"), std::string::npos);
        EXPECT_NE(english.out.find("Usage: valdenta-cli"), std::string::npos);
        EXPECT_EQ(english.out.find("使い方"), std::string::npos);
        for (const std::string& piece : pieces) {
            EXPECT_EQ(japanese.out.find(piece), std::string::npos) << piece;
        }
    }
}

}  // namespace
