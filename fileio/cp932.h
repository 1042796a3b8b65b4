#pragma once
// Code page 932 text: the result file's labels and units, and the weather
// agency's download.

#include <string>
#include <string_view>

namespace valdenta {

/// The code page 932 bytes of UTF-8 `text`, converted with the C library's
/// "CP932" table.  Throws CommandError when the conversion is not available or
/// `text` holds a character that code page 932 lacks.
std::string toCp932(std::string_view text);

/// The UTF-8 text of code page 932 `bytes` (Windows-31J: the NEC and IBM
/// extensions such as ㎡ included).  Throws CommandError for bytes that are not
/// code page 932.
std::string fromCp932(std::string_view bytes);

}  // namespace valdenta
