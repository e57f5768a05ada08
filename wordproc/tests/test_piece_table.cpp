// The piece table: how insertions and deletions split, add, extend and remove pieces, what the
// change file records, how undo and redo rebuild the table, and what loading refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plex-fixture.h"
#include "testsupport/files.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/piece-table.h"

namespace test_piece_table {

using storetest::StoreRig;

namespace {

// The stream length every Load here is given. It lies far above the byte positions the edit cases
// use, so only the cases in LoadRefusesDamage that build text from this constant come near the
// limit.
constexpr uint32_t kWordDocumentSize = 1u << 20;

/// A piece as the tests write and read it: CP range, byte position, width, prm.
struct Piece {
    unsigned start;
    unsigned end;
    // Plain byte position in the text stream, without the shift and flag that StoredFc adds.
    unsigned fc;
    bool wide;
    uint16_t prm = 0;
    // The comparison covers prm too, so an edit that disturbs the formatting of an untouched piece
    // fails the test.
    bool operator==(const Piece&) const = default;
};

// An 8-bit piece is stored as twice its byte position with the flag set, a 16-bit piece as the
// position itself: fc 100 becomes 200 | kCompressed when narrow and stays 100 when wide.
uint32_t StoredFc(const Piece& p) {
    return p.wide ? p.fc : (p.fc << 1) | DPieceTable::kCompressed;
}

/// A CLX: optional Prc blocks, then the Pcdt over `pieces`.
std::vector<uint8_t> Clx(const std::vector<Piece>& pieces, std::vector<uint8_t> prefix = {}) {
    std::vector<uint8_t> out = prefix;
    out.push_back(2);
    // n pieces need n + 1 CPs of 4 bytes and n descriptors of 8, so 4 + 12n bytes; two pieces give
    // 28.
    const uint32_t lcb = 4 + 12 * uint32_t(pieces.size());
    out.resize(out.size() + 4);
    put_le32(lcb, &out[out.size() - 4]);
    const size_t plc = out.size();
    out.resize(out.size() + lcb);
    for (size_t i = 0; i < pieces.size(); ++i) {
        put_le32(pieces[i].start, &out[plc + 4 * i]);
        // The descriptors follow all n + 1 CPs. With two pieces the second descriptor starts at
        // plc + 12 + 8 = plc + 20, its fc 2 bytes in and its prm 6 bytes in.
        const size_t d = plc + 4 * (pieces.size() + 1) + 8 * i;
        put_le16(0, &out[d]);
        put_le32(StoredFc(pieces[i]), &out[d + 2]);
        put_le16(pieces[i].prm, &out[d + 6]);
    }
    // Only the last end is written. Every other end is the next piece's start, so `pieces` must be
    // contiguous to survive the round trip.
    put_le32(pieces.empty() ? 0 : pieces.back().end, &out[plc + 4 * pieces.size()]);
    return out;
}

// Reads the table back in the form the cases are written in. The width has to come from the flag
// in the raw descriptor, because the fc returned beside it is already a plain byte position.
std::vector<Piece> PiecesOf(DPieceTable& pt) {
    std::vector<Piece> out;
    for (unsigned i = 0; i < pt.GetPieceCount(); ++i) {
        Piece p{};
        wdPCD pcd;
        EXPECT_EQ(pt.GetPieceByIndex(i, &p.start, &p.end, &p.fc, nullptr, &pcd), kResultOk);
        p.wide = !DPieceTable::IsCompressed(pcd.fc);
        p.prm = pcd.prm;
        out.push_back(p);
    }
    return out;
}

std::string Show(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces)
        out += "[" + std::to_string(p.start) + "," + std::to_string(p.end) + ") fc " +
               std::to_string(p.fc) + (p.wide ? " w" : " n") + " prm " + std::to_string(p.prm) +
               "; ";
    return out;
}

// One document with its change log and the table under test. The constructor only builds the
// document; a test calls Load before it edits.
struct Rig {
    explicit Rig(const std::vector<Piece>& pieces, std::vector<uint8_t> prefix = {}) {
        rig.AddStructure(IFib::kClx, Clx(pieces, prefix));
        EXPECT_EQ(rig.Build(), kResultOk);
    }
    ResultCode Load() {
        // Tests undo and redo through the change manager's driver, never through `pt`, so the
        // table has to be registered in its slot.
        rig.cm.slots[DataSlot::kPieceTable] = &pt;
        return pt.Load(&rig.params, kWordDocumentSize);
    }
    /// Types `text` 16-bit characters at `cp`, one AddText per character, the text written
    /// contiguously from byte `fc`.
    ResultCode Type(unsigned cp, unsigned fc, unsigned count, bool wide = true) {
        // CP and byte position advance together, by 2 bytes a character when wide, so each call
        // continues the text of the one before. A failed AddText returns before its log entry is
        // made.
        for (unsigned k = 0; k < count; ++k) {
            OSTX_TRY(pt.AddText(cp + k, fc + k * (wide ? 2 : 1), 1, wide, false));
            rig.cm.log->AddText(DGenericChange::kNoTextBox, cp + k, 1);
        }
        return kResultOk;
    }
    ResultCode Remove(unsigned cp, unsigned end) {
        // `end` is exclusive. The table is edited first and the log told afterwards, the same
        // order as in Type.
        OSTX_TRY(pt.RemoveText(cp, end, false));
        rig.cm.log->RemoveText(DGenericChange::kNoTextBox, cp, end);
        return kResultOk;
    }
    std::vector<uint8_t> ChangeFile() {
        EXPECT_EQ(pt.FlushChangeFile(), kResultOk);
        return testsupport::ReadAll(rig.cm.Path("PTChange.zuv"));
    }

