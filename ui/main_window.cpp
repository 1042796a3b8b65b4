#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <cstdlib>
#include <string>
#include <utility>

#include "about_dialog.h"
#include "calculator/input_text.h"
#include "calculator/inputs.h"
#include "calculator/refresh.h"
#include "errordisplay.h"
#include "fieldedits.h"
#include "filedialogs.h"
#include "formulas/matherr.h"
#include "resultfile/resultfile.h"
#include "seriesdialog.h"
#include "sweepdialog.h"

namespace {

// The 96-dpi design: positions in pixels, relative to the client area or the
// group box.  Labels take the width of their text (adjustSize), since the
// design's widths are those of another font.

constexpr int kEditWidth = 97;
constexpr int kEditHeight = 20;
constexpr int kButtonHeight = 25;

struct GroupBoxDesign {
    const char* name;
    const char* caption;
    int left, top, width, height;
    int editLeft;  // left of the fields in the labelled rows
};

constexpr GroupBoxDesign kGroupBoxes[] = {
    {"GroupBox1", "気象条件", 16, 8, 257, 177, 144},
    {"GroupBox2", "地表面の条件", 288, 8, 241, 177, 128},
    {"GroupBox3", "放射の条件", 16, 200, 257, 153, 144},
    {"GroupBox4", "熱フラックス", 288, 200, 241, 153, 128},
    {"GroupBox5", "地表面の熱収支", 16, 368, 513, 73, 0},
};

/// A labelled row: the label at left 16, 8 below the top of its field.
/// The caption is the label of the field's value (kDisplayFields).
struct RowDesign {
    int groupBox;  // 1 ... 4
    const char* label;
    int edit;
    int top;
};

constexpr RowDesign kRows[] = {
    {1, "Label17", 1, 24},   {1, "Label18", 2, 48},   {1, "Label19", 3, 72},
    {1, "Label20", 4, 96},   {1, "Label21", 5, 120},  {1, "Label22", 6, 144},
    {2, "Label1", 7, 24},    {2, "Label2", 8, 48},    {2, "Label3", 9, 72},
    {2, "Label10", 10, 96},  {2, "Label23", 11, 120}, {2, "Label24", 12, 144},
    {3, "Label7", 13, 24},   {3, "Label8", 14, 48},   {3, "Label9", 15, 72},
    {3, "Label16", 16, 96},  {3, "Label25", 17, 120}, {4, "Label4", 18, 24},
    {4, "Label5", 19, 48},   {4, "Label11", 20, 72},  {4, "Label14", 21, 96},
    {4, "Label12", 26, 120},
};

/// The heat-balance row of GroupBox5: Rn = H + LE + G, each field with a
/// caption under it (from kDisplayFields).  Fields at top 24, symbols at top
/// 32, captions at top 48.
struct BalanceFieldDesign {
    int edit;
    int left;
    const char* label;
    int labelLeft;
};

constexpr BalanceFieldDesign kBalanceFields[] = {
    {22, 24, "Label6", 48},
    {23, 160, "Label13", 192},
    {24, 280, "Label15", 312},
    {25, 400, "Label26", 416},
};

struct SymbolDesign {
    const char* label;
    const char* caption;
    int left;
};

constexpr SymbolDesign kBalanceSymbols[] = {
    {"Label27", "＝", 136},
    {"Label28", "＋", 264},
    {"Label29", "＋", 384},
};

/// The window's input fields: which input each edit field holds and its
/// change handler, in tab order (top to bottom by group box).
struct EditInput {
    int edit;
    valdenta::Input input;
    void (MainWindow::*handler)(const QString&);
};
using valdenta::Input;
constexpr EditInput kEditInputs[] = {
    {1, Input::Ta, &MainWindow::Edit1Change},     {2, Input::Rh, &MainWindow::Edit2Change},
    {3, Input::U, &MainWindow::Edit3Change},      {4, Input::P, &MainWindow::Edit4Change},
    {7, Input::Albedo, &MainWindow::Edit7Change}, {8, Input::Ch, &MainWindow::Edit8Change},
    {9, Input::Beta, &MainWindow::Edit9Change},   {13, Input::Sd, &MainWindow::Edit13Change},
    {14, Input::Ld, &MainWindow::Edit14Change},   {20, Input::G, &MainWindow::Edit20Change},
};

/// The input field of edit field `edit`, or nullptr for an output field.
const EditInput* inputOfEdit(int edit) {
    for (const EditInput& field : kEditInputs) {
        if (field.edit == edit) return &field;
    }
    return nullptr;
}

QString editName(int n) { return QStringLiteral("Edit%1").arg(n); }

/// The caption of the label of edit field `edit`.
std::string captionOf(int edit) {
    for (const valdenta::DisplayField& field : valdenta::kDisplayFields) {
        if (field.edit == edit) return std::string(field.label);
    }
    return {};
}

QLabel* addLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Valdenta"));

    auto* client = new QWidget(this);
    client->setFixedSize(546, 492);
    setCentralWidget(client);
    buildGroupBoxes(client);
    buildButtons(client);
    buildMenu();
    buildFileDialogs();
    buildTabOrder();
    setFixedSize(sizeHint());  // client area plus the menu bar; no resizing
    move(278, 160);

