// Record headers, working files, watched containers and the persist directory of the binary
// presentation model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vfile.h"
#include "ppt_test_deck.h"
#include "slides/binary/persist-directory.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/watched-containers.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace ppt_records_test {

using namespace ppt_test_deck;

/// A file holding `bytes`, open for reading and writing.
class StreamFile {
public:
    // The bytes are written before Init and Open, so the file already holds its content when a
    // test gets it. Failures are recorded with EXPECT because gtest's ASSERT macros return from
    // the function and cannot be used in a constructor; a test therefore carries on even if the
    // open failed.
    StreamFile(const std::string& path, const Bytes& bytes) {
        testsupport::WriteAll(path, bytes);
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        EXPECT_EQ(file.Open(VFile::kReadWrite), 0u);
    }
    VFile file;
};

TEST(PptRecords, HeaderFieldsAreReadWhereAskedAndLeaveThePositionBehindThem) {
    testsupport::ScopedDir dir;
    // Three filler bytes put the record at offset 3, so an offset that is ignored or taken as 0
    // would show. Its header covers 3 to 10 and its data starts at 11.
    StreamFile s(dir / "s", Zeros(3) + Rec(0x0F2F, 4080, "abcd"));
    uint16_t flags = 0, type = 0;
    uint32_t length = 0, at = 0;
    // A null pointer skips a field but not its place in the header. Asking for the type alone ends
    // behind the type, at 3 + 2 + 2 = 7, not at the end of the header.
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(&s.file, 3, nullptr, &type, nullptr), 0u);
    EXPECT_EQ(type, 4080u);
    ASSERT_EQ(s.file.Tell(&at), 0u);
    EXPECT_EQ(at, 7u);
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(&s.file, 3, &flags, &type, &length), 0u);
    EXPECT_EQ(flags, 0x0F2Fu);
    // The flags word holds two values: the low four bits, 0xF here, mark a container, and the
    // upper twelve are the instance, so 0x0F2F >> 4 gives 0xF2.
    EXPECT_EQ(bos::PptRecordInstance(flags), 0xF2u);
    EXPECT_TRUE(bos::PptIsContainer(flags));
    EXPECT_EQ(length, 4u);
    ASSERT_EQ(s.file.Tell(&at), 0u);
    EXPECT_EQ(at, 11u);
    const uint16_t newType = 4085;
    const uint32_t newLength = 2;
    // With null flags the write has to step over the first two bytes and leave them alone. Reading
    // the header back shows the old 0x0F2F beside the new type and length.
    ASSERT_EQ(bos::WriteRecordFlagsIdLen(&s.file, 3, nullptr, &newType, &newLength), 0u);
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(&s.file, 3, &flags, &type, &length), 0u);
    EXPECT_EQ(flags, 0x0F2Fu);
    EXPECT_EQ(type, 4085u);
    EXPECT_EQ(length, 2u);
}

TEST(PptRecords, RecordDataIsCheckedAgainstTheFile) {
    testsupport::ScopedDir dir;
    // The atoms start at 0, 13 and 21: 8 + 5 bytes, then a bare header of 8, then a record of 10
    // bytes cut to 9. The last one announces two data bytes while one is there.
    StreamFile s(dir / "s", Atom(1001, "12345") + Atom(1002, "") + Rec(0, 1003, "xy").substr(0, 9));
    struct Case {
        uint32_t offset;
        ResultCode rc;
        uint32_t length;
        Bytes data;
    } const cases[] = {
        {0, 0, 5, "12345"},
        {13, 0, 0, ""},                   // an empty atom allocates nothing
        {21, bos::kErrPptDamaged, 2, ""}, // claims more than the file holds
        {40, kErrFileEnd, 0, ""},
    };
    unsigned size = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The address of `s` serves as a recognisable non-null value and is not read through. If a
        // call with no data to return stored null or a new buffer, the comparison with `sentinel`
        // would fail.
        uint8_t* data = reinterpret_cast<uint8_t*>(&s); // must stay as set for empty atoms
        uint8_t* const sentinel = data;
        uint32_t length = 0;
        // The length is reported even when the data is refused: the cut record at 21 gives the
        // damage code together with its claimed length of 2. At 40, behind the end of the file, no
        // header can be read and the length is 0.
        EXPECT_EQ(bos::ReadRecordData(&s.file, c.offset, &data, &length), c.rc);
        EXPECT_EQ(length, c.length);
        if (c.rc == 0 && c.length != 0) {
            EXPECT_EQ(Bytes(reinterpret_cast<char*>(data), length), c.data);
            // On success with data the buffer comes from new[] and belongs to the caller. In the
            // other cases no buffer is handed over, so there is nothing to free.
            delete[] data;
        } else {
            EXPECT_EQ(data, sentinel);
        }
    }
    // A stray offset never grows the file.
    ASSERT_EQ(s.file.GetFileSize(&size), 0u);
    // 13 + 8 + 9 bytes, the same as before the reads at 21 and 40.
    EXPECT_EQ(size, 30u);
}

