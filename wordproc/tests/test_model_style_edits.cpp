// Styles and the Return rules through the model (fixtures/styles.doc, LibreOffice's .doc of
// fixtures/styles.html: a one-row table first, a heading, a body paragraph with bold text and a
// hyperlink, a numbered list whose second item is bold, a last plain paragraph).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model-fixture.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace test_model_style_edits {

namespace {

// The path is built from the source directory given at compile time, so the tests do not depend on
// the directory they are run from.
std::string Fixture(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/" + name;
}

std::string Narrow(const VString& v) {
    // The buffer starts as zeros, so a conversion that fails without writing gives an empty string
    // as well as the reported failure.
    char buffer[1024] = {};
    EXPECT_EQ(v.GetString(buffer, sizeof buffer, VString::kEncodeUTF8), kResultOk);
    return buffer;
}

/// One paragraph of the main text as the views read it.
struct Para {
    std::string text; // without its mark
    int istd;
    unsigned depth;
    bool numbered;
    std::string number;
    // The defaulted comparison takes in all the fields, so a field added to the struct is compared
    // without further work.
    bool operator==(const Para&) const = default;
};

// GoogleTest uses this operator to print paragraphs when a comparison fails. The list number
// appears only for numbered ones.
std::ostream& operator<<(std::ostream& os, const Para& p) {
    return os << "{\"" << p.text << "\" istd " << p.istd << " depth " << p.depth
              << (p.numbered ? " numbered " + p.number : std::string()) << "}";
}

// A test must call doc.Open() itself before using the helpers, as the constructor merely names the
// fixture.
struct Doc {
    explicit Doc(const char* name = "styles.doc") : doc(Fixture(name)) {}
    DWordModel& m() { return doc.model; }

    // The list is rebuilt from the model on every call, so comparing two results shows what an
    // edit, undo or redo changed in text, style, table depth and numbering.
    std::vector<Para> Paras() {
        std::vector<Para> out;
        DLvc* lvc = m().GetLvcPointer();
        uint32_t ds = 0, de = 0;
        EXPECT_EQ(m().GetDomainRange(kDomainMain, &ds, &de), kResultOk);
        for (unsigned i = 0; i < lvc->GetCount(); ++i) {
            unsigned start = 0, end = 0;
            LvcEntry entry;
            EXPECT_EQ(lvc->GetRangeByIndex(i, &start, &end, &entry), kResultOk);
            // Empty entries are passed over, which also keeps end - start - 1 from wrapping below
            // zero, and so are paragraphs that start at or beyond the end of the main text.
            if (end <= start || start >= de)
                continue;
            VString text, number;
            // One is taken off for the paragraph mark: "Heading" with its mark is 8 characters
            // long, and 7 are read.
            EXPECT_EQ(m().GetText(kDomainMain, start, end - start - 1, &text), kResultOk);
            uint32_t s = 0, e = 0;
            wdSmallPAP pap;
            EXPECT_EQ(m().GetParagraphFormat(kDomainMain, start, &s, &e, &pap), kResultOk);
            EXPECT_EQ(
                m().GetAutoNumber(kDomainMain, start, &number, nullptr, nullptr, nullptr, nullptr),
                kResultOk);
            out.push_back({Narrow(text), pap.istd, entry.depth, entry.InList(), Narrow(number)});
        }
        return out;
    }
    // The first paragraph whose text without the mark equals the argument is the one found. When
    // there is none, the test is marked as failed and 0 is returned, so later steps run on from
    // the start of the text.
    uint32_t StartOf(const std::string& text) {
        DLvc* lvc = m().GetLvcPointer();
        for (unsigned i = 0; i < lvc->GetCount(); ++i) {
            unsigned start = 0, end = 0;
            EXPECT_EQ(lvc->GetRangeByIndex(i, &start, &end, nullptr), kResultOk);
            VString v;
            if (end > start && m().GetText(kDomainMain, start, end - start - 1, &v) == kResultOk &&
                Narrow(v) == text)
                return start;
        }
        ADD_FAILURE() << "no paragraph " << text;
        return 0;
    }
    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m().SetSelection(kDomainMain, 1, &s, 0, true);
    }
    ResultCode Type(const char16_t* s) {
        VString v;
        // The length is counted in UTF-16 units and leaves out the terminating zero. A u"\r"
        // therefore types one character, the Return.
        OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(s),
                             unsigned(std::char_traits<char16_t>::length(s)),
                             VString::kEncodeUTF16LE));
        return m().SetText(&v, 0);
    }
    uint32_t Caret() {
        uint32_t count = 0;
        DSelection* s = nullptr;
        EXPECT_EQ(m().GetSelection(kDomainMain, &count, &s), kResultOk);
        // Several ranges, or none, give 0xFFFFFFFF, which no expected caret equals.
        return count == 1 && s ? s[0].start : 0xFFFFFFFF;
    }
    // Besides the character's properties the model returns the run they cover, which is not needed
    // here.
    wdSmallCHP Chp(uint32_t cp) {
        uint32_t rs = 0, re = 0;
        wdSmallCHP chp;
        EXPECT_EQ(m().GetCharacterFormat(kDomainMain, cp, &rs, &re, &chp), kResultOk);
        return chp;
    }

    OpenDoc doc;
};

