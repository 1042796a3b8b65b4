#pragma once
// 感度分析: Ts, H, LE and Rn against one input over a range, the other nine
// taken from the calculator's current inputs, computed in a worker thread.
// Modeless: the calculator stays usable, and drawing never changes its state,
// memory slot or fields.

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "analyses/sweep.h"
#include "calculator/calculator.h"

class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

class SweepDialog : public QDialog {
    Q_OBJECT

public:
    SweepDialog(const valdenta::Calculator& calc, QWidget* parent);
    ~SweepDialog() override;

    /// Most points the window computes: more would not show on a chart, and
    /// a point whose search does not converge takes milliseconds.
    static constexpr std::size_t kMaxPoints = 10000;

    /// Chooses the swept input and puts its usual range into the fields.
    void chooseInput(const valdenta::InputField& field);
    /// Starts computing the range of the fields from the current inputs in
    /// the worker thread, which draws it when done; false, with the reason
    /// shown, when the fields hold no range or one of too many points.
    bool draw();
    /// Whether the worker is computing.
    bool running() const noexcept { return worker_ != nullptr; }
    /// Asks the worker to stop; the points computed so far are dropped.
    void cancel();

    const valdenta::batch::Sweep& sweep() const noexcept { return sweep_; }
    /// What the dialog says under the chart.
    QString summary() const;
    QChartView* chartView() const noexcept { return view_; }
    /// Whether the chart shows the evaporation in mm/day as well.
    QCheckBox* evaporationBox() const noexcept { return evaporation_; }

    /// Ask for the file to save the chart or the points in; nullopt when
    /// cancelled.  Tests replace them.
    std::function<std::optional<QString>()> chooseChartFile;
    std::function<std::optional<QString>()> choosePointsFile;

    void saveChart();
    void savePoints();

signals:
    /// The worker has ended: computed every point, or was cancelled.
    void finished();

private:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void workerEnded(valdenta::batch::Sweep computed);
    void setIdle(bool idle);
    void showChart();
    /// The inputs that every point shares, for under a saved chart.
    QString fixedInputsNote() const;

    const valdenta::Calculator& calc_;
    valdenta::batch::Sweep sweep_;
    QComboBox* input_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* step_ = nullptr;
    QLabel* summary_ = nullptr;
    QChartView* view_ = nullptr;
    QCheckBox* evaporation_ = nullptr;
    QPushButton* drawButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    QPushButton* saveChart_ = nullptr;
    QPushButton* savePoints_ = nullptr;
    QThread* worker_ = nullptr;
    std::atomic<std::size_t> pointsDone_{0};
    std::atomic<bool> cancel_{false};
    bool drawn_ = false;
};
