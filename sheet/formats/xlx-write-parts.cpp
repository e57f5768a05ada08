// The package-level parts of a saved package (ECMA-376 Part 2 content types and relationships,
// Part 1 workbook, shared strings and calculation chain). Relationships of the old package are
// kept unless the part they point at is left out of the new one; their targets are resolved as
// the reader resolves them, so that targets outside the plan (custom XML items, external links)
// survive a save.
#include "sheet/core/base/utf8.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-write-out.h"
#include "sheet/formats/xlx-write.h"
#include "sheet/formats/xlx-xml.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace xlx_parts_writer {

using xlx_out::Out;

// Writes the relationships, content types, workbook and shared strings of a package from the save
// plan, the workbook model and, in several writers, the old part read through its tokenizer. The
// plan is the shared state: relationships writers keep or hand out ids and store them in plan
// entries, and the workbook writer reads the sheets' ids from there, so the workbook relationships
// must be written before the workbook. Plan entries marked GDW_PLAN_LEAVE_OUT get neither a
// relationship nor a content type. The writers share the context's one buffer, which is flushed
// into the archive entry of the current part.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

// Covers an old relationship without Id, Type or Target as well as a plan or model that lacks the
// part or sheet a writer needs.
constexpr ResultCode kErrMalformedPlan = kErrFailed;              // 0x073700FF
constexpr ResultCode kErrNoRelationshipType = kErrNotImplemented; // 0x073700FE

// Relationship types by part kind (the last segment after the relationships namespace).
const char* const kRelTypeByKind[kGdwPartTypeCount] = {
    "styles", "officeDocument", "sharedStrings", "calcChain", "worksheet", "chartsheet", nullptr,
    "theme",  "comments",       "vmlDrawing",    "chart",     "drawing",   nullptr,
};

// The kind indexes kRelTypeByKind, so the table must keep the order of the part kinds. A kind past
// the table or with a null entry fails before anything is appended. A worksheet gets the
// relationships namespace, "/" and "worksheet".
ResultCode AppendRelType(Out& o, uint32_t kind, bool strict) {
    if (kind >= kGdwPartTypeCount || !kRelTypeByKind[kind])
        return kErrNoRelationshipType;
    OSTX_TRY(o.Raw(" Type=\""));
    OSTX_TRY(o.Raw(xlx_out::RelNs(strict)));
    OSTX_TRY(o.Raw("/"));
    OSTX_TRY(o.Raw(kRelTypeByKind[kind]));
    return o.Raw("\"");
}

uint32_t PlanCount(gdw_xlx_write_ctx* ctx) {
    return ctx->plan.count;
}

// The pointer leads into the plan's own array, so an id that SetRelId stores through it is what a
// later writer finds.
gdw_xlx_part_entry* PlanAt(gdw_xlx_write_ctx* ctx, uint32_t i) {
    return static_cast<gdw_xlx_part_entry*>(xls_array_access(&ctx->plan, i));
}

// The folder of a part without its last "/" ("xl" for "xl/workbook.xml").
std::string FolderOf(const char* part) {
    const char* slash = std::strrchr(part, '/');
    return slash ? std::string(part, size_t(slash - part)) : std::string();
}

// The part whose relationships part this is: "xl/_rels/workbook.xml.rels" gives
// "xl/workbook.xml", "_rels/.rels" the package root "".
std::string SourceOfRels(const char* rels) {
    std::string name(rels);
    // The size check keeps the subtraction from wrapping around for a name shorter than ".rels".
    const size_t dot = name.size() >= 5 ? name.size() - 5 : std::string::npos;
    if (dot != std::string::npos && name.compare(dot, 5, ".rels") == 0)
        name.erase(dot);
    const size_t at = name.rfind("_rels/");
    // The match must begin a path segment, so a folder such as "my_rels/" stays in the name.
    if (at != std::string::npos && (at == 0 || name[at - 1] == '/'))
        name.erase(at, 6);
    return name;
}

// The target that names `part` from the folder `from`: "../drawings/drawing1.xml" from
// "xl/worksheets", "worksheets/sheet4.xml" from "xl".
std::string RelativeTarget(const std::string& from, const char* part) {
    std::string target;
    std::string rest(part);
    std::string folder = from;
    // Strip the common leading folders.
    for (;;) {
        if (folder.empty())
            break;
        // Each round drops one folder that both paths share. From "xl/worksheets" to
        // "xl/drawings/drawing1.xml" the first round removes "xl"; the second compares
        // "worksheets" with "drawings" and stops, leaving "worksheets" to climb out of.
        const size_t fs = folder.find('/');
        const std::string head = folder.substr(0, fs);
        const size_t ps = rest.find('/');
        // When no "/" is left in the part, only its file name remains, which must not be matched
        // as a folder.
        if (ps == std::string::npos || rest.compare(0, ps, head) != 0 || ps != head.size())
            break;
        rest.erase(0, ps + 1);
        folder = fs == std::string::npos ? std::string() : folder.substr(fs + 1);
    }
    if (!folder.empty()) {
        // One step up for each folder left over: the slashes plus one, so "a/b" gives two "../".
        size_t ups = 1;
        for (char c : folder)
            ups += c == '/';
        for (size_t i = 0; i < ups; i++)
            target += "../";
    }
    return target + rest;
}

// The number after "rId" of an id, or 0.
uint32_t RelNumber(const char* id) {
    if (!id || std::strncmp(id, "rId", 3) != 0)
        return 0;
    uint32_t n = 0;
    const char* digits = id + 3;
    // The whole rest must be digits and fit 32 bits: "rId12" gives 12, while "rId12a", "rId" and
    // "rId99999999999" give 0, which callers take as no number.
    auto [end, ec] = std::from_chars(digits, digits + std::strlen(digits), n);
    return ec == std::errc() && *end == 0 ? n : 0;
}

// The copy is made before the old id is freed, so running out of memory leaves the entry as it
// was, and `id` may even be the entry's own string. The entry owns the copy.
ResultCode SetRelId(gdw_xlx_part_entry* e, const char* id) {
    char* copy = dup(id);
    if (!copy)
        return kErrNoMemory;
    std::free(e->rel_id);
    e->rel_id = copy;
    return kResultOk;
}

