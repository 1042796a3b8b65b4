// The page's engine: the calculator session, the result file, the sweep and
// the time series of the desktop, bound to JavaScript with embind.  The page
// shows what these return and adds no rule of its own.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/series.h"
#include "analyses/sweep.h"
#include "analyses/sweep_texts.h"
#include "calculator/display.h"
#include "calculator/input_text.h"
#include "calculator/inputs.h"
#include "calculator/refresh.h"
#include "web/session.h"

namespace valdenta::web {

namespace {

using emscripten::val;

val boxesOf(const std::vector<Box>& boxes) {
    val out = val::array();
    for (const Box& box : boxes) {
        val item = val::object();
        item.set("caption", box.caption);
        item.set("message", box.message);
        out.call<void>("push", item);
    }
    return out;
}

/// The bytes of a Uint8Array (JavaScript strings would be taken as UTF-8).
std::string bytesOf(const val& array) {
    const auto size = array["length"].as<std::size_t>();
    std::string bytes(size, '\0');
    val view(emscripten::typed_memory_view(size, reinterpret_cast<unsigned char*>(bytes.data())));
    view.call<void>("set", array);
    return bytes;
}

val uint8ArrayOf(const std::string& bytes) {
    val view(emscripten::typed_memory_view(bytes.size(),
                                           reinterpret_cast<const unsigned char*>(bytes.data())));
    return view.call<val>("slice");  // a copy: the view dies with `bytes`
}

val doublesOf(const std::vector<double>& values) {
    val view(emscripten::typed_memory_view(values.size(), values.data()));
    return val::global("Float64Array").new_(view);
}

/// The page's calculator: a Session with JavaScript types.
class PageCalculator {
public:
    val type(int edit, const std::string& text) { return boxesOf(session_.type(edit, text)); }
    val calculate() { return boxesOf(session_.calculate()); }
    val memorise() { return boxesOf(session_.memorise()); }
    val restore() { return boxesOf(session_.restore()); }
    val openBytes(const val& bytes, const std::string& name) {
        return boxesOf(session_.open(bytesOf(bytes), name));
    }
    val saveAsBytes() const { return uint8ArrayOf(session_.saveAs()); }
    val texts() const {
        val out = val::array();
        for (int edit = 1; edit <= kFieldCount; ++edit) out.call<void>("push", session_.text(edit));
        return out;
    }
    /// The ten inputs as they stand (for the time series, whose inputs without
    /// a column take them), in kInputFields order.
    val inputs() const {
        std::vector<double> values;
        for (const InputField& field : kInputFields)
            values.push_back(session_.calculator().state().*field.value);
        return doublesOf(values);
    }

