// The controller between the engine facade and the two halves of an open document: the model
// (driven only through IModel) and the view. It decides which requests the current state
// allows (application edit mode, a pointer press in progress), which model serves a file,
// brackets multi-step edits so that the view sends one set of update commands, and tears the
// document down after a failure it cannot recover from.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/rect.h"
#include "core/result.h"
#include "core/vstring.h"
#include "wordproc/layout/file-recognition.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

class VFile;
class DAppState;
class DCanvasManager;
class DCharFormat;
class DPagination;
class DPGWView;
class DParaFormat;
class DTextLiason;
class IListFormat;
class IListManager;
class IOpenFileParams;
class IPlatformExtender;
class PGWLocale;
struct doc_props_t;

// Result codes of the action manager and the facade (group 0x0A).
/// A model, view or text liaison could not be allocated; nothing was created. The group's
/// out-of-memory code, shared with recognition.
constexpr ResultCode kErrActionNoMemory = kErrRecognitionNoMemory;
/// No model or view (the document was closed or dropped), a required argument is null, or a
/// callback type above 2: the interface's code for a request that finds no model.
constexpr ResultCode kErrActionNoDocument = kErrPgwNoModel;
/// Unsuspend: the document already open has another signature.
constexpr ResultCode kErrActionOtherSignature = 0x07370A03;
/// Save: the file opens only read-only.
constexpr ResultCode kErrActionReadOnlyFile = 0x07370A04;
/// Unsuspend: the model found the suspended state unusable (its 0x07370320).
constexpr ResultCode kErrActionSuspendedStateBad = 0x07370A05;
/// A clipboard file is still open.
constexpr ResultCode kErrActionClipboardOpen = 0x07370A07;

// Model codes the action manager refuses with or treats apart. A format no model serves is
// refused with the model's "not recognised" code (kErrWordNotRecognized).
/// RTF documents are recognised but not opened.
constexpr ResultCode kErrModelRtfNotSupported = 0x07370341;
/// Not enough disk space while copying to the clipboard.
constexpr ResultCode kErrModelDiskFullCopying = 0x07370335;

/// An optional reference-counted helper that follows the current model (predictive input of
/// the platform keeps one). Its first member always points at the action manager's model.
class DPredictiveTextHelper {
public:
    IModel* model = nullptr;

    DPredictiveTextHelper() = default;
    DPredictiveTextHelper(const DPredictiveTextHelper&) = delete;
    DPredictiveTextHelper& operator=(const DPredictiveTextHelper&) = delete;
    void AddRef() { ++m_refs; }
    /// Destroys the helper when the count reaches 0.
    void Release();

private:
    ~DPredictiveTextHelper() = default;
    unsigned m_refs = 1;
};

class DActionManager {
public:
    /// The model class that serves the open document.
    enum ModelKind : int32_t { kNoModel = 0, kBinaryModel = 1, kXmlModel = 2 };

    DActionManager();
    /// Destroys the model, the view and the text liaison and releases the predictive helper.
    ~DActionManager();
    DActionManager(const DActionManager&) = delete;
    DActionManager& operator=(const DActionManager&) = delete;

    // ---- Life cycle ----
    /// Keeps both (borrowed) and takes the application state from the extender. A null
    /// extender, locale or application state gives kErrActionNoDocument.
    OSTX_NODISCARD ResultCode Init(IPlatformExtender* extender, PGWLocale* locale);
    /// Keeps the callback (types above 2: kErrActionNoDocument) and hands it to the view.
    OSTX_NODISCARD ResultCode RegisterCallback(pgw_callback_type type,
                                               pgw_callback_function function, const void* context);
    /// Creates the model that serves `format` unless a model exists (then 0, nothing changes):
    /// the package model for Open XML (1, 12), the binary model for binary and plain text.
    /// Other formats are refused with kErrWordNotRecognized; RTF with kErrModelRtfNotSupported.
    OSTX_NODISCARD ResultCode InitModel(pgw_file_format_type format);
    /// Takes ownership of a model made elsewhere, as InitModel would have made it (a test
    /// double, or a model whose format InitModel does not create yet). kErrActionNoDocument for
    /// a null model; kErrAlreadyPresent, and nothing changes, when a model exists.
    OSTX_NODISCARD ResultCode AdoptModel(IModel* model, ModelKind kind);
    /// Creates the plain-text route's helper unless there is one (kErrActionNoMemory).
    OSTX_NODISCARD ResultCode CreateTextLiason();
    /// Creates the view if there is none, initialises it over the model and gives it every
    /// stored callback (types 0, 1, 2; the first failure stops).
    OSTX_NODISCARD ResultCode InitView();
    /// Deletes the view, the model and the text liaison; the predictive helper forgets the model.
    void DestroyMemberClasses();
    /// Keeps the document for recoverable codes (a press in progress, an operation the model
    /// does not provide, and view codes other than out of memory); drops model, view and text
    /// liaison for any other. Returns `code`.
    ResultCode HandleError(ResultCode code);
    /// Whether `code` leaves the document in place.
    static bool IsRecoverable(ResultCode code);

