// Packages opened through the module interface (pgw_): the package model serves the engine's
// block, cell, list-number, word and paragraph-bound, bookmark, field-scan and revision
// questions from its position tables; editing and saving go through the package model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "docx-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/property-helpers.h"

namespace test_docx_engine {

namespace {

using docxdocs::P;
using docxdocs::R;

/// No limit on a block (GetDataRange's start and end on entry).
constexpr uint32_t kNoLimit = 0x7FFE7FFE;

/// UTF-8 of a VString's text (ASCII in these tests).
std::string Ascii(const VString& s) {
    std::string out;
    for (unsigned i = 0; i < s.GetNumChars(); ++i)
        out.push_back(char(s.GetUCharAt(i)));
    return out;
}

/// One package written from `parts` and opened through the module interface.
class DocxEngine : public ::testing::Test {
protected:
    void TearDown() override {
        if (file) {
            EXPECT_EQ(pgw_file_close_file(file), 0u);
            pgw_release_file_instance(&file);
        }
    }

    ResultCode Open(const docxdocs::Parts& parts, const std::string& name = "doc.docx") {
        const std::string path = dir / name;
        docxdocs::Write(path, parts);
        const std::u16string scratch = std::filesystem::path(dir / "scratch").u16string();
        std::filesystem::create_directories(dir / "scratch");
        OSTX_TRY(pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(scratch.c_str()),
                                       &file));
        const std::u16string wide = std::filesystem::path(path).u16string();
        pgw_file_signature signature{};
        OSTX_TRY(pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                    &signature, &format));
        model = PgwFileModel(file);
        return model ? kResultOk : kErrFailed;
    }

    testsupport::ScopedDir dir;
    pgw_file* file = nullptr;
    pgw_file_format_type format = kPgwFormatUnknown;
    IModel* model = nullptr;
};

TEST_F(DocxEngine, OpensAsPackageTypesAndSavesAsAPackage) {
    ASSERT_EQ(Open(docxdocs::FormattedRuns()), 0u);
    EXPECT_EQ(format, kPgwFormatOpenXml);
    EXPECT_NE(dynamic_cast<DXmlWordModel*>(model), nullptr);
    const std::string before = testsupport::ReadAll<std::string>(dir / "doc.docx");
    uint32_t total = 0;
    ASSERT_EQ(model->GetTotalNumChars(&total), 0u);
    EXPECT_GT(total, 40u);
    bool possible = true;
    EXPECT_EQ(pgw_file_is_edit_type_possible(file, pgw_conditional_edit_type(0), &possible), 0u);
    EXPECT_FALSE(possible);
    // Typing goes into the package; there is something to undo then.
    const std::u16string typed = u"x";
    EXPECT_EQ(pgw_file_set_selection(file, kPgwViewMain, 0, 0), 0u);
    EXPECT_EQ(pgw_file_enter_text(file, reinterpret_cast<const uint16_t*>(typed.c_str())), 0u);
    bool changed = false;
    EXPECT_EQ(pgw_file_is_file_changed(file, &changed), 0u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(pgw_file_is_edit_type_possible(file, pgw_conditional_edit_type(0), &possible), 0u);
    EXPECT_TRUE(possible);
    EXPECT_EQ(PgwFileModel(file), model);
    VString first;
    EXPECT_EQ(model->GetText(kDomainMain, 0, 1, &first), 0u);
    EXPECT_EQ(first.GetUCharAt(0), u'x');
    // A binary document is no format a package is saved in, and no file is made for it; saving
    // it elsewhere as a package writes the edit there and leaves the document's file.
    pgw_file_signature signature{};
    const std::u16string binary = std::filesystem::path(dir / "other.doc").u16string();
    EXPECT_EQ(pgw_file_save_file_as(file, reinterpret_cast<const uint16_t*>(binary.c_str()), false,
                                    true, kPgwFormatWord97, &signature),
              kErrNotImplemented);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.doc"));
    const std::u16string other = std::filesystem::path(dir / "other.docx").u16string();
    EXPECT_EQ(pgw_file_save_file_as(file, reinterpret_cast<const uint16_t*>(other.c_str()), false,
                                    true, kPgwFormatOpenXml, &signature),
              0u);
    EXPECT_NE(testsupport::ReadAll<std::string>(dir / "other.docx"), before);
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "doc.docx"), before);
    VString text;
    EXPECT_EQ(model->GetText(kDomainMain, 0, 5, &text), 0u) << "still open";
}

