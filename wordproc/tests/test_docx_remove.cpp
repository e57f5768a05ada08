// Removing text from a story part: inside runs and across elements of one paragraph, whole
// paragraphs and table rows, merging the paragraphs a removal joins, unwrapping fields and
// hyperlinks, and removing smart tags. Each edit is checked byte for byte, with the tables of a
// fresh open, then undone and redone; refused edits change no byte and no table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx-edit-fixture.h"
#include "docx-package-fixture.h"
#include "docx-story-edit-fixture.h"

namespace test_docx_remove {

namespace {

using namespace storyedit;
using storytest::StoryRig;

// One row of a test table: the paragraphs before the edit, the paragraphs expected after it, and
// the edit as a function of the rig. Because the edit receives the rig as its argument, a case
// that needs CPs looks them up inside the function and not while the table is being built.
struct EditCase {
    const char* name;
    std::string before;
    std::string after;
    Edit edit;
};

// The name goes into the trace, so a failure inside the shared ExpectEdit tells which row of the
// table it belongs to.
void RunCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEdit(c.before, c.after, c.edit);
    }
}

/// The CP of the first occurrence of `ch` in the main text.
uint32_t At(StoryRig& rig, char16_t ch) {
    // Clearing the cache makes the lookup read the story as it stands at this call, not a text
    // kept from an earlier one.
    rig.main.ClearCache();
    // Only the first match counts, so a case must pick characters that do not occur earlier in its
    // text. A character that is absent gives npos, which the cast turns into 0xFFFFFFFF.
    return uint32_t(rig.MainText().find(ch));
}

/// Removes from the first `first` up to, not including, the first `end` of the text.
Edit RemoveBetween(char16_t first, char16_t end) {
    // The two characters are captured by value, and their CPs are worked out when the edit runs.
    // In "abcd", from b to d becomes RemoveText(1, 3), which takes b and c.
    return [=](StoryRig& rig) { return rig.main.RemoveText(At(rig, first), At(rig, end)); };
}

// The content is inserted as markup, unescaped, so a case can put a w:tab or a w:instrText
// straight into a run.
std::string RunOf(const std::string& content) {
    return "<w:r>" + content + "</w:r>";
}
// The grid declares a single column however many cells the rows hold; a case with a two-cell row
// uses it too.
std::string Table(const std::string& rows) {
    return "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid>" + rows + "</w:tbl>";
}
std::string Row(const std::string& cells) {
    return "<w:tr>" + cells + "</w:tr>";
}
std::string Cell(const std::string& paragraphs) {
    return "<w:tc>" + paragraphs + "</w:tc>";
}
// Four UTF-8 bytes for one character that takes two UTF-16 units, so it fills two CPs. Between "a"
// and "z" it stands at CPs 1 and 2, and z at 3; removing 1 to 3 takes the pair, while CP 2 is no
// valid boundary.
const char kEmoji[] = "\xF0\x9F\x98\x80";

