// Chart pieces of the package parts: series expression slots, shape properties, and the writers
// of chart titles and DrawingML text, fresh or merged into the XML of an old chart part.
#include "sheet/formats/xlx-xml.h"

#include "sheet/core/base/utf8.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-model.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Turns chart titles and texts of the workbook model into c: and a: markup, and maps series
// expressions and shape properties onto the model. A title is either written afresh or merged: the
// element rewriter streams an old element through, hands its c:title to the title rewriter, and
// that one drops the title, replaces it, or merges a literal text into the old rich text. Text
// passes through one escaping routine, and rich text is cut into one paragraph per line. The
// rewriters share one tokenizer and item, so whoever handles an element must consume it through
// its end tag before the loop reads on.
struct ChartFreeText {
    void operator()(void* p) const { std::free(p); }
};
using ChartText = std::unique_ptr<char, ChartFreeText>;

/// Element text for DrawingML and chart values: "&", "<" and ">" as entities; control
/// characters XML cannot carry are left out (these vocabularies have no escape for them).
ResultCode ChartWriteText(string_builder_t* b, const char* text, size_t length) {
    // Unescaped stretches are appended whole: run marks the first byte not yet written. For "a<b"
    // the loop writes "a" and "&lt;", moves run to "b", and the last line of the function writes
    // "b".
    const char* run = text;
    const char* end = text + length;
    for (const char* p = text; p < end; ++p) {
        // The cast matters where char is signed: bytes of multi-byte UTF-8 sequences would
        // otherwise be negative, fall below 0x20 and be dropped.
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        const bool drop = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (!entity && !drop)
            continue;
        if (p > run)
            OSTX_TRY(sb_add(b, run, uint32_t(p - run)));
        if (entity)
            OSTX_TRY(sb_add(b, entity));
        // Moves past the byte whether it was replaced by an entity or dropped, so it is not
        // written with the next stretch.
        run = p + 1;
    }
    return end > run ? sb_add(b, run, uint32_t(end - run)) : kResultOk;
}

ResultCode ChartParagraph(string_builder_t* b, const char* text, size_t length) {
    // Text is given by length, not by terminator, because a line usually ends at a line feed
    // inside a longer string.
    OSTX_TRY(sb_add(b, "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>"));
    OSTX_TRY(ChartWriteText(b, text, length));
    return sb_add(b, "</a:t></a:r></a:p>");
}

/// The lines of a text, one at a time.
struct ChartLines {
    // Start of the text not yet handed out, null once the last line has gone. Lines point into the
    // caller's string, which must outlive this object.
    const char* next;
    bool Take(const char** line, size_t* length) {
        if (!next)
            return false;
        *line = next;
        // A line feed separates lines rather than ending them: "a\nb" gives "a" and "b", "a\n"
        // gives "a" and an empty line, and "" gives one empty line.
        if (const char* lf = std::strchr(next, '\n')) {
            *length = size_t(lf - next);
            next = lf + 1;
        } else {
            *length = std::strlen(next);
            next = nullptr;
        }
        return true;
    }
};

/// The rich text of a title, and with layout the automatic layout that follows it in a new
/// title.
ResultCode ChartRichTx(string_builder_t* b, ChartLines* lines, bool layout) {
    OSTX_TRY(sb_add(b, "<c:tx><c:rich><a:bodyPr/><a:lstStyle/>"));
    const char* line = nullptr;
    size_t length = 0;
    bool any = false;
    while (lines->Take(&line, &length)) {
        OSTX_TRY(ChartParagraph(b, line, length));
        any = true;
    }
    // Reached when the lines were used up before the call, as even an empty string yields one
    // line. DrawingML requires at least one paragraph in a text body.
    if (!any)
        OSTX_TRY(ChartParagraph(b, "", 0));
    // When merging, layout is false: the old title's own c:layout, if it has one, is copied later,
    // and a second one would break the schema.
    return sb_add(b, layout ? "</c:rich></c:tx><c:layout/>" : "</c:rich></c:tx>");
}

// A linked title counts even without text of its own; a literal one needs at least one character.
bool ChartHasTitle(const gdw_chart_text_t* t) {
    return t && (t->linked || (t->text && t->text[0]));
}

