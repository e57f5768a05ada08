// The presentation engine's command layer between the engine object and the two presentation
// models: it recognises a file and makes its model, opens, creates, saves, suspends and closes
// documents, keeps the three views (slide, outline, notes), runs the editing, selection, slide
// and find commands, and applies one error policy: a view failure is answered by redrawing the
// views; any other failure that reaches the policy tears views and model down, so the
// document counts as closed.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "slides/binary/find-records.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/selection.h"
#include "slides/engine/engine-view.h"
#include "slides/engine/find-result-list.h"

class VFile;
class VString;
struct doc_props_t;

namespace Brommel_Ostrane_Stagewell {

class IPlatformExtender;
class DCanvasManager;
class DPowerPointSlideRenderingCache;
class DPresViewState;
struct SlideOutlineData;

/// No model, no view for the mode, a null required pointer, a slide index out of range, an
/// empty target rectangle, or Init without a platform binding.
constexpr ResultCode kErrPptActionNoDocument = 0x07372B01;
/// Save: the model could open the file only for reading.
constexpr ResultCode kErrPptActionReadOnly = 0x07372B03;
/// Create: the template could not be written completely, or the disk is full.
constexpr ResultCode kErrPptActionDiskFull = 0x07372B04;
/// No valid selection; the error policy hands it back without closing the document.
constexpr ResultCode kErrPptActionNoSelection = 0x07372B05;
/// The views' group: failures the policy answers by redrawing.
constexpr ResultCode kErrPptViewGroupFirst = 0x07372A00;
constexpr ResultCode kErrPptViewGroupLast = 0x07372AFF;
/// The master-background cache could not be made.
constexpr ResultCode kErrPptViewNoMemory = 0x07372A01;
/// A view mode above 2.
constexpr ResultCode kErrPptViewBadMode = 0x07372A06;
/// Not a presentation either model reads.
constexpr ResultCode kErrPptFormatNotRecognized = 0x07372C01;
/// An encrypted package, which neither model reads.
constexpr ResultCode kErrPptEncryptedPackage = 0x07372C15;
/// The model's "no such text" refusal of an edit, handed back as it is.
constexpr ResultCode kErrPptEditRefused = 0x07372C1B;
/// Save: the model's copy filled the disk; and its other save refusal kept as it is.
constexpr ResultCode kErrPptSaveDiskFull = 0x07372C16;
constexpr ResultCode kErrPptSaveKept = 0x07372C30;
/// Unsuspend: nothing interrupted to recover; the working files are gone.
constexpr ResultCode kErrPptNothingToRecover = 0x07372C37;
constexpr ResultCode kErrPptNoWorkingFiles = 0x07372C38;

/// The presentation engine's file formats.
enum FileFormatType : int32_t {
    kPptFormatBinary = 0,
    kPptFormatOpenXml = 1,
    kPptFormatEncryptedPackage = 2,
    kPptFormatUnknown = 3,
    /// The file starts as a ZIP package but its directory cannot be read (cut short, damaged).
    kPptFormatDamagedPackage = 4,
};

/// The view modes a view can have; kPptNoActiveView when no press has been handled.
constexpr uint32_t kPptViewModeCount = 3;
constexpr uint32_t kPptNoActiveView = 3;

/// The bits of the model's optional-action answer per edit kind of IsEditTypePossible.
uint32_t PptEditTypeActionBit(uint32_t type);

/// Moves rectangles that a region command allocated into the caller's array: `*count` holds its
/// capacity on entry and the number written on return. Too small an array gets nothing,
/// kErrBadArgument and, in `*count`, the number needed; a null count is kErrBadArgument. The
/// allocated rectangles are freed in every case.
OSTX_NODISCARD ResultCode PptCopyRectsOut(DRect* rects, uint32_t rectCount, DRect* out,
                                          uint32_t* count);

/// What the screen passes with an open; not read.
class IOpenFileParams;

/// Makes the view of a mode; the action manager calls it for each view it activates.
using PptEngineViewFactory = DEngineView* (*)(sgw_view_mode mode, void* context);
/// Makes a model for a recognised format; null when it cannot be made or the format is not
/// served.
using PptModelFactory = IDataProvider* (*)(FileFormatType format, void* context);

class DActionManager {
public:
    DActionManager();
    /// Deletes the views and releases the model, the cache and the binding.
    ~DActionManager();
    DActionManager(const DActionManager&) = delete;
    DActionManager& operator=(const DActionManager&) = delete;

