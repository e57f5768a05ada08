// Recalculated values against answers recorded from an earlier build of the engine
// (data/recalc-answers.txt): corpus workbooks rebuilt in memory from what openpyxl lists of
// them (each in a plain and in a paged cell store), and the benchmark's workload at 2,001 rows
// with and without a cell budget that pages.
// Each workbook is recalculated from scratch (dependency list built, every formula evaluated)
// and every cell's value is written in one canonical text: the answers keep its SHA-1, its count
// of cells, and a short digest of each run of 64 cells, so that a change shows the cells where
// it starts.
//
// OSTX_WRITE_RECALC_ANSWERS=FILE appends this build's answers to FILE instead of comparing
// (OSTX_RECALC_WORKBOOKS then may choose other corpus workbooks); OSTX_RECALC_LISTINGS=FOLDER
// writes each workbook's whole listing there (for a diff of two builds).
#include "eval-fixture.h"
#include "formula-fixture.h"
#include "package-book.h"
#include "xlsx-listing.h"

#include "core/crypt-sha1.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cells.h"
#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace test_recalc_as_recorded {

namespace {

using formulatest::U;

constexpr size_t kRun = 64; // cells per run digest

// ---- Canonical listing ----

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

std::string Sha1(const std::string& text) {
    CSHA1 sha;
    sha.Update(reinterpret_cast<const uint8_t*>(text.data()), (unsigned long)text.size());
    sha.Final();
    uint8_t digest[CSHA1::kDigestSize];
    sha.GetHash(digest);
    return Hex(digest, sizeof digest);
}

std::string A1(uint32_t col, uint32_t row) {
    std::string letters;
    for (uint32_t c = col + 1; c; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

/// Printable ASCII as it stands (backslash doubled); every other unit as \uXXXX.
std::string Escaped(const uint16_t* s) {
    std::string out;
    char buffer[8];
    for (; s && *s; ++s) {
        if (*s == '\\') {
            out += "\\\\";
        } else if (*s >= 0x20 && *s < 0x7F) {
            out += char(*s);
        } else {
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(*s));
            out += buffer;
        }
    }
    return out;
}

/// Kind and value of a basic value: numbers with round-trip digits (17 significant).
std::string Basic(const xls_basic_value_t& b) {
    char buffer[40];
    switch (b.kind) {
    case XLS_BASIC_EMPTY:
        return "empty";
    case XLS_BASIC_INTEGER:
        return "int " + std::to_string(b.integer);
    case XLS_BASIC_DOUBLE:
        std::snprintf(buffer, sizeof buffer, "num %.17g", b.number);
        return buffer;
    case XLS_BASIC_STRING:
        return "str " + Escaped(b.string);
    case XLS_BASIC_ERROR:
        return "err " + std::to_string(b.error);
    case XLS_BASIC_BOOL:
        return b.boolean ? "bool 1" : "bool 0";
    case XLS_BASIC_ARRAY: {
        std::string s =
            "array " + std::to_string(b.array.rows) + "x" + std::to_string(b.array.columns) + " {";
        for (int32_t r = 0; r < b.array.rows; ++r) {
            for (int c = 0; c < b.array.columns; ++c) {
                s += c ? ", " : r ? "; " : "";
                s += Basic(b.array.elements[size_t(r) * b.array.columns + c]);
            }
        }
        return s + "}";
    }
    default:
        return "kind " + std::to_string(b.kind);
    }
}

/// One line per cell, "SHEET!A1 TYPE KIND VALUE" (TYPE "=" for a formula's result, "c" for a
/// constant), in sheet, row, column order.
std::vector<std::string> ListCells(const std::vector<xls_sheet_t*>& sheets) {
    struct Line {
        uint32_t sheet, row, col;
        std::string text;
    };
    std::vector<Line> lines;
    for (uint32_t si = 0; si < sheets.size(); ++si) {
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheets[si]);
        const uint32_t n = cache ? gdw_cell_cache_count(cache) : 0;
        for (uint32_t pos = 0; pos < n; ++pos) {
            ResultCode rc = kResultOk;
            xls_cell_t* cell = gdw_cell_cache_access(cache, pos, &rc);
            EXPECT_EQ(kResultOk, rc);
            if (!cell)
                continue;
            const xls_basic_value_t* basic = nullptr;
            std::string value =
                xls_basic_value(&cell->value, &basic) == kResultOk ? Basic(*basic) : "range";
            const bool formula = cell->value.kind == XLS_VALUE_FORMULA;
            lines.push_back({si, cell->row, cell->col,
                             std::to_string(si) + "!" + A1(cell->col, cell->row) +
                                 (formula ? " = " : " c ") + value});
            gdw_cell_unpin(cell);
        }
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::tie(a.sheet, a.row, a.col) < std::tie(b.sheet, b.row, b.col);
    });
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (Line& l : lines)
        out.push_back(std::move(l.text));
    return out;
}

