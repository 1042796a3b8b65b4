#pragma once
// Start-up steps shared by the program and its tests.

#include <memory>

class QWidget;
class MainWindow;

/// Right after the QApplication exists: the C locale for numbers (QApplication
/// sets the user's locale, whose decimal comma would break "%f"-style text),
/// the application title "Vorn" (task bar and window class), the window font,
/// IPA P Gothic at 12 pixels, Qt's own texts in Japanese and the icon.
void configureApplication();

/// Creates the main window (which fills its fields from the defaults while it
/// is created), then the hidden About dialog.  Neither is shown yet.
std::unique_ptr<MainWindow> createForms();

/// Qt's own texts (its translation qtbase_ja) and formats (the sizes, types
/// and dates in the file dialogs) in Japanese, whatever the user's locale, so
/// that the file dialogs, their questions and the fields' context menu speak
/// the language of the rest of the window.  The calculator's numbers never go
/// through QLocale.  False when the translation is not installed.
bool useJapaneseInQt();

/// The program's icon on every window, and the desktop entry's name, which
/// desktops use to match the windows to the installed icon.
void setApplicationIcon();

/// Leaves the main window where the design puts it only for the first running
/// window of this user; a later one is placed by the window manager instead
/// of exactly over the first.
void placeMainWindow(QWidget* mainWindow);
