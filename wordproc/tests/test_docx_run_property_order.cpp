// Run properties are written in the order the schema gives w:rPr's children (ECMA-376 Part 1,
// 17.3.2.28): by CreateRpr for a new element, and when a format is merged into a run's
// properties that a document already holds, through the model, up to the saved package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/vfile.h"
#include "docx-model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/store/char-format.h"
#include "xml-part-fixture.h"

namespace test_docx_run_property_order {

namespace {

namespace fs = std::filesystem;

// CT_RPr: the EG_RPrBase sequence, then the tracked change.
const std::vector<std::string> kOrder = {
    "rStyle",     "rFonts",  "b",         "bCs",       "i",         "iCs",       "caps",
    "smallCaps",  "strike",  "dstrike",   "outline",   "shadow",    "emboss",    "imprint",
    "noProof",    "snapToGrid", "vanish", "webHidden", "color",     "spacing",   "w",
    "kern",       "position", "sz",       "szCs",      "highlight", "u",         "effect",
    "bdr",        "shd",     "fitText",   "vertAlign", "rtl",       "cs",        "em",
    "lang",       "eastAsianLayout", "specVanish", "oMath", "rPrChange",
};

// The rank is the position in kOrder, so "w:rStyle" gives 0 and "w:b" gives 2. Another prefix or
// an unlisted name gives -1. The test keeps its own table so that saved files are not judged by
// the writer's RunPropertyRank.
int Rank(std::string_view qualified) {
    if (qualified.substr(0, 2) != "w:")
        return -1;
    const auto it = std::find(kOrder.begin(), kOrder.end(), qualified.substr(2));
    return it == kOrder.end() ? -1 : int(it - kOrder.begin());
}

/// The element names directly inside each w:rPr of `xml`, in document order.
std::vector<std::vector<std::string>> RprChildren(const std::string& xml) {
    std::vector<std::vector<std::string>> out;
    // The search moves on by one character and not past the element just read, so a w:rPr nested
    // in a w:rPrChange gets an entry of its own.
    for (size_t at = xml.find("<w:rPr"); at != std::string::npos;
         at = xml.find("<w:rPr", at + 1)) {
        // The search text is six characters long, so this is the one behind the name; it tells
        // w:rPr from longer names that begin the same way.
        const char after = xml[at + 6];
        if (after != '>' && after != ' ' && after != '/')
            continue; // w:rPrChange, w:rPrDefault
        size_t p = xml.find('>', at);
        // An element written as a single tag has no children to order and gets no entry.
        if (p == std::string::npos || xml[p - 1] == '/')
            continue;
        std::vector<std::string> children;
        // Depth counts the open elements below the w:rPr. For a w:rPr holding w:b and a
        // w:rPrChange with a w:rPr around w:i, the outer entry is w:b, w:rPrChange and the inner
        // one is w:i.
        int depth = 0;
        for (p = xml.find('<', p); p != std::string::npos; p = xml.find('<', p + 1)) {
            // These have no end tag; counting them as elements would leave the depth one too high,
            // and the end of the w:rPr would be missed.
            if (xml[p + 1] == '?' || xml[p + 1] == '!')
                continue;
            const size_t end = xml.find('>', p);
            if (end == std::string::npos)
                break;
            if (xml[p + 1] == '/') {
                // An end tag at depth 0 belongs to the w:rPr itself.
                if (depth-- == 0)
                    break;
                continue;
            }
            if (depth == 0) {
                const size_t nameEnd = xml.find_first_of(" \t\r\n/>", p + 1);
                children.push_back(xml.substr(p + 1, nameEnd - p - 1));
            }
            // A self-closing tag brings no end tag, so it must not raise the depth.
            if (xml[end - 1] != '/')
                ++depth;
        }
        out.push_back(std::move(children));
    }
    return out;
}

/// Each w:rPr of `xml` whose children are out of the schema's order, as text ("" when none).
std::string OrderFaults(const std::string& xml) {
    std::string faults;
    for (const std::vector<std::string>& children : RprChildren(xml)) {
        // Starting at -1 lets any listed child come first.
        int last = -1;
        for (const std::string& name : children) {
            const int rank = Rank(name);
            if (rank < 0)
                continue; // another namespace's extension
            // Only a step backwards is a fault: w:sz (23) before w:b (2) is reported, while two
            // children of equal rank pass. One fault writes the element's whole child list on a
            // line and ends its check.
            if (rank < last) {
                for (const std::string& n : children)
                    faults += n + " ";
                faults += "\n";
                break;
            }
            last = rank;
        }
    }
    return faults;
}

/// Every property CreateRpr and the merge write.
DCharFormat EveryProperty() {
    using A = DCharFormat;
    DCharFormat f;
    f.m_bold = f.m_italic = f.m_caps = f.m_strike = 1;
    f.m_size = 30;
    f.m_color = 0x1F497D;
    f.m_underline = 1;
    f.m_verticalPosition = 1;
    f.SetSimpleTextBackground(0xFFFF00);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(f.m_fontName.SetString("Courier New", 11, VString::kEncodeUTF8), kResultOk);
    // The change flags decide what is written. Small caps and double strike get only a flag here
    // and no value, yet both appear among the expected children. The flags are also set in a
    // different order from the schema's, with size before color and the font name last.
    for (unsigned a : {A::kBold, A::kItalic, A::kCaps, A::kSmallCaps, A::kStrike,
                       A::kDoubleStrike, A::kSize, A::kColor, A::kUnderline, A::kSuperscript,
                       A::kBackground, A::kFontName})
        f.SetAttributeChange(a, true);
    return f;
}

TEST(DocxRunPropertyOrder, TheRankTableIsTheSchemasSequence) {
    // Going through the whole table catches a name missing from RunPropertyRank as well as one in
    // the wrong place.
    for (size_t i = 0; i < kOrder.size(); ++i)
        EXPECT_EQ(RunPropertyRank("w:" + kOrder[i]), int(i)) << kOrder[i];
    EXPECT_EQ(RunPropertyRank("w:rPrChange"), kRunPropertyChangeRank);
    for (const char* other : {"w14:ligatures", "b", "w:bogus", "m:b", "w:rPr", ""})
        EXPECT_EQ(RunPropertyRank(other), -1) << other;
}

TEST(DocxRunPropertyOrder, ANewElementListsItsChildrenInOrder) {
    const DCharFormat all = EveryProperty();
    char* data = nullptr;
    unsigned length = 0;
    ASSERT_EQ(CreateRpr(&all, nullptr, &data, &length), kResultOk);
    const std::string xml(data, length);
    // CreateRpr hands over a buffer that the caller must free; its text has been copied by now.
    std::free(data);
    EXPECT_EQ(OrderFaults(xml), "");
    const auto children = RprChildren(xml);
    ASSERT_EQ(children.size(), 1u);
    // OrderFaults passes over names it does not know and cannot notice a missing child, so the
    // full list is compared too: twelve children for the twelve flags.
    EXPECT_EQ(children[0],
              (std::vector<std::string>{"w:rFonts", "w:b", "w:i", "w:caps", "w:smallCaps",
                                        "w:strike", "w:dstrike", "w:color", "w:sz", "w:u",
                                        "w:shd", "w:vertAlign"}));
}

class DocxRunPropertyOrderCorpus : public docxmodel::DocxModelTest,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    ResultCode OpenCorpus(const std::string& relative) {
        // The test works on a copy at the package path, so the corpus file stays untouched.
        fs::copy_file(testsupport::CorpusPath(relative), PackagePath(),
                      fs::copy_options::overwrite_existing);
        // The copy can inherit read-only permissions from its source, so write permission is added
        // for the owner.
        fs::permissions(PackagePath(), fs::perms::owner_write, fs::perm_options::add);
        VFile file;
        EXPECT_EQ(file.Init(PackagePath().c_str()), kResultOk);
        uint32_t flags = 0;
        const ResultCode rc = model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
        open = rc == kResultOk;
        return rc;
    }
};

// Runs whose properties hold w:rFonts and w:lang take every property over part of their text
// and bold, italic and size over the rest; the saved main part keeps the schema's order in every
// w:rPr, the merged ones among them.
TEST_P(DocxRunPropertyOrderCorpus, FormattedRunsSaveInSchemaOrder) {
    ASSERT_EQ(OpenCorpus(GetParam()), kResultOk);
    const std::string original = xmltest::ReadEntry(PackagePath(), "word/document.xml");
    // This is a precondition: a document already out of order would make the check after saving
    // say nothing about the merge.
    ASSERT_EQ(OrderFaults(original), "") << "the corpus file itself is in order";

    const uint32_t size = uint32_t(Text(kDomainMain).size());
    ASSERT_GT(size, 4u);
    // The last character is left out and the range stops at 80. A size of 5, the smallest allowed,
    // gives end 4 and half 2, so neither selection is empty; a size of 200 gives 80 and 40.
    const uint32_t end = std::min<uint32_t>(size - 1, 80), half = end / 2;
    DCharFormat all = EveryProperty();
    ASSERT_EQ(Select(0, half), kResultOk);
    ASSERT_EQ(model.SetCharacterFormat(&all), kResultOk);
    // Only three properties are flagged here, so the second half tests a merge that leaves the
    // run's other properties alone.
    DCharFormat some;
    some.m_bold = some.m_italic = 1;
    some.m_size = 22;
    for (unsigned a : {DCharFormat::kBold, DCharFormat::kItalic, DCharFormat::kSize})
        some.SetAttributeChange(a, true);
    ASSERT_EQ(Select(half, end), kResultOk);
    ASSERT_EQ(model.SetCharacterFormat(&some), kResultOk);

    const std::string saved = dir / "saved.docx";
    VFile copy;
    ASSERT_EQ(copy.Init(saved.c_str()), kResultOk);
    ASSERT_EQ(model.CopyFileAs(&copy), kResultOk);
    const std::string xml = xmltest::ReadEntry(saved, "word/document.xml");
    EXPECT_EQ(OrderFaults(xml), "");
    // The formats were merged into properties that name a language.
    unsigned merged = 0;
    // EveryProperty sets no language, so a w:rPr with both w:b and w:lang holds more than a newly
    // made element would. Without at least one of these, the order check could pass with no merge
    // tested.
    for (const auto& children : RprChildren(xml)) {
        const auto has = [&](const char* n) {
            return std::find(children.begin(), children.end(), n) != children.end();
        };
        merged += has("w:b") && has("w:lang") ? 1 : 0;
    }
    EXPECT_GT(merged, 0u) << xml.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(Files, DocxRunPropertyOrderCorpus,
                         ::testing::Values("poi/document/65099.docx",
                                           "poi/document/NumberingWOverrides.docx",
                                           "poi/document/Headers.docx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The test name is the file's stem, with "bug" in front when it
                             // starts with a digit: 65099.docx becomes bug65099, and Headers.docx
                             // becomes Headers.
                             std::string name = fs::path(info.param).stem().string();
                             return std::isdigit(static_cast<unsigned char>(name[0]))
                                        ? "bug" + name
                                        : name;
                         });

} // namespace

} // namespace test_docx_run_property_order
