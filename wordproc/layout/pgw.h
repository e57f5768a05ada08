// The word-processing engine's module interface: the only door the screens use. Flat functions
// over opaque handles and plain records; every function returns a result code (0 success, else
// 0x0737GGCC) unless it says otherwise, and hands its results back through pointer arguments.
//
// Text is UTF-16 in native byte order, 0-terminated. Names handed out go into a caller buffer
// of `capacity` units including the terminator: at most capacity - 1 units are copied, the
// terminator always follows, and the capacity the whole name needs (length + 1) is reported
// through `needed` when given; without a buffer only `needed` is filled.
//
// Argument checks come first: a null handle or null required pointer gives kErrMissingObject
// (0x07370003), then a pagination handle with no engine or pagination gives kErrBadArgument
// (0x07370004). Functions that hand out a handle never leave a half-made one behind; release
// functions accept a null address and a null handle.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/rgb.h"
#include "core/result.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/find-records.h"
#include "wordproc/store/list-format.h"

// Handles. Their insides belong to the engine.
struct pgw_file;
struct pgw_pagination;
struct pgw_char_format;
struct pgw_para_format;
struct pgw_list_format;
struct pgw_list_manager;

enum pgw_file_format_type : int32_t {
    kPgwFormatUnknown = 0,
    kPgwFormatOpenXml = 1,
    kPgwFormatWord97 = 2,
    kPgwFormatWord6 = 3,
    kPgwFormatWordXml2003 = 4,
    kPgwFormatRtf = 5,
    kPgwFormatHtml = 6,
    kPgwFormatTextNarrow = 7,
    kPgwFormatTextUtf8 = 8,
    kPgwFormatTextUtf16LE = 9,
    kPgwFormatTextUtf16BE = 10,
    kPgwFormatPdf = 11,
    kPgwFormatEncryptedOpenXml = 12,
};

enum pgw_data_recovery_preference : int32_t {
    kPgwRecoveryResume = 0,
    kPgwRecoveryRecover = 1,
    kPgwRecoveryAbandon = 2,
};

enum pgw_callback_type : int32_t {
    kPgwCallbackCursorChange = 0,
    kPgwCallbackRedrawRect = 1,
    kPgwCallbackUpdateCommands = 2,
};

enum pgw_configuration_types : int32_t {
    kPgwConfigRenderSelections = 0,
};

enum pgw_control_char : int32_t {
    kPgwControlBackspace = 0,
    kPgwControlForwardDelete = 1,
    kPgwControlReturn = 2,
    kPgwControlSoftReturn = 3,
    kPgwControlPageBreak = 4,
    kPgwControlSmartTab = 5,
};

/// Directions of a caret move; other values move nothing and succeed.
enum pgw_move_direction_type : int32_t {
    kPgwMoveUp = 0,
    kPgwMoveDown = 1,
    kPgwMoveLeft = 2,
    kPgwMoveRight = 3,
    kPgwMoveHome = 4,
    kPgwMoveEnd = 5,
};

/// Two bits selecting the variants of a caret move; values above 3 are refused.
enum pgw_navigation_flags : int32_t {
    kPgwNavigationMax = 3,
};

/// Press kinds; with several bits set, 4 wins over 2 and 2 over 1. No bit is refused.
enum pgw_mouse_flags : int32_t {
    kPgwMouseSingle = 1,
    kPgwMouseDouble = 2,
    kPgwMouseTriple = 4,
};

/// 0 undo, 1 redo; 2 to 8 the further edit kinds whose possibility the model judges.
enum pgw_conditional_edit_type : int32_t {
    kPgwEditUndo = 0,
    kPgwEditRedo = 1,
    kPgwEditLast = 8,
};

/// Bits of a find session: 1 stop at the end of the selection, 2 stop at the end of the
/// document, 4 limit each pass to a window. Values above 7 are refused.
enum pgw_find_procedure_flags : uint32_t {
    kPgwFindStopAtSelectionEnd = 1,
    kPgwFindStopAtDocumentEnd = 2,
    kPgwFindWindowed = 4,
    kPgwFindProcedureMax = 7,
};

