/*
 * Keeps each sheet's cells as heap records in one vector, sorted by row and then column, and finds
 * them by binary search. The tables and the per-workbook extras sit in thread-local maps and
 * appear on first use, so another thread sees its own separate set. Inserting takes a position and
 * does not check the order: callers get it from gdw_cell_cache_find_pos first, or later searches
 * miss cells. xls_interim_cells_release ends everything held for a workbook.
 */
#include "sheet/formats/xls-cells-interim.h"

#include "sheet/core/number-format.h"
#include "sheet/core/ucs2-string.h"
#include "sheet/formats/xls-workbook.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct gdw_cell_cache_t {
    xls_sheet_t* sheet;
    std::vector<xls_cell_t*> cells;
};

namespace {

struct WorkbookExtra {
    std::vector<xls_apos_sheet> unsupported;
    // A deque, because push_back leaves its existing elements in place: xls_get_number_format
    // hands out pointers into these strings, and they must stay good while further formats are
    // added.
    std::deque<std::u16string> formats;
};

thread_local std::map<xls_sheet_t*, gdw_cell_cache_t*> t_tables;
thread_local std::map<xls_file*, WorkbookExtra> t_extra;

// Row decides first, then column: a cell at column 5, row 1 sorts ahead of one at column 0, row 2.
bool Before(const xls_cell_t* c, uint32_t col, uint32_t row) {
    return c->row < row || (c->row == row && c->col < col);
}

} // namespace

gdw_cell_cache_t* xls_sheet_cell_info_array(xls_sheet_t* sheet) {
    if (!sheet)
        return nullptr;
    auto& slot = t_tables[sheet];
    if (!slot)
        slot = new gdw_cell_cache_t{sheet, {}};
    return slot;
}

uint32_t gdw_cell_cache_count(gdw_cell_cache_t* cache) {
    return cache ? uint32_t(cache->cells.size()) : 0;
}

uint32_t gdw_cell_cache_find_pos(gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                 ResultCode* error) {
    if (error)
        *error = kResultOk;
    // The searched value 0 is a dummy; the comparator takes the wanted place from col and row.
    // With cells in rows 0 and 2, a search for row 1 gives position 1. A place after the last cell
    // gives the count, which gdw_cell_cache_insert accepts as an append.
    auto it = std::lower_bound(cache->cells.begin(), cache->cells.end(), 0,
                               [&](const xls_cell_t* c, int) { return Before(c, col, row); });
    return uint32_t(it - cache->cells.begin());
}

xls_cell_t* gdw_cell_cache_find_cell(gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                     ResultCode* error) {
    const uint32_t pos = gdw_cell_cache_find_pos(cache, col, row, error);
    if (pos >= cache->cells.size())
        return nullptr;
    xls_cell_t* c = cache->cells[pos];
    if (c->col != col || c->row != row)
        return nullptr;
    ++c->pin;
    return c;
}

xls_cell_t* gdw_cell_cache_access(gdw_cell_cache_t* cache, uint32_t pos, ResultCode* error) {
    if (error)
        *error = kResultOk;
    if (!cache || pos >= cache->cells.size())
        return nullptr;
    ++cache->cells[pos]->pin;
    return cache->cells[pos];
}

ResultCode gdw_cell_cache_insert(gdw_cell_cache_t* cache, uint32_t pos, const xls_cell_t* cell) {
    if (pos > cache->cells.size())
        return kErrFailed;
    auto* copy = new xls_cell_t(*cell);
    // The table's copy starts with a single pin of its own, whatever the source record carried,
    // and gdw_cell_unpin does not go below that.
    copy->pin = 1;
    copy->flags |= XLS_CELL_CHANGED;
    cache->cells.insert(cache->cells.begin() + pos, copy);
    return kResultOk;
}

ResultCode gdw_cell_cache_remove(gdw_cell_cache_t* cache, uint32_t pos) {
    if (pos >= cache->cells.size())
        return kResultOk;
    xls_free_value(&cache->cells[pos]->value);
    delete cache->cells[pos];
    cache->cells.erase(cache->cells.begin() + pos);
    return kResultOk;
}

