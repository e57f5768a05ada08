// Fast-saved documents ([MS-DOC] 2.9.38 Clx, Prc, 2.2.5 Prm): a fast save leaves formatting in
// the pieces' prms instead of in the character and paragraph pages. Reading and editing only
// understand the pages, so at the end of opening every piece's formatting is merged into the
// pages of the text it covers, the prms are cleared and the Prc records leave the CLX.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/messages.h"
#include "core/ref.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/list-cache-pages.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"

namespace {

/// What a Prm0's isprm stands for ([MS-DOC] 2.2.5.1).
struct Prm0Entry {
    uint8_t isprm;
    uint16_t sprm;
};
constexpr Prm0Entry kPrm0Table[] = {
    {4, 0x2602},   {5, 0x2403},   {6, 0x2404},   {7, 0x2405},   {8, 0x2406},   {9, 0x2407},
    {10, 0x2408},  {11, 0x2409},  {12, 0x260A},  {14, 0x240C},  {24, 0x2416},  {25, 0x2417},
    {29, 0x261B},  {37, 0x2423},  {44, 0x242A},  {50, 0x2430},  {51, 0x2431},  {53, 0x2433},
    {54, 0x2434},  {55, 0x2435},  {56, 0x2436},  {57, 0x2437},  {58, 0x2438},  {61, 0x243B},
    {66, 0x0801},  {67, 0x0802},  {71, 0x0806},  {75, 0x080A},  {77, 0x2A0C},  {78, 0x0858},
    {79, 0x2859},  {83, 0x2A33},  {85, 0x0835},  {86, 0x0836},  {87, 0x0837},  {88, 0x0838},
    {89, 0x0839},  {90, 0x083A},  {91, 0x083B},  {92, 0x083C},  {94, 0x2A3E},  {98, 0x2A42},
    {100, 0x2A44}, {102, 0x2A46}, {104, 0x2A48}, {115, 0x2A53}, {116, 0x0854}, {117, 0x0855},
    {118, 0x0856}, {119, 0x2E00}, {120, 0x2640},
};
static_assert(sizeof kPrm0Table / sizeof kPrm0Table[0] == 51);

constexpr uint8_t kClxPrc = 1;
constexpr uint8_t kClxPcdt = 2;
/// wMagicRevised of files this engine wrote: their pieces never carry formatting.
constexpr uint16_t kOwnRevisedMagic = 0x4432;
/// A paragraph's grpprl in the pages, and the room for merging into it.
constexpr unsigned kPapxLimit = 488;
constexpr unsigned kPapxMergeRoom = 2048;
/// A run's grpprl in the pages.
constexpr unsigned kChpxLimit = 255;
/// Calls on one run or paragraph before giving up: each page split makes room, so a few do.
constexpr unsigned kMaxSplitRetries = 8;

/// Copies the sprms of the groups `keep` accepts, within `limit` bytes of output; a damaged
/// sprm ends the walk (what came before it is kept).
template <class Keep>
void ExtractSprms(uint16_t size, const uint8_t* grpprl, uint16_t* outSize, uint8_t* out,
                  unsigned limit, bool stopAtLimit, Keep keep) {
    *outSize = 0;
    SprmWalker walk(grpprl, size);
    SprmRef ref;
    while (walk.Next(&ref)) {
        uint8_t sgc = 0;
        GetSprmValues(ref.code, nullptr, nullptr, &sgc, nullptr, nullptr);
        if (!keep(sgc))
            continue;
        const unsigned length = 2u + ref.operandLength;
        if (*outSize + length > limit) {
            if (stopAtLimit)
                break;
            continue;
        }
        std::memcpy(out + *outSize, grpprl + ref.position, length);
        *outSize = static_cast<uint16_t>(*outSize + length);
    }
}

} // namespace

uint16_t DWordModel::GetPrm0Sprm(unsigned isprm) {
    for (const Prm0Entry& e : kPrm0Table)
        if (e.isprm == isprm)
            return e.sprm;
    return 0;
}

ResultCode DWordModel::FindGrpprlInRgsprm(unsigned isprm, uint8_t val, uint16_t* size,
                                          std::vector<uint8_t>* buffer) {
    *size = 0;
    const uint16_t sprm = GetPrm0Sprm(isprm);
    if (sprm == 0)
        return kResultOk;
    if (buffer->size() < 3)
        buffer->resize(3);
    (*buffer)[0] = static_cast<uint8_t>(sprm & 0xFF);
    (*buffer)[1] = static_cast<uint8_t>(sprm >> 8);
    (*buffer)[2] = val;
    *size = 3;
    return kResultOk;
}

