#include "charts/charts.h"

#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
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
#include <limits>
#include <stdexcept>

#include "analyses/sweep_texts.h"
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
    return axis;
}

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
    void fit(QValueAxis* axis) const {
        if (low > high) {
            axis->setRange(0, 1);
        } else if (low == high) {
            axis->setRange(low - 1, high + 1);
        } else {
            axis->setRange(low, high);
        }
        axis->applyNiceNumbers();
    }
};

/// Points per line beyond which a run is thinned for drawing.
constexpr qsizetype kMaxLinePoints = 2000;

/// A long run thinned to the lowest and the highest point (in their order) of
/// each of kMaxLinePoints / 2 equal slices of x: the line looks the same at
/// any width below that many pixels, and costs a fraction to draw.
QList<QPointF> thinned(const QList<QPointF>& run) {
    if (run.size() <= kMaxLinePoints) return run;
    const qsizetype slices = kMaxLinePoints / 2;
    const qreal first = run.front().x();
    const qreal width = run.back().x() - first;
    QList<QPointF> out;
    out.reserve(kMaxLinePoints + 2);
    qsizetype i = 0;
    for (qsizetype slice = 0; slice < slices && i < run.size(); ++slice) {
        const qreal end =
            first + width * static_cast<qreal>(slice + 1) / static_cast<qreal>(slices);
        qsizetype low = i, high = i;
        for (; i < run.size() && (run[i].x() <= end || slice + 1 == slices); ++i) {
            if (run[i].y() < run[low].y()) low = i;
            if (run[i].y() > run[high].y()) high = i;
        }
        out.append(run[std::min(low, high)]);
        if (low != high) out.append(run[std::max(low, high)]);
    }
    return out;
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
    std::size_t i = 0;
    while (i < points.size() || first) {
        QList<QPointF> run;
        while (i < points.size() && !points[i]) ++i;
        while (i < points.size() && points[i]) run.append(*points[i++]);
        if (run.isEmpty() && !first) break;
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf8(style.name));
        series->setPen(pen);
        series->replace(thinned(run));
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

QDateTimeAxis* timeAxis(const std::vector<batch::SeriesRow>& rows) {
    auto* axis = new QDateTimeAxis;
    styleAxis(axis, QStringLiteral("時刻"));
    std::int64_t first = 0, last = 0;
    bool any = false;
    for (const batch::SeriesRow& row : rows) {
        if (!row.time) continue;
        first = any ? std::min(first, *row.time) : *row.time;
        last = any ? std::max(last, *row.time) : *row.time;
        any = true;
    }
    // Ticks a whole number of hours or days apart, at most eight intervals,
    // from the first time rounded down to that step.
    constexpr std::int64_t kHour = 3600;
    constexpr std::int64_t kDay = batch::kSecondsPerDay;
    static constexpr std::int64_t kSteps[] = {kHour,      2 * kHour, 3 * kHour, 6 * kHour,
                                              12 * kHour, kDay,      2 * kDay,  7 * kDay,
                                              14 * kDay,  30 * kDay, 61 * kDay, 91 * kDay};
    const std::int64_t span = std::max<std::int64_t>(last - first, 1);
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t candidate : kSteps) {
        if (span <= 8 * candidate) {
            step = candidate;
            break;
        }
    }
    // From the first time rounded down to the hour step within its day, or
    // to its day for steps of days.
    const std::int64_t unit = step < kDay ? step : kDay;
    const std::int64_t start = first - ((first % unit) + unit) % unit;
    const std::int64_t intervals = (last - start + step - 1) / step;
    const std::int64_t end = start + std::max<std::int64_t>(intervals, 1) * step;
    axis->setFormat(step < kDay ? QStringLiteral("M/d HH:mm") : QStringLiteral("yyyy/M/d"));
    axis->setTickCount(static_cast<int>((end - start) / step) + 1);
    if (any)
        axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(axisTime(start))),
                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(axisTime(end))));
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
/// have it, in mm on an axis of their own at the right.
void addDailyWater(QChart* chart, const std::vector<batch::DailySum>& sums, QAbstractAxis* x) {
    QValueAxis* mm = valueAxis(QStringLiteral("日蒸発量(mm)"));
    chart->addAxis(mm, Qt::AlignRight);
    std::vector<std::optional<QPointF>> evap(sums.size());
    std::vector<std::optional<QPointF>> et0(sums.size());
    bool anyEt0 = false;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const auto at = static_cast<qreal>(i);
        evap[i] = QPointF(at, sums[i].evap);
        if (sums[i].et0) et0[i] = QPointF(at, *sums[i].et0);
        anyEt0 = anyEt0 || sums[i].et0.has_value();
    }
    Bounds bounds;
    bounds.add(0.0);
    addBrokenLine(chart, kEvap, evap, x, mm, bounds);
    if (anyEt0) addBrokenLine(chart, kEt0, et0, x, mm, bounds);
    bounds.fit(mm);
}

