// Comments, note shapes and chart-sheet drawings written into a saved package.
#include "sheet/formats/xlx-write-notes.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xlx-package.h"
#include "sheet/formats/xlx-write-out.h"
#include "sheet/formats/xlx-xml.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using NtNoteList = std::vector<gdw_cache_comment_t*>;

// dup2utf8 hands back a buffer that is released with std::free, so a unique_ptr over it needs this
// deleter in place of the default delete.
struct NtFreeChars {
    void operator()(char* p) const { std::free(p); }
};
using NtUtf8Text = std::unique_ptr<char, NtFreeChars>;

// The 24 bytes hold the longest value, 18446744073709551615 with 20 digits, so to_chars cannot run
// out of room and its error code is not looked at. It writes no terminating zero, hence the
// explicit length.
ResultCode NtAddNumber(string_builder_t* b, uint64_t value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    return sb_add(b, digits, uint32_t(r.ptr - digits));
}

/// Copies an item as it stands; comments and CDATA sections of an old part are dropped.
ResultCode NtCopy(string_builder_t* b, const DXMLTokenizerItem* item) {
    // The item writer answers kErrNotImplemented for the kinds it does not write. Turning that
    // into success drops the item and lets the merge go on; other failures still stop it.
    const ResultCode rc = gdw_xlx_xml_write_item(item, b, nullptr);
    return rc == kErrNotImplemented ? kResultOk : rc;
}

/// The next item; *end set at the end of the input (which is then no failure).
ResultCode NtNext(DXMLTokenizer* t, DXMLTokenizerItem* item, bool* end) {
    const unsigned code = t->ParseItem(item);
    *end = code == kXMLEndOfInput;
    return *end ? kResultOk : gdw_xlx_tokenizer_code(code);
}

/// Copies the rest of the element whose start tag (at `depth`) was just read or written, up to
/// and including its end tag.
ResultCode NtCopyRest(DXMLTokenizer* t, DXMLTokenizerItem* item, string_builder_t* b,
                      int32_t depth) {
    for (;;) {
        // The code goes to gdw_xlx_tokenizer_code directly and not through NtNext, because the end
        // of the input inside an open element is not a normal end here.
        OSTX_TRY(gdw_xlx_tokenizer_code(t->ParseItem(item)));
        OSTX_TRY(NtCopy(b, item));
        // An end tag carries the depth of its start tag. For an element at depth 2, the end tags
        // of its children come at depth 3 or more and are only copied; the one at depth 2 ends the
        // loop.
        if (item->type == XMLItemEndTag && item->depth <= depth)
            return kResultOk;
    }
}

// Drops an element whose first tag was just read. An empty tag has neither content nor end tag, so
// nothing more is read for it; skipping on would swallow what follows.
ResultCode NtSkip(DXMLTokenizer* t, const DXMLTokenizerItem* item) {
    return item->type == XMLItemStartTag ? gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr))
                                         : kResultOk;
}

// Compares the whole qualified name, prefix included. The length test comes first because the
// item's name is given by a length, and it keeps "v:shape" from matching "v:shapetype".
bool NtIsEnd(const DXMLTokenizerItem* item, const char* name) {
    const size_t n = std::strlen(name);
    return item->type == XMLItemEndTag && item->length == n &&
           std::memcmp(item->name, name, n) == 0;
}

// Collects the comments to be saved: records without text are left out, and a null array gives an
// empty list. The list only borrows the records; the array keeps owning them. The merge functions
// take entries out of the list as they meet them in the old part, so what remains at the end is
// new.
ResultCode NtNotes(xls_array* comments, NtNoteList* out) {
    try {
        for (uint32_t i = 0; comments && i < comments->count; ++i) {
            auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(comments, i));
            if (c && c->text)
                out->push_back(c);
        }
    } catch (const std::bad_alloc&) {
        // A failed push_back becomes a result code here, so callers see one kind of failure.
        return kErrNoMemory;
    }
    return kResultOk;
}

/// Takes the comment whose saved cell is (col, row) out of the list; null when none.
gdw_cache_comment_t* NtTakeSaved(NtNoteList* list, uint32_t col, uint32_t row) {
    // The search goes by col2 and row2, the cell at the last save, not by the present cell. A
    // comment moved from B2 to D5 has (1, 1) there and (3, 4) in col and row, and is still found
    // by the B2 of the old part. Erasing the entry means that a second old element for the same
    // cell finds nothing.
    for (auto it = list->begin(); it != list->end(); ++it) {
        if ((*it)->col2 == col && (*it)->row2 == row) {
            gdw_cache_comment_t* c = *it;
            list->erase(it);
            return c;
        }
    }
    return nullptr;
}

ResultCode NtWriteComments(string_builder_t* b, const NtNoteList& list) {
    for (const gdw_cache_comment_t* c : list)
        OSTX_TRY(gdw_xlx_write_comment(b, c));
    return kResultOk;
}