ResultCode DWordModel::FindGrpprlInClx(unsigned igrpprl, uint16_t* size,
                                       std::vector<uint8_t>* buffer) {
    *size = 0;
    if (!m_table || !m_fib)
        return kErrNotInitialised;
    const wdFcLcb clx = m_fib->GetFib()->pairs[IFib::kClx];
    unsigned tableSize = 0;
    OSTX_TRY(m_table->GetSize(&tableSize));
    const uint64_t clxEnd = uint64_t(clx.fc) + clx.lcb;
    if (clxEnd > tableSize)
        return kErrPieceTableMalformed;
    OSTX_TRY(m_table->Seek(clx.fc, IZuvStream::kFromStart));
    uint64_t at = clx.fc;
    // Every record takes at least 3 bytes, so the walk ends within the CLX.
    for (unsigned index = 0;; ++index) {
        uint8_t head[3];
        unsigned got = 0;
        if (at + 1 > clxEnd || m_table->Read(1, head, &got) != kResultOk || got != 1)
            return kErrPieceTableMalformed;
        if (head[0] == kClxPcdt)
            return kErrFastSavePrcMissing;
        if (head[0] != kClxPrc)
            return kErrPieceTableMalformed;
        if (at + 3 > clxEnd || m_table->Read(2, head + 1, &got) != kResultOk || got != 2)
            return kErrPieceTableMalformed;
        const uint16_t length = static_cast<uint16_t>(head[1] | head[2] << 8);
        at += 3;
        if (at + length > clxEnd)
            return kErrPieceTableMalformed;
        if (index == igrpprl) {
            if (buffer->size() < length)
                buffer->resize(length);
            OSTX_TRY(m_table->Read(length, buffer->data(), &got));
            if (got != length)
                return kErrPieceTableMalformed;
            *size = length;
            return kResultOk;
        }
        at += length;
        OSTX_TRY(m_table->Seek(static_cast<unsigned>(at), IZuvStream::kFromStart));
    }
}

ResultCode DWordModel::GetGrpprlFromPrm(uint16_t prm, uint16_t* size,
                                        std::vector<uint8_t>* buffer) {
    if (prm & 1)
        return FindGrpprlInClx(prm >> 1, size, buffer);
    return FindGrpprlInRgsprm((prm >> 1) & 0x7F, static_cast<uint8_t>(prm >> 8), size, buffer);
}

void DWordModel::ExtractPapxGrpprlFromFastSaveGrpprl(uint16_t size, const uint8_t* grpprl,
                                                     uint16_t* outSize, uint8_t* out) {
    ExtractSprms(size, grpprl, outSize, out, size, false,
                 [](uint8_t sgc) { return sgc == kSgcParagraph || sgc == kSgcTable; });
}

void DWordModel::ExtractChpxGrpprlFromFastSaveGrpprl(uint16_t size, const uint8_t* grpprl,
                                                     uint16_t* outSize, uint8_t* out) {
    ExtractSprms(size, grpprl, outSize, out, kChpxLimit, true,
                 [](uint8_t sgc) { return sgc == kSgcCharacter || sgc == kSgcPicture; });
}

namespace {
/// Switches an object's change recording off for the merge: it is part of opening.
class RecordingOff {
public:
    explicit RecordingOff(DPx* pages) : m_pages(pages), m_was(pages->IsRecording()) {
        pages->SetRecording(false);
    }
    ~RecordingOff() { m_pages->SetRecording(m_was); }
    RecordingOff(const RecordingOff&) = delete;
    RecordingOff& operator=(const RecordingOff&) = delete;

private:
    DPx* m_pages;
    bool m_was;
};
} // namespace