    // Set-up and tear-down.
    /// kErrPptActionNoDocument for null; kErrPptViewNoMemory when the cache cannot be made.
    OSTX_NODISCARD ResultCode Init(IPlatformExtender* platform);
    /// Deletes the views, empties the cache and releases the model.
    void DestroyMemberClasses();
    /// Replace how views and models are made (tests; the engine keeps the defaults).
    void SetEngineViewFactory(PptEngineViewFactory factory, void* context);
    void SetModelFactory(PptModelFactory factory, void* context);

    // Recognition and model creation.
    /// Always 0 with a file; the format says what was found (kPptFormatUnknown for nothing).
    /// The file is opened once for the look and is closed on return.
    OSTX_NODISCARD static ResultCode RecognizeFile(VFile* file, FileFormatType* format);
    /// A compound file (open for reading; closed on return): a binary presentation, an
    /// encrypted package, or unknown. The compound-file reader's failure otherwise.
    OSTX_NODISCARD static ResultCode RecognizeCompoundFile(VFile* file, FileFormatType* format);
    /// Keeps an existing model whatever the format.
    OSTX_NODISCARD ResultCode InitModel(FileFormatType format);

    // Documents.
    OSTX_NODISCARD ResultCode OpenFile(VFile* file, IOpenFileParams* params, sgw_view_mode mode,
                                       FileSignature* signature, FileFormatType format,
                                       VString* password);
    /// Creates `file` holding the new-presentation template; removed again on failure.
    OSTX_NODISCARD ResultCode CreateFile(VFile* file, FileFormatType format);
    OSTX_NODISCARD ResultCode CreateNewFileRawData(VFile* file, FileFormatType format);
    OSTX_NODISCARD ResultCode CloseFile();
    OSTX_NODISCARD ResultCode IsFileOpen(bool* open);
    OSTX_NODISCARD ResultCode IsFileChanged(bool* changed);
    OSTX_NODISCARD ResultCode SaveFile(FileSignature* signature);
    OSTX_NODISCARD ResultCode SaveFileAs(VFile* file, FileSignature* signature, bool removeOld);
    OSTX_NODISCARD ResultCode CopyFileAs(VFile* file, FileFormatType format);
    OSTX_NODISCARD ResultCode CreateSingleSlideFile(uint16_t slide, const uint16_t* path);
    OSTX_NODISCARD ResultCode SuspendFile();
    /// The model's KeepEdits; nothing without a document.
    OSTX_NODISCARD ResultCode KeepEdits();
    OSTX_NODISCARD ResultCode UnsuspendFile(VFile* file, VString* password,
                                            FileSignature* signature, bool* refused, bool ignored,
                                            DataRecoveryPrefType preference, bool* editsLost,
                                            bool* editsRestored);
    OSTX_NODISCARD ResultCode CloseSuspendedFile(const FileSignature& signature, VFile* file,
                                                 bool keep);
    OSTX_NODISCARD ResultCode GetDocProperties(doc_props_t* props);
    OSTX_NODISCARD ResultCode ReleaseMemory();

    // Slides, for the engine object.
    OSTX_NODISCARD ResultCode GetDisplayableSlideCount(uint16_t* count);
    OSTX_NODISCARD ResultCode GetSlideTitle(uint16_t slide, VString* title);
    OSTX_NODISCARD ResultCode GetSlideDimension(uint16_t slide, uint32_t* width, uint32_t* height);
    OSTX_NODISCARD ResultCode HasNote(uint32_t slide, bool* has);
    /// Up to `length` characters of the note from `start`; a carriage return follows the last
    /// character and a zero the return, each only where the buffer has room.
    OSTX_NODISCARD ResultCode GetSlideNoteInParts(uint32_t slide, uint32_t start, uint16_t* buffer,
                                                  uint32_t length, uint32_t* count);
    OSTX_NODISCARD ResultCode GetSlideOutline(int32_t slide, SlideOutlineData** outline,
                                              int32_t* count);
    OSTX_NODISCARD ResultCode ReleaseSlideOutline(SlideOutlineData** outline);