QChart* dailyChart(const std::vector<batch::DailySum>& sums) {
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
    bounds.fit(y);
    addDailyWater(chart, sums, x);
    return chart;
}

}  // namespace

QString inputTitle(const InputField& field) {
    const std::string_view label = batch::inputLabel(field);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QChart* makeSweepChart(const batch::Sweep& sweep) {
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
    if (!sweep.points.empty() && sweep.points.front().x < sweep.points.back().x)
        x->setRange(sweep.points.front().x, sweep.points.back().x);
    temperatures.fit(temperature);
    fluxes.fit(flux);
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

    QChart* temperatures = newChart(QStringLiteral("気温と地表面温度") + where);
    QDateTimeAxis* x1 = timeAxis(rows);
    QValueAxis* y1 = valueAxis(QStringLiteral("温度(℃)"));
    temperatures->addAxis(x1, Qt::AlignBottom);
    temperatures->addAxis(y1, Qt::AlignLeft);
    Bounds b1;
    addBrokenLine(temperatures, kTa, points(&batch::SeriesRow::Ta), x1, y1, b1);
    addBrokenLine(temperatures, kTs, points(&batch::SeriesRow::Ts), x1, y1, b1);
    b1.fit(y1);
    charts.push_back(temperatures);

    QChart* fluxes = newChart(QStringLiteral("熱収支の各項") + where);
    QDateTimeAxis* x2 = timeAxis(rows);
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

std::optional<ChartFormat> chartFormatOf(const QString& path) {
    return valdenta::chartFormatOf(QFile::encodeName(path).toStdString());
}

void saveCharts(std::vector<QChart*> charts, QSize panel, const QString& path) {
    const std::optional<ChartFormat> kind = chartFormatOf(path);
    if (!kind) {
        for (QChart* chart : charts) delete chart;
        throw std::invalid_argument("the file name must end in .png, .svg or .pdf");
    }
    QGraphicsScene scene;  // owns the charts from here on
    const QSize whole(panel.width(), panel.height() * static_cast<int>(charts.size()));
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
    };
    switch (*kind) {
        case ChartFormat::Png: {
            QImage image(whole, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            render(&image);
            image.save(&buffer, "PNG");
            break;
        }
        case ChartFormat::Svg: {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(whole);
            svg.setViewBox(area);
            svg.setTitle(QStringLiteral("Valdenta"));
            render(&svg);
            break;
        }
        case ChartFormat::Pdf: {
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

void saveSweepChart(const batch::Sweep& sweep, const QString& path) {
    saveCharts({makeSweepChart(sweep)}, kPanelSize, path);
}

void saveSeriesCharts(const std::vector<batch::SeriesRow>& rows, const QString& path) {
    saveCharts(makeSeriesCharts(rows), kSeriesPanelSize, path);
}

void saveSeriesCharts(const std::vector<batch::SeriesRow>& rows,
                      const std::vector<batch::DailySum>& sums, const QString& path) {
    saveCharts(makeSeriesCharts(rows, sums), kSeriesPanelSize, path);
}

}  // namespace valdenta::charts
