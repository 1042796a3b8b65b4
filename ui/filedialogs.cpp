#include "filedialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QSplitter>
#include <QTreeView>

namespace {

/// Wide enough for the columns of the detail view with Japanese texts (sizes
/// in バイト, dates with the year) beside a file name of usual length.
constexpr QSize kDialogSize(760, 440);

/// A file that Save As does not replace: one that this user may not write, or
/// one that nobody has write permission for (which root could still write).
bool isReadOnlyFile(const QString& path) {
    const QFileInfo info(path);
    constexpr QFile::Permissions kAnyWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.isFile() && (!info.isWritable() || !(info.permissions() & kAnyWrite));
}

class CsvFileDialog : public QFileDialog {
public:
    CsvFileDialog(QWidget* parent, CsvDialogKind kind) : QFileDialog(parent) {
        const bool save = kind == CsvDialogKind::Save;
        setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
        setOption(QFileDialog::DontUseNativeDialog);
        setNameFilter(QStringLiteral("CSVファイル (*.csv)"));
        setDefaultSuffix(QStringLiteral("csv"));
        setDirectory(QStringLiteral("."));
        setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        resize(kDialogSize);
        fitColumnsToJapanese();
    }

    /// Refuses a read-only file before QFileDialog asks whether to replace it.
    void accept() override {
        const QStringList files = selectedFiles();
        if (acceptMode() == QFileDialog::AcceptSave && !files.isEmpty() &&
            isReadOnlyFile(files.constFirst())) {
            QMessageBox::warning(
                this, windowTitle(),
                QStringLiteral("%1 は読み取り専用です。\n別の名前を指定してください。")
                    .arg(QFileInfo(files.constFirst()).fileName()));
            return;
        }
        QFileDialog::accept();
    }

private:
    /// Qt sizes the columns of the detail view and the places on the left for
    /// English texts: the sizes, types and dates take the width of their
    /// Japanese texts, the names the rest, and the places (コンピュータ) are
    /// shown whole.
    void fitColumnsToJapanese() {
        if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = details->header();
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            for (int column = 1; column <= 3; ++column)
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
        auto* places = findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
        if (places && splitter) {
            const int placesWidth = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8;
            splitter->setSizes({placesWidth, kDialogSize.width() - placesWidth});
        }
    }
};

}  // namespace

std::optional<QString> chooseCsvFile(QWidget* parent, CsvDialogKind kind, QString& lastFile) {
    CsvFileDialog dialog(parent, kind);
    if (!lastFile.isEmpty()) dialog.selectFile(lastFile);  // its folder, its name selected
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    lastFile = QFileInfo(chosen).absoluteFilePath();
    return chosen;
}
