// Record editing, change tracking, undo and redo of the binary model on decks the tests make.
// After every edit, undo and redo the model is compared with a fresh parse of its working
// stream (ppt_reparse_check.h).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "ppt_reparse_check.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace ppt_record_edit_test {

using namespace ppt_test_deck;
using bos::DPowerPointFile;

// The header carries the text type as four bytes, so with its 8-byte record header it takes 12
// bytes, the distance FirstTextAtom steps over.
Bytes TextHeader(uint32_t type) {
    return Atom(3999, U32(type));
}
Bytes TextChars(const std::u16string& text) {
    // Two bytes for each UTF-16 unit, so a text of n units has a body of 2n bytes; "Body" makes 8.
    // Byte offsets within a text atom are therefore twice the character offsets.
    Bytes data;
    for (char16_t c : text)
        data += U16(uint16_t(c));
    return Atom(4000, data);
}

/// Records the data shifts broadcast on the model's channel.
class ShiftLog : public IListener {
public:
    // The type is checked before the cast, since other messages may travel on the same channel and
    // only a data shift has position and shift to read.
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        if (channel == bos::kPptModelChannel && message->GetType() == bos::kPptMsgDataShift) {
            auto* shift = static_cast<bos::DPowerPointDataShiftMessage*>(message);
            shifts.emplace_back(shift->position, shift->shift);
        }
        return 0;
    }
    // Pairs of stream position and signed byte count in order of arrival; a removal has a negative
    // count.
    std::vector<std::pair<uint32_t, int32_t>> shifts;
};

// Holds a model opened on a deck the test builds, with its change engine. An edit follows a fixed
// order: SetupChange, TrackRecord on records about to change, the edit itself, a reload broadcast
// for the slide where its text changed, then BreakChangesRun to end the undo step. A record just
// created is tracked after it exists instead.
class PptRecordEdit : public ::testing::Test {
protected:
    // Writes the deck and opens it in the current model, which must have nothing open. The ASSERTs
    // leave this helper alone when they fail, not the test that called it. The VFile ends here,
    // while later saves still go to the same path.
    void OpenDeck(const Deck& deck) {
        WriteDeck(dir / "deck.ppt", Build(deck));
        VFile file;
        ASSERT_EQ(file.Init((dir / "deck.ppt").c_str()), 0u);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        // Cleared first, so that a fetch that fails can't leave the engine of an earlier model in
        // use.
        change = nullptr;
        ASSERT_EQ(model->GetPowerPointChangeEngine(&change), 0u);
    }
    // Some tests end with nothing open, after a declined resume for instance, so the result of
    // CloseFile is dropped. The pointer isn't cleared: a test that calls this midway must put a
    // new model in place before it goes on.
    void TearDown() override {
        (void)model->CloseFile();
        model->Release();
    }
    // Gives the working stream as it stands on disk. The order matters: first the container
    // lengths go into the stream, then the stream's buffer goes to the file, and then the file is
    // read. Turned round, the bytes read could miss the lengths just written.
    std::string Stream() {
        EXPECT_EQ(model->FlushWatchedContainers(), 0u);
        EXPECT_EQ(model->GetDocStream()->FlushBuffer(), 0u);
        return testsupport::ReadAll<std::string>(model->GetDocStream()->GetPath());
    }
    // An empty string means that the model and a fresh parse of its stream agree; otherwise the
    // text tells what differs.
    std::string Reparse() { return ppt_reparse::ReparseAndCompare(model, scratch.str()); }
    // The key serves as the stream offset of the slide's first list record. Edits ahead of it move
    // it, so fetch it again after an edit instead of keeping the old value.
    uint32_t SlideKey(unsigned i) {
        bos::PrvSlideEntry e{};
        EXPECT_EQ(model->GetSlideEntry(i, &e), 0u);
        return e.key;
    }
    // The ids come in the order of the slides, which is how the tests see inserts, moves and their
    // undo.
    std::vector<uint32_t> SlideIds() {
        std::vector<uint32_t> ids;
        uint16_t count = 0;
        EXPECT_EQ(model->GetSlideCount(&count, false), 0u);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            EXPECT_EQ(model->GetSlideID(i, &id, false), 0u);
            ids.push_back(id);
        }
        return ids;
    }
    // Goes from index to slide id to slide object, then reads the block's text. A failure at the
    // last steps gives an empty string, the same as an empty block, so compare with a text that
    // isn't empty. The text buffer belongs to the caller and the slide holds a reference; both are
    // let go here.
    std::u16string BlockText(unsigned slideIndex, uint32_t block) {
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(uint16_t(slideIndex), &id, false), 0u);
        bos::DPowerPointSlide* slide = nullptr;
        EXPECT_EQ(model->GetSlideFromParent(id, &slide), 0u);
        uint16_t* text = nullptr;
        uint32_t length = 0;
        std::u16string out;
        if (slide && slide->GetTextBlockText(block, &text, &length) == 0)
            out.assign(reinterpret_cast<char16_t*>(text), length);
        delete[] text;
        if (slide)
            slide->Release();
        return out;
    }
    /// The text atom of slide `slideIndex`'s first block in the slide list.
    uint32_t FirstTextAtom(unsigned slideIndex) {
        // 28 is the persist atom with its 8-byte header and 12 the text header with its own. With
        // a slide key of 1000 the text atom starts at 1040. This holds for the decks TextDeck
        // makes, where the title comes first.
        return SlideKey(slideIndex) + 28 + 12; // persist atom, text header, then the text
    }
    // Start and end are the same point, so this sets a caret at the start of the slide's first
    // block.
    void Select(uint16_t slide) {
        bos::PptSelection selection{{slide, 0, 0}, {slide, 0, 0}};
        ASSERT_EQ(model->SetSelection(&selection), 0u);
    }
    /// Replaces the text of slide `slide`'s atom at `at` as one change of the text kind, and
    /// has the slide read again as the text editing does.
    void SetAtomText(uint16_t slide, uint32_t at, const std::u16string& text, bool endRun = true) {
        // A selection the user makes ends the run: a change that continues one keeps it.
        if (!change->IsChangeInProgress())
            Select(slide);
        // The present length comes from the record itself, so the whole old text is replaced
        // whatever an earlier edit left there.
        uint32_t length = 0;
        ASSERT_EQ(bos::ReadRecordFlagsIdLen(model->GetDocStream(), at, nullptr, nullptr, &length),
                  0u);
        // Tracking has to come before ModifyRecord, because the log is made by comparing the
        // tracked bytes with what the edit leaves. Tracked afterwards, old and new would be equal
        // and nothing would be there to undo.
        ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
        ASSERT_EQ(change->TrackRecord(at, 0, false), 0u);
        Bytes data;
        for (char16_t c : text)
            data += U16(uint16_t(c));
        // Replaces `length` bytes from body offset 0 with the new ones. The atom's own start
        // doesn't move, so `at` stays good for the next call on the same atom; atoms further on
        // shift by the difference in length.
        ASSERT_EQ(model->ModifyRecord(at, 0, length, uint32_t(data.size()),
                                      reinterpret_cast<const uint8_t*>(data.data()), 0, 0),
                  0u);
        ASSERT_EQ(model->BroadcastSlideReloadMessage(slide), 0u);
        // Left open, the change is still in progress at the next call, which then skips Select and
        // joins the same run, so one undo takes back both.
        if (endRun)
            ASSERT_EQ(change->BreakChangesRun(), 0u);
    }

    // Decks and scratch files live in separate folders, so a listing of scratch shows working
    // files and not the decks. The platform is built from the path of scratch and must therefore
    // be declared after it.
    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    TestPlatform platform{scratch.str()};
    // A counted object: it goes through Release, not delete. Tests that swap the model release the
    // old one first.
    DPowerPointFile* model = new DPowerPointFile();
    // Belongs to the current model and is stale once that model is released; OpenDeck or Unsuspend
    // fetches the new one.
    bos::DPowerPointChange* change = nullptr;
};

// Two blocks for each slide: a title "Title A", "Title B" and so on, then "Body". The differing
// letter lets a test tell which slide it reads after a move or a copy.
Deck TextDeck(unsigned slides) {
    Deck deck;
    deck.slides = slides;
    for (unsigned i = 0; i < slides; ++i)
        deck.listText.push_back(TextHeader(0) + TextChars(u"Title " + std::u16string(1, u'A' + i)) +
                                TextHeader(1) + TextChars(u"Body"));
    return deck;
}

