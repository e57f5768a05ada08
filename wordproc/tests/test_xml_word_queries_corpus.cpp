// Every corpus package that opens, asked what layout and rendering ask: at each position of each
// story (the first few thousand) its type, displayable stretch and character format; at each
// paragraph its format, at each row mark its row; and for the characters that carry more (a
// picture, a field, a note or comment mark, a symbol) what they carry. Every answer is a
// success, inside its story.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/small-props.h"

namespace {

namespace fs = std::filesystem;

/// Positions asked per story: enough for every kind of character the corpus holds.
constexpr uint32_t kMaxPositions = 4000;

// Searches the corpus folder and its subfolders. Directory iteration has no fixed order, so the
// paths are sorted to keep the sequence of packages, and with it the failures reported first, the
// same from run to run.
std::vector<std::string> Packages() {
    std::vector<std::string> packages;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::CorpusPath(""))) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".docx" || ext == ".docm"))
            packages.push_back(e.path().string());
    }
    std::sort(packages.begin(), packages.end());
    return packages;
}

// Gathers failures over the whole sweep instead of stopping at the first, so that one run shows
// which queries fail and where.
struct Failures {
    /// Positions asked and characters of each kind met.
    unsigned positions = 0;
    std::map<IDataProvider::DCharType, unsigned> kinds;
    // The test takes an empty map as success. Since operator[] creates missing entries, merely
    // looking up a query here would count as a failure; entries should come from Add alone.
    std::map<std::string, unsigned> byQuery;
    std::string first;
    // A code of 0 is passed when the call succeeded but its answer failed a check, such as a range
    // outside the story.
    void Add(const std::string& query, const std::string& where, ResultCode rc) {
        // The count goes up at each failure, but a query adds a line of text just for its first
        // one. The length is tested before appending, so the text can pass 2000 by one line.
        if (byQuery[query]++ == 0 && first.size() < 2000) {
            char code[16];
            std::snprintf(code, sizeof code, "%08X", rc);
            first += query + " " + where + " -> " + code + "\n";
        }
    }
};

// Walks one story position by position and records what goes wrong in `f`. It asserts nothing
// itself, so a failing query does not keep the later ones from being asked.
void AskStory(DXmlWordModel& model, DomainType domain, const std::string& name, Failures* f) {
    uint32_t start = 0, end = 0;
    ResultCode rc = model.GetDomainRange(domain, &start, &end);
    if (rc != kResultOk) {
        f->Add("GetDomainRange", name, rc);
        return;
    }
    // `stop` limits the positions asked, while the bounds below are checked against `end`: a
    // stretch that starts before position 4000 may rightly run beyond it. An empty story skips the
    // loop.
    const uint32_t stop = std::min(end, kMaxPositions);
    for (uint32_t cp = 0; cp < stop; ++cp) {
        const std::string where =
            name + " story " + std::to_string(domain) + " cp " + std::to_string(cp);
        IDataProvider::DCharType type = IDataProvider::ctNone;
        uint32_t breakClass = 0;
        if ((rc = model.GetCharType(domain, cp, &type, &breakClass)) != kResultOk)
            f->Add("GetCharType", where, rc);
        ++f->positions;
        ++f->kinds[type];
        uint32_t s = 0, e = 0, reasons = 0;
        uint8_t shown = 0;
        // The range returned must hold the position, s <= cp < e, and end inside the story. An `e`
        // beyond `end` would mean that the stretch ran on into the next story.
        rc = model.GetDisplayableRange(domain, cp, &s, &e, &shown, &reasons);
        if (rc != kResultOk)
            f->Add("GetDisplayableRange", where, rc);
        else if (!(s <= cp && cp < e && e <= end))
            f->Add("GetDisplayableRange bounds", where, 0);
        wdSmallCHP chp;
        rc = model.GetCharacterFormat(domain, cp, &s, &e, &chp);
        if (rc != kResultOk)
            f->Add("GetCharacterFormat", where, rc);
        else if (!(s <= cp && cp < e && e <= end))
            f->Add("GetCharacterFormat bounds", where, 0);
        VString text;
        switch (type) {
        case IDataProvider::ctParagraphEnd: {
            wdSmallPAP pap;
            // A paragraph mark is the last character of its paragraph, so the range has to end
            // right behind it: a mark at CP 9 gives an end of 10.
            if ((rc = model.GetParagraphFormat(domain, cp, &s, &e, &pap)) != kResultOk)
                f->Add("GetParagraphFormat", where, rc);
            else if (e != cp + 1)
                f->Add("GetParagraphFormat end", where, 0);
            else if (pap.ilfo != 0) {
                // Numbering is asked for when the format just read has a nonzero ilfo; the same
                // ilfo and ilvl then select the number's character format.
                VString number;
                if ((rc = model.GetAutoNumber(domain, cp, &number, nullptr, nullptr, nullptr,
                                              nullptr)) != kResultOk)
                    f->Add("GetAutoNumber", where, rc);
                wdSmallCHP numberFormat;
                rc = model.GetAutoNumberCharacterFormat(domain, cp, pap.ilfo, pap.ilvl,
                                                        &numberFormat);
                // A paragraph may name an instance the numbering part lacks.
                if (rc != kResultOk && rc != kErrXmlListNotFound)
                    f->Add("GetAutoNumberCharacterFormat", where, rc);
            }
            break;
        }
        case IDataProvider::ctCellEnd: {
            wdSmallTAP tap;
            if ((rc = model.GetRowFormat(domain, cp, 1, &s, &e, &tap)) != kResultOk)
                f->Add("GetRowFormat", where, rc);
            break;
        }
        case IDataProvider::ctPicture: {
            // Zeroed so that `dataStream` is null unless the call sets it; the stream is tested
            // apart from the result code.
            GraphicType graphic{};
            if ((rc = model.GetGraphic(domain, cp, false, &graphic)) != kResultOk)
                f->Add("GetGraphic", where, rc);
            if (graphic.dataStream) {
                // The whole picture reads.
                char buffer[8192];
                unsigned got = 0;
                do {
                    // Reads until a call returns no bytes or fails, and `rc` afterwards tells the
                    // two apart. The stream is released in either case.
                    rc = graphic.dataStream->Read(sizeof buffer, buffer, &got);
                } while (rc == kResultOk && got > 0);
                if (rc != kResultOk)
                    f->Add("picture stream", where, rc);
                (void)graphic.dataStream->ReleaseStream();
            }
            break;
        }
        case IDataProvider::ctFieldBegin: {
            DFieldInfo info;
            if ((rc = model.GetFieldInformation(domain, cp, &info)) != kResultOk)
                f->Add("GetFieldInformation", where, rc);
            break;
        }
        case IDataProvider::ctSymbol: {
            uint32_t font = 0;
            if ((rc = model.GetSymbolInfo(domain, cp, &text, &font)) != kResultOk)
                f->Add("GetSymbolInfo", where, rc);
            break;
        }
        case IDataProvider::ctFootnoteReference:
        case IDataProvider::ctEndnoteReference:
        case IDataProvider::ctAnnotationReference:
            // Marks in the main text only: the note stories hold their own marks too.
            if (domain != kDomainMain)
                break;
            rc = type == IDataProvider::ctFootnoteReference
                     ? model.GetFootnoteReferenceText(domain, cp, &text)
                 : type == IDataProvider::ctEndnoteReference
                     ? model.GetEndnoteReferenceText(domain, cp, &text)
                     : model.GetAnnotationReferenceText(domain, cp, &text);
            // A footnote or endnote mark must have some text to show, while a comment mark may
            // come back empty as long as the call succeeds.
            if (rc != kResultOk)
                f->Add("reference text", where, rc);
            else if (text.GetNumChars() == 0 && type != IDataProvider::ctAnnotationReference)
                f->Add("reference text empty", where, 0);
            break;
        default:
            break;
        }
    }
    // The section is asked for at CP 0, which needs at least one character in the main text.
    if (domain == kDomainMain && end > 0) {
        wdSmallSEP sep;
        uint32_t s = 0, e = 0;
        if ((rc = model.GetSectionProperties(domain, 0, &s, &e, &sep)) != kResultOk)
            f->Add("GetSectionProperties", name, rc);
    }
}