TEST_F(DocxEngine, BlocksAndCellsOfAMergedTable) {
    ASSERT_EQ(Open(docxdocs::MergedTable()), 0u);
    // "Before the table.\r" is 18 characters; the table's cells then its rows follow.
    struct Case {
        uint32_t cp, depth;
        IDataProvider::DDataType type;
        uint32_t start, end;
    };
    uint32_t tableEnd = 0;
    {
        uint32_t s = kNoLimit, e = kNoLimit;
        IDataProvider::DDataType t{};
        ASSERT_EQ(model->GetDataRange(kDomainMain, 18, 0, &s, &e, &t), 0u);
        EXPECT_EQ(t, IDataProvider::dtTable);
        EXPECT_EQ(s, 18u);
        tableEnd = e;
    }
    const Case cases[] = {
        {0, 0, IDataProvider::dtText, 0, 18},
        {20, 0, IDataProvider::dtTable, 18, tableEnd},
        {tableEnd, 0, IDataProvider::dtText, tableEnd, tableEnd + 17},
    };
    for (const Case& c : cases) {
        uint32_t s = kNoLimit, e = kNoLimit;
        IDataProvider::DDataType t{};
        ASSERT_EQ(model->GetDataRange(kDomainMain, c.cp, c.depth, &s, &e, &t), 0u) << c.cp;
        EXPECT_EQ(t, c.type) << c.cp;
        EXPECT_EQ(s, c.start) << c.cp;
        EXPECT_EQ(e, c.end) << c.cp;
    }
    bool hasTable = false;
    ASSERT_EQ(model->ScanForTable(&hasTable), 0u);
    EXPECT_TRUE(hasTable);
    // Row 1 holds two cells (the first spans two grid columns); row 2 three.
    uint32_t index = 99;
    ASSERT_EQ(model->GetCellIndex(kDomainMain, 18, 1, &index), 0u);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(model->GetCellIndex(kDomainMain, 29, 1, &index), 0u); // "C1"
    EXPECT_EQ(index, 1u);
    uint32_t s = 0, e = 0;
    ASSERT_EQ(model->GetCellRangeFromCellIndex(kDomainMain, 1, 1, 18, &s, &e), 0u);
    EXPECT_EQ(s, 28u);
    EXPECT_EQ(e, 31u);
}

TEST_F(DocxEngine, ListNumbersCountLevelsAndRestartBelow) {
    ASSERT_EQ(Open(docxdocs::NumberedList()), 0u);
    const char* const expected[] = {"1.", "2.", "a)", "b)", "3.", "", "4."};
    uint32_t cp = 0;
    for (const char* want : expected) {
        VString number, levelText;
        uint32_t alignment = 9, follow = 9;
        int8_t style = -1;
        ASSERT_EQ(
            model->GetAutoNumber(kDomainMain, cp, &number, &alignment, &follow, &style, &levelText),
            0u)
            << cp;
        EXPECT_EQ(Ascii(number), want) << cp;
        uint32_t s = 0, e = 0;
        wdSmallPAP pap;
        ASSERT_EQ(model->GetParagraphFormat(kDomainMain, cp, &s, &e, &pap), 0u);
        cp = e;
    }
}

