// Plain-text documents: the binary document written from a text file, and the text written back
// at every save in the file's own encoding and line ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "testsupport/faulty-io.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/layout/text-liason.h"
#include "wordproc/layout/word-file-creator.h"
#include "wordproc/model/model-interfaces.h"

namespace test_plain_text {

namespace {

using testsupport::ScopedDir;

// Binary mode keeps CR LF as it is. A file that cannot be opened reads as an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// Little-endian read. Each char passes through uint8_t first, since a signed char above 0x7F would
// otherwise spread its sign into the upper bytes. The caller makes sure that four bytes exist at
// `at`.
uint32_t U32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) {
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600. A high surrogate at the very end has no partner and is passed
        // on as it is.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        char bytes[4];
        // EncodeUTF8Char returns the number of bytes it filled, which is the count appended.
        out.append(bytes, VString::EncodeUTF8Char(cp, bytes));
    }
    return out;
}
// Writes code units, so a surrogate pair needs no special care. No mark is added here; Encode does
// that.
std::string Utf16(const std::u16string& text, bool big) {
    std::string out;
    for (char16_t u : text) {
        out += char(big ? u >> 8 : u & 0xFF);
        out += char(big ? u & 0xFF : u >> 8);
    }
    return out;
}
std::string Latin(const std::u16string& text) {
    std::string out;
    for (char16_t u : text)
        out += char(VString::ConvertCharUnicodeToWin(u, VString::kEncodeWindows1252));
    return out;
}

// ---- The binary document written from text ----

/// The streams of a document DWordFileCreator wrote, and what its FIB and pages say.
struct Created {
    // Checked by tests before anything else: after a failed creation the strings below stay empty
    // and the accessors would read past them.
    ResultCode rc = 0;
    std::vector<std::string> names;
    std::string main;
    std::string table;

    // The FIB's offset and length pairs start at byte 154, 8 bytes each, with the offset first.
    // Pair 33 therefore has its offset at 418 and its length at 422.
    uint32_t Pair(unsigned i, bool length) const {
        return U32(main, 154 + 8 * i + (length ? 4 : 0));
    }
    // Counted in characters and including the final paragraph mark, so it is 1 even for an empty
    // document.
    uint32_t MainLength() const { return U32(main, 76); }
    // Reads the text as 2-byte units from byte 2,048 of the main stream, where the creator places
    // it.
    std::u16string Text() const {
        std::u16string text;
        for (uint32_t i = 0; i < MainLength(); ++i)
            text += char16_t(U16(main, 2048 + 2 * i));
        return text;
    }
    /// The paragraph runs' bounds, page by page, and each page's run count.
    std::vector<uint32_t> ParagraphOffsets(std::vector<unsigned>* runsPerPage) const {
        const uint32_t fc = Pair(13, false);
        // A table for n pages holds n + 1 bounds and n page numbers of 4 bytes each, 8n + 4 bytes
        // in all; 12 bytes mean one page.
        const uint32_t pages = (Pair(13, true) - 4) / 8;
        std::vector<uint32_t> offsets;
        for (uint32_t p = 0; p < pages; ++p) {
            // The page numbers follow the bounds and count 512-byte pages of the main stream.
            const size_t at = size_t(U32(table, fc + 4 * (pages + 1) + 4 * p)) * 512;
            // The last byte of a page is its run count.
            const unsigned runs = uint8_t(main[at + 511]);
            runsPerPage->push_back(runs);
            // A page with n runs has n + 1 bounds, and its first repeats the last of the page
            // before. Later pages therefore start at 1, so that no bound is listed twice.
            for (unsigned r = offsets.empty() ? 0 : 1; r <= runs; ++r)
                offsets.push_back(U32(main, at + 4 * r));
        }
        return offsets;
    }
};

// A stream that does not open gives an empty string rather than a failure here, so callers check
// the size of what they got.
std::string ReadStream(DHandleStruct* storage, const char* name) {
    DHandleStruct* stream = nullptr;
    if (OleOpenStreamByName(storage, name, &stream) != 0)
        return {};
    std::string data(OleGetStreamSize(stream), '\0');
    unsigned long read = 0;
    EXPECT_EQ(OleReadStream(stream, data.size(), data.data(), &read), 0u);
    EXPECT_EQ(OleCloseStream(stream), 0u);
    return data;
}

