#include "errordisplay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

#include <algorithm>

namespace {

/// The widest line of an error box: a little under the main window's width,
/// so that the box is never wider than the window.
constexpr int kMaxLineWidth = 460;

/// Wraps its text into as few lines as kMaxLineWidth allows, all about equally
/// long.  QMessageBox itself wraps a long text at a box width of 500 pixels,
/// which can leave one character and the full stop alone on the last line.
class ErrorBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        label_ = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label_) return;
        label_->setWordWrap(true);
        lineWidth_ = balancedWidth(*label_);
        fitText();
    }
    // QMessageBox sizes itself again on every layout request, which would
    // undo fitText.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::LayoutRequest || !label_) return QMessageBox::event(event);
        fitText();
        return QDialog::event(event);
    }

private:
    void fitText() {
        if (!label_->wordWrap()) label_->setWordWrap(true);
        label_->setFixedWidth(lineWidth_);
        layout()->activate();
        const int width = layout()->totalMinimumSize().width();
        setFixedSize(width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                          : layout()->totalMinimumSize().height());
    }

    /// The narrowest width at which the label's text takes no more lines than
    /// at kMaxLineWidth.
    static int balancedWidth(const QLabel& label) {
        const int height = label.heightForWidth(kMaxLineWidth);
        const int lineHeight = label.heightForWidth(QWIDGETSIZE_MAX);
        const int lines = std::max(height / std::max(lineHeight, 1), 1);
        const int textWidth = label.fontMetrics().horizontalAdvance(label.text());
        int narrow = std::min(kMaxLineWidth, textWidth / lines);
        int wide = kMaxLineWidth;
        while (narrow < wide) {
            const int middle = (narrow + wide) / 2;
            if (label.heightForWidth(middle) <= height)
                wide = middle;
            else
                narrow = middle + 1;
        }
        return wide;
    }

    QLabel* label_ = nullptr;
    int lineWidth_ = 0;
};

}  // namespace

void showErrorMessage(QWidget* parent, const QString& message) {
    ErrorBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                 message + QLatin1Char('.'), QMessageBox::Ok, parent);
    box.exec();
}

void showErrorMessage(QWidget* parent, const char* utf8Message) {
    showErrorMessage(parent, QString::fromUtf8(utf8Message));
}

void showMathErrorBox(const std::string& text) {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, program, QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