/// Options of a search. Values above 19 are refused.
enum pgw_find_replace_flags : uint32_t {
    kPgwFindMatchCase = 1,
    kPgwFindWholeWords = 2,
    kPgwFindReplaceAllMode = 4,
    kPgwFindMultiFindMode = 8,
    kPgwFindMainTextOnly = 16,
    kPgwFindReplaceFlagsMax = 19,
};

/// Outcome of a find or replace step.
enum pgw_find_status : int32_t {
    kPgwFindFound = 0,
    kPgwFindEndOfSelection = 1,
    kPgwFindEndOfDocument = 2,
    kPgwFindNothingMore = 3,
    kPgwFindAllSearched = 4,
    kPgwFindStopped = 5,
};

enum pgw_click_type : int32_t {
    kPgwClickNone = 0,
    kPgwClickHiddenItem = 1,
    kPgwClickTextBox = 2,
    kPgwClickEndnote = 3,
    kPgwClickFootnote = 4,
    kPgwClickComment = 5,
    kPgwClickUrl = 6,
    kPgwClickInternalLink = 7,
};

enum pgw_char_format_attribute : int32_t {
    kPgwCharBold = 0,
    kPgwCharItalic = 1,
    kPgwCharStrike = 2,
    kPgwCharDoubleStrike = 3,
    kPgwCharSmallCaps = 4,
    kPgwCharAllCaps = 5,
    kPgwCharSuperscript = 6,
    kPgwCharSubscript = 7,
    kPgwCharTextColor = 8,
    kPgwCharHighlightColor = 9,
    kPgwCharFont = 10,
    kPgwCharFontSize = 11,
    kPgwCharUnderline = 12,
};

enum pgw_para_format_attribute : int32_t {
    kPgwParaAlignment = 0,
    kPgwParaLeftIndent = 1,
    kPgwParaRightIndent = 2,
    kPgwParaFirstLineIndent = 3,
    kPgwParaHangingIndent = 4,
    kPgwParaSpaceBefore = 5,
    kPgwParaSpaceAfter = 6,
    kPgwParaLineSpacing = 7,
};

// pgw_list_format_type (0 bulleted, 1 numbered, 2 multilevel, 3 in use) is the store's.

/// A word-wrap layout. A pagination needs view_height > 0, wrap_width > 0,
/// table_width >= wrap_width, and table_width >= 1 when view_mask is not 0.
struct pgw_pagination_settings {
    /// Only 0 (word wrap) exists.
    int32_t kind;
    /// Width in pixels available to table rows.
    int32_t table_width;
    /// Bit v lays out view v.
    int32_t view_mask;
    int32_t view_height;
    /// Wrap width of paragraphs in pixels.
    int32_t wrap_width;
    /// Margin in pixels on each side.
    int32_t margin;
    /// Dots per inch; the layout scale is resolution / 72.
    int32_t resolution;
    /// Byte limit of the picture cache; 0 keeps the default.
    int32_t picture_cache_limit;
};


enum pgw_update_command_type : int32_t {
    kPgwUpdateShift = 0,
    kPgwUpdateRedraw = 1,
};

/// What changed on screen after an edit.
struct pgw_update_command {
    int32_t type;
    int32_t view;
    /// Shift: the vertical distance moved (negative: up). Redraw: 1 when rect is valid.
    int32_t param;
    ost_rect rect;
};

/// Click info kinds 2 to 5 and 7: where the item's text lies.
struct pgw_click_target {
    int32_t kind;
    pgw_view_mode view;
    int32_t id;
    uint32_t start;
    uint32_t end;
};

/// Click info kind 6: an outside address, 0-terminated UTF-16, owned by the engine.
struct pgw_click_url {
    int32_t kind;
    uint16_t* url;
};

/// What lies under a point; `kind` selects the form.
union pgw_click_info {
    int32_t kind;
    pgw_click_target target;
    pgw_click_url link;
};

/// The screen area of the item under a point.
struct pgw_click_region {
    int32_t kind;
    ost_rect rects[3];
    uint32_t count;
};

