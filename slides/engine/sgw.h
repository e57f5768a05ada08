// The presentation engine's module interface: the only door through which the screens and ostx
// open, read, edit, save and suspend presentations. Flat functions over an opaque handle and
// plain records; every function returns a result code (0 success, else 0x0737GGCC) unless it
// says otherwise, and hands results back through pointer arguments.
//
// Argument checks come first: a null handle or a null required pointer gives kErrMissingObject
// (0x07370003) before the engine is touched. Out-parameters are written only on success unless
// a function says otherwise. Text is zero-terminated UTF-16 in native byte order.
//
// Text handed out goes into a caller buffer of `length` units including the terminator: at most
// length - 1 units are copied and the terminator always follows; a buffer of length 0 receives
// nothing. The length the whole text needs (characters + 1) goes to `needed` when given.
//
// Rectangle arrays: the count pointer carries the array's capacity in and the number written
// out. When the engine has more rectangles than fit, nothing is copied, the number needed is
// written and the result is kErrBadArgument (0x07370004).
//
// Codes of note: 0x07372B01 no document open (or no view for the mode); 0x07372C37 a recovery
// found no interrupted edits, 0x07372C38 a resume found no working files and opened the file as
// last saved (both leave the document open); 0x07372C01 not a presentation; 0x07372C15 an
// encrypted package.
//
// Calls on one handle are serialised by the caller; different handles share nothing, each
// instance keeps its working files in its own scratch folder.
#pragma once

#include <cstdint>

#include "core/rect.h" // ost_rect: pixels of a view's canvas
#include "core/rgb.h"
#include "core/result.h"
#include "slides/binary/find-records.h"

class DCanvasQuartz;

/// The handle: an engine instance. Its insides belong to the engine.
struct sgw_file;

using Brommel_Ostrane_Stagewell::sgw_find_procedure_flags;
using Brommel_Ostrane_Stagewell::sgw_find_replace_flags;
using Brommel_Ostrane_Stagewell::sgw_find_result;
using Brommel_Ostrane_Stagewell::sgw_find_status;
using Brommel_Ostrane_Stagewell::sgw_view_mode;

/// Identifies one state of a file: after open, save and unsuspend; given back to unsuspend.
struct sgw_file_signature {
    uint32_t uniqueID;
    uint32_t checksum;
};

/// One clipboard file; copy and cut take an array of them.
struct sgw_clipboard {
    int32_t type; ///< carried for the caller, not read by the engine
    const uint16_t* filepath;
};


/// The format open reports (0, 2, 3) and create takes (0, 1).
enum sgw_file_format_type : int32_t {
    kSgwFormatBinary = 0,
    kSgwFormatCreateOpenXml = 1,
    kSgwFormatOpenXml = 2,
    kSgwFormatUnknown = 3,
};

enum sgw_control_char : int32_t {
    kSgwCharBackspace = 0,
    kSgwCharForwardDelete = 1,
    kSgwCharReturn = 2,
    kSgwCharSoftReturn = 3,
    kSgwCharTab = 5,
};

enum sgw_conditional_edit_type : int32_t {
    kSgwEditCut = 0,
    kSgwEditCopy = 1,
    kSgwEditUndo = 2,
    kSgwEditRedo = 3,
    kSgwEditDeleteSlide = 4,
    kSgwEditPromote = 5,
    kSgwEditDemote = 6,
};

/// The six caret movements of a view (0 to 5), in the order the views read them. The last two
/// look for the caret's block backwards and forwards without moving within a text block.
enum sgw_move_direction_type : int32_t {
    kSgwMoveUp = 0,
    kSgwMoveDown = 1,
    kSgwMoveLeft = 2,
    kSgwMoveRight = 3,
    kSgwMoveBackward = 4,
    kSgwMoveForward = 5,
};

enum sgw_navigation_flags : uint32_t {
    kSgwNavigateExtend = 0x1,
    kSgwNavigateWord = 0x2,
};

enum sgw_mouse_flags : uint32_t {
    kSgwMouseSingleTap = 1,
    kSgwMouseDoubleTap = 2,
    kSgwMouseTripleTap = 4,
};

// Instance life. The working directory is this instance's scratch folder (made 0700 and
// locked; kept while a document that can be recovered is open or one is suspended, removed at
// release otherwise); null or empty makes a unique one under the scratch root.
OSTX_NODISCARD ResultCode sgw_get_file_instance(const uint16_t* base_path,
                                                const uint16_t* working_directory, sgw_file** out);