constexpr char kNtDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Writes a complete comments part when there is no old one to merge with. The buffer is offered to
// the archive after each comment, so a long list need not gather in memory, and the final flush
// comes after the closing tags.
ResultCode NtNewCommentsPart(gdw_xlx_part_out_t* out, const NtNoteList& list) {
    string_builder_t* b = out->buffer;
    OSTX_TRY(sb_add(b, kNtDeclaration));
    OSTX_TRY(sb_add(b, "<comments xmlns=\""));
    OSTX_TRY(sb_add(b, xlx_out::MainNs(out->strict)));
    // The single empty author is needed: gdw_xlx_write_comment gives every comment authorId 0,
    // which is an index into this list.
    OSTX_TRY(sb_add(b, "\"><authors><author></author></authors><commentList>"));
    for (const gdw_cache_comment_t* c : list) {
        OSTX_TRY(gdw_xlx_write_comment(b, c));
        OSTX_TRY(gdw_xlx_part_out_flush(out, false));
    }
    OSTX_TRY(sb_add(b, "</commentList></comments>"));
    return gdw_xlx_part_out_flush(out, true);
}

/// One old "comment" element of the list (its start or empty tag in *item).
ResultCode NtMergeComment(DXMLTokenizer* t, DXMLTokenizerItem* item, string_builder_t* b,
                          NtNoteList* left) {
    gdw_xlx_range_t at{};
    const char* ref = item->GetXMLAttrValue("ref");
    gdw_cache_comment_t* c = nullptr;
    // The old ref is the saved cell. With a missing or unreadable ref nothing is matched and the
    // old element is dropped; its comment, if there is one, stays in the list and is written anew
    // at the end.
    if (ref && gdw_xlx_parse_ref(ref, &at) == kResultOk)
        c = NtTakeSaved(left, uint32_t(at.first_col), uint32_t(at.first_row));
    if (!c) // gone from the sheet
        return NtSkip(t, item);
    // A non-zero state marks a comment changed since the last save (gdw_xlx_mark_drawings_saved
    // resets it). Its old element is passed over and a new one written from the model, which
    // replaces the old run formatting.
    if (c->state != 0) {
        OSTX_TRY(NtSkip(t, item));
        return gdw_xlx_write_comment(b, c);
    }
    char cell[kGdwXlxRefBufferSize];
    // An unchanged comment keeps its old element, and only the ref is replaced, since the comment
    // may have moved with its cell. The null pair ends the replacement list, and `cell` has to
    // live until the tag is written.
    const gdw_xlx_attr_replacement_t moved[] = {
        {"ref", gdw_xlx_format_cell_ref(cell, c->col, c->row)}, {nullptr, nullptr}};
    OSTX_TRY(gdw_xlx_xml_write_item(item, b, moved));
    // The depth is passed by value because NtCopyRest reads the following items into the same
    // `item`.
    return item->type == XMLItemStartTag ? NtCopyRest(t, item, b, item->depth) : kResultOk;
}

// Copies the old part through and merges only its commentList. The walk has three states: outside
// the root (rootDepth < 0), inside the root but outside the list (listDepth < 0), and inside the
// list. Each old comment takes its record out of `left`; the records still there when the list
// closes are the added ones and are written just before its end tag.
ResultCode NtMergeCommentsPart(gdw_xlx_part_out_t* out, DXMLTokenizer* t, NtNoteList* left) {
    string_builder_t* b = out->buffer;
    DXMLTokenizerItem item{};
    // -1 stands for "not inside"; otherwise the depth of the open element, which its end tag is
    // recognised by.
    int32_t rootDepth = -1, listDepth = -1;
    // Both flags stay set once the element was met, so only the first root and the first list are
    // merged and a later one is copied like other content.
    bool rootDone = false, listSeen = false;
    for (bool end = false;;) {
        OSTX_TRY(NtNext(t, &item, &end));
        if (end)
            break;
        if (rootDepth < 0) {
            if (!rootDone && item.type == XMLItemStartTag &&
                gdw_xlx_item_is_element(&item, "comments")) {
                rootDepth = item.depth;
                rootDone = true;
            }
            OSTX_TRY(NtCopy(b, &item));
            continue;
        }
        if (listDepth < 0) {
            if (item.type == XMLItemEndTag && item.depth == rootDepth) {
                // A part without a list still gets the comments added since.
                if (!listSeen && !left->empty()) {
                    // In this case no commentList was met before the root's end tag, so the list
                    // has to be written before that tag is copied.
                    OSTX_TRY(sb_add(b, "<commentList>"));
                    OSTX_TRY(NtWriteComments(b, *left));
                    OSTX_TRY(sb_add(b, "</commentList>"));
                    left->clear();
                }
                OSTX_TRY(NtCopy(b, &item));
                rootDepth = -1;
                continue;
            }
            // Only a direct child of the root counts as the list; an element of the same name
            // deeper down belongs to something else.
            const bool child = item.depth == rootDepth + 1;
            if (child && gdw_xlx_item_is_element(&item, "commentList") && !listSeen) {
                listSeen = true;
                if (item.type == XMLItemEmptyTag) {
                    // An empty list tag has no end tag to insert before, so it is replaced by a
                    // start and end pair around the added comments. listDepth stays -1 because
                    // nothing was opened.
                    OSTX_TRY(sb_add(b, "<commentList>"));
                    OSTX_TRY(NtWriteComments(b, *left));
                    OSTX_TRY(sb_add(b, "</commentList>"));
                    left->clear();
                    continue;
                }
                OSTX_TRY(NtCopy(b, &item));
                listDepth = item.depth;
                continue;
            }
            OSTX_TRY(NtCopy(b, &item));
            // Other children, such as the authors, are copied whole in one go. The author list
            // therefore keeps its order, and the authorId of each kept comment still points at the
            // same entry.
            if (item.type == XMLItemStartTag)
                OSTX_TRY(NtCopyRest(t, &item, b, item.depth));
            continue;
        }
        if (item.type == XMLItemEndTag && item.depth == listDepth) {
            // The list is complete only now: each old comment has taken its record, so `left`
            // holds just the comments that had no element in the old part.
            OSTX_TRY(NtWriteComments(b, *left));
            left->clear();
            OSTX_TRY(NtCopy(b, &item));
            listDepth = -1;
            continue;
        }
        // Comments are direct children of the list; whitespace and other items between them are
        // copied as they come.
        if (item.depth == listDepth + 1 && gdw_xlx_item_is_element(&item, "comment"))
            OSTX_TRY(NtMergeComment(t, &item, b, left));
        else
            OSTX_TRY(NtCopy(b, &item));
        OSTX_TRY(gdw_xlx_part_out_flush(out, false));
    }
    return gdw_xlx_part_out_flush(out, true);
}

