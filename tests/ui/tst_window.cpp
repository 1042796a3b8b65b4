// The main window driven as a user drives it: keys, clicks, menu commands and
// the file dialogs' choices, offscreen.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "about_dialog.h"
#include "application.h"
#include "errordisplay.h"
#include "main_window.h"
#include "resultfile/resultfile.h"
#include "window_test_support.h"

namespace {

using window_test::Box;
using window_test::BoxCatcher;
using window_test::ModalAnswerer;

/// Edit fields in the order in which both refreshes write them.
constexpr int kRefreshOrder[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                 14, 15, 16, 17, 18, 19, 20, 21, 26, 22, 23, 24, 25};

const QStringList kStartTexts = {"15.0",    "60.0", "2.0", "1013.2", "***", "***",   "0.10",
                                 "0.00100", "0.20", "***", "***",    "***", "300.0", "300.0",
                                 "***",     "***",  "***", "***",    "***", "50.0",  "***",
                                 "***",     "***",  "***", "***",    "***"};

// Texts after one Calculate from the start values, in kRefreshOrder order. Because field 26 is
// written between 21 and 22, the 22nd entry, "0.73", is field 26, and "1.539" just before it is
// field 21.
const QStringList kDefaultResultTexts = {
    "15.0", "60.0", "2.0",    "1013.2", "10.2",  "0.0063", "0.10",  "0.00100", "0.20",
    "28.1", "38.0", "0.0237", "300.0",  "300.0", "30.0",   "466.9", "103.1",   "32.2",
    "20.9", "50.0", "1.539",  "0.73",   "103.1", "32.2",   "20.9",  "50.0"};

// Expected text of all 26 fields at start, listed in kRefreshOrder order so it compares directly
// with fieldTexts. A "***" entry is a field that shows no value yet; the ten numbers are the input
// fields' starting values.
QStringList fieldTexts(const MainWindow& form) {
    QStringList texts;
    for (int n : kRefreshOrder) texts << form.edit(n)->text();
    return texts;
}

// Finds the action by object name anywhere below the given object and returns null when no child
// has that name.
QAction* action(const QObject& form, const char* name) {
    return form.findChild<QAction*>(QString::fromLatin1(name));
}

// Like action(), but for push buttons looked up by object name; returns null when none matches.
QPushButton* button(const QObject& form, const char* name) {
    return form.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every test function and
// every data row. Each one therefore drives a window of its own.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Made anew before each test function or data row and destroyed after it. Typed text, memory
    // and the file callbacks therefore never carry over from one test to the next.
    std::unique_ptr<MainWindow> form_;

    /// Shows and activates the window, which keyboard shortcuts need.
    bool showActive() {
        // Keyboard shortcuts and focus only reach the active window, so tests that press keys or
        // read the focus widget call this first and wrap it in QVERIFY. It returns false if
        // activation takes longer than window_test::kPatienceMs.
        form_->show();
        form_->activateWindow();
        return QTest::qWaitForWindowActive(form_.get(), window_test::kPatienceMs);
    }

    /// Replaces a field's whole text by typed keys.
    void typeInto(int n, const QString& keys) {
        QLineEdit* e = form_->edit(n);
        e->selectAll();
        // Emptying the field first means the keys build the text one character at a time. The
        // window sees every step: "150" arrives as "1", then "15", then "150", and each step can
        // be accepted or refused on its own.
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, keys);
    }

private slots:
    // Application-wide setup, run once before the first window is made.
    void initTestCase() { configureApplication(); }
    // A fresh window for every test, so each starts from kStartTexts and the start memory.
    void init() { form_ = createForms(); }
    void cleanup() { form_.reset(); }