    connectChangeHandlers();
    valdenta::setMathErrorReporter(&showMathErrorBox);
    createState();
}

MainWindow::~MainWindow() { valdenta::setMathErrorReporter(nullptr); }

void MainWindow::buildGroupBoxes(QWidget* client) {
    std::array<QGroupBox*, 6> boxes{};  // [0] unused
    for (int i = 1; i <= 5; ++i) {
        const GroupBoxDesign& design = kGroupBoxes[i - 1];
        auto* box = new QGroupBox(QString::fromUtf8(design.caption), client);
        box->setObjectName(QString::fromLatin1(design.name));
        box->setGeometry(design.left, design.top, design.width, design.height);
        boxes[static_cast<std::size_t>(i)] = box;
    }

    auto* keyFilter = new MenuKeyFilter(this);
    auto addEdit = [&](QWidget* box, int n, bool input, int left, int top) {
        QLineEdit* edit = input ? new InputEdit(box) : makeOutputEdit(box);
        edit->setObjectName(editName(n));
        edit->setGeometry(left, top, kEditWidth, kEditHeight);
        edit->installEventFilter(keyFilter);
        edits_[static_cast<std::size_t>(n)] = edit;
    };

    for (const RowDesign& row : kRows) {
        QGroupBox* box = boxes[static_cast<std::size_t>(row.groupBox)];
        addLabel(box, row.label, captionOf(row.edit).c_str(), 16, row.top + 8);
        addEdit(box, row.edit, inputOfEdit(row.edit) != nullptr,
                kGroupBoxes[row.groupBox - 1].editLeft, row.top);
    }

    QGroupBox* balance = boxes[5];
    for (const BalanceFieldDesign& field : kBalanceFields) {
        addEdit(balance, field.edit, false, field.left, 24);
        addLabel(balance, field.label, captionOf(field.edit).c_str(), field.labelLeft, 48);
    }
    for (const SymbolDesign& symbol : kBalanceSymbols)
        addLabel(balance, symbol.label, symbol.caption, symbol.left, 32);
}

void MainWindow::buildButtons(QWidget* client) {
    struct ButtonDesign {
        const char* name;
        const char* caption;
        int left, width;
        void (MainWindow::*handler)();
    };
    static constexpr ButtonDesign kButtons[] = {
        {"Button1", "計　算", 16, 385, &MainWindow::calculate},
        {"Button4", "記憶", 416, 49, &MainWindow::memorise},
        {"Button3", "復帰", 480, 49, &MainWindow::restoreMemory},
    };
    for (const ButtonDesign& design : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(design.caption), client);
        button->setObjectName(QString::fromLatin1(design.name));
        button->setGeometry(design.left, 456, design.width, kButtonHeight);
        // Return and keypad Enter press the focused button, as Space does.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, design.handler);
    }
}

void MainWindow::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    auto addMenu = [&](const char* name, const char* caption, QKeySequence shortcut) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        // The menu titles' own shortcuts start nothing and open no menu.
        menu->menuAction()->setShortcut(shortcut);
        return menu;
    };
    auto addItem = [&](QMenu* menu, const char* name, const char* caption,
                       void (MainWindow::*handler)(), QKeySequence shortcut = {}) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, handler);
    };

    QMenu* file = addMenu("F1", "ﾌｧｲﾙ(&F)", QKeySequence(Qt::CTRL | Qt::Key_F));
    addItem(file, "KO1", "開く(&O)...", &MainWindow::open);
    addItem(file, "K1", "名前を付けて保存(&A)...", &MainWindow::saveAs);
    addItem(file, "KX1", "終了(&X)", &MainWindow::quit);

    QMenu* edit = addMenu("KE1", "編集(&E)", QKeySequence(Qt::CTRL | Qt::Key_E));
    addItem(edit, "KC1", "計算(&C)", &MainWindow::calculate, QKeySequence(Qt::CTRL | Qt::Key_C));
    addItem(edit, "KM1", "記憶(&M)", &MainWindow::memorise, QKeySequence(Qt::CTRL | Qt::Key_M));
    addItem(edit, "KR1", "復帰(&R)", &MainWindow::restoreMemory,
            QKeySequence(Qt::CTRL | Qt::Key_R));

    QMenu* graph = addMenu("G1", "ｸﾞﾗﾌ(&G)", QKeySequence());
    addItem(graph, "KS1", "感度分析(&S)...", &MainWindow::showSweep);
    addItem(graph, "KT1", "時系列(&T)...", &MainWindow::showSeries);

    QMenu* help = addMenu("H1", "ﾍﾙﾌﾟ(&H)", QKeySequence());
    addItem(help, "KA1", "ﾊﾞｰｼﾞｮﾝ情報(&A)...", &MainWindow::showAbout);
}

void MainWindow::buildFileDialogs() {
    chooseOpenFile = [this] { return chooseCsvFile(this, CsvDialogKind::Open, lastOpenFile_); };
    chooseSaveFile = [this] { return chooseCsvFile(this, CsvDialogKind::Save, lastSaveFile_); };
}

