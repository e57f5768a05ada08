// The text, pieces and plex views of ostx wpstore.
#include <cstring>
#include <string>
#include <vector>

#include "wordproc/model/word-model.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wpstore-views.h"

// The position of a name is its DomainType, since ShowText casts the index it finds. The order
// here must follow the enum.
const char* const kStoryNames[kDomainCount] = {
    "main", "footnotes", "headers", "comments", "endnotes", "textboxes", "headertextboxes"};

// The stories lie one after another in the text, so a story starts where the one before it ends,
// and the main story starts at 0. If the main story ends at 48 and there are no footnotes, the
// footnotes' range is 48 to 48.
ResultCode StoryRange(DWordModel& model, DomainType story, uint32_t* start, uint32_t* end) {
    const DDomainManager* domains = model.GetDomainManager();
    if (!domains)
        return kErrNotInitialised;
    *start = story == kDomainMain ? 0 : domains->GetNextDomainOffset(DomainType(story - 1));
    *end = domains->GetNextDomainOffset(story);
    return kResultOk;
}

ResultCode ShowText(DWordModel& model, const std::vector<std::string>& args, std::string* out) {
    DPieceTable* pieces = model.GetPieceTable();
    DTextObject* text = model.GetTextObject();
    if (!pieces || !text)
        return kErrNotInitialised;
    unsigned first = 0;
    unsigned last = 0;
    // Without --story the whole piece table is shown. A document with no pieces keeps the range 0
    // to 0.
    if (pieces->GetPieceCount() > 0)
        OSTX_TRY(pieces->GetPieceTableRange(&first, &last));
    if (!args.empty()) {
        if (args.size() != 2 || args[0] != "--story")
            return kErrBadArgument;
        unsigned story = 0;
        // The bound is tested before the name is read, so the search stops at kDomainCount without
        // reading past the table. Names must match exactly, including case.
        while (story < kDomainCount && args[1] != kStoryNames[story])
            ++story;
        if (story == kDomainCount)
            return kErrBadArgument;
        uint32_t start = 0;
        uint32_t end = 0;
        OSTX_TRY(StoryRange(model, DomainType(story), &start, &end));
        first = start;
        last = end;
    }
    std::u16string chars;
    OSTX_TRY(ReadDocumentText(pieces, text, first, last, &chars));
    *out = Utf16ToUtf8(chars);
    return kResultOk;
}

// One line per piece: its CPs, the offset of its text, 8 or 16 for the bits per character, and the
// raw prm. The offset's end is not asked for.
ResultCode ShowPieces(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DPieceTable* pieces = model.GetPieceTable();
    if (!pieces)
        return kErrNotInitialised;
    for (unsigned i = 0; i < pieces->GetPieceCount(); ++i) {
        unsigned start = 0;
        unsigned end = 0;
        unsigned fc = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &start, &end, &fc, nullptr, &pcd));
        *out += "piece\t" + std::to_string(start) + '\t' + std::to_string(end) + '\t' +
                std::to_string(fc) + '\t' + (DPieceTable::IsCompressed(pcd.fc) ? "8" : "16") +
                '\t' + std::to_string(pcd.prm) + '\n';
    }
    return kResultOk;
}

ResultCode ShowPlex(DWordModel& model, const std::vector<std::string>& args, std::string* out) {
    // One to three digits and nothing else: this keeps std::stoul from throwing, as the largest
    // value it can meet is 999. The range check on the id follows.
    if (args.size() != 1 || args[0].empty() || args[0].size() > 3 ||
        args[0].find_first_not_of("0123456789") != std::string::npos)
        return kErrBadArgument;
    const unsigned id = static_cast<unsigned>(std::stoul(args[0]));
    if (id >= IFib::kPairCount)
        return kErrBadArgument;
    // The plexes the model holds answer as they are now; any other is loaded on its own from
    // the working copy.
    const struct {
        unsigned id;
        unsigned slot;
    } held[] = {
        {IFib::kPlcffndTxt, DataSlot::kFootnoteText}, {IFib::kPlcfandTxt, DataSlot::kCommentText},
        {IFib::kPlcfendTxt, DataSlot::kEndnoteText},  {IFib::kPlcfSpl, DataSlot::kSpelling},
        {IFib::kPlcfGram, DataSlot::kGrammar},        {IFib::kPlcfAsumy, DataSlot::kAutoSummary}};
    // Stays null both for an id that is not in the table and for one whose plex the model does not
    // have. Either case leads to the load below.
    const DPlex* plex = nullptr;
    for (const auto& h : held)
        if (h.id == id)
            plex = model.GetRangePlex(h.slot);
    // Declared outside the branch because plex may point to it until the end of the function.
    DRangePlex loaded;
    if (!plex) {
        DataLoadParams params;
        params.fib = model.GetFib();
        params.tableStream = model.GetTableStream();
        OSTX_TRY(loaded.Load(&params, id));
        plex = &loaded;
    }
    std::vector<uint32_t> cps;
    std::vector<uint8_t> records;
    plex->Snapshot(&cps, &records);
    *out += "count\t" + std::to_string(plex->GetCount()) + '\n';
    // Runs over the CPs and not over the count, because a plex has one more CP than it has
    // records: 2 records go with 3 CPs.
    for (size_t i = 0; i < cps.size(); ++i)
        *out += "cp\t" + std::to_string(i) + '\t' + std::to_string(cps[i]) + '\n';
    const unsigned cb = plex->GetFileRecordSize();
    const unsigned mem = plex->GetMemoryRecordSize();
    static const char kHex[] = "0123456789abcdef";
    // A plex without data has a record size of 0. The test on cb then skips the loop, which would
    // otherwise index an empty vector.
    for (unsigned i = 0; cb && i < plex->GetCount(); ++i) {
        uint8_t memory[DPlex::kMaxRecordSize] = {};
        // Records are stored back to back in their file form, so record i starts at i * cb. The
        // memory form may have another size, so the output loop uses mem and not cb.
        DPlex::RecordToMemory(id, &records[size_t(i) * cb], memory);
        std::string hex;
        for (unsigned b = 0; b < mem; ++b) {
            // The high half of the byte comes first: the bytes 04 and 00 print as "0400".
            hex += kHex[memory[b] >> 4];
            hex += kHex[memory[b] & 15];
        }
        *out += "record\t" + std::to_string(i) + '\t' + hex + '\n';
    }
    return kResultOk;
}
