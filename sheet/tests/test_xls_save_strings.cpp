// Shared strings across a save: a string with formatting runs or phonetic data is copied whole
// from the old table (its runs and phonetic bytes as they were, over CONTINUE records too), a
// string shared by an edited and an unedited cell keeps its runs for the unedited one, an edited
// cell's new text is plain, and a second save on the saved file gives the same table.
#include "poi-dump.h"
#include "xls-edit-book.h"
#include "xls-save-fixture.h"

#include "core/byte-order.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sst.h"

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace test_xls_save_strings {

namespace {

using xlsbook::Bytes;
using xlsbook::Cat;
using xlsbook::MemStore;
using xlsbook::Rec;
using xlsbook::U16;
using xlsbook::U32;
using xlsnotes::OfType;
using xlsnotes::Records;

// ---- Strings of the table, as a stream holds them ----

struct SstString {
    std::u16string text;
    Bytes runs;
    Bytes phonetic;
    bool operator==(const SstString&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SstString& s) {
    return os << "'" << std::string(s.text.begin(), s.text.end()).substr(0, 40) << "' runs "
              << s.runs.size() << " phonetic " << s.phonetic.size();
}

/// Every string of the stream's SST, read through its CONTINUE records; *ok cleared when the
/// table cannot be read (else it is a test failure).
std::vector<SstString> SstOf(const Bytes& stream, bool* ok = nullptr) {
    std::vector<SstString> out;
    const auto sst = OfType(stream, 0x00FC);
    if (sst.empty())
        return out;
    MemStore store(stream);
    CountingMem mem;
    mem.available = 64u << 20;
    xls_pool pool{};
    pool.mem = mem.mem;
    uint32_t at = sst[0].pos + 12;
    uint32_t left = sst[0].length - 8u;
    const uint32_t count = get_ule32(&stream[sst[0].pos + 8]);
    std::vector<uint8_t> scratch(kBiffRecordBuffer);
    for (uint32_t i = 0; i < count; ++i) {
        biff_string s{};
        const ResultCode rc = xls_read_string(&pool, &store.io, &at, &left, nullptr,
                                              scratch.data(), &s,
                                              XLS_STR_TEXT | XLS_STR_RUNS | XLS_STR_PHONETIC);
        if (rc != 0) {
            if (ok)
                *ok = false;
            else
                ADD_FAILURE() << "string " << i << ": " << rc;
            break;
        }
        SstString got;
        if (s.text)
            got.text = reinterpret_cast<const char16_t*>(s.text);
        if (s.runs)
            got.runs.assign(s.runs, s.runs + 4 * s.run_count);
        if (s.phonetic)
            got.phonetic.assign(s.phonetic, s.phonetic + s.phonetic_size);
        biff_string_free(&pool, &s);
        out.push_back(std::move(got));
    }
    return out;
}

/// (worksheet, row, column) of a LABELSST cell.
using CellKey = std::tuple<uint32_t, uint32_t, uint32_t>;

/// The SST index of every LABELSST cell of the stream, worksheets counted in stream order.
std::map<CellKey, uint32_t> LabelSsts(const Bytes& stream) {
    std::map<CellKey, uint32_t> out;
    uint32_t sheet = 0;
    for (const auto& r : Records(stream)) {
        if (r.type == 0x0809 && r.length >= 4 && get_ule16(&stream[r.pos + 6]) == 0x0010)
            ++sheet;
        else if (r.type == 0x00FD && r.length >= 10)
            out[{sheet, get_ule16(&stream[r.pos + 4]), get_ule16(&stream[r.pos + 6])}] =
                get_ule32(&stream[r.pos + 10]);
    }
    return out;
}

/// What each LABELSST cell of the stream holds.
std::map<CellKey, SstString> CellStrings(const Bytes& stream) {
    const std::vector<SstString> sst = SstOf(stream);
    std::map<CellKey, SstString> out;
    for (const auto& [key, index] : LabelSsts(stream)) {
        EXPECT_LT(index, sst.size());
        if (index < sst.size())
            out[key] = sst[index];
    }
    return out;
}

// ---- A table laid out by hand ----

/// A string of the table: its text (one byte a character), its runs (first character, font)
/// and its phonetic block.
struct RichSpec {
    std::string text;
    std::vector<std::pair<uint16_t, uint16_t>> runs;
    Bytes phonetic;
    SstString Want() const {
        SstString s{std::u16string(text.begin(), text.end()), {}, phonetic};
        for (auto [first, font] : runs)
            s.runs = Cat({s.runs, U16(first), U16(font)});
        return s;
    }
};

/// A phonetic block ([MS-XLS] 2.5.86 ExtRst): one phonetic run giving the reading of the whole
/// text.
Bytes Phonetic(const std::u16string& reading, uint16_t text_length) {
    Bytes st = U16(uint32_t(reading.size()));
    for (char16_t c : reading)
        st = Cat({st, U16(c)});
    const Bytes rest = Cat({U16(0), U16(0x0001),                  // phs: font, type
                            U16(1), U16(uint32_t(reading.size())), // rphssub: runs, characters
                            st, U16(0), U16(0), U16(text_length)}); // the run
    return Cat({U16(1), U16(uint32_t(rest.size())), rest});
}

/// Where the old table is cut into a CONTINUE record: inside one string's characters (the
/// continuation then starts with its own option byte), runs (at a run's start) or phonetic block.
enum class Part { kChars, kRuns, kPhonetic };
struct Cut {
    size_t string;
    Part part;
    size_t offset;
};

/// The SST record of the strings, continued at each cut and wherever a record would pass 8,000
/// bytes (at the next string's start, or inside one as above).
Bytes SstRecords(const std::vector<RichSpec>& strings, const std::vector<Cut>& cuts) {
    Bytes data = Cat({U32(uint32_t(strings.size())), U32(uint32_t(strings.size()))});
    struct Layout {
        size_t start, chars, runs, phonetic, end;
    };
    std::vector<Layout> layout;
    for (const RichSpec& s : strings) {
        Layout l{};
        l.start = data.size();
        const uint8_t option = (s.runs.empty() ? 0 : 0x08) | (s.phonetic.empty() ? 0 : 0x04);
        data = Cat({data, U16(uint32_t(s.text.size())), Bytes{option}});
        if (!s.runs.empty())
            data = Cat({data, U16(uint32_t(s.runs.size()))});
        if (!s.phonetic.empty())
            data = Cat({data, U32(uint32_t(s.phonetic.size()))});
        l.chars = data.size();
        data.insert(data.end(), s.text.begin(), s.text.end());
        l.runs = data.size();
        data = Cat({data, s.Want().runs});
        l.phonetic = data.size();
        data = Cat({data, s.phonetic});
        l.end = data.size();
        layout.push_back(l);
    }
    std::vector<size_t> at;
    for (const Cut& c : cuts) {
        const Layout& l = layout.at(c.string);
        at.push_back((c.part == Part::kChars  ? l.chars
                      : c.part == Part::kRuns ? l.runs
                                              : l.phonetic) +
                     c.offset);
    }
    at.push_back(data.size());
    std::sort(at.begin(), at.end());
    Bytes out;
    uint16_t type = 0x00FC;
    bool option = false;
    size_t from = 0;
    for (size_t next : at) {
        while (from < next) {
            size_t cut = std::min(next, from + 8000);
            bool in_chars = false;
            for (const Layout& l : layout) {
                if (cut > l.start && cut < l.chars)
                    cut = l.start;
                else if (cut > l.chars && cut < l.runs)
                    in_chars = true;
                else if (cut > l.runs && cut < l.phonetic)
                    cut = l.runs + (cut - l.runs) / 4 * 4;
            }
            EXPECT_GT(cut, from);
            Bytes body(data.begin() + from, data.begin() + cut);
            if (option)
                body.insert(body.begin(), 0);
            out = Cat({out, Rec(type, body)});
            type = 0x003C;
            from = cut;
            option = in_chars;
        }
    }
    return out;
}

Bytes LabelSst(uint32_t row, uint32_t col, uint32_t index) {
    return Rec(0x00FD, Cat({xlsbook::CellHead(row, col), U32(index)}));
}

/// The old table, in an order other than the cells': a save renumbers every string.
std::vector<RichSpec> OldTable() {
    RichSpec tail{"tail of the table", {{0, 5}, {8, 6}}, {}};
    RichSpec plain{"plain", {}, {}};
    RichSpec bold{"bold world", {{0, 5}, {5, 0}}, {}};
    RichSpec reading{"reading", {}, Phonetic(u"\u30EA\u30FC\u30C7\u30A3\u30F3\u30B0", 7)};
    RichSpec both{"both", {{1, 6}}, Phonetic(u"\u30DC\u30A6\u30B9", 4)};
    RichSpec bold_plain{"bold world", {}, {}};
    // Long enough that the saved table continues inside its runs.
    RichSpec longer{std::string(7000, 'x'), {}, {}};
    for (uint16_t i = 0; i < 800; ++i)
        longer.runs.push_back({uint16_t(i * 8), uint16_t(5 + i % 2)});
    return {tail, plain, bold, reading, both, bold_plain, longer};
}

/// Cuts of the old table: inside the characters of "tail of the table", the runs of
/// "bold world", the phonetic blocks of "reading" and "both".
std::vector<Cut> OldCuts() {
    return {{0, Part::kChars, 3}, {2, Part::kRuns, 4}, {3, Part::kPhonetic, 5},
            {4, Part::kPhonetic, 10}};
}

/// Sheet 1, column A: which old string each row's cell uses.
const uint32_t kOldIndexOfRow[] = {6, 2, 2, 3, 4, 5, 1, 2, 4, 0};

xlsbook::BookLayout RichLayout() {
    xlsbook::BookLayout layout = xlsbook::WithFonts(7);
    layout.after.push_back(SstRecords(OldTable(), OldCuts()));
    layout.cells.resize(1);
    for (uint32_t row = 0; row < std::size(kOldIndexOfRow); ++row)
        layout.cells[0].push_back(LabelSst(row, 0, kOldIndexOfRow[row]));
    return layout;
}

CellKey A(uint32_t row) {
    return {1, row, 0};
}

// The fixture reads as laid out: every cell's string as the table gives it.
TEST(XlsSaveStrings, TheHandMadeTableReadsAsLaidOut) {
    const Bytes stream = xlsbook::Stream(RichLayout());
    ASSERT_GT(OfType(stream, 0x003C).size(), 4u);
    const std::vector<RichSpec> old = OldTable();
    const auto cells = CellStrings(stream);
    for (uint32_t row = 0; row < std::size(kOldIndexOfRow); ++row)
        EXPECT_EQ(cells.at(A(row)), old[kOldIndexOfRow[row]].Want()) << row;
    xlsedit::EditBook book(RichLayout());
    EXPECT_EQ(book.Problem(), "");
    // Only the strings with more than their text are marked to be copied whole.
    const bool marked[] = {true, true, true, true, true, false, false, true, true, true};
    for (uint32_t row = 0; row < std::size(marked); ++row) {
        const int32_t flags = book.Flags("A" + std::to_string(row + 1));
        EXPECT_EQ((flags & XLS_CELL_RICH_TEXT) != 0, marked[row]) << row;
        EXPECT_EQ(flags & XLS_CELL_NEW_TEXT, 0) << row;
    }
}

// Runs and phonetic data survive a save byte for byte; an edited cell is plain; shared entries
// stay shared. Saved with and without the switch, and saved again from the saved file, the table
// is the same.
TEST(XlsSaveStrings, RichStringsAreCopiedWholeAndEditedTextsArePlain) {
    const std::vector<RichSpec> old = OldTable();
    xlsedit::EditBook book(RichLayout());
    // A8 shared "bold world" with A2 and A3 and is typed again as it stands; A9 shared "both"
    // with A5 and gets a new text; B1 gets a number.
    ASSERT_EQ(book.PutText("A8", u"bold world"), 0u);
    ASSERT_EQ(book.PutText("A9", u"both, edited"), 0u);
    ASSERT_EQ(book.Put("B1", u"42"), 0u);
    const std::string model = xlssave_test::Snapshot(book.wb());

    std::map<CellKey, SstString> want;
    for (uint32_t row = 0; row < std::size(kOldIndexOfRow); ++row)
        want[A(row)] = old[kOldIndexOfRow[row]].Want();
    want[A(7)] = SstString{u"bold world", {}, {}};
    want[A(8)] = SstString{u"both, edited", {}, {}};

    MemStore copy;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb(), copy, 0), 0u);
    MemStore first;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb(), first), 0u);
    EXPECT_EQ(book.Problem(), "");
    const Bytes stream = xlssave_test::WorkbookStream(first.bytes);
    EXPECT_EQ(xlssave_test::WorkbookStream(copy.bytes), stream);
    EXPECT_EQ(CellStrings(stream), want);
    const auto index = LabelSsts(stream);
    EXPECT_EQ(index.at(A(1)), index.at(A(2)));
    EXPECT_EQ(index.at(A(5)), index.at(A(7))); // one plain "bold world" for both
    EXPECT_NE(index.at(A(1)), index.at(A(5)));
    const auto sst = OfType(stream, 0x00FC);
    ASSERT_EQ(sst.size(), 1u);
    EXPECT_EQ(get_ule32(&stream[sst[0].pos + 4]), 10u);
    EXPECT_EQ(get_ule32(&stream[sst[0].pos + 8]), 8u);
    // The long string's runs were split over a CONTINUE of the saved table.
    EXPECT_GE(OfType(stream, 0x003C).size(), 1u);

    // The workbook goes on on the saved file: its cells point into the new table.
    EXPECT_EQ(xlssave_test::Snapshot(book.wb()), model);
    EXPECT_EQ(book.Flags("A9") & (XLS_CELL_NEW_TEXT | XLS_CELL_RICH_TEXT), 0);
    EXPECT_EQ(book.Flags("A2") & (XLS_CELL_NEW_TEXT | XLS_CELL_RICH_TEXT), XLS_CELL_RICH_TEXT);
    MemStore second;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb(), second), 0u);
    EXPECT_EQ(xlssave_test::WorkbookStream(second.bytes), stream);

    // The saved file, opened afresh, saves the same table again.
    xlsbook::Opened again(first.bytes);
    ASSERT_EQ(again.rc, 0u);
    EXPECT_EQ(xlssave_test::Snapshot(again.wb), model);
    MemStore third;
    ASSERT_EQ(xlssave_test::SaveTo(again.wb, third), 0u);
    EXPECT_EQ(CellStrings(xlssave_test::WorkbookStream(third.bytes)), want);
}

