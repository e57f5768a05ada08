/*
 * Implements the flat sgw_ functions as a thin layer over the engine object. A handle is the
 * engine's base-class pointer under another type: Handle makes it, Engine turns it back, and the
 * wrappers refuse a null handle before forwarding to the engine method. Real work happens only at
 * the ends of an instance's life, where creation runs three ordered steps and undoes them on
 * failure, and release tears down in a fixed order. This layer keeps no state of its own, so range
 * checks on slides, modes and offsets are left to the engine.
 */
#include "slides/engine/sgw.h"

#include <new>
#include <utility>

#include "slides/engine/sgw-alerts.h"
#include "slides/engine/sgw-engine.h"

namespace bos = Brommel_Ostrane_Stagewell;

namespace sgw_interface {

// Only valid for pointers made by Handle, because reinterpret_cast applies no address adjustment.
// It does not test for null, so callers check the handle first.
bos::DSGWEngineBase* Engine(sgw_file* file) {
    return reinterpret_cast<bos::DSGWEngineBase*>(file);
}

// Converts to the base class before reinterpreting, so that Engine gets back exactly the base
// pointer even if the base part does not start at the object's own address. Skipping the
// static_cast would break that pairing.
sgw_file* Handle(bos::DSGWEngine* engine) {
    return reinterpret_cast<sgw_file*>(static_cast<bos::DSGWEngineBase*>(engine));
}

} // namespace sgw_interface

using sgw_interface::Engine;

// Creates an instance and publishes it through `out` only when all three set-up steps succeed; on
// failure `*out` stays null and the caller has nothing to release.
ResultCode sgw_get_file_instance(const uint16_t* base_path, const uint16_t* working_directory,
                                 sgw_file** out) {
    if (out == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    auto* engine = new (std::nothrow) bos::DSGWEngine();
    if (engine == nullptr)
        return kErrNoMemory;
    sgw_file* file = sgw_interface::Handle(engine);
    // The folder comes first: the platform binding built by InitializeCoreCode keeps it.
    ResultCode rc = engine->ClaimScratchFolder(working_directory);
    // Each step runs only if the one before succeeded, so `rc` ends up holding the first failure.
    if (rc == kResultOk)
        rc = engine->InitializeCoreCode(base_path);
    if (rc == kResultOk)
        rc = engine->CallSetBaseWorkingDirectory(working_directory);
    // Undoes a half-built instance through the same two functions callers use, so closing and
    // UnInit must cope with an engine whose set-up stopped at any of the three steps.
    if (rc != kResultOk) {
        sgw_file_close_file(file);
        // This nulls only the local `file`; `*out` was cleared at the start.
        sgw_release_file_instance(&file);
        return rc;
    }
    *out = file;
    return kResultOk;
}

// Accepts null and an already released handle, and nulls the caller's pointer, so a second call
// through the same variable does nothing. Other copies of the handle are left dangling.
void sgw_release_file_instance(sgw_file** file) {
    if (file == nullptr || *file == nullptr)
        return;
    // The downcast is needed to reach ReleaseScratchFolder and to delete the object as the type it
    // was created with.
    auto* engine = static_cast<bos::DSGWEngine*>(Engine(*file));
    // Order matters: the engine shuts down while its scratch folder is still claimed, then the
    // folder is let go, and the object is deleted last because both steps are calls on it.
    engine->UnInit();
    engine->ReleaseScratchFolder();
    delete engine;
    *file = nullptr;
}

// Closes the document only; the instance and its handle stay allocated until
// sgw_release_file_instance.
void sgw_file_close_file(sgw_file* file) {
    if (file == nullptr)
        return;
    // Closing cannot fail towards the caller; the document is gone either way.
    (void)Engine(file)->CloseFile();
}

void sgw_close_file(sgw_file** /*file*/) {}

// Only the handle and `path` are required at this level; `password`, `signature` and `format`
// reach the engine as given, null included.
ResultCode sgw_file_open_file(sgw_file* file, const uint16_t* path, const uint16_t* password,
                              sgw_file_signature* signature, sgw_file_format_type* format) {
    if (file == nullptr || path == nullptr)
        return kErrMissingObject;
    return Engine(file)->OpenFile(path, nullptr, password, signature, format);
}

// Unlike open, this also requires `signature`. The password stays optional here.
ResultCode sgw_file_unsuspend_file(sgw_file* file, const uint16_t* path, const uint16_t* password,
                                   sgw_file_signature* signature) {
    if (file == nullptr || path == nullptr || signature == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileUnsuspendFile(path, password, signature);
}

// Same required pointers as sgw_file_unsuspend_file; the three resume functions differ only in the
// engine method they reach.
ResultCode sgw_file_recover_suspended_edits(sgw_file* file, const uint16_t* path,
                                            const uint16_t* password,
                                            sgw_file_signature* signature) {
    if (file == nullptr || path == nullptr || signature == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileRecoverSuspendedEdits(path, password, signature);
}

ResultCode sgw_file_abandon_suspended_edits(sgw_file* file, const uint16_t* path,
                                            const uint16_t* password,
                                            sgw_file_signature* signature) {
    if (file == nullptr || path == nullptr || signature == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileAbandonSuspendedEdits(path, password, signature);
}

// The engine counts in 16 bits, so the result goes through a local and is widened. `*count` is
// written only on success and otherwise keeps the caller's value.
ResultCode sgw_get_slide_count(sgw_file* file, int* count) {
    if (file == nullptr || count == nullptr)
        return kErrMissingObject;
    uint16_t slides = 0;
    ResultCode rc = Engine(file)->GetSlideCount(&slides);
    if (rc == kResultOk)
        *count = slides;
    return rc;
}

// Only the handle is checked; `changed` is passed on unchecked, as are the output pointers of the
// wrappers that follow.
ResultCode sgw_file_is_file_changed(sgw_file* file, bool* changed) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileIsFileChanged(changed);
}

ResultCode sgw_file_save_file(sgw_file* file, sgw_file_signature* signature) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSaveFile(signature);
}

ResultCode sgw_file_save_file_as(sgw_file* file, const uint16_t* path, bool remove_old_file,
                                 sgw_file_signature* signature) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSaveFileAs(path, remove_old_file, signature);
}

// The signed index is cast without a range check, so -1 reaches the engine as 4294967295. The
// title, insert, duplicate and delete wrappers treat their index the same way.
ResultCode sgw_file_create_single_slide_file(sgw_file* file, int slide, const uint16_t* path) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileCreateSingleSlideFile(static_cast<uint32_t>(slide), path);
}