ResultCode DWordModel::ApplyFastSavePapx(uint32_t first, uint32_t end, uint16_t size,
                                         const uint8_t* grpprl) {
    DPapx* paras = GetParaPages();
    DPieceTable* pieces = GetPieceTable();
    if (!paras || !pieces)
        return kErrNotInitialised;
    RecordingOff off(paras);
    std::unique_ptr<uint8_t[]> old(new (std::nothrow) uint8_t[kPapxLimit]);
    std::unique_ptr<uint8_t[]> merged(new (std::nothrow) uint8_t[kPapxMergeRoom]);
    if (!old || !merged)
        return kErrModelNoMemory;
    uint32_t cp = first;
    while (cp < end) {
        uint32_t paragraphEnd = 0;
        OSTX_TRY(ComputeParagraphEndCP(cp, &paragraphEnd));
        if (paragraphEnd <= cp)
            return kResultOk; // a damaged page: no mark ahead
        const uint32_t mark = paragraphEnd - 1;
        if (mark < first || mark >= end)
            return kResultOk;
        unsigned fc = 0;
        OSTX_TRY(pieces->CP2FC(mark, &fc));
        bool done = false;
        for (unsigned tries = 0; !done; ++tries) {
            if (tries == kMaxSplitRetries)
                return kErrFkpTooFewRuns;
            uint16_t oldSize = 0;
            OSTX_TRY(paras->GetGrpprlByOffset(fc, nullptr, &oldSize, old.get()));
            uint16_t mergedSize = 0;
            if (MergeFastSavePapx(oldSize, old.get(), size, grpprl, &mergedSize, merged.get(),
                                  kPapxMergeRoom) != kResultOk ||
                mergedSize > kPapxLimit)
                return kResultOk; // too large for a page: this piece's merge ends here
            OSTX_TRY(
                paras->FormatParagraph(fc, merged.get(), mergedSize, old.get(), oldSize, &done));
        }
        cp = paragraphEnd;
    }
    return kResultOk;
}

ResultCode DWordModel::ApplyFastSaveChpx(uint32_t first, uint32_t end, const wdPCD& pcd,
                                         uint32_t fcStart, uint16_t size, const uint8_t* grpprl) {
    DChpx* chars = GetCharPages();
    if (!chars)
        return kErrNotInitialised;
    RecordingOff off(chars);
    uint8_t old[DPx::kMaxGrpprl];
    uint8_t merged[2 * kChpxLimit];
    const unsigned width = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
    // The piece's bytes: formatting past them would reach text of other pieces.
    const uint64_t fcEnd = fcStart + uint64_t(end - first) * width;
    uint32_t fc = fcStart;
    while (fc < fcEnd) {
        bool done = false;
        uint32_t runEnd = 0;
        for (unsigned tries = 0; !done; ++tries) {
            if (tries == kMaxSplitRetries)
                return kErrFkpTooFewRuns;
            uint16_t oldSize = 0;
            unsigned index = 0;
            OSTX_TRY(chars->GetGrpprlByOffset(fc, &index, &oldSize, old));
            OSTX_TRY(chars->GetFkpEntryByIndex(index, nullptr, &runEnd, nullptr, nullptr, nullptr));
            uint16_t mergedSize = 0;
            if (MergeFastSaveChpx(oldSize, old, size, grpprl, &mergedSize, merged, sizeof merged) !=
                    kResultOk ||
                mergedSize > kChpxLimit)
                return kResultOk; // too large for a page: this piece's merge ends here
            const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(runEnd, fcEnd));
            OSTX_TRY(chars->FormatRange(fc, last, merged, mergedSize, old, oldSize, &done));
        }
        // The run now ends at the piece's end or before: look its end up again.
        unsigned index = 0;
        OSTX_TRY(chars->SwitchFkpToOffset(fc, &index));
        OSTX_TRY(chars->GetFkpEntryByIndex(index, nullptr, &runEnd, nullptr, nullptr, nullptr));
        if (runEnd <= fc)
            return kErrSprmMalformed; // a page whose run ends where it starts: never moving on
        fc = runEnd;
    }
    return kResultOk;
}

ResultCode DWordModel::DestroyFastSavedFormatting() {
    if (!m_table || !m_fib || !m_listeners)
        return kErrNotInitialised;
    const wdFcLcb clx = m_fib->GetFib()->pairs[IFib::kClx];
    // The Prc records come first; the piece table was read past them when it loaded, so they
    // are known to fit the CLX.
    unsigned removed = 0;
    for (;;) {
        uint8_t head[3];
        unsigned got = 0;
        OSTX_TRY(m_table->Seek(clx.fc + removed, IZuvStream::kFromStart));
        OSTX_TRY(m_table->Read(1, head, &got));
        if (got != 1)
            return kErrPieceTableMalformed;
        if (head[0] != kClxPrc)
            break;
        OSTX_TRY(m_table->Read(2, head + 1, &got));
        if (got != 2)
            return kErrPieceTableMalformed;
        removed += 3u + (head[1] | head[2] << 8);
        if (removed >= clx.lcb)
            return kErrPieceTableMalformed;
    }
    if (removed == 0)
        return kResultOk;
    OSTX_TRY(m_table->Seek(clx.fc, IZuvStream::kFromStart));
    OSTX_TRY(m_table->Delete(removed));
    Ref<DSizeNotifyMessage> size =
        Ref<DSizeNotifyMessage>::Adopt(new (std::nothrow) DSizeNotifyMessage);
    Ref<DShiftNotifyMessage> shift =
        Ref<DShiftNotifyMessage>::Adopt(new (std::nothrow) DShiftNotifyMessage);
    if (!size || !shift)
        return kErrModelNoMemory;
    const int delta = -static_cast<int>(removed);
    size->Set(clx.fc, delta, m_table, IFib::kClx);
    shift->Set(clx.fc, delta, m_table, IFib::kClx);
    OSTX_TRY(m_listeners->BroadcastMessage(WordChannel::kStreamNotify, size.get()));
    OSTX_TRY(m_listeners->BroadcastMessage(WordChannel::kStreamNotify, shift.get()));
    // The cleared prms go to the working file too, so that it never names records now gone.
    return GetPieceTable()->Flush();
}