/// The title's text as UTF-8 (an empty string for none).
ResultCode ChartUtf8(const uint16_t* text, ChartText* out) {
    static const uint16_t kEmpty[] = {0};
    out->reset(dup2utf8(text ? text : kEmpty));
    return *out ? kResultOk : kErrNoMemory;
}

/// The linked formula's input text without its "=".
ResultCode ChartFormula(xls_sheet_t* sheet, const xls_packed_expr_t* expr, ChartText* out) {
    uint16_t* units = nullptr;
    OSTX_TRY(xls_expr_to_input_str(sheet, 0, 0, expr, &units, nullptr));
    // Points into units, so the conversion has to come before units is freed.
    const uint16_t* shown = units && units[0] == '=' ? units + 1 : units;
    out->reset(dup2utf8(shown));
    std::free(units);
    return *out ? kResultOk : kErrNoMemory;
}

/// Copies an item; comments and CDATA sections of an old part are dropped.
ResultCode ChartCopy(string_builder_t* b, const DXMLTokenizerItem* item) {
    const ResultCode rc = gdw_xlx_xml_write_item(item, b, nullptr);
    // The item writer's "not implemented" answer marks the items to drop, so it must not end the
    // copy; other codes pass through.
    return rc == kErrNotImplemented ? kResultOk : rc;
}

bool ChartOpens(const DXMLTokenizerItem* item) {
    return item->type == XMLItemStartTag || item->type == XMLItemEmptyTag;
}

// Consumes the element through its end tag. An empty tag has nothing more to read, and skipping
// there would swallow what follows it. The item itself still holds the start tag afterwards.
ResultCode ChartSkip(DXMLTokenizer* tokenizer, const DXMLTokenizerItem* item) {
    return item->type == XMLItemStartTag
               ? gdw_xlx_tokenizer_code(tokenizer->SkipElement(nullptr, nullptr))
               : kResultOk;
}

ResultCode ChartRun(string_builder_t* b, const char* line, size_t length) {
    OSTX_TRY(sb_add(b, "<a:r><a:t>"));
    OSTX_TRY(ChartWriteText(b, line, length));
    return sb_add(b, "</a:t></a:r>");
}

ResultCode ChartT(string_builder_t* b, const char* line, size_t length) {
    OSTX_TRY(sb_add(b, "<a:t>"));
    OSTX_TRY(ChartWriteText(b, line, length));
    return sb_add(b, "</a:t>");
}

