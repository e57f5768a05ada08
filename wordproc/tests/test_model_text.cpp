// The binary model's text reads: what each character is, which ranges a reader sees and may
// edit around fields, hidden text and deleted revisions, the text itself across the stories and
// the word rules, over corpus documents and small tables of characters.
#include <gtest/gtest.h>

#include <string>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/paragraph-cache.h"

namespace test_model_text {

namespace {

using CT = IDataProvider::DCharType;

// ---- Character classes without a document ----

TEST(ModelTextClasses, PlainCharactersHaveTheirTypeAndBreakClass) {
    const struct {
        uint16_t ch;
        CT type;
        uint32_t breakClass;
    } cases[] = {
        {'a', IDataProvider::ctNormal, 0},
        {0x0007, IDataProvider::ctCellEnd, 3},
        {0x0009, IDataProvider::ctTab, 2},
        {0x000B, IDataProvider::ctLineBreak, 3},
        {0x000C, IDataProvider::ctPageBreak, 4},
        {0x000D, IDataProvider::ctParagraphEnd, 3},
        {0x000E, IDataProvider::ctColumnBreak, 4},
        {0x001E, IDataProvider::ctNonBreakingHyphen, 0},
        {0x001F, IDataProvider::ctOptionalHyphen, 0},
        {0x200C, IDataProvider::ctOptionalHyphen, 0},
        {0x200D, IDataProvider::ctOptionalHyphen, 0},
        {0x0020, IDataProvider::ctSpace, 2},
        {0x2005, IDataProvider::ctSpace, 2},
        {0x0096, IDataProvider::ctEnDash, 0}, // as an 8-bit piece gives it
        {0x2013, IDataProvider::ctEnDash, 0},
        {0x0097, IDataProvider::ctEmDash, 0},
        {0x2014, IDataProvider::ctEmDash, 0},
        {0x00A0, IDataProvider::ctNonBreakingSpace, 0},
        {0x0013, IDataProvider::ctNormal, 0}, // a field mark is one only with its property
        {0x2028, IDataProvider::ctNormal, 0},
    };
    for (const auto& c : cases) {
        CT type = IDataProvider::ctNone;
        uint32_t breakClass = 99;
        ClassifyCharacter(c.ch, &type, &breakClass);
        EXPECT_EQ(type, c.type) << std::hex << c.ch;
        EXPECT_EQ(breakClass, c.breakClass) << std::hex << c.ch;
    }
}

TEST(ModelTextClasses, SpecialCodesNameTheirGeneratedItems) {
    const struct {
        uint16_t code;
        CT type;
        bool known; // false: the document decides (references, pictures, shapes, symbols)
    } cases[] = {
        {0, IDataProvider::ctPageNumber, true},
        {1, IDataProvider::ctNone, false},
        {2, IDataProvider::ctNone, false},
        {3, IDataProvider::ctFootnoteSeparator, true},
        {4, IDataProvider::ctFootnoteContinuation, true},
        {5, IDataProvider::ctNone, false},
        {6, IDataProvider::ctLineNumber, true},
        {7, IDataProvider::ctHandAnnotation, true},
        {8, IDataProvider::ctNone, false},
        {9, IDataProvider::ctNone, true},
        {10, IDataProvider::ctAbbreviatedDate, true},
        {12, IDataProvider::ctSectionNumber, true},
        {13, IDataProvider::ctNone, true},
        {14, IDataProvider::ctAbbreviatedDayOfWeek, true},
        {16, IDataProvider::ctDayShort, true},
        {17, IDataProvider::ctNone, true},
        {19, IDataProvider::ctFieldBegin, true},
        {20, IDataProvider::ctFieldSeparator, true},
        {21, IDataProvider::ctFieldEnd, true},
        {22, IDataProvider::ctHourNoZero, true},
        {28, IDataProvider::ctTimeHMSOld, true},
        {30, IDataProvider::ctShortDate, true},
        {31, IDataProvider::ctNone, true},
        {32, IDataProvider::ctNone, true},
        {33, IDataProvider::ctShortMonth, true},
        {39, IDataProvider::ctLongDate, true},
        {40, IDataProvider::ctNone, false},
        {41, IDataProvider::ctPrintMergeHelper, true},
    };
    for (const auto& c : cases) {
        bool known = !c.known;
        EXPECT_EQ(SpecialCharacterType(c.code, &known), c.type) << c.code;
        EXPECT_EQ(known, c.known) << c.code;
    }
}

TEST(ModelTextClasses, WordCharactersAndWordEnders) {
    const struct {
        uint16_t ch;
        bool word, joiner, ender;
    } cases[] = {
        {'a', true, false, false},     {'Z', true, false, false},     {'7', true, false, false},
        {0x5F, false, false, true},    {0x27, true, true, false},     {0x2D, true, true, true},
        {0x2E, true, true, true},      {0x2019, true, true, false},   {0x00E9, true, false, true},
        {0x00D7, false, false, true},  {0x4E2D, true, false, true},   {0x0020, false, false, true},
        {0x0092, false, false, false}, // Windows-1252's right quote out of an 8-bit piece
        {0x00A3, false, false, false}, {0x200C, false, false, false},
    };
    for (const auto& c : cases) {
        bool joiner = false;
        EXPECT_EQ(IsValidWordCharacter(c.ch, &joiner), c.word) << std::hex << c.ch;
        EXPECT_EQ(joiner, c.joiner) << std::hex << c.ch;
        EXPECT_EQ(IsWordEnder(c.ch), c.ender) << std::hex << c.ch;
    }
}

TEST(ModelTextClasses, StripSpacesKeepsTheEncoding) {
    VString wide;
    const uint16_t units[] = {' ', ' ', 'a', ' ', 'b', ' '};
    ASSERT_EQ(wide.SetString(units, 6, VString::kEncodeUTF16LE), kResultOk);
    ASSERT_EQ(StripLeadingSpaces(&wide), kResultOk);
    EXPECT_EQ(wide.GetNumChars(), 4u);
    EXPECT_EQ(wide.GetEncoding(), VString::kEncodeUTF16LE);
    ASSERT_EQ(StripTrailingSpaces(&wide), kResultOk);
    EXPECT_EQ(wide.GetNumChars(), 3u);
    EXPECT_EQ(wide.GetUCharAt(0), 'a');
    VString narrow;
    ASSERT_EQ(narrow.SetString("  \x96x", 4, VString::kEncodeWindows1252), kResultOk);
    ASSERT_EQ(StripLeadingSpaces(&narrow), kResultOk);
    EXPECT_EQ(narrow.GetEncoding(), VString::kEncodeWindows1252);
    EXPECT_EQ(narrow.GetNumChars(), 2u);
    EXPECT_EQ(StripTrailingSpaces(nullptr), kErrBadArgument);
}

// ---- Documents ----

/// The story's characters as UTF-16 units.
std::u16string StoryText(DWordModel& model, DomainType domain) {
    uint32_t start = 0, end = 0;
    EXPECT_EQ(model.GetDomainRange(domain, &start, &end), kResultOk);
    VString text;
    EXPECT_EQ(model.GetText(domain, start, end - start, &text), kResultOk);
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(text.GetUCharAt(i));
    return out;
}

// "Before text; " HYPERLINK-field "; after text": a field begin mark, its code, a separator,
// its result and an end mark.
TEST(ModelTextCorpus, RangesAroundAHyperlink) {
    OpenDoc doc(testsupport::CorpusPath("poi/document/hyperlink.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    const std::u16string text = StoryText(m, kDomainMain);
    const uint32_t begin = text.find(u'\x13');
    const uint32_t separator = text.find(u'\x14');
    const uint32_t end = text.find(u'\x15');
    ASSERT_EQ(begin, 13u);
    ASSERT_LT(begin, separator);
    ASSERT_LT(separator, end);

    const struct {
        uint32_t cp;
        uint32_t low, high; // the range lies within [low, high) and holds cp
        bool displayable;
        uint32_t reasons;
        CT type;
    } cases[] = {
        {begin - 1, 0, begin, true, 0, IDataProvider::ctSpace},
        {begin, begin, begin + 1, false, 0x1, IDataProvider::ctFieldBegin},
        {begin + 5, begin + 1, separator, false, 0x1, IDataProvider::ctNormal},
        {separator, separator, separator + 1, false, 0x1, IDataProvider::ctFieldSeparator},
        {separator + 3, separator + 1, end, true, 0x2, IDataProvider::ctNormal},
        {end, end, end + 1, false, 0x1, IDataProvider::ctFieldEnd},
        {end + 3, end + 1, uint32_t(text.size()), true, 0, IDataProvider::ctNormal},
    };
    for (const auto& c : cases) {
        // Asked twice: the second answer comes from the cache and must be the same.
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t s = 0, e = 0, reasons = 99;
            uint8_t shown = 9;
            ASSERT_EQ(m.GetDisplayableRange(kDomainMain, c.cp, &s, &e, &shown, &reasons),
                      kResultOk);
            EXPECT_TRUE(c.low <= s && s <= c.cp && c.cp < e && e <= c.high)
                << c.cp << ": [" << s << ", " << e << ")";
            EXPECT_EQ(shown != 0, c.displayable) << c.cp;
            EXPECT_EQ(reasons, c.reasons) << c.cp;
        }
        CT type = IDataProvider::ctNone;
        uint32_t breakClass = 99;
        ASSERT_EQ(m.GetCharType(kDomainMain, c.cp, &type, &breakClass), kResultOk);
        EXPECT_EQ(type, c.type) << c.cp;

        // The field is one unit that cannot be edited, from its begin to after its end.
        uint32_t s = 0, e = 0;
        uint8_t editable = 9;
        ASSERT_EQ(m.GetEditableRange(kDomainMain, c.cp, &s, &e, &editable), kResultOk);
        if (c.cp >= begin && c.cp <= end) {
            EXPECT_EQ(s, begin) << c.cp;
            EXPECT_EQ(e, end + 1) << c.cp;
            EXPECT_EQ(editable, 0) << c.cp;
        } else {
            EXPECT_EQ(editable, 1) << c.cp;
        }
    }
    // Past the story: [length, length + 1), not editable.
    uint32_t s = 0, e = 0;
    uint8_t editable = 9;
    const uint32_t length = text.size();
    ASSERT_EQ(m.GetEditableRange(kDomainMain, length, &s, &e, &editable), kResultOk);
    EXPECT_EQ(s, length);
    EXPECT_EQ(e, length + 1);
    EXPECT_EQ(editable, 0);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

// Hidden text is not displayable while the document does not show hidden text; deleted
// revisions follow the show-deletions option, which opening takes from the document and
// SetShowTrackDeletions changes (an answer given before the change is not reused).
TEST(ModelTextCorpus, HiddenTextAndDeletedRevisionsByTheOptions) {
    const struct {
        const char* file;
        const char16_t* phrase;
        bool hideDeletions; // SetShowTrackDeletions(false) first
        bool displayable;
        uint32_t reasons;
    } cases[] = {
        // The paragraph's style is "Hidden Text"; the run's vanish operand 0x81 takes the
        // opposite of the style's value, so this text shows.
        {"poi/document/53379.doc", u"The chemical name would be provided", false, true, 0},
        {"poi/document/MarkAuthorsTable.doc", u"inserted from the Project Workflow", false, true,
         0},
        {"poi/document/MarkAuthorsTable.doc", u"inserted from the Project Workflow", true, false,
         0x4},
        {"poi/document/Bug52032_3.doc", u"The xxxxxx must be", false, true, 0},
        {"poi/document/Bug52032_3.doc", u"The xxxxxx must be", true, false, 0x4},
    };
    for (const auto& c : cases) {
        OpenDoc doc(testsupport::CorpusPath(c.file));
        ASSERT_EQ(doc.Open(), kResultOk) << c.file;
        const std::u16string text = StoryText(doc.model, kDomainMain);
        const size_t at = text.find(c.phrase);
        ASSERT_NE(at, std::u16string::npos) << c.file;
        uint32_t s = 0, e = 0, reasons = 0;
        uint8_t shown = 9;
        // Asked once under the document's options, then (maybe) again after the change.
        ASSERT_EQ(doc.model.GetDisplayableRange(kDomainMain, at + 2, &s, &e, &shown, &reasons),
                  kResultOk);
        if (c.hideDeletions) {
            ASSERT_EQ(doc.model.SetShowTrackDeletions(false), kResultOk);
            ASSERT_EQ(doc.model.GetDisplayableRange(kDomainMain, at + 2, &s, &e, &shown, &reasons),
                      kResultOk);
        }
        EXPECT_EQ(shown != 0, c.displayable) << c.file;
        EXPECT_EQ(reasons, c.reasons) << c.file;
        EXPECT_TRUE(s <= at + 2 && at + 2 < e) << c.file;
        uint8_t editable = 9;
        ASSERT_EQ(doc.model.GetEditableRange(kDomainMain, at + 2, nullptr, nullptr, &editable),
                  kResultOk);
        EXPECT_EQ(editable != 0, c.reasons == 0) << c.file;
        // The story's first character is ordinary text in all three.
        ASSERT_EQ(doc.model.GetDisplayableRange(kDomainMain, 0, &s, &e, &shown, &reasons),
                  kResultOk);
        EXPECT_EQ(shown, 1) << c.file;
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

// The text of each story: the range rule of non-main stories, counts cut at the end, the
// encoding of the first piece, CPs outside the story.
TEST(ModelTextCorpus, TextOfStories) {
    OpenDoc doc(testsupport::CorpusPath("poi/document/test-fields.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    const uint32_t footnotes = m.GetFib()->GetFootnoteTextCount();
    ASSERT_GT(footnotes, 3u);
    uint32_t s = 9, e = 9;
    ASSERT_EQ(m.GetDomainRange(kDomainFootnotes, &s, &e), kResultOk);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, footnotes - 1); // the closing mark is not part of the range
    ASSERT_EQ(m.GetDomainRange(kDomainMain, &s, &e), kResultOk);
    EXPECT_EQ(e, m.GetFib()->GetMainTextCount());

    VString text;
    ASSERT_EQ(m.GetText(kDomainFootnotes, footnotes - 3, 10, &text), kResultOk);
    EXPECT_EQ(text.GetNumChars(), 3u);
    ASSERT_EQ(m.GetText(kDomainFootnotes, 0, 0, &text), kResultOk);
    EXPECT_EQ(text.GetNumChars(), 0u);
    EXPECT_EQ(m.GetText(kDomainFootnotes, footnotes + 1, 1, &text), kErrTextOutsideStory);
    EXPECT_EQ(m.GetText(kDomainFootnotes, 0, 1, nullptr), kErrBadArgument);

    // The last-but-one CP of a story other than the main text is its paragraph mark.
    CT type = IDataProvider::ctNone;
    uint32_t breakClass = 0;
    ASSERT_EQ(m.GetCharType(kDomainFootnotes, footnotes - 2, &type, &breakClass), kResultOk);
    EXPECT_EQ(type, IDataProvider::ctParagraphEnd);
    EXPECT_EQ(breakClass, 3u);

    // The main text's footnote and endnote reference marks, found by their tables.
    const std::u16string main = StoryText(m, kDomainMain);
    bool footnote = false, endnote = false;
    for (size_t i = 0; i < main.size(); ++i)
        if (main[i] == 0x02) {
            ASSERT_EQ(m.GetCharType(kDomainMain, i, &type, &breakClass), kResultOk);
            footnote |= type == IDataProvider::ctFootnoteReference;
            endnote |= type == IDataProvider::ctEndnoteReference;
        }
    EXPECT_TRUE(footnote);
    EXPECT_TRUE(endnote);

    // Story entries: one note of the notes' story, the whole main text.
    DWordTextReader* reader = m.GetTextReader();
    ASSERT_NE(reader, nullptr);
    reader->SetDataDomain(kDomainFootnotes);
    ASSERT_EQ(reader->GetSubdocEntryRange(1, &s, &e), kResultOk);
    EXPECT_EQ(s, 0u);
    EXPECT_GT(e, 1u);
    EXPECT_LE(e, footnotes);
    reader->SetDataDomain(kDomainMain);
    ASSERT_EQ(reader->GetSubdocEntryRange(5, &s, &e), kResultOk);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, m.GetFib()->GetMainTextCount());

    uint32_t total = 0;
    ASSERT_EQ(m.GetTotalNumChars(&total), kResultOk);
    EXPECT_EQ(total, m.GetFib()->GetTotalTextCount());
    EXPECT_EQ(m.GetTotalNumChars(nullptr), kErrBadArgument);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

// The first piece read decides the encoding; a later 16-bit piece whose characters
// Windows-1252 cannot carry makes the whole answer UTF-16 instead of losing them.
TEST(ModelTextCorpus, TheFirstPieceDecidesTheEncodingWithoutLosingCharacters) {
    // Bug46610_1.doc: an 8-bit piece [0, 500), then a 16-bit one holding U+2265 at 500; the
    // main story ends at 502.
    const struct {
        const char* file;
        uint32_t cp, count;
        VString::EncodeType encoding;
        unsigned probe;
        uint16_t probed;
    } cases[] = {
        {"poi/document/Bug46610_1.doc", 0, 20, VString::kEncodeWindows1252, 0, 0},
        {"poi/document/Bug46610_1.doc", 495, 7, VString::kEncodeUTF16LE, 5, 0x2265},
        {"poi/document/Bug46610_1.doc", 500, 2, VString::kEncodeUTF16LE, 0, 0x2265},
        {"poi/document/hyperlink.doc", 0, 20, VString::kEncodeUTF16LE, 0, 'B'},
        // Longer than the text cache's 1,024 bytes: answered whole, not cached.
        {"poi/document/o_kurs.doc", 0, 3000, VString::kEncodeUTF16LE, 0, 0},
        {"poi/document/53379.doc", 100, 1500, VString::kEncodeWindows1252, 0, 0},
    };
    for (const auto& c : cases) {
        OpenDoc doc(testsupport::CorpusPath(c.file));
        ASSERT_EQ(doc.Open(), kResultOk) << c.file;
        VString text;
        ASSERT_EQ(doc.model.GetText(kDomainMain, c.cp, c.count, &text), kResultOk);
        EXPECT_EQ(text.GetEncoding(), c.encoding) << c.file << " " << c.cp;
        EXPECT_EQ(text.GetNumChars(), c.count);
        if (c.probed) {
            EXPECT_EQ(text.GetUCharAt(c.probe), c.probed) << c.file << " " << c.cp;
        }
        // The cache answers a read inside the last one with the same characters.
        VString again;
        ASSERT_EQ(doc.model.GetText(kDomainMain, c.cp + 1, 2, &again), kResultOk);
        EXPECT_EQ(again.GetEncoding(), c.encoding);
        for (unsigned i = 0; i < 2; ++i)
            EXPECT_EQ(again.GetUCharAt(i), text.GetUCharAt(1 + i)) << c.file;
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

// Word bounds by the word-ender rule: a displayable ender stops the walk, one inside a field
// code does not; trailing spaces on request; the story's end counts as its last character.
TEST(ModelTextCorpus, VisibleWordAndParagraphBounds) {
    // "Before text; " field-begin " HYPERLINK "..." separator "Hyperlink text" end "; after text"
    OpenDoc doc(testsupport::CorpusPath("poi/document/hyperlink.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    const std::u16string text = StoryText(m, kDomainMain);
    const uint32_t length = text.size();
    const uint32_t begin = text.find(u'\x13');
    const uint32_t result = text.find(u'\x14') + 1;
    const uint32_t end = text.find(u'\x15');
    const struct {
        uint32_t cp;
        bool trailing;
        uint32_t start, end;
    } cases[] = {
        {8, false, 7, 11},                      // "text"
        {7, false, 7, 11},                      // at the word's first letter
        {0, true, 0, 7},                        // "Before " with its space
        {0, false, 0, 6},                       // "Before"
        {11, false, 11, 12},                    // ";" alone
        {result + 2, false, begin, result + 9}, // "Hyperlink": the code is no word boundary
        {end + 3, false, end + 3, end + 8},     // "after"
        {length, false, length - 1, length},    // the end: its last character, the mark
    };
    for (const auto& c : cases) {
        uint32_t s = 0, e = 0;
        ASSERT_EQ(m.GetVisibleWordBounds(kDomainMain, c.cp, c.trailing, &s, &e), kResultOk);
        EXPECT_EQ(s, c.start) << c.cp;
        EXPECT_EQ(e, c.end) << c.cp;
    }
    // One paragraph: the same bounds anywhere, at the end too.
    for (uint32_t cp : {0u, begin + 2, length - 1, length}) {
        uint32_t s = 9, e = 9;
        ASSERT_EQ(m.GetVisibleParagraphBounds(kDomainMain, cp, &s, &e), kResultOk);
        EXPECT_EQ(s, 0u) << cp;
        EXPECT_EQ(e, length) << cp;
    }
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

// ---- Cells and rows ----

struct CellCase {
    uint32_t cp, depth;
    uint32_t cellStart, cellEnd, index, rowStart, rowEnd;
};

/// Checks cells, indexes and rows of a table document. Each paragraph's table depth and row-end
/// flag are as the file's paragraph properties give them (sprmPItap, sprmPFTtp,
/// sprmPFInnerTtp); when the paragraph cache does not carry them yet (the paragraph formats
/// are read elsewhere), they are written into it here.
void CheckCells(const char* file, const std::vector<std::pair<uint8_t, bool>>& paragraphs,
                const std::vector<CellCase>& cases) {
    OpenDoc doc(testsupport::CorpusPath(file));
    ASSERT_EQ(doc.Open(), kResultOk) << file;
    DWordModel& m = doc.model;
    DLvc* lvc = m.GetLvcPointer();
    ASSERT_NE(lvc, nullptr);
    ASSERT_EQ(lvc->GetCount(), paragraphs.size()) << file;
    bool hasTable = false;
    ASSERT_EQ(m.ScanForTable(&hasTable), kResultOk);
    if (!hasTable) {
        for (unsigned i = 0; i < paragraphs.size(); ++i) {
            LvcEntry entry;
            ASSERT_EQ(lvc->GetRangeByIndex(i, nullptr, nullptr, &entry), kResultOk);
            entry.depth = paragraphs[i].first;
            entry.flags = paragraphs[i].second ? LvcEntry::kRowEnd : 0;
            ASSERT_EQ(lvc->SetRangeByIndex(i, nullptr, nullptr, &entry), kResultOk);
        }
        ASSERT_EQ(m.ScanForTable(&hasTable), kResultOk);
        ASSERT_TRUE(hasTable);
    }
    for (const CellCase& c : cases) {
        uint32_t s = 0, e = 0, index = 99, rs = 0, re = 0;
        ASSERT_EQ(m.GetCellRange(kDomainMain, c.cp, c.depth, &s, &e), kResultOk) << c.cp;
        EXPECT_EQ(s, c.cellStart) << file << " cp " << c.cp << " depth " << c.depth;
        EXPECT_EQ(e, c.cellEnd) << file << " cp " << c.cp << " depth " << c.depth;
        ASSERT_EQ(m.GetCellIndex(kDomainMain, c.cp, c.depth, &index), kResultOk) << c.cp;
        EXPECT_EQ(index, c.index) << file << " cp " << c.cp << " depth " << c.depth;
        wdSmallTAP tap;
        ASSERT_EQ(m.GetRowFormat(kDomainMain, c.cp, c.depth, &rs, &re, &tap), kResultOk) << c.cp;
        EXPECT_EQ(rs, c.rowStart) << file << " cp " << c.cp << " depth " << c.depth;
        EXPECT_EQ(re, c.rowEnd) << file << " cp " << c.cp << " depth " << c.depth;
        EXPECT_GT(tap.itcMac, int16_t(c.index)) << file << " cp " << c.cp;
        // The cell found again by its index in its row.
        ASSERT_EQ(m.GetCellRangeFromCellIndex(kDomainMain, c.index, c.depth, c.cp, &s, &e),
                  kResultOk);
        EXPECT_EQ(s, c.cellStart) << file << " cp " << c.cp;
        EXPECT_EQ(e, c.cellEnd) << file << " cp " << c.cp;
    }
    // The running text after the table, and the table as one block at depth 0.
    uint32_t s = 0x7FFE7FFE, e = 0x7FFE7FFE;
    IDataProvider::DDataType type = IDataProvider::dtText;
    ASSERT_EQ(m.GetDataRange(kDomainMain, 0, 0, &s, &e, &type), kResultOk);
    EXPECT_EQ(type, IDataProvider::dtTable);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, cases.back().rowEnd);
    const uint32_t after = e;
    for (int pass = 0; pass < 2; ++pass) { // the second answer is the kept block
        s = e = 0x7FFE7FFE;
        ASSERT_EQ(m.GetDataRange(kDomainMain, after, 0, &s, &e, &type), kResultOk);
        EXPECT_EQ(type, IDataProvider::dtText);
        EXPECT_EQ(s, after);
        EXPECT_EQ(e, after + 1);
    }
    // Limits cut the block to the paragraphs they touch (both tables begin with two
    // paragraphs of two characters).
    s = 1;
    e = 3;
    ASSERT_EQ(m.GetDataRange(kDomainMain, 1, 0, &s, &e, &type), kResultOk);
    EXPECT_EQ(type, IDataProvider::dtTable);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 4u);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

// A 3-column table whose second row's middle cell holds a table of two rows of two cells (with
// text after it in the same cell).
TEST(ModelTextCorpus, CellsAndRowsOfANestedTable) {
    // A B C | D E[1 2 | 3 4]F G | H I J, then a paragraph after the table.
    const std::vector<std::pair<uint8_t, bool>> paragraphs = {
        {1, false}, {1, false}, {1, false}, {1, true},  {1, false}, {1, false}, {2, false},
        {2, false}, {2, true},  {2, false}, {2, false}, {2, true},  {1, false}, {1, false},
        {1, true},  {1, false}, {1, false}, {1, false}, {1, true},  {0, false}};
    CheckCells("poi/document/innertable.doc", paragraphs,
               {
                   {0, 1, 0, 2, 0, 0, 7},
                   {4, 1, 4, 6, 2, 0, 7},
                   {7, 1, 7, 9, 0, 7, 26},
                   {9, 1, 9, 23, 1, 7, 26},
                   {12, 1, 9, 23, 1, 7, 26},
                   {21, 1, 9, 23, 1, 7, 26},
                   {23, 1, 23, 25, 2, 7, 26},
                   {11, 2, 11, 13, 0, 11, 16},
                   {14, 2, 13, 15, 1, 11, 16},
                   {18, 2, 18, 20, 1, 16, 21},
                   {28, 1, 28, 30, 1, 26, 33},
               });
}

// Rows of different cell counts: 2, 4, 4 (an empty first cell, a cell of two paragraphs), 1.
TEST(ModelTextCorpus, CellsAndRowsOfRowsWithDifferentCellCounts) {
    const std::vector<std::pair<uint8_t, bool>> paragraphs = {
        {1, false}, {1, false}, {1, true},  {1, false}, {1, false}, {1, false},
        {1, false}, {1, true},  {1, false}, {1, false}, {1, false}, {1, false},
        {1, false}, {1, true},  {1, false}, {1, true},  {0, false}};
    CheckCells("poi/document/table-merges.doc", paragraphs,
               {
                   {0, 1, 0, 2, 0, 0, 5},
                   {2, 1, 2, 4, 1, 0, 5},
                   {11, 1, 11, 13, 3, 5, 14},
                   {14, 1, 14, 15, 0, 14, 24},
                   {20, 1, 19, 23, 3, 14, 24},
                   {24, 1, 24, 26, 0, 24, 27},
               });
}

// Tables nested three deep, made by LibreOffice from HTML: an outer table whose second cell
// holds a table whose second cell holds a third. Each cell's range, index and row at each of
// its depths, from the text the fixture writes:
//   Before | A1 | B1 [C2 | D2 [E3 | F3 / G3 | H3] I2 / J2 | K2] L1 / M1 | N1 | After
TEST(ModelTextPeer, CellsAndRowsOfTablesNestedThreeDeep) {
    testsupport::ScopedDir dir;
    const std::string html = dir / "nested.html";
    testsupport::WriteAll<std::string>(
        html, "<html><body><p>Before</p><table border=\"1\">"
              "<tr><td>A1</td><td>B1<table border=\"1\">"
              "<tr><td>C2</td><td>D2<table border=\"1\">"
              "<tr><td>E3</td><td>F3</td></tr><tr><td>G3</td><td>H3</td></tr>"
              "</table>I2</td></tr><tr><td>J2</td><td>K2</td></tr>"
              "</table>L1</td></tr><tr><td>M1</td><td>N1</td></tr>"
              "</table><p>After</p></body></html>");
    const auto converted = testsupport::SofficeConvert(dir.path().string(), "doc:MS Word 97",
                                                       dir.path().string(), {html});
    ASSERT_EQ(converted.status, 0) << converted.err;
    OpenDoc doc(dir / "nested.doc");
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    // The text as LibreOffice writes it: cell ends of the outer table are 0x07, those of the
    // inner tables paragraph marks; each row ends in a mark of its own.
    const std::u16string text = StoryText(m, kDomainMain);
    ASSERT_EQ(text, u"Before\rA1\aB1\rC2\rD2\rE3\rF3\r\rG3\rH3\r\rI2\r\rJ2\rK2\r\rL1\a\aM1\aN1\a\a"
                    u"After\r");
    auto at = [&](const char16_t* cell) { return uint32_t(text.find(cell)); };
    // (where, depth, cell start, cell end, index, row start, row end): each a CP given by the
    // text found there; a cell's range takes its cell mark, a row's its row-end mark.
    const struct {
        const char16_t* where;
        uint32_t depth;
        const char16_t *cellStart, *cellEnd;
        uint32_t index;
        const char16_t *rowStart, *rowEnd;
    } cases[] = {
        {u"A1", 1, u"A1", u"B1", 0, u"A1", u"M1"},
        {u"B1", 1, u"B1", u"\aM1", 1, u"A1", u"M1"}, // the cell ends after L1's 0x07
        {u"E3", 1, u"B1", u"\aM1", 1, u"A1", u"M1"},
        {u"L1", 1, u"B1", u"\aM1", 1, u"A1", u"M1"},
        {u"N1", 1, u"N1", u"\aAfter", 1, u"M1", u"After"},
        {u"C2", 2, u"C2", u"D2", 0, u"C2", u"J2"},
        {u"D2", 2, u"D2", u"\rJ2", 1, u"C2", u"J2"},
        {u"G3", 2, u"D2", u"\rJ2", 1, u"C2", u"J2"},
        {u"I2", 2, u"D2", u"\rJ2", 1, u"C2", u"J2"},
        {u"K2", 2, u"K2", u"\rL1", 1, u"J2", u"L1"},
        {u"E3", 3, u"E3", u"F3", 0, u"E3", u"G3"},
        {u"F3", 3, u"F3", u"\rG3", 1, u"E3", u"G3"},
        {u"G3", 3, u"G3", u"H3", 0, u"G3", u"I2"},
        {u"H3", 3, u"H3", u"\rI2", 1, u"G3", u"I2"},
    };
    for (const auto& c : cases) {
        const uint32_t cp = at(c.where);
        const uint32_t cellEnd = at(c.cellEnd);
        uint32_t s = 0, e = 0, index = 99, rs = 0, re = 0;
        ASSERT_EQ(m.GetCellRange(kDomainMain, cp, c.depth, &s, &e), kResultOk) << cp;
        EXPECT_EQ(s, at(c.cellStart)) << "cp " << cp << " depth " << c.depth;
        EXPECT_EQ(e, cellEnd) << "cp " << cp << " depth " << c.depth;
        ASSERT_EQ(m.GetCellIndex(kDomainMain, cp, c.depth, &index), kResultOk) << cp;
        EXPECT_EQ(index, c.index) << "cp " << cp << " depth " << c.depth;
        wdSmallTAP tap;
        ASSERT_EQ(m.GetRowFormat(kDomainMain, cp, c.depth, &rs, &re, &tap), kResultOk) << cp;
        EXPECT_EQ(rs, at(c.rowStart)) << "cp " << cp << " depth " << c.depth;
        EXPECT_EQ(re, at(c.rowEnd)) << "cp " << cp << " depth " << c.depth;
        EXPECT_EQ(tap.itcMac, 2) << "cp " << cp << " depth " << c.depth;
        ASSERT_EQ(m.GetCellRangeFromCellIndex(kDomainMain, c.index, c.depth, cp, &s, &e),
                  kResultOk);
        EXPECT_EQ(s, at(c.cellStart)) << "cp " << cp << " depth " << c.depth;
        EXPECT_EQ(e, cellEnd) << "cp " << cp << " depth " << c.depth;
    }
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

} // namespace

} // namespace test_model_text
