// The module handle: creation, release, locale, the pool and swap-file steps of the open, and
// the entry and exit scope of every call.
#include "sheet/engine/gdw-file.h"

#include "core/vfile.h"
#include "sheet/core/gdw-os.h"
#include "sheet/core/localization-loader.h"
#include "sheet/core/ucs2-string.h"
#include "sheet/core/utf8.h"
#include "sheet/core/workbook-slot.h"
#include "sheet/core/xls-locale.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Live handles of the process; the platform layer is shut down when the last one goes.
std::atomic<uint32_t> g_live_handles{0};

const uint16_t kFileSwapPrefix[] = {'s', 'w', 'a', 'p', '_', 'f', 'i', 'l', 'e', 0};

} // namespace

ResultCode gdw_get_file_instance(const uint16_t* font_path, const uint16_t* temp_folder,
                                 gdw_file** out) {
    if (!out)
        return kErrMissingObject;
    *out = nullptr;
    // The engine's first entry: the core evaluates formulas through what this installs.
    xls_func_library_install();
    auto* h = static_cast<gdw_file*>(std::calloc(1, sizeof(gdw_file)));
    if (!h)
        return kErrNoMemory;
    ++g_live_handles;
    *out = h;
    h->dpi = 72;
    gdw_budget_mem_init(&h->budget, kGdwDefaultCellBudget);
    h->mem = h->budget.mem;
    OSTX_TRY(gdw_locale_set(h, 0));
    if (temp_folder) {
        h->temp_folder = ucs2_dup(temp_folder);
        if (!h->temp_folder)
            return kErrNoMemory;
    }
    if (font_path) {
        size_t units = ucs2_len(font_path);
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
    gdw_file_close_workbook(h);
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
    if (--g_live_handles == 0)
        gdw_os_shutdown();
}

uint32_t gdw_live_file_instances() {
    return g_live_handles.load();
}

ResultCode gdw_set_memory_budget(gdw_file* handle, size_t bytes) {
    if (!handle)
        return kErrMissingObject;
    if (handle->workbook)
        return kErrBadArgument;
    handle->budget.budget = bytes;
    return kResultOk;
}

ResultCode gdw_locale_set(gdw_file* handle, uint32_t type) {
    if (!handle)
        return kErrMissingObject;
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
    OSTX_TRY(loader.Init(path));
    if (!handle->locale) {
        handle->locale = static_cast<xls_locale*>(std::calloc(1, sizeof(xls_locale)));
        if (!handle->locale)
            return kErrNoMemory;
    }
    if (loader.GetComponent() != kGdwLocalizationComponent)
        return kResultOk;
    xls_free_locale_strings(handle->locale);
    return xls_init_locale_strings(handle->locale, &loader);
}

void gdw_open_fill_pool(gdw_file* handle) {
    if (!handle)
        return;
    handle->pool = xls_pool{};
    handle->pool.mem = handle->mem;
    handle->pool.temp_folder = handle->temp_folder;
    handle->pool.swap_io = handle->swap ? &handle->swap_io : nullptr;
}

ResultCode gdw_open_swap_file(gdw_file* handle) {
    if (!handle)
        return kErrMissingObject;
    if (!gdw_config_get_boolean_configuration_option(gdw_config_cell_paging))
        return kResultOk;
    if (handle->swap)
        return kResultOk;
    if (!handle->temp_folder)
        return kErrMissingObject;
    auto* file = new (std::nothrow) VFile;
    if (!file)
        return kErrNoMemory;
    // The first free number: an existing swap file may belong to another open document, so it
    // is neither opened nor removed.
    ResultCode rc = kErrFileExists;
    for (uint32_t n = 1; n <= kGdwSwapFileTries && rc == kErrFileExists; ++n) {
        rc = gdw_os_name_temp_file(handle->temp_folder, n, kFileSwapPrefix, file);
        if (rc == kResultOk)
            rc = file->CreateExclusive();
    }
    if (rc == kResultOk && zuv_io_get_from_vfile(file, &handle->swap_io) != VFile::kReadWrite) {
        (void)file->Destroy(); // the failure to report is the open mode
        rc = kErrFileCannotCreate;
    }
    if (rc != kResultOk) {
        delete file;
        return rc;
    }
    handle->swap = file;
    handle->pool.swap_io = &handle->swap_io;
    return kResultOk;
}

void gdw_close_swap_file(gdw_file* handle) {
    if (!handle || !handle->swap)
        return;
    // Nothing to hand back from a close: the file is scratch.
    (void)handle->swap->Destroy();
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
    gdw_open_fill_pool(handle);
    ResultCode rc = gdw_open_swap_file(handle);
    if (rc == kResultOk)
        rc = gdw_xlx_create(&handle->pool, handle->locale, &handle->workbook);
    if (rc != kResultOk) {
        gdw_close_swap_file(handle);
        return rc;
    }
    return kResultOk;
}

void gdw_file_close_workbook(gdw_file* handle) {
    if (!handle)
        return;
    {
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
