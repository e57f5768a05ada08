// The module handle of the spreadsheet engine: one per document, made and released by the
// screen, holding the locale, the memory callbacks (with the cell budget), the scratch folder,
// the document's files and its workbook. Every call through the handle runs inside a
// GdwCallScope, which makes the handle's workbook current and its configuration active and
// clears both on every way out. This header holds creation, release, the locale, the steps of
// the open, and the lifecycle of a document file: open, suspend, unsuspend, save, save as and
// close (gdw-lifecycle.cpp).
#pragma once

#include "core/result.h"
#include "sheet/core/base/config.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

class VFile;
class ICanvas;
struct xls_locale;
struct doc_props_t;
struct xls_cmd;

/// The module handle. The fields of later calls (the view, the search, the command object)
/// stay empty until a call makes them.
struct gdw_file {
    /// Owned.
    xls_locale* locale;
    /// The handle's callbacks: the budget callbacks below.
    zuv_mem mem;
    /// The open document; owned.
    VFile* document;
    /// The workbook read from the document; null while none is open.
    xls_file* workbook;
    /// Zero-terminated UTF-16, owned; may be null.
    uint16_t* temp_folder;
    VFile* journal;
    /// "swap_file" N while a document pages its cells; owned.
    VFile* swap;
    zuv_io swap_io;
    /// The pixel size the screen gave with its canvas (the canvas itself is the view's).
    int32_t canvas_width;
    int32_t canvas_height;
    int32_t dpi;
    /// UTF-8, owned; may be null.
    char* font_path;
    doc_props_t* props;
    xls_cmd* command;
    uint32_t view_state;
    void* bitmap;
    uint32_t bitmap_size;
    /// Workbook indexes of the sheets the screen shows (uint32_t).
    xls_array sheet_list;
    /// The N of "journal" N, "swap_file" N and "tmp_save" N.
    uint32_t journal_number;
    uint32_t checksum;
    /// Why the journal did not restart after the last save (kResultOk when it did).
    ResultCode journal_restart;
    uint16_t* password;
    uint8_t cache_stale;
    /// The cells with unsupported functions for the screen (malloc), made on first request.
    struct gdw_cell_info* unsupported;
    uint32_t unsupported_count;
    /// Owned.
    gdw_file_configuration* config;
    /// The memory the workbook's cells may hold (kGdwDefaultCellBudget unless set).
    gdw_budget_mem_t budget;
    /// What the open hands to the workbook.
    xls_pool pool;
    /// The journal's I/O, handed to the command object.
    zuv_io journal_io;
    /// The temporary folder in UTF-8 while it carries the "kept" mark (an unencrypted document
    /// is open); owned.
    char* kept_folder;
    /// The search in progress (gdw_find_*); owned, null when none.
    struct gdw_find_state* find;
    /// The view: the grid renderer's table and drawing parameters, the canvases; owned, made at
    /// its first use after the open and freed at close (gdw-view-imp.h).
    struct gdw_view* view;
    /// The open document is owed its view: the first call that draws, measures or asks the
    /// view makes it (a command that only reads cells never loads fonts or a canvas).
    uint8_t view_owed;
    /// The workbook reads its file through a slot (gdw_document_io), so that a save can move it
    /// onto the file it wrote: the old slot keeps the old file readable while the other slot is
    /// written. `doc_slot` is the one in use.
    struct gdw_document_slot {
        VFile* file;
        /// While a save writes through the slot: what it writes, for the saved file's checksum
        /// (not owned; null otherwise).
        class Crc32OfWrites* writes;
    } doc_slots[2];
    uint32_t doc_slot;
    /// The file the workbook reads when that is not `document`: the copy written by a save
    /// whose rename failed, open but no longer named on disk; owned, null otherwise.
    VFile* detached;
    /// Fresh opens stop after reading (gdw_file_set_deferred_open).
    uint8_t open_defers;
    /// Opens draw no first screen (gdw_file_set_screenless).
    uint8_t screenless;
    /// The open document still waits for its dependency list and recalculation
    /// (gdw_file_finish_open).
    uint8_t open_pending;
};

/// The identity of an opened document: its journal number and the CRC-32 of the file.
struct gdw_file_signature {
    uint32_t uniqueID;
    uint32_t checksum;
};

/// Locale types a handle accepts (0 to 9).
constexpr uint32_t kGdwLocaleTypeMax = 9;
/// Localization component whose strings replace the locale's.
constexpr uint32_t kGdwLocalizationComponent = 2;
/// How many swap-file numbers the open tries before giving up.
constexpr uint32_t kGdwSwapFileTries = 100000;