/// One clipboard file: type 0 plain UTF-16LE text, 1 RTF.
struct pgw_clipboard {
    int32_t type;
    const uint16_t* filepath;
};

// Callbacks; the context given at registration comes back as the last argument. Arrays and
// rectangles passed in are the engine's and valid only during the call.
using pgw_cursor_change_callback = void (*)(bool caret, const void* context);
using pgw_redraw_rect_callback = void (*)(pgw_pagination* pagination, pgw_view_mode view,
                                          const ost_rect* rect, const void* context);
using pgw_update_commands_callback = void (*)(pgw_pagination* pagination,
                                              const pgw_update_command* commands, uint32_t count,
                                              const void* context);
/// The registration's function type: one of the three above, cast to this.
using pgw_callback_function = void (*)();

// Engine lifetime.

/// A new engine. `core_parameter` is not used; `scratch_folder` (may be null) is the folder the
/// engine's working files live in. Requires out. On failure *out is null.
ResultCode pgw_get_file_instance(const uint16_t* core_parameter, const uint16_t* scratch_folder,
                                 pgw_file** out);
/// Closes the document, frees the engine, sets *file to null.
void pgw_release_file_instance(pgw_file** file);
/// Types above 2 give 0x07370A02. Registering a type again replaces the earlier function.
ResultCode pgw_file_register_callback(pgw_file* file, pgw_callback_type type,
                                      pgw_callback_function function, const void* context);
/// Only type 0 (render selections); others give kErrBadArgument.
ResultCode pgw_file_set_configuration_bool(pgw_file* file, pgw_configuration_types type,
                                           bool value);
ResultCode pgw_file_set_show_track_changes(pgw_file* file, bool show);

// Documents.

/// Requires path. password and format may be null.
ResultCode pgw_file_open_file(pgw_file* file, const uint16_t* path, const uint16_t* password,
                              pgw_file_signature* signature, pgw_file_format_type* format);
/// 0 for a null handle.
ResultCode pgw_file_close_file(pgw_file* file);
ResultCode pgw_file_save_file(pgw_file* file, pgw_file_signature* signature);
/// Requires path. Without overwrite an existing target gives 0x0737010C.
ResultCode pgw_file_save_file_as(pgw_file* file, const uint16_t* path, bool move, bool overwrite,
                                 pgw_file_format_type format, pgw_file_signature* signature);
ResultCode pgw_file_suspend_file(pgw_file* file);
/// Ends the typing run and writes every edit so far into the working files, the change files
/// and the saved state, as a suspension does, the document staying open: after a crash a resume
/// finds them and offers to recover them. Cheap when nothing changed since the last call; a
/// document the folder does not keep for recovery (password-protected) writes nothing.
/// 0x07370A08 during a replace-all and 0x0737000F during a pointer press: nothing written, ask
/// again later.
ResultCode pgw_file_keep_edits(pgw_file* file);
/// Requires path and signature (also for recover and abandon).
ResultCode pgw_file_unsuspend_file(pgw_file* file, const uint16_t* path, const uint16_t* password,
                                   pgw_file_signature* signature);
ResultCode pgw_file_recover_suspended_edits(pgw_file* file, const uint16_t* path,
                                            const uint16_t* password,
                                            pgw_file_signature* signature);
ResultCode pgw_file_abandon_suspended_edits(pgw_file* file, const uint16_t* path,
                                            const uint16_t* password,
                                            pgw_file_signature* signature);
/// Requires changed.
ResultCode pgw_file_is_file_changed(pgw_file* file, bool* changed);

// Paginations and drawing.

/// Requires settings and out. chunk below 1 lets the pagination choose.
ResultCode pgw_file_initialize_word_wrap_pagination(pgw_file* file,
                                                    const pgw_pagination_settings* settings,
                                                    int32_t chunk, pgw_pagination** out);
/// Requires count.
ResultCode pgw_file_get_num_unsuspended_paginations(pgw_file* file, uint32_t* count);
/// Requires out.
ResultCode pgw_file_retrieve_unsuspended_pagination(pgw_file* file, uint32_t index,
                                                    pgw_pagination** out);
