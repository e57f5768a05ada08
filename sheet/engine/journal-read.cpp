// Reading a journal line back into a command record: a lexer over the journal's units and a
// predictive reader of the line grammar. A line is one flat record, so the reader needs no
// parse stack beyond the record being filled: lists of any length are read element by element
// into growable arrays.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/journal.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace journal_parse {

// A raw line feed ends a line. One inside a text is written as a backslash and the letter n, and
// Text turns that pair back into this unit.
constexpr uint16_t kLineFeed = 0x000A;
// The journal window's size in units. Fill reads this many units, 1024 bytes, into a stack buffer
// in one go.
constexpr uint32_t kWindowUnits = 512;
// Longest word the lexer collects. The longest entry of kWords is well below it, so a word that
// reaches the limit cannot be a known one and need not be read further.
constexpr uint32_t kWordMax = 63;
// Units looked at for one number. The longest int32, -2147483648, takes 11, so a number in range
// always fits together with the unit that ends it.
constexpr uint32_t kNumberMax = 20;

// The words of the line grammar. format_cell, change and series_titles_array are words of the
// lexer that no record uses.
enum Kw : int {
    // Each enumerator's value is its word's index in kWords, so both lists must keep the same
    // order. A new word goes at the same place in both, ahead of kw_count_of_words, which sizes
    // the table.
    kw_open_file,
    kw_name,
    kw_checksum,
    kw_undo,
    kw_redo_undo,
    kw_clear_cells,
    kw_sheet,
    kw_range,
    kw_edit_cell,
    kw_col,
    kw_start,
    kw_end,
    kw_row,
    kw_from,
    kw_from_old,
    kw_format,
    kw_format_cell,
    kw_to,
    kw_to_old,
    kw_rename_sheet,
    kw_insert_sheet,
    kw_before,
    kw_delete_sheet,
    kw_insert_cells,
    kw_into,
    kw_count,
    kw_delete_cells,
    kw_fit_col,
    kw_in,
    kw_change_cell_size,
    kw_cut2,
    kw_copy2,
    kw_paste2,
    kw_cut,
    kw_copy,
    kw_format_cells,
    kw_format_cols_rows,
    kw_xf_index,
    kw_number_format,
    kw_font,
    kw_font_size,
    kw_bold,
    kw_no_bold,
    kw_italic,
    kw_no_italic,
    kw_underline,
    kw_no_underline,
    kw_cell_color,
    kw_text_color,
    kw_locked,
    kw_unlocked,
    kw_wordwrap_on,
    kw_wordwrap_off,
    kw_halign_general,
    kw_halign_left,
    kw_halign_center,
    kw_halign_right,
    kw_idx,
    kw_fbar,
    kw_xf_idx,
    kw_none,
    kw_change,
    kw_size_array,
    kw_values,
    kw_count_len,
    kw_hide_unhide,
    kw_type,
    kw_freeze_unfreeze,
    kw_freeze_unfreeze_range,
    kw_protection,
    kw_protect,
    kw_sort,
    kw_new_order,
    kw_paste_cut,
    kw_paste_copy,
    kw_saved,
    kw_series_titles_array,
    kw_insert_chart,
    kw_edit_chart,
    kw_chart_title,
    kw_x_axis_title,
    kw_y_axis_title,
    kw_series_direction_is_row,
    kw_series_titles,
    kw_sheet_holder,
    kw_chart_idx,
    kw_is_hard_size,
    kw_insert_comment,
    kw_delete_comment,
    kw_had_comment,
    kw_text,
    kw_from_text,
    kw_len,
    kw_dim,
    kw_count_of_words
};

// Indexed by Kw. Entries are compared whole, length included, so "cut" does not match "cut2" and
// no entry has to stand before another for the search to work.
constexpr std::string_view kWords[kw_count_of_words] = {"open_file",
                                                        "name",
                                                        "checksum",
                                                        "undo",
                                                        "redo_undo",
                                                        "clear_cells",
                                                        "sheet",
                                                        "range",
                                                        "edit_cell",
                                                        "col",
                                                        "start",
                                                        "end",
                                                        "row",
                                                        "from",
                                                        "from_old",
                                                        "format",
                                                        "format_cell",
                                                        "to",
                                                        "to_old",
                                                        "rename_sheet",
                                                        "insert_sheet",
                                                        "before",
                                                        "delete_sheet",
                                                        "insert_cells",
                                                        "into",
                                                        "count",
                                                        "delete_cells",
                                                        "fit_col",
                                                        "in",
                                                        "change_cell_size",
                                                        "cut2",
                                                        "copy2",
                                                        "paste2",
                                                        "cut",
                                                        "copy",
                                                        "format_cells",
                                                        "format_cols_rows",
                                                        "xf_index",
                                                        "number_format",
                                                        "font",
                                                        "font_size",
                                                        "bold",
                                                        "no_bold",
                                                        "italic",
                                                        "no_italic",
                                                        "underline",
                                                        "no_underline",
                                                        "cell_color",
                                                        "text_color",
                                                        "locked",
                                                        "unlocked",
                                                        "wordwrap_on",
                                                        "wordwrap_off",
                                                        "halign_general",
                                                        "halign_left",
                                                        "halign_center",
                                                        "halign_right",
                                                        "idx",
                                                        "fbar",
                                                        "xf_idx",
                                                        "none",
                                                        "change",
                                                        "size_array",
                                                        "values",
                                                        "count_len",
                                                        "hide_unhide",
                                                        "type",
                                                        "freeze_unfreeze",
                                                        "freeze_unfreeze_range",
                                                        "protection",
                                                        "protect",
                                                        "sort",
                                                        "new_order",
                                                        "paste_cut",
                                                        "paste_copy",
                                                        "saved",
                                                        "series_titles_array",
                                                        "insert_chart",
                                                        "edit_chart",
                                                        "chart_title",
                                                        "x_axis_title",
                                                        "y_axis_title",
                                                        "series_direction_is_row",
                                                        "series_titles",
                                                        "sheet_holder",
                                                        "chart_idx",
                                                        "is_hard_size",
                                                        "insert_comment",
                                                        "delete_comment",
                                                        "had_comment",
                                                        "text",
                                                        "from_text",
                                                        "len",
                                                        "dim"};

// Linear search over the table. The index found is the Kw value, which the reader compares with
// the word it wants.
int FindWord(std::string_view word) {
    for (int i = 0; i < kw_count_of_words; ++i)
        if (kWords[i] == word)
            return i;
    // Word turns this answer into an end-of-line token, so an unknown word stops whatever grammar
    // step was waiting for more.
    return -1;
}

// The units of one line, from the journal through a small window or from memory.
class Source {
public:
    // Journal form: position is in bytes and unit_ counts units from the journal's start, so
    // UnitIndex() * 2 is again a journal position. No unit is read until the first Peek.
    Source(xls_log* log, uint32_t position) : log_(log), unit_(position / 2) {}
    // Memory form: log_ stays null, which is how Peek tells the two apart, and unit_ counts from
    // the array's start. The array is not copied and must outlive the source.
    Source(const uint16_t* units, uint32_t count) : units_(units), count_(count) {}

