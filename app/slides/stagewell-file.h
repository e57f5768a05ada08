// StagewellFile: the presentation screen's handle on one presentation: the shared document
// object (document-file.h) over one instance of the presentation engine (the sgw_ module
// interface), with the engine's typed calls and the small canvas the engine's notes view draws
// into (the screen shows notes in a text view of its own, so nothing displays that canvas).
//
// Its scratch folder is named "sgw_temp-" and a unique part; the engine locks and marks it, so
// opening never touches another document's working files. A close, or the end of an object that
// never opened a document, removes the folder; a suspended document's folder stays (marked kept)
// until an object made on that folder resumes, recovers or abandons it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/document-engine-calls.h"
#include "app/document/document-file.h"
#include "core/result.h"
#include "slides/engine/sgw.h"

class DCanvasQuartz;
class Preferences;

/// The name every presentation scratch folder starts with.
inline constexpr char kStagewellScratchPrefix[] = "sgw_temp-";

/// Codes the object and the screen name.
inline constexpr ResultCode kStagewellNotPresentation = 0x07372C01;
inline constexpr ResultCode kStagewellEncryptedPptx = 0x07372C15;
inline constexpr ResultCode kStagewellEncryptedPpt = 0x07372C34;
/// The document changed on disk since it was suspended.
inline constexpr ResultCode kStagewellChangedSinceSuspend = 0x07372C32;
/// The document was not closed properly: its edits may be recovered.
inline constexpr ResultCode kStagewellNeedsRecovery = 0x07372C33;
/// The suspended state's working files are missing or damaged.
inline constexpr ResultCode kStagewellTempFilesMissing = 0x07372C37;
inline constexpr ResultCode kStagewellTempFilesLost = 0x07372C38;
inline constexpr ResultCode kStagewellTempFilesDamaged = 0x07372CF6;
/// The spreadsheet group's password code that the unsuspend answer also names.
inline constexpr ResultCode kStagewellUnsuspendPassword = 0x07371732;

/// The notes canvas's sizes after an open and after a resume.
inline constexpr int kStagewellNotesCanvasOpenSide = 100;
inline constexpr int kStagewellNotesCanvasResumeHeight = 30;

