// Before a save: the stories after the main text must match their references, and the mark
// that ends the whole text must be formatted like the main text's last one. Story text whose
// references were all deleted, and a final mark left without any story after the main text,
// would otherwise be written into a file that readers take as damaged.
#include <algorithm>
#include <cstring>

#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/references.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/shape-manager.h"

namespace {

constexpr unsigned kMaxMarkerFormatPasses = 8;

} // namespace

ResultCode DWordModel::CleanUpMarkers() {
    if (!m_fib)
        return kResultOk;
    if (DShapeMgr* shapes = GetShapeManager())
        OSTX_TRY(shapes->Finish(m_fib->GetTotalTextCount()));
    return UpdateSubdocMarker();
}

ResultCode DWordModel::UpdateSubdocMarker() {
    DPieceTable* pieces = GetPieceTable();
    if (!m_fib || !pieces || !m_domainManager)
        return kResultOk;
    const DomainType before = m_domainManager->GetCurrentDomain();
    struct Story {
        DomainType domain;
        DPlex* references;
    };
    const Story stories[] = {{kDomainComments, GetCommentReferences()},
                             {kDomainFootnotes, GetNoteReferences(false)},
                             {kDomainEndnotes, GetNoteReferences(true)}};
    ResultCode rc = kResultOk;
    for (const Story& story : stories) {
        if (story.references && story.references->GetCount() > 0)
            continue;
        SetDataDomain(story.domain);
        const uint32_t count = m_domainManager->GetCurrentDomainSize();
        if (count == 0)
            continue;
        // Orphaned story text: every reference to it is gone.
        DSelection dom{0, count};
        DSelection doc{};
        m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
        m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
        rc = StartLinkedChange(kChangeText, true);
        if (rc == kResultOk)
            rc = EditText(&doc, &dom, nullptr, nullptr, kTextInternal);
        const ResultCode end = EndLinkedChange();
        if (rc == kResultOk)
            rc = end;
        if (rc != kResultOk)
            break;
    }
    SetDataDomain(before);
    OSTX_TRY(rc);
    const uint32_t total = m_fib->GetTotalTextCount();
    const uint32_t stories7 = total - m_fib->GetMainTextCount();
    unsigned first = 0, last = 0;
    OSTX_TRY(pieces->GetPieceTableRange(&first, &last));
    if (last <= total)
        return kResultOk;
    if (stories7 >= 1)
        return TransferFinalEOPFormatting();
    // No story after the main text: the mark that ended them goes too.
    OSTX_TRY(StartLinkedChange(kChangeText, true));
    rc = pieces->RemoveText(total, last, false);
    if (rc == kResultOk && m_lvc)
        rc = m_lvc->RemoveText(total, last);
    const ResultCode end = EndLinkedChange();
    ClearDataCaches(0xF);
    return rc != kResultOk ? rc : end;
}

ResultCode DWordModel::TransferFinalEOPFormatting() {
    DPapx* paras = GetParaPages();
    DChpx* chars = GetCharPages();
    DPieceTable* pieces = GetPieceTable();
    if (!m_fib || !paras || !chars || !pieces || m_fib->GetMainTextCount() == 0)
        return kResultOk;
    const uint32_t finalCp = m_fib->GetTotalTextCount();
    unsigned mainFc = 0, finalFc = 0, cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
    OSTX_TRY(CharacterFc(m_fib->GetMainTextCount() - 1, &mainFc));
    OSTX_TRY(pieces->GetPieceByCharacter(finalCp, &cpStart, &cpEnd, &fcStart, &fcEnd, nullptr));
    OSTX_TRY(CharacterFc(finalCp, &finalFc));
    const unsigned unit = cpEnd > cpStart ? std::max(1u, (fcEnd - fcStart) / (cpEnd - cpStart)) : 2;
    bool started = false;
    auto start = [&]() -> ResultCode {
        if (started)
            return kResultOk;
        started = true;
        return StartLinkedChange(kChangeFormat, true);
    };
    ResultCode rc = kResultOk;
    // The paragraph properties, then the character properties of the mark; each only when it
    // differs, so that a save of a document already in order adds no undo step.
    bool done = false;
    for (unsigned pass = 0; rc == kResultOk && pass < kMaxMarkerFormatPasses && !done; ++pass) {
        uint8_t want[DPx::kMaxGrpprl + 8], have[DPx::kMaxGrpprl + 8];
        uint16_t wantLength = 0, haveLength = 0;
        if (paras->GetGrpprlByOffset(mainFc, nullptr, &wantLength, want) != kResultOk ||
            paras->GetGrpprlByOffset(finalFc, nullptr, &haveLength, have) != kResultOk ||
            wantLength < 2 || (wantLength == haveLength && !std::memcmp(want, have, haveLength)))
            break;
        rc = start();
        if (rc == kResultOk)
            rc = paras->FormatParagraph(finalFc, want, wantLength, have, haveLength, &done);
    }
    done = false;
    for (unsigned pass = 0; rc == kResultOk && pass < kMaxMarkerFormatPasses && !done; ++pass) {
        uint8_t want[DPx::kMaxGrpprl + 8], have[DPx::kMaxGrpprl + 8];
        uint16_t wantLength = 0, haveLength = 0;
        if (chars->GetGrpprlByOffset(mainFc, nullptr, &wantLength, want) != kResultOk ||
            chars->GetGrpprlByOffset(finalFc, nullptr, &haveLength, have) != kResultOk ||
            (wantLength == haveLength && !std::memcmp(want, have, haveLength)))
            break;
        rc = start();
        if (rc == kResultOk)
            rc = chars->FormatRange(finalFc, finalFc + unit, want, wantLength, have, haveLength,
                                    &done);
    }
    ClearDataCaches(DWordModelFormats::kCachePap | DWordModelFormats::kCacheChp);
    if (!started)
        return rc;
    const ResultCode end = EndLinkedChange();
    return rc != kResultOk ? rc : end;
}
