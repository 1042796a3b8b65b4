#include "application.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>
#include <QTranslator>

#include <clocale>

#include "about_dialog.h"
#include "main_window.h"

void configureApplication() {
    std::setlocale(LC_NUMERIC, "C");
    // Not setApplicationDisplayName: on X11 that is appended to every caption.
    QCoreApplication::setApplicationName(QStringLiteral("Vorn"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    if (!useJapaneseInQt())
        qWarning("Qt's Japanese translation (qtbase_ja) is not installed: dialogs stay in English");
    setApplicationIcon();
}

std::unique_ptr<MainWindow> createForms() {
    auto form1 = std::make_unique<MainWindow>();
    placeMainWindow(form1.get());
    auto* form2 = new AboutDialog(form1.get());  // owned by the main window
    form1->setAboutDialog(form2);
    return form1;
}

bool useJapaneseInQt() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void setApplicationIcon() {
    QGuiApplication::setDesktopFileName(QStringLiteral("valdenta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/valdenta.svg")));
}

void placeMainWindow(QWidget* mainWindow) {
    // Held until the process ends; a lock left by a crashed process is stale
    // and taken over.  Age alone never makes it stale: the first window may
    // stay open for days.
    static QLockFile lock(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                              .filePath(QStringLiteral("valdenta-window.lock")));
    static const bool first = [] {
        lock.setStaleLockTime(0);
        return lock.tryLock(0);
    }();
    // Without an explicit position Qt asks for none, and the window manager
    // chooses a free place.
    if (!first) mainWindow->setAttribute(Qt::WA_Moved, false);
}