// The four cases work on one record in turn, so their order counts: it is created with 8 bytes,
// left alone, grown by 4 and destroyed at 12 bytes. A shift names the point where bytes came or
// went: `at` for the whole record, at + 8 for its body.
TEST_F(PptRecordEdit, RecordOperationsShiftByWhatTheyInsertOrRemove) {
    OpenDeck(TextDeck(2));
    ShiftLog log;
    // The log is a local of this test, so it has to be taken off the channel before the function
    // ends; otherwise the channel would keep a pointer to a dead object.
    ASSERT_EQ(platform.listeners.RegisterListener(bos::kPptModelChannel, &log), 0u);
    // Taken once for all the cases: they insert and remove at this offset or behind it, so it
    // still names the same place afterwards.
    const uint32_t at = SlideKey(1);
    struct Case {
        const char* name;
        std::function<ResultCode()> edit;
        std::vector<std::pair<uint32_t, int32_t>> shifts;
    } const cases[] = {
        {"a record of length 0 inserts its header only",
         [&] { return model->CreateRecord(at, 0, 4026, 0, nullptr); },
         {{at, 8}}},
        {"equal lengths send no shift",
         [&] {
             // The old and the new length are both 0 here, so the four bytes passed along don't
             // enter the record.
             const uint8_t four[4] = {1, 0, 0, 0};
             return model->ModifyRecord(at, 0, 0, 0, four, 0, 0);
         },
         {}},
        {"growing a record shifts at the changed bytes",
         [&] {
             // Nothing is replaced and four bytes come in at body offset 0, which takes the record
             // from 8 to 12 bytes.
             const uint8_t four[4] = {1, 0, 0, 0};
             return model->ModifyRecord(at, 0, 0, 4, four, 0, 0);
         },
         {{at + 8, 4}}},
        {"destroying removes header and data",
         [&] { return model->DestroyRecord(at); },
         {{at, -12}}},
    };
    for (const Case& c : cases) {
        // Without this a case would also be compared with the shifts of the cases before it.
        log.shifts.clear();
        ASSERT_EQ(c.edit(), 0u) << c.name;
        EXPECT_EQ(log.shifts, c.shifts) << c.name;
        EXPECT_EQ(Reparse(), "") << c.name;
    }
    ASSERT_EQ(platform.listeners.UnregisterListener(bos::kPptModelChannel, &log), 0u);
}

TEST_F(PptRecordEdit, AChangeStoresOnlyTheDifferingBytes) {
    OpenDeck(TextDeck(1));
    const uint32_t at = FirstTextAtom(0);
    // A known text is set first in a run of its own, so that the next change differs from it in
    // the middle alone.
    SetAtomText(0, at, u"abcXdef");
    // The log grows at its end, so its size now is the offset where the next change record will
    // begin.
    const unsigned before = change->GetLogSize();
    SetAtomText(0, at, u"abcYYdef");
    // One change record: header, a u32 count, then the atom's stretch "X" against "YY" at
    // character byte 6 (bytes of "X" and "YY" with their zero high bytes trimmed by the scan).
    const std::string log = testsupport::ReadAll<std::string>(
        (scratch / (std::string(model->GetUniqueIdText()) + "RecordChanges.zuv")));
    ASSERT_GT(log.size(), before);
    const std::string last = log.substr(before);
    // The fixed part is 25 bytes, followed by the 4-byte count of tracked records and at least 9
    // bytes for the one entry. The reads below rely on this length.
    ASSERT_GE(last.size(), 25u + 4 + 9);
    // The change is alone in its run, so it carries the start mark and the end mark together with
    // its kind.
    EXPECT_EQ(uint8_t(last[0]), bos::kPptChangeText | bos::kPptChangeRunStart |
                                    bos::kPptChangeRunEnd);
    EXPECT_EQ(get_ule32(reinterpret_cast<const uint8_t*>(last.data()) + 25), 1u);
    // 25 bytes of header and 4 of count put the first entry at byte 29. It opens with the record's
    // stream offset, followed by where in the body the difference starts.
    const auto* r = reinterpret_cast<const uint8_t*>(last.data()) + 29;
    EXPECT_EQ(get_ule32(r), at);
    // "abc" is common to both texts and takes 3 units of 2 bytes, so the first differing byte is
    // 6.
    EXPECT_EQ(get_ule32(r + 4), 6u); // the difference starts at "X"
    // The trailing length counts the record without itself.
    EXPECT_EQ(get_ule32(reinterpret_cast<const uint8_t*>(last.data()) + last.size() - 4),
              uint32_t(last.size() - 4));
    EXPECT_EQ(Reparse(), "");
}

// A record that was tracked but not edited equals its tracked copy when the run ends. Nothing is
// logged then, and no empty undo step appears.
TEST_F(PptRecordEdit, UnchangedRecordsWriteNoChange) {
    OpenDeck(TextDeck(1));
    const uint32_t at = FirstTextAtom(0);
    ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
    ASSERT_EQ(change->TrackRecord(at, 0, false), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    EXPECT_EQ(change->GetLogSize(), 0u);
    EXPECT_FALSE(change->CheckUndo());
}

// Keeps a copy of the stream for each state and walks back and forth through them, comparing whole
// streams. An undo takes back a run and not a single change, so the two typed edits make one state
// and there are four states in all.
TEST_F(PptRecordEdit, UndoAndRedoRestoreTheStreamExactly) {
    OpenDeck(TextDeck(3));
    std::vector<std::string> states = {Stream()};
    // A run of two changes (typing), a run of its own, then a record created and one destroyed.
    SetAtomText(0, FirstTextAtom(0), u"Tx", false);
    // The change of the call before is still in progress, so no selection is set and this edit
    // continues its run.
    SetAtomText(0, FirstTextAtom(0), u"Txy", true);
    states.push_back(Stream());
    SetAtomText(2, FirstTextAtom(2), u"third slide's title, longer");
    states.push_back(Stream());
    Select(2);
    ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
    // Slide 1's key is also the end of slide 0's list records, so the new record goes in between
    // the two.
    const uint32_t made = SlideKey(1);
    ASSERT_EQ(model->CreateRecord(made, 0, 4026, 4, reinterpret_cast<const uint8_t*>("abcd")),
              0u);
    // A created record is tracked once it is there and marked as new, since it has no earlier
    // bytes; undoing it means removing it.
    ASSERT_EQ(change->TrackRecord(made, 0, true), 0u);
    // Looked up after the record was created, because those 12 new bytes have moved slide 2's
    // atoms.
    const uint32_t gone = FirstTextAtom(2);
    // A record about to go is tracked while its bytes can still be read; after DestroyRecord there
    // would be nothing left to restore from.
    ASSERT_EQ(change->TrackRecord(gone, 0, false), 0u);
    ASSERT_EQ(model->DestroyRecord(gone), 0u);
    ASSERT_EQ(model->BroadcastSlideReloadMessage(2), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    states.push_back(Stream());
    ASSERT_EQ(Reparse(), "");

    // Undoing state i must give state i - 1, so the loop stops at 1: three undos lead from state 3
    // to state 0.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(change->CheckUndo());
        ASSERT_EQ(model->Undo(), 0u) << i;
        EXPECT_EQ(Stream(), states[i - 1]) << "after undoing to state " << i - 1;
        EXPECT_EQ(Reparse(), "") << i;
    }
    // With the first run undone, no undo step may remain, and the slide's text must be read from
    // the restored stream and not from an old cached slide.
    EXPECT_FALSE(change->CheckUndo());
    EXPECT_EQ(BlockText(0, 0), u"Title A");
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(change->CheckRedo());
        ASSERT_EQ(model->Redo(), 0u) << i;
        EXPECT_EQ(Stream(), states[i]) << "after redoing to state " << i;
        EXPECT_EQ(Reparse(), "") << i;
    }
    EXPECT_FALSE(change->CheckRedo());
    EXPECT_EQ(BlockText(0, 0), u"Txy");

    // A new edit after an undo drops what could have been redone.
    ASSERT_EQ(model->Undo(), 0u);
    // Writing a new change after the undo cuts off the undone part of the log, which no longer
    // fits the stream.
    SetAtomText(1, FirstTextAtom(1), u"new");
    EXPECT_FALSE(change->CheckRedo());
    EXPECT_EQ(Reparse(), "");
}

// 300 tracked records can't be counted in one byte. The test makes sure that a change with more
// than 255 of them is stored, undone and redone as a whole.
TEST_F(PptRecordEdit, AChangeOfMoreThan255RecordsUndoesAndRedoesExactly) {
    OpenDeck(TextDeck(2));
    const std::string before = Stream();
    ASSERT_EQ(change->SetupChange(bos::kPptChangeSlideDelete), 0u);
    // 300 new records at the end of the first slide's list records, each tracked as new.
    std::vector<uint32_t> made;
    const uint32_t at = SlideKey(1);
    for (uint32_t i = 0; i < 300; ++i) {
        // The index goes low byte first, so record 299 holds 43, 1, 0, 0. With distinct bodies, a
        // record restored in the wrong place shows up in the comparison.
        const uint8_t data[4] = {uint8_t(i), uint8_t(i >> 8), 0, 0};
        // An 8-byte header and 4 bytes of data make 12 for each record, so record i sits at at +
        // 12 * i; the last one starts 3588 bytes in.
        ASSERT_EQ(model->CreateRecord(at + 12 * i, 0, 4026, 4, data), 0u) << i;
    }
    // Records are added behind one another, so the offsets of the earlier ones still hold when
    // tracking starts after the last insert.
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(change->TrackRecord(at + 12 * i, 0, true), 0u);
    // Ends the change, which puts the 300 records into one undo step; the single Undo below must
    // remove them together.
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    const std::string after = Stream();
    ASSERT_EQ(Reparse(), "");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Stream(), before);
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(Stream(), after);
    EXPECT_EQ(Reparse(), "");
}

