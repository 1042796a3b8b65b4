#include "displaystart.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kNoDisplay =
    "valdenta: ディスプレイに接続できません。DISPLAY を確認してください / "
    "cannot connect to a display; check DISPLAY\n";

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

std::mutex heldMutex;
std::vector<HeldMessage> held;

// Qt reports a platform it cannot start with qFatal, which aborts after the
// handler returns, so the handler ends the process itself.
void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);  // inside QApplication's constructor: run no destructors
    }
    const std::lock_guard lock(heldMutex);
    held.push_back({type, context.category ? context.category : "", text});
}

}  // namespace

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    const std::lock_guard lock(heldMutex);
    for (const HeldMessage& m : held)
        previous(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
    held.clear();
    return app;
}
