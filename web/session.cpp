#include "web/session.h"

#include <exception>

#include "formulas/matherr.h"
#include "resultfile/resultfile.h"

namespace valdenta::web {

namespace {

/// The boxes of the action that runs now; the reporter adds to them.
std::vector<Box>* gBoxes = nullptr;

void addMathReport(const std::string& text) {
    if (gBoxes != nullptr) gBoxes->push_back({kMathReportCaption, text});
}

}  // namespace

Session::Session() {
    setMathErrorReporter(&addMathReport);
    calc_.calc.formCreate();
}

Session::~Session() { setMathErrorReporter(nullptr); }

// As the window's runCommand(): an error ends the action and shows its
// message with a full stop.
template <class Work>
std::vector<Box> Session::run(Work work) {
    std::vector<Box> boxes;
    gBoxes = &boxes;
    try {
        work();
    } catch (const std::exception& e) {
        boxes.push_back({kErrorCaption, std::string(e.what()) + "."});
    }
    gBoxes = nullptr;
    return boxes;
}

std::vector<Box> Session::type(int edit, const std::string& text) {
    return run([&] { calc_.fields.type(edit, text); });
}

std::vector<Box> Session::calculate() {
    return run([&] { calc_.calc.calculate(); });
}

std::vector<Box> Session::memorise() {
    return run([&] { calc_.calc.memorise(); });
}

std::vector<Box> Session::restore() {
    return run([&] { calc_.calc.restore(); });
}

std::vector<Box> Session::open(const std::string& bytes, const std::string& name) {
    return run([&] { calc_.calc.open(readResultBytes(bytes, name)); });
}

std::string Session::saveAs() const { return resultFileBytes(calc_.calc.state()); }

}  // namespace valdenta::web
