// Saved binary workbooks read by outside programs (check_xls_saved.py): python3-olefile (the
// same streams, each byte-identical but "Workbook"), python3-xlrd (every cell's value),
// python3-msoffcrypto-tool (an encrypted workbook decrypts with its password) and LibreOffice
// (the texts every sheet shows); randomly edited workbooks also by Apache POI (cell formats,
// merged ranges, comments and names).
#include "poi-dump.h"
#include "xls-random-edits.h"
#include "xls-save-fixture.h"

#include "core/safe-save.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/engine/func-library.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace test_xls_save_peers {

namespace {

using namespace xlsbook;
using xlssave_test::Snapshot;

std::string Utf8(const uint16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        uint32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One expected cell line, or "" for a value the readers show differently (empty, arrays,
// texts that would break the line).
std::string Expected(uint32_t sheet, const xls_cell_t& cell, const xls_basic_value_t& v,
                     bool formulaText = false) {
    char number[64];
    std::string kind, value;
    switch (v.kind) {
    case XLS_BASIC_INTEGER:
        kind = "n";
        value = std::to_string(v.integer);
        break;
    case XLS_BASIC_DOUBLE:
        if (v.number != v.number)
            return "";
        std::snprintf(number, sizeof number, "%.17g", v.number);
        kind = "n";
        value = number;
        break;
    case XLS_BASIC_STRING:
        kind = formulaText ? "t" : "s";
        value = Utf8(v.string);
        if (value.find_first_of("\t\r\n") != std::string::npos)
            return "";
        break;
    case XLS_BASIC_BOOL:
        kind = "b";
        value = v.boolean ? "1" : "0";
        break;
    case XLS_BASIC_ERROR: {
        static const uint32_t kCodes[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
        const bool known =
            std::find(std::begin(kCodes), std::end(kCodes), v.error) != std::end(kCodes);
        kind = "e";
        value = std::to_string(known ? v.error : 0x2A);
        break;
    }
    default:
        return "";
    }
    return std::to_string(sheet) + "\t" + std::to_string(cell.row) + "\t" +
           std::to_string(cell.col) + "\t" + kind + "\t" + value + "\n";
}

// What xlrd should read: every worksheet's cells, numbered among the worksheets (xlrd lists
// no other kind of sheet). With markFormulaTexts, a formula's text result has the kind t, which
// LibreOffice is not asked to show (it recalculates, with functions of its own).
std::string ExpectedCells(xls_file* wb, bool markFormulaTexts = false) {
    std::string out;
    uint32_t index = 0;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET)
            continue;
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        for (;;) {
            ResultCode err = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
            if (!cell)
                break;
            if (cell->value.kind == XLS_VALUE_PLAIN)
                out += Expected(index, *cell.get(), cell->value.basic);
            else if (cell->value.kind == XLS_VALUE_FORMULA)
                out += Expected(index, *cell.get(), cell->value.formula.cached, markFormulaTexts);
        }
        ++index;
    }
    return out;
}

void NeedRow(xls_sheet_t* sheet, uint32_t row) {
    xls_file* wb = sheet->workbook;
    xls_book_t* book = wb->book;
    ASSERT_EQ(xls_write_ROW_v2(&wb->pool, book->rec[0], book->rec[1], book->io,
                               sheet->book->index_pos, row, nullptr, xls_shift_offsets, wb),
              0u);
}

// A number into B2 and a text into C3 of the first worksheet, as a user's edits.
void Edit(xls_file* wb) {
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET || !sheet->book || !sheet->book->index_pos)
            continue;
        NeedRow(sheet, 1);
        NeedRow(sheet, 2);
        xls_value_t number{};
        xls_value_double(&number, 4321.25);
        ASSERT_EQ(xls_sheet_store_cell(sheet, 1, 1, kXlsDefaultXf, &number), 0u);
        xls_value_t text{};
        xls_value_string(&text, ucs2_dup(reinterpret_cast<const uint16_t*>(u"edited \u00e9")));
        ASSERT_EQ(xls_sheet_store_cell(sheet, 2, 2, kXlsDefaultXf, &text), 0u);
        return;
    }
}

// The cases file's line of a saved workbook with the cells the engine holds.
std::string CaseLine(const std::string& original, const std::string& saved,
                     const std::string& expected, const char16_t* password, bool libreoffice) {
    return original + "\t" + saved + "\t" + expected + "\t" + (password ? "password" : "") + "\t" +
           (libreoffice ? "1" : "0") + "\n";
}

struct Case {
    std::string original;
    const char16_t* password;
    bool libreoffice;
};