// The fixture's paragraphs: the table's two cells and its row end, then the body.
const std::vector<Para> kOriginal = {
    {"cell", 22, 1, false, ""},   {"two", 22, 1, false, ""},  {"", 0, 1, false, ""},
    {"Heading", 1, 0, false, ""}, {"", 0, 0, false, ""}, // body text: checked apart
    {"One", 18, 0, true, "1."},   {"Two", 18, 0, true, "2."}, {"End", 18, 0, false, ""},
};
// These are the istd values seen in the fixture's paragraphs, not indexes into the model's list of
// styles.
constexpr int kTextBody = 18, kHeading1 = 1, kNormal = 0;

/// The paragraphs with the body-text paragraph's text left out (it holds a field code).
std::vector<Para> Shape(std::vector<Para> paras) {
    // The vector is taken by value, so the caller keeps its full list. The body paragraph becomes
    // the same blank entry that stands in kOriginal.
    for (Para& p : paras)
        if (p.text.rfind("Body", 0) == 0)
            p = {"", 0, 0, false, ""};
    return paras;
}

// Each case gives the caret's place, the number of Returns and the paragraphs expected from one
// index on. The last two cases start alike: one Return makes the numbered item "3.", and a second
// one in that empty item ends the numbering.
TEST(ModelStyleEdits, ReturnRules) {
    struct Case {
        const char* what;
        const char* paragraph; // where the caret goes: that paragraph's start...
        uint32_t offset;       // ...plus this
        unsigned returns;
        std::vector<Para> after; // from the first paragraph changed on
        size_t from;             // index of that paragraph in kOriginal
        int caret;               // caret after, relative to the paragraph's start
    };
    const Case cases[] = {
        {"at the start of a text that begins with a table: an untabled paragraph before it",
         "cell",
         0,
         1,
         {{"", kNormal, 0, false, ""}, {"cell", 22, 1, false, ""}},
         0,
         0},
        {"at the end of a heading: the new paragraph takes the heading's next style",
         "Heading",
         7,
         1,
         {{"Heading", kHeading1, 0, false, ""}, {"", kTextBody, 0, false, ""}},
         3,
         8},
        {"inside a heading: both halves keep the heading",
         "Heading",
         3,
         1,
         {{"Hea", kHeading1, 0, false, ""}, {"ding", kHeading1, 0, false, ""}},
         3,
         4},
        {"at the end of a list item: a new numbered item",
         "Two",
         3,
         1,
         {{"Two", 18, 0, true, "2."}, {"", 18, 0, true, "3."}, {"End", 18, 0, false, ""}},
         6,
         4},
        {"in the empty list item that made: two un-numbered paragraphs",
         "Two",
         3,
         2,
         {{"Two", 18, 0, true, "2."},
          {"", 18, 0, false, ""},
          {"", 18, 0, false, ""},
          {"End", 18, 0, false, ""}},
         6,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case means that a failed undo in one cannot spoil the next.
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        const std::vector<Para> before = d.Paras();
        ASSERT_EQ(Shape(before), kOriginal);
        // The start is taken before typing. Returns are typed at or after it, so it stays a valid
        // base for the caret check.
        const uint32_t at = d.StartOf(c.paragraph);
        ASSERT_EQ(d.Select(at + c.offset, at + c.offset), kResultOk);
        for (unsigned i = 0; i < c.returns; ++i)
            ASSERT_EQ(d.Type(u"\r"), kResultOk);
        const std::vector<Para> after = Shape(d.Paras());
        // The size is checked before the slice is made, since iterators beyond the end would be
        // undefined behaviour.
        ASSERT_GE(after.size(), c.from + c.after.size());
        EXPECT_EQ(std::vector<Para>(after.begin() + long(c.from),
                                    after.begin() + long(c.from + c.after.size())),
                  c.after);
        // For the heading the caret was at offset 7, and one Return puts it at 8, the start of the
        // new paragraph. In the table case it stays at 0, in the new paragraph before the cell.
        EXPECT_EQ(d.Caret(), at + uint32_t(c.caret));
        // Each Return is one step, its rules' formatting with it.
        for (unsigned i = 0; i < c.returns; ++i)
            ASSERT_EQ(d.m().Undo(), kResultOk);
        // The full lists are compared here, body text included, while the comparison after Redo
        // goes through Shape.
        EXPECT_EQ(d.Paras(), before);
        for (unsigned i = 0; i < c.returns; ++i)
            ASSERT_EQ(d.m().Redo(), kResultOk);
        EXPECT_EQ(Shape(d.Paras()), after);
    }
}

TEST(ModelStyleEdits, ReturnInAListItemKeepsTheMarksFormattingForItsNumber) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    // "One" takes one to one + 2, so its mark is at one + 3.
    const uint32_t one = d.StartOf("One");
    // Bold at the end of the item formats only its mark (and so its number).
    ASSERT_EQ(d.Select(one + 3, one + 3), kResultOk);
    DCharFormat bold;
    bold.m_bold = 1;
    // Setting m_bold is not enough on its own; the attribute must also be marked as changed, so
    // that the rest of the format object is not taken as a request.
    bold.SetAttributeChange(DCharFormat::kBold, true);
    ASSERT_EQ(d.m().SetCharacterFormat(&bold), kResultOk);
    ASSERT_TRUE(d.Chp(one + 3).flags & ChpFlags::kBold);
    ASSERT_FALSE(d.Chp(one).flags & ChpFlags::kBold);
    // Return inside the item: the first half's new mark is bold like the old one, where the
    // plain letter before it would have made it plain.
    ASSERT_EQ(d.Select(one + 1, one + 1), kResultOk);
    ASSERT_EQ(d.Type(u"\r"), kResultOk);
    // The text is now "O", mark, "ne", mark. The new mark is at one + 1 and the old one has moved
    // from one + 3 to one + 4; both must be bold and the letters at one and one + 2 plain.
    EXPECT_TRUE(d.Chp(one + 1).flags & ChpFlags::kBold);
    EXPECT_TRUE(d.Chp(one + 4).flags & ChpFlags::kBold);
    EXPECT_FALSE(d.Chp(one).flags & ChpFlags::kBold);
    EXPECT_FALSE(d.Chp(one + 2).flags & ChpFlags::kBold);
    // Typing goes on in the letters' formatting.
    ASSERT_EQ(d.Type(u"x"), kResultOk);
    EXPECT_FALSE(d.Chp(one + 2).flags & ChpFlags::kBold);
    // Two steps are taken back, the typed "x" and the Return. CP one + 1 is then the letter "n"
    // again, and the bold mark is back at one + 3.
    ASSERT_EQ(d.m().Undo(), kResultOk);
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_FALSE(d.Chp(one + 1).flags & ChpFlags::kBold);
    EXPECT_TRUE(d.Chp(one + 3).flags & ChpFlags::kBold);
}