    void startsWithDefaultsAndFixedLayout() {
        QCOMPARE(form_->windowTitle(), QString("Valdenta"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Vorn"));
        // The "***" fields show nothing, yet the calculator's state already holds numbers, as the
        // next two checks show.
        QCOMPARE(fieldTexts(*form_), kStartTexts);
        QCOMPARE(form_->calculator().state().P, 1013.2);
        QCOMPARE(form_->calculator().state().Ts, 0.0);

        // The about dialog exists from construction as a hidden child named "Form2". Finding it
        // here, before any menu command, shows it is not made on demand.
        auto* about = form_->findChild<AboutDialog*>("Form2");
        QVERIFY(about);
        QVERIFY(!about->isVisible());
        QCOMPARE(about->windowTitle(), QString("ﾊﾞｰｼﾞｮﾝ情報"));
        QCOMPARE(about->size(), QSize(236, 105));

        QVERIFY(showActive());
        // The Calculate button holds the focus as soon as the window is active, without any click
        // or Tab.
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("Button1"));
        // The style is told to draw the focus mark before any key was pressed.
        QStyleOptionButton focusOption;
        focusOption.initFrom(button(*form_, "Button1"));
        QVERIFY(focusOption.state & QStyle::State_HasFocus);
        QVERIFY(focusOption.state & QStyle::State_KeyboardFocusChange);
        // With the minimum equal to the maximum and no maximize button, the window cannot change
        // size, so the pixel sizes checked below stay fixed.
        QCOMPARE(form_->centralWidget()->size(), QSize(546, 492));
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!about->isVisible());

        // No caption is clipped: each label is as wide as its text needs and
        // lies inside its group box, left of the fields.
        for (QLabel* label : form_->findChildren<QLabel*>()) {
            // findChildren also returns labels inside the about dialog, which is a child of the
            // window. Only labels in the main window itself are checked here.
            if (label->window() != form_.get()) continue;
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            QVERIFY2(label->parentWidget()->rect().contains(label->geometry()),
                     qPrintable(label->text()));
        }
        for (int n = 1; n <= 26; ++n) {
            QLineEdit* e = form_->edit(n);
            QCOMPARE(e->size(), QSize(97, 20));
            // The ten input fields are 1 to 4, 7 to 9, 13, 14 and 20. Every other field is
            // read-only and takes focus only by click, so Tab passes over it. It is painted with
            // the button colour instead of the editable base colour.
            const bool input =
                (n <= 4 || n == 7 || n == 8 || n == 9 || n == 13 || n == 14 || n == 20);
            QCOMPARE(e->isReadOnly(), !input);
            QCOMPARE(e->focusPolicy(), input ? Qt::StrongFocus : Qt::ClickFocus);
            if (input)  // typing gives plain single-byte characters
                QVERIFY(!e->inputMethodQuery(Qt::ImEnabled).toBool());
            else
                QCOMPARE(e->palette().color(QPalette::Base),
                         QApplication::palette().color(QPalette::Button));
        }
    }