TEST_F(DocxEngine, WordAndParagraphBoundsSkipHiddenMarks) {
    docxdocs::Parts parts;
    parts.body = P(R("one two  three")) +
                 P(R("joined"), "<w:rPr><w:vanish/></w:rPr>") + // its mark is hidden
                 P(R("tail"));
    ASSERT_EQ(Open(parts), 0u);
    struct Case {
        uint32_t cp;
        bool trailing;
        uint32_t start, end;
    };
    const Case words[] = {
        {0, false, 0, 3}, {1, true, 0, 4}, {5, false, 4, 7}, {9, false, 9, 14}, {8, true, 4, 9},
    };
    for (const Case& c : words) {
        uint32_t s = 0, e = 0;
        ASSERT_EQ(model->GetVisibleWordBounds(kDomainMain, c.cp, c.trailing, &s, &e), 0u) << c.cp;
        EXPECT_EQ(s, c.start) << c.cp;
        EXPECT_EQ(e, c.end) << c.cp;
    }
    // "one two  three\r" 0-15, "joined\r" 15-22 (hidden mark), "tail\r" 22-27.
    uint32_t s = 0, e = 0;
    ASSERT_EQ(model->GetVisibleParagraphBounds(kDomainMain, 2, &s, &e), 0u);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 15u);
    ASSERT_EQ(model->GetVisibleParagraphBounds(kDomainMain, 16, &s, &e), 0u);
    EXPECT_EQ(s, 15u);
    EXPECT_EQ(e, 27u);
    ASSERT_EQ(model->GetVisibleParagraphBounds(kDomainMain, 23, &s, &e), 0u);
    EXPECT_EQ(s, 15u);
    EXPECT_EQ(e, 27u);
}

TEST_F(DocxEngine, BookmarksFieldsAndRevisionsByPosition) {
    docxdocs::Parts parts;
    parts.body =
        P("<w:bookmarkStart w:id=\"0\" w:name=\"here\"/>" + R("marked") +
          "<w:bookmarkEnd w:id=\"0\"/>" + R(" then ") + "<w:hyperlink w:anchor=\"here\">" +
          R("link") + "</w:hyperlink>") +
        P("<w:ins w:id=\"1\" w:author=\"Ann\" w:date=\"2020-01-02T03:04:00Z\">" + R("added") +
          "</w:ins>" + R(" kept ") +
          "<w:del w:id=\"2\" w:author=\"Bob\" w:date=\"2021-05-06T07:08:00Z\"><w:r><w:delText>"
          "gone</w:delText></w:r></w:del>");
    ASSERT_EQ(Open(parts), 0u);
    DomainType domain = kDomainNone;
    uint32_t s = 0, e = 0;
    ASSERT_EQ(model->GetBookmarkRange(0, &domain, &s, &e), 0u);
    EXPECT_EQ(domain, kDomainMain);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 6u);
    EXPECT_NE(model->GetBookmarkRange(1, &domain, &s, &e), 0u);

    uint32_t at = 0;
    ASSERT_EQ(model->ScanForFieldType(kDomainMain, 0, 1000, DFieldInfo::kInternalHyperlink, &at),
              0u);
    EXPECT_EQ(at, 12u); // the field begin after "marked then "
    ASSERT_EQ(model->ScanForFieldType(kDomainMain, 0, 1000, DFieldInfo::kExternalHyperlink, &at),
              0u);
    EXPECT_EQ(at, DWordModelFormats::kNoField);
    ASSERT_EQ(model->ScanForFieldType(kDomainMain, 13, 1000, DFieldInfo::kInternalHyperlink, &at),
              0u);
    EXPECT_EQ(at, DWordModelFormats::kNoField);

    bool has = false;
    ASSERT_EQ(model->HasTrackedChange(&has), 0u);
    EXPECT_TRUE(has);
    // The second paragraph starts after the first's text and mark.
    uint32_t second = 0;
    {
        wdSmallPAP pap;
        ASSERT_EQ(model->GetParagraphFormat(kDomainMain, 0, &s, &second, &pap), 0u);
    }
    struct Case {
        uint32_t cp;
        uint32_t kind;
        const char* author;
        uint32_t length;
    };
    const Case cases[] = {
        {second + 1, 2, "Ann", 5},
        {second + 6, 0, "", 0},
        {second + 12, 1, "Bob", 4},
    };
    for (const Case& c : cases) {
        Revision revision;
        ASSERT_EQ(model->GetRevision(kDomainMain, c.cp, &revision), 0u) << c.cp;
        EXPECT_EQ(revision.kind, c.kind) << c.cp;
        if (c.kind == 0)
            continue;
        EXPECT_EQ(Ascii(revision.author), c.author) << c.cp;
        EXPECT_EQ(revision.length, c.length) << c.cp;
        DomainType story = kDomainNone;
        ASSERT_EQ(model->GetDomainAndCharRangeOfRevision(revision, &story, &s, &e), 0u);
        EXPECT_EQ(story, kDomainMain);
        EXPECT_LE(s, c.cp);
        EXPECT_GT(e, c.cp);
    }
}

} // namespace

