/*
 * Runs the sensitivity window, which sweeps one input over the from, to and step fields while the
 * other inputs come from a copy of the calculator's state. draw() checks the fields and starts a
 * QThread that runs runSweep. The thread's finished signal brings the result to workerEnded on the
 * GUI thread, which keeps it in sweep_ and charts it. The two threads share only two atomics:
 * pointsDone_, which a timer copies into the progress bar, and cancel_. worker_ is non-null from
 * draw until workerEnded, and setIdle sets the buttons from it and from drawn_.
 */
#include "sweepdialog.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <string_view>

#include "analyses/sweep_texts.h"
#include "calculator/display.h"
#include "calculator/input_text.h"
#include "chartfiles.h"
#include "charts/charts.h"
#include "errordisplay.h"
#include "fileio/file_error.h"
#include "fileio/replacing_writer.h"

namespace {

QString number(double v) { return QString::fromStdString(valdenta::formatShortest(v)); }

// Converts the library's UTF-8 messages to QString; passing the size means the view need not end
// with a NUL.
QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SweepDialog::SweepDialog(const valdenta::Calculator& calc, QWidget* parent)
    : QDialog(parent), calc_(calc) {
    setObjectName(QStringLiteral("SweepDialog"));
    setWindowTitle(QStringLiteral("感度分析"));
    setModal(false);

    input_ = new QComboBox(this);
    // The combo rows follow kInputFields in order, so a row index is used directly as an index
    // into kInputFields by the index handler and by draw.
    for (const valdenta::InputField& field : valdenta::kInputFields)
        input_->addItem(valdenta::charts::inputTitle(field));
    from_ = new QLineEdit(this);
    to_ = new QLineEdit(this);
    step_ = new QLineEdit(this);
    drawButton_ = new QPushButton(QStringLiteral("描画(&D)"), this);
    drawButton_->setObjectName(QStringLiteral("drawButton"));
    drawButton_->setDefault(true);  // Return in a field draws

    auto* range = new QHBoxLayout;
    // Each label becomes the buddy of its field, so the label's &-marked mnemonic moves focus to
    // that field; the field takes the spare width.
    const auto addField = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        range->addWidget(label);
        range->addWidget(field, 1);
    };
    addField(QStringLiteral("変える入力(&V):"), input_);
    addField(QStringLiteral("開始(&F):"), from_);
    addField(QStringLiteral("終了(&N):"), to_);
    addField(QStringLiteral("刻み(&P):"), step_);
    range->addWidget(drawButton_);

