// valdenta-cli: the heat-balance calculator without the window, for one case
// (calc) or a CSV time series (batch).

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "batch/run.h"
#include "calculator/input_text.h"
#include "calculator/inputs.h"
#include "cli/batch_command.h"
#include "cli/calc_command.h"
#include "cli/et0_command.h"
#include "cli/help_words.h"
#include "cli/language.h"
#include "cli/messages.h"
#include "cli/plot.h"
#include "cli/sweep_command.h"
#include "cli/wording.h"
#include "fileio/file_error.h"
#include "fileio/standard_streams.h"
#include "formulas/calendar.h"

namespace {

using namespace valdenta;
using namespace valdenta::cli;
using namespace valdenta::batch;

/// What each input is and which values it takes, for the option help.
std::string inputHelp(const InputField& field) {
    // The schema's help text passes through gettext so that the option list appears in the user's
    // language. The words for the field's accepted range follow in parentheses, so each input's
    // help shows both what it is and what it takes.
    return std::string(_(schemaOf(field.id).help.data())) + " (" + rangeWords(field.check) + ")";
}

/// "Ta, Rh, U" from the names of `values`.
template <class Values>
std::string namesOf(const Values& values) {
    // Every name but the first gets ", " before it, because the text is empty only until the first
    // name has been added. For example, three values named Ta, Rh and U give "Ta, Rh, U".
    std::string names;
    for (const auto& value : values) {
        names += names.empty() ? "" : ", ";
        names += value.name;
    }
    return names;
}

// Each option writes into `settings` through a callback that holds it by reference. The caller
// must therefore keep `settings` alive until parsing ends; main keeps it for the whole run.
void addCalc(CLI::App& app, CalcSettings& settings) {
    CLI::App* calc = app.add_subcommand("calc", _("calculate one case and print the 22 values"));
    calc->footer(
        _("Starts from the built-in defaults, or from the inputs of the result file given with "
          "--open (taken as they are, like File > Open), sets the inputs given as options (each "
          "the whole text of a number that the field accepts), calculates and prints.\n"
          "Exit status: 0 done, 1 calculation error (the window's message on standard error), "
          "2 bad option or file.\n"
          "Example: valdenta-cli calc --Ta 30 --Rh 20 --U 5 --format json"));
    // There is one option per input, named "--" plus the field's name. The index is captured by
    // value, so each callback fills its own slot of inputTexts. The text is stored as typed and
    // judged later as the field would judge it. allow_extra_args(false) keeps each option to a
    // single value.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const InputField& field = kInputFields[i];
        calc->add_option_function<std::string>(
                "--" + std::string(field.name),
                [&settings, i](const std::string& text) { settings.inputTexts[i] = text; },
                inputHelp(field))
            ->type_name("X")
            ->allow_extra_args(false);
    }
    // Only the path is kept here; the result file is read after parsing, when the command runs.
    calc->add_option_function<std::string>(
            "--open", [&settings](const std::string& path) { settings.openPath = path; },
            _("start from the inputs of this result file, read as File > Open reads it"))
        ->type_name("FILE");
    calc->add_option_function<std::string>(
            "--format",
            [&settings](const std::string& name) {
                // The IsMember check below runs before this callback and refuses any other name.
                // The last branch therefore only ever sees "text".
                settings.format = name == "json"  ? ReportFormat::Json
                                  : name == "csv" ? ReportFormat::Csv
                                                  : ReportFormat::Text;
            },
            _("text: a table with the window's labels and decimals (default); json: the 22 values "
              "and the solver's passes and imbalance; csv: a header line and one row"))
        ->check(CLI::IsMember({"text", "json", "csv"}))
        ->type_name("FORMAT");
    // Without --save, savePath stays as it was built, and no result file is written.
    calc->add_option_function<std::string>(
            "--save", [&settings](const std::string& path) { settings.savePath = path; },
            _("also write the result file, as File > Save As writes it"))
        ->type_name("FILE");
}