// Writes `source` to a file, has it turned into a document and reads the result back through the
// OLE calls. A null `source` means that no text file is passed at all, which is not the same as an
// empty one.
Created Create(const ScopedDir& dir, const std::string* source, pgw_file_format_type format,
               VString::EncodeType encoding = VString::kEncodeWindows1252) {
    Created out;
    const std::string in = dir / "in.txt";
    const std::string doc = dir / "out.doc";
    VFile text;
    if (source) {
        Write(in, *source);
        EXPECT_EQ(text.Init(in.c_str()), 0u);
        EXPECT_EQ(text.Open(VFile::kRead), 0u);
    }
    VFile target;
    EXPECT_EQ(target.Init(doc.c_str()), 0u);
    DWordFileCreator creator;
    // The target is initialised but not opened; creating the file is the creator's part.
    out.rc = creator.CreateFile(&target, source ? &text : nullptr, format, encoding);
    if (out.rc != 0)
        return out;
    DHandleStruct* storage = nullptr;
    EXPECT_EQ(OleOpenDocFile(&target, 0, &storage), 0u);
    if (!storage)
        return out;
    _oledir entry{};
    // The element index runs until the call reports an error. Copying the wide name unit by unit
    // is enough for the ASCII stream names expected here.
    for (unsigned long i = 0; OleGetElement(storage, i, &entry) == 0; ++i)
        out.names.push_back(std::string(entry.wideName, entry.wideName + entry.wideLength));
    out.main = ReadStream(storage, "WordDocument");
    out.table = ReadStream(storage, "1Table");
    EXPECT_EQ(OleCloseStorage(storage), 0u);
    return out;
}

TEST(WordFileCreator, WritesTheFixedStructuresOfADocument) {
    ScopedDir dir;
    // Becomes four characters, a, CR, b and the final CR. That gives the 4 at FIB offset 76 and
    // the 2048 + 4 * 2 = 2056 at offset 28.
    const std::string text = "a\r\nb";
    const Created c = Create(dir, &text, kPgwFormatTextNarrow);
    ASSERT_EQ(c.rc, 0u);
    std::vector<std::string> names = c.names;
    // Sorted because the order of the elements in the storage is not part of what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1Table", "WordDocument"}));
    // Fatal on purpose: U16 and U32 do not check bounds, and the reads below would run off a short
    // stream.
    ASSERT_GE(c.main.size(), 4096u);
    ASSERT_GE(c.table.size(), 4096u);

    struct Field {
        unsigned offset, size;
        uint32_t value;
    };
    for (const Field& f : std::vector<Field>{
             {0, 2, 0xA5EC},    {2, 2, 193},       {4, 2, 71},        {6, 2, 1033},
             {10, 2, 0x1200},   {12, 2, 191},      {19, 1, 0x10},     {24, 4, 1536},
             {28, 4, 2056},     {32, 2, 14},       {34, 2, 0x4430},   {38, 2, 0xD98E},
             {60, 2, 1033},     {62, 2, 22},       {68, 4, 111596},   {76, 4, 4},
             {108, 4, 0xFFFFF}, {120, 4, 0xFFFFF}, {132, 4, 0xFFFFF}, {152, 2, 93}}) {
        const uint32_t got = f.size == 1   ? uint8_t(c.main[f.offset])
                             : f.size == 2 ? U16(c.main, f.offset)
                                           : U32(c.main, f.offset);
        EXPECT_EQ(got, f.value) << "FIB offset " << f.offset;
    }
    EXPECT_EQ(c.Text(), (std::u16string{u'a', 13, u'b', 13}));

    struct PairLength {
        unsigned pair;
        uint32_t length;
    };
    // The lengths follow from the content: pairs 12 and 13 describe one page each (4 + 8 bytes),
    // and pair 33 is a 5-byte header with a one-piece table of 4 + 12 bytes.
    for (const PairLength& p : std::vector<PairLength>{
             {0, 932}, {1, 932}, {6, 20}, {12, 12}, {13, 12}, {31, 500}, {33, 21}, {86, 12}})
        EXPECT_EQ(c.Pair(p.pair, true), p.length) << "pair " << p.pair;
    // Both pairs point at the same bytes of the table stream.
    EXPECT_EQ(c.Pair(0, false), c.Pair(1, false));
    EXPECT_GT(c.Pair(15, true), 0u);

    // The piece table: one 16-bit piece at 2,048 over the whole main text.
    const std::string clx = c.table.substr(c.Pair(33, false), 21);
    // Block type 2, length 16, CPs 0 and 4, then the descriptor, whose fc bytes 00 08 00 00 are
    // 2,048 with no 8-bit flag. The explicit length of 21 is needed because the literal contains
    // zero bytes.
    EXPECT_EQ(clx, std::string("\x02\x10\0\0\0\0\0\0\0\x04\0\0\0\x40\0\0\x08\0\0\0\0", 21));
    const std::string sed = c.table.substr(c.Pair(6, false), 20);
    EXPECT_EQ(sed, std::string("\0\0\0\0\x04\0\0\0\0\0\xFF\xFF\xFF\xFF\0\0\xFF\xFF\xFF\xFF", 20));
    // The character page: its one run over the text and the 30-byte tail's first byte.
    const size_t chpx = size_t(U32(c.table, c.Pair(12, false) + 8)) * 512;
    EXPECT_EQ(U32(c.main, chpx), 1536u);
    EXPECT_EQ(U32(c.main, chpx + 4), 2056u);
    // The offset inside a page is stored halved: 241 * 2 = 482, the position read on the next
    // line.
    EXPECT_EQ(uint8_t(c.main[chpx + 8]), 241u);
    EXPECT_EQ(uint8_t(c.main[chpx + 482]), 0x1Cu);
    EXPECT_EQ(uint8_t(c.main[chpx + 511]), 1u);
    const std::string dop = c.table.substr(c.Pair(31, false), 500);
    EXPECT_EQ(uint8_t(dop[0]), 0x22u);
    EXPECT_EQ(U16(dop, 10), 720u);
    EXPECT_EQ(U16(dop, 82), 0x0321u);
    EXPECT_EQ(U16(dop, 494), 2u);
}

