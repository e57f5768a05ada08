// The small XML services every SpreadsheetML part reader and writer shares, over the pull
// tokenizer (core/xml-tokenizer.h) and the narrow string builder: a path selector that moves the
// tokenizer to an element, skipping to the end of elements, writing a tokenizer item back as
// text with some attributes replaced, decoding and escaping XML text, A1 references, packed and
// indexed colours, the matchers of the fixed child orders of styles.xml and worksheets, and the
// reader of a styles.xml XF list.
//
// Text is decoded as XML 1.0 and ECMA-376 Part 1 define it: the five predefined entities matched
// by their whole name, numeric character references (decimal and hexadecimal) to their
// characters, a character above the Basic Multilingual Plane to a surrogate pair in UTF-16, and,
// where asked, the `_xHHHH_` escapes of SpreadsheetML strings (ECMA-376 Part 1, 22.9.2.19).
// Booleans are xsd:boolean. Numbers are read without regard to the process locale.
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-array.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct gdw_wb_cache_data_t;
struct gdw_chart_area_format_t;
struct gdw_chart_line_format_t;
struct gdw_chart_series_t;
struct gdw_chart_text_t;
struct xls_packed_expr_t;
struct xls_sheet_t;

// ---- Tokenizer codes ----

/// The result code of a tokenizer answer: kXMLOk 0, the end of the input kErrCannotHandle
/// (0x07370007, "not found"), kXMLOutOfMemory kErrNoMemory, kXMLBadAttribute kErrFailed, any
/// other value (a read callback's own failure) as it is.
ResultCode gdw_xlx_tokenizer_code(unsigned code);

// ---- Selection and navigation ----

/// Moves the tokenizer to the element that `path` names, leaving its start or empty-element
/// tag in *item (the text item for a last step "text()").
///
/// A path is steps joined by "/". A leading "/" searches from the tokenizer's position to the
/// end of the document; otherwise the search stays inside the element that is open at the
/// tokenizer's position (its end tag ends the search). A step is an element name (prefix
/// included, compared byte for byte) with at most one predicate: "[" one comparison, or two
/// joined by " and ", "]". A comparison is "position()" or "@name", an operator ("=", "<",
/// "<=", ">", ">="), and "%d" (the next vararg, an unsigned int, compared with the attribute
/// read as a decimal integer, both as unsigned 32-bit numbers) or "%s" (the next vararg, a
/// const char*, compared byte by byte). position() counts the earlier elements of the step's
/// name met in this search, from 0. A candidate without the named attribute, or whose value is
/// no decimal number for "%d", fails. Other start tags are skipped with their content.
///
/// *equal (when not null) is cleared for each candidate and set by "=", "<=" and ">=" to
/// whether the two sides were equal. 0 when found; kErrCannotHandle (0x07370007) when not
/// (the scope ended, or the input); kErrFailed (0x073700FF) for a malformed path or predicate,
/// found before any input is read; tokenizer failures as gdw_xlx_tokenizer_code gives them.
/// `context` is not used (the part readers pass their package).
OSTX_NODISCARD ResultCode gdw_xlx_xml_select(void* context, DXMLTokenizer* tokenizer,
                                             DXMLTokenizerItem* item, bool* equal, const char* path,
                                             ...);
OSTX_NODISCARD ResultCode gdw_xlx_xml_vselect(void* context, DXMLTokenizer* tokenizer,
                                              DXMLTokenizerItem* item, bool* equal,
                                              const char* path, va_list values);

/// For each name of the "/"-separated list in turn (a leading "/" is ignored), reads on to the
/// end tag of that name, skipping every other element whole. The end of the input gives
/// kErrCannotHandle; tokenizer failures as they come. *item holds the last item read.
OSTX_NODISCARD ResultCode gdw_xlx_xml_skip_to_end(void* context, DXMLTokenizer* tokenizer,
                                                  DXMLTokenizerItem* item, const char* names);

/// True for a start or empty-element tag of that name (prefix included).
bool gdw_xlx_item_is_element(const DXMLTokenizerItem* item, const char* name);
/// True for a text item made only of blanks, tabs, line feeds and carriage returns.
bool gdw_xlx_item_is_blank_text(const DXMLTokenizerItem* item);
/// True when name equals an entry of the null-ended list.
bool gdw_xlx_name_in_list(const char* name, const char* const* list);
/// The item's name against the list; false for a null item.
bool gdw_xlx_item_name_in_list(const DXMLTokenizerItem* item, const char* const* list);

