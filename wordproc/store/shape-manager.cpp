/*
 * Ties drawn shapes to text through six plexes, one set for the main text and one for headers:
 * anchors, text-box stories and breaks. Shape queries go from a CP to an anchor, take its lid as
 * the shape id and ask the drawing layer about it; text-box queries match the layer's text id
 * against the stories. Text edits adjust the current domain's plexes, then the main anchors in
 * document CPs. They also set changed flags that Finish reads, so Finish belongs after the edits.
 * Load has to come first, since it creates the plexes and, if there is drawing data, the layer.
 */
#include "wordproc/store/shape-manager.h"

#include <cstdlib>
#include <new>

#include "core/messages.h"
#include "core/stream.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-messages.h"

static_assert(sizeof(wdSPA) == 28, "wdSPA is the anchor plexes' memory form");
static_assert(sizeof(wdFTXBXS) == 24, "wdFTXBXS is the story plexes' memory form");
static_assert(sizeof(wdTBKD) == 6, "wdTBKD is the break plexes' memory form");

namespace {

// Indexed by slot number in Load, so the order has to match the slot constants: anchors, stories,
// breaks, each with the main text before the headers.
constexpr unsigned kSlotIds[DShapeMgr::kSlotCount] = {
    IFib::kPlcSpaMom,      IFib::kPlcSpaHdr,   IFib::kPlcftxbxTxt,
    IFib::kPlcfHdrtxbxTxt, IFib::kPlcfTxbxBkd, IFib::kPlcfTxbxHdrBkd,
};

/// A point plex answers kErrPlexIndex for a CP past its end: no anchor there.
ResultCode PointAt(DPointPlex* plex, unsigned cp, bool* found, unsigned* index) {
    *found = false;
    // A missing or empty plex answers not found, and `index` is left as it was.
    if (!plex || plex->GetCount() == 0)
        return kResultOk;
    const ResultCode rc = plex->GetPointIndex(cp, found, index);
    if (rc == kErrPlexIndex) {
        *found = false;
        return kResultOk;
    }
    return rc;
}

} // namespace

// ---- DSpa ----

ResultCode DSpa::DeleteAt(unsigned index) {
    if (index >= GetCount())
        return kErrPlexIndex;
    const bool header = GetStructure() == IFib::kPlcSpaHdr;
    // Without a manager or listeners nobody can be told about the text box, and the anchor is
    // deleted on its own.
    if (m_manager && m_listeners) {
        unsigned cp = 0;
        wdSPA spa{};
        OSTX_TRY(GetPointByIndex(index, &cp, &spa));
        // The text-box domain serves twice: it addresses the message, and PlexesOf maps it to the
        // same anchor plex as the main or header domain, so the type lookup below still finds this
        // anchor.
        const DomainType boxes = header ? kDomainHeaderTextBoxes : kDomainTextBoxes;
        DShapeType kind = DShapeType::kOther;
        OSTX_TRY(m_manager->GetShapeType(boxes, cp, &kind));
        if (kind == DShapeType::kGroupWithTextbox || kind == DShapeType::kTextbox) {
            auto* message = new (std::nothrow) DDeleteTxbxMessage(boxes);
            if (!message)
                return kErrWordStoreNoMemory;
            ResultCode rc = message->GetTextBoxIds().AddItem(uint32_t(spa.lid));
            // Broadcast only if the id could be added. The message is released in either case
            // before the error is passed on, and an error leaves the anchor in place.
            if (rc == kResultOk)
                rc = m_listeners->BroadcastMessage(WordChannel::kDelete, message);
            message->Release();
            OSTX_TRY(rc);
        }
    }
    return DPointPlex::DeleteAt(index);
}

// ---- DShapeMgr ----

DShapeMgr::DShapeMgr() = default;
DShapeMgr::~DShapeMgr() = default;