// Comments parts are absent because a sheet's comments are found by relationship type, so no
// element has to name their id.
bool KeepsRelId(uint32_t kind) {
    return kind == GDW_PART_DRAWING || kind == GDW_PART_VML_DRAWING || kind == GDW_PART_WORKSHEET ||
           kind == GDW_PART_CHARTSHEET;
}

ResultCode RelationshipsStart(Out& o) {
    OSTX_TRY(o.Raw(kGdwXlxDeclaration));
    OSTX_TRY(o.Raw("<Relationships xmlns=\""));
    OSTX_TRY(o.Raw(xlx_out::kPackageRelNs));
    return o.Raw("\">");
}

// No TargetMode is written, which makes the target internal to the package. The flush comes after
// the closed element.
ResultCode WriteRelationship(Out& o, const gdw_xlx_write_ctx* ctx, const char* id, uint32_t kind,
                             const std::string& target) {
    OSTX_TRY(o.Start("Relationship"));
    OSTX_TRY(o.Text("Id", id));
    OSTX_TRY(AppendRelType(o, kind, gdw_xlx_strict(ctx)));
    OSTX_TRY(o.Text("Target", target.c_str()));
    OSTX_TRY(o.CloseEmpty());
    return o.MaybeFlush();
}

// Copies the old relationships of a part, leaving out those whose target the plan drops. With
// keep_ids, the Id of a kept relationship to a sheet or drawing goes to its plan entry. *used
// receives every Id number kept.
ResultCode CopyOldRelationships(Out& o, gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                const char* rels, bool keep_ids, std::set<uint32_t>* used,
                                std::set<std::string>* kept_ids = nullptr) {
    // Without an old relationships part there is nothing to keep, and the caller goes on with an
    // empty set of ids.
    if (!old || !gdw_xlx_has_part(old, rels))
        return kResultOk;
    // Old targets are relative to the folder of the part that owns them. For
    // "xl/_rels/workbook.xml.rels" that is "xl", so "worksheets/sheet1.xml" means
    // "xl/worksheets/sheet1.xml".
    const std::string base = FolderOf(SourceOfRels(rels).c_str());
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(old, rels, &source));
    DXMLTokenizer* t = old->tokenizer;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned code = t->ParseItem(&item);
        if (code == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(gdw_xlx_tokenizer_code(code));
        // The old root tags are passed over too, as the caller writes its own start and end around
        // the copied elements.
        if (!gdw_xlx_item_is_element(&item, "Relationship"))
            continue;
        const char* id = item.GetXMLAttrValue("Id");
        const char* type = item.GetXMLAttrValue("Type");
        const char* target = item.GetXMLAttrValue("Target");
        if (!id || !type || !target)
            return kErrMalformedPlan;
        const char* mode = item.GetXMLAttrValue("TargetMode");
        gdw_xlx_part_entry* entry = nullptr;
        // An external target lies outside the package, so it is not looked up in the plan; entry
        // stays null and the relationship is kept.
        if (!mode || std::strcmp(mode, "External") != 0) {
            char* resolved = nullptr;
            OSTX_TRY(gdw_xlx_resolve_target(&resolved, target, base.c_str()));
            // Frees the resolved name when this block ends, so the lookup has to happen inside it;
            // the entry found belongs to the plan and stays valid.
            CText holder(resolved);
            entry = gdw_xlx_find_part(&ctx->plan, resolved);
        }
        // A dropped relationship does not enter its number in `used`, so a new part may receive
        // it: with rId1 and rId2 kept and rId3 dropped, NextFree gives 3.
        if (entry && entry->state == GDW_PLAN_LEAVE_OUT)
            continue;
        if (entry && keep_ids && KeepsRelId(entry->kind))
            OSTX_TRY(SetRelId(entry, id));
        // Ids that yield no number are not recorded, as they cannot clash with a generated id,
        // which is "rId" and a number from 1 up.
        if (const uint32_t n = RelNumber(id))
            used->insert(n);
        if (kept_ids)
            kept_ids->insert(id);
        // A start tag needs its content and end tag copied as well, while an empty tag is complete
        // in itself.
        if (item.type == XMLItemStartTag) {
            OSTX_TRY(o.Copy(t, &item));
        } else {
            OSTX_TRY(gdw_xlx_write_item(&item, o.builder, nullptr));
            OSTX_TRY(o.MaybeFlush());
        }
    }
}

// The lowest number above every used one.
uint32_t NextFree(const std::set<uint32_t>& used) {
    // Gaps are not filled: for 1, 2 and 5 the result is 6, so a caller can count on from there
    // without meeting a number already in the set.
    return used.empty() ? 1 : *used.rbegin() + 1;
}

std::string RelIdText(uint32_t n) {
    return "rId" + std::to_string(n);
}

// Sheets without an ident are passed over, and an id that no sheet has gives null.
xls_sheet_t* SheetById(xls_file* wb, uint32_t sheet_id) {
    const uint32_t n = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < n; i++) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
        if (ident && ident->sheet_id == sheet_id)
            return sheet;
    }
    return nullptr;
}

// The relationship id a sheet's list gave a related part when it was added: the entry that
// names the part, else the one entry added without a part yet; null when there is none.
const char* ListedRelId(const xls_array* list, const char* part) {
    const char* unnamed = nullptr;
    uint32_t unnamedCount = 0;
    for (uint32_t i = 0; list && list->mem && i < list->count; i++) {
        const auto* r = static_cast<const gdw_xlx_related_t*>(
            xls_array_access(const_cast<xls_array*>(list), i));
        if (!r->rel_id)
            continue;
        if (r->part_name && zuv_cmpi(r->part_name, part) == 0)
            return r->rel_id;
        if (!r->part_name) {
            unnamed = r->rel_id;
            unnamedCount++;
        }
    }
    // With two or more unnamed entries nothing tells which one belongs to this part, so the answer
    // is null and the caller hands out a new id.
    return unnamedCount == 1 ? unnamed : nullptr;
}

// ---- Text ----

