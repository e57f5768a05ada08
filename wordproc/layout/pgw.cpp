// The module interface: argument checks, handle records, then one facade call each. A handed
// out record is in the caller's variable while the facade runs, and is freed (the variable
// cleared) again when the facade fails.
#include "wordproc/layout/pgw.h"

#include <cstring>
#include <new>

#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/pgw-engine.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"

namespace {

// Undoes the cast made in pgw_get_file_instance. That cast goes through DPGWEngineBase, so the
// address held in a pgw_file is the base's own, and reading it back as any other type would give a
// wrong pointer. Null is not tested here; callers test first.
DPGWEngineBase* Engine(pgw_file* file) {
    return reinterpret_cast<DPGWEngineBase*>(file);
}

// The pagination handle's own check, after the required pointers.
ResultCode CheckPagination(const pgw_pagination* p) {
    // Keeps two failures apart: a null handle is kErrMissingObject in the callers, a handle whose
    // record has an empty field is kErrBadArgument here. A new record starts with a null
    // pagination, so a call made on it while the facade is still creating the pagination ends here
    // until that field is filled.
    return p->engine == nullptr || p->pagination == nullptr ? kErrBadArgument : kResultOk;
}

} // namespace

// Null has two sources, a null file and an engine that has no action manager, and callers cannot
// tell them apart. The result has to be tested before use.
IModel* PgwFileModel(pgw_file* file) {
    if (!file)
        return nullptr;
    DActionManager* actions = Engine(file)->GetActionManager();
    return actions ? actions->GetModel() : nullptr;
}

// Returns a reference, so the null case needs a real string that outlives the call; the
// function-local static supplies it. Returning a temporary there would leave the caller with a
// dangling reference.
const std::string& PgwFileFolder(pgw_file* file) {
    static const std::string none;
    // Every handle is made by pgw_get_file_instance, as a DPGWEngine.
    return file ? static_cast<DPGWEngine*>(Engine(file))->GetFolder() : none;
}

// Builds the engine in steps and writes the caller's variable only after the last one. From the
// point where *out is cleared, every failure leaves it null, so the caller never sees a half set
// up engine.
ResultCode pgw_get_file_instance(const uint16_t* core_parameter, const uint16_t* scratch_folder,
                                 pgw_file** out) {
    if (out == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    // The nothrow form turns a failed allocation into null, which becomes kErrNoMemory, so no
    // bad_alloc from it crosses this interface.
    DPGWEngine* engine = new (std::nothrow) DPGWEngine();
    if (engine == nullptr)
        return kErrNoMemory;
    // The static_cast to the base must come before the reinterpret_cast. Engine() reads the handle
    // as a DPGWEngineBase pointer, and only this order stores the address it expects, wherever the
    // base sits inside DPGWEngine.
    pgw_file* file = reinterpret_cast<pgw_file*>(static_cast<DPGWEngineBase*>(engine));
    ResultCode rc = engine->InitializeCoreCode(core_parameter);
    // The scratch folder is set only once the core has been initialized; after a failed
    // initialization that first error is kept and the second step is skipped.
    if (rc == kResultOk)
        rc = engine->CallSetBaseWorkingDirectory(scratch_folder);
    if (rc != kResultOk) {
        // Works on the local variable, since *out is still null. The full release sequence
        // therefore also runs on an engine whose setup stopped after either step, which CloseFile,
        // CallCleanWorkingDirectory and UnInit have to cope with.
        pgw_release_file_instance(&file);
        return rc;
    }
    *out = file;
    return kResultOk;
}

// A repeated call is harmless, because the first one clears the variable and the next returns at
// the null test. Handle records keep a plain pointer to this engine, and pgw_release_pagination
// calls through it, so paginations have to be released before the file.
void pgw_release_file_instance(pgw_file** file) {
    if (file == nullptr || *file == nullptr)
        return;
    DPGWEngineBase* engine = Engine(*file);
    // Release cannot fail; what the steps report has nowhere to go.
    (void)engine->CloseFile();
    (void)engine->CallCleanWorkingDirectory();
    // Comes after both discarded results, so a failed close or clean-up still reaches UnInit and
    // the delete, and nothing leaks on that path.
    engine->UnInit();
    // The object was created as a DPGWEngine and is deleted through its base pointer, which the
    // language allows only if the base has a virtual destructor.
    delete engine;
    *file = nullptr;
}

// Tests the file alone. A null function or context is passed to the engine as it stands, so their
// meaning is settled there.
ResultCode pgw_file_register_callback(pgw_file* file, pgw_callback_type type,
                                      pgw_callback_function function, const void* context) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->RegisterCallback(type, function, context);
}

ResultCode pgw_file_set_configuration_bool(pgw_file* file, pgw_configuration_types type,
                                           bool value) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetConfigurationBool(type, value);
}

