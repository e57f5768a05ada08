// The formats the model reports for the selection (fixtures/formats.doc, LibreOffice's .doc of
// fixtures/formats.html: "plain bold tail" with "bold" in bold, a centred bold paragraph, a
// paragraph indented one inch). Values differing between runs or paragraphs are reported as
// indeterminate; an insertion point reports what would be typed there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model-fixture.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/selection.h"

namespace test_model_selection_formats {

namespace {

const std::string kFormatsDoc =
    std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/formats.doc";

// "plain bold tail\r" 0-15, "all bold\r" 16-24, "indented\r" 25-34.
struct Sel {
    // The end is exclusive. Equal values make a caret, and a start greater than the end makes a
    // selection drawn backwards.
    uint32_t start, end;
};

// The old ranges are cleared and the domain set before the new ones are added. A failing ASSERT
// leaves this helper only, not the test that called it.
void Select(DWordModel& model, const std::vector<Sel>& selections) {
    DSelectionManager* m = model.GetSelectionManager();
    m->ClearAll();
    m->SetDomain(kDomainMain);
    for (const Sel& s : selections)
        ASSERT_EQ(m->Add(s.start, s.end), kResultOk);
}

// The caret cases show which character decides. At 10 it is the "d" at 9, at 6 the space at 5, but
// at 16 there is no earlier character in the paragraph, so its own first letter counts.
TEST(ModelSelectionFormats, BoldIsReadOrIndeterminateOverEverySelection) {
    OpenDoc doc(kFormatsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    struct Case {
        const char* what;
        std::vector<Sel> selections;
        uint8_t bold;
        bool indeterminate;
    };
    const Case cases[] = {
        {"the bold word", {{6, 10}}, 1, false},
        {"plain and bold", {{0, 10}}, 0, true},
        {"a backwards selection of plain and bold", {{10, 0}}, 0, true},
        {"a whole bold paragraph", {{16, 24}}, 1, false},
        {"caret inside the bold word", {{8, 8}}, 1, false},
        {"caret just after the bold word takes its last letter", {{10, 10}}, 1, false},
        {"caret just before the bold word takes the space", {{6, 6}}, 0, false},
        {"caret at a paragraph's start takes its first letter", {{16, 16}}, 1, false},
        {"two plain selections", {{0, 3}, {11, 14}}, 0, false},
        {"a plain and a bold selection", {{0, 3}, {17, 20}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(doc.model, c.selections);
        // A new format object is used for each case, so no value or indeterminate mark is carried
        // over from the one before.
        DCharFormat f;
        ASSERT_EQ(doc.model.GetCharacterFormat(kDomainMain, &f), kResultOk);
        EXPECT_EQ(f.GetAttributeIndeterminate(DCharFormat::kBold), c.indeterminate);
        // The value is compared only where the selection agrees on it. In the mixed cases the 0 in
        // the table is a filler.
        if (!c.indeterminate) {
            EXPECT_EQ(f.m_bold, c.bold);
        }
    }
}

// A paragraph counts as soon as one of its characters is selected. [2, 17) reaches the centred
// paragraph's first letter at 16, while [2, 16) stops behind the mark at 15.
TEST(ModelSelectionFormats, ParagraphFormatCoversEveryParagraphTouched) {
    OpenDoc doc(kFormatsDoc);
    ASSERT_EQ(doc.Open(), kResultOk);
    struct Case {
        const char* what;
        std::vector<Sel> selections;
        unsigned attribute;
        bool indeterminate;
    };
    const Case cases[] = {
        {"part of a left-aligned paragraph", {{2, 3}}, DParaFormat::kAlignment, false},
        {"into the centred paragraph", {{2, 17}}, DParaFormat::kAlignment, true},
        // A selection ending just after a mark does not reach the next paragraph.
        {"up to the end of the first paragraph", {{2, 16}}, DParaFormat::kAlignment, false},
        {"caret in the indented paragraph", {{30, 30}}, DParaFormat::kLeftIndent, false},
        {"plain and indented paragraphs", {{3, 3}, {30, 31}}, DParaFormat::kLeftIndent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(doc.model, c.selections);
        DParaFormat f;
        ASSERT_EQ(doc.model.GetParagraphFormat(kDomainMain, &f), kResultOk);
        // This loop checks agreement alone; the values themselves are read after it, from single
        // carets.
        EXPECT_EQ(f.GetAttributeIndeterminate(c.attribute), c.indeterminate);
    }
    Select(doc.model, {{30, 30}});
    DParaFormat indented;
    ASSERT_EQ(doc.model.GetParagraphFormat(kDomainMain, &indented), kResultOk);
    // Indents are in twips, 1440 to the inch, so the fixture's one inch must come back as exactly
    // that.
    EXPECT_EQ(indented.m_leftIndent, 1440);
    // CP 20 lies inside "all bold", which is the centred paragraph at 16 to 24.
    Select(doc.model, {{20, 20}});
    DParaFormat centred;
    ASSERT_EQ(doc.model.GetParagraphFormat(kDomainMain, &centred), kResultOk);
    EXPECT_EQ(centred.m_alignment, 1u);
}

} // namespace

} // namespace test_model_selection_formats
