#include "charts/charts.h"

#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "analyses/sweep_texts.h"
#include "calculator/display.h"
#include "fileio/file_error.h"
#include "fileio/replacing_writer.h"

namespace valdenta::charts {

namespace {

constexpr const char* kFontFamily = "IPAPGothic";

QFont chartFont(int pixels, bool bold = false) {
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

/// How one quantity is drawn: its name in the legend and its line.
struct LineStyle {
    const char* name;
    QColor colour;
    Qt::PenStyle dash;
};

const LineStyle kTs{"地表面温度 Ts", QColor(0xc0, 0x30, 0x20), Qt::SolidLine};
const LineStyle kTa{"気温 Ta", QColor(0x20, 0x50, 0xb0), Qt::DashLine};
const LineStyle kRn{"正味放射 Rn", QColor(0x20, 0x20, 0x20), Qt::SolidLine};
const LineStyle kH{"顕熱 H", QColor(0xd0, 0x70, 0x00), Qt::DashLine};
const LineStyle kLE{"潜熱 LE", QColor(0x10, 0x60, 0xc0), Qt::DotLine};
const LineStyle kG{"地中伝導熱 G", QColor(0x20, 0x90, 0x40), Qt::DashDotLine};
const LineStyle kEvap{"蒸発量 Evap", QColor(0x00, 0x30, 0x90), Qt::SolidLine};
const LineStyle kEvapRate{"蒸発量 Evap (mm/日)", QColor(0x00, 0x30, 0x90), Qt::DashDotDotLine};
const LineStyle kEt0{"基準蒸発散量 ET0 (FAO-56)", QColor(0x70, 0x20, 0x90), Qt::DashLine};

const QString kFluxTitle = QStringLiteral("熱フラックス(W/m2)");

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(chartFont(14, true));
    chart->legend()->setFont(chartFont(12));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(6, 6, 6, 6));
    return chart;
}

void styleAxis(QAbstractAxis* axis, const QString& title) {
    axis->setTitleText(title);
    axis->setTitleFont(chartFont(12));
    axis->setLabelsFont(chartFont(11));
}

QValueAxis* valueAxis(const QString& title) {
    auto* axis = new QValueAxis;
    styleAxis(axis, title);
    axis->setLabelFormat(QStringLiteral("%g"));
    axis->setMinorTickCount(0);
    return axis;
}

/// The next round step above `step`: 1, 2, 5, 10, 20, ... times a power of ten.
double nextRoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = step / power;
    if (mantissa < 1.5) return 2 * power;
    if (mantissa < 3.5) return 5 * power;
    return 10 * power;
}

/// The smallest round step that covers `span` in at most `intervals` steps.
double roundStep(double span, int intervals) {
    const double wanted = span / intervals;
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    while (step < wanted * (1 - 1e-9)) step = nextRoundStep(step);
    return step;
}

/// A value axis from `low` in `intervals` round steps, ticked at multiples of
/// the step.
struct Scale {
    double low = 0.0;
    double step = 1.0;
    int intervals = 1;

    double high() const { return low + step * intervals; }
    void apply(QValueAxis* axis) const {
        axis->setRange(low, high());
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0.0);
        axis->setTickInterval(step);
    }
};

/// Most intervals between the ticks of a value axis.
constexpr int kMaxIntervals = 8;