    // ---- Documents ----
    OSTX_NODISCARD ResultCode OpenFile(VFile* file, IOpenFileParams* params,
                                       pgw_file_signature* signature, VString* password);
    OSTX_NODISCARD ResultCode CloseFile();
    OSTX_NODISCARD ResultCode SaveFile(pgw_file_signature* signature);
    OSTX_NODISCARD ResultCode SaveFileAs(VFile* file, pgw_file_signature* signature,
                                         bool deleteSource, pgw_file_format_type format);
    /// Saves a copy into `file`; the document keeps its own file, edits and signature. A
    /// failure leaves `file` as it was and the document open.
    OSTX_NODISCARD ResultCode CopyFileAs(VFile* file);
    OSTX_NODISCARD ResultCode SuspendFile();
    /// The model's KeepEdits; kErrRefusedInState while a pointer press is in progress (the
    /// press may still extend the edit), with nothing written.
    OSTX_NODISCARD ResultCode KeepEdits();
    OSTX_NODISCARD ResultCode UnsuspendFile(VFile* file, pgw_file_signature* signature,
                                            pgw_data_recovery_preference preference,
                                            VString* password, bool* workingFilesMissing,
                                            bool* changesReplayed);

    // ---- Queries ----
    /// True when both a model and a view exist; a null pointer is ignored.
    OSTX_NODISCARD ResultCode IsFileOpen(bool* open);
    OSTX_NODISCARD ResultCode IsFileChanged(bool* changed);
    OSTX_NODISCARD ResultCode GetDocProperties(doc_props_t* props);
    OSTX_NODISCARD ResultCode GetWordCount(WordCountInfo* info);
    OSTX_NODISCARD ResultCode GetNumFonts(uint32_t* count);
    OSTX_NODISCARD ResultCode GetFontName(uint32_t index, VString* name);
    OSTX_NODISCARD ResultCode GetListManager(IListManager** manager);
    OSTX_NODISCARD ResultCode GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end);
    /// The id of the text box holding `cp` of the text-box story.
    OSTX_NODISCARD ResultCode GetTextboxIdFromCharacter(uint32_t cp, int32_t* id);
    OSTX_NODISCARD ResultCode IsEditTypePossible(pgw_conditional_edit_type type, bool* possible);
    /// The selection's story and its first range (0, 0 without one); kDomainNone alone when
    /// nothing is selected.
    OSTX_NODISCARD ResultCode GetShownSelection(DomainType* domain, uint32_t* start, uint32_t* end);

    // ---- Edits (application edit mode 3 only; refused while a press is in progress) ----
    OSTX_NODISCARD ResultCode EnterText(VString* text);
    OSTX_NODISCARD ResultCode EnterBackspace();
    OSTX_NODISCARD ResultCode EnterForwardDelete();
    OSTX_NODISCARD ResultCode EnterReturn();
    OSTX_NODISCARD ResultCode EnterSoftReturn();
    OSTX_NODISCARD ResultCode EnterPageBreak();
    /// Any edit mode. `shift`: the smart Shift-Tab.
    OSTX_NODISCARD ResultCode EnterSmartTab(bool shift);
    OSTX_NODISCARD ResultCode SetCharacterFormat(DCharFormat* format);
    OSTX_NODISCARD ResultCode SetParagraphFormat(DParaFormat* format);
    OSTX_NODISCARD ResultCode GetCharacterFormat(DCharFormat* format);
    OSTX_NODISCARD ResultCode GetParagraphFormat(DParaFormat* format);
    OSTX_NODISCARD ResultCode SetAutoNumberFormat(IListFormat* format, IListManager* manager,
                                                  bool continueList);
    /// `local`: true when a list format was returned and the model's list-start flag is false.
    OSTX_NODISCARD ResultCode GetAutoNumberFormat(IListFormat** format, bool* mixed, bool* local);
    OSTX_NODISCARD ResultCode IncreaseIndent();
    OSTX_NODISCARD ResultCode DecreaseIndent();
    /// Undo, Redo and ReplaceAll run with the view's broadcasting off, so that the screen gets
    /// one merged set of update commands.
    OSTX_NODISCARD ResultCode Undo();
    OSTX_NODISCARD ResultCode Redo();

    // ---- Find and replace ----
    OSTX_NODISCARD ResultCode InitializeFindReplace(uint32_t procedureFlags, uint32_t window);
    OSTX_NODISCARD ResultCode SetFindReplaceParameters(const VString* find, const VString* replace,
                                                       uint32_t flags);
    OSTX_NODISCARD ResultCode FindNext(pgw_find_status* status);
    OSTX_NODISCARD ResultCode Replace(pgw_find_status* status);
    OSTX_NODISCARD ResultCode ReplaceAll(pgw_find_status* status, uint32_t* count);
    OSTX_NODISCARD ResultCode EndFindReplace();

    // ---- Clipboard, selection, tracked changes ----
    OSTX_NODISCARD ResultCode Copy(DVector<CoreClipboard>* clipboards);
    OSTX_NODISCARD ResultCode Cut(DVector<CoreClipboard>* clipboards);
    OSTX_NODISCARD ResultCode Paste(const CoreClipboard* clipboard);
    OSTX_NODISCARD ResultCode SelectAll();
    OSTX_NODISCARD ResultCode SetSelection(pgw_view_mode view, uint32_t start, uint32_t end);
    OSTX_NODISCARD ResultCode SetShowTrackChangeBalloons(bool show);

    // ---- Caret, pointer and drawing (the view) ----
    OSTX_NODISCARD ResultCode MoveInsertionPoint(DPagination* pagination,
                                                 pgw_move_direction_type direction, uint32_t flags);
    OSTX_NODISCARD ResultCode MouseDown(DPagination* pagination, pgw_view_mode view,
                                        uint32_t button, uint32_t clickCount, uint32_t modifiers,
                                        DPoint point, bool* changed);
    OSTX_NODISCARD ResultCode MouseMove(DPagination* pagination, DPoint point, bool* changed);
    OSTX_NODISCARD ResultCode MouseUp(DPagination* pagination, DPoint point, bool* changed);
    OSTX_NODISCARD ResultCode GetCurrentClickRegion(DPagination* pagination, pgw_view_mode view,
                                                    int32_t x, int32_t y, pgw_click_region* region);
    OSTX_NODISCARD ResultCode Render(DPagination* pagination, pgw_view_mode view, int32_t x,
                                     int32_t y, const ost_rect* rect);
    OSTX_NODISCARD ResultCode GetCursorLocation(DPagination* pagination, pgw_view_mode* view,
                                                ost_rect* rect);
    OSTX_NODISCARD ResultCode GetCharOffsetAtPoint(DPagination* pagination, pgw_view_mode view,
                                                   int32_t x, int32_t y, uint32_t* cp);
    OSTX_NODISCARD ResultCode GetClickInfo(DPagination* pagination, pgw_view_mode view, int32_t x,
                                           int32_t y, pgw_click_info* info);
    OSTX_NODISCARD ResultCode LocateCharacterRange(DPagination* pagination, pgw_view_mode view,
                                                   uint32_t start, uint32_t end, ost_rect* rect,
                                                   uint32_t* count);

    // ---- Paginations (passed to the view as they are) ----
    OSTX_NODISCARD ResultCode SetCanvasManager(DPagination* pagination, DCanvasManager* canvas);
    OSTX_NODISCARD ResultCode GetCanvasManager(DPagination* pagination, DCanvasManager** canvas);
    OSTX_NODISCARD ResultCode SetPaginationId(DPagination* pagination, void* id);
    OSTX_NODISCARD ResultCode GetPaginationSettings(DPagination* pagination,
                                                    pgw_pagination_settings* settings);
    OSTX_NODISCARD ResultCode GetPagination(uint32_t index, DPagination** pagination);
    OSTX_NODISCARD ResultCode GetNumUnsuspendedPaginations(uint32_t* count);
    OSTX_NODISCARD ResultCode GetViewHeight(DPagination* pagination, pgw_view_mode view,
                                            int32_t* height);
    OSTX_NODISCARD ResultCode PaginateChunk(DPagination* pagination, uint32_t* percent);
    OSTX_NODISCARD ResultCode ReleasePagination(DPagination** pagination);
    OSTX_NODISCARD ResultCode CreateWordWrapPagination(DCanvasManager* canvas,
                                                       const pgw_pagination_settings* settings,
                                                       uint32_t chunk, void* id,
                                                       DPagination** pagination);
    OSTX_NODISCARD ResultCode GetMaxRenderedWidthForVerticalSpan(DPagination* pagination,
                                                                 pgw_view_mode view, int32_t top,
                                                                 int32_t bottom, int32_t* width);
    /// Without a view it does nothing (and answers kErrActionNoDocument).
    OSTX_NODISCARD ResultCode SetRenderSelections(bool render);

    // ---- Predictive (marked) text ----
    OSTX_NODISCARD ResultCode SetPredictiveText(const uint16_t* chars, int32_t count);
    /// Reads `count` characters of the view's story from `start`, control characters as
    /// spaces; copies at most *length of them into `buffer` (when given) and sets *length to
    /// the number read (0 on failure).
    OSTX_NODISCARD ResultCode GetPredictiveText(pgw_view_mode view, uint32_t start, int32_t count,
                                                uint16_t* buffer, int32_t* length);
    OSTX_NODISCARD ResultCode SetPredictiveTextSelection(pgw_view_mode view, uint32_t start,
                                                         uint32_t end);
    OSTX_NODISCARD ResultCode CommitPredictiveText();
    /// Keeps a reference on `helper` (releasing any earlier one) and points it at the model.
    void SetPredictiveTextHelper(DPredictiveTextHelper* helper);

    // ---- State, for the facade and tests ----
    IModel* GetModel() const { return m_model; }
    DPGWView* GetView() const { return m_view; }
    ModelKind GetModelKind() const { return m_modelKind; }
    bool IsPointerDown() const { return m_pointerDown; }
    bool IsPredictiveActive() const { return m_predictiveActive; }
    pgw_file_format_type GetFileFormat() const { return m_fileFormat; }
    LineEndingType GetLineEnding() const { return m_lineEnding; }
    IPlatformExtender* GetPlatformExtender() const { return m_extender; }
    DTextLiason* GetTextLiason() const { return m_textLiason; }
    /// True while the open document is a plain-text file edited through a binary one.
    bool IsTextDerived() const { return m_textDerived; }

