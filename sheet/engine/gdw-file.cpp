// The module handle: creation, release, locale, the pool and swap-file steps of the open, and
// the entry and exit scope of every call.
#include "sheet/engine/gdw-file.h"

#include "core/vfile.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

#include "core/docprops.h"
#include "core/scratch.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw-view-imp.h"
#include "sheet/engine/gdw.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <random>

namespace {

// Names are zero-terminated UTF-16, so each prefix is spelled unit by unit with its own closing 0.
// The number follows the prefix: journal 17 and swap file 17 differ only in the prefix.
const uint16_t kFileSwapPrefix[] = {'s', 'w', 'a', 'p', '_', 'f', 'i', 'l', 'e', 0};
const uint16_t kFileJournalPrefix[] = {'j', 'o', 'u', 'r', 'n', 'a', 'l', 0};
/// How many journal numbers a fresh open draws before giving up.
constexpr uint32_t kJournalDraws = 1000;

// Guards both the replaceable source below and the generator inside GdwDrawSeeded, which takes no
// lock itself and must be called with this one held.
std::mutex g_numberLock;
gdw_journal_number_fn g_numberSource = nullptr;

uint32_t GdwDrawSeeded() {
    // Seeded once per process from the system's entropy, guarded for handles on several threads.
    static std::mt19937 generator{std::random_device{}()};
    // Both ends are inclusive. 0 is left out because a journal number of 0 means "none yet" in the
    // handle and "draw a fresh one" to gdw_open_document.
    std::uniform_int_distribution<uint32_t> pick(1, 0x7FFFFFFEu);
    return pick(generator);
}

} // namespace

ResultCode gdw_get_file_instance(const uint16_t* font_path, const uint16_t* temp_folder,
                                 gdw_file** out) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    // The engine's first entry: the core evaluates formulas through what this installs.
    xls_func_library_install();
    // Zeroed memory matters: every owned pointer starts null, so gdw_release_file_instance can
    // take a handle on which a later step here failed.
    auto* h = static_cast<gdw_file*>(std::calloc(1, sizeof(gdw_file)));
    if (!h)
        return kErrNoMemory;
    // Counted before any step that can fail with the handle already in *out; the release takes the
    // count back, so the two stay paired even for a half-made handle.
    gdw_os_instance_made();
    *out = h;
    h->dpi = 72;
    gdw_budget_mem_init(&h->budget, kGdwDefaultCellBudget);
    // The copy must follow the budget's initialisation, which fills in the callbacks being copied.
    h->mem = h->budget.mem;
    OSTX_TRY(gdw_locale_set(h, 0));
    if (temp_folder) {
        h->temp_folder = ucs2_dup(temp_folder);
        if (!h->temp_folder)
            return kErrNoMemory;
    }
    if (font_path) {
        size_t units = ucs2_len(font_path);
        // Four bytes per UTF-16 unit is an upper bound: a single unit needs at most three bytes in
        // UTF-8 and a surrogate pair four for its two units. A path of 10 units gets 41 bytes, the
        // last for the terminator.
        h->font_path = static_cast<char*>(std::malloc(units * 4 + 1));
        if (!h->font_path)
            return kErrNoMemory;
        char* utf8 = dup2utf8(font_path);
        if (!utf8)
            return kErrNoMemory;
        std::strcpy(h->font_path, utf8);
        std::free(utf8);
    }
    return gdw_config_get_new_configuration(&h->config);
}

void gdw_release_file_instance(gdw_file** handle) {
    if (!handle || !*handle)
        return;
    gdw_file* h = *handle;
    // The document closes first, because closing the workbook enters a GdwCallScope that activates
    // the configuration released on the next line, and the workbook was made with the locale freed
    // after it.
    gdw_close_file(h);
    gdw_config_release_configuration(&h->config);
    if (h->locale) {
        xls_free_locale_strings(h->locale);
        std::free(h->locale);
    }
    std::free(h->font_path);
    std::free(h->temp_folder);
    std::free(h->password);
    xls_array_free(&h->sheet_list);
    std::free(h);
    *handle = nullptr;
    gdw_os_instance_released();
}