    // The unit at offset ahead of the current one, or -1 at the end of the data.
    int32_t Peek(uint32_t ahead = 0) {
        // Summed in 64 bits, so that a large offset cannot wrap round to a unit at the start.
        const uint64_t at = uint64_t(unit_) + ahead;
        if (!log_)
            return at < count_ ? units_[at] : -1;
        // The window follows the unit asked for, forwards or backwards. After looking far ahead
        // and then asking for the current unit again, the window no longer holds it and is read
        // anew from there.
        if (at < window_base_ || at >= window_base_ + window_count_)
            Fill(at);
        // Still outside after Fill means that nothing could be read there: the end of the data or
        // a failed read. Both give -1, and only Failed() tells them apart.
        return at < window_base_ + window_count_ ? window_[at - window_base_] : -1;
    }
    // Moves the index without reading or checking the end; the next Peek finds out whether a unit
    // is there.
    void Advance(uint32_t n = 1) { unit_ += n; }
    uint32_t UnitIndex() const { return unit_; }
    // Stays set once a read has failed. A failed read looks like the end of the data to the lexer,
    // so callers must ask this before they accept a line, or a cut-off record could pass as a
    // whole one.
    bool Failed() const { return io_error_; }

private:
    void Fill(uint64_t at) {
        // Set the window empty at the wanted unit first, so that an early return below leaves Peek
        // with -1 instead of units from the old place.
        window_base_ = uint32_t(at);
        window_count_ = 0;
        // Journal positions are 32-bit byte offsets. A unit whose byte offset does not fit cannot
        // be read and counts as past the end.
        if (at * 2 > UINT32_MAX)
            return;
        uint8_t bytes[kWindowUnits * 2];
        ResultCode error = 0;
        const uint32_t got = ioc_read(log_->cache, bytes, sizeof bytes, uint32_t(at * 2), &error);
        // A short read at the journal's end is normal, since the window is usually larger than
        // what is left. Other errors are kept in io_error_, and the units that did arrive are
        // still used.
        if (error != 0 && error != kErrFileEnd)
            io_error_ = true;
        // Whole units only: an odd last byte is dropped, so 7 bytes give 3 units.
        window_count_ = got / 2;
        // Units are stored low byte first whatever the machine's own order: bytes 0x41 0x00 give
        // 0x0041.
        for (uint32_t i = 0; i < window_count_; ++i)
            window_[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }

    // Null in the memory form. Not owned: the source neither opens nor closes the journal.
    xls_log* log_ = nullptr;
    const uint16_t* units_ = nullptr;
    uint32_t count_ = 0;
    // Index of the current unit, from the journal's start or from the array's start depending on
    // the form.
    uint32_t unit_ = 0;
    uint16_t window_[kWindowUnits];
    // Unit index of window_[0]. The window is valid for window_count_ units from here; a count of
    // 0, as at the start, makes the first Peek fill it.
    uint32_t window_base_ = 0;
    uint32_t window_count_ = 0;
    bool io_error_ = false;
};

// t_eol stands for the line's end and for any place where the lexer gives up on the line, such as
// an unknown word or an unclosed text. t_error stands for a number that does not convert or for
// failed storage. No grammar step asks for either of them, so a step that needs more input fails
// on both.
enum TokType { t_eol, t_number, t_string, t_lparen, t_rparen, t_comma, t_word, t_error };

// A default token is an end-of-line token, which is what the lexer returns when it stops. Tokens
// are copied freely and have no destructor, so whoever holds one with text must free the text or
// hand it on.
struct Token {
    TokType type = t_eol;
    // Index into kWords, set for t_word; -1 otherwise.
    int word = -1;
    int32_t number = 0;
    uint16_t* text = nullptr; // owned until taken
    // Units of the decoded text without the terminating zero: escapes are already resolved, so
    // a\nb counts 3.
    uint32_t length = 0;
};

// Splits one line into tokens. Once the line has ended, by its line feed, the end of the data or a
// unit it cannot read as a token, ended_ holds and further calls return t_eol without touching the
// source, so the reader cannot run into the next line.
class Lexer {
public:
    // Both are kept by reference and must outlive the lexer. The mem used here must also be the
    // one that later frees the texts.
    Lexer(Source& src, const zuv_mem& mem) : src_(src), mem_(mem) {}

    Token Next() {
        Token tok;
        // Makes the end sticky: a caller may ask again after the end and gets the same answer.
        if (ended_)
            return tok;
        // Kept as int32_t so that -1, the end of the data, stays distinct from the unit 0xFFFF.
        int32_t u = src_.Peek();
        while (u == ' ' || u == '\t') {
            src_.Advance();
            u = src_.Peek();
        }
        // A last line without a line feed is as good as one with it. When the line feed is there
        // it is consumed, so that the source's index is then the start of the next line.
        if (u < 0 || u == kLineFeed) {
            if (u == kLineFeed)
                src_.Advance();
            ended_ = true;
            return tok;
        }
        if (u == '(' || u == ')' || u == ',') {
            src_.Advance();
            tok.type = u == '(' ? t_lparen : u == ')' ? t_rparen : t_comma;
            return tok;
        }
        // A sign starts a number here even with no digit after it; ucs2_tol decides in Number
        // whether it converts.
        if (u == '+' || u == '-' || (u >= '0' && u <= '9'))
            return Number();
        if (u == '"')
            return Text();
        // Anything else is tried as a word. The current unit is no blank, bracket, comma or line
        // feed here, so Word collects at least one unit or gives up.
        return Word();
    }
    bool Ended() const { return ended_; }

private:
    // Copies the units ahead into a terminated buffer without consuming them, lets ucs2_tol find
    // where the number stops, and then advances by that much. For 12,7 the buffer holds all of it,
    // the conversion stops at the comma, and the source moves on by 2.
    Token Number() {
        uint16_t buffer[kNumberMax + 1];
        uint32_t n = 0;
        // The bound is tested before the Peek, and the buffer has one unit more than the bound,
        // which leaves room for the zero below.
        for (int32_t u; n < kNumberMax && (u = src_.Peek(n)) >= 0; ++n)
            buffer[n] = uint16_t(u);
        buffer[n] = 0;
        Token tok;
        const uint16_t* end = buffer;
        // A failed conversion consumes nothing. The t_error token fits no grammar step, so the
        // record fails at this place.
        if (ucs2_tol(buffer, &end, &tok.number) != 0) {
            tok.type = t_error;
            return tok;
        }
        // Moves by at least one unit, so that a number token always makes progress.
        src_.Advance(std::max<uint32_t>(1, uint32_t(end - buffer)));
        tok.type = t_number;
        return tok;
    }

    // Reads a quoted text in two passes: the first finds the closing quote and counts the decoded
    // units, the second decodes into storage of that size. Backslash n becomes a line feed; a
    // backslash before any other unit yields that unit, which is how a quote or a backslash stands
    // inside a text.
    Token Text() {
        // Measure first, so that the storage is had before decoding.
        uint32_t length = 0;
        // Offset 0 is the opening quote. For "a\nb" the scan sees a at 1, the pair at 2 and 3, b
        // at 4 and the closing quote at 5, and leaves length at 3.
        uint32_t at = 1;
        for (;;) {
            int32_t u = src_.Peek(at);
            if (u < 0 || u == kLineFeed)
                return EndHere(at);
            if (u == '"')
                break;
            // An escape takes two units of the line but counts as one decoded unit. The second is
            // stepped over here unexamined, so an escaped quote does not close the text.
            if (u == '\\') {
                u = src_.Peek(at + 1);
                // The line feed cannot be escaped: a backslash right before the line's end leaves
                // the text unclosed.
                if (u < 0 || u == kLineFeed)
                    return EndHere(at + 1);
                ++at;
            }
            ++at;
            ++length;
        }
        Token tok;
        // One unit more than the length, for the terminating zero. An empty text therefore still
        // gets its own block and differs from a null pointer.
        auto* text = static_cast<uint16_t*>(
            mem_.alloc(mem_.mem_ident, (size_t(length) + 1) * sizeof(uint16_t)));
        if (!text) {
            tok.type = t_error;
            return tok;
        }
        // Past the opening quote. Up to here the source has not moved.
        src_.Advance();
        // No end test is needed, as the first pass found a closing quote after these units. Should
        // the journal fail on this second read, Peek gives -1, which is stored as 0xFFFF; the
        // source's failure flag then rejects the line.
        for (uint32_t i = 0; i < length; ++i) {
            uint16_t u = uint16_t(src_.Peek());
            src_.Advance();
            if (u == '\\') {
                u = uint16_t(src_.Peek());
                src_.Advance();
                if (u == 'n')
                    u = kLineFeed;
            }
            text[i] = u;
        }
        // Terminated so that the text can go to functions that take no length, such as ucs2_cmp in
        // the hide_unhide record.
        text[length] = 0;
        src_.Advance(); // the closing quote
        tok.type = t_string;
        tok.text = text;
        tok.length = length;
        return tok;
    }