namespace {

// The body's final w:sectPr gives the page size; a text box in the body (whose story the main
// part also holds) does not replace it with the defaults.
TEST_F(DocxEngine, PageSizeOfTheFinalSectionWithOrWithoutATextBox) {
    const std::string textBox =
        "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"width:100pt;"
        "height:20pt\"><v:textbox><w:txbxContent>" +
        P(R("in the box")) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    for (const bool withBox : {false, true}) {
        SCOPED_TRACE(withBox ? "with a text box" : "without");
        docxdocs::Parts parts;
        parts.body = P(R("before") + (withBox ? textBox : "")) + P(R("after")) +
                     "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
        ASSERT_EQ(Open(parts, withBox ? "box.docx" : "plain.docx"), 0u);
        uint32_t s = 0, e = 0;
        wdSmallSEP sep;
        ASSERT_EQ(model->GetSectionProperties(kDomainMain, 0, &s, &e, &sep), 0u);
        EXPECT_EQ(sep.xaPage, 11906);
        EXPECT_EQ(sep.yaPage, 16838);
        if (withBox) {
            uint32_t first = 0, last = 0;
            ASSERT_EQ(model->GetDomainRange(kDomainTextBoxes, &first, &last), 0u);
            EXPECT_GT(last, first) << "the text box's story was found";
        }
        EXPECT_EQ(pgw_file_close_file(file), 0u);
        pgw_release_file_instance(&file);
    }
}

/// The main text as the model holds it (object characters and marks as they are), ASCII here.
std::string MainText(pgw_file* file) {
    IModel* model = PgwFileModel(file);
    uint32_t first = 0, end = 0;
    VString text;
    if (!model || model->GetDomainRange(kDomainMain, &first, &end) != kResultOk ||
        model->GetText(kDomainMain, 0, end - first, &text) != kResultOk)
        return "?";
    return Ascii(text);
}

/// The text of a view's story as the predictive text gives it (marks and objects as spaces),
/// or "?" when it cannot be read.
std::string StoryText(pgw_file* file, pgw_view_mode view) {
    uint32_t first = 0, end = 0;
    if (pgw_file_get_character_count(file, view, &first, &end) != kResultOk)
        return "?";
    if (end <= first)
        return "";
    std::vector<uint16_t> text(end - first + 1);
    int32_t length = int32_t(end - first);
    if (pgw_file_get_predictive_text(file, view, first, length, text.data(), &length) != kResultOk)
        return "?";
    std::string out;
    for (int32_t i = 0; i < length; ++i)
        out.push_back(text[size_t(i)] < 0x80 ? char(text[size_t(i)]) : '?');
    return out;
}

// Text boxes in each form a writer stores them: VML, a DrawingML shape, and the shape wrapped
// in a markup-compatibility choice with a VML copy as the fallback (what word processors write
// today). Each is one object character in the main text and one story; the fallback's copy is
// not read as a second box, and text typed into the story is saved and read back. A choice
// holding no text box stays out of the text, as an unknown element of a run does.
TEST_F(DocxEngine, TextBoxesInEachStoredForm) {
    const std::string content = "<w:txbxContent>" + P(R("in the box")) + "</w:txbxContent>";
    const std::string vml = "<w:pict><v:shape style=\"width:100pt;height:20pt\"><v:textbox>" +
                            content + "</v:textbox></v:shape></w:pict>";
    auto drawing = [](const std::string& inShape) {
        return "<w:drawing><wp:inline><wp:extent cx=\"1270000\" cy=\"254000\"/>"
               "<wp:docPr id=\"1\" name=\"Box\"/><a:graphic><a:graphicData "
               "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
               "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
               "<a:ext cx=\"1270000\" cy=\"254000\"/></a:xfrm></wps:spPr>" +
               inShape +
               "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing>";
    };
    const std::string shape = drawing("<wps:txbx>" + content + "</wps:txbx>");
    auto alternate = [](const std::string& choice, const std::string& fallback) {
        return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
               "markup-compatibility/2006\"><mc:Choice Requires=\"wps\">" +
               choice + "</mc:Choice><mc:Fallback>" + fallback +
               "</mc:Fallback></mc:AlternateContent>";
    };
    const std::string plainShape = drawing("");
    const std::string plainVml = "<w:pict><v:rect style=\"width:100pt;height:20pt\"/></w:pict>";
    struct Case {
        const char* name;
        std::string object;
        const char* mainText; // \x08 is the text box's character
        const char* story;
    };
    const Case cases[] = {
        {"VML", vml, "before\x08 after\r", "in the box "},
        {"DrawingML", shape, "before\x08 after\r", "in the box "},
        {"choice and fallback", alternate(shape, vml), "before\x08 after\r", "in the box "},
        {"choice without a box", alternate(plainShape, plainVml), "before after\r", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        docxdocs::Parts parts;
        parts.body = P(R("before") + "<w:r>" + c.object + "</w:r>" + R(" after"));
        ASSERT_EQ(Open(parts, std::string(c.name) + ".docx"), 0u);
        EXPECT_EQ(MainText(file), c.mainText);
        const std::string story = StoryText(file, kPgwViewTextBoxes);
        EXPECT_EQ(story, c.story);
        if (!story.empty()) {
            // The object character is the box's anchor: the layout draws and taps it as one.
            IDataProvider::DShapeType shape = IDataProvider::DShapeType::kOther;
            ASSERT_EQ(model->GetShapeInformation(kDomainMain, 6, &shape), 0u);
            EXPECT_EQ(shape, IDataProvider::DShapeType::kTextbox);
            uint32_t first = 0, end = 0;
            ASSERT_EQ(pgw_file_get_character_count(file, kPgwViewTextBoxes, &first, &end), 0u);
            ASSERT_EQ(pgw_file_set_selection(file, kPgwViewTextBoxes, first, first), 0u);
            const std::u16string typed = u"Oh, ";
            ASSERT_EQ(pgw_file_enter_text(file, reinterpret_cast<const uint16_t*>(typed.c_str())),
                      0u);
            pgw_file_signature signature{};
            ASSERT_EQ(pgw_file_save_file(file, &signature), 0u);
            EXPECT_EQ(pgw_file_close_file(file), 0u);
            pgw_release_file_instance(&file);
            const std::u16string wide =
                std::filesystem::path(dir / (std::string(c.name) + ".docx")).u16string();
            ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &file), 0u);
            ASSERT_EQ(pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                         nullptr, &signature, nullptr),
                      0u);
            EXPECT_EQ(StoryText(file, kPgwViewTextBoxes), "Oh, in the box ");
            EXPECT_EQ(MainText(file), c.mainText);
        }
        EXPECT_EQ(pgw_file_close_file(file), 0u);
        pgw_release_file_instance(&file);
    }
}

} // namespace