void gdw_cell_cache_init_it(gdw_cell_cache_t* cache, gdw_cell_cache_it_t* it) {
    it->cache = cache;
    it->position = -1;
}

xls_cell_t* gdw_cell_cache_next_cell(gdw_cell_cache_it_t* it, ResultCode* error) {
    if (error)
        *error = kResultOk;
    if (it->position + 1 >= int32_t(it->cache->cells.size()))
        return nullptr;
    ++it->position;
    return gdw_cell_cache_access(it->cache, uint32_t(it->position), error);
}

xls_cell_t* gdw_cell_cache_prior_cell(gdw_cell_cache_it_t* it) {
    // On a fresh iterator -1 stands for the end here, so with three cells the first step back
    // yields position 2. At position 0 the walk returns null and stays put.
    if (it->position == -1)
        it->position = int32_t(it->cache->cells.size());
    if (it->position <= 0)
        return nullptr;
    --it->position;
    return gdw_cell_cache_access(it->cache, uint32_t(it->position), nullptr);
}

void xls_interim_cells_release(xls_file* wb) {
    for (auto it = t_tables.begin(); it != t_tables.end();) {
        // Reads every sheet pointer in this thread's map, those of other workbooks included, so
        // sheets must still exist when this runs.
        if (it->first->workbook == wb) {
            for (xls_cell_t* c : it->second->cells) {
                xls_free_value(&c->value);
                delete c;
            }
            delete it->second;
            it = t_tables.erase(it);
        } else {
            ++it;
        }
    }
    t_extra.erase(wb);
}

ResultCode xls_sheet_dimensions(xls_sheet_t* sheet, cell_rect_t* out) {
    *out = {0, 0, -1, -1};
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache || cache->cells.empty())
        return kResultOk;
    *out = {int32_t(cache->cells.front()->row), 255, int32_t(cache->cells.back()->row), 0};
    // The sort order gives the rows from the first and last cell, but columns need the full scan.
    // Cells at row 2, column 7 and row 5, column 3 give rows 2 to 5 and columns 3 to 7.
    for (const xls_cell_t* c : cache->cells) {
        out->first_col = std::min(out->first_col, int32_t(c->col));
        out->last_col = std::max(out->last_col, int32_t(c->col));
    }
    return kResultOk;
}

uint16_t xls_interim_cell_number_format(const xls_cell_t* cell) {
    return cell ? cell->xf : 0;
}

ResultCode xls_add_unsupported_cell(xls_file* wb, xls_apos_sheet where) {
    t_extra[wb].unsupported.push_back(where);
    return kResultOk;
}

const xls_apos_sheet* xls_unsupported_cells(xls_file* wb, uint32_t* count) {
    auto it = t_extra.find(wb);
    *count = it == t_extra.end() ? 0 : uint32_t(it->second.unsupported.size());
    return *count ? it->second.unsupported.data() : nullptr;
}

const uint16_t* xls_get_number_format(xls_file* wb, uint32_t index, const xls_locale* locale) {
    if (index < 164)
        return xls_default_format_by_index(index, locale);
    auto it = t_extra.find(wb);
    // Index 164 is formats[0], so with two stored formats 166 is the first index that gives null.
    if (it == t_extra.end() || index - 164 >= it->second.formats.size())
        return nullptr;
    return reinterpret_cast<const uint16_t*>(it->second.formats[index - 164].c_str());
}

ResultCode xls_find_or_create_number_format(xls_file* wb, const uint16_t* text, uint32_t* index,
                                            const xls_locale* locale) {
    for (uint32_t i = 0; i < 50; ++i) {
        // Built-in texts are tried first, so a text that matches one never gets an index of its
        // own. A null text skips them and is stored as an empty string.
        const uint16_t* t = xls_default_format_by_index(i, locale);
        if (t && text && ucs2_cmp(t, text) == 0) {
            *index = i;
            return kResultOk;
        }
    }
    auto& f = t_extra[wb].formats;
    const std::u16string s(text ? reinterpret_cast<const char16_t*>(text) : u"");
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i] == s) {
            *index = uint32_t(164 + i);
            return kResultOk;
        }
    f.push_back(s);
    *index = uint32_t(164 + f.size() - 1);
    return kResultOk;
}