// Built like calc: the options fill `settings` through reference callbacks, so `settings` must
// outlive parsing.
void addSweep(CLI::App& app, SweepSettings& settings) {
    CLI::App* sweep = app.add_subcommand("sweep", _("calculate over a range of one input"));
    sweep->footer(
        _("Starts from the built-in defaults with the inputs given as options, steps the input "
          "named by --vary from FROM to TO by STEP (TO itself included when the steps reach it) "
          "and calculates each point as calc does.  A point that fails is reported with its "
          "reason and stops nothing.\n"
          "Exit status: 0 all points ok, 3 some points failed (counted on standard error), 2 bad "
          "option or chart not written.\n"
          "Example: valdenta-cli sweep --vary U=0:10:0.25 --Sd 600 --plot wind.png"));
    // --vary is required and kept as raw text. Its NAME=FROM:TO:STEP form, or NAME alone, is taken
    // apart when the sweep runs, not here.
    sweep
        ->add_option("--vary", settings.vary,
                     _("NAME=FROM:TO:STEP, or NAME alone for a usual range of that input (U: "
                       "0:10:0.25)"))
        ->type_name("NAME=FROM:TO:STEP")
        ->required();
    // These are the same per-input options as calc's, each writing its own slot of the sweep's
    // inputTexts.
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        const InputField& field = kInputFields[i];
        sweep
            ->add_option_function<std::string>(
                "--" + std::string(field.name),
                [&settings, i](const std::string& text) { settings.inputTexts[i] = text; },
                inputHelp(field))
            ->type_name("X")
            ->allow_extra_args(false);
    }
    sweep
        ->add_option_function<std::string>(
            "--format",
            [&settings](const std::string& name) {
                // The same mapping as calc's --format. IsMember leaves "text" as the only name
                // that reaches the last branch.
                settings.format = name == "json"  ? ReportFormat::Json
                                  : name == "csv" ? ReportFormat::Csv
                                                  : ReportFormat::Text;
            },
            _("text: a table with the window's decimals (default); csv: shortest texts that read "
              "back exactly; json: the same as an object"))
        ->check(CLI::IsMember({"text", "json", "csv"}))
        ->type_name("FORMAT");
    // Only the path is stored here; the chart is drawn after the points are calculated.
    sweep
        ->add_option_function<std::string>(
            "--plot", [&settings](const std::string& path) { settings.plotPath = path; },
            _("also draw Ts, H, LE and Rn against the input into FILE (.png, .svg or .pdf)"))
        ->type_name("FILE");
}

/// "YYYY-MM-DD" into `settings`; false when it is no date.
bool readDate(const std::string& text, Et0Settings& settings) {
    // sscanf returns 3 only when nothing follows the day. Any trailing character fills `tail` and
    // makes the count 4, which is refused. For example, "2023-10-01" gives 3 and is accepted;
    // "2023-10-01x" gives 4; "2023-02-30" reads fully but fails the daysInMonth test.
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 ||
        d < 1 || d > daysInMonth(y, m)) {
        return false;
    }
    // The fields are written only after every test has passed, so a refused date leaves `settings`
    // unchanged.
    settings.year = y, settings.month = m, settings.day = d;
    return true;
}