TEST(PptRecords, FontKindsOfTheFamilies) {
    // The index is the family: 1 gives kind 2, 2 gives 3 and 3 gives 1. Families 4 to 15 fall back
    // to kind 0, as family 0 does.
    const uint16_t kinds[] = {0, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint16_t family = 0; family < 16; ++family)
        EXPECT_EQ(bos::GetFontKindFromPptFontFamily(family), kinds[family]) << family;
}

TEST(PptWorkingFiles, NamesOpeningAndClosing) {
    testsupport::ScopedDir dir;
    TestPlatform platform(dir.str());
    char name[bos::kPptWorkingNameSize];
    EXPECT_STREQ(bos::GenerateTempFileName(name, "42", "PptStream.zuv"), "42PptStream.zuv");

    // Missing without create: no failure, and the file stays closed.
    VFile missing;
    // Success does not mean the file is open. With create set to false a caller has to look at the
    // open mode to learn whether the file was there.
    ASSERT_EQ(bos::OpenWorkingFile(&platform, &missing, "UserStream.zuv", "7", false), 0u);
    EXPECT_EQ(missing.GetOpenMode(), VFile::kClosed);
    uint8_t byte = 0;
    EXPECT_NE(missing.ReadUInt8(&byte), 0u);

    VFile made;
    ASSERT_EQ(bos::OpenWorkingFile(&platform, &made, "UserStream.zuv", "7", true), 0u);
    EXPECT_EQ(made.GetOpenMode(), VFile::kReadWrite);
    ASSERT_EQ(made.Write(3, "abc"), 0u);
    // Working files are readable and writable by their owner alone.
    EXPECT_EQ(testsupport::ModeOf(dir / "7UserStream.zuv"), 0600u);

    // Discarded: deleted, or emptied and kept where the platform reuses working files.
    ASSERT_EQ(bos::CloseWorkingFile(&platform, &made, true), 0u);
    // The helper's 0xFFFF stands for a path with no file behind it, so the discarded file is gone
    // from the directory and not merely closed.
    EXPECT_EQ(testsupport::ModeOf(dir / "7UserStream.zuv"), 0xFFFFu);
    platform.reuse = true;
    VFile reused;
    ASSERT_EQ(bos::OpenWorkingFile(&platform, &reused, "PptStream.zuv", "1", true), 0u);
    ASSERT_EQ(reused.Write(3, "abc"), 0u);
    ASSERT_EQ(bos::CloseWorkingFile(&platform, &reused, true), 0u);
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "1PptStream.zuv"), "");

    VFile created;
    // Unlike opening with create, this makes the file on disk and leaves the VFile closed, so it
    // must be opened before use.
    ASSERT_EQ(bos::CreateWorkingFile(&platform, &created, "RecordChanges.zuv", "9"), 0u);
    EXPECT_EQ(created.GetOpenMode(), VFile::kClosed);
    EXPECT_EQ(testsupport::ModeOf(dir / "9RecordChanges.zuv"), 0600u);

    // The 60 letters and the 5 characters of the prefix make a name of 65 characters, which is
    // refused with the name error instead of being cut short.
    VFile tooLong;
    EXPECT_EQ(
        bos::OpenWorkingFile(&platform, &tooLong, std::string(60, 'n').c_str(), "12345", true),
        bos::kErrPptWorkingFileName);
}