// A save whose edits leave every string cell naming the string it was read with copies the old
// table's records as they stand (runs, phonetic data and CONTINUE cuts, and its order, which is
// not the cells'); any other edit of a string cell numbers the table afresh, without the strings
// no cell uses any more. Either way every cell reads its text back.
TEST(XlsSaveStrings, EditsThatLeaveTheStringsKeepTheOldTable) {
    const std::vector<RichSpec> old = OldTable();
    const Bytes records = SstRecords(old, OldCuts());
    const struct {
        const char* name;
        std::function<ResultCode(xlsedit::EditBook&)> edit;
        bool kept;
        /// Rows of column A that hold a number afterwards.
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"a number beside the strings", [](auto& b) { return b.Put("B1", u"42"); }, true, {}},
        {"a number over the only cell of a string",
         [](auto& b) { return b.Put("A4", u"42"); },
         false,
         {3}},
        {"a number over one of three cells of a string",
         [](auto& b) { return b.Put("A3", u"42"); },
         false,
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xlsedit::EditBook book(RichLayout());
        ASSERT_EQ(c.edit(book), 0u);
        std::map<CellKey, SstString> want;
        for (uint32_t row = 0; row < std::size(kOldIndexOfRow); ++row)
            if (std::find(c.numbers.begin(), c.numbers.end(), row) == c.numbers.end())
                want[A(row)] = old[kOldIndexOfRow[row]].Want();
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb(), dest), 0u);
        EXPECT_EQ(book.Problem(), "");
        const Bytes stream = xlssave_test::WorkbookStream(dest.bytes);
        EXPECT_EQ(CellStrings(stream), want);
        const bool holds = std::search(stream.begin(), stream.end(), records.begin(),
                                       records.end()) != stream.end();
        EXPECT_EQ(holds, c.kept);
        // Every string of the table is some cell's.
        std::set<uint32_t> used;
        for (const auto& [key, index] : LabelSsts(stream))
            used.insert(index);
        EXPECT_EQ(used.size(), SstOf(stream).size());
        // Saved again without an edit, the saved table stays as it is.
        MemStore again;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb(), again), 0u);
        EXPECT_EQ(xlssave_test::WorkbookStream(again.bytes), stream);
    }
}