    // A text not closed on its line ends the line's tokens where the scan stopped.
    Token EndHere(uint32_t at) {
        // The offset is relative to the opening quote, so this stops at the line feed or at the
        // end of the data, with the line feed itself not consumed.
        src_.Advance(at);
        ended_ = true;
        return Token{};
    }

    // Collects units up to a blank, bracket, comma or line feed and looks the result up. The
    // separator stays in the source for the next token, so xf_index(3) gives the word, a bracket,
    // a number and a bracket. A quote is no separator: a text needs a blank between it and the
    // word before it.
    Token Word() {
        char word[kWordMax + 1];
        uint32_t n = 0;
        for (;;) {
            const int32_t u = src_.Peek();
            if (u < 0 || u == ' ' || u == '\t' || u == kLineFeed || u == '(' || u == ')' ||
                u == ',')
                break;
            // The known words are plain ASCII, and the buffer must not overflow. Either case ends
            // the line's tokens, as an unknown word does.
            if (u > 0xFF || n == kWordMax) {
                ended_ = true;
                return Token{};
            }
            word[n++] = char(u);
            src_.Advance();
        }
        // The view carries its length, so word needs no terminating zero.
        const int found = FindWord(std::string_view(word, n));
        if (found < 0) {
            ended_ = true;
            return Token{};
        }
        Token tok;
        tok.type = t_word;
        tok.word = found;
        return tok;
    }

    Source& src_;
    const zuv_mem& mem_;
    bool ended_ = false;
};

// Appends to a growable array whose capacity lives with the caller, as the record's lists keep
// only items and count. The caller starts capacity at the list's current count, which is 0 in a
// zeroed record. On failure the array and its count stay as they were, and value still belongs to
// the caller.
template <typename T>
bool Push(const zuv_mem& mem, T** items, uint32_t* count, uint32_t* capacity, const T& value) {
    if (*count == *capacity) {
        // Capacities go 0, 8, 16, 32 and so on. Doubling is done in 64 bits so that it cannot wrap
        // before the test below.
        const uint64_t grown = *capacity == 0 ? 8 : uint64_t(*capacity) * 2;
        // Keeps the byte size within 32 bits. With 4-byte items, growing from 536870912 to
        // 1073741824 is refused, since the limit is 1073741823.
        if (grown > UINT32_MAX / sizeof(T))
            return false;
        const size_t bytes = size_t(grown) * sizeof(T);
        // realloc is called only when there is a block already. The result goes to a separate
        // pointer, so a failure does not lose the address of the old block, which the record still
        // has to free.
        auto* bigger = static_cast<T*>(*items ? mem.realloc(mem.mem_ident, *items, bytes)
                                              : mem.alloc(mem.mem_ident, bytes));
        if (!bigger)
            return false;
        *items = bigger;
        *capacity = uint32_t(grown);
    }
    (*items)[(*count)++] = value;
    return true;
}

// Reads one record with a single token of lookahead. The small steps below consume the current
// token when it fits and leave it in place when it does not, so alternatives can be tried one
// after another. Texts move from the token into the record, and what a failed line leaves there is
// freed by ParseLine.
class Reader {
public:
    // Loads the first token, so the source is already being read here. lexer_ is a member and is
    // therefore built before this body runs.
    Reader(Source& src, const zuv_mem& mem) : lexer_(src, mem), mem_(mem) { tok_ = lexer_.Next(); }
    // Frees the text of a token that was never taken, as when a line fails in front of a text.
    ~Reader() { Free(tok_.text); }

    // Needs a zeroed cmd. Each branch sets the kind before it reads a field that owns memory,
    // because xls_log_free_cmd_mem goes by the kind when a line fails halfway.
    bool Record(log_cmd* cmd);
    // A line is accepted only when this holds after Record, so further tokens behind a complete
    // record reject it.
    bool AtEnd() const { return tok_.type == t_eol; }

private:
    void Free(void* block) {
        if (block)
            mem_.free(mem_.mem_ident, block);
    }
    // Drops the current token and loads the next one. A text still in the token was not taken by
    // Str and is freed here.
    void Advance() {
        Free(tok_.text);
        tok_ = lexer_.Next();
    }
    bool Is(TokType type) const { return tok_.type == type; }
    bool IsWord(int word) const { return tok_.type == t_word && tok_.word == word; }
    // Consumes the token only on a match. After a false answer the same token can still be tested
    // for something else.
    bool Expect(TokType type) {
        if (!Is(type))
            return false;
        Advance();
        return true;
    }
    // As Expect, for one given word. The from field of edit_cell relies on the untouched token: it
    // tries the word none first and then a text.
    bool Word(int word) {
        if (!IsWord(word))
            return false;
        Advance();
        return true;
    }
    bool Num(int32_t* out) {
        if (!Is(t_number))
            return false;
        *out = tok_.number;
        Advance();
        return true;
    }
    // Converts the parsed int32 to the field's own type. In an unsigned 32-bit field a written -1
    // becomes 0xFFFFFFFF. The field is left alone when there is no number.
    template <typename T> bool NumAs(T* out) {
        int32_t v;
        if (!Num(&v))
            return false;
        *out = T(v);
        return true;
    }
    // Takes the text token: the caller's slot owns it from here.
    bool Str(uint16_t** out, uint32_t* length = nullptr) {
        if (!Is(t_string))
            return false;
        // The slot may already hold a text, for example when a format change names font twice; the
        // later one replaces it. The slot must therefore be null or hold a block from the same
        // allocator, never an uninitialized pointer.
        Free(*out);
        *out = tok_.text;
        if (length)
            *length = tok_.length;
        // Must come before Advance, which would otherwise free the text that the slot now owns.
        tok_.text = nullptr;
        Advance();
        return true;
    }
    bool Range(xls_orange* out);
    bool SheetRange(uint16_t** sheet, xls_orange* out);
    bool Ints(log_int_list* list);
    bool FbarCells(log_fbar_cells* list);
    bool XfCells(log_fbar_xf_cells* list);
    bool SavedCells(log_fbar_apos_sheet_cells_t* list);
    bool Titles(log_text_list* list);
    bool Changes(xls_cmd_format_changes* out);
    bool Rgb(xls_cmd_color* out);
    bool Paste(log_cmd* cmd, bool cut, bool old_form);
    bool ChartTail(log_cmd_chart_t* c);

    // Reads items separated by commas up to ")" (the "(" already taken).
    template <typename Item> bool List(Item item) {
        // An empty pair of brackets is an empty list.
        if (Expect(t_rparen))
            return true;
        for (;;) {
            // The item reads its own tokens and has to free what it holds when it fails, since a
            // half-read item is not in the list yet.
            if (!item())
                return false;
            // After a comma another item is required, so (1,2) is a list and (1,) fails.
            if (Expect(t_comma))
                continue;
            return Expect(t_rparen);
        }
    }

