// Tracked changes through the model on a document LibreOffice writes from a flat ODT with
// insertions and deletions by two authors: ranges and authors against Apache POI, stepping
// forward and back (a deletion over part of a hyperlink widened to the field), equal starts, the
// current revision, and hiding deleted text with the selection moved out of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "model-fixture.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/track-changes.h"

namespace {

// "Plain start " [12] "added by Alice" (Alice's insertion) [26] " then " [32] "gone words "
// (Bob's deletion) [43] "more " [48] "added by Bob" (Bob's insertion) [60] " and a link "
// [72] a hyperlink to http://ex.example/ whose result "example" has "amp" deleted by Alice.
constexpr const char kFlatOdt[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:tracked-changes>
   <text:changed-region text:id="ct1"><text:insertion><office:change-info><dc:creator>Alice Author</dc:creator><dc:date>2021-02-03T04:05:00</dc:date></office:change-info></text:insertion></text:changed-region>
   <text:changed-region text:id="ct2"><text:deletion><office:change-info><dc:creator>Bob Builder</dc:creator><dc:date>2022-06-07T08:09:00</dc:date></office:change-info><text:p>gone words </text:p></text:deletion></text:changed-region>
   <text:changed-region text:id="ct3"><text:insertion><office:change-info><dc:creator>Bob Builder</dc:creator><dc:date>2022-06-07T08:10:00</dc:date></office:change-info></text:insertion></text:changed-region>
   <text:changed-region text:id="ct4"><text:deletion><office:change-info><dc:creator>Alice Author</dc:creator><dc:date>2021-02-03T04:06:00</dc:date></office:change-info><text:p>amp</text:p></text:deletion></text:changed-region>
  </text:tracked-changes>
  <text:p>Plain start <text:change-start text:change-id="ct1"/>added by Alice<text:change-end text:change-id="ct1"/> then <text:change text:change-id="ct2"/>more <text:change-start text:change-id="ct3"/>added by Bob<text:change-end text:change-id="ct3"/> and a link <text:a xlink:type="simple" xlink:href="http://ex.example/">ex<text:change text:change-id="ct4"/>le</text:a> here.</text:p>
  <text:p>Second paragraph.</text:p>
 </office:text></office:body>
</office:document>
)";

/// The fixture, written once per test run.
class RevisionDoc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::ScopedDir;
        const std::string odt = *s_dir / "tracked.fodt";
        std::ofstream(odt) << kFlatOdt;
        const auto run =
            testsupport::SofficeConvert(s_dir->str(), "doc:MS Word 97", s_dir->str(), {odt});
        ASSERT_EQ(run.status, 0) << run.err;
        s_path = *s_dir / "tracked.doc";
        ASSERT_TRUE(std::filesystem::exists(s_path));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::string Utf8(const VString& v) {
        std::string out;
        for (unsigned i = 0; i < v.GetNumChars(); ++i)
            out.push_back(char(v.GetUCharAt(i) & 0x7F));
        return out;
    }
    static ResultCode Select(DWordModel& m, uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m.SetSelection(kDomainMain, 1, &s, 0, true);
    }
    static DSelection Selection(DWordModel& m) {
        uint32_t count = 0;
        DSelection* all = nullptr;
        EXPECT_EQ(m.GetSelection(kDomainMain, &count, &all), kResultOk);
        return count ? all[0] : DSelection{0x7FFF7FFF, 0x7FFF7FFF};
    }
    /// Steps in one direction until there is no further revision: (kind, start, end, author).
    using Step = std::tuple<uint32_t, uint32_t, uint32_t, std::string>;
    static std::vector<Step> Walk(DWordModel& m, bool forward) {
        std::vector<Step> out;
        for (int guard = 0; guard < 50; ++guard) {
            Revision r;
            const ResultCode rc = forward ? m.GetNextRevision(&r) : m.GetPreviousRevision(&r);
            if (rc == kErrNoTrackedChange) {
                EXPECT_EQ(r.kind, 0u);
                break;
            }
            EXPECT_EQ(rc, kResultOk);
            if (rc != kResultOk)
                break;
            EXPECT_EQ(m.SetCurrentRevision(r), kResultOk);
            const DSelection s = Selection(m);
            EXPECT_EQ(s.start, r.start);
            EXPECT_EQ(s.end, r.start + r.length);
            out.emplace_back(r.kind, r.start, r.start + r.length, Utf8(r.author));
        }
        return out;
    }