// Visits the plexes in slot order, skips empty slots and stops at the first error. Plexes before
// the failing one have then already carried out the operation; nothing is rolled back here.
template <class Op> ResultCode DShapeMgr::ForEachPlex(Op op) {
    for (auto& plex : m_plex)
        if (plex)
            OSTX_TRY(op(plex.get()));
    return kResultOk;
}

ResultCode DShapeMgr::Load(DataLoadParams* params) {
    if (!params || !params->fib || !params->tableStream)
        return kErrBadArgument;
    m_domains = params->domainManager;
    m_listeners = params->listenerManager;
    for (unsigned slot = 0; slot < kSlotCount; ++slot) {
        // The anchor slots need the derived plex, whose deletion handles text boxes, and it needs
        // this manager to look up shape types. A failed allocation is caught by the shared check
        // below.
        if (slot == kMainAnchors || slot == kHeaderAnchors) {
            auto* spa = new (std::nothrow) DSpa;
            if (spa)
                spa->SetShapeManager(this);
            m_plex[slot].reset(spa);
        } else {
            m_plex[slot].reset(new (std::nothrow) DRangePlex);
        }
        if (!m_plex[slot])
            return kErrWordStoreNoMemory;
        OSTX_TRY(m_plex[slot]->Load(params, kSlotIds[slot]));
    }
    uint32_t fc = 0, lcb = 0;
    OSTX_TRY(GetCheckedDataRange(params->fib, IFib::kDggInfo, params->tableStream, &fc, &lcb));
    // A document without drawing data is valid. The layer stays null, and the queries then fall
    // back to kOther, kDrawingNone or not found.
    if (lcb == 0)
        return kResultOk;
    m_drawingBuffer.reset(new (std::nothrow) DStreamBuffer);
    m_layer.reset(new (std::nothrow) DEscherLayer);
    if (!m_drawingBuffer || !m_layer)
        return kErrWordStoreNoMemory;
    OSTX_TRY(m_drawingBuffer->Load(params->tableStream, params->listenerManager, IFib::kNoStructure,
                                   fc, lcb));
    return m_layer->Load(m_drawingBuffer.get(), lcb);
}

void DShapeMgr::VerifyCache() {
    for (auto& plex : m_plex)
        if (plex)
            plex->Verify();
}

ResultCode DShapeMgr::UnLoad(bool deleteFiles) {
    return ForEachPlex([&](DPlex* p) { return p->UnLoad(deleteFiles); });
}

ResultCode DShapeMgr::Flush() {
    OSTX_TRY(ForEachPlex([](DPlex* p) { return p->Flush(); }));
    return m_drawingBuffer ? m_drawingBuffer->Flush() : kResultOk;
}

ResultCode DShapeMgr::CheckData() {
    return ForEachPlex([](DPlex* p) { return p->CheckData(); });
}
ResultCode DShapeMgr::StartChange() {
    return ForEachPlex([](DPlex* p) { return p->StartChange(); });
}
ResultCode DShapeMgr::EndChange() {
    return ForEachPlex([](DPlex* p) { return p->EndChange(); });
}
// An error leaves the plexes of the earlier slots undone and the later ones untouched.
ResultCode DShapeMgr::Undo() {
    return ForEachPlex([](DPlex* p) { return p->Undo(); });
}
ResultCode DShapeMgr::Redo() {
    return ForEachPlex([](DPlex* p) { return p->Redo(); });
}
ResultCode DShapeMgr::FlushChangeFile() {
    return ForEachPlex([](DPlex* p) { return p->FlushChangeFile(); });
}
ResultCode DShapeMgr::ResetChangeFile() {
    return ForEachPlex([](DPlex* p) { return p->ResetChangeFile(); });
}
ResultCode DShapeMgr::TruncateChangeFile() {
    return ForEachPlex([](DPlex* p) { return p->TruncateChangeFile(); });
}

