#include "resultfile/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>  // strerrordesc_np

#include "formulas/errors.h"

namespace valdenta {

namespace {

[[noreturn]] void conversionFailed(const char* what, int err) {
    // The C library's English description, which does not depend on the locale.
    const char* description = ::strerrordesc_np(err);
    throw CommandError(std::string(what) + (description ? description : "unknown"));
}

constexpr char kToFailed[] = "文字コードCP932に変換できません: ";
constexpr char kFromFailed[] = "文字コードCP932として読めません: ";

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