/// The values drawn against one axis, to fit its range to all of them.
struct Bounds {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void add(double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    /// The range to cover: a flat line gets some room around it.
    std::pair<double, double> range() const {
        if (low > high) return {0.0, 1.0};
        if (low == high) return {low - 1, high + 1};
        return {low, high};
    }
    /// The axis of the chart's grid: round ends around the values.
    Scale fit(QValueAxis* axis) const {
        const auto [from, to] = range();
        Scale scale;
        scale.step = roundStep(to - from, kMaxIntervals);
        scale.low = std::floor(from / scale.step) * scale.step;
        scale.intervals = std::max(
            1, static_cast<int>(std::ceil(to / scale.step - scale.low / scale.step - 1e-9)));
        scale.apply(axis);
        return scale;
    }
    /// A second axis beside `grid`'s: as many intervals, so that its ticks
    /// fall on the grid's lines and the chart keeps one grid.
    void fitTo(const Scale& grid, QValueAxis* axis) const {
        const auto [from, to] = range();
        Scale scale;
        scale.intervals = grid.intervals;
        scale.step = roundStep(to - from, grid.intervals);
        for (;;) {
            scale.low = std::floor(from / scale.step) * scale.step;
            if (scale.high() >= to - 1e-9 * scale.step) break;
            scale.step = nextRoundStep(scale.step);
        }
        scale.apply(axis);
        axis->setGridLineVisible(false);
    }
};

/// An x axis of values that ends at the first and the last point, ticked at
/// round values in between.
void fitToData(QValueAxis* axis, double first, double last) {
    if (!(first < last)) return;
    axis->setRange(first, last);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(roundStep(last - first, kMaxIntervals));
}

/// A line's points reduced to the lowest and the highest of each of
/// kChartColumns equal slices of its x range, in their order, and split into
/// runs where points are missing.  A gap narrower than a column does not show
/// at any width below kChartColumns pixels and breaks no run, so a long series
/// draws as a bounded number of points and runs whatever its length.
std::vector<QList<QPointF>> reducedRuns(const std::vector<std::optional<QPointF>>& points) {
    Bounds xs;
    for (const auto& point : points) {
        if (point) xs.add(point->x());
    }
    const double width = xs.high - xs.low;
    const auto columnOf = [&](double x) {
        if (!(width > 0)) return qsizetype{0};
        return std::min<qsizetype>(kChartColumns - 1,
                                   static_cast<qsizetype>((x - xs.low) / width * kChartColumns));
    };
    std::vector<QList<QPointF>> runs(1);
    struct Extreme {
        QPointF point;
        std::size_t at;  ///< its place in `points`, to keep the order
    };
    std::optional<Extreme> low, high;  // of the column being read
    qsizetype column = -1;
    bool gap = false;
    const auto endColumn = [&] {
        if (!low) return;
        const Extreme& earlier = low->at <= high->at ? *low : *high;
        const Extreme& later = low->at <= high->at ? *high : *low;
        runs.back().append(earlier.point);
        if (later.at != earlier.at) runs.back().append(later.point);
        low.reset();
        high.reset();
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i]) {
            gap = true;
            continue;
        }
        const QPointF& point = *points[i];
        const qsizetype at = columnOf(point.x());
        if (at != column) {
            endColumn();
            if (gap && !runs.back().isEmpty() && std::abs(at - column) >= 2) runs.emplace_back();
            column = at;
        }
        gap = false;
        if (!low || point.y() < low->point.y()) low = Extreme{point, i};
        if (!high || point.y() > high->point.y()) high = Extreme{point, i};
    }
    endColumn();
    return runs;
}

/// Adds `points` as lines, broken where a point is missing (nullopt): one
/// series per unbroken run, of which only the first shows in the legend.  A
/// run of one point shows as a marker.
void addBrokenLine(QChart* chart, const LineStyle& style,
                   const std::vector<std::optional<QPointF>>& points, QAbstractAxis* x,
                   QAbstractAxis* y, Bounds& bounds) {
    for (const auto& point : points) {
        if (point) bounds.add(point->y());
    }
    QPen pen(style.colour, 2.0, style.dash);
    pen.setCapStyle(Qt::FlatCap);
    bool first = true;
    for (const QList<QPointF>& run : reducedRuns(points)) {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf8(style.name));
        series->setPen(pen);
        series->replace(run);
        series->setPointsVisible(run.size() == 1);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        if (!first) {
            for (QLegendMarker* marker : chart->legend()->markers(series))
                marker->setVisible(false);
        }
        first = false;
    }
}

/// Milliseconds of a wall-clock time on the local clock, as QDateTimeAxis shows them.
qreal axisTime(std::int64_t seconds) {
    const std::int64_t days =
        (seconds >= 0 ? seconds : seconds - (batch::kSecondsPerDay - 1)) / batch::kSecondsPerDay;
    const std::int64_t inDay = seconds - days * batch::kSecondsPerDay;
    const QDateTime time(QDate(1970, 1, 1).addDays(days),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(inDay * 1000)));
    return static_cast<qreal>(time.toMSecsSinceEpoch());
}