    // Declared before `pt`, so it is destroyed after it and the table never outlives the document
    // it was loaded from.
    StoreRig rig;
    DPieceTable pt;
};

struct EditCase {
    const char* name;
    std::vector<Piece> before;
    std::function<ResultCode(Rig&)> edit;
    std::vector<Piece> after;
    /// The change file's token bytes, in order (payloads left out).
    std::vector<uint8_t> tokens;
};

/// The opening token of every entry in a piece-table change file.
std::vector<uint8_t> Tokens(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < bytes.size();) {
        const uint8_t t = bytes[at];
        out.push_back(t);
        // The low six bits are the type. As the cases below show, 0x80 marks a change's first
        // entry and 0x40 its last: a lone entry carries 0xC0, while a three-entry change reads
        // 0x82, 3, 0x43.
        const unsigned type = t & 0x3F;
        // Length of the whole entry. Type 4 is the token alone, type 2 takes 6 bytes, and the
        // other types in these cases take 12. A wrong length would make payload bytes show up as
        // tokens.
        at += type == 4 ? 1 : type == 2 ? 6 : 12;
    }
    return out;
}

class PieceEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(PieceEdits, EditThenUndoAndRedo) {
    const EditCase& c = GetParam();
    Rig r(c.before);
    ASSERT_EQ(r.Load(), kResultOk);
    // Checks the CLX round trip first, so that a later mismatch can be blamed on the edit.
    ASSERT_EQ(PiecesOf(r.pt), c.before);
    ASSERT_EQ(r.rig.Change([&] { return c.edit(r); }), kResultOk);
    EXPECT_EQ(PiecesOf(r.pt), c.after) << Show(PiecesOf(r.pt));
    EXPECT_EQ(Tokens(r.ChangeFile()), c.tokens);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(PiecesOf(r.pt), c.before) << "undo: " << Show(PiecesOf(r.pt));
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(PiecesOf(r.pt), c.after) << "redo: " << Show(PiecesOf(r.pt));
    // What Flush writes is what a fresh load reads.
    ASSERT_EQ(r.pt.Flush(), kResultOk);
    // A second table, reading the flushed structures through a copy of the parameters, so nothing
    // held in memory by `r.pt` can hide a bad Flush.
    DPieceTable again;
    DataLoadParams params = r.rig.params;
    params.namePrefix = nullptr;
    ASSERT_EQ(again.Load(&params, kWordDocumentSize), kResultOk);
    EXPECT_EQ(PiecesOf(again), c.after);
}

