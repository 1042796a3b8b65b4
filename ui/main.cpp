// Valdenta: a heat balance calculator for a land surface.

#include <QApplication>

#include "application.h"
#include "displaystart.h"
#include "errordisplay.h"
#include "fileio/standard_streams.h"
#include "formulas/errors.h"
#include "main_window.h"
#include "startuptiming.h"

int main(int argc, char* argv[]) {
    // A file saved later must not take the number of a closed standard stream.
    if (!valdenta::openClosedStandardStreams()) return 1;
    const auto app = startApplication(argc, argv);
    configureApplication();
    try {
        const auto form1 = createForms();
        watchFirstPaint(form1.get());
        form1->show();
        QApplication::exec();
    } catch (const valdenta::CommandError& e) {
        showErrorMessage(nullptr, e.what());
    }
    return 0;
}