uint32_t gdw_live_file_instances() {
    return gdw_os_live_instances();
}

ResultCode gdw_set_memory_budget(gdw_file* handle, size_t bytes) {
    if (!handle)
        return kErrMissingObject;
    // The budget is fixed for the life of a workbook; close the document first to change it.
    if (handle->workbook)
        return kErrBadArgument;
    handle->budget.budget = bytes;
    return kResultOk;
}

ResultCode gdw_locale_set(gdw_file* handle, uint32_t type) {
    if (!handle)
        return kErrMissingObject;
    // Checked before the locale is made, so a type out of range leaves the handle as it was.
    if (type > kGdwLocaleTypeMax)
        return kErrBadArgument;
    if (!handle->locale) {
        handle->locale = static_cast<xls_locale*>(std::calloc(1, sizeof(xls_locale)));
        if (!handle->locale)
            return kErrNoMemory;
    }
    return xls_init_locale_formats(handle->locale, ost_locale_type_t(type));
}

ResultCode gdw_locale_load_overlay_string_file(gdw_file* handle, const uint16_t* path) {
    if (!handle || !path)
        return kErrMissingObject;
    DXmlLocalizationLoader loader;
    // The file is read before the locale is touched, so a loader failure changes nothing in the
    // handle.
    OSTX_TRY(loader.Init(path));
    if (!handle->locale) {
        handle->locale = static_cast<xls_locale*>(std::calloc(1, sizeof(xls_locale)));
        if (!handle->locale)
            return kErrNoMemory;
    }
    // A file for another component is not an error: it loads, its strings are ignored and the
    // locale keeps its own.
    if (loader.GetComponent() != kGdwLocalizationComponent)
        return kResultOk;
    xls_free_locale_strings(handle->locale);
    return xls_init_locale_strings(handle->locale, &loader);
}

void gdw_open_fill_pool(gdw_file* handle) {
    if (!handle)
        return;
    // The whole pool is reset, so nothing of an earlier workbook's pool carries over. The swap
    // pointer refers to the handle's own field; it is null until gdw_open_swap_file sets it, and
    // is kept when a swap file is already open.
    handle->pool = xls_pool{};
    handle->pool.mem = handle->mem;
    handle->pool.temp_folder = handle->temp_folder;
    handle->pool.swap_io = handle->swap ? &handle->swap_io : nullptr;
}

ResultCode gdw_open_swap_file(gdw_file* handle) {
    if (!handle)
        return kErrMissingObject;
    // Without paging the open goes on with no swap file and a null pointer in the pool.
    // gdw_file_new_workbook and GdwOpenSteps come here inside a GdwCallScope, so the handle's
    // configuration is already active when the option is read.
    if (!gdw_config_get_boolean_configuration_option(gdw_config_cell_paging))
        return kResultOk;
    if (handle->swap)
        return kResultOk;
    if (!handle->temp_folder)
        return kErrMissingObject;
    auto* file = new (std::nothrow) VFile;
    if (!file)
        return kErrNoMemory;
    // The journal's number first, then the first free one: an existing swap file may belong to
    // another open document, so it is neither opened nor removed.
    ResultCode rc = kErrFileExists;
    if (handle->journal_number != 0) {
        rc = gdw_os_name_temp_file(handle->temp_folder, handle->journal_number, kFileSwapPrefix,
                                   file);
        if (rc == kResultOk)
            rc = file->CreateExclusive();
    }
    // Only a taken name moves on to the next number; any other failure ends the search at once.
    // With no journal number and swap files 1 and 2 present, the third pass creates number 3. The
    // initial kErrFileExists is what lets the loop start when the journal's number was not tried.
    for (uint32_t n = 1; n <= kGdwSwapFileTries && rc == kErrFileExists; ++n) {
        rc = gdw_os_name_temp_file(handle->temp_folder, n, kFileSwapPrefix, file);
        if (rc == kResultOk)
            rc = file->CreateExclusive();
    }
    if (rc == kResultOk) {
        // Destroy belongs to this branch alone: here the file was created by this call. After a
        // failed CreateExclusive the name may be another document's, so only the object is
        // deleted.
        rc = swap_file_positional_io(file, &handle->swap_io);
        if (rc != kResultOk)
            (void)file->Destroy(); // the failure to report is the open mode
    }
    if (rc != kResultOk) {
        delete file;
        return rc;
    }
    // The handle takes ownership only now, so every failure above leaves it without a swap file.
    handle->swap = file;
    handle->pool.swap_io = &handle->swap_io;
    return kResultOk;
}

