#pragma once
// 時系列: the rows of a batch CSV computed as `valdenta-cli batch` computes
// them, read and computed piece by piece in a worker thread, and drawn over
// time with the daily sums.  Inputs without a column take the calculator's
// current inputs.  Modeless: the calculator stays usable, and nothing here
// changes its state, memory slot or fields.

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "analyses/series.h"
#include "calculator/calculator.h"
#include "fileio/input_file.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QThread;
class QTimer;

class SeriesDialog : public QDialog {
    Q_OBJECT

public:
    SeriesDialog(const valdenta::Calculator& calc, QWidget* parent);
    ~SeriesDialog() override;

    /// Reads the header of `path` and starts reading and computing the rows in
    /// the worker thread; false, with the reason shown, when the file is not a
    /// regular file or its header is not that of a batch CSV.  The previous
    /// result is gone either way.  The charts show `station`, or the first.
    bool openFile(const QString& path, const QString& station = {});
    /// Whether the worker is computing.
    bool running() const noexcept { return worker_ != nullptr; }
    /// Asks the worker to stop; the rows computed so far are dropped.
    void cancel();

    /// The finished run, or nullptr (none yet, cancelled, running).
    const valdenta::batch::SeriesRun* result() const noexcept {
        return done_ ? run_.get() : nullptr;
    }
    QString status() const;
    QString fileText() const;
    QTabWidget* tabs() const noexcept { return tabs_; }
    /// The settings for a download's missing inputs: 緯度, 経度, 標高, the
    /// sunshine estimates, the ground flux model and the quality.
    QGroupBox* estimateSettings() const noexcept { return estimates_; }
    QTableWidget* failedTable() const noexcept { return failed_; }
    /// What the chart area says before a file is computed.
    QLabel* chartHint() const noexcept { return hint_; }
    /// The station chooser, shown when the rows name several stations.
    QComboBox* stationChooser() const noexcept { return station_; }

    /// Ask for the file to open and to save in; nullopt when cancelled.
    /// Tests replace them.
    std::function<std::optional<QString>()> chooseInputFile;
    std::function<std::optional<QString>()> chooseChartFile;
    std::function<std::optional<QString>()> chooseResultFile;

    void saveChart();
    void saveResults();

signals:
    /// The worker has ended: computed every row, or was cancelled.
    void finished();

private:
    void closeEvent(QCloseEvent* event) override;
    void workerEnded(bool completed, const QString& error);
    void forgetResult();
    void showProgress();
    void showResult();
    void showStations();
    /// The station of the finished run's charts.
    QString chartedStation() const;
    void setIdle(bool idle);
    QGroupBox* makeEstimateSettings();
    /// The download options of the settings, or why they cannot be used.
    std::optional<valdenta::batch::JmaOptions> downloadOptions(QString& problem) const;

    const valdenta::Calculator& calc_;
    std::unique_ptr<valdenta::InputFile> input_;  ///< read by run_
    std::unique_ptr<valdenta::batch::SeriesRun> run_;
    std::optional<std::uint64_t> fileSize_;
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<bool> cancel_{false};
    QThread* worker_ = nullptr;
    bool done_ = false;
    QString fileName_;
    QString filledText_;  ///< the inputs that take the window's values, for the file label
    QString filledNote_;  ///< the same, for under a saved chart

    QPushButton* open_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveChart_ = nullptr;
    QPushButton* saveResults_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* stationLabel_ = nullptr;
    QComboBox* station_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* hint_ = nullptr;
    QTableWidget* failed_ = nullptr;
    QGroupBox* estimates_ = nullptr;
    QLineEdit* latitude_ = nullptr;
    QLineEdit* longitude_ = nullptr;
    QLineEdit* elevation_ = nullptr;
    QCheckBox* sdFromSunshine_ = nullptr;
    QCheckBox* ldFromSunshine_ = nullptr;
    QComboBox* groundModel_ = nullptr;
    QComboBox* quality_ = nullptr;
};
