/*
 * Reads a CSV time series on a worker thread, computes each row and shows the result as chart
 * tabs, a table of rows that could not be computed and a status summary, with buttons to save the
 * results CSV or the charts. openFile reads the estimate settings through downloadOptions, clears
 * any old result with forgetResult, opens the file, builds a SeriesRun fed from it and starts a
 * QThread that runs compute. While the thread runs, it shares bytesRead_ and cancel_ with the
 * dialog, and progressTimer_ polls bytesRead_. The thread's finished signal calls workerEnded,
 * which joins and deletes the thread, then calls showResult or forgetResult. setIdle keeps the
 * buttons in step with worker_ and done_.
 */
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
#include <utility>

#include "calculator/display.h"
#include "calculator/schema.h"
#include "chartfiles.h"
#include "charts/charts.h"
#include "csv/csv_read.h"
#include "errordisplay.h"
#include "fileio/file_error.h"
#include "fileio/replacing_writer.h"

namespace {

// Runs a Qt (not native) open dialog that starts in the current directory and accepts one existing
// CSV file. It returns nullopt when the dialog is cancelled or nothing is selected. The
// constructor installs it as chooseInputFile.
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

// Tab titles in the order of the charts that makeSeriesCharts returns. showResult indexes this
// array by chart position, so there has to be a title for each chart.
const char* const kChartTabs[] = {"気温と地表面温度(&T)", "熱収支(&B)", "日積算と蒸発量(&D)"};

/// "推定した入力: Sd 744 行, ..."; empty when nothing was estimated.
QString estimatedSummary(const valdenta::batch::EstimateCounts& counts) {
    // Only inputs with a positive count appear, always in the order P, Sd, Ld, G. For example, Sd
    // 744, Ld 0 and G 12 give the Sd part and then the G part, joined by a comma.
    QStringList parts;
    for (const auto& [name, count] :
         {std::pair{"P", counts.P}, {"Sd", counts.Sd}, {"Ld", counts.Ld}, {"G", counts.G}}) {
        if (count > 0)
            parts << QStringLiteral("%1 %2 行").arg(QString::fromLatin1(name)).arg(count);
    }
    if (parts.isEmpty()) return {};
    return QStringLiteral("推定した入力: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(" (結果CSVの estimated 列に行ごと)。");
}

}  // namespace

// Keeps a reference to the calculator, which therefore has to outlive the dialog, since openFile
// reads its current state on every run.
SeriesDialog::SeriesDialog(const valdenta::Calculator& calc, QWidget* parent)
    : QDialog(parent), calc_(calc) {
    setObjectName(QStringLiteral("SeriesDialog"));
    setWindowTitle(QStringLiteral("時系列"));
    setModal(false);

    open_ = new QPushButton(QStringLiteral("開く(&O)..."), this);
    file_ = new QLabel(QStringLiteral("batch と同じ CSV (見出し行に Ta, Rh, U, P, Albedo, Ch, "
                                      "Beta, Sd, Ld, G または 気温, 相対湿度 などの列と time 列) "
                                      "を開いてください。"),
                       this);
    file_->setWordWrap(true);
    station_ = new QComboBox(this);
    station_->setObjectName(QStringLiteral("station"));
    station_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    stationLabel_ = new QLabel(QStringLiteral("地点(&P)"), this);
    stationLabel_->setBuddy(station_);
    auto* top = new QHBoxLayout;
    top->addWidget(open_);
    top->addWidget(file_, 1);
    top->addWidget(stationLabel_);
    top->addWidget(station_);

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
    tabs_->hide();  // until there is a result; the hint stands in its place
    hint_ = new QLabel(
        QStringLiteral(
            "「開く」で CSV ファイル (batch と同じ形式か気象庁のダウンロード) を選ぶと、"
            "ここに気温・地表面温度、熱収支、日積算の図が出ます。\n"
            "気象庁のダウンロードに無い入力を推定するときは、先に上の設定を入れてください。"),
        this);
    hint_->setObjectName(QStringLiteral("chartHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setFrameShape(QFrame::StyledPanel);
    hint_->setMinimumSize(720, 400);
    // The failed-rows table is made once and reused for every result: forgetResult only detaches
    // and empties it, so it is never deleted with the other tabs.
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
    layout->addWidget(makeEstimateSettings());
    layout->addLayout(running);
    layout->addWidget(status_);
    layout->addWidget(tabs_, 1);
    layout->addWidget(hint_, 1);
    layout->addLayout(buttons);

    // Polls the worker's byte counter every 50 ms, so the worker thread never touches widgets. The
    // timer runs only between openFile starting a worker and workerEnded.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    connect(progressTimer_, &QTimer::timeout, this, &SeriesDialog::showProgress);

    // The choosers are members so they can be replaced; a chooser that returns nullopt makes its
    // action do nothing.
    chooseInputFile = [this] { return askInputFile(this); };
    chooseChartFile = [this] { return askChartFile(this); };
    chooseResultFile = [this] { return askCsvFile(this, QStringLiteral("結果をCSVで保存")); };
    connect(open_, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> path = chooseInputFile()) openFile(*path);
    });
    // Another station is the same file computed again: a run keeps the
    // chart rows of one station only, so that memory stays bounded.
    connect(station_, &QComboBox::activated, this, [this](int index) {
        // done_ means run_ holds a finished result, so chartedStation may use it. Picking the
        // station already charted does nothing. Any other station starts the same file over, and
        // openFile clears the old result first.
        if (done_ && station_->itemText(index) != chartedStation())
            openFile(fileName_, station_->itemText(index));
    });
    connect(cancelButton_, &QPushButton::clicked, this, &SeriesDialog::cancel);
    connect(saveChart_, &QPushButton::clicked, this, &SeriesDialog::saveChart);
    connect(saveResults_, &QPushButton::clicked, this, &SeriesDialog::saveResults);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // With done_ still false, this leaves both save buttons disabled until a run completes.
    setIdle(true);
    resize(900, 640);
}

// Called once from the constructor. downloadOptions later reads the widgets stored here, and it
// depends on the item order: ground-model index 1 means the fraction model, and the three quality
// items line up with its quality table.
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
    // Index 1 selects quality 5 by default.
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

// With all place fields empty and neither Sd estimation nor the fraction ground model chosen, it
// returns the options with only quality and the Ld choice set. Otherwise all three place fields
// must parse and be in range. For example, latitude 35.7, longitude 139.7 and elevation 25 pass,
// while latitude 90 fails because the test is >= 90, and longitude 180 passes. On failure it
// writes the message into problem and returns nullopt.
std::optional<valdenta::batch::JmaOptions> SeriesDialog::downloadOptions(QString& problem) const {
    valdenta::batch::JmaOptions options;
    static constexpr int kQualities[] = {8, 5, 4};
    // The index must be 0 to 2, which the three items added to quality_ ensure.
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
    // Setting elevation is what makes openFile count P as estimated.
    options.elevation = z;
    options.estimates.site = valdenta::batch::Site{lat, lon, z};
    options.estimates.sdFromSunshine = sdFromSunshine_->isChecked();
    if (groundModel_->currentIndex() == 1) {
        options.estimates.groundFraction = valdenta::batch::GroundFraction{};
    }
    return options;
}

// A running worker still holds pointers to run_ and to this dialog, so the destructor raises the
// cancel flag and blocks until the thread has returned before any member is destroyed.
SeriesDialog::~SeriesDialog() {
    if (worker_) {
        cancel_ = true;
        worker_->wait();
    }
}

// Opening and station choice are allowed only while idle, so a second run can never start beside
// the first. Saving additionally needs a completed result.
void SeriesDialog::setIdle(bool idle) {
    open_->setEnabled(idle);
    station_->setEnabled(idle);
    cancelButton_->setEnabled(!idle);
    saveChart_->setEnabled(idle && done_);
    saveResults_->setEnabled(idle && done_);
}

// run_ is reset before input_ because the run's reader lambda points at input_. Pages other than
// failed_ are the chart views that showResult made, and they are deleted here.
void SeriesDialog::forgetResult() {
    done_ = false;
    run_.reset();
    input_.reset();
    station_->clear();
    station_->hide();
    stationLabel_->hide();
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
    tabs_->hide();
    hint_->show();
    // A range of 0 to 1 with value 0 shows 0% until the next run sets the range to 0 to 1000.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    setIdle(true);
}

// Returns false, without starting anything, when a worker is already running, the estimate
// settings are invalid or the file cannot be opened or read as input. It returns true once the
// worker thread has started. An empty station leaves the chart station to the run.
bool SeriesDialog::openFile(const QString& path, const QString& station) {
    if (worker_) return false;
    QString problem;
    const std::optional<valdenta::batch::JmaOptions> options = downloadOptions(problem);
    if (!options) {
        status_->setText(problem);
        return false;
    }
    forgetResult();  // an old chart never stays under a new file's name
    fileName_ = path;
    file_->setToolTip(path);
    file_->setText(QFileInfo(path).fileName());
    valdenta::batch::InputFill fill;
    // Columns missing from the file fall back to the calculator's current inputs: every input
    // starts as given, then each estimated one is marked not given.
    copyInputs(calc_.state(), fill.values);  // the inputs as they stand now
    fill.given.fill(true);
    // What the settings estimate takes no value from the calculator.
    for (const char* name : {"P", "Sd", "Ld", "G"}) {
        const std::string_view input = name;
        // For example, an elevation in the options marks P as estimated, and the fraction ground
        // model marks G.
        const bool estimated = (input == "P" && options->elevation) ||
                               (input == "Sd" && options->estimates.sdFromSunshine) ||
                               (input == "Ld" && options->ldFromSunshine) ||
                               (input == "G" && options->estimates.groundFraction);
        // slotOf maps the field's id to its position in fill.given.
        const std::size_t slot = valdenta::slotOf(valdenta::inputFieldNamed(input)->id);
        if (estimated) fill.given[slot] = false;
    }
    // Each failure clears the partial state with forgetResult and reports in status_. FileError
    // and NoInputColumnError are caught before the general std::exception so that each gets its
    // own message.
    try {
        input_ = std::make_unique<valdenta::InputFile>(QFile::encodeName(path).toStdString(),
                                                       valdenta::FileKind::RegularFile);
        valdenta::InputFile* input = input_.get();
        // The reader captures a raw pointer into input_; this relies on forgetResult destroying
        // run_ first.
        run_ = std::make_unique<valdenta::batch::SeriesRun>(
            [input](char* buffer, std::size_t size) { return input->read(buffer, size); }, fill,
            *options);
        // Used when a station is chosen from the chooser after a completed run.
        if (!station.isEmpty()) run_->setChartStation(station.toStdString());
    } catch (const valdenta::FileError& e) {
        forgetResult();
        status_->setText(QString::fromStdString(e.what()));
        return false;
    } catch (const valdenta::batch::NoInputColumnError& e) {
        forgetResult();
        status_->setText(
            QStringLiteral(
                "%1 の見出し行には入力の列がありません (見出し: %2)。Ta, Rh, U, P, "
                "Albedo, Ch, Beta, Sd, Ld, G か、気温, 相対湿度, 風速, 大気圧, "
                "アルベド, 顕熱バルク係数, 蒸発効率β, 全天日射量, 大気放射量, "
                "地中伝導熱 (単位の括弧は付けても付けなくても可) の列が一つ以上要ります。")
                .arg(QFileInfo(path).fileName(), QString::fromStdString(e.found())));
        return false;
    } catch (const std::exception& e) {
        forgetResult();
        status_->setText(
            QStringLiteral("%1 は batch の CSV としても気象庁のダウンロードとしても読めません: %2")
                .arg(path, QString::fromStdString(e.what())));
        return false;
    }

    // Lists each input that the run fills from fixed values, with the value taken from fill.values
    // through the field's member pointer. filledNote_ goes into saved charts, and filledText_ is
    // put on a new line after the file name, or left empty when nothing was filled.
    std::vector<valdenta::charts::NamedValue> filled;
    for (const std::string_view name : run_->filledInputs()) {
        filled.push_back({name, fill.values.*valdenta::inputFieldNamed(name)->memory});
    }
    filledNote_ = valdenta::charts::fixedInputsNote(QStringLiteral("列のない入力"), filled);
    const QString inUse = valdenta::charts::fixedInputsNote(
        QStringLiteral("列のない入力は計算画面の現在の値"), filled);
    filledText_ = inUse.isEmpty() ? QString() : QStringLiteral("\n") + inUse;
    file_->setText(QFileInfo(path).fileName() + filledText_);

    // fileSize_ may be empty; showProgress then treats the size as 0 and shows 0%.
    fileSize_ = input_->size();
    bytesRead_ = 0;
    cancel_ = false;
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    status_->setText(QStringLiteral("読み込んで計算しています..."));
    valdenta::batch::SeriesRun* run = run_.get();
    // The completion flag and error text live in shared objects so the finished handler can still
    // read what the thread wrote after the lambda is gone. An exception thrown in compute is
    // stored as text, and completed then stays false.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    auto error = std::make_shared<QString>();
    worker_ = QThread::create([run, completed, error, this] {
        try {
            *completed = run->compute(bytesRead_, cancel_);
        } catch (const std::exception& e) {
            *error = QString::fromStdString(e.what());
        }
    });
    // The handler has this dialog as context and so runs on the dialog's thread, where workerEnded
    // may touch widgets and delete the thread.
    connect(worker_, &QThread::finished, this,
            [this, completed, error] { workerEnded(*completed, *error); });
    setIdle(false);
    progressTimer_->start();
    worker_->start();
    return true;
}

// Shows progress in thousandths of the file size. For example, 250 of 1000 bytes read gives 250,
// shown as 25%. min caps a read count above the size at 1000.
void SeriesDialog::showProgress() {
    const std::uint64_t read = bytesRead_.load();
    const std::uint64_t size = fileSize_.value_or(0);
    progress_->setValue(size == 0 ? 0 : static_cast<int>(std::min(read, size) * 1000 / size));
}

// Only raises the flag that compute checks. The run then ends on its own, and workerEnded reports
// it as stopped when compute returns false without an error.
void SeriesDialog::cancel() { cancel_ = true; }

// wait makes sure the thread has fully returned before it is deleted. done_ is set before
// showResult and setIdle so a completed run enables the save buttons. An empty error with no
// completion means the run was cancelled. finished is emitted after every run, whatever its
// outcome.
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

// The station of the first chart row, or empty when there are no rows. It needs run_ to be set.
QString SeriesDialog::chartedStation() const {
    return run_->rows().empty() ? QString() : QString::fromStdString(run_->rows().front().station);
}

/// Fills the chooser with the run's stations, the charted one chosen; shown
/// only when there are several.
void SeriesDialog::showStations() {
    const std::vector<std::string>& stations = run_->stations();
    station_->clear();
    for (const std::string& name : stations) station_->addItem(QString::fromStdString(name));
    station_->setCurrentText(chartedStation());
    station_->setVisible(stations.size() > 1);
    stationLabel_->setVisible(stations.size() > 1);
}

// The tab label counts every failed row, while the table lists run_->failures(), which may hold
// fewer. The status text adds a note in that case.
void SeriesDialog::showResult() {
    hint_->hide();
    tabs_->show();
    showStations();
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
        text += QStringLiteral("%1 地点のうち %2 の図です (ほかの地点は「地点」で選べます)。")
                    .arg(stations)
                    .arg(station_->currentText());
    if (!run_->hasTimeColumn()) text += QStringLiteral("time 列がないため、時間の図は空です。");
    text += estimatedSummary(run_->estimates());
    status_->setText(text);
}

// done_ guarantees that run_ holds a result. saveChartFile is given the chosen path and a writer
// that redraws the charts with the filled-input note.
void SeriesDialog::saveChart() {
    if (!done_) return;
    const std::optional<QString> path = chooseChartFile();
    if (!path) return;
    saveChartFile(this, *path, [this](const QString& file) {
        valdenta::charts::saveSeriesCharts(run_->rows(), run_->sums(), file, filledNote_);
    });
}

// A failed write is shown in an error message, and the result and dialog stay as they were.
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

// Closing only asks the worker to stop; the worker then ends by itself, and workerEnded clears the
// result.
void SeriesDialog::closeEvent(QCloseEvent* event) {
    cancel();  // a closed dialog computes nothing more
    QDialog::closeEvent(event);
}