/// Makes a handle (installing the function library first): resolution 72, locale type 0, a copy of
/// the folder (UTF-16, may be null), the budget callbacks, the font path in UTF-8 (may be null), a
/// default configuration. kErrMissingObject for a null out; kErrNoMemory (the handle, when made, is
/// already in *out: release it).
OSTX_NODISCARD ResultCode gdw_get_file_instance(const uint16_t* font_path,
                                                const uint16_t* temp_folder, gdw_file** out);
/// Frees what the handle owns and the handle; clears the pointer. The document must be closed.
void gdw_release_file_instance(gdw_file** handle);
/// The number of live handles.
uint32_t gdw_live_file_instances();
/// Sets the budget of the workbook's memory (0: none). Only while no workbook is open.
OSTX_NODISCARD ResultCode gdw_set_memory_budget(gdw_file* handle, size_t bytes);
/// Makes the locale (when missing) and sets its formats for type 0-9. kErrMissingObject,
/// kErrBadArgument for a type above 9, kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_locale_set(gdw_file* handle, uint32_t type);
/// Loads a localization file; for the engine's component its strings replace the locale's.
/// kErrMissingObject, the loader's codes, xls_init_locale_strings's codes.
OSTX_NODISCARD ResultCode gdw_locale_load_overlay_string_file(gdw_file* handle,
                                                              const uint16_t* path);

/// Open step 3: fills the handle's pool (temporary folder, memory callbacks; the document's I/O
/// comes with the reader).
void gdw_open_fill_pool(gdw_file* handle);
/// Open step 6: when cell paging is active, creates "swap_file" N in the handle's folder, N the
/// first number whose file does not exist (created exclusively, owner-only), and puts its I/O
/// into the pool. kErrMissingObject without a folder, the file layer's codes.
OSTX_NODISCARD ResultCode gdw_open_swap_file(gdw_file* handle);
/// Closes and deletes the swap file and clears it from the pool.
void gdw_close_swap_file(gdw_file* handle);

/// A new package workbook in the handle (no document): the pool (step 3), the swap file when
/// cell paging is active (step 6), then a new book with the handle's locale. kErrFailed when a
/// workbook is open; the swap file's and construction codes (the swap file is then removed).
OSTX_NODISCARD ResultCode gdw_file_new_workbook(gdw_file* handle);
/// Closes the workbook and removes the swap file; the handle stays for another workbook.
void gdw_file_close_workbook(gdw_file* handle);

/// The next journal number: 1 to 0x7FFFFFFE, from a generator seeded once per process.
uint32_t gdw_draw_journal_number();
/// Replaces the generator of journal numbers (null: the seeded one). A seam for tests.
using gdw_journal_number_fn = uint32_t (*)();
void gdw_set_journal_number_source(gdw_journal_number_fn source);

/// Names "journal" N in the folder and opens it read/write. With must_exist, a missing file gives
/// kErrFileCannotOpen; without, the file is created exclusively (owner-only) and a taken name
/// gives kErrFileExists. kErrMissingObject for a null out or folder.
OSTX_NODISCARD ResultCode gdw_open_journal(const uint16_t* folder, uint32_t number, bool must_exist,
                                           VFile** out);

/// Reads the workbook of an open from the handle's pool (the open's step 7).
using gdw_read_workbook_fn = ResultCode (*)(void* context, gdw_file* handle, xls_file** out);
/// A reader that makes a new package workbook in memory.
OSTX_NODISCARD ResultCode gdw_read_new_workbook(void* context, gdw_file* handle, xls_file** out);

/// The open of a document whose file the caller has read or made (steps 3 to 11 of an open):
/// the pool, a copy of the password, the journal (journal_number 0: a fresh one under a newly
/// drawn number, drawn again while the name is taken; else that journal, which must exist), the
/// swap file under the journal's number, the workbook from `read`, the document properties, the
/// command object with the open-file record of `name` and `checksum` (a reopen replays the
/// journal), the sheet list, and the scratch folder marked kept while an unencrypted document is
/// open. On failure the document is closed again (a journal this open created is deleted).
/// kErrFailed when a document is open; kErrMissingObject; kErrBadArgument when no sheet can be
/// shown; the layers' codes.
OSTX_NODISCARD ResultCode gdw_open_document(gdw_file* handle, const uint16_t* name,
                                            uint32_t checksum, const uint16_t* password,
                                            uint32_t journal_number, gdw_read_workbook_fn read,
                                            void* read_context, gdw_file_signature* out);