    Lexer lexer_;
    const zuv_mem& mem_;
    // The current token, not yet consumed. It owns its text until Str takes it or Advance drops
    // it.
    Token tok_;
};

// Reads a text token such as "C5:A2" as a cell reference and stores it with its corners in order.
// out is written only on success, and the text and the parsed reference are freed on both
// outcomes.
bool Reader::Range(xls_orange* out) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    if (!Str(&text, &length))
        return false;
    xls_reference ref{};
    int32_t consumed = 0;
    bool is_ref = false;
    const ResultCode rc =
        xls_parse_reference(nullptr, text, int32_t(length), &consumed, &is_ref, &ref);
    // The whole text has to be the reference, so trailing units reject it. A reference to a
    // deleted sheet or cell has no usable position. The last cell is tested only when the range
    // bit is set, since Range takes it from ref only then.
    const bool ok = rc == 0 && is_ref && uint32_t(consumed) == length &&
                    ref.kind != XLS_REF_DELETED_SHEET && !(ref.first.flags & XLS_REFCELL_DELETED) &&
                    !((ref.range & 1) && (ref.last.flags & XLS_REFCELL_DELETED));
    if (ok) {
        // A single cell is a range whose two corners are the same: "B3" gives equal first and last
        // rows and columns.
        const xls_reference_cell last = (ref.range & 1) ? ref.last : ref.first;
        // The corners may be written in any order: "C5:A2" and "A2:C5" give the same range, from
        // row 2 to row 5 and from column A to column C.
        out->first_row = std::min(ref.first.row, last.row);
        out->last_row = std::max(ref.first.row, last.row);
        out->first_col = std::min(ref.first.col, last.col);
        out->last_col = std::max(ref.first.col, last.col);
    }
    xls_free_reference(&ref);
    Free(text);
    return ok;
}

// As Range, but the sheet is part of the reference text, as in "Sheet1!A1:B2", and has to be
// exactly one named sheet. The name goes to *sheet as a block of its own.
bool Reader::SheetRange(uint16_t** sheet, xls_orange* out) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    if (!Str(&text, &length))
        return false;
    xls_reference ref{};
    int32_t consumed = 0;
    bool is_ref = false;
    const ResultCode rc =
        xls_parse_reference(nullptr, text, int32_t(length), &consumed, &is_ref, &ref);
    bool ok = rc == 0 && is_ref && uint32_t(consumed) == length && ref.kind == XLS_REF_ONE_SHEET &&
              ref.first_sheet.name_length > 0 && ref.first_sheet.name &&
              !(ref.first.flags & XLS_REFCELL_DELETED) &&
              !((ref.range & 1) && (ref.last.flags & XLS_REFCELL_DELETED));
    if (ok) {
        const size_t n = size_t(ref.first_sheet.name_length);
        // The record frees its sheet name through mem_, so the name needs a block from there. It
        // has to be copied before xls_free_reference below gives up ref.
        auto* name = static_cast<uint16_t*>(mem_.alloc(mem_.mem_ident, (n + 1) * sizeof(uint16_t)));
        if (!name) {
            ok = false;
        } else {
            std::memcpy(name, ref.first_sheet.name, n * sizeof(uint16_t));
            // The name in ref is taken by its length, while the record's name has no length beside
            // it and so needs the zero.
            name[n] = 0;
            // Same rule as in Str: the slot is null or owns a block, which is released before it
            // is replaced.
            Free(*sheet);
            *sheet = name;
            const xls_reference_cell last = (ref.range & 1) ? ref.last : ref.first;
            out->first_row = std::min(ref.first.row, last.row);
            out->last_row = std::max(ref.first.row, last.row);
            out->first_col = std::min(ref.first.col, last.col);
            out->last_col = std::max(ref.first.col, last.col);
        }
    }
    xls_free_reference(&ref);
    Free(text);
    return ok;
}

// Takes its own opening bracket, unlike FbarCells, XfCells, SavedCells, Titles and Changes, whose
// callers consume it first. Two of these calls in a row therefore read (1,2)(3).
bool Reader::Ints(log_int_list* list) {
    if (!Expect(t_lparen))
        return false;
    // Starting at the count makes the first Push allocate or grow, since the room really available
    // is not recorded in the list.
    uint32_t capacity = list->count;
    return List([&] {
        int32_t v;
        return Num(&v) && Push(mem_, &list->items, &list->count, &capacity, v);
    });
}

// Items have the form idx 4 fbar "text".
bool Reader::FbarCells(log_fbar_cells* list) {
    uint32_t capacity = list->count;
    return List([&] {
        log_fbar_cell cell{};
        // Push stands last, so ok is true exactly when the list has taken the cell. From then on
        // the list owns the text; before that it is freed below. A Push moved forward would let a
        // later failure free the text twice.
        const bool ok = Word(kw_idx) && Num(&cell.idx) && Word(kw_fbar) && Str(&cell.fbar) &&
                        Push(mem_, &list->items, &list->count, &capacity, cell);
        if (!ok)
            Free(cell.fbar);
        return ok;
    });
}

// As FbarCells, with xf_idx and a number after each text.
bool Reader::XfCells(log_fbar_xf_cells* list) {
    uint32_t capacity = list->count;
    return List([&] {
        log_fbar_xf_cell cell{};
        const bool ok = Word(kw_idx) && Num(&cell.idx) && Word(kw_fbar) && Str(&cell.fbar) &&
                        Word(kw_xf_idx) && NumAs(&cell.xf_idx) &&
                        Push(mem_, &list->items, &list->count, &capacity, cell);
        if (!ok)
            Free(cell.fbar);
        return ok;
    });
}

// Cells here carry their own sheet, column and row, so each item owns two texts.
bool Reader::SavedCells(log_fbar_apos_sheet_cells_t* list) {
    uint32_t capacity = list->count;
    return List([&] {
        log_fbar_apos_sheet_cell cell{};
        const bool ok = Word(kw_col) && NumAs(&cell.col) && Word(kw_row) && NumAs(&cell.row) &&
                        Word(kw_sheet) && Str(&cell.sheet) && Word(kw_fbar) && Str(&cell.fbar) &&
                        Push(mem_, &list->items, &list->count, &capacity, cell);
        // Either text may still be null, depending on where the item failed; Free ignores null.
        if (!ok) {
            Free(cell.sheet);
            Free(cell.fbar);
        }
        return ok;
    });
}

bool Reader::Titles(log_text_list* list) {
    // The list's own count is 16 bits wide while Push counts in 32 bits, so a local count is used
    // and copied back after each title.
    uint32_t count = list->count;
    uint32_t capacity = count;
    const bool ok = List([&] {
        uint16_t* text = nullptr;
        // The limit is tested before the text is taken: title 65536 fails instead of wrapping the
        // stored count to 0.
        if (count == UINT16_MAX || !Str(&text) ||
            !Push(mem_, &list->items, &count, &capacity, text)) {
            Free(text);
            return false;
        }
        // Updated with every title and not once at the end, because the freeing code goes by this
        // count when a later title fails.
        list->count = uint16_t(count);
        return true;
    });
    return ok;
}

// Three numbers in brackets, red, green, blue, as in (255,0,0).
bool Reader::Rgb(xls_cmd_color* out) {
    return Expect(t_lparen) && NumAs(&out->red) && Expect(t_comma) && NumAs(&out->green) &&
           Expect(t_comma) && NumAs(&out->blue) && Expect(t_rparen);
}

