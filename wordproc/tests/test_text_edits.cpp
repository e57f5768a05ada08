// Text edits on copies of real documents through the model's typing entry (a selection in a
// story, then typed text or the Delete key), checked against a plain string and against what the
// store holds (text, pieces, every loaded plex, the stories' counts): then undone and redone step
// by step, with the store's objects reloaded in the middle, and finally written back for POI to
// read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "text-editor.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/word-state.h"

namespace test_text_edits {

namespace {

using texteditor::Dump;
using texteditor::Editor;
using texteditor::kPlexIds;
using texteditor::kPlexSlots;

std::u16string Normalised(std::u16string s) {
    for (auto& c : s) {
        if (c == u'\n')
            c = u'\r';
        else if (c == 0)
            c = u'_';
        else if (c >= 0xF000 && c <= 0xF0FF)
            c = char16_t(c - 0xF000);
    }
    return s;
}

std::u16string FromHex(const std::string& hex) {
    std::u16string out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        out.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return out;
}

class TextEditsCorpusPeer : public ::testing::TestWithParam<const char*> {};

TEST_P(TextEditsCorpusPeer, RandomEditsUndoRedoAndSuspension) {
    Editor ed(GetParam());
    ASSERT_EQ(ed.Open(), kResultOk);
    for (unsigned i = 0; i < ed.pieces()->GetPieceCount(); ++i) {
        wdPCD pcd;
        ASSERT_EQ(ed.pieces()->GetPieceByIndex(i, nullptr, nullptr, nullptr, nullptr, &pcd),
                  kResultOk);
        ASSERT_EQ(pcd.prm, 0) << "the documents of this test carry no piece formatting";
    }
    Dump start;
    ASSERT_EQ(ed.Take(&start), kResultOk);
    ed.dumps.push_back(start);

    std::vector<DomainType> stories;
    for (unsigned s = 0; s < 7; ++s)
        if (ed.StoryCount(DomainType(s)) > 1)
            stories.push_back(DomainType(s));
    std::mt19937 random(20261213);
    const std::u16string alphabet = u"abc XYZ\x00e9\x4e2d\r";
    for (int step = 0; step < 40; ++step) {
        const DomainType d = stories[random() % stories.size()];
        const unsigned length = ed.StoryCount(d);
        // Edits stay before the story's last character, its closing mark.
        const unsigned p = random() % length;
        if (random() % 3 != 0 || length < 3) {
            std::u16string s;
            const unsigned n = 1 + random() % (random() % 4 == 0 ? 700 : 6);
            for (unsigned k = 0; k < n; ++k)
                s += alphabet[random() % alphabet.size()];
            ASSERT_EQ(ed.ModelInsert(d, p, s), kResultOk) << "step " << step;
        } else {
            unsigned q = std::min(length - 1, p + 1 + unsigned(random() % 5));
            if (q <= p)
                continue;
            // Inside one range of the story's plex: a story emptied to its minimum would be
            // re-created with new CPs by undo.
            if (DRangePlex* plex = ed.StoryPlex(d)) {
                std::vector<uint32_t> cps;
                plex->Snapshot(&cps, nullptr);
                for (uint32_t c : cps)
                    if (c > p && c <= q)
                        q = c - 1;
                if (q <= p)
                    continue;
            }
            // A selection that ends with a paragraph's mark keeps the mark: left out here.
            const unsigned docStart = ed.StoryStart(d);
            while (q > p &&
                   (ed.expected[docStart + q - 1] == u'\r' ||
                    ed.expected[docStart + q - 1] == 0x07 || ed.expected[docStart + q - 1] == 0x0C))
                --q;
            if (q <= p)
                continue;
            // A note's or comment's mark takes its whole story along (the string here does not
            // follow that): the random deletions leave the marks alone.
            bool mark = false;
            for (unsigned k = p; k < q; ++k)
                mark =
                    mark || ed.expected[docStart + k] == 0x02 || ed.expected[docStart + k] == 0x05;
            if (mark)
                continue;
            ASSERT_EQ(ed.ModelRemove(d, p, q), kResultOk) << "step " << step;
        }
        std::u16string now;
        ASSERT_EQ(ed.Text(&now), kResultOk);
        ASSERT_EQ(now, ed.expected) << "step " << step;
    }

    const size_t runs = ed.dumps.size() - 1;
    size_t at = runs;
    auto check = [&](const char* what) {
        Dump d;
        ASSERT_EQ(ed.Take(&d), kResultOk);
        ASSERT_TRUE(d == ed.dumps[at]) << what << " at run " << at;
    };
    for (; at > runs / 2;) {
        ASSERT_EQ(ed.model->Undo(), kResultOk);
        --at;
        check("undo");
    }
    ASSERT_EQ(ed.Suspend(), kResultOk);
    check("resumed");
    while (at > 0) {
        ASSERT_EQ(ed.model->Undo(), kResultOk);
        --at;
        check("undo");
    }
    while (at < runs) {
        ASSERT_EQ(ed.model->Redo(), kResultOk);
        ++at;
        check("redo");
    }

    // Written back, the working copies give POI the store's text.
    ASSERT_EQ(ed.model->GetDataMessengerPointer()->SendFlushNotification(), kResultOk);
    ASSERT_EQ(ed.fib->Flush(), kResultOk);
    testsupport::ScopedDir out;
    const std::string written = out / "edited.doc";
    ASSERT_EQ(WriteBack(*ed.model, ed.doc.copy, written), kResultOk);
    const auto poi = PoiDump("text", written);
    ASSERT_EQ(poi.size(), 2u);
    ASSERT_EQ(poi[1].rfind("text\t", 0), 0u) << poi[1];
    std::u16string ours;
    ASSERT_EQ(ed.Text(&ours), kResultOk);
    EXPECT_TRUE(Normalised(FromHex(poi[1].substr(5))) == Normalised(ours));
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);
}

// 16-bit text with footnotes, comments and endnotes; 8-bit text with headers; 8-bit main only.
INSTANTIATE_TEST_SUITE_P(Documents, TextEditsCorpusPeer,
                         ::testing::Values("poi/document/footnote.doc",
                                           "poi/document/FancyFoot.doc", "poi/document/test2.doc"));

TEST(TextEditsCorpusPeer, IntegrityRepairGrowsTheMainStoryToThePiecesEnd) {
    struct Case {
        const char* name;
        uint16_t created;
        uint16_t revised;
        uint32_t ccpText;
        uint32_t ccpFtn;
        uint32_t expected;
    } cases[] = {
        {"needs the repair", 0x9BAC, 0, 40, 0, 48},
        {"another writer", 0x1234, 0, 40, 0, 40},
        {"revised since", 0x9BAC, 0x0001, 40, 0, 40},
        {"other stories counted", 0x9BAC, 0, 40, 3, 40},
        {"never shrinks", 0x9BAC, 0, 60, 0, 60},
    };
    const std::string source = testsupport::CorpusPath("poi/document/simple.doc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string copy = dir / "repair.doc";
        // The FIB words are patched in place with the olefile peer.
        const auto run = testsupport::Run(
            {"/usr/bin/python3", "-c",
             "import olefile,struct,shutil,sys\n"
             "shutil.copy(sys.argv[1], sys.argv[2])\n"
             "o=olefile.OleFileIO(sys.argv[2], write_mode=True)\n"
             "d=bytearray(o.openstream('WordDocument').read())\n"
             "struct.pack_into('<HHH', d, 0x24, 0, int(sys.argv[3]), int(sys.argv[4]))\n"
             "struct.pack_into('<II', d, 76, int(sys.argv[5]), int(sys.argv[6]))\n"
             "o.write_stream('WordDocument', bytes(d))\n"
             "o.close()\n",
             source, copy, std::to_string(c.created), std::to_string(c.revised),
             std::to_string(c.ccpText), std::to_string(c.ccpFtn)});
        ASSERT_EQ(run.status, 0) << run.err;
        OpenDoc doc(copy);
        ASSERT_EQ(doc.Open(), kResultOk);
        EXPECT_EQ(doc.model.GetFib()->GetMainTextCount(), c.expected);
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

} // namespace

} // namespace test_text_edits