/// Closes everything of the open document (properties, view, command object, journal, sheet
/// list, workbook, swap file); the handle stays for another document. Null is ignored.
void gdw_close_file(gdw_file* handle);
/// gdw_close_file, except that the journal stays on disk and the scratch folder keeps its kept
/// mark (a suspension).
void gdw_close_file_keeping_journal(gdw_file* handle);
/// Whether the document has unsaved changes (0 without a command object).
OSTX_NODISCARD ResultCode gdw_file_is_file_changed(gdw_file* handle, bool* out);
/// kErrMissingObject for a null handle or out, kErrNoWorkbook.
OSTX_NODISCARD ResultCode gdw_more_to_undo(gdw_file* handle, bool* out);
OSTX_NODISCARD ResultCode gdw_more_to_redo(gdw_file* handle, bool* out);
/// Rebuilds the sheet list: the workbook indexes of the sheets the screen shows.
OSTX_NODISCARD ResultCode gdw_file_build_sheet_list(gdw_file* handle);

/// Save as onto a path where a file exists.
constexpr ResultCode kErrGdwTargetExists = 0x0737010C;
/// Unsuspend: the document changed since it was suspended (its journal is deleted).
constexpr ResultCode kErrGdwFileChanged = 0x0737174D;
/// Unsuspend: the journal of the suspended document is missing.
constexpr ResultCode kErrGdwJournalMissing = 0x0737174E;

/// Makes a file object for the UTF-16 path (any length the file system takes). must_exist: the
/// file is opened read-only; a missing one gives kErrFileCannotOpen, and something that is not a
/// regular file (a folder, a FIFO, a device) kErrBadArgument. Otherwise the file is created
/// exclusively and opened read/write; an existing path gives kErrGdwTargetExists. On failure
/// nothing is stored. kErrMissingObject for a null path or out.
OSTX_NODISCARD ResultCode gdw_open(const uint16_t* path, bool must_exist, VFile** out);
/// Closes the file object, points it at the path and opens it read-only (a regular file only,
/// as gdw_open). kErrMissingObject for a null argument.
OSTX_NODISCARD ResultCode gdw_reopen(const uint16_t* path, VFile* file);
/// The file's path as a new (malloc) UTF-16 text; null without a path or out of memory.
uint16_t* gdw_file_get_filepath(const VFile* file);
/// zlib's CRC-32 of the whole file (a result of 0 becomes 1, so that 0 never names a file).
/// kErrMissingObject; the file's read errors.
OSTX_NODISCARD ResultCode gdw_file_crc32(VFile* file, uint32_t* out);

/// Opens the workbook file at the path (zero-terminated UTF-16; a .xls or a package, told apart
/// by content) with an optional password, under a new journal, and fills the signature (may be
/// null). A reader's "not a workbook" codes become kErrXlsNotWorkbook; a failed open leaves no
/// journal or swap file. kErrMissingObject, kErrFailed when a document is open, gdw_open's and
/// gdw_open_document's codes.
OSTX_NODISCARD ResultCode gdw_open_file(gdw_file* handle, const uint16_t* path,
                                        const uint16_t* password, gdw_file_signature* out);
/// Whether later fresh opens stop after reading, so that the first screen can be drawn from the
/// results the file stored: gdw_file_finish_open then builds the dependency list and
/// recalculates. Every call that edits, saves, searches or copies finishes a pending open first,
/// and a reopen from a journal finishes before it replays. Off for a new handle.
/// kErrMissingObject.
OSTX_NODISCARD ResultCode gdw_file_set_deferred_open(gdw_file* handle, bool defer);
/// Whether the caller shows no screen (a command that lists or prints cells): later opens skip
/// their first drawing into the engine's own bitmap, so the view, its fonts and canvas are made
/// only when a call draws, measures a row or asks the view for a position. An open that would
/// have failed only in that drawing then succeeds. Off for a new handle. kErrMissingObject.
OSTX_NODISCARD ResultCode gdw_file_set_screenless(gdw_file* handle, bool screenless);
/// The rest of a deferred open: the dependency list and every formula recalculated, as an open
/// that does not stop does them ("dependency-list" and "recalculation" told as they end). 0
/// without doing anything when no open is pending. *recalculated (may be null) tells whether
/// results may have changed, that is whether the screen must be drawn again. A failure leaves
/// the open pending and is returned. kErrMissingObject; xls_finish_open's codes.
OSTX_NODISCARD ResultCode gdw_file_finish_open(gdw_file* handle, bool* recalculated);
/// Sends cell pages out to the swap file, least recently used first, until the cell budget has
/// `bytes` to spare beside what the workbook's cells hold, or no page can go. A caller about to
/// take that much outside the budget for a while (a screen's pixels) keeps the process within
/// the budget's sum this way; the pages come back when read. 0 without doing anything when no
/// workbook is open or the budget is unlimited. kErrMissingObject; a swap-file write failure as
/// reported (the page it could not write stays in memory).
OSTX_NODISCARD ResultCode gdw_file_make_room(gdw_file* handle, size_t bytes);
/// Whether the open document still waits for gdw_file_finish_open.
bool gdw_file_open_pending(const gdw_file* handle);
/// What a failure of a call through the handle stands for: kErrNoMemory while cell pages could
/// not go out to the swap file for the memory (its disk full: the swap file's code,
/// kErrFileDiskFull) is told as that; every other code, and a null handle, as it stands. Opens
/// tell their own failures this way already; the caller of any other call asks.
ResultCode gdw_file_failure_cause(const gdw_file* handle, ResultCode rc);
/// Reopens a suspended document (counted UTF-16 path and password; the password may be null)
/// from its journal in the handle's folder, replaying the edits, when the file's checksum is
/// still the signature's; refreshes the signature. 0 without doing anything when a document is
/// open. kErrGdwJournalMissing; kErrGdwFileChanged (the journal is then deleted); any other
/// failure keeps the journal (and the folder's kept mark) for another attempt.
OSTX_NODISCARD ResultCode gdw_file_unsuspend_file(gdw_file* handle, const uint16_t* path,
                                                  uint32_t path_length, const uint16_t* password,
                                                  uint32_t password_length,
                                                  gdw_file_signature* signature);
