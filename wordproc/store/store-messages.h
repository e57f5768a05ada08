// The word-processing engine's channels and messages. Data objects never call each other: they
// and the model coordinate through these, broadcast synchronously by core's DListenerManager.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/messages.h"
#include "wordproc/store/domain-type.h"

class IZuvShiftStream;

namespace WordChannel {
/// Requests to delete sub-document text (the delete queue).
constexpr unsigned kDelete = 2001;
/// Shift and size notices of the table-stream working file (the FIB, the data messenger).
constexpr unsigned kStreamNotify = 2002;
/// Start-change, end-change and flush notices (the data messenger).
constexpr unsigned kChangeNotify = 2003;
/// Selection and cursor changes (the views).
constexpr unsigned kSelection = 2004;
/// Data changes (the views).
constexpr unsigned kDataChange = 2005;
/// The selection to show (the views).
constexpr unsigned kShowSelection = 2006;
} // namespace WordChannel

namespace WordMessage {
constexpr uint32_t kDelete = 4;
constexpr uint32_t kDeleteTxbx = 5;
constexpr uint32_t kDeleteHeader = 6;
constexpr uint32_t kShift = 7;
constexpr uint32_t kSize = 8;
constexpr uint32_t kFlush = 9;
constexpr uint32_t kStartChange = 10;
constexpr uint32_t kEndChange = 11;
constexpr uint32_t kShowSelection = 12;
constexpr uint32_t kSelectionChange = 13;
constexpr uint32_t kDataChange = 14;
constexpr uint32_t kCursorChange = 16;
} // namespace WordMessage

/// The base of the delete requests: the domain whose text is to be deleted.
class DDeleteMessageBase : public DMessage {
public:
    DomainType GetDomain() const { return m_domain; }
    void SetDomain(DomainType domain) { m_domain = domain; }

protected:
    DDeleteMessageBase(uint32_t type, DomainType domain) : DMessage(type), m_domain(domain) {}
    ~DDeleteMessageBase() override = default;

private:
    DomainType m_domain;
};

/// Deletes [start CP, end CP) of a footnote, endnote or comment domain (type 4).
class DDeleteMessage : public DDeleteMessageBase {
public:
    /// Domain and CPs 0; the sender fills them from the entry's sub-document range.
    DDeleteMessage() : DDeleteMessageBase(WordMessage::kDelete, kDomainMain) {}

    uint32_t GetStartCp() const { return m_startCp; }
    uint32_t GetEndCp() const { return m_endCp; }
    void SetStartCp(uint32_t cp) { m_startCp = cp; }
    void SetEndCp(uint32_t cp) { m_endCp = cp; }

protected:
    DDeleteMessage(uint32_t type, DomainType domain) : DDeleteMessageBase(type, domain) {}
    ~DDeleteMessage() override = default;

private:
    uint32_t m_startCp = 0;
    uint32_t m_endCp = 0;
};

/// Deletes the header text of a run of sections (type 6, domain 2).
class DDeleteHeaderMessage : public DDeleteMessage {
public:
    DDeleteHeaderMessage() : DDeleteMessage(WordMessage::kDeleteHeader, kDomainHeaders) {}

    uint32_t GetFirstSection() const { return m_firstSection; }
    uint32_t GetSectionCount() const { return m_sectionCount; }
    void SetFirstSection(uint32_t index) { m_firstSection = index; }
    void SetSectionCount(uint32_t count) { m_sectionCount = count; }

protected:
    ~DDeleteHeaderMessage() override = default;

private:
    uint32_t m_firstSection = 0;
    uint32_t m_sectionCount = 1;
};

/// Deletes the text of text boxes by identifier (type 5; domain 5 for shapes in the main text,
/// 6 for shapes in headers).
class DDeleteTxbxMessage : public DDeleteMessageBase {
public:
    explicit DDeleteTxbxMessage(DomainType domain = kDomainTextBoxes)
        : DDeleteMessageBase(WordMessage::kDeleteTxbx, domain) {}

    DList<uint32_t>& GetTextBoxIds() { return m_ids; }

protected:
    ~DDeleteTxbxMessage() override { m_ids.Clear(); }

private:
    DList<uint32_t> m_ids;
};