/// The children of styleSheet that the styles reader and writer walk, in schema order:
/// "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs".
constexpr uint32_t kGdwXlxStylesSections = 6;
/// The 38 children of worksheet in schema order (ECMA-376 Part 1, 18.3.1.99).
constexpr uint32_t kGdwXlxWorksheetSections = 38;
extern const char* const kGdwXlxStylesOrder[kGdwXlxStylesSections];
extern const char* const kGdwXlxWorksheetOrder[kGdwXlxWorksheetSections];

/// True with *found set when the item is a start or empty-element tag of `name`; true with
/// *found clear when `name` is entry `index` of the styles order; otherwise false.
bool gdw_xlx_styles_section_at(const DXMLTokenizerItem* item, uint32_t index, const char* name,
                               bool* found);
/// False (found clear) unless `name` is entry `index` of the worksheet order; then true, with
/// *found telling whether the item is a start or empty-element tag of that name.
bool gdw_xlx_worksheet_section_at(const DXMLTokenizerItem* item, uint32_t index, const char* name,
                                  bool* found);

// ---- Text ----

/// Options of the decoders.
enum : uint32_t {
    /// A line feed becomes one blank.
    GDW_XLX_LF_TO_SPACE = 0x01,
    /// `_xHHHH_` (four hexadecimal digits) becomes that UTF-16 unit (a pair of escapes a
    /// character above the BMP); `_x005F_` is the way to write "_x" literally.
    GDW_XLX_X_ESCAPES = 0x02,
};

/// Decodes `length` bytes of raw XML text (UTF-8) into dst, which holds at least length + 1
/// bytes (decoding never lengthens), and terminates it; answers the bytes written. Entities:
/// "&quot;", "&amp;", "&lt;", "&gt;", "&apos;", "&#N;" and "&#xH;"; a reference to a code point
/// XML does not allow, an unknown entity or an "&" without ";" stays as written. A carriage
/// return before a line feed is dropped, any other one becomes a line feed (XML 1.0 2.11);
/// characters from references and escapes are kept as they are. dst may equal src.
size_t gdw_xlx_decode_entities(const char* src, size_t length, char* dst, uint32_t options);
/// The decoded text as a new stack string: UTF-8 (utf8 true) or UTF-16 (a character above the
/// BMP as a surrogate pair; a byte that starts no valid sequence as '_'). The string is sized
/// to the text. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_decode_text(const char* text, size_t length, zuv_stack_str_t* out,
                                              uint32_t options, bool utf8);
/// Reads the next item: an end tag gives the empty string, a text item its decoded text (the
/// end tag is then still to come), a CDATA section its content as it stands, anything else
/// kErrCannotHandle. Tokenizer failures as they come.
OSTX_NODISCARD ResultCode gdw_xlx_read_element_text(DXMLTokenizer* tokenizer,
                                                    DXMLTokenizerItem* item, zuv_stack_str_t* out,
                                                    uint32_t options, bool utf8);
/// The decoded value of the item's first attribute of that name; the empty string when there
/// is none (*present, when given, tells which).
OSTX_NODISCARD ResultCode gdw_xlx_read_attr(const DXMLTokenizerItem* item, const char* name,
                                            zuv_stack_str_t* out, bool utf8,
                                            bool* present = nullptr);

/// Appends UTF-8 text as element content: "&", "<" and ">" as entities; the control
/// characters XML cannot carry (below 0x20 but tab, line feed and carriage return) as
/// `_xHHHH_`, and the "_" of a literal `_xHHHH_` as `_x005F_`, so that the text reads back as
/// it was. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_write_escaped_text(string_builder_t* builder, const char* text);
/// The text escaped for an attribute value in double quotes (also `"` and `'`) as a new
/// narrow stack string. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_escape_attr(const char* text, zuv_stack_str_t* out);

/// An attribute replacement for gdw_xlx_xml_write_item. A list ends with an entry whose name
/// is null.
struct gdw_xlx_attr_replacement_t {
    const char* name;
    /// Plain text, escaped when written; null removes the attribute.
    const char* value;
};

/// Writes an item back as XML: a processing instruction as "<?" text "?>", text as it stands
/// (still escaped as read), an end tag as "</" name ">", a start or empty-element tag with its
/// attributes in order, each replaced by the list entry of the same name when there is one
/// (a null value leaves it out), then every list entry that matched no attribute and has a
/// value; values read from the source are written as they stand but for a double quote, which
/// becomes "&quot;". A comment, declaration or CDATA section is refused with
/// kErrNotImplemented; other types write nothing. kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_xml_write_item(const DXMLTokenizerItem* item,
                                                 string_builder_t* builder,
                                                 const gdw_xlx_attr_replacement_t* replacements);

// ---- References ----

/// The widest sheet a package may describe.
constexpr uint32_t kGdwXlxMaxColumns = 16384;
constexpr uint32_t kGdwXlxMaxRows = 1048576;
/// Room for any text the formatters below write ("XFD1048576:XFD1048576" and a terminator).
constexpr size_t kGdwXlxRefBufferSize = 32;

