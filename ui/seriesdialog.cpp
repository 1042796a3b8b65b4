#include "seriesdialog.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>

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

const char* const kChartTabs[] = {"気温と地表面温度(&T)", "熱収支(&B)", "日積算と蒸発量(&D)"};

/// "推定した入力: Sd 744 行, ..." from the rows' estimated lists; empty when none.
QString estimatedSummary(const std::vector<valdenta::batch::SeriesRow>& rows) {
    std::map<std::string, std::size_t> counts;
    for (const valdenta::batch::SeriesRow& row : rows) {
        std::string_view list = row.estimated;
        while (!list.empty()) {
            const std::size_t end = std::min(list.find(';'), list.size());
            ++counts[std::string(list.substr(0, end))];
            list.remove_prefix(std::min(end + 1, list.size()));
        }
    }
    QStringList parts;
    for (const char* name : {"P", "Sd", "Ld", "G"}) {
        if (const auto found = counts.find(name); found != counts.end()) {
            parts << QStringLiteral("%1 %2 行").arg(QString::fromLatin1(name)).arg(found->second);
        }
    }
    if (parts.isEmpty()) return {};
    return QStringLiteral("推定した入力: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(" (結果CSVの estimated 列に行ごと)。");
}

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
    progress_->setFormat(QStringLiteral("%v / %m 行"));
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
    layout->addWidget(makeEstimateSettings());
    layout->addLayout(running);
    layout->addWidget(status_);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    connect(progressTimer_, &QTimer::timeout, this,
            [this] { progress_->setValue(static_cast<int>(rowsDone_.load())); });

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

QGroupBox* SeriesDialog::makeEstimateSettings() {
    estimates_ =
        new QGroupBox(QStringLiteral("気象庁ダウンロードに無い入力 (FAO-56 による推定)"), this);
    estimates_->setObjectName(QStringLiteral("estimates"));
    const auto numberEdit = [this](const char* name, const char* hint) {
        auto* edit = new QLineEdit(estimates_);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(QString::fromUtf8(hint));
        edit->setMaximumWidth(110);
        return edit;
    };
    latitude_ = numberEdit("latitude", "北緯 (度)");
    longitude_ = numberEdit("longitude", "東経 (度)");
    elevation_ = numberEdit("elevation", "m");
    sdFromSunshine_ = new QCheckBox(QStringLiteral("日射量を日照時間から推定(&S)"), estimates_);
    sdFromSunshine_->setObjectName(QStringLiteral("sdFromSunshine"));
    ldFromSunshine_ = new QCheckBox(QStringLiteral("大気放射を日照時間から推定(&L)"), estimates_);
    ldFromSunshine_->setObjectName(QStringLiteral("ldFromSunshine"));
    groundModel_ = new QComboBox(estimates_);
    groundModel_->setObjectName(QStringLiteral("groundModel"));
    groundModel_->addItems(
        {QStringLiteral("計算画面の G"), QStringLiteral("正味放射の割合 (昼 0.1, 夜 0.5)")});
    quality_ = new QComboBox(estimates_);
    quality_->setObjectName(QStringLiteral("quality"));
    quality_->addItems({QStringLiteral("8 正常のみ"), QStringLiteral("5 準正常まで"),
                        QStringLiteral("4 資料不足値まで")});
    quality_->setCurrentIndex(1);
    auto* place = new QHBoxLayout;
    place->addWidget(new QLabel(QStringLiteral("緯度"), estimates_));
    place->addWidget(latitude_);
    place->addWidget(new QLabel(QStringLiteral("経度"), estimates_));
    place->addWidget(longitude_);
    place->addWidget(new QLabel(QStringLiteral("標高"), estimates_));
    place->addWidget(elevation_);
    place->addWidget(new QLabel(QStringLiteral("品質"), estimates_));
    place->addWidget(quality_);
    place->addStretch(1);
    auto* models = new QHBoxLayout;
    models->addWidget(sdFromSunshine_);
    models->addWidget(ldFromSunshine_);
    models->addWidget(new QLabel(QStringLiteral("地中伝導熱のモデル"), estimates_));
    models->addWidget(groundModel_);
    models->addStretch(1);
    auto* box = new QVBoxLayout(estimates_);
    box->addLayout(place);
    box->addLayout(models);
    estimates_->setToolTip(
        QStringLiteral("位置 (緯度・経度・標高) を入れると ET0 を計算し、推定した入力を示します。"
                       "時刻は日本時間で、各行の時刻はその 1 時間の終わりです。"));
    return estimates_;
}

std::optional<valdenta::batch::JmaOptions> SeriesDialog::downloadOptions(QString& problem) const {
    valdenta::batch::JmaOptions options;
    static constexpr int kQualities[] = {8, 5, 4};
    options.minQuality = kQualities[quality_->currentIndex()];
    options.ldFromSunshine = ldFromSunshine_->isChecked();
    const bool anyPlace = !latitude_->text().isEmpty() || !longitude_->text().isEmpty() ||
                          !elevation_->text().isEmpty();
    const bool estimates = sdFromSunshine_->isChecked() || groundModel_->currentIndex() == 1;
    if (!anyPlace && !estimates) return options;
    // QString::toDouble reads the C locale's numbers, whatever the user's locale.
    bool okLat = false, okLon = false, okZ = false;
    const double lat = latitude_->text().trimmed().toDouble(&okLat);
    const double lon = longitude_->text().trimmed().toDouble(&okLon);
    const double z = elevation_->text().trimmed().toDouble(&okZ);
    if (!okLat || !okLon || !okZ || std::abs(lat) >= 90 || std::abs(lon) > 180 || z < -500 ||
        z > 9000) {
        problem = QStringLiteral(
            "推定と ET0 には地点の緯度 (-90〜90)・経度 (-180〜180)・標高 "
            "(m) が要ります。");
        return std::nullopt;
    }
    options.elevation = z;
    options.estimates.site = valdenta::batch::Site{lat, lon, z};
    options.estimates.sdFromSunshine = sdFromSunshine_->isChecked();
    if (groundModel_->currentIndex() == 1) {
        options.estimates.groundFraction = valdenta::batch::GroundFraction{};
    }
    return options;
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

bool SeriesDialog::openFile(const QString& path) {
    if (worker_) return false;
    QFile file(path);
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly) ||
        (bytes = file.readAll(), file.error() != QFile::NoError)) {
        status_->setText(QStringLiteral("%1 を読めません: %2").arg(path, file.errorString()));
        return false;
    }
    QString problem;
    const std::optional<valdenta::batch::JmaOptions> options = downloadOptions(problem);
    if (!options) {
        status_->setText(problem);
        return false;
    }
    valdenta::batch::InputFill fill;
    copyInputs(calc_.state(), fill.values);  // the inputs as they stand now
    fill.given.fill(true);
    // What the settings estimate takes no value from the calculator.
    for (const char* name : {"P", "Sd", "Ld", "G"}) {
        const std::string_view input = name;
        const bool estimated = (input == "P" && options->elevation) ||
                               (input == "Sd" && options->estimates.sdFromSunshine) ||
                               (input == "Ld" && options->ldFromSunshine) ||
                               (input == "G" && options->estimates.groundFraction);
        const auto slot = static_cast<std::size_t>(valdenta::inputFieldNamed(input) -
                                                   valdenta::kInputFields.data());
        if (estimated) fill.given[slot] = false;
    }
    try {
        run_ = std::make_unique<valdenta::batch::SeriesRun>(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), fill,
            *options);
    } catch (const std::exception& e) {
        run_.reset();
        status_->setText(
            QStringLiteral("%1 は batch の CSV としても気象庁のダウンロードとしても読めません: %2")
                .arg(path, QString::fromStdString(e.what())));
        return false;
    }

    fileName_ = path;
    QStringList filled;
    for (const std::string_view name : run_->filledInputs()) {
        const valdenta::InputField& field = *valdenta::inputFieldNamed(name);
        const auto index = static_cast<std::size_t>(&field - valdenta::kInputFields.data());
        filled << QStringLiteral("%1=%2").arg(
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
            QString::fromStdString(
                valdenta::formatShortest(fill.values.*valdenta::kInputValues[index].memory)));
    }
    file_->setToolTip(path);
    file_->setText(
        QStringLiteral("%1 (%2 行)").arg(QFileInfo(path).fileName()).arg(run_->rowCount()) +
        (filled.isEmpty() ? QString()
                          : QStringLiteral("\n列のない入力は計算画面の現在の値: ") +
                                filled.join(QStringLiteral(", "))));

    done_ = false;
    rowsDone_ = 0;
    cancel_ = false;
    progress_->setRange(0, static_cast<int>(run_->rowCount()));
    progress_->setValue(0);
    status_->setText(QStringLiteral("計算しています..."));
    valdenta::batch::SeriesRun* run = run_.get();
    auto completed = std::make_shared<std::atomic<bool>>(false);
    worker_ =
        QThread::create([run, completed, this] { *completed = run->compute(rowsDone_, cancel_); });
    connect(worker_, &QThread::finished, this, [this, completed] { workerEnded(*completed); });
    setIdle(false);
    progressTimer_->start();
    worker_->start();
    return true;
}