// Opens original, edits it, saves it through SafeSave into the folder and writes the expected
// cells; gives the line of the cases file, or "" when the workbook is not one to save.
std::string SaveCase(const Case& c, const testsupport::ScopedDir& dir, int n) {
    Opened book(testsupport::ReadAll(c.original), c.password);
    if (book.rc != 0)
        return "";
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(book.wb, &unsupported);
    if (unsupported)
        return "";
    Edit(book.wb);
    const std::string saved = dir / ("saved" + std::to_string(n) + ".xls");
    const std::string expected = dir / ("expected" + std::to_string(n) + ".tsv");
    testsupport::WriteAll(saved, Bytes{});
    SafeSave save;
    EXPECT_EQ(save.Begin(saved.c_str()), 0u);
    zuv_io out{};
    zuv_io_get_from_vfile(save.File(), &out);
    EXPECT_EQ(xls_save_as(book.wb, &out, 0), 0u) << c.original;
    EXPECT_EQ(save.Commit(), 0u);
    std::ofstream(expected, std::ios::binary) << ExpectedCells(book.wb);
    return CaseLine(c.original, saved, expected, c.password, c.libreoffice);
}

void RunCheckScript(const testsupport::ScopedDir& dir, const std::string& list, int timeout) {
    const std::string listPath = dir / "cases.tsv";
    testsupport::WriteAll(listPath, std::vector<char>(list.begin(), list.end()));
    const auto run = testsupport::Run(
        {"/usr/bin/python3", std::string(OSTX_SHEET_TESTS_DIR) + "/check_xls_saved.py", listPath},
        timeout);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

void CheckWithPeers(const std::vector<Case>& cases, int timeout) {
    testsupport::ScopedDir dir;
    std::string list;
    int n = 0;
    for (const Case& c : cases)
        list += SaveCase(c, dir, n++);
    ASSERT_FALSE(list.empty());
    RunCheckScript(dir, list, timeout);
}

// A UTF-8 text from POI as the tests narrow the engine's UTF-16 texts: each UTF-16 unit
// outside ASCII a '?'.
std::string NarrowUtf8(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            out += n == 4 ? "??" : "?";
            i += n;
        }
    }
    return out;
}

// What PoiFormulaDump -edits lists of one workbook.
struct PoiEdits {
    std::vector<std::string> sheets;
    std::vector<std::vector<std::string>> names;                            // NM fields
    std::map<std::tuple<int, int, int>, std::pair<int, std::string>> cells; // xf, weight
    std::vector<std::string> merged;                                        // "sheet r1 c1 r2 c2"
    std::map<std::tuple<int, int, int>, std::string> comments;
    /// Sheets whose comments POI could not list, with its message.
    std::map<int, std::string> commentErrors;
    std::string error;
};

std::map<std::string, PoiEdits> ParsePoiEdits(const std::string& out) {
    std::map<std::string, PoiEdits> books;
    PoiEdits* book = nullptr;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        const std::vector<std::string> f = poidump::Fields(line);
        if (f[0] == "W" && f.size() == 2) {
            book = &books[f[1]];
        } else if (!book) {
            continue;
        } else if (f[0] == "S" && f.size() == 2) {
            book->sheets.push_back(NarrowUtf8(f[1]));
        } else if (f[0] == "NM" && f.size() == 6) {
            book->names.push_back(f);
        } else if (f[0] == "K" && f.size() == 6) {
            book->cells[{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] = {std::stoi(f[4]),
                                                                                f[5]};
        } else if (f[0] == "MR" && f.size() == 6) {
            book->merged.push_back(f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5]);
        } else if (f[0] == "CM" && f.size() == 5) {
            book->comments[{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])}] = NarrowUtf8(f[4]);
        } else if (f[0] == "CE" && f.size() == 3) {
            book->commentErrors[std::stoi(f[1])] = f[2];
        } else if (f[0] == "E") {
            book->error = line;
        }
    }
    return books;
}

// POI gathers a sheet's drawing records into one group and loses the comments that follow an
// embedded chart's substream (it reads none of the corpus's own such comments either): their
// sheets' comments are not compared.
bool CommentsReadByPoi(xls_sheet_t* sheet) {
    return !sheet->book || sheet->book->chart_info.count == 0;
}