// Element text: "&", "<" and ">" as entities, control characters XML cannot carry left out.
ResultCode AppendPlainText(Out& o, const char* utf8) {
    const char* run = utf8;
    const char* p = utf8;
    for (; *p; ++p) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters, 0x80 and up, do not turn
        // negative and get dropped as control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        // Null leaves the byte in the current run, while an empty string drops it. For "a<b" the
        // run "a" is written, then the entity, then the run "b" after the loop.
        const char* entity = nullptr;
        if (c == '&')
            entity = "&amp;";
        else if (c == '<')
            entity = "&lt;";
        else if (c == '>')
            entity = "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            entity = "";
        if (!entity)
            continue;
        if (p > run)
            OSTX_TRY(o.Raw(run, uint32_t(p - run)));
        OSTX_TRY(o.Raw(entity));
        run = p + 1;
    }
    return p > run ? o.Raw(run, uint32_t(p - run)) : kResultOk;
}

// ---- Workbook ----

ResultCode WriteBookViews(Out& o, DXMLTokenizer* t, DXMLTokenizerItem* item, xls_file* wb) {
    const int32_t active = gdw_sheet_index(gdw_get_active_sheet(wb));
    const uint32_t first = gdw_first_sheet_index(wb);
    char activeText[kGdwXlxRefBufferSize], firstText[kGdwXlxRefBufferSize];
    // Applied to each old workbookView, so its tab positions follow the model while its other
    // attributes stay. A negative active index is written as 0.
    const gdw_xlx_attr_replacement_t replace[] = {
        {"activeTab", gdw_xlx_format_int(activeText, active < 0 ? 0 : active, 0)},
        {"firstSheet", gdw_xlx_format_int(firstText, first, 0)},
        {nullptr, nullptr},
    };
    OSTX_TRY(o.Raw("<bookViews>"));
    // A new part names the active tab only above 0, since 0 is the attribute's default.
    if (!t) {
        OSTX_TRY(o.Start("workbookView"));
        if (active > 0)
            OSTX_TRY(o.Int("activeTab", active));
        OSTX_TRY(o.CloseEmpty());
        return o.Raw("</bookViews>");
    }
    if (item->type == XMLItemStartTag) {
        // Taken before the loop because each ParseItem overwrites item. An end tag at this depth
        // closes bookViews; input that ends before it is an error.
        const int32_t depth = item->depth;
        for (;;) {
            const unsigned code = t->ParseItem(item);
            if (code == kXMLEndOfInput)
                return kErrCannotHandle;
            OSTX_TRY(gdw_xlx_tokenizer_code(code));
            if (item->type == XMLItemEndTag && item->depth <= depth)
                break;
            const bool view = gdw_xlx_item_is_element(item, "workbookView");
            OSTX_TRY(gdw_xlx_copy_element(t, item, o.zip, o.builder, view ? replace : nullptr));
        }
    }
    return o.Raw("</bookViews>");
}

// Sheets go out in the model's order, the same order that activeTab and localSheetId count in. The
// id of a new sheet comes from its plan entry, where gdw_xlx_write_workbook_rels stored it.
ResultCode WriteSheets(Out& o, gdw_xlx_write_ctx* ctx, xls_file* wb) {
    OSTX_TRY(o.Raw("<sheets>"));
    const uint32_t n = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < n; i++) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
        if (!ident)
            return kErrMalformedPlan;
        const gdw_xlx_part_entry* entry = nullptr;
        // The first sheet entry with this sheet id that is not left out wins. A sheet whose part
        // is left out finds none and fails below, unless it is of a type the engine does not read.
        for (uint32_t k = 0; k < PlanCount(ctx) && !entry; k++) {
            const gdw_xlx_part_entry* e = PlanAt(ctx, k);
            if ((e->kind == GDW_PART_WORKSHEET || e->kind == GDW_PART_CHARTSHEET ||
                 e->kind == GDW_PART_DIALOGSHEET) &&
                e->state != GDW_PLAN_LEAVE_OUT && e->sheet_id == ident->sheet_id)
                entry = e;
        }
        // A sheet the engine does not read (a macro sheet, one whose relationship names no
        // part) keeps its old relationship id, which the workbook relationships kept, even an
        // empty one; any other sheet must have its part in the plan.
        const bool unread = gdw_sheet_type(sheet) == GDW_SHEET_OTHER;
        // The plan's id goes first because it is the one standing in the new relationships part;
        // the ident's own id is the fallback.
        const char* relId = entry && entry->rel_id ? entry->rel_id
                            : ident->rel_id        ? ident->rel_id
                                                   : "";
        const uint32_t sheetId = entry ? entry->sheet_id : ident->sheet_id;
        if (!unread && (!entry || !relId || !relId[0]))
            return kErrMalformedPlan;
        OSTX_TRY(o.Start("sheet"));
        OSTX_TRY(o.Text16("name", gdw_sheet_name(sheet)));
        OSTX_TRY(o.Int("sheetId", sheetId));
        // A visible sheet gets no state attribute, as "visible" is the default.
        const uint32_t visibility = gdw_sheet_get_state(sheet);
        if (visibility == 1)
            OSTX_TRY(o.Text("state", "hidden"));
        else if (visibility == 2)
            OSTX_TRY(o.Text("state", "veryHidden"));
        OSTX_TRY(o.Text("r:id", relId));
        OSTX_TRY(o.CloseEmpty());
        OSTX_TRY(o.MaybeFlush());
    }
    return o.Raw("</sheets>");
}

// Deleted names stay in the array with a mark, which keeps the positions MatchName compares in
// line with the old file. Output steps therefore have to ask this before writing a name.
bool NameLive(const gdw_named_expr_t* n) {
    return n && !n->deleted && n->name;
}

// A parsed name is rendered from its expression as seen from the first cell of the first sheet,
// and any other name gives its stored text. With neither, the element stays empty, which is not an
// error.
ResultCode WriteNameText(Out& o, xls_file* wb, const gdw_named_expr_t* n) {
    uint16_t* text = nullptr;
    if (n->parsed) {
        OSTX_TRY(xls_expr_to_input_str(gdw_sheet_handle(wb, 0), 0, 0, &n->expr, &text, nullptr));
    } else if (n->expr.text) {
        text = ucs2_dup(n->expr.text);
        if (!text)
            return kErrNoMemory;
    }
    if (!text)
        return kResultOk;
    // The file holds the formula without its leading "=": "=Sheet1!$A$1" is written as
    // "Sheet1!$A$1".
    char* utf8 = dup2utf8(text[0] == '=' ? text + 1 : text);
    std::free(text);
    if (!utf8)
        return kErrNoMemory;
    const ResultCode rc = AppendPlainText(o, utf8);
    std::free(utf8);
    return rc;
}