TEST(PptWatchedContainers, ShiftsFollowInsertionsAndRemovals) {
    // A slide (0, 100) holding a drawing (8, 60) holding a shape (16, 20); a second slide at
    // 108 with 40 bytes.
    struct Case {
        const char* name;
        uint32_t at;
        int32_t shift;
        uint32_t slide, drawing, shape, second, secondAt;
    } const cases[] = {
        {"inside the shape", 20, 4, 104, 64, 24, 40, 112},
        {"at the end of the shape", 44, 4, 104, 64, 24, 40, 112},
        {"at the end of the slide", 108, 4, 100, 60, 20, 40, 112},
        {"before everything", 0, 4, 100, 60, 20, 40, 112},
        {"removed inside the drawing", 50, -6, 94, 54, 20, 40, 102},
        {"after everything", 200, 4, 100, 60, 20, 40, 108},
    };
    // A change inside a container alters its length and that of its ancestors, while containers
    // behind it move. An insertion at 44 still grows the shape that ends there, but one at 108,
    // where one slide ends and the next begins, moves the second slide and leaves the first at
    // 100. Removing 6 bytes at 50 lies behind the shape, so the drawing drops to 54 and the slide
    // to 94 while the shape keeps 20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bos::DWatchedContainers w;
        ASSERT_EQ(w.Add(bos::kRtSlide, 0, 100), 0u);
        ASSERT_EQ(w.Add(bos::kRtDrawing, 8, 60), 0u);
        ASSERT_EQ(w.Add(bos::kOfficeArtSpContainer, 16, 20), 0u);
        ASSERT_EQ(w.Add(bos::kRtSlide, 108, 40), 0u);
        // A second Add for an offset already in the list succeeds without effect. The entry keeps
        // its length of 40, which the checks below rely on, and 99 is dropped.
        ASSERT_EQ(w.Add(bos::kRtSlide, 108, 99), 0u); // watched once
        ASSERT_EQ(w.GetCount(), 4u);
        ASSERT_EQ(w.Update(c.at, c.shift), 0u);
        bos::PrvWatchedContainer e[4];
        for (unsigned i = 0; i < 4; ++i)
            ASSERT_EQ(w.GetEntry(i, &e[i]), 0u);
        EXPECT_EQ(e[0].length, c.slide);
        EXPECT_EQ(e[1].length, c.drawing);
        EXPECT_EQ(e[2].length, c.shape);
        EXPECT_EQ(e[3].length, c.second);
        EXPECT_EQ(e[3].offset, c.secondAt);
        // The insertion at 0 is the one case that moves the first slide. Its start counts as
        // before the container, so the offset becomes 4 and the length stays 100.
        EXPECT_EQ(e[0].offset, c.at == 0 ? 4u : 0u);
    }
}

TEST(PptWatchedContainers, FlushRemoveAndWalk) {
    testsupport::ScopedDir dir;
    const Bytes slide = SlideContainer(0);
    // The empty atom behind the slide lies outside its range, so a walk that ran past the slide's
    // end would meet another record.
    StreamFile s(dir / "s", slide + Atom(1002, ""));
    bos::DWatchedContainers w;
    ASSERT_EQ(w.AddNotesOrSlideContainer(&s.file, 0), 0u);
    // The slide, its drawing, the drawing container, the group, the shape and its text box.
    ASSERT_EQ(w.GetCount(), 6u);
    ASSERT_EQ(w.AddNotesOrSlideContainer(&s.file, 0), 0u);
    EXPECT_EQ(w.GetCount(), 6u);
    bos::PrvWatchedContainer first{};
    ASSERT_EQ(w.GetEntry(0, &first), 0u);
    EXPECT_EQ(first.type, uint32_t(bos::kRtSlide));
    EXPECT_EQ(first.length, slide.size() - 8);

    // Lengths reach the headers only when flushed.
    ASSERT_EQ(w.Update(40, 8), 0u);
    uint32_t header = 0;
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(&s.file, 0, nullptr, nullptr, &header), 0u);
    EXPECT_EQ(header, slide.size() - 8);
    ASSERT_EQ(w.Flush(&s.file), 0u);
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(&s.file, 0, nullptr, nullptr, &header), 0u);
    EXPECT_EQ(header, slide.size());

    // Removing the drawing's range drops what lies inside it, not the slide holding it.
    bos::PrvWatchedContainer drawing{};
    ASSERT_EQ(w.GetEntry(1, &drawing), 0u);
    // Entry lengths leave out the header, so 8 is added to cover the whole record. Five of the six
    // entries start inside that range and go with it.
    ASSERT_EQ(w.RemoveRange(&s.file, drawing.offset, drawing.length + 8), 0u);
    EXPECT_EQ(w.GetCount(), 1u);

    // A damaged tree is refused, not walked out of its container.
    Bytes bad = slide;
    // Four bytes replace four, so the stream keeps its size and the enclosing lengths still agree.
    // The one false value is a child that claims 4096 bytes, more than its container has left.
    bad.replace(bad.size() - 4 - 8 - 4, 4, U32(0x1000)); // the text box's text header length
    StreamFile b(dir / "b", bad);
    // The walk needs a fresh list, because `w` still watches a slide at offset 0.
    bos::DWatchedContainers w2;
    EXPECT_EQ(w2.AddNotesOrSlideContainer(&b.file, 0), bos::kErrPptDamaged);
}