// ---- Answers ----

/// What one workbook gave: result codes of the steps, the count of cells, the SHA-1 of the
/// whole listing and the first 8 hex digits of each run's SHA-1.
struct Answer {
    std::string name;
    std::string codes;
    size_t cells = 0;
    std::string sha1;
    std::vector<std::string> runs;
};

Answer Summarize(const std::string& name, const std::string& codes,
                 const std::vector<std::string>& lines) {
    Answer a{name, codes, lines.size(), "", {}};
    std::string all, run;
    for (size_t i = 0; i < lines.size(); ++i) {
        all += lines[i] + "\n";
        run += lines[i] + "\n";
        if ((i + 1) % kRun == 0 || i + 1 == lines.size()) {
            a.runs.push_back(Sha1(run).substr(0, 8));
            run.clear();
        }
    }
    a.sha1 = Sha1(all);
    return a;
}

std::string AnswersPath() {
    return std::string(OSTX_SHEET_TESTS_DIR) + "/data/recalc-answers.txt";
}

/// The recorded answers by workbook name. Format: "workbook NAME codes CODES cells N sha1 HEX",
/// then the run digests on lines of their own that start with a space.
std::map<std::string, Answer> ReadAnswers() {
    std::map<std::string, Answer> answers;
    std::ifstream in(AnswersPath());
    if (!std::getenv("OSTX_WRITE_RECALC_ANSWERS")) {
        EXPECT_TRUE(in.good()) << AnswersPath();
    }
    std::string line;
    Answer* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (line.rfind("workbook ", 0) == 0) {
            Answer a;
            std::string key;
            words >> key >> a.name >> key >> a.codes >> key >> a.cells >> key >> a.sha1;
            current = &(answers[a.name] = a);
        } else if (!line.empty() && line[0] == ' ' && current) {
            for (std::string digest; words >> digest;)
                current->runs.push_back(digest);
        }
    }
    return answers;
}

void WriteAnswer(const char* file, const Answer& a) {
    std::ofstream out(file, std::ios::app);
    out << "workbook " << a.name << " codes " << a.codes << " cells " << a.cells << " sha1 "
        << a.sha1 << "\n";
    for (size_t i = 0; i < a.runs.size(); ++i)
        out << (i % 8 == 0 ? " " : "") << " " << a.runs[i] << (i % 8 == 7 ? "\n" : "");
    if (a.runs.size() % 8)
        out << "\n";
}

/// Records or compares one workbook's values; on a difference, says where it starts and
/// lists the cells of the first run that differs as this build has them.
void Check(const std::map<std::string, Answer>& answers, const std::string& name,
           const std::string& codes, const std::vector<std::string>& lines) {
    const Answer now = Summarize(name, codes, lines);
    if (const char* folder = std::getenv("OSTX_RECALC_LISTINGS")) {
        std::string file = name;
        std::replace(file.begin(), file.end(), '/', '_');
        std::ofstream out(std::string(folder) + "/" + file + ".txt");
        out << "codes " << codes << "\n";
        for (const std::string& l : lines)
            out << l << "\n";
    }
    if (const char* file = std::getenv("OSTX_WRITE_RECALC_ANSWERS")) {
        WriteAnswer(file, now);
        return;
    }
    auto it = answers.find(name);
    ASSERT_NE(answers.end(), it) << name << " has no recorded answer";
    const Answer& was = it->second;
    EXPECT_EQ(was.codes, now.codes) << name << ": result codes of list and recalculation";
    if (was.cells == now.cells && was.sha1 == now.sha1)
        return;
    size_t run = 0;
    while (run < was.runs.size() && run < now.runs.size() && was.runs[run] == now.runs[run])
        ++run;
    const size_t first = run * kRun;
    std::string shown;
    for (size_t i = first; i < lines.size() && i < first + kRun; ++i)
        shown += "\n  " + lines[i];
    ADD_FAILURE() << name << ": recorded " << was.cells << " cells (sha1 " << was.sha1 << "), now "
                  << now.cells << " (sha1 " << now.sha1 << "); the first run that "
                  << "differs holds cells " << first + 1 << " to " << first + kRun
                  << " in order, now:" << (shown.empty() ? " none" : shown)
                  << "\n(OSTX_RECALC_LISTINGS=FOLDER writes every cell, for a diff with a build "
                     "that gives the recorded values)";
}

