// valdenta-plot: draws what valdenta-cli computed into a PNG, SVG or PDF file,
// without a display.  valdenta-cli runs it for --plot, so that the command
// line itself never loads Qt.

#include <QApplication>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyses/series.h"
#include "analyses/sweep.h"
#include "calculator/input_text.h"
#include "charts/charts.h"
#include "fileio/signal_cleanup.h"

namespace {

using namespace valdenta;

/// `path` opened for reading, or standard input for "-".
std::unique_ptr<QFile> openInput(const std::string& path) {
    // For "-" the QFile wraps the already open stdin stream. Otherwise the local 8-bit path is
    // decoded to a QString, and the comma expression sets the name and then opens the file, so
    // both branches yield the result of open().
    auto file = std::make_unique<QFile>();
    const bool opened = path == "-" ? file->open(stdin, QIODevice::ReadOnly)
                                    : (file->setFileName(QFile::decodeName(path.c_str())),
                                       file->open(QIODevice::ReadOnly));
    if (!opened) throw std::runtime_error("cannot open " + path);
    return file;
}

/// The whole text of `path`, or of standard input for "-".
QByteArray readAll(const std::string& path) {
    // readAll returns whatever it got even after a failure, so the device's error state is checked
    // afterwards to avoid passing on truncated text.
    const std::unique_ptr<QFile> file = openInput(path);
    QByteArray bytes = file->readAll();
    if (file->error() != QFileDevice::NoError) throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

/// A runtime folder of its own for Qt while XDG_RUNTIME_DIR names none that
/// Qt accepts (a folder of this user's, closed to others), removed at the
/// end: Qt would otherwise warn on standard error.
class PrivateRuntimeDir {
public:
    // Keeps the given folder only when it is non-empty, exists, is a directory, belongs to the
    // effective user and has permission bits exactly 0700. Otherwise mkdtemp creates a fresh
    // folder under TMPDIR (or /tmp) and the variable is overwritten, which must happen before
    // QApplication is constructed.
    PrivateRuntimeDir() {
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        struct stat info {};
        if (given != nullptr && *given != '\0' && ::stat(given, &info) == 0 &&
            S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700)
            return;
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the XXXXXX in place, which is why the writable pattern.data() is
        // passed.
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/valdenta-plot-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;  // Qt warns, and draws all the same
        path_ = pattern;
        guard_.emplace(path_);
        ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    // An empty path_ means the user's own folder was kept, and that folder is never removed. The
    // error_code overload keeps remove_all from throwing in a destructor.
    ~PrivateRuntimeDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that no two objects remove the same folder.
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

private:
    std::string path_;
    std::optional<RemoveOnSignal> guard_;
};

const InputField& inputSlot(std::string_view name) { return *inputFieldNamed(name); }

/// The value of each NAME=VALUE of `sets`, into the inputs named; throws for
/// a name that is no input or a value that is no number.
std::vector<charts::NamedValue> inputValues(const std::vector<std::string>& sets,
                                            const char* option) {
    std::vector<charts::NamedValue> values;
    for (const std::string& set : sets) {
        const std::optional<NamedInputText> named = splitNamedInput(set);
        const std::optional<double> value = named ? wholeNumber(named->text) : std::nullopt;
        if (!value)
            throw std::runtime_error(std::string(option) + " " + set + ": expected NAME=VALUE");
        values.push_back({named->field->name, *value});
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "Draws a chart of valdenta-cli's output; the extension of OUT (.png, .svg, "
        ".pdf) chooses the format.",
        "valdenta-plot");
    app.require_subcommand(1);
    std::string input;
    std::string output;
    CLI::App* sweep = app.add_subcommand("sweep", "the CSV of `valdenta-cli sweep --format csv`");
    CLI::App* series = app.add_subcommand("series", "the output CSV of `valdenta-cli batch`");
    std::vector<std::string> sets;
    std::vector<std::string> fixed;
    for (CLI::App* command : {sweep, series}) {
        command->add_option("input", input, "CSV file, - for standard input")->required();
        command->add_option("output", output, "chart file")->required();
    }
    // Each --fixed or --set takes one NAME=VALUE, so the vector option cannot swallow the
    // positional arguments that follow it.
    sweep
        ->add_option("--fixed", fixed,
                     "NAME=VALUE: an input that every point shares, written "
                     "under the chart")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    series
        ->add_option("--set", sets,
                     "NAME=VALUE: the input of rows without that column, written under the chart")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    std::string station;
    series->add_option("--station", station, "the station to draw, when the rows name several")
        ->type_name("NAME");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help also arrives as a ParseError, and app.exit prints the help and returns 0 for it.
        // Every other parse error is printed and ends with status 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    // Declared before the QApplication, so it is destroyed after Qt has shut down and its folder
    // is removed last.
    const PrivateRuntimeDir runtime;
    qputenv("QT_QPA_PLATFORM", "offscreen");  // a file is drawn, never a window
    QApplication qt(argc, argv);
    try {
        const QString path = QFile::decodeName(output.c_str());
        // The output name is checked before any input is read, so a wrong extension fails at once.
        if (!charts::chartFormatOf(path))
            throw std::runtime_error(output + ": the name must end in .png, .svg or .pdf");
        if (sweep->parsed()) {
            const QString note = charts::fixedInputsNote(QStringLiteral("ほかの入力"),
                                                         inputValues(fixed, "--fixed"));
            charts::saveSweepChart(batch::readSweepCsv(view(readAll(input))), path, {}, note);
        } else {
            // Rows that lack a column for an input take its value from fill: the defaults,
            // overridden by --set.
            InputMemory fill = defaultInputs();
            for (const charts::NamedValue& set : inputValues(sets, "--set"))
                fill.*inputSlot(set.name).memory = set.value;
            const std::unique_ptr<QFile> file = openInput(input);
            const batch::ChartSeries chart = batch::readBatchOutputForChart(
                [&](char* buffer, std::size_t size) {
                    const qint64 got = file->read(buffer, static_cast<qint64>(size));
                    if (got < 0) throw std::runtime_error("cannot read " + input);
                    return static_cast<std::size_t>(got);
                },
                fill, station);
            // The note lists only the inputs the CSV had no column for, with the value used after
            // --set.
            std::vector<charts::NamedValue> filled;
            for (const std::string_view name : chart.inputsWithoutColumn)
                filled.push_back({name, fill.*inputSlot(name).memory});
            charts::saveSeriesCharts(
                chart.rows, chart.sums, path,
                charts::fixedInputsNote(QStringLiteral("列のない入力"), filled));
        }
    } catch (const std::exception& e) {
        // Bad input, unreadable files and failed saves all end with status 2, the same as a usage
        // error.
        std::fprintf(stderr, "valdenta-plot: %s\n", e.what());
        return 2;
    }
    return 0;
}
