#pragma once
// CLI11's own words in --help, in the user's language.

#include <CLI/CLI.hpp>

#include "cli/language.h"

namespace valdenta::cli {

/// Call before adding the subcommands, which take these from the program.
inline void speakUsersLanguage(CLI::App& app) {
    app.option_defaults()->group(_("Options"));
    app.set_help_flag("-h,--help", _("Print this help message and exit"));
    const auto formatter = app.get_formatter();
    for (const char* label :
         {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("Positionals"), N_("REQUIRED")}) {
        formatter->label(label, _(label));
    }
}

/// The heading over the subcommands, once they are added.
inline void nameSubcommands(CLI::App& app) {
    for (CLI::App* subcommand : app.get_subcommands({})) subcommand->group(_("Subcommands"));
}

}  // namespace valdenta::cli
