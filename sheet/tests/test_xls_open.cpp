// Opening binary workbooks: what a file is taken for, the globals and the worksheet substreams
// as they land in the workbook, records whose counts and lengths their own size cannot hold,
// sheets only from BOUNDSHEETs, the shift receiver, and cells paged through the handle's swap
// file. Workbooks are made here from records (xls-book-fixture.h); the corpus's are in
// test_xls_open_corpus.cpp.
#include "xls-book-fixture.h"

#include "sheet/core/base/config.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/func-table.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-globals.h"
#include "sheet/formats/xls-read-sheets.h"
#include "sheet/formats/xls-records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace test_xls_open {

namespace {

using namespace xlsbook;

/// A workbook laid out so, opened.
struct Book : Opened {
    // The default flags read the sheets and let formulas be recalculated; a test that looks at
    // cached results adds XLS_OPEN_NO_RECALC.
    explicit Book(const BookLayout& layout, uint32_t flags = XLS_OPEN_READ_SHEETS)
        : Opened(Workbook(Stream(layout)), nullptr, flags) {}
};

/// A cell's value in words: "empty", "num 1.5", "str abc", "err 42", "bool 1"; a formula as
/// "formula " and its cached result; "none" without a record.
std::string CellText(xls_file* wb, uint32_t sheet, uint32_t col, uint32_t row) {
    ResultCode rc = 0;
    // The lookup takes column before row, as CellText does, while the record builders such as
    // Number take row first. Number(5, 1, 4.25) is therefore read back with CellText(wb, 0, 1, 5).
    auto_value_t cell(gdw_cell_cache_find_cell(&wb->sheets[sheet]->cells, col, row, &rc));
    if (!cell)
        return "none";
    auto basic = [](const xls_basic_value_t& v) -> std::string {
        switch (v.kind) {
        case 0:
            return "empty";
        // Integers and doubles print alike, so a test need not know which form the reader chose
        // for a whole number.
        case 1:
            return "num " + std::to_string(v.integer);
        case 2: {
            char b[32];
            std::snprintf(b, sizeof b, "num %g", v.number);
            return b;
        }
        case 3: {
            std::string s;
            for (const uint16_t* p = v.string; p && *p; ++p)
                s += char(*p);
            return "str " + s;
        }
        case 4:
            return "err " + std::to_string(v.error);
        case 5:
            return "bool " + std::to_string(v.boolean);
        default:
            return "?";
        }
    };
    const xls_value_t* v = cell.value();
    // The outer kind decides the prefix: a FORMULA that was turned into a plain error reads "err
    // 257", while one kept with an error as its result reads "formula err 258".
    if (v->kind == 1)
        return "formula " + basic(v->formula.cached);
    return basic(v->basic);
}

/// A one-argument function the engine has no implementation of, called on 1.
Bytes UnsupportedCall() {
    // The library has to be installed before implementations are asked for; otherwise functions
    // the engine does have could look unsupported.
    xls_func_library_install();
    for (int n = 0; n < int(xls_func_table_count); ++n) {
        const xls_func_entry_t& f = xls_func_table[n];
        // Exactly one argument is required because the call below pushes a single integer and uses
        // the token of functions with a fixed argument count.
        if (xls_func_implementation(n) || f.min_args != 1 || f.max_args != 1)
            continue;
        // Tokens are in postfix order: the argument 1, then 0x41 with the function's number, which
        // is its index in the table.
        return Cat({TokInt(1), Bytes{0x41}, U16(uint32_t(n))});
    }
    // Once the engine covers each one-argument function, the tests built on this fail here with a
    // message rather than quietly checking nothing.
    ADD_FAILURE() << "every function has an implementation";
    return TokInt(1);
}

// sheet counts from 1, and 0 makes the name global to the workbook. The fixed part is 15 bytes, so
// the text starts at byte 15 of the data and the tokens follow it. Only the length of the text and
// the size of the tokens are derived; options is taken as given.
Bytes Name(uint16_t options, const std::string& text, const Bytes& tokens, uint16_t sheet = 0) {
    return Rec(0x0018, Cat({U16(options), Bytes{0, uint8_t(text.size())},
                            U16(uint32_t(tokens.size())), U16(0), U16(sheet), Bytes(4, 0), Bytes{0},
                            Bytes(text.begin(), text.end()), tokens}));
}

// 14 fixed bytes come before the face name. Heights are in twentieths of a point, so 200 is 10
// points.
Bytes Font(const std::string& face, uint16_t height = 200) {
    return Rec(0x0031, Cat({U16(height), U16(0), U16(0x7FFF), U16(400), U16(0), Bytes{0, 2, 0, 0},
                            Str(face, true)}));
}

// rest is the number of zero bytes behind the three words; a complete RC4 record has 48 there.
Bytes FilePass(uint16_t type, uint16_t major, uint16_t minor, size_t rest) {
    return Rec(0x002F, Cat({U16(type), U16(major), U16(minor), Bytes(rest, 0)}));
}

// 0x0401 stands where a path would be and marks the book as this workbook itself; sheets is only a
// claim and may differ from the number of BOUNDSHEETs.
Bytes SupBookOwn(uint16_t sheets) {
    return Rec(0x01AE, Cat({U16(sheets), U16(0x0401)}));
}

// An entry is the index of a SUPBOOK, the first sheet and the last sheet, with sheets counted from
// 0.
Bytes ExternSheet(std::initializer_list<std::array<uint16_t, 3>> entries) {
    Bytes d = U16(uint32_t(entries.size()));
    for (const auto& e : entries)
        d = Cat({d, U16(e[0]), U16(e[1]), U16(e[2])});
    return Rec(0x0017, d);
}

// count is what the record claims and refs is what it carries, at 6 bytes each, so a test can make
// the two disagree.
Bytes Selection(uint8_t pane, uint16_t count, size_t refs) {
    return Rec(0x001D, Cat({Bytes{pane}, U16(0), U16(0), U16(0), U16(count), Bytes(refs * 6, 0)}));
}

// The last column stands behind the pairs and is passed separately, so it can contradict their
// number. A sound record has last - first + 1 pairs, each a format index, here 15, and an RK
// number.
Bytes MulRk(uint16_t row, uint16_t first, std::initializer_list<uint32_t> rks, uint16_t last) {
    Bytes d = Cat({U16(row), U16(first)});
    for (uint32_t rk : rks)
        d = Cat({d, U16(15), U32(rk)});
    return Rec(0x00BD, Cat({d, U16(last)}));
}

// ---- What the file is taken for ----

TEST(XlsOpen, TakesEachKindOfFileForWhatItIs) {
    const Bytes good = Stream(BookLayout{});
    Bytes biff5 = good;
    biff5[4] = 0x00; // the BOF's version 0x0500
    biff5[5] = 0x05;
    // Stream names match in any letter case. A BIFF5 or unreadable stream does no harm while a
    // BIFF8 one stands beside it, and kErrXlsBiff5Only is the answer when BIFF5 is all there is.
    // An encrypted package is recognised only by both of its streams together.
    struct Case {
        const char* what;
        Bytes file;
        ResultCode rc;
    } cases[] = {
        // Packages go to the package reader: these two are damaged ones.
        {"a ZIP package", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}, kErrZipDamaged},
        {"fewer than four bytes", Bytes{'P', 'K'}, kErrFileEnd},
        {"no compound file", Bytes(1024, 'x'), kErrOleNotCompoundFile},
        // What the BOF says decides, not the stream's name.
        {"a BIFF5 Book stream only", Compound({{u"Book", biff5}}), kErrXlsBiff5Only},
        {"a BIFF8 stream named BOOK", Compound({{u"BOOK", good}}), 0},
        {"a BIFF5 Workbook stream", Compound({{u"Workbook", biff5}}), kErrXlsBiff5Only},
        {"BIFF5 Book beside BIFF8 WORKBOOK", Compound({{u"Book", biff5}, {u"WORKBOOK", good}}), 0},
        {"Book beside Workbook", Compound({{u"Book", Bytes(100, 0)}, {u"Workbook", good}}), 0},
        {"a lower-case workbook stream", Compound({{u"workbook", good}}), 0},
        {"no workbook stream", Compound({{u"Other", good}}), kErrXlsNoWorkbookStream},
        {"an encrypted package",
         Compound({{u"EncryptionInfo", Bytes(8, 0)}, {u"EncryptedPackage", Bytes(8, 0)}}),
         kErrEncryptedPackage},
        {"encryption info alone", Compound({{u"EncryptionInfo", Bytes(8, 0)}}),
         kErrXlsNoWorkbookStream},
    };
    for (const Case& c : cases) {
        Opened book(c.file);
        EXPECT_EQ(book.rc, c.rc) << c.what;
    }
}

