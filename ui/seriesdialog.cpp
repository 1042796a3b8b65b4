#include "seriesdialog.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "batch/csv_read.h"
#include "calculator/display.h"
#include "chartfiles.h"
#include "charts/charts.h"
#include "errordisplay.h"
#include "resultfile/file_error.h"
#include "resultfile/replacing_writer.h"

namespace {

std::optional<QString> askInputFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("時系列のCSVを開く"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("CSVファイル (*.csv)"));
    dialog.setDirectory(QStringLiteral("."));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

const char* const kChartTabs[] = {"気温と地表面温度(&T)", "熱収支(&B)", "日積算(&D)"};

}  // namespace

SeriesDialog::SeriesDialog(const valdenta::Calculator& calc, QWidget* parent)
    : QDialog(parent), calc_(calc) {
    setObjectName(QStringLiteral("SeriesDialog"));
    setWindowTitle(QStringLiteral("時系列"));
    setModal(false);

    open_ = new QPushButton(QStringLiteral("開く(&O)..."), this);
    file_ = new QLabel(QStringLiteral("batch と同じ CSV (見出し行に Ta, Rh, U, P, Albedo, Ch, "
                                      "Beta, Sd, Ld, G の列と time 列) を開いてください。"),
                       this);
    file_->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(open_);
    top->addWidget(file_, 1);

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    progress_->setFormat(QStringLiteral("%p%"));
    progress_->setValue(0);
    cancelButton_ = new QPushButton(QStringLiteral("中止(&C)"), this);
    cancelButton_->setEnabled(false);
    auto* running = new QHBoxLayout;
    running->addWidget(progress_, 1);
    running->addWidget(cancelButton_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    tabs_ = new QTabWidget(this);
    tabs_->setMinimumSize(720, 400);
    failed_ = new QTableWidget(0, 3, this);
    failed_->setHorizontalHeaderLabels(
        {QStringLiteral("データ行"), QStringLiteral("時刻"), QStringLiteral("状態")});
    failed_->horizontalHeader()->setStretchLastSection(true);
    failed_->verticalHeader()->setVisible(false);
    failed_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failed_->hide();  // shown only as the tab of a result, never loose over the buttons

    saveResults_ = new QPushButton(QStringLiteral("結果をCSVで保存(&R)..."), this);
    saveChart_ = new QPushButton(QStringLiteral("図を保存(&I)..."), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveResults_);
    buttons->addWidget(saveChart_);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(running);
    layout->addWidget(status_);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    connect(progressTimer_, &QTimer::timeout, this, &SeriesDialog::showProgress);

    chooseInputFile = [this] { return askInputFile(this); };
    chooseChartFile = [this] { return askChartFile(this); };
    chooseResultFile = [this] { return askCsvFile(this, QStringLiteral("結果をCSVで保存")); };
    connect(open_, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> path = chooseInputFile()) openFile(*path);
    });
    connect(cancelButton_, &QPushButton::clicked, this, &SeriesDialog::cancel);
    connect(saveChart_, &QPushButton::clicked, this, &SeriesDialog::saveChart);
    connect(saveResults_, &QPushButton::clicked, this, &SeriesDialog::saveResults);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    setIdle(true);
    resize(900, 640);
}

SeriesDialog::~SeriesDialog() {
    if (worker_) {
        cancel_ = true;
        worker_->wait();
    }
}

void SeriesDialog::setIdle(bool idle) {
    open_->setEnabled(idle);
    cancelButton_->setEnabled(!idle);
    saveChart_->setEnabled(idle && done_);
    saveResults_->setEnabled(idle && done_);
}

void SeriesDialog::forgetResult() {
    done_ = false;
    run_.reset();
    input_.reset();
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        if (page == failed_) {
            failed_->hide();
        } else {
            delete page;
        }
    }
    failed_->setRowCount(0);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    setIdle(true);
}

bool SeriesDialog::openFile(const QString& path) {
    if (worker_) return false;
    forgetResult();  // an old chart never stays under a new file's name
    fileName_ = path;
    file_->setToolTip(path);
    file_->setText(QFileInfo(path).fileName());
    valdenta::batch::InputFill fill;
    copyInputs(calc_.state(), fill.values);  // the inputs as they stand now
    fill.given.fill(true);
    try {
        input_ = std::make_unique<valdenta::InputFile>(QFile::encodeName(path).toStdString(),
                                                       valdenta::FileKind::RegularFile);
        valdenta::InputFile* input = input_.get();
        run_ = std::make_unique<valdenta::batch::SeriesRun>(
            [input](char* buffer, std::size_t size) { return input->read(buffer, size); }, fill);
    } catch (const valdenta::FileError& e) {
        forgetResult();
        status_->setText(QString::fromStdString(e.what()));
        return false;
    } catch (const std::exception& e) {
        forgetResult();
        status_->setText(
            QStringLiteral("%1 は batch の CSV としても気象庁のダウンロードとしても読めません: %2")
                .arg(path, QString::fromStdString(e.what())));
        return false;
    }

    QStringList filled;
    for (const std::string_view name : run_->filledInputs()) {
        const valdenta::InputField& field = *valdenta::inputFieldNamed(name);
        const auto index = static_cast<std::size_t>(&field - valdenta::kInputFields.data());
        filled << QStringLiteral("%1=%2").arg(
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
            QString::fromStdString(
                valdenta::formatShortest(fill.values.*valdenta::kInputValues[index].memory)));
    }
    filledText_ = filled.isEmpty() ? QString()
                                   : QStringLiteral("\n列のない入力は計算画面の現在の値: ") +
                                         filled.join(QStringLiteral(", "));
    file_->setText(QFileInfo(path).fileName() + filledText_);

    fileSize_ = input_->size();
    bytesRead_ = 0;
    cancel_ = false;
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    status_->setText(QStringLiteral("読み込んで計算しています..."));
    valdenta::batch::SeriesRun* run = run_.get();
    auto completed = std::make_shared<std::atomic<bool>>(false);
    auto error = std::make_shared<QString>();
    worker_ = QThread::create([run, completed, error, this] {
        try {
            *completed = run->compute(bytesRead_, cancel_);
        } catch (const std::exception& e) {
            *error = QString::fromStdString(e.what());
        }
    });
    connect(worker_, &QThread::finished, this,
            [this, completed, error] { workerEnded(*completed, *error); });
    setIdle(false);
    progressTimer_->start();
    worker_->start();
    return true;
}

