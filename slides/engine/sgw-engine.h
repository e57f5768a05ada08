// The engine object behind an sgw_file handle: everything of one open presentation apart from
// the model and the views (those belong to the action manager). Its operations turn the flat
// interface's buffers and integers into the engine's own types, check ranges and call the
// action manager. DSGWEngine fills the hooks for this platform: it builds the objects, owns the
// instance's scratch folder, initialises canvas managers and opens clipboard files.
#pragma once

#include <cstdint>
#include <string>

#include "core/docprops.h"
#include "core/rect.h"
#include "core/result.h"
#include "core/vfile.h"
#include "slides/binary/find-records.h"
#include "slides/binary/model-interface.h"
#include "slides/engine/sgw.h"

class DListenerManager;
class DTimerManagerCocoaTouch;
class DFontManagerQuartz;

/// One element of a slide's outline tree: its text, and its children ended by an element whose
/// text is null (or no children at all).
struct sgw_outline_element {
    uint16_t* text;
    sgw_outline_element* children;
};

/// Found rectangles, allocated by the engine.
struct sgw_find_region {
    ost_rect* rects;
    int32_t count;
};

/// Search results of the old find interface, which this engine does not implement.
struct sgw_find_info;

namespace Brommel_Ostrane_Stagewell {

class DActionManager;
class DAppState;
class DCanvasManagerCocoaTouch;
class DPlatformExtenderCocoaTouch;
class DResourceManagerCocoaTouch;
struct SlideOutlineData;

/// What is attached to one view mode.
struct SgwOffscreenBufferInfo {
    uint32_t pixelFormat = 0;
    DCanvasQuartz* canvas = nullptr; ///< the caller's
    DRect rect{};
};

/// The scratch folder an instance was given, or made, and whether it is kept past the release.
constexpr int kSgwViewModeCount = 3;

/// A slide's outline tree from its flat lines: the root is line 0; every later line deeper than
/// the element it follows becomes that element's child, the walk for an element ending at the
/// first line that is not deeper (below the root also at a change of group). Lines after the
/// root's walk are left out. Null for no lines; kErrNoMemory leaves nothing behind.
OSTX_NODISCARD ResultCode BuildOutlineTree(const SlideOutlineData* lines, int32_t count,
                                           sgw_outline_element** out);
/// Frees a tree of BuildOutlineTree and nulls the pointer; null is fine.
void FreeOutlineTree(sgw_outline_element** outline);
/// Copies `available` rectangles (a malloc'ed array, freed here) into the caller's array of
/// `*count` places and writes the number there. More than fit: nothing copied, the number
/// needed written, kErrBadArgument. A null `out` only reports the number.
OSTX_NODISCARD ResultCode CopyRectsOut(DRect* rects, uint32_t available, ost_rect* out,
                                       uint32_t* count);

class DSGWEngineBase {
public:
    DSGWEngineBase();
    DSGWEngineBase(const DSGWEngineBase&) = delete;
    DSGWEngineBase& operator=(const DSGWEngineBase&) = delete;