void MainWindow::buildTabOrder() {
    QWidget* first = findChild<QPushButton*>(QStringLiteral("Button1"));
    QWidget* previous = first;
    for (const char* name : {"Button4", "Button3"}) {
        QWidget* next = findChild<QPushButton*>(QString::fromLatin1(name));
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    for (const EditInput& field : kEditInputs) {
        QWidget::setTabOrder(previous, edit(field.edit));
        previous = edit(field.edit);
    }
    first->setFocus();  // taken when the window is first activated
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Styles draw the focus mark only once a key has moved the focus, and
    // showing a window forgets that; the button that Return presses is
    // marked from the start.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void MainWindow::connectChangeHandlers() {
    for (const EditInput& field : kEditInputs)
        connect(edit(field.edit), &QLineEdit::textChanged, this, field.handler);
}

void MainWindow::writeText(int n, const std::string& newText) {
    ++writeDepth_;
    edit(n)->setText(QString::fromStdString(newText));
    --writeDepth_;
    if (handlerError_) std::rethrow_exception(std::exchange(handlerError_, nullptr));
}

std::string MainWindow::text(int n) const { return edit(n)->text().toStdString(); }

void MainWindow::inputChange(int n, const QString& newText) {
    try {
        calc_.inputChanged(inputOfEdit(n)->input, newText.toStdString());
    } catch (const std::exception& e) {
        // Never let an exception cross Qt's signal machinery: a write by a
        // refresh takes the error back to writeText, which ends the command
        // with it; a user's edit shows it at once.
        if (writeDepth_ > 0) {
            handlerError_ = std::current_exception();
        } else {
            markInput(*valdenta::inputFieldOfEdit(n));
            showErrorMessage(this, e.what());
        }
        return;
    }
    // A refresh marks every field once it has written them all.
    if (writeDepth_ == 0) markInput(*valdenta::inputFieldOfEdit(n));
}

void MainWindow::markInput(const valdenta::InputField& field) {
    QLineEdit* e = edit(field.edit);
    const bool marked =
        !valdenta::textShowsValueInUse(field, e->text().toStdString(), calc_.state());
    QPalette palette = e->palette();
    palette.setColor(QPalette::Text,
                     marked ? QColor(Qt::red) : QApplication::palette(e).color(QPalette::Text));
    e->setPalette(palette);
    e->setToolTip(marked ? QString::fromStdString(valdenta::valueInUseNote(field, calc_.state()))
                         : QString());
}

void MainWindow::markInputs() {
    for (const valdenta::InputField& field : valdenta::kInputFields) markInput(field);
}

void MainWindow::runCommand(const std::function<void()>& work) {
    try {
        work();
        markInputs();
    } catch (const std::exception& e) {
        markInputs();  // what the command had done before it stopped
        showErrorMessage(this, e.what());
    }
}

void MainWindow::Edit1Change(const QString& t) { inputChange(1, t); }
void MainWindow::Edit2Change(const QString& t) { inputChange(2, t); }
void MainWindow::Edit3Change(const QString& t) { inputChange(3, t); }
void MainWindow::Edit4Change(const QString& t) { inputChange(4, t); }
void MainWindow::Edit7Change(const QString& t) { inputChange(7, t); }
void MainWindow::Edit8Change(const QString& t) { inputChange(8, t); }
void MainWindow::Edit9Change(const QString& t) { inputChange(9, t); }
void MainWindow::Edit13Change(const QString& t) { inputChange(13, t); }
void MainWindow::Edit14Change(const QString& t) { inputChange(14, t); }
void MainWindow::Edit20Change(const QString& t) { inputChange(20, t); }

void MainWindow::calculate() {
    runCommand([this] { calc_.calculate(); });
}

void MainWindow::restoreMemory() {
    runCommand([this] { restoreInputs(); });
}

void MainWindow::memorise() { calc_.memorise(); }

// Runs while the window is created, before it is shown; an error here ends
// start-up (the entry point shows it).
void MainWindow::createState() {
    calc_.formCreate();
    markInputs();
}

void MainWindow::restoreInputs() { calc_.restore(); }

void MainWindow::quit() { std::exit(0); }

void MainWindow::open() {
    runCommand([this] {
        if (const std::optional<QString> path = chooseOpenFile())
            calc_.open(valdenta::readResultFile(QFile::encodeName(*path).toStdString()));
    });
}

void MainWindow::saveAs() {
    runCommand([this] {
        if (const std::optional<QString> path = chooseSaveFile())
            valdenta::saveResultFile(calc_, QFile::encodeName(*path).toStdString());
    });
}

void MainWindow::showAbout() {
    if (about_) about_->exec();
}

// The chart dialogs are modeless: shown beside the window, which stays usable.
void MainWindow::showSweep() {
    if (!sweep_) sweep_ = new SweepDialog(calc_, this);
    sweep_->show();
    sweep_->raise();
    sweep_->activateWindow();
}

void MainWindow::showSeries() {
    if (!series_) series_ = new SeriesDialog(calc_, this);
    series_->show();
    series_->raise();
    series_->activateWindow();
}
