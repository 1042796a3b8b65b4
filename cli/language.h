#pragma once
// The command line's language: its messages, help and option descriptions in
// Japanese under a Japanese locale, English otherwise, from the message
// catalogue "valdenta" (GNU gettext).

#include <libintl.h>

/// The text in the user's language; `text` is the English original.
#define _(text) ::gettext(text)
/// Marks a text for the catalogue that is translated where it is used.
#define N_(text) text

namespace valdenta::cli {

/// Takes the language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as every
/// Debian program does.  Only the message and character categories follow the
/// environment: numbers are read and written the same in every locale.  The
/// catalogue is looked for in $VALDENTA_LOCALEDIR when that is set (the tests
/// use the build tree's), else in share/locale beside the program's folder,
/// where the package installs it.
void chooseLanguage();

}  // namespace valdenta::cli
