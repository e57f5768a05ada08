// The model's references, shapes and revisions on real documents: every object of a document
// with text boxes loads, and linked text boxes are refused once loaded, with the compound file
// closed.
#include <gtest/gtest.h>

#include <string>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/track-changes.h"

namespace {

/// Sets the chain count (cTxbx) of the first main text box story of the .doc at `path` to
/// `count`, in place, with python3's olefile.
bool PatchFirstStoryChain(const std::string& path, int count) {
    const std::string script = R"(
import struct, sys, olefile
path, count = sys.argv[1], int(sys.argv[2])
ole = olefile.OleFileIO(path, write_mode=True)
wd = ole.openstream('WordDocument').read()
flags = struct.unpack_from('<H', wd, 10)[0]
name = '1Table' if flags & 0x0200 else '0Table'
table = bytearray(ole.openstream(name).read())
fc, lcb = struct.unpack_from('<II', wd, 154 + 56 * 8)
n = (lcb - 4) // 26
struct.pack_into('<i', table, fc + (n + 1) * 4, count)
ole.write_stream(name, bytes(table))
ole.close()
)";
    const auto r =
        testsupport::Run({"/usr/bin/python3", "-c", script, path, std::to_string(count)});
    return r.status == 0;
}

TEST(ModelReferences, LinkedTextboxesAreRefusedAfterLoadingAndTheFileIsClosed) {
    struct Case {
        int chain;
        ResultCode expected;
    } cases[] = {{1, kResultOk}, {2, 0x07370316}};
    for (const Case& c : cases) {
        OpenDoc doc(testsupport::CorpusPath("poi/document/test-fields.doc"));
        ASSERT_TRUE(PatchFirstStoryChain(doc.copy, c.chain));
        EXPECT_EQ(doc.Open(), c.expected) << c.chain;
        EXPECT_FALSE(doc.model.IsStorageOpen());
        bool open = true;
        ASSERT_EQ(doc.file.IsOpen(&open), kResultOk);
        EXPECT_FALSE(open) << c.chain;
        if (c.expected == kResultOk) {
            ASSERT_NE(doc.model.GetShapeManager(), nullptr);
            bool linked = true;
            ASSERT_EQ(doc.model.GetShapeManager()->SearchForTextboxLinks(&linked), kResultOk);
            EXPECT_FALSE(linked);
            EXPECT_EQ(doc.model.CloseFile(), kResultOk);
        }
    }
}

TEST(ModelReferences, EveryObjectOfADocumentWithShapesAndRevisionsLoads) {
    OpenDoc doc(testsupport::CorpusPath("poi/document/MarkAuthorsTable.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    EXPECT_NE(m.GetShapeManager(), nullptr);
    EXPECT_NE(m.GetBookmarkManagerPointer(), nullptr);
    EXPECT_NE(m.GetHeaders(), nullptr);
    EXPECT_NE(m.GetSections(), nullptr);
    for (unsigned d = 0; d < kDomainCount; ++d)
        EXPECT_NE(m.GetFields(DomainType(d)), nullptr) << d;
    // Built from the character runs at the end of opening: tracked insertions exist, and the
    // plexes end one past the text.
    DTrackChangePlex* insertions = m.GetTrackChanges(false);
    ASSERT_NE(insertions, nullptr);
    bool has = false;
    ASSERT_EQ(insertions->HasTrackedChange(&has), kResultOk);
    EXPECT_TRUE(has);
    unsigned next = 0;
    ASSERT_EQ(insertions->GetNextTracked(0, &next), kResultOk);
    EXPECT_EQ(next, 189u);
    unsigned last = 0;
    ASSERT_EQ(insertions->GetRawCp(insertions->GetCount(), &last), kResultOk);
    EXPECT_EQ(last, m.GetFib()->GetTotalTextCount() + 1);
    EXPECT_EQ(insertions->GetNextTracked(last - 1, &next), kErrNoTrackedChange);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

} // namespace