ResultCode WriteName(Out& o, xls_file* wb, const gdw_named_expr_t* n,
                     const DXMLTokenizerItem* old) {
    OSTX_TRY(o.Start("definedName"));
    if (old) {
        for (uint32_t i = 0; i < old->attributeCount; i++) {
            const DXMLTokenizerAttribute& a = old->attributes[i];
            // localSheetId is held back and written below from the model, because sheets may have
            // moved; copying it too would put the same attribute on the element twice, which is
            // malformed XML.
            if (std::strcmp(a.name, "localSheetId") != 0)
                OSTX_TRY(o.RawAttr(a.name, a.value));
        }
    } else {
        OSTX_TRY(o.Text16("name", n->name));
    }
    // The model counts scopes from 1; the file from 0.
    if (n->scope > 0)
        OSTX_TRY(o.Int("localSheetId", n->scope - 1));
    OSTX_TRY(o.Close());
    OSTX_TRY(WriteNameText(o, wb, n));
    OSTX_TRY(o.Raw("</definedName>"));
    return o.MaybeFlush();
}

// The model's names are the file's names in file order, then the ones added since: an old
// definedName is the model's name at its position when the texts agree; otherwise the first
// name not yet written with that text and scope.
gdw_named_expr_t* MatchName(xls_array* names, std::basic_string<uint8_t>& written,
                            uint32_t position, const uint16_t* text, uint32_t scope) {
    // The scope is not compared here, so a name whose scope was changed still finds its element.
    // Deleted names match as well, which uses up their old element instead of leaving it to
    // another name with the same text.
    if (position < names->count && !written[position]) {
        auto* n = static_cast<gdw_named_expr_t*>(xls_array_access(names, position));
        if (n->name && ucs2_cmp(n->name, text) == 0) {
            written[position] = 1;
            return n;
        }
    }
    for (uint32_t i = 0; i < names->count; i++) {
        auto* n = static_cast<gdw_named_expr_t*>(xls_array_access(names, i));
        // Here the scope has to agree, since the same name may exist once for the workbook and
        // again for single sheets.
        if (!written[i] && n->name && n->scope == scope && ucs2_cmp(n->name, text) == 0) {
            written[i] = 1;
            return n;
        }
    }
    return nullptr;
}

ResultCode WriteDefinedNames(Out& o, DXMLTokenizer* t, DXMLTokenizerItem* item, xls_file* wb) {
    xls_array* names = gdw_cache_named_exprs(wb);
    uint32_t live = 0;
    for (uint32_t i = 0; names && i < names->count; i++)
        live += NameLive(static_cast<gdw_named_expr_t*>(xls_array_access(names, i))) ? 1 : 0;
    // Without a live name no definedNames is written at all. The old element is still skipped
    // through its end tag, so that the caller's loop goes on behind it.
    if (live == 0) {
        if (t && item->type == XMLItemStartTag)
            OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
        return kResultOk;
    }
    // One flag for each model name, set by MatchName, so that the last loop writes just the names
    // no old element has claimed.
    std::basic_string<uint8_t> written(names->count, 0);
    OSTX_TRY(o.Raw("<definedNames>"));
    if (t && item->type == XMLItemStartTag) {
        const int32_t depth = item->depth;
        uint32_t position = 0;
        for (;;) {
            const unsigned code = t->ParseItem(item);
            if (code == kXMLEndOfInput)
                return kErrCannotHandle;
            OSTX_TRY(gdw_xlx_tokenizer_code(code));
            if (item->type == XMLItemEndTag && item->depth <= depth)
                break;
            if (!gdw_xlx_item_is_element(item, "definedName")) {
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
                continue;
            }
            const char* raw = item->GetXMLAttrValue("name");
            zuv_stack_str_t text;
            zuv_stack_init(&text);
            // The attribute is raw text of the part, so its entities are decoded before it is
            // compared with the model's UTF-16 names.
            OSTX_TRY(
                gdw_xlx_decode_text(raw ? raw : "", raw ? std::strlen(raw) : 0, &text, 0, false));
            int64_t local = -1;
            const char* localText = item->GetXMLAttrValue("localSheetId");
            if (!localText || !gdw_xlx_parse_int(localText, std::strlen(localText), &local))
                local = -1;
            // Shifts the file's sheet number to the model's scope: "0" gives 1 and "2" gives 3. A
            // missing, unreadable or negative number, or one of 65535 and up, gives 0, the scope
            // of the whole workbook.
            const uint32_t scope = local >= 0 && local < 0xFFFF ? uint32_t(local + 1) : 0;
            // The position moves on for each definedName, matched or not, which keeps it in step
            // with the model's array.
            gdw_named_expr_t* n =
                MatchName(names, written, position++, zuv_stack_ucs2(&text), scope);
            zuv_stack_free(&text);
            ResultCode rc = kResultOk;
            if (NameLive(n))
                rc = WriteName(o, wb, n, item);
            // Comes after WriteName, which still reads the old attributes from item. The old text
            // itself is not copied: the model's text has replaced it, or the name is gone.
            if (rc == kResultOk && item->type == XMLItemStartTag)
                rc = gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr));
            OSTX_TRY(rc);
        }
    }
    // Writes the names added since the old part, or all live names when there was no old element
    // to walk.
    for (uint32_t i = 0; i < names->count; i++) {
        auto* n = static_cast<gdw_named_expr_t*>(xls_array_access(names, i));
        if (!written[i] && NameLive(n))
            OSTX_TRY(WriteName(o, wb, n, nullptr));
    }
    return o.Raw("</definedNames>");
}

// Children of workbook that follow definedNames (ECMA-376 Part 1, 18.2.27): a definedNames the
// old part lacks goes in before the first of them.
const char* const kAfterDefinedNames[] = {
    "calcPr",        "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr",
    "smartTagTypes", "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst",
    nullptr,
};