TEST(XmlWordQueriesCorpus, EveryQueryAnswersInsideItsStory) {
    const std::vector<std::string> packages = Packages();
    // Without this a missing or nearly empty corpus would leave nothing to ask, and the loop would
    // pass.
    ASSERT_GT(packages.size(), 100u);
    testsupport::ScopedDir dir;
    Failures failures;
    unsigned opened = 0;
    for (size_t i = 0; i < packages.size(); ++i) {
        // A scratch folder for each package keeps the working files of one document apart from
        // those of the next.
        const std::string scratch = dir / ("s" + std::to_string(i));
        fs::create_directories(scratch);
        DPlatformExtenderCocoaTouch extender(scratch);
        ASSERT_EQ(extender.Init(nullptr), kResultOk);
        VFile file;
        ASSERT_EQ(file.Init(packages[i].c_str()), kResultOk);
        // Declared after the extender and the file, whose addresses it is given, so it is
        // destroyed before them.
        DXmlWordModel model;
        uint32_t flags = 0;
        // A package that does not open is skipped without a failure; the count of opened ones
        // checked after the loop keeps this from hiding a general breakdown.
        if (model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags) != kResultOk)
            continue;
        ++opened;
        const std::string name = fs::path(packages[i]).filename().string();
        // A document without one of these stories must still answer GetDomainRange with success,
        // or AskStory records a failure.
        for (DomainType domain :
             {kDomainMain, kDomainFootnotes, kDomainComments, kDomainEndnotes, kDomainTextBoxes})
            AskStory(model, domain, name, &failures);
        EXPECT_EQ(model.CloseFile(), kResultOk) << name;
    }
    EXPECT_GT(opened, 100u);
    EXPECT_TRUE(failures.byQuery.empty()) << failures.first;
    // The sweep met every kind of character that carries more than its code.
    EXPECT_GT(failures.positions, 50000u);
    // Looking up a kind that was not met gives 0, so the check fails and prints that kind.
    for (IDataProvider::DCharType kind :
         {IDataProvider::ctPicture, IDataProvider::ctFieldBegin, IDataProvider::ctCellEnd,
          IDataProvider::ctFootnoteReference, IDataProvider::ctAnnotationReference})
        EXPECT_GT(failures.kinds[kind], 0u) << kind;
}

} // namespace
