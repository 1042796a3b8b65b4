// The Graph menu through the real window: the two chart dialogs, modeless,
// computing from the current inputs exactly as the calculator does, and never
// touching the calculator's state, memory slot or fields.

#include <QAbstractBarSeries>
#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "analyses/series.h"
#include "analyses/sweep.h"
#include "application.h"
#include "batch/run.h"
#include "calculator/calculator.h"
#include "chartfiles.h"
#include "charts/charts.h"
#include "formulas/errors.h"
#include "formulas/matherr.h"
#include "main_window.h"
#include "seriesdialog.h"
#include "sweepdialog.h"
#include "window_test_support.h"

namespace {

// Finds an action by its object name; the result is null when the window has no such action.
QAction* action(const QObject& form, const char* name) {
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

/// All 22 values and the memory slot, byte for byte.
struct Snapshot {
    // Copies of the calculator's values, compared with memcmp, so any bit change counts, including
    // a NaN payload.
    valdenta::CalcState state;
    valdenta::InputMemory memory;
    // The texts of all 26 edit fields, in field order.
    QStringList texts;

    // calculator() is called through const_cast because the accessor is not const. The state and
    // memory are copied at construction.
    explicit Snapshot(const MainWindow& form)
        : state(const_cast<MainWindow&>(form).calculator().state()),
          memory(const_cast<MainWindow&>(form).calculator().memory()) {
        for (int n = 1; n <= 26; ++n) texts << form.edit(n)->text();
    }
    // memcmp compares raw bytes, so -0.0 and 0.0 differ, and the snapshots must come from the same
    // type layout.
    bool operator==(const Snapshot& other) const {
        return std::memcmp(&state, &other.state, sizeof state) == 0 &&
               std::memcmp(&memory, &other.memory, sizeof memory) == 0 && texts == other.texts;
    }
};

/// The y values of every line series named `name`, in order, gaps left out.
QList<QPointF> linePoints(QChart* chart, const QString& name) {
    // A line broken at failed rows is drawn as several series with the same name, so the points of
    // all of them are joined in chart order.
    QList<QPointF> points;
    for (QAbstractSeries* series : chart->series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (line && line->name() == name) points += line->points();
    }
    return points;
}

/// The text that an SVG file shows, its elements' bounds and blanks taken out.
QString svgText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    // Removing the tags and all whitespace leaves the shown text run together, which the tests
    // search as, for example, "Rh=60,U=2,".
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>|\\s")));
    return text;
}

/// The values where `axis` draws its ticks.
QList<double> ticks(const QValueAxis* axis) {
    // Dynamic ticks sit at anchor + k × interval. k starts at the first multiple not below min and
    // stops past max. For example, min -10, max 40, anchor 0 and interval 10 give the ticks -10,
    // 0, 10, 20, 30 and 40. Otherwise tickCount ticks are spread evenly from min to max.
    QList<double> at;
    if (axis->tickType() == QValueAxis::TicksDynamic) {
        const double interval = axis->tickInterval();
        // The 1e-9 tolerances keep a tick that lies on min or max despite rounding.
        for (double k = std::ceil((axis->min() - axis->tickAnchor()) / interval - 1e-9);
             axis->tickAnchor() + k * interval <= axis->max() + 1e-9 * interval; ++k)
            at << axis->tickAnchor() + k * interval;
    } else {
        const double spacing = (axis->max() - axis->min()) / (axis->tickCount() - 1);
        for (int i = 0; i < axis->tickCount(); ++i) at << axis->min() + i * spacing;
    }
    return at;
}

/// Whether `v` is 1, 2 or 5 times a power of ten.
bool isRoundStep(double v) {
    // Divides by the power of ten at or below v. For example, 0.25 gives a mantissa of 2.5, which
    // is not round, while 50 gives 5. The 1e-9 added to log10 keeps exact powers such as 1000 on
    // their own exponent. Only positive v makes sense here.
    const double mantissa = v / std::pow(10.0, std::floor(std::log10(v) + 1e-9));
    return std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
           std::abs(mantissa - 5) < 1e-9;
}

/// Checks that the value axes of `chart` tick at round numbers and that its
/// vertical axes draw one grid between them; returns the failure or an empty text.
QString roundTicksOnOneGrid(QChart* chart) {
    // Counts the vertical axes that draw a grid, and records for each vertical axis how many tick
    // steps span its range.
    int grids = 0;
    QList<int> intervals;
    for (QAbstractAxis* axis : chart->axes()) {
        auto* values = qobject_cast<QValueAxis*>(axis);
        // QCategoryAxis derives from QValueAxis, so the time axis would also pass the cast and has
        // to be skipped by name of type.
        if (!values || qobject_cast<QCategoryAxis*>(axis)) continue;
        const QList<double> at = ticks(values);
        const QString where = chart->title() + " / " + axis->titleText() + ": ";
        // Fewer than 3 or more than 12 ticks count as unreadable.
        if (at.size() < 3 || at.size() > 12)
            return where + "tick count " + QString::number(at.size());
        // The step comes from the first two ticks; every tick must then be a whole multiple of it,
        // so the ticks sit on round values, not just evenly spaced ones.
        const double step = at[1] - at[0];
        if (!isRoundStep(step)) return where + "step " + QString::number(step);
        for (const double v : at) {
            if (std::abs(v / step - std::round(v / step)) > 1e-6)
                return where + "tick " + QString::number(v);
        }
        if (axis->orientation() == Qt::Vertical) {
            grids += axis->isGridLineVisible() ? 1 : 0;
            intervals << static_cast<int>(std::lround((values->max() - values->min()) / step));
            // A vertical axis must start on a tick, so its grid lines and its ticks coincide.
            if (std::abs(values->min() / step - std::round(values->min() / step)) > 1e-6)
                return where + "ends off the ticks at " + QString::number(values->min());
        }
    }
    // Exactly one vertical axis may draw the grid, whatever axes stand on the right.
    if (grids != 1) return chart->title() + ": grids " + QString::number(grids);
    // The ticks of every vertical axis fall on the grid's lines.
    for (const int n : intervals) {
        if (n != intervals.front()) return chart->title() + ": intervals differ";
    }
    return {};
}

/// Milliseconds of a row's clock as the charts place them.
qreal chartTime(std::int64_t seconds) {
    // Adds the row's seconds to local midnight of 1970-01-01 and returns milliseconds, the same
    // placement the charts use, so the expected x values can be compared exactly.
    return static_cast<qreal>(QDate(1970, 1, 1).startOfDay().addSecs(seconds).toMSecsSinceEpoch());
}

}  // namespace

