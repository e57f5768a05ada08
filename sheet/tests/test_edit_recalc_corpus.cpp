// Structural edits of every corpus workbook with formulas, through the module interface as the
// screen makes them (rows and columns inserted and deleted, sheets inserted and deleted, sorts,
// pastes and fills): after each edit the workbook is saved under a new name and opened afresh,
// and every formula's value in the edited workbook equals the fresh open's. The last file saved
// of each workbook is read by LibreOffice (one process for a shard's files, every sheet as CSV),
// which must show the values this program shows. The corpus is split into shards by file order so
// that each test stays within a minute under the sanitizers.
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/engine/func-library.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace test_edit_recalc_corpus {

namespace {

constexpr int kShards = 20;
constexpr int kEdits = 3;

/// Edits a workbook and the seed they draw from: three from the file's name in CI; longer runs
/// outside it set OSTX_RECALC_EDITS and OSTX_RECALC_SEED (added to the name's).
int EditsPerWorkbook() {
    const char* text = std::getenv("OSTX_RECALC_EDITS");
    const int edits = text ? std::atoi(text) : 0;
    return edits > 0 ? edits : kEdits;
}

uint32_t SeedOf(const std::string& name) {
    const char* text = std::getenv("OSTX_RECALC_SEED");
    const uint32_t extra = text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0;
    return uint32_t(std::hash<std::string>()(name)) + extra;
}

std::vector<uint16_t> Units(const std::string& s) {
    std::vector<uint16_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

std::string Narrow(const uint16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const uint32_t c = *text;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// A formula's result: its kind letter and text (numbers in full).
struct Result {
    char kind = 'e'; ///< n number, s text, b boolean, x error, e empty
    double number = 0;
    std::string text;
    std::string formula; ///< the formula's text, not compared
};

bool Same(const Result& a, const Result& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == 'n')
        return a.number == b.number ||
               std::fabs(a.number - b.number) <= 1e-12 * std::max(1.0, std::fabs(a.number));
    return a.text == b.text;
}

std::string Show(const Result& r) {
    if (r.kind == 'n') {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", r.number);
        return buffer;
    }
    return std::string(1, r.kind) + ":" + r.text;
}

Result ResultOf(const xls_basic_value_t* b) {
    Result r;
    if (!b)
        return r;
    if (b->kind == XLS_BASIC_ARRAY)
        b = b->array.rows > 0 && b->array.columns > 0 && b->array.elements ? &b->array.elements[0]
                                                                           : nullptr;
    if (!b)
        return r;
    switch (b->kind) {
    case XLS_BASIC_INTEGER:
        r.kind = 'n';
        r.number = double(b->integer);
        break;
    case XLS_BASIC_DOUBLE:
        r.kind = 'n';
        r.number = b->number;
        break;
    case XLS_BASIC_STRING:
        r.kind = 's';
        r.text = Narrow(b->string);
        break;
    case XLS_BASIC_BOOL:
        r.kind = 'b';
        r.text = b->boolean ? "TRUE" : "FALSE";
        break;
    case XLS_BASIC_ERROR:
        r.kind = 'x';
        r.text = Narrow(xls_error_str(biff_error_t(b->error), nullptr));
        break;
    default:
        break;
    }
    return r;
}

/// Sheet name, row, column.
using Where = std::tuple<std::string, uint32_t, uint32_t>;
using Results = std::map<Where, Result>;

/// A document open through its own handle over its own scratch folder.
struct Doc {
    testsupport::ScopedDir dir;
    gdw_file* h = nullptr;
    ResultCode rc = kErrFailed;

    explicit Doc(const std::string& path) {
        const std::string folder = dir / "scratch";
        if (::mkdir(folder.c_str(), 0700) != 0)
            return;
        const std::vector<uint16_t> units = Units(folder);
        rc = gdw_get_file_instance(nullptr, units.data(), &h);
        if (rc != kResultOk)
            return;
        const std::vector<uint16_t> file = Units(path);
        rc = gdw_open_file(h, file.data(), nullptr, nullptr);
    }
    ~Doc() {
        if (h) {
            gdw_close_file(h);
            gdw_release_file_instance(&h);
        }
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    uint32_t Sheets() {
        uint32_t count = 0;
        return gdw_get_sheet_count(h, &count) == kResultOk ? count : 0;
    }
    bool IsChart(uint32_t screen) {
        bool chart = true;
        return gdw_chart_is_chart_sheet(h, int32_t(screen), &chart) != kResultOk || chart;
    }
    std::string Title(uint32_t screen) {
        uint16_t name[260] = {};
        uint32_t length = 0;
        if (gdw_get_sheet_title(h, int32_t(screen), name, 260, &length) != kResultOk)
            return std::string();
        return Narrow(name);
    }

    /// What the cell shows.
    std::string Shown(int32_t screen, int32_t col, int32_t row) {
        const gdw_cell_reference cell{col, row};
        uint16_t text[256] = {};
        uint16_t length = 255;
        if (gdw_set_active_sheet(h, screen) != kResultOk ||
            gdw_select_cell(h, &cell) != kResultOk ||
            gdw_get_cell_value(h, text, &length) != kResultOk)
            return "?";
        return Narrow(text);
    }

    /// Every formula's result on the shown worksheets, by sheet name and position.
    Results Formulas() {
        Results out;
        const uint32_t count = Sheets();
        for (uint32_t screen = 0; screen < count; ++screen) {
            uint32_t index = 0;
            if (IsChart(screen) ||
                gdw_file_get_wb_sheet_index(h, int32_t(screen), &index) != kResultOk)
                continue;
            const std::string name = Title(screen);
            GdwCallScope scope(h);
            xls_sheet_t* sheet = xls_sheet_handle(h->workbook, int32_t(index));
            gdw_cell_cache_t* cells = xls_sheet_cell_info_array(sheet);
            const uint32_t stored = cells ? gdw_cell_cache_count(cells) : 0;
            for (uint32_t at = 0; at < stored; ++at) {
                uint32_t col = 0, row = 0;
                if (!gdw_cell_cache_key_at(cells, at, &col, &row))
                    continue;
                xls_read_cell_info info(XLS_READ_VALUE);
                if (xls_read_cell(sheet, col, row, &info, h->locale) != kResultOk ||
                    !(info.flags & XLS_READ_EXISTS) || !info.value)
                    continue;
                const xls_value_t* value = info.value.value();
                if (value->kind != XLS_VALUE_FORMULA)
                    continue;
                const xls_basic_value_t* b = nullptr;
                (void)xls_basic_value(value, &b);
                Result& r = out[{name, row, col}];
                r = ResultOf(b);
                uint16_t* text = nullptr;
                if (xls_expr_to_input_str(sheet, int32_t(row), int32_t(col), &value->formula.expr,
                                          &text, h->locale) == kResultOk)
                    r.formula = Narrow(text);
                std::free(text);
            }
        }
        return out;
    }
};

/// The corpus workbooks in file order.
std::vector<std::string> CorpusWorkbooks() {
    std::vector<std::string> out;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm"))
            out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

/// One random structural edit of the document; its name, and whether it took effect.
struct Editor {
    Doc& doc;
    std::mt19937 rng;
    /// Refused edits by kind and result code ("sort 0x07370003"), for the shard's report.
    std::map<std::string, int>* refused = nullptr;

    uint32_t Pick(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }

    bool Select(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        const gdw_cell_reference a{c0, r0}, b{c1, r1};
        return gdw_select_area(doc.h, &a, &b) == kResultOk;
    }

    bool Step(std::string* what) {
        gdw_file* h = doc.h;
        std::vector<uint32_t> worksheets;
        for (uint32_t s = 0; s < doc.Sheets(); ++s)
            if (!doc.IsChart(s))
                worksheets.push_back(s);
        if (worksheets.empty())
            return false;
        const uint32_t screen = worksheets[Pick(uint32_t(worksheets.size()))];
        if (gdw_set_active_sheet(h, int32_t(screen)) != kResultOk)
            return false;
        gdw_cell_reference used{}, largest{};
        if (gdw_get_sheet_dimensions(h, int32_t(screen), &used, &largest) != kResultOk)
            return false;
        // Positions inside the used range and a little past it, where the formulas are.
        const uint32_t rows = uint32_t(std::max(used.row, 0)) + 3;
        const uint32_t cols = std::min<uint32_t>(uint32_t(std::max(used.column, 0)) + 2, 255);
        const int32_t row = int32_t(Pick(rows)), col = int32_t(Pick(cols));
        const int32_t count = int32_t(1 + Pick(3));
        const uint32_t op = Pick(9);
        *what = "sheet " + std::to_string(screen) + " ";
        ResultCode rc = kErrFailed;
        switch (op) {
        case 0:
            *what += "insert " + std::to_string(count) + " rows at " + std::to_string(row);
            rc = gdw_insert_rows(h, row, count);
            break;
        case 1:
            *what += "delete " + std::to_string(count) + " rows at " + std::to_string(row);
            rc = gdw_delete_rows(h, row, count);
            break;
        case 2:
            *what += "insert " + std::to_string(count) + " cols at " + std::to_string(col);
            rc = gdw_insert_cols(h, col, count);
            break;
        case 3:
            *what += "delete " + std::to_string(count) + " cols at " + std::to_string(col);
            rc = gdw_delete_cols(h, col, count);
            break;
        case 4:
            *what += "insert sheet";
            rc = gdw_insert_sheet(h, int32_t(screen));
            break;
        case 5:
            *what += "delete sheet";
            rc = gdw_delete_sheet(h, int32_t(screen));
            break;
        case 6: {
            const int32_t r1 = std::min<int32_t>(row + int32_t(Pick(12)), int32_t(rows));
            const int32_t c1 = std::min<int32_t>(col + int32_t(Pick(3)), 255);
            const int32_t key = col + int32_t(Pick(uint32_t(c1 - col + 1)));
            const uint8_t ascending = uint8_t(Pick(2));
            *what += "sort " + std::to_string(row) + "," + std::to_string(col) + ":" +
                     std::to_string(r1) + "," + std::to_string(c1) + " by " + std::to_string(key) +
                     (ascending ? " asc" : " desc");
            if (!Select(col, row, c1, r1))
                return false;
            rc = gdw_sort_selection(h, int16_t(key), ascending, -1, 1, -1, 1, 0);
            break;
        }
        case 7: {
            // A block copied to another place of the sheet.
            const int32_t r1 = std::min<int32_t>(row + int32_t(Pick(4)), int32_t(rows));
            const int32_t c1 = std::min<int32_t>(col + int32_t(Pick(2)), 255);
            const int32_t toRow = int32_t(Pick(rows)), toCol = int32_t(Pick(cols));
            *what += "copy " + std::to_string(row) + "," + std::to_string(col) + ":" +
                     std::to_string(r1) + "," + std::to_string(c1) + " to " +
                     std::to_string(toRow) + "," + std::to_string(toCol);
            const gdw_clipboard engine{};
            if (!Select(col, row, c1, r1) || gdw_copy(h, 1, &engine) != kResultOk ||
                !Select(toCol, toRow, toCol, toRow))
                return false;
            rc = gdw_paste(h, &engine);
            break;
        }
        default: {
            // One cell filled down or right over a few cells.
            const bool down = Pick(2) == 0;
            const int32_t r1 = down ? row + count + 1 : row;
            const int32_t c1 = down ? col : std::min<int32_t>(col + count + 1, 255);
            *what += "fill " + std::to_string(row) + "," + std::to_string(col) + " to " +
                     std::to_string(r1) + "," + std::to_string(c1);
            const gdw_clipboard engine{};
            if (!Select(col, row, col, row) || gdw_copy(h, 1, &engine) != kResultOk ||
                !Select(col, row, c1, r1))
                return false;
            rc = gdw_paste(h, &engine);
            break;
        }
        }
        if (rc != kResultOk && refused) {
            char code[16];
            std::snprintf(code, sizeof code, " 0x%08X", unsigned(rc));
            // The edit's words without its numbers: "insert rows at", "sort by asc".
            std::string kind;
            for (const char c : what->substr(what->find(' ', 6) + 1))
                if (std::isalpha(static_cast<unsigned char>(c)) ||
                    (c == ' ' && !kind.empty() && kind.back() != ' '))
                    kind += c;
            ++(*refused)[kind + code];
        }
        return rc == kResultOk;
    }
};

/// What LibreOffice is to show of one saved file: the sheets' names in order and the results.
struct Saved {
    std::string source;
    std::string path;
    std::vector<std::string> sheets;
    Results results;
    /// The corpus file, its sheets and this program's results at its open.
    std::string original;
    std::vector<std::string> originalSheets;
    Results originalResults;
    std::string trace; ///< the edits
};

/// The differences between two sets of results, at most five, in words.
std::string Differences(const Results& ours, const Results& theirs) {
    std::string out;
    int reported = 0;
    for (const auto& [at, value] : ours) {
        auto found = theirs.find(at);
        if ((found == theirs.end() || !Same(value, found->second)) && reported++ < 5)
            out += std::get<0>(at) + " row " + std::to_string(std::get<1>(at)) + " col " +
                   std::to_string(std::get<2>(at)) + ": " + Show(value) + " against " +
                   (found == theirs.end() ? "no formula" : Show(found->second)) + "\n";
    }
    if (ours.size() != theirs.size())
        out += std::to_string(ours.size()) + " formulas against " + std::to_string(theirs.size()) +
               "\n";
    return out;
}

/// Edits one workbook at random; every successful edit is saved and compared with a fresh open
/// of the file. The last saved file goes to *saved (path empty when no edit took effect).
void EditAndCompare(const std::string& source, const std::string& outFolder, Saved* saved,
                    std::map<std::string, int>* refused) {
    const std::string name = std::filesystem::path(source).filename().string();
    Doc doc(source);
    if (doc.rc != kResultOk)
        return; // the open tests say why
    const Results atOpen = doc.Formulas();
    if (atOpen.empty())
        return; // nothing recalculates
    // A workbook wider or longer than the engine opens with what fits and is never saved.
    for (uint32_t s = 0; s < doc.Sheets(); ++s) {
        gdw_left_out out{};
        if (gdw_file_left_out(doc.h, static_cast<int32_t>(s), &out) == kResultOk &&
            out.col_cells + out.row_cells > 0) {
            const std::string path = outFolder + "/left-out-" + name;
            const std::vector<uint16_t> units = Units(path);
            EXPECT_EQ(gdw_save_file_as(doc.h, units.data(), nullptr), kErrCellsLeftOut) << name;
            EXPECT_FALSE(std::filesystem::exists(path)) << name;
            return;
        }
    }
    std::vector<std::string> sheetsAtOpen;
    for (uint32_t s = 0; s < doc.Sheets(); ++s)
        sheetsAtOpen.push_back(doc.IsChart(s) ? std::string() : doc.Title(s));
    std::map<std::string, int> refusedHere;
    Editor editor{doc, std::mt19937(SeedOf(name)), &refusedHere};
    struct Tally {
        std::map<std::string, int>& here;
        std::map<std::string, int>* all;
        std::string ext;
        ~Tally() {
            for (const auto& [kind, count] : here)
                (*all)[ext + " " + kind] += count;
        }
    } tally{refusedHere, refused, std::filesystem::path(source).extension().string()};
    std::string trace;
    const int edits = EditsPerWorkbook();
    for (int step = 0; step < edits; ++step) {
        std::string what;
        if (!editor.Step(&what))
            continue;
        trace += what + "; ";
        const std::string path = outFolder + "/" + std::to_string(step) + "-" + name;
        const std::vector<uint16_t> units = Units(path);
        const ResultCode rc = gdw_save_file_as(doc.h, units.data(), nullptr);
        if (rc != kResultOk) {
            ADD_FAILURE() << name << ": save after " << trace << "failed: " << std::hex << rc;
            return;
        }
        const Results ours = doc.Formulas();
        Doc fresh(path);
        if (fresh.rc != kResultOk) {
            ADD_FAILURE() << name << ": the file saved after " << trace
                          << "does not open: " << std::hex << fresh.rc;
            return;
        }
        const std::string differences = Differences(ours, fresh.Formulas());
        if (!differences.empty()) {
            ADD_FAILURE() << name << ": after " << trace
                          << "the formulas differ from a fresh open's:\n"
                          << differences;
            return;
        }
        saved->source = name;
        saved->path = path;
        saved->results = ours;
        saved->sheets.clear();
        for (uint32_t s = 0; s < doc.Sheets(); ++s)
            saved->sheets.push_back(doc.IsChart(s) ? std::string() : doc.Title(s));
        saved->trace = trace;
        saved->original = source;
        saved->originalSheets = sheetsAtOpen;
        saved->originalResults = atOpen;
    }
}

/// The rows of one CSV file (RFC 4180 quoting).
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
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
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

/// Whether LibreOffice's cell text stands for the result.
bool Agrees(const Result& ours, const std::string& theirs) {
    switch (ours.kind) {
    case 'n': {
        // Raw values, but a percentage keeps its sign (and is a hundred times the value).
        char* end = nullptr;
        double d = std::strtod(theirs.c_str(), &end);
        if (!theirs.empty() && *end == '%' && end[1] == 0) {
            d /= 100;
            ++end;
        }
        if (theirs.empty() || *end != 0)
            return false;
        return d == ours.number ||
               std::fabs(d - ours.number) <= 1e-9 * std::max(1.0, std::fabs(ours.number));
    }
    case 'b':
        return theirs == ours.text || theirs == (ours.text == "TRUE" ? "1" : "0");
    case 'e':
        return theirs.empty();
    case 'x': {
        // An error for an error: which of two errors a formula meets first differs between the
        // programs (#REF!/B6 over a text is #VALUE! in LibreOffice). LibreOffice's own codes
        // (Err:5xx: a formula it cannot read) never agree.
        static const char* const kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                              "#NAME?", "#NUM!",   "#N/A"};
        return std::find(std::begin(kErrors), std::end(kErrors), theirs) != std::end(kErrors);
    }
    default:
        return theirs == ours.text;
    }
}

/// A formula's shape: its text without cell addresses and sheet names, in capitals, standing
/// for every formula that calls the same functions on the same constants.
std::string Shape(const std::string& formula) {
    std::string out;
    for (size_t i = 0; i < formula.size();) {
        const char c = char(std::toupper(static_cast<unsigned char>(formula[i])));
        if (c == '\'') { // a quoted sheet name
            const size_t close = formula.find('\'', i + 1);
            i = close == std::string::npos ? formula.size() : close + 1;
            continue;
        }
        if (c == '"') { // a text constant stays
            const size_t close = formula.find('"', i + 1);
            const size_t end = close == std::string::npos ? formula.size() : close + 1;
            out += formula.substr(i, end - i);
            i = end;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '$') {
            size_t j = i;
            while (j < formula.size() &&
                   (std::isalnum(static_cast<unsigned char>(formula[j])) || formula[j] == '$' ||
                    formula[j] == '_' || formula[j] == '.'))
                ++j;
            std::string word = formula.substr(i, j - i);
            for (char& w : word)
                w = char(std::toupper(static_cast<unsigned char>(w)));
            if (j < formula.size() && formula[j] == '!') { // an unquoted sheet name
                i = j + 1;
                continue;
            }
            const bool call = j < formula.size() && formula[j] == '(';
            out += call ? word : "R";
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

/// Every sheet of every saved file and of its corpus file as CSV in one LibreOffice run; each
/// formula's cell in the saved file shows this program's result. LibreOffice computes the
/// formulas again when it loads: where it already disagrees with this program on the corpus
/// file itself (functions the two compute differently, listed with their reasons in
/// tools/ostx/tests/sheet_cells_recalc.tsv), formulas of that shape are not compared.
void CompareWithLibreOffice(const std::vector<Saved>& saved, const testsupport::ScopedDir& dir) {
    std::vector<std::string> inputs;
    const std::string originals = dir / "originals";
    std::filesystem::create_directories(originals);
    for (const Saved& s : saved) {
        inputs.push_back(s.path);
        const std::string copy =
            originals + "/original-" + std::filesystem::path(s.path).filename().string();
        std::filesystem::copy_file(s.original, copy);
        inputs.push_back(copy);
    }
    if (inputs.empty())
        return;
    const std::string out = dir / "csv";
    std::filesystem::create_directories(out);
    // Raw values (not as shown), every sheet in a file of its own.
    const auto run = testsupport::SofficeConvert(
        dir.str(),
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1", out,
        inputs);
    ASSERT_EQ(0, run.status) << run.err;
    auto sheetsOf = [&](const std::string& base, const std::vector<std::string>& names) {
        std::map<std::string, std::vector<std::vector<std::string>>> sheets;
        for (const std::string& sheet : names) {
            if (sheet.empty())
                continue;
            const std::string csv = out + "/" + base + "-" + sheet + ".csv";
            if (std::filesystem::exists(csv))
                sheets[sheet] = ReadCsv(csv);
        }
        return sheets;
    };
    auto cellOf = [](const std::vector<std::vector<std::string>>& rows, uint32_t row,
                     uint32_t col) {
        return row < rows.size() && col < rows[row].size() ? rows[row][col] : std::string();
    };
    for (const Saved& s : saved) {
        const std::string base = std::filesystem::path(s.path).stem().string();
        // The shapes LibreOffice computes otherwise, from the corpus file.
        std::set<std::string> otherwise;
        const auto before = sheetsOf("original-" + base, s.originalSheets);
        for (const auto& [at, value] : s.originalResults) {
            const auto& [sheet, row, col] = at;
            auto found = before.find(sheet);
            if (found == before.end() || !Agrees(value, cellOf(found->second, row, col)))
                otherwise.insert(Shape(value.formula));
        }
        const auto sheets = sheetsOf(base, s.sheets);
        int reported = 0;
        for (const auto& [at, value] : s.results) {
            const auto& [sheet, row, col] = at;
            auto found = sheets.find(sheet);
            if (found == sheets.end()) {
                if (reported++ < 3)
                    ADD_FAILURE() << s.source << ": LibreOffice wrote no sheet " << sheet;
                continue;
            }
            const std::string cell = cellOf(found->second, row, col);
            if (!Agrees(value, cell) && !otherwise.count(Shape(value.formula)) && reported++ < 5)
                ADD_FAILURE() << s.source << ": " << sheet << " row " << row << " col " << col
                              << " (" << value.formula << ") is " << Show(value)
                              << ", LibreOffice shows '" << cell << "' after " << s.trace;
        }
    }
}

// Rows inserted above criteria formulas whose criterion is a text that reads as a number: the
// recalculated results are the ones a fresh open of the saved file computes (COUNTIF of the
// number 500 with the criterion text "500" counts it).
TEST(EditRecalcCorpus, CriteriaFormulasAfterInsertedRows) {
    xls_func_library_install();
    testsupport::ScopedDir dir;
    Doc doc(testsupport::CorpusPath("poi/spreadsheet/countifExamples.xls"));
    ASSERT_EQ(kResultOk, doc.rc);
    const Results before = doc.Formulas();
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(doc.h, 0));
    ASSERT_EQ(kResultOk, gdw_insert_rows(doc.h, 28, 3));
    const Results after = doc.Formulas();
    // Each formula kept its value where it went.
    Results moved;
    for (const auto& [at, value] : before) {
        auto [sheet, row, col] = at;
        moved[{sheet, sheet == "POI Tests" && row >= 28 ? row + 3 : row, col}] = value;
    }
    EXPECT_EQ("", Differences(after, moved));
    const std::string path = dir / "inserted.xls";
    const std::vector<uint16_t> units = Units(path);
    ASSERT_EQ(kResultOk, gdw_save_file_as(doc.h, units.data(), nullptr));
    Doc fresh(path);
    ASSERT_EQ(kResultOk, fresh.rc);
    EXPECT_EQ("", Differences(after, fresh.Formulas()));
}

// Formulas the engine cannot read (add-in functions) show the results the file keeps, and a save
// keeps the file's formulas and results as they were.
TEST(EditRecalcCorpus, UncomputableFormulasShowTheirStoredResults) {
    xls_func_library_install();
    const struct {
        const char* file;
        int32_t sheet, col, row;
        const char* shown;
    } kCases[] = {
        {"poi/spreadsheet/atp.xls", 0, 1, 1, "2+4i"},                     // COMPLEX, an add-in
        {"poi/spreadsheet/atp.xls", 0, 1, 3, "TRUE"},                     // ISEVEN
        {"poi/spreadsheet/SquareMacro.xls", 0, 0, 0, "1"},                // a macro's function
        {"poi/spreadsheet/ImRealFunctionTestCaseData.xls", 1, 1, 3, "3"}, // IMREAL
    };
    testsupport::ScopedDir dir;
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.row));
        const std::string source = testsupport::CorpusPath(c.file);
        Doc doc(source);
        ASSERT_EQ(kResultOk, doc.rc);
        EXPECT_EQ(c.shown, doc.Shown(c.sheet, c.col, c.row));
        const std::string path = dir / (std::to_string(n++) + ".xls");
        const std::vector<uint16_t> units = Units(path);
        ASSERT_EQ(kResultOk, gdw_save_file_as(doc.h, units.data(), nullptr));
        EXPECT_TRUE(testsupport::ReadAll(source) == testsupport::ReadAll(path));
        Doc again(path);
        ASSERT_EQ(kResultOk, again.rc);
        EXPECT_EQ(c.shown, again.Shown(c.sheet, c.col, c.row));
    }
}

// A formula naming another workbook's cells shows the result the file keeps (1948, where the
// engine alone would compute #REF!) through edits that leave its inputs alone, and the save
// writes that result back, so a fresh open shows it again.
TEST(EditRecalcCorpus, OtherWorkbookReferencesKeepTheirStoredResults) {
    xls_func_library_install();
    testsupport::ScopedDir dir;
    Doc doc(testsupport::CorpusPath("poi/spreadsheet/46670_local.xls"));
    ASSERT_EQ(kResultOk, doc.rc);
    EXPECT_EQ("1948", doc.Shown(0, 0, 0));
    ASSERT_EQ(kResultOk, gdw_set_active_sheet(doc.h, 0));
    ASSERT_EQ(kResultOk, gdw_insert_rows(doc.h, 0, 2));
    ASSERT_EQ(kResultOk, gdw_insert_cols(doc.h, 0, 1));
    EXPECT_EQ("1948", doc.Shown(0, 1, 2));
    const Results edited = doc.Formulas();
    const std::string path = dir / "edited.xls";
    const std::vector<uint16_t> units = Units(path);
    ASSERT_EQ(kResultOk, gdw_save_file_as(doc.h, units.data(), nullptr));
    Doc fresh(path);
    ASSERT_EQ(kResultOk, fresh.rc);
    EXPECT_EQ("1948", fresh.Shown(0, 1, 2));
    EXPECT_EQ("", Differences(edited, fresh.Formulas()));
}

class EditRecalcCorpusPeer : public ::testing::TestWithParam<int> {};

TEST_P(EditRecalcCorpusPeer, FormulasAgreeWithAFreshOpenAfterEachEdit) {
    xls_func_library_install();
    struct tm moment {};
    moment.tm_year = 126;
    moment.tm_mon = 5;
    moment.tm_mday = 15;
    XlsClockScope clock(moment);
    testsupport::ScopedDir dir;
    const std::string files = dir / "saved";
    std::filesystem::create_directories(files);
    const std::vector<std::string> all = CorpusWorkbooks();
    std::vector<Saved> saved;
    std::map<std::string, int> refused;
    for (size_t i = size_t(GetParam()); i < all.size(); i += kShards) {
        Saved one;
        EditAndCompare(all[i], files, &one, &refused);
        if (!one.path.empty())
            saved.push_back(std::move(one));
    }
    if (std::getenv("OSTX_RECALC_REFUSALS"))
        for (const auto& [kind, count] : refused)
            std::printf("refused %d: %s\n", count, kind.c_str());
    CompareWithLibreOffice(saved, dir);
}

INSTANTIATE_TEST_SUITE_P(Shards, EditRecalcCorpusPeer, ::testing::Range(0, kShards));

} // namespace

} // namespace test_edit_recalc_corpus