void gdw_close_swap_file(gdw_file* handle) {
    if (!handle || !handle->swap)
        return;
    // Nothing to hand back from a close: the file is scratch.
    (void)handle->swap->Destroy();
    // The workbook must be closed before this point, since its pool reaches the file through
    // swap_io. Both the I/O and the pool's pointer are cleared so that neither refers to the
    // deleted object.
    delete handle->swap;
    handle->swap = nullptr;
    handle->swap_io = zuv_io{};
    handle->pool.swap_io = nullptr;
}

ResultCode gdw_file_new_workbook(gdw_file* handle) {
    if (!handle)
        return kErrMissingObject;
    if (handle->workbook)
        return kErrFailed;
    GdwCallScope scope(handle);
    // The pool is filled before the swap file is opened, because that step adds its I/O to the
    // pool, and both must be ready before the workbook is created from it.
    gdw_open_fill_pool(handle);
    ResultCode rc = gdw_open_swap_file(handle);
    if (rc == kResultOk)
        rc = gdw_xlx_create(&handle->pool, handle->locale, &handle->workbook);
    if (rc != kResultOk) {
        // Does nothing when the swap file itself was what failed or paging is off.
        gdw_close_swap_file(handle);
        return rc;
    }
    return kResultOk;
}

void gdw_file_close_workbook(gdw_file* handle) {
    if (!handle)
        return;
    {
        // The inner block ends the scope as soon as the workbook is gone, so the freed workbook
        // does not stay current. The swap file goes afterwards, because the workbook may use it
        // until xls_close returns.
        GdwCallScope scope(handle);
        xls_close(handle->workbook);
        handle->workbook = nullptr;
    }
    gdw_close_swap_file(handle);
}

GdwCallScope::GdwCallScope(gdw_file* handle) {
    gdw_set_current_wb(handle ? handle->workbook : nullptr);
    gdw_config_set_active_configuration(handle ? handle->config : nullptr);
}

GdwCallScope::~GdwCallScope() {
    gdw_set_current_wb(nullptr);
    gdw_config_set_active_configuration(nullptr);
}

void GdwCallScope::SetWorkbook(xls_file* wb) {
    gdw_set_current_wb(wb);
}

uint32_t gdw_draw_journal_number() {
    std::lock_guard<std::mutex> lock(g_numberLock);
    if (g_numberSource) {
        // The source runs with the lock held, so it must not draw a number or replace the source
        // itself: the mutex is not recursive.
        const uint32_t n = g_numberSource();
        // Folds whatever the source gives into the generator's range, 1 to 0x7FFFFFFE. A source
        // value of 0 gives 1, 5 gives 6, and 0x7FFFFFFE wraps round to 1.
        return n % 0x7FFFFFFEu + 1;
    }
    return GdwDrawSeeded();
}

void gdw_set_journal_number_source(gdw_journal_number_fn source) {
    std::lock_guard<std::mutex> lock(g_numberLock);
    g_numberSource = source;
}

ResultCode gdw_open_journal(const uint16_t* folder, uint32_t number, bool must_exist, VFile** out) {
    if (!out || !folder)
        return kErrMissingObject;
    *out = nullptr;
    auto* file = new (std::nothrow) VFile;
    if (!file)
        return kErrNoMemory;
    ResultCode rc = gdw_os_name_temp_file(folder, number, kFileJournalPrefix, file);
    if (rc == kResultOk) {
        if (must_exist) {
            // Asked separately so that a missing journal has a definite code, kErrFileCannotOpen,
            // whatever opening it would have reported.
            bool exists = false;
            rc = file->Exists(&exists);
            if (rc == kResultOk)
                rc = exists ? file->Open(VFile::kReadWrite) : kErrFileCannotOpen;
        } else {
            rc = file->CreateExclusive();
        }
    }
    if (rc != kResultOk) {
        // Only the object is dropped; a file already on disk under this name is left alone.
        delete file;
        return rc;
    }
    *out = file;
    return kResultOk;
}

