// The spreadsheet screen's alert tables: every editing error to its title and words, formula
// errors to "Invalid Formula" (never the exit alert), open results to their alerts, the
// confirmation sheets' buttons and tags, and the column labels the cell dialogs name.
#include <gtest/gtest.h>

#include <string>

#include "app/sheet/grid/header-helper.h"
#include "app/sheet/gridwell-document-view-controller.h"

namespace test_gridwell_alerts {

// Labels count in base 26 with no zero digit, so A to Z stand for 1 to 26 and the index is that
// number less one. IV is 9 * 26 + 22 = 256, hence index 255; ABA is 676 + 2 * 26 + 1 = 729, hence
// 728. The rows pair the last label of one length with the first of the next: 25 and 26, 701 and
// 702, 18277 and 18278.
TEST(GridwellColumnLabel, Table) {
    const struct {
        // Zero-based. A negative index has no column and gives an empty label.
        int index;
        const char* label;
    } cases[] = {{0, "A"},     {25, "Z"},      {26, "AA"},      {51, "AZ"},
                 {52, "BA"},   {255, "IV"},    {701, "ZZ"},     {702, "AAA"},
                 {728, "ABA"}, {18277, "ZZZ"}, {18278, "AAAA"}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(HeaderHelper::columnLabel(c.index), c.label) << c.index;
    // Column IV is index 255, the last of 256 columns, while row numbers in a reference start at
    // 1, so 65536 is itself the last row.
    EXPECT_EQ(GridwellAlerts::lastCellReference(), "IV65536");
}

// These codes come back from commands on a workbook that is already open. A refused command gets
// its own title and tag 0; an error that ends the session is titled "Error", puts its cause into a
// fixed sentence and carries tag 3.
TEST(GridwellAlerts, HandleErrorTable) {
    const struct {
        ResultCode code;
        const char* title;
        const char* message; // exact
        // 3 goes with the messages that announce the workbook will close, 0 with those that leave
        // it open. A new row must keep its words and its tag in step.
        int tag;
    } cases[] = {
        {0x07371712, "Cannot Perform Paste", "There is nothing on the clipboard to paste!", 0},
        {0x07371713, "Cannot Perform Paste",
         "There is not enough room to perform this paste operation as it would go beyond the "
         "end of the worksheet.",
         0},
        {0x07371716, "Cannot Perform Insert",
         "This insert operation cannot be performed because it would push one or more nonblank "
         "cells off of the worksheet.",
         0},
        // The same code at open says "Unsupported Spreadsheet"; from a command it is an insert.
        {0x0737173B, "Cannot Perform Insert",
         "This insert operation cannot be performed because it would push one or more nonblank "
         "cells off of the worksheet.",
         0},
        {0x07371719, "Cannot Edit Cell",
         "The selected cell is locked and on a protected sheet, therefore it cannot be edited.", 0},
        {0x0737171A, "Sheet Protected", "The selected sheet is protected and cannot be edited.", 0},
        {0x0737171F, "Cannot Delete Sheet",
         "The selected sheet is the last data sheet in the workbook and therefore cannot be "
         "deleted.",
         0},
        {0x07371720, "Cannot Delete Sheet",
         "The selected sheet is the last data sheet in the workbook and therefore cannot be "
         "deleted.",
         0},
        {0x07371722, "Cannot Perform Action", "This action cannot be performed on merged cells.",
         0},
        {0x07371750, "Cannot Resize", "Cannot set the column\\row size to zero", 0},
        {0x07370003, "Error",
         "An unexpected error occurred: a needed object is missing. The workbook will now close.",
         3},
        {0x07371714, "Error",
         "An unexpected error occurred: the cell belongs to an array formula. The workbook will "
         "now close.",
         3},
        // A code nothing names still reads as words.
        {0x07371FFE, "Error",
         "An unexpected error occurred: the cause is not known. The workbook will now close.", 3},
    };
    for (const auto& c : cases) {
        // Hex, so that a failure shows the code in the form the table uses.
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const AlertRequest alert = GridwellAlerts::error(c.code);
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.tag, c.tag);
        // The closing alert offers the same single OK as the harmless ones, so the buttons can't
        // tell the two apart; the tag does.
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    }
}

// The formula codes don't form one run: 0x07371715, 0x07371717, 0x07371740 to 0x0737174B and
// 0x07371751. Their neighbours mean other things, as 0x07371714 closes the workbook and 0x07371750
// refuses a resize, so a plain range check from first to last would catch too much.
TEST(GridwellAlerts, FormulaErrorsNeverExit) {
    // Shared by five codes that get no more exact words. The comparison is exact, down to the two
    // spaces between the sentences.
    const char* const kInvalid =
        "The formula you entered is invalid.  Please fix the formula and try again.";
    // Two codes lead here, 0x07371748 and 0x0737174B.
    const char* const kArrays =
        "Array formulas are not supported.  Please remove all arrays and try again.";
    const struct {
        ResultCode code;
        const char* message;
    } cases[] = {
        {0x07371715, "The formula you entered contains an unsupported function.  Please fix the "
                     "formula and try again."},
        {0x07371717, "The formula you entered contains a circular reference.  Please remove the "
                     "circular reference and try again."},
        {0x07371740, "The formula you entered is missing a closing quotation mark.  Please fix "
                     "the formula and try again."},
        {0x07371741, kInvalid},
        {0x07371742, kInvalid},
        {0x07371743, kInvalid},
        {0x07371744, "The formula you entered is missing an opening parenthesis.  Please fix the "
                     "formula and try again."},
        {0x07371745, "The formula you entered is missing a closing parenthesis.  Please fix the "
                     "formula and try again."},
        {0x07371746, kInvalid},
        {0x07371747, "The formula you entered contains an unexpected token.  Please fix the "
                     "formula and try again."},
        {0x07371748, kArrays},
        {0x07371749, "The formula you entered has too few parameters.  Please fix the formula "
                     "and try again."},
        {0x0737174A, "The formula you entered has too many parameters.  Please fix the formula "
                     "and try again."},
        {0x0737174B, kArrays},
        {0x07371751, kInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // The predicate and the alert are checked for the same code because they must agree: a
        // code that one knows and the other doesn't would get the wrong title or the closing tag.
        EXPECT_TRUE(GridwellAlerts::isFormulaError(c.code));
        const AlertRequest alert = GridwellAlerts::error(c.code);
        EXPECT_EQ(alert.title, "Invalid Formula");
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.tag, 0); // informs only: the screen stays
    }
    // The parse table's own fallback: a code without words shows none.
    EXPECT_EQ(GridwellAlerts::formulaParseError(0x07370003).message, "");
    // The first code after the run that ends at 0x0737174B, which pins its upper edge.
    EXPECT_FALSE(GridwellAlerts::isFormulaError(0x0737174C));
}

// Opening has a table apart from the one for commands, since a code can mean something else here:
// 0x0737173B is a file too large to show, not a blocked insert. Codes without a title of their own
// fall to "Unexpected Error" with the cause in words.
TEST(GridwellAlerts, OpenFailureTable) {
    const struct {
        ResultCode code;
        const char* title; // null: no alert
        // Null exactly where the title is null; the loop moves on before reading it.
        const char* message;
    } cases[] = {
        {0, nullptr, nullptr},
        {0x07371732, nullptr, nullptr}, // the password dialog asks instead
        {0x0737173B, "Unsupported Spreadsheet",
         "This spreadsheet contains data beyond the limits of 256 columns and 65,536 rows that "
         "Ostrane can show."},
        {0x0737173C, "Password Protection",
         "This file is protected by a password in a way that this version of Ostrane cannot "
         "open."},
        {0x07370013, "Password Protection",
         "This version of Ostrane doesn't support the encryption level used to password protect "
         "this file."},
        {0x07371737, "Password Protection",
         "This version of Ostrane doesn't support the encryption level used to password protect "
         "this file."},
        {0x07371752, "Corrupt File",
         "This file cannot be opened because it appears to be corrupt."},
        {0x07370104, "Corrupt File",
         "This file cannot be opened because it appears to be corrupt."},
        {0x0737174F, "Invalid File",
         "This file cannot be opened because it is not an Excel 97 or later workbook."},
        {0x07371754, "Invalid File",
         "This file cannot be opened because it is not an Excel 97 or later workbook."},
        {0x0737176D, "Invalid File",
         "This file cannot be opened because it is not an Excel 97 or later workbook."},
        {0x07370004, "Unexpected Error", "The workbook could not be opened: bad argument."},
        {0x07370107, "Unexpected Error", "The workbook could not be opened: the disk is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const std::optional<AlertRequest> alert = GridwellAlerts::openFailure(c.code);
        // Has to come before the comparisons, because comparing a string with a null pointer is
        // undefined.
        if (c.title == nullptr) {
            EXPECT_FALSE(alert);
            continue;
        }
        // An assertion that stops the test, since the lines below dereference the optional.
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(alert->message, c.message);
        // One tag for every open failure, whatever its title, and distinct from the 0 and 3 that
        // command errors use.
        EXPECT_EQ(alert->tag, 1000);
    }
}

TEST(GridwellAlerts, TaggedAlertsAndSheets) {
    const struct {
        // The delayed actions are dereferenced while the table is being built, so 3 to 6 must each
        // yield a request before any row is checked.
        AlertRequest alert;
        int tag;
        // For the sheets this holds the whole question, not a short heading.
        const char* title;
        std::vector<std::string> buttons;
        // Zero-based position in the buttons. The two-button alerts put the declining answer
        // first, so 0; the sheets put Cancel last, so 3 after End, Before and After. With a lone
        // OK, that button is the cancel one.
        int cancel;
    } cases[] = {
        {GridwellAlerts::unsavedChanges(), 18, "Unsaved Changes", {"No", "Yes"}, 0},
        {GridwellAlerts::readOnlyWarning(), 4, "Read Only", {"Cancel", "OK"}, 0},
        {GridwellAlerts::badTempFiles(), 17, "Cannot Unsuspend", {"OK"}, 0},
        {GridwellAlerts::unsuspensionConflict(), 16, "Cannot Unsuspend", {"OK"}, 0},
        {GridwellAlerts::noDataSheet(), 13, "No Valid Sheets", {"OK"}, 0},
        {GridwellAlerts::unsupportedFormulas(), 14, "Locked File", {"OK"}, 0},
        {GridwellAlerts::invalidPassword(), 2, "Invalid Password", {"OK"}, 0},
        {*GridwellAlerts::delayedAction(3),
         11,
         "Insert new sheet at the end of the workbook, before the current sheet or after the "
         "current sheet?",
         {"End", "Before", "After", "Cancel"},
         3},
        {*GridwellAlerts::delayedAction(4),
         8,
         "Deletion of columns cannot be undone. Do you want to continue?",
         {"Delete Column", "Cancel"},
         1},
        {*GridwellAlerts::delayedAction(5),
         6,
         "Deletions of rows cannot be undone. Do you want to continue?",
         {"Delete Row", "Cancel"},
         1},
        {*GridwellAlerts::delayedAction(6),
         10,
         "Deletion of worksheets cannot be undone. Do you want to continue?",
         {"Delete Sheet", "Cancel"},
         1},
        // The close prompt says why it asks, as the other screens' do.
        {GridwellAlerts::unsavedChangesSheet(false),
         3000,
         "There are unsaved changes to this document.",
         {"Discard Changes", "Save", "Save As", "Cancel"},
         3},
        {GridwellAlerts::unsavedChangesSheet(true),
         3000,
         "This is a new document.\n  What would you like to do?",
         {"Discard Changes", "Save As", "Cancel"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(c.alert.tag, c.tag);
        EXPECT_EQ(c.alert.title, c.title);
        EXPECT_EQ(c.alert.buttons, c.buttons);
        // Adding or reordering buttons moves this index too. Both close sheets share tag 3000
        // though their positions differ: index 2 is Save As for an existing document but Cancel
        // for a new one.
        EXPECT_EQ(c.alert.cancelIndex, c.cancel);
    }
    // Return keeps the work.
    EXPECT_EQ(GridwellAlerts::unsavedChangesSheet(false).defaultIndex, 1);
    // A new document has no Save button, so index 1 is Save As here and Save above.
    EXPECT_EQ(GridwellAlerts::unsavedChangesSheet(true).defaultIndex, 1);
    // 2 and 7 lie just outside the actions that ask first, 3 to 6, and yield no request.
    EXPECT_FALSE(GridwellAlerts::delayedAction(2));
    EXPECT_FALSE(GridwellAlerts::delayedAction(7));
    // The table above has no message column, so these two texts are checked on their own. The
    // upper bound named here must match lastCellReference.
    EXPECT_EQ(GridwellAlerts::invalidCellRef().message,
              "Please enter a valid reference between A1 and IV65536");
    EXPECT_EQ(GridwellAlerts::unsuspensionConflict().message,
              "This document has been changed by another program, and therefore cannot be "
              "unsuspended.  The document will be opened in its currently saved state.");
}

} // namespace test_gridwell_alerts
