// The worksheet and chart-sheet writer of a package save: the merge of the old part with the
// model, and the model's own elements (dimension, views, columns, cells, protection, merged
// ranges, drawing references).
#include "sheet/formats/xlx-write-sheet.h"

#include "sheet/core/base/utf8.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xlx-package.h"
#include "sheet/formats/xlx-part-splice.h"
#include "sheet/formats/xlx-read-imp.h"
#include "sheet/formats/xlx-write-out.h"
#include "sheet/formats/xlx-write.h"
#include "sheet/formats/xlx-xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A named namespace: the library is built in unity batches, where anonymous ones meet.
namespace xlx_sheet_write {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Positions of the model's own children in the worksheet order.
enum : uint32_t {
    kPosDimension = 1,
    kPosSheetViews = 2,
    kPosCols = 4,
    kPosSheetData = 5,
    kPosProtection = 7,
    kPosMergeCells = 14,
    kPosDrawing = 29,
    kPosLegacyDrawing = 30,
};

const char* const kPaneNames[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;
using UText = std::unique_ptr<uint16_t, FreeDeleter>;

// ---- Output ----

struct Writer {
    const gdw_xlx_sheet_write_env_t* env;
    string_builder_t* b;
    xls_sheet_t* sheet;
    gdw_xls_sheet_t* s;
    // The old part, when there is one.
    DXMLTokenizer* t = nullptr;
    DXMLTokenizerItem item{};
    bool at_end = false;
    // A save that splices the old part's deflate stream: output goes to it in pieces, and old
    // rows may be passed over unread (the tokenizer's offsets then lag `skipped` bytes behind
    // the old part's).
    XlxPartSplice* splice = nullptr;
    gdw_xlx_part_source_t* source = nullptr;
    uint32_t skipped = 0;
    // The sheet's edits: the save's, or found here when it gives none.
    const gdw_xlx_sheet_edits_t* edits = nullptr;
    gdw_xlx_sheet_edits_t own_edits{};

    ResultCode FindEdits() {
        edits = env->edits;
        if (edits)
            return kResultOk;
        OSTX_TRY(gdw_xlx_find_sheet_edits(
            &s->cells, gdw_xlx_use_read_notes() && s->ident ? s->ident->row_note : nullptr,
            &own_edits));
        edits = &own_edits;
        return kResultOk;
    }

    bool Splicing() const { return splice && splice->active(); }
    ResultCode ToSplice() {
        const ResultCode rc = splice->Literal(b->data, b->length);
        b->length = 0;
        if (b->data)
            b->data[0] = 0;
        return rc;
    }
    // The old part's offset of the tokenizer's next input byte.
    uint32_t OldOffset() const { return t->InputOffset() + skipped; }
    // The next `count` bytes of the old input go to the output as they stand.
    ResultCode CopyOld(uint32_t count) {
        OSTX_TRY(ToSplice());
        return splice->Old(OldOffset(), count);
    }
    ResultCode Flush() {
        if (Splicing())
            return ToSplice();
        return env->out ? gdw_xlx_write_flush(b, env->out, true) : kResultOk;
    }
    ResultCode FlushIfFull() {
        if (Splicing())
            return b->length > kGdwXlxFlushSize ? ToSplice() : kResultOk;
        return env->out ? gdw_xlx_write_flush(b, env->out, false) : kResultOk;
    }
    ResultCode Add(const char* text) { return sb_add(b, text); }
    ResultCode Add(const char* bytes, size_t n) { return sb_add(b, bytes, uint32_t(n)); }

    // The next token of the old part; the end of the input sets at_end.
    ResultCode Next() {
        const unsigned code = t->ParseItem(&item);
        const ResultCode rc = gdw_xlx_tokenizer_code(code);
        if (rc == kErrCannotHandle) {
            at_end = true;
            item = DXMLTokenizerItem{};
            return kResultOk;
        }
        return rc;
    }
};

// ' name="value"' for a value that needs no escaping (numbers, references, fixed names).
ResultCode AttrRaw(Writer& w, const char* name, const char* value) {
    OSTX_TRY(sb_add(w.b, ' '));
    OSTX_TRY(w.Add(name));
    OSTX_TRY(w.Add("=\""));
    OSTX_TRY(w.Add(value));
    return sb_add(w.b, '"');
}

ResultCode AttrInt(Writer& w, const char* name, int64_t value) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    *end = 0;
    return AttrRaw(w, name, text);
}

// "%.5f" as printf writes it in the C locale.
ResultCode AttrFixed(Writer& w, const char* name, double value) {
    char text[360];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 5);
    if (ec != std::errc())
        return kErrFailed;
    *end = 0;
    return AttrRaw(w, name, text);
}

ResultCode AttrRange(Writer& w, const char* name, uint32_t c1, uint32_t r1, uint32_t c2,
                     uint32_t r2) {
    char text[kGdwXlxRefBufferSize];
    gdw_xlx_format_range_ref(text, std::min(c1, c2), std::min(r1, r2), std::max(c1, c2),
                             std::max(r1, r2));
    return AttrRaw(w, name, text);
}

ResultCode AttrText(Writer& w, const char* name, const char* text) {
    zuv_stack_str_t escaped;
    zuv_stack_init(&escaped);
    ResultCode rc = gdw_xlx_escape_attr(text, &escaped);
    if (rc == kResultOk) {
        const char* value = zuv_stack_utf8(&escaped);
        rc = AttrRaw(w, name, value ? value : "");
    }
    zuv_stack_free(&escaped);
    return rc;
}

// Copies text into a buffer known to have room; answers the position after it.
char* Put(char* o, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(o, text, n);
    return o + n;
}

// ---- Copying the old part ----

bool IsTag(const DXMLTokenizerItem& item) {
    return item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
}

bool NameIs(const DXMLTokenizerItem& item, const char* name) {
    return IsTag(item) && gdw_xlx_item_is_element(&item, name);
}

// One token as it stands. A comment or other declaration is written back whole as well.
ResultCode CopyToken(Writer& w) {
    if (w.item.type == XMLItemDeclaration) {
        OSTX_TRY(w.Add("<!"));
        OSTX_TRY(w.Add(w.item.name, w.item.length));
        return sb_add(w.b, '>');
    }
    return gdw_xlx_xml_write_item(&w.item, w.b, nullptr);
}

// The current token and, for a start tag, everything through its end tag; then the next token.
ResultCode CopyElement(Writer& w) {
    int32_t open = w.item.type == XMLItemStartTag ? 1 : 0;
    OSTX_TRY(CopyToken(w));
    while (open > 0) {
        OSTX_TRY(w.Next());
        if (w.at_end)
            return kErrCannotHandle;
        if (w.item.type == XMLItemStartTag)
            ++open;
        else if (w.item.type == XMLItemEndTag)
            --open;
        OSTX_TRY(CopyToken(w));
        OSTX_TRY(w.FlushIfFull());
    }
    return w.Next();
}

// Passes over the current element (its content too); then the next token.
ResultCode SkipElement(Writer& w) {
    if (w.item.type == XMLItemStartTag)
        OSTX_TRY(gdw_xlx_tokenizer_code(w.t->SkipElement(nullptr, nullptr)));
    return w.Next();
}

// ---- Model elements ----

// The used range, taken as at least the cells held: a part read without a dimension element
// leaves the model's range at A1.
ResultCode WriteDimension(Writer& w) {
    uint32_t last_col = w.s->last_col, last_row = w.s->last_row;
    if (w.edits->any_cell) {
        last_col = std::max(last_col, w.edits->last_col);
        last_row = std::max(last_row, w.edits->last_row);
    }
    OSTX_TRY(w.Add("<dimension"));
    OSTX_TRY(AttrRange(w, "ref", 0, 0, last_col, last_row));
    return w.Add("/>");
}

bool HasPane(const gdw_xls_sheet_t* s) {
    return s->pane.x != 0 || s->pane.y != 0;
}

ResultCode WritePaneAndSelection(Writer& w, bool chart) {
    const gdw_xls_sheet_t* s = w.s;
    const biff_pane& pane = s->pane;
    const bool has_pane = HasPane(s);
    // A pane number the format has no name for leaves the active pane unsaid.
    const char* active = has_pane && pane.active_pane <= 3 ? kPaneNames[pane.active_pane] : nullptr;
    if (has_pane) {
        OSTX_TRY(w.Add("<pane"));
        if (pane.x != 0)
            OSTX_TRY(AttrInt(w, "xSplit", pane.x));
        if (pane.y != 0)
            OSTX_TRY(AttrInt(w, "ySplit", pane.y));
        OSTX_TRY(
            AttrRange(w, "topLeftCell", pane.left_col, pane.top_row, pane.left_col, pane.top_row));
        if (active)
            OSTX_TRY(AttrRaw(w, "activePane", active));
        OSTX_TRY(AttrRaw(w, "state", "frozen"));
        OSTX_TRY(w.Add("/>"));
    }
    if (chart)
        return kResultOk;
    const gdw_sheet_sel_t& sel = s->sel;
    OSTX_TRY(w.Add("<selection"));
    if (active)
        OSTX_TRY(AttrRaw(w, "pane", active));
    const uint32_t ac = uint32_t(std::max(sel.active_col, 0));
    const uint32_t ar = uint32_t(std::max(sel.active_row, 0));
    OSTX_TRY(AttrRange(w, "activeCell", ac, ar, ac, ar));
    OSTX_TRY(AttrRange(w, "sqref", uint32_t(std::max(sel.first_col, 0)),
                       uint32_t(std::max(sel.first_row, 0)), uint32_t(std::max(sel.last_col, 0)),
                       uint32_t(std::max(sel.last_row, 0))));
    return w.Add("/>");
}

bool Selected(const gdw_xls_sheet_t* s) {
    return (s->window.options & BIFF_WINDOW2_SELECTED) != 0;
}

ResultCode WriteNewSheetViews(Writer& w, bool chart) {
    OSTX_TRY(w.Add("<sheetViews>"));
    OSTX_TRY(w.Add(Selected(w.s) ? "<sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                                 : "<sheetView workbookViewId=\"0\">"));
    OSTX_TRY(WritePaneAndSelection(w, chart));
    return w.Add("</sheetView></sheetViews>");
}