// ---- VML ----

/// The number the id ends with ("_x0000_s1025" gives 1025); 0 without trailing digits.
uint32_t NtTrailingNumber(const char* id) {
    if (!id)
        return 0;
    const size_t n = std::strlen(id);
    size_t first = n;
    while (first > 0 && id[first - 1] >= '0' && id[first - 1] <= '9')
        --first;
    uint32_t value = 0;
    // Without trailing digits the range is empty and from_chars reports an error; a number beyond
    // 32 bits, such as 4294967296, does so too. Both give 0, which NtMergeVmlPart takes as no
    // number.
    const auto r = std::from_chars(id + first, id + n, value);
    return r.ec == std::errc() ? value : 0;
}

/// The decimal text of the element whose start tag was just read, read through its end tag;
/// -1 when it is no number.
ResultCode NtElementNumber(DXMLTokenizer* t, DXMLTokenizerItem* item, int64_t* value) {
    *value = -1;
    // An empty tag has no text and no end tag to read, so the value stays -1 and the tokenizer
    // does not move.
    if (item->type != XMLItemStartTag)
        return kResultOk;
    // Kept aside because the loop overwrites *item.
    const int32_t depth = item->depth;
    std::string text;
    for (;;) {
        OSTX_TRY(gdw_xlx_tokenizer_code(t->ParseItem(item)));
        if (item->type == XMLItemEndTag && item->depth <= depth)
            break;
        // The text may arrive in several items, so it is gathered before it is parsed. Running out
        // of memory throws here; gdw_xlx_write_vml_part catches it.
        if (item->type == XMLItemText)
            text.append(item->name, item->length);
    }
    int64_t v = 0;
    // A negative number is treated like text that is no number, so callers have to test for >= 0
    // only.
    if (gdw_xlx_parse_int(text.data(), text.size(), &v) && v >= 0)
        *value = v;
    return kResultOk;
}

/// The shape type every note shape refers to ("#_x0000_t202").
constexpr char kNtNoteShapeType[] =
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
    "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path "
    "gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";

// Declares the prefixes v, o and x that the shapes written below use. The matching end tag is
// written separately, after the shapes.
constexpr char kNtVmlRoot[] =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:"
    "office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">";

/// State of the walk over one old v:shape.
struct NtShapeWalk {
    // An offset and not a pointer, since the buffer may move as it grows. It holds only while
    // nothing is flushed.
    uint32_t mark = 0;      ///< buffer length before the shape
    uint32_t nesting = 0;   ///< open v:shape elements
    bool note_data = false; ///< inside a note's x:ClientData
    // The saved cell of the note, from x:Row and x:Column; -1 until a usable number was read. Both
    // are needed to look the comment up.
    int64_t row = -1, col = -1;
};

// Writes the zero-based cell a note belongs to: for B3 the row is 2 and the column 1. New shapes
// and merged ones both get it here, so the next save can read it back the same way.
ResultCode NtRowColumn(string_builder_t* b, uint32_t row, uint32_t col) {
    OSTX_TRY(sb_add(b, "<x:Row>"));
    OSTX_TRY(NtAddNumber(b, row));
    OSTX_TRY(sb_add(b, "</x:Row><x:Column>"));
    OSTX_TRY(NtAddNumber(b, col));
    return sb_add(b, "</x:Column>");
}

/// Skips the rest of a shape (its start tag read, `nesting` v:shape elements open).
ResultCode NtSkipShape(DXMLTokenizer* t, DXMLTokenizerItem* item, uint32_t nesting) {
    // Counts v:shape elements and not depths, since a shape may contain others. An empty v:shape
    // tag opens nothing and is not counted.
    while (nesting > 0) {
        OSTX_TRY(gdw_xlx_tokenizer_code(t->ParseItem(item)));
        if (item->type == XMLItemStartTag && gdw_xlx_item_is_element(item, "v:shape"))
            ++nesting;
        else if (NtIsEnd(item, "v:shape"))
            --nesting;
    }
    return kResultOk;
}