// ---- Counts and lengths of the globals ----

TEST(XlsOpen, RefusesGlobalsRecordsThatCannotHoldWhatTheyCount) {
    // Each case puts one bad record into otherwise sound globals. PALETTE counts three colours, 12
    // bytes, and carries 8; the NAME formula claims 30 bytes and has 3. A built-in NAME holds a
    // single code character, so two are damage. XOR and CryptoAPI records are well formed but get
    // kErrXlsNotRc4, while RC4 with 20 of its 48 bytes counts as damaged.
    struct Case {
        const char* what;
        std::vector<Bytes> before;
        ResultCode rc;
    } cases[] = {
        {"PALETTE counting more colours than it holds",
         {Rec(0x0092, Cat({U16(3), Bytes(8, 0)}))},
         kErrXlsDamaged},
        {"FONT whose name runs past the record",
         {Rec(0x0031, Cat({Bytes(14, 0), Bytes{10, 0}, Bytes{'A', 'r', 'i'}}))},
         kErrXlsDamaged},
        {"FORMAT whose text runs past the record",
         {Rec(0x041E, Cat({U16(164), U16(40), Bytes{0}, Bytes{'0', '.', '0'}}))},
         kErrXlsDamaged},
        {"STYLE whose name runs past the record",
         {Rec(0x0293, Cat({U16(16), U16(9), Bytes{0}, Bytes{'a'}}))},
         kErrXlsDamaged},
        {"BOUNDSHEET whose name runs past the record",
         {Rec(0x0085, Cat({U32(0), Bytes{0, 0}, Bytes{30, 0, 'a'}}))},
         kErrXlsDamaged},
        {"NAME whose name runs past the record",
         {Rec(0x0018, Cat({U16(0), Bytes{0, 20}, U16(3), U16(0), U16(0), Bytes(4, 0), Bytes{0},
                           Bytes{'a', 'b'}}))},
         kErrXlsDamaged},
        {"NAME whose formula runs past the record",
         {Rec(0x0018, Cat({U16(0), Bytes{0, 1}, U16(30), U16(0), U16(0), Bytes(4, 0), Bytes{0},
                           Bytes{'a'}, TokInt(1)}))},
         kErrXlsDamaged},
        {"built-in NAME of two characters", {Name(0x0020, "ab", TokInt(1))}, kErrXlsDamaged},
        {"FILEPASS of the XOR obfuscation", {FilePass(0, 0x1234, 0x5678, 0)}, kErrXlsNotRc4},
        {"FILEPASS of CryptoAPI RC4", {FilePass(1, 2, 2, 200)}, kErrXlsNotRc4},
        {"FILEPASS of RC4 cut short", {FilePass(1, 1, 1, 20)}, kErrXlsDamaged},
        {"FILEPASS without its versions", {Rec(0x002F, U16(1))}, kErrXlsDamaged},
        {"FILEPASS without its type", {Rec(0x002F, Bytes{1})}, kErrXlsDamaged},
    };
    for (const Case& c : cases) {
        BookLayout layout;
        layout.before = c.before;
        Book book(layout);
        EXPECT_EQ(book.rc, c.rc) << c.what;
    }
}

