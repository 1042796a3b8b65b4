#pragma once
// Charts of a sweep and of a time series with Qt Charts, for the window's
// dialogs and for files (PNG, SVG, PDF) drawn without a display.
//
// Lines differ in dash pattern as well as colour, and bars in fill pattern,
// so that a chart printed in black and white still tells them apart.

#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyses/series.h"
#include "analyses/sweep.h"

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace valdenta::charts {

/// The axis title of an input: the window's label with its unit.
QString inputTitle(const InputField& field);

/// Columns of a chart's plot area that a line is reduced to: its lowest and
/// highest point in each, whatever its length.
inline constexpr int kChartColumns = 1000;

/// What a sweep chart shows beside Ts, H, LE and Rn.
struct SweepChartOptions {
    bool evaporation = false;  ///< Evap in mm/day on a third axis
};

/// Ts on the left axis, H, LE and Rn on the right, against the swept input;
/// a failed point leaves a gap in every line.
QChart* makeSweepChart(const batch::Sweep& sweep, const SweepChartOptions& options = {});

/// The course of Ta and Ts; of Rn, H, LE and G; and the daily sums of H, LE
/// and G as stacked bars with the day's evaporation (and ET0 where the rows
/// have it) in mm on a second axis (left out when there are none), of the first row's
/// station (named in the titles).  Rows without a time or that failed are gaps.
std::vector<QChart*> makeSeriesCharts(const std::vector<batch::SeriesRow>& rows);
/// The same for the rows of one station and their daily sums, as a
/// batch::SeriesRun keeps them.
std::vector<QChart*> makeSeriesCharts(const std::vector<batch::SeriesRow>& stationRows,
                                      const std::vector<batch::DailySum>& sums);

enum class FileKind { Png, Svg, Pdf };

/// The kind of file that `path`'s extension names (.png, .svg, .pdf, any case).
std::optional<FileKind> fileKindOf(const QString& path);

/// Size of a saved chart panel, in pixels (PDF: at 96 per inch).
inline constexpr QSize kPanelSize{960, 540};
inline constexpr QSize kSeriesPanelSize{960, 380};

/// An input's name and the value it has.
struct NamedValue {
    std::string_view name;
    double value;
};

/// "heading: Ta=20, Rh=60, ...": the inputs that a chart's lines share, to
/// write under a saved chart; empty without inputs.
QString fixedInputsNote(const QString& heading, const std::vector<NamedValue>& inputs);

/// Draws `charts` one under the other, each `panel` in size, with `note`
/// (if any) under them, and makes that picture the whole contents of `path`
/// in the kind its extension names.  The charts are used up.  Throws
/// FileError, and std::invalid_argument for an extension that names no kind.
void saveCharts(std::vector<QChart*> charts, QSize panel, const QString& path,
                const QString& note = {});

/// The sweep chart and the time series charts as files.
void saveSweepChart(const batch::Sweep& sweep, const QString& path,
                    const SweepChartOptions& options = {}, const QString& note = {});
void saveSeriesCharts(const std::vector<batch::SeriesRow>& stationRows,
                      const std::vector<batch::DailySum>& sums, const QString& path,
                      const QString& note = {});

}  // namespace valdenta::charts