    /// Graph > sensitivity: the sweep of input `index` (kInputFields order)
    /// from the inputs as they stand, or the reason the range is refused.
    val sweep(int index, const std::string& from, const std::string& to, const std::string& step);

private:
    Session session_;
};

val PageCalculator::sweep(int index, const std::string& fromText, const std::string& toText,
                          const std::string& stepText) {
    val out = val::object();
    if (index < 0 || index >= static_cast<int>(kInputFields.size())) {
        out.set("problem", std::string("入力を選んでください。"));
        return out;
    }
    const InputField& field = kInputFields[static_cast<std::size_t>(index)];
    const auto from = wholeNumber(fromText), to = wholeNumber(toText), step = wholeNumber(stepText);
    if (!from || !to || !step) {
        out.set("problem", std::string(batch::kSweepNeedsNumbers));
        return out;
    }
    const batch::SweepRange range{&field, *from, *to, *step};
    if (const auto fault = batch::sweepRangeFault(range)) {
        out.set("problem", batch::sweepRangeMessage(*fault, field, batch::kMaxSweepPoints));
        return out;
    }
    const batch::Sweep sweep = batch::runSweep(session_.calculator().state(), range);
    std::vector<double> x, Ts, H, LE, Rn;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const batch::SweepPoint& p : sweep.points) {
        x.push_back(p.x);
        Ts.push_back(p.ok() ? p.state.Ts : nan);
        H.push_back(p.ok() ? p.state.H : nan);
        LE.push_back(p.ok() ? p.state.LE : nan);
        Rn.push_back(p.ok() ? p.state.Rn : nan);
    }
    out.set("title", batch::sweepTitle(field));
    out.set("xTitle", std::string(batch::inputLabel(field)));
    out.set("x", doublesOf(x));
    out.set("Ts", doublesOf(Ts));
    out.set("H", doublesOf(H));
    out.set("LE", doublesOf(LE));
    out.set("Rn", doublesOf(Rn));
    out.set("summary", batch::sweepSummary(sweep));
    out.set("csv", batch::sweepCsv(sweep));
    return out;
}

/// The defaults of the sweep dialog for input `index`: from, to and step texts.
val sweepDefaults(int index) {
    const batch::SweepRange range =
        batch::defaultSweepRange(kInputFields[static_cast<std::size_t>(index)]);
    val out = val::array();
    for (const double v : {range.from, range.to, range.step})
        out.call<void>("push", formatShortest(v));
    return out;
}

val inputTitles() {
    val out = val::array();
    for (const InputField& field : kInputFields)
        out.call<void>("push", std::string(batch::inputLabel(field)));
    return out;
}

/// The labels of the 26 fields, by edit number (index 0 unused).
val fieldLabels() {
    val out = val::array();
    out.call<void>("push", std::string());
    for (int edit = 1; edit <= kFieldCount; ++edit) {
        std::string label;
        for (const DisplayField& d : kDisplayFields) {
            if (d.edit == edit) label = std::string(d.label);
        }
        out.call<void>("push", label);
    }
    return out;
}

bool isInputField(int edit) { return inputFieldOfEdit(edit) != nullptr; }

/// The daily sums of the first station, as the desktop's daily chart draws
/// them: energies in MJ/m2, water in mm, ET0 NaN on days without it.
val dailyOf(const std::vector<batch::DailySum>& sums) {
    std::vector<double> day, H, LE, G, evap, et0;
    bool anyEt0 = false;
    for (const batch::DailySum& sum : sums) {
        day.push_back(static_cast<double>(sum.day));
        H.push_back(sum.H);
        LE.push_back(sum.LE);
        G.push_back(sum.G);
        evap.push_back(sum.evap);
        et0.push_back(sum.et0.value_or(std::numeric_limits<double>::quiet_NaN()));
        anyEt0 = anyEt0 || sum.et0.has_value();
    }
    val out = val::object();
    out.set("day", doublesOf(day));
    out.set("H", doublesOf(H));
    out.set("LE", doublesOf(LE));
    out.set("G", doublesOf(G));
    out.set("evap", doublesOf(evap));
    out.set("et0", doublesOf(et0));
    out.set("hasEt0", anyEt0);
    return out;
}

/// Bytes handed to the series at a time: small enough that a year of hourly
/// rows moves the progress bar several times.
constexpr std::size_t kProgressPiece = std::size_t{64} << 10;

/// `text` handed out piece by piece, telling `progress(read, total)` after each.
batch::ByteSource reportingSource(std::string_view text, val progress) {
    const auto total = static_cast<double>(text.size());
    return [text, progress, total](char* buffer, std::size_t size) mutable {
        const std::size_t n = std::min({size, text.size(), kProgressPiece});
        std::copy_n(text.data(), n, buffer);
        text.remove_prefix(n);
        progress(total - static_cast<double>(text.size()), total);
        return n;
    };
}

/// Graph > time series, for the worker: a batch CSV or the weather agency's
/// download computed as `batch` computes it, inputs without a column taking
/// `inputs` (kInputFields order), the bytes read told to `progress(read, total)`.
val computeSeries(const val& bytes, const val& inputs, const val& progress) {
    val out = val::object();
    batch::InputFill fill;
    for (std::size_t i = 0; i < kInputFields.size(); ++i) {
        fill.values.*kInputValues[i].memory = inputs[i].as<double>();
    }
    fill.given.fill(true);
    const std::string text = bytesOf(bytes);
    try {
        batch::SeriesRun run(reportingSource(text, progress), fill);
        std::atomic<std::uint64_t> bytesRead{0};
        const std::atomic<bool> cancel{false};
        run.compute(bytesRead, cancel);
        const std::vector<batch::SeriesRow>& rows = run.rows();
        std::vector<double> time, Ta, Ts, Rn, H, LE, G;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const batch::SeriesRow& row : rows) {
            const bool drawn = row.ok() && row.time;
            time.push_back(row.time ? static_cast<double>(*row.time) : nan);
            Ta.push_back(drawn ? row.Ta : nan);
            Ts.push_back(drawn ? row.Ts : nan);
            Rn.push_back(drawn ? row.Rn : nan);
            H.push_back(drawn ? row.H : nan);
            LE.push_back(drawn ? row.LE : nan);
            G.push_back(drawn ? row.G : nan);
        }
        out.set("rows", static_cast<double>(run.rowCount()));
        out.set("failed", static_cast<double>(run.failedRows()));
        out.set("stations", static_cast<double>(run.stationCount()));
        out.set("station", rows.empty() ? std::string() : rows.front().station);
        out.set("hasTime", run.hasTimeColumn());
        out.set("time", doublesOf(time));
        out.set("Ta", doublesOf(Ta));
        out.set("Ts", doublesOf(Ts));
        out.set("Rn", doublesOf(Rn));
        out.set("H", doublesOf(H));
        out.set("LE", doublesOf(LE));
        out.set("G", doublesOf(G));
        out.set("daily", dailyOf(run.sums()));
        out.set("csv", uint8ArrayOf(run.outputCsv()));
    } catch (const std::exception& e) {
        out.set("problem", std::string(e.what()));
    }
    return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(valdenta) {
    emscripten::class_<PageCalculator>("Calculator")
        .constructor<>()
        .function("type", &PageCalculator::type)
        .function("calculate", &PageCalculator::calculate)
        .function("memorise", &PageCalculator::memorise)
        .function("restore", &PageCalculator::restore)
        .function("openBytes", &PageCalculator::openBytes)
        .function("saveAsBytes", &PageCalculator::saveAsBytes)
        .function("texts", &PageCalculator::texts)
        .function("inputs", &PageCalculator::inputs)
        .function("sweep", &PageCalculator::sweep);
    emscripten::function("fieldLabels", &fieldLabels);
    emscripten::function("isInputField", &isInputField);
    emscripten::function("inputTitles", &inputTitles);
    emscripten::function("sweepDefaults", &sweepDefaults);
    emscripten::function("computeSeries", &computeSeries);
}

}  // namespace valdenta::web
