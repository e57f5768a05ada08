// The model's references, shapes and revisions on real documents: every object of a document
// with text boxes loads, and linked text boxes are refused once loaded, with the compound file
// closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model-fixture.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/references.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace {

/// Sets the chain count (cTxbx) of the first main text box story of the .doc at `path` to
/// `count`, in place, with python3's olefile.
bool PatchFirstStoryChain(const std::string& path, int count) {
    // The table stream is chosen by bit 0x0200 of the flags word, then the story table is found
    // through its offset and length pair. That table holds n + 1 positions of 4 bytes followed by
    // n records of 22, so its length is 26n + 4. A length of 56 gives n = 2, and the count goes 12
    // bytes in, at the start of the first record. The stream is written back at its old length,
    // because olefile can only replace a stream with one of the same size.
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
    // With -c, Python puts the path and the count in sys.argv[1] and sys.argv[2], which is where
    // the script reads them.
    const auto r =
        testsupport::Run({"/usr/bin/python3", "-c", script, path, std::to_string(count)});
    // An exception in the script, for instance a missing olefile or stream, ends Python with a
    // non-zero status and so comes back as false.
    return r.status == 0;
}

// The unlinked case, with a count of 1, goes through the same patching as the linked one. This
// shows that the count of 2 causes the refusal, and not the rewriting of the file.
TEST(ModelReferencesCorpusPeer, LinkedTextboxesAreRefusedAfterLoadingAndTheFileIsClosed) {
    struct Case {
        int chain;
        ResultCode expected;
    } cases[] = {{1, kResultOk}, {2, kErrWordLinkedTextboxes}};
    for (const Case& c : cases) {
        OpenDoc doc(testsupport::CorpusPath("poi/document/test-fields.doc"));
        // The patch must come before Open, since the model is to meet the changed count while it
        // loads. A failed patch ends the test here, because an untouched file would prove nothing
        // about the refusal.
        ASSERT_TRUE(PatchFirstStoryChain(doc.copy, c.chain));
        EXPECT_EQ(doc.Open(), c.expected) << c.chain;
        // The storage has to be closed after both outcomes, the refusal as well as the successful
        // load.
        EXPECT_FALSE(doc.model.IsStorageOpen());
        // Starting from true means that a call which succeeded without setting the value would
        // still fail the check below.
        bool open = true;
        ASSERT_EQ(doc.file.IsOpen(&open), kResultOk);
        EXPECT_FALSE(open) << c.chain;
        // The shape manager and CloseFile are tried only on the document that was accepted. For
        // the refused one the test ends with the error code and the closed file.
        if (c.expected == kResultOk) {
            ASSERT_NE(doc.model.GetShapeManager(), nullptr);
            // The flag starts at the opposite of the expected answer, so that the search has to
            // write it.
            bool linked = true;
            ASSERT_EQ(doc.model.GetShapeManager()->SearchForTextboxLinks(&linked), kResultOk);
            EXPECT_FALSE(linked);
            EXPECT_EQ(doc.model.CloseFile(), kResultOk);
        }
    }
}

