// Turns the model's notices into calls on every data object, in the model's slot order.
#pragma once

#include "core/messages.h"
#include "wordproc/store/data-object.h"

/// The binary document model's data-object slots, in the order every notice visits them. The
/// saved state comes last so that every other object sees the change counters before it moves
/// them.
namespace DataSlot {
enum : unsigned {
    kPieceTable,
    kCharPages,
    kParaPages,
    kListCachePages,
    kText,
    kListCache,
    kStyleSheet,
    kFieldsMain,
    kFieldsHeaders,
    kFieldsFootnotes,
    kFieldsComments,
    kFieldsEndnotes,
    kFieldsTextBoxes,
    kFieldsHeaderTextBoxes,
    kFootnoteRefs,
    kCommentRefs,
    kEndnoteRefs,
    kBookmarks,
    kShapes,
    kSections,
    kSpelling,
    kGrammar,
    kAutoSummary,
    kFontTable,
    kHeaders,
    kFootnoteText,
    kEndnoteText,
    kCommentText,
    kListTable,
    kListLevels,
    kListOverrides,
    kDop,
    kListNames,
    kRevisionAuthors,
    kTrackedInsertions,
    kTrackedDeletions,
    kSavedState,
    kCount
};
} // namespace DataSlot
static_assert(DataSlot::kCount == 37);

/// Each Send* calls the matching operation on every non-null object in array order and stops
/// at the first failure, which it returns. The array belongs to the caller.
class DDataMessenger : public IListener {
public:
    DDataMessenger() = default;
    ~DDataMessenger() override = default;

    void Init(DDataObject** objects, unsigned count);

    OSTX_NODISCARD ResultCode SendCheckDataNotification();
    OSTX_NODISCARD ResultCode SendFlushChangeFileNotification();
    OSTX_NODISCARD ResultCode SendResetChangeFileNotification();
    OSTX_NODISCARD ResultCode SendTruncateChangeFileNotification();
    OSTX_NODISCARD ResultCode SendUndoNotification();
    OSTX_NODISCARD ResultCode SendRedoNotification();
    OSTX_NODISCARD ResultCode SendUnLoadNotification(bool deleteFiles);
    OSTX_NODISCARD ResultCode SendShiftNotification(unsigned position, int delta,
                                                    const IZuvShiftStream* stream);
    OSTX_NODISCARD ResultCode SendFlushNotification();
    OSTX_NODISCARD ResultCode SendStartChangeNotification();
    OSTX_NODISCARD ResultCode SendEndChangeNotification();
    void SendVerifyNotification();
    /// Deletes every non-null object and clears its slot.
    void DestroyObjects();

    /// By the message's type, whatever the channel: shift notices move windows, size notices
    /// are ignored, flush/start/end-change notices go to every object;
    /// kErrWordStoreUnknownMessage for any other type, kErrBadArgument for a null message.
    OSTX_NODISCARD ResultCode HandleMessage(unsigned channel, IMessage* message) override;

private:
    template <typename Call> ResultCode SendToAll(Call call);

    DDataObject** m_objects = nullptr;
    unsigned m_count = 0;
};