TEST(WordFileCreator, ParagraphsAndCharactersFromEachKindOfSource) {
    // Twenty-four line ends make 25 paragraphs, because the text after the last one, though empty,
    // still gets the final mark. One more line end makes the 26 that no longer fit on a page.
    const std::string lines24 = [] {
        std::string s;
        for (int i = 0; i < 24; ++i)
            s += "x\n";
        return s;
    }();
    const std::string lines25 = lines24 + "\n";
    std::u16string marks24;
    for (int i = 0; i < 24; ++i)
        marks24 += u"x\r";
    // A 3-byte character whose first byte is the block's last.
    const std::string straddle = "\xEF\xBB\xBF" + std::string(10240 - 4, 'x') + "\xE2\x82\xAC";
    struct Case {
        const char* name;
        std::string source;
        pgw_file_format_type format;
        VString::EncodeType encoding;
        std::u16string text; // without the final mark
        // Byte bounds of the paragraph runs. Left empty where a case checks only the first and
        // last bound.
        std::vector<uint32_t> offsets;
        std::vector<unsigned> runsPerPage;
    };
    // Each bound after the first lies just past a paragraph mark. For "a\r\nb" the marks are
    // characters 2 and 4, so the bounds are 2048 + 2 * 2 = 2052 and 2048 + 2 * 4 = 2056. A source
    // that ends in a line end, like "a\nb\rc\r\n", finishes with a run of 2 bytes for the empty
    // last paragraph, 2060 to 2062.
    const std::vector<Case> cases = {
        {"empty", "", kPgwFormatTextNarrow, VString::kEncodeWindows1252, u"", {1536, 2050}, {1}},
        {"CR LF",
         "a\r\nb",
         kPgwFormatTextNarrow,
         VString::kEncodeWindows1252,
         u"a\rb",
         {1536, 2052, 2056},
         {2}},
        {"LF, CR, CR LF each end one",
         "a\nb\rc\r\n",
         kPgwFormatTextNarrow,
         VString::kEncodeWindows1252,
         u"a\rb\rc\r",
         {1536, 2052, 2056, 2060, 2062},
         {4}},
        {"Windows-1252",
         "caf\xE9",
         kPgwFormatTextNarrow,
         VString::kEncodeWindows1252,
         u"caf\u00E9",
         {1536, 2058},
         {1}},
        {"UTF-8 as the narrow encoding keeps its first bytes",
         "\xEF\xBB\xBF"
         "a",
         kPgwFormatTextNarrow,
         VString::kEncodeUTF8,
         u"\uFEFFa",
         {1536, 2054},
         {1}},
        {"UTF-8 mark skipped",
         "\xEF\xBB\xBFz\xF0\x9F\x98\x80",
         kPgwFormatTextUtf8,
         VString::kEncodeWindows1252,
         u"z\U0001F600",
         {1536, 2056},
         {1}},
        {"UTF-8 without its mark keeps its first character",
         "abc",
         kPgwFormatTextUtf8,
         VString::kEncodeWindows1252,
         u"abc",
         {1536, 2056},
         {1}},
        {"UTF-16LE with mark",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0",
                     8),
         kPgwFormatTextUtf16LE,
         VString::kEncodeWindows1252,
         u"a\r",
         {1536, 2052, 2054},
         {2}},
        {"UTF-16BE without mark keeps its first character",
         std::string("\0h\0i", 4),
         kPgwFormatTextUtf16BE,
         VString::kEncodeWindows1252,
         u"hi",
         {1536, 2054},
         {1}},
        {"UTF-16 odd last byte dropped",
         std::string("\xFF\xFEh\0i", 5),
         kPgwFormatTextUtf16LE,
         VString::kEncodeWindows1252,
         u"h",
         {1536, 2052},
         {1}},
        {"25 paragraphs fill one page",
         lines24,
         kPgwFormatTextNarrow,
         VString::kEncodeWindows1252,
         marks24,
         {},
         {25}},
        {"26 paragraphs take two pages",
         lines25,
         kPgwFormatTextNarrow,
         VString::kEncodeWindows1252,
         marks24 + u"\r",
         {},
         {25, 1}},
        {"3-byte character across the block boundary",
         straddle,
         kPgwFormatTextUtf8,
         VString::kEncodeWindows1252,
         std::u16string(10236, 'x') + u"\u20AC",
         {},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDir dir;
        const Created made = Create(dir, &c.source, c.format, c.encoding);
        ASSERT_EQ(made.rc, 0u);
        std::u16string text = made.Text();
        // Must be fatal, since back() and pop_back() on an empty string are undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), u'\r');
        text.pop_back();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(made.MainLength(), text.size() + 1);
        // 2,050 is the start of the text plus the 2 bytes of the final mark, which pop_back has
        // just taken out of `text`.
        EXPECT_EQ(U32(made.main, 28), 2050 + 2 * text.size());
        std::vector<unsigned> runs;
        const std::vector<uint32_t> offsets = made.ParagraphOffsets(&runs);
        EXPECT_EQ(runs, c.runsPerPage);
        if (!c.offsets.empty()) {
            EXPECT_EQ(offsets, c.offsets);
        }
        EXPECT_EQ(offsets.front(), 1536u);
        // The last run ends where the text ends, also when the runs are spread over two pages.
        EXPECT_EQ(offsets.back(), 2050 + 2 * text.size());
    }
}