/// Round times for the labels of a time axis: every `count` hours, days,
/// months or years, counted from 1970-01-01 00:00 (the hours within a day).
struct TimeStep {
    enum Unit { Hours, Days, Months, Years } unit;
    int count;

    /// Roughly how long, to choose a step.
    double seconds() const {
        static constexpr double kUnit[] = {3600.0, 86400.0, 30.44 * 86400.0, 365.25 * 86400.0};
        return kUnit[unit] * count;
    }
    /// The first round time at or after `t`.
    QDateTime firstAtOrAfter(const QDateTime& t) const {
        const QDate date = t.date();
        QDateTime round;
        switch (unit) {
            case Hours: round = QDateTime(date, QTime(t.time().hour() / count * count, 0)); break;
            case Days:
                round = QDateTime(
                    QDate(1970, 1, 1).addDays(QDate(1970, 1, 1).daysTo(date) / count * count),
                    QTime(0, 0));
                break;
            case Months:
                round = QDateTime(QDate(date.year(), (date.month() - 1) / count * count + 1, 1),
                                  QTime(0, 0));
                break;
            case Years:
                round =
                    QDateTime(QDate(date.year() - ((date.year() % count) + count) % count, 1, 1),
                              QTime(0, 0));
                break;
        }
        while (round < t) round = next(round);
        return round;
    }
    QDateTime next(const QDateTime& t) const {
        switch (unit) {
            case Hours: return t.addSecs(3600LL * count);
            case Days: return t.addDays(count);
            case Months: return t.addMonths(count);
            case Years: return t.addYears(count);
        }
        return t;
    }
    QString label(const QDateTime& t, bool sameYear) const {
        switch (unit) {
            case Hours: return t.toString(QStringLiteral("M/d HH:mm"));
            case Days:
                return t.toString(sameYear ? QStringLiteral("M/d") : QStringLiteral("yyyy/M/d"));
            case Months: return t.toString(QStringLiteral("yyyy/M"));
            case Years: return t.toString(QStringLiteral("yyyy"));
        }
        return {};
    }
};

/// The step of at most kMaxIntervals labels over `span` seconds.
TimeStep timeStep(double span) {
    static constexpr TimeStep kSteps[] = {
        {TimeStep::Hours, 1},  {TimeStep::Hours, 2},   {TimeStep::Hours, 3},
        {TimeStep::Hours, 6},  {TimeStep::Hours, 12},  {TimeStep::Days, 1},
        {TimeStep::Days, 2},   {TimeStep::Days, 7},    {TimeStep::Days, 14},
        {TimeStep::Months, 1}, {TimeStep::Months, 2},  {TimeStep::Months, 3},
        {TimeStep::Months, 6}, {TimeStep::Years, 1},   {TimeStep::Years, 2},
        {TimeStep::Years, 5},  {TimeStep::Years, 10},  {TimeStep::Years, 20},
        {TimeStep::Years, 50}, {TimeStep::Years, 100}, {TimeStep::Years, 200},
        {TimeStep::Years, 500}};
    for (const TimeStep& step : kSteps) {
        if (span <= kMaxIntervals * step.seconds()) return step;
    }
    return kSteps[std::size(kSteps) - 1];
}

QDateTime wallTime(std::int64_t seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(axisTime(seconds)));
}