ResultCode pgw_file_set_show_track_changes(pgw_file* file, bool show) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetShowTrackChanges(show);
}

// Documents.

ResultCode pgw_file_open_file(pgw_file* file, const uint16_t* path, const uint16_t* password,
                              pgw_file_signature* signature, pgw_file_format_type* format) {
    // Only the file and the path are required. Password, signature and format go on to the engine
    // even when null, so the engine decides what leaving them out means.
    if (file == nullptr || path == nullptr)
        return kErrMissingObject;
    return Engine(file)->OpenFile(path, password, signature, format);
}

ResultCode pgw_file_close_file(pgw_file* file) {
    // A null file counts as already closed and gives success, where the other file calls report
    // kErrMissingObject. Clean-up code can call this without a test of its own.
    if (file == nullptr)
        return kResultOk;
    return Engine(file)->CloseFile();
}

ResultCode pgw_file_save_file(pgw_file* file, pgw_file_signature* signature) {
    // The signature may be null here and in pgw_file_save_file_as, unlike in the three calls on
    // suspended edits, which refuse a null one.
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SaveFile(signature);
}

ResultCode pgw_file_save_file_as(pgw_file* file, const uint16_t* path, bool move, bool overwrite,
                                 pgw_file_format_type format, pgw_file_signature* signature) {
    // The move, overwrite and format arguments are not checked against each other or against the
    // path; the engine receives them as given.
    if (file == nullptr || path == nullptr)
        return kErrMissingObject;
    return Engine(file)->SaveFileAs(path, move, overwrite, format, signature);
}

ResultCode pgw_file_suspend_file(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SuspendFile();
}

ResultCode pgw_file_keep_edits(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->KeepEdits();
}

ResultCode pgw_file_unsuspend_file(pgw_file* file, const uint16_t* path, const uint16_t* password,
                                   pgw_file_signature* signature) {
    // The signature is required here, though pgw_file_open_file lets it be null. The password
    // stays optional at this level and is forwarded as null when there is none.
    if (file == nullptr || path == nullptr || signature == nullptr)
        return kErrMissingObject;
    return Engine(file)->UnsuspendFile(path, password, signature);
}

ResultCode pgw_file_recover_suspended_edits(pgw_file* file, const uint16_t* path,
                                            const uint16_t* password,
                                            pgw_file_signature* signature) {
    // Same required pointers as pgw_file_unsuspend_file: a missing signature is refused before the
    // engine is asked to do anything, so the suspended edits are not touched by such a call.
    if (file == nullptr || path == nullptr || signature == nullptr)
        return kErrMissingObject;
    return Engine(file)->RecoverSuspendedEdits(path, password, signature);
}

ResultCode pgw_file_abandon_suspended_edits(pgw_file* file, const uint16_t* path,
                                            const uint16_t* password,
                                            pgw_file_signature* signature) {
    // Checked in the same way as recovering, so a caller can choose between the two calls with one
    // set of arguments.
    if (file == nullptr || path == nullptr || signature == nullptr)
        return kErrMissingObject;
    return Engine(file)->AbandonSuspendedEdits(path, password, signature);
}

ResultCode pgw_file_is_file_changed(pgw_file* file, bool* changed) {
    if (file == nullptr || changed == nullptr)
        return kErrMissingObject;
    return Engine(file)->IsFileChanged(changed);
}

// Paginations and drawing.

ResultCode pgw_file_initialize_word_wrap_pagination(pgw_file* file,
                                                    const pgw_pagination_settings* settings,
                                                    int32_t chunk, pgw_pagination** out) {
    // All three pointers are tested before the allocation, so an early return has nothing to free.
    // The chunk value is not looked at here.
    if (file == nullptr || settings == nullptr || out == nullptr)
        return kErrMissingObject;
    // The record starts with the engine and a null pagination. If this allocation fails, *out has
    // not been written yet and keeps whatever the caller had in it.
    pgw_pagination* record = new (std::nothrow) pgw_pagination{Engine(file), nullptr};
    if (record == nullptr)
        return kErrNoMemory;
    *out = record;
    // The facade gets the record twice over: as the handle itself and as the address of its
    // pagination field, which it fills. The record must therefore exist before the pagination
    // does.
    const ResultCode rc =
        Engine(file)->CreateWordWrapPagination(settings, chunk, record, &record->pagination);
    if (rc != kResultOk) {
        // Deletes only the record and does not go through pgw_release_pagination, so
        // ReleasePagination is not called for a creation that failed.
        delete record;
        *out = nullptr;
    }
    return rc;
}

