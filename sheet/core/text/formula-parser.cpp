#include "sheet/core/text/formula-parser.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/core/workbook/xls-value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Named rather than anonymous: the library is built as unity sources.
namespace fparse {

// Token kinds: single characters are their own unit value; the others lie above the unit range.
enum : uint32_t {
    T_END = 0x10000,
    T_NAME,
    T_STRING,
    T_CONST,
    T_REF,
    T_LIST,
    T_BANG,
    T_COLON,
    T_ISECT,
    T_LE,
    T_GE,
    T_NE,
    T_ARRAY_OPEN,
    T_BAD,
};

constexpr uint16_t kNoNode = 0xFFFF;
/// Nodes an expression may hold, as the expression's own array allows.
constexpr uint32_t kMaxNodes = 0xFFFF;
/// Nodes of the first array, and the largest array kept for the next parse on the thread.
constexpr uint32_t kFirstNodes = 50;
constexpr uint32_t kKeptNodes = 1024;

/// The node array of the last parse on this thread, kept for the next one: most formulas need
/// no allocation but the result's own. A parse that finds it taken makes its own.
struct SpareNodes {
    xls_expr_t* nodes = nullptr;
    uint32_t capacity = 0;
    ~SpareNodes() { std::free(nodes); }
};
thread_local SpareNodes t_spare;

struct Token {
    uint32_t kind = T_END;
    uint16_t node = kNoNode;
    /// T_NAME: where the identifier lies in the text. Its node stays a placeholder until the
    /// grammar knows what the name is (a call's name, TRUE or FALSE, or a defined name), so the
    /// lexer copies no text that would only be dropped again.
    int32_t start = 0;
    int32_t length = 0;
};

/// Argument lists and parenthesised lists: most hold a few items, which stay on the stack.
class ItemList {
public:
    bool push_back(uint16_t item) {
        if (m_count < kInline) {
            m_inline[m_count++] = item;
            return true;
        }
        if (m_count == kInline)
            m_more.assign(m_inline, m_inline + kInline);
        m_more.push_back(item);
        ++m_count;
        return true;
    }
    size_t size() const { return m_count; }
    const uint16_t* data() const { return m_count <= kInline ? m_inline : m_more.data(); }
    uint16_t* data() { return m_count <= kInline ? m_inline : m_more.data(); }
    uint16_t operator[](size_t i) const { return data()[i]; }
    void clear() {
        m_count = 0;
        m_more.clear();
    }

private:
    static constexpr size_t kInline = 16;
    uint16_t m_inline[kInline];
    std::vector<uint16_t> m_more;
    size_t m_count = 0;
};

/// A name's text, terminated, for the look-ups that take one.
class NameText {
public:
    NameText(const uint16_t* text, int32_t length) {
        uint16_t* p = m_inline;
        if (size_t(length) >= std::size(m_inline)) {
            m_long.resize(size_t(length) + 1);
            p = m_long.data();
        }
        std::memcpy(p, text, sizeof(uint16_t) * size_t(length));
        p[length] = 0;
        m_text = p;
    }
    const uint16_t* get() const { return m_text; }

private:
    uint16_t m_inline[128];
    std::vector<uint16_t> m_long;
    const uint16_t* m_text;
};

/// Units at which no reference can begin: neither a sheet prefix (quoted, unquoted or #REF!)
/// nor a cell part starts with them, so the reference reader need not be asked.
bool CannotStartReference(uint16_t c) {
    switch (c) {
    case '"':
    case '%':
    case '&':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case ';':
    case '<':
    case '=':
    case '>':
    case '^':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

// xls_is_name_char with its ASCII answer inline: the lexer asks once per unit of every name.
inline bool IsNameUnit(uint16_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return xls_is_name_char(c);
}

bool IsSpace(uint16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(uint16_t c) {
    return c >= '0' && c <= '9';
}

// Units after which skipped white space is plain spacing rather than an intersection.
bool EndsSpacing(uint16_t c) {
    switch (c) {
    case 0:
    case '"':
    case '#':
    case '%':
    case '&':
    case '\'':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case ';':
    case '<':
    case '=':
    case '>':
    case '^':
    case 0x00AC:
    case 0x2215:
    case 0x2227:
    case 0x2228:
    case 0x2260:
    case 0x2264:
    case 0x2265:
        return true;
    default:
        return false;
    }
}

// Operator characters after which spaces are skipped.
bool SkipsSpaceAfter(uint16_t c) {
    switch (c) {
    case '%':
    case '&':
    case '\'':
    case '(':
    case '*':
    case '+':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '^':
        return true;
    default:
        return false;
    }
}

class Parser {
public:
    Parser(const uint16_t* text, const xls_locale* locale, xls_sheet_t* sheet, int32_t col,
           int32_t row, xls_parser_error_t* error)
        : m_text(text), m_len(int32_t(ucs2_len(text))), m_locale(locale),
          m_wb(xls_wb_from_sheet(sheet)), m_col(col), m_row(row), m_error(error) {
        uint16_t dec = locale && locale->decimal_char ? locale->decimal_char : '.';
        m_decimal = dec;
        m_comma = dec == ',';
        expr_d_init(&m_expr);
        if (t_spare.nodes) {
            m_expr.nodes = t_spare.nodes;
            m_expr.info.capacity = t_spare.capacity;
            t_spare = {};
            return;
        }
        // Room for 50 nodes from the start; growth handles more (or a failure here).
        m_expr.nodes = static_cast<xls_expr_t*>(std::malloc(sizeof(xls_expr_t) * kFirstNodes));
        if (m_expr.nodes)
            m_expr.info.capacity = kFirstNodes;
    }
    ~Parser() {
        if (m_expr.nodes && !t_spare.nodes && m_expr.info.capacity <= kKeptNodes) {
            for (uint32_t i = 0; i < m_expr.info.count; ++i)
                expr_free(&m_expr.nodes[i]);
            t_spare.nodes = m_expr.nodes;
            t_spare.capacity = m_expr.info.capacity;
            expr_d_init(&m_expr);
            return;
        }
        expr_d_destroy(&m_expr);
    }

    // The whole formula; true on success with the root in m_root.
    bool Run() {
        uint16_t root = kNoNode;
        if (!ParseExpr(1, &root))
            return false;
        if (Peek().kind != T_END)
            return false;
        m_root = root;
        return true;
    }

    int32_t LexAll() {
        int32_t count = 0;
        for (;;) {
            Token t = Lex();
            if (t.kind == T_END || t.kind == T_BAD || m_fatal != kResultOk)
                return count;
            ++count;
        }
    }

    // Fills the error record after a failed parse that set no code.
    void DecideError() {
        if (m_error->code != XLS_PARSE_OK)
            return;
        if (m_pos < m_len) {
            SetError(XLS_PARSE_ERROR, m_pos, m_pos + 1);
            return;
        }
        int32_t depth = 0;
        for (int32_t i = 0; i < m_len; ++i) {
            uint16_t c = m_text[i];
            if (c == '"' || c == '\'') {
                // Skip a quoted stretch; a doubled quote stays inside it.
                int32_t k = i + 1;
                while (k < m_len) {
                    if (m_text[k] == c) {
                        if (k + 1 < m_len && m_text[k + 1] == c) {
                            k += 2;
                            continue;
                        }
                        break;
                    }
                    ++k;
                }
                i = k;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0) {
                    SetError(XLS_PARSE_UNPAIRED_CLOSE, i, i + 1);
                    return;
                }
                --depth;
            }
        }
        if (depth > 0)
            SetError(XLS_PARSE_UNCLOSED_OPEN, m_len, m_len);
        else
            SetError(XLS_PARSE_ERROR_AT_END, m_len, m_len);
    }

    ResultCode Finish(xls_packed_expr_t* out) {
        if (m_root == kNoNode) {
            SetError(XLS_PARSE_NO_EXPRESSION, 0, m_len);
            return kResultOk;
        }
        ResultCode rc = Pack(out);
        if (rc != kResultOk)
            return rc;
        out->flags = 0;
        if (out->count == 0) {
            std::free(out->nodes);
            out->nodes = nullptr;
            SetError(XLS_PARSE_NO_EXPRESSION, 0, m_len);
        }
        return kResultOk;
    }

    ResultCode fatal() const { return m_fatal; }

private:
    // The result: a copy of exactly the nodes made. Placeholders left behind (the empty argument
    // of a call without arguments) are dropped by the expression's own packing, which takes the
    // array over.
    ResultCode Pack(xls_packed_expr_t* out) {
        const uint32_t count = m_expr.info.count;
        for (uint32_t i = 0; i < count; ++i) {
            if (m_expr.nodes[i].op == XLS_OP_UNKNOWN)
                return expr_d_to_packed_expr(out, &m_expr);
        }
        if (count == 0) {
            out->nodes = nullptr;
            out->count = 0;
            return kResultOk;
        }
        auto* nodes = static_cast<xls_expr_t*>(std::malloc(sizeof(xls_expr_t) * count));
        if (!nodes)
            return kErrNoMemory;
        std::memcpy(static_cast<void*>(nodes), m_expr.nodes, sizeof(xls_expr_t) * count);
        m_expr.info.count = 0; // the result owns what the nodes hold
        out->nodes = nodes;
        out->count = uint16_t(count);
        return kResultOk;
    }

    void SetError(uint32_t code, int32_t start, int32_t end) {
        if (m_error->code != XLS_PARSE_OK)
            return;
        m_error->code = code;
        m_error->start = start < 0 ? 0 : start;
        m_error->end = end;
    }

    uint16_t At(int32_t i) const { return i >= 0 && i < m_len ? m_text[i] : 0; }

    void SkipSpaces() {
        while (m_pos < m_len && IsSpace(m_text[m_pos]))
            ++m_pos;
    }

    xls_expr_t* Node(uint16_t index) {
        return index < m_expr.info.count ? &m_expr.nodes[index] : nullptr;
    }

    // A new node of the unknown kind; false when the expression cannot grow. A call's name
    // takes no node but counts against the limit as if it did, so that the same texts reach it.
    bool NewNode(uint16_t* index) {
        const uint32_t count = m_expr.info.count;
        if (count + m_nameSlots >= kMaxNodes)
            return false;
        if (count < m_expr.info.capacity) {
            xls_expr_t* node = &m_expr.nodes[count];
            std::memset(static_cast<void*>(node), 0, sizeof(*node));
            node->op = XLS_OP_UNKNOWN;
            m_expr.info.count = count + 1;
            *index = uint16_t(count);
            return true;
        }
        ResultCode rc = expr_d_create(&m_expr, XLS_OP_UNKNOWN, index);
        if (rc == kErrNoMemory)
            m_fatal = rc;
        return rc == kResultOk;
    }

    // ---- Lexer ----

    Token Bad() {
        Token t;
        t.kind = T_BAD;
        return t;
    }

    Token Lex() {
        Token t;
        int32_t before = m_pos;
        SkipSpaces();
        if (m_pos > before && !EndsSpacing(At(m_pos))) {
            t.kind = T_ISECT;
            return t;
        }
        if (m_pos >= m_len)
            return t;
        uint16_t c = m_text[m_pos];
        if (c == ':' || c == '!') {
            ++m_pos;
            SkipSpaces();
            t.kind = c == ':' ? T_COLON : T_BANG;
            return t;
        }
        if (c == ';' || (c == ',' && m_decimal == '.')) {
            ++m_pos;
            SkipSpaces();
            t.kind = T_LIST;
            return t;
        }
        if (!CannotStartReference(c) && LexReference(&t))
            return t;
        if (m_fatal != kResultOk)
            return Bad();
        if (c == '"' || c == '\'')
            return LexString(c);
        if (c == '#')
            return LexError();
        if (IsDigit(c) || (c == m_decimal && IsDigit(At(m_pos + 1))))
            return LexNumber();
        if (IsNameUnit(c) || c == '$' || c == '_')
            return LexName();
        ++m_pos;
        if (c == '<' && (At(m_pos) == '=' || At(m_pos) == '>')) {
            t.kind = At(m_pos) == '=' ? T_LE : T_NE;
            ++m_pos;
        } else if (c == '>' && At(m_pos) == '=') {
            t.kind = T_GE;
            ++m_pos;
        } else if (c == '{') {
            t.kind = T_ARRAY_OPEN;
        } else {
            t.kind = c;
        }
        if (SkipsSpaceAfter(c))
            SkipSpaces();
        return t;
    }

    xls_sheet_t* SheetOf(const xls_reference_sheet& s) { return xls_sheet_handle(m_wb, s.index); }

    // A reference at the position; true when one was read into a node.
    bool LexReference(Token* t) {
        xls_reference ref;
        int32_t consumed = 0;
        bool isRef = false;
        ResultCode rc =
            xls_parse_reference(m_wb, m_text + m_pos, m_len - m_pos, &consumed, &isRef, &ref);
        if (rc != kResultOk) {
            m_fatal = rc;
            return false;
        }
        bool counts = isRef && consumed > 0;
        if (counts && ref.kind == XLS_REF_ONE_SHEET)
            counts = ref.first_sheet.name_length == 0;
        if (counts && ref.kind == XLS_REF_SHEET_RANGE)
            counts = ref.first_sheet.name_length == 0 && ref.last_sheet.name_length == 0;
        if (!counts) {
            xls_free_reference(&ref);
            return false;
        }
        xls_sheet_t* first = nullptr;
        xls_sheet_t* last = nullptr;
        if (ref.kind == XLS_REF_DELETED_SHEET || (ref.first.flags & XLS_REFCELL_DELETED)) {
            first = last = XLS_SHEET_DELETED;
        } else if (ref.kind == XLS_REF_ONE_SHEET) {
            first = last = SheetOf(ref.first_sheet);
        } else if (ref.kind == XLS_REF_SHEET_RANGE) {
            first = SheetOf(ref.first_sheet);
            last = SheetOf(ref.last_sheet);
        }
        uint32_t kind = ref.kind;
        xls_range_ref_t range{};
        MakeCorner(ref.first, first, &range.first);
        MakeCorner(ref.last, last, &range.last);
        xls_free_reference(&ref);

        uint16_t index = 0;
        if (!NewNode(&index))
            return false;
        const xls_cell_ref_t& a = range.first;
        const xls_cell_ref_t& b = range.last;
        bool oneCell = a.sheet == b.sheet && a.row == b.row && a.col == b.col &&
                       a.row_rel == b.row_rel && a.col_rel == b.col_rel;
        if (oneCell) {
            expr_set_ref_family(Node(index), &range.first);
        } else if (expr_set_area_family(Node(index), &range) != kResultOk) {
            m_fatal = kErrNoMemory;
            return false;
        }
        if (kind == XLS_REF_ONE_SHEET || kind == XLS_REF_SHEET_RANGE) {
            rc = xls_externsheet_addref(m_wb, first, last);
            if (rc != kResultOk) {
                m_fatal = rc;
                return false;
            }
        }
        m_pos += consumed;
        t->kind = T_REF;
        t->node = index;
        return true;
    }

    void MakeCorner(const xls_reference_cell& cell, xls_sheet_t* sheet, xls_cell_ref_t* out) {
        out->sheet = sheet;
        out->col_rel = (cell.flags & XLS_REFCELL_COL_REL) ? 1 : 0;
        out->row_rel = (cell.flags & XLS_REFCELL_ROW_REL) ? 1 : 0;
        out->col = out->col_rel ? int32_t(cell.col) - m_col : cell.col;
        out->row = out->row_rel ? int32_t(cell.row) - m_row : cell.row;
    }

    // A quoted text: runs to the matching quote, a doubled quote standing for one. A backslash
    // is a plain character, as in the workbook formats.
    Token LexString(uint16_t quote) {
        int32_t start = m_pos;
        // First the extent and the units it holds, then one copy.
        int32_t units = 0;
        int32_t k = m_pos + 1;
        for (;;) {
            if (k >= m_len) {
                SetError(XLS_PARSE_UNCLOSED_STRING, start, m_len);
                m_pos = m_len;
                return Bad();
            }
            if (m_text[k] == quote) {
                if (At(k + 1) != quote)
                    break;
                ++k;
            }
            ++units;
            ++k;
        }
        const int32_t end = k + 1;
        uint16_t index = 0;
        if (!NewNode(&index))
            return Bad();
        uint16_t* copy =
            static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * (size_t(units) + 1)));
        if (!copy) {
            m_fatal = kErrNoMemory;
            return Bad();
        }
        int32_t n = 0;
        for (k = start + 1; k < end - 1; ++k) {
            copy[n++] = m_text[k];
            if (m_text[k] == quote)
                ++k; // a doubled quote stands for one
        }
        copy[n] = 0;
        expr_set_ptg_string(Node(index), copy);
        m_pos = end;
        SkipSpaces();
        Token t;
        t.kind = T_STRING;
        t.node = index;
        return t;
    }

    Token LexError() {
        biff_error_t code = BIFF_ERR_NULL;
        size_t n = xls_match_error_str(m_text + m_pos, size_t(m_len - m_pos), m_locale, &code);
        if (n == 0) {
            ++m_pos;
            return Bad();
        }
        uint16_t index = 0;
        if (!NewNode(&index))
            return Bad();
        expr_set_ptg_error(Node(index), code);
        m_pos += int32_t(n);
        Token t;
        t.kind = T_CONST;
        t.node = index;
        return t;
    }

    Token LexNumber() {
        int32_t start = m_pos;
        int32_t k = m_pos;
        while (IsDigit(At(k)))
            ++k;
        uint16_t after = At(k);
        bool isDouble = after == 'e' || after == 'E' || after == m_decimal || k == start;
        double number = 0;
        int32_t integer = 0;
        const uint16_t* end = nullptr;
        if (!isDouble) {
            if (ucs2_tol(m_text + start, &end, &integer) == kResultOk) {
                uint16_t index = 0;
                if (!NewNode(&index))
                    return Bad();
                expr_set_ptg_int(Node(index), integer);
                m_pos = int32_t(end - m_text);
                Token t;
                t.kind = T_CONST;
                t.node = index;
                return t;
            }
            // Too large for 32 bits: a double.
        }
        ResultCode rc = ucs2_tog(m_text + start, &end, &number, m_comma);
        if (rc == kErrNoMemory) {
            m_fatal = rc;
            return Bad();
        }
        int32_t stop = end ? int32_t(end - m_text) : start;
        if (stop > m_len)
            stop = m_len;
        // A double must take in the unit that made it one ('e', 'E' or the decimal character),
        // and an exponent letter left over is malformed too.
        int32_t need = isDouble ? k + 1 : k;
        // A number beyond the range of a double is no number either.
        bool malformed = rc != kResultOk || stop < need || At(stop) == 'e' || At(stop) == 'E' ||
                         !std::isfinite(number);
        if (malformed) {
            int32_t junk = stop > k ? stop : k;
            if (At(junk) == 'e' || At(junk) == 'E') {
                ++junk;
                if (At(junk) == '+' || At(junk) == '-')
                    ++junk;
                while (IsDigit(At(junk)))
                    ++junk;
            }
            SetError(XLS_PARSE_BAD_NUMBER, start, junk);
            m_pos = junk;
            return Bad();
        }
        uint16_t index = 0;
        if (!NewNode(&index))
            return Bad();
        expr_set_ptg_num(Node(index), number);
        m_pos = stop;
        Token t;
        t.kind = T_CONST;
        t.node = index;
        return t;
    }

    Token LexName() {
        int32_t start = m_pos;
        int32_t k = m_pos + 1;
        for (;;) {
            uint16_t c = At(k);
            if (k < m_len && (IsNameUnit(c) || c == '_' || c == '$' || c == '.'))
                ++k;
            else
                break;
        }
        // A name right before '(' is a call's: the call's own node stands for it. Others get a
        // placeholder node now, in text order, for the grammar to fill.
        uint16_t index = kNoNode;
        if (At(k) == '(') {
            if (m_expr.info.count + m_nameSlots >= kMaxNodes)
                return Bad();
            ++m_nameSlots;
        } else if (!NewNode(&index)) {
            return Bad();
        }
        m_pos = k;
        Token t;
        t.kind = T_NAME;
        t.node = index;
        t.start = start;
        t.length = k - start;
        return t;
    }

    // ---- Grammar ----

    const Token& Peek() {
        if (!m_have) {
            m_tok = Lex();
            m_have = true;
        }
        return m_tok;
    }
    Token Take() {
        Peek();
        m_have = false;
        return m_tok;
    }

    static int BinaryPrecedence(uint32_t kind) {
        switch (kind) {
        case '=':
        case '<':
        case '>':
        case T_LE:
        case T_GE:
        case T_NE:
            return 1;
        case '&':
            return 2;
        case '+':
        case '-':
            return 3;
        case '*':
        case '/':
            return 4;
        case '^':
            return 5;
        case T_ISECT:
            return 8;
        default:
            return 0;
        }
    }

    static xls_expr_op_t BinaryOp(uint32_t kind) {
        switch (kind) {
        case '=':
            return XLS_OP_EQ;
        case '>':
            return XLS_OP_GT;
        case '<':
            return XLS_OP_LT;
        case T_GE:
            return XLS_OP_GE;
        case T_LE:
            return XLS_OP_LE;
        case T_NE:
            return XLS_OP_NE;
        case '+':
            return XLS_OP_ADD;
        case '-':
            return XLS_OP_SUB;
        case '*':
            return XLS_OP_MUL;
        case '/':
            return XLS_OP_DIV;
        case '^':
            return XLS_OP_POW;
        case '&':
            return XLS_OP_CONCAT;
        default:
            return XLS_OP_ISECT;
        }
    }

    static bool StartsExpr(uint32_t kind) {
        switch (kind) {
        case T_CONST:
        case T_STRING:
        case T_REF:
        case T_NAME:
        case T_ARRAY_OPEN:
        case '(':
        case '-':
        case '+':
        case '[':
            return true;
        default:
            return false;
        }
    }

    bool Binary(xls_expr_op_t op, uint16_t left, uint16_t right, uint16_t* out) {
        if (!NewNode(out))
            return false;
        expr_set_ptg_binary_family(Node(*out), op, left, right);
        return true;
    }

    bool Unary(xls_expr_op_t op, uint16_t operand, uint16_t* out) {
        if (!NewNode(out))
            return false;
        expr_set_ptg_unary_family(Node(*out), op, operand);
        return true;
    }

    // Operators of precedence minPrec and above; every binary operator is left-associative
    // ("^" included, as workbook files expect: 2^3^2 is 64).
    bool ParseExpr(int minPrec, uint16_t* out) {
        if (++m_depth > kXlsParserMaxDepth)
            return false;
        uint16_t left = kNoNode;
        bool ok = ParseUnary(&left);
        while (ok) {
            uint32_t kind = Peek().kind;
            if (kind == '%') {
                if (6 < minPrec)
                    break;
                Take();
                uint16_t node = 0;
                ok = Unary(XLS_OP_PERCENT, left, &node);
                left = node;
                continue;
            }
            int prec = BinaryPrecedence(kind);
            if (prec == 0 || prec < minPrec)
                break;
            Take();
            uint16_t right = kNoNode;
            ok = ParseExpr(prec + 1, &right);
            uint16_t node = 0;
            ok = ok && Binary(BinaryOp(kind), left, right, &node);
            left = node;
        }
        --m_depth;
        *out = left;
        return ok;
    }

    // Prefix signs bind tighter than every binary operator but the intersection: -2^2 is 4.
    bool ParseUnary(uint16_t* out) {
        uint32_t kind = Peek().kind;
        if (kind != '-' && kind != '+')
            return ParsePrimary(out);
        Take();
        uint16_t operand = kNoNode;
        if (!ParseExpr(8, &operand))
            return false;
        return Unary(kind == '-' ? XLS_OP_UMINUS : XLS_OP_UPLUS, operand, out);
    }

    bool ParsePrimary(uint16_t* out) {
        Token t = Peek();
        switch (t.kind) {
        case T_CONST: {
            Take();
            *out = t.node;
            // #REF! as an operand stands for a reference that lost its cells (a formula copied
            // or pasted through its text): kept as one, so that the binary form has the deleted
            // reference every reader takes where a reference belongs.
            xls_expr_t* node = Node(t.node);
            if (node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_PLAIN &&
                node->u.value.basic.kind == XLS_BASIC_ERROR &&
                node->u.value.basic.error == BIFF_ERR_REF) {
                expr_replace_with_area_err(node);
                node->u.bad_area3d.cell = 1;
            }
            return true;
        }
        case T_STRING:
            Take();
            *out = t.node;
            return true;
        case T_REF:
            Take();
            *out = t.node;
            return RefusePartRange(false);
        case T_NAME: {
            Take();
            uint32_t next = Peek().kind;
            if (next == '(') {
                Take();
                if (!ParseCall(t, out))
                    return false;
                return RefusePartRange(true);
            }
            if (next == T_BANG)
                return RefuseSheetName(t);
            return ResolveName(t, out);
        }
        case '(': {
            Take();
            ItemList items;
            if (!ParseList(&items) || Peek().kind != ')')
                return false;
            Take();
            if (items.size() >= 2) {
                SetError(XLS_PARSE_PAREN_LIST, m_pos - 2, m_pos);
                return false;
            }
            if (Node(items[0])->op == XLS_OP_MISSING_ARG) {
                SetError(XLS_PARSE_EMPTY_PARENS, m_pos - 2, m_pos);
                return false;
            }
            *out = items[0];
            return true;
        }
        case T_ARRAY_OPEN:
            Take();
            return ParseArray();
        case '[':
            Take();
            return RefuseBookName();
        default:
            return false;
        }
    }

    // list: expr | expr LIST list | LIST list | nothing, a missing argument standing for each
    // empty place.
    bool ParseList(ItemList* items) {
        for (;;) {
            uint32_t kind = Peek().kind;
            if (kind == T_LIST) {
                uint16_t missing = 0;
                if (!NewNode(&missing))
                    return false;
                Node(missing)->op = XLS_OP_MISSING_ARG;
                items->push_back(missing);
                Take();
                continue;
            }
            if (StartsExpr(kind)) {
                uint16_t item = kNoNode;
                if (!ParseExpr(1, &item))
                    return false;
                items->push_back(item);
                if (Peek().kind != T_LIST)
                    return true;
                Take();
                kind = Peek().kind;
                if (kind == T_LIST || StartsExpr(kind))
                    continue;
            }
            uint16_t missing = 0;
            if (!NewNode(&missing))
                return false;
            Node(missing)->op = XLS_OP_MISSING_ARG;
            items->push_back(missing);
            return true;
        }
    }

    // NAME ( list ): the function of that name with the arguments.
    bool ParseCall(const Token& nameToken, uint16_t* out) {
        ItemList items;
        if (!ParseList(&items) || Peek().kind != ')')
            return false;
        Take();
        int32_t count = int32_t(items.size());
        if (count == 1 && Node(items[0])->op == XLS_OP_MISSING_ARG) {
            expr_d_replace_to_unknown(&m_expr, items[0]);
            items.clear();
            count = 0;
        }
        int number = FindFunction(m_text + nameToken.start, nameToken.length);
        if (number < 0)
            return false;
        const xls_func_entry_t& row = xls_func_table[number];
        int32_t most = row.max_args;
        if (number == 29 && count > 0) {
            const xls_expr_t* first = Node(items[0]);
            if (first->op == XLS_OP_CONSTANT && first->u.value.kind == XLS_VALUE_PLAIN &&
                first->u.value.basic.kind == XLS_BASIC_ARRAY)
                most = 3;
        }
        if (count < row.min_args) {
            SetError(XLS_PARSE_TOO_FEW_ARGS, m_pos, m_pos);
            return false;
        }
        if (count > most) {
            SetError(XLS_PARSE_TOO_MANY_ARGS, m_pos, m_pos);
            return false;
        }
        if (!NewNode(out))
            return false;
        uint16_t* params = nullptr;
        if (count > kXlsExprInlineParams) {
            params = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * size_t(count)));
            if (!params) {
                m_fatal = kErrNoMemory;
                return false;
            }
            std::memcpy(params, items.data(), sizeof(uint16_t) * size_t(count));
        } else {
            params = items.data();
        }
        uint16_t* held = params;
        ResultCode rc = expr_set_func_family(Node(*out), number, &params, count);
        if (rc != kResultOk) {
            if (held != items.data())
                std::free(params);
            m_fatal = rc;
            return false;
        }
        if (nameToken.node != kNoNode)
            expr_d_replace_to_unknown(&m_expr, nameToken.node);
        return true;
    }

    int FindFunction(const uint16_t* text, int32_t length) {
        return xls_locale_find_function(m_locale, text, length);
    }

    // NAME alone: the locale's TRUE or FALSE, else a defined name of the workbook.
    bool ResolveName(const Token& nameToken, uint16_t* out) {
        const uint16_t nameNode = nameToken.node;
        const NameText text(m_text + nameToken.start, nameToken.length);
        const uint16_t* name = text.get();
        for (biff_bool_t which : {BIFF_BOOL_TRUE, BIFF_BOOL_FALSE}) {
            if (ucs2_cmpi(xls_bool_str(which, m_locale), name) == 0) {
                xls_value_t value;
                xls_value_bool(&value, which == BIFF_BOOL_TRUE ? 1 : 0);
                expr_replace_with_constant(Node(nameNode), &value);
                *out = nameNode;
                return true;
            }
        }
        uint32_t number = 0;
        xls_name_entry* entry = xls_named_get_by_name(m_wb, name, &number);
        if (!entry)
            return false;
        xls_expr_t* node = Node(nameNode);
        expr_free(node);
        std::memset(&node->u, 0, sizeof(node->u));
        expr_set_name(node, uint16_t(number), entry);
        *out = nameNode;
        return true;
    }

    // sheet ! NAME: the sheet must exist, and the form is refused either way.
    bool RefuseSheetName(const Token& nameToken) {
        const NameText name(m_text + nameToken.start, nameToken.length);
        if (!xls_find_sheet_by_name(m_wb, name.get(), -1))
            return false;
        Take();
        if (Peek().kind != T_NAME)
            return false;
        Take();
        return false;
    }

    // [book] NAME and [book] sheet ! NAME: refused.
    bool RefuseBookName() {
        uint32_t kind = Peek().kind;
        if (kind != T_NAME && kind != T_CONST)
            return false;
        Take();
        if (Peek().kind != ']')
            return false;
        Take();
        if (Peek().kind != T_NAME)
            return false;
        Take();
        if (Peek().kind == T_BANG) {
            Take();
            if (Peek().kind == T_NAME)
                Take();
        }
        return false;
    }

    // call : call, REF : call and call : REF are refused once read; anything else after the
    // colon fails where it stands.
    bool RefusePartRange(bool leftIsCall) {
        if (Peek().kind != T_COLON)
            return true;
        Take();
        Token t = Peek();
        if (t.kind == T_REF && leftIsCall) {
            Take();
            return false;
        }
        if (t.kind != T_NAME)
            return false;
        Take();
        if (Peek().kind != '(')
            return false;
        Take();
        uint16_t call = kNoNode;
        (void)ParseCall(t, &call); // refused whatever it holds
        return false;
    }

    // { rows }: items are constants, negated numbers, names and texts; reaching the closing
    // brace refuses the array.
    bool ParseArray() {
        for (;;) {
            Token t = Peek();
            if (t.kind == '-') {
                Take();
                Token c = Peek();
                if (c.kind != T_CONST)
                    return false;
                Take();
                xls_expr_t* node = Node(c.node);
                xls_basic_value_t& v = node->u.value.basic;
                if (v.kind == XLS_BASIC_INTEGER && v.integer != INT32_MIN)
                    v.integer = -v.integer;
                else if (v.kind == XLS_BASIC_DOUBLE)
                    v.number = -v.number;
                else
                    return false;
            } else if (t.kind == T_CONST || t.kind == T_NAME || t.kind == T_STRING) {
                Take();
            } else {
                return false;
            }
            uint32_t sep = Peek().kind;
            if (sep == ',' || sep == ';') {
                Take();
                continue;
            }
            if (sep == '}') {
                Take();
                SetError(XLS_PARSE_ARRAY, m_pos, m_pos);
            }
            return false;
        }
    }

    const uint16_t* m_text;
    int32_t m_len;
    const xls_locale* m_locale;
    xls_file* m_wb;
    int32_t m_col;
    int32_t m_row;
    xls_parser_error_t* m_error;
    uint16_t m_decimal = '.';
    bool m_comma = false;
    dynamic_expr_t m_expr;
    int32_t m_pos = 0;
    Token m_tok;
    bool m_have = false;
    int32_t m_depth = 0;
    uint16_t m_root = kNoNode;
    ResultCode m_fatal = kResultOk;
    /// Names of calls read so far, which took no node.
    uint32_t m_nameSlots = 0;
};

} // namespace fparse

