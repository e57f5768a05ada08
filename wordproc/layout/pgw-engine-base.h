// DPGWEngineBase: the object behind a pgw_file handle. The interface functions check their
// arguments and call it; it checks that the engine is in a state where the request makes sense
// (VerifyEngineState), turns plain arguments (UTF-16 texts, coordinates, clipboard records)
// into engine objects and calls the action manager. What the machine provides (services, canvas
// managers, the render canvas, the scratch folder) comes from the platform subclass.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/docprops.h"
#include "core/result.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

class DActionManager;
class IPlatformExtender;
class DCanvasManager;
class DPagination;
class DCharFormat;
class DParaFormat;
class IListFormat;
class IListManager;

/// Bits of VerifyEngineState.
enum EngineStateFlags : uint32_t {
    kStateNoDocumentNeeded = 1,
    kStateSkipViewable = 2,
    kStateDuringReplaceAll = 4,
    kStateNoChecks = 7,
};

/// No document is open (the common 0x07370011).
constexpr ResultCode kErrPgwNoDocument = kErrNoWorkbook;
/// The document counts as open but the action manager dropped it after a fatal error (the
/// common 0x07370012).
constexpr ResultCode kErrPgwNotViewable = kErrCannotView;
/// The engine's name for kErrViewNotBuilt (pgw-view.h); nothing returns it now.
constexpr ResultCode kErrPgwLayoutNotBuilt = kErrViewNotBuilt;

/// Destroys every entry's file object and empties the list; the first failure of closing is
/// returned.
OSTX_NODISCARD ResultCode CleanCoreClipboards(DVector<CoreClipboard>* list);
/// Adds one entry per record: a file object named by the record's UTF-16 path, the file created
/// empty when missing. Stops at the first failure; entries added before it stay for the
/// caller's CleanCoreClipboards.
OSTX_NODISCARD ResultCode SetupCoreClipboards(DVector<CoreClipboard>* list, uint32_t count,
                                              const pgw_clipboard* clipboards);
/// Copies a 0-terminated UTF-16 text into an engine string (UTF-16LE).
OSTX_NODISCARD ResultCode Utf16ToVString(const uint16_t* text, VString* out);
/// Hands a name out by the interface's buffer rule: at most capacity - 1 units and a
/// terminator go to `buffer` (when given, capacity at least 1); length + 1 goes to `needed`.
OSTX_NODISCARD ResultCode VstringToBuffer(const VString& text, uint16_t* buffer, int32_t capacity,
                                          int32_t* needed);

class DPGWEngineBase {
public:
    DPGWEngineBase();
    virtual ~DPGWEngineBase();
    DPGWEngineBase(const DPGWEngineBase&) = delete;
    DPGWEngineBase& operator=(const DPGWEngineBase&) = delete;

    // What the platform supplies.
    OSTX_NODISCARD virtual ResultCode InitializeCoreCode(const uint16_t* parameter) = 0;
    OSTX_NODISCARD virtual ResultCode CallSetBaseWorkingDirectory(const uint16_t* path) = 0;
    OSTX_NODISCARD virtual ResultCode CallCleanWorkingDirectory() = 0;
    OSTX_NODISCARD virtual ResultCode CreateCanvasManager(DCanvasManager** out) = 0;
    OSTX_NODISCARD virtual ResultCode SetRenderingCanvas(DCanvasManager* manager) = 0;
    OSTX_NODISCARD virtual ResultCode ReleaseRenderingCanvas(DCanvasManager* manager) = 0;
    virtual void CallDestroyPlatformExtender() = 0;

    /// 0, or the first refusal: kErrPgwNoDocument without a document (unless
    /// kStateNoDocumentNeeded), kErrPgwNotViewable when the action manager has dropped the
    /// document (unless kStateSkipViewable), kErrPgwReplaceAllRunning during a replace-all
    /// (unless kStateDuringReplaceAll).
    OSTX_NODISCARD ResultCode VerifyEngineState(uint32_t flags);

    // Lifetime.
    OSTX_NODISCARD ResultCode RegisterCallback(pgw_callback_type type,
                                               pgw_callback_function function, const void* context);
    OSTX_NODISCARD ResultCode SetConfigurationBool(pgw_configuration_types type, bool value);
    OSTX_NODISCARD ResultCode SetShowTrackChanges(bool show);
    /// Deletes the action manager, destroys the platform extender, drops the render target and
    /// the click info.
    void UnInit();