// The date has no parser type here, so it goes into the plain string `date`. main turns it into
// year, month and day with readDate once parsing is done.
void addEt0(CLI::App& app, Et0Settings& settings, std::string& date) {
    CLI::App* et0 = app.add_subcommand(
        "et0", _("FAO-56 grass reference evapotranspiration of one hour or day, with its terms"));
    et0->footer(_(
        "Prints the extraterrestrial radiation Ra, the possible sunshine N, the clear-sky Rso, Rs, "
        "Rs/Rso, the net long-wave Rnl, the grass net radiation Rn, G, u2, es, ea, the slope "
        "delta, gamma and ET0, in FAO-56's units.  Times are the interval's end on the clock of "
        "the zone meridian (JST: 135).\n"
        "Exit status: 0 done, 1 not computable (night without --night-ratio, a fault), 2 bad "
        "option.\n"
        "Example (FAO-56 Example 19, 14-15 h): valdenta-cli et0 --date 2023-10-01 --hour 15 "
        "--latitude 16.2167 --longitude -16.25 --zone-meridian -15 --elevation 8 --Ta 38 --Rh 52 "
        "--U 3.3 --wind-height 2 --Sd 680.5556"));
    // The date is required; its form is checked later by readDate.
    et0->add_option("--date", date, _("the day, YYYY-MM-DD"))->required()->type_name("DATE");
    // endHour is filled only when --hour is given. Whether the interval is an hour or a day is
    // decided in main from the option's count, not from this value.
    et0->add_option("--hour", settings.endHour,
                    _("the hour's end on the clock, 1..24 (15: 14:00-15:00); without it the "
                      "whole day"))
        ->check(CLI::Range(1, 24))
        ->type_name("H");
    // Latitude is required and held within ±89.9 degrees by the range check.
    et0->add_option("--latitude", settings.site.latitude, _("degrees north"))
        ->required()
        ->check(CLI::Range(-89.9, 89.9))
        ->type_name("DEG");
    et0->add_option("--longitude", settings.site.longitude, _("degrees east"))
        ->check(CLI::Range(-180.0, 180.0))
        ->type_name("DEG");
    // Elevation is required and must lie between -500 and 9000 m.
    et0->add_option("--elevation", settings.site.elevation, _("m above sea level"))
        ->required()
        ->check(CLI::Range(-500.0, 9000.0))
        ->type_name("METRES");
    et0->add_option("--zone-meridian", settings.options.zoneMeridian,
                    _("longitude of the clock's time zone, degrees east (default 135, JST)"))
        ->check(CLI::Range(-180.0, 180.0))
        ->type_name("DEG");
    // --Ta is required and has no range check at this point.
    et0->add_option("--Ta", settings.Ta, _("air temperature, deg C (a day: the mean)"))->required();
    et0->add_option("--Rh", settings.Rh, _("relative humidity, %"))
        ->required()
        ->check(CLI::Range(0.0, 100.0));
    et0->add_option("--U", settings.U, _("wind speed at --wind-height, m/s"))
        ->required()
        ->check(CLI::Range(0.0, 100.0));
    et0->add_option("--wind-height", settings.options.windHeight,
                    _("height of the wind speed, m (default 10)"))
        ->check(CLI::Range(1.0, 200.0));
    // --Sd and --sunshine are both optional here. main refuses a run that has neither of them.
    et0->add_option("--Sd", settings.Sd, _("global solar radiation, W/m2 mean over the interval"));
    et0->add_option("--sunshine", settings.sunshine,
                    _("sunshine in the interval, hours, for Rs by Angstrom-Prescott when --Sd is "
                      "not given"))
        ->check(CLI::Range(0.0, 24.0));
    // When --P is not given, the help says FAO-56 eq. 7 supplies the pressure.
    et0->add_option("--P", settings.P, _("station pressure, hPa (default: FAO-56 eq. 7)"));
    et0->add_option("--Tmax", settings.Tmax, _("a day's maximum temperature, deg C"));
    et0->add_option("--Tmin", settings.Tmin, _("a day's minimum temperature, deg C"));
    et0->add_option("--night-ratio", settings.nightRatio,
                    _("Rs/Rso of the evening before, for an hour with the sun down"))
        ->check(CLI::Range(0.3, 1.0));
    // A flag: the bool is set only when --asce appears.
    et0->add_flag("--asce", settings.options.asceHourly,
                  _("an hour with the ASCE-EWRI coefficients 0.24/0.96 instead of FAO-56's 0.34"));
}

/// Options of the estimates as given, checked and combined after parsing.
struct FaoArguments {
    // The estimate options are optional so that, after parsing, "given" can be told from "not
    // given". applyEstimates then demands the whole position once any estimate is asked for.
    std::optional<double> latitude, longitude;
    std::optional<std::string> angstrom, groundModel;
    std::optional<double> windHeight;
    bool sdFromSunshine = false;
    bool asce = false;

    // This is true when any estimate option was given. Elevation is not counted, because
    // --elevation also serves P on its own.
    bool any() const {
        return latitude || longitude || angstrom || groundModel || windHeight || sdFromSunshine ||
               asce;
    }
};