void SeriesDialog::cancel() { cancel_ = true; }

void SeriesDialog::workerEnded(bool completed) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    progressTimer_->stop();
    progress_->setValue(static_cast<int>(rowsDone_.load()));
    done_ = completed;
    if (completed) {
        showResult();
    } else {
        status_->setText(QStringLiteral("中止しました。"));
    }
    setIdle(true);
    emit finished();
}

QString SeriesDialog::status() const { return status_->text(); }

void SeriesDialog::showResult() {
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        if (page != failed_) delete page;
    }
    const auto& rows = run_->rows();
    const std::vector<QChart*> charts = valdenta::charts::makeSeriesCharts(rows);
    for (std::size_t i = 0; i < charts.size(); ++i) {
        auto* view = new QChartView(charts[i]);
        view->setRenderHint(QPainter::Antialiasing);
        tabs_->addTab(view, QString::fromUtf8(kChartTabs[i]));
    }

    failed_->setRowCount(static_cast<int>(run_->failedRows()));
    int line = 0;
    for (const valdenta::batch::SeriesRow& row : rows) {
        if (row.ok()) continue;
        failed_->setItem(line, 0, new QTableWidgetItem(QString::number(row.row)));
        failed_->setItem(line, 1, new QTableWidgetItem(QString::fromStdString(row.timeText)));
        failed_->setItem(line, 2, new QTableWidgetItem(QString::fromStdString(row.problem)));
        ++line;
    }
    failed_->resizeColumnToContents(0);
    failed_->resizeColumnToContents(1);
    tabs_->addTab(failed_, QStringLiteral("計算できなかった行 (%1)(&F)").arg(run_->failedRows()));

    QString text = QStringLiteral("%1 行を計算しました。").arg(rows.size());
    if (run_->failedRows() > 0)
        text += QStringLiteral(
                    "うち %1 行は計算できず、線が途切れています (一覧は「計算できなかった行」)。")
                    .arg(run_->failedRows());
    if (const std::size_t stations = valdenta::batch::stationCount(rows); stations > 1)
        text += QStringLiteral("%1 地点のうち、図は最初の地点 %2 です。")
                    .arg(stations)
                    .arg(QString::fromStdString(rows.front().station));
    if (!run_->hasTimeColumn()) text += QStringLiteral("time 列がないため、時間の図は空です。");
    text += estimatedSummary(rows);
    status_->setText(text);
}

void SeriesDialog::saveChart() {
    if (!done_) return;
    const std::optional<QString> path = chooseChartFile();
    if (!path) return;
    saveChartFile(this, *path, [this](const QString& file) {
        valdenta::charts::saveSeriesCharts(run_->rows(), file);
    });
}

void SeriesDialog::saveResults() {
    if (!done_) return;
    const std::optional<QString> path = chooseResultFile();
    if (!path) return;
    try {
        valdenta::replaceFileContents(QFile::encodeName(*path).toStdString(), run_->outputCsv(),
                                      valdenta::FileKind::RegularFile);
    } catch (const std::exception& e) {
        showErrorMessage(this, e.what());
    }
}

void SeriesDialog::closeEvent(QCloseEvent* event) {
    cancel();  // a closed dialog computes nothing more
    QDialog::closeEvent(event);
}