ResultCode sgw_file_suspend_file(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSuspendFile();
}

ResultCode sgw_file_keep_edits(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileKeepEdits();
}

// `length` stays signed on its way to the engine, while the slide index becomes unsigned.
ResultCode sgw_get_slide_title(sgw_file* file, int slide, uint16_t* buffer, int length,
                               int* needed) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetSlideTitle(static_cast<uint32_t>(slide), buffer, length, needed);
}

ResultCode sgw_file_insert_slide(sgw_file* file, int index) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileInsertSlide(static_cast<uint32_t>(index));
}

ResultCode sgw_file_duplicate_slide(sgw_file* file, int slide) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileDuplicateSlide(static_cast<uint32_t>(slide));
}

ResultCode sgw_file_delete_slide(sgw_file* file, int slide) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileDeleteSlide(static_cast<uint32_t>(slide));
}

// No length travels with `order`, so nothing here can tell a short array from a full one; the
// caller must supply an entry for each slide.
ResultCode sgw_file_set_slide_order(sgw_file* file, const uint32_t* order) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSetSlideOrder(order);
}

// Here `slide` is passed on as a signed int, so a negative value arrives unchanged, unlike in the
// title and slide-editing wrappers.
ResultCode sgw_file_get_slide_character_range(sgw_file* file, sgw_view_mode mode, int slide,
                                              uint32_t* start, uint32_t* end) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetSlideCharacterRange(static_cast<uint32_t>(mode), slide, start, end);
}

// A null `canvas` is deliberately let through, since that is how a view is detached. The second
// engine argument is fixed at 0 and cannot be chosen by callers.
ResultCode sgw_file_set_canvas_buffer(sgw_file* file, sgw_view_mode mode, DCanvasQuartz* canvas,
                                      int width, int height) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSetViewCanvas(static_cast<uint32_t>(mode), 0, canvas, width, height);
}

ResultCode sgw_file_set_dpi(sgw_file* file, sgw_view_mode mode, int dpi) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSetDpi(static_cast<uint32_t>(mode), dpi);
}