/// The FAO-56 estimates and the reference evapotranspiration.
void addEstimateOptions(CLI::App* batch, BatchSettings& settings, FaoArguments& fao) {
    // Latitude, longitude and the rest go into `fao`, not `settings`. They are checked and
    // combined only after parsing, in applyEstimates. --daily is the exception and lands directly
    // in settings.daily.
    batch->add_option("--latitude", fao.latitude, _("the station's latitude, degrees north"))
        ->check(CLI::Range(-89.9, 89.9))
        ->type_name("DEG");
    batch
        ->add_option("--longitude", fao.longitude,
                     _("the station's longitude, degrees east (the download's times are JST, "
                       "meridian 135 E; plain CSV needs hourly rows with a column time in ISO 8601 "
                       "with its UTC offset, e.g. 2024-08-01T13:00+09:00, the end of the row's "
                       "hour); with --latitude and --elevation adds the columns ET0 (FAO-56 grass "
                       "reference evapotranspiration, mm over the row's interval) and estimated "
                       "(the inputs estimated in the row, e.g. Sd;Ld;G)"))
        ->check(CLI::Range(-180.0, 180.0))
        ->type_name("DEG");
    batch->add_flag("--sd-from-sunshine", fao.sdFromSunshine,
                    _("Sd where the row has none from its sunshine (日照時間; in plain CSV the "
                      "column sunshine, hours of sunshine in the row's hour, 0 to 1) by "
                      "Angstrom-Prescott, Rs = (a + b n/N) Ra, with the extraterrestrial radiation "
                      "of the hour or day from the position and time; 0 at night"));
    batch
        ->add_option("--angstrom", fao.angstrom,
                     _("A,B: the Angstrom coefficients of --sd-from-sunshine (default 0.25,0.50)"))
        ->type_name("A,B");
    batch
        ->add_option("--g-model", fao.groundModel,
                     _("given: G as --set or default (default); fraction[:DAY,NIGHT]: G = c Rn(Ts) "
                       "inside the balance, c = DAY while the sun is up in the hour, else NIGHT "
                       "(default 0.1,0.5, FAO-56's grass values); daily rows c = 0"))
        ->type_name("MODEL");
    batch
        ->add_option("--wind-height", fao.windHeight,
                     _("height of the wind measurement for ET0, m (default 10); FAO-56's "
                       "logarithmic profile gives the wind at 2 m"))
        ->check(CLI::Range(1.0, 200.0))
        ->type_name("METRES");
    batch->add_flag("--et0-asce", fao.asce,
                    _("hourly ET0 with the ASCE-EWRI standardized coefficients 0.24 by day and "
                      "0.96 by night instead of FAO-56's 0.34"));
    batch
        ->add_option("--daily", settings.daily,
                     _("download, hourly rows: also write one row per station and day to FILE: "
                       "means of Ta, Rh, U; sums of Sd, Rn, H, LE, G in MJ/m2; Evap and ET0 in "
                       "mm; the hours used, estimated and failed"))
        ->type_name("FILE");
}

/// Two numbers "A,B"; nullopt when the text is not that.
std::optional<std::pair<double, double>> numberPair(const std::string& text) {
    // The text is split at the first comma. Each part must be read whole by from_chars and be
    // finite. For example, "0.25,0.50" gives (0.25, 0.5). "0.25,0.5,1" fails because "0.5,1" is
    // not read to its end. " 0.25,0.5" fails because from_chars skips no space. "inf,1" fails
    // isfinite.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    double a = 0, b = 0;
    const auto read = [](std::string_view part, double& value) {
        const char* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        return ec == std::errc() && ptr == end && std::isfinite(value);
    };
    const std::string_view all = text;
    if (!read(all.substr(0, comma), a) || !read(all.substr(comma + 1), b)) return std::nullopt;
    return std::pair{a, b};
}

/// Applies the estimate options; returns the message about the first bad one.
std::optional<std::string> applyEstimates(const FaoArguments& fao, BatchSettings& batch) {
    // --daily makes the run download-only. This is set before the early return, so
    // downloadConflict sees it even when no estimate option was given.
    if (!batch.daily.empty()) batch.jmaOnly = true;
    // With no estimate option given, the estimates in `batch` keep the values they were built
    // with.
    if (!fao.any()) return std::nullopt;
    // Once any estimate is asked for, the whole position is needed. batch.jma.elevation is set by
    // the --elevation callback.
    if (!fao.latitude || !fao.longitude || !batch.jma.elevation) {
        return std::string(
            _("the estimates and ET0 need the station's position: --latitude, --longitude and "
              "--elevation"));
    }
    EstimateOptions& e = batch.jma.estimates;
    e.site = Site{*fao.latitude, *fao.longitude, *batch.jma.elevation};
    e.sdFromSunshine = fao.sdFromSunshine;
    e.asceHourly = fao.asce;
    if (fao.windHeight) e.windHeight = *fao.windHeight;
    if (fao.angstrom) {
        const auto pair = numberPair(*fao.angstrom);
        // The pair must satisfy A ≥ 0, B > 0 and A + B ≤ 1. For example, 0.25,0.50 sums to 0.75
        // and is taken; 0.6,0.5 sums to 1.1 and is refused.
        if (!pair || pair->first < 0 || pair->second <= 0 || pair->first + pair->second > 1) {
            return fillFacts(
                _("--angstrom {0}: expected A,B with A >= 0, B > 0 and A + B at most 1"),
                {*fao.angstrom});
        }
        e.angstromA = pair->first;
        e.angstromB = pair->second;
    }
    // An absent --g-model, or the value "given", leaves groundFraction as it was, so G comes from
    // --set or the default.
    if (fao.groundModel && *fao.groundModel != "given") {
        const std::string& model = *fao.groundModel;
        // A bare "fraction" keeps the default-constructed GroundFraction values.
        e.groundFraction = GroundFraction{};
        if (model.starts_with("fraction:")) {
            // 9 is the length of "fraction:", so the substring is the DAY,NIGHT text. For example,
            // "fraction:0.1,0.5" gives 0.1 by day and 0.5 by night.
            const auto pair = numberPair(model.substr(9));
            // Both fractions must lie in 0 to below 1; 1 itself is refused.
            if (!pair || pair->first < 0 || pair->first >= 1 || pair->second < 0 ||
                pair->second >= 1) {
                return fillFacts(_("--g-model {0}: expected fraction:DAY,NIGHT, each 0 to below 1"),
                                 {model});
            }
            e.groundFraction = GroundFraction{pair->first, pair->second};
        } else if (model != "fraction") {
            return fillFacts(_("--g-model {0}: expected given, fraction or fraction:DAY,NIGHT"),
                             {model});
        }
    }
    // A return of nullopt means every estimate option was accepted and stored in
    // batch.jma.estimates.
    return std::nullopt;
}