// Typing at CP 50 splits the first piece, whose tail then starts at fc 1000 + 50 = 1050. A piece
// of 2,047 characters still grows to 2,048, but the next character starts a piece at 4096 + 2 *
// 2048 = 8192. Deleting 5 to 25 leaves the last piece's final five characters, at fc 900 + 5 =
// 905. An extension writes the same 0xC4 as a change that touches no piece, yet undo must still
// shrink the piece back.
const EditCase kPieceCases[] = {
    {"TenCharactersTypedInOneChangeMakeOnePiece",
     {{0, 100, 1000, false}},
     [](Rig& r) { return r.Type(50, 5000, 10); },
     {{0, 50, 1000, false}, {50, 60, 5000, true}, {60, 110, 1050, false}},
     {0xC0 | 0}},
    {"APieceOf2047IsExtended",
     {{0, 2047, 4096, true}, {2047, 2100, 100, false}},
     [](Rig& r) { return r.Type(2047, 4096 + 2047 * 2, 1); },
     {{0, 2048, 4096, true}, {2048, 2101, 100, false}},
     {0xC4}},
    {"APieceOf2048IsNot",
     {{0, 2048, 4096, true}, {2048, 2100, 100, false}},
     [](Rig& r) { return r.Type(2048, 4096 + 2048 * 2, 1); },
     {{0, 2048, 4096, true}, {2048, 2049, 8192, true}, {2049, 2101, 100, false}},
     {0xC1}},
    {"SixteenBitTextAfterAnEightBitPieceStartsANewPiece",
     {{0, 10, 100, false}, {10, 20, 300, false}},
     [](Rig& r) { return r.Type(10, 110, 2); },
     {{0, 10, 100, false}, {10, 12, 110, true}, {12, 22, 300, false}},
     {0xC1}},
    {"EightBitTextRightAfterAnEightBitPieceExtendsIt",
     {{0, 10, 100, false}, {10, 20, 300, false}},
     [](Rig& r) { return r.Type(10, 110, 3, false); },
     {{0, 13, 100, false}, {13, 23, 300, false}},
     {0xC4}},
    {"DeletionAcrossPiecesSplitsTheLastAndRemovesWholeOnes",
     {{0, 10, 100, false}, {10, 20, 400, true}, {20, 30, 900, false}},
     [](Rig& r) { return r.Remove(5, 25); },
     {{0, 5, 100, false}, {5, 10, 905, false}},
     {0x80 | 2, 3, 0x40 | 3}},
    {"DeletionInsideOnePiece",
     {{0, 30, 100, false}},
     [](Rig& r) { return r.Remove(10, 20); },
     {{0, 10, 100, false}, {10, 20, 120, false}},
     {0xC0 | 2}},
    {"DeletionOfWholePiecesAtTheEnd",
     {{0, 10, 100, false}, {10, 20, 400, true}},
     [](Rig& r) { return r.Remove(10, 20); },
     {{0, 10, 100, false}},
     {0xC0 | 3}},
    {"ChangeTouchingNoPiece",
     {{0, 10, 100, false}},
     [](Rig&) { return kResultOk; },
     {{0, 10, 100, false}},
     {0xC4}},
};

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, PieceEdits, ::testing::ValuesIn(kPieceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PieceTable, AChangeTouchingNoPieceWritesOneByte) {
    Rig r({{0, 10, 100, false}});
    ASSERT_EQ(r.Load(), kResultOk);
    ASSERT_EQ(r.rig.Change([] { return kResultOk; }), kResultOk);
    EXPECT_EQ(r.ChangeFile(), std::vector<uint8_t>{0xC4});
}

TEST(PieceTable, UndoneDeletionsComeBackWithoutTheirPrm) {
    Rig r({{0, 10, 100, false, 3}, {10, 20, 400, true, 7}, {20, 30, 900, false, 0}});
    ASSERT_EQ(r.Load(), kResultOk);
    // Only the middle piece leaves the table. Its prm 7 returns as 0, while the first piece keeps
    // its 3.
    ASSERT_EQ(r.rig.Change([&] { return r.Remove(10, 20); }), kResultOk);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(PiecesOf(r.pt),
              (std::vector<Piece>{
                  {0, 10, 100, false, 3}, {10, 20, 400, true, 0}, {20, 30, 900, false, 0}}));
}