// Fits the gdw_read_workbook_fn signature, so gdw_open_document can open a new book like a
// document that was read. It needs the pool, which GdwOpenSteps has filled by then; the context is
// unused.
ResultCode gdw_read_new_workbook(void*, gdw_file* handle, xls_file** out) {
    if (!handle || !out)
        return kErrMissingObject;
    return gdw_xlx_create(&handle->pool, handle->locale, out);
}

namespace {

// The command object must be closed first: it was given a copy of journal_io, which reaches the
// file deleted here. With remove false the file stays on disk for a later reopen.
void GdwReleaseJournal(gdw_file* h, bool remove) {
    if (!h->journal)
        return;
    if (remove)
        (void)h->journal->Destroy(); // scratch: nothing to report from a close
    delete h->journal;
    h->journal = nullptr;
    h->journal_io = zuv_io{};
}

void GdwUnmarkFolder(gdw_file* h) {
    // A non-null kept_folder is the record that this handle marked the folder. GdwCloseFile relies
    // on this test to skip the unmarking when it keeps the journal.
    if (!h->kept_folder)
        return;
    (void)ScratchMarkKept(h->kept_folder, false); // the folder goes with its owner anyway
    std::free(h->kept_folder);
    h->kept_folder = nullptr;
}

// Runs the steps in order and returns at the first failure without undoing anything. Whatever was
// made is stored in the handle at once, so that gdw_open_document can clean up through the
// ordinary close.
ResultCode GdwOpenSteps(gdw_file* h, GdwCallScope& scope, const uint16_t* name, uint32_t checksum,
                        const uint16_t* password, uint32_t journal_number,
                        gdw_read_workbook_fn read, void* read_context) {
    gdw_open_fill_pool(h);
    if (password) {
        h->password = ucs2_dup(password);
        if (!h->password)
            return kErrNoMemory;
    }
    h->journal_number = 0;
    h->checksum = 0;
    if (!h->temp_folder)
        return kErrMissingObject;
    if (journal_number == 0) {
        ResultCode rc = kErrFileExists;
        // Draws again only while the name is taken; another error, such as an unusable folder,
        // stops at once. If all 1000 draws hit taken names, kErrFileExists is returned.
        for (uint32_t i = 0; i < kJournalDraws && rc == kErrFileExists; ++i) {
            h->journal_number = gdw_draw_journal_number();
            rc = gdw_open_journal(h->temp_folder, h->journal_number, false, &h->journal);
        }
        if (rc != kResultOk) {
            // A number without an open journal must not stay in the handle, as the swap file would
            // be named after it.
            h->journal_number = 0;
            return rc;
        }
    } else {
        h->journal_number = journal_number;
        ResultCode rc = gdw_open_journal(h->temp_folder, journal_number, true, &h->journal);
        if (rc != kResultOk) {
            h->journal_number = 0;
            return rc;
        }
    }
    h->checksum = checksum;
    // The journal is written as edits are made and read back for undo and replay, so any mode
    // short of read/write fails the open.
    if (zuv_io_get_from_vfile(h->journal, &h->journal_io) != VFile::kReadWrite)
        return kErrFileBadMode;
    // Comes after the journal so that its number can name the swap file, and before the reader,
    // which takes the swap I/O from the pool.
    OSTX_TRY(gdw_open_swap_file(h));
    OSTX_TRY(read(read_context, h, &h->workbook));
    // A reader may report success yet store nothing; the steps below need a workbook.
    if (!h->workbook)
        return kErrFailed;
    // The scope began before there was a workbook, so none was current. Setting it here also keeps
    // gdw_file_finish_open below from entering a second scope, whose end would leave the remaining
    // steps without a current workbook.
    scope.SetWorkbook(h->workbook);
    // The journal's edits replay onto a workbook with its dependency list.
    if (journal_number != 0)
        OSTX_TRY(gdw_file_finish_open(h, nullptr));

    h->props = new (std::nothrow) doc_props_t{};
    if (!h->props)
        return kErrNoMemory;
    const ResultCode props = xls_get_summary_information(h->workbook, h->props);
    // A form that keeps no properties yet opens with none.
    if (props != kResultOk && props != kErrNotImplemented)
        return props;

    // The view is owed from here on, before the command object: a replayed journal fits its
    // rows with the same measure as the session that wrote it, and its first measure makes
    // the view.
    h->view_owed = 1;

    if (!h->command) {
        xls_cmd_params params{};
        params.journal_io = h->journal_io;
        params.mem = h->mem;
        // The journal reads back a whole sort's cells at once: they are working memory for
        // the undo, not cells of the workbook, and stay outside the cell budget.
        OSTX_TRY(gdw_os_get_mem(&params.journal_mem));
        params.locale = h->locale;
        // The row-height callback gets the handle as its context, which is how a replay reaches
        // the view's measure.
        OSTX_TRY(xls_cmd_open(&params, &h->command, gdw_get_max_row_height_from_table, h));
        // Connected before the open-file step, because on a reopen that step replays the journal's
        // edits onto this workbook.
        xls_cmd_connect(h->command, h->workbook);
        OSTX_TRY(xls_do_open_file(h->command, name, h->checksum, true));
    }
    // Built after the replay, whose edits may have changed the workbook's sheets.
    OSTX_TRY(gdw_file_build_sheet_list(h));
    // The list leaves out unsupported sheet types, so a workbook that has sheets can still end
    // here.
    if (h->sheet_list.count == 0)
        return kErrNoSheetToShow;
    // An unencrypted document's journal must survive a crash of this process.
    if (!h->password) {
        h->kept_folder = dup2utf8(h->temp_folder);
        if (!h->kept_folder)
            return kErrNoMemory;
        const ResultCode rc = ScratchMarkKept(h->kept_folder, true);
        if (rc != kResultOk) {
            // The string is dropped with the failed mark, or the close would try to clear a mark
            // that was never set.
            std::free(h->kept_folder);
            h->kept_folder = nullptr;
            return rc;
        }
    }
    h->cache_stale = 1;
    return kResultOk;
}

} // namespace