// The first sheetView of an old sheetViews with the model's view: its attributes updated, its
// pane and selections replaced (written first, where the schema puts them), other children kept.
ResultCode WriteFirstSheetView(Writer& w, bool chart) {
    const gdw_xls_sheet_t* s = w.s;
    char normal[kGdwXlxRefBufferSize], layout[kGdwXlxRefBufferSize], top[kGdwXlxRefBufferSize];
    gdw_xlx_format_cell_ref(top, s->window.left_col, s->window.top_row);
    // The reader does not keep the zooms: a zoom of 0 leaves the old value as it stands.
    const gdw_xlx_attr_replacement_t replacements[] = {
        {"tabSelected", Selected(s) ? "1" : nullptr},
        {s->window.zoom_page_break ? "zoomScalePageLayoutView" : "",
         gdw_xlx_format_int(layout, s->window.zoom_page_break, 0)},
        {s->window.zoom_normal ? "zoomScaleNormal" : "",
         gdw_xlx_format_int(normal, s->window.zoom_normal, 0)},
        // A1 is the default: left out, so that saving twice writes the same view.
        {"topLeftCell", s->window.left_col || s->window.top_row ? top : nullptr},
        {nullptr, nullptr},
    };
    const bool empty = w.item.type == XMLItemEmptyTag;
    OSTX_TRY(gdw_xlx_xml_write_item(&w.item, w.b, replacements));
    if (empty) {
        // Reopened so that the pane and selection have a place.
        w.b->length -= 2;
        OSTX_TRY(sb_add(w.b, ">"));
    }
    OSTX_TRY(WritePaneAndSelection(w, chart));
    if (!empty) {
        int32_t open = 1;
        OSTX_TRY(w.Next());
        while (!w.at_end) {
            if (w.item.type == XMLItemEndTag && open == 1)
                break;
            if (open == 1 && (NameIs(w.item, "pane") || NameIs(w.item, "selection"))) {
                if (w.item.type == XMLItemStartTag)
                    OSTX_TRY(gdw_xlx_tokenizer_code(w.t->SkipElement(nullptr, nullptr)));
            } else {
                if (w.item.type == XMLItemStartTag)
                    ++open;
                else if (w.item.type == XMLItemEndTag)
                    --open;
                OSTX_TRY(CopyToken(w));
            }
            OSTX_TRY(w.Next());
        }
        if (w.at_end)
            return kErrCannotHandle;
    }
    return w.Add("</sheetView>");
}

// The sheet views; the current token is the old sheetViews element or what stands in its place.
ResultCode WriteSheetViews(Writer& w, bool chart) {
    if (!w.t || w.at_end || !NameIs(w.item, "sheetViews") || w.item.type == XMLItemEmptyTag) {
        // Also an old part without views: it gets them as a new part does.
        const bool consume = w.t && !w.at_end && NameIs(w.item, "sheetViews");
        OSTX_TRY(WriteNewSheetViews(w, chart));
        return consume ? w.Next() : kResultOk;
    }
    OSTX_TRY(CopyToken(w));
    bool first = true;
    for (;;) {
        OSTX_TRY(w.Next());
        if (w.at_end)
            return kErrCannotHandle;
        if (w.item.type == XMLItemEndTag) {
            OSTX_TRY(CopyToken(w));
            return w.Next();
        }
        if (first && NameIs(w.item, "sheetView")) {
            first = false;
            OSTX_TRY(WriteFirstSheetView(w, chart));
            continue;
        }
        if (w.item.type == XMLItemStartTag) {
            // Copied through its end tag; CopyElement reads one token past it.
            int32_t open = 1;
            OSTX_TRY(CopyToken(w));
            while (open > 0) {
                OSTX_TRY(w.Next());
                if (w.at_end)
                    return kErrCannotHandle;
                if (w.item.type == XMLItemStartTag)
                    ++open;
                else if (w.item.type == XMLItemEndTag)
                    --open;
                OSTX_TRY(CopyToken(w));
            }
            continue;
        }
        OSTX_TRY(CopyToken(w));
    }
}

ResultCode WriteCols(Writer& w) {
    uint32_t unit = 0;
    xls_array* cols = gdw_cache_col_infos(w.sheet, &unit);
    if (!cols || cols->count == 0)
        return kResultOk;
    OSTX_TRY(w.Add("<cols>"));
    for (uint32_t i = 0; i < cols->count; i++) {
        const auto* c = static_cast<const gdw_col_info_t*>(xls_array_access(cols, i));
        OSTX_TRY(w.Add("<col"));
        OSTX_TRY(AttrInt(w, "min", int64_t(c->first) + 1));
        OSTX_TRY(AttrInt(w, "max", int64_t(c->last) + 1));
        OSTX_TRY(AttrFixed(w, "width", unit ? c->width / unit : c->width));
        OSTX_TRY(AttrInt(w, "style", c->xf));
        if (c->hidden)
            OSTX_TRY(AttrRaw(w, "hidden", "1"));
        // The attributes at their defaults (bestFit, phonetic, outlineLevel, collapsed) are
        // left out: some readers refuse phonetic.
        OSTX_TRY(w.Add(" customWidth=\"1\"/>"));
    }
    return w.Add("</cols>");
}

// The current token is the old sheetProtection element or what stands in its place. The old
// element stays as it stands (password hash and options with it) while the model's protection is
// what the file gave; a changed protection writes a new one, an unprotected sheet none.
ResultCode WriteProtection(Writer& w, bool chart) {
    const bool old = w.t && !w.at_end && NameIs(w.item, "sheetProtection");
    if (old) {
        bool was = false;
        uint32_t options = 0;
        xlx_read_protection(w.item, &was, &options);
        if (was == (w.s->is_protected != 0) && (!was || options == w.s->protected_actions))
            return w.s->is_protected ? CopyElement(w) : SkipElement(w);
    }
    if (w.s->is_protected && !chart) {
        OSTX_TRY(w.Add("<sheetProtection sheet=\"1\""));
        // A sheet protected here without actions of its own (0) writes the defaults.
        for (uint32_t i = 0; w.s->protected_actions != 0 && i < kXlxProtectionActionCount; i++) {
            const xlx_protection_action_t& a = kXlxProtectionActions[i];
            const bool on = (w.s->protected_actions & a.bit) != 0;
            if (on != ((kXlxProtectionDefaults & a.bit) != 0))
                OSTX_TRY(AttrRaw(w, a.name, on ? "1" : "0"));
        }
        OSTX_TRY(w.Add("/>"));
    }
    return old ? SkipElement(w) : kResultOk;
}

ResultCode WriteMergeCells(Writer& w) {
    const xls_array& merged = w.s->merged_cells;
    if (merged.count == 0)
        return kResultOk;
    OSTX_TRY(w.Add("<mergeCells"));
    OSTX_TRY(AttrInt(w, "count", merged.count));
    OSTX_TRY(w.Add(">"));
    for (uint32_t i = 0; i < merged.count; i++) {
        const auto* r = static_cast<const cell_rect_t*>(xls_array_access(&merged, i));
        OSTX_TRY(w.Add("<mergeCell"));
        OSTX_TRY(AttrRange(w, "ref", uint32_t(r->first_col), uint32_t(r->first_row),
                           uint32_t(r->last_col), uint32_t(r->last_row)));
        OSTX_TRY(w.Add("/>"));
    }
    return w.Add("</mergeCells>");
}

ResultCode WriteDrawingRefs(Writer& w) {
    gdw_sheet_ident_t* ident = w.s->ident;
    if (!ident)
        return kResultOk;
    for (uint32_t i = 0; i < ident->drawings.count; i++) {
        const auto* e =
            static_cast<const gdw_xlx_related_t*>(xls_array_access(&ident->drawings, i));
        if (!e->rel_id)
            continue;
        OSTX_TRY(w.Add("<drawing"));
        OSTX_TRY(AttrText(w, "r:id", e->rel_id));
        OSTX_TRY(w.Add("/>"));
    }
    for (uint32_t i = 0; i < ident->legacy_drawings.count; i++) {
        const auto* e =
            static_cast<const gdw_xlx_related_t*>(xls_array_access(&ident->legacy_drawings, i));
        if (!e->rel_id)
            continue;
        if (w.env->part_planned && e->part_name &&
            !w.env->part_planned(w.env->context, e->part_name))
            continue;
        OSTX_TRY(w.Add("<legacyDrawing"));
        OSTX_TRY(AttrText(w, "r:id", e->rel_id));
        OSTX_TRY(w.Add("/>"));
    }
    return kResultOk;
}

// ---- Cells ----

const char* ErrorText(uint32_t code) {
    switch (code) {
    case BIFF_ERR_NULL:
        return "#NULL!";
    case BIFF_ERR_DIV0:
        return "#DIV/0!";
    case BIFF_ERR_VALUE:
        return "#VALUE!";
    case BIFF_ERR_REF:
        return "#REF!";
    case BIFF_ERR_NAME:
        return "#NAME?";
    case BIFF_ERR_NUM:
        return "#NUM!";
    default:
        // The engine's own errors have no text in the format: written as the .xls writer does.
        return "#N/A";
    }
}

// The value text and type of a plain value (a formula's cached result). *type stays null for a
// number and "" for an empty value.
struct ValueText {
    const char* type = "";
    char number[kGdwXlxNumberBufferSize];
    const char* text = nullptr;
    CText owned;
};

ResultCode CellValueText(Writer& w, const xls_cell_t* cell, const xls_basic_value_t* v,
                         bool formula, ValueText* out) {
    if (v->kind == XLS_BASIC_ARRAY) {
        if (v->array.rows <= 0 || v->array.columns == 0 || !v->array.elements)
            return kResultOk;
        v = &v->array.elements[0];
        if (v->kind == XLS_BASIC_ARRAY)
            return kErrNotImplemented;
    }
    switch (v->kind) {
    case XLS_BASIC_EMPTY:
        return kResultOk;
    case XLS_BASIC_INTEGER: {
        auto [end, ec] = std::to_chars(out->number, out->number + 31, v->integer);
        *end = 0;
        out->type = nullptr;
        out->text = out->number;
        return kResultOk;
    }
    case XLS_BASIC_DOUBLE: {
        if (!std::isfinite(v->number)) {
            out->type = "e";
            out->text = "#NUM!";
            return kResultOk;
        }
        // "%.15g" as printf writes it in the C locale: the form this writer's files have always
        // held. A recalculation of the reopened workbook that finds a result differing only past
        // those digits leaves its row to be copied (gdw_xlx_same_number_text).
        gdw_xlx_format_g15(out->number, v->number);
        out->type = nullptr;
        out->text = out->number;
        return kResultOk;
    }
    case XLS_BASIC_STRING: {
        static const uint16_t kEmpty[1] = {0};
        const uint16_t* units = v->string ? v->string : kEmpty;
        if (!formula && w.env->sst_index) {
            auto [end, ec] = std::to_chars(out->number, out->number + 31,
                                           w.env->sst_index(w.env->context, cell));
            *end = 0;
            out->type = "s";
            out->text = out->number;
            return kResultOk;
        }
        out->owned.reset(dup2utf8(units));
        if (!out->owned)
            return kErrNoMemory;
        out->type = formula ? "str" : "inlineStr";
        out->text = out->owned.get();
        return kResultOk;
    }
    case XLS_BASIC_ERROR:
        out->type = "e";
        out->text = ErrorText(v->error);
        return kResultOk;
    case XLS_BASIC_BOOL:
        out->type = "b";
        out->text = v->boolean ? "1" : "0";
        return kResultOk;
    default:
        return kErrNotImplemented;
    }
}