TEST(PieceTable, LookupsAndTheirEdges) {
    Rig r({{0, 10, 100, false}, {10, 10, 200, false}, {10, 20, 400, true}});
    ASSERT_EQ(r.Load(), kResultOk);
    unsigned fc = 0;
    // CP 12 is two characters into the 16-bit piece: 400 + 2 * 2 = 404. CP 9 below is 8-bit, so
    // 100 + 9 = 109.
    ASSERT_EQ(r.pt.CP2FC(12, &fc), kResultOk);
    EXPECT_EQ(fc, 404u);
    ASSERT_EQ(r.pt.CP2FC(9, &fc), kResultOk);
    EXPECT_EQ(fc, 109u);
    // Piece ends are exclusive, so the CP just past the text belongs to no piece.
    EXPECT_EQ(r.pt.CP2FC(20, &fc), kErrPieceNotFound);
    unsigned cp = 0;
    ASSERT_EQ(r.pt.FC2CP(406, &cp), kResultOk);
    EXPECT_EQ(cp, 13u);
    // Just after a piece's last byte: the CP after its last character.
    ASSERT_EQ(r.pt.FC2CP(110, &cp, true), kResultOk);
    EXPECT_EQ(cp, 10u);
    EXPECT_EQ(r.pt.FC2CP(5000, &cp), kErrPieceNotFound);
    unsigned index = 0;
    // The empty piece shares its start with the next; exact FC picks it.
    ASSERT_EQ(r.pt.FindExactPiece(10, (200u << 1) | DPieceTable::kCompressed, true, &index),
              kResultOk);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(r.pt.FindExactPiece(10, 400, true, &index), kResultOk);
    EXPECT_EQ(index, 2u);
    // CP 11 lies inside the last piece but starts none.
    EXPECT_EQ(r.pt.FindExactPiece(11, 0, false, &index), kErrPieceNotFound);
    // A lookup by CP passes over the empty piece, which contains no character.
    ASSERT_EQ(r.pt.GetPieceIndex(10, &index), kResultOk);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(r.pt.EnableFCCache(true), kResultOk);
    // Byte 405 is the second half of a 16-bit character, so the offset rounds down: 10 + 5 / 2 =
    // 12.
    ASSERT_EQ(r.pt.FC2CP(405, &cp), kResultOk);
    EXPECT_EQ(cp, 12u);
}

TEST(PieceTable, LoadRefusesDamage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> clx;
        ResultCode rc;
    };
    const std::vector<Piece> good = {{0, 10, 100, false}, {10, 20, 400, true}};
    // In the hand-written prefixes 1 opens a Prc with a 16-bit length: {1, 3, 0} is followed by
    // its 3 bytes, while 0xFF 0x7F claims 32,767 bytes that are not there.
    std::vector<Case> cases = {
        {"a Prc before the Pcdt", Clx(good, {1, 3, 0, 9, 9, 9}), kResultOk},
        {"an unknown block", Clx(good, {3, 0, 0}), kErrPieceTableMalformed},
        {"a Prc running past the CLX", {1, 0xFF, 0x7F, 2}, kErrPieceTableMalformed},
        {"no Pcdt", {1, 0, 0}, kErrPieceTableMalformed},
    };
    // Each damaged CLX starts from a fresh good copy, so it has one fault only. Byte 0 is the
    // block type, the lcb is at 1 and the CPs start at 5.
    auto bad = Clx(good);
    put_le32(4 + 12 * 2 + 1, &bad[1]);
    cases.push_back({"an lcb not of the form", bad, kErrPieceTableMalformed});
    bad = Clx(good);
    put_le32(4 + 12 * 9, &bad[1]);
    cases.push_back({"a PlcPcd past the CLX", bad, kErrPieceTableMalformed});
    bad = Clx(good);
    // The CPs become 0, 30, 20.
    put_le32(30, &bad[5 + 4]);
    cases.push_back({"CPs out of order", bad, kErrPieceTableMalformed});
    // Ten bytes from 5 before the end overrun it by 5. The 16-bit case below needs 20 bytes and
    // overruns by one, and the last case ends exactly at the limit.
    cases.push_back({"text past the WordDocument stream",
                     Clx({{0, 10, kWordDocumentSize - 5, false}}), kErrPieceTableMalformed});
    cases.push_back({"16-bit text past the WordDocument stream",
                     Clx({{0, 10, kWordDocumentSize - 19, true}}), kErrPieceTableMalformed});
    cases.push_back({"text ending at the stream's end",
                     Clx({{0, 10, kWordDocumentSize - 20, true}}), kResultOk});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        rig.AddStructure(IFib::kClx, c.clx);
        ASSERT_EQ(rig.Build(), kResultOk);
        DPieceTable pt;
        EXPECT_EQ(pt.Load(&rig.params, kWordDocumentSize), c.rc);
    }
    // With no CLX at all the error is a different one from that for a damaged CLX.
    StoreRig rig;
    ASSERT_EQ(rig.Build(), kResultOk);
    DPieceTable pt;
    EXPECT_EQ(pt.Load(&rig.params, kWordDocumentSize), kErrPieceTableNoClx);
}