void sgw_release_file_instance(sgw_file** file);
void sgw_file_close_file(sgw_file* file);
/// Does nothing; kept for callers that pair it with the release.
void sgw_close_file(sgw_file** file);

// Files.
OSTX_NODISCARD ResultCode sgw_file_open_file(sgw_file* file, const uint16_t* path,
                                             const uint16_t* password,
                                             sgw_file_signature* signature,
                                             sgw_file_format_type* format);
OSTX_NODISCARD ResultCode sgw_file_is_file_changed(sgw_file* file, bool* changed);
OSTX_NODISCARD ResultCode sgw_file_save_file(sgw_file* file, sgw_file_signature* signature);
OSTX_NODISCARD ResultCode sgw_file_save_file_as(sgw_file* file, const uint16_t* path,
                                                bool remove_old_file,
                                                sgw_file_signature* signature);
OSTX_NODISCARD ResultCode sgw_file_create_single_slide_file(sgw_file* file, int slide,
                                                            const uint16_t* path);
OSTX_NODISCARD ResultCode sgw_file_suspend_file(sgw_file* file);
/// Ends the run of changes in progress and writes every edit so far into the working files, the
/// change log and the saved state, the document staying open: after a crash the next open offers
/// to recover them. A password-protected document (never recovered after a crash) writes
/// nothing; so does an instance without a document.
OSTX_NODISCARD ResultCode sgw_file_keep_edits(sgw_file* file);
OSTX_NODISCARD ResultCode sgw_file_unsuspend_file(sgw_file* file, const uint16_t* path,
                                                  const uint16_t* password,
                                                  sgw_file_signature* signature);
OSTX_NODISCARD ResultCode sgw_file_recover_suspended_edits(sgw_file* file, const uint16_t* path,
                                                           const uint16_t* password,
                                                           sgw_file_signature* signature);
OSTX_NODISCARD ResultCode sgw_file_abandon_suspended_edits(sgw_file* file, const uint16_t* path,
                                                           const uint16_t* password,
                                                           sgw_file_signature* signature);

// Slides.
OSTX_NODISCARD ResultCode sgw_get_slide_count(sgw_file* file, int* count);
OSTX_NODISCARD ResultCode sgw_get_slide_title(sgw_file* file, int slide, uint16_t* buffer,
                                              int length, int* needed);
OSTX_NODISCARD ResultCode sgw_file_insert_slide(sgw_file* file, int index);
OSTX_NODISCARD ResultCode sgw_file_duplicate_slide(sgw_file* file, int slide);
OSTX_NODISCARD ResultCode sgw_file_delete_slide(sgw_file* file, int slide);
/// `order` holds one entry per slide; anything but a permutation of 0 .. count - 1 is refused
/// with kErrBadArgument and changes nothing.
OSTX_NODISCARD ResultCode sgw_file_set_slide_order(sgw_file* file, const uint32_t* order);
OSTX_NODISCARD ResultCode sgw_file_get_slide_character_range(sgw_file* file, sgw_view_mode mode,
                                                             int slide, uint32_t* start,
                                                             uint32_t* end);

// Views, drawing and pointer. The canvas belongs to the caller; null detaches.
OSTX_NODISCARD ResultCode sgw_file_set_canvas_buffer(sgw_file* file, sgw_view_mode mode,
                                                     DCanvasQuartz* canvas, int width, int height);
OSTX_NODISCARD ResultCode sgw_file_set_dpi(sgw_file* file, sgw_view_mode mode, int dpi);
OSTX_NODISCARD ResultCode sgw_update_view(sgw_file* file, sgw_view_mode mode, int x, int y,
                                          int width, int height);
OSTX_NODISCARD ResultCode sgw_file_get_cursor_location(sgw_file* file, sgw_view_mode* mode,
                                                       ost_rect* caret);
OSTX_NODISCARD ResultCode sgw_file_mouse_down(sgw_file* file, sgw_view_mode mode,
                                              sgw_mouse_flags flags, int x, int y, bool* handled);
OSTX_NODISCARD ResultCode sgw_file_mouse_up(sgw_file* file, sgw_view_mode mode, int x, int y,
                                            bool* handled);
OSTX_NODISCARD ResultCode sgw_file_mouse_move(sgw_file* file, sgw_view_mode mode, int x, int y,
                                              bool* handled);
OSTX_NODISCARD ResultCode sgw_file_scroll_up(sgw_file* file, sgw_view_mode mode, int pixels,
                                             int* scrolled);