// A text that loses only some of its characters is written back with xml:space="preserve", as the
// first case spells out, while runs outside the range keep their exact bytes. Across runs, "abc",
// a tab and "def" put b at CP 1 and e at CP 5, so the range 1 to 5 cuts two texts and takes the
// tab's run between them whole.
TEST(DocxRemove, InsideOneParagraph) {
    RunCases({
        {"part of a run: the run and its properties stay",
         P("<w:r><w:rPr><w:b/></w:rPr><w:t>abcd</w:t></w:r>"),
         P("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">ad</w:t></w:r>"),
         RemoveBetween(u'b', u'd')},
        {"a whole run goes with its tags and properties",
         P(R("ab") + "<w:r><w:rPr><w:i/></w:rPr><w:t>cd</w:t></w:r>" + R("ef")),
         P(R("ab") + R("ef")), RemoveBetween(u'c', u'e')},
        {"across runs: the tab's run goes whole, the texts keep their blanks",
         P(R("abc") + RunOf("<w:tab/>") + R("def")), P(Rp("a") + Rp("ef")),
         RemoveBetween(u'b', u'e')},
        {"a wrapper emptied by the removal goes too",
         P(R("a") + "<w:ins w:id=\"1\" w:author=\"A\">" + R("bc") + "</w:ins>" + R("d")),
         P(R("a") + R("d")), RemoveBetween(u'b', u'd')},
        {"the pair of an emoji goes whole", P(R(std::string("a") + kEmoji + "z")), P(Rp("az")),
         [](StoryRig& rig) { return rig.main.RemoveText(1, 3); }},
    });
}

// Many runs between the ends of a removal go one by one, and markers between them stay for
// the floater handling to place.
TEST(DocxRemove, ManyRunsInOneParagraph) {
    // The marker stands behind 201 of the 400 one-character runs, so there are runs to remove on
    // both sides of it.
    std::string runs;
    for (int i = 0; i < 400; ++i)
        runs += R("x") + (i == 200 ? CS(1) : "");
    // The marker takes no CP: a and b are 0 and 1, the x's fill 2 to 401, c is 402 and d is 403.
    // The first case removes 1 to 403 and cuts into both outer texts; the second removes 2 to 402
    // and leaves the outer runs byte for byte as they were.
    RunCases({
        {"four hundred runs between two texts", P(R("ab") + runs + R("cd")),
         P(Rp("a") + CS(1) + Rp("d")), RemoveBetween(u'b', u'd')},
        {"a range keeping the first and last runs", P(R("ab") + runs + R("cd")),
         P(R("ab") + CS(1) + R("cd")), [](StoryRig& rig) { return rig.main.RemoveText(2, 402); }},
    });
}

// The field characters of a hyperlink count as text although the element holds no such characters.
// Here a is CP 0, the begin 1, the separator 2, "link" 3 to 6, the end 7 and z 8, which is why
// RemoveText(0, 8) leaves z alone. A range may hold all three field characters or none; the ones
// that hold only some are in RefusedOrNothingToDo.
TEST(DocxRemove, HyperlinksGoWholeOrKeepTheirTags) {
    const std::string linked =
        P(R("a") + "<w:hyperlink w:anchor=\"x\">" + R("link") + "</w:hyperlink>" + R("z"));
    RunCases({
        {"the whole hyperlink", linked, P(R("a") + R("z")),
         [](StoryRig& rig) { return rig.main.RemoveText(At(rig, 0x13), At(rig, u'z')); }},
        {"with the text before it", linked, P(R("z")),
         [](StoryRig& rig) { return rig.main.RemoveText(0, 8); }},
        {"text inside only", linked,
         P(R("a") + "<w:hyperlink w:anchor=\"x\">" + Rp("lk") + "</w:hyperlink>" + R("z")),
         RemoveBetween(u'i', u'k')},
    });
}

// A paragraph goes as an element when the range takes its mark along with its text. In "ab" and
// "cd" the first mark is CP 2, so the range 0 to 3 ends exactly where the second paragraph starts
// and nothing has to be joined. In the table case the range from c to e covers both cells and the
// row's own mark, so no empty w:tr is left behind.
TEST(DocxRemove, WholeParagraphsAndRows) {
    RunCases({
        {"a range ending where a paragraph starts leaves that paragraph whole",
         P(R("ab")) + P(R("cd")), P(R("cd")),
         [](StoryRig& rig) { return rig.main.RemoveText(0, 3); }},
        {"paragraphs in between go as elements, with their byte-cache entries",
         P(R("ab")) + P(R("cd")) + P(R("ef")) + P(R("gh")), P(R("ab")) + P(R("gh")),
         RemoveBetween(u'c', u'g')},
        {"a range ending a table row removes the whole w:tr",
         P(R("ab")) + Table(Row(Cell(P(R("c"))) + Cell(P(R("d")))) + Row(Cell(P(R("e"))))) +
             P(R("f")),
         P(R("ab")) + Table(Row(Cell(P(R("e"))))) + P(R("f")), RemoveBetween(u'c', u'e')},
        {"a bookmark around removed paragraphs goes with them",
         P(R("ab")) + BS(4, "gone") + P(R("cd")) + BE(4) + P(R("ef")), P(R("ab")) + P(R("ef")),
         RemoveBetween(u'c', u'e')},
    });
}

// A range that takes a paragraph's mark but leaves text on both sides joins what remains. With
// "ab" and "cd", b is CP 1 and d is CP 4, so b, the mark at 2 and c go, and "a" and "d" share one
// paragraph. The joined paragraph gets a w:pPr pair even when neither had properties.
// MergeParagraphs(2) is given the CP of the first paragraph's mark and cuts no text, so those runs
// stay unchanged.
TEST(DocxRemove, RemovalsThatJoinParagraphs) {
    RunCases({
        {"the tail of one paragraph and the head of the next", P(R("ab")) + P(R("cd")),
         P("<w:pPr></w:pPr>" + Rp("a") + Rp("d")), RemoveBetween(u'b', u'd')},
        {"across a whole paragraph", P(R("ab")) + P(R("cd")) + P(R("ef")),
         P("<w:pPr></w:pPr>" + Rp("a") + Rp("f")), RemoveBetween(u'b', u'f')},
        {"the first paragraph keeps its properties, the mark takes the second's",
         P("<w:pPr><w:jc w:val=\"center\"/></w:pPr>" + R("ab")) +
             P("<w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/></w:rPr></w:pPr>" + R("cd")),
         P("<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr>" + R("ab") + R("cd")),
         [](StoryRig& rig) { return rig.main.MergeParagraphs(2); }},
        {"a bookmark between the two moves into the first, before its end tag",
         P("<w:pPr></w:pPr>" + R("ab")) + BS(1, "m") + P("<w:pPr></w:pPr>" + R("cd")),
         P("<w:pPr></w:pPr>" + R("ab") + BS(1, "m") + R("cd")),
         [](StoryRig& rig) { return rig.main.MergeParagraphs(2); }},
    });
}

/// Unwraps the field of the text, and takes its characters out of the paragraph plex and the
/// story's length as the model does after it.
ResultCode UnwrapField(StoryRig& rig) {
    // All three CPs are taken before the part changes, because afterwards the field characters can
    // no longer be found in the text.
    const uint32_t begin = At(rig, 0x13);
    const uint32_t separator = At(rig, 0x14);
    const uint32_t end = At(rig, 0x15);
    OSTX_TRY(rig.main.RemoveFieldChars(begin, separator, end));
    // The end goes first so that begin and separator still hold for the next call. For "a", a
    // hyperlink around "bc" and "d", the CPs are begin 1, separator 2 and end 5: first 5 to 6
    // goes, then 1 to 3. The other way round, the end would have moved to 3.
    OSTX_TRY(rig.lvc.RemoveText(end, end + 1));
    OSTX_TRY(rig.lvc.RemoveText(begin, separator + 1));
    // The characters from begin through separator number separator + 1 - begin, and the end adds
    // one more. In the hyperlink example that is 2 + 2 - 1 = 3.
    rig.domains->UpdateDomainSize(-int32_t(separator + 2 - begin));
    return kResultOk;
}

TEST(DocxRemove, FieldsAndHyperlinksUnwrapped) {
    // This prefix stops inside the attribute value; each use adds the type and closes the quote,
    // the element and the run.
    const std::string fieldChar = "<w:r><w:fldChar w:fldCharType=\"";
    // In all three forms the result runs come out byte for byte as they were. In the complex field
    // the instruction's run goes together with the runs of the three field characters, since it
    // lies between begin and separator.
    RunCases({
        {"a complex field keeps its result",
         P(R("a") + fieldChar + "begin\"/></w:r>" + RunOf("<w:instrText>PAGE</w:instrText>") +
           fieldChar + "separate\"/></w:r>" + R("3") + fieldChar + "end\"/></w:r>" + R("b")),
         P(R("a") + R("3") + R("b")), UnwrapField},
        {"a hyperlink keeps its runs",
         P(R("a") + "<w:hyperlink w:anchor=\"x\">" + R("bc") + "</w:hyperlink>" + R("d")),
         P(R("a") + R("bc") + R("d")), UnwrapField},
        {"a simple field keeps its result",
         P("<w:fldSimple w:instr=\" PAGE \">" + R("7") + "</w:fldSimple>"), P(R("7")), UnwrapField},
    });
}

// The argument is a CP inside the paragraph. In the second case CP 0 is x, inside two nested tags,
// yet the separate tag around y goes as well. The outer tag's w:smartTagPr stands after its
// content there, so the properties have to be found at either end.
TEST(DocxRemove, SmartTagsRemovedWithTheirProperties) {
    RunCases({
        {"one smart tag",
         P("<w:smartTag w:element=\"place\"><w:smartTagPr><w:attr w:name=\"n\" w:val=\"v\"/>"
           "</w:smartTagPr>" +
           R("ab") + "</w:smartTag>" + R("c")),
         P(R("ab") + R("c")),
         [](StoryRig& rig) { return rig.main.RemoveSmartTagsFromParagraph(0); }},
        {"nested ones, and every one of the paragraph",
         P("<w:smartTag w:element=\"a\"><w:smartTag w:element=\"b\">" + R("x") +
           "</w:smartTag><w:smartTagPr/></w:smartTag>" + "<w:smartTag w:element=\"c\">" + R("y") +
           "</w:smartTag>"),
         P(R("x") + R("y")),
         [](StoryRig& rig) { return rig.main.RemoveSmartTagsFromParagraph(0); }},
    });
}

// Most rows are ranges that would leave half of something: half a surrogate pair, a row without
// its start, or a hyperlink with only some of its field characters. The two rows that expect
// kResultOk have nothing to remove, and they too must leave the part unchanged.
TEST(DocxRemove, RefusedOrNothingToDo) {
    const std::string emoji = P(R(std::string("a") + kEmoji + "z"));
    const std::string kLinked =
        P(R("a") + "<w:hyperlink w:anchor=\"x\">" + R("link") + "</w:hyperlink>" + R("z"));
    // The code is the exact result the edit must return, so a refusal for a different reason also
    // fails the test.
    struct Case {
        const char* name;
        std::string body;
        ResultCode code;
        Edit edit;
    } cases[] = {
        {"a removal starting inside a surrogate pair", emoji, kErrBadArgument,
         [](StoryRig& rig) { return rig.main.RemoveText(2, 4); }},
        {"a removal ending inside a surrogate pair", emoji, kErrBadArgument,
         [](StoryRig& rig) { return rig.main.RemoveText(0, 2); }},
        {"in-paragraph removal of two paragraphs' characters", P(R("ab")) + P(R("cd")),
         kErrXmlDomainCorrupt, [](StoryRig& rig) { return rig.main.RemoveTextInParagraph(1, 4); }},
        {"unwrapping a field where there is none", P(R("ab")), kErrXmlDomainCorrupt,
         [](StoryRig& rig) { return rig.main.RemoveFieldChars(0, 1, 1); }},
        {"smart tags of a character outside them",
         P("<w:smartTag w:element=\"a\">" + R("x") + "</w:smartTag>" + R("y")), kResultOk,
         [](StoryRig& rig) { return rig.main.RemoveSmartTagsFromParagraph(1); }},
        {"a range ending a row it does not start",
         P(R("ab")) + Table(Row(Cell(P(R("c"))) + Cell(P(R("d"))))) + P(R("fg")), kErrBadArgument,
         [](StoryRig& rig) { return rig.main.RemoveText(At(rig, u'd'), At(rig, u'g')); }},
        {"a hyperlink's separator through its end, its begin kept", kLinked, kErrBadArgument,
         [](StoryRig& rig) { return rig.main.RemoveText(At(rig, 0x14), At(rig, u'z')); }},
        {"a hyperlink's begin and separator only", kLinked, kErrBadArgument,
         [](StoryRig& rig) { return rig.main.RemoveText(At(rig, u'a'), At(rig, u'l')); }},
        {"from inside a hyperlink through its end", kLinked, kErrBadArgument,
         [](StoryRig& rig) { return rig.main.RemoveText(At(rig, u'i'), At(rig, u'z')); }},
        {"an empty range", P(R("ab")), kResultOk,
         [](StoryRig& rig) { return rig.main.RemoveText(1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNoChange(c.body, c.code, c.edit);
    }
}

} // namespace

namespace {

// The content must be whole paragraphs, because w:txbxContent holds block elements and not runs.
std::string TextBox(const std::string& content) {
    return "<w:r><w:pict><v:shape style=\"width:72pt;height:1in\"><v:textbox><w:txbxContent>" +
           content + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}

// The id must match the w:id of the w:footnote given in the footnotes part, which is 1 in the
// cases below.
const std::string kFootnoteRun = "<w:r><w:footnoteReference w:id=\"1\"/></w:r>";

/// A removal in a story of an opened package, as the model makes it: the part's bytes, the
/// tables of a fresh open, undo and redo of every part and table.
struct StoryCase {
    // The range counts from the start of the story named by domain, not from the body's first
    // character: in the first text box case 0 to 2 is "in", although the body begins with "a".
    const char* name;
    docxfixture::Parts parts;
    DomainType domain;
    uint32_t from;
    uint32_t to;
    /// The expected body, or the children of w:footnotes for the footnotes.
    std::string expected;
};

void RunStoryCase(const StoryCase& c) {
    SCOPED_TRACE(c.name);
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(c.parts), kResultOk);
    s.UseDomain(c.domain);
    const docxedit::State before = s.Capture();
    // Both ends are worked out after UseDomain has chosen the story and before the edit changes
    // any text.
    const uint32_t from = s.Cp(c.from);
    const uint32_t to = s.Cp(c.to);
    // The part and the generic change are given the same CPs within a single edit, so the bytes
    // and the model's tables shrink together. With only the first call the tables would still
    // count the removed characters.
    ASSERT_EQ(s.Edit([&]() -> ResultCode {
        OSTX_TRY(s.Part(c.domain)->RemoveText(from, to));
        s.model.GetGenericChange()->RemoveText(-1, from, to);
        return kResultOk;
    }),
              kResultOk);
    const docxedit::State after = s.Capture();
    // Footnotes are saved in a part of their own, while a text box's text is checked inside the
    // main part's body, together with the paragraphs around its anchor.
    if (c.domain == kDomainFootnotes)
        EXPECT_EQ(docxedit::Inner(after.parts[DXmlWordModel::kFootnotesPart], "w:footnotes"),
                  c.expected);
    else
        EXPECT_EQ(docxedit::Body(after.parts[DXmlWordModel::kMainDocPart]), c.expected);
    EXPECT_EQ(after.domainSizes[c.domain], before.domainSizes[c.domain] - (c.to - c.from));
    docxedit::ExpectAsFreshlyOpened(after, c.parts);
    s.ExpectUndoRedo(before, after);
}

docxfixture::Parts Body(const std::string& body, const std::string& footnotes = "") {
    docxfixture::Parts parts;
    parts.body = body;
    parts.footnotes = footnotes;
    return parts;
}

// The text boxes share the body part: their gaps begin at the anchor, and a removal there
// moves the body's paragraphs after it. A footnote's story begins at its own part's start.
TEST(DocxRemoveStories, TextBoxesAndFootnotesKeepTheirMarkers) {
    // The box's text is "inbox", five characters and a mark. Removing 0 to 2 leaves "box" between
    // the two markers; removing 0 to 5 leaves only the mark, and the markers go with the text.
    const std::string box = P(BS(5, "tb") + R("in") + R("box") + BE(5));
    // The note reads "abcd", a mark, "ef" and a mark. The range 2 to 6 takes c, d, the first mark
    // and e, so "ab" and "f" end up in one paragraph with both markers kept.
    const std::string note = "<w:footnote w:id=\"1\">" + P(BS(6, "n") + R("ab") + R("cd")) +
                             P(R("ef") + BE(6)) + "</w:footnote>";
    const StoryCase cases[] = {
        {"the first word of a text box: its bookmark start stays before the rest",
         Body(P(R("a") + TextBox(box)) + P(R("z"))), kDomainTextBoxes, 0, 2,
         P(R("a") + TextBox(P(BS(5, "tb") + R("box") + BE(5)))) + P(R("z"))},
        {"the whole text of a text box: the bookmark goes",
         Body(P(R("a") + TextBox(box)) + P(R("z"))), kDomainTextBoxes, 0, 5,
         P(R("a") + TextBox(P(""))) + P(R("z"))},
        {"a footnote's first word", Body(P(R("a") + kFootnoteRun), note), kDomainFootnotes, 0, 2,
         "<w:footnote w:id=\"1\">" + P(BS(6, "n") + R("cd")) + P(R("ef") + BE(6)) +
             "</w:footnote>"},
        {"across a footnote's paragraphs", Body(P(R("a") + kFootnoteRun), note), kDomainFootnotes,
         2, 6,
         "<w:footnote w:id=\"1\">" + P("<w:pPr></w:pPr>" + BS(6, "n") + R("ab") + Rp("f") + BE(6)) +
             "</w:footnote>"},
    };
    for (const StoryCase& c : cases)
        RunStoryCase(c);
}

} // namespace

} // namespace test_docx_remove