/// A cell range, 0-based, first not after last.
struct gdw_xlx_range_t {
    int32_t first_row;
    int32_t first_col;
    int32_t last_row;
    int32_t last_col;
};

/// Column letters (either case) at the start of text: the 0-based column in *column and the
/// characters used; 0 (nothing written) when there is no letter or the column passes XFD.
uint32_t gdw_xlx_parse_column_letters(const char* text, size_t length, uint32_t* column);
/// Row digits: the 0-based row and the characters used; 0 for no digit, row 0 or a row past
/// 1,048,576.
uint32_t gdw_xlx_parse_row_number(const char* text, size_t length, uint32_t* row);
/// An A1 reference ("C5", "$A$1") or range ("A1:C5", whole columns "B:D", whole rows "2:7")
/// that runs to the end of `text` or to a blank; ranges written backwards are put in order.
/// *used (when given) receives the characters read. kErrFailed for anything else.
OSTX_NODISCARD ResultCode gdw_xlx_parse_ref(const char* text, gdw_xlx_range_t* range,
                                            uint32_t* used = nullptr);
/// The item's "r" attribute: kErrCannotHandle when missing, kErrFailed when malformed,
/// kErrNotImplemented when it is a range rather than one cell.
OSTX_NODISCARD ResultCode gdw_xlx_read_cell_ref_attr(const DXMLTokenizerItem* item,
                                                     gdw_xlx_range_t* range);

/// Each writes into buffer (kGdwXlxRefBufferSize bytes) and answers it. Rows are 0-based and
/// written from 1; columns as letters (A to XFD); values past the sheet's edge are held at it.
char* gdw_xlx_format_row_number(char* buffer, uint32_t row);
char* gdw_xlx_format_column_letters(char* buffer, uint32_t column);
char* gdw_xlx_format_cell_ref(char* buffer, uint32_t column, uint32_t row);
/// Whole rows ("3:5") when the columns span 0 to 16,383, whole columns ("B:D") when the rows
/// span 0 to 1,048,575, else the first cell, and ":" and the last when they differ.
char* gdw_xlx_format_range_ref(char* buffer, uint32_t first_col, uint32_t first_row,
                               uint32_t last_col, uint32_t last_row);
/// The decimal text of value, or null when value equals the default (an attribute left out).
char* gdw_xlx_format_int(char* buffer, int64_t value, int64_t default_value);
/// Index of the last "/" at or before text[last]; 0 when there is none.
uint32_t gdw_xlx_last_slash(const char* text, uint32_t last);

// ---- Numbers and booleans ----

/// A decimal integer (optional sign, surrounding white space allowed) that fits int64_t; false
/// for anything else. Never looks at the locale.
bool gdw_xlx_parse_int(const char* text, size_t length, int64_t* value);
/// A decimal number as xsd:double writes it ("10.5", "1E3", "-0.25", "INF" excluded); false for
/// anything else. Never looks at the locale.
bool gdw_xlx_parse_double(const char* text, size_t length, double* value);
/// The attribute read as xsd:boolean; `absent` when the item has no such attribute and
/// `malformed` when its value is no boolean. Flag elements such as <b/> read as true without
/// `val`: pass true as absent for them.
bool gdw_xlx_attr_bool(const DXMLTokenizerItem* item, const char* name, bool absent,
                       bool malformed = false);

// ---- Colours (alpha, red, green, blue) ----

/// 0xAARRGGBB into the four bytes.
void gdw_xlx_argb_to_color(uint32_t argb, DRGBValue* colour);
/// 0xFF000000 with the colour's red, green and blue; its leading byte is not used.
uint32_t gdw_xlx_color_to_argb(const DRGBValue& colour);
/// A colour from its index: 64 (system text) opaque black, 65 (system background) opaque white;
/// with the workbook's own palette (data->palette with entries), an index below its count gives
/// that entry; without one, 0 to 7 the fixed colours and 8 to 63 the default palette. Anything
/// else all four bytes 0. data may be null (no palette of its own).
void gdw_xlx_indexed_color(const gdw_wb_cache_data_t* data, uint32_t index, DRGBValue* colour);
/// "FF336699" or "336699" (an alpha of FF then): the colour; false, colour untouched, for
/// anything else.
bool gdw_xlx_parse_argb(const char* text, DRGBValue* colour);

// ---- Styles ----