    void qtTextsAreJapaneseAndTheIconIsSet() {
        // These texts belong to Qt's own file dialog and line-edit context menu, not to the
        // window. Getting them in Japanese shows that Qt's translations are installed for the
        // whole application.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"),
                 QString("名前を付けて保存"));
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Paste"), QString("貼り付け(&P)"));
        QCOMPARE(QGuiApplication::desktopFileName(), QString("valdenta"));
        for (int size : {16, 32, 64})  // drawn from the SVG at every size
            QCOMPARE(form_->windowIcon().pixmap(size).size(), QSize(size, size));
    }

    void menuShowsCommandsWithShortcuts() {
        // One row per menu command: its object name, its text with the & mnemonic, and its
        // shortcut. An empty sequence means no shortcut.
        const struct {
            const char* name;
            QString text;
            QKeySequence shortcut;
        } items[] = {
            {"KO1", "開く(&O)...", {}},
            {"K1", "名前を付けて保存(&A)...", {}},
            {"KX1", "終了(&X)", {}},
            {"KC1", "計算(&C)", QKeySequence("Ctrl+C")},
            {"KM1", "記憶(&M)", QKeySequence("Ctrl+M")},
            {"KR1", "復帰(&R)", QKeySequence("Ctrl+R")},
            {"KS1", "感度分析(&S)...", {}},
            {"KT1", "時系列(&T)...", {}},
            {"KA1", "ﾊﾞｰｼﾞｮﾝ情報(&A)...", {}},
        };
        for (const auto& item : items) {
            QAction* a = action(*form_, item.name);
            // Checking for null first makes a missing action fail with its object name instead of
            // crashing on the next line.
            QVERIFY2(a, item.name);
            QCOMPARE(a->text(), item.text);
            QCOMPARE(a->shortcut(), item.shortcut);
        }
        QStringList titles;
        // Only the top-level menu titles, in menu-bar order.
        for (QAction* a : form_->menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, QStringList({"ﾌｧｲﾙ(&F)", "編集(&E)", "ｸﾞﾗﾌ(&G)", "ﾍﾙﾌﾟ(&H)"}));
    }

    void typingStoresAcceptedValues() {
        const valdenta::CalcState& s = form_->calculator().state();

        // Rh keeps the last accepted step, 15, while the field keeps showing the refused "150".
        typeInto(2, "150");  // 1 and 15 are accepted, 150 is refused
        QCOMPARE(form_->edit(2)->text(), QString("150"));
        QCOMPARE(s.Rh, 15.0);

        QLineEdit* pressure = form_->edit(4);
        // The cursor goes to the end of "1013.2", so each Backspace removes the last character.
        // The field reads "1013." (1013), "1013" (1013), "101", "10", "1" and finally "". The
        // empty text is refused, so P stays at 1.
        pressure->end(false);
        for (double expected : {1013.0, 1013.0, 101.0, 10.0, 1.0, 1.0}) {
            QTest::keyClick(pressure, Qt::Key_Backspace);
            QCOMPARE(s.P, expected);
        }
        QCOMPARE(pressure->text(), QString());

        // Pasted text arrives as one change. Its leading number, 12, is used and the trailing
        // letters are ignored.
        QApplication::clipboard()->setText("12abc");
        form_->edit(1)->selectAll();
        QTest::keyClick(form_->edit(1), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form_->edit(1)->text(), QString("12abc"));
        QCOMPARE(s.Ta, 12.0);
    }

    // Each row gives the field, the text put into it, the value the calculator keeps in use, and
    // the accepted range shown in the tooltip. Full-width digits are not read as a number, so
    // field 1's value in use becomes 0, not 35. An empty pressure is refused and keeps 1013.2.
    void textNotInUseIsMarkedUntilRewritten_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<QString>("range");
        QTest::newRow("refused humidity") << 2 << "150"
                                          << "60"
                                          << "0 以上 100 以下";
        QTest::newRow("full-width digits") << 1 << "３５"
                                           << "0"
                                           << "どの数でも";
        QTest::newRow("empty pressure") << 4 << ""
                                        << "1013.2"
                                        << "0 より大きい数";
        QTest::newRow("number with text") << 13 << "12abc"
                                          << "12"
                                          << "どの数でも";
    }

    void textNotInUseIsMarkedUntilRewritten() {
        QFETCH(int, edit);
        QFETCH(QString, text);
        QFETCH(QString, inUse);
        QFETCH(QString, range);
        QLineEdit* field = form_->edit(edit);
        const QColor usual = field->palette().color(QPalette::Text);
        QVERIFY(usual != QColor(Qt::red));
        QVERIFY(field->toolTip().isEmpty());

        field->selectAll();
        field->insert(text);  // as a paste would; typed keys cannot give full-width digits
        QCOMPARE(field->text(), text);
        // A text that differs from the value in use is painted red and gets a tooltip naming that
        // value and the accepted range.
        QCOMPARE(field->palette().color(QPalette::Text), QColor(Qt::red));
        QCOMPARE(field->toolTip(), "この欄の文字は計算に使う値と違います。\n計算に使う値: " +
                                       inUse + "\n受け付ける範囲: " + range);
        // The mark belongs to the changed field only. The other input fields used in the rows keep
        // their usual colour.
        for (int other : {1, 2, 4, 13}) {
            if (other != edit) QCOMPARE(form_->edit(other)->palette().color(QPalette::Text), usual);
        }

        // Calculate writes every field from the values in use, so the text matches again and the
        // red colour and tooltip go away.
        action(*form_, "KC1")->trigger();  // rewrites the field with the value in use
        QCOMPARE(field->palette().color(QPalette::Text), usual);
        QVERIFY(field->toolTip().isEmpty());
    }

    void acceptedTextRemovesTheMark() {
        QLineEdit* humidity = form_->edit(2);
        const QColor usual = humidity->palette().color(QPalette::Text);
        typeInto(2, "150");
        QCOMPARE(humidity->palette().color(QPalette::Text), QColor(Qt::red));
        // Backspace leaves "15", which the field accepts. The mark is removed as soon as the text
        // is valid again, without any Calculate.
        QTest::keyClick(humidity, Qt::Key_Backspace);  // 15, accepted
        QCOMPARE(humidity->palette().color(QPalette::Text), usual);
        QVERIFY(humidity->toolTip().isEmpty());
        QCOMPARE(form_->calculator().state().Rh, 15.0);
    }

    // The same Calculate reached three ways. Each must give the same result texts.
    void calculate_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("menu") << "menu";
        QTest::newRow("Ctrl+C in the air temperature field") << "ctrl+c";
    }

    void calculate() {
        QFETCH(QString, how);
        QVERIFY(showActive());
        // Ctrl+C in a focused line edit with selected text would normally copy it. Setting a known
        // clipboard text, then focusing and selecting field 1, shows that the shortcut calculates
        // instead of copying.
        QApplication::clipboard()->setText("unchanged");
        QLineEdit* airTemperature = form_->edit(1);
        airTemperature->setFocus();
        airTemperature->selectAll();

        if (how == "button")
            QTest::mouseClick(button(*form_, "Button1"), Qt::LeftButton);
        else if (how == "menu")
            action(*form_, "KC1")->trigger();
        else
            QTest::keyClick(airTemperature, Qt::Key_C, Qt::ControlModifier);

        // All 26 fields, derived ones included, match the texts expected from the start values.
        QCOMPARE(fieldTexts(*form_), kDefaultResultTexts);
        QCOMPARE(QApplication::clipboard()->text(), QString("unchanged"));
    }

    void memoryAndRestoreByShortcut() {
        QVERIFY(showActive());
        const valdenta::Calculator& calc = form_->calculator();
        QLineEdit* airTemperature = form_->edit(1);
        airTemperature->setFocus();

        typeInto(1, "20");
        // Ctrl+M copies the calculator state into memory; only memory changes, not the fields.
        QTest::keyClick(airTemperature, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(calc.memory().Ta, 20.0);
        QCOMPARE(airTemperature->text(), QString("20"));  // Memory writes no field

        // Calculating first gives the derived fields numbers. The next step can then show that
        // Restore turns them back to "***".
        QTest::keyClick(airTemperature, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(form_->edit(10)->text() != "***");
        typeInto(1, "25");
        QCOMPARE(calc.state().Ta, 25.0);

        // Ctrl+R copies memory back into the state and rewrites field 1 in the window's own
        // format: typed "20" comes back as "20.0". The derived fields go back to "***".
        QTest::keyClick(airTemperature, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(airTemperature->text(), QString("20.0"));
        QCOMPARE(calc.state().Ta, 20.0);
        // Every field that is not an input field, listed by number.
        for (int n : {5, 6, 10, 11, 12, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26})
            QCOMPARE(form_->edit(n)->text(), QString("***"));
        QVERIFY(calc.state().Ts != 0.0);  // the derived values stay behind the "***"
    }

    void menuTitleShortcutsDoNothingInAField() {
        QVERIFY(showActive());
        QLineEdit* airTemperature = form_->edit(1);
        airTemperature->setFocus();
        airTemperature->setCursorPosition(1);
        // The spies count how often the File and Edit title actions fire, so the test can tell the
        // window's shortcuts took the keys.
        QSignalSpy fileTitle(action(*form_, "F1"), &QAction::triggered);
        QSignalSpy editTitle(action(*form_, "KE1"), &QAction::triggered);

        // Control keys that a line edit could use to move the cursor, sent to the field with the
        // cursor at 1.
        QTest::keyClick(airTemperature, Qt::Key_E, Qt::ControlModifier);
        QTest::keyClick(airTemperature, Qt::Key_F, Qt::ControlModifier);

        // The window's shortcut took the keys, so the field never saw them.
        QCOMPARE(editTitle.count(), 1);
        QCOMPARE(fileTitle.count(), 1);
        // The text, the cursor position and the absence of any open popup together show the keys
        // changed nothing in the field and opened no menu.
        QCOMPARE(airTemperature->text(), QString("15.0"));
        QCOMPARE(airTemperature->cursorPosition(), 1);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(fieldTexts(*form_), kStartTexts);
    }

    void tabVisitsButtonsThenInputFields() {
        QVERIFY(showActive());
        button(*form_, "Button1")->setFocus();
        QStringList visited;
        // Thirteen Tabs pass the two other buttons and the ten input fields, then wrap back to
        // Calculate. Read-only fields are skipped because they only take focus by click.
        for (int i = 0; i < 13; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited,
                 QStringList({"Button4", "Button3", "Edit1", "Edit2", "Edit3", "Edit4", "Edit7",
                              "Edit8", "Edit9", "Edit13", "Edit14", "Edit20", "Button1"}));
    }

    void returnAndEnterPressTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Both Return and Enter must press whichever button has focus; each row names the button
        // and the key.
        QTest::newRow("Return on Calculate") << "Button1" << int(Qt::Key_Return);
        QTest::newRow("Enter on Calculate") << "Button1" << int(Qt::Key_Enter);
        QTest::newRow("Return on Memory") << "Button4" << int(Qt::Key_Return);
        QTest::newRow("Enter on Restore") << "Button3" << int(Qt::Key_Enter);
    }

    void returnAndEnterPressTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QVERIFY(showActive());
        // Typing 20 into field 1 gives each button a visible effect. Calculate turns field 10 from
        // 28.1 into 29.6. Memory stores Ta 20. Restore brings back the start memory, so field 1
        // shows "15.0" again.
        typeInto(1, "20");
        // The scope operator is needed because the QString fetched as `button` hides the helper
        // function of the same name.
        QPushButton* pressed = ::button(*form_, button.toLatin1().constData());
        pressed->setFocus();
        QSignalSpy clicks(pressed, &QPushButton::clicked);

        QTest::keyClick(pressed, Qt::Key(key));

        // Exactly one click shows the key pressed the button once, not also through another path.
        QCOMPARE(clicks.count(), 1);
        const valdenta::Calculator& calc = form_->calculator();
        if (button == "Button1")
            QCOMPARE(form_->edit(10)->text(), QString("29.6"));
        else if (button == "Button4")
            QCOMPARE(calc.memory().Ta, 20.0);
        else
            QCOMPARE(form_->edit(1)->text(), QString("15.0"));
    }

    void saveAsThenOpen() {
        QTemporaryDir dir;
        const QString path = dir.filePath("result.csv");
        // Calculating first gives the state derived values, so the saved bytes cover more than the
        // inputs.
        form_->calculate();

        // Replacing the chooser skips the file dialog: the command saves straight to the returned
        // path.
        form_->chooseSaveFile = [&] { return std::optional<QString>(path); };
        action(*form_, "K1")->trigger();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The file holds exactly the bytes resultFileBytes makes from the current state, nothing
        // more or less.
        QCOMPARE(written.readAll().toStdString(),
                 valdenta::resultFileBytes(form_->calculator().state()));

        // Changing two input fields before opening shows that Open replaces them. Afterwards the
        // fields show exactly the start texts again, and memory holds the saved air temperature,
        // 15.
        typeInto(1, "30");
        typeInto(7, "0.5");
        form_->chooseOpenFile = [&] { return std::optional<QString>(path); };
        action(*form_, "KO1")->trigger();
        QCOMPARE(form_->calculator().memory().Ta, 15.0);
        QCOMPARE(fieldTexts(*form_), kStartTexts);
    }

    void cancelledDialogsChangeNothing() {
        typeInto(1, "30");
        // An empty optional stands for a cancelled dialog: the command must return without
        // reading, writing or showing a box.
        form_->chooseSaveFile = [] { return std::nullopt; };
        form_->chooseOpenFile = [] { return std::nullopt; };

        // The catcher records every message box shown while it exists, so an empty list proves
        // none appeared.
        BoxCatcher catcher;
        action(*form_, "K1")->trigger();
        action(*form_, "KO1")->trigger();

        QCOMPARE(catcher.boxes, QList<Box>());
        QCOMPARE(form_->edit(1)->text(), QString("30"));
        QCOMPARE(form_->calculator().memory().Ta, 15.0);
    }

    void realFileDialogCancelledLeavesWindowUsable_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("dialogName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("acceptMode");
        QTest::addColumn<int>("fileMode");
        // Each row gives the menu item to trigger and the object name, title and accept and file
        // modes its real dialog must have.
        QTest::newRow("open") << "KO1"
                              << "OpenDialog1"
                              << "開く" << int(QFileDialog::AcceptOpen)
                              << int(QFileDialog::ExistingFile);
        QTest::newRow("save as") << "K1"
                                 << "SaveDialog1"
                                 << "名前を付けて保存" << int(QFileDialog::AcceptSave)
                                 << int(QFileDialog::AnyFile);
    }

    void realFileDialogCancelledLeavesWindowUsable() {
        QFETCH(QString, item);
        QFETCH(QString, dialogName);
        QFETCH(QString, title);
        QFETCH(int, acceptMode);
        QFETCH(int, fileMode);
        QVERIFY(showActive());
        // What each dialog showed, read while it is open and checked once it is gone.
        QStringList seen;
        int ticks = 0;
        // The answerer is called for modal widgets while they run. It returns early for the first
        // nine calls so the dialog gets to paint before it is cancelled.
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog || ++ticks < 10) return;  // cancel once it has been painted
            // The dialog's properties are joined into one line, so a single comparison after the
            // dialog closes reports every property at once.
            seen << QStringList{dialog->objectName(),
                                dialog->windowTitle(),
                                QString::number(dialog->acceptMode()),
                                QString::number(dialog->fileMode()),
                                dialog->nameFilters().join(';'),
                                dialog->defaultSuffix(),
                                QString::number(
                                    dialog->testOption(QFileDialog::DontUseNativeDialog)),
                                QString::number(
                                    dialog->testOption(QFileDialog::DontConfirmOverwrite))}
                        .join(" | ");
            dialog->reject();
        });
        BoxCatcher catcher;

        action(*form_, item.toLatin1().constData())->trigger();

        // Both dialogs filter CSV files, add the csv suffix, use Qt's own dialog rather than the
        // platform one, and leave overwrite confirmation on.
        QCOMPARE(seen, QStringList(QStringList{dialogName, title, QString::number(acceptMode),
                                               QString::number(fileMode), "CSVファイル (*.csv)",
                                               "csv", "1", "0"}
                                       .join(" | ")));
        QCOMPARE(fieldTexts(*form_), kStartTexts);

        // Flags that Qt left while painting the dialog do not reach the checks.
        typeInto(2, "55");
        form_->calculate();
        QCOMPARE(catcher.boxes, QList<Box>());
        QCOMPARE(form_->edit(2)->text(), QString("55.0"));
        QVERIFY(form_->edit(10)->text() != "***");
    }

    void fileDialogOffersTheLastFileSelected() {
        QTemporaryDir dir;
        const QString path = dir.filePath("first.csv");
        QStringList offered;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return;
            // "fileNameEdit" is the object name of the file-name line edit in Qt's own file
            // dialog.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            offered << dialog->directory().absolutePath() + " | " + name->text() + " | " +
                           name->selectedText();
            // The first dialog is answered by typing the full path and pressing Return, which
            // saves the file. The second is only read and then cancelled.
            if (offered.size() == 1) {
                name->setText(path);
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                dialog->reject();
            }
        });

        action(*form_, "K1")->trigger();
        // Removing the saved file shows the dialog remembers the chosen name itself and does not
        // look it up on disk.
        QVERIFY(QFile::remove(path));  // the name is offered even when the file has gone
        action(*form_, "K1")->trigger();

        QCOMPARE(offered.size(), 2);
        // The first offer is the current directory with an empty name. The second is the saved
        // file's directory, with its name filled in and wholly selected so typing replaces it.
        QCOMPARE(offered[0], QDir::current().absolutePath() + " |  | ");
        QCOMPARE(offered[1], QDir(dir.path()).absolutePath() + " | first.csv | first.csv");
    }

    void saveAsRefusesReadOnlyFileBeforeAskingToReplaceIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
        file.close();
        // Read permission only, for owner, group and others, so the file exists but cannot be
        // written.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        int dialogRuns = 0;
        QStringList questions;
        ModalAnswerer answerer([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions << box->text();
                // Each message box is answered with its default button, or Ok when it has none.
                box->button(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                 : QMessageBox::Ok)
                    ->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                if (++dialogRuns == 1) {
                    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                    name->setText(path);
                    // After this answer returns: the box it opens needs the answerer again.
                    QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
                } else {
                    dialog->reject();  // the dialog stayed open after the refusal
                }
            }
        });

        action(*form_, "K1")->trigger();

        // Only the read-only refusal appears and no question about replacing the file. The refusal
        // therefore comes before the overwrite check.
        QCOMPARE(questions,
                 QStringList("kept.csv は読み取り専用です。\n別の名前を指定してください。"));
        // Two dialog runs show the file dialog was offered again after the refusal.
        QCOMPARE(dialogRuns, 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file still holds its original bytes, so nothing was written to it.
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }

    void unreadableOrUnwritableFileShowsError_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        // Each row tries to open or save a path that cannot be used: a folder, a missing file, a
        // file inside a missing folder, or a named pipe.
        QTest::newRow("open a folder") << false << "folder";
        QTest::newRow("open a missing file") << false << "missing.csv";
        QTest::newRow("save over a folder") << true << "folder";
        QTest::newRow("save into a missing folder") << true << "missing/out.csv";
        // A pipe would block the window for ever.
        QTest::newRow("open a pipe") << false << "pipe";
        QTest::newRow("save into a pipe") << true << "pipe";
    }

    void unreadableOrUnwritableFileShowsError() {
        QFETCH(bool, save);
        QFETCH(QString, name);
        QTemporaryDir dir;
        // The folder and the pipe are made in every row, so every name used by the rows points at
        // what its row describes.
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        const QString path = dir.filePath(name);
        typeInto(1, "30");
        const QStringList before = fieldTexts(*form_);

        BoxCatcher catcher;
        if (save) {
            form_->chooseSaveFile = [&] { return std::optional<QString>(path); };
            action(*form_, "K1")->trigger();
        } else {
            form_->chooseOpenFile = [&] { return std::optional<QString>(path); };
            action(*form_, "KO1")->trigger();
        }

        // Exactly one box, captioned with the application name, whose message ends in a full stop.
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].caption, QString("Vorn"));
        QVERIFY(catcher.boxes[0].text.endsWith("."));
        // A failed Open or Save leaves the fields, the memory and the typed air temperature of 30
        // as they were.
        QCOMPARE(fieldTexts(*form_), before);
        QCOMPARE(form_->calculator().memory().Ta, 15.0);
        QCOMPARE(form_->calculator().state().Ta, 30.0);
        // QDir::Files lists neither folders nor pipes, so an empty list shows no regular file,
        // partial or otherwise, was left in the directory.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void saveAsNamesAFolderThatMakesNoFiles() {
        // /proc is there, but its file system makes no files: not a missing folder.
        if (!QFileInfo(QStringLiteral("/proc")).isDir()) QSKIP("no /proc here");
        form_->chooseSaveFile = [] { return std::optional<QString>("/proc/test.csv"); };
        BoxCatcher catcher;
        action(*form_, "K1")->trigger();
        QCOMPARE(catcher.boxes, QList<Box>({{"Vorn",
                                             "フォルダ「/proc」に新しいファイルを作れません: "
                                             "ファイルを作れないファイルシステムです."}}));
    }

    // Each row gives a message and the number of lines the box must wrap it into, from a short
    // message up to about twice the window's width.
    void errorBoxWrapsIntoBalancedLines_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << "無効な浮動小数点操作" << 1;
        QTest::newRow("one line, which QMessageBox would wrap before the full stop")
            << "ファイル「/home/user/館野/夏.csv」は結果ファイルではありません: "
               "21行に足りません"
            << 1;
        QTest::newRow("as long as the window") << "ファイル「/home/user/観測データ/2003年/館野/"
                                                  "熱収支の結果.csv」は結果ファイルではありませ"
                                                  "ん: 21行に足りません"
                                               << 2;
        QTest::newRow("twice the window")
            << QString(
                   "保存先のフォルダ「/home/user/観測データ/2003年/館野/夏の晴天日/」が見つかり"
                   "ません")
                   .repeated(2)
            << 3;
    }

    void errorBoxWrapsIntoBalancedLines() {
        QFETCH(QString, message);
        QFETCH(int, lines);
        QVERIFY(showActive());
        // What the box showed, read while it is open and checked once it is gone.
        QSize boxSize;
        QString text;
        QFont font;
        bool wraps = false;
        int textWidth = 0;
        int neededHeight = 0;
        int height = 0;
        // The box's size, label text, font, wrap mode and widths are copied while it is open,
        // because the box is gone once showErrorMessage returns.
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return;
            boxSize = box->size();
            // "qt_msgbox_label" is the object name QMessageBox gives the label holding its text.
            const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            text = label->text();
            font = label->font();
            wraps = label->wordWrap();
            textWidth = label->contentsRect().width();
            neededHeight = label->heightForWidth(label->width());
            height = label->height();
            box->button(QMessageBox::Ok)->click();
        });

        showErrorMessage(form_.get(), message);

        // showErrorMessage adds a full stop to the message.
        QCOMPARE(text, message + ".");
        QCOMPARE(neededHeight, height);  // no line cut off
        // The box may be no wider than the main window, so long messages must wrap.
        QVERIFY2(boxSize.width() <= form_->width(), qPrintable(QString::number(boxSize.width())));
        // The lines as the label wraps them at its width.
        QList<qreal> lineWidths;
        // The text is laid out again with the label's font, wrap mode and content width. This
        // gives the same lines the label shows, so they can be counted and measured.
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(wraps ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textWidth);
            lineWidths << line.naturalTextWidth();
        }
        layout.endLayout();
        QCOMPARE(lineWidths.size(), lines);
        const auto [shortest, longest] = std::minmax_element(lineWidths.begin(), lineWidths.end());
        // Balanced means the shortest line is at least 80 percent of the longest. Two lines of 300
        // and 200 pixels would fail, because 200 is below 240.
        QVERIFY2(*shortest >= 0.8 * *longest,
                 qPrintable(QString("%1 against %2").arg(*shortest).arg(*longest)));
    }

    void nanTypedIntoHumidityShowsInvalidOperation() {
        BoxCatcher catcher;
        // Typed one key at a time, only the full "+NAN" reads as a NaN. It is refused with an
        // invalid-operation box, and the state keeps the 0 from the earlier steps.
        typeInto(2, "+NAN");
        QCOMPARE(catcher.boxes, QList<Box>({{"Vorn", "無効な浮動小数点操作."}}));
        QCOMPARE(form_->edit(2)->text(), QString("+NAN"));
        QCOMPARE(form_->calculator().state().Rh, 0.0);  // from "+", "+N", "+NA"
    }

    void nanRestoredIntoHumidityEndsTheRefresh() {
        // Field 3 is typed so the test can see whether the refresh got past field 2: field 3 comes
        // after it in kRefreshOrder.
        typeInto(3, "7");
        // A NaN humidity in memory makes Restore's write into field 2 fail.
        form_->calculator().memory().Rh = std::nan("");

        BoxCatcher catcher;
        QTest::mouseClick(button(*form_, "Button3"), Qt::LeftButton);

        // One box, from the failing field. The refresh then stops instead of going on to the
        // remaining fields.
        QCOMPARE(catcher.boxes, QList<Box>({{"Vorn", "無効な浮動小数点操作."}}));
        QCOMPARE(form_->edit(2)->text(), QString("+NAN"));
        QCOMPARE(form_->edit(3)->text(), QString("7"));  // written after the failing field
        QCOMPARE(form_->calculator().state().U, 2.0);    // copied before the refresh
        // The window stays usable.
        typeInto(2, "60");
        form_->calculate();
        QCOMPARE(form_->edit(10)->text(), QString("28.1"));
    }

    void powerOverflowShowsMathBoxThenInvalidOperation() {
        // 7.5 T / (T + 237.3) at T = -237.4 is about 17800: 10 to that overflows,
        // the math library reports it and goes on with infinity, and the
        // specific humidity then divides infinity by minus infinity.
        typeInto(1, "-237.4");
        const QStringList before = fieldTexts(*form_);

        BoxCatcher catcher;
        form_->calculate();

        // The math library's own error box is captioned with the executable's file name, not the
        // application name.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QCOMPARE(catcher.boxes,
                 QList<Box>({{program, "pow: OVERFLOW error"}, {"Vorn", "無効な浮動小数点操作."}}));
        QCOMPARE(fieldTexts(*form_), before);  // no refresh after a failed Calculate
    }

    void aboutShowsTheSameModalDialogEachTime() {
        QVERIFY(showActive());
        auto* about = form_->findChild<AboutDialog*>("Form2");
        QList<QWidget*> shown;
        QStringList labels;
        // The answerer records each modal widget and its three labels, then closes it with its own
        // OK button.
        ModalAnswerer answerer([&](QWidget* modal) {
            shown << modal;
            for (const char* name : {"Label1", "Label2", "Label3"})
                labels << modal->findChild<QLabel*>(name)->text();
            QTest::mouseClick(modal->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        });

        action(*form_, "KA1")->trigger();
        action(*form_, "KA1")->trigger();

        // Both commands show the same dialog object, so the about dialog is reused, not made
        // again.
        QCOMPARE(shown, QList<QWidget*>({about, about}));
        QCOMPARE(labels, QStringList({"Valdenta", "Ver. 0.1", "2003/09/12", "Valdenta", "Ver. 0.1",
                                      "2003/09/12"}));
        QVERIFY(!about->isVisible());
        // The about dialog opens at the same fixed position each time, and none of its labels is
        // clipped.
        QCOMPARE(about->pos(), QPoint(269, 470));
        for (QLabel* label : about->findChildren<QLabel*>())
            QVERIFY(label->width() >= label->sizeHint().width());
    }
};

// QTEST_MAIN creates the QApplication and runs the test slots in the order they are declared.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