TEST(XlsOpen, RefusesStreamsWithoutTheirFrame) {
    Bytes good = Stream(BookLayout{});
    Bytes oldBof = good;
    oldBof[4] = 0x00; // version 0x0500
    oldBof[5] = 0x05;
    Bytes sheetFirst = good;
    // Byte 6 is the low byte of the BOF's type: 0x10 makes it a worksheet where the globals' 0x05
    // is required.
    sheetFirst[6] = 0x10;
    Bytes shortBof = Cat(
        {Rec(0x0809, Cat({U16(0x0600), U16(5), U32(0)})), Bytes(good.begin() + 20, good.end())});
    Bytes cut(good.begin(), good.end() - 10); // the last sheet loses its EOF
    // The first 20 bytes are the globals' BOF alone.
    Bytes noEof(good.begin(), good.begin() + 20);
    Bytes pastEnd = Cat({Bof(5), Rec(0x0092, Bytes(4, 0))});
    pastEnd.resize(pastEnd.size() - 2); // the record's length passes the stream's end
    BookLayout noWindow1;
    noWindow1.window1 = false;
    BookLayout noWindow2;
    noWindow2.window2 = false;
    struct Case {
        const char* what;
        Bytes stream;
        ResultCode rc;
    } cases[] = {
        {"a BOF of version 0x0500", oldBof, kErrXlsBiff5Only},
        {"a first BOF of a worksheet", sheetFirst, kErrXlsDamaged},
        // The BIFF5 form of the BOF is read, but the sheets' offsets were not moved with it.
        {"an 8-byte BOF before sheets left where they were", shortBof, kErrXlsDamaged},
        {"a sheet that ends without EOF", cut, kErrXlsDamaged},
        {"globals without EOF", noEof, kErrXlsDamaged},
        {"a record past the end", pastEnd, kErrXlsDamaged},
        {"no WINDOW1", Stream(noWindow1), kErrXlsDamaged},
        {"a worksheet without WINDOW2", Stream(noWindow2), kErrXlsDamaged},
    };
    for (const Case& c : cases) {
        Opened book(Workbook(c.stream));
        EXPECT_EQ(book.rc, c.rc) << c.what;
    }
}

// Excel 5's 8-byte BOF (version, type, build, year), which some writers of BIFF8 keep, in the
// globals and in the sheet: the workbook opens with its cells where they were.
TEST(XlsOpen, ReadsTheShortBofOfOlderWriters) {
    BookLayout layout;
    layout.cells = {{Number(5, 1, 4.25)}};
    const Bytes full = Stream(layout);
    size_t field = 0; // the one BOUNDSHEET's offset field
    // Each step skips the 4-byte header and the length stored in its bytes 2 and 3. The loop
    // condition keeps a whole header readable.
    for (size_t at = 0; at + 4 <= full.size(); at += 4u + (full[at + 2] | full[at + 3] << 8)) {
        if (full[at] == 0x85 && full[at + 1] == 0) {
            field = at + 4;
            break;
        }
    }
    ASSERT_NE(field, 0u);
    uint32_t sheet = 0;
    std::memcpy(&sheet, full.data() + field, 4);
    // Keeps the first 8 of the BOF's 16 data bytes, so the record is 12 bytes long where it was
    // 20.
    const auto shortBof = [&](size_t at) {
        return Rec(0x0809, Bytes(full.begin() + long(at) + 4, full.begin() + long(at) + 12));
    };
    Bytes stream = Cat({shortBof(0), Bytes(full.begin() + 20, full.begin() + sheet),
                        shortBof(sheet), Bytes(full.begin() + sheet + 20, full.end())});
    // Only the globals' BOF lies before the sheet, so the sheet moves up by 8, as does the offset
    // field itself. The sheet's own BOF also shrinks, but behind its start, which does not change
    // the offset.
    const uint32_t moved = sheet - 8;
    std::memcpy(stream.data() + field - 8, &moved, 4);
    Opened book(Workbook(stream));
    ASSERT_EQ(book.rc, 0u);
    EXPECT_EQ(CellText(book.wb, 0, 1, 5), "num 4.25");
}

// ---- Counts and lengths of worksheet records ----

TEST(XlsOpen, RefusesSheetRecordsThatCannotHoldWhatTheyCount) {
    const Bytes one = TokInt(1);
    // The records go into the sheet's cell area, and one bad record is enough to refuse the whole
    // workbook. Columns 0 to 3 need four RK pairs where one is given, and a MULRK from 255 to 256
    // leaves the sheet by one column. ARRAY and SHRFMLA follow a FORMULA whose token 0x01 points
    // to cell 0, 0, so the host formula is in order and only the record behind it is at fault.
    struct Case {
        const char* what;
        std::vector<Bytes> cells;
    } cases[] = {
        {"MULRK past column 255", {MulRk(0, 255, {0x3FF00000, 0x3FF00000}, 256)}},
        {"MULRK counting more pairs than it holds", {MulRk(0, 0, {0x3FF00000}, 3)}},
        {"MULRK ending before it starts", {MulRk(0, 5, {0x3FF00000}, 4)}},
        {"MULBLANK past column 255",
         {Rec(0x00BE, Cat({U16(0), U16(254), U16(15), U16(15), U16(15), U16(256)}))}},
        {"LABEL counting more characters than it holds",
         {Rec(0x0204, Cat({CellHead(0, 0), U16(50), Bytes{0}, Bytes{'a', 'b'}}))}},
        {"SELECTION counting more ranges than it holds", {Selection(3, 4, 1)}},
        {"NUMBER in column 300", {Number(0, 300, 1.0)}},
        {"FORMULA shorter than its fixed part", {Rec(0x0006, Bytes(20, 0))}},
        {"FORMULA whose tokens run past the record",
         {Rec(0x0006, Cat({CellHead(0, 0), ResultNumber(0), U16(0), U32(0), U16(20), one}))}},
        {"ARRAY whose tokens run past the record",
         {Formula(0, 0, ResultNumber(0), Bytes{0x01, 0, 0, 0, 0}),
          Rec(0x0221, Cat({U16(0), U16(0), Bytes{0, 0}, U16(0), U32(0), U16(40), one}))}},
        {"SHRFMLA whose tokens run past the record",
         {Formula(0, 0, ResultNumber(0), Bytes{0x01, 0, 0, 0, 0}),
          Rec(0x04BC, Cat({U16(0), U16(0), Bytes{0, 0, 0, 1}, U16(40), one}))}},
        {"a record longer than 8,224 bytes", {Rec(0x0868, Bytes(8225, 0))}},
    };
    for (const Case& c : cases) {
        BookLayout layout;
        layout.cells = {c.cells};
        Book book(layout);
        EXPECT_EQ(book.rc, kErrXlsDamaged) << c.what;
    }
}

// ---- Sheets, references and names ----