    static testsupport::ScopedDir* s_dir;
    static std::string s_path;
};

testsupport::ScopedDir* RevisionDoc::s_dir = nullptr;
std::string RevisionDoc::s_path;

class RevisionsPeer : public RevisionDoc {};

TEST_F(RevisionsPeer, RangesAndAuthorsAgreeWithPoi) {
    OpenDoc doc(s_path);
    ASSERT_EQ(doc.Open(), kResultOk);
    unsigned checked = 0;
    for (const std::string& line : PoiDump("revisions", s_path)) {
        const bool insert = line.rfind("insert\t", 0) == 0, remove = line.rfind("delete\t", 0) == 0;
        if (!insert && !remove)
            continue;
        std::istringstream in(line);
        std::string kind, author;
        uint32_t start = 0, end = 0, index = 0;
        in >> kind >> start >> end >> index;
        std::getline(in >> std::ws, author);
        Revision r;
        ASSERT_EQ(doc.model.GetRevision(kDomainMain, start, &r), kResultOk);
        EXPECT_EQ(r.kind, remove ? 1u : 2u) << line;
        EXPECT_EQ(r.start, start) << line;
        EXPECT_EQ(r.start + r.length, end) << line;
        EXPECT_EQ(uint32_t(r.authorIndex), index) << line;
        EXPECT_EQ(Utf8(r.author), author) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 4u);
}

TEST_F(RevisionsPeer, SteppingVisitsRevisionsInOrderBothWays) {
    OpenDoc doc(s_path);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    bool has = false;
    ASSERT_EQ(m.HasTrackedChange(&has), kResultOk);
    EXPECT_TRUE(has);
    // The deletion inside the link's result is widened to the whole field (kind 6), and the
    // step after it goes on past the field.
    const std::vector<Step> forward = {{2, 12, 26, "Alice Author"},
                                       {1, 32, 43, "Bob Builder"},
                                       {2, 48, 60, "Bob Builder"},
                                       {6, 72, 114, "Alice Author"}};
    ASSERT_EQ(Select(m, 0, 0), kResultOk);
    EXPECT_EQ(Walk(m, true), forward);
    // Back from the end of the text, and back again from the last one reached forward.
    ASSERT_EQ(Select(m, 125, 125), kResultOk);
    const std::vector<Step> backward(forward.rbegin(), forward.rend());
    EXPECT_EQ(Walk(m, false), backward);
    ASSERT_EQ(Select(m, 0, 0), kResultOk);
    (void)Walk(m, true);
    std::vector<Step> back = Walk(m, false);
    EXPECT_EQ(back, std::vector<Step>(backward.begin() + 1, backward.end()));

    // The current revision: the one set, or the one at a one-range selection; none at a
    // paragraph mark.
    ASSERT_EQ(Select(m, 35, 35), kResultOk);
    Revision current;
    ASSERT_EQ(m.GetCurrentRevision(&current), kResultOk);
    EXPECT_EQ(current.kind, 1u);
    EXPECT_EQ(current.start, 32u);
    ASSERT_EQ(Select(m, 120, 120), kResultOk);
    const uint16_t mark = [&] {
        VString v;
        EXPECT_EQ(m.GetText(kDomainMain, 120, 1, &v), kResultOk);
        return v.GetUCharAt(0);
    }();
    ASSERT_EQ(mark, 13) << "the fixture's first paragraph mark";
    EXPECT_EQ(m.GetCurrentRevision(&current), kErrNoTrackedChange);
}

