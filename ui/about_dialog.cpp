/*
 * Builds the About dialog by hand at the design's fixed pixel positions: a fixed 236×105 window,
 * three labels placed by their top-left corner, and an OK button. The button's click goes to
 * okClicked, which ends the dialog.
 */
#include "about_dialog.h"

#include <QLabel>
#include <QPushButton>

namespace {

QLabel* addLabel(QWidget* parent, const char* name, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();  // the design's widths are those of another font
    return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    setFixedSize(236, 105);
    // A fixed screen position, not one relative to the parent window.
    move(269, 470);

    addLabel(this, "Label1", QStringLiteral("Valdenta"), 88, 16);
    addLabel(this, "Label2", QStringLiteral("Ver. 0.1"), 96, 32);
    addLabel(this, "Label3", QStringLiteral("2003/09/12"), 88, 48);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setGeometry(80, 72, 81, 25);
    // exec() returns only after okClicked or the close button has rejected the dialog.
    connect(ok, &QPushButton::clicked, this, &AboutDialog::okClicked);
}

void AboutDialog::okClicked() {
    reject();  // closing a modal dialog ends it with the cancel result
}
