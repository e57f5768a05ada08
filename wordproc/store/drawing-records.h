// Readers of the office drawing records of a binary Word document ([MS-ODRAW] OfficeArt records,
// kept in the table stream as [MS-DOC] OfficeArtContent). The records are never edited: they are
// read once into a tree of small readers that keep only where each record lies, and the few
// questions of layout and the shape manager (which picture a shape shows, where its data lies,
// how large a shape is, which shapes are text boxes) read the record data on demand.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/rect.h"
#include "core/result.h"

class DStreamBuffer;

/// A record whose data runs past the end of the drawing bytes (or nests deeper than any real
/// drawing does); the tree built so far stays.
constexpr ResultCode kErrDrawingRecordPastEnd = 0x07370325;

/// No shape id, picture index or picture offset.
constexpr uint32_t kDrawingNone = 0x7FFF7FFF;

/// [MS-ODRAW] OfficeArtRecordHeader.
struct wdMSOFBH {
    static constexpr unsigned kSize = 8;
    /// recVer (bits 0 to 3), recInstance (4 to 15), recType (16 to 31).
    uint32_t first = 0;
    uint32_t recLen = 0;

    unsigned RecVer() const { return first & 0xF; }
    unsigned RecInstance() const { return (first >> 4) & 0xFFF; }
    unsigned RecType() const { return first >> 16; }
    static wdMSOFBH Make(unsigned type, unsigned instance, uint32_t length, unsigned ver = 0) {
        return {(uint32_t(type) << 16) | ((instance & 0xFFF) << 4) | (ver & 0xF), length};
    }
};

/// The record types the readers know.
enum DrawingRecordType : unsigned {
    kDrawingDggContainer = 0xF000,
    kDrawingBStoreContainer = 0xF001,
    kDrawingDgContainer = 0xF002,
    kDrawingSpgrContainer = 0xF003,
    kDrawingSpContainer = 0xF004,
    kDrawingFBSE = 0xF007,
    kDrawingFSP = 0xF00A,
    kDrawingFOPT = 0xF00B,
    kDrawingClientTextbox = 0xF00D,
    kDrawingChildAnchor = 0xF00F,
};

/// The 36 fixed bytes of [MS-ODRAW] OfficeArtFBSE as stored.
struct wdFBSE {
    static constexpr unsigned kSize = 36;
    uint8_t btWin32 = 0;
    uint8_t btMacOS = 0;
    uint8_t rgbUid[16] = {};
    uint16_t tag = 0;
    uint32_t size = 0;
    uint32_t cRef = 0;
    /// The picture's offset in the WordDocument stream.
    uint32_t foDelay = 0;
    uint8_t unused1 = 0;
    uint8_t cbName = 0;
    uint8_t unused2 = 0;
    uint8_t unused3 = 0;
};

/// [MS-DOC] SPA: a shape anchor as the anchor plexes hold it.
struct wdSPA {
    static constexpr unsigned kSize = 26;
    int32_t lid = 0;
    int32_t xaLeft = 0;
    int32_t yaTop = 0;
    int32_t xaRight = 0;
    int32_t yaBottom = 0;
    uint16_t flags = 0;
    int32_t cTxbx = 0;

    /// From kSize bytes; false when fewer are given.
    static bool Parse(const void* data, unsigned size, wdSPA* out);
    void Store(void* out) const;
};

/// What the shape manager reports for an anchored shape.
enum class DShapeType : uint32_t {
    kGroupWithTextbox = 0,
    kTextbox = 1,
    kPicture = 2,
    kOther = 3,
};

class DCommonContainer;

/// The base of every reader: where the record's data lies in the buffer's region, and its header.
class DShape {
public:
    DShape() = default;
    virtual ~DShape() = default;
    DShape(const DShape&) = delete;
    DShape& operator=(const DShape&) = delete;

    /// Keeps the buffer (not owned), the position of the record's data and its header; a
    /// container also reads its children, `depth` levels below the drawing bytes' top.
    OSTX_NODISCARD virtual ResultCode Init(DStreamBuffer* buffer, unsigned position, unsigned depth,
                                           const wdMSOFBH& header);