// Walks the old part once and copies it, putting the model's state in place of bookViews, sheets
// and definedNames as they come up. Elements the model does not cover, such as calcPr, pass
// through as they are.
ResultCode WriteWorkbookMerged(Out& o, gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                               const char* part, xls_file* wb) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(old, part, &source));
    DXMLTokenizer* t = old->tokenizer;
    DXMLTokenizerItem item{};
    // inRoot is set at the workbook start tag and rootDone at its end tag. In between, each child
    // element is consumed whole by its branch, so the loop meets only direct children. namesDone
    // keeps definedNames from being written twice.
    bool inRoot = false, rootDone = false, namesDone = false;
    for (;;) {
        const unsigned code = t->ParseItem(&item);
        if (code == kXMLEndOfInput)
            break;
        OSTX_TRY(gdw_xlx_tokenizer_code(code));
        if (!inRoot || rootDone) {
            if (!rootDone && gdw_xlx_item_is_element(&item, "workbook")) {
                if (item.type == XMLItemEmptyTag)
                    return kErrCannotHandle; // a workbook without sheets
                inRoot = true;
            }
            // The sheets written from the model name their parts by r:id, which a workbook
            // written elsewhere may declare on each sheet element only (or not at all).
            const gdw_xlx_attr_replacement_t bind_r[] = {
                {"xmlns:r", xlx_out::RelNs(gdw_xlx_strict(ctx))}, {nullptr, nullptr}};
            const bool root = inRoot && item.type == XMLItemStartTag && item.depth == 0 &&
                              !item.GetXMLAttrValue("xmlns:r");
            if (item.type != XMLItemDeclaration)
                OSTX_TRY(gdw_xlx_write_item(&item, o.builder, root ? bind_r : nullptr));
            continue;
        }
        // An old part with neither definedNames nor an element that follows it gets the names
        // here, just before the end tag.
        if (item.type == XMLItemEndTag && item.depth <= 0) {
            if (!namesDone)
                OSTX_TRY(WriteDefinedNames(o, nullptr, nullptr, wb));
            OSTX_TRY(gdw_xlx_write_item(&item, o.builder, nullptr));
            rootDone = true;
            continue;
        }
        if (gdw_xlx_item_is_element(&item, "bookViews")) {
            OSTX_TRY(WriteBookViews(o, t, &item, wb));
        } else if (gdw_xlx_item_is_element(&item, "sheets")) {
            // The old list is dropped whole, so deleted, renamed and moved sheets need no matching
            // against it.
            if (item.type == XMLItemStartTag)
                OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
            OSTX_TRY(WriteSheets(o, ctx, wb));
        } else if (gdw_xlx_item_is_element(&item, "definedNames")) {
            OSTX_TRY(WriteDefinedNames(o, t, &item, wb));
            namesDone = true;
        } else {
            // If the old part goes from sheets straight to calcPr, the names are written when
            // calcPr is met and before it is copied, because the schema fixes the order of the
            // children. The flag is set even when there was no live name to write.
            if (!namesDone && gdw_xlx_item_name_in_list(&item, kAfterDefinedNames)) {
                OSTX_TRY(WriteDefinedNames(o, nullptr, nullptr, wb));
                namesDone = true;
            }
            OSTX_TRY(o.Copy(t, &item));
        }
        OSTX_TRY(o.MaybeFlush());
    }
    // Input without a workbook element, or cut off before its end tag, fails here instead of
    // passing as a finished part.
    if (!rootDone)
        return kErrCannotHandle;
    return o.Flush();
}

// The three calls follow the schema's order of children: bookViews, sheets, definedNames. The
// sheets' r:id attributes rely on the xmlns:r declared on the root.
ResultCode WriteWorkbookNew(Out& o, gdw_xlx_write_ctx* ctx, xls_file* wb) {
    OSTX_TRY(o.Raw(kGdwXlxDeclaration));
    OSTX_TRY(o.Raw("<workbook xmlns=\""));
    OSTX_TRY(o.Raw(xlx_out::MainNs(gdw_xlx_strict(ctx))));
    OSTX_TRY(o.Raw("\" xmlns:r=\""));
    OSTX_TRY(o.Raw(xlx_out::RelNs(gdw_xlx_strict(ctx))));
    OSTX_TRY(o.Raw("\">"));
    OSTX_TRY(WriteBookViews(o, nullptr, nullptr, wb));
    OSTX_TRY(WriteSheets(o, ctx, wb));
    OSTX_TRY(WriteDefinedNames(o, nullptr, nullptr, wb));
    OSTX_TRY(o.Raw("</workbook>"));
    return o.Flush();
}

// ---- Shared strings ----

// A new string's "t": kept blanks at either end need xml:space="preserve".
ResultCode WriteStringItem(Out& o, const uint16_t* text, uint32_t length) {
    static const uint16_t kEmpty[1] = {0};
    // A null text still yields an empty item, because leaving it out would shift the index of each
    // later string.
    if (!text) {
        text = kEmpty;
        length = 0;
    }
    // For example " a" and "a " need the attribute, while "a b" does not.
    const bool preserve = gdw_xlx_text16_edge_blank(text, length);
    OSTX_TRY(o.Raw(preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>"));
    OSTX_TRY(gdw_xlx_write_text16(o.builder, text, length));
    OSTX_TRY(o.Raw("</t></si>"));
    return o.MaybeFlush();
}

// The old "si" elements in order, read on demand.
struct OldStrings {
    // The tokenizer only moves forward, so indices have to be asked for in rising order. Asking
    // for 0 and then 2 copies the first "si", skips the second and copies the third.
    DXMLTokenizer* t = nullptr;
    DXMLTokenizerItem item{};
    uint32_t next = 0; // index of the next "si" to meet
    // True until a table has been found, so that without one Copy answers false at once and the
    // strings are written from their text.
    bool ended = true;

    // Copies the old "si" at index into o; false when the old table has no such string.
    ResultCode Copy(Out& o, uint32_t index, bool* copied) {
        *copied = false;
        while (!ended) {
            const unsigned code = t->ParseItem(&item);
            if (code == kXMLEndOfInput) {
                ended = true;
                break;
            }
            OSTX_TRY(gdw_xlx_tokenizer_code(code));
            // An end tag at depth 0 closes the table; later calls then return without reading on.
            if (item.type == XMLItemEndTag && item.depth <= 0) {
                ended = true;
                break;
            }
            // Only direct children of the root count as strings. Another element, such as extLst,
            // is skipped whole, so that it does not move the index.
            if (!gdw_xlx_item_is_element(&item, "si") || item.depth != 1) {
                if (item.type == XMLItemStartTag && item.depth >= 1)
                    OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
                continue;
            }
            const uint32_t at = next++;
            // An old string below the wanted index is passed over, which leaves it out of the new
            // table.
            if (at < index) {
                if (item.type == XMLItemStartTag)
                    OSTX_TRY(gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr)));
                continue;
            }
            if (at > index)
                return kResultOk; // an index met twice; the caller writes the text
            OSTX_TRY(o.Copy(t, &item));
            *copied = true;
            return kResultOk;
        }
        return kResultOk;
    }
};

} // namespace xlx_parts_writer