    auto* note = new QLabel(QStringLiteral("ほかの入力は計算画面の現在の値を使います。"), this);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    progress_->setFormat(QStringLiteral("%v / %m 点"));
    // A 0..1 range before the first draw avoids the busy animation that Qt shows for a 0..0 range.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    cancelButton_ = new QPushButton(QStringLiteral("中止(&C)"), this);
    cancelButton_->setEnabled(false);
    auto* running = new QHBoxLayout;
    running->addWidget(note);
    running->addWidget(progress_, 1);
    running->addWidget(cancelButton_);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    view_ = new QChartView(this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(640, 360);
    view_->setFocusPolicy(Qt::NoFocus);

    evaporation_ = new QCheckBox(QStringLiteral("蒸発量(mm/日)も描く(&E)"), this);
    evaporation_->setObjectName(QStringLiteral("evaporation"));
    saveChart_ = new QPushButton(QStringLiteral("図を保存(&I)..."), this);
    savePoints_ = new QPushButton(QStringLiteral("点をCSVで保存(&S)..."), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    saveChart_->setEnabled(false);
    savePoints_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(evaporation_);
    buttons->addWidget(saveChart_);
    buttons->addWidget(savePoints_);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addLayout(running);
    layout->addWidget(view_, 1);
    layout->addWidget(summary_);
    layout->addLayout(buttons);

    // The choosers are set here, after the widgets exist, so saveChart and savePoints always have
    // one to call.
    chooseChartFile = [this] { return askChartFile(this); };
    choosePointsFile = [this] { return askCsvFile(this, QStringLiteral("点をCSVで保存")); };
    // Choosing another input resets from, to and step to that input's usual range and discards
    // whatever was typed.
    connect(input_, &QComboBox::currentIndexChanged, this, [this](int index) {
        chooseInput(valdenta::kInputFields[static_cast<std::size_t>(index)]);
    });
    connect(drawButton_, &QPushButton::clicked, this, &SweepDialog::draw);
    connect(cancelButton_, &QPushButton::clicked, this, &SweepDialog::cancel);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    // The timer polls the atomic counter instead of the worker signalling each point, so the bar
    // updates at most 20 times a second however fast the points come.
    connect(progressTimer_, &QTimer::timeout, this,
            [this] { progress_->setValue(static_cast<int>(pointsDone_.load())); });
    // Toggling evaporation only redraws from the stored sweep_ and never recomputes; before the
    // first finished sweep it does nothing.
    connect(evaporation_, &QCheckBox::toggled, this, [this] {
        if (drawn_) showChart();
    });
    connect(saveChart_, &QPushButton::clicked, this, &SweepDialog::saveChart);
    connect(savePoints_, &QPushButton::clicked, this, &SweepDialog::savePoints);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    // Changing the index from its initial 0 fires currentIndexChanged, so this call is what fills
    // the three fields through chooseInput.
    input_->setCurrentIndex(2);  // wind speed, the usual first question
    resize(820, 560);
}

SweepDialog::~SweepDialog() {
    // The thread lambda captures this and writes pointsDone_ and cancel_, so the destructor asks
    // it to stop and blocks until runSweep returns.
    if (worker_) {
        cancel_ = true;
        worker_->wait();
    }
}

void SweepDialog::setIdle(bool idle) {
    drawButton_->setEnabled(idle);
    cancelButton_->setEnabled(!idle);
    // Saving needs both no running worker and a finished sweep on show; during a run, sweep_ may
    // still hold the previous result while its chart is already gone.
    saveChart_->setEnabled(idle && drawn_);
    savePoints_->setEnabled(idle && drawn_);
}

// This only sets the flag that runSweep receives. workerEnded drops the result whenever the flag
// is set, and the next draw clears it.
void SweepDialog::cancel() { cancel_ = true; }

void SweepDialog::chooseInput(const valdenta::InputField& field) {
    const auto index = static_cast<int>(valdenta::slotOf(field.id));
    if (input_->currentIndex() != index) input_->setCurrentIndex(index);  // comes back here
    const valdenta::batch::SweepRange range = valdenta::batch::defaultSweepRange(field);
    from_->setText(number(range.from));
    to_->setText(number(range.to));
    step_->setText(number(range.step));
}

bool SweepDialog::draw() {
    // Only one run can exist at a time, because there is one worker pointer and one set of shared
    // atomics.
    if (worker_) return false;
    const valdenta::InputField& field =
        valdenta::kInputFields[static_cast<std::size_t>(input_->currentIndex())];
    // All three fields must read as numbers before any range check; a single failure shows
    // kSweepNeedsNumbers.
    const auto read = [](const QLineEdit* edit) {
        return valdenta::wholeNumber(edit->text().toStdString());
    };
    const std::optional<double> from = read(from_), to = read(to_), step = read(step_);
    if (!from || !to || !step) {
        summary_->setText(utf8(valdenta::batch::kSweepNeedsNumbers));
        return false;
    }
    const valdenta::batch::SweepRange range{&field, *from, *to, *step};
    // Range faults are reported first, so a point count is only taken of a range that
    // sweepRangeFault accepts.
    if (const auto fault = valdenta::batch::sweepRangeFault(range)) {
        summary_->setText(utf8(valdenta::batch::sweepRangeMessage(*fault, field, kMaxPoints)));
        return false;
    }

    // For example, from 0 to 100 in steps of 0.001 gives about 100000 points, more than kMaxPoints
    // of 10000, so it is refused before any thread starts.
    if (const std::size_t count = valdenta::batch::sweepPointCount(range); count > kMaxPoints) {
        summary_->setText(utf8(valdenta::batch::tooManySweepPointsMessage(count, kMaxPoints)));
        return false;
    }

    // The copy is captured by value in the worker lambda, so later edits in the calculator do not
    // reach a running sweep.
    const valdenta::CalcState inputs = calc_.state();  // a copy: the calculator is not touched
    // The last chart goes: it would stand for a range the fields no longer hold.
    QChart* old = view_->chart();
    view_->setChart(new QChart);
    // setChart hands ownership of the previous chart back to the caller, so the old chart is
    // deleted only after the view holds the new one.
    delete old;
    drawn_ = false;
    // The counter and the cancel flag are reset before the thread starts, so the timer's first
    // reads and the worker's first check belong to this run.
    pointsDone_ = 0;
    cancel_ = false;
    // The cast fits in an int because the count was just bounded by kMaxPoints.
    progress_->setRange(0, static_cast<int>(valdenta::batch::sweepPointCount(range)));
    progress_->setValue(0);
    summary_->setText(QStringLiteral("計算しています..."));
    // Both lambdas hold the shared result, so it outlives the thread function and reaches the
    // handler without the worker touching dialog members.
    auto computed = std::make_shared<valdenta::batch::Sweep>();
    worker_ = QThread::create([this, inputs, range, computed] {
        *computed = valdenta::batch::runSweep(inputs, range, &pointsDone_, &cancel_);
    });
    // finished is emitted from the worker thread; with this as the context, the handler is queued
    // onto the dialog's thread.
    connect(worker_, &QThread::finished, this,
            [this, computed] { workerEnded(std::move(*computed)); });
    setIdle(false);
    progressTimer_->start();
    worker_->start();
    return true;
}

void SweepDialog::workerEnded(valdenta::batch::Sweep computed) {
    // finished can arrive just before the thread function returns, so wait() makes sure the thread
    // has ended before it is deleted.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    progressTimer_->stop();
    // The bar shows the points actually done, which after a cancel can be fewer than its maximum.
    progress_->setValue(static_cast<int>(pointsDone_.load()));
    // A cancel asked for even after the last point still drops the result; drawn_ stays false from
    // draw, so the save buttons stay off.
    if (cancel_) {
        summary_->setText(QStringLiteral("中止しました。"));
    } else {
        sweep_ = std::move(computed);
        showChart();
        summary_->setText(utf8(valdenta::batch::sweepSummary(sweep_)));
        // drawn_ is set before setIdle below reads it to enable the saves.
        drawn_ = true;
    }
    setIdle(true);
    emit finished();
}

QString SweepDialog::summary() const { return summary_->text(); }

void SweepDialog::showChart() {
    // The previous chart is freed after the swap, as in draw.
    QChart* old = view_->chart();
    view_->setChart(valdenta::charts::makeSweepChart(sweep_, {evaporation_->isChecked()}));
    delete old;
}

QString SweepDialog::fixedInputsNote() const {
    std::vector<valdenta::charts::NamedValue> inputs;
    // An empty sweep skips the loop and gives a note with no inputs.
    if (!sweep_.points.empty()) {
        // Every point holds the inputs it was computed from.
        for (const valdenta::InputValue& input : valdenta::kInputValues) {
            // The swept input is left out by name, because its value differs from point to point.
            if (input.name != sweep_.field->name)
                inputs.push_back({input.name, sweep_.points.front().state.*input.state});
        }
    }
    return valdenta::charts::fixedInputsNote(QStringLiteral("ほかの入力"), inputs);
}

void SweepDialog::saveChart() {
    const std::optional<QString> path = chooseChartFile();
    if (!path) return;
    // saveChartFile receives the writing as a callback, and the chart written to the file is
    // rebuilt from sweep_ rather than taken from the view.
    saveChartFile(this, *path, [this](const QString& file) {
        valdenta::charts::saveSweepChart(sweep_, file, {evaporation_->isChecked()},
                                         fixedInputsNote());
    });
}

void SweepDialog::savePoints() {
    const std::optional<QString> path = choosePointsFile();
    if (!path) return;
    try {
        // QFile::encodeName gives the path in the local file-name encoding; any exception from
        // writing is shown, and the dialog stays open.
        valdenta::replaceFileContents(QFile::encodeName(*path).toStdString(),
                                      valdenta::batch::sweepCsv(sweep_),
                                      valdenta::FileKind::RegularFile);
    } catch (const std::exception& e) {
        showErrorMessage(this, e.what());
    }
}

void SweepDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // After a cancelled first run drawn_ is still false, so the next showing starts the range
    // again.
    if (!drawn_ && !worker_) draw();  // the first opening shows the usual range at once
}

void SweepDialog::closeEvent(QCloseEvent* event) {
    // The running worker is not waited for here; its result still arrives through workerEnded and
    // is dropped there.
    cancel();  // a closed dialog computes nothing more
    QDialog::closeEvent(event);
}
