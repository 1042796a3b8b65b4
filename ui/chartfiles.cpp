/*
 * Save dialogs for charts and CSV files share runSaveDialog, which forces Qt's own widget dialog
 * in save mode in a given folder and returns the first selected file, or nullopt. lastChartFolder
 * is updated only by saveChartFile after draw has returned, so a failed or refused save leaves the
 * next dialog where it was. saveChartFile checks the extension with fileKindOf before drawing and
 * shows any std::exception from draw over the parent.
 */
#include "chartfiles.h"

#include <QFileDialog>
#include <QFileInfo>

#include <exception>

#include "charts/charts.h"
#include "errordisplay.h"

namespace {

/// The folder that the last chart was saved in, for the session: both chart
/// dialogs start their save dialog there.
QString& lastChartFolder() {
    // A function-local static, so both chart dialogs share it for the whole process; it starts as
    // the current folder.
    static QString folder = QStringLiteral(".");
    return folder;
}

std::optional<QString> runSaveDialog(QFileDialog& dialog, const QString& folder) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> askChartFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("図を保存"));
    const QStringList filters{QStringLiteral("PNG 画像 (*.png)"),
                              QStringLiteral("SVG 画像 (*.svg)"),
                              QStringLiteral("PDF 文書 (*.pdf)")};
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // A name typed without an extension takes the one of the chosen filter.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // For "PNG 画像 (*.png)" the text after "*." is "png)", and chopped(1) drops the ")" to give
        // "png".
        dialog.setDefaultSuffix(filter.section(QLatin1String("*."), 1).chopped(1));
    });
    return runSaveDialog(dialog, lastChartFolder());
}

std::optional<QString> askCsvFile(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setNameFilter(QStringLiteral("CSVファイル (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // CSV saves always start in the current folder and do not change lastChartFolder.
    return runSaveDialog(dialog, QStringLiteral("."));
}

void saveChartFile(QWidget* parent, const QString& path,
                   const std::function<void(const QString&)>& draw) {
    if (!valdenta::charts::fileKindOf(path)) {
        showErrorMessage(parent,
                         QStringLiteral("ファイル名は .png、.svg、.pdf のどれかで終えてください"));
        return;
    }
    try {
        draw(path);
        // Reached only when draw did not throw.
        lastChartFolder() = QFileInfo(path).absolutePath();
    } catch (const std::exception& e) {
        showErrorMessage(parent, e.what());
    }
}