TEST(XlsOpen, SheetsComeOnlyFromBoundsheets) {
    BookLayout layout;
    // The SUPBOOK claims four sheets while two BOUNDSHEETs follow, so sheet numbers 2 and 3 lead
    // nowhere.
    layout.before = {SupBookOwn(4)};
    layout.sheets = {"One", "Two"};
    layout.after = {ExternSheet(
        {{0, 0, 0}, {0, 1, 1}, {0, 3, 3}, {0, 0, 2}, {0, 0xFFFE, 0xFFFE}, {0, 0xFFFF, 0xFFFF}})};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    xls_file* wb = book.wb;
    ASSERT_EQ(wb->sheet_info.count, 2u);
    EXPECT_EQ(std::string(CellText(wb, 0, 0, 0)), "none");
    // Entries that cannot be resolved keep their slot, since formulas refer to entries by index.
    ASSERT_EQ(wb->externsheet_info.count, 6u);
    const xls_externsheet_entry* e = wb->externsheets;
    EXPECT_EQ(e[0].first, wb->sheets[0]);
    EXPECT_EQ(e[1].first, wb->sheets[1]);
    // Sheets the SUPBOOK counted beyond the BOUNDSHEETs do not exist.
    EXPECT_EQ(e[2].first, XLS_SHEET_DELETED);
    // The entry from sheet 0 to sheet 2 has a real start, but its end does not exist, and that
    // makes first deleted as well.
    EXPECT_EQ(e[3].first, XLS_SHEET_DELETED);
    // 0xFFFE refers to the workbook as a whole, 0xFFFF to a sheet that was deleted.
    EXPECT_EQ(e[4].first, XLS_SHEET_WORKBOOK);
    EXPECT_EQ(e[5].first, XLS_SHEET_DELETED);
    // Both sheets read their own substreams, each BOUNDSHEET naming its own sheet.
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(wb->sheets[i]->book, nullptr);
        EXPECT_TRUE(wb->sheets[i]->book->has_window2);
    }
    EXPECT_EQ(wb->sheets[0]->name[0], 'O');
    EXPECT_EQ(wb->sheets[1]->name[0], 'T');
}

TEST(XlsOpen, NamesAreParsedOrKeptRaw) {
    BookLayout layout;
    layout.sheets = {"A", "B"};
    layout.after = {
        Name(0, "plain", TokInt(7)),
        Name(0, "empty", {}),
        Name(0x0020, std::string(1, char(6)), TokInt(1)),
        Name(0x0020, std::string(1, char(14)), TokInt(1)),
        Name(0, "local", TokInt(2), 2),
        Name(0, "nosheet", TokInt(2), 5),
        Name(0, "uncomputable", UnsupportedCall()),
    };
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    xls_file* wb = book.wb;
    ASSERT_EQ(wb->name_info.count, 7u);
    auto text = [](const uint16_t* t) {
        std::string s;
        for (; t && *t; ++t)
            s += char(*t);
        return s;
    };
    EXPECT_EQ(wb->names[0].kind, XLS_NAME_PARSED);
    EXPECT_EQ(text(wb->names[0].text), "plain");
    EXPECT_EQ(wb->names[0].sheet, nullptr);
    // A name without tokens has nothing to parse and is kept raw rather than refused.
    EXPECT_EQ(wb->names[1].kind, XLS_NAME_RAW);
    EXPECT_EQ(wb->names[2].kind, XLS_NAME_PARSED);
    // The record holds only the code 6; the text comes from the table of built-in names.
    EXPECT_EQ(text(wb->names[2].text), "Print_Area");
    // Built-in codes past the table keep no text.
    EXPECT_EQ(wb->names[3].kind, XLS_NAME_PARSED);
    EXPECT_EQ(wb->names[3].text, nullptr);
    // The record's sheet number 2 counts from 1, so it means sheets[1].
    EXPECT_EQ(wb->names[4].sheet, wb->sheets[1]);
    // Sheet 5 does not exist in a workbook of two. The name stays raw and the open still succeeds,
    // as it does for the next name, whose function has no implementation.
    EXPECT_EQ(wb->names[5].kind, XLS_NAME_RAW);
    EXPECT_EQ(wb->names[6].kind, XLS_NAME_RAW);
    // A raw name keeps its record's position.
    const Bytes stream = Stream(layout);
    // The stream built again from the same layout has the same bytes, so the position can be
    // checked against it.
    const uint32_t pos = wb->names[1].record_pos;
    ASSERT_LT(pos + 4, stream.size());
    EXPECT_EQ(stream[pos], 0x18);
    // 4 bytes of header and 15 fixed bytes lead to the text, whose first letter is the "e" of
    // "empty".
    EXPECT_EQ(stream[pos + 4 + 15], 'e');
    uint8_t code = 0;
    // The way back from text to code works for a built-in name and fails for an ordinary one such
    // as "plain".
    EXPECT_EQ(get_built_in_name_string(wb->names[2].text, &code), 0u);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(get_built_in_name_string(wb->names[0].text, &code), kErrFailed);
}

TEST(XlsOpen, GlobalsGiveDatesProtectionStylesPaletteAndDigitWidth) {
    BookLayout layout;
    layout.before = {Rec(0x0022, U16(1)),
                     Rec(0x0086, {}),
                     Font("Arial", 240),
                     Font("Courier New"),
                     Rec(0x041E, Cat({U16(164), Str("0.000", false)})),
                     Rec(0x0293, Cat({U16(0x8000), Bytes{0, 0xFF}})),
                     Rec(0x0293, Cat({U16(16), Str("Mine", false)}))};
    layout.after = {Rec(0x00FC, Cat({U32(3), U32(2), Str("ab", false), Str("cd", false)}))};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    xls_file* wb = book.wb;
    const xls_book_t* b = wb->book;
    EXPECT_TRUE(wb->dates_1904);
    // The record 0x0086 has no data; its presence alone sets write protection.
    EXPECT_TRUE(wb->write_protected);
    ASSERT_EQ(b->font_info.count, 2u);
    EXPECT_EQ(b->fonts[0].font.height, 240);
    EXPECT_EQ(b->fonts[1].name[0], 'C');
    // The font's name pointer must refer to the entry's own name, so code that moves or copies
    // entries has to keep the two in step.
    EXPECT_EQ(b->fonts[1].font.name, b->fonts[1].name);
    EXPECT_EQ(b->fonts[1].name_length, 13u);
    ASSERT_EQ(b->style_info.count, 2u);
    // The top bit of the first word, 0x8000, marks a built-in style, which has no name in its
    // record; the second style has the bit clear and carries the text "Mine".
    EXPECT_EQ(b->styles[0].flags, XLS_STYLE_BUILT_IN);
    EXPECT_EQ(b->styles[1].name[0], 'M');
    // The SST states 3 uses and 2 distinct strings; the count kept is that of the distinct ones.
    EXPECT_EQ(b->sst.count, 2u);
    // Without PALETTE the default colours.
    ASSERT_EQ(b->palette_count, 56u);
    EXPECT_EQ(std::memcmp(b->palette, kGdwDefaultPalette, sizeof kGdwDefaultPalette), 0);
    // Digit width of font 0 at its height.
    int family = FE_SANS;
    fe_match(&b->fonts[0].font, &family, FE_SANS);
    fe_info info{};
    fe_font_info(family, &info);
    static const uint16_t zero[] = {'0', 0};
    // The width of "0" in font units is scaled by height over units per em. Multiplying first
    // matters in integer arithmetic: dividing 240 by a larger em size first would give 0.
    EXPECT_EQ(b->digit_width,
              uint32_t(fe_string_width(family, zero, 1)) * 240u / uint32_t(info.units_per_em));
    // Without this, the comparison above would also pass if the metrics gave a width of 0.
    EXPECT_GT(b->digit_width, 0u);
}

