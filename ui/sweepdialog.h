#pragma once
// 感度分析: Ts, H, LE and Rn against one input over a range, the other nine
// taken from the calculator's current inputs.  Modeless: the calculator stays
// usable, and drawing never changes its state, memory slot or fields.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "batch/sweep.h"
#include "calculator/calculator.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SweepDialog : public QDialog {
    Q_OBJECT

public:
    SweepDialog(const valdenta::Calculator& calc, QWidget* parent);

    /// Chooses the swept input and puts its usual range into the fields.
    void chooseInput(const valdenta::InputField& field);
    /// Computes the range of the fields from the current inputs and draws it;
    /// false, with the reason shown, when the fields hold no range.
    bool draw();

    const valdenta::batch::Sweep& sweep() const noexcept { return sweep_; }
    QString summary() const;
    QChartView* chartView() const noexcept { return view_; }

    /// Ask for the file to save the chart or the points in; nullopt when
    /// cancelled.  Tests replace them.
    std::function<std::optional<QString>()> chooseChartFile;
    std::function<std::optional<QString>()> choosePointsFile;

    void saveChart();
    void savePoints();

private:
    void showEvent(QShowEvent* event) override;

    const valdenta::Calculator& calc_;
    valdenta::batch::Sweep sweep_;
    QComboBox* input_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* step_ = nullptr;
    QLabel* summary_ = nullptr;
    QChartView* view_ = nullptr;
    QPushButton* saveChart_ = nullptr;
    QPushButton* savePoints_ = nullptr;
    bool drawn_ = false;
};