/// Reads "xf" elements into `xfs` (an array of gdw_cache_xf_t, wb-cache.h) up to the end tag of
/// `end_name` (which the caller's item has just opened). Each entry starts cleared but for its
/// locked flag; the ids, the apply flags (xsd:boolean), quotePrefix, pivotButton and the
/// alignment and protection children are read. With record_given, the presence of numFmtId,
/// fontId, fillId or borderId and of an alignment or protection child sets the matching apply
/// flag unless the element gives that apply attribute itself. kErrNoMemory, tokenizer codes.
OSTX_NODISCARD ResultCode gdw_xlx_read_xf_list(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                               bool record_given, const char* end_name,
                                               xls_array* xfs);

// ---- Charts ----

/// The shape properties (c:spPr) of a chart element as the chart reader collects them.
struct gdw_xlx_shape_props_t {
    uint32_t fill_present;
    DRGBValue fill;
    /// As gdw_chart_line_format_t::pattern.
    int32_t line_pattern;
    DRGBValue line_colour;
};

/// The expression and present flag a series keeps for value role 0 to 7 (0 values, 1
/// categories, 2 series name, the rest as readers use them); null, *present null, otherwise.
xls_packed_expr_t* gdw_xlx_series_expr_slot(gdw_chart_series_t* series, uint32_t role,
                                            uint8_t** present);
/// The area (either may be null) is filled with the fore colour when a fill is given, else not
/// filled; the line is single, of the given pattern and colour. Both stop being automatic.
void gdw_xlx_apply_shape_props(gdw_chart_line_format_t* line, gdw_chart_area_format_t* area,
                               const gdw_xlx_shape_props_t* props);

/// "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang="en-US"/><a:t>" text "</a:t></a:r></a:p>",
/// the text escaped for XML (DrawingML has no `_xHHHH_`: control characters are left out).
OSTX_NODISCARD ResultCode gdw_xlx_write_drawingml_paragraph(string_builder_t* builder,
                                                            const char* utf8);
/// A chart's rich-text element: "<c:tx><c:rich><a:bodyPr/><a:lstStyle/>", one paragraph per
/// line of the text, "</c:rich></c:tx><c:layout/>".
OSTX_NODISCARD ResultCode gdw_xlx_write_chart_rich_text(string_builder_t* builder,
                                                        const uint16_t* text);
/// A text linked to cells writes its formula without the leading "="; a literal one its text;
/// one with neither nothing. All escaped.
OSTX_NODISCARD ResultCode gdw_xlx_write_chart_text_value(const gdw_chart_text_t* text,
                                                         xls_sheet_t* sheet,
                                                         string_builder_t* builder);
/// A title: linked to cells as "<c:tx><c:strRef><c:f>" formula "</c:f>" with its cached text
/// as a one-point string cache, "</c:strRef></c:tx>"; a literal one as "<c:tx><c:v>" text
/// "</c:v></c:tx>", or with wrap as rich text. wrap surrounds it with <c:title>. A title with
/// neither a link nor text writes nothing.
OSTX_NODISCARD ResultCode gdw_xlx_write_chart_title(string_builder_t* builder, xls_sheet_t* sheet,
                                                    const gdw_chart_text_t* title, bool wrap);
/// Writes the old c:title that *item opens with the new title: without one it is left out; a
/// linked title, or an old one without rich text, is written anew; otherwise the old
/// formatting stays and each old paragraph takes the next line of the new text in its first run
/// (further runs, breaks and fields are dropped, paragraphs beyond the lines too), and lines
/// left over become new paragraphs. Tokenizer codes, kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_xlx_rewrite_chart_title_text(string_builder_t* builder,
                                                           xls_sheet_t* sheet,
                                                           DXMLTokenizer* tokenizer,
                                                           DXMLTokenizerItem* item,
                                                           const gdw_chart_text_t* title);
/// Copies the element `name` that *item opens (an axis, the chart) through its end tag, its
/// c:title child rewritten with the title, or, when it has none, the title written before the
/// first child named in after_title (null-ended; the elements a title precedes).
OSTX_NODISCARD ResultCode gdw_xlx_rewrite_chart_element(
    string_builder_t* builder, xls_sheet_t* sheet, DXMLTokenizer* tokenizer,
    DXMLTokenizerItem* item, const gdw_chart_text_t* title, const char* name,
    const char* const* after_title);

// ---- Small containers ----

/// Makes dst an empty array with src's element size, step and callbacks, then copies every
/// element of src in order. dst must not hold storage. kErrNoMemory, kErrFailed.
OSTX_NODISCARD ResultCode xls_array_copy(xls_array* dst, const xls_array* src);
/// The first element whose first word (a const char* name) equals name without regard to ASCII
/// case; null when none.
void* gdw_xlx_find_by_name(const xls_array* array, const char* name);
/// Orders a key against an element whose first word is a uint32_t: 0 equal, 1 when the key is
/// smaller, -1 when larger.
int gdw_xlx_compare_key(const void* element, const void* key);