TEST(XlsOpen, PaletteReplacesTheDefaultColours) {
    BookLayout layout;
    layout.before = {Rec(0x0092, Cat({U16(2), Bytes{1, 2, 3, 0, 4, 5, 6, 0}}))};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    const xls_book_t* b = book.wb->book;
    // The record replaces the default table as a whole: two colours are left, not two laid over
    // 56.
    ASSERT_EQ(b->palette_count, 2u);
    // A colour is kept as four bytes with 0xFF in front, and the record's third byte, here 6,
    // comes last.
    EXPECT_EQ(b->palette[1][0], 0xFF);
    EXPECT_EQ(b->palette[1][3], 6);
}

// ---- Cells ----

TEST(XlsOpen, FormulaResultsAsCached) {
    const Bytes one = TokInt(1);
    // The formulas are the constant 1, so recalculation would replace the cached results; hence
    // XLS_OPEN_NO_RECALC below. A string result needs a STRING record right behind its FORMULA.
    // With a NUMBER there instead the formula stays and its result becomes error 258. An unknown
    // result kind makes the cell a plain error 257, no longer a formula.
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        const char* cell;
    } cases[] = {
        {"a number", {Formula(0, 0, ResultNumber(2.5), one)}, "formula num 2.5"},
        {"a boolean", {Formula(0, 0, ResultKind(1, 1), one)}, "formula bool 1"},
        {"an error", {Formula(0, 0, ResultKind(2, 0x07), one)}, "formula err 7"},
        {"an empty string", {Formula(0, 0, ResultKind(3), one)}, "formula empty"},
        {"a string with its STRING",
         {Formula(0, 0, ResultKind(0), one), Rec(0x0207, Str("abc", false))},
         "formula str abc"},
        {"a string without STRING",
         {Formula(0, 0, ResultKind(0), one), Number(0, 1, 1.0)},
         "formula err 258"},
        {"a result kind of 4", {Formula(0, 0, ResultKind(4), one)}, "err 257"},
    };
    for (const Case& c : cases) {
        BookLayout layout;
        layout.cells = {c.records};
        Book book(layout, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC);
        ASSERT_EQ(book.rc, 0u) << c.what;
        EXPECT_EQ(CellText(book.wb, 0, 0, 0), c.cell) << c.what;
    }
}

TEST(XlsOpen, RecalculatesFormulasUnlessOneCannotBeComputed) {
    // 1+2 cached as 0.
    const Bytes sum = {0x1E, 1, 0, 0x1E, 2, 0, 0x03};
    BookLayout layout;
    layout.cells = {{Formula(0, 0, ResultNumber(0), sum)}};
    {
        Book book(layout);
        ASSERT_EQ(book.rc, 0u);
        EXPECT_EQ(CellText(book.wb, 0, 0, 0), "formula num 3");
    }
    // One formula that cannot be computed stops the recalculation of the whole workbook, so the
    // sum in row 0 keeps its stale 0 instead of becoming 3.
    layout.cells[0].push_back(Formula(1, 0, ResultNumber(9), UnsupportedCall()));
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    // The cached results stand, and the cell that cannot be computed is listed.
    EXPECT_EQ(CellText(book.wb, 0, 0, 0), "formula num 0");
    uint32_t count = 0;
    const xls_apos_sheet* cells = xls_unsupported_cells(book.wb, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(cells[0].pos.row, 1u);
    EXPECT_EQ(cells[0].sheet, book.wb->sheets[0]);
}

TEST(XlsOpen, CellRecordsLandInOrderWithTheirValues) {
    BookLayout layout;
    layout.before = {};
    layout.after = {Rec(0x00FC, Cat({U32(2), U32(2), Str("first", false), Str("second", false)}))};
    // The low two bits of an RK tell its form. 0x3FF00000 has both clear and is the top of the
    // double 1.0. 0x00000C03 has both set: shifted right by two it is 768, and divided by 100 it
    // is 7.68. In the same way 12345 gives 123.45. In record 0x0205 the second byte separates
    // errors from booleans, so {0x2A, 1} is error 42.
    layout.cells = {{
        Number(5, 1, 4.25),
        Number(2, 3, 1.0), // before the cell above: sorted into place
        Rec(0x027E, Cat({CellHead(3, 0), U32(0x3FF00000)})),
        MulRk(4, 2, {0x00000C03, (12345u << 2) | 3}, 3),
        Rec(0x00BE, Cat({U16(6), U16(0), U16(15), U16(15), U16(1)})),
        Rec(0x00BE, Cat({U16(7), U16(0), U16(15)})), // 7 bytes: nothing
        Rec(0x0204, Cat({CellHead(8, 0), U16(3), Bytes{0, 'x', 'y', 'z'}})),
        Rec(0x00FD, Cat({CellHead(9, 0), U32(1)})),
        Rec(0x0205, Cat({CellHead(10, 0), Bytes{1, 0}})),
        Rec(0x0205, Cat({CellHead(10, 1), Bytes{0x2A, 1}})),
        Rec(0x0201, CellHead(11, 0)),
    }};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    xls_file* wb = book.wb;
    // Column comes first here, the reverse of the records above: {3, 2, "num 1"} is the cell
    // written by Number(2, 3, 1.0).
    struct Want {
        uint32_t col, row;
        const char* text;
    } wants[] = {
        {1, 5, "num 4.25"},   {3, 2, "num 1"},      {0, 3, "num 1"},   {2, 4, "num 7.68"},
        {3, 4, "num 123.45"}, {0, 6, "empty"},      {1, 6, "empty"},   {0, 7, "none"},
        {0, 8, "str xyz"},    {0, 9, "str second"}, {0, 10, "bool 1"}, {1, 10, "err 42"},
        {0, 11, "empty"},
    };
    for (const Want& w : wants)
        EXPECT_EQ(CellText(wb, 0, w.col, w.row), w.text) << w.col << "," << w.row;
    // The store walks them sorted by row, then column.
    gdw_cell_cache_t* cache = &wb->sheets[0]->cells;
    uint32_t lastRow = 0, lastCol = 0;
    for (uint32_t i = 0; i < gdw_cell_cache_count(cache); ++i) {
        ResultCode rc = 0;
        auto_cell_t cell(gdw_cell_cache_access(cache, i, &rc));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->row > lastRow || (cell->row == lastRow && cell->col >= lastCol));
        lastRow = cell->row;
        lastCol = cell->col;
    }
}