// Reads the list of changes, as in bold,font_size 12,text_color(255,0,0)), in any order. Words
// with an argument return from the first switch; plain words select a flag in the second, and the
// shared end sets it and consumes the word. Properties that are not named keep the zeros of the
// cleared record.
bool Reader::Changes(xls_cmd_format_changes* c) {
    return List([&] {
        if (!Is(t_word))
            return false;
        // Kept because Advance replaces the token before the argument is read.
        const int word = tok_.word;
        switch (word) {
        case kw_number_format:
            Advance();
            return Str(&c->number_format);
        case kw_font:
            Advance();
            return Str(&c->font);
        case kw_font_size: {
            Advance();
            int32_t size;
            if (!Num(&size))
                return false;
            // A size of 0 is accepted but leaves the field as it was, so it reads as no change of
            // size.
            if (size != 0)
                c->font_size = size;
            return true;
        }
        case kw_cell_color:
            Advance();
            // A separate flag is needed because black, (0,0,0), looks the same as a color that was
            // never given.
            c->cell_color_changed = 1;
            return Rgb(&c->cell_color);
        case kw_text_color:
            Advance();
            c->text_color_changed = 1;
            return Rgb(&c->text_color);
        default:
            break;
        }
        // On and off are two separate flags for each property, so that a property left alone, with
        // both at 0, differs from one switched off.
        uint8_t* flag = nullptr;
        switch (word) {
        case kw_bold:
            flag = &c->set_bold;
            break;
        case kw_no_bold:
            flag = &c->clear_bold;
            break;
        case kw_italic:
            flag = &c->set_italic;
            break;
        case kw_no_italic:
            flag = &c->clear_italic;
            break;
        case kw_underline:
            flag = &c->set_underline;
            break;
        case kw_no_underline:
            flag = &c->clear_underline;
            break;
        case kw_locked:
            flag = &c->set_locked;
            break;
        case kw_unlocked:
            flag = &c->clear_locked;
            break;
        case kw_wordwrap_on:
            flag = &c->set_wrap;
            break;
        case kw_wordwrap_off:
            flag = &c->clear_wrap;
            break;
        case kw_halign_general:
            flag = &c->halign_general;
            break;
        case kw_halign_left:
            flag = &c->halign_left;
            break;
        case kw_halign_center:
            flag = &c->halign_center;
            break;
        case kw_halign_right:
            flag = &c->halign_right;
            break;
        default:
            // A known word that is no format property, such as sheet, fails the line.
            return false;
        }
        *flag = 1;
        Advance();
        return true;
    });
}

// Shared by three spellings. The base is: from, source sheet, range and cells, then into with the
// same for the destination. The old form, written paste2, stops there. The newer forms go on with
// two lists of line formats, and a cut has its saved cells before those.
bool Reader::Paste(log_cmd* cmd, bool cut, bool old_form) {
    // Set before the first text is taken, so that a failure further on frees the paste fields.
    cmd->kind = cut ? log_cmd_paste_cut : log_cmd_paste_copy;
    log_cmd_paste& p = cmd->paste;
    if (!(Word(kw_from) && Str(&p.src_sheet) && Range(&p.src_range) && Expect(t_lparen) &&
          XfCells(&p.src_cells) && Word(kw_into) && Str(&p.dst_sheet) && Range(&p.dst_range) &&
          Expect(t_lparen) && XfCells(&p.dst_cells)))
        return false;
    // The saved cells and both line format lists stay empty from the cleared record.
    if (old_form)
        return true;
    if (cut && !(Word(kw_saved) && Expect(t_lparen) && SavedCells(&p.saved)))
        return false;
    return Ints(&p.src_line_formats) && Ints(&p.dst_line_formats);
}

// The part that insert_chart and edit_chart share: three titles, the series direction and the
// series titles, in this fixed order.
bool Reader::ChartTail(log_cmd_chart_t* c) {
    int32_t flag = 0;
    const bool ok = Word(kw_chart_title) && Str(&c->chart_title) && Word(kw_x_axis_title) &&
                    Str(&c->x_axis_title) && Word(kw_y_axis_title) && Str(&c->y_axis_title) &&
                    Word(kw_series_direction_is_row) && Num(&flag) && Word(kw_series_titles) &&
                    Expect(t_lparen) && Titles(&c->series_titles);
    // Any number other than 0 counts as true. Runs on failure too, where flag may still be 0 and
    // the record is about to be freed.
    c->series_direction_is_row = flag != 0;
    return ok;
}