/// Frees the record and sets *pagination to null even when the release fails.
ResultCode pgw_release_pagination(pgw_pagination** pagination);
/// Requires settings.
ResultCode pgw_pagination_get_settings(pgw_pagination* pagination,
                                       pgw_pagination_settings* settings);
/// 0x0737090C with 100 when complete.
ResultCode pgw_pagination_process_chunk(pgw_pagination* pagination, uint32_t* percent);
/// Requires height.
ResultCode pgw_pagination_get_view_height(pgw_pagination* pagination, pgw_view_mode view,
                                          int32_t* height);
/// `canvas` is the caller's ICanvas; (x, y) is the layout position drawn at its top left;
/// rect (may be null) limits the drawing to a part of the canvas.
ResultCode pgw_pagination_render(pgw_pagination* pagination, pgw_view_mode view, int32_t x,
                                 int32_t y, void* canvas, int32_t width, int32_t height,
                                 const ost_rect* rect);
/// Requires width.
ResultCode pgw_pagination_get_rendered_width_for_vertical_span(pgw_pagination* pagination,
                                                               pgw_view_mode view, int32_t top,
                                                               int32_t bottom, int32_t* width);

// Pointer input, caret, selection.

/// Requires changed.
ResultCode pgw_pagination_mouse_down(pgw_pagination* pagination, pgw_view_mode view,
                                     pgw_mouse_flags flags, int32_t x, int32_t y, bool* changed);
ResultCode pgw_pagination_mouse_move(pgw_pagination* pagination, int32_t x, int32_t y,
                                     bool* changed);
ResultCode pgw_pagination_mouse_up(pgw_pagination* pagination, int32_t x, int32_t y, bool* changed);
ResultCode pgw_pagination_select_word(pgw_pagination* pagination, pgw_view_mode view, int32_t x,
                                      int32_t y);
ResultCode pgw_pagination_move_insertion_point(pgw_pagination* pagination,
                                               pgw_move_direction_type direction,
                                               pgw_navigation_flags flags);
ResultCode pgw_pagination_get_cursor_location(pgw_pagination* pagination, pgw_view_mode* view,
                                              ost_rect* rect);
/// Requires cp.
ResultCode pgw_pagination_get_character_offset_at_point(pgw_pagination* pagination,
                                                        pgw_view_mode view, int32_t x, int32_t y,
                                                        uint32_t* cp);
/// Requires rect and count; rect has room for three rectangles (a region is up to three).
ResultCode pgw_pagination_locate_character_range(pgw_pagination* pagination, pgw_view_mode view,
                                                 uint32_t start, uint32_t end, ost_rect* rect,
                                                 uint32_t* count);
/// Requires info. The record is the engine's, valid until the next call.
ResultCode pgw_pagination_get_click_info(pgw_pagination* pagination, pgw_view_mode view, int32_t x,
                                         int32_t y, pgw_click_info** info);
/// Requires region.
ResultCode pgw_pagination_get_current_click_region(pgw_pagination* pagination, pgw_view_mode view,
                                                   int32_t x, int32_t y, pgw_click_region* region);
ResultCode pgw_file_set_selection(pgw_file* file, pgw_view_mode view, uint32_t start, uint32_t end);
/// Each output optional.
ResultCode pgw_file_get_selection(pgw_file* file, pgw_view_mode* view, uint32_t* start,
                                  uint32_t* end, int32_t* textbox);
ResultCode pgw_file_select_all(pgw_file* file);
/// The first and end CP of the view's story.
ResultCode pgw_file_get_character_count(pgw_file* file, pgw_view_mode view, uint32_t* start,
                                        uint32_t* end);

// Editing.

/// Requires text.
ResultCode pgw_file_enter_text(pgw_file* file, const uint16_t* text);
/// Kinds above 5 give kErrBadArgument; flag is read only by the smart tab.
ResultCode pgw_file_enter_control_character(pgw_file* file, pgw_control_char kind, bool flag);
ResultCode pgw_file_undo(pgw_file* file);
ResultCode pgw_file_redo(pgw_file* file);
/// Requires possible.
ResultCode pgw_file_is_edit_type_possible(pgw_file* file, pgw_conditional_edit_type type,
                                          bool* possible);