// Each manager is asked for by pointer after a plain open. Nothing is edited here, so what the
// checks see comes from loading alone.
TEST(ModelReferencesCorpus, EveryObjectOfADocumentWithShapesAndRevisionsLoads) {
    OpenDoc doc(testsupport::CorpusPath("poi/document/MarkAuthorsTable.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    EXPECT_NE(m.GetShapeManager(), nullptr);
    EXPECT_NE(m.GetBookmarkManagerPointer(), nullptr);
    EXPECT_NE(m.GetHeaders(), nullptr);
    EXPECT_NE(m.GetSections(), nullptr);
    // The loop runs over the domain numbers from 0 up to kDomainCount, so a domain added to the
    // enumeration before that end marker is covered without a change here.
    for (unsigned d = 0; d < kDomainCount; ++d)
        EXPECT_NE(m.GetFields(DomainType(d)), nullptr) << d;
    // Built from the character runs at the end of opening: tracked insertions exist, and the
    // plexes end one past the text.
    DTrackChangePlex* insertions = m.GetTrackChanges(false);
    // This has to be an ASSERT, because the pointer is dereferenced in the lines that follow.
    ASSERT_NE(insertions, nullptr);
    bool has = false;
    ASSERT_EQ(insertions->HasTrackedChange(&has), kResultOk);
    EXPECT_TRUE(has);
    // The search starts at CP 0 and has to stop at 189, the first tracked insertion of this corpus
    // document. Another document would need another number.
    unsigned next = 0;
    ASSERT_EQ(insertions->GetNextTracked(0, &next), kResultOk);
    EXPECT_EQ(next, 189u);
    // A plex of n entries has n + 1 CPs, so the index GetCount() is valid for GetRawCp and names
    // the closing CP. It must be one more than the FIB's total text count.
    unsigned last = 0;
    ASSERT_EQ(insertions->GetRawCp(insertions->GetCount(), &last), kResultOk);
    EXPECT_EQ(last, m.GetFib()->GetTotalTextCount() + 1);
    // Searching from one before the closing CP finds no further insertion. That is reported by its
    // own error code, so callers must tell it from a real failure.
    EXPECT_EQ(insertions->GetNextTracked(last - 1, &next), kErrNoTrackedChange);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

/// The references' CPs: footnotes, endnotes, comments.
std::vector<std::vector<unsigned>> References(DWordModel& m) {
    // The three lists exist from the start, so a document without notes or comments gives three
    // empty lists and not a shorter vector. The comparisons with {{}, {}, {}} depend on this.
    std::vector<std::vector<unsigned>> out(3);
    // The order of this array fixes the meaning of the result's indexes: 0 for footnotes, 1 for
    // endnotes, 2 for comments.
    DPointPlex* plexes[] = {m.GetNoteReferences(false), m.GetNoteReferences(true),
                            m.GetCommentReferences()};
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned i = 0; i < plexes[k]->GetCount(); ++i) {
            unsigned cp = 0;
            // EXPECT is used because GoogleTest's ASSERT macros return without a value, which does
            // not compile in a function that returns a vector.
            EXPECT_EQ(plexes[k]->GetPointByIndex(i, &cp, nullptr), kResultOk);
            out[k].push_back(cp);
        }
    return out;
}

// The model's part in least form: a deletion of main text goes to the piece table and to every
// object that holds main-text CPs, in one change; the delete requests are queued for the model.
TEST(ModelReferencesCorpus, DeletingTextWithNotesCommentAndBookmarkQueuesOneRequestPerStory) {
    // The test does by hand what the model would do for a deletion. It calls RemoveText on the
    // text and on the objects that hold its CPs, inside one Start and End pair, and then looks at
    // what arrived in the queue.
    OpenDoc doc(testsupport::CorpusPath("poi/document/footnote.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    DDomainManager* domains = m.GetDomainManager();
    DGenericChange* log = m.GetGenericChange();
    ModelLogPort port(log, domains);
    DDeleteQueue queue;
    DListenerManager* listeners = doc.ext.GetListenerManager();
    // The queue listens on the delete channel, so the requests raised by the reference plexes wait
    // in it and are not carried out. It is a local object and has to be unregistered before it
    // goes out of scope.
    ASSERT_EQ(listeners->RegisterListener(WordChannel::kDelete, &queue), kResultOk);
    storetest::ChangeDriver driver(listeners, m.GetDataMessengerPointer(), &port);
    bool changed = false;
    // UpdateDomainSize is later given a difference and no domain, so the current domain must be
    // the main text before any size is changed.
    domains->SetCurrentDomain(kDomainMain, &changed);

    // A bookmark over the notes' references, then the deletion of [0, 12).
    VString name;
    ASSERT_EQ(name.Copy("Refs", VString::kEncodeWindows1252), kResultOk);
    // The bookmark gets a Start and End pair of its own. The single Undo further down then takes
    // back the deletion and leaves the bookmark in place.
    ASSERT_EQ(driver.Start(2), kResultOk);
    ASSERT_EQ(m.GetBookmarkManagerPointer()->AddBookmark(9, 12, name), kResultOk);
    ASSERT_EQ(driver.End(), kResultOk);
    const auto before = References(m);
    // The footnote reference is at 10, the endnote reference at 11 and the comment reference at 0.
    // All three lie in [0, 12), so the deletion must raise one request for each kind.
    ASSERT_EQ(before, (std::vector<std::vector<unsigned>>{{10}, {11}, {0}}));

    // Everything up to End is one change. The text, the reference plexes and the bookmarks must
    // all receive the same range, or the CPs they hold would no longer agree with the text.
    ASSERT_EQ(driver.Start(2), kResultOk);
    ASSERT_EQ(m.GetPieceTable()->RemoveText(0, 12, false), kResultOk);
    ASSERT_EQ(m.GetNoteReferences(false)->RemoveText(0, 12), kResultOk);
    ASSERT_EQ(m.GetNoteReferences(true)->RemoveText(0, 12), kResultOk);
    ASSERT_EQ(m.GetCommentReferences()->RemoveText(0, 12), kResultOk);
    ASSERT_EQ(m.GetBookmarkManagerPointer()->RemoveText(0, 12), kResultOk);
    // Twelve characters leave the main text, so the domain shrinks by the same 12 that were passed
    // to RemoveText.
    domains->UpdateDomainSize(-12);
    log->RemoveText(DGenericChange::kNoTextBox, 0, 12);
    ASSERT_EQ(driver.End(), kResultOk);

    EXPECT_EQ(References(m), (std::vector<std::vector<unsigned>>{{}, {}, {}}));
    // The bookmark [9, 12) lies wholly inside the deleted [0, 12), so it is removed and not shrunk
    // to an empty one.
    EXPECT_EQ(m.GetBookmarkManagerPointer()->GetCount(), 0u);
    // One request per story: footnotes, endnotes, comments.
    ASSERT_EQ(queue.GetCount(), 3u);
    // The fields are copied into tuples because the messages are released one by one as the queue
    // is emptied.
    std::vector<std::tuple<unsigned, unsigned, unsigned>> requests;
    while (!queue.IsEmpty()) {
        unsigned channel = 0;
        IMessage* msg = nullptr;
        ASSERT_EQ(queue.PopFront(&channel, &msg), kResultOk);
        // The cast relies on the queue being registered on the delete channel alone. The message
        // is released after its domain and CPs have been read, never before.
        auto* del = static_cast<DDeleteMessage*>(msg);
        requests.emplace_back(del->GetDomain(), del->GetStartCp(), del->GetEndCp());
        msg->Release();
    }
    // Sorting makes the comparison independent of the order in which the plexes were called. The
    // expected list is therefore in the numeric order of the domains, with comments before
    // endnotes.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests,
              (std::vector<std::tuple<unsigned, unsigned, unsigned>>{
                  {kDomainFootnotes, 0, 15}, {kDomainComments, 0, 13}, {kDomainEndnotes, 0, 14}}));

    // Undo brings every reference and the bookmark back at the same indexes.
    ASSERT_EQ(driver.Undo(), kResultOk);
    // The test lowered the domain size itself, so it also puts the 12 characters back itself after
    // the undo.
    domains->UpdateDomainSize(12);
    EXPECT_EQ(References(m), before);
    ASSERT_EQ(m.GetBookmarkManagerPointer()->GetCount(), 1u);
    unsigned s = 0, e = 0;
    ASSERT_EQ(m.GetBookmarkManagerPointer()->GetBookmarkRange(0, &s, &e), kResultOk);
    EXPECT_EQ(s, 9u);
    EXPECT_EQ(e, 12u);
    queue.Clear(); // requests raised while undoing are the model's to discard
    // This ends the listening before the local queue is destroyed. Otherwise the manager would be
    // left with a pointer to a dead object.
    ASSERT_EQ(listeners->UnregisterListener(WordChannel::kDelete, &queue), kResultOk);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

// The same deletion through the model's typing entry: the notes' and the comment's texts go
// with their references in the same undo step, and one undo brings back all of it.
TEST(ModelReferencesCorpus, DeletingTextWithNotesAndCommentTakesTheirStoriesInOneStep) {
    // No queue or driver is set up here. The model gets a selection and a text, and has to find
    // and delete the note and comment stories by itself.
    OpenDoc doc(testsupport::CorpusPath("poi/document/footnote.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    DFib* fib = m.GetFib();
    // The lambda reads the FIB anew on each call, in the order main text, footnotes, comments,
    // endnotes. The vector of expected losses below follows the same order.
    auto counts = [&] {
        return std::vector<uint32_t>{fib->GetMainTextCount(), fib->GetFootnoteTextCount(),
                                     fib->GetCommentTextCount(), fib->GetEndnoteTextCount()};
    };
    const auto before = References(m);
    ASSERT_EQ(before, (std::vector<std::vector<unsigned>>{{10}, {11}, {0}}));
    const std::vector<uint32_t> original = counts();
    DSelection range{0, 12};
    ASSERT_EQ(m.SetSelection(kDomainMain, 1, &range, 0, true), kResultOk);
    // Setting an empty text over the selection [0, 12) amounts to deleting it.
    VString empty;
    ASSERT_EQ(m.SetText(&empty, 0x1), kResultOk);
    EXPECT_EQ(References(m), (std::vector<std::vector<unsigned>>{{}, {}, {}}));
    // Each story loses the text of its one note or comment (15, 13 and 14 characters).
    const std::vector<uint32_t> less{original[0] - 12, original[1] - 15, original[2] - 13,
                                     original[3] - 14};
    EXPECT_EQ(counts(), less);
    bool possible = false;
    ASSERT_EQ(m.Undo(), kResultOk);
    // After a single Undo, edit type 0 must no longer be possible. Had the stories been deleted in
    // steps of their own, something would still be left and the answer would be true.
    ASSERT_EQ(m.IsEditTypePossible(pgw_conditional_edit_type(0), &possible), kResultOk);
    EXPECT_FALSE(possible) << "one step";
    EXPECT_EQ(References(m), before);
    EXPECT_EQ(counts(), original);
    // Redo has to take the references away again, including those whose stories were deleted as a
    // consequence and not by the selection itself.
    ASSERT_EQ(m.Redo(), kResultOk);
    EXPECT_EQ(References(m), (std::vector<std::vector<unsigned>>{{}, {}, {}}));
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

} // namespace

namespace {

// A bookmark added over existing text and another removed, written back: POI reads the
// bookmarks as they now are, and LibreOffice carries the new one into a .docx.
TEST(ModelReferencesCorpusPeer, EditedBookmarksWrittenBackReadByPoiAndLibreOffice) {
    // The edits are checked in three ways: in the bookmark manager, through POI on the written
    // .doc, and through LibreOffice's .docx made from that same file.
    OpenDoc doc(testsupport::CorpusPath("poi/document/watermark.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    ModelLogPort port(m.GetGenericChange(), m.GetDomainManager());
    storetest::ChangeDriver driver(doc.ext.GetListenerManager(), m.GetDataMessengerPointer(),
                                   &port);
    DBkmkMgr* bookmarks = m.GetBookmarkManagerPointer();
    VString added, gone;
    ASSERT_EQ(added.Copy("AddedByTest", VString::kEncodeWindows1252), kResultOk);
    ASSERT_EQ(gone.Copy("_Ref189041054", VString::kEncodeWindows1252), kResultOk);
    unsigned goneIndex = 0;
    ASSERT_EQ(bookmarks->GetBookmarkIndexByName(gone, &goneIndex), kResultOk);
    ASSERT_EQ(driver.Start(2), kResultOk);
    ASSERT_EQ(bookmarks->AddBookmark(430, 440, added), kResultOk);
    ASSERT_EQ(driver.End(), kResultOk);
    ASSERT_EQ(driver.Start(2), kResultOk);
    ASSERT_EQ(bookmarks->RemoveBookmark(goneIndex), kResultOk);
    ASSERT_EQ(driver.End(), kResultOk);

    // Ours, as (start, name) and end CPs.
    std::multiset<std::pair<unsigned, std::string>> starts;
    std::multiset<unsigned> ends;
    for (unsigned i = 0; i < bookmarks->GetCount(); ++i) {
        unsigned s = 0, e = 0;
        VString name;
        ASSERT_EQ(bookmarks->GetBookmarkRange(i, &s, &e), kResultOk);
        ASSERT_EQ(bookmarks->GetBookmarkName(i, &name), kResultOk);
        // Converting to UTF-8 gives the names the form in which they are compared with POI's
        // output. The string is then built from pointer and byte count, without relying on a
        // terminator.
        ASSERT_EQ(name.Convert(VString::kEncodeUTF8), kResultOk);
        starts.emplace(s, std::string(name.GetNarrowStringPointer(), name.GetNumBytes()));
        ends.insert(e);
    }
    EXPECT_EQ(starts.count({430, "AddedByTest"}), 1u);
    // Looking up the removed name must fail with the code for an unknown name. The index passed in
    // is not used afterwards.
    EXPECT_EQ(bookmarks->GetBookmarkIndexByName(gone, &goneIndex), kErrBookmarkNameNotFound);

    // The order matters: the objects are asked to flush first, then the FIB, which records where
    // the document's structures lie, and only then is the file written. The model must stay open
    // until WriteBack is done.
    ASSERT_EQ(m.GetDataMessengerPointer()->SendFlushNotification(), kResultOk);
    ASSERT_EQ(m.GetFib()->Flush(), kResultOk);
    testsupport::ScopedDir out;
    const std::string written = out / "edited.doc";
    ASSERT_EQ(WriteBack(m, doc.copy, written), kResultOk);
    EXPECT_EQ(m.CloseFile(), kResultOk);

    // POI pairs ends by position: compare starts with names, and the end CPs as a whole.
    std::multiset<std::pair<unsigned, std::string>> poiStarts;
    std::multiset<unsigned> poiEnds;
    for (const std::string& line : PoiDump("bookmarks", written)) {
        // Lines of another kind are passed over. The prefix is 9 characters long, tab included,
        // which is where the 9s below come from.
        if (line.rfind("bookmark\t", 0) != 0)
            continue;
        // The fields are start, end and name, parted by tabs. In "bookmark\t430\t440\tAddedByTest"
        // the tabs found are at a = 12 and b = 16, so the start is 3 characters from 9, the end 3
        // characters from 13, and the name runs from 17.
        const size_t a = line.find('\t', 9), b = line.find('\t', a + 1);
        poiStarts.emplace(std::stoul(line.substr(9, a - 9)), line.substr(b + 1));
        poiEnds.insert(std::stoul(line.substr(a + 1, b - a - 1)));
    }
    EXPECT_EQ(poiStarts, starts);
    EXPECT_EQ(poiEnds, ends);

    // The written .doc is converted and not the source copy, so the .docx shows what LibreOffice
    // read from this program's output.
    const auto converted = testsupport::SofficeConvert(out.str(), "docx", out.str(), {written});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The script walks the body at any depth, so it also finds bookmarks inside tables, and prints
    // one name to a line.
    const std::string script = R"(
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
names = [e.get(qn('w:name')) for e in d.element.body.iter(qn('w:bookmarkStart'))]
print('\n'.join(n for n in names if n))
)";
    const auto read = testsupport::Run({"/usr/bin/python3", "-c", script, out / "edited.docx"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("AddedByTest"), std::string::npos) << read.out;
    // The removed bookmark must be missing here too. A name left behind in the written file would
    // show up at this point if LibreOffice took it over.
    EXPECT_EQ(read.out.find("_Ref189041054"), std::string::npos) << read.out;
}

} // namespace

namespace {

// A footnote reference deleted with its note, the queued deletion of the note's story carried
// out as the model would: written back, POI finds one note fewer and the same text as the store.
TEST(ModelReferencesCorpusPeer, FootnoteDeletedWithItsNoteWrittenBackReadByPoi) {
    // The deletion is done in two changes, as the queue demands: first the main text with its
    // reference, then the footnote story that the queued request names.
    OpenDoc doc(testsupport::CorpusPath("poi/document/footnote.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    DDomainManager* domains = m.GetDomainManager();
    DGenericChange* log = m.GetGenericChange();
    ModelLogPort port(log, domains);
    DDeleteQueue queue;
    DListenerManager* listeners = doc.ext.GetListenerManager();
    ASSERT_EQ(listeners->RegisterListener(WordChannel::kDelete, &queue), kResultOk);
    storetest::ChangeDriver driver(listeners, m.GetDataMessengerPointer(), &port);
    bool changed = false;
    domains->SetCurrentDomain(kDomainMain, &changed);

    // The reference at 10 goes with the character before it.
    ASSERT_EQ(driver.Start(2), kResultOk);
    // The range [9, 11) takes the character at 9 and the footnote reference at 10. The endnote
    // reference at 11 is just outside it.
    ASSERT_EQ(m.GetPieceTable()->RemoveText(9, 11, false), kResultOk);
    // The endnote plex loses nothing but still has to be told, because its reference must move
    // from 11 to 9 with the text.
    for (bool endnotes : {false, true})
        ASSERT_EQ(m.GetNoteReferences(endnotes)->RemoveText(9, 11), kResultOk);
    ASSERT_EQ(m.GetCommentReferences()->RemoveText(9, 11), kResultOk);
    domains->UpdateDomainSize(-2);
    log->RemoveText(DGenericChange::kNoTextBox, 9, 11);
    ASSERT_EQ(driver.End(), kResultOk);
    // One request is expected, for the footnote alone. The endnote and the comment keep their
    // references, so their stories must not be queued.
    ASSERT_EQ(queue.GetCount(), 1u);
    unsigned channel = 0;
    IMessage* msg = nullptr;
    ASSERT_EQ(queue.PopFront(&channel, &msg), kResultOk);
    auto* request = static_cast<DDeleteMessage*>(msg);
    // Domain and range are copied out before Release, after which the message may no longer be
    // touched.
    const DomainType domain = request->GetDomain();
    const unsigned from = request->GetStartCp(), to = request->GetEndCp();
    msg->Release();
    ASSERT_EQ(domain, kDomainFootnotes);
    // The queue stops listening before the story itself is deleted, so nothing from the second
    // change ends up in it.
    ASSERT_EQ(listeners->UnregisterListener(WordChannel::kDelete, &queue), kResultOk);

    // The model carries out the request in the notes' own domain.
    domains->SetCurrentDomain(kDomainFootnotes, &changed);
    // The start of the footnote domain is asked for after the main text has shrunk by 2. A value
    // taken earlier would point two characters too far into the document.
    uint32_t docStart = 0;
    domains->DomainCP2DocumentCP(0, &docStart);
    ASSERT_EQ(driver.Start(2), kResultOk);
    // Two kinds of CPs are in play. The piece table and the log take document CPs, hence docStart
    // is added, while the note ranges and the fields of the domain count from the start of their
    // own story.
    ASSERT_EQ(m.GetPieceTable()->RemoveText(docStart + from, docStart + to, false), kResultOk);
    ASSERT_EQ(m.GetRangePlex(DataSlot::kFootnoteText)->RemoveText(from, to), kResultOk);
    ASSERT_EQ(m.GetFields(kDomainFootnotes)->RemoveText(from, to), kResultOk);
    // The footnote domain is current at this point, so it is the one that shrinks. The difference
    // is made an int before the sign is turned, as the CPs are unsigned.
    domains->UpdateDomainSize(-int(to - from));
    log->RemoveText(DGenericChange::kNoTextBox, docStart + from, docStart + to);
    ASSERT_EQ(driver.End(), kResultOk);
    // The main text is made current again once the story is gone.
    domains->SetCurrentDomain(kDomainMain, &changed);
    EXPECT_EQ(m.GetNoteReferences(false)->GetCount(), 0u);
    EXPECT_EQ(m.GetNoteReferences(true)->GetCount(), 1u);

    ASSERT_EQ(m.GetDataMessengerPointer()->SendFlushNotification(), kResultOk);
    ASSERT_EQ(m.GetFib()->Flush(), kResultOk);
    testsupport::ScopedDir out;
    const std::string written = out / "edited.doc";
    ASSERT_EQ(WriteBack(m, doc.copy, written), kResultOk);
    EXPECT_EQ(m.CloseFile(), kResultOk);

    std::vector<std::string> notes;
    for (const std::string& line : PoiDump("notes", written))
        if (line.rfind("file\t", 0) != 0)
            notes.push_back(line);
    // The surviving endnote reference stands at 11 - 2 = 9, and its story still runs from 0 to 14,
    // untouched by the deletion of the footnote story.
    EXPECT_EQ(notes, (std::vector<std::string>{"endnote\t9\t0\t14"}));
    std::vector<std::string> text = PoiDump("text", written);
    // The size is checked first because the next step reads text[1].
    ASSERT_EQ(text.size(), 2u);
    // "Test text" less its last character and the reference, then the comment and endnote
    // stories as they were: the footnote story is gone.
    const std::string hex = text[1].substr(5);
    std::string plain;
    // Four hex digits make one character: "0054" becomes 0x54, a "T". The bound i + 4 keeps stoi
    // from being handed an incomplete group at the end.
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        plain += char(std::stoi(hex.substr(i, 4), nullptr, 16));
    EXPECT_EQ(plain.find("TestFootnote"), std::string::npos) << plain;
    EXPECT_NE(plain.find("TestComment"), std::string::npos) << plain;
    EXPECT_NE(plain.find("TestEndnote"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Test tex"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Test text"), std::string::npos) << plain;
}

} // namespace

namespace {

// The expected numbers of the test below come from this text. "Alpha " is 6 characters and "beta"
// 4, so the bookmark is [6, 10); the commented "words" has 5; "Inside the box" has 14 and its mark
// makes 15. Changing the wording means changing those numbers.
constexpr const char kFodt[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:p>Alpha <text:bookmark-start text:name="Mark"/>beta<text:bookmark-end text:name="Mark"/> gamma<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Foot note text</text:p></text:note-body></text:note> delta<text:note text:id="n2" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>End note text</text:p></text:note-body></text:note>.</text:p>
<text:p>Commented <office:annotation office:name="c1"><dc:creator>Tester</dc:creator><text:p>A remark</text:p></office:annotation>words<office:annotation-end office:name="c1"/> here.</text:p>
<text:p><draw:frame draw:name="Box" text:anchor-type="paragraph" svg:width="4cm" svg:height="2cm"><draw:text-box><text:p>Inside the box</text:p></draw:text-box></draw:frame>After the box.</text:p>
</office:text></office:body></office:document>
)";

/// POI's lines of `mode` for the file, without the file line.
std::vector<std::string> PoiLines(const std::string& mode, const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : PoiDump(mode, path))
        if (line.rfind("file\t", 0) != 0)
            out.push_back(line);
    // The lines are sorted, so callers must sort their own list as well before comparing.
    std::sort(out.begin(), out.end());
    return out;
}

// The corpus has few notes, comments and text boxes: LibreOffice makes a document with each.
TEST(ModelReferencesPeer, NotesCommentsBookmarksAndTextBoxesOfALibreOfficeDocument) {
    testsupport::ScopedDir dir;
    const std::string fodt = dir / "made.fodt";
    {
        FILE* f = std::fopen(fodt.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The array's size counts the terminating zero, which must not get into the XML, hence the
        // - 1.
        ASSERT_EQ(std::fwrite(kFodt, 1, sizeof kFodt - 1, f), sizeof kFodt - 1);
        // Closing flushes the buffered text to disk, which has to happen before LibreOffice opens
        // the file.
        std::fclose(f);
    }
    const auto converted = testsupport::SofficeConvert(dir.str(), "doc", dir.str(), {fodt});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // LibreOffice keeps the base name and changes the extension, so made.fodt becomes made.doc in
    // the output directory.
    const std::string made = dir / "made.doc";

    OpenDoc doc(made);
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    char line[128];

    std::vector<std::string> notes;
    for (bool endnotes : {false, true}) {
        DFndRef* refs = m.GetNoteReferences(endnotes);
        ASSERT_EQ(refs->GetCount(), 1u) << endnotes;
        unsigned cp = 0, s = 0, e = 0;
        ASSERT_EQ(refs->GetPointByIndex(0, &cp, nullptr), kResultOk);
        // A reference and its story are tied by index: entry 0 of the reference plex belongs to
        // range 0 of the story plex.
        ASSERT_EQ(refs->GetStoryPlex()->GetRangeByIndex(0, &s, &e, nullptr), kResultOk);
        // The line is put together in the layout of POI's dump, kind, reference CP, story start
        // and story end, so that both sides can be compared as plain strings.
        std::snprintf(line, sizeof line, "%s\t%u\t%u\t%u", endnotes ? "endnote" : "footnote", cp, s,
                      e);
        notes.push_back(line);
    }
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, PoiLines("notes", made));

    DAndRef* comments = m.GetCommentReferences();
    ASSERT_EQ(comments->GetCount(), 1u);
    unsigned cp = 0, s = 0, e = 0;
    wdATRD atrd{};
    // Here the record is wanted along with the CP, since its ibst is part of the line compared
    // with POI's.
    ASSERT_EQ(comments->GetPointByIndex(0, &cp, &atrd), kResultOk);
    ASSERT_EQ(comments->GetStoryPlex()->GetRangeByIndex(0, &s, &e, nullptr), kResultOk);
    std::snprintf(line, sizeof line, "comment\t%u\t%u\t%u\t%u", cp, s, e, unsigned(atrd.ibst));
    EXPECT_EQ(std::vector<std::string>{line}, PoiLines("comments", made));
    bool marked = false;
    unsigned from = 0, to = 0;
    ASSERT_EQ(comments->GetCommentRange(0, &marked, &from, &to), kResultOk);
    EXPECT_TRUE(marked);
    // The commented range is separate from the reference's own CP. It covers the text between the
    // annotation's start and end in the source.
    EXPECT_EQ(to - from, 5u); // "words"

    DBkmkMgr* bookmarks = m.GetBookmarkManagerPointer();
    ASSERT_GE(bookmarks->GetCount(), 1u);
    VString mark;
    ASSERT_EQ(mark.Copy("Mark", VString::kEncodeWindows1252), kResultOk);
    unsigned index = 0;
    // The bookmark is looked up by name and not taken from index 0, since LibreOffice may write
    // others; the count above is likewise a lower bound.
    ASSERT_EQ(bookmarks->GetBookmarkIndexByName(mark, &index), kResultOk);
    ASSERT_EQ(bookmarks->GetBookmarkRange(index, &from, &to), kResultOk);
    EXPECT_EQ(from, 6u);
    EXPECT_EQ(to, 10u);

    // The text box: one anchor in the main text whose shape is a text box with its story.
    DShapeMgr* shapes = m.GetShapeManager();
    DSpa* anchors = shapes->GetAnchors(false);
    ASSERT_GE(anchors->GetCount(), 1u);
    bool foundBox = false;
    for (unsigned i = 0; i < anchors->GetCount(); ++i) {
        wdSPA spa{};
        ASSERT_EQ(anchors->GetPointByIndex(i, &cp, &spa), kResultOk);
        // The kind starts as kOther, so a shape whose kind was not filled in would be skipped and
        // not taken for a text box.
        DShapeType kind = DShapeType::kOther;
        uint32_t spid = 0;
        ASSERT_EQ(shapes->GetShapeType(kDomainMain, cp, &kind, &spid), kResultOk);
        if (kind != DShapeType::kTextbox && kind != DShapeType::kGroupWithTextbox)
            continue;
        foundBox = true;
        ASSERT_EQ(shapes->GetTextboxRangeByMarker(kDomainMain, cp, &from, &to), kResultOk);
        // "Inside the box" and its paragraph mark; the story's own final mark is left out.
        EXPECT_EQ(to - from, 15u);
    }
    // Without this check the test would pass when no anchor led to a text box, as the loop would
    // have skipped them all.
    EXPECT_TRUE(foundBox);
    EXPECT_EQ(m.CloseFile(), kResultOk);
}

} // namespace
