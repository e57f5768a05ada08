// How the model describes an edit to the views: per domain, a list of changed regions with
// their CPs before and after the edit, broadcast on WordChannel::kDataChange after each edit,
// undo and redo.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/messages.h"
#include "wordproc/store/domain-type.h"
#include "wordproc/store/store-messages.h"

/// Marks an unset CP, index or identifier.
constexpr uint32_t kUnsetCp = 0x7FFE7FFE;
constexpr int32_t kNoTextBox = 0x7FFE7FFE;

/// One changed region of one domain.
struct DataChange {
    // Flags of the callers.
    static constexpr uint32_t kFootnoteRefDeleted = 1;
    static constexpr uint32_t kEndnoteRefDeleted = 2;
    static constexpr uint32_t kListCacheChanged = 4;

    explicit DataChange(DomainType domain) : domain(domain) {}

    void Copy(const DataChange& other) { *this = other; }
    /// Widens this region by `other` (ranges, delta summed, flags ORed, low/high kept where
    /// set; count 0). kErrBadArgument when the two differ in domain or text box; the widening
    /// is done either way.
    OSTX_NODISCARD ResultCode Union(const DataChange& other);

    DomainType domain;
    /// Text-box identifier for the text-box domain; kNoTextBox otherwise.
    int32_t textBox = kNoTextBox;
    uint32_t preStart = kUnsetCp;
    uint32_t preEnd = kUnsetCp;
    uint32_t postStart = kUnsetCp;
    uint32_t postEnd = kUnsetCp;
    /// Characters added minus removed.
    int32_t delta = 0;
    uint32_t flags = 0;
    /// Filled by the list-and-table cache from the records it inserts.
    uint32_t low = kUnsetCp;
    uint32_t high = kUnsetCp;
    /// A character count the model keeps.
    uint32_t count = 0;
};

/// The pre-edit start, then the post-edit start, ascending (-1, 0, 1).
int DDataChangeCompare(const DataChange* a, const DataChange* b);

class DDataChangeMessage : public DMessage {
public:
    // Message flags.
    static constexpr uint32_t kFlagCharFormat = 0x1;
    static constexpr uint32_t kFlagTextBoxRefDeleted = 0x8;
    static constexpr uint32_t kFlagUndoRedo = 0x40;
    /// The kind the model sets before an undo or redo; the first record described replaces it.
    static constexpr uint32_t kKindPending = 255;

    DDataChangeMessage();

    /// Flags and kind 0; every record freed.
    void InitDataChanges();

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetKind() const { return m_kind; }
    void SetKind(uint32_t kind) { m_kind = kind; }

    /// 0 for a domain past the last.
    unsigned GetNumChangesForDomain(DomainType domain) const;
    /// Appends a fresh record. kErrNoMemory, kErrBadArgument for a bad domain or null out.
    OSTX_NODISCARD ResultCode AddDataChangeForDomain(DomainType domain, DataChange** out);
    /// kErrBadArgument for a bad domain, a null out or an index past the list; with `create`
    /// an empty list first gets a fresh record, which is returned.
    OSTX_NODISCARD ResultCode GetDataChangeForDomainAndIndex(DomainType domain, unsigned index,
                                                             bool create, DataChange** out);
    OSTX_NODISCARD ResultCode GetDataChangeForDomainAndIndex(DomainType domain, unsigned index,
                                                             DataChange** out);
    /// The domain's last record, made when the list is empty.
    OSTX_NODISCARD ResultCode GetLastDataChangeForDomain(DomainType domain, DataChange** out);
    /// The domain's last record of that text box. When there is none, the text-box domain's
    /// last record is taken over if its text box is unset; otherwise a record of that text box
    /// is added.
    OSTX_NODISCARD ResultCode GetLastDataChangeForTextboxId(int32_t textBox, DomainType domain,
                                                            DataChange** out);
    /// ORs flags into the domain's last record.
    OSTX_NODISCARD ResultCode AddFlagForDomain(DomainType domain, uint32_t flags);
    /// Adds delta to the last record (of the text box, for the text-box domain).
    OSTX_NODISCARD ResultCode UpdateDelta(DomainType domain, int32_t textBox, int32_t delta);
    /// Sets both ranges of the last record (of the text box) to [start, end].
    OSTX_NODISCARD ResultCode StoreInitialSelection(DomainType domain, int32_t textBox,
                                                    uint32_t start, uint32_t end);
    /// Moves the post-edit end of the last record (of the text box) by delta; in the text-box
    /// domain, moves the other text boxes' records that lie after it and corrects its pre-edit
    /// range by the deltas of those before it.
    OSTX_NODISCARD ResultCode UpdatePostEditRangeByDelta(DomainType domain, int32_t textBox,
                                                         int32_t delta);
    /// Decides whether [start, end] needs a record of its own: not when it lies in the last
    /// record's pre-edit range (or starts where it starts). Else the first record whose
    /// pre-edit range lies inside [start, end] is widened to it and returned, further such
    /// records are dropped, and needNew is set only when there was none.
    OSTX_NODISCARD ResultCode ConditionallyCombineDataChanges(DomainType domain, uint32_t start,
                                                              uint32_t end, bool* needNew,
                                                              DataChange** out);
    /// Orders every list by DDataChangeCompare (stable).
    void SortChangesForBroadcast();

protected:
    ~DDataChangeMessage() override;

private:
    DataChange* FindLast(DomainType domain, int32_t textBox);

    uint32_t m_flags = 0;
    uint32_t m_kind = 0;
    DVector<DataChange*> m_changes[kDomainCount];
};