// The formula text (UTF-8, without "=" or the braces of an array formula) of an expression
// rendered at a cell, or the text an unparsed one keeps.
ResultCode ExprText(xls_sheet_t* sheet, int32_t row, int32_t col, const xls_packed_expr_t* expr,
                    std::string* out) {
    UText units;
    if (expr->flags & XLS_EXPR_UNPARSED) {
        units.reset(ucs2_dup(expr->text ? expr->text : reinterpret_cast<const uint16_t*>(u"")));
        if (!units)
            return kErrNoMemory;
    } else {
        uint16_t* text = nullptr;
        OSTX_TRY(xls_expr_to_input_str(sheet, row, col, expr, &text, nullptr));
        units.reset(text);
    }
    CText utf8(dup2utf8(units.get()));
    if (!utf8)
        return kErrNoMemory;
    std::string_view t(utf8.get());
    if (!t.empty() && t.front() == '{' && t.back() == '}')
        t = t.substr(1, t.size() - 2);
    if (!t.empty() && t.front() == '=')
        t.remove_prefix(1);
    out->assign(t);
    return kResultOk;
}

ResultCode AddEscaped(Writer& w, const char* text) {
    return gdw_xlx_write_escaped_text(w.b, text);
}

// What the cell walk keeps: the shared-formula groups whose first cell has been written.
struct CellWalk {
    std::vector<bool> shared_written;
    // Shared-formula records by address to their group number, made at the first need.
    std::unordered_map<const xls_shared_expr*, int32_t> group_of;

    int32_t GroupOf(const xls_array& list, const xls_shared_expr* record) {
        if (group_of.empty())
            for (uint32_t i = 0; i < list.count; i++)
                group_of.emplace(static_cast<const xls_shared_expr*>(xls_array_access(&list, i)),
                                 int32_t(i));
        const auto found = group_of.find(record);
        return found == group_of.end() ? -1 : found->second;
    }
};

xls_shared_expr* Covering(const xls_array& list, uint32_t col, uint32_t row) {
    for (uint32_t i = 0; i < list.count; i++) {
        auto* e = static_cast<xls_shared_expr*>(xls_array_access(&list, i));
        if (row >= e->first_row && row <= e->last_row && col >= e->first_col && col <= e->last_col)
            return e;
    }
    return nullptr;
}

ResultCode WriteFormula(Writer& w, CellWalk& walk, xls_cell_t* cell) {
    const xls_packed_expr_t& expr = cell->value.formula.expr;
    const int32_t row = int32_t(cell->row), col = int32_t(cell->col);
    std::string text;
    const bool unparsed = (expr.flags & XLS_EXPR_UNPARSED) != 0;
    const bool array = expr_is_array(&cell->value) || (unparsed && (expr.flags & XLS_EXPR_ARRAY));
    if (array) {
        xls_shared_expr* record = unparsed ? Covering(w.s->array_formulas, cell->col, cell->row)
                                           : expr_shared_expr_from_val(&cell->value);
        if (!record || record->first_row != cell->row || record->first_col != cell->col) {
            // Cells of an array other than its first carry no formula.
            return kResultOk;
        }
        OSTX_TRY(ExprText(w.sheet, row, col, &record->expr, &text));
        OSTX_TRY(w.Add("<f t=\"array\""));
        OSTX_TRY(AttrRange(w, "ref", record->first_col, record->first_row, record->last_col,
                           record->last_row));
        OSTX_TRY(w.Add(">"));
        OSTX_TRY(AddEscaped(w, text.c_str()));
        return w.Add("</f>");
    }
    // A cell of a shared formula the engine cannot parse holds the group's text without its
    // group: it is known by the group's unparsed record covering it with that same text.
    bool shared = expr_is_shared_formula(&cell->value);
    if (!shared && unparsed && expr.text) {
        const xls_shared_expr* record = Covering(w.s->shared_formulas, cell->col, cell->row);
        shared = record && (record->expr.flags & XLS_EXPR_UNPARSED) && record->expr.text &&
                 ucs2_cmp(record->expr.text, expr.text) == 0;
    }
    if (shared) {
        xls_shared_expr* record = unparsed ? Covering(w.s->shared_formulas, cell->col, cell->row)
                                           : expr_shared_expr_from_val(&cell->value);
        const int32_t index = record ? walk.GroupOf(w.s->shared_formulas, record) : -1;
        if (index >= 0) {
            if (walk.shared_written.size() <= size_t(index))
                walk.shared_written.resize(size_t(index) + 1);
            if (walk.shared_written[size_t(index)]) {
                OSTX_TRY(w.Add("<f t=\"shared\""));
                OSTX_TRY(AttrInt(w, "si", index));
                return w.Add("/>");
            }
            // The group's first cell in cell order carries its text, written for that cell.
            if (unparsed)
                OSTX_TRY(ExprText(w.sheet, row, col, &record->expr, &text));
            else
                OSTX_TRY(ExprText(w.sheet, row, col, &expr, &text));
            walk.shared_written[size_t(index)] = true;
            OSTX_TRY(w.Add("<f t=\"shared\""));
            OSTX_TRY(AttrRange(w, "ref", record->first_col, record->first_row, record->last_col,
                               record->last_row));
            OSTX_TRY(AttrInt(w, "si", index));
            OSTX_TRY(w.Add(">"));
            OSTX_TRY(AddEscaped(w, text.c_str()));
            return w.Add("</f>");
        }
    }
    OSTX_TRY(ExprText(w.sheet, row, col, &expr, &text));
    OSTX_TRY(w.Add("<f>"));
    OSTX_TRY(AddEscaped(w, text.c_str()));
    return w.Add("</f>");
}

ResultCode WriteCell(Writer& w, CellWalk& walk, xls_cell_t* cell) {
    const bool formula = cell->value.kind == XLS_VALUE_FORMULA;
    const xls_basic_value_t* basic = nullptr;
    if (cell->value.kind == XLS_VALUE_RANGE)
        return kErrNotImplemented;
    OSTX_TRY(xls_basic_value(&cell->value, &basic));
    ValueText value;
    OSTX_TRY(CellValueText(w, cell, basic, formula, &value));
    // The start tag (and for a value that needs no escaping, the whole cell) goes to the
    // output in one piece: most cells of a sheet are numbers.
    char head[160];
    char* o = head;
    o = Put(o, "<c r=\"");
    gdw_xlx_format_cell_ref(o, cell->col, cell->row);
    o += std::strlen(o);
    *o++ = '"';
    if (cell->xf != 0) {
        o = Put(o, " s=\"");
        o = std::to_chars(o, o + 8, cell->xf).ptr;
        *o++ = '"';
    }
    if (value.type && *value.type) {
        o = Put(o, " t=\"");
        o = Put(o, value.type);
        *o++ = '"';
    }
    if (!formula && !value.text) {
        o = Put(o, "/>");
        return w.Add(head, size_t(o - head));
    }
    *o++ = '>';
    // Numbers, shared-string indices, error names and booleans hold nothing to escape.
    const bool plain_text = value.text && (!value.type || std::strcmp(value.type, "s") == 0 ||
                                           std::strcmp(value.type, "e") == 0 ||
                                           std::strcmp(value.type, "b") == 0);
    if (!formula && plain_text && std::strlen(value.text) < kGdwXlxNumberBufferSize) {
        o = Put(o, "<v>");
        o = Put(o, value.text);
        o = Put(o, "</v></c>");
        return w.Add(head, size_t(o - head));
    }
    OSTX_TRY(w.Add(head, size_t(o - head)));
    if (formula) {
        OSTX_TRY(WriteFormula(w, walk, cell));
    }
    if (plain_text) {
        OSTX_TRY(w.Add("<v>"));
        OSTX_TRY(w.Add(value.text));
        OSTX_TRY(w.Add("</v>"));
    } else if (value.text && value.type && std::strcmp(value.type, "inlineStr") == 0) {
        const size_t n = std::strlen(value.text);
        const bool edges = n > 0 && (std::strchr(" \t\n\r", value.text[0]) ||
                                     std::strchr(" \t\n\r", value.text[n - 1]));
        OSTX_TRY(w.Add(edges ? "<is><t xml:space=\"preserve\">" : "<is><t>"));
        OSTX_TRY(AddEscaped(w, value.text));
        OSTX_TRY(w.Add("</t></is>"));
    } else if (value.text) {
        OSTX_TRY(w.Add("<v>"));
        OSTX_TRY(AddEscaped(w, value.text));
        OSTX_TRY(w.Add("</v>"));
    } else {
        OSTX_TRY(w.Add("<v/>"));
    }
    return w.Add("</c>");
}

ResultCode WriteRowStart(Writer& w, uint32_t row, const gdw_row_info_t* info, bool empty) {
    OSTX_TRY(w.Add("<row"));
    OSTX_TRY(AttrInt(w, "r", int64_t(row) + 1));
    if (info) {
        // A row whose height was never given keeps the default: no ht.
        if (info->flags & (GDW_ROW_HEIGHT_GIVEN | GDW_ROW_EXPLICIT))
            OSTX_TRY(AttrFixed(w, "ht", info->height / 20.0));
        if (info->flags & GDW_ROW_EXPLICIT)
            OSTX_TRY(AttrRaw(w, "customHeight", "1"));
        if (info->flags & GDW_ROW_HIDDEN)
            OSTX_TRY(AttrRaw(w, "hidden", "1"));
        if (info->flags & GDW_ROW_HAS_XF)
            OSTX_TRY(AttrRaw(w, "customFormat", "1"));
        if (info->xf != 0)
            OSTX_TRY(AttrInt(w, "s", info->xf));
    }
    return w.Add(empty ? "/>" : ">");
}

