#include "sheet/formats/xls-sheets.h"
#include "sheet/core/wb-cache.h"

#include "sheet/core/ucs2-string.h"

// Named rather than anonymous: the library is built as unity sources.
namespace xlssheets {

bool IsBiff(const xls_file* wb) {
    return wb && wb->form == XLS_FORM_BIFF;
}

// Case-insensitive equality of a counted name with a terminated one.
bool SameName(const uint16_t* stored, const uint16_t* name, size_t length) {
    if (!stored)
        return false;
    size_t i = 0;
    for (; i < length; ++i) {
        if (stored[i] == 0 || ucs2_toupper(stored[i]) != ucs2_toupper(name[i]))
            return false;
    }
    return stored[i] == 0;
}

bool OwnEntry(const xls_file* wb, const xls_externsheet_entry& e) {
    return wb->has_own_supbook && e.supbook == wb->own_supbook;
}

} // namespace xlssheets

uint32_t xls_sheet_count(const xls_file* wb) {
    if (gdw_cache_wb_get(wb))
        return gdw_sheet_count(wb);
    return xlssheets::IsBiff(wb) ? wb->sheet_info.count : 0;
}

xls_sheet_t* xls_sheet_handle(xls_file* wb, int32_t index) {
    if (gdw_cache_wb_get(wb))
        return index < 0 ? nullptr : gdw_sheet_handle(wb, uint32_t(index));
    if (!xlssheets::IsBiff(wb) || index < 0 || uint32_t(index) >= wb->sheet_info.count)
        return nullptr;
    return wb->sheets[index];
}

int32_t xls_sheet_index(const xls_sheet_t* sheet) {
    if (gdw_sheet(sheet)) {
        int32_t index = gdw_sheet_index(sheet);
        return index >= 0 && uint32_t(index) < gdw_sheet_count(gdw_wb_from_sheet(sheet)) ? index
                                                                                        : -1;
    }
    const xls_file* wb = xls_wb_from_sheet(sheet);
    if (!xlssheets::IsBiff(wb))
        return -1;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        if (wb->sheets[i] == sheet)
            return int32_t(i);
    }
    return -1;
}

int32_t xls_sheet_index(const xls_file* wb, const uint16_t* name, int32_t length) {
    if (gdw_cache_wb_get(wb)) {
        xls_sheet_t* sheet =
            gdw_sheet_find_by_name_nocase(const_cast<xls_file*>(wb), name, length);
        return sheet ? xls_sheet_index(sheet) : -1;
    }
    if (!xlssheets::IsBiff(wb) || !name)
        return -1;
    size_t n = length < 0 ? ucs2_len(name) : size_t(length);
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        if (xlssheets::SameName(wb->sheets[i]->name, name, n))
            return int32_t(i);
    }
    return -1;
}

xls_sheet_t* xls_find_sheet_by_name(xls_file* wb, const uint16_t* name, int32_t length) {
    return xls_sheet_handle(wb, xls_sheet_index(wb, name, length));
}

const uint16_t* xls_sheet_name(const xls_sheet_t* sheet) {
    if (gdw_sheet(sheet))
        return gdw_sheet_name(sheet);
    return sheet && sheet->form == XLS_FORM_BIFF ? sheet->name : nullptr;
}

const uint16_t* xls_sheet_name(xls_file* wb, int32_t index) {
    return xls_sheet_name(xls_sheet_handle(wb, index));
}

xls_name_entry* xls_named_get_by_name(xls_file* wb, const uint16_t* text, uint32_t* index) {
    if (index)
        *index = 0;
    if (!xlssheets::IsBiff(wb) || !text)
        return nullptr;
    size_t n = ucs2_len(text);
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        xls_name_entry* entry = &wb->names[i];
        if (entry->kind == XLS_NAME_PARSED && xlssheets::SameName(entry->text, text, n)) {
            if (index)
                *index = i + 1;
            return entry;
        }
    }
    return nullptr;
}

ResultCode xls_externsheet_readref(xls_file* wb, uint32_t index, xls_sheet_t** first,
                                   xls_sheet_t** last) {
    if (!xlssheets::IsBiff(wb) || !first || !last)
        return kErrMissingObject;
    if (index >= wb->externsheet_info.count)
        return kErrFailed;
    const xls_externsheet_entry& e = wb->externsheets[index];
    if (!xlssheets::OwnEntry(wb, e))
        return kErrXlsOtherWorkbook;
    *first = e.first;
    *last = e.last;
    return kResultOk;
}

ResultCode xls_externsheet_refindex(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last,
                                    uint16_t* index) {
    if (!xlssheets::IsBiff(wb) || !index)
        return kErrMissingObject;
    // Entry numbers are 16-bit in the file; entries past that cannot be named by a token.
    uint32_t count = wb->externsheet_info.count;
    if (count > 0x10000)
        count = 0x10000;
    for (uint32_t i = 0; i < count; ++i) {
        const xls_externsheet_entry& e = wb->externsheets[i];
        if (xlssheets::OwnEntry(wb, e) && e.first == first && e.last == last) {
            *index = uint16_t(i);
            return kResultOk;
        }
    }
    return kErrFailed;
}

ResultCode xls_externsheet_append(xls_file* wb, const xls_externsheet_entry* entry) {
    if (!xlssheets::IsBiff(wb) || !entry)
        return kErrMissingObject;
    wb->externsheet_info.element_size = sizeof(xls_externsheet_entry);
    return xls_array_push(&wb->externsheet_info, reinterpret_cast<void**>(&wb->externsheets),
                          entry);
}

ResultCode xls_externsheet_addref(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last) {
    if (!wb)
        return kErrMissingObject;
    if (wb->form != XLS_FORM_BIFF)
        return kResultOk;
    uint16_t own = wb->own_supbook;
    if (!wb->has_own_supbook) {
        // A table made only of other workbooks' entries has no SUPBOOK to add ours after.
        if (wb->externsheet_info.count > 0)
            return kResultOk;
        own = wb->supbook_count;
    } else {
        uint16_t found = 0;
        if (xls_externsheet_refindex(wb, first, last, &found) == kResultOk)
            return kResultOk;
    }
    xls_externsheet_entry entry{};
    entry.supbook = own;
    entry.first = first;
    entry.last = last;
    OSTX_TRY(xls_externsheet_append(wb, &entry));
    wb->own_supbook = own;
    wb->has_own_supbook = 1;
    wb->externsheets_changed = 1;
    return kResultOk;
}

bool xls_1904_dates(const xls_file* wb) {
    if (gdw_cache_wb_get(wb))
        return gdw_wb_use_1904(wb);
    return xlssheets::IsBiff(wb) && wb->dates_1904 != 0;
}
