// DShapeMgr: the data object for the floating shapes of a binary Word document. It owns the six
// plexes that place shapes and text boxes in the text ([MS-DOC] PlcSpaMom, PlcSpaHdr,
// PlcftxbxTxt, PlcfHdrtxbxTxt, PlcfTxbxBkd, PlcfTxbxHdrBkd) and the reader of the drawing
// records, keeps the plexes in step with text edits, queues the deletion of a text box's story
// when its anchor goes, and answers what kind of shape lies at a CP, how large it is, which
// picture it shows and which text box story belongs to it.
#pragma once

#include <cstdint>
#include <memory>

#include "wordproc/store/data-object.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/drawing-records.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream-buffer.h"

class DShapeMgr;

/// [MS-DOC] FTXBXS as the story plexes hold it in memory.
struct wdFTXBXS {
    /// cTxbx (the chain's text box count) for a story in use; iNextReuse for a reusable one.
    int32_t cTxbx;
    int32_t cReusable;
    uint16_t fReusable;
    uint32_t reserved;
    /// The shape id of the text box.
    int32_t lid;
    uint32_t txidUndo;
};

/// [MS-DOC] Tbkd as the break plexes hold it in memory.
struct wdTBKD {
    static constexpr uint16_t kFlagUnk = 0x0800;
    uint16_t itxbxs;
    uint16_t dcpDepend;
    uint16_t flags;
};

/// A shape anchor plex: deleting an anchor queues the deletion of its text box's story.
class DSpa : public DPointPlex {
public:
    void SetShapeManager(DShapeMgr* manager) { m_manager = manager; }
    /// Reads the anchor, asks the shape's kind; for a text box (or a group holding one) a
    /// text-box delete message with the spid goes out on WordChannel::kDelete first. A failed
    /// broadcast keeps the anchor and is returned.
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;

private:
    DShapeMgr* m_manager = nullptr;
};

class DShapeMgr : public DDataObject {
public:
    /// Plex slots, in field order.
    enum Slot : unsigned {
        kMainAnchors = 0,
        kHeaderAnchors,
        kMainStories,
        kHeaderStories,
        kMainBreaks,
        kHeaderBreaks,
        kSlotCount
    };

    DShapeMgr();
    ~DShapeMgr() override;
    DShapeMgr(const DShapeMgr&) = delete;
    DShapeMgr& operator=(const DShapeMgr&) = delete;

    /// Loads the six plexes (ids 40, 41, 56, 58, 75, 76) and, when FIB pair 50 has a length,
    /// reads the drawing records over it (kErrDrawingRecordPastEnd and the FIB's range check
    /// handed up). kErrWordStoreNoMemory when an object cannot be allocated.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params);
    /// Verify on the six plexes.
    void VerifyCache();

    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode Flush() override;
    OSTX_NODISCARD ResultCode CheckData() override;
    OSTX_NODISCARD ResultCode StartChange() override;
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    /// Text inserted at `cp` of the current domain: the plexes of that domain take it; outside
    /// the main text the main anchors take it too at the document CP (moving their final CP).
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count);
    /// Text [start, end) removed from the current domain. A text box story left with only its
    /// final mark becomes reusable.
    OSTX_NODISCARD ResultCode RemoveText(unsigned start, unsigned end);

    /// Whether an anchor lies exactly at `cp`. Domains without shapes (notes, comments) have
    /// none.
    OSTX_NODISCARD ResultCode CheckForShape(DomainType domain, unsigned cp, bool* found);
    /// The kind of the shape anchored at `cp` (kOther when none); `spid`, when given, receives
    /// the id of a text box or picture.
    OSTX_NODISCARD ResultCode GetShapeType(DomainType domain, unsigned cp, DShapeType* kind,
                                           uint32_t* spid = nullptr);
    /// A picture's size from the drawing; otherwise the anchor's rectangle (absolute values).
    OSTX_NODISCARD ResultCode GetShapeDimensions(DomainType domain, unsigned cp, int32_t* width,
                                                 int32_t* height);
    /// The offset in the WordDocument stream of the picture of the shape at `cp`, kDrawingNone
    /// when it shows none.
    OSTX_NODISCARD ResultCode GetAPOGraphicOffset(DomainType domain, unsigned cp, uint32_t* offset);
    /// The story of the text box with shape id `id` in the domain's story plex.
    OSTX_NODISCARD ResultCode GetTextboxStoryByID(DomainType domain, uint32_t id, bool* found,
                                                  unsigned* story);
    /// That story's range without its final mark; (0, 0) when not found.
    OSTX_NODISCARD ResultCode GetTextboxRangeByID(DomainType domain, uint32_t id, unsigned* start,
                                                  unsigned* end);
    /// The story range of the text box anchored at `cp`.
    OSTX_NODISCARD ResultCode GetTextboxRangeByMarker(DomainType domain, unsigned cp,
                                                      unsigned* start, unsigned* end);
    /// The lid of the story holding `cp` (a CP of a text box domain).
    OSTX_NODISCARD ResultCode GetTextboxIDByOffset(DomainType domain, unsigned cp, uint32_t* id);
    /// The range of the story holding `cp`, its end reduced by 1. Either pointer may be null.
    OSTX_NODISCARD ResultCode GetTextboxRangeByOffset(DomainType domain, unsigned cp,
                                                      unsigned* start, unsigned* end);
    /// Whether a story in use of the main or header stories chains more than one text box.
    OSTX_NODISCARD ResultCode SearchForTextboxLinks(bool* linked);
    /// For a model that builds the plexes itself: both story plexes end at cp + 1, and the
    /// breaks of a part whose stories were edited are marked changed.
    OSTX_NODISCARD ResultCode Finish(unsigned cp);

    DPlex* GetPlex(Slot slot) const { return m_plex[slot].get(); }
    DSpa* GetAnchors(bool header) const {
        return static_cast<DSpa*>(m_plex[header ? kHeaderAnchors : kMainAnchors].get());
    }
    DRangePlex* GetStories(bool header) const {
        return static_cast<DRangePlex*>(m_plex[header ? kHeaderStories : kMainStories].get());
    }
    DEscherLayer* GetLayer() const { return m_layer.get(); }
    DListenerManager* GetListeners() const { return m_listeners; }
    bool MainStoriesChanged() const { return m_mainChanged; }
    bool HeaderStoriesChanged() const { return m_headerChanged; }

private:
    /// The anchor and story plexes of a domain; false for the note and comment domains.
    bool PlexesOf(DomainType domain, DSpa** anchors, DRangePlex** stories) const;
    /// The anchor at `cp` of the domain's anchors; found false when none.
    OSTX_NODISCARD ResultCode AnchorAt(DomainType domain, unsigned cp, bool* found, wdSPA* spa);
    template <class Op> ResultCode ForEachPlex(Op op);

    std::unique_ptr<DPlex> m_plex[kSlotCount];
    std::unique_ptr<DStreamBuffer> m_drawingBuffer;
    std::unique_ptr<DEscherLayer> m_layer;
    DDomainManager* m_domains = nullptr;
    DListenerManager* m_listeners = nullptr;
    bool m_mainChanged = false;
    bool m_headerChanged = false;
};