TEST(WordFileCreator, NoSourceGivesOneEmptyParagraphAndAFailureLeavesNoFile) {
    ScopedDir dir;
    // Without a source only the final mark is written: length 1, ending at byte 2,050.
    const Created empty = Create(dir, nullptr, kPgwFormatTextNarrow);
    ASSERT_EQ(empty.rc, 0u);
    EXPECT_EQ(empty.MainLength(), 1u);
    EXPECT_EQ(U32(empty.main, 28), 2050u);

    // A target in a folder that does not exist.
    VFile target;
    ASSERT_EQ(target.Init((dir / "missing/out.doc").c_str()), 0u);
    DWordFileCreator creator;
    EXPECT_NE(
        creator.CreateFile(&target, nullptr, kPgwFormatTextNarrow, VString::kEncodeWindows1252),
        0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing/out.doc"));
}

// Runs the same creation again and again with a different call failing each time, and looks for a
// half-written target after every failure.
TEST(WordFileCreator, EachFailingCallLeavesNoTarget) {
    ScopedDir dir;
    const std::string in = dir / "in.txt";
    Write(in, "one\r\ntwo\r\n");
    const std::string doc = dir / "out.doc";
    const int tried = testsupport::FailEachCall(
        [&] { std::filesystem::remove(doc); },
        [&]() -> ResultCode {
            // Both files are locals of the action, so they are destroyed before the check looks at
            // the folder.
            VFile text;
            OSTX_TRY(text.Init(in.c_str()));
            OSTX_TRY(text.Open(VFile::kRead));
            VFile target;
            OSTX_TRY(target.Init(doc.c_str()));
            DWordFileCreator creator;
            return creator.CreateFile(&target, &text, kPgwFormatTextNarrow,
                                      VString::kEncodeWindows1252);
        },
        [&](int call, ResultCode rc) {
            // A run may succeed although one of its calls failed; only a reported error has to
            // leave no file.
            if (rc != 0) {
                EXPECT_FALSE(std::filesystem::exists(doc)) << "call " << call;
            }
        });
    // Without this the test would also pass if no call had been made to fail.
    EXPECT_GT(tried, 10);
}

TEST(NarrowEncoding, ValidUtf8IsUtf8AndAnythingElseTheFallback) {
    struct Case {
        std::string bytes;
        VString::EncodeType want;
    };
    // Plain ASCII counts as UTF-8, as every ASCII file is valid UTF-8. In the last case 10,239
    // letters leave room for only the first byte of the euro sign in a 10,240-byte block, so the
    // check must carry its state into the next block.
    const std::vector<Case> cases = {
        {"plain ASCII", VString::kEncodeUTF8},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", VString::kEncodeUTF8},
        {"caf\xE9", VString::kEncodeWindows1252},
        {"\xC0\xAF", VString::kEncodeWindows1252},     // overlong
        {"\xED\xA0\x80", VString::kEncodeWindows1252}, // an encoded surrogate
        {"ok \xE2\x82", VString::kEncodeWindows1252},  // cut at the end of the file
        {std::string(10239, 'a') + "\xE2\x82\xAC", VString::kEncodeUTF8}, // across blocks
    };
    ScopedDir dir;
    for (const Case& c : cases) {
        Write(dir / "t.txt", c.bytes);
        VFile file;
        ASSERT_EQ(file.Init((dir / "t.txt").c_str()), 0u);
        // Starts as a value no case expects, so a call that leaves it unset fails.
        VString::EncodeType got = VString::kEncodeNone;
        ASSERT_EQ(NarrowEncodingOf(&file, VString::kEncodeWindows1252, &got), 0u);
        EXPECT_EQ(got, c.want) << c.bytes.substr(0, 16);
        // The function gets a closed file and has to hand it back closed, ready for the caller to
        // open.
        EXPECT_EQ(file.GetOpenMode(), VFile::kClosed);
    }
}

// ---- Plain-text documents opened, edited and saved through the engine ----

class PlainTextEngine : public testing::Test {
protected:
    void SetUp() override {
        // The scratch root is set before the instance exists, so that its temporary files land in
        // this test's own folder, where TemporaryDocuments looks. TearDown goes the other way and
        // releases the instance first.
        ScratchSetRoot((m_dir / "root").c_str());
        ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &m_file), 0u);
    }
    void TearDown() override {
        pgw_release_file_instance(&m_file);
        ScratchSetRoot(nullptr);
    }
    // Widens byte by byte, which is right for ASCII only; the test paths are ASCII.
    static std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // The pointer is valid only while `s` lives. That is why Open and SaveAs keep the converted
    // path in a local variable.
    static const uint16_t* P(const std::u16string& s) {
        return reinterpret_cast<const uint16_t*>(s.c_str());
    }
    ResultCode Open(const std::string& path, pgw_file_format_type* format = nullptr) {
        const std::u16string p = U(path);
        pgw_file_signature signature{};
        return pgw_file_open_file(m_file, P(p), nullptr, &signature, format);
    }
    // Text goes in at the start of the document on every call, so later text stands before earlier
    // text: typing "1 " and then "2 " gives "2 1 ".
    ResultCode Type(const std::u16string& text) {
        OSTX_TRY(pgw_file_set_selection(m_file, kPgwViewMain, 0, 0));
        return pgw_file_enter_text(m_file, P(text));
    }
    ResultCode Save() {
        pgw_file_signature signature{};
        return pgw_file_save_file(m_file, &signature);
    }
    ResultCode SaveAs(const std::string& path, pgw_file_format_type format) {
        const std::u16string p = U(path);
        pgw_file_signature signature{};
        return pgw_file_save_file_as(m_file, P(p), false, true, format, &signature);
    }
    /// Files named "<number>Txt.zuv" anywhere under the scratch root.
    std::vector<std::string> TemporaryDocuments() const {
        std::vector<std::string> found;
        // With an error code a missing scratch root gives an empty list instead of an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir / "root", ec)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "Txt.zuv") == 0 &&
                std::isdigit(uint8_t(name[0])))
                found.push_back(name);
        }
        return found;
    }

    ScopedDir m_dir;
    pgw_file* m_file = nullptr;
};