// Marks that no longer hold (nothing should leave them so, but a save must neither write
// another text for the cell nor fail): a text changed behind them, an index past the table.
// The cell is written with its own text, plain; the cells that still hold the old string keep
// its runs.
TEST(XlsSaveStrings, MarksThatNoLongerHoldGiveThePlainText) {
    const struct {
        const char* name;
        std::function<void(xls_cell_t*)> spoil;
        std::u16string text;
    } cases[] = {
        {"text changed",
         [](xls_cell_t* cell) {
             std::free(cell->value.basic.string);
             cell->value.basic.string = ucs2_dup(reinterpret_cast<const uint16_t*>(u"changed"));
         },
         u"changed"},
        {"index past the table", [](xls_cell_t* cell) { cell->value.sst_index = 1000; },
         u"bold world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xlsedit::EditBook book(RichLayout());
        {
            auto_cell_t cell(gdw_cell_cache_find_cell(&book.sheet()->cells, 0, 1, nullptr));
            ASSERT_TRUE(cell);
            ASSERT_NE(cell->flags & XLS_CELL_RICH_TEXT, 0);
            c.spoil(cell.get());
        }
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb(), dest), 0u);
        const auto cells = CellStrings(xlssave_test::WorkbookStream(dest.bytes));
        EXPECT_EQ(cells.at(A(1)), (SstString{c.text, {}, {}}));
        EXPECT_EQ(cells.at(A(2)), OldTable()[2].Want());
    }
}