ResultCode gdw_open_document(gdw_file* handle, const uint16_t* name, uint32_t checksum,
                             const uint16_t* password, uint32_t journal_number,
                             gdw_read_workbook_fn read, void* read_context,
                             gdw_file_signature* out) {
    if (!handle || !name || !read)
        return kErrMissingObject;
    // Each of the three is tested, since any one of them would be overwritten, and so lost, by the
    // steps of the open.
    if (handle->workbook || handle->command || handle->journal)
        return kErrFailed;
    // Results of the previous document are cleared. A store_error left over would make
    // gdw_file_failure_cause report an old swap-file failure for a plain lack of memory in this
    // open.
    handle->journal_restart = kResultOk;
    handle->budget.store_error = kResultOk;
    ResultCode rc;
    {
        // The block ends this scope before the drawing and the failure path: closing the workbook
        // enters a scope of its own, and scopes do not nest.
        GdwCallScope scope(handle);
        rc = GdwOpenSteps(handle, scope, name, checksum, password, journal_number, read,
                          read_context);
    }
    if (rc == kResultOk) {
        if (out) {
            out->uniqueID = handle->journal_number;
            out->checksum = handle->checksum;
        }
        // The first screen; its result is the open's.
        if (!handle->screenless)
            rc = gdw_render_sheet(handle, 0, 0, 0);
    }
    if (rc != kResultOk) {
        // Turns a lack of memory that came from a failed page-out into the swap file's own code,
        // so the caller is told of a full disk, for example, rather than of memory.
        rc = gdw_file_failure_cause(handle, rc);
        // A reopen keeps its journal, and the folder its kept mark, for another attempt; a fresh
        // one goes with the failure.
        if (journal_number != 0)
            gdw_close_file_keeping_journal(handle);
        else
            gdw_close_file(handle);
        return rc;
    }
    return kResultOk;
}