// Utf8Narrow is UTF-8 without a mark. The engine reports it as the narrow format, the same as
// Latin, and has to tell the two apart by their bytes.
enum class Enc { Latin, Utf8Narrow, Utf8Mark, Utf16LE, Utf16LENoMark, Utf16BE, Utf16BENoMark };

// Builds both the input files and the expected results, adding the mark where the kind has one.
std::string Encode(Enc e, const std::u16string& text) {
    switch (e) {
    case Enc::Latin:
        return Latin(text);
    case Enc::Utf8Narrow:
        return Utf8(text);
    case Enc::Utf8Mark:
        return "\xEF\xBB\xBF" + Utf8(text);
    case Enc::Utf16LE:
        return "\xFF\xFE" + Utf16(text, false);
    case Enc::Utf16LENoMark:
        return Utf16(text, false);
    case Enc::Utf16BE:
        return "\xFE\xFF" + Utf16(text, true);
    case Enc::Utf16BENoMark:
        return Utf16(text, true);
    }
    return {};
}
/// A file without a mark gains the export's mark; every other comes back in its own bytes.
Enc Saved(Enc e) {
    return e == Enc::Utf16LENoMark ? Enc::Utf16LE : e == Enc::Utf16BENoMark ? Enc::Utf16BE : e;
}

