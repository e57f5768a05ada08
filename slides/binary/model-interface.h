// The interface through which the engine, the flatteners and the find machinery reach a
// presentation model (binary or package). Both models implement every operation in this
// order; the model base (model-base.h) implements the shared ones. Results are result codes,
// 0 for success, unless said otherwise.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "slides/binary/find-records.h"
#include "slides/binary/selection.h"

class VFile;
class VString;
class IZuvStream;
struct doc_props_t;
template <typename T> class DList;

namespace Brommel_Ostrane_Stagewell {

class ISlide;
class IPlatformExtender;
class DPowerPointFlattener;
class DPresViewState;
class DPresFindResult;
struct CharacterBlock;
struct SlideOutlineData;

/// Sentinels of the presentation engine: an offset, index, count or id not set, and a
/// position or size unknown.
constexpr uint32_t kPptNotSet = 0x7FFE7FFE;
constexpr uint32_t kPptUnknown = 0x7FFF7FFF;

/// Operations a model leaves to the other model or to a later stage of its own.
constexpr ResultCode kErrPptNotSupported = 0x07372CF8;
/// A slide index at or past the slide count.
constexpr ResultCode kErrPptBadSlideIndex = 0x07372C07;
/// Out of memory inside a presentation model.
constexpr ResultCode kErrPptNoMemory = 0x07372CFE;

/// The identity of an open presentation that the engine keeps while it is suspended.
struct FileSignature {
    uint32_t uniqueId;
    uint32_t checksum;
};

/// What an unsuspend does with edits a suspend left behind.
enum DataRecoveryPrefType : int32_t {
    kPptRecoveryReport = 0,
    kPptRecoveryRecover = 1,
    kPptRecoveryAbandon = 2,
    kPptRecoveryAsk = 3,
};

/// The engine's search object handed to ReplaceAll: finds and selects the next match.
class IFindEngine {
public:
    OSTX_NODISCARD virtual ResultCode FindNextMatch(VString* find, bool* noneLeft, bool flag) = 0;

protected:
    virtual ~IFindEngine() = default;
};

class ISelectionProvider {
public:
    /// Sets the selection and tells the views.
    OSTX_NODISCARD virtual ResultCode SetSelection(const PptSelection* selection) = 0;
    OSTX_NODISCARD virtual ResultCode GetSelection(PptSelection* selection) = 0;

protected:
    virtual ~ISelectionProvider() = default;
};

class IDataProvider : public ISelectionProvider {
public:
    /// Both answer the new count; the last Release deletes the model.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideCount(uint16_t* count, bool displayable) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideID(uint16_t index, uint32_t* id,
                                                 bool displayable) = 0;
    /// A slide with one reference for the caller; none (null) when it cannot be read.
    OSTX_NODISCARD virtual ResultCode GetSlide(uint32_t id, ISlide** slide) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideTitle(uint32_t id, VString* title) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideTiming(uint32_t id, uint32_t* milliseconds) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideshowRange(uint16_t* first, uint16_t* last) = 0;
    virtual bool IsAutoRunEnabled() = 0;
    /// The font's zero-terminated UTF-16 name, cut to `nameBytes`.
    OSTX_NODISCARD virtual ResultCode GetFontInfo(uint16_t font, uint16_t* characterSet,
                                                  uint16_t* pitch, uint16_t* family, uint16_t* name,
                                                  uint16_t nameBytes) = 0;
    OSTX_NODISCARD virtual ResultCode GetPictureInfo(uint32_t picture, uint16_t* kind,
                                                     IZuvStream** data) = 0;
    OSTX_NODISCARD virtual ResultCode GetVisibleWordBounds(uint16_t slide, uint16_t block,
                                                           uint32_t offset, bool trailingSpaces,
                                                           uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode FlattenPlaceholderText(DList<CharacterBlock*>* blocks) = 0;
    OSTX_NODISCARD virtual ResultCode FlattenNoteText(DList<CharacterBlock*>* blocks) = 0;
    /// Whether slide `index` (show order) has a note to show (a slide whose note cannot be read
    /// gives the slide's own answer code).
    OSTX_NODISCARD virtual ResultCode SlideHasNote(uint16_t index, bool* has) = 0;
    /// No reference added; null before an open.
    virtual DPowerPointFlattener* GetOutlineViewFlattener() = 0;
    virtual DPowerPointFlattener* GetNotesViewFlattener() = 0;
    OSTX_NODISCARD virtual ResultCode OpenFile(VFile* file, IPlatformExtender* platform,
                                               VString* password, VString* params) = 0;
    OSTX_NODISCARD virtual ResultCode CloseFile() = 0;
    OSTX_NODISCARD virtual ResultCode SuspendFile(DPresViewState* viewState) = 0;
    /// Ends the run of changes in progress and writes the change log, the saved state and the
    /// working streams' buffers out, the document staying open: a process that dies afterwards
    /// leaves every edit so far for recovery.
    OSTX_NODISCARD virtual ResultCode KeepEdits() = 0;
    OSTX_NODISCARD virtual ResultCode
    UnsuspendFile(VFile* file, VString* password, IPlatformExtender* platform,
                  DataRecoveryPrefType preference, const FileSignature* signature,
                  DPresViewState* viewState, bool* declined, bool* editsLost, bool* recovered,
                  bool* viewRestored) = 0;
    OSTX_NODISCARD virtual ResultCode CloseSuspendedFile(IPlatformExtender* platform,
                                                         const FileSignature& signature,
                                                         bool keepInLeakFile) = 0;
    OSTX_NODISCARD virtual ResultCode GetFileSignature(FileSignature* signature) = 0;
    OSTX_NODISCARD virtual ResultCode Repoint(const VFile* file) = 0;
    OSTX_NODISCARD virtual ResultCode SaveFile() = 0;
    OSTX_NODISCARD virtual ResultCode SaveFileAs(VFile* target, bool deleteOld) = 0;
    OSTX_NODISCARD virtual ResultCode CopyFileAs(VFile* target) = 0;
    OSTX_NODISCARD virtual ResultCode CreateSingleSlideFile(uint16_t slide,
                                                            const uint16_t* path) = 0;
    OSTX_NODISCARD virtual ResultCode GetFileEdited(bool* edited) = 0;
    OSTX_NODISCARD virtual ResultCode GetOptionalDataActions(uint32_t action, uint32_t* answer) = 0;
    /// Types (kind 0) or deletes forward (1) or backward (2) at the selection.
    OSTX_NODISCARD virtual ResultCode SetText(const uint16_t* text, uint32_t length,
                                              uint32_t kind) = 0;
    OSTX_NODISCARD virtual ResultCode InsertSlide() = 0;
    OSTX_NODISCARD virtual ResultCode InsertSlideAtIndex(int32_t index) = 0;
    OSTX_NODISCARD virtual ResultCode DuplicateSlide() = 0;
    OSTX_NODISCARD virtual ResultCode DeleteSlide() = 0;
    OSTX_NODISCARD virtual ResultCode SetSlideOrder(const uint32_t* order) = 0;
    OSTX_NODISCARD virtual ResultCode Promote() = 0;
    OSTX_NODISCARD virtual ResultCode Demote() = 0;
    OSTX_NODISCARD virtual ResultCode Cut(VFile* clipboard) = 0;
    OSTX_NODISCARD virtual ResultCode Copy(VFile* clipboard) = 0;
    OSTX_NODISCARD virtual ResultCode Paste(VFile* clipboard) = 0;
    /// Replaces the selection with `text`.
    OSTX_NODISCARD virtual ResultCode Replace(VString* text) = 0;
    OSTX_NODISCARD virtual ResultCode ReplaceAll(IFindEngine* engine, VString* find,
                                                 VString* replace, uint16_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode Undo() = 0;
    OSTX_NODISCARD virtual ResultCode Redo() = 0;
    OSTX_NODISCARD virtual ResultCode CheckCanEditInSelection(bool* editable,
                                                              bool showMessages) = 0;
    OSTX_NODISCARD virtual ResultCode SetPredictiveTextMode(bool on) = 0;
    OSTX_NODISCARD virtual ResultCode SetReplaceAllMode(bool on) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideOutline(int32_t slide, SlideOutlineData** outline,
                                                      int32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode ReleaseSlideOutline(SlideOutlineData** outline) = 0;
    OSTX_NODISCARD virtual ResultCode GetDocProperties(doc_props_t* props) = 0;
    OSTX_NODISCARD virtual ResultCode ReleaseMemory() = 0;
    OSTX_NODISCARD virtual ResultCode GetNoteCharacterCount(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetOutlineCharacterCount(uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideCharacterRange(sgw_view_mode view, int32_t slide,
                                                             uint32_t* start, uint32_t* end) = 0;
    OSTX_NODISCARD virtual ResultCode InitializeFindReplace(sgw_view_mode view, int32_t slide,
                                                            uint32_t procedureFlags) = 0;
    OSTX_NODISCARD virtual ResultCode
    SetFindReplaceParameters(const VString* find, const VString* replace, uint32_t findFlags) = 0;
    OSTX_NODISCARD virtual ResultCode FindNext(sgw_find_status* status,
                                               sgw_find_result* result) = 0;
    OSTX_NODISCARD virtual ResultCode DoReplace(sgw_find_status* status, sgw_find_result* result,
                                                bool* replaced) = 0;
    OSTX_NODISCARD virtual ResultCode DoReplaceAll(sgw_find_status* status, uint32_t* count) = 0;
    OSTX_NODISCARD virtual ResultCode EndFindReplace() = 0;
    /// No reference added; null before the first InitializeFindReplace and after the end.
    virtual DPresFindResult* GetFindResult() = 0;
    virtual VString* GetSearchString() = 0;

protected:
    ~IDataProvider() override = default;
};

class IModel : public IDataProvider {
protected:
    ~IModel() override = default;
};

} // namespace Brommel_Ostrane_Stagewell