ResultCode DWordModel::MergeFastSavedFormatting() {
    DPieceTable* pieces = GetPieceTable();
    if (!pieces || !m_fib)
        return kResultOk;
    const wdFIB* fib = m_fib->GetFib();
    if (!(fib->flags & wdFIB::kFlagComplex) ||
        static_cast<uint16_t>(fib->shortValues[DFib::kShortReserved2]) == kOwnRevisedMagic)
        return kResultOk;
    std::vector<uint8_t> grpprl(kPapxLimit);
    std::vector<uint8_t> part(kPapxLimit);
    const unsigned count = pieces->GetPieceCount();
    // Pieces sharing bytes with an earlier piece get bytes of their own first: formatting is
    // stored by byte position, so merging (or later editing) one would format the other too.
    for (unsigned i = 1; i < count; ++i) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd));
        bool duplicate = false;
        OSTX_TRY(CheckDuplicateFcSpace(i, fcStart, &duplicate));
        if (!duplicate && fcEnd > fcStart)
            OSTX_TRY(CheckDuplicateFcSpace(i, fcEnd - 1, &duplicate));
        for (unsigned j = 0; j < i && !duplicate; ++j) {
            unsigned otherStart = 0;
            OSTX_TRY(pieces->GetPieceByIndex(j, nullptr, nullptr, &otherStart, nullptr, nullptr));
            duplicate = fcStart <= otherStart && otherStart < fcEnd;
        }
        if (duplicate)
            OSTX_TRY(FixDuplicateFcSpace(i, &pcd, cpStart, cpEnd, &fcStart, &fcEnd));
    }
    for (unsigned i = 0; i < count; ++i) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &cpStart, &cpEnd, &fcStart, nullptr, &pcd));
        if (pcd.prm == 0)
            continue;
        uint16_t size = 0;
        OSTX_TRY(GetGrpprlFromPrm(pcd.prm, &size, &grpprl));
        if (size > 0) {
            if (part.size() < size)
                part.resize(size);
            uint16_t partSize = 0;
            ExtractPapxGrpprlFromFastSaveGrpprl(size, grpprl.data(), &partSize, part.data());
            if (partSize > 0)
                OSTX_TRY(ApplyFastSavePapx(cpStart, cpEnd, partSize, part.data()));
            ExtractChpxGrpprlFromFastSaveGrpprl(size, grpprl.data(), &partSize, part.data());
            if (partSize > 0)
                OSTX_TRY(ApplyFastSaveChpx(cpStart, cpEnd, pcd, fcStart, partSize, part.data()));
        }
        OSTX_TRY(pieces->RemovePieceFormatting(i));
    }
    return DestroyFastSavedFormatting();
}

// ---- Pieces sharing bytes ----

ResultCode DWordModel::CheckDuplicateFcSpace(unsigned pieceCount, unsigned fc, bool* duplicate) {
    if (!duplicate)
        return kErrBadArgument;
    *duplicate = false;
    DPieceTable* pieces = GetPieceTable();
    if (!pieces)
        return kErrNotInitialised;
    pieceCount = std::min(pieceCount, pieces->GetPieceCount());
    for (unsigned i = 0; i < pieceCount && !*duplicate; ++i) {
        unsigned start = 0, end = 0;
        OSTX_TRY(pieces->GetPieceByIndex(i, nullptr, nullptr, &start, &end, nullptr));
        *duplicate = start <= fc && fc < end;
    }
    return kResultOk;
}