OSTX_NODISCARD ResultCode sgw_file_scroll_down(sgw_file* file, sgw_view_mode mode, int pixels,
                                               int* scrolled);
OSTX_NODISCARD ResultCode sgw_file_scroll_to_character_range(sgw_file* file, sgw_view_mode mode,
                                                             uint32_t start, uint32_t end,
                                                             ost_rect* rects, uint32_t* count);
OSTX_NODISCARD ResultCode sgw_file_get_top_left_character(sgw_file* file, sgw_view_mode mode,
                                                          uint32_t* offset);
OSTX_NODISCARD ResultCode sgw_file_get_bottom_right_character(sgw_file* file, sgw_view_mode mode,
                                                              uint32_t* offset);
OSTX_NODISCARD ResultCode sgw_file_get_character_count(sgw_file* file, sgw_view_mode mode,
                                                       uint32_t* count);

// Selection and text.
OSTX_NODISCARD ResultCode sgw_file_get_selection(sgw_file* file, sgw_view_mode* mode, int* slide,
                                                 uint32_t* start, uint32_t* end);
OSTX_NODISCARD ResultCode sgw_file_set_selection(sgw_file* file, sgw_view_mode mode, uint32_t start,
                                                 uint32_t end);
OSTX_NODISCARD ResultCode sgw_file_get_selectable_range(sgw_file* file, sgw_view_mode mode,
                                                        uint32_t offset, uint32_t* start,
                                                        uint32_t* end);
OSTX_NODISCARD ResultCode sgw_file_get_selection_region(sgw_file* file, ost_rect* rects,
                                                        uint32_t* count);
OSTX_NODISCARD ResultCode sgw_file_get_character_range_region(sgw_file* file, sgw_view_mode mode,
                                                              uint32_t start, uint32_t end,
                                                              ost_rect* rects, uint32_t* count);
OSTX_NODISCARD ResultCode sgw_file_get_plain_text(sgw_file* file, sgw_view_mode mode,
                                                  uint32_t offset, uint16_t* buffer,
                                                  uint32_t length, uint32_t* copied);
OSTX_NODISCARD ResultCode sgw_file_move_insertion_point(sgw_file* file,
                                                        sgw_move_direction_type direction,
                                                        sgw_navigation_flags flags);
OSTX_NODISCARD ResultCode sgw_file_enter_text(sgw_file* file, const uint16_t* text);
OSTX_NODISCARD ResultCode sgw_file_enter_control_character(sgw_file* file, sgw_control_char code,
                                                           bool shifted);
OSTX_NODISCARD ResultCode sgw_file_promote(sgw_file* file);
OSTX_NODISCARD ResultCode sgw_file_demote(sgw_file* file);

// Editing.
OSTX_NODISCARD ResultCode sgw_file_is_edit_type_possible(sgw_file* file,
                                                         sgw_conditional_edit_type type,
                                                         bool* possible);
OSTX_NODISCARD ResultCode sgw_file_undo(sgw_file* file);
OSTX_NODISCARD ResultCode sgw_file_redo(sgw_file* file);
OSTX_NODISCARD ResultCode sgw_file_copy(sgw_file* file, int count, const sgw_clipboard* entries);
OSTX_NODISCARD ResultCode sgw_file_cut(sgw_file* file, int count, const sgw_clipboard* entries);
OSTX_NODISCARD ResultCode sgw_file_paste(sgw_file* file, const sgw_clipboard* entry);

// Find and replace. A start slide of 0x7FFFFFFF starts at the selection.
OSTX_NODISCARD ResultCode sgw_file_initialize_outline_find_replace(sgw_file* file,
                                                                   uint32_t start_slide,
                                                                   uint32_t flags);
OSTX_NODISCARD ResultCode sgw_file_set_find_replace_parameters(sgw_file* file, const uint16_t* find,
                                                               const uint16_t* replace,
                                                               uint32_t flags);
OSTX_NODISCARD ResultCode sgw_file_find_next(sgw_file* file, sgw_find_status* status,
                                             sgw_find_result* result);
OSTX_NODISCARD ResultCode sgw_file_replace(sgw_file* file, sgw_find_status* status,
                                           sgw_find_result* result);
/// The number replaced goes to `count` only on success.
OSTX_NODISCARD ResultCode sgw_file_do_replace_all(sgw_file* file, sgw_find_status* status,
                                                  uint32_t* count);
OSTX_NODISCARD ResultCode sgw_file_end_find_replace(sgw_file* file);
