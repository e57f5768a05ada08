// A formula whose reference loses its cells to a deletion of rows or columns keeps the rest of
// its formula in every reader: saved as .xls (tRefErr, tAreaErr and their 3-D forms) and as
// .xlsx (#REF! in the formula text), it reopens here with the same formula and the value #REF!,
// and python3-xlrd, python3-openpyxl (one process for all files) and LibreOffice (one process,
// every sheet as CSV with formulas) read the same formula.
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/engine/func-library.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test_deleted_refs_peer {

namespace {

// Widens byte by byte, which is right for ASCII text only. The closing zero is part of the vector,
// so a caller that passes a length must take one off the size.
std::vector<uint16_t> Units(const std::string& s) {
    std::vector<uint16_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// Stops at n or at the first zero, whichever comes first, so it takes both counted and terminated
// text.
std::string Narrow(const uint16_t* text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && text[i]; ++i)
        out += text[i] < 0x80 ? char(text[i]) : '?';
    return out;
}

/// The document's handle over a scratch folder of its own.
struct Doc {
    testsupport::ScopedDir dir;
    gdw_file* h = nullptr;
    // Starts as a failure, so a folder that cannot be made leaves an error for the test's assert
    // on rc.
    ResultCode rc = kErrFailed;

    explicit Doc(const std::string& path) {
        const std::string folder = dir / "scratch";
        if (::mkdir(folder.c_str(), 0700) != 0)
            return;
        const std::vector<uint16_t> units = Units(folder);
        if ((rc = gdw_get_file_instance(nullptr, units.data(), &h)) != kResultOk)
            return;
        const std::vector<uint16_t> file = Units(path);
        // If opening fails, h stays set and the destructor still releases the instance.
        rc = gdw_open_file(h, file.data(), nullptr, nullptr);
    }
    // Runs before the member dir is destroyed, so the handle is closed while its scratch folder
    // still exists.
    ~Doc() {
        if (h) {
            gdw_close_file(h);
            gdw_release_file_instance(&h);
        }
    }
    // Two copies would both release the same handle.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    // A cell reference holds only column and row, so the sheet has to be made active first.
    ResultCode Select(int32_t screen, int32_t col, int32_t row) {
        OSTX_TRY(gdw_set_active_sheet(h, screen));
        const gdw_cell_reference cell{col, row};
        return gdw_select_cell(h, &cell);
    }
    // Setting contents acts on the selected cell, so the selection must come first. The length
    // leaves out the closing zero that Units adds.
    ResultCode Type(int32_t screen, int32_t col, int32_t row, const std::string& text) {
        OSTX_TRY(Select(screen, col, row));
        const std::vector<uint16_t> units = Units(text);
        return gdw_set_cell_contents(h, units.data(), int32_t(units.size() - 1), nullptr);
    }
    /// The formula-bar text and the shown value of a cell.
    std::string Read(int32_t screen, int32_t col, int32_t row) {
        if (Select(screen, col, row) != kResultOk)
            return "?";
        uint16_t text[512] = {};
        // Passed in as the room in the buffer and returned as the length of the text. It is
        // therefore set to 512 again before the second call, which would otherwise be offered only
        // as much room as the formula took.
        uint16_t length = 512;
        std::string out;
        if (gdw_get_cell_contents(h, text, &length) != kResultOk)
            return "?";
        out = Narrow(text, length);
        length = 512;
        if (gdw_get_cell_value(h, text, &length) != kResultOk)
            return "?";
        return out + " | " + Narrow(text, length);
    }
};

/// The sheets of the sample workbook, by screen index.
constexpr int32_t kSecond = 1, kThird = 2;
// The peers look the sheet up by name, because its index changes when the sheet before it is
// deleted.
constexpr const char* kThirdName = "Sheet3";

struct Case {
    const char* name;
    const char* typed; ///< into Sheet3!A1, over a number
    int32_t sheet;     ///< where the edit is
    char edit;         ///< r rows, c columns, s the sheet itself
    int32_t first;
    int32_t count;
    const char* formula; ///< Sheet3!A1's formula after the edit
};

// Positions count from 0. In "cell", deleting one row at 1 removes row 2: B2 is lost and C3 moves
// up to C2. In "area" rows 2 and 3 go, which empties B2:B3 and moves B5 to B3. In "column" B goes
// and C1 becomes B1. The edits on Sheet3 spare its first row and column, so the formula stays in
// A1. An area must lose all its cells to become #REF!, which is why "area-3d" deletes both rows of
// A1:B2.
const Case kCases[] = {
    {"cell", "=B2+C3*2", kThird, 'r', 1, 1, "=#REF!+C2*2"},
    {"area", "=SUM(B2:B3)+B5", kThird, 'r', 1, 2, "=SUM(#REF!)+B3"},
    {"column", "=B1*C1", kThird, 'c', 1, 1, "=#REF!*B1"},
    {"cell-3d", "='Sheet Number 2'!B2+1", kSecond, 'r', 1, 1, "=#REF!+1"},
    {"area-3d", "=SUM('Sheet Number 2'!A1:B2)-1", kSecond, 'r', 0, 2, "=SUM(#REF!)-1"},
    {"sheet", "='Sheet Number 2'!B2*SUM('Sheet Number 2'!A1:B2)", kSecond, 's', 0, 0,
     "=#REF!*SUM(#REF!)"},
};

/// A reader's formula text in one form: no blanks, no leading "=", a sheet name before #REF!
/// (Excel's and LibreOffice's way of keeping it) left out, xlrd's "(?)" or "?" for a reference
/// error read as #REF!, its whole numbers without ".0".
std::string Canonical(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Dollar signs go as well, so absolute and relative references compare as equal.
        if (c == ' ' || c == '$')
            continue;
        // Tells a bracketed reference error from a function's argument list. In "(?)+1" the
        // brackets belong to the error and go with it, giving "#REF!+1". In "SUM(?)" they follow a
        // letter and must stay, so only the "?" is replaced, giving "SUM(#REF!)".
        const bool word = i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]));
        if (c == '(' && !word && text.compare(i, 3, "(?)") == 0) {
            out += "#REF!";
            i += 2;
        } else if (c == '?') {
            out += "#REF!";
        } else if (c == '.' && i + 1 < text.size() && text[i + 1] == '0' && i > 0 &&
                   std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                   (i + 2 == text.size() ||
                    !std::isdigit(static_cast<unsigned char>(text[i + 2])))) {
            // Skips the zero along with the point. The condition wants a digit before and no digit
            // after the zero, so 2.0 becomes 2 while 2.05 is kept.
            ++i; // xlrd's 2.0
        } else {
            out += c;
        }
    }
    if (!out.empty() && out[0] == '=')
        out.erase(0, 1);
    // 'Sheet Name'!#REF!, Sheet.#REF! and 'Sheet Name'.#REF! (LibreOffice).
    for (size_t at = out.find("#REF!"); at != std::string::npos; at = out.find("#REF!", at + 5)) {
        // A "#REF!" without a sheet mark directly before it is already in the common form.
        if (at == 0 || (out[at - 1] != '!' && out[at - 1] != '.'))
            continue;
        size_t start = at - 1;
        if (start > 0 && out[start - 1] == '\'') {
            // The character before the mark is the closing quote, so the search for the opening
            // one begins just before it. The blanks inside the name are gone by now.
            start = out.rfind('\'', start - 2);
            if (start == std::string::npos)
                continue;
        } else {
            // An unquoted name reaches back over letters, digits and underscores and ends at an
            // operator or bracket, so the rest of the formula stays.
            while (start > 0 && (std::isalnum(static_cast<unsigned char>(out[start - 1])) ||
                                 out[start - 1] == '_'))
                --start;
        }
        out.erase(start, at - start);
        // After the erase "#REF!" begins at start, and the search must go on from there; the old
        // position could jump over a second one. "SUM('SheetNumber2'!#REF!)" becomes "SUM(#REF!)".
        at = start;
    }
    return out;
}