/// Text with `ending` between its lines, a line end just across the first 10,240-byte block
/// of the file in `e`, a line longer than a 512-character export piece and, where the encoding
/// holds one, a character outside the Basic Multilingual Plane that an export piece would cut
/// once three units are typed in front of it.
std::u16string Content(Enc e, const std::u16string& ending) {
    const bool wide = e == Enc::Utf16LE || e == Enc::Utf16LENoMark || e == Enc::Utf16BE ||
                      e == Enc::Utf16BENoMark;
    // Bytes taken by the mark. They shift the text against the block boundary and so count in the
    // position of the line end.
    const unsigned mark = e == Enc::Utf8Mark ? 3 : (e == Enc::Utf16LE || e == Enc::Utf16BE) ? 2 : 0;
    const unsigned unit = wide ? 2 : 1;
    std::u16string text;
    // The pair sits at units 508 and 509. Typing "X" and another pair moves it to 511 and 512, on
    // both sides of a 512-character cut. Windows-1252 cannot hold the character, so Latin goes
    // without it.
    if (e != Enc::Latin)
        text = std::u16string(508, u'p') + u"\U0001F600" + ending;
    // ASCII lines up to the boundary: the line end's last unit is the block's first.
    const size_t endAt = (10240 - mark) / unit - ending.size() + 1;
    // Each round adds 35 characters and a line end, fewer than the 40 tested for, so the text
    // stays short of endAt and the subtraction below cannot wrap. For UTF-16LE with a mark and CR
    // LF, endAt is 10238 / 2 - 2 + 1 = 5118: the LF is unit 5119, at byte 2 + 2 * 5119 = 10240,
    // the first of the second block.
    while (text.size() + 40 + ending.size() < endAt)
        text += u"line " + std::u16string(30, u'a' + char16_t(text.size() % 26)) + ending;
    text += std::u16string(endAt - text.size(), u'z') + ending;
    // The accented letter keeps the narrow files distinct: as the single byte E9 before a space it
    // is not valid UTF-8, so the Latin file is taken for Windows-1252.
    text += std::u16string(1500, u'l') + ending + u"caf\u00E9 end" + ending;
    return text;
}

// Runs every encoding with every line ending through open, type, save and close, and compares the
// whole file byte for byte.
TEST_F(PlainTextEngine, SaveWritesTheEditInTheFilesEncodingAndLineEnding) {
    struct Row {
        const char* name;
        Enc enc;
        pgw_file_format_type format;
    };
    const std::vector<Row> rows = {
        {"Windows-1252", Enc::Latin, kPgwFormatTextNarrow},
        {"UTF-8 without mark", Enc::Utf8Narrow, kPgwFormatTextNarrow},
        {"UTF-8 with mark", Enc::Utf8Mark, kPgwFormatTextUtf8},
        {"UTF-16LE", Enc::Utf16LE, kPgwFormatTextUtf16LE},
        {"UTF-16LE without mark", Enc::Utf16LENoMark, kPgwFormatTextUtf16LE},
        {"UTF-16BE", Enc::Utf16BE, kPgwFormatTextUtf16BE},
        {"UTF-16BE without mark", Enc::Utf16BENoMark, kPgwFormatTextUtf16BE},
    };
    const std::vector<std::pair<const char*, std::u16string>> endings = {
        {"LF", u"\n"}, {"CR", u"\r"}, {"CR LF", u"\r\n"}};
    for (const Row& row : rows) {
        for (const auto& [endingName, ending] : endings) {
            SCOPED_TRACE(std::string(row.name) + ", " + endingName);
            const std::string path = m_dir / "doc.txt";
            const std::u16string content = Content(row.enc, ending);
            Write(path, Encode(row.enc, content));
            pgw_file_format_type format = kPgwFormatUnknown;
            ASSERT_EQ(Open(path, &format), 0u);
            EXPECT_EQ(format, row.format);
            // One unit for Latin and three for the others, the shift that the text from Content is
            // laid out for.
            const std::u16string typed = row.enc == Enc::Latin ? u"X" : u"X\U0001F600";
            ASSERT_EQ(Type(typed), 0u);
            ASSERT_EQ(Save(), 0u);
            // The typed text goes after the mark, not before it, which is why the whole expected
            // text is encoded in one go.
            EXPECT_EQ(Bytes(path), Encode(Saved(row.enc), typed + content));
            // The same instance and path serve the next combination, so the document is closed
            // before the file is written again.
            ASSERT_EQ(pgw_file_close_file(m_file), 0u);
            EXPECT_EQ(TemporaryDocuments(), std::vector<std::string>{}) << "left after close";
        }
    }
}

TEST_F(PlainTextEngine, TextWithoutLineEndsAndUneditedSaves) {
    const std::string path = m_dir / "one.txt";
    // No line end in the file: the platform's CR LF; an unedited save keeps the bytes.
    Write(path, "one\xC3\xA9 line");
    ASSERT_EQ(Open(path), 0u);
    // Saving without an edit must not add a mark or a line end, nor turn the two-byte letter into
    // another encoding.
    ASSERT_EQ(Save(), 0u);
    EXPECT_EQ(Bytes(path), "one\xC3\xA9 line");
    // A typed paragraph end is written with the platform's line end, CR LF.
    ASSERT_EQ(Type(u"new\r"), 0u);
    ASSERT_EQ(Save(), 0u);
    EXPECT_EQ(Bytes(path), "new\r\none\xC3\xA9 line");
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
}