// The rectangle is forwarded as given, without clipping or a sign check.
ResultCode sgw_update_view(sgw_file* file, sgw_view_mode mode, int x, int y, int width,
                           int height) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->UpdateView(static_cast<uint32_t>(mode), x, y, width, height);
}

// `mode` is an output here, so the pointer goes through uncast, whereas wrappers that take a mode
// by value convert it to uint32_t.
ResultCode sgw_file_get_cursor_location(sgw_file* file, sgw_view_mode* mode, ost_rect* caret) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetCursorLocation(mode, caret);
}

// `flags` keeps its enum type on the way to the engine; only the mode is converted.
ResultCode sgw_file_mouse_down(sgw_file* file, sgw_view_mode mode, sgw_mouse_flags flags, int x,
                               int y, bool* handled) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileMouseDown(static_cast<uint32_t>(mode), flags, x, y, handled);
}

ResultCode sgw_file_mouse_up(sgw_file* file, sgw_view_mode mode, int x, int y, bool* handled) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileMouseUp(static_cast<uint32_t>(mode), x, y, handled);
}

ResultCode sgw_file_mouse_move(sgw_file* file, sgw_view_mode mode, int x, int y, bool* handled) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileMouseMove(static_cast<uint32_t>(mode), x, y, handled);
}

// The direction lies in which function is called; `pixels` is passed on with its sign, so a
// negative amount is not caught here.
ResultCode sgw_file_scroll_up(sgw_file* file, sgw_view_mode mode, int pixels, int* scrolled) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileScrollUp(static_cast<uint32_t>(mode), pixels, scrolled);
}

ResultCode sgw_file_scroll_down(sgw_file* file, sgw_view_mode mode, int pixels, int* scrolled) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileScrollDown(static_cast<uint32_t>(mode), pixels, scrolled);
}

// `count` is both input and output, so the caller must set it to the capacity of `rects` before
// each call. With room for 4 and 6 rectangles needed, it comes back as 6 with kErrBadArgument, and
// a retry needs an array of 6.
ResultCode sgw_file_scroll_to_character_range(sgw_file* file, sgw_view_mode mode, uint32_t start,
                                              uint32_t end, ost_rect* rects, uint32_t* count) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileScrollToCharacterRange(static_cast<uint32_t>(mode), start, end, rects,
                                                    count);
}

ResultCode sgw_file_get_top_left_character(sgw_file* file, sgw_view_mode mode, uint32_t* offset) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetTopLeftCharacter(static_cast<uint32_t>(mode), offset);
}

ResultCode sgw_file_get_bottom_right_character(sgw_file* file, sgw_view_mode mode,
                                               uint32_t* offset) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetBottomRightCharacter(static_cast<uint32_t>(mode), offset);
}

ResultCode sgw_file_get_character_count(sgw_file* file, sgw_view_mode mode, uint32_t* count) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetCharacterCount(static_cast<uint32_t>(mode), count);
}

// All four results come back through pointers, including the view the selection belongs to, so the
// caller need not know the mode beforehand.
ResultCode sgw_file_get_selection(sgw_file* file, sgw_view_mode* mode, int* slide, uint32_t* start,
                                  uint32_t* end) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetSelection(mode, slide, start, end);
}

// `start` and `end` are neither ordered nor limited here.
ResultCode sgw_file_set_selection(sgw_file* file, sgw_view_mode mode, uint32_t start,
                                  uint32_t end) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSetSelection(static_cast<uint32_t>(mode), start, end);
}

ResultCode sgw_file_get_selectable_range(sgw_file* file, sgw_view_mode mode, uint32_t offset,
                                         uint32_t* start, uint32_t* end) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetSelectableRange(static_cast<uint32_t>(mode), offset, start, end);
}

// Takes no mode, unlike the character range version below. `count` carries the capacity in, so it
// needs setting before the call.
ResultCode sgw_file_get_selection_region(sgw_file* file, ost_rect* rects, uint32_t* count) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetSelectionRegion(rects, count);
}

ResultCode sgw_file_get_character_range_region(sgw_file* file, sgw_view_mode mode, uint32_t start,
                                               uint32_t end, ost_rect* rects, uint32_t* count) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetCharacterRangeRegion(static_cast<uint32_t>(mode), start, end, rects,
                                                     count);
}