TEST_F(RevisionsPeer, HidingDeletionsMovesASelectionOutOfThem) {
    const struct {
        const char* name;
        uint32_t start, end;
        bool moved;
    } cases[] = {
        {"caret inside a deletion", 35, 35, true},
        {"range ending inside a deletion", 28, 36, true},
        {"range starting inside an insertion", 14, 30, true},
        {"plain text", 2, 6, false},
        {"range ending just before a deletion", 27, 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoc doc(s_path);
        ASSERT_EQ(doc.Open(), kResultOk);
        DWordModel& m = doc.model;
        ASSERT_EQ(m.SetShowTrackDeletions(true), kResultOk);
        ASSERT_EQ(Select(m, c.start, c.end), kResultOk);
        ASSERT_EQ(m.SetShowTrackDeletions(false), kResultOk);
        EXPECT_FALSE(m.GetShowTrackDeletions());
        const DSelection s = Selection(m);
        EXPECT_EQ(s.start, c.moved ? 0u : c.start);
        EXPECT_EQ(s.end, c.moved ? 0u : c.end);
        // Hidden deleted text is not displayed.
        uint32_t ds = 0, de = 0, reasons = 0;
        uint8_t shown = 1;
        ASSERT_EQ(m.GetDisplayableRange(kDomainMain, 35, &ds, &de, &shown, &reasons), kResultOk);
        EXPECT_FALSE(shown);
    }
}

// A run both inserted and deleted: the insertion and the deletion start at the same CP. Forward
// the deletion comes first, back the insertion.
TEST_F(RevisionsPeer, EqualStartsStepDeletionFirstForwardInsertionFirstBack) {
    testsupport::ScopedDir dir;
    const std::string both = dir / "both.doc";
    {
        OpenDoc doc(s_path);
        ASSERT_EQ(doc.Open(), kResultOk);
        DWordModel& m = doc.model;
        ASSERT_EQ(m.StartLinkedChange(DWordModelBase::kChangeFormat, true), kResultOk);
        // Bob deletes what Alice inserted: Alice's run gets Bob's deletion mark too.
        for (uint32_t cp = 12; cp < 26; ++cp) {
            uint8_t grpprl[DWordModelFormats::kChpxBuffer];
            uint16_t length = 0;
            ASSERT_EQ(m.ReadMarkChpx(cp, grpprl, &length), kResultOk);
            const uint8_t marks[] = {0x01, 0x08, 1, 0x04, 0x48, 0, 0, 0x05, 0x68, 0, 0, 0, 0,
                                     0x00, 0x08, 1, 0x63, 0x48, 1, 0, 0x64, 0x68, 0, 0, 0, 0};
            std::copy(std::begin(marks), std::end(marks), grpprl + length);
            length = uint16_t(length + sizeof marks);
            bool applied = false;
            ASSERT_EQ(m.ApplyChpxGrpprlAsLinkedChange(-1, cp, grpprl, length, &applied), kResultOk);
        }
        ASSERT_EQ(m.ConditionallyEndLinkedChange(), kResultOk);
        ASSERT_EQ(m.SaveFile(), kResultOk);
        std::filesystem::copy_file(doc.copy, both);
    }
    OpenDoc doc(both);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    Revision at;
    ASSERT_EQ(m.GetRevision(kDomainMain, 15, &at), kResultOk);
    ASSERT_EQ(at.kind, 1u) << "a run both inserted and deleted counts as deleted";
    ASSERT_EQ(Select(m, 5, 5), kResultOk);
    const auto forward = Walk(m, true);
    ASSERT_GE(forward.size(), 2u);
    EXPECT_EQ(std::get<0>(forward[0]), 1u);
    EXPECT_EQ(std::get<1>(forward[0]), 12u);
    EXPECT_EQ(std::get<0>(forward[1]), 2u);
    EXPECT_EQ(std::get<1>(forward[1]), 12u);
    ASSERT_EQ(Select(m, 29, 29), kResultOk);
    const auto backward = Walk(m, false);
    ASSERT_EQ(backward.size(), 2u);
    EXPECT_EQ(std::get<0>(backward[0]), 2u);
    EXPECT_EQ(std::get<0>(backward[1]), 1u);
    EXPECT_EQ(std::get<1>(backward[1]), 12u);
}

} // namespace