ResultCode DShapeMgr::ShiftDataPosition(unsigned position, int delta,
                                        const IZuvShiftStream* stream) {
    OSTX_TRY(ForEachPlex([&](DPlex* p) { return p->ShiftDataPosition(position, delta, stream); }));
    // The buffer has its own offset into the stream, so it has to follow the shift, but only when
    // the shifted stream is the one it reads.
    if (m_drawingBuffer && m_drawingBuffer->GetStream() == stream)
        m_drawingBuffer->UpdateLocation(position, delta);
    return kResultOk;
}

// A text-box domain shares its plexes with the text that anchors it, so kDomainMain and
// kDomainTextBoxes give the same pair. A null argument means that plex is not wanted. The result
// is true only if each requested plex exists, so callers can use the pointers without a further
// null check.
bool DShapeMgr::PlexesOf(DomainType domain, DSpa** anchors, DRangePlex** stories) const {
    bool header = false;
    switch (domain) {
    case kDomainMain:
    case kDomainTextBoxes:
        break;
    case kDomainHeaders:
    case kDomainHeaderTextBoxes:
        header = true;
        break;
    default:
        // Notes and comments hold no shapes.
        return false;
    }
    if (anchors)
        *anchors = GetAnchors(header);
    if (stories)
        *stories = GetStories(header);
    return (!anchors || *anchors) && (!stories || *stories);
}

ResultCode DShapeMgr::AddText(unsigned cp, int count) {
    // Without a domain manager the edit is taken as one in the main text.
    const DomainType domain = m_domains ? m_domains->GetCurrentDomain() : kDomainMain;
    switch (domain) {
    // Returns at once, because the main anchors take this CP unconverted; going on to the shared
    // code below would count the text twice.
    case kDomainMain:
        return m_plex[kMainAnchors] ? m_plex[kMainAnchors]->AddText(cp, count) : kResultOk;
    case kDomainHeaders:
        if (m_plex[kHeaderAnchors])
            OSTX_TRY(m_plex[kHeaderAnchors]->AddText(cp, count));
        break;
    case kDomainTextBoxes:
    // Stories and breaks divide the same text, so both have to grow by the same count. The changed
    // flag set here later makes Finish mark this side's breaks.
    case kDomainHeaderTextBoxes: {
        const bool header = domain == kDomainHeaderTextBoxes;
        DPlex* stories = m_plex[header ? kHeaderStories : kMainStories].get();
        DPlex* breaks = m_plex[header ? kHeaderBreaks : kMainBreaks].get();
        if (stories)
            OSTX_TRY(stories->AddText(cp, count));
        if (breaks)
            OSTX_TRY(breaks->AddText(cp, count));
        (header ? m_headerChanged : m_mainChanged) = true;
        break;
    }
    default:
        break;
    }
    // Outside the main text only the main anchors' final CP moves.
    if (!m_plex[kMainAnchors] || !m_domains)
        return kResultOk;
    // `cp` counts from the start of its own domain, while the main anchors expect a document CP.
    uint32_t documentCp = 0;
    m_domains->DomainCP2DocumentCP(cp, &documentCp);
    return m_plex[kMainAnchors]->AddText(documentCp, count);
}