/// The body of gdw_xlx_rewrite_chart_title_text for a literal title over an old c:title start
/// tag: the old items stream through, their text replaced line by line.
ResultCode ChartMergeTitle(string_builder_t* b, DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                           ChartLines lines) {
    // An end tag carries the depth of its start tag, so comparing depths finds the matching end
    // even if elements of the same name are nested.
    const int32_t titleDepth = item->depth;
    OSTX_TRY(ChartCopy(b, item));
    // Set once the title's text has been dealt with, so that new text goes in a single time.
    bool txDone = false;
    // Depths of the open c:rich, a:p and a:r, -1 while outside. The branches below go from the
    // outside in: each handles its level and continues, so the code after it can rely on the outer
    // elements being open.
    int32_t richDepth = -1, paraDepth = -1, runDepth = -1;
    bool runWritten = false, tWritten = false;
    const char* line = "";
    size_t lineLength = 0;
    while (true) {
        OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
        const bool opens = ChartOpens(item);
        const bool ends = item->type == XMLItemEndTag;
        if (richDepth < 0) {
            if (ends && item->depth == titleDepth) {
                // The old title had no child elements at all, so the text goes in just before the
                // end tag.
                if (!txDone)
                    OSTX_TRY(ChartRichTx(b, &lines, false));
                return ChartCopy(b, item);
            }
            // Only the first child element matters here: c:tx comes first in a title by the
            // schema, so any other first child means there is none and new text is written ahead
            // of it.
            if (opens && item->depth == titleDepth + 1 && !txDone) {
                txDone = true;
                if (gdw_xlx_item_is_element(item, "c:tx") && item->type == XMLItemStartTag) {
                    // Keep the old rich text's formatting; a text linked to cells or a plain
                    // value gives way to new rich text.
                    do {
                        // Passes over white space and the like before the first child. Stopping at
                        // an end tag as well keeps a c:tx without children from running on into
                        // its siblings.
                        OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
                    } while (!ChartOpens(item) && item->type != XMLItemEndTag);
                    if (item->type == XMLItemStartTag && gdw_xlx_item_is_element(item, "c:rich")) {
                        // The old start tag of c:tx was overwritten in item by the reading above,
                        // so it is written anew. Its end tag is copied later by the general copy
                        // of this level.
                        OSTX_TRY(sb_add(b, "<c:tx>"));
                        OSTX_TRY(ChartCopy(b, item));
                        richDepth = item->depth;
                        continue;
                    }
                    if (item->type != XMLItemEndTag) {
                        OSTX_TRY(ChartSkip(tokenizer, item));
                        // Reads through the end of the old c:tx, so that none of its remaining
                        // content reaches the output beside the new rich text.
                        OSTX_TRY(gdw_xlx_xml_skip_to_end(nullptr, tokenizer, item, "c:tx"));
                    }
                    OSTX_TRY(ChartRichTx(b, &lines, false));
                    continue;
                }
                OSTX_TRY(ChartRichTx(b, &lines, false));
                if (gdw_xlx_item_is_element(item, "c:tx"))
                    continue; // an empty <c:tx/> is replaced
            }
            OSTX_TRY(ChartCopy(b, item));
            continue;
        }
        if (paraDepth < 0) {
            if (ends && item->depth == richDepth) {
                const char* rest = nullptr;
                size_t restLength = 0;
                // Lines beyond the old paragraphs become plain new ones. With "A\nB\nC" over two
                // old paragraphs, A and B take over the old formatting and C is added here, before
                // the end of c:rich.
                while (lines.Take(&rest, &restLength))
                    OSTX_TRY(ChartParagraph(b, rest, restLength));
                OSTX_TRY(ChartCopy(b, item));
                richDepth = -1;
                continue;
            }
            if (opens && item->depth == richDepth + 1 && gdw_xlx_item_is_element(item, "a:p")) {
                if (!lines.Take(&line, &lineLength)) {
                    OSTX_TRY(ChartSkip(tokenizer, item)); // no line left for it
                    continue;
                }
                // An empty a:p has no formatting to keep, and its single tag cannot hold a run, so
                // a whole paragraph replaces it.
                if (item->type == XMLItemEmptyTag) {
                    OSTX_TRY(ChartParagraph(b, line, lineLength));
                    continue;
                }
                OSTX_TRY(ChartCopy(b, item));
                paraDepth = item->depth;
                runWritten = false;
                continue;
            }
            OSTX_TRY(ChartCopy(b, item));
            continue;
        }
        if (runDepth < 0) {
            if (ends && item->depth == paraDepth) {
                // The paragraph had no run to take over, for example just paragraph properties, so
                // the line gets a run without properties.
                if (!runWritten)
                    OSTX_TRY(ChartRun(b, line, lineLength));
                OSTX_TRY(ChartCopy(b, item));
                paraDepth = -1;
                continue;
            }
            if (opens && item->depth == paraDepth + 1) {
                const bool run = gdw_xlx_item_is_element(item, "a:r");
                // The first run carries the whole line and lends it its formatting.
                if (run && !runWritten) {
                    runWritten = true;
                    if (item->type == XMLItemEmptyTag) {
                        OSTX_TRY(ChartRun(b, line, lineLength));
                        continue;
                    }
                    OSTX_TRY(ChartCopy(b, item));
                    runDepth = item->depth;
                    tWritten = false;
                    continue;
                }
                // Further runs, breaks and fields hold pieces of the old text; kept, they would
                // appear beside the new line.
                if (run || gdw_xlx_item_is_element(item, "a:br") ||
                    gdw_xlx_item_is_element(item, "a:fld")) {
                    OSTX_TRY(ChartSkip(tokenizer, item));
                    continue;
                }
                // a:endParaRPr must be the last child of a paragraph, so a missing run has to go
                // in before it. Marking it written keeps the end tag from adding another.
                if (gdw_xlx_item_is_element(item, "a:endParaRPr") && !runWritten) {
                    OSTX_TRY(ChartRun(b, line, lineLength));
                    runWritten = true;
                }
            }
            OSTX_TRY(ChartCopy(b, item));
            continue;
        }
        if (ends && item->depth == runDepth) {
            // A run without a:t still has to carry the line, so the text goes in before its end
            // tag.
            if (!tWritten)
                OSTX_TRY(ChartT(b, line, lineLength));
            OSTX_TRY(ChartCopy(b, item));
            runDepth = -1;
            continue;
        }
        if (opens && item->depth == runDepth + 1 && gdw_xlx_item_is_element(item, "a:t")) {
            // The first a:t is replaced by the new line; a further one in the same run is skipped
            // without output.
            if (!tWritten)
                OSTX_TRY(ChartT(b, line, lineLength));
            tWritten = true;
            OSTX_TRY(ChartSkip(tokenizer, item));
            continue;
        }
        // Other content of the run, such as its a:rPr with font and colour, goes through
        // unchanged: this is what preserves the old look.
        OSTX_TRY(ChartCopy(b, item));
    }
}

} // namespace