ResultCode pgw_file_increase_indent(pgw_file* file);
ResultCode pgw_file_decrease_indent(pgw_file* file);
/// Require clipboards; count 0 gives kErrBadArgument.
ResultCode pgw_file_copy(pgw_file* file, uint32_t count, const pgw_clipboard* clipboards);
ResultCode pgw_file_cut(pgw_file* file, uint32_t count, const pgw_clipboard* clipboards);
/// Requires clipboard.
ResultCode pgw_file_paste(pgw_file* file, const pgw_clipboard* clipboard);
/// Requires words; the other counts are optional.
ResultCode pgw_file_word_count(pgw_file* file, uint32_t* words, uint32_t* characters,
                               uint32_t* characters_with_spaces, uint32_t* paragraphs);
ResultCode pgw_file_commit_predictive_text(pgw_file* file);
ResultCode pgw_file_get_predictive_text(pgw_file* file, pgw_view_mode view, uint32_t start,
                                        int32_t count, uint16_t* buffer, int32_t* length);
ResultCode pgw_file_set_predictive_text(pgw_file* file, const uint16_t* text, int32_t length);
ResultCode pgw_file_set_predictive_selection(pgw_file* file, pgw_view_mode view, uint32_t start,
                                             uint32_t end);

// Find and replace.

/// Flags above 7 give kErrBadArgument.
ResultCode pgw_file_initialize_find_replace(pgw_file* file, pgw_find_procedure_flags flags,
                                            uint32_t window);
/// Requires find; an empty find or flags above 19 give kErrBadArgument. replace may be null.
ResultCode pgw_file_set_find_replace_parameters(pgw_file* file, const uint16_t* find,
                                                const uint16_t* replace,
                                                pgw_find_replace_flags flags);
/// Requires status.
ResultCode pgw_file_find_next(pgw_file* file, pgw_find_status* status);
ResultCode pgw_file_replace(pgw_file* file, pgw_find_status* status);
/// Requires status and count; count is the total of the whole replace-all so far.
ResultCode pgw_file_do_replace_all(pgw_file* file, pgw_find_status* status, uint32_t* count);
ResultCode pgw_file_end_find_replace(pgw_file* file);

// Fonts and formats.

/// Requires count.
ResultCode pgw_file_get_num_fonts(pgw_file* file, uint32_t* count);
/// An index not below the count gives kErrBadArgument.
ResultCode pgw_file_get_font_name(pgw_file* file, uint32_t index, uint16_t* buffer,
                                  int32_t capacity, int32_t* needed);
/// Require out: a new handle owning a format filled from the selection.
ResultCode pgw_file_get_character_format(pgw_file* file, pgw_char_format** out);
ResultCode pgw_file_get_paragraph_format(pgw_file* file, pgw_para_format** out);
/// Require format; only the attributes marked changed are applied.
ResultCode pgw_file_set_character_format(pgw_file* file, pgw_char_format* format);
ResultCode pgw_file_set_paragraph_format(pgw_file* file, pgw_para_format* format);
/// Always 0.
ResultCode pgw_release_character_format(pgw_char_format** format);
ResultCode pgw_release_paragraph_format(pgw_para_format** format);

ResultCode pgw_char_format_set_boolean_value(pgw_char_format* format,
                                             pgw_char_format_attribute attribute, bool value);
ResultCode pgw_char_format_get_boolean_value(pgw_char_format* format,
                                             pgw_char_format_attribute attribute, bool* value);
ResultCode pgw_char_format_set_uint_value(pgw_char_format* format,
                                          pgw_char_format_attribute attribute, uint32_t value);
ResultCode pgw_char_format_get_uint_value(pgw_char_format* format,
                                          pgw_char_format_attribute attribute, uint32_t* value);