    unsigned GetShapeType() const { return m_header.RecType(); }
    const wdMSOFBH& GetHeader() const { return m_header; }
    /// Where the record's data starts in the buffer's region (kDrawingNone before Init).
    unsigned GetDataPosition() const { return m_position; }
    /// Positions the buffer at the record's data.
    OSTX_NODISCARD ResultCode Reset();

protected:
    /// Reads `count` bytes at `offset` of the record's data; false (and nothing read) when they
    /// do not lie inside the record.
    OSTX_NODISCARD ResultCode ReadAt(unsigned offset, void* out, unsigned count, bool* inside);

    DStreamBuffer* m_buffer = nullptr;
    unsigned m_position = kDrawingNone;
    wdMSOFBH m_header;
};

/// A record with children; owns its readers.
class DContainer : public DShape {
public:
    ~DContainer() override;

    OSTX_NODISCARD ResultCode Init(DStreamBuffer* buffer, unsigned position, unsigned depth,
                                   const wdMSOFBH& header) override;
    /// The shape container (or group) with shape id `spid` among this container's
    /// descendants, or null.
    OSTX_NODISCARD virtual ResultCode GetContainerById(uint32_t spid, DCommonContainer** out);

    unsigned GetChildCount() const { return unsigned(m_children.size()); }
    DShape* GetChild(unsigned index) const {
        return index < m_children.size() ? m_children[index] : nullptr;
    }

protected:
    /// Reads the children of [position, position + recLen) of the buffer's region.
    OSTX_NODISCARD ResultCode Populate(unsigned depth);

    std::vector<DShape*> m_children;
};

/// A shape container or a group: the questions both answer.
class DCommonContainer : public DContainer {
public:
    /// Whether the shape shows a picture, and its picture index (kDrawingNone when none). Either
    /// pointer may be null.
    OSTX_NODISCARD virtual ResultCode IsAPOGraphic(bool* graphic, uint32_t* index) = 0;
    OSTX_NODISCARD virtual ResultCode ContainsSingleTextbox(bool* single) = 0;
    OSTX_NODISCARD virtual ResultCode GetTextboxId(uint32_t* id) = 0;
    OSTX_NODISCARD virtual ResultCode GetAPOGraphicDimensions(DRect* rect) = 0;
};

/// OfficeArtSpContainer: one shape.
class DSpContainer : public DCommonContainer {
public:
    /// The spid of its OfficeArtFSP (kDrawingNone when it has none); cached after the first read.
    OSTX_NODISCARD ResultCode GetSpid(uint32_t* spid);
    /// Whether one of its children is an OfficeArtClientTextbox.
    bool IsTextbox() const;

    OSTX_NODISCARD ResultCode IsAPOGraphic(bool* graphic, uint32_t* index) override;
    OSTX_NODISCARD ResultCode ContainsSingleTextbox(bool* single) override;
    /// Its spid.
    OSTX_NODISCARD ResultCode GetTextboxId(uint32_t* id) override;
    /// The rectangle of its child anchor; all 0 when it has none.
    OSTX_NODISCARD ResultCode GetAPOGraphicDimensions(DRect* rect) override;

private:
    uint32_t m_spid = kDrawingNone;
    bool m_spidRead = false;
};

/// OfficeArtSpgrContainer: a group; its first shape container is the group's own shape.
class DSpgrContainer : public DCommonContainer {
public:
    OSTX_NODISCARD ResultCode GetContainerById(uint32_t spid, DCommonContainer** out) override;
    /// Its shape containers in order: the first that shows a picture.
    OSTX_NODISCARD ResultCode IsAPOGraphic(bool* graphic, uint32_t* index) override;
    /// Exactly one of its shape containers is a text box.
    OSTX_NODISCARD ResultCode ContainsSingleTextbox(bool* single) override;
    /// The id of its last text box shape container; 0 when none.
    OSTX_NODISCARD ResultCode GetTextboxId(uint32_t* id) override;
    /// The dimensions of its first shape container that shows a picture; all 0 when none.
    OSTX_NODISCARD ResultCode GetAPOGraphicDimensions(DRect* rect) override;
};

/// OfficeArtDgContainer: the drawing of the main document or of the headers.
class DDgContainer : public DContainer {
public:
    OSTX_NODISCARD ResultCode GetContainerById(uint32_t spid, DCommonContainer** out) override;
};