xls_packed_expr_t* gdw_xlx_series_expr_slot(gdw_chart_series_t* series, uint32_t role,
                                            uint8_t** present) {
    // Cleared first, so that a failed call leaves null here and not a stale pointer.
    if (present)
        *present = nullptr;
    if (!series || !present || role >= uint32_t(kChartSeriesExprs))
        return nullptr;
    // Roles up to the series name are resolved by the chart model's own function; the ones above
    // it index the series' arrays directly, within the bound checked above.
    if (role <= GDW_CHART_ROLE_SERIES_NAME)
        return gdw_chart_series_expr_slot(series, uint16_t(role), present);
    *present = &series->expr_present[role];
    return &series->exprs[role];
}

// Either target may be null and is then left alone, as are both when props is null. Bit 0 of the
// flags is cleared in each target given and the other bits are kept. The line weight becomes 1
// whatever props holds.
void gdw_xlx_apply_shape_props(gdw_chart_line_format_t* line, gdw_chart_area_format_t* area,
                               const gdw_xlx_shape_props_t* props) {
    if (!props)
        return;
    if (area) {
        area->fill_kind = props->fill_present ? 2 : 0;
        area->fore = props->fill;
        area->flags = uint8_t(area->flags & ~1u);
    }
    if (line) {
        line->weight = 1;
        line->pattern = props->line_pattern;
        line->colour = props->line_colour;
        line->flags = uint8_t(line->flags & ~1u);
    }
}

ResultCode gdw_xlx_write_drawingml_paragraph(string_builder_t* builder, const char* utf8) {
    if (!builder)
        return kErrMissingObject;
    // Null text gives an empty paragraph. The text is not split here, so a line feed stays inside
    // the one a:t.
    return ChartParagraph(builder, utf8 ? utf8 : "", utf8 ? std::strlen(utf8) : 0);
}

ResultCode gdw_xlx_write_chart_rich_text(string_builder_t* builder, const uint16_t* text) {
    if (!builder)
        return kErrMissingObject;
    ChartText utf8;
    OSTX_TRY(ChartUtf8(text, &utf8));
    ChartLines lines{utf8.get()};
    // The terminated UTF-8 copy is owned by utf8 and must live until the lines have been written.
    return ChartRichTx(builder, &lines, true);
}

ResultCode gdw_xlx_write_chart_text_value(const gdw_chart_text_t* text, xls_sheet_t* sheet,
                                          string_builder_t* builder) {
    if (!text || !builder)
        return kErrMissingObject;
    ChartText utf8;
    // The link wins over the text: a linked title gives its formula even when it holds a text as
    // well. With neither, nothing is written and the call succeeds.
    if (text->linked)
        OSTX_TRY(ChartFormula(sheet, &text->link, &utf8));
    else if (text->text)
        OSTX_TRY(ChartUtf8(text->text, &utf8));
    else
        return kResultOk;
    return ChartWriteText(builder, utf8.get(), std::strlen(utf8.get()));
}