// A deck without slides gets 256 as its first id. One with two slides has 256 and 257 taken, so
// the new slide is 258.
TEST_F(PptRecordEdit, NewSlidesTakeIdsFrom256AndUndoEmptiesTheCache) {
    struct Case {
        unsigned slides;
        uint32_t expectedId;
    } const cases[] = {{0, 256}, {2, 258}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slides);
        // The fixture brings a model of its own and the second case finds the first case's model,
        // so each pass closes the old one and starts afresh.
        TearDown();
        model = new DPowerPointFile();
        OpenDeck(TextDeck(c.slides));
        const std::string before = Stream();
        // A cached slide, to see the cache emptied by the undo.
        if (c.slides)
            EXPECT_EQ(BlockText(0, 0), u"Title A");
        ASSERT_EQ(change->SetupChange(bos::kPptChangeSlideInsert), 0u);
        // The index equals the number of slides, so the new slide goes to the end.
        ASSERT_EQ(model->CreateSlideContainer(c.slides), 0u);
        ASSERT_EQ(change->BreakChangesRun(), 0u);
        std::vector<uint32_t> ids = SlideIds();
        ASSERT_EQ(ids.size(), c.slides + 1u);
        EXPECT_EQ(ids.back(), c.expectedId);
        EXPECT_EQ(Reparse(), "");
        ASSERT_EQ(model->Undo(), 0u);
        // A cached slide object may describe records that the undo removed or moved, so none may
        // stay behind.
        EXPECT_EQ(model->GetCachedSlideCount(), 0u);
        EXPECT_EQ(SlideIds().size(), size_t(c.slides));
        EXPECT_EQ(Stream(), before);
        EXPECT_EQ(Reparse(), "");
        ASSERT_EQ(model->Redo(), 0u);
        // Redo must bring back the same id, not hand out the next free one.
        EXPECT_EQ(SlideIds(), ids);
        EXPECT_EQ(Reparse(), "");
    }
}

