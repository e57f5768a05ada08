#include "sheet/formats/xls-sheets.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/formats/xls-biff-form-imp.h"

#include <new>
#include <string>
#include <unordered_map>

/// Defined names by their text folded to upper case unit by unit (as SameName compares), each
/// to the first entry of that text; entries [0, indexed) are in.
struct xls_name_index {
    std::unordered_map<std::u16string, uint32_t> first;
    uint32_t indexed = 0;
};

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

std::u16string Folded(const uint16_t* text, size_t length) {
    std::u16string out(length, u'\0');
    for (size_t i = 0; i < length; ++i)
        out[i] = char16_t(ucs2_toupper(text[i]));
    return out;
}

// The first parsed entry of the text, by scanning the entries in order.
xls_name_entry* ScanNames(xls_file* wb, const uint16_t* text, size_t n, uint32_t* index) {
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        xls_name_entry* entry = &wb->names[i];
        if (entry->kind == XLS_NAME_PARSED && SameName(entry->text, text, n)) {
            if (index)
                *index = i + 1;
            return entry;
        }
    }
    return nullptr;
}

// The index brought up to the entries there are (names are only ever appended).
xls_name_index* NameIndex(xls_file* wb) {
    if (!wb->name_index)
        wb->name_index = new xls_name_index();
    xls_name_index* index = wb->name_index;
    for (; index->indexed < wb->name_info.count; ++index->indexed) {
        const xls_name_entry& entry = wb->names[index->indexed];
        if (entry.kind == XLS_NAME_PARSED && entry.text)
            index->first.emplace(Folded(entry.text, ucs2_len(entry.text)), index->indexed);
    }
    return index;
}

bool OwnEntry(const xls_file* wb, const xls_externsheet_entry& e) {
    return wb->has_own_supbook && e.supbook == wb->own_supbook;
}

} // namespace xlssheets

uint32_t xlsbiff::SheetCount(const xls_file* wb) {
    return wb->sheet_info.count;
}

xls_sheet_t* xlsbiff::SheetAt(xls_file* wb, uint32_t index) {
    return index < wb->sheet_info.count ? wb->sheets[index] : nullptr;
}

int32_t xlsbiff::SheetIndex(const xls_sheet_t* sheet) {
    const xls_file* wb = sheet->workbook;
    if (!xlssheets::IsBiff(wb))
        return -1;
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        if (wb->sheets[i] == sheet)
            return int32_t(i);
    }
    return -1;
}

int32_t xlsbiff::SheetFind(const xls_file* wb, const uint16_t* name, int32_t length) {
    size_t n = length < 0 ? ucs2_len(name) : size_t(length);
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        if (xlssheets::SameName(wb->sheets[i]->name, name, n))
            return int32_t(i);
    }
    return -1;
}

const uint16_t* xlsbiff::SheetName(const xls_sheet_t* sheet) {
    return sheet->name;
}

xls_name_entry* xlsbiff::NameByText(xls_file* wb, const uint16_t* text, uint32_t* index) {
    const size_t n = ucs2_len(text);
    try {
        const xls_name_index* names = xlssheets::NameIndex(wb);
        auto it = names->first.find(xlssheets::Folded(text, n));
        if (it == names->first.end())
            return nullptr;
        xls_name_entry* entry = &wb->names[it->second];
        // An entry changed in place since it was indexed is found the slow way.
        if (entry->kind == XLS_NAME_PARSED && xlssheets::SameName(entry->text, text, n)) {
            if (index)
                *index = it->second + 1;
            return entry;
        }
    } catch (const std::bad_alloc&) {
        // Without the index the entries are scanned.
    }
    return xlssheets::ScanNames(wb, text, n, index);
}

void xlsbiff::FreeNameIndex(xls_file* wb) {
    delete wb->name_index;
    wb->name_index = nullptr;
}

ResultCode xlsbiff::ExternsheetReadref(xls_file* wb, uint32_t index, xls_sheet_t** first,
                                       xls_sheet_t** last) {
    if (index >= wb->externsheet_info.count)
        return kErrFailed;
    const xls_externsheet_entry& e = wb->externsheets[index];
    if (!xlssheets::OwnEntry(wb, e))
        return kErrXlsOtherWorkbook;
    *first = e.first;
    *last = e.last;
    return kResultOk;
}

ResultCode xlsbiff::ExternsheetRefindex(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last,
                                        uint16_t* index) {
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

ResultCode xlsbiff::ExternsheetAddref(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last) {
    uint16_t own = wb->own_supbook;
    if (!wb->has_own_supbook) {
        // A table made only of other workbooks' entries has no SUPBOOK to add ours after.
        if (wb->externsheet_info.count > 0)
            return kResultOk;
        own = wb->supbook_count;
    } else {
        uint16_t found = 0;
        if (ExternsheetRefindex(wb, first, last, &found) == kResultOk)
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

bool xlsbiff::Dates1904(const xls_file* wb) {
    return wb->dates_1904 != 0;
}