TEST_F(PlainTextEngine, SaveAsMovesBetweenTextAndBinary) {
    const std::string text = m_dir / "notes.txt";
    // ASCII with LF only, so the saved bytes show at once if the encoding or the line end was
    // changed.
    Write(text, "alpha\nbeta\n");
    ASSERT_EQ(Open(text), 0u);
    ASSERT_EQ(Type(u"1 "), 0u);

    // To another text format: written in the source's own encoding and line end, then the
    // document is the exported file.
    const std::string other = m_dir / "other.txt";
    ASSERT_EQ(SaveAs(other, kPgwFormatTextUtf16LE), 0u);
    EXPECT_EQ(Bytes(other), "1 alpha\nbeta\n");
    EXPECT_EQ(Bytes(text), "alpha\nbeta\n") << "the source is not written by a save-as";
    ASSERT_EQ(Type(u"2 "), 0u);
    // This save names no path. Its landing in other.txt shows that the save-as moved the open
    // document there.
    ASSERT_EQ(Save(), 0u);
    EXPECT_EQ(Bytes(other), "2 1 alpha\nbeta\n");

    // To a binary document: it no longer writes back to the text file.
    const std::string doc = m_dir / "notes.doc";
    ASSERT_EQ(SaveAs(doc, kPgwFormatWord97), 0u);
    ASSERT_EQ(Type(u"3 "), 0u);
    ASSERT_EQ(Save(), 0u);
    // The third edit went to notes.doc; the text file still has what the save before wrote.
    EXPECT_EQ(Bytes(other), "2 1 alpha\nbeta\n");
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    pgw_file_format_type format = kPgwFormatUnknown;
    // Opened afresh, so what is exported below comes from the saved binary file and not from
    // memory.
    ASSERT_EQ(Open(doc, &format), 0u);
    EXPECT_EQ(format, kPgwFormatWord97);

    // And back to text: a binary document has no source, so the format asked for holds and
    // the missing line end is the platform's CR LF.
    const std::string back = m_dir / "back.txt";
    ASSERT_EQ(SaveAs(back, kPgwFormatTextUtf16BE), 0u);
    // All three edits are there, the last one first. The two LF line ends were paragraph marks in
    // the document and come out as CR LF; the document's own final mark adds no further line end.
    EXPECT_EQ(Bytes(back), Encode(Enc::Utf16BE, u"3 2 1 alpha\r\nbeta\r\n"));
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    EXPECT_EQ(TemporaryDocuments(), std::vector<std::string>{});
}

// One failing call, then a disk that stays full (ENOSPC) from that call on: each a CTest test
// of its own, since the two one after the other took over a minute on two cores.
class PlainTextExportFailures : public PlainTextEngine, public testing::WithParamInterface<bool> {};

// Every run must end in one of two states: the edit is completely saved, or the file keeps its old
// bytes and the edit can still be saved. Stray files are not allowed in either.
TEST_P(PlainTextExportFailures, EachFailingCallOfTheTextExportLeavesTheFileAsItWas) {
    const std::string path = m_dir / "doc.txt";
    const std::string original = "first\r\nsecond\r\n";
    const std::string edited = "xfirst\r\nsecond\r\n";
    // Names at the top level of the test folder only, sorted because directory order is
    // unspecified. What lies inside the scratch root does not count.
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    Write(path, original);
    const std::vector<std::string> before = listing();
    const bool fullDisk = GetParam();
    int failed = 0;
    const int tried = testsupport::FailEachCall(
        [&] {
            // Each run saves one edit of a freshly opened document.
            (void)pgw_file_close_file(m_file);
            // Needed for each run, because the run before ended with the edited text in the file,
            // saved either at once or by the retry.
            Write(path, original);
            ASSERT_EQ(Open(path), 0u);
            ASSERT_EQ(Type(u"x"), 0u);
        },
        [&] { return Save(); },
        [&](int call, ResultCode rc) {
            SCOPED_TRACE("call " + std::to_string(call));
            EXPECT_EQ(listing(), before) << "a stray file";
            // Starts as true, so the check below fails if the call does not set it.
            bool changed = true;
            if (rc == 0) {
                // Saved means saved: the document is no longer edited.
                EXPECT_EQ(Bytes(path), edited);
                EXPECT_EQ(pgw_file_is_file_changed(m_file, &changed), 0u);
                EXPECT_FALSE(changed);
                return;
            }
            ++failed;
            // Checked before the retry, which overwrites the evidence.
            EXPECT_EQ(Bytes(path), original);
            // The document stayed open with its edit: a later save writes it.
            EXPECT_EQ(Save(), 0u);
            EXPECT_EQ(Bytes(path), edited);
        },
        testsupport::FailEachCallOptions{fullDisk, 20000, {}});
    EXPECT_GT(tried, 5);
    // Counts the runs whose save reported an error. `tried` alone would not show that the failure
    // branch above was ever taken.
    EXPECT_GT(failed, 5);
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
}
INSTANTIATE_TEST_SUITE_P(Shards, PlainTextExportFailures, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FullDisk" : "OneFailingCall");
                         });