// Splits CSV with a small state machine, as formula texts can hold commas and quotes that a plain
// split would break on. A file that cannot be opened gives no rows, which the caller has to
// expect.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote; the second is skipped so
            // that it does not end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    return rows;
}

TEST(DeletedReferenceCorpusPeer, FormulasKeepTheirRestWithRefInEveryReader) {
    xls_func_library_install();
    // Holds the saved workbooks until the peers have read them, after the Doc objects and their
    // scratch folders are gone.
    testsupport::ScopedDir dir;
    std::vector<std::string> saved;
    for (const char* ext : {".xls", ".xlsx"}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ext);
            Doc doc(testsupport::CorpusPath(std::string("poi/spreadsheet/SampleSS") + ext));
            ASSERT_EQ(kResultOk, doc.rc);
            // Fills A1:C6, which covers the Sheet3 cells the formulas refer to, with a different
            // number in each: B2 gets 12 and C3 gets 23. The formula then replaces the number in
            // A1.
            for (int32_t row = 0; row < 6; ++row)
                for (int32_t col = 0; col < 3; ++col)
                    ASSERT_EQ(kResultOk,
                              doc.Type(kThird, col, row, std::to_string(10 * row + col + 1)));
            ASSERT_EQ(kResultOk, doc.Type(kThird, 0, 0, c.typed));
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(doc.h, c.sheet));
            ASSERT_EQ(kResultOk, c.edit == 'r'   ? gdw_delete_rows(doc.h, c.first, c.count)
                                 : c.edit == 'c' ? gdw_delete_cols(doc.h, c.first, c.count)
                                                 : gdw_delete_sheet(doc.h, c.sheet));
            // Deleting the second sheet moves Sheet3 down one place, from index 2 to 1.
            const int32_t third = c.edit == 's' ? kThird - 1 : kThird;
            const std::string expected = std::string(c.formula) + " | #REF!";
            EXPECT_EQ(expected, doc.Read(third, 0, 0));
            const std::string path = dir / (std::string(c.name) + ext);
            const std::vector<uint16_t> units = Units(path);
            ASSERT_EQ(kResultOk, gdw_save_file_as(doc.h, units.data(), nullptr));
            // Opened through a second handle with a scratch folder of its own while doc is still
            // open, so what it reads comes from the saved file and not from the edited document.
            Doc again(path);
            ASSERT_EQ(kResultOk, again.rc);
            EXPECT_EQ(expected, again.Read(third, 0, 0)) << "reopened";
            saved.push_back(path);
        }
    }
    // Keyed by full path, because the readers' results are matched to their files by path. The
    // expected formulas go through Canonical like the readers' texts, so both sides lose the same
    // details.
    std::map<std::string, std::string> wanted;
    for (const char* ext : {".xls", ".xlsx"})
        for (const Case& c : kCases)
            wanted[dir / (std::string(c.name) + ext)] = Canonical(c.formula);

    // xlrd and openpyxl.
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(OSTX_SHEET_TESTS_DIR) + "/read_formula_texts.py",
                                     kThirdName, "A1"};
    args.insert(args.end(), saved.begin(), saved.end());
    const auto run = testsupport::Run(args, 120);
    ASSERT_EQ(0, run.status) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    size_t read = 0;
    while (std::getline(lines, line)) {
        // A line is path, reader and formula with tabs between. Without any tab a is npos, a + 1
        // wraps to 0 and b is npos as well, so the one assert on b covers both.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        ASSERT_NE(std::string::npos, b) << line;
        const std::string path = line.substr(0, a);
        EXPECT_EQ(wanted[path], Canonical(line.substr(b + 1)))
            << line.substr(a + 1, b - a - 1) << " reads " << path;
        ++read;
    }
    // One line is expected for each saved file; without the count, a file the script left out
    // would go unnoticed.
    EXPECT_EQ(saved.size(), read);

    // LibreOffice: each sheet's cells as CSV, formulas as their text.
    const std::string out = dir / "csv";
    std::filesystem::create_directories(out);
    const auto converted = testsupport::SofficeConvert(
        dir.str(), "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,true,false,-1",
        out, saved);
    ASSERT_EQ(0, converted.status) << converted.err;
    for (const std::string& path : saved) {
        // The conversion writes a separate file per sheet, so the name joins the workbook's stem
        // and the sheet: "cell-Sheet3.csv".
        const std::string csv =
            out + "/" + std::filesystem::path(path).stem().string() + "-" + kThirdName + ".csv";
        const auto rows = CsvRows(csv);
        // A1 is the first field of the first row. A missing or empty CSV gives "(none)", which
        // fails the comparison with a readable message instead of an access out of range.
        const std::string cell = !rows.empty() && !rows[0].empty() ? rows[0][0] : "(none)";
        EXPECT_EQ(wanted[path], Canonical(cell)) << "LibreOffice reads " << path;
    }
}

} // namespace

} // namespace test_deleted_refs_peer