// Each private slot is one test. init gives every test a new main window, and cleanup destroys it,
// closing any dialogs it owns.
class ChartsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> form_;

private slots:
    // Runs once before all tests.
    void initTestCase() { configureApplication(); }
    void init() { form_ = createForms(); }
    void cleanup() { form_.reset(); }

    void graphMenuSitsBetweenEditAndHelp() {
        QMenuBar* bar = form_->menuBar();
        QStringList titles;
        for (QAction* a : bar->actions()) titles << a->text();
        // The menu titles are half-width katakana. Each "&" marks its Alt key.
        QCOMPARE(titles, QStringList({"ﾌｧｲﾙ(&F)", "編集(&E)", "ｸﾞﾗﾌ(&G)", "ﾍﾙﾌﾟ(&H)"}));
        auto* graph = form_->findChild<QMenu*>("G1");
        QVERIFY(graph);
        QStringList items;
        for (QAction* a : graph->actions()) items << a->text();
        QCOMPARE(items, QStringList({"感度分析(&S)...", "時系列(&T)..."}));
        // The Graph menu has no shortcut of its own; it is reached only through its &G mnemonic.
        QVERIFY(graph->menuAction()->shortcut().isEmpty());

        // Alt+G opens it from the keyboard.
        form_->show();
        // A mnemonic works only in the active window, so the test waits for activation before
        // sending Alt+G.
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get(), window_test::kPatienceMs));
        QTest::keyClick(form_.get(), Qt::Key_G, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(graph->isVisible(), window_test::kPatienceMs);
        // Closes the menu so that it does not hold input for the tests that follow.
        graph->close();
    }

    // The sweep takes the current inputs, equals Calculate point for point,
    // and leaves the calculator as it was while it stays usable.
    void sweepDrawsFromTheCurrentInputsWithoutTouchingThem() {
        form_->show();
        form_->edit(13)->selectAll();
        // Field 13 is Sd. Typing replaces the selected text, and the state takes the new value at
        // once, as the following check shows.
        QTest::keyClicks(form_->edit(13), "612.5");
        QCOMPARE(form_->calculator().state().Sd, 612.5);
        // Taken after typing, so the snapshot holds the edited Sd that the sweep must use and must
        // leave alone.
        const Snapshot before(*form_);

        // Opening the dialog draws the default sweep straight away, which is why the first
        // finished signal arrives without a call to draw.
        action(*form_, "KS1")->trigger();
        SweepDialog* dialog = form_->sweepDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QSignalSpy finished(dialog, &SweepDialog::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        QCOMPARE(dialog->sweep().field, valdenta::inputFieldNamed("U"));
        // From 0 to 10 in steps of 0.25: 10 / 0.25 + 1 = 41 points.
        QCOMPARE(dialog->sweep().points.size(), std::size_t{41});  // 0 to 10 by 0.25
        QVERIFY(before == Snapshot(*form_));

        // Another input and range, typed as a user does.
        auto* combo = dialog->findChild<QComboBox*>();
        combo->setCurrentIndex(0);  // Ta
        QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
        // An editable combo box has its own QLineEdit child. Removing it leaves the three range
        // fields: from, to and step.
        fields.removeIf([combo](QLineEdit* e) { return e->parent() == combo; });
        QCOMPARE(fields.size(), 3);
        fields[0]->setText("-240");
        fields[1]->setText("40");
        fields[2]->setText("0.5");
        // Return in a field presses the default button, which starts drawing in the background, so
        // running() is already true.
        QTest::keyClick(fields[2], Qt::Key_Return);  // the default button draws
        QVERIFY(dialog->running());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, window_test::kPatienceMs);
        const valdenta::batch::Sweep& sweep = dialog->sweep();
        // (40 − (−240)) / 0.5 + 1 = 561 points.
        QCOMPARE(sweep.points.size(), std::size_t{561});

        // Each point is computed again from the window's inputs with only Ta replaced. A
        // CommandError counts as a failed point, just as the sweep should report it.
        valdenta::HeadlessCalculator hc;
        const valdenta::QuietMathErrorsHere quiet;
        std::size_t failed = 0;
        QList<QPointF> expectedTs;
        for (const valdenta::batch::SweepPoint& point : sweep.points) {
            hc.calc.state() = before.state;
            hc.calc.state().Ta = point.x;
            bool ok = true;
            try {
                hc.calc.calculate();
            } catch (const valdenta::CommandError&) {
                ok = false;
            }
            QCOMPARE(point.ok(), ok);
            if (!ok) {
                ++failed;
                continue;
            }
            // Ts and LE are compared as bit patterns, so the sweep must match Calculate exactly,
            // not just closely.
            QCOMPARE(std::bit_cast<quint64>(point.state.Ts),
                     std::bit_cast<quint64>(hc.calc.state().Ts));
            QCOMPARE(std::bit_cast<quint64>(point.state.LE),
                     std::bit_cast<quint64>(hc.calc.state().LE));
            expectedTs << QPointF(point.x, hc.calc.state().Ts);
        }
        // The range reaches down to -240, so at least one point has to fail for the failure count
        // in the summary to be tested.
        QVERIFY(failed > 0);
        QVERIFY2(dialog->summary().contains(QStringLiteral("うち %1 点は計算できず").arg(failed)),
                 qPrintable(dialog->summary()));
        // The chart holds the computed points, with the failed ones left out.
        QCOMPARE(linePoints(dialog->chartView()->chart(), "地表面温度 Ts"), expectedTs);
        QVERIFY(before == Snapshot(*form_));

        // The calculator works while the dialog stays open.
        form_->calculate();
        QCOMPARE(form_->edit(13)->text(), QString("612.5"));
        QVERIFY(form_->edit(10)->text() != "***");
        QVERIFY(dialog->isVisible());

        QTemporaryDir dir;
        // The choose hooks stand in for the file dialogs, so saving needs no user.
        dialog->chooseChartFile = [&] { return std::optional<QString>(dir.filePath("sweep.svg")); };
        dialog->choosePointsFile = [&] {
            return std::optional<QString>(dir.filePath("sweep.csv"));
        };
        dialog->saveChart();
        dialog->savePoints();
        QSvgRenderer svg(dir.filePath("sweep.svg"));
        QVERIFY(svg.isValid());
        // The chart, and under it the inputs that every point shares.
        QCOMPARE(svg.viewBox().width(), valdenta::charts::kPanelSize.width());
        // The picture is as wide as one panel but taller, because a line listing the inputs shared
        // by every point is drawn below the chart.
        QVERIFY(svg.viewBox().height() > valdenta::charts::kPanelSize.height());
        const QString shown = svgText(dir.filePath("sweep.svg"));
        QVERIFY2(shown.contains("ほかの入力:Rh=60,U=2,") && shown.contains(",Sd=612.5,"),
                 qPrintable(shown.right(200)));
        QFile csv(dir.filePath("sweep.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The saved points must be byte for byte what batch writes for the same sweep.
        QCOMPARE(csv.readAll().toStdString(), valdenta::batch::sweepCsv(sweep));
    }

    // The sweep computes in the worker, which 中止 stops; a range of more
    // points than a chart can show is refused with the count.
    void sweepComputesInTheBackgroundWithinABound() {
        action(*form_, "KS1")->trigger();
        SweepDialog* dialog = form_->sweepDialog();
        QSignalSpy finished(dialog, &SweepDialog::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        auto* combo = dialog->findChild<QComboBox*>();
        combo->setCurrentIndex(0);  // Ta
        QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
        fields.removeIf([combo](QLineEdit* e) { return e->parent() == combo; });
        const auto range = [&](const char* from, const char* to, const char* step) {
            fields[0]->setText(from);
            fields[1]->setText(to);
            fields[2]->setText(step);
        };
        QPushButton* save = nullptr;
        QPushButton* stop = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text().startsWith(QStringLiteral("点をCSVで保存"))) save = b;
            if (b->text() == QStringLiteral("中止(&C)")) stop = b;
        }
        // The first sweep has already finished, so save is enabled and stop is disabled before any
        // new drawing starts.
        QVERIFY(save && save->isEnabled() && stop && !stop->isEnabled());

        // 0 to 99999 in steps of 1 gives 100000 points, more than the 10000 allowed. draw()
        // refuses at once without starting the worker, and the summary gives the count.
        range("0", "99999", "1");
        QVERIFY(!dialog->draw());
        QVERIFY(!dialog->running());
        QCOMPARE(dialog->findChild<QLabel*>("summary")->text(),
                 QStringLiteral("点が多すぎます: 100000 点になります (10000 点まで)。"
                                "範囲を狭めるか刻みを大きくしてください。"));
        // Here the summary has a different wording and is checked only by its start.
        range("0", "1e9", "0.001");
        QVERIFY(!dialog->draw());
        QVERIFY(dialog->findChild<QLabel*>("summary")->text().startsWith(
            QStringLiteral("点が多すぎます (10000 点まで)")));

        // 10000 points, most of them searches that do not converge: seconds of work.
        range("0", "9999", "1");
        QVERIFY(dialog->draw());
        QVERIFY(dialog->running());
        QVERIFY(!save->isEnabled());
        auto* progress = dialog->findChild<QProgressBar*>();
        // The progress bar counts points, so its maximum equals the number of points.
        QCOMPARE(progress->maximum(), 10000);
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, window_test::kPatienceMs);
        QVERIFY(!dialog->running());
        QCOMPARE(dialog->findChild<QLabel*>("summary")->text(), QStringLiteral("中止しました。"));
        // Stopping leaves the progress short of the end and empties the chart, and save stays
        // disabled because there is no complete sweep.
        QVERIFY(progress->value() < 10000);
        QVERIFY(dialog->chartView()->chart()->series().isEmpty());
        QVERIFY(!save->isEnabled());

        // Closing the dialog stops a drawing too.
        QVERIFY(dialog->draw());
        dialog->close();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, window_test::kPatienceMs);
        QCOMPARE(dialog->findChild<QLabel*>("summary")->text(), QStringLiteral("中止しました。"));
    }

    void seriesComputesAFileInTheBackgroundAndListsFailedRows() {
        QTemporaryDir dir;
        QFile input(dir.filePath("day.csv"));
        QVERIFY(input.open(QIODevice::WriteOnly));
        // The note column names no input and must be ignored. Ta, Rh and Sd come from the file,
        // and the other inputs from the window.
        QByteArray text = "time,Ta,Rh,Sd,note\n";
        for (int hour = 0; hour < 48; ++hour)
            text += QStringLiteral("2024-07-%1T%2:00,%3,%4,%5,x\n")
                        .arg(1 + hour / 24, 2, 10, QLatin1Char('0'))
                        .arg(hour % 24, 2, 10, QLatin1Char('0'))
                        .arg(hour == 5 ? "-237.3" : QString::number(20 + hour % 7))
                        .arg(hour == 9 ? "150" : "60")
                        .arg(hour % 24 < 6 ? 0 : 500)
                        .toUtf8();
        input.write(text);
        input.close();

        form_->show();
        const Snapshot before(*form_);
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
        QSignalSpy finished(dialog, &SeriesDialog::finished);
        QVERIFY(dialog->openFile(input.fileName()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);

        const valdenta::batch::SeriesRun* run = dialog->result();
        QVERIFY(run);
        QCOMPARE(run->rowCount(), std::size_t{48});
        // The failed table lists rows by 1-based number, so hour 5 appears as row 6.
        QCOMPARE(run->failedRows(), std::size_t{2});
        QTableWidget* failed = dialog->failedTable();
        QCOMPARE(failed->rowCount(), 2);
        QCOMPARE(failed->item(0, 0)->text(), QString("6"));
        QCOMPARE(failed->item(0, 1)->text(), QString("2024-07-01T05:00"));
        // Batch refuses Rh 150 with its accepted range, unlike opening a result file, which keeps
        // such a value.
        QCOMPARE(failed->item(1, 2)->text(),
                 QString("Rh: \"150\" is refused (accepted: 0 <= x <= 100)"));
        QCOMPARE(dialog->tabs()->count(), 4);  // two courses, the daily sums, the failed rows
        // The file text says which inputs have no column and so take the window's current values.
        QVERIFY2(dialog->fileText().startsWith(
                     QStringLiteral("day.csv (48 行)\n列のない入力は計算画面の現在の値: U=")),
                 qPrintable(dialog->fileText()));

        // What batch computes with the window's inputs for the missing columns.
        valdenta::batch::InputFill fill;
        // The window's state provides the values for the inputs without a column, as the dialog
        // does.
        copyInputs(before.state, fill.values);
        valdenta::batch::SeriesRun same(text.toStdString(), fill);
        std::atomic<std::size_t> done{0};
        const std::atomic<bool> cancel{false};
        // The same file is computed here in the calling thread, with no cancel, and the output
        // must equal the dialog's byte for byte.
        QVERIFY(same.compute(done, cancel));
        QCOMPARE(run->outputCsv(), same.outputCsv());
        QVERIFY(before == Snapshot(*form_));

        dialog->chooseChartFile = [&] { return std::optional<QString>(dir.filePath("day.png")); };
        dialog->chooseResultFile = [&] { return std::optional<QString>(dir.filePath("out.csv")); };
        dialog->saveChart();
        dialog->saveResults();
        QImageReader png(dir.filePath("day.png"));
        QCOMPARE(png.format(), QByteArray("png"));
        const QSize panel = valdenta::charts::kSeriesPanelSize;
        QCOMPARE(png.size().width(), panel.width());
        // Three panels, plus a line of the inputs underneath, make the picture taller than three
        // panel heights.
        QVERIFY(png.size().height() > 3 * panel.height());  // a line of the inputs under them
        QFile out(dir.filePath("out.csv"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll().toStdString(), run->outputCsv());
    }

    void cancelStopsTheWorker() {
        QTemporaryDir dir;
        QFile input(dir.filePath("long.csv"));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write("Ta\n");
        // A million rows keep the worker busy long enough for cancel to arrive before it finishes.
        for (int i = 0; i < 1000000; ++i) input.write("20\n");
        input.close();
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        QSignalSpy finished(dialog, &SeriesDialog::finished);
        QVERIFY(dialog->openFile(input.fileName()));
        QVERIFY(dialog->running());
        dialog->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        QVERIFY(!dialog->running());
        // A cancelled run leaves no result at all, not a partial one.
        QVERIFY(!dialog->result());
        QCOMPARE(dialog->status(), QString("中止しました。"));
    }

    // A year of hourly rows is drawn with fewer points than rows, but every
    // point drawn is a row's own, and each line keeps its extremes.
    void longLinesDrawOnlyTheRowsOwnPointsWithTheirExtremes() {
        // 8760 hourly rows make one year.
        std::vector<valdenta::batch::SeriesRow> rows(8760);
        const std::int64_t start = 19358 * valdenta::batch::kSecondsPerDay;  // 2023-01-01
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].time = start + static_cast<std::int64_t>(i) * 3600;
            // A sine wave plus a ramp that repeats every 97 rows, so neighbouring points differ
            // and thinning has something to choose from.
            rows[i].Ts =
                std::sin(static_cast<double>(i) * 0.2618) * 10 + static_cast<double>(i % 97);
        }
        // Two spikes of a single row each; the thinned line must still show both.
        rows[4321].Ts = 500;
        rows[77].Ts = -300;
        // One failed row breaks the line into two runs.
        rows[5000].problem = "failed";
        const std::vector<QChart*> charts = valdenta::charts::makeSeriesCharts(rows);
        // Each good row's chart time in milliseconds with its Ts, so every drawn point can be
        // traced back to a row.
        QSet<QPair<qint64, double>> data;
        for (const auto& row : rows) {
            if (!row.ok()) continue;
            const QDateTime t = QDate(1970, 1, 1).startOfDay().addSecs(*row.time);
            data.insert({t.toMSecsSinceEpoch(), row.Ts});
        }
        const QList<QPointF> drawn = linePoints(charts[0], "地表面温度 Ts");
        // Fewer points than the 8759 good rows, but far more than a sparse sample.
        QVERIFY(drawn.size() <= 4000);  // two runs around the failed row
        QVERIFY(drawn.size() > 1000);
        bool lowest = false, highest = false;
        for (const QPointF& p : drawn) {
            // A drawn point must be an exact row point, not an average or an interpolated value.
            QVERIFY(data.contains({static_cast<qint64>(p.x()), p.y()}));
            lowest = lowest || p.y() == -300;
            highest = highest || p.y() == 500;
        }
        QVERIFY(lowest && highest);
        qDeleteAll(charts);
    }

    // Ticks at round numbers, one grid whatever the axes on the right, and a
    // horizontal axis that ends at the first and the last point.
    void axesTickAtRoundNumbersOnOneGridEndingAtTheData() {
        valdenta::CalcState base;
        // A state holding the default inputs, which every sweep starts from.
        copyInputs(valdenta::defaultInputs(), base);
        // Ranges with steps that are not round, such as U from 0.3 to 7.1 by 0.2, so round ticks
        // have to be chosen, not copied from the sweep.
        for (const auto& [name, from, to, step] : {std::tuple{"Ta", -10.0, 40.0, 1.0},
                                                   {"U", 0.3, 7.1, 0.2},
                                                   {"Sd", 0.0, 1000.0, 50.0},
                                                   {"Rh", 13.0, 97.0, 3.0}}) {
            const valdenta::batch::Sweep sweep =
                valdenta::batch::runSweep(base, {valdenta::inputFieldNamed(name), from, to, step});
            // The right-hand evaporation axis must not add a second grid or move the ticks.
            for (const bool evaporation : {false, true}) {
                std::unique_ptr<QChart> chart(
                    valdenta::charts::makeSweepChart(sweep, {evaporation}));
                const QString fault = roundTicksOnOneGrid(chart.get());
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
                auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
                // The horizontal axis ends exactly at the first and last sweep points, not at
                // rounded values outside them.
                QCOMPARE(x->min(), sweep.points.front().x);
                QCOMPARE(x->max(), sweep.points.back().x);
            }
        }

        // 47 hours and 10 minutes from 2024-07-01 00:20, one row failed at the end.
        std::vector<valdenta::batch::SeriesRow> rows(48);
        const std::int64_t start = 19905 * valdenta::batch::kSecondsPerDay + 1200;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The last row is moved 3000 s earlier, so the span does not end on a whole hour.
            rows[i].time = start + static_cast<std::int64_t>(i) * 3600 - (i == 47 ? 3000 : 0);
            rows[i].Ta = 20 + static_cast<double>(i % 7) * 1.37;
            rows[i].Ts = rows[i].Ta + 3.3;
            rows[i].Rn = -177.5 + static_cast<double>(i % 24) * 41.3;
            rows[i].H = rows[i].Rn * 0.3;
            rows[i].LE = rows[i].Rn * 0.5;
            rows[i].G = rows[i].Rn * 0.2;
            rows[i].Evap = 2.7;
        }
        // With the last two rows failed, row 45 is the last one drawn.
        rows[46].problem = "failed";
        rows[47].problem = "failed";
        for (QChart* chart : valdenta::charts::makeSeriesCharts(rows)) {
            // Each chart is deleted when its loop pass ends.
            std::unique_ptr<QChart> owned(chart);
            const QString fault = roundTicksOnOneGrid(chart);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        const std::vector<QChart*> charts = valdenta::charts::makeSeriesCharts(rows);
        auto* time = qobject_cast<QCategoryAxis*>(charts[0]->axes(Qt::Horizontal).front());
        QVERIFY(time);
        QCOMPARE(time->min(), chartTime(*rows[0].time));
        QCOMPARE(time->max(), chartTime(*rows[45].time));  // the last row drawn
        // Labels every six hours on the hour, at their times.
        QCOMPARE(time->categoriesLabels().front(), QStringLiteral("7/1 06:00"));
        // start − 1200 is midnight, so the first label lands six hours later on the hour, not on
        // the 00:20 of the first row.
        QCOMPARE(time->endValue(QStringLiteral("7/1 06:00")), chartTime(start - 1200 + 6 * 3600));
        QCOMPARE(time->categoriesLabels().back(), QStringLiteral("7/2 18:00"));
        qDeleteAll(charts);
    }

    // A long series draws as a bounded picture: every line keeps the lowest
    // and the highest of each column of the chart, failed rows narrower than
    // a column break no line, and the days show as lines instead of bars.
    void longSeriesKeepEachColumnsExtremesWithinABound() {
        // 200000 rows ten minutes apart.
        constexpr std::size_t kRows = 200000;
        std::vector<valdenta::batch::SeriesRow> rows(kRows);
        const std::int64_t start = 10957 * valdenta::batch::kSecondsPerDay;  // 2000-01-01
        for (std::size_t i = 0; i < kRows; ++i) {
            rows[i].row = i + 1;
            rows[i].time = start + static_cast<std::int64_t>(i) * 600;
            rows[i].Ts = std::sin(static_cast<double>(i) * 0.001) * 30 +
                         static_cast<double>((i * 7919) % 101) * 0.1;
            // Every third row fails. Each such gap is one row wide, narrower than a column, and
            // must not break the line.
            if (i % 3 == 1) rows[i].problem = "failed";
        }
        // 2000 failed rows in a row leave a gap of 1,200,000 s, about 14 days, which does break
        // the line.
        for (std::size_t i = 150000; i < 152000; ++i) rows[i].problem = "failed";  // a real gap
        const std::vector<QChart*> charts = valdenta::charts::makeSeriesCharts(rows);
        QList<QLineSeries*> lines;
        for (QAbstractSeries* series : charts[0]->series()) {
            auto* line = qobject_cast<QLineSeries*>(series);
            if (line && line->name() == "地表面温度 Ts") lines << line;
        }
        QCOMPARE(lines.size(), 2);  // broken once, at the gap of 2000 rows
        QList<QPointF> drawn;
        for (QLineSeries* line : lines) drawn += line->points();
        // At most two points per chart column, the lowest and the highest, in total across both
        // runs.
        QVERIFY(drawn.size() <= 2 * valdenta::charts::kChartColumns);

        // The lowest and highest row of each column is drawn.
        const qreal first = chartTime(*rows.front().time);
        // The last row, 199999, is failed (199999 % 3 == 1), so the good span ends at row 199998.
        const qreal width = chartTime(*rows[kRows - 2].time) - first;
        std::map<int, std::pair<double, double>> extremes;
        for (const auto& row : rows) {
            if (!row.ok()) continue;
            // The row at the very end would fall into column kChartColumns, so it is clamped into
            // the last column.
            const int column = std::min(valdenta::charts::kChartColumns - 1,
                                        static_cast<int>((chartTime(*row.time) - first) / width *
                                                         valdenta::charts::kChartColumns));
            // The first row seen in a column sets both extremes; later rows widen them.
            auto [it, added] = extremes.try_emplace(column, row.Ts, row.Ts);
            it->second = {std::min(it->second.first, row.Ts), std::max(it->second.second, row.Ts)};
        }
        std::map<int, std::set<double>> drawnAt;
        for (const QPointF& p : drawn) {
            const int column = std::min(
                valdenta::charts::kChartColumns - 1,
                static_cast<int>((p.x() - first) / width * valdenta::charts::kChartColumns));
            drawnAt[column].insert(p.y());
        }
        // Every column that holds good rows must have both its lowest and highest Ts among the
        // drawn y values.
        for (const auto& [column, range] : extremes) {
            QVERIFY2(
                drawnAt[column].contains(range.first) && drawnAt[column].contains(range.second),
                qPrintable(QString::number(column)));
        }

        // 1389 days: no bar per day, but each day's extremes on the lines.
        QChart* daily = charts[2];
        std::size_t bars = 0;
        for (QAbstractSeries* series : daily->series()) {
            if (auto* stack = qobject_cast<QAbstractBarSeries*>(series)) {
                for (QBarSet* set : stack->barSets())
                    bars += static_cast<std::size_t>(set->count());
            }
        }
        QCOMPARE(bars, std::size_t{0});
        // The daily values are drawn as lines instead.
        QVERIFY(!linePoints(daily, "顕熱 H").isEmpty());
        qDeleteAll(charts);
    }

    // Drawing the evaporation is a choice of the dialog; the saved chart
    // shows what the dialog shows.
    void sweepDrawsTheEvaporationInMillimetresOnRequest() {
        action(*form_, "KS1")->trigger();
        SweepDialog* dialog = form_->sweepDialog();
        QSignalSpy finished(dialog, &SweepDialog::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        const QString evap = QStringLiteral("蒸発量 Evap (mm/日)");
        // Evaporation is not drawn by default. Ticking the box redraws the chart with one point
        // per sweep point, using that point's Evap.
        QVERIFY(linePoints(dialog->chartView()->chart(), evap).isEmpty());
        dialog->evaporationBox()->setChecked(true);
        QList<QPointF> expected;
        for (const valdenta::batch::SweepPoint& point : dialog->sweep().points)
            expected << QPointF(point.x, point.state.Evap);
        QCOMPARE(linePoints(dialog->chartView()->chart(), evap), expected);

        QTemporaryDir dir;
        dialog->chooseChartFile = [&] { return std::optional<QString>(dir.filePath("e.svg")); };
        dialog->saveChart();
        // Whitespace is removed by svgText, so the axis title is searched without its spaces.
        QVERIFY(svgText(dir.filePath("e.svg")).contains(QStringLiteral("蒸発量(mm/日)")));
        dialog->evaporationBox()->setChecked(false);
        QVERIFY(linePoints(dialog->chartView()->chart(), evap).isEmpty());
    }

    // The save dialog of a chart opens where the last chart went, in either dialog.
    void theChartSaveDialogOpensInTheLastChartsFolder() {
        // askChartFile runs a modal file dialog. The timer, checking every 10 ms, reads the
        // dialog's folder and rejects it, so that the call returns.
        const auto folderOfNextSaveDialog = [&](QWidget* parent) {
            QString folder;
            // Once the dialog runs: read its folder and close it.
            QTimer poll;
            poll.setInterval(10);
            // parent is the connection's context object, so the slot runs on the GUI thread while
            // the modal dialog is running.
            QObject::connect(&poll, &QTimer::timeout, parent, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                folder = dialog->directory().absolutePath();
                dialog->reject();
            });
            poll.start();
            askChartFile(parent);
            return folder;
        };
        action(*form_, "KS1")->trigger();
        SweepDialog* sweep = form_->sweepDialog();
        QSignalSpy finished(sweep, &SweepDialog::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("charts"));
        const QString folder = QDir(dir.filePath("charts")).absolutePath();
        // Before any chart is saved, the dialog does not open in the new folder.
        QVERIFY(folderOfNextSaveDialog(sweep) != folder);
        sweep->chooseChartFile = [&] { return std::optional<QString>(folder + "/wind.png"); };
        sweep->saveChart();
        QVERIFY(QFile::exists(folder + "/wind.png"));
        action(*form_, "KT1")->trigger();
        // A chart saved from the sweep dialog sets the folder that the series dialog's next save
        // dialog opens in.
        QCOMPARE(folderOfNextSaveDialog(form_->seriesDialog()), folder);
    }

    // Before a file is computed the chart area says what to do; a refused
    // file brings the words back.
    void theChartAreaSaysWhatToDoBeforeAFileIsComputed() {
        QTemporaryDir dir;
        QFile good(dir.filePath("good.csv"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("time,Ta\n2024-07-01T00:00,20\n2024-07-01T01:00,21\n");
        good.close();
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        // The hint appears once the dialog is shown, in place of the tabs, and is at least as tall
        // as the charts will be.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->chartHint()->isVisible(), window_test::kPatienceMs);
        QVERIFY(dialog->chartHint()->text().startsWith(QStringLiteral("「開く」で CSV ファイル")));
        QVERIFY(!dialog->tabs()->isVisible());
        QVERIFY(dialog->chartHint()->height() >= 400);  // where the charts will be

        QSignalSpy finished(dialog, &SeriesDialog::finished);
        QVERIFY(dialog->openFile(good.fileName()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        QVERIFY(dialog->tabs()->isVisible());
        QVERIFY(!dialog->chartHint()->isVisible());
        // A missing file is refused and leaves no charts, so the hint comes back.
        QVERIFY(!dialog->openFile(dir.filePath("missing.csv")));
        QVERIFY(dialog->chartHint()->isVisible());
        QVERIFY(!dialog->tabs()->isVisible());
    }

    // At the first opening nothing lies over the buttons: a click on 開く
    // reaches it.
    void theOpenButtonTakesClicksAtTheFirstOpening() {
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        // The first push button found is expected to be the open button; its text confirms this.
        auto* open = dialog->findChild<QPushButton*>();
        QVERIFY(open && open->text() == QStringLiteral("開く(&O)..."));
        QTRY_VERIFY_WITH_TIMEOUT(open->isVisible(), window_test::kPatienceMs);
        // childAt at the button's centre returns the button itself, so no other widget covers it.
        QCOMPARE(dialog->childAt(open->geometry().center()), open);
        bool asked = false;
        // The hook returns no file, so the click opens nothing and only shows that it was handled.
        dialog->chooseInputFile = [&] {
            asked = true;
            return std::optional<QString>();
        };
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(asked);
    }

    // What batch refuses, the dialog refuses with batch's reason; a pipe is
    // refused at once, as File > Open refuses it; and neither a refused file
    // nor a cancelled one leaves the last chart under its name.
    void onlyRegularFilesThatNameAnInputAreComputed() {
        QTemporaryDir dir;
        const auto write = [&](const char* name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            // qFatal ends the test run, because later steps need these files.
            if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", name);
            file.write(bytes);
            return file.fileName();
        };
        const QString good = write("good.csv", "Ta,Rh\n20,50\n21,55\n");
        QFile ls("/bin/ls");
        QVERIFY(ls.open(QIODevice::ReadOnly));
        // The bytes of a program saved as .csv, to show that the contents decide, not the name.
        const QString program = write("ls.csv", ls.readAll());
        QByteArray many = "Ta\n";
        for (int i = 0; i < 1000000; ++i) many += "20\n";
        const QString manyRows = write("many.csv", many);
        const QString pipe = dir.filePath("pipe.csv");
        // A named pipe would block a reader, so it has to be refused before any read.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        QSignalSpy finished(dialog, &SeriesDialog::finished);
        // A good file is computed before each refusal, so each refusal can be seen to clear the
        // earlier charts.
        const auto computeGood = [&] {
            QVERIFY(dialog->openFile(good));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), window_test::kPatienceMs);
            QVERIFY(dialog->result());
            QVERIFY(dialog->tabs()->count() > 0);
        };

        // Both a binary file and a header that names no input are refused with the header reason,
        // and nothing of good.csv is left.
        for (const QString& path : {program, write("ab.csv", "a,b\n1,2\n")}) {
            computeGood();
            QVERIFY(!dialog->openFile(path));
            QVERIFY(!dialog->running());
            QVERIFY2(dialog->status().contains("の見出し行には入力の列がありません"),
                     qPrintable(dialog->status()));
            QVERIFY(!dialog->result());
            QCOMPARE(dialog->tabs()->count(), 0);
            QVERIFY(!dialog->fileText().contains("good.csv"));
        }

        computeGood();
        // A pipe is refused by its type, with the same wording that File > Open uses.
        QVERIFY(!dialog->openFile(pipe));
        QCOMPARE(dialog->status(),
                 QStringLiteral("ファイル「%1」を開けません: 通常のファイルではありません "
                                "(デバイスやパイプなど)")
                     .arg(pipe));
        QCOMPARE(dialog->tabs()->count(), 0);

        computeGood();
        // The million-row file starts a worker; cancelling it clears the result and tabs, while
        // the file text names the cancelled file.
        QVERIFY(dialog->openFile(manyRows));
        dialog->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), window_test::kPatienceMs);
        QVERIFY(!dialog->running());
        QCOMPARE(dialog->status(), QString("中止しました。"));
        QVERIFY(!dialog->result());
        QCOMPARE(dialog->tabs()->count(), 0);
        QVERIFY(dialog->fileText().startsWith("many.csv"));
    }

    void aFileThatIsNoBatchInputIsRefusedWithTheReason() {
        QTemporaryDir dir;
        QFile input(dir.filePath("bad.csv"));
        QVERIFY(input.open(QIODevice::WriteOnly));
        // A header that names Ta twice is refused with batch's English reason.
        input.write("Ta,Ta\n1,2\n");
        input.close();
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        QVERIFY(!dialog->openFile(input.fileName()));
        QVERIFY(!dialog->running());
        QVERIFY2(dialog->status().contains("the header names the input Ta in more than one column"),
                 qPrintable(dialog->status()));
        // A file that does not exist is refused as well.
        QVERIFY(!dialog->openFile(dir.filePath("missing.csv")));

        QFile foreign(dir.filePath("foreign.csv"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("date,temp\n2024-07-01,20\n");
        foreign.close();
        QVERIFY(!dialog->openFile(foreign.fileName()));
        // The reason lists the header found and every accepted column name, short and long.
        QCOMPARE(
            dialog->status(),
            QString("foreign.csv の見出し行には入力の列がありません (見出し: \"date\", "
                    "\"temp\")。Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G か、気温, 相対湿度, "
                    "風速, 大気圧, アルベド, 顕熱バルク係数, 蒸発効率β, 全天日射量, 大気放射量, "
                    "地中伝導熱 (単位の括弧は付けても付けなくても可) の列が一つ以上要ります。"));
    }

    // A chart draws one station; the chooser lists a download's stations and
    // draws the one chosen.
    void stationChooserDrawsTheStationChosen() {
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        QComboBox* chooser = dialog->stationChooser();
        // The first tab's chart title names the station drawn.
        const auto chartTitle = [&] {
            return qobject_cast<QChartView*>(dialog->tabs()->widget(0))->chart()->title();
        };
        // The stations of the rows that the dialog charts.
        const auto chartedStations = [&] {
            QSet<QString> stations;
            for (const valdenta::batch::SeriesRow& row : dialog->result()->rows())
                stations.insert(QString::fromStdString(row.station));
            return stations;
        };
        QSignalSpy finished(dialog, &SeriesDialog::finished);
        QVERIFY(dialog->openFile(QStringLiteral(VALDENTA_JMA_FIXTURES "/stations.csv")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, window_test::kPatienceMs);
        QVERIFY(chooser->isVisibleTo(dialog));
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(0), QString("つくば"));
        QCOMPARE(chooser->itemText(1), QString("水戸"));
        // The first station listed is chosen and drawn by default.
        QCOMPARE(chooser->currentText(), QString("つくば"));
        QCOMPARE(chartedStations(), QSet<QString>{"つくば"});
        QVERIFY2(chartTitle().endsWith("(つくば)"), qPrintable(chartTitle()));
        QVERIFY2(dialog->status().contains("2 地点のうち つくば の図です"),
                 qPrintable(dialog->status()));

        chooser->setFocus();
        // Moving the chooser draws again, so a second finished signal arrives.
        QTest::keyClick(chooser, Qt::Key_Down);  // as a user picks the next
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, window_test::kPatienceMs);
        QVERIFY(dialog->result());
        QCOMPARE(chooser->currentText(), QString("水戸"));
        QCOMPARE(chartedStations(), QSet<QString>{"水戸"});
        QVERIFY2(chartTitle().endsWith("(水戸)"), qPrintable(chartTitle()));
        // rowCount counts the rows of both stations even though only one station is charted.
        QCOMPARE(dialog->result()->rowCount(), std::size_t{4});  // both stations computed

        // One station: nothing to choose.
        QVERIFY(dialog->openFile(QStringLiteral(VALDENTA_JMA_FIXTURES "/single.csv")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, window_test::kPatienceMs);
        QVERIFY(dialog->result());
        // With only one station, the chooser is hidden.
        QVERIFY(!chooser->isVisibleTo(dialog));
    }

    void seriesEstimatesWhatAnAutomaticStationLacks() {
        QTemporaryDir dir;
        action(*form_, "KT1")->trigger();
        SeriesDialog* dialog = form_->seriesDialog();
        QGroupBox* settings = dialog->estimateSettings();
        const auto edit = [&](const char* name) {
            return settings->findChild<QLineEdit*>(QString::fromLatin1(name));
        };
        const QString fixture =
            QStringLiteral(VALDENTA_JMA_FIXTURES) + QStringLiteral("/automatic-2024-08.csv");
        // An estimate without the position is refused with the reason.
        settings->findChild<QCheckBox*>("sdFromSunshine")->setChecked(true);
        QVERIFY(!dialog->openFile(fixture));
        QVERIFY2(dialog->status().contains("緯度"), qPrintable(dialog->status()));

        QTest::keyClicks(edit("latitude"), "36.245");
        QTest::keyClicks(edit("longitude"), "139.543");
        QTest::keyClicks(edit("elevation"), "22");
        settings->findChild<QCheckBox*>("ldFromSunshine")->setChecked(true);
        // Index 1 of the ground model selects an estimate of G, which the status below counts.
        settings->findChild<QComboBox*>("groundModel")->setCurrentIndex(1);
        QSignalSpy finished(dialog, &SeriesDialog::finished);
        QVERIFY(dialog->openFile(fixture));
        // Waits up to 60 s; the count check covers a finished signal that arrived before the wait
        // began.
        QVERIFY(finished.wait(60000) || finished.count() == 1);
        const valdenta::batch::SeriesRun* run = dialog->result();
        QVERIFY(run);
        QCOMPARE(run->failedRows(), std::size_t{0});
        // 744 hourly rows make the 31 days of the month, and each of the four inputs is estimated
        // in every row.
        QVERIFY2(
            dialog->status().contains("推定した入力: P 744 行, Sd 744 行, Ld 744 行, G 744 行"),
            qPrintable(dialog->status()));

        // What batch writes with the same settings and the window's surface.
        valdenta::batch::BatchSettings batch;
        batch.input = fixture.toStdString();
        batch.output = dir.filePath("batch.csv").toStdString();
        // The window's state provides the values of inputs that are not in the file.
        copyInputs(form_->calculator().state(), batch.fill.values);
        for (const char* name : {"Albedo", "Ch", "Beta"}) {
            // Albedo, Ch and Beta are marked as given, as for the dialog's run.
            batch.fill.given[valdenta::slotOf(valdenta::inputFieldNamed(name)->id)] = true;
        }
        batch.jma.elevation = 22;
        batch.jma.ldFromSunshine = true;
        batch.jma.estimates.site = valdenta::batch::Site{36.245, 139.543, 22};
        batch.jma.estimates.sdFromSunshine = true;
        batch.jma.estimates.groundFraction = valdenta::batch::GroundFraction{};
        // Batch writes its messages to a temporary stream that is thrown away.
        std::FILE* err = std::tmpfile();
        QCOMPARE(valdenta::batch::runBatch(batch, err), valdenta::batch::kBatchAllRowsOk);
        std::fclose(err);
        QFile written(dir.filePath("batch.csv"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The dialog's output must be byte for byte what batch writes with the same settings.
        QCOMPARE(run->outputCsv(), written.readAll().toStdString());

        // The daily chart has the evaporation and the reference beside the energy.
        auto* daily = qobject_cast<QChartView*>(dialog->tabs()->widget(2));
        QVERIFY(daily);
        QStringList names;
        for (QAbstractSeries* series : daily->chart()->series()) names << series->name();
        QVERIFY2(names.contains("蒸発量 Evap") && names.contains("基準蒸発散量 ET0 (FAO-56)"),
                 qPrintable(names.join(", ")));
    }
};

// Creates the application and runs the private slots in order, with init and cleanup around each
// test slot.
QTEST_MAIN(ChartsTest)
#include "tst_charts.moc"
