// The chart dialogs' work, offscreen: a 1,000-point sweep computed and drawn,
// and a year of hourly rows (8,760) computed and drawn in the three charts,
// each drawn as a QChartView of the dialog's size paints it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QPixmap>

#include <atomic>
#include <cmath>
#include <string>

#include "analyses/series.h"
#include "analyses/sweep.h"
#include "charts/charts.h"

namespace {

using namespace valdenta;

/// Paints `chart` as the dialog's view shows it; the view takes the chart.
void show(QChart* chart) {
    // The chart's parent becomes this stack view, so each chart is freed when show() returns,
    // inside the timed loop.
    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing);
    // grab() paints the whole widget at this size into a QPixmap, so the drawing measured is that
    // of an 880 × 480 view.
    view.resize(880, 480);
    // Keeping the pixmap visible to the benchmark stops the paint from being dropped as unused.
    benchmark::DoNotOptimize(view.grab());
}

void sweep1000(benchmark::State& state) {
    CalcState base;
    copyInputs(defaultInputs(), base);
    // From 0 to 9.99 in steps of 0.01 gives 9.99 / 0.01 + 1 = 1000 values of U, the count checked
    // below.
    const batch::SweepRange range{inputFieldNamed("U"), 0, 9.99, 0.01};
    for (auto _ : state) {
        const batch::Sweep sweep = batch::runSweep(base, range);
        if (sweep.points.size() != 1000) state.SkipWithError("not 1000 points");
        show(charts::makeSweepChart(sweep));
    }
}

/// A year of hourly weather with a daily and a yearly cycle.
std::string hourlyYear() {
    // The header names the columns that SeriesRun reads from each row.
    std::string csv = "time,Ta,Rh,U,Sd,Ld,G\n";
    const double pi = std::acos(-1.0);
    for (int hour = 0; hour < 8760; ++hour) {
        const int day = hour / 24;
        // Equals 1 on day 200 and −1 about half a year away, so Ta runs from 2 to 22 °C before
        // daylight adds up to 4 more.
        const double season = std::cos(2 * pi * (day - 200) / 365.0);
        // Zero from 18:00 to 06:00, rising to 1 at noon: hour 9 gives sin(π · 3/12) ≈ 0.71.
        const double daylight = std::max(0.0, std::sin(pi * (hour % 24 - 6) / 12.0));
        char line[160];
        // The date is first written as the placeholder "2023-01-01T00:00", exactly 16 characters
        // wide, which the real date replaces below.
        std::snprintf(line, sizeof line, "2023-%02d-%02dT%02d:00,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f\n",
                      1, 1, 0, 12 + 10 * season + 4 * daylight, 70 - 20 * daylight, 2.5,
                      (500 + 300 * season) * daylight, 320 + 40 * season, 40 * daylight - 10);
        std::string text(line);
        // The date: day of the year as a real calendar date.
        static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int month = 0, dayOfMonth = day;
        while (dayOfMonth >= kMonthDays[month]) dayOfMonth -= kMonthDays[month++];
        std::snprintf(line, sizeof line, "2023-%02d-%02dT%02d:00", month + 1, dayOfMonth + 1,
                      hour % 24);
        // Both stamps are 16 characters wide, so only the date changes and the values after it
        // stay in place.
        text.replace(0, 16, line);
        csv += text;
    }
    return csv;
}

void hourlyYearSeries(benchmark::State& state) {
    // The CSV is built once, before the loop, so only computing and drawing are timed.
    const std::string csv = hourlyYear();
    batch::InputFill fill;
    for (auto _ : state) {
        batch::SeriesRun run(csv, fill);
        std::atomic<std::size_t> done{0};
        const std::atomic<bool> cancel{false};
        run.compute(done, cancel);
        // Any failed row or a count other than 8,760 marks the run as an error.
        if (run.failedRows() != 0 || run.rowCount() != 8760) state.SkipWithError("rows failed");
        for (QChart* chart : charts::makeSeriesCharts(run.rows())) show(chart);
    }
}

// The two halves of hourlyYearSeries.
void hourlyYearCompute(benchmark::State& state) {
    const std::string csv = hourlyYear();
    for (auto _ : state) {
        batch::SeriesRun run(csv, batch::InputFill{});
        std::atomic<std::size_t> done{0};
        const std::atomic<bool> cancel{false};
        run.compute(done, cancel);
        benchmark::DoNotOptimize(run.rows().data());
    }
}

void hourlyYearDraw(benchmark::State& state, std::size_t chart) {
    // The rows are computed once, before the loop, so each iteration times building the three
    // charts and drawing one of them.
    batch::SeriesRun run(hourlyYear(), batch::InputFill{});
    std::atomic<std::size_t> done{0};
    const std::atomic<bool> cancel{false};
    run.compute(done, cancel);
    for (auto _ : state) {
        std::vector<QChart*> charts = charts::makeSeriesCharts(run.rows());
        show(charts[chart]);
        // The chart passed to show() is freed by its view, and the other two are deleted here.
        for (std::size_t i = 0; i < charts.size(); ++i)
            if (i != chart) delete charts[i];
    }
}

}  // namespace

BENCHMARK(sweep1000)->Unit(benchmark::kMillisecond);
BENCHMARK(hourlyYearSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(hourlyYearCompute)->Unit(benchmark::kMillisecond);
// The captured index picks one chart from makeSeriesCharts(): 0, 1 or 2.
BENCHMARK_CAPTURE(hourlyYearDraw, temperatures, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hourlyYearDraw, fluxes, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hourlyYearDraw, daily_sums, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // This is set before QApplication exists, so Qt draws without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets, and so show(), need a QApplication.
    QApplication app(argc, argv);
    // Initialize() takes the benchmark's own flags from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