/// The options of the weather agency's download.
void addDownloadOptions(CLI::App* batch, BatchSettings& settings, FaoArguments& fao) {
    batch
        ->add_option_function<std::string>(
            "--input-format",
            [&settings](const std::string& name) {
                // IsMember limits the names to auto, jma and csv, so the last branch only ever
                // receives "auto".
                settings.format = name == "jma"   ? InputFormat::Jma
                                  : name == "csv" ? InputFormat::Csv
                                                  : InputFormat::Auto;
            },
            _("auto: the weather agency's download when the input starts with its first line "
              "(ダウンロードした時刻：), plain CSV otherwise (default); jma; csv"))
        ->check(CLI::IsMember({"auto", "jma", "csv"}))
        ->type_name("FORMAT");
    batch
        ->add_option_function<int>(
            "--min-quality",
            [&settings](int quality) {
                // jmaOnly is marked here because the quality flag exists only in the download.
                // downloadConflict then refuses it together with --input-format csv.
                settings.jma.minQuality = quality;
                settings.jmaOnly = true;
            },
            _("download: lowest quality flag (品質情報) accepted: 8 normal only, 5 also "
              "quasi-normal (default), 4 also insufficient data"))
        ->check(CLI::IsMember({8, 5, 4}))
        ->type_name("QUALITY");
    // The elevation is stored as an optional inside settings.jma. Its presence later stands for
    // "--elevation was given" in applyEstimates and downloadConflict.
    batch
        ->add_option_function<double>(
            "--elevation", [&settings](double metres) { settings.jma.elevation = metres; },
            _("the station's height above sea level; P where the file has none is the "
              "pressure at this height from 1013.25 hPa at sea level and the row's Ta (plain "
              "CSV: with the position only)"))
        ->check(CLI::Validator(
            [](const std::string& text) {
                // A text that strtod reads as NaN is refused by this validator, ahead of the range
                // check below. The empty string is CLI11's mark that the check passed.
                return std::isnan(std::strtod(text.c_str(), nullptr)) ? "not a number: " + text
                                                                      : std::string();
            },
            "", "number"))
        ->check(CLI::Range(-500.0, 9000.0))
        ->type_name("METRES");
    // A flag callback: the setting is only ever switched on, never off.
    batch->add_flag_callback(
        "--ld-from-sunshine", [&settings] { settings.jma.ldFromSunshine = true; },
        _("Ld from the cloudy-sky long-wave formula with the hour's sunshine "
          "(日照時間, or plain CSV's column sunshine, with the position only) as the sky fraction "
          "(with --latitude, from Sd against the clear-sky "
          "radiation where the row has no sunshine); rough at night, when there is no sunshine "
          "under a clear sky either"));
    // The estimate options hang on this same batch subcommand, so they share its option namespace.
    addEstimateOptions(batch, settings, fao);
}