TEST(PieceTable, UpdatePieceKeepsTheWidthAndRemovePieceFormattingClearsThePrm) {
    Rig r({{0, 10, 100, false, 5}, {10, 20, 400, true, 6}});
    ASSERT_EQ(r.Load(), kResultOk);
    ASSERT_EQ(r.pt.UpdatePiece(0, 700), kResultOk);
    ASSERT_EQ(r.pt.UpdatePiece(1, 900), kResultOk);
    ASSERT_EQ(r.pt.RemovePieceFormatting(1), kResultOk);
    EXPECT_EQ(PiecesOf(r.pt), (std::vector<Piece>{{0, 10, 700, false, 5}, {10, 20, 900, true, 0}}));
    EXPECT_EQ(r.pt.UpdatePiece(2, 0), kErrPieceNotFound);
    // The byte ranges the FC cache holds follow the update.
    ASSERT_EQ(r.pt.EnableFCCache(true), kResultOk);
    unsigned cp = 0;
    // The first piece now holds bytes 700 to 709, so 705 is CP 5, and its old range no longer maps
    // to anything.
    ASSERT_EQ(r.pt.FC2CP(705, &cp), kResultOk);
    EXPECT_EQ(cp, 5u);
    EXPECT_EQ(r.pt.FC2CP(105, &cp), kErrPieceNotFound);
}

TEST(PieceTable, ChangeFilePositionsAreBoundedByTheFile) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        unsigned changeNumber;
        ResultCode rc;
    } cases[] = {
        {"fewer changes than the saved number", {0xC4}, 2, kErrWordChangeFileDamaged},
        {"an unknown entry type", {0x85, 0xC4}, 1, kErrWordChangeFileDamaged},
        {"an entry cut short", {0xC1, 0, 0}, 1, kErrWordChangeFileDamaged},
        {"token bytes that differ", {0xC2, 1, 0, 0, 0, 0x82}, 1, kErrWordChangeFileDamaged},
        {"two whole changes", {0xC4, 0xC2, 1, 0, 0, 0, 0xC2}, 2, kResultOk},
    };
    // 0x85 carries type 5. A type 1 entry needs 12 bytes and gets three. A type 2 entry repeats
    // its token as its sixth byte, so 0xC2 closed by 0x82 is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r({{0, 10, 100, false}});
        testsupport::WriteAll(r.rig.cm.Path("PTChange.zuv"), c.file);
        r.rig.params.changeNumber = c.changeNumber;
        // The file written above has to be read, not replaced by a new one.
        r.rig.params.createFiles = false;
        EXPECT_EQ(r.pt.Load(&r.rig.params, kWordDocumentSize), c.rc);
    }
}

TEST(PieceTable, PendingShiftsAddUpAtOneIndexAndApplyElsewhere) {
    Rig r({{0, 10, 100, false}, {10, 20, 400, false}, {20, 30, 900, false}});
    ASSERT_EQ(r.Load(), kResultOk);
    ASSERT_EQ(r.pt.StoreShift(1, 2), kResultOk);
    ASSERT_EQ(r.pt.StoreShift(1, 3), kResultOk);
    EXPECT_EQ(r.pt.GetPendingDelta(), 5);
    // A shift at another index first applies the pending 5 from index 1 on, giving starts 15 and
    // 25 and end 35. ShiftPieces then applies the 1 from index 2 on: 26 and 36.
    ASSERT_EQ(r.pt.StoreShift(2, 1), kResultOk);
    EXPECT_EQ(r.pt.GetPendingIndex(), 2u);
    ASSERT_EQ(r.pt.ShiftPieces(), kResultOk);
    EXPECT_EQ(
        PiecesOf(r.pt),
        (std::vector<Piece>{{0, 15, 100, false}, {15, 26, 400, false}, {26, 36, 900, false}}));
}

} // namespace

} // namespace test_piece_table
