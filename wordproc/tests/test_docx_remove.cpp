// Removing text from a story part: inside runs and across elements of one paragraph, whole
// paragraphs and table rows, merging the paragraphs a removal joins, unwrapping fields and
// hyperlinks, and removing smart tags. Each edit is checked byte for byte, with the tables of a
// fresh open, then undone and redone; refused edits change no byte and no table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx-story-edit-fixture.h"

namespace {

using namespace storyedit;
using storytest::StoryRig;

struct EditCase {
    const char* name;
    std::string before;
    std::string after;
    Edit edit;
};

void RunCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEdit(c.before, c.after, c.edit);
    }
}

/// The CP of the first occurrence of `ch` in the main text.
uint32_t At(StoryRig& rig, char16_t ch) {
    rig.main.ClearCache();
    return uint32_t(rig.MainText().find(ch));
}

/// Removes from the first `first` up to, not including, the first `end` of the text.
Edit RemoveBetween(char16_t first, char16_t end) {
    return [=](StoryRig& rig) { return rig.main.RemoveText(At(rig, first), At(rig, end)); };
}

std::string RunOf(const std::string& content) {
    return "<w:r>" + content + "</w:r>";
}
std::string Table(const std::string& rows) {
    return "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid>" + rows + "</w:tbl>";
}
std::string Row(const std::string& cells) {
    return "<w:tr>" + cells + "</w:tr>";
}
std::string Cell(const std::string& paragraphs) {
    return "<w:tc>" + paragraphs + "</w:tc>";
}
const char kEmoji[] = "\xF0\x9F\x98\x80";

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

TEST(DocxRemove, RemovalsThatJoinParagraphs) {
    RunCases({
        {"the tail of one paragraph and the head of the next",
         P(R("ab")) + P(R("cd")), P("<w:pPr></w:pPr>" + Rp("a") + Rp("d")),
         RemoveBetween(u'b', u'd')},
        {"across a whole paragraph",
         P(R("ab")) + P(R("cd")) + P(R("ef")), P("<w:pPr></w:pPr>" + Rp("a") + Rp("f")),
         RemoveBetween(u'b', u'f')},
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
    const uint32_t begin = At(rig, 0x13);
    const uint32_t separator = At(rig, 0x14);
    const uint32_t end = At(rig, 0x15);
    OSTX_TRY(rig.main.RemoveFieldChars(begin, separator, end));
    OSTX_TRY(rig.lvc.RemoveText(end, end + 1));
    OSTX_TRY(rig.lvc.RemoveText(begin, separator + 1));
    rig.domains->UpdateDomainSize(-int32_t(separator + 2 - begin));
    return kResultOk;
}

TEST(DocxRemove, FieldsAndHyperlinksUnwrapped) {
    const std::string fieldChar = "<w:r><w:fldChar w:fldCharType=\"";
    RunCases({
        {"a complex field keeps its result",
         P(R("a") + fieldChar + "begin\"/></w:r>" + RunOf("<w:instrText>PAGE</w:instrText>") +
           fieldChar + "separate\"/></w:r>" + R("3") + fieldChar + "end\"/></w:r>" + R("b")),
         P(R("a") + R("3") + R("b")),
         UnwrapField},
        {"a hyperlink keeps its runs",
         P(R("a") + "<w:hyperlink w:anchor=\"x\">" + R("bc") + "</w:hyperlink>" + R("d")),
         P(R("a") + R("bc") + R("d")),
         UnwrapField},
        {"a simple field keeps its result",
         P("<w:fldSimple w:instr=\" PAGE \">" + R("7") + "</w:fldSimple>"), P(R("7")),
         UnwrapField},
    });
}

TEST(DocxRemove, SmartTagsRemovedWithTheirProperties) {
    RunCases({
        {"one smart tag",
         P("<w:smartTag w:element=\"place\"><w:smartTagPr><w:attr w:name=\"n\" w:val=\"v\"/>"
           "</w:smartTagPr>" +
           R("ab") + "</w:smartTag>" + R("c")),
         P(R("ab") + R("c")), [](StoryRig& rig) { return rig.main.RemoveSmartTagsFromParagraph(0); }},
        {"nested ones, and every one of the paragraph",
         P("<w:smartTag w:element=\"a\"><w:smartTag w:element=\"b\">" + R("x") +
           "</w:smartTag><w:smartTagPr/></w:smartTag>" + "<w:smartTag w:element=\"c\">" + R("y") +
           "</w:smartTag>"),
         P(R("x") + R("y")), [](StoryRig& rig) { return rig.main.RemoveSmartTagsFromParagraph(0); }},
    });
}

TEST(DocxRemove, RefusedOrNothingToDo) {
    const std::string emoji = P(R(std::string("a") + kEmoji + "z"));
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
        {"an empty range", P(R("ab")), kResultOk,
         [](StoryRig& rig) { return rig.main.RemoveText(1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNoChange(c.body, c.code, c.edit);
    }
}

} // namespace