// `sets`, `plot`, `station` and `fao` stay with main. They can only be applied after parsing, once
// every option is known.
void addBatch(CLI::App& app, BatchSettings& settings, std::vector<std::string>& sets,
              std::optional<std::string>& plot, std::string& station, FaoArguments& fao) {
    CLI::App* batch = app.add_subcommand("batch", _("calculate every row of a CSV file"));
    // Placeholder {0} becomes the list of input names and {1} the list of derived value names.
    // This keeps the help in step with the field tables.
    batch->footer(fillFacts(
        _("Input: CSV (RFC 4180, UTF-8, comma, a header row).  Columns named {0} are the "
          "inputs, and so are the window's labels (気温, 相対湿度, 風速, 大気圧, アルベド, "
          "顕熱バルク係数, 蒸発効率β, 全天日射量, 大気放射量, 地中伝導熱) with or without the "
          "unit in parentheses, such as 気温(℃); every other column is copied as it is.  An "
          "input without a column takes its --set value or the built-in default for every row; "
          "a header that names no input is refused unless --set gives one.  Limits of a record: "
          "10000 cells (a wider header is refused, a wider row fails) and 16 MiB (a longer one "
          "ends the run).\n"
          "Output: per input record, in order, its cells, then {1} and a status: ok, or why "
          "the row failed (a failed row stops nothing; a record with "
          "broken quoting is one failed row).  Lines end in LF; empty input lines are no "
          "rows; an empty input gives an empty output.\n"
          "The weather agency's past-weather download is read too (過去の気象データ・"
          "ダウンロード, code page "
          "932, hourly or daily, one or more stations): Ta, Rh, U, P and Sd (MJ/m2 to W/m2) "
          "come from the file; a value below --min-quality or missing takes its --set value, "
          "else the row fails naming the input.  Output per station and time: time (ISO 8601, "
          "+09:00), station, the ten inputs as used, the twelve derived values, EvapAmount (mm "
          "over the row's hour or day) and status.\n"
          "Exit status: 0 all rows ok, 3 some rows failed (how many, and why, on standard "
          "error), 2 bad option or file.\n"
          "Example: valdenta-cli batch examples/hourly.csv -o hourly-out.csv --set G=0\n"
          "Example: valdenta-cli batch examples/jma-hourly-2024-08.csv --set Albedo=0.2 --set "
          "Ch=0.005 --set Beta=0.3 --set G=0 --set Ld=350 --elevation 25"),
        {namesOf(kInputFields), namesOf(kDerivedValues)}));
    // A positional argument; capture_default_str makes the help show the value the setting was
    // built with.
    batch->add_option("input", settings.input, _("input CSV file, - for standard input"))
        ->type_name("FILE")
        ->capture_default_str();
    batch
        ->add_option("-o,--output", settings.output,
                     _("output CSV file, written under a temporary name and renamed at the end; "
                       "- for standard output; a device, a pipe or a file the program already "
                       "has open (/dev/stdout) is written in place"))
        ->type_name("FILE")
        ->capture_default_str();
    // Each --set appends one NAME=VALUE to `sets`. allow_extra_args(false) stops one --set from
    // swallowing the next token. The texts are checked only after parsing, in applySets.
    batch
        ->add_option("--set", sets,
                     _("NAME=VALUE: the value of an input that has no column (default: the "
                       "built-in default); one input per --set, repeatable"))
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    batch->add_flag("--diagnostics", settings.diagnostics,
                    _("add the columns passes and imbalance before the status: how many passes "
                      "the surface temperature search took and its final imbalance in W/m2; and "
                      "name the power function's path on standard error (power: avx512, avx2 or "
                      "baseline)"));
    // The range 1..1024 refuses 0. main fills the default from the hardware before this option is
    // added, so the help shows that default.
    batch->add_option("--threads", settings.threads, _("threads that compute rows"))
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u))
        ->capture_default_str();
    // The option is kept so that --station can declare, through needs, that it is only accepted
    // together with --plot.
    CLI::Option* plotOption =
        batch
            ->add_option_function<std::string>(
                "--plot", [&plot](const std::string& path) { plot = path; },
                _("also draw the course of Ta, Ts, Rn, H, LE and G and the daily sums from the "
                  "written output into FILE (.png, .svg or .pdf); needs -o FILE"))
            ->type_name("FILE");
    // needs() makes the parser refuse --station when --plot is absent.
    batch
        ->add_option("--station", station,
                     _("with --plot: the station to draw when the rows name several (a download of "
                       "several stations, or a station column); without it such an output is not "
                       "drawn, and the message lists its stations"))
        ->type_name("NAME")
        ->needs(plotOption);
    addDownloadOptions(batch, settings, fao);
}

/// The message about options that contradict each other, if any.
std::optional<std::string> downloadConflict(const BatchSettings& batch) {
    // This tells whether a --set gave the input; applySets marks the slot.
    const auto set = [&](Input input) { return batch.fill.given[slotOf(input)]; };
    // Options that serve only the download make no sense for plain CSV. jmaOnly is raised by
    // --min-quality and --daily.
    if (batch.format == InputFormat::Csv && batch.jmaOnly) {
        return _(
            "--min-quality and --daily are for the weather agency's download, not for "
            "--input-format csv");
    }
    // Each check below refuses two sources for the same input. Only the first conflict in this
    // order is reported.
    if (batch.jma.estimates.sdFromSunshine && set(Input::Sd)) {
        return _("--sd-from-sunshine and --set Sd both give Sd: use one");
    }
    if (batch.jma.estimates.groundFraction && set(Input::G)) {
        return _("--g-model fraction and --set G both give G: use one");
    }
    if (batch.jma.elevation && set(Input::P)) {
        return _("--elevation and --set P both give P: use one");
    }
    if (batch.jma.ldFromSunshine && set(Input::Ld)) {
        return _("--ld-from-sunshine and --set Ld both give Ld: use one");
    }
    return std::nullopt;
}