/// A time axis of `chart` from the first to the last of `times` (seconds of
/// the rows' clock), labelled at round times in between; a grid line at each
/// label.
QCategoryAxis* timeAxis(QChart* chart, const std::vector<std::int64_t>& times,
                        const QString& title) {
    auto* axis = new QCategoryAxis;
    styleAxis(axis, title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    if (times.empty()) return axis;
    const auto [firstAt, lastAt] = std::minmax_element(times.begin(), times.end());
    const QDateTime first = wallTime(*firstAt);
    const QDateTime last = wallTime(*lastAt);
    const TimeStep step = timeStep(static_cast<double>(*lastAt - *firstAt));
    const bool sameYear = first.date().year() == last.date().year();
    qreal low = axisTime(*firstAt), high = axisTime(*lastAt);
    if (low == high) {  // one time: an hour either side
        low -= 3600e3;
        high += 3600e3;
    }
    axis->setStartValue(low);
    for (QDateTime t = step.firstAtOrAfter(first); t <= last; t = step.next(t))
        axis->append(step.label(t, sameYear), static_cast<qreal>(t.toMSecsSinceEpoch()));
    axis->setRange(low, high);
    // Room at the right for half the label that may stand at the axis' end.
    chart->setMargins(QMargins(6, 6, 40, 6));
    if (sameYear && (step.unit == TimeStep::Hours || step.unit == TimeStep::Days))
        axis->setTitleText(QStringLiteral("%1 (%2年)").arg(title).arg(first.date().year()));
    return axis;
}

/// The axis time of each row that is drawn; nullopt for a gap.
std::vector<std::optional<qreal>> drawnTimes(const std::vector<batch::SeriesRow>& rows) {
    std::vector<std::optional<qreal>> times;
    times.reserve(rows.size());
    for (const batch::SeriesRow& row : rows) {
        if (row.ok() && row.time)
            times.emplace_back(axisTime(*row.time));
        else
            times.emplace_back();
    }
    return times;
}

std::vector<std::optional<QPointF>> seriesPoints(const std::vector<batch::SeriesRow>& rows,
                                                 const std::vector<std::optional<qreal>>& times,
                                                 double batch::SeriesRow::*value) {
    std::vector<std::optional<QPointF>> points(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (times[i]) points[i] = QPointF(*times[i], rows[i].*value);
    }
    return points;
}

/// The day's evaporation, and the reference evapotranspiration where the rows
/// have it, in mm on an axis of their own at the right, each day at `xOf` of
/// its place in `sums`.
void addDailyWater(QChart* chart, const std::vector<batch::DailySum>& sums, QAbstractAxis* x,
                   const Scale& grid, const std::function<qreal(std::size_t)>& xOf) {
    QValueAxis* mm = valueAxis(QStringLiteral("日蒸発量(mm)"));
    chart->addAxis(mm, Qt::AlignRight);
    std::vector<std::optional<QPointF>> evap(sums.size());
    std::vector<std::optional<QPointF>> et0(sums.size());
    bool anyEt0 = false;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        evap[i] = QPointF(xOf(i), sums[i].evap);
        if (sums[i].et0) et0[i] = QPointF(xOf(i), *sums[i].et0);
        anyEt0 = anyEt0 || sums[i].et0.has_value();
    }
    Bounds bounds;
    bounds.add(0.0);
    addBrokenLine(chart, kEvap, evap, x, mm, bounds);
    if (anyEt0) addBrokenLine(chart, kEt0, et0, x, mm, bounds);
    bounds.fitTo(grid, mm);
}

/// Most days drawn as bars: more would be thinner than a pixel or two.
constexpr std::size_t kMaxDailyBars = 400;