    // Documents.
    OSTX_NODISCARD virtual ResultCode OpenFile(const uint16_t* path, const uint16_t* password,
                                               pgw_file_signature* signature,
                                               pgw_file_format_type* format);
    OSTX_NODISCARD virtual ResultCode CloseFile();
    OSTX_NODISCARD ResultCode SaveFile(pgw_file_signature* signature);
    OSTX_NODISCARD ResultCode SaveFileAs(const uint16_t* path, bool move, bool overwrite,
                                         pgw_file_format_type format,
                                         pgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode SuspendFile();
    /// Writes the open document's edits out for recovery after a crash (the model's
    /// KeepEdits). kErrPgwReplaceAllRunning during a replace-all and kErrRefusedInState during
    /// a pointer press, nothing written: ask again afterwards.
    OSTX_NODISCARD virtual ResultCode KeepEdits();
    OSTX_NODISCARD ResultCode UnsuspendFile(const uint16_t* path, const uint16_t* password,
                                            pgw_file_signature* signature);
    OSTX_NODISCARD ResultCode RecoverSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                    pgw_file_signature* signature);
    OSTX_NODISCARD ResultCode AbandonSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                    pgw_file_signature* signature);
    OSTX_NODISCARD ResultCode IsFileChanged(bool* changed);

    // Paginations and drawing.
    OSTX_NODISCARD ResultCode CreateWordWrapPagination(const pgw_pagination_settings* settings,
                                                       int32_t chunk, pgw_pagination* id,
                                                       DPagination** out);
    OSTX_NODISCARD ResultCode GetNumUnsuspendedPaginations(uint32_t* count);
    OSTX_NODISCARD ResultCode ReclaimUnsuspendedPagination(uint32_t index, pgw_pagination* id,
                                                           DPagination** out);
    OSTX_NODISCARD ResultCode ReleasePagination(DPagination* pagination);
    OSTX_NODISCARD ResultCode GetPaginationSettings(DPagination* pagination,
                                                    pgw_pagination_settings* settings);
    OSTX_NODISCARD ResultCode PaginateChunk(DPagination* pagination, uint32_t* percent);
    OSTX_NODISCARD ResultCode GetViewHeight(DPagination* pagination, pgw_view_mode view,
                                            int32_t* height);
    OSTX_NODISCARD ResultCode Render(DPagination* pagination, pgw_view_mode view, int32_t x,
                                     int32_t y, void* canvas, int32_t width, int32_t height,
                                     const ost_rect* rect);
    OSTX_NODISCARD ResultCode GetMaxRenderedWidthForVerticalSpan(DPagination* pagination,
                                                                 pgw_view_mode view, int32_t top,
                                                                 int32_t bottom, int32_t* width);

    // Pointer input, caret, selection.
    OSTX_NODISCARD ResultCode MouseDown(DPagination* pagination, pgw_view_mode view,
                                        pgw_mouse_flags flags, int32_t x, int32_t y, bool* changed);
    OSTX_NODISCARD ResultCode MouseMove(DPagination* pagination, int32_t x, int32_t y,
                                        bool* changed);
    OSTX_NODISCARD ResultCode MouseUp(DPagination* pagination, int32_t x, int32_t y, bool* changed);
    OSTX_NODISCARD ResultCode SelectWord(DPagination* pagination, pgw_view_mode view, int32_t x,
                                         int32_t y);
    OSTX_NODISCARD ResultCode MoveInsertionPoint(DPagination* pagination,
                                                 pgw_move_direction_type direction,
                                                 pgw_navigation_flags flags);
    OSTX_NODISCARD ResultCode GetCursorLocation(DPagination* pagination, pgw_view_mode* view,
                                                ost_rect* rect);
    OSTX_NODISCARD ResultCode GetCharOffsetAtPoint(DPagination* pagination, pgw_view_mode view,
                                                   int32_t x, int32_t y, uint32_t* cp);
    OSTX_NODISCARD ResultCode LocateCharacterRange(DPagination* pagination, pgw_view_mode view,
                                                   uint32_t start, uint32_t end, ost_rect* rect,
                                                   uint32_t* count);
    OSTX_NODISCARD ResultCode GetClickInfo(DPagination* pagination, pgw_view_mode view, int32_t x,
                                           int32_t y, pgw_click_info** out);
    OSTX_NODISCARD ResultCode GetCurrentClickRegion(DPagination* pagination, pgw_view_mode view,
                                                    int32_t x, int32_t y, pgw_click_region* region);
    OSTX_NODISCARD ResultCode SetSelection(pgw_view_mode view, uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode GetSelection(pgw_view_mode* view, uint32_t* start, uint32_t* end,
                                           int32_t* textbox);
    OSTX_NODISCARD ResultCode SelectAll();
    OSTX_NODISCARD ResultCode GetViewRange(pgw_view_mode view, uint32_t* start, uint32_t* end);

    // Editing.
    OSTX_NODISCARD ResultCode EnterText(const uint16_t* text);
    OSTX_NODISCARD ResultCode EnterControlCharacter(pgw_control_char kind, bool flag);
    OSTX_NODISCARD ResultCode Undo();
    OSTX_NODISCARD ResultCode Redo();
    OSTX_NODISCARD ResultCode IsEditTypePossible(pgw_conditional_edit_type type, bool* possible);
    OSTX_NODISCARD ResultCode IncreaseIndent();
    OSTX_NODISCARD ResultCode DecreaseIndent();
    OSTX_NODISCARD ResultCode Copy(uint32_t count, const pgw_clipboard* clipboards);
    OSTX_NODISCARD ResultCode Cut(uint32_t count, const pgw_clipboard* clipboards);
    OSTX_NODISCARD ResultCode Paste(const pgw_clipboard* clipboard);
    OSTX_NODISCARD ResultCode GetWordCount(uint32_t* words, uint32_t* characters,
                                           uint32_t* charactersWithSpaces, uint32_t* paragraphs);
    OSTX_NODISCARD ResultCode CommitPredictiveText();
    OSTX_NODISCARD ResultCode GetPredictiveText(pgw_view_mode view, uint32_t start, int32_t count,
                                                uint16_t* buffer, int32_t* length);
    OSTX_NODISCARD ResultCode SetPredictiveText(const uint16_t* text, int32_t length);
    OSTX_NODISCARD ResultCode SetPredictiveTextSelection(pgw_view_mode view, uint32_t start,
                                                         uint32_t end);

    // Find and replace.
    OSTX_NODISCARD ResultCode InitializeFindReplace(uint32_t flags, uint32_t window);
    OSTX_NODISCARD ResultCode SetFindReplaceParameters(const uint16_t* find,
                                                       const uint16_t* replace, uint32_t flags);
    OSTX_NODISCARD ResultCode FindNext(pgw_find_status* status);
    OSTX_NODISCARD ResultCode Replace(pgw_find_status* status);
    OSTX_NODISCARD ResultCode ReplaceAll(pgw_find_status* status, uint32_t* count);
    OSTX_NODISCARD ResultCode EndFindReplace();

    // Fonts and formats.
    OSTX_NODISCARD ResultCode GetNumFonts(uint32_t* count);
    OSTX_NODISCARD ResultCode GetFontName(uint32_t index, uint16_t* buffer, int32_t capacity,
                                          int32_t* needed);
    OSTX_NODISCARD ResultCode GetCharacterFormat(DCharFormat* format);
    OSTX_NODISCARD ResultCode GetParagraphFormat(DParaFormat* format);
    OSTX_NODISCARD ResultCode SetCharacterFormat(DCharFormat* format);
    OSTX_NODISCARD ResultCode SetParagraphFormat(DParaFormat* format);
    // The attribute functions touch only the record; they need no document.
    OSTX_NODISCARD static ResultCode CharSetBooleanValue(DCharFormat* format, int32_t attribute,
                                                         bool value);
    OSTX_NODISCARD static ResultCode CharGetBooleanValue(const DCharFormat* format,
                                                         int32_t attribute, bool* value);
    OSTX_NODISCARD static ResultCode CharSetUintValue(DCharFormat* format, int32_t attribute,
                                                      uint32_t value);
    OSTX_NODISCARD static ResultCode CharGetUintValue(const DCharFormat* format, int32_t attribute,
                                                      uint32_t* value);
    OSTX_NODISCARD static ResultCode CharSetRGBValue(DCharFormat* format, int32_t attribute,
                                                     uint32_t value);
    OSTX_NODISCARD static ResultCode CharGetRGBValue(const DCharFormat* format, int32_t attribute,
                                                     ost_rgb_value* value);
    OSTX_NODISCARD static ResultCode ParaSetUintValue(DParaFormat* format, int32_t attribute,
                                                      uint32_t value);
    OSTX_NODISCARD static ResultCode ParaGetUintValue(const DParaFormat* format, int32_t attribute,
                                                      uint32_t* value);
    OSTX_NODISCARD static ResultCode ParaSetIntValue(DParaFormat* format, int32_t attribute,
                                                     int32_t value);
    OSTX_NODISCARD static ResultCode ParaGetIntValue(const DParaFormat* format, int32_t attribute,
                                                     int32_t* value);
    OSTX_NODISCARD static ResultCode ParaSetLineSpacing(DParaFormat* format, uint32_t value,
                                                        bool atLeast, bool exactly);
    OSTX_NODISCARD static ResultCode ParaGetLineSpacing(const DParaFormat* format, uint32_t* value,
                                                        bool* atLeast, bool* exactly);

    // Lists.
    OSTX_NODISCARD ResultCode GetListManager(IListManager** out);
    OSTX_NODISCARD ResultCode GetListFormat(IListFormat** out, bool* flag1, bool* flag2);
    OSTX_NODISCARD ResultCode SetListFormat(IListFormat* format, IListManager* manager, bool flag);
    OSTX_NODISCARD ResultCode ListManagerGetUniqueListCount(IListManager* manager,
                                                            pgw_list_format_type type,
                                                            uint32_t* count);
    OSTX_NODISCARD ResultCode ListManagerGetUniqueListFormat(IListManager* manager,
                                                             pgw_list_format_type type,
                                                             uint32_t index, IListFormat** out);
    OSTX_NODISCARD ResultCode ListFormatAreEqual(IListFormat* format, IListFormat* other,
                                                 bool* equal);
    OSTX_NODISCARD ResultCode ListFormatGetListFormatType(IListFormat* format,
                                                          pgw_list_format_type* type);
    OSTX_NODISCARD ResultCode ListFormatGetPreviewString(IListFormat* format, uint32_t level,
                                                         uint32_t number, uint16_t* buffer,
                                                         int32_t capacity, int32_t* needed);
    OSTX_NODISCARD ResultCode ListFormatGetCharFormat(IListFormat* format, uint32_t level,
                                                      DCharFormat** out);

    bool IsFileOpenFlag() const { return m_fileOpen; }
    bool IsReplaceAllRunning() const { return m_replaceAllRunning; }
    bool GetRenderSelections() const { return m_renderSelections; }
    DActionManager* GetActionManager() const { return m_actionManager; }
    IPlatformExtender* GetPlatformExtender() const { return m_platformExtender; }
    DAppState* GetAppState() const { return m_appState; }

protected:
    /// The unsuspend family (preference 0 resume, 1 recover, 2 abandon).
    OSTX_NODISCARD virtual ResultCode UnsuspendHelper(const uint16_t* path,
                                                      const uint16_t* password,
                                                      pgw_file_signature* signature,
                                                      pgw_data_recovery_preference preference);
    /// Frees the address text of a kind-6 record (its filler allocates it with malloc) and
    /// zeroes the record.
    void ClearClickInfo();
    /// Reads the open document's properties again.
    void RefreshDocProperties();
    // A new canvas manager takes the render-selections flag; the facade's reference is dropped
    // after the pagination took its own; a render sets the three selection colours.
    OSTX_NODISCARD ResultCode ConfigureCanvasManager(DCanvasManager* manager);
    void ReleaseCanvasManager(DCanvasManager* manager);
    OSTX_NODISCARD ResultCode SetSelectionColors(DCanvasManager* manager);

    DActionManager* m_actionManager = nullptr;
    DAppState* m_appState = nullptr;
    IPlatformExtender* m_platformExtender = nullptr;
    DAppPreferences m_preferences;
    VFile m_file;
    bool m_fileOpen = false;
    bool m_replaceAllRunning = false;
    pgw_click_info m_clickInfo{};
    void* m_renderCanvas = nullptr;
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    doc_props_t m_docProps{};
    ResultCode m_docPropsResult = 0;
    bool m_renderSelections = true;
};
