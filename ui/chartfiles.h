#pragma once
// The save dialogs of the chart dialogs.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

/// A save dialog for a chart: PNG, SVG or PDF, chosen by the filter or by the
/// typed extension, opened in the folder of the last chart saved in this
/// session.  nullopt when cancelled.
std::optional<QString> askChartFile(QWidget* parent);

/// A save dialog for a CSV file.  nullopt when cancelled.
std::optional<QString> askCsvFile(QWidget* parent, const QString& title);

/// Saves a chart into `path` with `draw` when its extension names a format
/// the charts can be saved in; a wrong extension or a failure is shown over
/// `parent`.
void saveChartFile(QWidget* parent, const QString& path,
                   const std::function<void(const QString&)>& draw);