    // Documents.
    OSTX_NODISCARD virtual ResultCode OpenFile(const uint16_t* path, void* unused,
                                               const uint16_t* password,
                                               sgw_file_signature* signature,
                                               sgw_file_format_type* format);
    OSTX_NODISCARD virtual ResultCode CloseFile();
    OSTX_NODISCARD virtual ResultCode GetSlideCount(uint16_t* count);
    OSTX_NODISCARD virtual ResultCode RenderSlide();
    OSTX_NODISCARD virtual ResultCode GetSlideTitle(uint32_t slide, uint16_t* buffer,
                                                    int32_t length, int32_t* needed);
    OSTX_NODISCARD virtual ResultCode GetSlideDimensions(uint32_t slide, uint32_t* width,
                                                         uint32_t* height);
    OSTX_NODISCARD virtual ResultCode SlideHasNote(uint32_t slide, bool* hasNote);
    OSTX_NODISCARD virtual ResultCode GetSlideNote(uint32_t slide, uint16_t* buffer,
                                                   uint32_t length, uint32_t start,
                                                   uint32_t* needed);
    OSTX_NODISCARD virtual ResultCode GetSlideOutline(uint32_t slide, sgw_outline_element** out);
    OSTX_NODISCARD virtual ResultCode FreeSlideOutline(sgw_outline_element** outline);
    OSTX_NODISCARD virtual ResultCode SetHighlightColor(const ost_rgb_value* color);
    OSTX_NODISCARD virtual ResultCode Find(const uint16_t* text, uint32_t flags,
                                           sgw_find_info** out, int32_t* count);
    OSTX_NODISCARD virtual ResultCode GetFoundRegions(int32_t* count, sgw_find_region** out);
    OSTX_NODISCARD virtual ResultCode GetFoundNoteOffsets(uint32_t slide, int32_t* count,
                                                          int32_t** offsets);
    OSTX_NODISCARD virtual ResultCode StopFind();
    OSTX_NODISCARD virtual ResultCode GetDocumentName(uint16_t* buffer, int32_t length,
                                                      int32_t* needed);
    OSTX_NODISCARD virtual ResultCode GetDocumentAuthor(uint16_t* buffer, int32_t length,
                                                        int32_t* needed);
    OSTX_NODISCARD virtual ResultCode GetDocumentDescription(uint16_t* buffer, int32_t length,
                                                             int32_t* needed);
    OSTX_NODISCARD virtual ResultCode GetDocumentLastSavedDate(int64_t* time);
    OSTX_NODISCARD virtual ResultCode GetDocumentCreationDate(int64_t* time);
    OSTX_NODISCARD virtual ResultCode ReleaseMemory();
    OSTX_NODISCARD virtual ResultCode SetZoom(uint32_t zoom);
    OSTX_NODISCARD virtual ResultCode CreateFile(const uint16_t* path, sgw_file_format_type format,
                                                 sgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode FileIsFileChanged(bool* changed);
    OSTX_NODISCARD virtual ResultCode FileSaveFile(sgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode FileSaveFileAs(const uint16_t* path, bool removeOld,
                                                     sgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode FileCopyFileAs(const uint16_t* path);
    OSTX_NODISCARD virtual ResultCode FileCreateSingleSlideFile(uint32_t slide,
                                                                const uint16_t* path);
    OSTX_NODISCARD virtual ResultCode FileSuspendFile();
    /// Writes the open document's edits out for recovery after a crash (nothing when no
    /// document is loaded, or when it is password-protected: never recovered after a crash).
    OSTX_NODISCARD virtual ResultCode FileKeepEdits();
    OSTX_NODISCARD virtual ResultCode FileUnsuspendFile(const uint16_t* path,
                                                        const uint16_t* password,
                                                        sgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode FileRecoverSuspendedEdits(const uint16_t* path,
                                                                const uint16_t* password,
                                                                sgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode FileAbandonSuspendedEdits(const uint16_t* path,
                                                                const uint16_t* password,
                                                                sgw_file_signature* signature);
    OSTX_NODISCARD virtual ResultCode
    FileCloseSuspendedFile(const uint16_t* path, const sgw_file_signature* signature, bool flag);
    OSTX_NODISCARD virtual ResultCode IsEditTypePossible(sgw_conditional_edit_type type,
                                                         bool* possible);
    OSTX_NODISCARD virtual ResultCode FileUndo();
    OSTX_NODISCARD virtual ResultCode FileRedo();
    OSTX_NODISCARD virtual ResultCode FileCopy(int32_t count, const sgw_clipboard* entries);
    OSTX_NODISCARD virtual ResultCode FileCut(int32_t count, const sgw_clipboard* entries);
    OSTX_NODISCARD virtual ResultCode FilePaste(const sgw_clipboard* entry);
    OSTX_NODISCARD virtual ResultCode FilePromote();
    OSTX_NODISCARD virtual ResultCode FileDemote();
    OSTX_NODISCARD virtual ResultCode FileInsertSlide(uint32_t index);
    OSTX_NODISCARD virtual ResultCode FileDeleteSlide(uint32_t slide);
    OSTX_NODISCARD virtual ResultCode FileDuplicateSlide(uint32_t slide);
    OSTX_NODISCARD virtual ResultCode FileSetSlideOrder(const uint32_t* order);
    OSTX_NODISCARD virtual ResultCode FileEnterText(const uint16_t* text);
    OSTX_NODISCARD virtual ResultCode FileSetViewBuffer(uint32_t mode, uint32_t pixelFormat,
                                                        DCanvasQuartz* canvas, int32_t width,
                                                        int32_t height);
    OSTX_NODISCARD virtual ResultCode FileSetViewCanvas(uint32_t mode, uint32_t pixelFormat,
                                                        DCanvasQuartz* canvas, int32_t width,
                                                        int32_t height);
    OSTX_NODISCARD virtual ResultCode FileRenderSlide(uint32_t slide);
    OSTX_NODISCARD virtual ResultCode UpdateView(uint32_t mode, int32_t x, int32_t y, int32_t width,
                                                 int32_t height);
    OSTX_NODISCARD virtual ResultCode FileSetDpi(uint32_t mode, int32_t dpi);
    OSTX_NODISCARD virtual ResultCode FileGetCursorLocation(sgw_view_mode* mode, ost_rect* caret);
    OSTX_NODISCARD virtual ResultCode FileGetSelection(sgw_view_mode* mode, int32_t* slide,
                                                       uint32_t* start, uint32_t* end);
    OSTX_NODISCARD virtual ResultCode FileSetSelection(uint32_t mode, uint32_t start, uint32_t end);
    OSTX_NODISCARD virtual ResultCode FileGetSelectableRange(uint32_t mode, uint32_t offset,
                                                             uint32_t* start, uint32_t* end);
    OSTX_NODISCARD virtual ResultCode FileGetPlainText(uint32_t mode, uint32_t offset,
                                                       uint16_t* buffer, uint32_t length,
                                                       uint32_t* copied);
    OSTX_NODISCARD virtual ResultCode FileGetSelectionRegion(ost_rect* rects, uint32_t* count);
    OSTX_NODISCARD virtual ResultCode FileGetCharacterRangeRegion(uint32_t mode, uint32_t start,
                                                                  uint32_t end, ost_rect* rects,
                                                                  uint32_t* count);
    OSTX_NODISCARD virtual ResultCode FileMouseDown(uint32_t mode, uint32_t flags, int32_t x,
                                                    int32_t y, bool* handled);
    OSTX_NODISCARD virtual ResultCode FileMouseUp(uint32_t mode, int32_t x, int32_t y,
                                                  bool* handled);
    OSTX_NODISCARD virtual ResultCode FileMouseMove(uint32_t mode, int32_t x, int32_t y,
                                                    bool* handled);
    OSTX_NODISCARD virtual ResultCode FileMoveInsertionPoint(uint32_t direction, uint32_t flags);
    OSTX_NODISCARD virtual ResultCode FileGetCharacterCount(uint32_t mode, uint32_t* count);
    OSTX_NODISCARD virtual ResultCode FileGetTopLeftCharacter(uint32_t mode, uint32_t* offset);
    OSTX_NODISCARD virtual ResultCode FileGetBottomRightCharacter(uint32_t mode, uint32_t* offset);
    OSTX_NODISCARD virtual ResultCode FileScrollToCharacterRange(uint32_t mode, uint32_t start,
                                                                 uint32_t end, ost_rect* rects,
                                                                 uint32_t* count);
    OSTX_NODISCARD virtual ResultCode FileScrollToSelection(uint32_t mode, ost_rect* rects,
                                                            uint32_t* count);
    OSTX_NODISCARD virtual ResultCode FileScrollUp(uint32_t mode, int32_t pixels,
                                                   int32_t* scrolled);
    OSTX_NODISCARD virtual ResultCode FileScrollDown(uint32_t mode, int32_t pixels,
                                                     int32_t* scrolled);
    OSTX_NODISCARD virtual ResultCode FileGetSlideCharacterRange(uint32_t mode, int32_t slide,
                                                                 uint32_t* start, uint32_t* end);
    OSTX_NODISCARD virtual ResultCode FileEnterControlCharacter(uint32_t code, bool shifted);
    OSTX_NODISCARD virtual ResultCode FileInitializeSlideFindReplace(uint32_t startSlide,
                                                                     uint32_t flags);
    OSTX_NODISCARD virtual ResultCode FileInitializeOutlineFindReplace(uint32_t startSlide,
                                                                       uint32_t flags);
    OSTX_NODISCARD virtual ResultCode
    FileSetFindReplaceParameters(const uint16_t* find, const uint16_t* replace, uint32_t flags);
    OSTX_NODISCARD virtual ResultCode FileFindNext(sgw_find_status* status,
                                                   sgw_find_result* result);
    OSTX_NODISCARD virtual ResultCode FileReplace(sgw_find_status* status, sgw_find_result* result);
    OSTX_NODISCARD virtual ResultCode FileGetFoundRegion(sgw_find_region* region);
    OSTX_NODISCARD virtual ResultCode FileEndFindReplace();
    OSTX_NODISCARD virtual ResultCode FileDoReplaceAll(sgw_find_status* status, uint32_t* count);

    // Hooks of the platform class.
    OSTX_NODISCARD virtual ResultCode InitializeCoreCode(const uint16_t* basePath) = 0;
    OSTX_NODISCARD virtual ResultCode CallSetBaseWorkingDirectory(const uint16_t* path) = 0;
    OSTX_NODISCARD virtual ResultCode CallCanvasManagerInit(uint32_t mode) = 0;
    OSTX_NODISCARD virtual ResultCode OpenOrCreateFile(VFile* file, const uint16_t* path,
                                                       bool create) = 0;

    void UnInit();
    OSTX_NODISCARD ResultCode RenderView(uint32_t slide, uint32_t mode,
                                         SgwOffscreenBufferInfo* record);
    /// True when `order` is a permutation of 0 .. count - 1.
    OSTX_NODISCARD ResultCode VerifySlideOrder(const uint32_t* order, bool* valid);
    OSTX_NODISCARD ResultCode UnsuspendHelper(const uint16_t* path, const uint16_t* password,
                                              sgw_file_signature* signature,
                                              DataRecoveryPrefType preference);

    /// The action manager, for tests and ostx; null before InitializeCoreCode.
    DActionManager* GetActionManager() { return m_actionManager; }
    DResourceManagerCocoaTouch* GetResourceManager() { return m_resourceManager; }
    DAppState* GetAppState() { return m_appState; }
    /// The signature of the last open, save or resume.
    const FileSignature& GetSignature() const { return m_signature; }
    bool IsDocumentOpen();
    /// A document is loaded, with views or without (a caller working through the interface
    /// alone has none).
    bool IsDocumentLoaded() const;

protected:
    // Without a virtual destructor in the slot order, the platform class is destroyed through
    // its own type; the interface casts back before deleting.
    ~DSGWEngineBase();

    DActionManager* m_actionManager = nullptr;
    void* m_scrollbarManager = nullptr;
    DResourceManagerCocoaTouch* m_resourceManager = nullptr;
    DCanvasManagerCocoaTouch* m_canvasManagers[kSgwViewModeCount] = {};
    DPlatformExtenderCocoaTouch* m_platformExtender = nullptr;
    DListenerManager* m_listenerManager = nullptr;
    DAppState* m_appState = nullptr;
    VFile m_file;
    FileSignature m_signature{};
    doc_props_t m_docProps{};
    ResultCode m_docPropsResult = 0;
    char* m_basePath = nullptr;
    SgwOffscreenBufferInfo m_canvases[kSgwViewModeCount];
    SgwFindReplaceParams m_findParams;

private:
    OSTX_NODISCARD ResultCode CopyDocumentString(const VString& text, uint16_t* buffer,
                                                 int32_t length, int32_t* needed);
    void ReadDocProperties();
};

class DSGWEngine final : public DSGWEngineBase {
public:
    DSGWEngine();
    ~DSGWEngine();

    OSTX_NODISCARD ResultCode InitializeCoreCode(const uint16_t* basePath) override;
    /// The folder was claimed by ClaimScratchFolder before the objects were built; nothing to do.
    OSTX_NODISCARD ResultCode CallSetBaseWorkingDirectory(const uint16_t* path) override;
    OSTX_NODISCARD ResultCode CallCanvasManagerInit(uint32_t mode) override;
    OSTX_NODISCARD ResultCode OpenOrCreateFile(VFile* file, const uint16_t* path,
                                               bool create) override;

    /// Makes (0700) and locks this instance's scratch folder: `path` when given (absolute), else
    /// a new unique folder under the scratch root. Runs before InitializeCoreCode.
    OSTX_NODISCARD ResultCode ClaimScratchFolder(const uint16_t* path);
    const std::string& GetScratchFolder() const { return m_folder; }
    /// What drawing a slide outside the views needs (sgw-render.h).
    DFontManagerQuartz* GetFontManager() { return m_fontManager; }
    DPlatformExtenderCocoaTouch* GetPlatformExtender() { return m_platformExtender; }
    /// Marks the folder kept while an unencrypted document is open or one is suspended, so a
    /// crash or a suspension leaves its working files for recovery; clears the mark otherwise.
    OSTX_NODISCARD ResultCode UpdateScratchMark();
    /// Gives up the folder: removed unless marked kept, the lock released either way.
    void ReleaseScratchFolder();

    OSTX_NODISCARD ResultCode OpenFile(const uint16_t* path, void* unused, const uint16_t* password,
                                       sgw_file_signature* signature,
                                       sgw_file_format_type* format) override;
    OSTX_NODISCARD ResultCode CloseFile() override;
    OSTX_NODISCARD ResultCode CreateFile(const uint16_t* path, sgw_file_format_type format,
                                         sgw_file_signature* signature) override;
    OSTX_NODISCARD ResultCode FileSuspendFile() override;
    OSTX_NODISCARD ResultCode FileKeepEdits() override;
    OSTX_NODISCARD ResultCode FileUnsuspendFile(const uint16_t* path, const uint16_t* password,
                                                sgw_file_signature* signature) override;
    OSTX_NODISCARD ResultCode FileRecoverSuspendedEdits(const uint16_t* path,
                                                        const uint16_t* password,
                                                        sgw_file_signature* signature) override;
    OSTX_NODISCARD ResultCode FileAbandonSuspendedEdits(const uint16_t* path,
                                                        const uint16_t* password,
                                                        sgw_file_signature* signature) override;

private:
    void NoteResumed(ResultCode rc, const uint16_t* password);

    DTimerManagerCocoaTouch* m_timerManager = nullptr;
    DFontManagerQuartz* m_fontManager = nullptr;
    std::string m_folder;
    bool m_suspended = false;
    bool m_loaded = false; ///< a model holds a document (views or not)
    bool m_openEncrypted = false;
};

} // namespace Brommel_Ostrane_Stagewell

/// The engine behind a handle (ostx and tests reach what the screen does not call); null for
/// a null handle.
Brommel_Ostrane_Stagewell::DSGWEngineBase* SgwEngineOf(sgw_file* file);
