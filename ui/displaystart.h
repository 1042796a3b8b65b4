#pragma once
// Creating the application object, which connects to the display.

#include <QApplication>

#include <memory>

/// Creates the QApplication.  Without a display (no X server, DISPLAY unset,
/// an ssh session without X forwarding) Qt prints a page of advice about
/// reinstalling and aborts; instead the program says so in one line, in
/// Japanese and English, on standard error and exits with status 1.  Qt's own
/// messages while it starts are held back and passed on once it has started.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);
