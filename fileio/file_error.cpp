#include "fileio/file_error.h"

#include <cerrno>
#include <cstring>  // strerrorname_np, strerrordesc_np (strerror in WebAssembly)
#include <string_view>

namespace valdenta {

namespace {

/// The length of the valid UTF-8 sequence at the start of `s`, 0 if invalid
/// (a stray byte, a truncated, overlong or surrogate sequence, above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;   // overlong
        if (lead == 0xED) secondHigh = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;   // overlong
        if (lead == 0xF4) secondHigh = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char low = i == 1 ? secondLow : 0x80;
        const unsigned char high = i == 1 ? secondHigh : 0xBF;
        if (b < low || b > high) return 0;
    }
    return length;
}

/// A file name as it can appear in a UTF-8 message: bytes that are not UTF-8
/// become U+FFFD.
std::string displayName(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const std::size_t length = utf8SequenceLength(path);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            path.remove_prefix(1);
        } else {
            out += path.substr(0, length);
            path.remove_prefix(length);
        }
    }
    return out;
}

/// "ファイル「name」", or the standard stream that "-" stands for.
std::string subject(const std::string& path, bool writing) {
    if (path == kStandardStreamName) return writing ? "標準出力" : "標準入力";
    return "ファイル「" + displayName(path) + "」";
}

FileError fileMessage(FileStep step, const std::string& path, int err, bool writing,
                      const char* what, const std::string& reason) {
    return FileError(step, path, err, subject(path, writing) + what + ": " + reason);
}

}  // namespace

std::string fileErrorReason(FileStep step, int err, bool writing) {
    // The folder is there: the file system makes no files of its own.
    if (step == FileStep::CreateInFolder && err == ENOENT)
        return "ファイルを作れないファイルシステムです";
    switch (err) {
        case ENOENT:
            return writing ? "保存先のフォルダが見つかりません" : "ファイルが見つかりません";
        case EACCES:
        case EPERM: return "アクセスが許可されていません";
        case EISDIR: return "ファイルではなくフォルダです";
        case ENOTDIR: return "パスの途中にフォルダでないものがあります";
        case ENOSPC: return "ディスクの空き容量が足りません";
        case EFBIG: return "ファイルサイズの上限を超えました";
        case EROFS: return "読み取り専用のファイルシステムです";
        case EDQUOT: return "ディスク使用量の制限を超えました";
        case ENAMETOOLONG: return "ファイル名が長すぎます";
        case ELOOP: return "シンボリックリンクの階層が深すぎます";
        case EBADF: return "閉じられています";
        case EIO: return "入出力エラーが起きました";
        case EPIPE: return "読み手がいません";
        default: {
            // The C library's English description, which does not depend on the locale.
#if defined(__EMSCRIPTEN__)
            const char* name = nullptr;                    // musl names no errno
            const char* description = std::strerror(err);  // English in every locale
#else
            const char* name = ::strerrorname_np(err);
            const char* description = ::strerrordesc_np(err);
#endif
            return std::string("予期しないエラーです (") +
                   (name ? name : "errno " + std::to_string(err)) + ": " +
                   (description ? description : "unknown") + ")";
        }
    }
}

FileError cannotOpen(const std::string& path, int err, bool writing) {
    return fileMessage(FileStep::Open, path, err, writing, "を開けません",
                       fileErrorReason(FileStep::Open, err, writing));
}

FileError cannotRead(const std::string& path, int err) {
    return fileMessage(FileStep::Read, path, err, false, "を読み込めません",
                       fileErrorReason(FileStep::Read, err, false));
}

FileError cannotWrite(const std::string& path, int err) {
    return fileMessage(FileStep::Write, path, err, true, "に書き込めません",
                       fileErrorReason(FileStep::Write, err, true));
}

FileError notRegularFile(const std::string& path) {
    return fileMessage(FileStep::NotRegular, path, 0, false, "を開けません",
                       "通常のファイルではありません (デバイスやパイプなど)");
}

FileError noFileName() { return FileError(FileStep::NoName, "", 0, "ファイル名が空です"); }

FileError folderRefuses(const std::string& folder, int err) {
    return FileError(FileStep::CreateInFolder, folder, err,
                     "フォルダ「" + displayName(folder) + "」" + "に新しいファイルを作れません: " +
                         fileErrorReason(FileStep::CreateInFolder, err, true));
}

FileError notResultFile(const std::string& path, const std::string& detail) {
    return fileMessage(FileStep::NotResultFile, path, 0, false, "は結果ファイルではありません",
                       detail);
}

}  // namespace valdenta