ResultCode gdw_xlx_write_chart_title(string_builder_t* builder, xls_sheet_t* sheet,
                                     const gdw_chart_text_t* title, bool wrap) {
    if (!builder)
        return kErrMissingObject;
    if (!ChartHasTitle(title))
        return kResultOk;
    if (wrap)
        OSTX_TRY(sb_add(builder, "<c:title>"));
    ChartText text;
    // Null text becomes an empty string, which the linked branch leaves unwritten by testing
    // title->text itself.
    OSTX_TRY(ChartUtf8(title->text, &text));
    if (title->linked) {
        ChartText formula;
        OSTX_TRY(ChartFormula(sheet, &title->link, &formula));
        OSTX_TRY(sb_add(builder, "<c:tx><c:strRef><c:f>"));
        OSTX_TRY(ChartWriteText(builder, formula.get(), std::strlen(formula.get())));
        OSTX_TRY(sb_add(builder, "</c:f>"));
        // The text of a linked title is stored as the cached value of the reference, always as a
        // single point with index 0. Without text the cache is left out and the formula stands
        // alone.
        if (title->text) {
            OSTX_TRY(sb_add(builder, "<c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>"));
            OSTX_TRY(ChartWriteText(builder, text.get(), std::strlen(text.get())));
            OSTX_TRY(sb_add(builder, "</c:v></c:pt></c:strCache>"));
        }
        OSTX_TRY(sb_add(builder, "</c:strRef></c:tx>"));
    } else if (wrap) {
        ChartLines lines{text.get()};
        OSTX_TRY(ChartRichTx(builder, &lines, true));
    } else {
        // Without the c:title wrapper a literal text goes out as one plain value, with its line
        // feeds inside instead of as paragraphs.
        OSTX_TRY(sb_add(builder, "<c:tx><c:v>"));
        OSTX_TRY(ChartWriteText(builder, text.get(), std::strlen(text.get())));
        OSTX_TRY(sb_add(builder, "</c:v></c:tx>"));
    }
    return wrap ? sb_add(builder, "</c:title>") : kResultOk;
}

ResultCode gdw_xlx_rewrite_chart_title_text(string_builder_t* builder, xls_sheet_t* sheet,
                                            DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                            const gdw_chart_text_t* title) {
    if (!builder || !tokenizer || !item)
        return kErrMissingObject;
    if (!gdw_xlx_item_is_element(item, "c:title"))
        return kErrBadArgument;
    if (!ChartHasTitle(title))
        return ChartSkip(tokenizer, item); // the title goes
    // A linked title replaces the old element completely, and an empty tag has no content to merge
    // with. The old element is consumed first, so the caller's next read starts behind it.
    if (title->linked || item->type == XMLItemEmptyTag) {
        OSTX_TRY(ChartSkip(tokenizer, item));
        return gdw_xlx_write_chart_title(builder, sheet, title, true);
    }
    ChartText text;
    OSTX_TRY(ChartUtf8(title->text, &text));
    // A literal title over an old one with content: the merge copies the start tag in item itself,
    // so nothing may be written or read before it.
    return ChartMergeTitle(builder, tokenizer, item, ChartLines{text.get()});
}

ResultCode gdw_xlx_rewrite_chart_element(string_builder_t* builder, xls_sheet_t* sheet,
                                         DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                         const gdw_chart_text_t* title, const char* name,
                                         const char* const* after_title) {
    if (!builder || !tokenizer || !item || !name)
        return kErrMissingObject;
    if (!gdw_xlx_item_is_element(item, name))
        return kErrBadArgument;
    OSTX_TRY(ChartCopy(builder, item));
    // An empty element has no children and no end tag to wait for, so no title is added to it.
    if (item->type == XMLItemEmptyTag)
        return kResultOk;
    const int32_t depth = item->depth;
    bool titleDone = false;
    while (true) {
        OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
        if (item->type == XMLItemEndTag && item->depth == depth)
            return ChartCopy(builder, item);
        // Only direct children count. An axis title lies deeper, inside c:plotArea, and is copied
        // as it stands.
        if (ChartOpens(item) && item->depth == depth + 1 && !titleDone) {
            if (gdw_xlx_item_is_element(item, "c:title")) {
                titleDone = true;
                OSTX_TRY(gdw_xlx_rewrite_chart_title_text(builder, sheet, tokenizer, item, title));
                // The title rewriter has consumed the element through its end tag and written what
                // was needed; falling through to the copy would write a stray tag.
                continue;
            }
            // The old element had no title before this child, so the new one goes in ahead of it,
            // and the child is then copied below. The list has to name the siblings that can
            // follow a title, since this match is what places a new one.
            if (gdw_xlx_item_name_in_list(item, after_title)) {
                titleDone = true;
                OSTX_TRY(gdw_xlx_write_chart_title(builder, sheet, title, true));
            }
        }
        OSTX_TRY(ChartCopy(builder, item));
    }
}