TEST(ModelStyleEdits, BoldAtACaretIsForwardedOnlyToTextTypedThere) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    const uint32_t end = d.StartOf("End");
    DCharFormat bold;
    bold.m_bold = 1;
    bold.SetAttributeChange(DCharFormat::kBold, true);
    // Bold is set at a caret inside "End", between "E" and "n", where there is no selected text to
    // format.
    ASSERT_EQ(d.Select(end + 1, end + 1), kResultOk);
    ASSERT_EQ(d.m().SetCharacterFormat(&bold), kResultOk);
    // The caret moves on before anything is typed: the bold stays behind.
    ASSERT_EQ(d.Select(end + 2, end + 2), kResultOk);
    ASSERT_EQ(d.Type(u"x"), kResultOk);
    EXPECT_FALSE(d.Chp(end + 2).flags & ChpFlags::kBold);
    // Typed where it was set, it comes out bold.
    ASSERT_EQ(d.m().SetCharacterFormat(&bold), kResultOk);
    ASSERT_EQ(d.Type(u"y"), kResultOk);
    EXPECT_TRUE(d.Chp(end + 3).flags & ChpFlags::kBold);
    // The "n" at end + 1 follows the place where bold was first set. It must not have picked it
    // up.
    EXPECT_FALSE(d.Chp(end + 1).flags & ChpFlags::kBold);
}

