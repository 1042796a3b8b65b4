#pragma once
// The command line's words for what the libraries report as data: errors,
// file faults, refused inputs, in the user's language (cli/language.h).

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "calculator/input_text.h"
#include "calculator/inputs.h"
#include "formulas/errors.h"

namespace valdenta::cli {

/// The message in the user's language.
std::string words(const Message& message);

/// "0 <= x <= 100", "any number".
std::string rangeWords(InputCheck check);

/// "\"abc\" is not a number (accepted: x >= 0)".
std::string verdictWords(const InputField& field, std::string_view text, InputVerdict verdict);

/// What `error` says, in the user's language: a file's fault, a calculation
/// error, a message of a library.
std::string errorWords(const std::exception& error);

/// A calculation's failure as the window words it (a row's or point's
/// status), in the user's language.
std::string calcProblemWords(std::string_view windowText);

}  // namespace valdenta::cli
