#pragma once
// The About dialog: product name, version and its date.  Created once at
// start-up, hidden, and shown modally by Help > About.

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

public slots:
    void okClicked();
};