/// The daily sums of H, LE and G stacked as bars, a bar a day.
QChart* dailyBarChart(const std::vector<batch::DailySum>& sums) {
    QChart* chart =
        newChart(QStringLiteral("日積算エネルギー(顕熱・潜熱・地中伝導熱の積み上げ)と日蒸発量"));
    chart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);  // shows the fill
    auto* bars = new QStackedBarSeries;
    struct BarStyle {
        const char* name;
        double batch::DailySum::*value;
        QColor colour;
        Qt::BrushStyle fill;
    };
    const BarStyle styles[] = {
        {"顕熱 H", &batch::DailySum::H, kH.colour, Qt::SolidPattern},
        {"潜熱 LE", &batch::DailySum::LE, kLE.colour, Qt::BDiagPattern},
        {"地中伝導熱 G", &batch::DailySum::G, kG.colour, Qt::CrossPattern},
    };
    for (const BarStyle& style : styles) {
        auto* set = new QBarSet(QString::fromUtf8(style.name));
        set->setBrush(QBrush(style.colour, style.fill));
        set->setPen(QPen(style.colour.darker(150), 1.0));
        QList<qreal> values;
        for (const batch::DailySum& sum : sums) values.append(sum.*style.value);
        set->append(values);
        bars->append(set);
    }
    bars->setBarWidth(0.8);
    chart->addSeries(bars);

    // Dates under the bars: every day for twelve days or less, else every n-th.
    auto* x = new QCategoryAxis;
    styleAxis(x, QStringLiteral("日付"));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const std::size_t every = std::max<std::size_t>(1, (sums.size() + 11) / 12);
    const auto dateOf = [](const batch::DailySum& sum) {
        return QDate(1970, 1, 1).addDays(sum.day);
    };
    for (std::size_t i = 0; i < sums.size(); i += every)
        x->append(dateOf(sums[i]).toString(QStringLiteral("M/d")), static_cast<qreal>(i));
    const int firstYear = dateOf(sums.front()).year();
    const int lastYear = dateOf(sums.back()).year();
    x->setTitleText(firstYear == lastYear
                        ? QStringLiteral("日付 (%1年)").arg(firstYear)
                        : QStringLiteral("日付 (%1～%2年)").arg(firstYear).arg(lastYear));
    x->setRange(-0.5, static_cast<qreal>(sums.size()) - 0.5);
    x->setGridLineVisible(false);
    QValueAxis* y = valueAxis(QStringLiteral("日積算(MJ/m2)"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    Bounds bounds;
    for (const batch::DailySum& sum : sums) {
        // The stack reaches up to the positive parts' sum, down to the negative ones'.
        bounds.add(std::max(sum.H, 0.0) + std::max(sum.LE, 0.0) + std::max(sum.G, 0.0));
        bounds.add(std::min(sum.H, 0.0) + std::min(sum.LE, 0.0) + std::min(sum.G, 0.0));
    }
    addDailyWater(chart, sums, x, bounds.fit(y),
                  [](std::size_t i) { return static_cast<qreal>(i); });
    return chart;
}

/// The daily sums of H, LE and G as lines over the days, for more days than
/// bars can show.
QChart* dailyLineChart(const std::vector<batch::DailySum>& sums) {
    QChart* chart = newChart(QStringLiteral("日積算エネルギー(顕熱・潜熱・地中伝導熱)と日蒸発量"));
    std::vector<std::int64_t> days;
    days.reserve(sums.size());
    for (const batch::DailySum& sum : sums) days.push_back(sum.day * batch::kSecondsPerDay);
    QCategoryAxis* x = timeAxis(chart, days, QStringLiteral("日付"));
    QValueAxis* y = valueAxis(QStringLiteral("日積算(MJ/m2)"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    const auto xOf = [&](std::size_t i) { return axisTime(days[i]); };
    Bounds bounds;
    for (const auto& [style, value] : {std::pair{&kH, &batch::DailySum::H},
                                       {&kLE, &batch::DailySum::LE},
                                       {&kG, &batch::DailySum::G}}) {
        std::vector<std::optional<QPointF>> points(sums.size());
        for (std::size_t i = 0; i < sums.size(); ++i) points[i] = QPointF(xOf(i), sums[i].*value);
        addBrokenLine(chart, *style, points, x, y, bounds);
    }
    addDailyWater(chart, sums, x, bounds.fit(y), xOf);
    return chart;
}

QChart* dailyChart(const std::vector<batch::DailySum>& sums) {
    return sums.size() <= kMaxDailyBars ? dailyBarChart(sums) : dailyLineChart(sums);
}

}  // namespace

QString inputTitle(const InputField& field) {
    const std::string_view label = batch::inputLabel(field);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QChart* makeSweepChart(const batch::Sweep& sweep, const SweepChartOptions& options) {
    QChart* chart = newChart(QString::fromStdString(batch::sweepTitle(*sweep.field)));
    QValueAxis* x = valueAxis(inputTitle(*sweep.field));
    QValueAxis* temperature = valueAxis(QStringLiteral("地表面温度(℃)"));
    QValueAxis* flux = valueAxis(kFluxTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(temperature, Qt::AlignLeft);
    chart->addAxis(flux, Qt::AlignRight);

    const auto points = [&](double CalcState::*value) {
        std::vector<std::optional<QPointF>> out;
        out.reserve(sweep.points.size());
        for (const batch::SweepPoint& p : sweep.points) {
            if (p.ok())
                out.emplace_back(QPointF(p.x, p.state.*value));
            else
                out.emplace_back();
        }
        return out;
    };
    Bounds temperatures;
    Bounds fluxes;
    addBrokenLine(chart, kTs, points(&CalcState::Ts), x, temperature, temperatures);
    addBrokenLine(chart, kH, points(&CalcState::H), x, flux, fluxes);
    addBrokenLine(chart, kLE, points(&CalcState::LE), x, flux, fluxes);
    addBrokenLine(chart, kRn, points(&CalcState::Rn), x, flux, fluxes);
    if (!sweep.points.empty()) fitToData(x, sweep.points.front().x, sweep.points.back().x);
    const Scale grid = temperatures.fit(temperature);
    fluxes.fitTo(grid, flux);
    if (options.evaporation) {
        QValueAxis* mm = valueAxis(QStringLiteral("蒸発量(mm/日)"));
        chart->addAxis(mm, Qt::AlignRight);
        Bounds evaporation;
        evaporation.add(0.0);
        addBrokenLine(chart, kEvapRate, points(&CalcState::Evap), x, mm, evaporation);
        evaporation.fitTo(grid, mm);
    }
    return chart;
}

std::vector<QChart*> makeSeriesCharts(const std::vector<batch::SeriesRow>& allRows) {
    const std::vector<batch::SeriesRow> rows =
        allRows.empty() ? allRows : batch::rowsOfFirstStation(allRows);
    return makeSeriesCharts(rows, batch::dailySums(rows));
}

std::vector<QChart*> makeSeriesCharts(const std::vector<batch::SeriesRow>& rows,
                                      const std::vector<batch::DailySum>& sums) {
    std::vector<QChart*> charts;
    const QString where =
        rows.empty() || rows.front().station.empty()
            ? QString()
            : QStringLiteral(" (%1)").arg(QString::fromStdString(rows.front().station));
    const std::vector<std::optional<qreal>> times = drawnTimes(rows);
    const auto points = [&](double batch::SeriesRow::*value) {
        return seriesPoints(rows, times, value);
    };
    // The axis spans the rows drawn; without any, the rows that have a time.
    std::vector<std::int64_t> span;
    for (const batch::SeriesRow& row : rows) {
        if (row.ok() && row.time) span.push_back(*row.time);
    }
    if (span.empty()) {
        for (const batch::SeriesRow& row : rows) {
            if (row.time) span.push_back(*row.time);
        }
    }
    const QString timeTitle = QStringLiteral("時刻");

    QChart* temperatures = newChart(QStringLiteral("気温と地表面温度") + where);
    QCategoryAxis* x1 = timeAxis(temperatures, span, timeTitle);
    QValueAxis* y1 = valueAxis(QStringLiteral("温度(℃)"));
    temperatures->addAxis(x1, Qt::AlignBottom);
    temperatures->addAxis(y1, Qt::AlignLeft);
    Bounds b1;
    addBrokenLine(temperatures, kTa, points(&batch::SeriesRow::Ta), x1, y1, b1);
    addBrokenLine(temperatures, kTs, points(&batch::SeriesRow::Ts), x1, y1, b1);
    b1.fit(y1);
    charts.push_back(temperatures);

    QChart* fluxes = newChart(QStringLiteral("熱収支の各項") + where);
    QCategoryAxis* x2 = timeAxis(fluxes, span, timeTitle);
    QValueAxis* y2 = valueAxis(kFluxTitle);
    fluxes->addAxis(x2, Qt::AlignBottom);
    fluxes->addAxis(y2, Qt::AlignLeft);
    Bounds b2;
    addBrokenLine(fluxes, kRn, points(&batch::SeriesRow::Rn), x2, y2, b2);
    addBrokenLine(fluxes, kH, points(&batch::SeriesRow::H), x2, y2, b2);
    addBrokenLine(fluxes, kLE, points(&batch::SeriesRow::LE), x2, y2, b2);
    addBrokenLine(fluxes, kG, points(&batch::SeriesRow::G), x2, y2, b2);
    b2.fit(y2);
    charts.push_back(fluxes);

    if (!sums.empty()) {
        charts.push_back(dailyChart(sums));
        charts.back()->setTitle(charts.back()->title() + where);
    }
    return charts;
}

QString fixedInputsNote(const QString& heading, const std::vector<NamedValue>& inputs) {
    QStringList parts;
    for (const NamedValue& input : inputs) {
        parts << QStringLiteral("%1=%2").arg(
            QString::fromUtf8(input.name.data(), static_cast<qsizetype>(input.name.size())),
            QString::fromStdString(formatShortest(input.value)));
    }
    return parts.isEmpty() ? QString() : heading + QStringLiteral(": ") + parts.join(u", ");
}

std::optional<FileKind> fileKindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return FileKind::Png;
    if (suffix == QLatin1String("svg")) return FileKind::Svg;
    if (suffix == QLatin1String("pdf")) return FileKind::Pdf;
    return std::nullopt;
}

void saveCharts(std::vector<QChart*> charts, QSize panel, const QString& path,
                const QString& note) {
    const std::optional<FileKind> kind = fileKindOf(path);
    if (!kind) {
        for (QChart* chart : charts) delete chart;
        throw std::invalid_argument("the file name must end in .png, .svg or .pdf");
    }
    QGraphicsScene scene;  // owns the charts from here on
    const int chartsHeight = panel.height() * static_cast<int>(charts.size());
    // The note under the charts, wrapped to their width.
    constexpr int kNoteMargin = 10;
    const QFont noteFont = chartFont(12);
    const QRect noteRect = note.isEmpty()
                               ? QRect()
                               : QFontMetrics(noteFont).boundingRect(
                                     QRect(kNoteMargin, chartsHeight + kNoteMargin / 2,
                                           panel.width() - 2 * kNoteMargin, panel.height()),
                                     Qt::TextWordWrap, note);
    const int noteHeight = note.isEmpty() ? 0 : noteRect.height() + kNoteMargin;
    const QSize whole(panel.width(), chartsHeight + noteHeight);
    for (std::size_t i = 0; i < charts.size(); ++i) {
        scene.addItem(charts[i]);
        charts[i]->setGeometry(QRectF(QPointF(0, panel.height() * static_cast<qreal>(i)), panel));
        charts[i]->layout()->activate();
    }
    const QRectF area(QPointF(0, 0), whole);
    scene.setSceneRect(area);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const auto render = [&](QPaintDevice* device) {
        QPainter painter(device);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(area, Qt::white);
        scene.render(&painter, area, area);
        if (!note.isEmpty()) {
            painter.setFont(noteFont);
            painter.setPen(Qt::black);
            painter.drawText(noteRect, Qt::TextWordWrap, note);
        }
    };
    switch (*kind) {
        case FileKind::Png: {
            QImage image(whole, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            render(&image);
            image.save(&buffer, "PNG");
            break;
        }
        case FileKind::Svg: {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(whole);
            svg.setViewBox(area);
            svg.setTitle(QStringLiteral("Valdenta"));
            render(&svg);
            break;
        }
        case FileKind::Pdf: {
            QPdfWriter pdf(&buffer);
            pdf.setResolution(96);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf.setPageSize(QPageSize(QSizeF(whole) * 72.0 / 96.0, QPageSize::Point));
            pdf.setCreator(QStringLiteral("Valdenta"));
            render(&pdf);
            break;
        }
    }
    buffer.close();
    const QByteArray& bytes = buffer.data();
    replaceFileContents(QFile::encodeName(path).toStdString(),
                        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        valdenta::FileKind::RegularFile);
}

void saveSweepChart(const batch::Sweep& sweep, const QString& path,
                    const SweepChartOptions& options, const QString& note) {
    saveCharts({makeSweepChart(sweep, options)}, kPanelSize, path, note);
}

void saveSeriesCharts(const std::vector<batch::SeriesRow>& rows,
                      const std::vector<batch::DailySum>& sums, const QString& path,
                      const QString& note) {
    saveCharts(makeSeriesCharts(rows, sums), kSeriesPanelSize, path, note);
}

}  // namespace valdenta::charts
