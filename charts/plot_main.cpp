// valdenta-plot: draws what valdenta-cli computed into a PNG, SVG or PDF file,
// without a display.  valdenta-cli runs it for --plot, so that the command
// line itself never loads Qt.

#include <QApplication>
#include <QFile>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "analyses/series.h"
#include "analyses/sweep.h"
#include "calculator/input_text.h"
#include "charts/charts.h"

namespace {

using namespace valdenta;

/// The whole text of `path`, or of standard input for "-".
QByteArray readAll(const std::string& path) {
    QFile file;
    const bool opened = path == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                    : (file.setFileName(QFile::decodeName(path.c_str())),
                                       file.open(QIODevice::ReadOnly));
    if (!opened) throw std::runtime_error("cannot open " + path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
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
    for (CLI::App* command : {sweep, series}) {
        command->add_option("input", input, "CSV file, - for standard input")->required();
        command->add_option("output", output, "chart file")->required();
    }
    series->add_option("--set", sets, "NAME=VALUE: Ta or G of rows without that column")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");  // a file is drawn, never a window
    QApplication qt(argc, argv);
    try {
        const QString path = QFile::decodeName(output.c_str());
        if (!charts::fileKindOf(path))
            throw std::runtime_error(output + ": the name must end in .png, .svg or .pdf");
        const QByteArray text = readAll(input);
        if (sweep->parsed()) {
            charts::saveSweepChart(batch::readSweepCsv(view(text)), path);
        } else {
            InputMemory fill = defaultInputs();
            for (const std::string& set : sets) {
                const std::size_t equals = set.find('=');
                const InputField* field = inputFieldNamed(set.substr(0, equals));
                const std::optional<double> value = equals == std::string::npos
                                                        ? std::nullopt
                                                        : wholeNumber(set.substr(equals + 1));
                if (field == nullptr || !value)
                    throw std::runtime_error("--set " + set + ": expected NAME=VALUE");
                fill.*field->memory = *value;
            }
            charts::saveSeriesCharts(batch::readBatchOutput(view(text), fill), path);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "valdenta-plot: %s\n", e.what());
        return 2;
    }
    return 0;
}