private:
    /// Tests hold a press without a view that accepts one.
    friend struct DActionManagerProbe;

    /// True when the application edit mode allows edits (mode 3).
    bool InEditMode() const;
    /// kErrRefusedInState (through HandleError, which keeps the document) while a press is held.
    ResultCode Busy();
    /// The model's result, through HandleError when it failed.
    ResultCode Checked(ResultCode code) { return code == 0 ? 0 : HandleError(code); }
    ResultCode EnterCharacter(uint16_t character, uint32_t flags);
    /// Runs `op` on the model with the view's broadcasting switched off around it.
    template <typename Op> ResultCode Bracketed(Op op);
    /// Fills the signature from the model when both exist.
    void FillSignature(pgw_file_signature* signature);
    void DestroyTextLiason();

    IModel* m_model = nullptr;
    DPGWView* m_view = nullptr;
    IPlatformExtender* m_extender = nullptr;
    DAppState* m_appState = nullptr;
    VString m_emptyText;
    int32_t m_lastPointerX = 0;
    int32_t m_lastPointerY = 0;
    bool m_pointerDown = false;
    DTextLiason* m_textLiason = nullptr;
    bool m_textDerived = false;
    IOpenFileParams* m_openParams = nullptr;
    bool m_predictiveActive = false;
    DPredictiveTextHelper* m_predictiveHelper = nullptr;
    pgw_file_format_type m_fileFormat = kPgwFormatUnknown;
    LineEndingType m_lineEnding = kLineEndingNone;
    ModelKind m_modelKind = kNoModel;
    PGWLocale* m_locale = nullptr;
    struct Callback {
        pgw_callback_function function;
        const void* context;
    } m_callbacks[3] = {};
};
