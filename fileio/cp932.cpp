#include "fileio/cp932.h"

#include <cerrno>
#include <cstring>  // strerrordesc_np

#include "formulas/errors.h"

#if defined(__EMSCRIPTEN__)
#include <algorithm>
#include <cstdint>
#include <optional>
#else
#include <iconv.h>
#endif

namespace valdenta {

namespace {

constexpr char kToFailed[] = "文字コードCP932に変換できません: ";
constexpr char kFromFailed[] = "文字コードCP932として読めません: ";

#if defined(__EMSCRIPTEN__)

// Emscripten's C library (musl) converts Shift_JIS but not code page 932:
// its table is glibc's, taken by web/cp932_table.py when the build is configured.
struct CodePair {
    std::uint16_t code;   ///< one byte, or lead and trail byte
    std::uint32_t point;  ///< Unicode
};
#include "cp932_table.inc"

/// What glibc says of a character that has no conversion.
[[noreturn]] void conversionFailed(const char* what) {
    throw CommandError(std::string(what) + "Invalid or incomplete multibyte or wide character");
}

template <std::size_t N, class Key>
const CodePair* find(const CodePair (&table)[N], std::uint32_t value, Key key) {
    const CodePair* end = table + N;
    const CodePair* at = std::lower_bound(
        table, end, value, [&](const CodePair& pair, std::uint32_t v) { return key(pair) < v; });
    return at != end && key(*at) == value ? at : nullptr;
}

void appendUtf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

/// The code point that starts at `text[i]`, advancing `i`; nullopt for bytes
/// that are not UTF-8.
std::optional<std::uint32_t> nextUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const int trail = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (trail < 0 || lead > 0xF4 || text.size() - i <= static_cast<std::size_t>(trail))
        return std::nullopt;
    std::uint32_t point = trail == 0 ? lead : lead & (0x3F >> trail);
    for (int k = 1; k <= trail; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) return std::nullopt;
        point = (point << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(trail) + 1;
    return point;
}

}  // namespace

std::string toCp932(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<std::uint32_t> point = nextUtf8(text, i);
        const CodePair* pair =
            point ? find(kUnicodeToCp932, *point, [](const CodePair& p) { return p.point; })
                  : nullptr;
        if (pair == nullptr) conversionFailed(kToFailed);
        if (pair->code > 0xFF) out += static_cast<char>(pair->code >> 8);
        out += static_cast<char>(pair->code & 0xFF);
    }
    return out;
}

std::string fromCp932(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto byCode = [](const CodePair& p) -> std::uint32_t { return p.code; };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const CodePair* pair = find(kCp932ToUnicode, lead, byCode);
        if (pair == nullptr && i + 1 < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            pair = find(kCp932ToUnicode, static_cast<std::uint32_t>(lead << 8 | trail), byCode);
            if (pair != nullptr) ++i;
        }
        if (pair == nullptr) conversionFailed(kFromFailed);
        appendUtf8(out, pair->point);
    }
    return out;
}

}  // namespace valdenta

#else

[[noreturn]] void conversionFailed(const char* what, int err) {
    // The C library's English description, which does not depend on the locale.
    const char* description = ::strerrordesc_np(err);
    throw CommandError(std::string(what) + (description ? description : "unknown"));
}

/// An iconv conversion descriptor that is closed on every path.
class Converter {
public:
    Converter(const char* to, const char* from, const char* what)
        : cd_(::iconv_open(to, from)), what_(what) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) conversionFailed(what_, errno);
    }
    ~Converter() { ::iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    /// All of `in`, converted into at most `outSize` bytes.
    std::string convert(std::string_view text, std::size_t outSize) {
        std::string in(text);  // iconv takes a non-const input pointer
        std::string out(outSize, '\0');
        char* inPtr = in.data();
        std::size_t inLeft = in.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        if (::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            conversionFailed(what_, errno);
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
    const char* what_;
};

}  // namespace

std::string toCp932(std::string_view text) {
    // A CP932 character never takes more bytes than its UTF-8 form.
    return Converter("CP932", "UTF-8", kToFailed).convert(text, text.size());
}

std::string fromCp932(std::string_view bytes) {
    // One or two bytes become at most three bytes of UTF-8.
    return Converter("UTF-8", "CP932", kFromFailed).convert(bytes, 3 * bytes.size());
}

}  // namespace valdenta

#endif