std::string Codes(ResultCode list, ResultCode recalc) {
    return std::to_string(list) + "," + std::to_string(recalc);
}

// ---- Corpus workbooks ----

/// The error values a cell can hold ([MS-XLS] BErr), by their text.
const std::map<std::string, biff_error_t>& ErrorCodes() {
    static const std::map<std::string, biff_error_t> kErrors = {
        {"#NULL!", BIFF_ERR_NULL}, {"#DIV/0!", BIFF_ERR_DIV0}, {"#VALUE!", BIFF_ERR_VALUE},
        {"#REF!", BIFF_ERR_REF},   {"#NAME?", BIFF_ERR_NAME},  {"#NUM!", BIFF_ERR_NUM},
        {"#N/A", BIFF_ERR_NA}};
    return kErrors;
}

/// A corpus workbook as a binary workbook in memory, filled from the listing's records, its
/// cells in a plain store or in pages. Paged, once filled it keeps one page of cells in memory
/// and a budget of 32 KiB more, so that the list build and the recalculation of a workbook of
/// more than one page read cells back from the swap file.
class CorpusBook {
public:
    explicit CorpusBook(evaltest::CellStore store) : m_store(store) {
        EXPECT_EQ(kResultOk, gdw_config_get_new_configuration(&m_config));
        m_config->cell_paging = store == evaltest::CellStore::Paged ? 1 : 0;
        gdw_config_set_active_configuration(m_config);
        gdw_budget_mem_init(&m_bm, 0);
        m_pool.mem = m_bm.mem;
        const std::string path = m_dir.str();
        m_folder.assign(path.begin(), path.end());
        m_pool.temp_folder = reinterpret_cast<const uint16_t*>(m_folder.c_str());
        EXPECT_EQ(kResultOk, xls_wb_create(&m_pool, &m_wb));
        EXPECT_EQ(kResultOk, xls_wb_add_default_xfs(m_wb));
    }
    ~CorpusBook() {
        xls_close(m_wb);
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&m_config);
    }
    CorpusBook(const CorpusBook&) = delete;
    CorpusBook& operator=(const CorpusBook&) = delete;

    void AddSheet(const std::string& name) {
        xls_sheet_t* sheet = nullptr;
        EXPECT_EQ(kResultOk, xls_wb_add_sheet(m_wb, U(xlsxlisting::Wide(name)).data(), &sheet));
        m_sheets.push_back(sheet);
    }
    /// A defined name; the text it stands for is parsed once every name is known.
    void AddName(const std::string& name, const std::string& text) {
        std::u16string wide = xlsxlisting::Wide(name), folded;
        for (char16_t c : wide)
            folded += char16_t(ucs2_toupper(c));
        if (!m_names.insert(folded).second)
            return;
        xls_name_entry entry{};
        entry.kind = XLS_NAME_PARSED;
        const size_t bytes = (wide.size() + 1) * 2;
        entry.text = static_cast<uint16_t*>(m_pool.mem.alloc(m_pool.mem.mem_ident, bytes));
        std::memcpy(entry.text, U(wide).data(), bytes);
        EXPECT_EQ(kResultOk, xls_wb_add_name(m_wb, &entry));
        m_nameTexts.push_back(xlsxlisting::Wide(text));
    }
    /// Gives each name the expression of its text where the parser takes it (references to
    /// other files and the like stay without one).
    void DefineNames() {
        for (uint32_t i = 0; i < m_nameTexts.size(); ++i) {
            xls_packed_expr_t packed{};
            if (!Parse(m_nameTexts[i], 0, 0, 0, &packed))
                continue;
            xls_name_entry* name = xls_named_get_by_index(m_wb, i + 1); // from 1
            if (!name) {
                expr_free(&packed, 1);
                FAIL() << "name " << i + 1 << " is missing";
            }
            expr_free(&name->expr, 1);
            name->expr = packed;
        }
        m_nameTexts.clear();
    }
    /// A constant record: kind n, s, b or e.
    void PutConstant(int sheet, uint32_t row, uint32_t col, const std::string& kind,
                     const std::string& text) {
        xls_value_t v;
        const auto error = ErrorCodes().find(text);
        if (kind == "n")
            xls_value_double(&v, std::strtod(text.c_str(), nullptr));
        else if (kind == "b")
            xls_value_bool(&v, text == "1" ? 1 : 0);
        else if (kind == "e" && error != ErrorCodes().end())
            xls_value_error(&v, error->second);
        else
            xls_value_string(&v, ucs2_dup(U(xlsxlisting::Wide(text)).data()));
        Store(sheet, row, col, &v);
    }
    /// A formula record; one the parser refuses becomes the text "refused CODE".
    void PutFormula(int sheet, uint32_t row, uint32_t col, const std::string& text) {
        xls_packed_expr_t packed{};
        uint32_t code = 0;
        xls_value_t v;
        if (Parse(xlsxlisting::Wide(text), sheet, row, col, &packed, &code)) {
            xls_create_expr_value(&v, &packed, nullptr);
        } else {
            const std::string refused = "refused " + std::to_string(code);
            xls_value_string(&v,
                             ucs2_dup(U(std::u16string(refused.begin(), refused.end())).data()));
        }
        Store(sheet, row, col, &v);
    }
    /// Builds the dependency list, recalculates every formula and lists every cell.
    std::vector<std::string> Recalculate(std::string* codes) {
        if (m_store == evaltest::CellStore::Paged)
            Squeeze();
        const ResultCode list = dep_init_master(m_wb);
        const ResultCode recalc =
            list == kResultOk ? dep_recalc_all_expressions(m_wb, nullptr) : kResultOk;
        *codes = Codes(list, recalc) + "," + std::to_string(m_outside);
        return ListCells(m_sheets);
    }
    /// Pages read back from the swap file so far (0 for a plain store).
    uint64_t PagesRead() const {
        return m_wb->cells && m_wb->cells->master ? m_wb->cells->master->pages_read : 0;
    }