// Cells met out of row-then-column order among thousands in order land at their places in a
// paging store (its pages and table blocks filled and crossed by appends), single cells and
// MULRK / MULBLANK runs alike; a cell met again takes the later record's value.
TEST(XlsOpen, CellsOutOfOrderAmongManyInOrderLandAtTheirPlaces) {
    // The active configuration is shared by the whole process, so it is set for this test and
    // taken back at the end.
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
    config->cell_paging = 1;
    gdw_config_set_active_configuration(config);
    enum Kind { kNumber, kMulRk, kMulBlank };
    struct Late {
        // Four records make a row, so after 2600 of them rows 0 to 649 are complete. The values
        // must not decrease, because the loop below goes through the list once.
        uint32_t after; // records in order before it
        Kind kind;
        uint32_t row, col; // a run's first column
        uint32_t count;    // cells of a run
    };
    // In order: a NUMBER at columns 0, 2, 4 and 6 of rows 0 to 1199, worth row * 10 + column.
    const Late lates[] = {
        {0, kNumber, 0, 9, 1},        // before the first cell, which then sorts before it
        {700, kNumber, 2, 5, 1},      // far back, between two cells of a row
        {700, kNumber, 2, 0, 1},      // the same row again: replaces the cell read there
        {1000, kMulRk, 10, 1, 3},     // far back, a run over a cell read there
        {2600, kNumber, 649, 7, 1},   // the row just finished, past its end: in order
        {2601, kNumber, 0, 2, 1},     // the very first row, replacing
        {3000, kMulRk, 749, 7, 5},    // past the end of the row just finished, in order: the
                                      // sheet's last column
        {3001, kMulBlank, 750, 1, 2}, // in order, its last cell then read again as a number
        {3500, kMulBlank, 5, 0, 2},   // far back, a blank run over a number
        {4000, kNumber, 1100, 4, 1},  // a row ahead: the rows before it then come out of order
        {4100, kMulRk, 1025, 0, 8},   // a run among those, four of its cells then read again
        {4799, kNumber, 1199, 6, 1},  // the last cell, read before its own record: the later wins
    };
    // Keyed by row and then column, the map sorts as the store should, and assigning to a key
    // again gives the later record's value, which is the rule under test.
    std::map<std::pair<uint32_t, uint32_t>, std::string> want;
    auto num = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "num %g", v);
        return std::string(text);
    };
    std::vector<Bytes> cells;
    size_t late = 0;
    for (uint32_t i = 0; i < 4800; ++i) {
        // A loop rather than a single test, because two entries share the value 700.
        for (; late < std::size(lates) && lates[late].after == i; ++late) {
            const Late& l = lates[late];
            if (l.kind == kNumber) {
                // Values end in .5, so they cannot be mistaken for the whole numbers of the cells
                // in order.
                const double v = 0.5 + double(late);
                cells.push_back(Number(l.row, l.col, v));
                want[{l.row, l.col}] = num(v);
                continue;
            }
            Bytes d = Cat({U16(l.row), U16(l.col)});
            for (uint32_t k = 0; k < l.count; ++k) {
                d = Cat({d, U16(15)});
                const uint32_t v = 1000 * uint32_t(late) + k;
                // The low bits 2 mark an integer that is not divided by 100. Entry 3 thus writes
                // 3000, 3001 and 3002 to columns 1 to 3 of row 10, replacing the 102 read in
                // column 2.
                if (l.kind == kMulRk)
                    d = Cat({d, U32(v << 2 | 2)});
                want[{l.row, l.col + k}] = l.kind == kMulRk ? num(v) : "empty";
            }
            cells.push_back(
                Rec(l.kind == kMulRk ? 0x00BD : 0x00BE, Cat({d, U16(l.col + l.count - 1)})));
        }
        const uint32_t row = i / 4, col = 2 * (i % 4);
        cells.push_back(Number(row, col, row * 10.0 + col));
        // This comes after the late cells with the same i, so the record in order wins: cell 1199,
        // 6 is given 11.5 first and ends as 11996.
        want[{row, col}] = num(row * 10.0 + col);
    }
    // Proves that the whole list was used; an entry out of order would have stopped the loop above
    // at it.
    ASSERT_EQ(late, std::size(lates));
    BookLayout layout;
    layout.cells = {cells};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    gdw_cell_cache_t* cache = &book.wb->sheets[0]->cells;
    // Confirms that the paging store is in use; otherwise the test could pass without crossing a
    // page.
    ASSERT_NE(cache->master, nullptr);
    // Equal counts show that a cell read twice was replaced and did not become a second entry.
    ASSERT_EQ(gdw_cell_cache_count(cache), want.size());
    auto it = want.begin();
    for (uint32_t i = 0; i < gdw_cell_cache_count(cache); ++i, ++it) {
        uint32_t col = 0, row = 0;
        ASSERT_TRUE(gdw_cell_cache_key_at(cache, i, &col, &row));
        ASSERT_EQ(std::make_pair(row, col), it->first) << i;
        EXPECT_EQ(CellText(book.wb, 0, col, row), it->second) << row << "," << col;
    }
    xls_orange used{};
    ASSERT_EQ(xls_sheet_dimensions(book.wb->sheets[0], &used), 0u);
    EXPECT_EQ(used.last_row, 1199u);
    // Column 11 comes from the run of five that starts at column 7 of row 749.
    EXPECT_EQ(used.last_col, 11u);
    // The configuration is taken out of use before it is released, so that no later test reaches
    // it through the active pointer.
    gdw_config_set_active_configuration(nullptr);
    gdw_config_release_configuration(&config);
}