// Copies the old VML part, dropping the shapes of deleted notes and giving kept ones their present
// cell. A note's cell stands near the end of its shape, so a shape is copied to the buffer first
// and cut out again if its comment turns out to be gone; no flush may happen in between. Comments
// without an old shape get new ones just before the root's end tag.
ResultCode NtMergeVmlPart(gdw_xlx_part_out_t* out, DXMLTokenizer* t, uint32_t sheet_id,
                          NtNoteList* left) {
    string_builder_t* b = out->buffer;
    DXMLTokenizerItem item{};
    bool rootSeen = false, merging = false, noteType = false;
    // The greatest number at the end of the id of a top-level shape so far, shapes that are later
    // cut out included. New shapes are numbered above it so that ids do not clash.
    uint32_t highest = 0;
    NtShapeWalk shape;
    for (bool end = false;;) {
        OSTX_TRY(NtNext(t, &item, &end));
        if (end)
            break;
        if (!rootSeen) {
            if (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) {
                rootSeen = true;
                // Only the notes' own root is merged; a drawing under another root stays whole.
                merging = item.type == XMLItemStartTag && gdw_xlx_item_is_element(&item, "xml");
            }
            OSTX_TRY(NtCopy(b, &item));
            continue;
        }
        if (!merging) {
            OSTX_TRY(NtCopy(b, &item));
            OSTX_TRY(gdw_xlx_part_out_flush(out, false));
            continue;
        }
        if (shape.nesting == 0) {
            if (NtIsEnd(&item, "xml")) {
                if (!left->empty()) {
                    // New notes refer to the note shape type: a part without one gets it.
                    if (!noteType)
                        OSTX_TRY(sb_add(b, kNtNoteShapeType));
                    // With _x0000_s1027 as the highest old id, the new shapes start at 1028;
                    // without any numbered shape they start at the usual first number.
                    const uint32_t first = highest ? highest + 1 : kGdwXlxFirstNoteShape;
                    // No header is asked for: the old part's own layout element, if any, was
                    // already copied, and the shape type was dealt with above.
                    OSTX_TRY(gdw_xlx_write_note_shapes(b, sheet_id, left->data(),
                                                       uint32_t(left->size()), false, first));
                    left->clear();
                }
                OSTX_TRY(NtCopy(b, &item));
                // What follows the root is copied unchanged by the branch for parts that are not
                // merged.
                merging = false;
                continue;
            }
            if (gdw_xlx_item_is_element(&item, "v:shapetype")) {
                const char* id = item.GetXMLAttrValue("id");
                noteType = noteType || (id && std::strcmp(id, "_x0000_t202") == 0);
            }
            if (gdw_xlx_item_is_element(&item, "v:shape")) {
                const uint32_t n = NtTrailingNumber(item.GetXMLAttrValue("id"));
                highest = n > highest ? n : highest;
                if (item.type == XMLItemStartTag) {
                    // Flushing waits for the shape's end: a deleted note is cut back out.
                    shape = NtShapeWalk{};
                    // Taken before the start tag is copied below, so that cutting back to it
                    // removes the whole shape, start tag included.
                    shape.mark = b->length;
                    shape.nesting = 1;
                }
            }
            OSTX_TRY(NtCopy(b, &item));
            // Inside a shape the text must stay in the buffer, as the mark refers to it.
            if (shape.nesting == 0)
                OSTX_TRY(gdw_xlx_part_out_flush(out, false));
            continue;
        }
        if (item.type == XMLItemStartTag && gdw_xlx_item_is_element(&item, "v:shape")) {
            ++shape.nesting;
        } else if (NtIsEnd(&item, "v:shape")) {
            // The end tag itself is still copied below; once the outermost shape is closed, the
            // buffer may be flushed again.
            --shape.nesting;
        } else if (!shape.note_data && item.type == XMLItemStartTag &&
                   gdw_xlx_item_is_element(&item, "x:ClientData")) {
            // Only the client data of notes is looked into. Shapes of other kinds, such as form
            // controls, may hold rows and columns as well and are copied untouched.
            const char* kind = item.GetXMLAttrValue("ObjectType");
            shape.note_data = kind && std::strncmp(kind, "Note", 4) == 0;
        } else if (shape.note_data && gdw_xlx_item_is_element(&item, "x:Row")) {
            // The old row is read and not copied, since the comment may have moved; the present
            // one is written when the client data ends. NtElementNumber has already consumed the
            // end tag, so there is nothing left to copy for this element.
            OSTX_TRY(NtElementNumber(t, &item, &shape.row));
            continue;
        } else if (shape.note_data && gdw_xlx_item_is_element(&item, "x:Column")) {
            OSTX_TRY(NtElementNumber(t, &item, &shape.col));
            continue;
        } else if (shape.note_data && NtIsEnd(&item, "x:ClientData")) {
            shape.note_data = false;
            // The numbers were read as 64 bits. Without the upper limit a row of 4294967296 would
            // turn into 0 in the cast and take the comment of the first row.
            if (shape.row >= 0 && shape.col >= 0 && shape.row <= UINT32_MAX &&
                shape.col <= UINT32_MAX) {
                // Looked up by the saved cell, as in the comments part, so a moved comment keeps
                // its old shape and its formatting.
                gdw_cache_comment_t* c =
                    NtTakeSaved(left, uint32_t(shape.col), uint32_t(shape.row));
                if (!c) {
                    // The comment went: so does its note.
                    b->length = shape.mark;
                    // The buffer's text stays zero-terminated at its new, shorter length.
                    if (b->data)
                        b->data[b->length] = 0;
                    // The rest of the shape is still unread. It has to be consumed without
                    // copying, down to the end tag of the outermost shape, before the walk goes on
                    // outside it.
                    OSTX_TRY(NtSkipShape(t, &item, shape.nesting));
                    shape.nesting = 0;
                    OSTX_TRY(gdw_xlx_part_out_flush(out, false));
                    continue;
                }
                // Written before the end tag of x:ClientData is copied below, so the two elements
                // land inside it, now with the comment's present cell.
                OSTX_TRY(NtRowColumn(b, c->row, c->col));
            }
        }
        OSTX_TRY(NtCopy(b, &item));
        if (shape.nesting == 0)
            OSTX_TRY(gdw_xlx_part_out_flush(out, false));
    }
    return gdw_xlx_part_out_flush(out, true);
}

} // namespace