// Dispatches on the line's first word. In each branch the order of the && operands is the order of
// the grammar: the first one that does not fit stops the reading, and what was already stored
// stays in cmd for the caller to free. Adding a record means extending this switch, KindOfWord and
// xls_log_free_cmd_mem together.
bool Reader::Record(log_cmd* cmd) {
    if (!Is(t_word))
        return false;
    // Kept before Advance, as several branches serve two words and look at it again.
    const int word = tok_.word;
    Advance();
    switch (word) {
    case kw_open_file: {
        cmd->kind = log_cmd_open_file;
        return Word(kw_name) && Str(&cmd->open_file.name) && Word(kw_checksum) &&
               NumAs(&cmd->open_file.checksum);
    }
    case kw_undo:
    case kw_redo_undo:
        cmd->kind = word == kw_undo ? log_cmd_undo : log_cmd_redo_undo;
        // A bare keyword means one step: undo gives 1 and undo 3 gives 3.
        cmd->undo.count = 1;
        if (Is(t_number))
            Num(&cmd->undo.count);
        return true;
    case kw_clear_cells: {
        cmd->kind = log_cmd_clear_cells;
        auto& c = cmd->clear_cells;
        return Word(kw_sheet) && Str(&c.sheet) && Word(kw_range) && Range(&c.range) &&
               Expect(t_lparen) && FbarCells(&c.cells);
    }
    case kw_edit_cell: {
        cmd->kind = log_cmd_edit_cell;
        auto& c = cmd->edit_cell;
        if (!(Word(kw_sheet) && Str(&c.sheet) && Word(kw_col) && Num(&c.col) && Word(kw_row) &&
              Num(&c.row) && Word(kw_from)))
            return false;
        // The word none leaves from null, meaning no earlier content, while an empty pair of
        // quotes gives an empty text that is not null.
        if (!Word(kw_none) && !Str(&c.from))
            return false;
        uint32_t length = 0;
        const bool ok = Word(kw_format) && Num(&c.format) && Word(kw_to) && Str(&c.to, &length);
        // Taken from the decoded text, so it excludes the terminating zero and counts an escape as
        // one unit.
        c.to_len = int32_t(length);
        return ok;
    }
    case kw_rename_sheet:
        cmd->kind = log_cmd_rename_sheet;
        return Word(kw_from) && Str(&cmd->rename_sheet.from) && Word(kw_to) &&
               Str(&cmd->rename_sheet.to);
    case kw_insert_sheet:
        cmd->kind = log_cmd_insert_sheet;
        if (!(Word(kw_before) && Str(&cmd->insert_sheet.before)))
            return false;
        // Lines written before the new sheet's name was kept end here.
        return !IsWord(kw_name) || (Word(kw_name) && Str(&cmd->insert_sheet.name));
    case kw_delete_sheet:
        cmd->kind = log_cmd_delete_sheet;
        return Str(&cmd->delete_sheet.sheet);
    case kw_insert_cells: {
        cmd->kind = log_cmd_insert_cells;
        auto& c = cmd->insert_cells;
        return Word(kw_into) && Str(&c.sheet) && Word(kw_col) && NumAs(&c.col) && Word(kw_row) &&
               Num(&c.row) && Word(kw_count) && Num(&c.count);
    }
    case kw_delete_cells: {
        cmd->kind = log_cmd_delete_cells;
        auto& c = cmd->delete_cells;
        if (!(Word(kw_from) && Str(&c.sheet) && Word(kw_col) && NumAs(&c.col) && Word(kw_row) &&
              Num(&c.row) && Word(kw_count) && Num(&c.count) && Word(kw_count_len) &&
              Num(&c.count_len) && Word(kw_size_array)))
            return false;
        // Read into a local list because the record has two places for the sizes: a lone size goes
        // into size_one and its block is freed, while any other list is handed over whole. With
        // count 1, size_array(15) ends as size_one 15 and a null size_array; with count 3,
        // size_array(15,15,20) keeps its block.
        log_int_list sizes{};
        const bool ok = Ints(&sizes);
        // This runs before ok is examined, so that even a list that failed halfway is either freed
        // or owned by the record.
        if (sizes.count == 1) {
            c.size_one = sizes.items[0];
            Free(sizes.items);
        } else {
            c.size_array = sizes.items;
        }
        // The executor reads count sizes: a list of another length would send it past the
        // array's end.
        if (!ok || int64_t(sizes.count) != std::max<int64_t>(0, c.count))
            return false;
        return Word(kw_values) && Expect(t_lparen) && XfCells(&c.values);
    }
    case kw_fit_col: {
        cmd->kind = log_cmd_fit_col;
        auto& c = cmd->fit_col;
        return Word(kw_in) && Str(&c.sheet) && Word(kw_col) && Num(&c.col) && Word(kw_from) &&
               Num(&c.old_width) && Word(kw_to) && Num(&c.new_width);
    }
    case kw_change_cell_size: {
        cmd->kind = log_cmd_change_cell_size;
        auto& c = cmd->cell_size;
        if (!(Word(kw_in) && Str(&c.sheet)))
            return false;
        // The axis is given by which word is present. is_col keeps its 0 for row, and any other
        // word fails.
        if (Word(kw_col))
            c.is_col = 1;
        else if (!Word(kw_row))
            return false;
        return Num(&c.index) && Word(kw_from) && Num(&c.old_size) && Word(kw_to) &&
               Num(&c.new_size) && Word(kw_is_hard_size) && NumAs(&c.is_hard_size);
    }
    case kw_cut2:
    // Both words fill the same clip fields; only the kind tells them apart.
    case kw_copy2:
        cmd->kind = word == kw_cut2 ? log_cmd_cut2 : log_cmd_copy2;
        return Word(kw_from) && Str(&cmd->clip.sheet) && Range(&cmd->clip.range);
    case kw_paste2:
        // The old spelling names its kind in a second word, which is consumed here before the
        // shared part.
        if (Word(kw_cut))
            return Paste(cmd, true, true);
        return Word(kw_copy) && Paste(cmd, false, true);
    case kw_paste_cut:
    case kw_paste_copy:
        return Paste(cmd, word == kw_paste_cut, false);
    case kw_format_cells: {
        cmd->kind = log_cmd_format_cells;
        auto& c = cmd->format_cells;
        // An example that fits: format_cells in "Sheet1!A1:B2" from xf_index(3,3) to(bold). Ints
        // takes its own bracket, whereas Changes needs it consumed first.
        return Word(kw_in) && SheetRange(&c.sheet, &c.range) && Word(kw_from) &&
               Word(kw_xf_index) && Ints(&c.old_xf) && Word(kw_to) && Expect(t_lparen) &&
               Changes(&c.changes);
    }
    case kw_format_cols_rows: {
        cmd->kind = log_cmd_format_cols_rows;
        auto& c = cmd->format_lines;
        int32_t flag = 0;
        // After the sheet comes a bare number, nonzero for columns. Further on, one xf_index word
        // is followed by two lists side by side, the lines' and the cells'.
        const bool ok = Word(kw_in) && Str(&c.sheet) && Num(&flag) && Word(kw_dim) &&
                        Num(&c.used_first) && Num(&c.used_second) && Word(kw_start) &&
                        Num(&c.start) && Word(kw_end) && Num(&c.end) && Word(kw_from) &&
                        Word(kw_xf_index) && Ints(&c.line_xf) && Ints(&c.cell_xf) && Word(kw_to) &&
                        Expect(t_lparen) && Changes(&c.changes);
        c.is_col = flag != 0;
        return ok;
    }
    case kw_hide_unhide: {
        cmd->kind = log_cmd_hide_unhide;
        auto& c = cmd->hide_unhide;
        // These two texts only select flags and do not go into the record, so they are locals that
        // have to be freed whether or not the words after them fit.
        uint16_t* what = nullptr;
        uint16_t* type = nullptr;
        bool ok = Str(&what) && Word(kw_in) && Str(&c.sheet) && Word(kw_type) && Str(&type);
        if (ok) {
            static constexpr uint16_t kHide[] = {'h', 'i', 'd', 'e', 0};
            static constexpr uint16_t kRow[] = {'r', 'o', 'w', 0};
            // Only the exact texts hide and row set their bits; any other text leaves the bit
            // clear, which means unhide or columns.
            c.flags = uint8_t((ucs2_cmp(what, kHide) == 0 ? log_hide_flag_hide : 0) |
                              (ucs2_cmp(type, kRow) == 0 ? log_hide_flag_rows : 0));
        }
        Free(what);
        Free(type);
        return ok && Word(kw_from) && Num(&c.first) && Word(kw_to) && Num(&c.last) &&
               Word(kw_saved) && Ints(&c.saved);
    }
    case kw_freeze_unfreeze:
    case kw_freeze_unfreeze_range: {
        cmd->kind = log_cmd_freeze_unfreeze;
        auto& c = cmd->freeze;
        const bool range = word == kw_freeze_unfreeze_range;
        // The type texts are not examined.
        auto pair = [&](int32_t* old_from, int32_t* old_to, int32_t* from, int32_t* to) {
            uint16_t* type = nullptr;
            bool ok = Word(kw_type) && Str(&type);
            Free(type);
            if (range)
                ok = ok && Word(kw_from_old) && Num(old_from) && Word(kw_to_old) && Num(old_to) &&
                     Word(kw_from) && Num(from) && Word(kw_to) && Num(to);
            else
                ok = ok && Word(kw_from) && Num(old_to) && Word(kw_to) && Num(to);
            return ok;
        };
        // Has to come before the two calls, which overwrite these only in the range form. With the
        // short form, type "row" from 0 to 3 leaves both row starts at -1, old_row_to at 0 and
        // new_row_to at 3.
        c.new_row_from = c.new_col_from = c.old_row_from = c.old_col_from = -1;
        return Word(kw_in) && Str(&c.sheet) &&
               pair(&c.old_row_from, &c.old_row_to, &c.new_row_from, &c.new_row_to) &&
               pair(&c.old_col_from, &c.old_col_to, &c.new_col_from, &c.new_col_to);
    }
    case kw_protection:
        cmd->kind = log_cmd_protection;
        return Word(kw_in) && Str(&cmd->protection.sheet) && Word(kw_protect) &&
               Num(&cmd->protection.protect);
    case kw_sort: {
        cmd->kind = log_cmd_sort;
        auto& c = cmd->sort;
        if (!(Str(&c.sheet) && Range(&c.range) && Expect(t_lparen) && XfCells(&c.cells) &&
              Word(kw_count) && Num(&c.count) && Word(kw_into) && Word(kw_new_order) &&
              Expect(t_lparen)))
            return false;
        // The record was cleared, so the new_order list is empty and its capacity starts at 0.
        uint32_t capacity = 0;
        return List([&] {
            uint16_t v;
            return NumAs(&v) && Push(mem_, &c.new_order.items, &c.new_order.count, &capacity, v);
        });
    }
    case kw_insert_chart: {
        cmd->kind = log_cmd_insert_chart;
        auto& c = cmd->chart;
        // sheet_holder and chart_idx belong to edit_chart; here they keep their zeros, and the
        // shared freeing code skips the null text.
        return Word(kw_type) && Num(&c.type) && Word(kw_sheet) && Str(&c.sheet) && Word(kw_range) &&
               Range(&c.range) && ChartTail(&c);
    }
    case kw_edit_chart: {
        cmd->kind = log_cmd_edit_chart;
        auto& c = cmd->chart;
        return Word(kw_sheet_holder) && Str(&c.sheet_holder) && Word(kw_chart_idx) &&
               Num(&c.chart_idx) && Word(kw_type) && Num(&c.type) && Word(kw_sheet) &&
               Str(&c.sheet) && Word(kw_range) && Range(&c.range) && ChartTail(&c);
    }
    case kw_insert_comment: {
        cmd->kind = log_cmd_insert_comment;
        auto& c = cmd->insert_comment;
        int32_t had = 0;
        const bool ok = Word(kw_into) && Str(&c.sheet) && Word(kw_col) && Num(&c.col) &&
                        Word(kw_row) && Num(&c.row) && Word(kw_text) && Str(&c.text) &&
                        Word(kw_len) && Num(&c.len) && Word(kw_from_text) && Str(&c.old_text) &&
                        Word(kw_had_comment) && Num(&had);
        c.had_comment = had != 0;
        return ok;
    }
    case kw_delete_comment: {
        cmd->kind = log_cmd_delete_comment;
        auto& c = cmd->delete_comment;
        // The text behind from_text is the removed comment's own, so it goes to text;
        // insert_comment stores the text behind the same word in old_text.
        return Word(kw_from) && Str(&c.sheet) && Word(kw_col) && Num(&c.col) && Word(kw_row) &&
               Num(&c.row) && Word(kw_from_text) && Str(&c.text);
    }
    default:
        return false;
    }
}