private:
    bool Parse(const std::u16string& text, int sheet, uint32_t row, uint32_t col,
               xls_packed_expr_t* out, uint32_t* code = nullptr) {
        xls_parser_error_t error{};
        if (xls_parser(U(text).data(), nullptr, m_sheets.at(size_t(sheet)), int32_t(col),
                       int32_t(row), &error, out) != kResultOk)
            return false;
        if (code)
            *code = error.code;
        return error.code == 0;
    }
    void Store(int sheet, uint32_t row, uint32_t col, xls_value_t* v) {
        // Cells past a binary sheet's 256 columns and 65,536 rows are counted, not stored.
        if (xls_sheet_store_cell(m_sheets.at(size_t(sheet)), col, row, kXlsDefaultXf, v) !=
            kResultOk) {
            ++m_outside;
            xls_free_value(v);
        }
    }

    /// Every page but one written out, and the budget set to what is left and 32 KiB more.
    void Squeeze() {
        gdw_cell_cache_master_t* master = m_wb->cells->master;
        uint32_t in = 0;
        gdw_cell_cache_master_page_counts(master, &in, nullptr);
        for (uint32_t i = 1; i < in; ++i)
            ASSERT_EQ(kResultOk, gdw_cell_cache_master_page_out_one(master));
        m_bm.budget = m_bm.held + (size_t(32) << 10);
    }

    evaltest::CellStore m_store;
    testsupport::ScopedDir m_dir;
    std::u16string m_folder;
    gdw_file_configuration* m_config = nullptr;
    gdw_budget_mem_t m_bm;
    xls_pool m_pool{};
    xls_file* m_wb = nullptr;
    std::vector<xls_sheet_t*> m_sheets;
    std::set<std::u16string> m_names;
    std::vector<std::u16string> m_nameTexts;
    uint32_t m_outside = 0;
};