/// Character style, bold and hyperlink-style state of each character of [from, to).
std::string CharMap(Doc& d, uint32_t from, uint32_t to, int linkIstd) {
    // The link style is tested before bold, so a bold character in a link shows as "L". The result
    // has one letter for each CP, so its offsets can be used as CPs relative to from.
    std::string out;
    for (uint32_t cp = from; cp < to; ++cp) {
        const wdSmallCHP chp = d.Chp(cp);
        out += chp.istd == linkIstd ? 'L' : (chp.flags & ChpFlags::kBold) ? 'b' : '.';
    }
    return out;
}

TEST(ModelStyleEdits, ClearStylesOverWholeParagraphsAndPartOfOne) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    uint32_t linkIndex = 0;
    // The model names styles by an index in its own list, while characters carry an istd. The
    // index is therefore converted before CharMap can compare it.
    ASSERT_EQ(d.m().GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId(85), &linkIndex),
              kResultOk);
    const int link = int(d.m().GetIstdFromStyleIndex(linkIndex));
    const uint32_t heading = d.StartOf("Heading");
    // Seven letters and the mark of "Heading" put the body paragraph 8 further on.
    const uint32_t body = heading + 8;
    uint32_t bodyEnd = 0, ignored = 0;
    wdSmallPAP pap;
    ASSERT_EQ(d.m().GetParagraphFormat(kDomainMain, body, &ignored, &bodyEnd, &pap), kResultOk);
    // Taking one off bodyEnd leaves out the paragraph mark, so the map covers the letters alone.
    const std::string chars = CharMap(d, body, bodyEnd - 1, link);
    // "Body bold <field code>link tail": the bold word and the hyperlink's result.
    ASSERT_EQ(chars.substr(0, 10), ".....bbbb.");
    ASSERT_NE(chars.find("LLLL"), std::string::npos);
    const std::vector<Para> before = d.Paras();

    struct Case {
        const char* what;
        uint32_t start, end;
        int headingIstd, bodyIstd;
        std::string bodyChars; // empty: as before
    };
    // The expected map for the third case is made from the real one: bold letters turn plain and
    // the link's letters stay as they are.
    std::string cleared = chars;
    for (char& c : cleared)
        if (c == 'b')
            c = '.';
    // What is cleared depends on the selection. A caret or whole paragraphs reset the paragraph
    // style and leave the characters alone. Stopping at bodyEnd - 1, short of the mark, makes the
    // body a partial selection, so its characters are cleared and its style stays.
    const Case cases[] = {
        {"a caret in the heading: its paragraph back to Normal", heading + 2, heading + 2, kNormal,
         kTextBody, ""},
        {"the heading and the body, whole: paragraph formatting only", heading, bodyEnd, kNormal,
         kNormal, ""},
        {"part of the body: its characters lose their formatting, the link keeps its style", body,
         bodyEnd - 1, kHeading1, kTextBody, cleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(d.Select(c.start, c.end), kResultOk);
        ASSERT_EQ(d.m().ClearStyles(), kResultOk);
        const std::vector<Para> after = d.Paras();
        // Index 3 is the heading and index 4 the body, as in kOriginal, after the three entries of
        // the table.
        EXPECT_EQ(after[3].istd, c.headingIstd);
        EXPECT_EQ(after[4].istd, c.bodyIstd);
        EXPECT_EQ(CharMap(d, body, bodyEnd - 1, link), c.bodyChars.empty() ? chars : c.bodyChars);
        // The cases share one document, so each has to be undone completely before the next
        // begins.
        ASSERT_EQ(d.m().Undo(), kResultOk);
        EXPECT_EQ(d.Paras(), before);
        EXPECT_EQ(CharMap(d, body, bodyEnd - 1, link), chars);
    }
}