/// The base of the stream buffers' notices: bytes of `stream` at and after `position` (the
/// buffer's origin) changed by `delta`; `structure` is the FIB pair the buffer covers.
class DStreamNotifyMessage : public DMessage {
public:
    uint32_t GetPosition() const { return m_position; }
    int32_t GetDelta() const { return m_delta; }
    IZuvShiftStream* GetStream() const { return m_stream; }
    uint32_t GetStructure() const { return m_structure; }
    void Set(uint32_t position, int32_t delta, IZuvShiftStream* stream, uint32_t structure) {
        m_position = position;
        m_delta = delta;
        m_stream = stream;
        m_structure = structure;
    }

protected:
    explicit DStreamNotifyMessage(uint32_t type) : DMessage(type) {}
    ~DStreamNotifyMessage() override = default;

private:
    uint32_t m_position = 0;
    int32_t m_delta = 0;
    IZuvShiftStream* m_stream = nullptr;
    uint32_t m_structure = 0;
};

/// Bytes after the position moved by delta (type 7).
class DShiftNotifyMessage : public DStreamNotifyMessage {
public:
    DShiftNotifyMessage() : DStreamNotifyMessage(WordMessage::kShift) {}

protected:
    ~DShiftNotifyMessage() override = default;
};

/// A structure's size changed by delta (type 8); sent before the bytes behind it move.
class DSizeNotifyMessage : public DStreamNotifyMessage {
public:
    DSizeNotifyMessage() : DStreamNotifyMessage(WordMessage::kSize) {}

protected:
    ~DSizeNotifyMessage() override = default;
};

/// A message that carries nothing beyond its type.
template <uint32_t Type> class DPlainWordMessage : public DMessage {
public:
    DPlainWordMessage() : DMessage(Type) {}

protected:
    ~DPlainWordMessage() override = default;
};

using DFlushNotifyMessage = DPlainWordMessage<WordMessage::kFlush>;
using DStartChangeNotifyMessage = DPlainWordMessage<WordMessage::kStartChange>;
using DEndChangeNotifyMessage = DPlainWordMessage<WordMessage::kEndChange>;
using DShowSelectionMessage = DPlainWordMessage<WordMessage::kShowSelection>;

/// The selection of a domain changed (type 13): its ranges, and who set it (the model 0, the
/// pointer 1, caret movement 2). The views redraw the old and the new ranges.
class DSelectionChangeMessage : public DMessage {
public:
    struct Range {
        uint32_t start;
        uint32_t end;
    };

    DSelectionChangeMessage() : DMessage(WordMessage::kSelectionChange) {}

    DomainType GetDomain() const { return m_domain; }
    void SetDomain(DomainType domain) { m_domain = domain; }
    uint32_t GetSource() const { return m_source; }
    void SetSource(uint32_t source) { m_source = source; }
    unsigned GetNumRanges() const { return m_ranges.GetCount(); }
    const Range* GetRanges() const { return m_ranges.GetData(); }
    OSTX_NODISCARD ResultCode AddRange(uint32_t start, uint32_t end) {
        return m_ranges.AddItem(Range{start, end});
    }

protected:
    ~DSelectionChangeMessage() override { m_ranges.Reset(); }

private:
    DomainType m_domain = kDomainMain;
    uint32_t m_source = 0;
    DVector<Range> m_ranges{1, 0};
};

/// The caret of a domain moved (type 16). `shown` is 0 when sent before a caret leaves, 1 once
/// the selection has become a caret.
class DCursorChangeMessage : public DMessage {
public:
    DCursorChangeMessage() : DMessage(WordMessage::kCursorChange) {}

    DomainType GetDomain() const { return m_domain; }
    uint32_t GetCp() const { return m_cp; }
    bool GetShown() const { return m_shown; }
    uint32_t GetSource() const { return m_source; }
    void Set(DomainType domain, uint32_t cp, bool shown, uint32_t source) {
        m_domain = domain;
        m_cp = cp;
        m_shown = shown;
        m_source = source;
    }

protected:
    ~DCursorChangeMessage() override = default;

private:
    DomainType m_domain = kDomainMain;
    uint32_t m_cp = 0;
    bool m_shown = false;
    uint32_t m_source = 0;
};