TEST(XlsOpen, WorksheetSettingsChartsViewsAndPanes) {
    BookLayout layout;
    layout.cells = {{
        Rec(0x007D, Cat({U16(250), U16(256), U16(3000), U16(15), U16(1), U16(0)})),
        Rec(0x0012, U16(1)),
        Rec(0x0225, Cat({U16(0), U16(300)})),
        Rec(0x0055, U16(10)),
        Number(2, 0, 1.0),
    }};
    layout.tail = {{Rec(0x0041, Cat({U16(2), U16(3), U16(3), U16(2), Bytes{0, 0}})),
                    Selection(0, 1, 1), Rec(0x001C, Bytes(12, 0)), Rec(0x00EC, Bytes(8, 0)),
                    // An embedded chart and a custom view: their records are their own.
                    Bof(0x0020), Number(0, 0, 99.0), Eof(), Rec(0x01AA, Bytes(8, 0)),
                    Number(1, 0, 77.0), Rec(0x01AB, {})}};
    // WINDOW2 with the frozen flag comes before PANE.
    Bytes stream = Stream(layout);
    BookLayout frozen = layout;
    // The layout's own WINDOW2 is left out and one with the flag 0x0008 put at the head of the
    // tail, so PANE is read with the frozen flag already known.
    frozen.window2 = false;
    frozen.tail[0].insert(frozen.tail[0].begin(), Window2(0x06B6 | 0x0008, 3, 2));
    Book book(frozen);
    ASSERT_EQ(book.rc, 0u);
    const xls_sheet_book_t* sb = book.wb->sheets[0]->book;
    // The record runs from column 250 to 256, one past the last column; it is accepted, and the
    // settings reach up to 255.
    for (uint32_t col = 250; col <= 255; ++col) {
        EXPECT_TRUE(sb->columns[col].present) << col;
        EXPECT_EQ(sb->columns[col].width, 3000);
    }
    EXPECT_FALSE(sb->columns[249].present);
    EXPECT_EQ(sb->protect, 1u);
    EXPECT_EQ(sb->default_row_height, 300);
    // The record gives 10 characters, and widths are kept in 1/256 of a character: 10 * 256 =
    // 2560.
    EXPECT_EQ(sb->default_col_width, 2560);
    EXPECT_EQ(sb->chart_info.count, 1u);
    // The values 99 and 77 belong to the embedded chart and the custom view. Rows 0 and 1 of the
    // sheet must stay without cells, while row 2 has its own.
    EXPECT_EQ(CellText(book.wb, 0, 0, 0), "none");
    EXPECT_EQ(CellText(book.wb, 0, 0, 1), "none");
    EXPECT_EQ(CellText(book.wb, 0, 0, 2), "num 1");
    EXPECT_EQ(sb->frozen_col, 2);
    EXPECT_EQ(sb->frozen_row, 3);
    EXPECT_EQ(sb->pane.top_row, 3);
    EXPECT_EQ(sb->selections[0].count, 1);
    EXPECT_NE(sb->note_pos, 0u);
    EXPECT_EQ(sb->drawing_count, 1u);
    // Without the frozen flag, no frozen area.
    Book plain(layout);
    ASSERT_EQ(plain.rc, 0u);
    // The same PANE is read in both workbooks; without the flag it only splits the window, and -1
    // says that no column is frozen.
    EXPECT_EQ(plain.wb->sheets[0]->book->frozen_col, -1);
}

// ---- Stream positions ----

TEST(XlsOpen, ShiftMovesPositionsAndTheBoundsheetField) {
    BookLayout layout;
    layout.sheets = {"One", "Two"};
    // A name without tokens is kept raw, and so has a record position for the shift to maintain.
    layout.after = {Name(0, "raw", {})};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    xls_file* wb = book.wb;
    xls_sheet_book_t* first = wb->sheets[0]->book;
    xls_sheet_book_t* second = wb->sheets[1]->book;
    const uint32_t firstBof = first->bof_pos, secondBof = second->bof_pos;
    const uint32_t window1 = wb->book->window1_pos, raw = wb->names[0].record_pos;
    // A ten-byte record put in before the first sheet's EOF: the second sheet moves.
    io_diff* overlay = gdw_io_stack_overlay(wb->book->io);
    ASSERT_NE(overlay, nullptr);
    const Bytes pad = Rec(0x0800, Bytes(6, 0)), empty = Rec(0x0800, {});
    ResultCode error = 0;
    // Changing the stream takes two steps: the insertion moves only bytes, and xls_shift_offsets
    // then has to bring the kept positions and the offset fields in the BOUNDSHEETs up to date.
    ASSERT_EQ(iod_insert(overlay, pad.data(), 10, secondBof - 4, &error), 10u);
    ASSERT_EQ(xls_shift_offsets(wb, secondBof - 4, 10), 0u);
    EXPECT_EQ(first->bof_pos, firstBof);
    // Positions at or behind the insertion point move. The second BOF lay 4 bytes behind it and
    // moves by 10; the first BOF, WINDOW1 and the name lie before it and stay.
    EXPECT_EQ(second->bof_pos, secondBof + 10);
    EXPECT_EQ(wb->book->window1_pos, window1);
    EXPECT_EQ(wb->names[0].record_pos, raw);
    for (const xls_sheet_book_t* sb : {first, second}) {
        uint32_t field = 0;
        // The field is read from the stream itself, since a position that is right only in memory
        // would still leave the file pointing to the wrong place.
        ASSERT_EQ(io_read_le32(wb->book->io, sb->boundsheet_pos + 4, &field), 0u);
        EXPECT_EQ(field, sb->bof_pos);
        uint16_t type = 0;
        ASSERT_EQ(io_read_le16(wb->book->io, sb->bof_pos, &type), 0u);
        EXPECT_EQ(type, 0x0809);
    }
    EXPECT_EQ(StreamProblem(wb), "");
    // A record put in right after the globals' BOF moves every position.
    ASSERT_EQ(iod_insert(overlay, empty.data(), 4, 20, &error), 4u);
    // The globals' BOF ends at 20, so here the BOUNDSHEET records move as well as the sheets they
    // point to: the fields must be written at their new places.
    ASSERT_EQ(xls_shift_offsets(wb, 20, 4), 0u);
    EXPECT_EQ(wb->book->window1_pos, window1 + 4);
    EXPECT_EQ(wb->names[0].record_pos, raw + 4);
    EXPECT_EQ(first->bof_pos, firstBof + 4);
    EXPECT_EQ(StreamProblem(wb), "");
}