/// Every engine entry point the application layer calls. Tests replace entries to count calls
/// or to fail one with a chosen code while the engine answers the rest; the default table is
/// the engine's own.
struct StagewellEngineCalls
    : EngineLifecycleCalls<sgw_file, sgw_file_signature, sgw_file_format_type> {
    StagewellEngineCalls()
        : EngineLifecycleCalls{.getFileInstance = &sgw_get_file_instance,
                               .releaseFileInstance = &sgw_release_file_instance,
                               .openFile = &sgw_file_open_file,
                               .saveFile = &sgw_file_save_file,
                               .suspendFile = &sgw_file_suspend_file,
                               .unsuspendFile = &sgw_file_unsuspend_file,
                               .recoverSuspendedEdits = &sgw_file_recover_suspended_edits,
                               .abandonSuspendedEdits = &sgw_file_abandon_suspended_edits} {}

    decltype(&sgw_close_file) closeFileHandle = &sgw_close_file;
    decltype(&sgw_file_close_file) closeFile = &sgw_file_close_file;
    decltype(&sgw_file_is_file_changed) isFileChanged = &sgw_file_is_file_changed;
    decltype(&sgw_file_save_file_as) saveFileAs = &sgw_file_save_file_as;
    decltype(&sgw_file_create_single_slide_file) createSingleSlideFile =
        &sgw_file_create_single_slide_file;
    // Slides.
    decltype(&sgw_get_slide_count) getSlideCount = &sgw_get_slide_count;
    decltype(&sgw_get_slide_title) getSlideTitle = &sgw_get_slide_title;
    decltype(&sgw_file_insert_slide) insertSlide = &sgw_file_insert_slide;
    decltype(&sgw_file_duplicate_slide) duplicateSlide = &sgw_file_duplicate_slide;
    decltype(&sgw_file_delete_slide) deleteSlide = &sgw_file_delete_slide;
    decltype(&sgw_file_set_slide_order) setSlideOrder = &sgw_file_set_slide_order;
    decltype(&sgw_file_get_slide_character_range) getSlideCharacterRange =
        &sgw_file_get_slide_character_range;
    // Views, drawing and pointer.
    decltype(&sgw_file_set_canvas_buffer) setCanvasBuffer = &sgw_file_set_canvas_buffer;
    decltype(&sgw_file_set_dpi) setDpi = &sgw_file_set_dpi;
    decltype(&sgw_update_view) updateView = &sgw_update_view;
    decltype(&sgw_file_get_cursor_location) getCursorLocation = &sgw_file_get_cursor_location;
    decltype(&sgw_file_mouse_down) mouseDown = &sgw_file_mouse_down;
    decltype(&sgw_file_mouse_up) mouseUp = &sgw_file_mouse_up;
    decltype(&sgw_file_mouse_move) mouseMove = &sgw_file_mouse_move;
    decltype(&sgw_file_scroll_up) scrollUp = &sgw_file_scroll_up;
    decltype(&sgw_file_scroll_down) scrollDown = &sgw_file_scroll_down;
    decltype(&sgw_file_scroll_to_character_range) scrollToCharacterRange =
        &sgw_file_scroll_to_character_range;
    decltype(&sgw_file_get_top_left_character) getTopLeftCharacter =
        &sgw_file_get_top_left_character;
    decltype(&sgw_file_get_bottom_right_character) getBottomRightCharacter =
        &sgw_file_get_bottom_right_character;
    decltype(&sgw_file_get_character_count) getCharacterCount = &sgw_file_get_character_count;
    // Selection and text.
    decltype(&sgw_file_get_selection) getSelection = &sgw_file_get_selection;
    decltype(&sgw_file_set_selection) setSelection = &sgw_file_set_selection;
    decltype(&sgw_file_get_selectable_range) getSelectableRange = &sgw_file_get_selectable_range;
    decltype(&sgw_file_get_selection_region) getSelectionRegion = &sgw_file_get_selection_region;
    decltype(&sgw_file_get_character_range_region) getCharacterRangeRegion =
        &sgw_file_get_character_range_region;
    decltype(&sgw_file_get_plain_text) getPlainText = &sgw_file_get_plain_text;
    decltype(&sgw_file_move_insertion_point) moveInsertionPoint = &sgw_file_move_insertion_point;
    decltype(&sgw_file_enter_text) enterText = &sgw_file_enter_text;
    decltype(&sgw_file_enter_control_character) enterControlCharacter =
        &sgw_file_enter_control_character;
    decltype(&sgw_file_promote) promote = &sgw_file_promote;
    decltype(&sgw_file_demote) demote = &sgw_file_demote;
    // Editing.
    decltype(&sgw_file_is_edit_type_possible) isEditTypePossible = &sgw_file_is_edit_type_possible;
    decltype(&sgw_file_undo) undo = &sgw_file_undo;
    decltype(&sgw_file_redo) redo = &sgw_file_redo;
    decltype(&sgw_file_copy) copy = &sgw_file_copy;
    decltype(&sgw_file_cut) cut = &sgw_file_cut;
    decltype(&sgw_file_paste) paste = &sgw_file_paste;
    // Find and replace.
    decltype(&sgw_file_initialize_outline_find_replace) initializeOutlineFindReplace =
        &sgw_file_initialize_outline_find_replace;
    decltype(&sgw_file_set_find_replace_parameters) setFindReplaceParameters =
        &sgw_file_set_find_replace_parameters;
    decltype(&sgw_file_find_next) findNext = &sgw_file_find_next;
    decltype(&sgw_file_replace) replace = &sgw_file_replace;
    decltype(&sgw_file_do_replace_all) doReplaceAll = &sgw_file_do_replace_all;
    decltype(&sgw_file_end_find_replace) endFindReplace = &sgw_file_end_find_replace;
    /// Writes the edits out for recovery after a crash.
    decltype(&sgw_file_keep_edits) keepEdits = &sgw_file_keep_edits;
};