// The model's rows in order: the row records and the rows that hold cells, merged. Load()
// stands on the next row (done past the last); a row is then written or passed.
struct ModelRows {
    const xls_array* infos;
    gdw_cell_cache_t* cells;
    uint32_t cell_count;
    uint32_t next_info = 0;
    uint32_t position = 0;
    bool done = false;
    uint32_t row = 0;
    const gdw_row_info_t* info = nullptr;
    bool with_cells = false;

    explicit ModelRows(gdw_xls_sheet_t* s)
        : infos(&s->row_infos), cells(&s->cells), cell_count(gdw_cell_cache_count(&s->cells)) {}

    void Load() {
        uint32_t cell_col = 0, cell_row = 0;
        const bool have_cell =
            position < cell_count && gdw_cell_cache_key_at(cells, position, &cell_col, &cell_row);
        info = next_info < infos->count
                   ? static_cast<const gdw_row_info_t*>(xls_array_access(infos, next_info))
                   : nullptr;
        done = !have_cell && !info;
        if (done)
            return;
        if (info && (!have_cell || info->row <= cell_row)) {
            row = info->row;
            ++next_info;
        } else {
            row = cell_row;
            info = nullptr;
        }
        with_cells = have_cell && cell_row == row;
    }

    // On to the first row at or after r (then Load).
    void SkipTo(uint32_t r) {
        while (next_info < infos->count &&
               static_cast<const gdw_row_info_t*>(xls_array_access(infos, next_info))->row < r)
            ++next_info;
        position = gdw_cell_cache_find_pos(cells, 0, r, nullptr);
    }

    // Past the current row's cells without reaching their pages.
    void Pass() {
        if (with_cells)
            position = gdw_cell_cache_find_pos(cells, 0, row + 1, nullptr);
    }
};

ResultCode WriteModelRow(Writer& w, CellWalk& walk, ModelRows& m) {
    OSTX_TRY(WriteRowStart(w, m.row, m.info, !m.with_cells));
    if (!m.with_cells)
        return w.FlushIfFull();
    while (m.position < m.cell_count) {
        uint32_t c = 0, r = 0;
        if (!gdw_cell_cache_key_at(m.cells, m.position, &c, &r) || r != m.row)
            break;
        ResultCode rc = kResultOk;
        auto_cell_t cell(gdw_cell_cache_access(m.cells, m.position, &rc));
        OSTX_TRY(rc);
        if (!cell)
            return kErrFailed;
        OSTX_TRY(WriteCell(w, walk, cell.get()));
        ++m.position;
        OSTX_TRY(w.FlushIfFull());
    }
    return w.Add("</row>");
}

ResultCode SheetData(Writer& w) {
    ModelRows m(w.s);
    if (m.infos->count == 0 && m.cell_count == 0)
        return w.Add("<sheetData/>");
    OSTX_TRY(w.Add("<sheetData>"));
    CellWalk walk;
    for (m.Load(); !m.done; m.Load())
        OSTX_TRY(WriteModelRow(w, walk, m));
    return w.Add("</sheetData>");
}

// ---- Rows copied from the old part ----
//
// A worksheet saved over its old part keeps every row that nothing changed since the part was
// read as its bytes stand: the old sheetData is scanned, not tokenized, and each old row is
// either copied or stands aside for the model's row of that number. '<' appears in content
// only as the start of markup (never in text or attribute values), so a row ends at the first
// "</row" that no comment, CDATA section or processing instruction holds.

// Whether a row record now is the one the reader made (heights compare where they are written).
bool SameRowInfo(const gdw_row_info_t* now, const gdw_row_info_t* read) {
    if (!now || !read)
        return !now && !read;
    constexpr uint8_t kHeight = GDW_ROW_HEIGHT_GIVEN | GDW_ROW_EXPLICIT;
    return now->row == read->row && now->flags == read->flags && now->xf == read->xf &&
           (!(now->flags & kHeight) || now->height == read->height);
}

// The noted row records, walked in row order beside the model's.
struct NotedRows {
    const std::vector<gdw_row_info_t>& rows;
    size_t next = 0;
    const gdw_row_info_t* At(uint32_t row) {
        while (next < rows.size() && rows[next].row < row)
            ++next;
        return next < rows.size() && rows[next].row == row ? &rows[next] : nullptr;
    }
};