/// The recorded corpus workbooks (names relative to the corpus folder); while recording,
/// OSTX_RECALC_WORKBOOKS may name others (space-separated files or folders, "." the whole
/// corpus).
std::vector<std::string> CorpusNames(const std::map<std::string, Answer>& answers) {
    std::vector<std::string> names;
    if (const char* chosen = std::getenv("OSTX_RECALC_WORKBOOKS")) {
        std::istringstream words(chosen);
        for (std::string name; words >> name;)
            names.push_back(name);
        return names;
    }
    for (const auto& [name, answer] : answers)
        if (name.rfind("workload/", 0) != 0)
            names.push_back(name);
    return names;
}

TEST(RecalcAsRecordedCorpusPeer, EveryCellOfTheRecordedCorpusWorkbooks) {
    const auto answers = ReadAnswers();
    const std::vector<std::string> names = CorpusNames(answers);
    ASSERT_FALSE(names.empty());
    std::vector<std::string> paths;
    for (const std::string& n : names)
        paths.push_back(testsupport::CorpusPath(n));
    std::string listing;
    ASSERT_TRUE(xlsxlisting::ListXlsx(paths, true, &listing));
    ASSERT_EQ(0u, listing.find("B\t")) << "python3-openpyxl is needed to list the corpus's cells";

    // NOW and TODAY give the same moment in every run.
    struct tm moment {};
    moment.tm_year = 2026 - 1900;
    moment.tm_mon = 11;
    moment.tm_mday = 13;
    moment.tm_hour = 10;
    moment.tm_min = 30;
    moment.tm_sec = 15;
    XlsClockScope clock(moment);

    // The script names files by their normalized paths.
    const std::string prefix =
        std::filesystem::path(testsupport::CorpusDir() + "/").lexically_normal().string();
    // One workbook's records (sheets, names, then cells), built and recalculated in each store.
    std::string name;
    std::vector<std::vector<std::string>> records;
    size_t checked = 0;
    uint64_t pagesRead = 0;
    auto finish = [&] {
        if (name.empty())
            return;
        for (const auto store : {evaltest::CellStore::Plain, evaltest::CellStore::Paged}) {
            SCOPED_TRACE(store == evaltest::CellStore::Paged ? "paged" : "plain");
            CorpusBook book(store);
            bool namesDefined = false;
            for (const std::vector<std::string>& f : records) {
                if (f[0] == "S") {
                    book.AddSheet(f[1]);
                } else if (f[0] == "N") {
                    book.AddName(f[1], f.size() >= 3 ? f[2] : "");
                } else {
                    if (!namesDefined) {
                        book.DefineNames();
                        namesDefined = true;
                    }
                    const int sheet = std::atoi(f[1].c_str());
                    const uint32_t row = uint32_t(std::atoi(f[2].c_str()));
                    const uint32_t col = uint32_t(std::atoi(f[3].c_str()));
                    if (f[0] == "F")
                        book.PutFormula(sheet, row, col, f[4]);
                    else // "": an empty text
                        book.PutConstant(sheet, row, col, f[4], f.size() >= 6 ? f[5] : "");
                }
            }
            std::string codes;
            const std::vector<std::string> lines = book.Recalculate(&codes);
            Check(answers, name, codes, lines);
            pagesRead += book.PagesRead();
            if (std::getenv("OSTX_WRITE_RECALC_ANSWERS"))
                break; // one answer a workbook: both stores must give it
        }
        records.clear();
        ++checked;
    };
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = xlsxlisting::Split(line);
        if (f.empty())
            continue;
        if (f[0] == "B" && f.size() >= 2) {
            finish();
            name = f[1].rfind(prefix, 0) == 0 ? f[1].substr(prefix.size()) : f[1];
        } else if (f[0] == "X" && f.size() >= 2) {
            ADD_FAILURE() << f[1] << " could not be read: " << (f.size() > 2 ? f[2] : "");
        } else if ((f[0] == "S" || f[0] == "N") && f.size() >= 2) {
            records.push_back(std::move(f));
        } else if ((f[0] == "F" || f[0] == "V") && f.size() >= 5) {
            records.push_back(std::move(f));
        }
    }
    finish();
    if (!std::getenv("OSTX_RECALC_WORKBOOKS")) {
        EXPECT_EQ(names.size(), checked);
        EXPECT_GT(pagesRead, 100u); // the paged books did page
    }
}