// The workbook as POI read its saved file: the same sheets; every name at its number with its
// text (a name of a deleted sheet as the hidden stand-in the writer makes) and scope; every
// worksheet cell with its XF and, where that XF states its font, the font's weight; the merged
// ranges in their order; each cell's comment, and no comment the engine does not have.
void ExpectPoiReads(xls_file* wb, const PoiEdits& poi) {
    ASSERT_EQ(poi.error, "");
    std::vector<std::string> sheets;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s)
        sheets.push_back(xlssave_test::Narrow(wb->sheets[s]->name));
    ASSERT_EQ(poi.sheets, sheets);

    ASSERT_EQ(poi.names.size(), wb->name_info.count);
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        const xls_name_entry& n = wb->names[i];
        const std::vector<std::string>& p = poi.names[i];
        SCOPED_TRACE("name " + std::to_string(i));
        const bool builtin = (n.options & 0x0020) != 0;
        EXPECT_EQ(p[4], builtin ? "1" : "0");
        if (builtin)
            continue;
        const std::string text = xlssave_test::Narrow(n.text);
        if (n.kind != XLS_NAME_PARSED && text.empty())
            continue; // kept raw: its text is in the record only
        const bool deleted = (n.kind == XLS_NAME_PARSED && n.sheet == XLS_SHEET_DELETED) ||
                             ((n.options & 0x0001) && text.rfind("_Deleted", 0) == 0);
        if (deleted) {
            EXPECT_EQ(NarrowUtf8(p[5]).rfind("_Deleted", 0), 0u) << p[5];
            EXPECT_EQ(p[3], "1");
            continue;
        }
        EXPECT_EQ(NarrowUtf8(p[5]), text);
        if (n.kind == XLS_NAME_PARSED) {
            EXPECT_EQ(p[2], std::to_string(n.sheet ? xls_sheet_index(n.sheet) + 1 : 0));
        }
    }

    std::vector<std::string> merged;
    std::set<std::tuple<int, int, int>> cells;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET)
            continue;
        xls_simple_array ranges{};
        ASSERT_EQ(xls_get_merged_cells(sheet, &ranges), 0u);
        const auto* r = static_cast<const cell_rect_t*>(ranges.data);
        for (uint32_t i = 0; i < ranges.count; ++i)
            merged.push_back(std::to_string(s) + " " + std::to_string(r[i].first_row) + " " +
                             std::to_string(r[i].first_col) + " " + std::to_string(r[i].last_row) +
                             " " + std::to_string(r[i].last_col));
        std::free(ranges.data);
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        std::vector<std::tuple<uint32_t, uint32_t, uint16_t>> positions;
        for (;;) {
            ResultCode err = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
            if (!cell)
                break;
            positions.emplace_back(cell->row, cell->col, cell->xf);
        }
        for (auto [row, col, xf] : positions) {
            const std::tuple<int, int, int> key{int(s), int(row), int(col)};
            cells.insert(key);
            SCOPED_TRACE("cell " + std::to_string(s) + " " + std::to_string(row) + "," +
                         std::to_string(col));
            xls_read_cell_info info(XLS_READ_FONT);
            ASSERT_EQ(xls_read_cell(sheet, col, row, &info, nullptr), 0u);
            auto found = poi.cells.find(key);
            if (found == poi.cells.end()) {
                ADD_FAILURE() << "POI reads no cell";
                continue;
            }
            EXPECT_EQ(found->second.first,
                      int(xf == kXlsNoXf ? xls_row_or_col_xf(sheet, col, row) : xf));
            if (found->second.second != "-" && info.font) {
                EXPECT_EQ(found->second.second, info.font->weight == 700 ? "700" : "400");
            }
            uint16_t* text = nullptr;
            uint32_t length = 0;
            if (CommentsReadByPoi(sheet) &&
                xls_biff_read_cell_comment(sheet, col, row, &text, &length) == 0) {
                auto note = poi.comments.find(key);
                EXPECT_TRUE(note != poi.comments.end()) << "POI reads no comment";
                if (note != poi.comments.end()) {
                    EXPECT_EQ(note->second, xlssave_test::Narrow(text));
                }
                std::free(text);
            }
        }
    }
    EXPECT_EQ(poi.merged, merged);
    for (const auto& [s, message] : poi.commentErrors) {
        ASSERT_LT(uint32_t(s), wb->sheet_info.count);
        EXPECT_FALSE(CommentsReadByPoi(wb->sheets[s])) << "POI: " << message;
    }
    for (const auto& [key, value] : poi.cells) {
        if (wb->sheets[std::get<0>(key)]->type == XLS_SHEET_WORKSHEET) {
            EXPECT_TRUE(cells.count(key))
                << "POI reads a cell the engine lacks: sheet " << std::get<0>(key) << " "
                << std::get<1>(key) << "," << std::get<2>(key);
        }
    }
    for (const auto& [key, text] : poi.comments) {
        auto [s, row, col] = key;
        uint16_t* ours = nullptr;
        uint32_t length = 0;
        ASSERT_LT(uint32_t(s), wb->sheet_info.count);
        if (!CommentsReadByPoi(wb->sheets[s]))
            continue;
        EXPECT_EQ(
            xls_biff_read_cell_comment(wb->sheets[s], uint32_t(col), uint32_t(row), &ours, &length),
            0u)
            << "POI reads a comment the engine lacks at " << s << " " << row << "," << col;
        EXPECT_EQ(xlssave_test::Narrow(ours), text);
        std::free(ours);
    }
}