// The record kind a line's first word starts, or -1; paste2 needs its second word.
int32_t KindOfWord(int word) {
    // Has to agree with the switch in Record, or xls_read_log_kind and xls_read_log would name
    // different kinds for one line. Both freeze words give one kind. Words that only occur inside
    // a line give -1.
    switch (word) {
    case kw_open_file:
        return log_cmd_open_file;
    case kw_undo:
        return log_cmd_undo;
    case kw_redo_undo:
        return log_cmd_redo_undo;
    case kw_clear_cells:
        return log_cmd_clear_cells;
    case kw_edit_cell:
        return log_cmd_edit_cell;
    case kw_rename_sheet:
        return log_cmd_rename_sheet;
    case kw_insert_sheet:
        return log_cmd_insert_sheet;
    case kw_delete_sheet:
        return log_cmd_delete_sheet;
    case kw_insert_cells:
        return log_cmd_insert_cells;
    case kw_delete_cells:
        return log_cmd_delete_cells;
    case kw_fit_col:
        return log_cmd_fit_col;
    case kw_change_cell_size:
        return log_cmd_change_cell_size;
    case kw_insert_comment:
        return log_cmd_insert_comment;
    case kw_delete_comment:
        return log_cmd_delete_comment;
    case kw_cut2:
        return log_cmd_cut2;
    case kw_copy2:
        return log_cmd_copy2;
    case kw_paste_copy:
        return log_cmd_paste_copy;
    case kw_paste_cut:
        return log_cmd_paste_cut;
    case kw_format_cells:
        return log_cmd_format_cells;
    case kw_format_cols_rows:
        return log_cmd_format_cols_rows;
    case kw_hide_unhide:
        return log_cmd_hide_unhide;
    case kw_freeze_unfreeze:
    case kw_freeze_unfreeze_range:
        return log_cmd_freeze_unfreeze;
    case kw_protection:
        return log_cmd_protection;
    case kw_sort:
        return log_cmd_sort;
    case kw_insert_chart:
        return log_cmd_insert_chart;
    case kw_edit_chart:
        return log_cmd_edit_chart;
    default:
        return -1;
    }
}

ResultCode ParseLine(Source& src, const zuv_mem& mem, log_cmd* cmd, uint32_t* next_unit) {
    // All pointers have to be null before reading starts, so that a line failing anywhere leaves
    // only null or owned pointers to free. The list counts and optional fields depend on the zeros
    // as well.
    std::memset(cmd, 0, sizeof *cmd);
    bool ok;
    {
        // The inner block ends the reader, and with it any text left in its token, before the
        // record is freed or returned.
        Reader reader(src, mem);
        // Failed() is asked last, after all reading is done: a failed read looks like the line's
        // end, so a record could otherwise seem complete.
        ok = reader.Record(cmd) && reader.AtEnd() && !src.Failed();
    }
    if (!ok) {
        // Frees whatever was stored up to the failure and clears cmd, so a failed parse leaves
        // nothing for the caller to free. next_unit is not written in that case.
        xls_log_free_cmd_mem(&mem, cmd);
        return kErrFailed;
    }
    if (next_unit)
        *next_unit = src.UnitIndex();
    return 0;
}

void FreeText(const zuv_mem& mem, uint16_t* text) {
    if (text)
        mem.free(mem.mem_ident, text);
}

// Frees each cell's text and then the array. The null test in the loop covers a list that was
// never filled.
void FreeXfCells(const zuv_mem& mem, log_fbar_xf_cells& cells) {
    for (uint32_t i = 0; cells.items && i < cells.count; ++i)
        FreeText(mem, cells.items[i].fbar);
    if (cells.items)
        mem.free(mem.mem_ident, cells.items);
}

void FreeBlock(const zuv_mem& mem, void* block) {
    if (block)
        mem.free(mem.mem_ident, block);
}

// Only the texts are separate blocks; the struct itself is part of the record.
void FreeChanges(const zuv_mem& mem, xls_cmd_format_changes& c) {
    FreeText(mem, c.number_format);
    FreeText(mem, c.font);
}

} // namespace journal_parse

ResultCode xls_read_log(xls_log* log, uint32_t position, log_cmd* cmd, uint32_t* next) {
    using namespace journal_parse;
    // Without a record there is nothing to clear, so this is tested apart from the other
    // arguments.
    if (!cmd)
        return kErrFailed;
    // A unit is two bytes, so an odd position would join halves of two units. cmd is cleared here
    // so that freeing it after this failure does nothing.
    if (!log || !log->cache || position % 2 != 0) {
        std::memset(cmd, 0, sizeof *cmd);
        return kErrFailed;
    }
    Source src(log, position);
    uint32_t unit = 0;
    const ResultCode rc = ParseLine(src, log->params.mem, cmd, &unit);
    // Back from units to bytes. For undo and its line feed at position 10, the source starts at
    // unit 5 and ends at unit 10, so *next becomes 20.
    if (rc == 0 && next)
        *next = unit * 2;
    return rc;
}