TEST(ModelStyleEdits, AParagraphStyleKeepsATablesParagraphInItsTable) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    const std::vector<Para> before = d.Paras();
    uint32_t headingIndex = 0;
    ASSERT_EQ(d.m().GetStyleIndexFromLocaleStyleId(PGWLocale::kHeading1, &headingIndex), kResultOk);
    DParaFormat style;
    style.m_style = headingIndex;
    style.SetAttributeChange(DParaFormat::kStyle, true);
    ASSERT_EQ(d.Select(1, 1), kResultOk); // inside "cell"
    ASSERT_EQ(d.m().SetParagraphFormat(&style), kResultOk);
    // The expected list is the old one with a single istd replaced. A lost table depth, or a
    // change to another paragraph, would therefore show as a difference.
    std::vector<Para> want = before;
    want[0].istd = kHeading1;
    EXPECT_EQ(d.Paras(), want);
    // The second cell and the row keep their table too.
    uint32_t s = 0, e = 0;
    wdSmallTAP tap;
    EXPECT_EQ(d.m().GetRowFormat(kDomainMain, 0, 1, &s, &e, &tap), kResultOk);
    // The row must still have its two cells.
    EXPECT_EQ(tap.itcMac, 2);
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Paras(), before);

    // Outside the table a style replaces the text's own character formatting, hyperlink
    // results aside; with attribute 10 the formatting stays.
    uint32_t linkIndex = 0;
    ASSERT_EQ(d.m().GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId(85), &linkIndex),
              kResultOk);
    const int link = int(d.m().GetIstdFromStyleIndex(linkIndex));
    const uint32_t body = d.StartOf("Heading") + 8;
    const std::string chars = CharMap(d, body, body + 10, link);
    ASSERT_EQ(chars, ".....bbbb.");
    // These four CPs are in the hyperlink's visible text, behind the field code. The offset 45
    // holds for this fixture's link alone, which is why the map is checked before it is used.
    const std::string linkChars = CharMap(d, body + 45, body + 49, link);
    ASSERT_EQ(linkChars, "LLLL");
    // "List": a paragraph style that is not bold itself.
    uint32_t count = 0, listIndex = 0xFFFFFFFF;
    ASSERT_EQ(d.m().GetNumStyles(&count), kResultOk);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        pgw_style_type type{};
        if (d.m().GetStyleInformation(i, &name, &type) == kResultOk && Narrow(name) == "List")
            listIndex = i;
    }
    ASSERT_NE(listIndex, 0xFFFFFFFFu);
    style.m_style = listIndex;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the characters' formatting" : "replacing it");
        // The format object is used for both passes, so the flag is set explicitly each time, to
        // false as well as to true.
        style.SetAttributeChange(DParaFormat::kKeepCharStyle, keep);
        // A caret is enough: the paragraph style goes to the whole paragraph, and the map below
        // covers characters on both sides of it.
        ASSERT_EQ(d.Select(body + 1, body + 1), kResultOk);
        ASSERT_EQ(d.m().SetParagraphFormat(&style), kResultOk);
        EXPECT_EQ(d.Paras()[4].istd, int(d.m().GetIstdFromStyleIndex(listIndex)));
        EXPECT_EQ(CharMap(d, body, body + 10, link), keep ? chars : "..........");
        // The hyperlink's result keeps its character style in both passes, even in the one that
        // makes the bold word plain.
        EXPECT_EQ(CharMap(d, body + 45, body + 49, link), linkChars);
        // Undo must bring back the replaced bold too, so that the second pass starts from the
        // original characters.
        ASSERT_EQ(d.m().Undo(), kResultOk);
        EXPECT_EQ(CharMap(d, body, body + 10, link), chars);
    }
}

} // namespace

} // namespace test_model_style_edits