TEST(PptPersistDirectory, RunsEditsAndEntries) {
    testsupport::ScopedDir dir;
    // Two runs (ids 1-2 and 7), a run of count 0, and a directory whose run overreaches.
    const Bytes good = Atom(6002, U32(1 | (2u << 20)) + U32(100) + U32(200) + U32(5) +
                                      U32(7 | (1u << 20)) + U32(300));
    // Each run starts with a word that has the first id in its low 20 bits and the number of
    // offsets above them. This one promises three offsets and supplies one.
    const Bytes bad = Atom(6002, U32(1 | (3u << 20)) + U32(100));
    StreamFile s(dir / "s", good + bad);
    bos::DPersistDirectory d;
    // Before a directory has been read a lookup reports a missing list, which is a different code
    // from the one for an id that the list lacks.
    EXPECT_EQ(d.Lookup(1, nullptr, nullptr), bos::kErrPptNoList);
    ASSERT_EQ(d.ReadDirectory(&s.file, 0, false), 0u);
    ASSERT_EQ(d.GetCount(), 3u);
    EXPECT_EQ(d.GetHighestId(), 7u);
    EXPECT_EQ(d.ReadDirectory(&s.file, uint32_t(good.size()), false), bos::kErrPptDamaged);
    // A refused directory adds nothing, not even the one offset that could be read. The three
    // entries from the first directory stay usable.
    EXPECT_EQ(d.GetCount(), 3u);
    // Starting `current` at 9 makes the 0 written for an entry from the file visible.
    uint32_t offset = 0, current = 9;
    ASSERT_EQ(d.Lookup(7, &offset, &current), 0u);
    EXPECT_EQ(offset, 300u);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(d.Lookup(3, &offset, nullptr), bos::kErrPptPersistId);

    // A current entry goes in front of the file's own entries and wins the lookup.
    ASSERT_EQ(d.AddEntry(900, 7), 0u);
    ASSERT_EQ(d.Lookup(7, &offset, &current), 0u);
    EXPECT_EQ(offset, 900u);
    EXPECT_EQ(current, 1u);
    ASSERT_EQ(d.AddEntry(950, 12), 0u);
    EXPECT_EQ(d.GetHighestId(), 12u);
    // New current entries go behind earlier current ones and ahead of those from the file, so the
    // order is now 7, 12, then the three that were read.
    EXPECT_EQ(d.GetEntries()[1].persistId, 12u);
    // Offsets beyond 250 move by 10: 300, 900 and 950 become 310, 910 and 960, while 200 stays.
    // The removal below goes by offset, not by id, so it has to name 960 to find id 12; the
    // highest id then falls back to 7.
    d.Shift(250, 10);
    ASSERT_EQ(d.Lookup(2, &offset, nullptr), 0u);
    EXPECT_EQ(offset, 200u);
    ASSERT_EQ(d.RemoveEntry(960), 0u);
    EXPECT_EQ(d.GetHighestId(), 7u);

    bos::DPersistDirectory empty;
    // A current entry needs a directory that has been read; without one it is refused.
    EXPECT_EQ(empty.AddEntry(10, 1), bos::kErrPptPersistId);
}