/// The option of `app`'s subcommands that `arg` names ("--Ta", "-o"), or nullptr.
const CLI::Option* optionNamed(const CLI::App& app, const std::string& arg) {
    // The search covers every subcommand, not only the one given. A name used by any subcommand
    // therefore counts. Positionals are skipped so that the positional "input" is never matched by
    // name.
    for (const CLI::App* sub : app.get_subcommands({})) {
        for (const CLI::Option* option : sub->get_options()) {
            if (option->check_name(arg) && !option->get_positional()) {
                return option;
            }
        }
    }
    return nullptr;
}

/// The message about an option that is given without its value, as in
/// "calc --Ta --Rh 50": the parser would take "--Rh" as the value of --Ta.
std::optional<std::string> missingValue(const CLI::App& app, int argc, char** argv) {
    // This scan runs before CLI11 parses. A lone "--" ends it, since everything after it is a
    // value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            break;
        }
        const CLI::Option* option = arg.starts_with("-") ? optionNamed(app, arg) : nullptr;
        // Flags, whose minimum item count is 0, take no value and need no check.
        if (option == nullptr || option->get_items_expected_min() == 0) {
            continue;
        }
        const std::string next = i + 1 < argc ? argv[i + 1] : "";
        // A value is missing when the option is last, when the next token starts with "--", or
        // when the next token names another option, as "-o" does. For example, "calc --Ta --Rh 50"
        // stops at --Ta with "--Ta: the value is missing".
        if (i + 1 == argc || next.starts_with("--") || optionNamed(app, next) != nullptr) {
            return fillFacts(_("{0}: the value is missing"), {arg});
        }
        // The value token is skipped so that it is never tested as an option name itself.
        ++i;
    }
    return std::nullopt;
}

/// Applies the --set options; returns the message about the first bad one.
std::optional<std::string> applySets(const std::vector<std::string>& sets, InputFill& fill) {
    // The --set texts are applied in order. A later --set of the same input overwrites the value
    // of an earlier one.
    for (const std::string& set : sets) {
        const std::optional<NamedInputText> named = splitNamedInput(set);
        if (!named) {
            return fillFacts(_("--set {0}: expected NAME=VALUE with NAME one of {1}"),
                             {set, namesOf(kInputFields)});
        }
        const auto [field, text] = *named;
        double value = 0.0;
        // The text is judged exactly as the field's own reading judges it. Anything but Accepted
        // stops the run with that verdict's words.
        const InputVerdict verdict = readInputText(*field, text, value);
        if (verdict != InputVerdict::Accepted) {
            return "--set " + std::string(field->name) + " " + verdictWords(*field, text, verdict);
        }
        // The pointer to member chooses which field of `values` the input fills. Marking `given`
        // lets downloadConflict and the row filling see that this input has an explicit value.
        fill.values.*field->memory = value;
        fill.given[slotOf(field->id)] = true;
    }
    return std::nullopt;
}

/// The chart is drawn from the written output, so that must be a regular
/// file: the chart program would wait on a pipe for ever.
bool plotArgumentsOk(const BatchSettings& settings, const std::string& plot) {
    // "-" is refused outright. An existing path that is not a regular file is refused too. A path
    // that does not exist yet passes, since the run creates it as a file.
    struct stat status {};
    if (settings.output == "-" ||
        (::stat(settings.output.c_str(), &status) == 0 && !S_ISREG(status.st_mode))) {
        printError(stderr,
                   _("--plot needs the output in a regular file (-o FILE), not a pipe or device"));
        return false;
    }
    // The chart file's own path is checked last, with its messages going to standard error.
    return checkPlotPath(plot, stderr);
}