namespace pw = xlx_parts_writer;
using xlx_out::Out;

ResultCode gdw_xlx_write_package_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                      const char* part, xls_file*, ZipArchive* out) {
    if (!ctx || !part || !out)
        return kErrMissingObject;
    // The old package relationships are copied unread, which keeps those to parts beside the
    // workbook, such as document properties.
    if (old && gdw_xlx_has_part(old, part))
        return gdw_xlx_copy_part(old, part, out, ctx->buffer.capacity);
    Out o{&ctx->buffer, out};
    OSTX_TRY(pw::RelationshipsStart(o));
    // The target is taken from the package root, and the plan has to hold the workbook under this
    // very name, or the relationship leads nowhere.
    OSTX_TRY(pw::WriteRelationship(o, ctx, "rId1", GDW_PART_WORKBOOK, "xl/workbook.xml"));
    OSTX_TRY(o.Raw("</Relationships>"));
    return o.Flush();
}

// Default elements come from the old part, Override elements from the plan alone. An old Override
// is not copied, since it could name a part that the new package no longer has.
ResultCode gdw_xlx_write_content_types(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                       const char* part, xls_file*, ZipArchive* out) {
    if (!ctx || !part || !out)
        return kErrMissingObject;
    Out o{&ctx->buffer, out};
    OSTX_TRY(o.Raw(kGdwXlxDeclaration));
    OSTX_TRY(o.Raw("<Types xmlns=\""));
    OSTX_TRY(o.Raw(xlx_out::kContentTypesNs));
    OSTX_TRY(o.Raw("\">"));
    // These note which extensions the old Defaults already cover; a second Default for the same
    // extension would make the part invalid.
    bool vml = false, rels = false;
    if (old && gdw_xlx_has_part(old, part)) {
        gdw_xlx_part_source_t source{};
        OSTX_TRY(gdw_xlx_open_part(old, part, &source));
        DXMLTokenizer* t = old->tokenizer;
        DXMLTokenizerItem item{};
        for (;;) {
            const unsigned code = t->ParseItem(&item);
            if (code == kXMLEndOfInput)
                break;
            OSTX_TRY(gdw_xlx_tokenizer_code(code));
            if (!gdw_xlx_item_is_element(&item, "Default") || item.depth != 1)
                continue;
            const char* ext = item.GetXMLAttrValue("Extension");
            if (ext && zuv_cmpi(ext, "vml") == 0)
                vml = true;
            if (ext && zuv_cmpi(ext, "rels") == 0)
                rels = true;
            OSTX_TRY(o.Copy(t, &item));
        }
    } else {
        OSTX_TRY(o.Raw("<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"));
        rels = true;
    }
    // Relationship parts have no Override: without this Default they would have no type.
    if (!rels)
        OSTX_TRY(
            o.Raw("<Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"));
    // Looks for a VML drawing that stays in the package, such as one for the first comment of a
    // workbook whose old part had no "vml" Default. Drawings left out do not call for one.
    bool planVml = false;
    for (uint32_t i = 0; i < pw::PlanCount(ctx); i++)
        planVml = planVml || (pw::PlanAt(ctx, i)->kind == GDW_PART_VML_DRAWING &&
                              pw::PlanAt(ctx, i)->state != GDW_PLAN_LEAVE_OUT);
    if (!vml && planVml)
        OSTX_TRY(
            o.Raw("<Default Extension=\"vml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"));
    for (uint32_t i = 0; i < pw::PlanCount(ctx); i++) {
        // The states are those the save settled on (classified when the old archive was
        // walked, then what deleted sheets owned dropped): classifying again could bring a
        // dropped part back into the list without its bytes.
        const gdw_xlx_part_entry* e = pw::PlanAt(ctx, i);
        // A part without a content type of its own relies on the Default of its extension.
        if (!e->content_type || e->state == GDW_PLAN_LEAVE_OUT)
            continue;
        // Part names are absolute here: "xl/workbook.xml" in the plan becomes "/xl/workbook.xml".
        std::string name = "/";
        name += e->name;
        OSTX_TRY(o.Start("Override"));
        OSTX_TRY(o.Text("PartName", name.c_str()));
        OSTX_TRY(o.Text("ContentType", e->content_type));
        OSTX_TRY(o.CloseEmpty());
        OSTX_TRY(o.MaybeFlush());
    }
    OSTX_TRY(o.Raw("</Types>"));
    return o.Flush();
}