// Whether every old row may be copied where nothing changed: the part was read in row order,
// and no row written from the model meets a shared or array formula range (the old rows name
// those groups by the part's own numbers, which the model's rows would not share).
bool CanCopyRows(Writer& w) {
    const gdw_sheet_ident_t* ident = w.s->ident;
    const gdw_xlx_row_note_t* note = ident ? ident->row_note : nullptr;
    if (!note || !note->rows_in_order || !w.t || w.at_end || w.item.type != XMLItemStartTag ||
        !NameIs(w.item, "sheetData") || !w.t->BetweenItems())
        return false;
    gdw_cell_cache_t* cells = &w.s->cells;
    // A sheet left without rows is written as the empty element.
    if (cells->edited_all || (w.s->row_infos.count == 0 && gdw_cell_cache_count(cells) == 0))
        return false;
    std::vector<std::pair<uint32_t, uint32_t>> spans = note->group_rows;
    for (const xls_array* list : {&w.s->shared_formulas, &w.s->array_formulas}) {
        for (uint32_t i = 0; i < list->count; ++i) {
            const auto* e = static_cast<const xls_shared_expr*>(xls_array_access(list, i));
            spans.emplace_back(std::min(e->first_row, e->last_row),
                               std::max(e->first_row, e->last_row));
        }
    }
    if (spans.empty())
        return true;
    gdw_xlx_join_row_spans(&spans);
    for (const auto& [first, last] : spans)
        if (w.edits->Rows(first, last + 1))
            return false;
    // Rows whose record changed are written from the model too.
    NotedRows noted{note->rows};
    size_t span = 0;
    auto in_span = [&](uint32_t row) {
        while (span < spans.size() && spans[span].second < row)
            ++span;
        return span < spans.size() && spans[span].first <= row;
    };
    const xls_array& infos = w.s->row_infos;
    for (uint32_t i = 0; i < infos.count; ++i) {
        const auto* info = static_cast<const gdw_row_info_t*>(xls_array_access(&infos, i));
        if (!SameRowInfo(info, noted.At(info->row)) && in_span(info->row))
            return false;
    }
    // A row record dropped since.
    span = 0;
    uint32_t at = 0;
    for (const gdw_row_info_t& read : note->rows) {
        while (at < infos.count &&
               static_cast<const gdw_row_info_t*>(xls_array_access(&infos, at))->row < read.row)
            ++at;
        const bool kept_record =
            at < infos.count &&
            static_cast<const gdw_row_info_t*>(xls_array_access(&infos, at))->row == read.row;
        if (!kept_record && in_span(read.row))
            return false;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The old sheetData's content, as the tokenizer's input hands it out.
struct RawInput {
    Writer& w;
    const char* p = nullptr;
    uint32_t n = 0;

    // At least `need` bytes when the input has them (more keeps what is there).
    ResultCode Fill(uint32_t need) {
        return gdw_xlx_tokenizer_code(w.t->PeekInput(need, &p, &n));
    }
    // Hands on (copying or dropping) the first count bytes.
    ResultCode Take(uint32_t count, bool copy) {
        if (copy && count)
            OSTX_TRY(w.Splicing() ? w.CopyOld(count) : w.Add(p, count));
        w.t->ConsumeInput(count);
        p += count;
        n -= count;
        return copy ? w.FlushIfFull() : kResultOk;
    }
};

// Length of the markup at p[0] == '<' through its end ('>' of a tag read with its quotes, or
// the closing bytes of a comment, CDATA section or processing instruction); 0 when the bytes
// at hand end first.
uint32_t MarkupLength(const char* p, uint32_t n) {
    auto after = [&](uint32_t from, const char* close) -> uint32_t {
        const size_t k = std::strlen(close);
        for (uint32_t i = from; i + k <= n; ++i) {
            const void* q = std::memchr(p + i, close[0], n - i);
            if (!q)
                return 0;
            i = uint32_t(static_cast<const char*>(q) - p);
            if (i + k <= n && std::memcmp(p + i, close, k) == 0)
                return uint32_t(i + k);
        }
        return 0;
    };
    if (n >= 4 && std::memcmp(p, "<!--", 4) == 0)
        return after(4, "-->");
    if (n >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0)
        return after(9, "]]>");
    if (n >= 2 && p[1] == '?')
        return after(2, "?>");
    // Maybe a comment or CDATA section: more bytes tell.
    if (n < 9 && (n < 2 || (p[1] == '!' && (std::memcmp(p, "<![CDATA[", n) == 0 ||
                                           std::memcmp(p, "<!--", std::min(n, 4u)) == 0))))
        return 0;
    char quote = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const char c = p[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return 0;
}

// The markup at the input's '<', whole: *length its bytes. kErrCannotHandle when the input
// ends inside it or it is longer than the input buffer.
ResultCode WholeMarkup(RawInput& in, uint32_t* length) {
    for (;;) {
        *length = MarkupLength(in.p, in.n);
        if (*length)
            return kResultOk;
        const uint32_t had = in.n;
        if (had >= kXMLInputBufferSize)
            return kErrCannotHandle;
        OSTX_TRY(in.Fill(had + 1));
        if (in.n <= had)
            return kErrCannotHandle;
    }
}

// The row start tag's number (its r, or the one after the row before) and whether the tag is
// the whole row; false for a number that is no row number.
bool ReadRowTag(const char* tag, uint32_t length, int64_t before, int64_t* number,
                bool* empty) {
    *empty = length >= 2 && tag[length - 2] == '/';
    *number = before + 1;
    uint32_t i = 4; // past "<row"
    while (i < length) {
        while (i < length && IsSpace(tag[i]))
            ++i;
        const uint32_t name = i;
        while (i < length && tag[i] != '=' && !IsSpace(tag[i]) && tag[i] != '>' && tag[i] != '/')
            ++i;
        const uint32_t name_end = i;
        while (i < length && IsSpace(tag[i]))
            ++i;
        if (i >= length || tag[i] != '=') {
            ++i;
            continue;
        }
        ++i;
        while (i < length && IsSpace(tag[i]))
            ++i;
        if (i >= length || (tag[i] != '"' && tag[i] != '\''))
            return false;
        const char quote = tag[i++];
        const uint32_t value = i;
        while (i < length && tag[i] != quote)
            ++i;
        if (name_end - name == 1 && tag[name] == 'r') {
            int64_t r = 0;
            uint32_t k = value;
            while (k < i && IsSpace(tag[k]))
                ++k;
            const uint32_t digits = k;
            while (k < i && tag[k] >= '0' && tag[k] <= '9' && r <= int64_t(kGdwXlxMaxRows))
                r = r * 10 + (tag[k++] - '0');
            while (k < i && IsSpace(tag[k]))
                ++k;
            if (k != i || k == digits)
                return false;
            *number = r;
        }
        ++i;
    }
    return *number >= 1 && *number <= int64_t(kGdwXlxMaxRows);
}

// Whether the bytes at hand, p[0] == '<', close a row ("</row" then '>' or a blank).
bool RowEndAt(const char* p, uint32_t n) {
    return n >= 6 && std::memcmp(p, "</row", 5) == 0 && (p[5] == '>' || IsSpace(p[5]));
}

// Hands on the rest of a row after its start tag, through its end tag.
ResultCode TakeRowBody(RawInput& in, bool copy) {
    constexpr uint32_t kLookahead = 9; // "<![CDATA["
    for (;;) {
        OSTX_TRY(in.Fill(kLookahead));
        if (in.n == 0)
            return kErrCannotHandle;
        // Everything before the first '<' that needs a closer look (or stands too near the end
        // of the bytes at hand to tell) goes in one piece.
        uint32_t i = 0;
        for (;;) {
            const void* q = std::memchr(in.p + i, '<', in.n - i);
            if (!q) {
                i = in.n;
                break;
            }
            i = uint32_t(static_cast<const char*>(q) - in.p);
            if (in.n - i < kLookahead)
                break;
            const char next = in.p[i + 1];
            if (next == '!' || next == '?' || RowEndAt(in.p + i, in.n - i))
                break;
            ++i;
        }
        if (i > 0) {
            OSTX_TRY(in.Take(i, copy));
            continue;
        }
        uint32_t length = 0;
        OSTX_TRY(WholeMarkup(in, &length));
        const bool end = RowEndAt(in.p, in.n);
        OSTX_TRY(in.Take(length, copy));
        if (end)
            return kResultOk;
    }
}

// ---- Rows whose formulas have new results ----
//
// A row whose cells changed only in formula results (a recalculation's, XLS_CELL_NEW_RESULT) is
// copied as it stands but for those cells' values: each such cell keeps its start tag without
// its type (the new one is added), its formula text and every other child as they stand, and
// takes the new <v> where the old one stood (after <f> when it had none). What the row then
// holds reads back as the model's row: the same cells, formulas and results.

// A cell's start tag read: where its t attribute stands (the whole attribute with the blanks
// before it), and whether the tag closes the cell.
struct CellTag {
    uint32_t t_begin = 0, t_end = 0; // t_end == 0: no t
    bool empty = false;
};

// False for a tag this reading does not take apart (an unquoted value, a name without one).
bool ReadCellTag(const char* tag, uint32_t length, CellTag* out) {
    out->empty = length >= 2 && tag[length - 2] == '/';
    const uint32_t stop = length - (out->empty ? 2 : 1);
    uint32_t i = 2; // past "<c"
    for (;;) {
        const uint32_t blanks = i;
        while (i < stop && IsSpace(tag[i]))
            ++i;
        if (i >= stop)
            return true;
        if (i == blanks)
            return false; // an attribute must follow a blank
        const uint32_t name = i;
        while (i < stop && tag[i] != '=' && !IsSpace(tag[i]))
            ++i;
        const uint32_t name_end = i;
        while (i < stop && IsSpace(tag[i]))
            ++i;
        if (i >= stop || tag[i] != '=')
            return false;
        ++i;
        while (i < stop && IsSpace(tag[i]))
            ++i;
        if (i >= stop || (tag[i] != '"' && tag[i] != '\''))
            return false;
        const char quote = tag[i++];
        while (i < stop && tag[i] != quote)
            ++i;
        if (i >= stop)
            return false;
        if (name_end - name == 1 && tag[name] == 't') {
            out->t_begin = blanks;
            out->t_end = i + 1;
        }
        ++i;
    }
}

// The first occurrence of needle in [p, end), or null.
const char* Find(const char* p, const char* end, const char* needle, size_t n) {
    while (p + n <= end) {
        const void* q = std::memchr(p, needle[0], size_t(end - p) - n + 1);
        if (!q)
            return nullptr;
        p = static_cast<const char*>(q);
        if (std::memcmp(p, needle, n) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

// Where the element named name ("<v", "<f") starts among a cell's children, or null.
const char* FindChild(const char* p, const char* end, const char* name) {
    for (const char* q = Find(p, end, name, 2); q; q = Find(q + 2, end, name, 2))
        if (q + 2 < end && (q[2] == '>' || q[2] == '/' || IsSpace(q[2])))
            return q;
    return nullptr;
}

// Past the child element starting at p ("<v>...</v>", "<v/>"): after its end tag.
const char* ChildEnd(const char* p, const char* end, const char* close, size_t n) {
    const char* gt = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
    if (!gt)
        return nullptr;
    if (gt[-1] == '/')
        return gt + 1;
    const char* q = Find(gt + 1, end, close, n);
    return q ? q + n : nullptr;
}

// The <v> the model's own row would hold for a formula's result.
ResultCode AddResult(Writer& w, const ValueText& value) {
    if (!value.text)
        return w.Add("<v/>");
    OSTX_TRY(w.Add("<v>"));
    if (value.type && std::strcmp(value.type, "str") == 0)
        OSTX_TRY(AddEscaped(w, value.text));
    else
        OSTX_TRY(w.Add(value.text));
    return w.Add("</v>");
}

// The old cell [cell, cell_end) (its start tag tag_length bytes, read into tag) with the
// formula cell's new result; *done false (nothing written) when its content is not taken apart
// here.
ResultCode PatchCell(Writer& w, const char* cell, uint32_t tag_length, const char* cell_end,
                     const CellTag& tag, xls_cell_t* model, bool* done) {
    *done = false;
    const xls_basic_value_t* basic = nullptr;
    OSTX_TRY(xls_basic_value(&model->value, &basic));
    ValueText value;
    OSTX_TRY(CellValueText(w, model, basic, true, &value));
    // The content between the start and end tags, and where the new value goes.
    const char* body = cell + tag_length;
    const char* body_end = body;
    if (!tag.empty) {
        body_end = cell_end;
        while (body_end > body && *--body_end != '<') {
        }
    }
    const char* v = FindChild(body, body_end, "<v");
    const char* after_v = v ? ChildEnd(v, body_end, "</v>", 4) : nullptr;
    if (v && !after_v)
        return kResultOk;
    if (!v) {
        // After the formula when there is one, else first.
        const char* f = FindChild(body, body_end, "<f");
        v = after_v = f ? ChildEnd(f, body_end, "</f>", 4) : body;
        if (!v)
            return kResultOk;
    }
    // The start tag without its old type and its end ("/>" or ">"), then the new type.
    const uint32_t head = tag_length - (tag.empty ? 2 : 1);
    if (tag.t_end) {
        OSTX_TRY(w.Add(cell, tag.t_begin));
        OSTX_TRY(w.Add(cell + tag.t_end, head - tag.t_end));
    } else {
        OSTX_TRY(w.Add(cell, head));
    }
    if (value.type && *value.type) {
        OSTX_TRY(w.Add(" t=\""));
        OSTX_TRY(w.Add(value.type));
        OSTX_TRY(w.Add("\""));
    }
    OSTX_TRY(w.Add(">"));
    OSTX_TRY(w.Add(body, size_t(v - body)));
    OSTX_TRY(AddResult(w, value));
    OSTX_TRY(w.Add(after_v, size_t(body_end - after_v)));
    *done = true;
    return w.Add("</c>");
}

// A formula cell of a row whose old bytes take its new result.
struct NewResult {
    uint32_t position;
    char start[8 + kGdwXlxRefBufferSize]; // "<c r=\"S3\"": how its start tag begins
    uint32_t start_length;
};

// Writes the row whose start tag the output ends with (the model's row m, its first cell at
// m.position) from the old row's bytes and the new results of its formula cells; the input
// then stands past the row's end tag and m past the row's cells. *done false: the row is left
// to the model's writing (a cell edited otherwise, a cell whose start tag does not begin with
// its reference, markup not taken apart here, a row longer than the input buffer): nothing is
// written or handed on.
//
// Cells are neither inserted nor removed in such a row (that marks the row), so the old row
// holds every model cell, and those not edited as they stand: only the start tags of the cells
// with new results are looked for.
ResultCode PatchRowBody(Writer& w, RawInput& in, ModelRows& m, std::vector<NewResult>& cells,
                        bool* done) {
    *done = false;
    const uint32_t first = m.position;
    cells.clear();
    for (uint32_t c = 0, r = 0; m.position < m.cell_count &&
                                gdw_cell_cache_key_at(m.cells, m.position, &c, &r) && r == m.row;
         ++m.position) {
        // Reaches the cell's page only when the summary says a cell may be edited.
        if (!gdw_cell_cache_edited_at(m.cells, m.position))
            continue;
        ResultCode rc = kResultOk;
        auto_cell_t cell(gdw_cell_cache_access(m.cells, m.position, &rc));
        OSTX_TRY(rc);
        if (!cell)
            return kErrFailed;
        if (!(cell->flags & XLS_CELL_EDITED))
            continue;
        if (!(cell->flags & XLS_CELL_NEW_RESULT) || cell->value.kind != XLS_VALUE_FORMULA) {
            m.position = first;
            return kResultOk;
        }
        NewResult& e = cells.emplace_back();
        e.position = m.position;
        char* o = Put(e.start, "<c r=\"");
        gdw_xlx_format_cell_ref(o, c, r);
        o += std::strlen(o);
        *o++ = '"';
        e.start_length = uint32_t(o - e.start);
    }
    const uint32_t after = m.position;
    m.position = first;
    const uint32_t start = w.b->length;
    auto refuse = [&]() {
        w.b->length = start;
        return kResultOk;
    };
    // Offsets from in.p, which a refill moves.
    uint32_t run = 0, q = 0;
    size_t next = 0;
    OSTX_TRY(in.Fill(1));
    // More of the input, when the bytes at hand end before what is to be told: the row, and so
    // the part, goes on past them (asking for bytes past the part's end is an error).
    auto more = [&](uint32_t need, bool* got) {
        *got = false;
        if (need > kXMLInputBufferSize)
            return kResultOk;
        const uint32_t had = in.n;
        OSTX_TRY(in.Fill(need));
        *got = in.n > had;
        return kResultOk;
    };
    for (;;) {
        const void* lt = std::memchr(in.p + q, '<', in.n - q);
        if (!lt) {
            bool got = false;
            OSTX_TRY(more(in.n + 1, &got));
            if (!got)
                return refuse();
            continue;
        }
        q = uint32_t(static_cast<const char*>(lt) - in.p);
        const char* t = in.p + q;
        const uint32_t left = in.n - q;
        // Enough to tell the end tag "</row>" or the next start looked for.
        const bool start = left > 1 && t[1] == 'c' && next < cells.size();
        const uint32_t need = start ? std::max(6u, cells[next].start_length) : 6u;
        if (left < need) {
            bool got = false;
            OSTX_TRY(more(q + need, &got));
            if (!got)
                return refuse();
            continue;
        }
        if (t[1] == '!' || t[1] == '?')
            return refuse(); // one could hold what looks like an end tag
        if (RowEndAt(t, left)) {
            const uint32_t length = MarkupLength(t, left);
            if (!length) {
                bool got = false;
                OSTX_TRY(more(in.n + 1, &got));
                if (!got)
                    return refuse();
                continue;
            }
            if (next != cells.size())
                return refuse();
            OSTX_TRY(w.Add(in.p + run, q + length - run));
            OSTX_TRY(in.Take(q + length, false));
            m.position = after;
            *done = true;
            return kResultOk;
        }
        if (next == cells.size() || left < cells[next].start_length ||
            std::memcmp(t, cells[next].start, cells[next].start_length) != 0) {
            ++q;
            continue;
        }
        // The cell with a new result: its start tag, then its end.
        const uint32_t tag_length = MarkupLength(t, left);
        if (!tag_length) {
            bool got = false;
            OSTX_TRY(more(in.n + 1, &got));
            if (!got)
                return refuse();
            continue;
        }
        CellTag tag;
        if (!ReadCellTag(t, tag_length, &tag))
            return refuse();
        const char* cell_end = t + tag_length;
        if (!tag.empty) {
            const char* close = Find(cell_end, in.p + in.n, "</c", 3);
            const char* close_gt =
                close
                    ? static_cast<const char*>(std::memchr(close, '>', size_t(in.p + in.n - close)))
                    : nullptr;
            if (!close_gt) {
                // Ends past the bytes at hand: more, then the cell again.
                bool got = false;
                OSTX_TRY(more(in.n + 1, &got));
                if (!got)
                    return refuse();
                continue;
            }
            for (const char* b = close + 3; b < close_gt; ++b)
                if (!IsSpace(*b))
                    return refuse();
            cell_end = close_gt + 1;
        }
        ResultCode rc = kResultOk;
        auto_cell_t cell(gdw_cell_cache_access(m.cells, cells[next].position, &rc));
        OSTX_TRY(rc);
        if (!cell)
            return kErrFailed;
        OSTX_TRY(w.Add(in.p + run, q - run));
        bool patched = false;
        OSTX_TRY(PatchCell(w, t, tag_length, cell_end, tag, cell.get(), &patched));
        if (!patched)
            return refuse();
        q = run = uint32_t(cell_end - in.p);
        ++next;
    }
}

// Drops an element other than a row standing among the rows (the model writes none), from its
// start tag through its end tag.
ResultCode DropElement(RawInput& in, const char* tag, uint32_t length) {
    const bool empty = length >= 2 && tag[length - 2] == '/';
    OSTX_TRY(in.Take(length, false));
    int32_t open = empty ? 0 : 1;
    while (open > 0) {
        OSTX_TRY(in.Fill(1));
        if (in.n == 0)
            return kErrCannotHandle;
        const void* q = std::memchr(in.p, '<', in.n);
        if (!q) {
            OSTX_TRY(in.Take(in.n, false));
            continue;
        }
        OSTX_TRY(in.Take(uint32_t(static_cast<const char*>(q) - in.p), false));
        uint32_t markup = 0;
        OSTX_TRY(WholeMarkup(in, &markup));
        const bool closing = in.p[1] == '/';
        const bool self = markup >= 2 && in.p[markup - 2] == '/';
        if (in.p[1] != '!' && in.p[1] != '?')
            open += closing ? -1 : self ? 0 : 1;
        OSTX_TRY(in.Take(markup, false));
    }
    return kResultOk;
}

// ---- Passing over unchanged rows unread ----
//
// When the part is spliced, a stretch of rows that nothing changed need not be read at all:
// the old part's block index tells where inflating may start, and the first row start tag
// after each checkpoint (found by inflating a little from there) is a place to go on reading
// from. The rows passed over go to the output as one stretch of old bytes.

uint32_t RowIndexAtOrAfter(const xls_array& infos, uint32_t row) {
    uint32_t lo = 0, hi = infos.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (static_cast<const gdw_row_info_t*>(xls_array_access(&infos, mid))->row < row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Whether rows [first, end) are copied as they stand: no cell of theirs changed and their row
// records are the ones read.
bool RowsUnchanged(Writer& w, const gdw_xlx_row_note_t& note, uint32_t first, uint32_t end) {
    if (first >= end)
        return true;
    if (w.edits->Rows(first, end))
        return false;
    const xls_array& infos = w.s->row_infos;
    uint32_t i = RowIndexAtOrAfter(infos, first);
    auto k = std::lower_bound(note.rows.begin(), note.rows.end(), first,
                              [](const gdw_row_info_t& r, uint32_t row) { return r.row < row; });
    for (;;) {
        const auto* now = i < infos.count
                              ? static_cast<const gdw_row_info_t*>(xls_array_access(&infos, i))
                              : nullptr;
        if (now && now->row >= end)
            now = nullptr;
        const gdw_row_info_t* read = k != note.rows.end() && k->row < end ? &*k : nullptr;
        if (!now && !read)
            return true;
        if (!SameRowInfo(now, read))
            return false;
        ++i;
        ++k;
    }
}

// The first row start tag in the old part at or after `offset`: its offset and number (0 when
// none is found near, or it has no number of its own or declares namespaces).
void ProbeRow(XlxPartSplice& splice, uint32_t offset, uint32_t* at, int64_t* number) {
    *at = 0;
    *number = 0;
    char text[4096];
    const uint32_t size = splice.index()->size();
    const uint32_t n = std::min<uint32_t>(sizeof text, size - std::min(size, offset));
    if (n == 0 || !splice.ReadOld(offset, text, n))
        return;
    for (uint32_t i = 0; i + 5 <= n; ++i) {
        const void* q = std::memchr(text + i, '<', n - i);
        if (!q)
            return;
        i = uint32_t(static_cast<const char*>(q) - text);
        if (i + 5 > n)
            return;
        if (std::memcmp(text + i, "<row", 4) != 0 ||
            !(IsSpace(text[i + 4]) || text[i + 4] == '>' || text[i + 4] == '/'))
            continue;
        const uint32_t length = MarkupLength(text + i, n - i);
        if (!length)
            return;
        for (uint32_t k = 0; k + 5 <= length; ++k)
            if (std::memcmp(text + i + k, "xmlns", 5) == 0)
                return;
        bool empty = false;
        int64_t r = 0;
        if (!ReadRowTag(text + i, length, -2, &r, &empty))
            return;
        *at = offset + i;
        *number = r;
        return;
    }
}

// How far reading may jump from the row numbered `number` (1-based), whose tag starts before
// `after`: to the farthest probed row start such that every row from `number` up to it is
// unchanged. *to is 0 when no jump is worth it.
struct JumpState {
    std::vector<std::pair<uint32_t, int64_t>> probes; // per checkpoint, UINT32_MAX: not yet
    uint32_t unchanged_to = 0;                        // rows [.., unchanged_to) known unchanged
};

void FindJump(Writer& w, JumpState& state, const gdw_xlx_row_note_t& note, int64_t number,
              uint32_t after, uint32_t* to, int64_t* to_number) {
    *to = 0;
    *to_number = 0;
    const DeflateIndex* index = w.splice->index();
    const auto& checkpoints = index->checkpoints();
    const auto& boundaries = index->boundaries();
    if (state.probes.size() != checkpoints.size())
        state.probes.assign(checkpoints.size(), {UINT32_MAX, 0});
    uint32_t checked = std::max(state.unchanged_to, uint32_t(number - 1));
    for (size_t c = 0; c < checkpoints.size(); ++c) {
        const uint32_t out = boundaries[checkpoints[c].boundary].out;
        if (out < after)
            continue;
        auto& probe = state.probes[c];
        if (probe.first == UINT32_MAX)
            ProbeRow(*w.splice, out, &probe.first, &probe.second);
        if (probe.first == 0 || probe.second <= number)
            return;
        const uint32_t row = uint32_t(probe.second - 1);
        if (!RowsUnchanged(w, note, checked, row))
            return;
        checked = row;
        state.unchanged_to = row;
        *to = probe.first;
        *to_number = probe.second;
    }
}

// The sheetData of a worksheet saved over its old part (the current token is the old
// sheetData start tag): old rows copied where nothing changed, the model's rows elsewhere;
// then past the old end tag.
ResultCode CopyRows(Writer& w) {
    const gdw_xlx_row_note_t& note = *w.s->ident->row_note;
    ModelRows m(w.s);
    NotedRows noted{note.rows};
    CellWalk walk;
    RawInput in{w};
    JumpState jumps;
    int64_t before = 0;  // the last old row's number
    bool in_step = true; // old rows still rise
    std::vector<NewResult> new_results;
    OSTX_TRY(w.Add("<sheetData>"));
    m.Load();
    for (;;) {
        OSTX_TRY(in.Fill(1));
        if (in.n == 0)
            return kErrCannotHandle;
        const void* lt = std::memchr(in.p, '<', in.n);
        if (!lt) {
            OSTX_TRY(in.Take(in.n, true));
            continue;
        }
        if (lt != in.p) {
            // Blanks between rows stay.
            OSTX_TRY(in.Take(uint32_t(static_cast<const char*>(lt) - in.p), true));
            continue;
        }
        uint32_t length = 0;
        OSTX_TRY(WholeMarkup(in, &length));
        if (in.p[1] == '/')
            break; // the old sheetData's end
        if (in.p[1] == '!' || in.p[1] == '?') {
            OSTX_TRY(in.Take(length, true));
            continue;
        }
        const bool row_tag = length >= 5 && std::memcmp(in.p, "<row", 4) == 0 &&
                             (IsSpace(in.p[4]) || in.p[4] == '>' || in.p[4] == '/');
        if (!row_tag) {
            OSTX_TRY(DropElement(in, in.p, length));
            continue;
        }
        int64_t number = 0;
        bool empty = false;
        if (!ReadRowTag(in.p, length, before, &number, &empty) || number <= before)
            in_step = false;
        if (in_step)
            before = number;
        // The model's rows before this one: rows the old part does not have here.
        while (in_step && !m.done && int64_t(m.row) + 1 < number) {
            OSTX_TRY(WriteModelRow(w, walk, m));
            m.Load();
        }
        const bool model_row = in_step && !m.done && int64_t(m.row) + 1 == number;
        bool copy = false, patch = false;
        if (model_row) {
            // A row that declares namespaces of its own is written anew.
            bool plain = SameRowInfo(m.info, noted.At(m.row));
            for (uint32_t i = 0; plain && i + 5 <= length; ++i)
                plain = std::memcmp(in.p + i, "xmlns", 5) != 0;
            copy = plain && !w.edits->Row(m.row);
            // Cells edited in place may be new formula results alone.
            patch = plain && !copy && !empty && m.with_cells &&
                    !gdw_cell_cache_row_marked(m.cells, m.row);
        }
        if (patch) {
            const uint32_t first = m.position;
            bool done = false;
            OSTX_TRY(w.Add(in.p, length));
            OSTX_TRY(in.Take(length, false));
            OSTX_TRY(PatchRowBody(w, in, m, new_results, &done));
            if (done) {
                OSTX_TRY(w.FlushIfFull());
                m.Load();
                continue;
            }
            w.b->length -= length;
            OSTX_TRY(TakeRowBody(in, false));
            m.position = first;
            OSTX_TRY(WriteModelRow(w, walk, m));
            m.Load();
            continue;
        }
        if (copy && w.Splicing()) {
            // Everything the tokenizer holds is passed with the rows jumped over.
            const uint32_t here = w.OldOffset();
            uint32_t to = 0;
            int64_t to_number = 0;
            if (here + in.n == w.source->offset)
                FindJump(w, jumps, note, number, here + in.n, &to, &to_number);
            if (to) {
                OSTX_TRY(w.CopyOld(to - here));
                w.t->ConsumeInput(in.n);
                in.n = 0;
                w.source->offset = to;
                w.skipped = to - w.t->InputOffset();
                before = to_number - 1;
                m.SkipTo(uint32_t(to_number - 1));
                m.Load();
                continue;
            }
        }
        OSTX_TRY(in.Take(length, copy));
        if (!empty)
            OSTX_TRY(TakeRowBody(in, copy));
        if (copy) {
            m.Pass();
            m.Load();
        } else if (model_row) {
            OSTX_TRY(WriteModelRow(w, walk, m));
            m.Load();
        }
    }
    for (; !m.done; m.Load())
        OSTX_TRY(WriteModelRow(w, walk, m));
    OSTX_TRY(w.Add("</sheetData>"));
    // The old end tag, then what follows it.
    OSTX_TRY(w.Next());
    if (w.at_end || w.item.type != XMLItemEndTag)
        return kErrCannotHandle;
    return w.Next();
}

// ---- The walk over the old worksheet ----

bool IsOwned(uint32_t pos) {
    switch (pos) {
    case kPosDimension:
    case kPosSheetViews:
    case kPosCols:
    case kPosSheetData:
    case kPosProtection:
    case kPosMergeCells:
    case kPosDrawing:
    case kPosLegacyDrawing:
        return true;
    default:
        return false;
    }
}

bool InSchema(const DXMLTokenizerItem& item) {
    // The order table has no null end: gdw_xlx_item_name_in_list would read past it.
    for (uint32_t pos = 0; IsTag(item) && pos < kGdwXlxWorksheetSections; pos++)
        if (NameIs(item, kGdwXlxWorksheetOrder[pos]))
            return true;
    return false;
}

bool OwnedName(const DXMLTokenizerItem& item) {
    for (uint32_t pos = 0; pos < kGdwXlxWorksheetSections; pos++)
        if (IsOwned(pos) && NameIs(item, kGdwXlxWorksheetOrder[pos]))
            return true;
    return false;
}

bool RootEnd(const Writer& w) {
    return w.at_end || w.item.type == XMLItemEndTag;
}

// Text between the children, comments and elements the worksheet order does not name stay
// where they stand.
ResultCode CopyInPlace(Writer& w) {
    while (!RootEnd(w) && !InSchema(w.item)) {
        if (IsTag(w.item)) {
            OSTX_TRY(CopyElement(w));
        } else {
            OSTX_TRY(CopyToken(w));
            OSTX_TRY(w.Next());
        }
    }
    return kResultOk;
}

// Every consecutive old element of that name (owned ones are consumed, others copied).
ResultCode TakeAll(Writer& w, const char* name, bool copy) {
    for (;;) {
        OSTX_TRY(CopyInPlace(w));
        if (RootEnd(w) || !NameIs(w.item, name))
            return kResultOk;
        OSTX_TRY(copy ? CopyElement(w) : SkipElement(w));
    }
}

ResultCode WriteOwned(Writer& w, uint32_t pos) {
    const bool old = w.t && !RootEnd(w);
    switch (pos) {
    case kPosDimension:
        OSTX_TRY(WriteDimension(w));
        break;
    case kPosSheetViews:
        OSTX_TRY(WriteSheetViews(w, false));
        break;
    case kPosCols:
        OSTX_TRY(WriteCols(w));
        break;
    case kPosSheetData:
        OSTX_TRY(old && CanCopyRows(w) ? CopyRows(w) : SheetData(w));
        break;
    case kPosProtection:
        OSTX_TRY(WriteProtection(w, false));
        break;
    case kPosMergeCells:
        OSTX_TRY(WriteMergeCells(w));
        break;
    case kPosDrawing:
        // Both kinds of drawing reference, once.
        OSTX_TRY(WriteDrawingRefs(w));
        break;
    default:
        break;
    }
    OSTX_TRY(w.FlushIfFull());
    return old ? TakeAll(w, kGdwXlxWorksheetOrder[pos], false) : kResultOk;
}

ResultCode NewSheet(Writer& w);

// Whether the model holds anything of its own for the sheet: cells, row or column records or
// merged ranges.
bool ModelHasContent(const gdw_xls_sheet_t* s) {
    return gdw_cell_cache_count(&s->cells) > 0 || s->row_infos.count > 0 ||
           s->col_infos.count > 0 || s->merged_cells.count > 0;
}

ResultCode MergeWorksheet(Writer& w) {
    const uint32_t part_start = w.b->length;
    OSTX_TRY(w.Next());
    // Everything before the root: the declaration, comments.
    while (!w.at_end && !IsTag(w.item)) {
        OSTX_TRY(CopyToken(w));
        OSTX_TRY(w.Next());
    }
    if (w.at_end) {
        // A part without a root element held nothing: the sheet is written as a new one.
        w.b->length = part_start;
        return NewSheet(w);
    }
    if (!NameIs(w.item, "worksheet") && w.s->type == GDW_SHEET_WORKSHEET && ModelHasContent(w.s)) {
        // A worksheet whose part the reader did not take for one (a prefixed root) was opened
        // empty: what it holds now is what was typed into it, written as a sheet of its own.
        w.b->length = part_start;
        return NewSheet(w);
    }
    if (!NameIs(w.item, "worksheet")) {
        // Another root (a chart sheet, or a worksheet left unread and unedited) is copied whole.
        while (!w.at_end) {
            OSTX_TRY(CopyToken(w));
            OSTX_TRY(w.FlushIfFull());
            OSTX_TRY(w.Next());
        }
        return kResultOk;
    }
    const bool empty_root = w.item.type == XMLItemEmptyTag;
    // The drawing references written from the model need the relationships prefix, which a
    // part written by another program may not declare.
    const gdw_xlx_attr_replacement_t bind_r[] = {{"xmlns:r", xlx_out::RelNs(w.env->strict)},
                                                 {nullptr, nullptr}};
    OSTX_TRY(
        gdw_xlx_xml_write_item(&w.item, w.b, w.item.GetXMLAttrValue("xmlns:r") ? nullptr : bind_r));
    if (empty_root) {
        w.b->length -= 2;
        OSTX_TRY(sb_add(w.b, ">"));
    }
    OSTX_TRY(w.Next());
    if (empty_root)
        w.at_end = true;
    for (uint32_t pos = 0; pos < kGdwXlxWorksheetSections; pos++) {
        if (!RootEnd(w))
            OSTX_TRY(CopyInPlace(w));
        if (IsOwned(pos)) {
            OSTX_TRY(WriteOwned(w, pos));
            continue;
        }
        if (!RootEnd(w))
            OSTX_TRY(TakeAll(w, kGdwXlxWorksheetOrder[pos], true));
    }
    // What fits no place is kept in its order; an owned element out of place is not written twice.
    while (!RootEnd(w)) {
        if (OwnedName(w.item))
            OSTX_TRY(SkipElement(w));
        else if (IsTag(w.item))
            OSTX_TRY(CopyElement(w));
        else {
            OSTX_TRY(CopyToken(w));
            OSTX_TRY(w.Next());
        }
    }
    OSTX_TRY(w.Add("</worksheet>"));
    if (empty_root)
        return kResultOk;
    // After the root: trailing blanks or comments.
    OSTX_TRY(w.Next());
    while (!w.at_end) {
        OSTX_TRY(CopyToken(w));
        OSTX_TRY(w.Next());
    }
    return kResultOk;
}

ResultCode NewSheet(Writer& w) {
    const bool chart = w.s->type == GDW_SHEET_CHART;
    OSTX_TRY(w.Add(kDeclaration));
    OSTX_TRY(w.Add(chart ? "<chartsheet" : "<worksheet"));
    OSTX_TRY(AttrRaw(w, "xmlns", xlx_out::MainNs(w.env->strict)));
    OSTX_TRY(AttrRaw(w, "xmlns:r", xlx_out::RelNs(w.env->strict)));
    OSTX_TRY(w.Add(">"));
    if (!chart)
        OSTX_TRY(WriteDimension(w));
    OSTX_TRY(WriteSheetViews(w, chart));
    if (!chart) {
        OSTX_TRY(WriteCols(w));
        OSTX_TRY(SheetData(w));
        OSTX_TRY(WriteProtection(w, false));
        OSTX_TRY(WriteMergeCells(w));
    }
    OSTX_TRY(WriteDrawingRefs(w));
    return w.Add(chart ? "</chartsheet>" : "</worksheet>");
}

} // namespace xlx_sheet_write

ResultCode gdw_xlx_write_sheet_part(const gdw_xlx_sheet_write_env_t* env, xls_sheet_t* sheet,
                                    gdw_zfile_ident_t* old, const char* old_part) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!env || !env->buffer || !s)
        return kErrMissingObject;
    xlx_sheet_write::Writer w{env, env->buffer, sheet, s};
    ResultCode rc = kResultOk;
    try {
        rc = w.FindEdits();
        if (rc != kResultOk) {
        } else if (old && old_part && gdw_xlx_has_part(old, old_part)) {
            // A large part keeps its old deflate blocks where it did not change (a part this
            // process wrote has no block index yet: it is read whole for one first).
            const DeflateIndex* index =
                env->out && gdw_xlx_part_splice_enabled() && s->ident && s->ident->row_note
                    ? gdw_xlx_part_deflate_index_made(old, old_part)
                    : nullptr;
            std::unique_ptr<XlxPartSplice> splice;
            if (index)
                splice = std::make_unique<XlxPartSplice>(old, old_part, index, env->out);
            gdw_xlx_part_source_t source{};
            rc = gdw_xlx_open_part(old, old_part, &source);
            if (rc == kResultOk) {
                w.t = old->tokenizer;
                w.source = &source;
                w.splice = splice.get();
                rc = xlx_sheet_write::MergeWorksheet(w);
            }
            if (rc == kResultOk && splice) {
                rc = w.Flush();
                bool spliced = false;
                if (rc == kResultOk)
                    rc = splice->Finish(&spliced);
                w.splice = nullptr;
            }
        } else {
            rc = xlx_sheet_write::NewSheet(w);
        }
    } catch (const std::bad_alloc&) {
        rc = kErrNoMemory;
    }
    if (rc == kResultOk)
        rc = w.Flush();
    return rc;
}

bool gdw_xlx_sheet_edits_t::Rows(uint32_t first, uint32_t end) const {
    if (first >= end)
        return false;
    if (all)
        return true;
    const uint64_t bits = uint64_t(rows.size()) * 64;
    const uint64_t stop = std::min<uint64_t>(end, bits);
    for (uint64_t r = first; r < stop;) {
        const uint64_t word = rows[size_t(r / 64)] >> (r % 64);
        const uint64_t span = std::min<uint64_t>(64 - r % 64, stop - r);
        if (span < 64 ? (word & ((uint64_t(1) << span) - 1)) != 0 : word != 0)
            return true;
        r += span;
    }
    return false;
}

namespace xlx_sheet_write {

// The last column of the cells of rows [first, end), into *last_col (kept when none is larger).
void LastColumnOfRows(const gdw_cell_cache_t* cells, uint32_t first, uint32_t end,
                      uint32_t* last_col) {
    const uint32_t count = gdw_cell_cache_count(cells);
    for (uint32_t pos = gdw_cell_cache_find_pos(cells, 0, first, nullptr); pos < count; ++pos) {
        uint32_t col = 0, row = 0;
        if (!gdw_cell_cache_key_at(cells, pos, &col, &row) || row >= end)
            return;
        *last_col = std::max(*last_col, col);
    }
}

} // namespace xlx_sheet_write

ResultCode gdw_xlx_find_sheet_edits(const gdw_cell_cache_t* cells, const gdw_xlx_row_note_t* note,
                                    gdw_xlx_sheet_edits_t* out) {
    if (!cells || !out)
        return kErrMissingObject;
    *out = gdw_xlx_sheet_edits_t{};
    out->all = cells->edited_all;
    const uint32_t count = gdw_cell_cache_count(cells);
    try {
        uint32_t col = 0, row = 0;
        // Rows come in order: the last cell's row is the highest.
        if (count > 0 && gdw_cell_cache_peek_key(cells, count - 1, &col, &row)) {
            out->any_cell = true;
            out->last_row = row;
            out->rows.assign(size_t(row) / 64 + 1, 0);
        }
        auto mark = [out](uint32_t r) {
            if (r / 64 >= out->rows.size())
                out->rows.resize(r / 64 + 1, 0);
            out->rows[r / 64] |= uint64_t(1) << (r % 64);
        };
        // Rows a cell came to or left (the store marks rows below kMarkedRows; past them every
        // row counts as edited, which `all` holds).
        constexpr uint32_t kMarkedRows = 65536;
        // Stretches of rows where a cell came or went: their keys are not the ones read.
        constexpr uint32_t kRows = gdw_xlx_row_note_t::kStretchRows;
        std::vector<bool> moved;
        if (!out->all && cells->edited_rows) {
            for (uint32_t r = 0; r < kMarkedRows; ++r) {
                // A byte of the bits at a time where none is set.
                if ((r & 7) == 0 && cells->edited_rows[r / 8] == 0) {
                    r += 7;
                    continue;
                }
                if (!gdw_cell_cache_row_marked(cells, r))
                    continue;
                mark(r);
                if (r / kRows >= moved.size())
                    moved.resize(r / kRows + 1, false);
                moved[r / kRows] = true;
            }
        }
        // Cells edited in place; a key is read only for those.
        for (uint32_t pos = out->all ? count : gdw_cell_cache_next_edited(cells, 0); pos < count;
             pos = gdw_cell_cache_next_edited(cells, pos + 1))
            if (gdw_cell_cache_key_at(cells, pos, &col, &row))
                mark(row);
        if (!out->any_cell)
            return kResultOk;
        // The last column: a stretch of rows where no cell came or went since the part was read
        // (cells edited in place keep their keys) has the one the reader noted; the keys of the
        // others are read.
        if (!note || note->stretches_lost || out->all) {
            xlx_sheet_write::LastColumnOfRows(cells, 0, UINT32_MAX, &out->last_col);
            return kResultOk;
        }
        const size_t stretches = size_t(out->last_row / kRows) + 1;
        for (size_t i = 0; i < stretches; ++i) {
            const uint32_t first = uint32_t(i) * kRows;
            if (i >= note->stretches.size() || (i < moved.size() && moved[i]))
                xlx_sheet_write::LastColumnOfRows(cells, first, first + kRows, &out->last_col);
            else if (note->stretches[i].any_cell)
                out->last_col = std::max(out->last_col, note->stretches[i].last_col);
        }
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return kResultOk;
}

ResultCode gdw_xlx_note_saved_rows(xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    gdw_xlx_row_note_t* note = s && s->ident ? s->ident->row_note : nullptr;
    if (!note)
        return kResultOk;
    try {
        std::vector<gdw_row_info_t> rows;
        rows.reserve(s->row_infos.count);
        for (uint32_t i = 0; i < s->row_infos.count; ++i)
            rows.push_back(*static_cast<const gdw_row_info_t*>(xls_array_access(&s->row_infos, i)));
        // The groups as saved number their rows too (the old ones stay: a group's rows are
        // only ever counted as more than they are).
        for (const xls_array* list : {&s->shared_formulas, &s->array_formulas}) {
            for (uint32_t i = 0; i < list->count; ++i) {
                const auto* e = static_cast<const xls_shared_expr*>(xls_array_access(list, i));
                note->group_rows.emplace_back(std::min(e->first_row, e->last_row),
                                              std::max(e->first_row, e->last_row));
            }
        }
        gdw_xlx_join_row_spans(&note->group_rows);
        note->rows = std::move(rows);
    } catch (const std::bad_alloc&) {
        // Without its record the note cannot tell changed rows: none is copied again.
        delete note;
        s->ident->row_note = nullptr;
        return kErrNoMemory;
    }
    return kResultOk;
}

ResultCode gdw_xlx_write_sheet_data(const gdw_xlx_sheet_write_env_t* env, xls_sheet_t* sheet) {
    gdw_xls_sheet_t* s = gdw_sheet(sheet);
    if (!env || !env->buffer || !s)
        return kErrMissingObject;
    xlx_sheet_write::Writer w{env, env->buffer, sheet, s};
    try {
        OSTX_TRY(w.FindEdits());
        return xlx_sheet_write::SheetData(w);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// ---- The part writers of the save plan ----

namespace xlx_sheet_write {

uint32_t PlanSstIndex(void* context, const xls_cell_t* cell) {
    const auto* ctx = static_cast<const gdw_xlx_write_ctx*>(context);
    const uint16_t* text = cell->value.basic.string;
    uint32_t index = 0;
    if (text && gdw_xlx_sst_lookup(ctx, text, uint32_t(ucs2_len(text)), &index) == kResultOk)
        return index;
    return 0;
}

bool PlanPartWritten(void* context, const char* part_name) {
    const auto* ctx = static_cast<const gdw_xlx_write_ctx*>(context);
    const gdw_xlx_part_entry* e = gdw_xlx_find_part(&ctx->plan, part_name);
    return e && e->state != GDW_PLAN_LEAVE_OUT;
}

// The sheet of the model whose id the entry being written carries.
xls_sheet_t* PlanSheet(gdw_xlx_write_ctx* ctx, xls_file* wb) {
    const uint32_t count = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < count; ++i) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const gdw_xls_sheet_t* s = gdw_sheet(sheet);
        if (s && s->ident && s->ident->sheet_id == ctx->current_sheet_id)
            return sheet;
    }
    return nullptr;
}

ResultCode WritePlannedSheet(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old, const char* part_name,
                             xls_file* wb, ZipArchive* out) {
    xls_sheet_t* sheet = PlanSheet(ctx, wb);
    if (!sheet)
        return kErrFailed;
    gdw_xlx_sheet_write_env_t env{};
    env.buffer = &ctx->buffer;
    env.out = out;
    env.context = ctx;
    env.sst_index = ctx->write_sst ? PlanSstIndex : nullptr;
    env.part_planned = PlanPartWritten;
    env.edits = gdw_xlx_save_sheet_edits(ctx, gdw_sheet(sheet));
    env.strict = gdw_xlx_strict(ctx);
    return gdw_xlx_write_sheet_part(&env, sheet, old, old ? part_name : nullptr);
}

} // namespace xlx_sheet_write

ResultCode gdw_xlx_write_worksheet(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                   const char* part_name, xls_file* wb, ZipArchive* out) {
    return xlx_sheet_write::WritePlannedSheet(ctx, old, part_name, wb, out);
}

ResultCode gdw_xlx_write_chartsheet(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                    const char* part_name, xls_file* wb, ZipArchive* out) {
    return xlx_sheet_write::WritePlannedSheet(ctx, old, part_name, wb, out);
}
