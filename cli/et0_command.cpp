/*
 * Computes FAO-56 grass reference evapotranspiration for one hour or one day and prints each term.
 * The hourly flag chooses the sun function, the interval length in seconds, the units and whether
 * a night sky is used. When Sd is not given, it is derived from sunshine hours. Errors from the
 * formulas end as one line on `err` with status 1.
 */
#include "cli/et0_command.h"

#include <string>

#include "calculator/display.h"
#include "cli/language.h"
#include "cli/messages.h"
#include "cli/wording.h"
#include "formulas/errors.h"
#include "formulas/fpcheck.h"

namespace valdenta::cli {

namespace {

// Writes one "name value unit" line. An empty unit leaves no trailing space, so the Rs/Rso line
// ends right after its value.
void line(std::string& text, const char* name, double value, const char* unit) {
    text += name;
    text += ' ';
    text += formatShortest(value);
    if (*unit != '\0') {
        text += ' ';
        text += unit;
    }
    text += '\n';
}

}  // namespace

int runEt0(const Et0Settings& settings, std::FILE* out, std::FILE* err) {
    using namespace batch;
    try {
        const IntervalDay day{settings.year, settings.month, settings.day, settings.endHour};
        const Sun sun = settings.hourly
                            ? sunOverHour(settings.site, settings.options.zoneMeridian, day)
                            : sunOverDay(settings.site, day);
        const double seconds = settings.hourly ? 3600 : 86400;
        Et0Inputs in;
        in.Ta = settings.Ta, in.Rh = settings.Rh, in.U = settings.U;
        in.P = settings.P, in.Tmax = settings.Tmax, in.Tmin = settings.Tmin;
        // A given Sd is used as it is. Otherwise it is derived from the sunshine hours over the
        // interval's seconds, and sunshine counts as 0 hours when it is not given either.
        in.Sd = settings.Sd ? *settings.Sd : checkedStep([&] {
            return solarFromSunshine(sun, settings.sunshine.value_or(0), seconds, settings.options);
        });
        std::optional<Et0Terms> terms;
        if (settings.hourly) {
            // Only the hourly path takes a night sky: for an hour with the sun down, the evening's
            // Rs/Rso stands in for the ratio.
            NightSky sky{settings.nightRatio};
            terms = et0OfHour(in, sun, settings.site, settings.options, sky);
        } else {
            terms = et0OfDay(in, sun, settings.site, settings.options);
        }
        // An empty result is the case the message names: an hour without daylight for which no
        // --night-ratio was given.
        if (!terms) {
            printError(err, _("the sun is down all hour: give the evening's Rs/Rso with "
                              "--night-ratio"));
            return 1;
        }
        const char* per = settings.hourly ? "MJ/m2 per hour" : "MJ/m2 per day";
        std::string text;
        line(text, "Ra", sun.Ra, per);
        line(text, "N", sun.N, "h");
        line(text, "Rso", sun.Rso, per);
        line(text, "Rs", terms->Rs, per);
        line(text, "Rs/Rso", terms->ratio, "");
        line(text, "Rnl", terms->Rnl, per);
        line(text, "Rn", terms->Rn, per);
        line(text, "G", terms->G, per);
        line(text, "u2", terms->u2, "m/s");
        line(text, "es", terms->es, "kPa");
        line(text, "ea", terms->ea, "kPa");
        line(text, "delta", terms->delta, "kPa/K");
        line(text, "gamma", terms->gamma, "kPa/K");
        line(text, "ET0", terms->et0, settings.hourly ? "mm per hour" : "mm per day");
        std::fputs(text.c_str(), out);
        return 0;
    } catch (const CommandError& e) {
        printError(err, errorWords(e));
        return 1;
    }
}

}  // namespace valdenta::cli