namespace {

// Takes a handle in any state: fully open, stopped partway through GdwOpenSteps, or with nothing
// open. The order follows who uses what: the command object goes before the journal and workbook
// it works on, the workbook before its swap file and before the document file it reads through a
// slot. Each pointer is cleared as it goes, so a second close finds nothing left to free.
void GdwCloseFile(gdw_file* handle, bool keep_journal) {
    // A search's positions belong to the workbook closed here.
    gdw_file_end_find(handle);
    delete handle->props;
    handle->props = nullptr;
    std::free(handle->password);
    handle->password = nullptr;
    gdw_file_free_view(handle);
    xls_cmd_close(handle->command);
    handle->command = nullptr;
    std::free(handle->unsupported);
    handle->unsupported = nullptr;
    handle->unsupported_count = 0;
    GdwReleaseJournal(handle, !keep_journal);
    xls_array_free(&handle->sheet_list);
    // Resetting the array also clears its mem pointer, which tells gdw_file_build_sheet_list to
    // set it up again for the next document.
    handle->sheet_list = xls_array{};
    gdw_file_close_workbook(handle);
    if (keep_journal) {
        // Clearing the pointer makes GdwUnmarkFolder below return early, so the folder keeps its
        // mark; only the copied path is freed.
        std::free(handle->kept_folder); // the mark stays with the journal
        handle->kept_folder = nullptr;
    }
    GdwUnmarkFolder(handle);
    handle->cache_stale = 1;
    handle->canvas_width = 0;
    handle->canvas_height = 0;
    // Both pointers may name the same file object; the comparison keeps it from being deleted
    // twice, as document is deleted just below.
    if (handle->detached != handle->document)
        delete handle->detached;
    handle->detached = nullptr;
    delete handle->document;
    handle->document = nullptr;
    // The slots only borrow the files deleted above, so they are cleared, not freed.
    handle->doc_slots[0].file = nullptr;
    handle->doc_slots[1].file = nullptr;
    handle->doc_slot = 0;
    handle->open_pending = 0;
}

} // namespace

ResultCode gdw_file_set_deferred_open(gdw_file* handle, bool defer) {
    if (!handle)
        return kErrMissingObject;
    handle->open_defers = defer;
    return kResultOk;
}

ResultCode gdw_file_set_screenless(gdw_file* handle, bool screenless) {
    if (!handle)
        return kErrMissingObject;
    handle->screenless = screenless;
    return kResultOk;
}

ResultCode gdw_file_finish_open(gdw_file* handle, bool* recalculated) {
    // Set before any test, so every early return and failure leaves the caller with false.
    if (recalculated)
        *recalculated = false;
    if (!handle)
        return kErrMissingObject;
    if (!handle->open_pending || !handle->workbook)
        return kResultOk;
    // Called on its own, or from a call through the handle already inside its scope (whose
    // exit clears the current workbook, so a second scope must not end first).
    std::optional<GdwCallScope> scope;
    if (gdw_get_current_wb() != handle->workbook)
        scope.emplace(handle);
    // Counted before the open is finished and used at the end: a workbook with three such cells
    // reports false, one with none reports true. The initial 0 matters because the count's own
    // result is ignored.
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(handle->workbook, &unsupported);
    OSTX_TRY(xls_finish_open(handle->workbook, handle->locale));
    handle->open_pending = 0;
    // Results changed under the view: what it measured from the cells is measured again.
    handle->cache_stale = 1;
    if (recalculated)
        *recalculated = unsupported == 0;
    return kResultOk;
}

ResultCode gdw_file_failure_cause(const gdw_file* handle, ResultCode rc) {
    if (!handle || rc != kErrNoMemory || handle->budget.store_error == kResultOk)
        return rc;
    return handle->budget.store_error;
}

