#include "cli/language.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace valdenta::cli {

namespace {

/// share/locale beside the program's folder: /usr/share/locale for
/// /usr/bin/valdenta-cli and /usr/libexec/valdenta/valdenta-plot alike,
/// wherever the package is unpacked, and the build tree's own.
std::string installedCatalogues() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "/usr/share/locale";
    std::filesystem::path prefix = self.parent_path().parent_path();
    if (prefix.filename() == "libexec") prefix = prefix.parent_path();
    return (prefix / "share" / "locale").string();
}

}  // namespace

void chooseLanguage() {
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    const char* folder = std::getenv("VALDENTA_LOCALEDIR");
    const std::string catalogues =
        folder != nullptr && *folder != '\0' ? std::string(folder) : installedCatalogues();
    ::bindtextdomain("valdenta", catalogues.c_str());
    // The messages are UTF-8 whatever the locale's character set.
    ::bind_textdomain_codeset("valdenta", "UTF-8");
    ::textdomain("valdenta");
}

}  // namespace valdenta::cli
