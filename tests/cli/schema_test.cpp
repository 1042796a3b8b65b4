// Every front end shows the 22 values with the names, labels, units and
// decimals of kStateValues: a front end that kept its own copy of one of them
// would show a text that differs here.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analyses/sweep.h"
#include "calculator/display.h"
#include "calculator/fields.h"
#include "calculator/inputs.h"
#include "calculator/refresh.h"
#include "calculator/schema.h"
#include "cli/report.h"
#include "cli/sweep_command.h"
#include "csv/rows.h"
#include "fileio/cp932.h"
#include "resultfile/resultfile.h"
#include "tests/text_lines.h"

namespace valdenta {
namespace {

using test_support::lines;

/// Values whose texts differ at every number of decimals: 1.23456789,
/// 2.23456789, ... in file order.
CalcState distinctState() {
    CalcState state;
    double whole = 1.0;
    // Adding .23456789 makes each value's fixed text change with every extra decimal, so a front
    // end using the wrong decimals shows a different string. For example, Ta 1.23456789 gives 1.2
    // at one decimal and 1.23 at two.
    for (const StateValue& value : kStateValues) state.*value.member = whole++ + 0.23456789;
    return state;
}

std::string shown(const CalcState& state, const StateValue& value) {
    // The expected text is the value rounded by formatFixed to the decimals the schema gives for
    // it.
    return formatFixed(state.*value.member, value.decimals);
}

std::string joinedNames(bool inputs, bool derived) {
    std::string names;
    for (const StateValue& value : kStateValues) {
        // Inputs are kept when `inputs` is set and derived values when `derived` is set. With both
        // set, every name comes out in file order, which is what the CSV header must match.
        if (value.isInput() ? !inputs : !derived) continue;
        // No comma goes before the first name, so the joined text has no leading or trailing
        // separator.
        names += names.empty() ? "" : ",";
        names += value.name;
    }
    return names;
}

TEST(FrontEndsFollowSchema, WindowFieldsShowLabelAndDecimals) {
    const CalcState state = distinctState();
    HeadlessFields fields;
    // Fills the headless fields' edit texts from the state, as the window's refresh would.
    calculateRefresh(state, fields);
    for (const StateValue& value : kStateValues) {
        SCOPED_TRACE(value.name);
        int shownIn = 0;
        for (const DisplayField& field : kDisplayFields) {
            if (field.value != value.member) continue;
            // A value may sit in more than one display field, and every such field must show the
            // schema text. Only the fields that carry the value's label or its balance caption are
            // counted.
            if (field.label == value.label || field.label == value.balanceCaption) ++shownIn;
            EXPECT_EQ(fields.text(field.edit), shown(state, value));
        }
        // A value with a balance caption is shown twice, once in its own field and once on the
        // balance. Every other value is shown exactly once.
        EXPECT_EQ(shownIn, value.balanceCaption.empty() ? 1 : 2);
    }
}

TEST(FrontEndsFollowSchema, CommandLineReportsNameValueAndLabel) {
    const CalcState state = distinctState();
    const std::vector<std::string> text = lines(cli::textReport(state, {}));
    ASSERT_GE(text.size(), kStateValues.size());
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        const StateValue& value = kStateValues[i];
        EXPECT_TRUE(text[i].starts_with(std::string(value.name) + " ")) << text[i];
        // The line must end with the value at its schema decimals, two blanks and the label. A
        // front end with its own label or decimals fails here.
        EXPECT_TRUE(text[i].ends_with(" " + shown(state, value) + "  " + std::string(value.label)))
            << text[i];
    }
    EXPECT_EQ(lines(cli::csvReport(state)).at(0), joinedNames(true, true));
}

TEST(FrontEndsFollowSchema, ResultFileLinesHaveLabelAndUnit) {
    const CalcState state = distinctState();
    const std::vector<std::string> file = lines(resultFileBytes(state));
    ASSERT_EQ(file.size(), kStateValues.size());
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        const StateValue& value = kStateValues[i];
        const std::string unit = value.unit.empty() ? "" : "(" + std::string(value.unit) + ")";
        const std::string line = std::string(value.fileLabel) + "," + unit + "," +
                                 formatFixed(state.*value.member, 6) + "\r";
        EXPECT_EQ(file[i], toCp932(line)) << value.name;
    }
}

TEST(FrontEndsFollowSchema, BatchColumnsAreTheNames) {
    const batch::BatchPlan plan = batch::planBatch(
        {"Ta", "Rh", "U", "P", "Albedo", "Ch", "Beta", "Sd", "Ld", "G"}, batch::InputFill{});
    // The columns are given in schema order, so the echoed header equals the input names. The
    // derived names must follow directly, before any further columns.
    EXPECT_TRUE(plan.outputHeader.starts_with(joinedNames(true, false) + "," +
                                              joinedNames(false, true) + ","))
        << plan.outputHeader;
}

TEST(FrontEndsFollowSchema, SweepStartsFromUsualRangeAndShowsDecimals) {
    for (const InputField& field : kInputFields) {
        const batch::SweepRange range = batch::defaultSweepRange(field);
        const SweepDefault& usual = schemaOf(field.id).sweep;
        // Each input's starting sweep range must equal the schema's SweepDefault exactly, and must
        // point at the field's own entry in kInputFields.
        EXPECT_EQ(range.field, &field);
        EXPECT_EQ(range.from, usual.from) << field.name;
        EXPECT_EQ(range.to, usual.to) << field.name;
        EXPECT_EQ(range.step, usual.step) << field.name;
    }

    // One point, printed by the sweep command with each column's decimals.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    // A sweep of U from 2 to 2 in steps of 1 has a single point, printed as text to the temporary
    // file. Any result other than kSweepAllPointsOk stops the test before the output is read.
    ASSERT_EQ(cli::runSweepCommand({"U=2:2:1", {}, cli::ReportFormat::Text, {}}, out, err),
              cli::kSweepAllPointsOk);
    std::string printed(4096, '\0');
    std::rewind(out);
    // Reads at most 4096 bytes from the start of the file and shrinks the string to the count
    // actually read.
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    std::fclose(err);
    // The expected point is computed again here from the default inputs with the same one-point U
    // range, apart from the command.
    const CalcState point = batch::runSweep(
                                [] {
                                    CalcState base;
                                    copyInputs(defaultInputs(), base);
                                    return base;
                                }(),
                                {&inputField(Input::U), 2, 2, 1})
                                .points.at(0)
                                .state;
    std::string expected = "          2";
    for (const std::string_view column : batch::kSweepColumns) {
        const std::string text = shown(point, *stateValueNamed(column));
        // After the U value, which is right-aligned in 11 characters, each column is right-aligned
        // in 11 characters too; for example, a text of 4 characters gets 7 blanks in front. The
        // point's row is the second printed line.
        expected += std::string(11 - text.size(), ' ') + text;
    }
    EXPECT_EQ(lines(printed).at(1), expected + "  ok");
}

}  // namespace
}  // namespace valdenta
