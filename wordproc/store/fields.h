// Field marks of one domain ([MS-DOC] PlcFld with FLD data) and the description of one field
// that the model hands to the views.
#pragma once

#include <cstdint>

#include "core/vstring.h"
#include "wordproc/store/point-plex.h"

/// [MS-DOC] FLD as the field plexes hold it: the mark character in the low 5 bits of `ch`; for a
/// begin mark the field type, for an end mark the flags.
struct wdFLD {
    static constexpr uint8_t kBegin = 19;
    static constexpr uint8_t kSeparator = 20;
    static constexpr uint8_t kEnd = 21;
    static constexpr uint8_t kFlagNested = 0x40;
    static constexpr uint8_t kFlagHasSep = 0x80;
    uint8_t ch;
    uint8_t typeOrFlags;

    uint8_t Mark() const { return ch & 0x1F; }
};

class DFld : public DPointPlex {
public:
    /// FIB pair 85 (fcPlcocx, the controls list) refers to fields: any edit of a field plex
    /// drops it.
    static constexpr unsigned kPlcocx = 85;

    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, void* record) override;
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    /// With no marks the FIB length becomes 0; otherwise the final CP is made the domain's:
    /// main text: total text count + 1 with sub-documents, else the main text count; other
    /// domains: their count + 2.
    OSTX_NODISCARD ResultCode CheckData() override;
    /// Adds a field's marks (separator omitted for kUnset), each where no mark lies yet, with
    /// change records. The end mark's flags are 0x80, or 0xC0 inside another field.
    OSTX_NODISCARD ResultCode AddField(uint8_t type, unsigned begin, unsigned separator,
                                       unsigned end);

private:
    OSTX_NODISCARD ResultCode InsertMark(unsigned cp, wdFLD mark);
};

class DFieldInfo {
public:
    enum FieldType : uint32_t {
        kExternalHyperlink = 0,
        kInternalHyperlink = 1,
        kPageRef = 2,
        kTableOfContents = 3,
        kNone = 4,
    };

    DFieldInfo() { Clear(); }

    void Clear();
    OSTX_NODISCARD ResultCode SetExternalHyperlinkData(const VString& target);
    void SetInternalHyperlinkData(uint32_t bookmark);
    void SetPageRefData(uint32_t bookmark);
    void SetTableOfContentsData() { m_type = kTableOfContents; }
    /// The target, for an external hyperlink only (found false otherwise).
    OSTX_NODISCARD ResultCode GetExternalHyperlinkData(VString* target, bool* found) const;
    /// The bookmark index, for an internal hyperlink (page reference) only.
    bool GetInternalHyperlinkData(uint32_t* bookmark) const;
    bool GetPageRefData(uint32_t* bookmark) const;

    FieldType m_type = kNone;
    uint32_t m_beginCp = 0;
    /// After the end mark.
    uint32_t m_endCp = 0;
    /// After the separator: where the result starts.
    uint32_t m_resultCp = 0;
    uint32_t m_endMarkCp = 0;
    bool m_nested = false;
    VString m_target;
    uint32_t m_bookmark = 0;
};