TEST_F(PlainTextEngine, SuspendKeepsTheBinaryDocumentAndResumeWritesBackToTheText) {
    const std::string path = m_dir / "doc.txt";
    Write(path, "\xFE\xFF" + Utf16(u"one\ntwo\n", true));
    pgw_file_signature signature{};
    // Kept for the whole test, as the same path is passed again when the document is resumed.
    const std::u16string p = U(path);
    ASSERT_EQ(pgw_file_open_file(m_file, P(p), nullptr, &signature, nullptr), 0u);
    ASSERT_EQ(Type(u"A"), 0u);
    ASSERT_EQ(pgw_file_suspend_file(m_file), 0u);
    EXPECT_EQ(TemporaryDocuments(),
              std::vector<std::string>{std::to_string(signature.uniqueID) + "Txt.zuv"})
        << "the binary document waits under the document's signature";
    EXPECT_EQ(Bytes(path), "\xFE\xFF" + Utf16(u"one\ntwo\n", true)) << "suspending saves nothing";

    // Given the signature from the open, whose unique ID names the waiting binary document.
    ASSERT_EQ(pgw_file_unsuspend_file(m_file, P(p), nullptr, &signature), 0u);
    IModel* model = PgwFileModel(m_file);
    ASSERT_NE(model, nullptr);
    VString text;
    // The "A" exists only in the suspended document, not in the text file, so reading "Aone" shows
    // that the document was resumed rather than built again from the text.
    ASSERT_EQ(model->GetText(kDomainMain, 0, 4, &text), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.GetWideStringPointer()), 4),
              u"Aone");
    ASSERT_EQ(Type(u"B"), 0u);
    ASSERT_EQ(Save(), 0u);
    // "B" stands before "A" because Type inserts at the start. Mark, byte order and LF are still
    // those of the source, so they outlived the suspension.
    EXPECT_EQ(Bytes(path), "\xFE\xFF" + Utf16(u"BAone\ntwo\n", true));
    ASSERT_EQ(pgw_file_close_file(m_file), 0u);
    EXPECT_EQ(TemporaryDocuments(), std::vector<std::string>{});
}

// Readers of Word documents read the document written from text.
TEST(WordFileCreatorPeer, OlefileAntiwordAndLibreOfficeReadTheDocument) {
    ScopedDir dir;
    // The blank line and the missing line end after "Last" check that an empty paragraph survives
    // and that the last one is closed by the final mark.
    const std::string source = "First line\r\nSecond caf\xC3\xA9 line\r\n\r\nLast";
    const Created made = Create(dir, &source, kPgwFormatTextNarrow, VString::kEncodeUTF8);
    ASSERT_EQ(made.rc, 0u);
    const std::string doc = dir / "out.doc";

    // olefile reads the container independently of the OLE calls used in Create, and lists the two
    // streams and their sizes.
    const auto listed = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import olefile, sys\n"
         "o = olefile.OleFileIO(sys.argv[1])\n"
         "print(' '.join(sorted('/'.join(e) for e in o.listdir())))\n"
         "print(o.get_size('WordDocument') >= 4096, o.get_size('1Table') >= 4096)\n",
         doc});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "1Table WordDocument\nTrue True\n");

    // Width 0 turns off line wrapping, so each paragraph can be looked for as one whole line.
    const auto anti = testsupport::Run({"antiword", "-w", "0", "-m", "UTF-8.txt", doc});
    ASSERT_EQ(anti.status, 0) << anti.err;
    EXPECT_NE(anti.out.find("First line\n"), std::string::npos) << anti.out;
    EXPECT_NE(anti.out.find("Second caf\xC3\xA9 line\n"), std::string::npos) << anti.out;
    EXPECT_NE(anti.out.find("Last"), std::string::npos) << anti.out;

    const std::string out = dir / "lo";
    const auto lo = testsupport::SofficeConvert(dir.str(), "txt:Text (encoded):UTF8", out, {doc});
    ASSERT_EQ(lo.status, 0) << lo.err;
    std::string text = Bytes(out + "/out.txt");
    // The mark and the CRs depend on how the converter writes text, not on the document, so both
    // are removed before comparing.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // The empty third paragraph shows as two line ends in a row, and the final mark gives the one
    // after "Last".
    EXPECT_EQ(text, "First line\nSecond caf\xC3\xA9 line\n\nLast\n");
}

} // namespace

} // namespace test_plain_text