ResultCode gdw_xlx_write_workbook_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                       const char* part, xls_file*, ZipArchive* out) {
    if (!ctx || !part || !out)
        return kErrMissingObject;
    Out o{&ctx->buffer, out};
    OSTX_TRY(pw::RelationshipsStart(o));
    std::set<uint32_t> used;
    // Must come before new ids are chosen, since it fills `used`. Passing true also stores the old
    // ids of kept sheets in the plan for WriteSheets.
    OSTX_TRY(pw::CopyOldRelationships(o, ctx, old, part, true, &used));
    uint32_t next = pw::NextFree(used);
    const std::string folder = pw::FolderOf(pw::SourceOfRels(part).c_str());
    for (uint32_t i = 0; i < pw::PlanCount(ctx); i++) {
        gdw_xlx_part_entry* e = pw::PlanAt(ctx, i);
        // Entries in another state get no new relationship; any they had in the old package came
        // over in the copy above.
        if (e->state != 0)
            continue;
        switch (e->kind) {
        case GDW_PART_STYLES:
        case GDW_PART_SHARED_STRINGS:
        case GDW_PART_CALC_CHAIN:
        case GDW_PART_WORKSHEET:
        case GDW_PART_CHARTSHEET:
            break;
        // Other kinds are not added to the workbook's list: a drawing or comments part belongs to
        // a sheet and a chart to a drawing, so other relationships parts name them.
        default:
            continue;
        }
        // next starts above the kept numbers and only rises, so no id is given twice.
        const std::string id = pw::RelIdText(next++);
        OSTX_TRY(pw::WriteRelationship(o, ctx, id.c_str(), e->kind,
                                       pw::RelativeTarget(folder, e->name)));
        if (e->kind == GDW_PART_WORKSHEET || e->kind == GDW_PART_CHARTSHEET)
            OSTX_TRY(pw::SetRelId(e, id.c_str()));
    }
    OSTX_TRY(o.Raw("</Relationships>"));
    return o.Flush();
}

ResultCode gdw_xlx_write_sheet_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                    const char* part, xls_file* wb, ZipArchive* out) {
    if (!ctx || !part || !out)
        return kErrMissingObject;
    Out o{&ctx->buffer, out};
    OSTX_TRY(pw::RelationshipsStart(o));
    std::set<uint32_t> used;
    // With keep_ids false the copied ids stay out of the plan entries; only parts added below have
    // theirs stored.
    OSTX_TRY(pw::CopyOldRelationships(o, ctx, old, part, false, &used));
    const uint32_t owner = ctx->current_owner_sheet_id;
    // ident may be null, and new ids are then numbered from the copied ones alone.
    const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(pw::SheetById(wb, owner));
    // Ids the sheet handed out when references were added lie at or below its counter; new
    // ones go above both.
    uint32_t next = pw::NextFree(used);
    // With rId1 and rId2 kept and a counter of 4, next becomes 5 and not 3, because the sheet may
    // already have handed out 3 and 4.
    if (ident && ident->relationship_counter >= next)
        next = ident->relationship_counter + 1;
    const std::string folder = pw::FolderOf(pw::SourceOfRels(part).c_str());
    // VML drawings first, then comments, so that numbers handed out when the references were
    // added agree with what is written here.
    for (uint32_t kind : {uint32_t(GDW_PART_DRAWING), uint32_t(GDW_PART_VML_DRAWING),
                          uint32_t(GDW_PART_COMMENTS)}) {
        for (uint32_t i = 0; i < pw::PlanCount(ctx); i++) {
            gdw_xlx_part_entry* e = pw::PlanAt(ctx, i);
            if (e->state != 0 || e->kind != kind || e->owner_sheet_id != owner)
                continue;
            const char* listed = nullptr;
            if (ident && kind == GDW_PART_DRAWING)
                listed = pw::ListedRelId(&ident->drawings, e->name);
            else if (ident && kind == GDW_PART_VML_DRAWING)
                listed = pw::ListedRelId(&ident->legacy_drawings, e->name);
            std::string id;
            // The id given when the reference was added is kept unless its number is taken. The
            // set does not hold 0, so a listed id of another form than "rIdN" is used as it
            // stands.
            if (listed && !used.count(pw::RelNumber(listed))) {
                id = listed;
                if (pw::RelNumber(listed))
                    used.insert(pw::RelNumber(listed));
            } else {
                // A listed id can lie at or above next, so numbers taken that way are stepped
                // over.
                while (used.count(next))
                    next++;
                used.insert(next);
                id = pw::RelIdText(next++);
            }
            OSTX_TRY(pw::WriteRelationship(o, ctx, id.c_str(), kind,
                                           pw::RelativeTarget(folder, e->name)));
            if (kind != GDW_PART_COMMENTS)
                OSTX_TRY(pw::SetRelId(e, id.c_str()));
        }
    }
    OSTX_TRY(o.Raw("</Relationships>"));
    return o.Flush();
}

ResultCode gdw_xlx_write_chartsheet_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                         const char* part, xls_file* wb, ZipArchive* out) {
    if (!ctx || !part || !out)
        return kErrMissingObject;
    // An owner id of 0 counts as not set, and the current sheet is taken instead.
    const uint32_t owner =
        ctx->current_owner_sheet_id ? ctx->current_owner_sheet_id : ctx->current_sheet_id;
    xls_sheet_t* sheet = pw::SheetById(wb, owner);
    const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
    // Fails before anything is appended when no sheet has the id or when the sheet is not a chart
    // sheet.
    if (!ident || gdw_sheet_type(sheet) != GDW_SHEET_CHART)
        return pw::kErrMalformedPlan;
    Out o{&ctx->buffer, out};
    // Even without a drawing the part is a relationships part: an empty one, not no bytes.
    OSTX_TRY(pw::RelationshipsStart(o));
    std::set<uint32_t> used;
    // Ids are compared as text here, because those of the sheet's list are written literally,
    // whatever their form.
    std::set<std::string> kept;
    OSTX_TRY(pw::CopyOldRelationships(o, ctx, old, part, false, &used, &kept));
    const std::string folder = pw::FolderOf(pw::SourceOfRels(part).c_str());
    for (uint32_t r = 0; ident->drawings.mem && r < ident->drawings.count; r++) {
        const auto* ref = static_cast<const gdw_xlx_related_t*>(
            xls_array_access(const_cast<xls_array*>(&ident->drawings), r));
        // The copy above already wrote this id, and a second relationship with the same Id would
        // make the part invalid.
        if (!ref->rel_id || kept.count(ref->rel_id))
            continue;
        // A reference that names its part is looked up in the plan. One without a name, or whose
        // name is not found, takes the first new drawing this sheet owns.
        const gdw_xlx_part_entry* drawing =
            ref->part_name ? gdw_xlx_find_part(&ctx->plan, ref->part_name) : nullptr;
        for (uint32_t i = 0; i < pw::PlanCount(ctx) && !drawing; i++) {
            const gdw_xlx_part_entry* e = pw::PlanAt(ctx, i);
            if (e->kind == GDW_PART_DRAWING && e->owner_sheet_id == ident->sheet_id &&
                e->state == GDW_PLAN_NEW)
                drawing = e;
        }
        // Stops the save rather than write a relationship whose target is not in the package.
        if (!drawing || drawing->state == GDW_PLAN_LEAVE_OUT)
            return pw::kErrMalformedPlan;
        OSTX_TRY(pw::WriteRelationship(o, ctx, ref->rel_id, GDW_PART_DRAWING,
                                       pw::RelativeTarget(folder, drawing->name)));
    }
    OSTX_TRY(o.Raw("</Relationships>"));
    return o.Flush();
}