// A workbook saved with two windows has its WINDOW1 records after the SST; when the SST grows,
// the first WINDOW1 is where the kept position moves to, and the re-scan agrees.
TEST(XlsOpen, WindowAfterTheSstMovesWhenTheSstGrows) {
    BookLayout layout;
    layout.window1 = false;
    const Bytes sst = Rec(0x00FC, Cat({U32(2), U32(2), Str("alpha", false), Str("beta", false)}));
    layout.after = {sst, Window1(), Window1()};
    Book book(layout);
    ASSERT_EQ(book.rc, 0u);
    xls_file* wb = book.wb;
    const uint32_t sstPos = wb->book->sst.position;
    ASSERT_NE(sstPos, 0u);
    const uint32_t window1 = wb->book->window1_pos;
    // Of the two WINDOW1 records the first one is kept, directly behind the SST.
    EXPECT_EQ(window1, sstPos + uint32_t(sst.size()));
    EXPECT_EQ(StreamProblem(wb), "");
    // 22 bytes (a record of 18) put in between the SST and the windows, as a rewritten SST
    // that grew would leave them.
    io_diff* overlay = gdw_io_stack_overlay(wb->book->io);
    ASSERT_NE(overlay, nullptr);
    const Bytes grown = Rec(0x0800, Bytes(18, 0));
    ResultCode error = 0;
    ASSERT_EQ(iod_insert(overlay, grown.data(), 22, window1, &error), 22u);
    // The insertion point is exactly the WINDOW1 position. A position equal to it moves, so the
    // window goes 22 bytes on, while the SST before it keeps its place.
    ASSERT_EQ(xls_shift_offsets(wb, window1, 22), 0u);
    EXPECT_EQ(wb->book->sst.position, sstPos);
    EXPECT_EQ(wb->book->window1_pos, window1 + 22);
    EXPECT_EQ(StreamProblem(wb), "");
}

// ---- Memory ----

TEST(XlsOpen, EveryFailedAllocationGivesACodeAndLeaksNothing) {
    BookLayout layout;
    layout.sheets = {"One", "Two"};
    layout.before = {Font("Arial"), Rec(0x041E, Cat({U16(164), Str("0.0", false)}))};
    layout.after = {Name(0, "n", TokInt(1)), ExternSheet({{0, 0, 1}})};
    layout.cells = {{Number(0, 0, 1.0), Formula(1, 0, ResultNumber(0), TokInt(3))}};
    const Bytes file = Workbook(Stream(layout));
    bool opened = false;
    // Each round makes a later allocation fail, until an open gets through without meeting the
    // failure. That visits the error paths one after another without the test having to know how
    // many allocations there are.
    for (int failAt = 1; failAt < 400 && !opened; ++failAt) {
        CountingMem mem;
        MemStore store(file);
        mem.failAt = failAt;
        mem.available = 64u << 20;
        xls_pool pool{};
        pool.mem = mem.mem;
        pool.io = store.io;
        xls_file* wb = nullptr;
        ResultCode rc =
            xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr);
        if (rc == 0) {
            opened = true;
            xls_close(wb);
        } else {
            // A failed open must leave the handle null, so the caller has nothing to close and the
            // open itself must have released what it took.
            EXPECT_EQ(wb, nullptr);
            EXPECT_NE(rc, 0u);
        }
        EXPECT_EQ(mem.live, 0) << failAt;
    }
    // The loop is capped at 399 rounds. If opening comes to need more allocations than that, the
    // test fails here and the cap has to be raised.
    EXPECT_TRUE(opened);
}

TEST(XlsOpen, PagesCellsThroughTheHandlesSwapFile) {
    gdw_file_configuration* config = nullptr;
    ASSERT_EQ(gdw_config_get_new_configuration(&config), 0u);
    config->cell_paging = 1;
    gdw_config_set_active_configuration(config);
    // The swap store is declared outside the block so that it outlives the workbook that pages
    // into it.
    MemStore swap;
    {
        BookLayout layout;
        std::vector<Bytes> cells;
        for (uint32_t row = 0; row < 300; ++row)
            cells.push_back(Number(row, 0, row));
        layout.cells = {cells};
        CountingMem mem;
        mem.available = 64u << 20;
        MemStore store(Workbook(Stream(layout)));
        xls_pool pool{};
        pool.mem = mem.mem;
        pool.io = store.io;
        // The caller supplies the swap file through the pool, and the cell store uses it instead
        // of creating one.
        pool.swap_io = &swap.io;
        xls_file* wb = nullptr;
        ASSERT_EQ(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
                  0u);
        ASSERT_NE(wb->cells, nullptr);
        EXPECT_NE(wb->cells->master, nullptr);
        EXPECT_NE(wb->cells->swap, nullptr);
        // No file of its own: the handle's is the one.
        EXPECT_EQ(wb->cells->swap_file, nullptr);
        // Everything paged out and read back.
        for (int i = 0; i < 100 && gdw_cell_cache_master_page_out_one(wb->cells->master) == 0;
             ++i) {
        }
        // Shows that pages really were written, so the two values below have to come back through
        // the swap file.
        EXPECT_GT(swap.bytes.size(), 0u);
        EXPECT_EQ(CellText(wb, 0, 0, 299), "num 299");
        EXPECT_EQ(CellText(wb, 0, 0, 7), "num 7");
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
    }
    gdw_config_set_active_configuration(nullptr);
    gdw_config_release_configuration(&config);
}

} // namespace

namespace {

TEST(XlsOpen, WithoutADocumentMakesANewWorkbookOfTheFormat) {
    CountingMem mem;
    mem.available = 64u << 20;
    // pool.io stays null, which is what makes xls_open build a new workbook instead of reading
    // one; the format argument then decides the form.
    xls_pool pool{};
    pool.mem = mem.mem;
    {
        xls_file* wb = nullptr;
        ASSERT_EQ(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr),
                  0u);
        EXPECT_EQ(wb->form, XLS_FORM_BIFF);
        ASSERT_EQ(wb->sheet_info.count, 3u);
        // The sixth character of the third sheet's name, "Sheet3".
        EXPECT_EQ(wb->sheets[2]->name[5], '3');
        EXPECT_NE(wb->book->window1_pos, 0u);
        EXPECT_TRUE(wb->sheets[0]->book->has_window2);
        EXPECT_EQ(StreamProblem(wb), "");
        xls_close(wb);
    }
    {
        xls_file* wb = nullptr;
        ASSERT_EQ(xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_PACKAGE, nullptr),
                  0u);
        EXPECT_EQ(wb->form, XLS_FORM_PACKAGE);
        xls_close(wb);
    }
    // Both workbooks were made from the same pool, so a leak in either form shows here.
    EXPECT_EQ(mem.live, 0);
}

} // namespace

} // namespace test_xls_open