// ---- The benchmark's workload ----

// The workload of the spreadsheet benchmarks (bench/sheet-workload.h): a header row of texts,
// then per row an id, 17 numbers from an integer mix of row and column, =SUM and =AVERAGE of
// the row's numbers. The recipe is repeated here so that the recorded answers stay put when
// the benchmark's recipe changes.
constexpr uint32_t kWorkloadColumns = 20;

double WorkloadNumber(uint32_t row, uint32_t col) {
    uint32_t h = row * 2654435761u + col * 40503u + 20261213u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return double(h % 1000000u) / 100.0;
}

std::u16string WorkloadHeader(uint32_t col) {
    if (col == 0)
        return u"id";
    if (col == 18)
        return u"sum";
    if (col == 19)
        return u"average";
    const std::string n = (col < 10 ? "n0" : "n") + std::to_string(col);
    return std::u16string(n.begin(), n.end());
}

/// Fills the workbook's first sheet as a file reader does: every cell in row order through the
/// package model, formula text parsed, no result cached and nothing recalculated.
void FillWorkload(packagetest::PackageBook& book, uint32_t rows) {
    xls_sheet_t* sheet = book.sheet(0);
    auto put = [&](uint32_t col, uint32_t row, xls_value_t* v) {
        uint32_t pos = 0;
        auto_value_t cell;
        ASSERT_EQ(kResultOk, gdw_find_or_insert_cell(sheet, col, row, v, &pos, &cell));
    };
    for (uint32_t c = 0; c < kWorkloadColumns; ++c) {
        xls_value_t v;
        xls_value_string(&v, ucs2_dup(U(WorkloadHeader(c)).data()));
        put(c, 0, &v);
    }
    for (uint32_t r = 1; r < rows; ++r) {
        for (uint32_t c = 0; c < 18; ++c) {
            xls_value_t v;
            xls_value_double(&v, c == 0 ? double(r) : WorkloadNumber(r, c));
            put(c, r, &v);
        }
        for (const uint32_t col : {18u, 19u}) {
            const std::string row = std::to_string(r + 1);
            const std::string text =
                std::string(col == 18 ? "SUM" : "AVERAGE") + "(B" + row + ":R" + row + ")";
            cell_t at{};
            at.row = int32_t(r);
            at.col = int32_t(col);
            xls_packed_expr_t packed = book.Parse(std::u16string(text.begin(), text.end()), at);
            xls_value_t v;
            xls_create_expr_value(&v, &packed, nullptr);
            put(col, r, &v);
        }
    }
}

TEST(RecalcAsRecorded, BenchmarkWorkloadWithAndWithoutABudget) {
    const auto answers = ReadAnswers();
    constexpr uint32_t kRows = 2001;
    // With no budget the workbook holds about 4 MiB; under 1 MiB its pages go to the swap file
    // and come back (about a thousand page reads).
    for (const size_t budget : {size_t(0), size_t(1) << 20}) {
        SCOPED_TRACE(budget);
        packagetest::PackageBook book(evaltest::CellStore::Paged);
        book.bm.budget = budget;
        FillWorkload(book, kRows);
        const ResultCode list = dep_init_master(book.wb);
        const ResultCode recalc = dep_recalc_all_expressions(book.wb, nullptr);
        if (budget) {
            EXPECT_GT(book.PagesRead(), 0u);
        }
        Check(answers,
              "workload/rows:" + std::to_string(kRows) + "/budget:" + std::to_string(budget),
              Codes(list, recalc), ListCells({book.sheet(0)}));
    }
}

} // namespace

} // namespace test_recalc_as_recorded