/// The signature as the suspension record keeps it (DocumentSignatureToBytes).
std::array<uint8_t, 8> StagewellSignatureToBytes(const sgw_file_signature& signature);
sgw_file_signature StagewellSignatureFromBytes(const std::array<uint8_t, 8>& bytes);

class StagewellFile
    : public EngineDocumentFile<StagewellEngineCalls, sgw_file, sgw_file_signature> {
public:
    /// Makes the object and its engine instance. The object is made also when the engine is
    /// not (file() null, instanceResult() the code); every engine call then answers
    /// 0x07370003. Null only when memory runs out.
    static std::shared_ptr<StagewellFile> initWithFile(const std::string& path,
                                                       const Options& options);
    static std::shared_ptr<StagewellFile> initWithFile(const std::string& path) {
        return initWithFile(path, Options{});
    }
    /// Releases the engine instance whatever state it is in (closing an open document first);
    /// the folder goes with it unless a suspension keeps it.
    ~StagewellFile() override;

    /// 1 when the path's extension is "pptx" in any case, else 0.
    static int32_t fileTypeForPath(std::string_view path);

    // Open, save, save as, suspend and resume (unsuspendFile): the shared object's. An open is
    // the engine's open, the notes canvas (100 x 100) and the outline's caret at 0; only when
    // all three succeed does the document count as open. A resume hands the notes canvas over
    // (100 x 30); a document changed on disk since its suspension answers 0x07372C32 and stays
    // closed: the caller decides (the screen asks, then abandons the record).
    /// Reopens a document whose editing was interrupted, with its recovered edits; true on
    /// success.
    bool recoverUnsuspendedFile(const sgw_file_signature& signature, const std::string* password) {
        return resumeRecorded(DocumentResume::kRecover, signature, password) == kResultOk;
    }
    /// Abandons the suspended edits (the document is reopened as saved by the engine, but the
    /// object's state is not changed).
    ResultCode closeSuspendedFile(const sgw_file_signature& signature,
                                  const std::string* password) {
        return resumeRecorded(DocumentResume::kAbandon, signature, password);
    }
    /// Closes the document and lets the engine instance go, which removes the scratch folder;
    /// 0x07370009 when nothing was open (the instance goes all the same).
    ResultCode closeFile() { return closeAndReleaseInstance(); }
    /// Lets the engine instance go and removes the scratch folder with whatever suspended
    /// state it holds (a record being dropped); a folder another live engine holds stays.
    void discardFolder();

    /// The rectangle calls, with the array's capacity passed in and the array grown and the
    /// call repeated when the engine answers that it was short. Under the lock.
    ResultCode getCharacterRangeRegion(sgw_view_mode mode, uint32_t start, uint32_t end,
                                       std::vector<ost_rect>* rects);
    ResultCode getSelectionRegion(std::vector<ost_rect>* rects);
    ResultCode scrollToCharacterRange(sgw_view_mode mode, uint32_t start, uint32_t end,
                                      std::vector<ost_rect>* rects);

    // Accessors, read without the lock.
    /// engineCalls(), by the name the screen's code uses.
    const StagewellEngineCalls& engine() const { return m_engine; }
    int32_t fileType() const { return m_fileType; }
    /// The notes view's canvas (handed to the engine after an open and a resume).
    DCanvasQuartz* notesCanvas() const { return m_notesCanvas.get(); }

private:
    StagewellFile(const std::string& path, const Options& options);
    /// The notes canvas and the outline's caret.
    ResultCode afterOpen() override;
    /// The notes canvas, after a resume.
    void afterResume(DocumentResume kind) override;

    struct CanvasDeleter {
        void operator()(DCanvasQuartz* canvas) const;
    };

    int32_t m_fileType = 0;
    std::unique_ptr<DCanvasQuartz, CanvasDeleter> m_notesCanvas;
};