ResultCode DShapeMgr::RemoveText(unsigned start, unsigned end) {
    const DomainType domain = m_domains ? m_domains->GetCurrentDomain() : kDomainMain;
    switch (domain) {
    case kDomainMain:
        return m_plex[kMainAnchors] ? m_plex[kMainAnchors]->RemoveText(start, end) : kResultOk;
    case kDomainHeaders:
        if (m_plex[kHeaderAnchors])
            OSTX_TRY(m_plex[kHeaderAnchors]->RemoveText(start, end));
        break;
    case kDomainTextBoxes:
    case kDomainHeaderTextBoxes: {
        const bool header = domain == kDomainHeaderTextBoxes;
        auto* stories =
            static_cast<DRangePlex*>(m_plex[header ? kHeaderStories : kMainStories].get());
        DPlex* breaks = m_plex[header ? kHeaderBreaks : kMainBreaks].get();
        if (stories)
            OSTX_TRY(stories->RemoveText(start, end));
        if (breaks)
            OSTX_TRY(breaks->RemoveText(start, end));
        (header ? m_headerChanged : m_mainChanged) = true;
        // Looked up after the removal, so the range shows what is left of the story. A failed
        // index lookup is taken as no story here and does not fail the edit.
        unsigned index = 0;
        if (stories && stories->GetCount() > 0 &&
            stories->GetRangeIndex(start, &index) == kResultOk) {
            unsigned from = 0, to = 0;
            wdFTXBXS story{};
            OSTX_TRY(stories->GetRangeByIndex(index, &from, &to, &story));
            // A story at 30-42 that loses 30-41 is left as 30-31, a length of 1.
            if (to - from == 1) {
                // Only the final mark is left: the story can be reused.
                wdFTXBXS reusable{-1, 0, 1, 0xFFFFFFFFu, 0, 0};
                OSTX_TRY(stories->EditRangeData(index, from, &reusable, true));
            }
        }
        break;
    }
    default:
        break;
    }
    if (!m_plex[kMainAnchors] || !m_domains)
        return kResultOk;
    // Both ends are converted, so that the main anchors see the removed span in document CPs.
    uint32_t first = 0, last = 0;
    m_domains->DomainCP2DocumentCP(start, &first);
    m_domains->DomainCP2DocumentCP(end, &last);
    return m_plex[kMainAnchors]->RemoveText(first, last);
}

// Success does not mean that there is an anchor: domains without shapes, missing plexes and CPs
// without an anchor all return kResultOk with `found` false and `spa` unchanged. Callers have to
// test `found` before they use the record.
ResultCode DShapeMgr::AnchorAt(DomainType domain, unsigned cp, bool* found, wdSPA* spa) {
    *found = false;
    DSpa* anchors = nullptr;
    if (!PlexesOf(domain, &anchors, nullptr))
        return kResultOk;
    unsigned index = 0;
    OSTX_TRY(PointAt(anchors, cp, found, &index));
    if (!*found)
        return kResultOk;
    unsigned at = 0;
    return anchors->GetPointByIndex(index, &at, spa);
}

// Looks at the anchor alone and not at the drawing layer, so it also works for documents loaded
// without drawing data.
ResultCode DShapeMgr::CheckForShape(DomainType domain, unsigned cp, bool* found) {
    if (!found)
        return kErrBadArgument;
    wdSPA spa{};
    return AnchorAt(domain, cp, found, &spa);
}

// kOther is also the answer when there is no anchor or no drawing layer, so it does not prove that
// a shape exists. `spid` is written only when the layer asks for it to be reported; callers should
// set it beforehand.
ResultCode DShapeMgr::GetShapeType(DomainType domain, unsigned cp, DShapeType* kind,
                                   uint32_t* spid) {
    if (!kind)
        return kErrBadArgument;
    *kind = DShapeType::kOther;
    bool found = false;
    wdSPA spa{};
    OSTX_TRY(AnchorAt(domain, cp, &found, &spa));
    if (!found || !m_layer)
        return kResultOk;
    bool report = false;
    OSTX_TRY(m_layer->GetShapeKind(uint32_t(spa.lid), kind, &report));
    if (report && spid)
        *spid = uint32_t(spa.lid);
    return kResultOk;
}