namespace {

// An encrypted package (ECMA-376 standard encryption) opens through the engine with its
// password as format 12 and reads like any package; without it, or with a wrong one, it is
// refused with the password code.
TEST(DocxEngineCorpus, EncryptedPackageOpensWithItsPassword) {
    const std::string path = testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    const std::u16string wide = std::filesystem::path(path).u16string();
    const struct {
        const char16_t* password;
        ResultCode code;
    } cases[] = {{u"Password1234_", kResultOk}, {u"wrong", 0x07370302}, {nullptr, 0x07370302}};
    for (const auto& c : cases) {
        pgw_file* file = nullptr;
        ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &file), 0u);
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        EXPECT_EQ(pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                     reinterpret_cast<const uint16_t*>(c.password), &signature,
                                     &format),
                  c.code);
        if (c.code == kResultOk) {
            EXPECT_EQ(format, kPgwFormatEncryptedOpenXml);
            IModel* model = PgwFileModel(file);
            ASSERT_NE(model, nullptr);
            uint32_t start = 0, end = 0;
            ASSERT_EQ(model->GetDomainRange(kDomainMain, &start, &end), 0u);
            VString text;
            ASSERT_EQ(model->GetText(kDomainMain, 0, end - start, &text), 0u);
            EXPECT_GT(text.GetNumChars(), 5u);
            EXPECT_EQ(pgw_file_close_file(file), 0u);
        }
        pgw_release_file_instance(&file);
    }
}

} // namespace

} // namespace test_docx_engine