void SeriesDialog::showProgress() {
    const std::uint64_t read = bytesRead_.load();
    const std::uint64_t size = fileSize_.value_or(0);
    progress_->setValue(size == 0 ? 0 : static_cast<int>(std::min(read, size) * 1000 / size));
}

void SeriesDialog::cancel() { cancel_ = true; }

void SeriesDialog::workerEnded(bool completed, const QString& error) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    progressTimer_->stop();
    done_ = completed;
    if (completed) {
        progress_->setValue(progress_->maximum());
        showResult();
    } else {
        const QString why = error.isEmpty()
                                ? QStringLiteral("中止しました。")
                                : QStringLiteral("%1 を計算できません: %2").arg(fileName_, error);
        forgetResult();
        status_->setText(why);
    }
    setIdle(true);
    emit finished();
}

QString SeriesDialog::status() const { return status_->text(); }

QString SeriesDialog::fileText() const { return file_->text(); }

void SeriesDialog::showResult() {
    const std::vector<QChart*> charts =
        valdenta::charts::makeSeriesCharts(run_->rows(), run_->sums());
    for (std::size_t i = 0; i < charts.size(); ++i) {
        auto* view = new QChartView(charts[i]);
        view->setRenderHint(QPainter::Antialiasing);
        tabs_->addTab(view, QString::fromUtf8(kChartTabs[i]));
    }

    const std::vector<valdenta::batch::SeriesRow>& failures = run_->failures();
    failed_->setRowCount(static_cast<int>(failures.size()));
    int line = 0;
    for (const valdenta::batch::SeriesRow& row : failures) {
        failed_->setItem(line, 0, new QTableWidgetItem(QString::number(row.row)));
        failed_->setItem(line, 1, new QTableWidgetItem(QString::fromStdString(row.timeText)));
        failed_->setItem(line, 2, new QTableWidgetItem(QString::fromStdString(row.problem)));
        ++line;
    }
    failed_->resizeColumnToContents(0);
    failed_->resizeColumnToContents(1);
    tabs_->addTab(failed_, QStringLiteral("計算できなかった行 (%1)(&F)").arg(run_->failedRows()));

    file_->setText(
        QStringLiteral("%1 (%2 行)").arg(QFileInfo(fileName_).fileName()).arg(run_->rowCount()) +
        filledText_);
    QString text = QStringLiteral("%1 行を計算しました。").arg(run_->rowCount());
    if (run_->failedRows() > 0)
        text += QStringLiteral(
                    "うち %1 行は計算できず、線が途切れています (一覧は「計算できなかった行」)。")
                    .arg(run_->failedRows());
    if (run_->failedRows() > failures.size())
        text += QStringLiteral("一覧には最初の %1 行だけを載せています。").arg(failures.size());
    if (const std::size_t stations = run_->stationCount(); stations > 1)
        text +=
            QStringLiteral("%1 地点のうち、図は最初の地点 %2 です。")
                .arg(stations)
                .arg(run_->rows().empty() ? QString()
                                          : QString::fromStdString(run_->rows().front().station));
    if (!run_->hasTimeColumn()) text += QStringLiteral("time 列がないため、時間の図は空です。");
    status_->setText(text);
}

void SeriesDialog::saveChart() {
    if (!done_) return;
    const std::optional<QString> path = chooseChartFile();
    if (!path) return;
    saveChartFile(this, *path, [this](const QString& file) {
        valdenta::charts::saveSeriesCharts(run_->rows(), run_->sums(), file);
    });
}

void SeriesDialog::saveResults() {
    if (!done_) return;
    const std::optional<QString> path = chooseResultFile();
    if (!path) return;
    try {
        run_->saveOutput(QFile::encodeName(*path).toStdString());
    } catch (const std::exception& e) {
        showErrorMessage(this, e.what());
    }
}

void SeriesDialog::closeEvent(QCloseEvent* event) {
    cancel();  // a closed dialog computes nothing more
    QDialog::closeEvent(event);
}
