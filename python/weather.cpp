// The weather agency's download and the FAO-56 estimates for the Python
// package: read_jma's arrays, and the estimates over arrays in time order.

#include "python/weather.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "formulas/errors.h"
#include "formulas/fpcheck.h"
#include "weather/estimates.h"
#include "weather/jma_read.h"

namespace py = pybind11;

namespace valdenta::python {

namespace {

using batch::jma::Element;

// Marks every missing or unusable value in the output arrays, so a NaN in an input comes back as a
// NaN in the result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// A float64 array of length n, read element by element.
struct Input {
    // The forcecast flag lets integer or list input become float64; at() checks the index against
    // the array's bounds.
    py::array_t<double, py::array::forcecast> array;
    double operator[](std::size_t i) const { return array.at(static_cast<py::ssize_t>(i)); }
};

// ensure() yields an empty handle when the object cannot become a float64 array; that case, a
// non-1-D array and a length other than n all raise ValueError naming the argument. For example, a
// 2-D array, or 4 values when n is 5, is rejected.
Input input(const py::handle& h, std::size_t n, const char* name) {
    Input in{py::array_t<double, py::array::forcecast>::ensure(h)};
    if (!in.array || in.array.ndim() != 1 || static_cast<std::size_t>(in.array.size()) != n) {
        throw py::value_error(std::string(name) + ": expected a float64 array of " +
                              std::to_string(n) + " elements");
    }
    return in;
}

// NaN stands for an absent optional input, such as pressure or the day's extremes.
std::optional<double> present(double v) { return std::isnan(v) ? std::nullopt : std::optional(v); }

/// The interval of element i: the day of its end and the clock hour 1..24.
batch::IntervalDay intervalOf(const Input& year, const Input& month, const Input& day,
                              const Input& hour, std::size_t i, bool hourly) {
    // Components are truncated to int. A daily interval always ends at hour 24 of its own day; an
    // hourly one is left to hourInterval.
    const int y = static_cast<int>(year[i]), m = static_cast<int>(month[i]);
    const int d = static_cast<int>(day[i]);
    return hourly ? batch::hourInterval(y, m, d, static_cast<int>(hour[i]))
                  : batch::IntervalDay{y, m, d, 24};
}

// The download's rows are laid out time-major, one row per station at each time, so 3 stations and
// 30 rows give 10 times. With no stations the division is skipped and there are no times.
py::dict readJma(const py::bytes& bytes, int minQuality) {
    const std::string text = bytes;
    const batch::jma::Download download = batch::jma::readDownload(text, {minQuality});
    const batch::jma::Layout& layout = download.layout;
    const std::size_t stations = layout.stations.size();
    const std::size_t times = stations == 0 ? 0 : download.rows.size() / stations;
    const bool hourly = layout.interval == batch::jma::Interval::Hour;
    py::dict out;
    py::list names;
    for (const batch::jma::Station& s : layout.stations) names.append(s.name);
    out["stations"] = names;
    out["hourly"] = hourly;
    // Year, month, day and hour (0..23, 0 being the previous day's 24:00) of
    // each record; -1 where the time cannot be read.
    py::array_t<std::int32_t> clock({static_cast<py::ssize_t>(times), py::ssize_t{4}});
    auto c = clock.mutable_unchecked<2>();
    for (std::size_t t = 0; t < times; ++t) {
        // The time of step t is taken from its first station's row; if that row has a problem, all
        // four clock fields become -1.
        const batch::jma::WeatherRow& row = download.rows[t * stations];
        const batch::jma::LocalTime& lt = row.time;
        const int parts[4] = {lt.year, lt.month, lt.day, lt.hour};
        for (py::ssize_t k = 0; k < 4; ++k) {
            c(static_cast<py::ssize_t>(t), k) = row.problem.empty() ? parts[k] : -1;
        }
    }
    out["clock"] = clock;
    py::dict elements;
    for (std::size_t e = 0; e < batch::jma::kElementCount; ++e) {
        const auto element = static_cast<Element>(e);
        // Only elements present in the download's layout get an entry in the result.
        if (!layout.has(element)) continue;
        py::array_t<double> values(
            {static_cast<py::ssize_t>(times), static_cast<py::ssize_t>(stations)});
        py::array_t<std::int8_t> flags(
            {static_cast<py::ssize_t>(times), static_cast<py::ssize_t>(stations)});
        auto v = values.mutable_unchecked<2>();
        auto f = flags.mutable_unchecked<2>();
        // Sunshine as hours of the interval; the others in the calculator's units.
        const double scale = element == Element::Sunshine ? (hourly ? 1.0 : 24.0) : 1.0;
        for (std::size_t t = 0; t < times; ++t) {
            for (std::size_t s = 0; s < stations; ++s) {
                const batch::jma::Reading& r = download.rows[t * stations + s][element];
                const auto ti = static_cast<py::ssize_t>(t), si = static_cast<py::ssize_t>(s);
                // A reading with any lack becomes NaN, but its flag is still copied, so callers
                // can see why it is missing.
                v(ti, si) = r.lack == batch::jma::Lack::None ? r.value * scale : kNaN;
                f(ti, si) = static_cast<std::int8_t>(r.flag);
            }
        }
        elements[py::str(std::string(batch::jma::elementName(element)))] =
            py::make_tuple(values, flags);
    }
    out["elements"] = elements;
    return out;
}

// Latitude, longitude, elevation and zone_meridian must be present, or the cast raises a Python
// error. The optional keys, when absent, leave the defaults of EstimateOptions unchanged.
batch::EstimateOptions optionsOf(const py::dict& o) {
    batch::EstimateOptions options;
    options.site = batch::Site{o["latitude"].cast<double>(), o["longitude"].cast<double>(),
                               o["elevation"].cast<double>()};
    options.zoneMeridian = o["zone_meridian"].cast<double>();
    if (o.contains("angstrom")) {
        const auto ab = o["angstrom"].cast<std::pair<double, double>>();
        options.angstromA = ab.first;
        options.angstromB = ab.second;
    }
    if (o.contains("wind_height")) options.windHeight = o["wind_height"].cast<double>();
    if (o.contains("asce")) options.asceHourly = o["asce"].cast<bool>();
    return options;
}

py::array_t<double> sdFromSunshine(const py::list& a, bool hourly, const py::dict& o) {
    // The length of the first array fixes n; each later array must have the same length.
    const std::size_t n = static_cast<std::size_t>(py::len(a[0]));
    const Input sunshine = input(a[0], n, "sunshine"), year = input(a[1], n, "year"),
                month = input(a[2], n, "month"), day = input(a[3], n, "day"),
                hour = input(a[4], n, "hour");
    const batch::EstimateOptions options = optionsOf(o);
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    double* y = out.mutable_data();
    for (std::size_t i = 0; i < n; ++i) {
        const batch::IntervalDay d = intervalOf(year, month, day, hour, i, hourly);
        // The hourly position of the sun needs the zone meridian; the daily one needs only the
        // site and the day.
        const batch::Sun sun = hourly ? batch::sunOverHour(*options.site, options.zoneMeridian, d)
                                      : batch::sunOverDay(*options.site, d);
        try {
            // A NaN sunshine value skips the calculation entirely. The interval is passed in
            // seconds: 3600 for an hour or 86400 for a day.
            y[i] = std::isnan(sunshine[i]) ? kNaN : checkedStep([&] {
                return batch::solarFromSunshine(sun, sunshine[i], hourly ? 3600 : 86400, options);
            });
        } catch (const CommandError&) {
            y[i] = kNaN;
        }
    }
    return out;
}

/// ET0 of each element in order, the night's hours taking the last evening's
/// Rs/Rso before them; NaN where an input is NaN or no evening came before.
py::array_t<double> et0(const py::list& a, bool hourly, const py::dict& o) {
    // All eleven arrays must share the length of Ta.
    const std::size_t n = static_cast<std::size_t>(py::len(a[0]));
    const Input Ta = input(a[0], n, "Ta"), Rh = input(a[1], n, "Rh"), U = input(a[2], n, "U"),
                Sd = input(a[3], n, "Sd"), P = input(a[4], n, "P"), Tmax = input(a[5], n, "Tmax"),
                Tmin = input(a[6], n, "Tmin"), year = input(a[7], n, "year"),
                month = input(a[8], n, "month"), day = input(a[9], n, "day"),
                hour = input(a[10], n, "hour");
    const batch::EstimateOptions options = optionsOf(o);
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    double* y = out.mutable_data();
    // A single NightSky is carried across the whole loop, so results depend on element order.
    // Elements skipped for NaN never reach it.
    batch::NightSky sky;
    const DefaultFpEnvironment environment;
    for (std::size_t i = 0; i < n; ++i) {
        // Preset to NaN, so a skipped element, a failed step or an hour without a result all leave
        // NaN.
        y[i] = kNaN;
        // Ta, Rh, U and Sd are required; P, Tmax and Tmin may be NaN and are passed on as absent.
        if (std::isnan(Ta[i]) || std::isnan(Rh[i]) || std::isnan(U[i]) || std::isnan(Sd[i])) {
            continue;
        }
        const batch::IntervalDay d = intervalOf(year, month, day, hour, i, hourly);
        batch::Et0Inputs in;
        in.Ta = Ta[i], in.Rh = Rh[i], in.U = U[i], in.Sd = Sd[i];
        in.P = present(P[i]), in.Tmax = present(Tmax[i]), in.Tmin = present(Tmin[i]);
        try {
            if (hourly) {
                const batch::Sun sun = batch::sunOverHour(*options.site, options.zoneMeridian, d);
                // No value comes back, for example, for a night hour with no evening before it,
                // and the NaN stays.
                if (const auto t = batch::et0OfHour(in, sun, *options.site, options, sky)) {
                    y[i] = t->et0;
                }
            } else {
                const batch::Sun sun = batch::sunOverDay(*options.site, d);
                y[i] = batch::et0OfDay(in, sun, *options.site, options).et0;
            }
        } catch (const CommandError&) {}
    }
    return out;
}

}  // namespace

// Only JmaHeaderError is turned into a Python ValueError here; any other exception goes through
// pybind11's usual translation.
void bindWeather(py::module_& m) {
    m.def(
        "read_jma",
        [](const py::bytes& bytes, int minQuality) {
            try {
                return readJma(bytes, minQuality);
            } catch (const batch::jma::JmaHeaderError& e) {
                throw py::value_error(e.what());
            }
        },
        py::arg("bytes"), py::arg("min_quality"));
    m.def("sd_from_sunshine", &sdFromSunshine, py::arg("arrays"), py::arg("hourly"),
          py::arg("options"));
    m.def("et0", &et0, py::arg("arrays"), py::arg("hourly"), py::arg("options"));
}

}  // namespace valdenta::python