    // Views.
    OSTX_NODISCARD ResultCode ActivateView(uint32_t mode, DCanvasManager* canvas,
                                           const DRect& location);
    OSTX_NODISCARD ResultCode DeactivateView(uint32_t mode);
    OSTX_NODISCARD ResultCode RedrawView(uint32_t mode);
    OSTX_NODISCARD ResultCode GoToSlide(uint32_t mode, uint16_t slide);
    OSTX_NODISCARD ResultCode GoToSlideWithoutDrawing(uint32_t mode, uint16_t slide);
    OSTX_NODISCARD ResultCode SetScreenLocation(uint32_t mode, const DRect& location);
    OSTX_NODISCARD ResultCode RefreshArea(uint32_t mode, const DRect& area);
    OSTX_NODISCARD ResultCode PixelScroll(uint32_t mode, uint32_t direction, int32_t pixels,
                                          uint32_t limit, int32_t* scrolled);

    // Error policy.
    OSTX_NODISCARD ResultCode HandleError(ResultCode code);
    OSTX_NODISCARD ResultCode AttemptViewErrorRecovery(ResultCode code);

    // Selection and text queries (mode 1 outline, 2 notes).
    OSTX_NODISCARD ResultCode SetSelection(uint32_t mode, uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode GetSelection(sgw_view_mode* mode, int32_t* slide, uint32_t* start,
                                           uint32_t* end);
    OSTX_NODISCARD ResultCode GetSelectableRange(uint32_t mode, uint32_t offset, uint32_t* start,
                                                 uint32_t* end);
    OSTX_NODISCARD ResultCode GetPlainText(uint32_t mode, uint32_t offset, uint16_t* buffer,
                                           uint32_t length, uint32_t* copied);
    OSTX_NODISCARD ResultCode GetViewCharacterCount(uint32_t mode, uint32_t* count);
    OSTX_NODISCARD ResultCode GetSlideCharacterRange(uint32_t mode, int32_t slide, uint32_t* start,
                                                     uint32_t* end);
    OSTX_NODISCARD ResultCode GetViewCharacterRange(uint32_t mode, uint32_t* first, uint32_t* last);
    /// The rectangle functions give arrays allocated with malloc that the caller frees.
    OSTX_NODISCARD ResultCode GetCharOffsetRegion(uint32_t mode, uint32_t start, uint32_t end,
                                                  DRect** rects, uint32_t* count);
    OSTX_NODISCARD ResultCode ScrollToCharacterRange(uint32_t start, uint32_t end, uint32_t mode,
                                                     DRect** rects, uint32_t* count);
    OSTX_NODISCARD ResultCode ScrollToSelection(uint32_t mode, DRect** rects, uint32_t* count);
    OSTX_NODISCARD ResultCode GetSelectionRegion(DRect** rects, uint32_t* count);
    OSTX_NODISCARD ResultCode GetCursor(IActiveCursor** cursor, sgw_view_mode* mode);
    OSTX_NODISCARD ResultCode GetFoundRegion(DRect** rects, uint32_t* count);

    // Pointer input and caret.
    OSTX_NODISCARD ResultCode MouseDown(uint32_t mode, uint32_t kind, uint32_t taps, uint32_t extra,
                                        const DPoint& point, bool* handled);
    OSTX_NODISCARD ResultCode MouseMove(uint32_t mode, uint32_t kind, uint32_t taps, uint32_t extra,
                                        const DPoint& point, bool* handled);
    OSTX_NODISCARD ResultCode MouseUp(uint32_t mode, uint32_t kind, uint32_t taps, uint32_t extra,
                                      const DPoint& point, bool* handled);
    /// Delivers the release of a press still pending; 0 when none is.
    OSTX_NODISCARD ResultCode EnsureProperMouseEventSequence();
    OSTX_NODISCARD ResultCode MoveInsertionPoint(uint32_t direction, uint32_t flags);

    // Text entry: nothing, and 0, unless the edit mode allows editing.
    OSTX_NODISCARD ResultCode EnterText(VString* text, bool* accepted);
    OSTX_NODISCARD ResultCode EnterReturn();
    OSTX_NODISCARD ResultCode EnterSoftReturn();
    OSTX_NODISCARD ResultCode EnterBackspace();
    OSTX_NODISCARD ResultCode EnterForwardDelete();
    OSTX_NODISCARD ResultCode EnterTab(bool shifted);

    // Outline, clipboard, undo.
    OSTX_NODISCARD ResultCode PromoteItem();
    OSTX_NODISCARD ResultCode DemoteItem();
    OSTX_NODISCARD ResultCode Copy(VFile* clipboard);
    OSTX_NODISCARD ResultCode Cut(VFile* clipboard);
    OSTX_NODISCARD ResultCode Paste(VFile* clipboard);
    OSTX_NODISCARD ResultCode Undo();
    OSTX_NODISCARD ResultCode Redo();
    /// Kinds: 0 cut, 1 copy, 2 undo, 3 redo, 4 delete slide, 5 promote, 6 demote.
    OSTX_NODISCARD ResultCode IsEditTypePossible(uint32_t type, bool* possible);

    // Slides.
    OSTX_NODISCARD ResultCode InsertSlideAtIndex(int32_t index);
    OSTX_NODISCARD ResultCode DuplicateSlide();
    OSTX_NODISCARD ResultCode DeleteSlide();
    /// `order` holds one entry per displayable slide and must be a permutation of them.
    OSTX_NODISCARD ResultCode SetSlideOrder(const uint32_t* order);

    // Find and replace.
    OSTX_NODISCARD ResultCode InitializeFindReplace(sgw_view_mode mode, int32_t slide,
                                                    uint32_t flags);
    OSTX_NODISCARD ResultCode SetFindReplaceParameters(const VString* find, const VString* replace,
                                                       uint32_t flags);
    OSTX_NODISCARD ResultCode FindNext(sgw_find_status* status, sgw_find_result* result);
    OSTX_NODISCARD ResultCode Replace(sgw_find_status* status, sgw_find_result* result);
    OSTX_NODISCARD ResultCode ReplaceAll(sgw_find_status* status, uint32_t* count);
    OSTX_NODISCARD ResultCode EndFindReplace();

    // State, for the engine object and tests.
    IDataProvider* GetModel() { return m_model; }
    DEngineView* GetView(uint32_t mode) {
        return mode < kPptViewModeCount ? m_views[mode] : nullptr;
    }
    uint32_t GetActiveView() const { return m_activeView; }
    bool HasPendingViewState() const { return m_pendingViewState != nullptr; }
    FindResultListMgr& GetFindResults() { return m_findResults; }
    DPowerPointSlideRenderingCache* GetRenderingCache() { return m_cache; }

private:
    bool IsEditingAllowed();
    /// Validates the model's selection; kErrPptActionNoSelection when there is none.
    OSTX_NODISCARD ResultCode GetValidSelection(PptSelection* selection);
    /// The outline or notes view by where the selection starts.
    DEngineView* ViewOfSelection(const PptSelection& selection, sgw_view_mode* mode);
    OSTX_NODISCARD ResultCode RunTextEdit(const uint16_t* text, uint32_t length, uint32_t kind,
                                          bool* accepted);
    OSTX_NODISCARD ResultCode BroadcastShowSelection();
    OSTX_NODISCARD ResultCode FinishSave(ResultCode rc, FileSignature* signature, bool saveFile,
                                         bool saveAs);

    IPlatformExtender* m_platform = nullptr;
    DEngineView* m_views[kPptViewModeCount] = {nullptr, nullptr, nullptr};
    IDataProvider* m_model = nullptr;
    uint32_t m_activeView = kPptNoActiveView;
    DPoint m_lastPoint = {0, 0};
    bool m_pointerDown = false;
    DPresViewState* m_pendingViewState = nullptr;
    FindResultListMgr m_findResults;
    DPowerPointSlideRenderingCache* m_cache = nullptr;
    PptEngineViewFactory m_viewFactory = nullptr;
    void* m_viewFactoryContext = nullptr;
    PptModelFactory m_modelFactory = nullptr;
    void* m_modelFactoryContext = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
