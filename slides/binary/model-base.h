// The model base both presentation models derive from: find and replace with its search
// state, the outline and notes flatteners, the predictive-text and replace-all modes, and
// the word-character test. Everything else of the model interface is left to the models.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "slides/binary/find-records.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/selection.h"

namespace Brommel_Ostrane_Stagewell {

/// Reference-counted parameters handed along with an open or a find.
class IOpenFileParams {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    virtual ~IOpenFileParams() = default;
};

/// The current match of a search.
class DPresFindResult : public IOpenFileParams {
public:
    DPresFindResult() { Reset(); }
    int32_t AddRef() override { return ++m_refCount; }
    int32_t Release() override;

    /// Kind none, every field cleared but the reference count.
    void Reset();
    void SetFound(bool found) { m_found = found; }
    bool IsFound() const { return m_found; }

    /// sgw_find_kind: where the match lies.
    int32_t kind = kSgwFindNone;
    uint32_t slide = 0;
    /// kPptNoteBlock for the note.
    uint32_t block = 0;
    uint16_t offset = 0;
    /// The search text's length in characters.
    uint16_t length = 0;
    uint32_t extra[3] = {0, 0, 0};
    bool extraFlag = false;

private:
    ~DPresFindResult() override = default;
    int32_t m_refCount = 1;
    bool m_found = false;
};

/// Where a search stands.
enum FindState : int32_t {
    kFindFirstPass = 0,
    /// The rest of the document after the first range.
    kFindRestOfDocument = 1,
    /// From the start of the document back to the origin.
    kFindSecondPass = 2,
    kFindDone = 3,
};

/// The slide argument of InitializeFindReplace that starts at the selection.
constexpr int32_t kPptFindFromSelection = 0x7FFFFFFF;

class DSGWModelBase : public IModel {
public:
    DSGWModelBase();

    DPowerPointFlattener* GetOutlineViewFlattener() override { return m_outlineFlattener; }
    DPowerPointFlattener* GetNotesViewFlattener() override { return m_notesFlattener; }
    OSTX_NODISCARD ResultCode SetPredictiveTextMode(bool on) override;
    OSTX_NODISCARD ResultCode SetReplaceAllMode(bool on) override;
    /// Loads the slide and asks it.
    OSTX_NODISCARD ResultCode SlideHasNote(uint16_t index, bool* has) override;
    /// kErrBadArgument for a null count or before the flatteners exist.
    OSTX_NODISCARD ResultCode GetNoteCharacterCount(uint32_t* count) override;
    OSTX_NODISCARD ResultCode GetOutlineCharacterCount(uint32_t* count) override;
    /// kErrPptFlattenerWrongView for the slide view; other modes write nothing.
    OSTX_NODISCARD ResultCode GetSlideCharacterRange(sgw_view_mode view, int32_t slide,
                                                     uint32_t* start, uint32_t* end) override;
    /// kErrNoMemory when the match record cannot be made.
    OSTX_NODISCARD ResultCode InitializeFindReplace(sgw_view_mode view, int32_t slide,
                                                    uint32_t procedureFlags) override;
    OSTX_NODISCARD ResultCode SetFindReplaceParameters(const VString* find, const VString* replace,
                                                       uint32_t findFlags) override;
    OSTX_NODISCARD ResultCode FindNext(sgw_find_status* status, sgw_find_result* result) override;
    OSTX_NODISCARD ResultCode DoReplace(sgw_find_status* status, sgw_find_result* result,
                                        bool* replaced) override;
    OSTX_NODISCARD ResultCode DoReplaceAll(sgw_find_status* status, uint32_t* count) override;
    OSTX_NODISCARD ResultCode EndFindReplace() override;
    DPresFindResult* GetFindResult() override { return m_findResult; }
    VString* GetSearchString() override { return &m_findParams.find; }

    bool GetPredictiveTextMode() const { return m_predictiveText; }
    bool GetReplaceAllMode() const { return m_replaceAll; }

    /// Word characters and joiners (characters that join words but bound a whole-word match).
    static bool IsValidWordCharacter(uint16_t ch, bool* joiner);

protected:
    ~DSGWModelBase() override;

    /// Takes over one reference to each flattener (either may be null), releasing any held.
    void SetFlatteners(DPowerPointFlattener* outline, DPowerPointFlattener* notes);

    /// Finds `find` in `text[0..textLength)`, a match counting only when it begins before
    /// `limit` (it may run on past it); with whole words a candidate that is not one is passed
    /// over and the search goes on after it. On a match sets the result's found flag and its
    /// offset in `text`.
    void DoFindInBuffer(const uint16_t* text, uint32_t textLength, uint32_t limit,
                        const uint16_t* find, uint32_t findLength, DPresFindResult* match) const;

private:
    OSTX_NODISCARD ResultCode InitializeFindReplaceParams();
    OSTX_NODISCARD ResultCode FindTextInSearchRange(const VString& find, DPresFindResult* match);
    OSTX_NODISCARD ResultCode SearchSlide(ISlide* slide, PptOffset* working, const uint16_t* find,
                                          uint32_t findLength, DPresFindResult* match,
                                          bool* endReached);
    OSTX_NODISCARD ResultCode SearchText(const uint16_t* text, uint32_t length, uint32_t limit,
                                         const PptOffset& working, const uint16_t* find,
                                         uint32_t findLength, DPresFindResult* match) const;
    OSTX_NODISCARD ResultCode UpdateFindReplaceParamsAfterSearch(int32_t entryState, bool* repeat);
    OSTX_NODISCARD ResultCode MoveToNextPosition(PptOffset* position, bool* wrapped);
    bool ReachedEndofSearchRange(const PptOffset& position, uint16_t slideCount) const;
    /// Whether a block of this type is searched in this search.
    bool IsSearchedBlockType(uint32_t type) const;
    OSTX_NODISCARD ResultCode FillResult(sgw_find_result* result);

protected:
    SgwFindReplaceParams m_findParams;
    uint32_t m_procedureFlags = 0;
    int32_t m_startSlide = 0;
    sgw_view_mode m_findView = kSgwViewSlide;
    PptOffset m_findOrigin = {0, 0, 0};
    PptOffset m_findPosition = {0, 0, 0};
    PptOffset m_findEnd = {0, 0, 0};
    int32_t m_findState = kFindFirstPass;
    DPresFindResult* m_findResult = nullptr;
    DPowerPointFlattener* m_outlineFlattener = nullptr;
    DPowerPointFlattener* m_notesFlattener = nullptr;
    bool m_predictiveText = false;
    bool m_replaceAll = false;
};

} // namespace Brommel_Ostrane_Stagewell
