#pragma once
// The main window: five group boxes of labelled fields, three command buttons
// and the menu.  It holds no logic of its own: every handler forwards to the
// calculator or the result file, and the 26 edit fields are the calculator's
// field texts.

#include <QMainWindow>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "calculator/calculator.h"
#include "calculator/inputs.h"

class QAction;
class QLineEdit;
class SeriesDialog;
class SweepDialog;
class AboutDialog;

class MainWindow : public QMainWindow, public valdenta::FieldTexts {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Writes edit field `edit` (1 ... 26).  QLineEdit runs textChanged, and so
    /// the field's change handler, only when the text differs; an error of that
    /// handler is rethrown here once the write has returned.
    void writeText(int edit, const std::string& text) override;
    std::string text(int edit) const override;

    valdenta::Calculator& calculator() noexcept { return calc_; }
    QLineEdit* edit(int n) const { return edits_.at(static_cast<std::size_t>(n)); }

    /// The About dialog that Help > About shows (created after this window).
    void setAboutDialog(AboutDialog* dialog) noexcept { about_ = dialog; }

    /// Ask for the file of File > Open and File > Save As; nullopt when
    /// cancelled.  They run OpenDialog1 and SaveDialog1; tests replace them.
    std::function<std::optional<QString>()> chooseOpenFile;
    std::function<std::optional<QString>()> chooseSaveFile;

public slots:
    void Edit1Change(const QString& text);
    void calculate();
    void Edit2Change(const QString& text);
    void Edit3Change(const QString& text);
    void Edit7Change(const QString& text);
    void Edit8Change(const QString& text);
    void Edit9Change(const QString& text);
    void Edit20Change(const QString& text);
    void Edit13Change(const QString& text);
    void Edit14Change(const QString& text);
    void Edit4Change(const QString& text);
    void restoreMemory();
    void memorise();
    void createState();
    void restoreInputs();
    void quit();
    void open();
    void saveAs();
    void showAbout();
    void showSweep();
    void showSeries();

public:
    /// The chart dialogs of the Graph menu, made on first use; nullptr before.
    SweepDialog* sweepDialog() const noexcept { return sweep_; }
    SeriesDialog* seriesDialog() const noexcept { return series_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildGroupBoxes(QWidget* client);
    void buildButtons(QWidget* client);
    void buildMenu();
    void buildFileDialogs();
    void connectChangeHandlers();
    void buildTabOrder();

    /// What every change handler does: hand the field's text to the calculator.
    void inputChange(int edit, const QString& text);
    /// Red text and a tooltip with the value in use on an input field whose
    /// text is not that value; the field's usual look otherwise.
    void markInput(const valdenta::InputField& field);
    void markInputs();
    /// Runs one command; a CommandError ends it and goes to the error display.
    void runCommand(const std::function<void()>& work);

    valdenta::Calculator calc_{*this};
    std::array<QLineEdit*, valdenta::kFieldCount + 1> edits_{};  // [0] unused
    QString lastOpenFile_;  // what each dialog offers when it opens again
    QString lastSaveFile_;
    AboutDialog* about_ = nullptr;
    SweepDialog* sweep_ = nullptr;
    SeriesDialog* series_ = nullptr;

    int writeDepth_ = 0;               // > 0 while writeText runs
    std::exception_ptr handlerError_;  // an error of a handler run by writeText
};