ResultCode DShapeMgr::GetShapeDimensions(DomainType domain, unsigned cp, int32_t* width,
                                         int32_t* height) {
    if (!width || !height)
        return kErrBadArgument;
    *width = *height = 0;
    bool found = false;
    wdSPA spa{};
    OSTX_TRY(AnchorAt(domain, cp, &found, &spa));
    if (!found)
        return kResultOk;
    DShapeType kind = DShapeType::kOther;
    OSTX_TRY(GetShapeType(domain, cp, &kind));
    // Pictures get their size from the drawing layer, other shapes from the anchor rectangle:
    // xaLeft 1440 and xaRight 4320 give a width of 2880. The subtraction is done in 64 bits so
    // that extreme coordinates cannot overflow, and the absolute value accepts a rectangle with
    // swapped sides.
    if (kind == DShapeType::kPicture && m_layer) {
        DRect r{};
        OSTX_TRY(m_layer->GetAPOGraphicDimensions(spa, &r));
        *width = r.width;
        *height = r.height;
        return kResultOk;
    }
    *width = int32_t(std::llabs(int64_t(spa.xaRight) - spa.xaLeft));
    *height = int32_t(std::llabs(int64_t(spa.yaBottom) - spa.yaTop));
    return kResultOk;
}

ResultCode DShapeMgr::GetAPOGraphicOffset(DomainType domain, unsigned cp, uint32_t* offset) {
    if (!offset)
        return kErrBadArgument;
    *offset = kDrawingNone;
    bool found = false;
    wdSPA spa{};
    OSTX_TRY(AnchorAt(domain, cp, &found, &spa));
    if (!found || !m_layer)
        return kResultOk;
    uint32_t index = kDrawingNone;
    // Two lookups are needed: the shape id gives the graphic's index, and the index gives the
    // offset. Without an anchor or a layer the answer stays kDrawingNone.
    OSTX_TRY(m_layer->GetAPOGraphicIndex(uint32_t(spa.lid), &index));
    return m_layer->GetAPOGraphicOffset(index, offset);
}

// `id` is a shape id, but stories carry text ids, so the shape's container is asked for its text
// id first. Comparing `id` with the stories directly would mix two kinds of number. The scan is
// linear and the first match wins; an unknown shape or story is reported through `found`, not as
// an error.
ResultCode DShapeMgr::GetTextboxStoryByID(DomainType domain, uint32_t id, bool* found,
                                          unsigned* story) {
    if (!found || !story)
        return kErrBadArgument;
    *found = false;
    DRangePlex* stories = nullptr;
    if (!m_layer || !PlexesOf(domain, nullptr, &stories))
        return kResultOk;
    DCommonContainer* container = nullptr;
    OSTX_TRY(m_layer->GetContainerById(id, &container));
    if (!container)
        return kResultOk;
    uint32_t txid = 0;
    OSTX_TRY(container->GetTextboxId(&txid));
    for (unsigned i = 0; i < stories->GetCount(); ++i) {
        wdFTXBXS entry{};
        OSTX_TRY(stories->GetRangeByIndex(i, nullptr, nullptr, &entry));
        if (uint32_t(entry.lid) == txid) {
            *found = true;
            *story = i;
            return kResultOk;
        }
    }
    return kResultOk;
}

ResultCode DShapeMgr::GetTextboxRangeByID(DomainType domain, uint32_t id, unsigned* start,
                                          unsigned* end) {
    if (!start || !end)
        return kErrBadArgument;
    *start = *end = 0;
    bool found = false;
    unsigned story = 0;
    OSTX_TRY(GetTextboxStoryByID(domain, id, &found, &story));
    if (!found)
        return kResultOk;
    DRangePlex* stories = nullptr;
    // The result can be ignored: a story was found in this domain, so its plex exists.
    PlexesOf(domain, nullptr, &stories);
    unsigned from = 0, to = 0;
    // The reported end leaves out the story's last character, its final mark: a story at 30-42 is
    // returned as 30-41.
    OSTX_TRY(stories->GetRangeByIndex(story, &from, &to, nullptr));
    *start = from;
    *end = to > from ? to - 1 : to;
    return kResultOk;
}