ResultCode gdw_file_make_room(gdw_file* handle, size_t bytes) {
    if (!handle)
        return kErrMissingObject;
    // A reference, not a copy: the held figure changes as pages go out and has to be read afresh.
    const gdw_budget_mem_t& bm = handle->budget;
    // No budget means no limit, and without a cell-cache master there are no pages to send out;
    // both count as success.
    if (!handle->workbook || !bm.budget || !bm.hook || !bm.hook->master)
        return kResultOk;
    // Pages go out with their strings and values coded against the current workbook.
    std::optional<GdwCallScope> scope;
    if (gdw_get_current_wb() != handle->workbook)
        scope.emplace(handle);
    gdw_cell_cache_master_t* master = bm.hook->master;
    // Everything charged against the budget: what the allocator holds plus the cache's payload. It
    // is a function because each page-out changes the sum.
    const auto taken = [&] { return bm.held + master->payload; };
    // The first test must come first: the sizes are unsigned, so when more than the budget is
    // taken the subtraction would wrap to a huge number and end the loop. With a budget of 100, 80
    // taken and 30 asked, 20 are spare and a page goes out; once 65 are taken, 35 are spare and
    // the loop stops.
    while (taken() > bm.budget || bm.budget - taken() < bytes) {
        const ResultCode rc = gdw_cell_cache_master_page_out_one(master);
        // Running out of pages to send is still a success, so the caller may end up with less room
        // than it asked for. Any other code is a real failure and returns before the trim.
        if (rc == kErrFailed)
            break; // every page left is held by a caller
        OSTX_TRY(rc);
    }
    // What the pages' buffers took goes back to the system, for what the room was made.
    gdw_budget_mem_trim(&handle->budget, true);
    return kResultOk;
}

bool gdw_file_open_pending(const gdw_file* handle) {
    return handle && handle->open_pending;
}

void gdw_close_file(gdw_file* handle) {
    if (handle)
        GdwCloseFile(handle, false);
}

void gdw_close_file_keeping_journal(gdw_file* handle) {
    if (handle)
        GdwCloseFile(handle, true);
}

ResultCode gdw_file_is_file_changed(gdw_file* handle, bool* out) {
    // A missing workbook counts as a missing object here, while the undo and redo queries below
    // tell it apart as kErrNoWorkbook.
    if (!handle || !out || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    *out = handle->command && xls_was_doc_changed(handle->command) != 0;
    return kResultOk;
}

ResultCode gdw_more_to_undo(gdw_file* handle, bool* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    // The command object answers the opposite question, whether nothing is left, so its 0 becomes
    // true here and in gdw_more_to_redo.
    GdwCallScope scope(handle);
    *out = xls_cmd_nothing_to_undo(handle->command) == 0;
    return kResultOk;
}

ResultCode gdw_more_to_redo(gdw_file* handle, bool* out) {
    if (!handle || !out)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    *out = xls_cmd_nothing_to_redo(handle->command) == 0;
    return kResultOk;
}

ResultCode gdw_file_build_sheet_list(gdw_file* handle) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    xls_array& list = handle->sheet_list;
    // Set up once per document. The array keeps a pointer to the handle's callbacks, so it must
    // not outlive the handle.
    if (!list.mem) {
        list = xls_array{};
        list.mem = &handle->mem;
        list.element_size = sizeof(uint32_t);
    }
    // Only the count is reset, so a rebuild starts empty without setting the array up again.
    list.count = 0;
    const uint32_t count = xls_sheet_count(handle->workbook);
    for (uint32_t i = 0; i < count; ++i) {
        if (!xls_sheet_is_supported_type(xls_sheet_handle(handle->workbook, int32_t(i))))
            continue;
        // Stores the workbook index at the next screen position. With sheets 0, 1 and 2 and sheet
        // 1 unsupported the list is 0, 2, so the screen's second sheet is workbook sheet 2. A
        // failed insert returns with the list partly built.
        OSTX_TRY(xls_array_insert(&list, list.count, &i));
    }
    return kResultOk;
}