// The ordering callbacks of ordered arrays of string cells.
TEST(XlsSaveStrings, CellsOrderByStoredIndexAndByTextHash) {
    xls_cell_t cells[3]{};
    const char16_t* texts[] = {u"alpha", u"beta", u"gamma"};
    std::vector<xls_cell_t*> byIndex;
    for (int i = 0; i < 3; ++i) {
        xls_value_string(&cells[i].value,
                         ucs2_dup(reinterpret_cast<const uint16_t*>(texts[i])));
        cells[i].value.sst_index = uint32_t(10 * (i + 1));
        byIndex.push_back(&cells[i]);
    }
    xls_simple_array array{sizeof(xls_cell_t*), 3, 3, 4, byIndex.data()};
    const struct {
        uint32_t key;
        uint32_t pos;
        bool found;
    } sstCases[] = {{5, 0, false}, {10, 0, true}, {20, 1, true}, {25, 2, false}, {31, 3, false}};
    for (const auto& c : sstCases) {
        bool found = false;
        EXPECT_EQ(xls_ordered_array_pos(&array, &c.key, xls_cell_sst_compare, &found), c.pos)
            << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    auto hashOf = [](const xls_cell_t* c) {
        return ucs2_hash(c->value.basic.string, ucs2_len(c->value.basic.string));
    };
    std::vector<xls_cell_t*> byHash = byIndex;
    std::sort(byHash.begin(), byHash.end(),
              [&](auto* a, auto* b) { return hashOf(a) < hashOf(b); });
    array.data = byHash.data();
    for (xls_cell_t* c : byHash) {
        const uint32_t key = hashOf(c);
        bool found = false;
        const uint32_t at = xls_ordered_array_pos(&array, &key, xls_cell_hash_compare, &found);
        EXPECT_TRUE(found);
        EXPECT_EQ(byHash[at], c);
    }
    for (auto& c : cells)
        xls_free_value(&c.value);
}

// ---- The corpus ----

std::vector<std::string> CorpusWorkbooks() {
    std::vector<std::string> out;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls")
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every corpus workbook whose table holds strings with runs or phonetic data saves each of its
// string cells with the string it had, byte for byte.
TEST(XlsSaveStringsCorpus, RichStringsKeepTheirRunsAndPhoneticData) {
    uint32_t files = 0;
    for (const std::string& path : CorpusWorkbooks()) {
        const Bytes file = testsupport::ReadAll(path);
        xlsbook::Opened book(file);
        if (book.rc != 0)
            continue;
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(book.wb, &unsupported);
        if (unsupported)
            continue;
        const Bytes old_stream = xlssave_test::WorkbookStream(file);
        // (an encrypted stream's strings are not readable here)
        if (!OfType(old_stream, 0x002F).empty())
            continue;
        bool readable = true;
        const std::vector<SstString> old_sst = SstOf(old_stream, &readable);
        if (!readable || std::none_of(old_sst.begin(), old_sst.end(), [](const SstString& s) {
                return !s.runs.empty() || !s.phonetic.empty();
            }))
            continue;
        SCOPED_TRACE(path);
        MemStore dest;
        ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
        EXPECT_EQ(xlsbook::StreamProblem(book.wb), "");
        const auto before = CellStrings(old_stream);
        const auto after = CellStrings(xlssave_test::WorkbookStream(dest.bytes));
        uint32_t rich = 0;
        for (const auto& [key, string] : before) {
            auto found = after.find(key);
            // A cell the reader let a later record of the same place replace is not compared.
            if (found == after.end())
                continue;
            EXPECT_EQ(found->second, string) << std::get<0>(key) << " " << std::get<1>(key)
                                             << " " << std::get<2>(key);
            rich += !string.runs.empty() || !string.phonetic.empty();
        }
        files += rich != 0;
    }
    RecordProperty("files", int(files));
    EXPECT_GT(files, 0u);
}

// ---- Apache POI ----

struct PoiCell {
    std::string text;
    std::string runs;
    bool operator==(const PoiCell&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PoiCell& c) {
    return os << "'" << c.text.substr(0, 40) << "' [" << c.runs.substr(0, 120) << "]";
}

/// (sheet, row, column) -> text and font runs, as PoiRichStrings lists the file.
std::map<CellKey, PoiCell> PoiTexts(const std::string& path) {
    const testsupport::RunResult poi =
        testsupport::Run({"/usr/bin/timeout", "-k", "5", "120", OSTX_JAVA, "-cp",
                          poidump::PoiClassPath(), "PoiRichStrings", path});
    EXPECT_EQ(0, poi.status) << poi.err;
    std::map<CellKey, PoiCell> out;
    size_t at = 0;
    while (at < poi.out.size()) {
        size_t end = poi.out.find('\n', at);
        if (end == std::string::npos)
            end = poi.out.size();
        const auto f = poidump::Fields(poi.out.substr(at, end - at));
        at = end + 1;
        if (f.size() < 5)
            continue;
        out[{std::stoul(f[1]), std::stoul(f[2]), std::stoul(f[3])}] =
            PoiCell{f[4], f.size() > 5 ? f[5] : ""};
    }
    return out;
}

// A workbook POI wrote with font runs, edited and saved here, reads in POI with the same runs
// for every cell but the edited one, whose new text is plain.
TEST(XlsSaveStringsPeer, PoiReadsTheSameFontRunsAfterASave) {
    testsupport::ScopedDir dir;
    const std::string made = (dir.path() / "made.xls").string();
    const std::string saved = (dir.path() / "saved.xls").string();
    const testsupport::RunResult make =
        testsupport::Run({"/usr/bin/timeout", "-k", "5", "120", OSTX_JAVA, "-cp",
                          poidump::PoiClassPath(), "PoiRichStrings", "-make", made});
    ASSERT_EQ(0, make.status) << make.err;

    const Bytes file = testsupport::ReadAll(made);
    xlsbook::Opened book(file);
    ASSERT_EQ(book.rc, 0u);
    // Row 6 ("to be edited") gets a new text; a number goes beside the first text.
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(u"edited")));
    ASSERT_EQ(xls_write_cell(book.wb->sheets[0], 0, 5, &info, nullptr), 0u);
    xls_free_value(&info.value);
    xls_value_double(&info.value, 7);
    ASSERT_EQ(xls_write_cell(book.wb->sheets[0], 1, 0, &info, nullptr), 0u);
    MemStore dest;
    ASSERT_EQ(xlssave_test::SaveTo(book.wb, dest), 0u);
    EXPECT_EQ(xlsbook::StreamProblem(book.wb), "");
    testsupport::WriteAll(saved, dest.bytes);

    std::map<CellKey, PoiCell> want = PoiTexts(made);
    ASSERT_EQ(want.size(), 7u);
    ASSERT_NE(want[CellKey(0, 0, 0)].runs, "");
    ASSERT_NE(want[CellKey(0, 4, 0)].runs, "");
    want[CellKey{0, 5, 0}] = PoiCell{"edited", ""};
    EXPECT_EQ(PoiTexts(saved), want);

    // The same at the table's bytes (POI's sheets are counted from 0, the stream's from 1).
    auto before = CellStrings(xlssave_test::WorkbookStream(file));
    before[CellKey{1, 5, 0}] = SstString{u"edited", {}, {}};
    EXPECT_EQ(CellStrings(xlssave_test::WorkbookStream(dest.bytes)), before);
}

} // namespace

} // namespace test_xls_save_strings