bool xls_is_name_char(uint16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c >= 0x00C0 && c <= 0x00FF)
        return c != 0x00D7 && c != 0x00F7;
    return (c >= 0x0100 && c <= 0x024F) || (c >= 0x0260 && c <= 0x2C6C) ||
           (c >= 0x2C74 && c <= 0x2C77) || (c >= 0x1E00 && c <= 0x1E9B) ||
           (c >= 0x1EA0 && c <= 0x1EF9) || c == 0xA721;
}

static ResultCode xls_parser_unguarded(const uint16_t* text, const xls_locale* locale,
                                       xls_sheet_t* sheet, int32_t col, int32_t row,
                                       xls_parser_error_t* error, xls_packed_expr_t* out) {
    if (!text || !error || !out)
        return kErrMissingObject;
    *error = {};
    std::memset(out, 0, sizeof(*out));
    fparse::Parser parser(text, locale, sheet, col, row, error);
    if (!parser.Run()) {
        // Running out of memory is reported as such, not as a fault of the text.
        if (parser.fatal() != kResultOk) {
            *error = {};
            return parser.fatal();
        }
        parser.DecideError();
        return kResultOk;
    }
    return parser.Finish(out);
}

static int32_t xls_parser_lex_only_unguarded(const uint16_t* text, const xls_locale* locale,
                                             xls_sheet_t* sheet, int32_t col, int32_t row) {
    if (!text)
        return 0;
    xls_parser_error_t error{};
    fparse::Parser parser(text, locale, sheet, col, row, &error);
    return parser.LexAll();
}

ResultCode xls_parser(const uint16_t* text, const xls_locale* locale, xls_sheet_t* sheet,
                      int32_t col, int32_t row, xls_parser_error_t* error, xls_packed_expr_t* out) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_parser_unguarded(text, locale, sheet, col, row, error, out);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

int32_t xls_parser_lex_only(const uint16_t* text, const xls_locale* locale, xls_sheet_t* sheet,
                            int32_t col, int32_t row) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_parser_lex_only_unguarded(text, locale, sheet, col, row);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