TEST(PptPersistDirectory, EditChainsEndAtLoopsAndStrayOffsets) {
    testsupport::ScopedDir dir;
    Deck deck;
    deck.fastSaved = true;
    const Built built = Build(deck);
    StreamFile s(dir / "s", built.document);
    bos::DPersistDirectory d;
    bos::PSR_UserEditAtom newest;
    // Reading starts at the newest edit and follows the links back, so edit 0 is the newest and
    // edit 1 the older one.
    ASSERT_EQ(d.ReadEditChain(&s.file, built.lastEdit, false, &newest), 0u);
    ASSERT_EQ(d.GetEditCount(), 2u);
    bos::PrvUserEditInfo older{};
    ASSERT_EQ(d.GetEdit(1, &older), 0u);
    EXPECT_EQ(older.entryCount, 4u);
    // The atom handed back carries the offset at which reading began, not the link to the older
    // edit.
    EXPECT_EQ(newest.offsetLastEdit, built.lastEdit);
    uint32_t offset = 0;
    ASSERT_EQ(d.Lookup(3, &offset, nullptr), 0u);
    EXPECT_EQ(offset, built.slideOffsets[0]);

    // Each chain that returns to an edit it read, or leaves the stream, stops with a code.
    for (uint32_t back : {built.lastEdit, older.offset, uint32_t(built.document.size() + 64)}) {
        SCOPED_TRACE(back);
        Bytes doc = built.document;
        // The link to the previous edit sits 8 bytes into the atom's data, behind the 8-byte
        // header. Overwriting it in place keeps the other offsets valid.
        doc.replace(older.offset + 8 + 8, 4, U32(back));
        StreamFile loop(dir / "loop", doc);
        bos::DPersistDirectory l;
        EXPECT_EQ(l.ReadEditChain(&loop.file, built.lastEdit, false, nullptr), bos::kErrPptDamaged);
    }
}

TEST(PptChangeTracker, TrackedRecordsFollowTheStream) {
    // One record at 100 with 20 bytes of data (it ends at 128), and one created record at 200.
    struct Case {
        const char* name;
        bos::DPowerPointChange::Mode mode;
        uint32_t at;
        int32_t shift;
        uint32_t position, length, newPosition;
    } const cases[] = {
        {"insertion inside", bos::DPowerPointChange::kRecording, 110, 4, 100, 24, 204},
        {"insertion at its end", bos::DPowerPointChange::kRecording, 128, 4, 100, 24, 204},
        {"insertion at its start", bos::DPowerPointChange::kRecording, 100, 4, 104, 20, 204},
        {"removal inside", bos::DPowerPointChange::kRecording, 105, -3, 100, 17, 197},
        {"removal of the whole record", bos::DPowerPointChange::kRecording, 100, -28, 100,
         bos::kPptNotSet, 172},
        {"undo only moves", bos::DPowerPointChange::kUndo, 110, 4, 100, 20, 204},
        {"redo leaves all", bos::DPowerPointChange::kRedo, 10, 4, 100, 20, 200},
    };
    // An insertion at the record's end, 128, counts as part of it, while one at its start, 100,
    // pushes it along. Removing 28 bytes at 100 takes header and data, so the length becomes
    // kPptNotSet and the position stays. Undo moves records without changing lengths, and redo
    // changes neither, even for a shift at 10 that lies before both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bos::DPowerPointChange change;
        bos::PrvTrackedRecord record{};
        record.position = 100;
        record.modifiedLength = 20;
        ASSERT_EQ(change.AddTrackedForTest(record), 0u);
        record.position = 200;
        // An original length that is not set marks the record as created. The other fields carry
        // over from the first record, so this one also has 20 bytes of data.
        record.originalLength = bos::kPptNotSet;
        ASSERT_EQ(change.AddTrackedForTest(record), 0u);
        change.SetModeForTest(c.mode);
        auto* message = new bos::DPowerPointDataShiftMessage();
        message->position = c.at;
        message->shift = c.shift;
        EXPECT_EQ(change.HandleMessage(bos::kPptModelChannel, message), 0u);
        // The test gives up its own reference after the call; HandleMessage does not take over the
        // message.
        message->Release();
        EXPECT_EQ(change.GetTracked()[0].position, c.position);
        EXPECT_EQ(change.GetTracked()[0].modifiedLength, c.length);
        EXPECT_EQ(change.GetTracked()[1].position, c.newPosition);
    }
}

} // namespace ppt_records_test