/// The argument carries red in the low byte; its top byte is ignored.
ResultCode pgw_char_format_set_rgb_value(pgw_char_format* format,
                                         pgw_char_format_attribute attribute, uint32_t value);
ResultCode pgw_char_format_get_rgb_value(pgw_char_format* format,
                                         pgw_char_format_attribute attribute, ost_rgb_value* value);
ResultCode pgw_para_format_set_uint_value(pgw_para_format* format,
                                          pgw_para_format_attribute attribute, uint32_t value);
ResultCode pgw_para_format_get_uint_value(pgw_para_format* format,
                                          pgw_para_format_attribute attribute, uint32_t* value);
ResultCode pgw_para_format_set_int_value(pgw_para_format* format,
                                         pgw_para_format_attribute attribute, int32_t value);
ResultCode pgw_para_format_get_int_value(pgw_para_format* format,
                                         pgw_para_format_attribute attribute, int32_t* value);
ResultCode pgw_para_format_set_line_spacing(pgw_para_format* format, uint32_t value, bool at_least,
                                            bool exactly);
/// Requires all three outputs.
ResultCode pgw_para_format_get_line_spacing(pgw_para_format* format, uint32_t* value,
                                            bool* at_least, bool* exactly);

// Lists.

/// Requires out: a handle owning a new list manager.
ResultCode pgw_file_get_list_manager(pgw_file* file, pgw_list_manager** out);
/// Requires out; a selection without a list gives 0 and a null handle.
ResultCode pgw_file_get_list_format(pgw_file* file, pgw_list_format** out, bool* flag1,
                                    bool* flag2);
/// Requires manager; a null format passes no list format.
ResultCode pgw_file_set_list_format(pgw_file* file, pgw_list_format* format,
                                    pgw_list_manager* manager, bool flag);
ResultCode pgw_list_manager_get_unique_list_count(pgw_list_manager* manager,
                                                  pgw_list_format_type type, uint32_t* count);
/// Requires out; null when there is no format of that index.
ResultCode pgw_list_manager_get_unique_list_format(pgw_list_manager* manager,
                                                   pgw_list_format_type type, uint32_t index,
                                                   pgw_list_format** out);
ResultCode pgw_list_format_are_equal(pgw_list_format* format, pgw_list_format* other, bool* equal);
ResultCode pgw_list_format_get_list_format_type(pgw_list_format* format,
                                                pgw_list_format_type* type);
ResultCode pgw_list_format_get_preview_string(pgw_list_format* format, uint32_t level,
                                              uint32_t number, uint16_t* buffer, int32_t capacity,
                                              int32_t* needed);
/// Requires out: a handle lending the list format's own character format for the level.
ResultCode pgw_list_format_get_char_format(pgw_list_format* format, uint32_t level,
                                           pgw_char_format** out);
/// Always 0.
ResultCode pgw_release_list_format(pgw_list_format** format);
ResultCode pgw_release_list_manager(pgw_list_manager** manager);

// Codes of the interface's own checks and of the facade.

/// A refusal because a replace-all is running.
constexpr ResultCode kErrPgwReplaceAllRunning = 0x07370A08;
/// A request reaching the action manager without a model, or with a bad argument.
constexpr ResultCode kErrPgwNoModel = 0x07370A02;
/// Pagination settings or a render rectangle the layout cannot use.
constexpr ResultCode kErrPgwBadLayoutArgument = 0x07370902;
/// Restored paginations have not all been claimed.
constexpr ResultCode kErrPgwUnclaimedPaginations = 0x07370912;
/// The pagination is complete (comes with 100 percent).
constexpr ResultCode kErrPgwPaginationComplete = 0x0737090C;
/// Recovery found no edits; the document is open from its saved file.
constexpr ResultCode kPgwNoticeNothingRecovered = 0x0737031F;
/// The working files were missing; the document is open from its saved file.
constexpr ResultCode kPgwNoticeWorkingFilesMissing = 0x07370340;
/// The target of a save-as exists and overwriting was not asked.
constexpr ResultCode kErrPgwTargetExists = 0x0737010C;