// Looks at the first word, and at the second one after paste2, without building a record. The rest
// of the line is not read, so a kind found here does not promise that xls_read_log accepts the
// line.
ResultCode xls_read_log_kind(xls_log* log, uint32_t position, int32_t* kind) {
    using namespace journal_parse;
    if (!kind)
        return kErrFailed;
    *kind = -1;
    if (!log || !log->cache || position % 2 != 0)
        return kErrFailed;
    Source src(log, position);
    Lexer lexer(src, log->params.mem);
    Token first = lexer.Next();
    int32_t found = first.type == t_word ? KindOfWord(first.word) : -1;
    // KindOfWord has no entry for paste2, so found is still -1 here and stays so unless cut or
    // copy follows.
    if (first.type == t_word && first.word == kw_paste2) {
        Token second = lexer.Next();
        if (second.type == t_word && second.word == kw_cut)
            found = log_cmd_paste_cut;
        else if (second.type == t_word && second.word == kw_copy)
            found = log_cmd_paste_copy;
        // There is no Reader here to free tokens, so a text that came up in place of a word is
        // freed by hand.
        if (second.text)
            log->params.mem.free(log->params.mem.mem_ident, second.text);
    }
    if (first.text)
        log->params.mem.free(log->params.mem.mem_ident, first.text);
    // A read failure counts even when a word was recognized. *kind then keeps the -1 set above.
    if (found < 0 || src.Failed())
        return kErrFailed;
    *kind = found;
    return 0;
}

// The same reader over units in memory. *consumed counts units from the start of the array, while
// xls_read_log reports a position in bytes.
ResultCode xls_parse_log_line(const zuv_mem* mem, const uint16_t* units, uint32_t count,
                              log_cmd* cmd, uint32_t* consumed) {
    using namespace journal_parse;
    // A null array is allowed with count 0; it then fails in ParseLine, as an empty line starts no
    // record.
    if (!mem || !cmd || (!units && count))
        return kErrFailed;
    Source src(units, count);
    return ParseLine(src, *mem, cmd, consumed);
}

void xls_log_free_cmd(xls_log* log, log_cmd* cmd) {
    using namespace journal_parse;
    // The record has to come from this log or from the same allocator, since its blocks go back
    // through the log's mem.
    if (log)
        xls_log_free_cmd_mem(&log->params.mem, cmd);
}

// Frees the blocks that the kind's fields own and clears the record. Takes complete records as
// well as those a failed line left half filled, because fields not reached are still null. A field
// that owns memory has to be added here when Record learns to fill it.
void xls_log_free_cmd_mem(const zuv_mem* mem_ptr, log_cmd* cmd) {
    using namespace journal_parse;
    if (!mem_ptr || !cmd)
        return;
    const zuv_mem& mem = *mem_ptr;
    // The kind says which member of the record is in use. Undo and redo own no memory and go to
    // the default.
    switch (cmd->kind) {
    case log_cmd_open_file:
        FreeText(mem, cmd->open_file.name);
        break;
    case log_cmd_clear_cells:
        FreeText(mem, cmd->clear_cells.sheet);
        for (uint32_t i = 0; cmd->clear_cells.cells.items && i < cmd->clear_cells.cells.count; ++i)
            FreeText(mem, cmd->clear_cells.cells.items[i].fbar);
        FreeBlock(mem, cmd->clear_cells.cells.items);
        break;
    case log_cmd_edit_cell:
        FreeText(mem, cmd->edit_cell.sheet);
        FreeText(mem, cmd->edit_cell.from);
        FreeText(mem, cmd->edit_cell.to);
        break;
    case log_cmd_rename_sheet:
        FreeText(mem, cmd->rename_sheet.from);
        FreeText(mem, cmd->rename_sheet.to);
        break;
    case log_cmd_insert_sheet:
        FreeText(mem, cmd->insert_sheet.before);
        FreeText(mem, cmd->insert_sheet.name);
        break;
    case log_cmd_delete_sheet:
        FreeText(mem, cmd->delete_sheet.sheet);
        break;
    case log_cmd_insert_cells:
        FreeText(mem, cmd->insert_cells.sheet);
        break;
    case log_cmd_delete_cells:
        FreeText(mem, cmd->delete_cells.sheet);
        // Null when there was a single size, as that one is stored in the record itself.
        FreeBlock(mem, cmd->delete_cells.size_array);
        FreeXfCells(mem, cmd->delete_cells.values);
        break;
    case log_cmd_fit_col:
        FreeText(mem, cmd->fit_col.sheet);
        break;
    case log_cmd_change_cell_size:
        FreeText(mem, cmd->cell_size.sheet);
        break;
    case log_cmd_insert_comment:
        FreeText(mem, cmd->insert_comment.sheet);
        FreeText(mem, cmd->insert_comment.text);
        FreeText(mem, cmd->insert_comment.old_text);
        break;
    case log_cmd_delete_comment:
        FreeText(mem, cmd->delete_comment.sheet);
        FreeText(mem, cmd->delete_comment.text);
        break;
    case log_cmd_cut2:
    case log_cmd_copy2:
        FreeText(mem, cmd->clip.sheet);
        break;
    case log_cmd_paste_copy:
    case log_cmd_paste_cut: {
        auto& p = cmd->paste;
        FreeText(mem, p.src_sheet);
        FreeText(mem, p.dst_sheet);
        FreeXfCells(mem, p.src_cells);
        FreeXfCells(mem, p.dst_cells);
        // Each saved cell owns two texts, so FreeXfCells does not serve here. The texts go before
        // the array that holds their pointers.
        for (uint32_t i = 0; p.saved.items && i < p.saved.count; ++i) {
            FreeText(mem, p.saved.items[i].sheet);
            FreeText(mem, p.saved.items[i].fbar);
        }
        FreeBlock(mem, p.saved.items);
        FreeBlock(mem, p.src_line_formats.items);
        FreeBlock(mem, p.dst_line_formats.items);
        break;
    }
    case log_cmd_format_cells:
        FreeText(mem, cmd->format_cells.sheet);
        FreeBlock(mem, cmd->format_cells.old_xf.items);
        FreeChanges(mem, cmd->format_cells.changes);
        break;
    case log_cmd_format_cols_rows:
        FreeText(mem, cmd->format_lines.sheet);
        FreeBlock(mem, cmd->format_lines.line_xf.items);
        FreeBlock(mem, cmd->format_lines.cell_xf.items);
        FreeChanges(mem, cmd->format_lines.changes);
        break;
    case log_cmd_hide_unhide:
        FreeText(mem, cmd->hide_unhide.sheet);
        FreeBlock(mem, cmd->hide_unhide.saved.items);
        break;
    case log_cmd_freeze_unfreeze:
        FreeText(mem, cmd->freeze.sheet);
        break;
    case log_cmd_protection:
        FreeText(mem, cmd->protection.sheet);
        break;
    case log_cmd_sort:
        FreeText(mem, cmd->sort.sheet);
        FreeXfCells(mem, cmd->sort.cells);
        FreeBlock(mem, cmd->sort.new_order.items);
        break;
    case log_cmd_insert_chart:
    case log_cmd_edit_chart: {
        auto& c = cmd->chart;
        FreeText(mem, c.sheet_holder);
        FreeText(mem, c.sheet);
        FreeText(mem, c.chart_title);
        FreeText(mem, c.x_axis_title);
        FreeText(mem, c.y_axis_title);
        // The titles are plain text pointers in an array: first each text, then the array.
        for (uint32_t i = 0; c.series_titles.items && i < c.series_titles.count; ++i)
            FreeText(mem, c.series_titles.items[i]);
        FreeBlock(mem, c.series_titles.items);
        break;
    }
    default:
        break;
    }
    // Leaves only null pointers and zero counts, so freeing the same record again does nothing.
    std::memset(cmd, 0, sizeof *cmd);
}
