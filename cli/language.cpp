#include "cli/language.h"

#include <clocale>
#include <cstdlib>

namespace valdenta::cli {

void chooseLanguage() {
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    const char* folder = std::getenv("VALDENTA_LOCALEDIR");
    ::bindtextdomain("valdenta",
                     folder != nullptr && *folder != '\0' ? folder : VALDENTA_LOCALEDIR);
    // The messages are UTF-8 whatever the locale's character set.
    ::bind_textdomain_codeset("valdenta", "UTF-8");
    ::textdomain("valdenta");
}

}  // namespace valdenta::cli