/// OfficeArtBStoreContainer: the picture store.
class DBstoreContainer : public DContainer {
public:
    /// foDelay of the index-th store entry, counted from 1; kDrawingNone when there is none.
    OSTX_NODISCARD ResultCode GetAPOGraphicOffset(uint32_t index, uint32_t* offset);
};

/// OfficeArtDggContainer: the drawing group, holding the picture store.
class DDggContainer : public DContainer {
public:
    OSTX_NODISCARD ResultCode GetAPOGraphicOffset(uint32_t index, uint32_t* offset);
};

/// OfficeArtFBSE: one picture store entry.
class DBSEShape : public DShape {
public:
    /// The 36 fixed bytes; kErrDrawingRecordPastEnd when the record is shorter.
    OSTX_NODISCARD ResultCode GetFBSE(wdFBSE* out);
    /// The first 32-bit word after the fixed bytes (the embedded picture's record header); 0
    /// when the record holds none.
    OSTX_NODISCARD ResultCode GetBlipHeader(uint32_t* word);
};

/// OfficeArtFSP: the shape id.
class DSpShape : public DShape {
public:
    /// kDrawingNone for a record shorter than a spid.
    OSTX_NODISCARD ResultCode GetSpid(uint32_t* spid);

private:
    uint32_t m_spid = kDrawingNone;
    bool m_spidRead = false;
};

/// OfficeArtFOPT: a property table of recInstance six-byte entries.
class DOPTShape : public DShape {
public:
    /// The picture index property (pib, 260).
    static constexpr unsigned kPropPib = 260;
    /// The value of property `id` (its low 14 bits compared), found false when the table lacks
    /// it. Only the entries that lie inside the record are read.
    OSTX_NODISCARD ResultCode GetProperty(unsigned id, bool* found, uint32_t* value);
};

/// OfficeArtChildAnchor: the shape's rectangle.
class DChildAnchorShape : public DShape {
public:
    /// x = left, y = top, width = right - left, height = bottom - top; all 0 for a short record.
    OSTX_NODISCARD ResultCode GetRect(DRect* rect);
};

/// The whole OfficeArtContent: a drawing group, then the drawings, each after a one-byte label.
/// Shapes are found through an index by spid built on the first question (the same answers as a
/// walk of the drawings in order).
class DEscherLayer : public DContainer {
public:
    /// Reads the tree over the whole region of `buffer` (`length` bytes from its start).
    OSTX_NODISCARD ResultCode Load(DStreamBuffer* buffer, unsigned length);

    OSTX_NODISCARD ResultCode GetContainerById(uint32_t spid, DCommonContainer** out) override;
    /// The picture index of the shape with that id (kDrawingNone when none).
    OSTX_NODISCARD ResultCode GetAPOGraphicIndex(uint32_t spid, uint32_t* index);
    /// foDelay of the index-th picture store entry (kDrawingNone when none).
    OSTX_NODISCARD ResultCode GetAPOGraphicOffset(uint32_t index, uint32_t* offset);
    /// A group named by the anchor's spid gives the group's dimensions; otherwise the anchor's
    /// own rectangle.
    OSTX_NODISCARD ResultCode GetAPOGraphicDimensions(const wdSPA& anchor, DRect* rect);
    /// When one of the layer's own shape containers shows a picture, the blip header word of the
    /// first picture store entry after it in the layer's list; 0 otherwise.
    OSTX_NODISCARD ResultCode GetBlipHeader(uint32_t* word);
    /// What kind of shape the id names (kOther when none), and whether `textboxOrPictureSpid`
    /// is worth reporting: set to the spid for text boxes and pictures.
    OSTX_NODISCARD ResultCode GetShapeKind(uint32_t spid, DShapeType* kind, bool* reportSpid);

private:
    OSTX_NODISCARD ResultCode BuildIndex();
    OSTX_NODISCARD ResultCode IndexContainer(DContainer* container);

    /// (spid, container) in walk order, then sorted stably by spid.
    std::vector<std::pair<uint32_t, DCommonContainer*>> m_index;
    bool m_indexBuilt = false;
};