TEST(XlsSaveCorpusPeer, XlrdAndOlefileReadEverySavedWorkbook) {
    std::vector<Case> cases;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls")
            cases.push_back({entry.path().string(), nullptr, false});
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.original < b.original; });
    CheckWithPeers(cases, 600);
}

TEST(XlsSaveCorpusPeer, EncryptedWorkbookDecryptsWithItsPassword) {
    CheckWithPeers({{testsupport::CorpusPath("poi/spreadsheet/password.xls"), u"password", false}},
                   120);
}

TEST(XlsSaveCorpusPeer, LibreOfficeShowsTheEditedTexts) {
    CheckWithPeers(
        {{testsupport::CorpusPath("poi/spreadsheet/SimpleMultiCell.xls"), nullptr, true},
         {testsupport::CorpusPath("poi/spreadsheet/27349-vlookupAcrossSheets.xls"), nullptr, true}},
        600);
}

// The workbooks of the randomized edit test (the same edits, each followed by a save and a
// reopen) read by the outside readers in one process each: xlrd every cell's value, LibreOffice
// every sheet's texts, olefile the other streams unchanged, POI the cell formats, merged
// ranges, comments and names. In three shards (every third workbook by name), each with its own
// peer runs, which CTest runs side by side: the whole took over a minute on two cores.
constexpr unsigned kRandomShards = 3;
class XlsSaveRandomCorpusPeer : public testing::TestWithParam<unsigned> {};

TEST_P(XlsSaveRandomCorpusPeer, RandomlyEditedWorkbooksReadElsewhere) {
    xls_func_library_install();
    testsupport::ScopedDir dir;
    std::string list;
    std::vector<std::string> saved;
    std::map<std::string, std::unique_ptr<xlsrandom::RandomlyEdited>> runs;
    std::map<std::string, std::string> originals; // saved file -> corpus workbook
    const std::vector<std::string> all = xlsrandom::SmallCorpusWorkbooks();
    for (size_t i = GetParam(); i < all.size(); i += kRandomShards) {
        const std::string& path = all[i];
        auto run = std::make_unique<xlsrandom::RandomlyEdited>();
        {
            SCOPED_TRACE(path);
            if (!xlsrandom::EditAtRandom(path, 6, run.get(), false))
                continue;
        }
        // The randomized test reports what went wrong while editing.
        ASSERT_FALSE(HasFailure());
        char number[16];
        std::snprintf(number, sizeof number, "%03zu", saved.size());
        const std::string file = dir / ("random" + std::string(number) + ".xls");
        const std::string expected = dir / ("random" + std::string(number) + ".tsv");
        testsupport::WriteAll(file, run->files.back()->bytes);
        std::ofstream(expected, std::ios::binary) << ExpectedCells(run->book->wb, true);
        list += CaseLine(path, file, expected, nullptr, true);
        saved.push_back(file);
        runs[file] = std::move(run);
        originals[file] = path;
    }
    // Over fifty in all; a shard holds about its share of them.
    ASSERT_GT(saved.size() * kRandomShards, 50u);
    RunCheckScript(dir, list, 900);

    std::vector<std::string> argv = {
        "/usr/bin/timeout", "-k",    "5", "300", OSTX_JAVA, "-cp", poidump::PoiClassPath(),
        "PoiFormulaDump",   "-edits"};
    // The originals too: a workbook POI cannot read as it came is not compared.
    argv.insert(argv.end(), saved.begin(), saved.end());
    for (const auto& [file, original] : originals)
        argv.push_back(original);
    const testsupport::RunResult poi = testsupport::Run(argv);
    ASSERT_EQ(0, poi.status) << poi.err;
    const std::map<std::string, PoiEdits> read = ParsePoiEdits(poi.out);
    uint32_t compared = 0;
    for (const auto& [file, run] : runs) {
        SCOPED_TRACE(file + " (" + originals[file] + ") after " + run->trace);
        auto before = read.find(originals[file]);
        if (before == read.end() || !before->second.error.empty())
            continue;
        auto found = read.find(file);
        ASSERT_TRUE(found != read.end());
        ExpectPoiReads(run->book->wb, found->second);
        ++compared;
    }
    EXPECT_GT(compared * kRandomShards, 50u);
}
INSTANTIATE_TEST_SUITE_P(Shards, XlsSaveRandomCorpusPeer, testing::Range(0u, kRandomShards));

} // namespace

} // namespace test_xls_save_peers