ResultCode pgw_file_get_num_unsuspended_paginations(pgw_file* file, uint32_t* count) {
    if (file == nullptr || count == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetNumUnsuspendedPaginations(count);
}

// Follows the same record cycle as pgw_file_initialize_word_wrap_pagination, but the pagination is
// picked by index and no settings are passed. The index is not range checked here; the engine's
// result code tells whether it was accepted.
ResultCode pgw_file_retrieve_unsuspended_pagination(pgw_file* file, uint32_t index,
                                                    pgw_pagination** out) {
    if (file == nullptr || out == nullptr)
        return kErrMissingObject;
    pgw_pagination* record = new (std::nothrow) pgw_pagination{Engine(file), nullptr};
    if (record == nullptr)
        return kErrNoMemory;
    *out = record;
    const ResultCode rc =
        Engine(file)->ReclaimUnsuspendedPagination(index, record, &record->pagination);
    // After a failure the caller holds null, so a later pgw_release_pagination on that variable
    // returns at once and cannot free the record a second time.
    if (rc != kResultOk) {
        delete record;
        *out = nullptr;
    }
    return rc;
}

// Null, or a variable already cleared, is a success, so releasing twice through the same variable
// does no harm. A copy of the handle kept elsewhere is not cleared and must not be used
// afterwards.
ResultCode pgw_release_pagination(pgw_pagination** pagination) {
    if (pagination == nullptr || *pagination == nullptr)
        return kResultOk;
    pgw_pagination* record = *pagination;
    ResultCode rc = kResultOk;
    // Calls into the engine, so the file instance has to be alive still. Only a null engine skips
    // the call; the pagination field is passed on without a test.
    if (record->engine != nullptr)
        rc = record->engine->ReleasePagination(record->pagination);
    // The record goes whatever the engine reported. The code returned below is for information:
    // the variable is null by then, so the release cannot be tried again.
    delete record;
    *pagination = nullptr;
    return rc;
}

ResultCode pgw_pagination_get_settings(pgw_pagination* pagination,
                                       pgw_pagination_settings* settings) {
    if (pagination == nullptr || settings == nullptr)
        return kErrMissingObject;
    // Has to follow the null test above, since CheckPagination reads the record's fields, and has
    // to precede the call below, which goes through the engine pointer. The other pagination
    // functions keep this order too.
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->GetPaginationSettings(pagination->pagination, settings);
}

ResultCode pgw_pagination_process_chunk(pgw_pagination* pagination, uint32_t* percent) {
    // The percent pointer is not required, so a caller that does not want the progress value can
    // pass null as far as this layer is concerned.
    if (pagination == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->PaginateChunk(pagination->pagination, percent);
}

ResultCode pgw_pagination_get_view_height(pgw_pagination* pagination, pgw_view_mode view,
                                          int32_t* height) {
    if (pagination == nullptr || height == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->GetViewHeight(pagination->pagination, view, height);
}

ResultCode pgw_pagination_render(pgw_pagination* pagination, pgw_view_mode view, int32_t x,
                                 int32_t y, void* canvas, int32_t width, int32_t height,
                                 const ost_rect* rect) {
    // Tests the handle alone. Canvas, size and clip arguments reach the engine unchanged,
    // including a null canvas or rect.
    if (pagination == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->Render(pagination->pagination, view, x, y, canvas, width, height,
                                      rect);
}

ResultCode pgw_pagination_get_rendered_width_for_vertical_span(pgw_pagination* pagination,
                                                               pgw_view_mode view, int32_t top,
                                                               int32_t bottom, int32_t* width) {
    if (pagination == nullptr || width == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->GetMaxRenderedWidthForVerticalSpan(pagination->pagination, view, top,
                                                                  bottom, width);
}

// Pointer input, caret, selection.

ResultCode pgw_pagination_mouse_down(pgw_pagination* pagination, pgw_view_mode view,
                                     pgw_mouse_flags flags, int32_t x, int32_t y, bool* changed) {
    // The changed pointer is required in all three mouse calls, so a press, move or release is not
    // carried out when its outcome could not be reported.
    if (pagination == nullptr || changed == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->MouseDown(pagination->pagination, view, flags, x, y, changed);
}

// Takes no view, and neither does pgw_pagination_mouse_up; only the press names one. Whatever view
// the engine needs for these two has to come from its own state.
ResultCode pgw_pagination_mouse_move(pgw_pagination* pagination, int32_t x, int32_t y,
                                     bool* changed) {
    if (pagination == nullptr || changed == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->MouseMove(pagination->pagination, x, y, changed);
}

ResultCode pgw_pagination_mouse_up(pgw_pagination* pagination, int32_t x, int32_t y,
                                   bool* changed) {
    if (pagination == nullptr || changed == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->MouseUp(pagination->pagination, x, y, changed);
}

ResultCode pgw_pagination_select_word(pgw_pagination* pagination, pgw_view_mode view, int32_t x,
                                      int32_t y) {
    if (pagination == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->SelectWord(pagination->pagination, view, x, y);
}

ResultCode pgw_pagination_move_insertion_point(pgw_pagination* pagination,
                                               pgw_move_direction_type direction,
                                               pgw_navigation_flags flags) {
    if (pagination == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->MoveInsertionPoint(pagination->pagination, direction, flags);
}

ResultCode pgw_pagination_get_cursor_location(pgw_pagination* pagination, pgw_view_mode* view,
                                              ost_rect* rect) {
    // Both outputs may be null here, unlike in pgw_pagination_get_character_offset_at_point, where
    // the output is tested.
    if (pagination == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->GetCursorLocation(pagination->pagination, view, rect);
}

ResultCode pgw_pagination_get_character_offset_at_point(pgw_pagination* pagination,
                                                        pgw_view_mode view, int32_t x, int32_t y,
                                                        uint32_t* cp) {
    if (pagination == nullptr || cp == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->GetCharOffsetAtPoint(pagination->pagination, view, x, y, cp);
}

ResultCode pgw_pagination_locate_character_range(pgw_pagination* pagination, pgw_view_mode view,
                                                 uint32_t start, uint32_t end, ost_rect* rect,
                                                 uint32_t* count) {
    if (pagination == nullptr || rect == nullptr || count == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->LocateCharacterRange(pagination->pagination, view, start, end, rect,
                                                    count);
}

// No handle record is made, in contrast to the format and list getters: the engine writes *info
// itself. This layer does not clear *info first, so it should be read only after a success.
ResultCode pgw_pagination_get_click_info(pgw_pagination* pagination, pgw_view_mode view, int32_t x,
                                         int32_t y, pgw_click_info** info) {
    if (pagination == nullptr || info == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    return pagination->engine->GetClickInfo(pagination->pagination, view, x, y, info);
}

ResultCode pgw_pagination_get_current_click_region(pgw_pagination* pagination, pgw_view_mode view,
                                                   int32_t x, int32_t y, pgw_click_region* region) {
    if (pagination == nullptr || region == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckPagination(pagination));
    // Zeroes the whole structure first, so fields the engine does not set read as zero and not as
    // leftovers of the caller's memory. It comes after the checks, so a refused call leaves the
    // region as it was.
    std::memset(region, 0, sizeof *region);
    return pagination->engine->GetCurrentClickRegion(pagination->pagination, view, x, y, region);
}

ResultCode pgw_file_set_selection(pgw_file* file, pgw_view_mode view, uint32_t start,
                                  uint32_t end) {
    // The order of start and end is not checked here, nor whether they lie within the view; the
    // engine's result code is the only answer on that.
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetSelection(view, start, end);
}

ResultCode pgw_file_get_selection(pgw_file* file, pgw_view_mode* view, uint32_t* start,
                                  uint32_t* end, int32_t* textbox) {
    // None of the four outputs is tested, so a caller may pass null for some of them as far as
    // this layer goes; the engine sees the nulls.
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetSelection(view, start, end, textbox);
}

ResultCode pgw_file_select_all(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SelectAll();
}

ResultCode pgw_file_get_character_count(pgw_file* file, pgw_view_mode view, uint32_t* start,
                                        uint32_t* end) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetViewRange(view, start, end);
}

// Editing.

ResultCode pgw_file_enter_text(pgw_file* file, const uint16_t* text) {
    // No length comes with the text, so its end has to be marked in the text itself.
    // pgw_file_set_predictive_text differs in taking an explicit length.
    if (file == nullptr || text == nullptr)
        return kErrMissingObject;
    return Engine(file)->EnterText(text);
}

ResultCode pgw_file_enter_control_character(pgw_file* file, pgw_control_char kind, bool flag) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->EnterControlCharacter(kind, flag);
}

ResultCode pgw_file_undo(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->Undo();
}

ResultCode pgw_file_redo(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->Redo();
}

ResultCode pgw_file_is_edit_type_possible(pgw_file* file, pgw_conditional_edit_type type,
                                          bool* possible) {
    if (file == nullptr || possible == nullptr)
        return kErrMissingObject;
    return Engine(file)->IsEditTypePossible(type, possible);
}

ResultCode pgw_file_increase_indent(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->IncreaseIndent();
}

ResultCode pgw_file_decrease_indent(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->DecreaseIndent();
}

ResultCode pgw_file_copy(pgw_file* file, uint32_t count, const pgw_clipboard* clipboards) {
    // The array pointer is required even when count is 0: a call with 0 and null gives
    // kErrMissingObject. That count matches the array is up to the caller, as nothing here can
    // verify it.
    if (file == nullptr || clipboards == nullptr)
        return kErrMissingObject;
    return Engine(file)->Copy(count, clipboards);
}

ResultCode pgw_file_cut(pgw_file* file, uint32_t count, const pgw_clipboard* clipboards) {
    // Same argument rules as pgw_file_copy, and the refusal comes before the engine call, so a cut
    // with no clipboard array removes no text.
    if (file == nullptr || clipboards == nullptr)
        return kErrMissingObject;
    return Engine(file)->Cut(count, clipboards);
}

ResultCode pgw_file_paste(pgw_file* file, const pgw_clipboard* clipboard) {
    if (file == nullptr || clipboard == nullptr)
        return kErrMissingObject;
    return Engine(file)->Paste(clipboard);
}

ResultCode pgw_file_word_count(pgw_file* file, uint32_t* words, uint32_t* characters,
                               uint32_t* characters_with_spaces, uint32_t* paragraphs) {
    // Only the word count is required; the other three totals are optional here and go to the
    // engine even when null.
    if (file == nullptr || words == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetWordCount(words, characters, characters_with_spaces, paragraphs);
}

ResultCode pgw_file_commit_predictive_text(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->CommitPredictiveText();
}

ResultCode pgw_file_get_predictive_text(pgw_file* file, pgw_view_mode view, uint32_t start,
                                        int32_t count, uint16_t* buffer, int32_t* length) {
    // Buffer and length are forwarded untested, so null for either is left to the engine.
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetPredictiveText(view, start, count, buffer, length);
}

ResultCode pgw_file_set_predictive_text(pgw_file* file, const uint16_t* text, int32_t length) {
    // The text may be null here, while pgw_file_enter_text refuses that; the engine gets the null
    // together with the length.
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetPredictiveText(text, length);
}

ResultCode pgw_file_set_predictive_selection(pgw_file* file, pgw_view_mode view, uint32_t start,
                                             uint32_t end) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetPredictiveTextSelection(view, start, end);
}

// Find and replace.

ResultCode pgw_file_initialize_find_replace(pgw_file* file, pgw_find_procedure_flags flags,
                                            uint32_t window) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->InitializeFindReplace(flags, window);
}

ResultCode pgw_file_set_find_replace_parameters(pgw_file* file, const uint16_t* find,
                                                const uint16_t* replace,
                                                pgw_find_replace_flags flags) {
    // The replacement may be null, so search text can be set on its own. An empty but non-null
    // search string also passes this test.
    if (file == nullptr || find == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetFindReplaceParameters(find, replace, flags);
}

ResultCode pgw_file_find_next(pgw_file* file, pgw_find_status* status) {
    if (file == nullptr || status == nullptr)
        return kErrMissingObject;
    return Engine(file)->FindNext(status);
}

ResultCode pgw_file_replace(pgw_file* file, pgw_find_status* status) {
    if (file == nullptr || status == nullptr)
        return kErrMissingObject;
    return Engine(file)->Replace(status);
}

ResultCode pgw_file_do_replace_all(pgw_file* file, pgw_find_status* status, uint32_t* count) {
    // Both outputs are tested before the engine starts, so a call that could not report its count
    // changes nothing in the document.
    if (file == nullptr || status == nullptr || count == nullptr)
        return kErrMissingObject;
    return Engine(file)->ReplaceAll(status, count);
}

ResultCode pgw_file_end_find_replace(pgw_file* file) {
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->EndFindReplace();
}

// Fonts and formats.

ResultCode pgw_file_get_num_fonts(pgw_file* file, uint32_t* count) {
    if (file == nullptr || count == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetNumFonts(count);
}

ResultCode pgw_file_get_font_name(pgw_file* file, uint32_t index, uint16_t* buffer,
                                  int32_t capacity, int32_t* needed) {
    // Only the file is tested. Index, buffer, capacity and needed go to the engine as they are, a
    // null buffer included.
    if (file == nullptr)
        return kErrMissingObject;
    return Engine(file)->GetFontName(index, buffer, capacity, needed);
}

// Builds two objects, the record and the format it points to, and lets the engine fill the format
// from the file. On success the caller owns both and gives them back with
// pgw_release_character_format.
ResultCode pgw_file_get_character_format(pgw_file* file, pgw_char_format** out) {
    if (file == nullptr || out == nullptr)
        return kErrMissingObject;
    // The last member, borrowed, is false: the format allocated next belongs to this record, and
    // the release function deletes the two together.
    pgw_char_format* record = new (std::nothrow) pgw_char_format{Engine(file), nullptr, false};
    if (record == nullptr)
        return kErrNoMemory;
    record->format = new (std::nothrow) DCharFormat();
    if (record->format == nullptr) {
        // The record is not in *out yet, so a plain delete is enough here, and the caller's
        // variable keeps its earlier value. Once *out is set, clean-up goes through the release
        // function.
        delete record;
        return kErrNoMemory;
    }
    *out = record;
    const ResultCode rc = Engine(file)->GetCharacterFormat(record->format);
    if (rc != kResultOk)
        (void)pgw_release_character_format(out); // always 0; clears *out
    return rc;
}

// Runs the same steps as pgw_file_get_character_format for a DParaFormat, so a change to ownership
// or order in one has to be made in the other as well.
ResultCode pgw_file_get_paragraph_format(pgw_file* file, pgw_para_format** out) {
    if (file == nullptr || out == nullptr)
        return kErrMissingObject;
    pgw_para_format* record = new (std::nothrow) pgw_para_format{Engine(file), nullptr, false};
    if (record == nullptr)
        return kErrNoMemory;
    // Allocated here and marked as not borrowed, so it lives exactly as long as its record.
    record->format = new (std::nothrow) DParaFormat();
    if (record->format == nullptr) {
        delete record;
        return kErrNoMemory;
    }
    *out = record;
    const ResultCode rc = Engine(file)->GetParagraphFormat(record->format);
    if (rc != kResultOk)
        (void)pgw_release_paragraph_format(out); // always 0; clears *out
    return rc;
}

ResultCode pgw_file_set_character_format(pgw_file* file, pgw_char_format* format) {
    if (file == nullptr || format == nullptr)
        return kErrMissingObject;
    // Goes through the file's engine and hands over only the inner format; the engine stored in
    // the format's record plays no part. The record stays with the caller, who still has to
    // release it.
    return Engine(file)->SetCharacterFormat(format->format);
}

ResultCode pgw_file_set_paragraph_format(pgw_file* file, pgw_para_format* format) {
    if (file == nullptr || format == nullptr)
        return kErrMissingObject;
    return Engine(file)->SetParagraphFormat(format->format);
}

// Serves two kinds of record: those from pgw_file_get_character_format, which own their format,
// and those from pgw_list_format_get_char_format, which do not. It makes no engine call.
ResultCode pgw_release_character_format(pgw_char_format** format) {
    if (format == nullptr || *format == nullptr)
        return kResultOk;
    // A borrowed format belongs to something else, and deleting it here would leave that owner
    // with a dangling pointer. A null format needs no test, since deleting null does nothing.
    if (!(*format)->borrowed)
        delete (*format)->format;
    delete *format;
    *format = nullptr;
    return kResultOk;
}

ResultCode pgw_release_paragraph_format(pgw_para_format** format) {
    if (format == nullptr || *format == nullptr)
        return kResultOk;
    // No paragraph format in this module is created as borrowed, so for records made here the
    // format is deleted along with the record.
    if (!(*format)->borrowed)
        delete (*format)->format;
    delete *format;
    *format = nullptr;
    return kResultOk;
}

// The attribute family: handle and engine first, then the record's own checks.
#define PGW_FORMAT_CHECK(handle)                                                                   \
    if ((handle) == nullptr || (handle)->engine == nullptr)                                        \
    return kErrMissingObject

ResultCode pgw_char_format_set_boolean_value(pgw_char_format* format,
                                             pgw_char_format_attribute attribute, bool value) {
    // The macro is an unbraced if whose return is completed by this semicolon, so it must stand as
    // a statement of its own. Put before an else, it would capture that else.
    PGW_FORMAT_CHECK(format);
    // A static call: the record's engine was tested for null but is not used. The inner format is
    // handed over without a test here.
    return DPGWEngineBase::CharSetBooleanValue(format->format, attribute, value);
}

ResultCode pgw_char_format_get_boolean_value(pgw_char_format* format,
                                             pgw_char_format_attribute attribute, bool* value) {
    PGW_FORMAT_CHECK(format);
    // A separate test, because the macro covers only the handle. The getters need it and the
    // setters, which take their value directly, do not.
    if (value == nullptr)
        return kErrMissingObject;
    return DPGWEngineBase::CharGetBooleanValue(format->format, attribute, value);
}

ResultCode pgw_char_format_set_uint_value(pgw_char_format* format,
                                          pgw_char_format_attribute attribute, uint32_t value) {
    PGW_FORMAT_CHECK(format);
    return DPGWEngineBase::CharSetUintValue(format->format, attribute, value);
}

ResultCode pgw_char_format_get_uint_value(pgw_char_format* format,
                                          pgw_char_format_attribute attribute, uint32_t* value) {
    PGW_FORMAT_CHECK(format);
    if (value == nullptr)
        return kErrMissingObject;
    return DPGWEngineBase::CharGetUintValue(format->format, attribute, value);
}

ResultCode pgw_char_format_set_rgb_value(pgw_char_format* format,
                                         pgw_char_format_attribute attribute, uint32_t value) {
    PGW_FORMAT_CHECK(format);
    // Keeps the low 24 bits and drops the top byte, so 0xFF112233 is passed on as 0x00112233.
    // Callers may hand in a value with something in that byte and it will not reach the format.
    return DPGWEngineBase::CharSetRGBValue(format->format, attribute, value & 0x00FFFFFFu);
}

// Not a mirror of the setter in its types: the setter takes a plain 32-bit number, while this
// fills an ost_rgb_value.
ResultCode pgw_char_format_get_rgb_value(pgw_char_format* format,
                                         pgw_char_format_attribute attribute,
                                         ost_rgb_value* value) {
    PGW_FORMAT_CHECK(format);
    if (value == nullptr)
        return kErrMissingObject;
    return DPGWEngineBase::CharGetRGBValue(format->format, attribute, value);
}

ResultCode pgw_para_format_set_uint_value(pgw_para_format* format,
                                          pgw_para_format_attribute attribute, uint32_t value) {
    PGW_FORMAT_CHECK(format);
    return DPGWEngineBase::ParaSetUintValue(format->format, attribute, value);
}

ResultCode pgw_para_format_get_uint_value(pgw_para_format* format,
                                          pgw_para_format_attribute attribute, uint32_t* value) {
    PGW_FORMAT_CHECK(format);
    if (value == nullptr)
        return kErrMissingObject;
    return DPGWEngineBase::ParaGetUintValue(format->format, attribute, value);
}

ResultCode pgw_para_format_set_int_value(pgw_para_format* format,
                                         pgw_para_format_attribute attribute, int32_t value) {
    PGW_FORMAT_CHECK(format);
    return DPGWEngineBase::ParaSetIntValue(format->format, attribute, value);
}

ResultCode pgw_para_format_get_int_value(pgw_para_format* format,
                                         pgw_para_format_attribute attribute, int32_t* value) {
    PGW_FORMAT_CHECK(format);
    if (value == nullptr)
        return kErrMissingObject;
    return DPGWEngineBase::ParaGetIntValue(format->format, attribute, value);
}

ResultCode pgw_para_format_set_line_spacing(pgw_para_format* format, uint32_t value, bool at_least,
                                            bool exactly) {
    PGW_FORMAT_CHECK(format);
    // Both flags are forwarded as given; no combination of them is ruled out at this level.
    return DPGWEngineBase::ParaSetLineSpacing(format->format, value, at_least, exactly);
}

ResultCode pgw_para_format_get_line_spacing(pgw_para_format* format, uint32_t* value,
                                            bool* at_least, bool* exactly) {
    PGW_FORMAT_CHECK(format);
    // Value and flags are required together, because the number cannot be interpreted without
    // knowing which of the two flags goes with it.
    if (value == nullptr || at_least == nullptr || exactly == nullptr)
        return kErrMissingObject;
    return DPGWEngineBase::ParaGetLineSpacing(format->format, value, at_least, exactly);
}

// Lists.

ResultCode pgw_file_get_list_manager(pgw_file* file, pgw_list_manager** out) {
    if (file == nullptr || out == nullptr)
        return kErrMissingObject;
    // Starts with a null manager that the engine fills through the field's address. Since deleting
    // null does nothing, the release below works whether or not a manager was made before the
    // failure.
    pgw_list_manager* record = new (std::nothrow) pgw_list_manager{Engine(file), nullptr};
    if (record == nullptr)
        return kErrNoMemory;
    *out = record;
    const ResultCode rc = Engine(file)->GetListManager(&record->manager);
    if (rc != kResultOk)
        (void)pgw_release_list_manager(out); // deletes a manager already made; clears *out
    return rc;
}

// A return of kResultOk does not promise a handle, so callers must test *out as well. The two
// flags are optional here and are passed to the engine even when null.
ResultCode pgw_file_get_list_format(pgw_file* file, pgw_list_format** out, bool* flag1,
                                    bool* flag2) {
    if (file == nullptr || out == nullptr)
        return kErrMissingObject;
    pgw_list_format* record = new (std::nothrow) pgw_list_format{Engine(file), nullptr};
    if (record == nullptr)
        return kErrNoMemory;
    *out = record;
    const ResultCode rc = Engine(file)->GetListFormat(&record->format, flag1, flag2);
    // A selection without a list is a success without a handle.
    if (rc != kResultOk || record->format == nullptr)
        (void)pgw_release_list_format(out);
    return rc;
}

// The list format may be null but the manager may not. The call goes through the file's engine,
// not through the one stored in either record.
ResultCode pgw_file_set_list_format(pgw_file* file, pgw_list_format* format,
                                    pgw_list_manager* manager, bool flag) {
    if (file == nullptr || manager == nullptr)
        return kErrMissingObject;
    // A null handle and a handle with a null inner format look the same to the engine: both arrive
    // as a null list format.
    return Engine(file)->SetListFormat(format == nullptr ? nullptr : format->format,
                                       manager->manager, flag);
}

ResultCode pgw_list_manager_get_unique_list_count(pgw_list_manager* manager,
                                                  pgw_list_format_type type, uint32_t* count) {
    if (manager == nullptr || manager->engine == nullptr || count == nullptr)
        return kErrMissingObject;
    return manager->engine->ListManagerGetUniqueListCount(manager->manager, type, count);
}

ResultCode pgw_list_manager_get_unique_list_format(pgw_list_manager* manager,
                                                   pgw_list_format_type type, uint32_t index,
                                                   pgw_list_format** out) {
    if (manager == nullptr || manager->engine == nullptr || out == nullptr)
        return kErrMissingObject;
    // Copies the engine pointer out of the manager's record, so later calls on the new list format
    // do not go back to that record.
    pgw_list_format* record = new (std::nothrow) pgw_list_format{manager->engine, nullptr};
    if (record == nullptr)
        return kErrNoMemory;
    *out = record;
    const ResultCode rc = manager->engine->ListManagerGetUniqueListFormat(manager->manager, type,
                                                                          index, &record->format);
    // As in pgw_file_get_list_format, a success that delivered no format also ends with *out null,
    // so the result code alone does not show that there is a handle.
    if (rc != kResultOk || record->format == nullptr)
        (void)pgw_release_list_format(out);
    return rc;
}

ResultCode pgw_list_format_are_equal(pgw_list_format* format, pgw_list_format* other, bool* equal) {
    // Only the first record's engine is tested, because the comparison runs through that one; the
    // second record supplies nothing but its inner format.
    if (format == nullptr || format->engine == nullptr || other == nullptr || equal == nullptr)
        return kErrMissingObject;
    // An empty record is an error and not a case of inequality. On this path *equal is not
    // written, so it must not be read unless the call succeeded.
    if (format->format == nullptr || other->format == nullptr)
        return kErrMissingObject;
    return format->engine->ListFormatAreEqual(format->format, other->format, equal);
}

ResultCode pgw_list_format_get_list_format_type(pgw_list_format* format,
                                                pgw_list_format_type* type) {
    // The type pointer is not part of the test and goes to the engine as given.
    if (format == nullptr || format->engine == nullptr || format->format == nullptr)
        return kErrMissingObject;
    return format->engine->ListFormatGetListFormatType(format->format, type);
}

ResultCode pgw_list_format_get_preview_string(pgw_list_format* format, uint32_t level,
                                              uint32_t number, uint16_t* buffer, int32_t capacity,
                                              int32_t* needed) {
    // Level, number and the buffer arguments are left to the engine; only the handle and its two
    // fields are checked here.
    if (format == nullptr || format->engine == nullptr || format->format == nullptr)
        return kErrMissingObject;
    return format->engine->ListFormatGetPreviewString(format->format, level, number, buffer,
                                                      capacity, needed);
}

ResultCode pgw_list_format_get_char_format(pgw_list_format* format, uint32_t level,
                                           pgw_char_format** out) {
    if (format == nullptr || format->engine == nullptr || out == nullptr)
        return kErrMissingObject;
    // The last member is true: the engine supplies the character format and this record does not
    // own it. The record does not keep that format alive either, so it must not be used once the
    // format's owner has gone.
    pgw_char_format* record = new (std::nothrow) pgw_char_format{format->engine, nullptr, true};
    if (record == nullptr)
        return kErrNoMemory;
    *out = record;
    // The engine writes the pointer straight into the record. No DCharFormat is allocated here,
    // unlike in pgw_file_get_character_format, where the record brings its own for the engine to
    // fill.
    const ResultCode rc =
        format->engine->ListFormatGetCharFormat(format->format, level, &record->format);
    if (rc != kResultOk)
        (void)pgw_release_character_format(out); // borrowed: only the record goes
    return rc;
}

ResultCode pgw_release_list_format(pgw_list_format** format) {
    if (format == nullptr || *format == nullptr)
        return kResultOk;
    // The format is given back with Release and not deleted, so its end is decided by its own
    // class. The null test is needed because the getters call this function for records that never
    // received a format.
    if ((*format)->format != nullptr)
        (*format)->format->Release();
    delete *format;
    *format = nullptr;
    return kResultOk;
}

ResultCode pgw_release_list_manager(pgw_list_manager** manager) {
    if (manager == nullptr || *manager == nullptr)
        return kResultOk;
    // The manager belongs to its record and is deleted outright, in contrast to a list format. The
    // engine is not called, only the two objects are freed.
    delete (*manager)->manager;
    delete *manager;
    *manager = nullptr;
    return kResultOk;
}

#undef PGW_FORMAT_CHECK