// `length` is unsigned here, while sgw_get_slide_title takes a signed one; a negative int passed
// by mistake would become a huge capacity.
ResultCode sgw_file_get_plain_text(sgw_file* file, sgw_view_mode mode, uint32_t offset,
                                   uint16_t* buffer, uint32_t length, uint32_t* copied) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileGetPlainText(static_cast<uint32_t>(mode), offset, buffer, length,
                                          copied);
}

// The flags are bits that combine: extending by a word is 0x1 | 0x2 = 0x3, which C++ requires to
// be cast back to sgw_navigation_flags.
ResultCode sgw_file_move_insertion_point(sgw_file* file, sgw_move_direction_type direction,
                                         sgw_navigation_flags flags) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileMoveInsertionPoint(static_cast<uint32_t>(direction), flags);
}

ResultCode sgw_file_enter_text(sgw_file* file, const uint16_t* text) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileEnterText(text);
}

// The enum value itself is what the engine receives, and the enum skips 4, so a tab arrives as 5.
// Renumbering the enum would change what the engine sees.
ResultCode sgw_file_enter_control_character(sgw_file* file, sgw_control_char code, bool shifted) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileEnterControlCharacter(static_cast<uint32_t>(code), shifted);
}

ResultCode sgw_file_promote(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FilePromote();
}

ResultCode sgw_file_demote(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileDemote();
}

// The enum is passed without a cast, so the engine method shares this type with the interface.
ResultCode sgw_file_is_edit_type_possible(sgw_file* file, sgw_conditional_edit_type type,
                                          bool* possible) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->IsEditTypePossible(type, possible);
}

ResultCode sgw_file_undo(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileUndo();
}

ResultCode sgw_file_redo(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileRedo();
}

// `count` must match the number of records in `entries`; neither is checked here, and a negative
// count is passed on as it is.
ResultCode sgw_file_copy(sgw_file* file, int count, const sgw_clipboard* entries) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileCopy(count, entries);
}

ResultCode sgw_file_cut(sgw_file* file, int count, const sgw_clipboard* entries) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileCut(count, entries);
}

// Takes a single record and no count, unlike copy and cut.
ResultCode sgw_file_paste(sgw_file* file, const sgw_clipboard* entry) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FilePaste(entry);
}

// `start_slide` is already unsigned, and the special value 0x7FFFFFFF passes through untouched for
// the engine to interpret.
ResultCode sgw_file_initialize_outline_find_replace(sgw_file* file, uint32_t start_slide,
                                                    uint32_t flags) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileInitializeOutlineFindReplace(start_slide, flags);
}

// Neither string is checked for null here.
ResultCode sgw_file_set_find_replace_parameters(sgw_file* file, const uint16_t* find,
                                                const uint16_t* replace, uint32_t flags) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileSetFindReplaceParameters(find, replace, flags);
}

ResultCode sgw_file_find_next(sgw_file* file, sgw_find_status* status, sgw_find_result* result) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileFindNext(status, result);
}

ResultCode sgw_file_replace(sgw_file* file, sgw_find_status* status, sgw_find_result* result) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileReplace(status, result);
}

// `count` goes straight to the engine with no local in between, so the promise to write it only on
// success is the engine's to keep, unlike in sgw_get_slide_count.
ResultCode sgw_file_do_replace_all(sgw_file* file, sgw_find_status* status, uint32_t* count) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileDoReplaceAll(status, count);
}

ResultCode sgw_file_end_find_replace(sgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->FileEndFindReplace();
}

// Gives other engine code the object behind a handle, with null in giving null out.
// DrawDocumentSlide relies on that and casts the result down to DSGWEngine.
Brommel_Ostrane_Stagewell::DSGWEngineBase* SgwEngineOf(sgw_file* file) {
    return file == nullptr ? nullptr : Engine(file);
}

// The handle is tested before the resource manager is asked for, and an engine without one yields
// the same code as a null handle. `handler` arrives by value and is moved on, which saves a second
// copy.
ResultCode SgwSetAlertHandler(sgw_file* file,
                              bos::DResourceManagerCocoaTouch::AlertHandler handler) {
    if (file == nullptr || Engine(file)->GetResourceManager() == nullptr)
        return kErrMissingObject;
    Engine(file)->GetResourceManager()->SetAlertHandler(std::move(handler));
    return kResultOk;
}
