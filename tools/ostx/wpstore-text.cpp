// The text, pieces and plex views of ostx wpstore.
#include <cstring>
#include <string>
#include <vector>

#include "wordproc/model/word-model.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wpstore-views.h"

namespace {

const char* const kStoryNames[] = {"main",     "footnotes", "headers",        "comments",
                                   "endnotes", "textboxes", "headertextboxes"};

/// The stories' counts in CP order (the FIB's order of the domains).
void StoryCounts(IFib* fib, uint32_t counts[7]) {
    counts[0] = fib->GetMainTextCount();
    counts[1] = fib->GetFootnoteTextCount();
    counts[2] = fib->GetHeaderTextCount();
    counts[3] = fib->GetCommentTextCount();
    counts[4] = fib->GetEndnoteTextCount();
    counts[5] = fib->GetTextboxTextCount();
    counts[6] = fib->GetHeaderTextboxTextCount();
}

} // namespace

ResultCode ShowText(DWordModel& model, const std::vector<std::string>& args, std::string* out) {
    DPieceTable* pieces = model.GetPieceTable();
    DTextObject* text = model.GetTextObject();
    if (!pieces || !text)
        return kErrNotInitialised;
    unsigned first = 0;
    unsigned last = 0;
    if (pieces->GetPieceCount() > 0)
        OSTX_TRY(pieces->GetPieceTableRange(&first, &last));
    if (!args.empty()) {
        if (args.size() != 2 || args[0] != "--story")
            return kErrBadArgument;
        uint32_t counts[7];
        StoryCounts(model.GetFib(), counts);
        uint64_t start = 0;
        unsigned story = 7;
        for (unsigned i = 0; i < 7; ++i) {
            if (args[1] == kStoryNames[i]) {
                story = i;
                break;
            }
            start += counts[i];
        }
        if (story == 7)
            return kErrBadArgument;
        first = static_cast<unsigned>(start);
        last = static_cast<unsigned>(start + counts[story]);
    }
    std::u16string chars;
    OSTX_TRY(ReadDocumentText(pieces, text, first, last, &chars));
    *out = Utf16ToUtf8(chars);
    return kResultOk;
}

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
    const DPlex* plex = nullptr;
    for (const auto& h : held)
        if (h.id == id)
            plex = model.GetRangePlex(h.slot);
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
    for (size_t i = 0; i < cps.size(); ++i)
        *out += "cp\t" + std::to_string(i) + '\t' + std::to_string(cps[i]) + '\n';
    const unsigned cb = plex->GetFileRecordSize();
    const unsigned mem = plex->GetMemoryRecordSize();
    static const char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; cb && i < plex->GetCount(); ++i) {
        uint8_t memory[DPlex::kMaxRecordSize] = {};
        DPlex::RecordToMemory(id, &records[size_t(i) * cb], memory);
        std::string hex;
        for (unsigned b = 0; b < mem; ++b) {
            hex += kHex[memory[b] >> 4];
            hex += kHex[memory[b] & 15];
        }
        *out += "record\t" + std::to_string(i) + '\t' + hex + '\n';
    }
    return kResultOk;
}