/// Leaves the journal on disk, marks the scratch folder kept and closes the document.
/// kErrMissingObject, kErrNoWorkbook; ScratchMarkKept's codes (nothing is closed then).
OSTX_NODISCARD ResultCode gdw_file_suspend_file(gdw_file* handle);
/// Deletes the journal of a suspended document (the signature's) from the handle's folder and
/// clears the folder's kept mark: its edits are given up. kErrMissingObject, kErrFailed while a
/// document is open in the handle.
OSTX_NODISCARD ResultCode gdw_file_discard_suspended(gdw_file* handle,
                                                     const gdw_file_signature* signature);
/// Saves the document in place: a new file beside it, flushed and renamed over it; the
/// document goes on on the saved file, whose checksum restarts the journal. Any failure leaves
/// the file on disk as it was and the workbook usable, and is returned. Once the file has its
/// name the save has succeeded: a journal that then fails to restart is reported by
/// gdw_journal_restart_result, not here. kErrMissingObject, kErrNoWorkbook,
/// kErrWriteProtected; the writer's and the file layer's codes.
OSTX_NODISCARD ResultCode gdw_save_file(gdw_file* handle, gdw_file_signature* out);
/// Saves the document under a new path (never replacing a file there: kErrGdwTargetExists) and
/// goes on on the new file; the old one is left as it is. The signature may be null. Any
/// failure leaves nothing at the path. kErrMissingObject, kErrNoWorkbook; the writer's and the
/// file layer's codes.
OSTX_NODISCARD ResultCode gdw_save_file_as(gdw_file* handle, const uint16_t* path,
                                           gdw_file_signature* out);
/// The replace form of gdw_save_file_as, for a target the user confirmed: the new file is
/// written beside the path, flushed and renamed over whatever regular file has that name (the
/// replaced file's permission bits carry over; a missing one is no failure), and the document
/// goes on on it. Any failure leaves the file at the path byte-identical and no new file behind.
/// kErrMissingObject, kErrNoWorkbook; kErrBadArgument when the path names something other than
/// a regular file; the writer's and the file layer's codes.
OSTX_NODISCARD ResultCode gdw_save_file_as_replacing(gdw_file* handle, const uint16_t* path,
                                                     gdw_file_signature* out);
/// Why the journal did not restart after the last successful save or save as (kResultOk when
/// it did, or before any save). The document is saved and its signature given then; the journal
/// still begins at the file as it was before the save, so a resume from the new signature
/// starts a fresh journal (the edits since the save are not replayed). kErrMissingObject.
ResultCode gdw_journal_restart_result(const gdw_file* handle);

/// The entry and exit of every call through a handle: the handle's workbook becomes current and
/// its configuration active; both are cleared (not restored) on every way out.
class GdwCallScope {
public:
    explicit GdwCallScope(gdw_file* handle);
    ~GdwCallScope();
    GdwCallScope(const GdwCallScope&) = delete;
    GdwCallScope& operator=(const GdwCallScope&) = delete;
    /// After the workbook changes inside the call (an open, a new book).
    void SetWorkbook(xls_file* wb);
};