// Hands the buffered text to the archive. Without an archive the text simply stays in the buffer
// and the call succeeds, so a part can also be built in memory.
ResultCode gdw_xlx_part_out_flush(gdw_xlx_part_out_t* out, bool final) {
    if (!out || !out->buffer)
        return kErrMissingObject;
    return out->archive ? gdw_xlx_write_flush(out->buffer, out->archive, final) : kResultOk;
}

// Writes a comment from the model as a single run with fixed formatting, at its present cell. The
// authorId of 0 relies on the part having at least one author.
ResultCode gdw_xlx_write_comment(string_builder_t* b, const gdw_cache_comment_t* comment) {
    if (!b || !comment)
        return kErrMissingObject;
    char cell[kGdwXlxRefBufferSize];
    OSTX_TRY(sb_add(b, "<comment ref=\""));
    OSTX_TRY(sb_add(b, gdw_xlx_format_cell_ref(cell, comment->col, comment->row)));
    OSTX_TRY(sb_add(b,
                    "\" authorId=\"0\"><text><r><rPr><sz val=\"8\"/><color indexed=\"81\"/>"
                    "<rFont val=\"Tahoma\"/><charset val=\"1\"/></rPr><t xml:space=\"preserve\">"));
    // A comment without text still gives a well-formed element with an empty run. The UTF-8 copy
    // is owned by `text` and freed at the end of the block, also when writing fails.
    if (comment->text) {
        NtUtf8Text text(dup2utf8(comment->text));
        if (!text)
            return kErrNoMemory;
        OSTX_TRY(gdw_xlx_write_escaped_text(b, text.get()));
    }
    return sb_add(b, "</t></r></text></comment>");
}

// Writes the comment elements only, without a surrounding list and without flushing; both are up
// to the caller. Records without text are passed over, as in NtNotes, and a null array writes
// nothing.
ResultCode gdw_xlx_write_comment_list(string_builder_t* b, const xls_array* comments) {
    if (!b)
        return kErrMissingObject;
    for (uint32_t i = 0; comments && i < comments->count; ++i) {
        const auto* c = static_cast<const gdw_cache_comment_t*>(xls_array_access(comments, i));
        if (c && c->text)
            OSTX_TRY(gdw_xlx_write_comment(b, c));
    }
    return kResultOk;
}

ResultCode gdw_xlx_write_note_shapes(string_builder_t* b, uint32_t sheet_id,
                                     const gdw_cache_comment_t* const* comments, uint32_t count,
                                     bool header, uint32_t first_shape) {
    // A null array is accepted when the count is 0, as an empty list may have no storage.
    if (!b || (count && !comments))
        return kErrMissingObject;
    // The layout and the shape type belong once at the head of a part. A merge passes false, since
    // it adds shapes to a part that already has its beginning.
    if (header) {
        OSTX_TRY(sb_add(b, "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\""));
        OSTX_TRY(NtAddNumber(b, sheet_id));
        OSTX_TRY(sb_add(b, "\"/></o:shapelayout>"));
        OSTX_TRY(sb_add(b, kNtNoteShapeType));
    }
    // The id's block number is four digits wide at least, as "_x0000_s1024".
    const uint32_t block = sheet_id ? sheet_id - 1 : 0;
    char blockText[16];
    const auto bt = std::to_chars(blockText, blockText + sizeof blockText, block);
    const size_t blockDigits = size_t(bt.ptr - blockText);
    // Counts only the notes that are written, unlike `i`, so the stacking order has no gaps.
    uint32_t z = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const gdw_cache_comment_t* c = comments[i];
        if (!c || !c->text)
            continue;
        OSTX_TRY(sb_add(b, "<v:shape id=\"_x"));
        // Sheet id 1 gives block 0 and the id starts "_x0000"; sheet id 12 gives block 11 and
        // "_x0011". A block of four digits or more gets no padding.
        for (size_t d = blockDigits; d < 4; ++d)
            OSTX_TRY(sb_add(b, '0'));
        OSTX_TRY(sb_add(b, blockText, uint32_t(blockDigits)));
        OSTX_TRY(sb_add(b, "_s"));
        // Numbered by position in the array: with first_shape 1025 and no text in the second of
        // three comments, the ids are 1025 and 1027, while the z-index runs 1, 2. The sum is made
        // in 64 bits and cannot wrap.
        OSTX_TRY(NtAddNumber(b, uint64_t(first_shape) + i));
        OSTX_TRY(sb_add(b,
                        "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:107.25pt;"
                        "margin-top:22.5pt;width:96pt;height:55.5pt;z-index:"));
        OSTX_TRY(NtAddNumber(b, ++z));
        OSTX_TRY(sb_add(
            b, ";visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill "
               "color2=\"#ffffe1\"/>  <v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path "
               "o:connecttype=\"none\"/><v:textbox style='mso-direction-alt:auto'><div "
               "style='text-align:left'></div> </v:textbox><x:ClientData ObjectType=\"Note\">"
               "<x:MoveWithCells/><x:SizeWithCells/><x:Anchor>"));
        // Left column and offset, top row and offset, then right column and offset, bottom row and
        // offset. The box reaches four columns and rows on, but not past the sheet's last ones,
        // 16383 and 1048575 counted from zero: a note in column 16381 ends at 16383, not 16385.
        // The row is widened before the comparison so that the sum cannot wrap.
        const uint64_t anchor[8] = {c->col,
                                    10,
                                    c->row,
                                    10,
                                    c->col + 4u > 16383u ? 16383u : c->col + 4u,
                                    4,
                                    uint64_t(c->row) + 4 > 1048575 ? 1048575 : c->row + 4u,
                                    4};
        for (int k = 0; k < 8; ++k) {
            if (k)
                OSTX_TRY(sb_add(b, ", "));
            OSTX_TRY(NtAddNumber(b, anchor[k]));
        }
        OSTX_TRY(sb_add(b, "</x:Anchor><x:AutoFill>False</x:AutoFill>"));
        // These two elements tie the shape to its comment; the next save finds the note by them in
        // NtMergeVmlPart.
        OSTX_TRY(NtRowColumn(b, c->row, c->col));
        OSTX_TRY(sb_add(b, "</x:ClientData></v:shape>"));
    }
    return kResultOk;
}