/// Whether the help or version text that CLI11 printed reached standard
/// output; else a message.
bool helpWritten() {
    // errno is cleared so that a failure leaving errno at 0 is reported as EIO rather than as a
    // stale error.
    errno = 0;
    std::cout.flush();
    // A standard output found closed is reported as EBADF.
    const bool closed = standardStreamWasClosed(STDOUT_FILENO);
    // Both the C++ stream and C stdio are flushed and tested, so an error from either one is
    // caught.
    if (closed || !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = closed ? EBADF : errno != 0 ? errno : EIO;
        printError(stderr, errorWords(cannotWrite(kStandardStreamName, err)));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // When the standard streams cannot be put in place, the program exits with 2, the
    // usage-or-file status.
    if (!openClosedStandardStreams()) {
        return 2;
    }
    // The storage of large records goes back to the system when freed: with
    // the threshold that the C library otherwise raises as it goes, each
    // thread's arena would keep what it once held, and memory would grow
    // with --threads.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // This must come before any option is added. The help texts are passed through gettext when
    // the options are built, so a later call would leave them in English.
    chooseLanguage();
    CLI::App app(_("The heat balance of a land surface, without the window."), "valdenta-cli");
    speakUsersLanguage(app);
    app.set_version_flag("--version", "valdenta-cli " VALDENTA_VERSION,
                         _("Display program version information and exit"));
    // require_subcommand(1) makes exactly one subcommand mandatory. With that, the dispatch below
    // treats batch as the only remaining case.
    app.require_subcommand(1);

    // These objects live until main returns, since the option callbacks hold references to them.
    CalcSettings calc;
    addCalc(app, calc);
    BatchSettings batch;
    // hardware_concurrency may return 0 when the count is unknown; max keeps the default at least
    // 1.
    batch.threads = std::max(std::thread::hardware_concurrency(), 1u);
    std::vector<std::string> sets;
    std::optional<std::string> plot;
    std::string station;
    FaoArguments fao;
    addBatch(app, batch, sets, plot, station, fao);
    SweepSettings sweep;
    addSweep(app, sweep);
    Et0Settings et0;
    std::string et0Date;
    addEt0(app, et0, et0Date);

    nameSubcommands(app);
    // This runs before parsing, so "--Ta --Rh 50" fails with a clear message instead of taking
    // "--Rh" as the value of --Ta.
    if (const auto problem = missingValue(app, argc, argv)) {
        printError(stderr, *problem);
        std::fprintf(stderr, "%s\n", _("Run with --help for more information."));
        return 2;
    }
    try {
        // CLI11 also throws ParseError for --help and --version, with an exit code of 0.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error. A nonzero code means a parse error, and exit
        // status 2. Zero means help or version text was printed, and whether it reached standard
        // output decides between 0 and 1.
        if (app.exit(e) != 0) return 2;
        return helpWritten() ? 0 : 1;
    }

    if (app.got_subcommand("calc")) {
        return runCalc(calc, stdout, stderr);
    }
    if (app.got_subcommand("sweep")) {
        return runSweepCommand(sweep, stdout, stderr);
    }
    if (app.got_subcommand("et0")) {
        if (!readDate(et0Date, et0)) {
            printError(stderr, fillFacts(_("--date {0}: expected YYYY-MM-DD"), {et0Date}));
            return 2;
        }
        // An hour is meant only when --hour was given. endHour alone cannot show that, because it
        // holds a value even when the option is absent.
        et0.hourly = app.get_subcommand("et0")->count("--hour") > 0;
        if (!et0.Sd && !et0.sunshine) {
            printError(stderr, _("et0 needs --Sd or --sunshine"));
            return 2;
        }
        return runEt0(et0, stdout, stderr);
    }
    // The order of the steps below matters. --set must first mark fill.given, and applyEstimates
    // must set the estimate switches, before downloadConflict reads both.
    if (const auto problem = applySets(sets, batch.fill)) {
        printError(stderr, *problem);
        return kBatchUsageOrFileError;
    }
    if (const auto problem = applyEstimates(fao, batch)) {
        printError(stderr, *problem);
        return kBatchUsageOrFileError;
    }
    if (const auto problem = downloadConflict(batch)) {
        printError(stderr, *problem);
        return kBatchUsageOrFileError;
    }
    // The plot arguments are checked before the run, so a bad chart request stops the program
    // before any row is computed.
    if (plot && !plotArgumentsOk(batch, *plot)) {
        return kBatchUsageOrFileError;
    }
    // Progress goes to standard error only when standard error is a terminal.
    batch.progress = ::isatty(STDERR_FILENO) != 0;
    const int status = runBatchCommand(batch, stderr);
    // The chart is drawn even when some rows failed (status 3). A usage or file error skips it. A
    // chart that cannot be drawn turns the exit status into the usage-or-file one.
    if (plot && status != kBatchUsageOrFileError &&
        !plotBatchOutput(batch.output, batch.fill.values, station, *plot, stderr)) {
        return kBatchUsageOrFileError;
    }
    return status;
}