ResultCode DWordModel::FixDuplicateFcSpace(unsigned pieceIndex, wdPCD* piece, unsigned cpStart,
                                           unsigned cpEnd, unsigned* fcStart, unsigned* fcEnd) {
    DPieceTable* pieces = GetPieceTable();
    DTextObject* stream = GetTextObject();
    DChpx* chars = GetCharPages();
    DPapx* paras = GetParaPages();
    if (!pieces || !stream || !chars || !paras || !piece || !fcStart || !fcEnd)
        return kErrNotInitialised;
    if (cpEnd <= cpStart)
        return kResultOk;
    const unsigned width = DPieceTable::IsCompressed(piece->fc) ? 1 : 2;
    const unsigned sourceStart = *fcStart;
    // The copy is written as 16-bit text wherever the stream's writing area puts it; 8-bit
    // text becomes 16-bit text on the way.
    std::u16string text;
    OSTX_TRY(stream->GetText(sourceStart, (cpEnd - cpStart) * width, width == 2, &text));
    if (text.size() != cpEnd - cpStart)
        return kErrPieceTableMalformed;
    unsigned copyStart = 0, copied = 0;
    for (std::u16string rest = text; !rest.empty();) {
        unsigned fc = 0, written = 0;
        bool all = false, mark = false;
        OSTX_TRY(stream->AddText(&rest, &fc, &written, &all, &mark));
        if (written == 0)
            return kErrModelNoMemory;
        if (copied == 0)
            copyStart = fc;
        else if (fc != copyStart + copied)
            return kErrModelNoMemory; // the writing area ran out mid-piece
        copied += written;
    }
    // Each copied stretch takes the exact properties of the bytes it copies: the stored
    // grpprl becomes the pages' base override for the run added.
    const auto copyOffset = [&](unsigned sourceFc) {
        return copyStart + (sourceFc - sourceStart) / width * 2;
    };
    {
        RecordingOff off(chars);
        uint8_t g[DPx::kMaxGrpprl];
        const unsigned sourceEnd = sourceStart + (cpEnd - cpStart) * width;
        for (unsigned fc = sourceStart; fc < sourceEnd;) {
            unsigned index = 0;
            uint16_t n = 0;
            uint32_t runEnd = 0;
            OSTX_TRY(chars->GetGrpprlByOffset(fc, &index, &n, g));
            OSTX_TRY(chars->GetFkpEntryByIndex(index, nullptr, &runEnd, nullptr, nullptr, nullptr));
            if (runEnd <= fc)
                return kErrSprmMalformed;
            const unsigned last = std::min<unsigned>(runEnd, sourceEnd);
            chars->EndBaseOverrideFormat();
            OSTX_TRY(chars->SetBaseOverrideFormat(g, n));
            const ResultCode rc = chars->AddText(cpStart, copyOffset(last), fc);
            chars->EndBaseOverrideFormat();
            OSTX_TRY(rc);
            fc = last;
        }
    }
    {
        RecordingOff off(paras);
        uint8_t g[DPx::kMaxGrpprl];
        for (unsigned cp = cpStart; cp < cpEnd;) {
            uint32_t paragraphEnd = 0;
            OSTX_TRY(ComputeParagraphEndCP(cp, &paragraphEnd));
            if (paragraphEnd <= cp || paragraphEnd > cpEnd)
                break; // the piece's last paragraph ends in a later piece
            const unsigned markFc = sourceStart + (paragraphEnd - 1 - cpStart) * width;
            uint16_t n = 0;
            OSTX_TRY(paras->GetGrpprlByOffset(markFc, nullptr, &n, g));
            paras->EndBaseOverrideFormat();
            OSTX_TRY(paras->SetBaseOverrideFormat(g, n));
            const ResultCode rc =
                paras->AddText(paragraphEnd - 1, copyOffset(markFc + width), markFc);
            paras->EndBaseOverrideFormat();
            OSTX_TRY(rc);
            cp = paragraphEnd;
        }
    }
    if (DLvcx* listPages = GetListCachePages())
        OSTX_TRY(listPages->AppendText(0, copyStart + copied));
    // The piece now reads its own bytes (16-bit, whatever it was).
    wdPCD own = *piece;
    own.fc = copyStart;
    OSTX_TRY(pieces->DeleteAt(pieceIndex));
    OSTX_TRY(pieces->InsertAt(pieceIndex, cpStart, &own));
    *piece = own;
    *fcStart = copyStart;
    *fcEnd = copyStart + copied;
    return kResultOk;
}