ResultCode DShapeMgr::GetTextboxRangeByMarker(DomainType domain, unsigned cp, unsigned* start,
                                              unsigned* end) {
    if (!start || !end)
        return kErrBadArgument;
    *start = *end = 0;
    bool found = false;
    wdSPA spa{};
    OSTX_TRY(AnchorAt(domain, cp, &found, &spa));
    if (!found)
        return kResultOk;
    // The anchor's lid is the shape id that the lookup by id expects. A CP without an anchor gives
    // 0-0 and success.
    return GetTextboxRangeByID(domain, uint32_t(spa.lid), start, end);
}

// Here `cp` lies inside the text-box text and is not an anchor position. The value returned is the
// story's lid, the text id that GetTextboxStoryByID compares, not a shape id. Unlike the anchor
// queries, a domain without stories is an error.
ResultCode DShapeMgr::GetTextboxIDByOffset(DomainType domain, unsigned cp, uint32_t* id) {
    if (!id)
        return kErrBadArgument;
    DRangePlex* stories = nullptr;
    if (!PlexesOf(domain, nullptr, &stories))
        return kErrPlexIndex;
    wdFTXBXS entry{};
    OSTX_TRY(stories->GetRangeByOffset(cp, nullptr, nullptr, &entry));
    *id = uint32_t(entry.lid);
    return kResultOk;
}

ResultCode DShapeMgr::GetTextboxRangeByOffset(DomainType domain, unsigned cp, unsigned* start,
                                              unsigned* end) {
    DRangePlex* stories = nullptr;
    if (!PlexesOf(domain, nullptr, &stories))
        return kErrPlexIndex;
    unsigned from = 0, to = 0;
    // Either output may be null, and neither is written if the lookup fails.
    OSTX_TRY(stories->GetRangeByOffset(cp, &from, &to, nullptr));
    if (start)
        *start = from;
    if (end)
        *end = to > from ? to - 1 : to;
    return kResultOk;
}

ResultCode DShapeMgr::SearchForTextboxLinks(bool* linked) {
    if (!linked)
        return kErrBadArgument;
    *linked = false;
    for (bool header : {false, true}) {
        DRangePlex* stories = GetStories(header);
        if (!stories)
            continue;
        for (unsigned i = 0; i < stories->GetCount(); ++i) {
            wdFTXBXS entry{};
            OSTX_TRY(stories->GetRangeByIndex(i, nullptr, nullptr, &entry));
            // One such story on either side settles the answer. Stories marked reusable are passed
            // over, whatever their count.
            if (entry.fReusable == 0 && entry.lid > 0 && entry.cTxbx > 1) {
                *linked = true;
                return kResultOk;
            }
        }
    }
    return kResultOk;
}

ResultCode DShapeMgr::Finish(unsigned cp) {
    for (bool header : {false, true}) {
        DRangePlex* stories = GetStories(header);
        if (stories && stories->GetCount() > 0) {
            // The last story has to end one past `cp`, so a call with 500 sets its end to 501. Its
            // start and data are passed as null and left alone. This happens on both sides, with
            // or without edits.
            unsigned last = cp + 1;
            OSTX_TRY(stories->SetRangeByIndex(stories->GetCount() - 1, nullptr, &last, nullptr));
        }
        auto* breaks = static_cast<DRangePlex*>(m_plex[header ? kHeaderBreaks : kMainBreaks].get());
        // Only the side whose text-box text was edited has its breaks marked; an edit in a header
        // text box leaves the main breaks alone.
        if (!breaks || !(header ? m_headerChanged : m_mainChanged))
            continue;
        for (unsigned i = 0; i < breaks->GetCount(); ++i) {
            wdTBKD bkd{};
            OSTX_TRY(breaks->GetRangeByIndex(i, nullptr, nullptr, &bkd));
            // The bit is added to the flags already there, so the others survive and a second
            // Finish changes nothing more.
            bkd.flags |= wdTBKD::kFlagUnk;
            OSTX_TRY(breaks->SetRangeByIndex(i, nullptr, nullptr, &bkd));
        }
    }
    return kResultOk;
}