ResultCode gdw_xlx_write_drawing_rels(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t*, const char* part,
                                      xls_file*, ZipArchive* out) {
    if (!ctx || !part || !out)
        return kErrMissingObject;
    // The caller chooses the chart through current_chart_id, which has to be set before the call.
    // The old part is not consulted, so the result holds this one relationship.
    const gdw_xlx_part_entry* chart = nullptr;
    for (uint32_t i = 0; i < pw::PlanCount(ctx) && !chart; i++) {
        const gdw_xlx_part_entry* e = pw::PlanAt(ctx, i);
        if (e->kind == GDW_PART_CHART && e->chart_id == ctx->current_chart_id &&
            e->state != GDW_PLAN_LEAVE_OUT)
            chart = e;
    }
    if (!chart)
        return pw::kErrMalformedPlan;
    Out o{&ctx->buffer, out};
    OSTX_TRY(pw::RelationshipsStart(o));
    // "rId1" is the id by which the new drawings refer to their chart, so the two must change
    // together. A drawing in "xl/drawings" reaches "xl/charts/chart1.xml" as
    // "../charts/chart1.xml".
    OSTX_TRY(pw::WriteRelationship(
        o, ctx, "rId1", GDW_PART_CHART,
        pw::RelativeTarget(pw::FolderOf(pw::SourceOfRels(part).c_str()), chart->name)));
    OSTX_TRY(o.Raw("</Relationships>"));
    return o.Flush();
}

ResultCode gdw_xlx_write_workbook(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old, const char* part,
                                  xls_file* wb, ZipArchive* out) {
    if (!ctx || !part || !out || !wb)
        return kErrMissingObject;
    Out o{&ctx->buffer, out};
    if (old && gdw_xlx_has_part(old, part))
        return pw::WriteWorkbookMerged(o, ctx, old, part, wb);
    return pw::WriteWorkbookNew(o, ctx, wb);
}

ResultCode gdw_xlx_write_shared_strings(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                        const char* part, xls_file* wb, ZipArchive* out) {
    if (!ctx || !part || !out || !wb)
        return kErrMissingObject;
    Out o{&ctx->buffer, out};
    const uint32_t records = ctx->sst.count;
    // Summed in 64 bits, so that many 32-bit counts cannot overflow. With sst_unread at 0, two
    // records used 3 and 2 times give a count of 5 and a uniqueCount of 2.
    uint64_t total = ctx->sst_unread;
    for (uint32_t i = 0; i < records; i++)
        total += static_cast<const gdw_xlx_sst_record*>(xls_array_access(&ctx->sst, i))->ref_count;
    pw::OldStrings oldStrings;
    gdw_xlx_part_source_t source{};
    if (old && gdw_xlx_has_part(old, part)) {
        OSTX_TRY(gdw_xlx_open_part(old, part, &source));
        oldStrings.t = old->tokenizer;
        DXMLTokenizerItem item{};
        // kErrCannotHandle from this search is not passed on: the old table then stays marked as
        // ended, and the strings are written from their text. Other failures end the save of the
        // part.
        const ResultCode found = gdw_xlx_xml_select(old, oldStrings.t, &item, nullptr, "/sst");
        if (found == kResultOk && item.type == XMLItemStartTag) {
            oldStrings.ended = false;
            // No string added, and the old part counts the cells and strings as they now are:
            // the part stands as it is, copied without being read.
            const char* count = item.GetXMLAttrValue("count");
            const char* unique = item.GetXMLAttrValue("uniqueCount");
            // The buffer must be empty as well, because the copy does not take it along and text
            // waiting there would be left behind. Counts are compared as text, so an unusual
            // spelling such as "05" only leads to a rewrite.
            if (ctx->sst_added == 0 && count && unique && std::to_string(total) == count &&
                std::to_string(records) == unique && ctx->buffer.length == 0)
                return gdw_xlx_copy_part(old, part, out, kGdwXlxFlushSize);
        } else if (found != kResultOk && found != kErrCannotHandle) {
            return found;
        }
    }
    OSTX_TRY(o.Raw(kGdwXlxDeclaration));
    OSTX_TRY(o.Start("sst"));
    OSTX_TRY(o.Text("xmlns", xlx_out::MainNs(gdw_xlx_strict(ctx))));
    OSTX_TRY(o.Int("count", int64_t(total)));
    OSTX_TRY(o.Int("uniqueCount", records));
    OSTX_TRY(o.Close());
    // A cell names a string by its position in the table, so each record gives exactly one "si",
    // in record order.
    for (uint32_t i = 0; i < records; i++) {
        const auto* r = static_cast<const gdw_xlx_sst_record*>(xls_array_access(&ctx->sst, i));
        bool copied = false;
        // A negative old_index marks a string without an old element. Copying the old one keeps
        // its rich text runs.
        if (r->old_index >= 0)
            OSTX_TRY(oldStrings.Copy(o, uint32_t(r->old_index), &copied));
        if (copied) {
            OSTX_TRY(o.MaybeFlush());
            continue;
        }
        // Also reached when the old table did not yield the index, so that the record still takes
        // its place.
        OSTX_TRY(pw::WriteStringItem(o, r->text, r->length));
    }
    OSTX_TRY(o.Raw("</sst>"));
    return o.Flush();
}

ResultCode gdw_xlx_write_calc_chain(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t*, const char* part,
                                    xls_file* wb, ZipArchive* out) {
    // The arguments are still checked, so a missing one fails here as in the other writers;
    // otherwise success is returned with the archive untouched.
    if (!ctx || !part || !out)
        return kErrMissingObject;
    // The model keeps no calculation chain (gdw_cache_calc_chain answers none), so nothing is
    // ever written; the plan leaves the part out.
    (void)wb;
    return kResultOk;
}