// The copy sits right behind its source and takes the next free id, which gives the order 256,
// 258, 257. It has the text of slide 0 but no link to that slide's notes.
TEST_F(PptRecordEdit, DuplicatedSlideKeepsItsTextAndHasNoNotes) {
    Deck deck = TextDeck(2);
    deck.notes = true;
    OpenDeck(deck);
    ASSERT_EQ(change->SetupChange(bos::kPptChangeSlideInsert), 0u);
    ASSERT_EQ(model->DuplicateSlideContainer(0), 0u);
    // Belongs to the same change as the copying, so the single Undo below takes back both.
    ASSERT_EQ(model->EnsureValidShapeAndPicData(1), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    EXPECT_EQ(SlideIds(), (std::vector<uint32_t>{256, 258, 257}));
    EXPECT_EQ(BlockText(1, 0), u"Title A");
    bos::PrvSlideEntry copy{};
    ASSERT_EQ(model->GetSlideEntry(1, &copy), 0u);
    uint32_t container = 0;
    // The list entry names the slide by persist id; this turns it into the offset of the slide's
    // container in the stream.
    ASSERT_EQ(model->GetPersistObjStreamPos(copy.atom.persistIdRef, &container, nullptr), 0u);
    uint8_t atom[28];
    // Skipping the container's 8-byte header reaches its first child, the slide atom.
    // ReadRecordPrefix gives the start of the body without the header, so the notes reference is
    // at byte 16 of the buffer.
    ASSERT_EQ(bos::ReadRecordPrefix(model->GetDocStream(), container + 8, atom, 24), 0u);
    EXPECT_EQ(get_ule32(atom + 16), 0u); // no notes
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(SlideIds(), (std::vector<uint32_t>{256, 257}));
    EXPECT_EQ(Reparse(), "");
}

// Moving slides rearranges their list records as whole stretches, so each slide's bytes must come
// out the same at its new index.
TEST_F(PptRecordEdit, MovingSlidesKeepsEveryOtherSlidesRecords) {
    OpenDeck(TextDeck(4));
    // Offset and size are asked for anew at each call, because both belong to the slide now at
    // index i and not to the one that was there before a move.
    auto listRecords = [&](unsigned i) {
        uint32_t size = 0;
        EXPECT_EQ(model->GetSlidePersistDataSize(i, &size), 0u);
        return Stream().substr(SlideKey(i), size);
    };
    std::vector<std::string> records;
    for (unsigned i = 0; i < 4; ++i)
        records.push_back(listRecords(i));
    const std::string before = Stream();
    // Slide ids in the wanted order. The ids run from 256, so id - 256 is the old index: 259 comes
    // first and its records must equal records[3], those of "Title D".
    const std::vector<uint32_t> order = {259, 256, 258, 257};
    const std::vector<uint32_t> now = SlideIds();
    ASSERT_EQ(change->SetupChange(bos::kPptChangeSlideOrder), 0u);
    // The old and the new order are logged before the move, while the old one still holds; undo
    // and redo work from this pair.
    ASSERT_EQ(change->TrackSlideOrder(now.data(), order.data(), 4), 0u);
    ASSERT_EQ(model->MoveSlides(order.data(), 4), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    EXPECT_EQ(SlideIds(), order);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(listRecords(i), records[order[i] - 256]) << i;
    EXPECT_EQ(BlockText(0, 0), u"Title D");
    EXPECT_EQ(Reparse(), "");
    // The deck has four slides, so this call is refused. The undo after it still gives back the
    // exact first stream, which shows that the refusal changed nothing.
    EXPECT_EQ(model->MoveSlide(4, 1, 999), bos::kErrPptBadSlideIndex);
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(SlideIds(), now);
    EXPECT_EQ(Stream(), before);
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(SlideIds(), order);
    EXPECT_EQ(Reparse(), "");
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

class PptSave : public PptRecordEdit {
protected:
    std::string Path() { return dir / "deck.ppt"; }
    /// The first block of slide `slide` as a fresh model reads the file at `path`.
    std::u16string TextInFile(const std::string& path, unsigned slide) {
        // The fresh model gets its own scratch folder, so its working files stay apart from those
        // of the model under test.
        testsupport::ScopedDir other;
        TestPlatform otherPlatform(other.str());
        auto* fresh = new DPowerPointFile();
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        std::u16string out;
        // If the open or a later step fails, the result stays empty and the caller's comparison
        // with the expected text fails.
        if (fresh->OpenFile(&file, &otherPlatform, nullptr, nullptr) == 0) {
            uint32_t id = 0;
            bos::DPowerPointSlide* s = nullptr;
            if (fresh->GetSlideID(uint16_t(slide), &id, false) == 0 &&
                fresh->GetSlideFromParent(id, &s) == 0) {
                uint16_t* text = nullptr;
                uint32_t length = 0;
                if (s->GetTextBlockText(0, &text, &length) == 0)
                    out.assign(reinterpret_cast<char16_t*>(text), length);
                // Done whether or not the text was read: the pointer starts as null, and delete[]
                // on null does nothing.
                delete[] text;
            }
            if (s)
                s->Release();
        }
        (void)fresh->CloseFile();
        fresh->Release();
        return out;
    }
};

// With no edit to store, a save must not append an empty one; the file would otherwise grow at
// each save.
TEST_F(PptSave, WithoutEditsTheFileStaysByteForByte) {
    OpenDeck(TextDeck(2));
    const std::string before = testsupport::ReadAll<std::string>(Path());
    ASSERT_EQ(model->SaveFile(), 0u);
    EXPECT_EQ(testsupport::ReadAll<std::string>(Path()), before);
    // A change that left every record as it was is no edit either.
    ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
    // The change is still in progress when SaveFile runs, so the save itself has to find that the
    // tracked record is unchanged.
    ASSERT_EQ(change->TrackRecord(FirstTextAtom(0), 0, false), 0u);
    ASSERT_EQ(model->SaveFile(), 0u);
    EXPECT_EQ(testsupport::ReadAll<std::string>(Path()), before);
}

TEST_F(PptSave, SavesAppendAnEditPointingBackAndKeepEditing) {
    OpenDeck(TextDeck(2));
    // The offset of the newest edit at the open, which is where an edit added by a save must point
    // back to.
    const uint32_t firstEdit = model->GetCurrentEditOffset();
    SetAtomText(1, FirstTextAtom(1), u"Saved once");
    ASSERT_EQ(model->SaveFile(), 0u);
    EXPECT_FALSE(change->CheckUndo()); // the history goes with the save
    EXPECT_EQ(TextInFile(Path(), 1), u"Saved once");
    EXPECT_EQ(Reparse(), "");
    bos::FileSignature signature{};
    ASSERT_EQ(model->GetFileSignature(&signature), 0u);
    // After a save the signature has to describe the new file. The checksum is computed from the
    // file on disk and compared, since a later resume uses the signature to tell whether the file
    // is still the same.
    uint32_t checksum = 0;
    VFile saved;
    ASSERT_EQ(saved.Init(Path().c_str()), 0u);
    ASSERT_EQ(DPowerPointFile::GenerateChecksum(&saved, &checksum), 0u);
    EXPECT_EQ(signature.checksum, checksum);

    // An edit made after a save shows that the model can go on working on the same open file.
    SetAtomText(0, FirstTextAtom(0), u"Saved twice");
    ASSERT_EQ(model->SaveFile(), 0u);
    EXPECT_EQ(TextInFile(Path(), 0), u"Saved twice");
    EXPECT_EQ(TextInFile(Path(), 1), u"Saved once");
    // The newest edit of the file points back to the one that was newest at the open.
    testsupport::ScopedDir other;
    TestPlatform otherPlatform(other.str());
    auto* fresh = new DPowerPointFile();
    ASSERT_EQ(fresh->OpenFile(&saved, &otherPlatform, nullptr, nullptr), 0u);
    bos::PrvUserEditInfo newest{};
    ASSERT_EQ(fresh->GetPersistDirectory().GetEdit(0, &newest), 0u);
    // The second save points to the edit found at the open and not to that of the first save. So
    // two saves leave two edits in the file, not three, while the text of the first save is still
    // there.
    EXPECT_EQ(newest.atom.offsetLastEdit, firstEdit);
    EXPECT_EQ(fresh->GetPersistDirectory().GetEditCount(), 2u);
    (void)fresh->CloseFile();
    fresh->Release();

    const std::string copy = dir / "copy.ppt";
    SetAtomText(0, FirstTextAtom(0), u"Only in the copy");
    // Init just names the target; the file doesn't exist yet and CopyFileAs makes it.
    VFile target;
    ASSERT_EQ(target.Init(copy.c_str()), 0u);
    ASSERT_EQ(model->CopyFileAs(&target), 0u);
    EXPECT_EQ(TextInFile(copy, 0), u"Only in the copy");
    // The edit went into the copy alone: the open file still has the text of its last save, and
    // the edit is still unsaved in the model.
    EXPECT_EQ(TextInFile(Path(), 0), u"Saved twice");
    EXPECT_TRUE(change->CheckUndo()); // a copy leaves the history
}

TEST_F(PptSave, AFailedSaveLeavesTheFileAndKeepsTheEdits) {
    OpenDeck(TextDeck(2));
    const std::string original = testsupport::ReadAll<std::string>(Path());
    std::u16string expected;
    int edits = 0;
    // Runs the save again and again with a fault at a different I/O call, preparing before each
    // run and checking after it. The number of fault points comes back, so the count below shows
    // that faults were really injected.
    const int points = testsupport::FailEachCall(
        [&] {
            testsupport::WriteAll(Path(), original);
            // A run whose save went through took the history with it: edit again.
            if (!change->CheckUndo()) {
                // The letter changes with each new edit: "Edited a", "Edited b" and, after 26,
                // "Edited a" again. A check after a good save can't be met by the text of the save
                // just before.
                expected = u"Edited " + std::u16string(1, char16_t(u'a' + edits++ % 26));
                SetAtomText(1, FirstTextAtom(1), expected);
            }
        },
        [&] { return model->SaveFile(); },
        [&](int, ResultCode rc) {
            // After a failure three things must hold together: the old file byte for byte, the
            // undo history and the edited text in the model. They are what makes a second try
            // possible.
            if (rc != 0) {
                EXPECT_EQ(testsupport::ReadAll<std::string>(Path()), original);
                EXPECT_TRUE(change->CheckUndo()) << "a failed save lost the history";
                EXPECT_EQ(BlockText(1, 0), expected);
            } else {
                EXPECT_EQ(TextInFile(Path(), 1), expected);
            }
        });
    EXPECT_GT(points, 10);
    EXPECT_EQ(Reparse(), "");

    // A copy: the target stays as it was, whatever fails.
    const std::string copy = dir / "copy.ppt";
    testsupport::WriteAll(copy, original);
    VFile target;
    ASSERT_EQ(target.Init(copy.c_str()), 0u);
    // An edit is pending, so a finished copy differs from the old target and the check can tell an
    // untouched target from a new one.
    SetAtomText(0, FirstTextAtom(0), u"In the copy");
    testsupport::ExpectFailuresLeaveFileIntact(
        copy, [&] { return model->CopyFileAs(&target); }, {dir.str()},
        [&] { EXPECT_EQ(TextInFile(copy, 0), u"In the copy"); });
}

TEST_F(PptSave, AFullDiskIsReportedAndALaterSaveSucceeds) {
    OpenDeck(TextDeck(2));
    SetAtomText(0, FirstTextAtom(0), u"Edited");
    const std::string before = testsupport::ReadAll<std::string>(Path());
    {
        // With `persistent` set the fault doesn't go away after the first call, as on a disk that
        // stays full. The block ends the scope, so the reads and the second save below work on
        // normal I/O again.
        testsupport::FaultyIo io;
        io.failAt = 1;
        io.persistent = true;
        testsupport::IoScope scope(&io);
        EXPECT_NE(model->SaveFile(), 0u);
    }
    EXPECT_EQ(testsupport::ReadAll<std::string>(Path()), before);
    EXPECT_TRUE(change->CheckUndo());
    EXPECT_EQ(Reparse(), "");
    // The edit and its history outlived the failure, so the same save goes through without editing
    // again.
    ASSERT_EQ(model->SaveFile(), 0u);
    EXPECT_EQ(TextInFile(Path(), 0), u"Edited");
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

/// A platform whose alerts answer from a script: message id to button.
class AnsweringPlatform : public TestPlatform {
public:
    using TestPlatform::TestPlatform;
    class Answers : public bos::DResourceManager {
    public:
        ResultCode GetString(bos::StringID, VString*) override { return kErrNotImplemented; }
        // Notes the message and gives the scripted button, or 0 where the script has none. The
        // button pointer may be null.
        ResultCode DisplayMessage(bos::MessageID id, bos::ButtonID* button) override {
            shown.push_back(id);
            if (button)
                *button = answers.count(id) ? answers[id] : 0;
            return 0;
        }
        // Reports success without setting a button or noting anything, so such a message isn't
        // seen in `shown`.
        ResultCode DisplayCustomMessage(bos::MessageType, VString*, VString*,
                                        bos::ButtonOptions, bos::ButtonID*) override {
            return 0;
        }
        std::map<bos::MessageID, bos::ButtonID> answers;
        // In the order shown, so a test can check which questions came and that there were no
        // others.
        std::vector<bos::MessageID> shown;
    };
    bos::DResourceManager* GetResourceManager() override { return &answers; }
    Answers answers;
};

class PptSuspend : public PptRecordEdit {
protected:
    /// Edits the first slide's title and leaves the model as a crash would: nothing closed.
    bos::FileSignature EditAndCrash(const std::u16string& text) {
        // `change` belongs to the model released below and must not be used again until Unsuspend
        // or OpenDeck has fetched a new engine.
        SetAtomText(0, FirstTextAtom(0), text);
        bos::FileSignature signature{};
        // Taken while the model still lives: the signature is what a later model needs to find
        // these working files again.
        EXPECT_EQ(model->GetFileSignature(&signature), 0u);
        // Both buffers are written out, so the files left behind hold the whole edit and its log
        // record. What is missing is the orderly suspend.
        EXPECT_EQ(model->GetDocStream()->FlushBuffer(), 0u);
        EXPECT_EQ(change->GetChangeFile()->FlushBuffer(), 0u);
        model->Release(); // the destructor closes no working file
        model = new DPowerPointFile();
        return signature;
    }
    // Calls UnsuspendFile on the current model for the deck's path. `declined` must not be null,
    // as it is read on success. A return of 0 doesn't mean that something is open: with `declined`
    // set, the file was left alone.
    ResultCode Unsuspend(bos::IPlatformExtender* on, bos::DataRecoveryPrefType preference,
                         const bos::FileSignature& signature, bool* declined,
                         bool* recovered = nullptr, bos::DPresViewState* view = nullptr) {
        VFile file;
        EXPECT_EQ(file.Init(Path().c_str()), 0u);
        bool restored = false;
        bool lost = false;
        const ResultCode rc = model->UnsuspendFile(&file, nullptr, on, preference, &signature,
                                                   view, declined, &lost, recovered, &restored);
        // The engine is fetched just when a file was opened; after a refusal `change` still has
        // its old value.
        if (rc == 0 && !*declined)
            EXPECT_EQ(model->GetPowerPointChangeEngine(&change), 0u);
        return rc;
    }
    std::string Path() { return dir / "deck.ppt"; }
    // Uses the same scratch folder as the plain platform, so either can pick up the working files
    // the other one left.
    AnsweringPlatform asking{scratch.str()};
    // Sorted, so that two listings can be compared as wholes.
    std::vector<std::string> Scratch() {
        std::vector<std::string> names = testsupport::ListFolder(scratch.str());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PptSuspend, ResumeKeepsTextSelectionViewAndHistory) {
    OpenDeck(TextDeck(2));
    SetAtomText(1, FirstTextAtom(1), u"Before suspend");
    // A range within one block, characters 3 to 5 of the second slide's title. The differing ends
    // show that both are stored.
    bos::PptSelection selection{{1, 0, 3}, {1, 0, 5}};
    ASSERT_EQ(model->SetSelection(&selection), 0u);
    bos::DPresViewState view;
    view.viewType = bos::DPresViewState::kOutline;
    view.SetSelection(selection);
    bos::FileSignature signature{};
    ASSERT_EQ(model->GetFileSignature(&signature), 0u);
    // Suspend takes the place of CloseFile here: the working files must stay for the next model,
    // and closing would remove them.
    ASSERT_EQ(model->SuspendFile(&view), 0u);
    model->Release();
    model = new DPowerPointFile();

    // Starts as true, so the check for false below holds only if the call wrote it.
    bool declined = true;
    bos::DPresViewState back;
    // The preference is to report crashes, and still the file opens: an orderly suspend isn't
    // treated as a crash.
    ASSERT_EQ(Unsuspend(&platform, bos::kPptRecoveryReport, signature, &declined, nullptr, &back),
              0u);
    EXPECT_FALSE(declined);
    EXPECT_EQ(BlockText(1, 0), u"Before suspend");
    bos::PptSelection restored{};
    ASSERT_EQ(back.GetSelection(&restored), 0u);
    EXPECT_EQ(restored.start.offset, 3u);
    EXPECT_EQ(restored.end.offset, 5u);
    EXPECT_EQ(back.viewType, bos::DPresViewState::kOutline);
    EXPECT_EQ(Reparse(), "");
    ASSERT_TRUE(change->CheckUndo());
    // The undo runs in a model that didn't make the edit, so it has nothing but the log on disk to
    // work from.
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(BlockText(1, 0), u"Title B");
    EXPECT_EQ(Reparse(), "");
}

// The three preferences on the same kind of left-over files: report returns a code and opens
// nothing, recover opens with the edit, and abandon opens the file as it was saved.
TEST_F(PptSuspend, AfterACrashReportRecoverAndAbandonDoWhatTheySay) {
    struct Case {
        bos::DataRecoveryPrefType preference;
        ResultCode rc;
        bool declined;
        std::u16string text; // empty: nothing opened
    } const cases[] = {
        {bos::kPptRecoveryReport, 0x07372C33, true, u""},
        {bos::kPptRecoveryRecover, 0, false, u"Crashed"},
        {bos::kPptRecoveryAbandon, 0, false, u"Title A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.preference));
        model->Release();
        model = new DPowerPointFile();
        OpenDeck(TextDeck(2));
        const std::string file = testsupport::ReadAll<std::string>(Path());
        const bos::FileSignature signature = EditAndCrash(u"Crashed");
        // The listing before the call, to show later that a report neither added nor removed a
        // working file.
        const std::vector<std::string> left = Scratch();
        bool declined = false;
        bool recovered = false;
        EXPECT_EQ(Unsuspend(&platform, c.preference, signature, &declined, &recovered), c.rc);
        EXPECT_EQ(declined, c.declined);
        // Holds for recover too: the edit comes back into the working files, and the deck itself
        // changes at the next save.
        EXPECT_EQ(testsupport::ReadAll<std::string>(Path()), file);
        if (c.text.empty()) {
            EXPECT_EQ(Scratch(), left); // a report changes nothing
            (void)DPowerPointFile::PurgeTempFiles(&platform, std::to_string(signature.uniqueId).c_str(), false);
            // Nothing is open after a report, so the checks on text and history don't apply to it.
            continue;
        }
        EXPECT_EQ(recovered, c.preference == bos::kPptRecoveryRecover);
        EXPECT_EQ(BlockText(0, 0), c.text);
        EXPECT_EQ(Reparse(), "");
        EXPECT_FALSE(change->CheckRedo());
        if (c.preference == bos::kPptRecoveryRecover) {
            // The recovered edit is still an undo step, so the user can go back to the saved text.
            ASSERT_EQ(model->Undo(), 0u);
            EXPECT_EQ(BlockText(0, 0), u"Title A");
            EXPECT_EQ(Reparse(), "");
        }
    }
}

TEST_F(PptSuspend, AChangedFileAndAskedQuestions) {
    OpenDeck(TextDeck(2));
    const bos::FileSignature signature = EditAndCrash(u"Crashed");
    const std::string id = std::to_string(signature.uniqueId);
    // Another file of the same length: "Title A" becomes "Title Z".
    std::string changed = testsupport::ReadAll<std::string>(Path());
    // The length is given because the literal has zero bytes inside. "Title " takes 6 units or 12
    // bytes, so "A" is byte 12 and the zero after it is left out.
    const std::string from("T\0i\0t\0l\0e\0 \0A", 13);
    const size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos);
    // One byte differs and the length stays the same, so the size can't give the change away; the
    // contents have to.
    changed[at + 12] = 'Z';
    const std::string original = testsupport::ReadAll<std::string>(Path());
    testsupport::WriteAll(Path(), changed);
    bool declined = false;
    // A changed file has its own code, other than the 0x07372C33 of a crash with the file
    // unchanged.
    EXPECT_EQ(Unsuspend(&platform, bos::kPptRecoveryReport, signature, &declined), 0x07372C32u);
    EXPECT_TRUE(declined);
    // Recover is refused with an error here: the edits belong to the old contents and their
    // offsets needn't fit the new ones.
    EXPECT_EQ(Unsuspend(&platform, bos::kPptRecoveryRecover, signature, &declined), 0x07372CF8u);

    asking.answers.answers[9] = 2; // keep the edits: nothing opened
    EXPECT_EQ(Unsuspend(&asking, bos::kPptRecoveryAsk, signature, &declined), 0u);
    EXPECT_TRUE(declined);
    // With the old contents back, the file matches its signature again and the next call asks the
    // plain recovery question.
    testsupport::WriteAll(Path(), original);
    asking.answers.answers[8] = 1; // recover
    EXPECT_EQ(Unsuspend(&asking, bos::kPptRecoveryAsk, signature, &declined), 0u);
    EXPECT_FALSE(declined);
    // One question for each call: message 9 for the changed file and 8 for the unchanged one. The
    // calls on the other platform asked nothing here.
    EXPECT_EQ(asking.answers.shown, (std::vector<bos::MessageID>{9, 8}));
    EXPECT_EQ(BlockText(0, 0), u"Crashed");
}

TEST_F(PptSuspend, DamagedStateFilesGiveCodes) {
    OpenDeck(TextDeck(2));
    const bos::FileSignature signature = EditAndCrash(u"Crashed");
    const std::string id = std::to_string(signature.uniqueId);
    const std::string statePath = scratch / (id + "PptSavedState.zuv");
    const std::string logPath = scratch / (id + "RecordChanges.zuv");
    // Whole copies are kept, so each case starts from the good files and has one kind of damage,
    // whatever the case before did to them.
    const std::string state = testsupport::ReadAll<std::string>(statePath);
    const std::string log = testsupport::ReadAll<std::string>(logPath);
    // The log cases break its end, where the last record's 4-byte length stands. Cutting 3 bytes
    // leaves that length incomplete; F0 FF 00 00 makes it 65520, which reaches back past the start
    // of this short log. The state cases change the first byte, the version, or bytes 6 to 9,
    // which then read 65535 as the offset into the log.
    struct Case {
        const char* name;
        std::string state;
        std::string log;
        ResultCode rc;
    } cases[] = {
        {"a saved state of version 3", "\x03" + state.substr(1), log, 0x07372C17},
        {"a change record cut short", state, log.substr(0, log.size() - 3), 0x07372C11},
        {"a length that points before the log", state,
         log.substr(0, log.size() - 4) + std::string("\xF0\xFF\x00\x00", 4), 0x07372C11},
        {"an edit offset past the log", state.substr(0, 6) + std::string("\xFF\xFF\x00\x00", 4) +
                                            state.substr(10),
         log, 0x07372C11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteAll(statePath, c.state);
        testsupport::WriteAll(logPath, c.log);
        // A refused recovery gets no second use: each case runs on a new model, so nothing carries
        // over from the case before.
        model->Release();
        model = new DPowerPointFile();
        bool declined = false;
        EXPECT_EQ(Unsuspend(&platform, bos::kPptRecoveryRecover, signature, &declined), c.rc);
    }
}

TEST_F(PptSuspend, LeakFilesNumberOnAndKeepEveryByte) {
    // Two leak files are there already, so the next one must be number 3 and these must stay
    // untouched.
    for (int n : {1, 2})
        testsupport::WriteAll(scratch / ("RecoveredSGWData_" + std::to_string(n) + ".zuv"), std::string("x"));
    // The bytes follow a pattern that changes from one to the next, so a chunk written at a wrong
    // place is likely to show. The size is large enough against the 1000 free bytes set below that
    // the content can't be moved in one piece.
    std::string content(65000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    testsupport::WriteAll(scratch / "5PptStream.zuv", content);
    testsupport::WriteAll(scratch / "5UserStream.zuv", std::string("user"));
    // With true as the last argument the working files are gathered into a leak file before they
    // go, instead of just being removed.
    ASSERT_EQ(DPowerPointFile::PurgeTempFiles(&platform, "5", true), 0u);
    const std::string leak =
        testsupport::ReadAll<std::string>(scratch / "RecoveredSGWData_3.zuv");
    // Each file takes a 32-byte name field, 4 more bytes and then its content: 65036 bytes for the
    // first and 40 for the second, 65076 in all.
    ASSERT_EQ(leak.size(), 32 + 4 + 65000 + 32 + 4 + 4u);
    // The name has 14 characters; the 15th byte is the zero that ends it.
    EXPECT_EQ(leak.substr(0, 15), std::string("5PptStream.zuv", 15));
    // 32 + 4 puts the content at byte 36. Comparing inside EXPECT_TRUE keeps a failure from
    // printing 65000 bytes.
    EXPECT_TRUE(leak.substr(36, 65000) == content);
    EXPECT_EQ(Scratch(), (std::vector<std::string>{"RecoveredSGWData_1.zuv",
                                                   "RecoveredSGWData_2.zuv",
                                                   "RecoveredSGWData_3.zuv"}));

    // Little space: each chunk leaves the working file only once it is in the leak file, so a
    // write that fails loses nothing.
    platform.freeBytes = 1000;
    // The fault moves one I/O call further with each pass until a pass meets none and succeeds,
    // which ends the loop; 40 is a limit against running on.
    for (int failAt = 1; failAt < 40; ++failAt) {
        SCOPED_TRACE(failAt);
        testsupport::WriteAll(scratch / "6PptStream.zuv", content);
        VFile leakFile;
        VFile working;
        ASSERT_EQ(working.Init((scratch / "6PptStream.zuv").c_str()), 0u);
        // Opened before the faults are switched on, so that they hit the moving of the data and
        // not the setting up.
        ASSERT_EQ(DPowerPointFile::OpenLeakFile(&platform, &leakFile), 0u);
        ResultCode rc = 0;
        {
            testsupport::FaultyIo io;
            io.failAt = failAt;
            testsupport::IoScope scope(&io);
            rc = DPowerPointFile::AppendToLeakFile(&platform, &leakFile, &working, "6PptStream.zuv");
        }
        (void)working.Close();
        (void)leakFile.Close();
        const std::string kept = testsupport::ReadAll<std::string>(scratch / "6PptStream.zuv");
        const std::string written = testsupport::ReadAll<std::string>(leakFile.GetPath());
        const std::string saved = written.size() > 36 ? written.substr(36) : "";
        // What is left in the working file and what the leak file holds past it make the
        // whole.
        ASSERT_LE(kept.size(), content.size());
        // What remains must be a leading part of the content, since the working file is shortened
        // from its end.
        EXPECT_TRUE(content.substr(0, kept.size()) == kept) << "kept " << kept.size();
        if (kept.size() < content.size()) {
            // The moved part stands in the leak file at its final place. If 50000 bytes are kept,
            // bytes 50000 to 64999 must be found at those same positions behind the 36-byte head,
            // so the file has to reach its full length already.
            ASSERT_GE(saved.size(), content.size()) << "kept " << kept.size();
            EXPECT_TRUE(saved.substr(kept.size(), content.size() - kept.size()) ==
                        content.substr(kept.size()))
                << "kept " << kept.size();
        }
        EXPECT_EQ(leakFile.Destroy(), 0u);
        if (rc == 0) {
            EXPECT_TRUE(kept.empty());
            break;
        }
    }
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

/// Runs a command line; its standard output, and its exit status in `status`.
std::string RunCommand(const std::string& line, int* status) {
    std::string out;
    // Error output is joined to the standard output, so a failing command shows its messages in
    // the test's report.
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // pclose gives a wait status, not an exit code. A command that ended by a signal becomes -1,
    // which can't be taken for a code of its own.
    const int raw = ::pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

class PptResumeCommand : public PptSuspend {
protected:
    // Names the working files by "id:checksum" from the signature, as the other process has no
    // model to ask. `more` is added unquoted, so the caller quotes paths in it.
    std::string Resume(const bos::FileSignature& s, const std::string& more, int* status) {
        return RunCommand(std::string(OSTX_OSTX_PATH) + " ppt resume '" + Path() + "' " +
                              std::to_string(s.uniqueId) + ":" + std::to_string(s.checksum) +
                              " --scratch '" + scratch.str() + "' " + more,
                          status);
    }
};

// Takes one history through three processes: this one edits and suspends, two runs of the command
// resume and suspend again, and this one resumes last. Each step works with the same signature.
TEST_F(PptResumeCommand, ASecondProcessResumesWithTextViewAndHistory) {
    OpenDeck(TextDeck(2));
    SetAtomText(1, FirstTextAtom(1), u"Before suspend");
    bos::DPresViewState view;
    view.viewType = bos::DPresViewState::kOutline;
    bos::FileSignature signature{};
    ASSERT_EQ(model->GetFileSignature(&signature), 0u);
    ASSERT_EQ(model->SuspendFile(&view), 0u);
    model->Release();
    model = new DPowerPointFile();

    int status = 0;
    std::string out = Resume(signature, "", &status);
    ASSERT_EQ(status, 0) << out;
    // Slides and blocks are counted from 0 in the output, so this is the title of the second
    // slide.
    EXPECT_NE(out.find("slide 1 block 0\tBefore suspend\n"), std::string::npos) << out;
    EXPECT_NE(out.find("view restored\t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("can undo\t1\n"), std::string::npos) << out;
    // Suspended again by the command: a third process takes it up and undoes the edit.
    testsupport::WriteAll(dir / "script", std::string("undo\n"));
    out = Resume(signature, "--script '" + (dir / "script") + "'", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("slide 1 block 0\tTitle B\n"), std::string::npos) << out;
    // This process resumes last and finds the undo.
    bool declined = true;
    ASSERT_EQ(Unsuspend(&platform, bos::kPptRecoveryReport, signature, &declined), 0u);
    // The undo was made by another process, so text and redo can come only from the files it left.
    EXPECT_EQ(BlockText(1, 0), u"Title B");
    EXPECT_TRUE(change->CheckRedo());
}

// Like the crash test within one process, but with a real kill: no buffer is flushed and no
// destructor runs. The edit can be recovered only if its bytes had reached the files by the time
// SetAtomText returned.
TEST_F(PptResumeCommand, AfterSigkillReportRecoverAndAbandon) {
    const std::string file = dir / "deck.ppt";
    for (const char* prefer : {"report", "recover", "abandon"}) {
        SCOPED_TRACE(prefer);
        (void)model->CloseFile();
        model->Release();
        model = new DPowerPointFile();
        OpenDeck(TextDeck(2));
        // Taken before the fork, so this process knows the signature of the files the child works
        // on.
        bos::FileSignature signature{};
        ASSERT_EQ(model->GetFileSignature(&signature), 0u);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child edits its own copy of the model in memory, but the working files on disk
            // are shared. This process's copy knows nothing of the edit.
            SetAtomText(0, FirstTextAtom(0), u"Killed");
            ::raise(SIGKILL);
            ::_exit(3);
        }
        int raw = 0;
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
        // Makes sure that the signal ended the child; the exit below the raise would give a normal
        // end and no crash.
        ASSERT_TRUE(WIFSIGNALED(raw));
        // This process's model lets go without touching the files: the child owned them.
        model->Release();
        model = new DPowerPointFile();
        const std::string before = testsupport::ReadAll<std::string>(file);
        const std::vector<std::string> left = Scratch();
        int status = 0;
        const std::string out = Resume(signature, std::string("--prefer ") + prefer, &status);
        EXPECT_EQ(testsupport::ReadAll<std::string>(file), before);
        if (std::string(prefer) == "report") {
            EXPECT_NE(status, 0) << out;
            // The same code that UnsuspendFile returned for a report within one process, here as
            // the command prints it.
            EXPECT_NE(out.find("0x07372C33"), std::string::npos) << out;
            // A report must leave the working files in place, so that the user can still choose to
            // recover.
            EXPECT_EQ(Scratch(), left);
        } else if (std::string(prefer) == "recover") {
            ASSERT_EQ(status, 0) << out;
            EXPECT_NE(out.find("recovered\t1\n"), std::string::npos) << out;
            EXPECT_NE(out.find("slide 0 block 0\tKilled\n"), std::string::npos) << out;
        } else {
            ASSERT_EQ(status, 0) << out;
            EXPECT_NE(out.find("slide 0 block 0\tTitle A\n"), std::string::npos) << out;
        }
        (void)DPowerPointFile::PurgeTempFiles(&platform,
                                              std::to_string(signature.uniqueId).c_str(), false);
    }
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

TEST_F(PptRecordEdit, TheNotesTemplateIsItsFixedSize) {
    testsupport::ScopedDir other;
    VFile file;
    ASSERT_EQ(file.Init((other / "t").c_str()), 0u);
    ASSERT_EQ(file.Create(), 0u);
    ASSERT_EQ(file.Open(VFile::kReadWrite), 0u);
    // Starts at a value that isn't the right answer, so the 0 below must have been written by the
    // call.
    uint32_t at = 9;
    ASSERT_EQ(DPowerPointFile::CreateRawNoteContainer(&file, 0x1234, &at), 0u);
    EXPECT_EQ(at, 0u);
    unsigned size = 0;
    ASSERT_EQ(file.GetFileSize(&size), 0u);
    // 532 is the 8-byte header and the 524 bytes of body that the header's length field gives.
    EXPECT_EQ(size, 532u);
    // Container header, notes atom header and the first field of that atom: 20 bytes, with the
    // slide's id at byte 16.
    uint8_t head[8 + 8 + 4];
    ASSERT_EQ(file.Seek(0u), 0u);
    ASSERT_EQ(file.Read(sizeof head, head), 0u);
    EXPECT_EQ(get_ule32(head + 4), 524u);
    EXPECT_EQ(get_ule32(head + 16), 0x1234u); // the notes atom names the slide
    EXPECT_EQ(file.Close(), 0u);
}

TEST_F(PptRecordEdit, AFirstNoteMakesNotesAndANotesMasterThatUndoTakesBack) {
    OpenDeck(TextDeck(2));
    // The test needs a deck without a notes master; with one in place, the first note wouldn't
    // have to make it.
    ASSERT_EQ(model->GetDocumentAtom().notesMasterPersistId, 0u);
    const std::string before = Stream();
    Select(1);
    ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
    bos::PrvSlideEntry entry{};
    ASSERT_EQ(model->GetSlideEntry(1, &entry), 0u);
    bool copied = false;
    // Null stands where an existing note's entry would go, so a new note is made for the slide.
    // The notes master comes with it and belongs to the same undo step.
    ASSERT_EQ(model->SetupFastSaveNote(nullptr, &entry.atom, &copied), 0u);
    EXPECT_TRUE(copied);
    ASSERT_EQ(model->BroadcastSlideReloadMessage(1), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    EXPECT_NE(model->GetDocumentAtom().notesMasterPersistId, 0u);
    EXPECT_EQ(model->GetNotesCount(), 1u);
    bos::PrvNotesEntry notes{};
    ASSERT_EQ(model->GetNotesEntry(0, &notes), 0u);
    // The entry's id belongs to the note and not to its slide: the slide at index 1 has id 257,
    // while the first note gets 256.
    EXPECT_EQ(notes.atom.slideId, 256u);
    EXPECT_EQ(Reparse(), "");
    const std::string after = Stream();
    ASSERT_EQ(model->Undo(), 0u);
    // The document atom must go back as well; a master id left there would name an object that the
    // undo removed.
    EXPECT_EQ(model->GetDocumentAtom().notesMasterPersistId, 0u);
    EXPECT_EQ(model->GetNotesCount(), 0u);
    EXPECT_EQ(Stream(), before);
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(Stream(), after);
    EXPECT_EQ(model->GetNotesCount(), 1u);
    EXPECT_EQ(Reparse(), "");
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

// Widens byte by byte, which gives the right text for ASCII paths; a path with UTF-8 sequences
// would need decoding.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

TEST_F(PptSave, AOneSlideFileHoldsTheMastersAndThatSlide) {
    Deck deck = TextDeck(3);
    deck.notes = true;
    OpenDeck(deck);
    // Not saved before the single-slide files are made, so they have to take their content from
    // the model's present state and not from the deck on disk.
    SetAtomText(2, FirstTextAtom(2), u"Last slide, edited");
    const std::string one = dir / "one.ppt";
    // A named variable, because the calls get a bare pointer into it and it must outlive them.
    const std::u16string wide = Utf16(one);
    // One slide without edits and one with an edit. The second call also writes over the file made
    // by the first.
    for (uint16_t slide : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(slide);
        ASSERT_EQ(model->CreateSingleSlideFile(slide, reinterpret_cast<const uint16_t*>(wide.c_str())),
                  0u);
        testsupport::ScopedDir other;
        TestPlatform otherPlatform(other.str());
        auto* fresh = new DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(one.c_str()), 0u);
        ASSERT_EQ(fresh->OpenFile(&file, &otherPlatform, nullptr, nullptr), 0u);
        uint16_t count = 0;
        ASSERT_EQ(fresh->GetSlideCount(&count, false), 0u);
        EXPECT_EQ(count, 1u);
        // The masters all come along, while the notes are left out although this deck has them.
        EXPECT_EQ(fresh->GetMasterCount(), model->GetMasterCount());
        EXPECT_EQ(fresh->GetNotesCount(), 0u);
        (void)fresh->CloseFile();
        fresh->Release();
        EXPECT_EQ(TextInFile(one, 0), slide == 1 ? u"Title B" : u"Last slide, edited");
    }
    // The scratch copies are gone, and a failure leaves no file behind.
    for (const std::string& name : testsupport::ListFolder(scratch.str()))
        EXPECT_EQ(name.find("PPTDocStream"), std::string::npos) << name;
    const std::string failing = dir / "failing.ppt";
    const std::u16string failingWide = Utf16(failing);
    // Removed before each run, so a file found after a failure can only have come from that run.
    testsupport::FailEachCall(
        [&] { std::remove(failing.c_str()); },
        [&] {
            return model->CreateSingleSlideFile(
                0, reinterpret_cast<const uint16_t*>(failingWide.c_str()));
        },
        [&](int, ResultCode rc) {
            if (rc != 0)
                EXPECT_FALSE(std::filesystem::exists(failing));
            else
                EXPECT_EQ(TextInFile(failing, 0), u"Title A");
        });
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

/// Apache POI's dump of files, one JVM for the list; `mode` "--text" or "" (the records).
std::string PoiDump(const std::string& mode, const std::vector<std::string>& files) {
    // The files go into one command line, since starting Java costs more than dumping a deck. With
    // an empty mode the class name is followed directly by the paths.
    std::string line = std::string(OSTX_JAVA) + " -cp " + OSTX_POI_CLASSES +
                       ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar:"
                       "/usr/share/java/commons-collections4.jar:/usr/share/java/commons-io.jar:"
                       "/usr/share/java/commons-math3.jar:/usr/share/java/commons-codec.jar "
                       "PoiSlideShowDump " +
                       mode;
    // Single quotes keep spaces in a path together; a path that itself has a single quote would
    // end the quoting.
    for (const std::string& f : files)
        line += " '" + f + "'";
    int status = 0;
    std::string out = RunCommand(line, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

/// The block of one file in a dump.
std::string BlockOf(const std::string& dump, const std::string& file) {
    // The newline is part of the search, so a path that is the beginning of another one doesn't
    // match the wrong block.
    const size_t at = dump.find("file\t" + file + "\n");
    if (at == std::string::npos)
        return "";
    // Starts 5 characters on, past this block's own "file" and tab, and finds the head of the next
    // block; the last block runs to the end of the dump.
    const size_t end = dump.find("file\t", at + 5);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Adds no members to PptSave, but gives the tests that need Java, LibreOffice and the corpus a
// suite name to filter by.
class PptSaveCorpusPeer : public PptSave {};

// Edits the first slide's title in six real decks, saves them, makes a one-slide file from each
// and has other programs read the results. The edits are done deck by deck and the peers run once
// for the whole batch, so names and titles are kept in parallel lists.
TEST_F(PptSaveCorpusPeer, PeersReadEditedSavesAndOneSlideFiles) {
    const char* const decks[] = {"SampleShow.ppt", "bullets.ppt", "47261.ppt",
                                 "numbers.ppt",    "WithMaster.ppt", "ppt_with_png.ppt"};
    std::vector<std::string> saved, singles;
    std::vector<std::string> titles;
    for (const char* name : decks) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        // The save below writes to the file that was opened, so a copy is used and the corpus
        // stays as it is.
        std::filesystem::copy_file(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/" + name, path);
        (void)model->CloseFile();
        model->Release();
        model = new DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        ASSERT_EQ(model->GetPowerPointChangeEngine(&change), 0u);
        // The first text atom of the first slide's list records becomes a new title. As the
        // text editing does, the slide is first made part of the edit being built.
        Select(0);
        ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
        bos::PrvSlideEntry slideEntry{};
        ASSERT_EQ(model->GetSlideEntry(0, &slideEntry), 0u);
        bool copiedSlide = false, trackedSlide = false;
        // Comes before the search for the atom: bringing the slide into the edit being built can
        // give it a new place in the stream, and an offset found earlier could name the old copy.
        ASSERT_EQ(model->SetupFastSaveSlide(&slideEntry.atom, bos::kPptUnknown, &copiedSlide,
                                            &trackedSlide),
                  0u);
        uint32_t size = 0;
        ASSERT_EQ(model->GetSlidePersistDataSize(0, &size), 0u);
        const std::string stream = Stream();
        uint32_t atom = 0;
        // Walks the slide's list records one by one, header plus body, to the first text atom.
        // 4000 has two bytes for a character and 4008 has one. A result of 0 means that the list
        // holds no text for this slide.
        for (uint32_t at = SlideKey(0); at + 8 <= SlideKey(0) + size;) {
            const uint16_t type = get_ule16(reinterpret_cast<const uint8_t*>(stream.data()) + at + 2);
            if (type == 4000 || type == 4008) {
                atom = at;
                break;
            }
            at += 8 + get_ule32(reinterpret_cast<const uint8_t*>(stream.data()) + at + 4);
        }
        // Else the first text atom inside the slide's own container.
        const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
        // Searches depth first and gives the offset of the first text atom, or 0 for none, which
        // can't be a real result since the search starts behind a container header. The depth
        // limit keeps damaged nesting from recursing without end.
        std::function<uint32_t(uint32_t, uint32_t, int)> find = [&](uint32_t from, uint32_t end,
                                                                    int depth) -> uint32_t {
            for (uint32_t at = from; at + 8 <= end && depth < 16;) {
                const uint16_t type = get_ule16(bytes + at + 2);
                const uint32_t len = get_ule32(bytes + at + 4);
                if (type == 4000 || type == 4008)
                    return at;
                // The low four bits of the first two bytes are 15 for a container, whose body
                // holds records again; other records are stepped over whole.
                if ((get_ule16(bytes + at) & 0xF) == 0xF) {
                    if (const uint32_t inner = find(at + 8, at + 8 + len, depth + 1))
                        return inner;
                }
                at += 8 + len;
            }
            return 0;
        };
        if (atom == 0) {
            bos::PrvSlideEntry first{};
            // Read again after SetupFastSaveSlide, so the persist id and the offset belong to the
            // slide as it is now.
            ASSERT_EQ(model->GetSlideEntry(0, &first), 0u);
            uint32_t container = 0;
            ASSERT_EQ(model->GetPersistObjStreamPos(first.atom.persistIdRef, &container, nullptr),
                      0u);
            atom = find(container + 8, container + 8 + get_ule32(bytes + container + 4), 0);
        }
        ASSERT_NE(atom, 0u);
        uint32_t length = 0;
        uint16_t textType = 0;
        ASSERT_EQ(
            bos::ReadRecordFlagsIdLen(model->GetDocStream(), atom, nullptr, &textType, &length),
            0u);
        // As many characters as before: the style runs that count them stay right.
        const size_t count = textType == 4000 ? length / 2 : length;
        // Cut or filled to the old count. For "bullets.ppt" the title has 18 characters, so an
        // atom of 20 gets two "x" at the end.
        std::string title = std::string("Edited ") + name;
        title.resize(count, 'x');
        Bytes chars;
        for (char c : title)
            chars += U16(uint16_t(c));
        ASSERT_EQ(change->TrackRecord(atom, 0, false), 0u);
        // The 4000 sets the record's type together with its bytes. An atom that was 4008 with 20
        // bytes becomes 4000 with 40, and the character count stays at 20.
        ASSERT_EQ(model->ModifyRecord(atom, 0, length, uint32_t(chars.size()),
                                      reinterpret_cast<const uint8_t*>(chars.data()), 4000, 0),
                  0u);
        ASSERT_EQ(model->BroadcastSlideReloadMessage(0), 0u);
        ASSERT_EQ(change->BreakChangesRun(), 0u);
        EXPECT_EQ(Reparse(), "");
        ASSERT_EQ(model->SaveFile(), 0u);
        EXPECT_EQ(Reparse(), "");
        const std::string one = dir / (std::string("one-") + name);
        const std::u16string wide(one.begin(), one.end());
        // Made after the save, so the edited title must show up in both the saved deck and the
        // one-slide file.
        ASSERT_EQ(model->CreateSingleSlideFile(0, reinterpret_cast<const uint16_t*>(wide.c_str())),
                  0u);
        saved.push_back(path);
        singles.push_back(one);
        titles.push_back(title);
    }
    std::vector<std::string> all = saved;
    all.insert(all.end(), singles.begin(), singles.end());
    const std::string text = PoiDump("--text", all);
    const std::string records = PoiDump("", singles);
    for (size_t i = 0; i < saved.size(); ++i) {
        const std::string block = BlockOf(text, saved[i]);
        EXPECT_NE(block.find(titles[i]), std::string::npos) << block;
        const std::string single = BlockOf(text, singles[i]);
        EXPECT_NE(single.find(titles[i]), std::string::npos) << single;
        const std::string oneRecords = BlockOf(records, singles[i]);
        EXPECT_EQ(oneRecords.find("refused"), std::string::npos) << oneRecords;
        size_t slides = 0;
        // Counts the lines that begin with "slide" and a tab; the newline in the search keeps the
        // word from matching in the middle of a line.
        for (size_t at = oneRecords.find("\nslide\t"); at != std::string::npos;
             at = oneRecords.find("\nslide\t", at + 1))
            ++slides;
        EXPECT_EQ(slides, 1u) << oneRecords;
    }
    // LibreOffice, once for the batch, converts the saved files with their edits.
    const std::string pdfs = dir / "pdf";
    std::filesystem::create_directory(pdfs);
    const testsupport::RunResult converted =
        testsupport::SofficeConvert(scratch.str(), "pdf", pdfs, saved);
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (size_t i = 0; i < saved.size(); ++i) {
        const std::string stem = std::filesystem::path(saved[i]).stem().string();
        const testsupport::RunResult text =
            testsupport::Run({"/usr/bin/pdftotext", pdfs + "/" + stem + ".pdf", "-"});
        ASSERT_EQ(text.status, 0) << stem << text.err;
        // Six characters, "Edited", are enough: a long title may be broken over lines in the PDF,
        // so the whole of it needn't appear in one piece.
        EXPECT_NE(text.out.find(titles[i].substr(0, 6)), std::string::npos) << stem;
    }
}

} // namespace ppt_record_edit_test

namespace ppt_record_edit_test {

TEST_F(PptRecordEdit, ADuplicatedSlideCountsItsPicturesAndTakesNewShapeIds) {
    Deck deck = TextDeck(2);
    deck.pictures = {Picture{0x6E0, "first", false}, Picture{0x6E0, "second", false}};
    // Makes a shape with the given id that refers to a picture by number. The numbers start at 1,
    // so blip 1 is the deck's picture 0.
    auto picture = [](uint32_t id, uint32_t blip) {
        return Box(0xF004, {Atom(0xF00A, U32(id) + U32(0xA00), 75),
                            Rec(0x0013, 0xF00B, U16(0x4104) + U32(blip))});
    };
    const Bytes atom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(7) + U16(0);
    // A slide with three shapes, 1024 to 1026, two of which show the first picture. The second
    // picture isn't used, so its count must stay as it is.
    deck.containers = {Box(
        1006, {Rec(0x0002, 1007, atom),
               Box(1036, {Box(0xF002, {Atom(0xF008, U32(3) + U32(1027)),
                                       Box(0xF003, {Box(0xF004, {Atom(0xF00A, U32(1024) + U32(5), 0)}),
                                                    picture(1025, 1), picture(1026, 1)})})})})};
    OpenDeck(deck);
    // Reads the use count from the picture's own record in the stream: bytes 24 to 27 of the body,
    // hence the 28 bytes fetched.
    auto count = [&](unsigned picture) {
        bos::PrvPowerPointPict entry{};
        EXPECT_EQ(model->GetPictureEntry(picture, &entry), 0u);
        uint8_t data[28];
        EXPECT_EQ(bos::ReadRecordPrefix(model->GetDocStream(), entry.bseOffset, data, 28), 0u);
        return get_ule32(data + 24);
    };
    ASSERT_EQ(count(0), 1u);
    Select(0);
    ASSERT_EQ(change->SetupChange(bos::kPptChangeSlideInsert), 0u);
    ASSERT_EQ(model->DuplicateSlideContainer(0), 0u);
    // Works on the copy at index 1 before the change ends, so picture counts and shape ids are
    // undone together with the slide.
    ASSERT_EQ(model->EnsureValidShapeAndPicData(1), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    // The count grows from 1 by the copy's two shapes. The test looks at the growth: the deck
    // starts at 1 although two shapes use the picture already.
    EXPECT_EQ(count(0), 3u); // two more uses in the copy
    EXPECT_EQ(count(1), 1u);
    // The copy's shapes are numbered after every shape of the presentation.
    std::vector<uint32_t> ids[2];
    for (unsigned s = 0; s < 2; ++s) {
        uint32_t id = 0;
        ASSERT_EQ(model->GetSlideID(uint16_t(s), &id, false), 0u);
        bos::DPowerPointSlide* slide = nullptr;
        ASSERT_EQ(model->GetSlideFromParent(id, &slide), 0u);
        // The shape ids are collected by this parse, so it has to run before GetShapeIds is read.
        ASSERT_EQ(slide->ParseSlideContainerForShapeInfo(slide->GetContainerPosition(),
                                                         bos::kPptRangeFirstRecord, false),
                  0u);
        for (unsigned i = 0; i < slide->GetShapeIds().GetCount(); ++i)
            ids[s].push_back(slide->GetShapeIds().GetData()[i].oldId);
        slide->Release();
    }
    // Without this check an empty list would let the loop below pass with no id compared.
    ASSERT_FALSE(ids[1].empty());
    for (uint32_t id : ids[1])
        EXPECT_EQ(std::count(ids[0].begin(), ids[0].end(), id), 0) << id;
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(count(0), 1u);
    EXPECT_EQ(Reparse(), "");
}

// Takes a real deck without a notes master, gives its first slide a note with text, saves it and
// checks that POI finds the text and LibreOffice converts the file.
TEST_F(PptSaveCorpusPeer, ANoteWhereNoNotesMasterExistedReachesPoiAndLibreOffice) {
    const std::string path = dir / "bullets.ppt";
    std::filesystem::copy_file(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/bullets.ppt", path);
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
    ASSERT_EQ(model->GetPowerPointChangeEngine(&change), 0u);
    ASSERT_EQ(model->GetDocumentAtom().notesMasterPersistId, 0u);
    Select(0);
    ASSERT_EQ(change->SetupChange(bos::kPptChangeText), 0u);
    bos::PrvSlideEntry entry{};
    ASSERT_EQ(model->GetSlideEntry(0, &entry), 0u);
    bool copied = false;
    ASSERT_EQ(model->SetupFastSaveNote(nullptr, &entry.atom, &copied), 0u);
    // The note's text goes into the notes body's text box, as the text editing puts it there.
    const std::string stream = Stream();
    unsigned notes = 0;
    uint32_t container = 0;
    // Looks for the note that is part of the edit being built, which is the one just made.
    // `container` keeps its offset after the break and is where the search for the body starts.
    for (; notes < model->GetNotesCount(); ++notes) {
        bos::PrvNotesEntry n{};
        ASSERT_EQ(model->GetNotesEntry(notes, &n), 0u);
        uint32_t current = 0;
        ASSERT_EQ(model->GetPersistObjStreamPos(n.atom.persistIdRef, &container, &current), 0u);
        if (current)
            break;
    }
    // The bytes of a text header record: type 0x0F9F is 3999, the length is 4 and the value 2.
    // They are searched as a whole from the new note on, so headers of slides further up in the
    // stream don't match.
    const std::string bodyHeader("\x00\x00\x9F\x0F\x04\x00\x00\x00\x02\x00\x00\x00", 12);
    const size_t header = stream.find(bodyHeader, container);
    ASSERT_NE(header, std::string::npos);
    const std::string note = "A note typed here";
    Bytes chars;
    for (char c : note)
        chars += U16(uint16_t(c));
    // The 12 bytes of the header are skipped, so the text follows its header directly. The record
    // is created and not modified, as the new note has no text yet. The offset is still good
    // because nothing was edited since the stream was read.
    ASSERT_EQ(model->CreateRecord(uint32_t(header + 12), 0, 4000, uint32_t(chars.size()),
                                  reinterpret_cast<const uint8_t*>(chars.data())),
              0u);
    ASSERT_EQ(model->BroadcastSlideReloadMessage(0), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->SaveFile(), 0u);
    const std::string text = BlockOf(PoiDump("--text", {path}), path);
    EXPECT_NE(text.find(note), std::string::npos) << text;
    const std::string pdfs = dir / "pdf";
    std::filesystem::create_directory(pdfs);
    const testsupport::RunResult converted =
        testsupport::SofficeConvert(scratch.str(), "pdf", pdfs, {path});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // For LibreOffice the check is that the file converts; the note's text is checked through
    // POI's dump alone.
    EXPECT_TRUE(std::filesystem::exists(pdfs + "/bullets.pdf"));
}

} // namespace ppt_record_edit_test