// Merges with the old part when a tokenizer is given, else writes a new one. Unlike the VML part,
// it needs a comments array; an empty one is enough and, in a merge, removes the old comments.
ResultCode gdw_xlx_write_comments_part(gdw_xlx_part_out_t* out, DXMLTokenizer* old,
                                       xls_array* comments) {
    if (!out || !out->buffer || !comments)
        return kErrMissingObject;
    try {
        NtNoteList list;
        OSTX_TRY(NtNotes(comments, &list));
        return old ? NtMergeCommentsPart(out, old, &list) : NtNewCommentsPart(out, list);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode gdw_xlx_write_vml_part(gdw_xlx_part_out_t* out, DXMLTokenizer* old, uint32_t sheet_id,
                                  xls_array* comments) {
    if (!out || !out->buffer)
        return kErrMissingObject;
    // The lists and strings of the merge may throw; nothing is let out of this function but result
    // codes.
    try {
        NtNoteList list;
        OSTX_TRY(NtNotes(comments, &list));
        // With an old part a null comments array is no obstacle: the list is then empty, and each
        // old note with a readable cell is cut out.
        if (old)
            return NtMergeVmlPart(out, old, sheet_id, &list);
        // With neither an old part nor an array nothing is written, and that is a success. An
        // empty array still gives a part with its header.
        if (!comments)
            return kResultOk;
        string_builder_t* b = out->buffer;
        OSTX_TRY(sb_add(b, kNtDeclaration));
        OSTX_TRY(sb_add(b, kNtVmlRoot));
        OSTX_TRY(gdw_xlx_write_note_shapes(b, sheet_id, list.data(), uint32_t(list.size()), true,
                                           kGdwXlxFirstNoteShape));
        OSTX_TRY(sb_add(b, "</xml>"));
        return gdw_xlx_part_out_flush(out, true);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// Writes the fixed drawing of a chart sheet: one chart in an absolute anchor, as there are no
// cells to anchor to. The extent is in EMU, 914400 to the inch, so about 10.2 by 6.6 inches. The
// chart is referred to as rId1, which the drawing's relationships have to define.
ResultCode gdw_xlx_write_chartsheet_drawing(gdw_xlx_part_out_t* out) {
    if (!out || !out->buffer)
        return kErrMissingObject;
    string_builder_t* b = out->buffer;
    OSTX_TRY(sb_add(b, kNtDeclaration));
    OSTX_TRY(sb_add(
        b, "<xdr:wsDr "
           "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:absoluteAnchor>"
           "<xdr:pos x=\"0\" y=\"0\"/> <xdr:ext cx=\"9305925\" cy=\"6076950\"/><xdr:graphicFrame "
           "macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
           "<xdr:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></xdr:cNvGraphicFramePr> "
           "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
           "</xdr:xfrm><a:graphic> <a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"> <c:chart "
           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "r:id=\"rId1\"/> </a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
           "</xdr:absoluteAnchor></xdr:wsDr>"));
    return gdw_xlx_part_out_flush(out, true);
}

// Finds a sheet by its stored id, which is independent of its position in the workbook. A null
// workbook or an unknown id gives null.
xls_sheet_t* gdw_xlx_find_sheet_by_id(xls_file* wb, uint32_t sheet_id) {
    const uint32_t count = wb ? xls_sheet_count(wb) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
        const gdw_sheet_ident_t* ident = sheet ? gdw_sheet_get_ident(sheet) : nullptr;
        if (ident && ident->sheet_id == sheet_id)
            return sheet;
    }
    return nullptr;
}

// Searches the sheets in order for the chart's record, which stays in its sheet's own array.
// *owner is set only when a chart is found, and may be null if the caller does not need it.
gdw_cache_chart_t* gdw_xlx_find_chart_by_id(xls_file* wb, uint32_t chart_id, xls_sheet_t** owner) {
    const uint32_t count = wb ? xls_sheet_count(wb) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
        // Sheets the engine does not read hold no charts it wrote.
        if (!sheet || gdw_sheet_type(sheet) == GDW_SHEET_OTHER)
            continue;
        xls_array* charts = gdw_cache_charts(sheet);
        for (uint32_t k = 0; charts && k < charts->count; ++k) {
            auto* record = static_cast<gdw_cache_chart_t*>(xls_array_access(charts, k));
            if (record->id != chart_id)
                continue;
            if (owner)
                *owner = sheet;
            return record;
        }
    }
    return nullptr;
}

// Writes the drawing of one chart on a worksheet. placement[0] chooses the anchor: 1 absolute, 2
// one cell, 3 two cells, other values the default two-cell place; the meaning of the eight numbers
// after it depends on that choice.
ResultCode gdw_xlx_write_chart_drawing(gdw_xlx_part_out_t* out, const uint32_t placement[9]) {
    if (!out || !out->buffer || !placement)
        return kErrMissingObject;
    string_builder_t* b = out->buffer;
    OSTX_TRY(sb_add(b, kNtDeclaration));
    OSTX_TRY(sb_add(
        b,
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "spreadsheetDrawing\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"));
    // Absolute: x, y, width, height. One cell: column, its offset, row, its offset, width, height.
    // Two cells: column, offset, row, offset for each of the two corners.
    const uint32_t* v = placement + 1;
    auto corner = [&](const char* name, const uint32_t* at) -> ResultCode {
        // The schema fixes this order of children, and the placement values stand in the same
        // order, so one index serves both.
        static const char* const kParts[] = {"xdr:col", "xdr:colOff", "xdr:row", "xdr:rowOff"};
        OSTX_TRY(sb_add(b, "<"));
        OSTX_TRY(sb_add(b, name));
        OSTX_TRY(sb_add(b, ">"));
        for (int k = 0; k < 4; ++k) {
            OSTX_TRY(sb_add(b, "<"));
            OSTX_TRY(sb_add(b, kParts[k]));
            OSTX_TRY(sb_add(b, ">"));
            OSTX_TRY(NtAddNumber(b, at[k]));
            OSTX_TRY(sb_add(b, "</"));
            OSTX_TRY(sb_add(b, kParts[k]));
            OSTX_TRY(sb_add(b, ">"));
        }
        OSTX_TRY(sb_add(b, "</"));
        OSTX_TRY(sb_add(b, name));
        return sb_add(b, ">");
    };
    auto extent = [&](const char* name, const uint32_t* at) -> ResultCode {
        OSTX_TRY(sb_add(b, "<"));
        OSTX_TRY(sb_add(b, name));
        OSTX_TRY(sb_add(b, " cx=\""));
        OSTX_TRY(NtAddNumber(b, at[0]));
        OSTX_TRY(sb_add(b, "\" cy=\""));
        OSTX_TRY(NtAddNumber(b, at[1]));
        return sb_add(b, "\"/>");
    };
    // Remembers which anchor element was opened, so that the end tag written after the shared
    // graphic frame matches it.
    const char* anchor = "xdr:twoCellAnchor";
    if (placement[0] == 1) {
        anchor = "xdr:absoluteAnchor";
        OSTX_TRY(sb_add(b, "<xdr:absoluteAnchor><xdr:pos x=\""));
        OSTX_TRY(NtAddNumber(b, v[0]));
        OSTX_TRY(sb_add(b, "\" y=\""));
        OSTX_TRY(NtAddNumber(b, v[1]));
        OSTX_TRY(sb_add(b, "\"/>"));
        OSTX_TRY(extent("xdr:ext", v + 2));
    } else if (placement[0] == 2) {
        anchor = "xdr:oneCellAnchor";
        OSTX_TRY(sb_add(b, "<xdr:oneCellAnchor>"));
        OSTX_TRY(corner("xdr:from", v));
        OSTX_TRY(extent("xdr:ext", v + 4));
    } else {
        // A chart without a stored place goes from column 1, row 1 to column 8, row 16, counted
        // from zero, which is B2 to I17.
        static const uint32_t kDefault[8] = {1, 0, 1, 0, 8, 0, 16, 0};
        const uint32_t* at = placement[0] == 3 ? v : kDefault;
        OSTX_TRY(sb_add(b, "<xdr:twoCellAnchor>"));
        OSTX_TRY(corner("xdr:from", at));
        OSTX_TRY(corner("xdr:to", at + 4));
    }
    // The text stops after "</"; the anchor's name and the rest of the closing tags are added by
    // the next two calls.
    OSTX_TRY(sb_add(
        b, "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart "
           "1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" "
           "y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></"));
    OSTX_TRY(sb_add(b, anchor));
    OSTX_TRY(sb_add(b, "></xdr:wsDr>"));
    return gdw_xlx_part_out_flush(out, true);
}

ResultCode gdw_xlx_copy_old_part(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                 const char* part_name, ZipArchive* out) {
    if (!ctx || !old || !part_name)
        return kErrMissingObject;
    // The copy goes straight to the archive and does not pass through the buffer, so text still
    // waiting there has to go out first or it would end up behind the copied part.
    OSTX_TRY(gdw_xlx_write_flush(&ctx->buffer, out, true));
    return gdw_xlx_copy_part(old, part_name, out, kGdwXlxFlushSize);
}

namespace {

/// The owner sheet of the part being written and its comments; kErrFailed when the plan names
/// a sheet the workbook does not have.
ResultCode NtOwner(gdw_xlx_write_ctx* ctx, xls_file* wb, xls_sheet_t** sheet,
                   xls_array** comments) {
    *sheet = gdw_xlx_find_sheet_by_id(wb, ctx->current_owner_sheet_id);
    *comments = *sheet ? gdw_cache_comments(*sheet) : nullptr;
    // A sheet without a comments array is no failure here; each caller decides whether it can do
    // without one.
    return *sheet ? kResultOk : kErrFailed;
}

/// Puts the package's tokenizer on the old part; false (nothing to merge with) without one.
ResultCode NtOpenOld(gdw_zfile_ident_t* old, const char* part_name, gdw_xlx_part_source_t* source,
                     DXMLTokenizer** tokenizer) {
    *tokenizer = nullptr;
    if (!old || !part_name || !gdw_xlx_has_part(old, part_name))
        return kResultOk;
    // The tokenizer is the package's own and only borrowed, so the old part has to be read through
    // before another one is opened with it.
    OSTX_TRY(gdw_xlx_open_part(old, part_name, source));
    *tokenizer = old->tokenizer;
    return kResultOk;
}

} // namespace

ResultCode gdw_xlx_write_comments(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                  const char* part_name, xls_file* wb, ZipArchive* out) {
    if (!ctx)
        return kErrMissingObject;
    xls_sheet_t* sheet = nullptr;
    xls_array* comments = nullptr;
    OSTX_TRY(NtOwner(ctx, wb, &sheet, &comments));
    // A comments part cannot be written without the array, while gdw_xlx_write_vml_drawing passes
    // a null one on.
    if (!comments)
        return kErrFailed;
    gdw_xlx_part_source_t source{};
    DXMLTokenizer* tokenizer = nullptr;
    OSTX_TRY(NtOpenOld(old, part_name, &source, &tokenizer));
    // The strict flag chooses the main namespace of a new part only; a merged part keeps the root
    // element it was read with.
    gdw_xlx_part_out_t sink{&ctx->buffer, out, gdw_xlx_strict(ctx)};
    return gdw_xlx_write_comments_part(&sink, tokenizer, comments);
}

ResultCode gdw_xlx_write_vml_drawing(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                     const char* part_name, xls_file* wb, ZipArchive* out) {
    if (!ctx)
        return kErrMissingObject;
    xls_sheet_t* sheet = nullptr;
    xls_array* comments = nullptr;
    OSTX_TRY(NtOwner(ctx, wb, &sheet, &comments));
    gdw_xlx_part_source_t source{};
    DXMLTokenizer* tokenizer = nullptr;
    OSTX_TRY(NtOpenOld(old, part_name, &source, &tokenizer));
    // The strict flag is left at its default, as the VML writer does not look at it.
    gdw_xlx_part_out_t sink{&ctx->buffer, out};
    return gdw_xlx_write_vml_part(&sink, tokenizer, ctx->current_owner_sheet_id, comments);
}

ResultCode gdw_xlx_write_drawing(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                                 const char* part_name, xls_file* wb, ZipArchive* out) {
    if (!ctx)
        return kErrMissingObject;
    // A drawing of the old package holds pictures and shapes the model does not: it stays.
    if (old && part_name && gdw_xlx_has_part(old, part_name))
        return gdw_xlx_copy_old_part(ctx, old, part_name, out);
    // The drawing of a new chart: found by the chart, whose sheet owns it.
    xls_sheet_t* sheet = nullptr;
    const gdw_cache_chart_t* record = gdw_xlx_find_chart_by_id(wb, ctx->current_chart_id, &sheet);
    if (!record)
        return kErrFailed;
    gdw_xlx_part_out_t sink{&ctx->buffer, out};
    // `sheet` was set together with the record, so it is valid here. A chart sheet takes the fixed
    // full-size drawing and ignores the chart's placement.
    if (gdw_sheet_type(sheet) == GDW_SHEET_CHART)
        return gdw_xlx_write_chartsheet_drawing(&sink);
    return gdw_xlx_write_chart_drawing(&sink, record->placement);
}

// Makes the present state the saved one. It belongs after both the comments and the VML part are
// written, since both match old elements by col2 and row2: run earlier, a comment moved from B2 to
// D5 would no longer be found under B2, and its old element and shape would be dropped and made
// anew. With state at 0 the next save keeps the old elements.
void gdw_xlx_mark_drawings_saved(xls_sheet_t* sheet) {
    xls_array* comments = sheet ? gdw_cache_comments(sheet) : nullptr;
    for (uint32_t i = 0; comments && i < comments->count; ++i) {
        auto* c = static_cast<gdw_cache_comment_t*>(xls_array_access(comments, i));
        c->col2 = c->col;
        c->row2 = c->row;
        c->state = 0;
    }
    xls_array* charts = sheet ? gdw_cache_charts(sheet) : nullptr;
    for (uint32_t i = 0; charts && i < charts->count; ++i)
        static_cast<gdw_cache_chart_t*>(xls_array_access(charts, i))->state = 0;
}
