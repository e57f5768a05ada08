/*
 * Turns BIFF8 formula tokens into packed nodes and packed nodes back into tokens. Reading loops
 * over the token stream: an operand appends a node to a work array and pushes its index on a
 * stack, and an operator pops its operands' indices before appending its own node, so children lie
 * below their parent and the root comes last. Writing starts at that root and keeps waiting
 * operators on an explicit stack, putting each one out after its operands. An array constant is
 * split both ways: a token marks its place, and its elements follow the token stream in token
 * order.
 */
#include "sheet/core/workbook/xls-ptg.h"

#include "core/byte-order.h"
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/xls-string.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace {

// Token numbers with the class folded to 0x20 ([MS-XLS] 2.5.198.25).
enum : uint8_t {
    // Tokens from 0x20 up come in three classes, 0x20 apart. The decoder folds them to the values
    // here, and the encoder adds 0x00, 0x20 or 0x40 from kClassBits to choose one. Tokens below
    // 0x20 have a single form and are written as they stand.
    kTExp = 0x01,
    kTAdd = 0x03,
    kTSub = 0x04,
    kTMul = 0x05,
    kTDiv = 0x06,
    kTPower = 0x07,
    kTConcat = 0x08,
    kTLT = 0x09,
    kTLE = 0x0A,
    kTEQ = 0x0B,
    kTGE = 0x0C,
    kTGT = 0x0D,
    kTNE = 0x0E,
    kTIsect = 0x0F,
    kTRange = 0x11,
    kTUplus = 0x12,
    kTUminus = 0x13,
    kTPercent = 0x14,
    kTParen = 0x15,
    kTMissArg = 0x16,
    kTStr = 0x17,
    kTAttr = 0x19,
    kTErr = 0x1C,
    kTBool = 0x1D,
    kTInt = 0x1E,
    kTNum = 0x1F,
    kTArray = 0x20,
    kTFunc = 0x21,
    kTFuncVar = 0x22,
    kTName = 0x23,
    kTRef = 0x24,
    kTArea = 0x25,
    kTMemFunc = 0x29,
    kTRefErr = 0x2A,
    kTAreaErr = 0x2B,
    kTRefN = 0x2C,
    kTAreaN = 0x2D,
    kTNameX = 0x39,
    kTRef3d = 0x3A,
    kTArea3d = 0x3B,
    kTRefErr3d = 0x3C,
    kTAreaErr3d = 0x3D,
};

// Bits of a tAttr token's flag byte. Attr tests them in the order volatile, if, choose, skip, sum,
// space and acts on the first one set.
enum : uint8_t {
    kAttrVolatile = 0x01,
    kAttrIf = 0x02,
    kAttrChoose = 0x04,
    kAttrSkip = 0x08,
    kAttrSum = 0x10,
    kAttrSpace = 0x40,
};

// The function number that tAttrSum stands for; Attr turns that token into an ordinary
// one-argument call.
constexpr int kFuncSum = 4;
// PushCall refuses this number even though the function table may have a row for it.
constexpr int kFuncAddIn = 255;
constexpr uint32_t kMaxArrayRows = 65536;

// ---- Decoding ----

struct Decoder {
    // The state of one formula's decoding. It must start zeroed, as Push takes a null stack to
    // mean that none is set up yet.
    xls_file* wb;
    // The sheet on which tExp looks for its shared formula or array record.
    xls_sheet_t* sheet;
    const uint8_t* bytes; // the token stream
    uint32_t length;
    const uint8_t* extra; // the next array's extra data
    uint32_t extra_left;
    // The formula's own cell: outside shared formulas, relative corners are stored as positions
    // and become offsets by subtracting it.
    cell_t cell;
    // Set when relative corners already hold signed offsets, as in the body of a shared formula.
    bool shared;
    // The caller's work array, borrowed. Nodes stay in it after a failure, and expr_read_formula
    // frees what they own.
    dynamic_expr_t* nodes;
    // The operand stack (node indices): in `shallow` until a formula needs more room, then on
    // the heap (`stack` points at whichever holds it).
    uint16_t* stack;
    // Operands now on the stack. A complete formula ends with exactly one.
    uint32_t depth;
    // Slots that stack can hold now: 32 at first, then doubled at each growth.
    uint32_t room;
    uint16_t shallow[32];
    // How many tAttrSkip tokens are still to be stepped over rather than followed, because they
    // end the earlier cases of a CHOOSE whose later cases must be decoded as well.
    uint32_t pending_choose;
    // Set when the formula reads well but holds a function without an implementation or refers to
    // an array formula. It is a result for the caller, not an error.
    bool not_computable;

    Decoder() = default;
    // A copy would share the heap stack and free it twice, or keep pointing into the other
    // object's `shallow`.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        // `shallow` is part of the object and must not go to free. A stack that was never set up
        // is null, which free accepts.
        if (stack != shallow)
            std::free(stack);
    }
};

// Puts a node index on the operand stack, moving from `shallow` to the heap when the 33rd operand
// arrives.
ResultCode Push(Decoder& d, uint16_t index) {
    if (d.stack == nullptr) {
        d.stack = d.shallow;
        d.room = uint32_t(std::size(d.shallow));
    }
    if (d.depth == d.room) {
        // Each token pushes at most one operand, and a formula's tokens are bounded by its
        // record: the room doubles long before it could overflow.
        const uint32_t room = d.room * 2;
        // The first growth cannot use realloc, since `shallow` did not come from malloc; its 32
        // entries are copied by hand below. Later growths let realloc move them. If either call
        // fails, d.stack still points at the old block, which the destructor frees.
        auto* grown = static_cast<uint16_t*>(d.stack == d.shallow
                                                 ? std::malloc(sizeof(uint16_t) * room)
                                                 : std::realloc(d.stack, sizeof(uint16_t) * room));
        if (grown == nullptr)
            return kErrNoMemory;
        if (d.stack == d.shallow)
            std::memcpy(grown, d.shallow, sizeof d.shallow);
        d.stack = grown;
        d.room = room;
    }
    d.stack[d.depth++] = index;
    return 0;
}

// An operator without enough operands shows up here as kErrFailed, so a malformed stream never
// reads below the stack.
ResultCode Pop(Decoder& d, uint16_t* index) {
    if (d.depth == 0)
        return kErrFailed;
    *index = d.stack[--d.depth];
    return 0;
}

/// A new node of kind op, pushed; *node points at it until the next node is made.
ResultCode NewNode(Decoder& d, xls_expr_op_t op, xls_expr_t** node, uint16_t* index = nullptr) {
    uint16_t i = 0;
    // Appending may move the node array, so a node pointer obtained before this call must not be
    // used after it. That is why callers work with indices and fill in *node at once.
    OSTX_TRY(expr_d_create(d.nodes, op, &i));
    *node = expr_d_from_idx(d.nodes, i);
    if (index != nullptr)
        *index = i;
    return Push(d, i);
}

// The right operand was pushed last and so comes off first: for the tokens 5, 3, tSub the first
// Pop gives 3, the second 5, and the node means 5-3. Both pops come before NewNode, which pushes
// the result.
ResultCode Binary(Decoder& d, xls_expr_op_t op) {
    uint16_t right = 0, left = 0;
    OSTX_TRY(Pop(d, &right));
    OSTX_TRY(Pop(d, &left));
    xls_expr_t* node = nullptr;
    OSTX_TRY(NewNode(d, op, &node));
    expr_set_ptg_binary_family(node, op, left, right);
    return 0;
}

// Replaces the top operand by a node that refers to it; the stack depth is the same before and
// after.
ResultCode Unary(Decoder& d, xls_expr_op_t op) {
    uint16_t operand = 0;
    OSTX_TRY(Pop(d, &operand));
    xls_expr_t* node = nullptr;
    OSTX_TRY(NewNode(d, op, &node));
    expr_set_ptg_unary_family(node, op, operand);
    return 0;
}

/// One corner from its row and column words.
xls_cell_ref_t DecodeCell(const Decoder& d, uint16_t row, uint16_t colWord, bool shared) {
    xls_cell_ref_t ref{};
    ref.row_rel = (colWord & 0x8000) ? 1 : 0;
    ref.col_rel = (colWord & 0x4000) ? 1 : 0;
    const uint8_t col = uint8_t(colWord & 0xFF);
    if (ref.row_rel)
        ref.row = shared ? int32_t(int16_t(row)) : int32_t(row) - d.cell.row;
    else
        ref.row = row;
    if (ref.col_rel)
        ref.col = shared ? int32_t(int8_t(col)) : int32_t(col) - d.cell.col;
    else
        ref.col = col;
    return ref;
}

// A range is a constant node holding a range value, not a node kind of its own; WriteConstant
// takes it apart again.
ResultCode PushRange(Decoder& d, const xls_range_ref_t& range) {
    xls_expr_t* node = nullptr;
    OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
    return expr_set_area_family(node, &range);
}

ResultCode PushError(Decoder& d, biff_error_t code) {
    xls_expr_t* node = nullptr;
    OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
    expr_set_ptg_error(node, code);
    return 0;
}

// Makes a call node out of the top `count` operands. tFunc, tFuncVar and tAttrSum all come through
// here, so the checks of the number and the argument count hold for each of them.
ResultCode PushCall(Decoder& d, int number, int count) {
    const xls_func_entry_t* row = xls_func_lookup(number);
    if (row == nullptr || number == kFuncAddIn)
        return kErrXlsUnsupported;
    // A call needs its arguments on the stack, and as many as the function takes: anything
    // else is not a formula that was written whole.
    if (count > int(d.depth))
        return kErrXlsUnsupported;
    // Rows that are no worksheet function (macro commands, unused numbers) are not supported.
    if (row->min_args < 0 || count < row->min_args || count > row->max_args)
        return kErrXlsUnsupported;
    // Short argument lists are gathered on the C stack and copied into the node; a list of 13 or
    // more needs a heap array, which the node then takes over.
    uint16_t inlineParams[kXlsExprInlineParams];
    uint16_t* params = inlineParams;
    if (count > kXlsExprInlineParams) {
        params = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * size_t(count)));
        if (params == nullptr)
            return kErrNoMemory;
    }
    // The last argument is on top of the stack, so filling from the end restores the written
    // order: of three arguments, the first Pop fills params[2].
    for (int i = count - 1; i >= 0; --i) {
        ResultCode rc = Pop(d, &params[i]);
        if (rc != 0) {
            if (params != inlineParams)
                std::free(params);
            return rc;
        }
    }
    xls_expr_t* node = nullptr;
    ResultCode rc = NewNode(d, XLS_OP_FUNC, &node);
    // On success with a heap array, this call clears `params`, so the free below does nothing. If
    // it fails, or NewNode failed before it, `params` still holds the array and the free releases
    // it.
    if (rc == 0)
        rc = expr_set_func_family(node, number, &params, count);
    if (params != inlineParams)
        std::free(params); // null when the node took it over
    if (rc != 0)
        return rc;
    // The node is kept, so the formula can still be shown and saved; the flag just tells the
    // caller that it cannot be evaluated.
    if (!xls_func_implementation(number))
        d.not_computable = true;
    return 0;
}

/// The extra data of one array constant, in token order.
ResultCode ReadArray(Decoder& d, xls_value_t* value) {
    // Reads from the data behind the tokens, not from the token itself. Dimensions are stored less
    // one: bytes 02 01 00 mean 3 columns and 2 rows, so six elements follow.
    ByteReader r(d.extra, d.extra_left);
    const uint32_t columns = uint32_t(r.U8()) + 1;
    const uint32_t rows = uint32_t(r.U16LE()) + 1;
    // Every element takes at least 4 bytes (a type byte and an empty string's header): more
    // elements than the data could hold are refused before anything is allocated.
    if (!r.ok() || uint64_t(columns) * rows * 4 > r.remaining() || rows > kMaxArrayRows)
        return kErrXlsUnsupported;
    // From here on the value belongs to the node already in the work array. An early return can
    // leave it half filled, as the cleanup in expr_read_formula frees what the node owns.
    OSTX_TRY(xls_value_array(value, int32_t(rows), uint16_t(columns)));
    xls_basic_value_t* elements = value->basic.array.elements;
    for (uint32_t i = 0; i < rows * columns; ++i) {
        xls_basic_value_t& e = elements[i];
        const uint8_t type = r.U8();
        switch (type) {
        case 0x00: // nil: an empty element
            r.Skip(8);
            e.kind = XLS_BASIC_EMPTY;
            break;
        case 0x01: {
            const uint8_t* p = r.Take(8);
            if (p != nullptr) {
                uint64_t bits = get_ule64(p);
                double number;
                // The bits are copied rather than cast, since reading an integer through a double
                // pointer is undefined in C++.
                std::memcpy(&number, &bits, sizeof number);
                e.kind = XLS_BASIC_DOUBLE;
                e.number = number;
            }
            break;
        }
        case 0x02: {
            // A character count, a width byte (1 for 16-bit characters, otherwise 8-bit ones
            // widened with a zero high byte), then the characters. An empty string keeps a null
            // pointer, which the writer counts as length 0.
            const uint16_t count = r.U16LE();
            const uint8_t wide = r.U8();
            const uint8_t* chars = r.Take(size_t(count) * (wide == 1 ? 2 : 1));
            if (chars == nullptr)
                break;
            e.kind = XLS_BASIC_STRING;
            e.string = nullptr;
            if (count > 0) {
                auto* text =
                    static_cast<uint16_t*>(std::malloc((size_t(count) + 1) * sizeof(uint16_t)));
                if (text == nullptr) {
                    // The kind goes back to empty so that the element does not claim a string it
                    // never received.
                    e.kind = XLS_BASIC_EMPTY;
                    return kErrNoMemory;
                }
                for (uint16_t k = 0; k < count; ++k)
                    text[k] = wide == 1 ? get_ule16(chars + 2 * k) : chars[k];
                text[count] = 0;
                e.string = text;
            }
            break;
        }
        // Booleans and errors use one byte of an eight-byte field; the other seven are skipped to
        // stay in step with the next element.
        case 0x04:
            e.kind = XLS_BASIC_BOOL;
            e.boolean = r.U8() ? 1 : 0;
            r.Skip(7);
            break;
        case 0x10:
            e.kind = XLS_BASIC_ERROR;
            e.error = r.U8();
            r.Skip(7);
            break;
        default:
            return kErrXlsUnsupported;
        }
        // One check after the switch catches a stream that ran out in the middle of an element,
        // whichever case was reading it.
        if (!r.ok())
            return kErrXlsUnsupported;
    }
    // Moves past this array, so that the next tArray finds its own elements. It happens on success
    // alone, as a failure ends the whole formula.
    d.extra += r.pos;
    d.extra_left -= uint32_t(r.pos);
    return 0;
}

ResultCode expr_read_ptgs(Decoder& d, uint32_t begin, uint32_t end, int depth);

/// tAttr at pos; *next receives where decoding resumes.
ResultCode Attr(Decoder& d, uint32_t pos, uint32_t end, int depth, uint32_t* next) {
    // The token is four bytes: its number, the flags and a 16-bit data word whose meaning depends
    // on the flag. For most flags decoding goes on at pos + 4; the branch tokens choose another
    // place.
    ByteReader r(d.bytes + pos, end - pos);
    r.Skip(1);
    const uint8_t flags = r.U8();
    const uint16_t data = r.U16LE();
    if (!r.ok())
        return kErrXlsUnsupported;
    const uint32_t after = pos + 4;
    if (flags & kAttrVolatile) {
        *next = after;
        return 0;
    }
    // Here data is the length of the true branch, which is decoded by a nested call limited to
    // exactly those bytes. The condition is already on the stack, the branch adds one operand, and
    // decoding resumes at the false branch, so the closing call finds its arguments in order.
    if (flags & kAttrIf) {
        if (data == 0) {
            xls_expr_t* node = nullptr;
            OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
            // A branch of length zero still has to supply an argument, so an empty text constant
            // stands in for it.
            expr_set_ptg_string(node, nullptr);
            *next = after;
            return 0;
        }
        // The true branch (with its closing tAttrSkip) must lie inside this formula.
        if (data > end - after)
            return kErrXlsUnsupported;
        // Nested IFs recurse through expr_read_ptgs, so the level is limited to keep a crafted or
        // damaged file from exhausting the C stack.
        if (depth >= kXlsExprMaxNesting)
            return kErrXlsUnsupported;
        const uint32_t before = d.depth;
        const uint32_t nodesBefore = d.nodes->info.count;
        // The limit after + data also bounds the skip that closes the branch: its jump beyond the
        // IF is cut to this limit, which ends the nested call.
        OSTX_TRY(expr_read_ptgs(d, after, after + data, depth + 1));
        if (d.nodes->info.count == nodesBefore)
            return kErrXlsUnsupported; // an empty branch
        d.depth = before;              // the branch's own pushes are dropped
        // In postfix order a branch's root is its last node, so the newest index is the branch's
        // value.
        OSTX_TRY(Push(d, uint16_t(d.nodes->info.count - 1)));
        *next = after + data;
        return 0;
    }
    if (flags & kAttrChoose) {
        // data is the number of cases, followed by data + 1 offsets of two bytes. With three cases
        // the table takes 8 bytes and pending_choose becomes 2: the skips after cases one and two
        // are stepped over, and the one after the third is followed as a jump. The offsets are not
        // needed, since the cases are decoded in sequence.
        const uint64_t table = (uint64_t(data) + 1) * 2;
        if (table > end - after || data == 0)
            return kErrXlsUnsupported;
        d.pending_choose = data - 1u;
        *next = after + uint32_t(table);
        return 0;
    }
    if (flags & kAttrSkip) {
        if (d.pending_choose > 0) {
            --d.pending_choose;
            *next = after;
            return 0;
        }
        // A jump that would land inside this token is not a skip.
        if (data < 3)
            return kErrXlsUnsupported;
        // The distance counts from the byte after the token number, less one: data 3 lands at pos
        // + 4, directly behind this token. A target beyond `end` is cut to `end`, which is how a
        // true branch's closing skip finishes its nested call.
        const uint64_t target = uint64_t(pos) + 1 + data;
        *next = target > end ? end : uint32_t(target);
        return 0;
    }
    if (flags & kAttrSum) {
        // The short form of a SUM with one argument; it becomes the same node as the long form,
        // and the writer puts it out as an ordinary call.
        OSTX_TRY(PushCall(d, kFuncSum, 1));
        *next = after;
        return 0;
    }
    // Spacing in the formula text has no node, so it is lost when the formula is written again.
    if (flags & kAttrSpace) {
        *next = after;
        return 0;
    }
    return kErrXlsUnsupported;
}

/// Decodes the tokens in [begin, end).
ResultCode expr_read_ptgs(Decoder& d, uint32_t begin, uint32_t end, int depth) {
    uint32_t pos = begin;
    while (pos < end) {
        const uint8_t raw = d.bytes[pos];
        // A byte with the top bit set is no token and ends the reading without an error; the
        // caller's check that one operand remains decides whether the formula was complete.
        if (raw > 0x7F)
            return 0;
        // Folds the value and array classes onto the reference class: 0x44 and 0x64 both become
        // 0x24, tRef. The class is not kept, as the writer works it out anew from the context.
        const uint8_t token = raw >= 0x40 ? uint8_t((raw & 0x1F) | 0x20) : raw;
        ByteReader r(d.bytes + pos + 1, end - pos - 1);
        xls_expr_t* node = nullptr;
        uint32_t next = 0; // 0: after what r consumed
        switch (token) {
        case kTAdd:
        case kTSub:
        case kTMul:
        case kTDiv:
        case kTPower:
        case kTConcat: {
            // Ordered like the token numbers 0x03 to 0x08, so that token - kTAdd is the index.
            static const xls_expr_op_t ops[] = {XLS_OP_ADD, XLS_OP_SUB, XLS_OP_MUL,
                                                XLS_OP_DIV, XLS_OP_POW, XLS_OP_CONCAT};
            OSTX_TRY(Binary(d, ops[token - kTAdd]));
            break;
        }
        case kTLT:
            OSTX_TRY(Binary(d, XLS_OP_LT));
            break;
        case kTLE:
            OSTX_TRY(Binary(d, XLS_OP_LE));
            break;
        case kTEQ:
            OSTX_TRY(Binary(d, XLS_OP_EQ));
            break;
        case kTGE:
            OSTX_TRY(Binary(d, XLS_OP_GE));
            break;
        case kTGT:
            OSTX_TRY(Binary(d, XLS_OP_GT));
            break;
        case kTNE:
            OSTX_TRY(Binary(d, XLS_OP_NE));
            break;
        case kTIsect:
            OSTX_TRY(Binary(d, XLS_OP_ISECT));
            break;
        case kTRange:
            OSTX_TRY(Binary(d, XLS_OP_RANGE));
            break;
        case kTUplus:
            OSTX_TRY(Unary(d, XLS_OP_UPLUS));
            break;
        case kTUminus:
            OSTX_TRY(Unary(d, XLS_OP_UMINUS));
            break;
        case kTPercent:
            OSTX_TRY(Unary(d, XLS_OP_PERCENT));
            break;
        // Parentheses have no node: the tree already holds the grouping, and TokenWriter::Close
        // puts them back where the precedences ask for them.
        case kTParen:
            break;
        case kTMissArg:
            OSTX_TRY(NewNode(d, XLS_OP_MISSING_ARG, &node));
            break;
        case kTStr: {
            uint32_t size = 0;
            const uint8_t* p = d.bytes + pos + 1;
            // The string is measured against the bytes left before anything is allocated. `size`
            // counts stream bytes, header included, and gives the next position because `r` is not
            // used here.
            if (xls_STRING_len(p, end - pos - 1, true, &size) != 0)
                return kErrXlsUnsupported;
            uint16_t* text = nullptr;
            OSTX_TRY(xls_STRING_dup(xls_pool_from_wb(d.wb), p, size, true, &text));
            ResultCode rc = NewNode(d, XLS_OP_CONSTANT, &node);
            if (rc != 0) {
                // The node would have taken the text over; without one it is still owned here.
                std::free(text);
                return rc;
            }
            expr_set_ptg_string(node, text);
            next = pos + 1 + size;
            break;
        }
        case kTErr: {
            const uint8_t code = r.U8();
            if (!r.ok())
                return kErrXlsUnsupported;
            OSTX_TRY(PushError(d, biff_error_t(code)));
            break;
        }
        case kTBool: {
            const uint8_t b = r.U8();
            if (!r.ok())
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
            xls_value_bool(&node->u.value, b ? 1 : 0);
            break;
        }
        case kTInt: {
            const uint16_t v = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
            expr_set_ptg_int(node, v);
            break;
        }
        case kTNum: {
            const uint64_t bits = r.U64LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            double v;
            std::memcpy(&v, &bits, sizeof v);
            OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
            expr_set_ptg_num(node, v);
            break;
        }
        case kTArray: {
            // The token has seven bytes that carry nothing needed here; dimensions and elements
            // come from the extra data.
            if (!r.Skip(7))
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_CONSTANT, &node));
            OSTX_TRY(ReadArray(d, &node->u.value));
            break;
        }
        case kTFunc: {
            // tFunc holds no argument count, so it must follow from the table: the class count of
            // a fixed function, or the common value where minimum and maximum agree. Anything else
            // would leave it unclear how many operands to pop.
            const uint16_t number = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            const xls_func_entry_t* row = xls_func_lookup(number);
            if (row == nullptr)
                return kErrXlsUnsupported;
            int count = 0;
            if (row->flags & XLS_FUNC_FIXED)
                count = row->class_count;
            else if (row->min_args == row->max_args && row->min_args >= 0)
                count = row->min_args;
            else
                return kErrXlsUnsupported;
            OSTX_TRY(PushCall(d, number, count));
            break;
        }
        case kTFuncVar: {
            const uint8_t count = r.U8();
            const uint16_t number = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            // The top bit of the count byte is not part of the count and is masked off.
            OSTX_TRY(PushCall(d, number, count & 0x7F));
            break;
        }
        case kTName: {
            const uint16_t index = r.U16LE();
            r.Skip(2);
            if (!r.ok())
                return kErrXlsUnsupported;
            xls_name_entry* record = xls_named_get_by_index(d.wb, index);
            // A name index without a record is refused, so a name node made here starts with a
            // record. The node borrows it, and packed_expr_update_named_expr_pointers can bind it
            // again later.
            if (record == nullptr)
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_NAME, &node));
            expr_set_name(node, index, record);
            break;
        }
        case kTNameX: {
            const uint16_t ixti = r.U16LE();
            const uint16_t index = r.U16LE();
            r.Skip(2);
            if (!r.ok())
                return kErrXlsUnsupported;
            xls_sheet_t* first = nullptr;
            xls_sheet_t* last = nullptr;
            ResultCode rc = xls_externsheet_readref(d.wb, ixti, &first, &last);
            if (rc == kErrXlsOtherWorkbook)
                return kErrXlsUnsupported;
            OSTX_TRY(rc);
            // Accepted just where the entry stands for the workbook as a whole. The name is then
            // one of this workbook's own and can be looked up by its index.
            if (first != XLS_SHEET_WORKBOOK || last != XLS_SHEET_WORKBOOK)
                return kErrXlsUnsupported;
            xls_name_entry* record = xls_named_get_by_index(d.wb, index);
            if (record == nullptr)
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_EXTERN_NAME, &node));
            node->u.extern_name.extern_index = ixti;
            node->u.extern_name.name_index = index;
            node->u.extern_name.record = record;
            break;
        }
        case kTRef:
        case kTRefN: {
            const uint16_t row = r.U16LE();
            const uint16_t col = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            // tRefN and tAreaN hold offsets by definition, so they are decoded in shared form even
            // when the formula itself is not a shared one.
            const xls_cell_ref_t ref = DecodeCell(d, row, col, d.shared || token == kTRefN);
            OSTX_TRY(NewNode(d, XLS_OP_CELLREF, &node));
            expr_set_ref_family(node, &ref);
            break;
        }
        case kTArea:
        case kTAreaN: {
            // Both rows come first, then both columns; the corners have to be put together
            // crosswise.
            const uint16_t row1 = r.U16LE(), row2 = r.U16LE();
            const uint16_t col1 = r.U16LE(), col2 = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            const bool shared = d.shared || token == kTAreaN;
            xls_range_ref_t range{DecodeCell(d, row1, col1, shared),
                                  DecodeCell(d, row2, col2, shared)};
            OSTX_TRY(PushRange(d, range));
            break;
        }
        case kTRefErr:
        case kTAreaErr:
            // Kept as the deleted reference it is, so that a save writes the same token.
            if (!r.Skip(token == kTRefErr ? 4 : 8))
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_BAD_AREA, &node));
            node->u.bad_area3d.cell = token == kTRefErr ? 1 : 0;
            break;
        case kTRef3d: {
            const uint16_t ixti = r.U16LE();
            const uint16_t row = r.U16LE();
            const uint16_t col = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            xls_sheet_t* first = nullptr;
            xls_sheet_t* last = nullptr;
            // An entry that names no sheets here keeps its raw words, flags included, with no
            // offsets worked out, so that WriteOperand can put the same words back. `area` stays
            // zero from the new node, marking a single cell.
            if (xls_externsheet_readref(d.wb, ixti, &first, &last) != 0) {
                OSTX_TRY(NewNode(d, XLS_OP_BAD_REF3D, &node));
                node->u.bad_ref3d.extern_index = ixti;
                node->u.bad_ref3d.row = row;
                node->u.bad_ref3d.col = col;
                break;
            }
            xls_cell_ref_t ref = DecodeCell(d, row, col, d.shared);
            ref.sheet = first;
            if (first == last) {
                OSTX_TRY(NewNode(d, XLS_OP_CELLREF, &node));
                expr_set_ref_family(node, &ref);
            } else {
                // One cell across several sheets has no node kind of its own: it becomes a range
                // with two equal corners and different sheets. WriteRange recognises the equal
                // corners and can return to tRef3d.
                xls_range_ref_t range{ref, ref};
                range.last.sheet = last;
                OSTX_TRY(PushRange(d, range));
            }
            break;
        }
        case kTArea3d: {
            const uint16_t ixti = r.U16LE();
            const uint16_t row1 = r.U16LE(), row2 = r.U16LE();
            const uint16_t col1 = r.U16LE(), col2 = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            xls_sheet_t* first = nullptr;
            xls_sheet_t* last = nullptr;
            if (xls_externsheet_readref(d.wb, ixti, &first, &last) != 0) {
                // Kept as read: a constant #REF! would lose the reference in the next save.
                OSTX_TRY(NewNode(d, XLS_OP_BAD_REF3D, &node));
                node->u.bad_ref3d.extern_index = ixti;
                node->u.bad_ref3d.row = row1;
                node->u.bad_ref3d.col = col1;
                node->u.bad_ref3d.last_row = row2;
                node->u.bad_ref3d.last_col = col2;
                node->u.bad_ref3d.area = 1;
                break;
            }
            xls_range_ref_t range{DecodeCell(d, row1, col1, d.shared),
                                  DecodeCell(d, row2, col2, d.shared)};
            range.first.sheet = first;
            range.last.sheet = last;
            OSTX_TRY(PushRange(d, range));
            break;
        }
        case kTRefErr3d:
        case kTAreaErr3d: {
            const uint16_t ixti = r.U16LE();
            if (!r.Skip(token == kTRefErr3d ? 4 : 8) || !r.ok())
                return kErrXlsUnsupported;
            xls_sheet_t* first = nullptr;
            xls_sheet_t* last = nullptr;
            // The reference is deleted whether or not its sheets can be found, so a failed lookup
            // is no error. Null sheets make the writer fall back to the plain tRefErr or tAreaErr.
            if (xls_externsheet_readref(d.wb, ixti, &first, &last) != 0)
                first = last = nullptr;
            OSTX_TRY(NewNode(d, XLS_OP_BAD_AREA3D, &node));
            node->u.bad_area3d.first = first;
            node->u.bad_area3d.last = last;
            node->u.bad_area3d.cell = token == kTRefErr3d ? 1 : 0;
            break;
        }
        case kTExp: {
            const uint16_t row = r.U16LE();
            const uint16_t col = r.U16LE();
            if (!r.ok())
                return kErrXlsUnsupported;
            // The token holds the cell under which the shared formula or array is registered, not
            // a reference to compute with. The record must therefore be known before this formula
            // is read.
            xls_apos_sheet where{d.sheet, {row, uint8_t(col)}};
            xls_shared_expr* record = xls_shared_expr_get(where);
            if (record == nullptr)
                return kErrXlsUnsupported;
            OSTX_TRY(NewNode(d, XLS_OP_SHARED, &node));
            node->u.shared = record;
            if (record->kind & XLS_SHARED_IS_ARRAY)
                d.not_computable = true;
            return 0; // the shared formula stands for the whole cell formula
        }
        case kTMemFunc:
            // Its enclosed tokens follow in line.
            if (!r.Skip(2))
                return kErrXlsUnsupported;
            break;
        case kTAttr:
            OSTX_TRY(Attr(d, pos, end, depth, &next));
            break;
        default:
            // tTbl, tUnion, the 0x18 extension tokens, 0x1A, 0x1B, tMemArea, tMemErr,
            // tMemNoMem, tMemAreaN, tMemNoMemN, 0x00 and 0x30-0x38.
            return kErrXlsUnsupported;
        }
        // Zero can mark an unset `next`, because a position after a token is at least 1.
        pos = next != 0 ? next : pos + 1 + uint32_t(r.pos);
    }
    return 0;
}

// ---- Encoding ----

// Class bits by [class context][own class: reference, value, array][required class].
constexpr uint8_t kClassBits[3][3][4] = {
    {{0x00, 0x20, 0x40, 0x20}, {0x20, 0x20, 0x20, 0x20}, {0x40, 0x20, 0x40, 0x20}},
    {{0x00, 0x20, 0x40, 0x20}, {0x40, 0x20, 0x40, 0x20}, {0x40, 0x20, 0x40, 0x40}},
    {{0x00, 0x40, 0x40, 0x00}, {0x40, 0x40, 0x40, 0x40}, {0x40, 0x40, 0x40, 0x40}},
};

// Token bytes of the operators by node kind (0 where the kind is no operator).
constexpr uint8_t kOperatorToken[23] = {
    0x0B, 0x0D, 0x09, 0x0C, 0x0A, 0x0E,             // = > < >= <= <>
    0x03, 0x04, 0x05, 0x06, 0x07, 0x08,             // + - * / ^ &
    0,    0,    0,    0,    0x13, 0x12, 0x14, 0, 0, // - + % (unary)
    0x11, 0x0F,                                     // : space
};

// The output buffer and the context of one formula being written. pos never exceeds capacity,
// since the Put functions check the room before they advance it.
struct Encoder {
    xls_file* wb;
    xls_sheet_t* sheet;
    uint8_t* out;
    uint32_t capacity;
    uint32_t pos;
    // The formula's cell, handed to put_biff_cell_ref as the base of relative corners.
    int32_t row;
    int32_t col;
    // First index into kClassBits, derived from the write context in expr_write_formula.
    int class_context;
    int write_context;
    // XLS_ADAPTOR_KEEP_AREA makes WriteRange keep the area form where a single-cell form would do.
    int adaptor;
    // The array constants met, in token order (borrowed from the expression).
    const xls_basic_value_t* arrays[64];
    uint32_t array_count;
};

// Compares with the space left rather than adding to pos, so a large n cannot wrap around and seem
// to fit.
ResultCode Room(Encoder& e, uint32_t n) {
    return n <= e.capacity - e.pos ? 0 : kErrXlsFormulaTooLong;
}

ResultCode Put8(Encoder& e, uint8_t v) {
    OSTX_TRY(Room(e, 1));
    e.out[e.pos++] = v;
    return 0;
}

ResultCode Put16(Encoder& e, uint16_t v) {
    OSTX_TRY(Room(e, 2));
    put_le16(v, e.out + e.pos);
    e.pos += 2;
    return 0;
}

ResultCode PutZeros(Encoder& e, uint32_t n) {
    OSTX_TRY(Room(e, n));
    std::memset(e.out + e.pos, 0, n);
    e.pos += n;
    return 0;
}

// Written byte by byte from the low end, so the result is little-endian on any machine.
ResultCode PutDouble(Encoder& e, double v) {
    OSTX_TRY(Room(e, 8));
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        e.out[e.pos++] = uint8_t(bits >> (8 * i));
    return 0;
}

// Gives the amount to add to a base token number. For example, a reference (own 0) where a value
// is required (1), in class context 1, gets 0x20, and tRef 0x24 goes out as 0x44. The mask keeps
// `required` inside the table's four columns.
uint8_t ClassBits(const Encoder& e, int own, int required) {
    return kClassBits[e.class_context][own][required & 3];
}

bool SharedEncoding(const Encoder& e) {
    return e.write_context == kXlsWriteShared;
}

/// The row and column words of a corner, as put_biff_cell_ref packs them.
ResultCode PutCorner(Encoder& e, const xls_cell_ref_t& ref, uint16_t* row, uint16_t* col) {
    biff_ref_writer_t writer{e.row, e.col, e.write_context};
    uint8_t colBytes[2], rowBytes[2];
    put_biff_cell_ref(&writer, &ref, colBytes, rowBytes);
    *row = get_ule16(rowBytes);
    *col = get_ule16(colBytes);
    return 0;
}

ResultCode ExternIndex(Encoder& e, xls_sheet_t* first, xls_sheet_t* last, uint16_t* index) {
    // A pair without an entry fails: index 0 may be another workbook's.
    if (xls_externsheet_refindex(e.wb, first, last, index) != 0)
        return kErrFailed;
    return 0;
}

ResultCode WriteRange(Encoder& e, const xls_range_ref_t& range, int required) {
    const uint8_t cls = ClassBits(e, 0, required);
    uint16_t row1, col1, row2, col2;
    OSTX_TRY(PutCorner(e, range.first, &row1, &col1));
    OSTX_TRY(PutCorner(e, range.last, &row2, &col2));
    if (range.first.sheet == nullptr && range.last.sheet == nullptr) {
        OSTX_TRY(Put8(e, uint8_t((SharedEncoding(e) ? kTAreaN : kTArea) + cls)));
        OSTX_TRY(Put16(e, row1));
        OSTX_TRY(Put16(e, row2));
        OSTX_TRY(Put16(e, col1));
        return Put16(e, col2);
    }
    // A range with a sheet on one corner alone still needs a pair for the sheet table: a missing
    // first sheet is the formula's own, and a missing last sheet is the first.
    xls_sheet_t* first = range.first.sheet != nullptr ? range.first.sheet : e.sheet;
    xls_sheet_t* last = range.last.sheet != nullptr ? range.last.sheet : first;
    uint16_t ixti = 0;
    OSTX_TRY(ExternIndex(e, first, last, &ixti));
    // Equal corners mean one cell, possibly on several sheets, for which tRef3d is enough: it
    // names the sheets through ixti and needs one corner.
    const bool oneCell = range.first.row == range.last.row && range.first.col == range.last.col &&
                         range.first.row_rel == range.last.row_rel;
    if (oneCell && e.adaptor != XLS_ADAPTOR_KEEP_AREA) {
        OSTX_TRY(Put8(e, uint8_t(kTRef3d + cls)));
        OSTX_TRY(Put16(e, ixti));
        OSTX_TRY(Put16(e, row1));
        return Put16(e, col1);
    }
    OSTX_TRY(Put8(e, uint8_t(kTArea3d + cls)));
    OSTX_TRY(Put16(e, ixti));
    OSTX_TRY(Put16(e, row1));
    OSTX_TRY(Put16(e, row2));
    OSTX_TRY(Put16(e, col1));
    return Put16(e, col2);
}

ResultCode WriteConstant(Encoder& e, const xls_value_t& value, int required) {
    if (value.kind == XLS_VALUE_RANGE) {
        if (value.range == nullptr)
            return kErrMissingObject;
        return WriteRange(e, *value.range, required);
    }
    if (value.kind != XLS_VALUE_PLAIN)
        return kErrXlsUnsupported;
    const xls_basic_value_t& b = value.basic;
    switch (b.kind) {
    case XLS_BASIC_INTEGER:
        // tInt holds an unsigned 16-bit number, so 65535 fits, while 65536 and -1 go out as tNum.
        // Those come back as doubles when the formula is read again.
        if (b.integer >= 0 && b.integer <= 65535) {
            OSTX_TRY(Put8(e, kTInt));
            return Put16(e, uint16_t(b.integer));
        }
        OSTX_TRY(Put8(e, kTNum));
        return PutDouble(e, double(b.integer));
    case XLS_BASIC_DOUBLE:
        OSTX_TRY(Put8(e, kTNum));
        return PutDouble(e, b.number);
    case XLS_BASIC_STRING: {
        uint32_t count = 0;
        if (b.string != nullptr)
            while (b.string[count] != 0)
                ++count;
        OSTX_TRY(Put8(e, kTStr));
        // xls_STRING_write is not told the capacity, so the largest size the string can take is
        // reserved beforehand. pos then moves by the size really used.
        OSTX_TRY(Room(e, xls_STRING_size_max(true, count)));
        e.pos += xls_STRING_write(e.out + e.pos, true, b.string, count);
        return 0;
    }
    case XLS_BASIC_ERROR:
        OSTX_TRY(Put8(e, kTErr));
        return Put8(e, uint8_t(b.error));
    case XLS_BASIC_BOOL:
        OSTX_TRY(Put8(e, kTBool));
        return Put8(e, b.boolean ? 1 : 0);
    case XLS_BASIC_ARRAY:
        // The dimensions are stored less one in 8 and 16 bits, so 256 columns become 255 and 65536
        // rows become 65535; anything larger would be cut off.
        if (b.array.rows < 1 || b.array.columns < 1 || b.array.columns > 256 ||
            b.array.rows > int32_t(kMaxArrayRows) || b.array.elements == nullptr)
            return kErrXlsUnsupported;
        if (e.array_count >= sizeof e.arrays / sizeof e.arrays[0])
            return kErrFailed;
        OSTX_TRY(Put8(e, uint8_t(kTArray + ClassBits(e, 2, required))));
        OSTX_TRY(Put8(e, uint8_t(b.array.columns - 1)));
        OSTX_TRY(Put16(e, uint16_t(b.array.rows - 1)));
        OSTX_TRY(PutZeros(e, 4));
        // The token is just a placeholder of seven bytes after its number. The elements are
        // written by WriteArrayData once the whole token stream is out, in the order in which the
        // arrays are noted here.
        e.arrays[e.array_count++] = &b;
        return 0;
    default:
        // An empty value stands for an omitted operand.
        return Put8(e, kTMissArg);
    }
}

// The class a function wants for argument i, as an index for ClassBits. The last letter holds for
// all further arguments: with "RV", argument 0 gives 0 and arguments 1, 2 and 3 give 1. Without
// letters the class is value, and an unknown letter gives 3.
int ArgClass(const xls_func_entry_t* row, int i) {
    if (row->arg_classes == nullptr || row->arg_classes[0] == 0)
        return 1;
    const size_t n = std::strlen(row->arg_classes);
    const char c = row->arg_classes[size_t(i) < n ? size_t(i) : n - 1];
    switch (c) {
    case 'R':
        return 0;
    case 'V':
        return 1;
    case 'A':
        return 2;
    default:
        return 3;
    }
}

// The class a function returns, as the middle index of kClassBits; anything but 'R' and 'A' counts
// as a value.
int OwnClass(uint32_t return_class) {
    return return_class == 'R' ? 0 : return_class == 'A' ? 2 : 1;
}

// The order of the tests matters: op is checked against each table's size before it is used as an
// index there.
bool IsOperatorToken(uint32_t op) {
    return op < kXlsExprOpTableRows && xls_expr_op_table[op].op_class == XLS_OP_CLASS_BINARY &&
           op < sizeof kOperatorToken && kOperatorToken[op] != 0;
}

bool IsUnaryToken(uint32_t op) {
    return op == XLS_OP_UMINUS || op == XLS_OP_UPLUS || op == XLS_OP_PERCENT;
}

/// The token of a node without operands.
ResultCode WriteOperand(Encoder& e, const xls_expr_t* node, int required) {
    switch (node->op) {
    case XLS_OP_NAME:
        OSTX_TRY(Put8(e, uint8_t(kTName + ClassBits(e, 0, required))));
        // The index written is the one stored in the node; the record pointer plays no part in a
        // save.
        OSTX_TRY(Put16(e, node->u.name.index));
        return Put16(e, 0);
    case XLS_OP_EXTERN_NAME:
        OSTX_TRY(Put8(e, uint8_t(kTNameX + ClassBits(e, 0, required))));
        OSTX_TRY(Put16(e, node->u.extern_name.extern_index));
        OSTX_TRY(Put16(e, node->u.extern_name.name_index));
        return Put16(e, 0);
    case XLS_OP_MISSING_ARG:
        return Put8(e, kTMissArg);
    case XLS_OP_CONSTANT:
        return WriteConstant(e, node->u.value, required);
    case XLS_OP_CELLREF: {
        const xls_cell_ref_t& ref = node->u.cellref;
        const uint8_t cls = ClassBits(e, 0, required);
        uint16_t row, col;
        OSTX_TRY(PutCorner(e, ref, &row, &col));
        if (ref.sheet == nullptr) {
            OSTX_TRY(Put8(e, uint8_t((SharedEncoding(e) ? kTRefN : kTRef) + cls)));
        } else {
            uint16_t ixti = 0;
            OSTX_TRY(ExternIndex(e, ref.sheet, ref.sheet, &ixti));
            OSTX_TRY(Put8(e, uint8_t(kTRef3d + cls)));
            OSTX_TRY(Put16(e, ixti));
        }
        OSTX_TRY(Put16(e, row));
        return Put16(e, col);
    }
    case XLS_OP_BAD_REF3D:
        // The words go back as they were read, without PutCorner, since they were never turned
        // into offsets.
        if (node->u.bad_ref3d.area) {
            OSTX_TRY(Put8(e, uint8_t(kTArea3d + ClassBits(e, 0, required))));
            OSTX_TRY(Put16(e, node->u.bad_ref3d.extern_index));
            OSTX_TRY(Put16(e, node->u.bad_ref3d.row));
            OSTX_TRY(Put16(e, node->u.bad_ref3d.last_row));
            OSTX_TRY(Put16(e, node->u.bad_ref3d.col));
            return Put16(e, node->u.bad_ref3d.last_col);
        }
        OSTX_TRY(Put8(e, uint8_t(kTRef3d + ClassBits(e, 0, required))));
        OSTX_TRY(Put16(e, node->u.bad_ref3d.extern_index));
        OSTX_TRY(Put16(e, node->u.bad_ref3d.row));
        return Put16(e, node->u.bad_ref3d.col);
    case XLS_OP_BAD_AREA3D:
    case XLS_OP_BAD_AREA: {
        // [MS-XLS] PtgRefErr and PtgAreaErr keep the rest of the formula where a reference
        // lost its cells; their 3-D forms name the sheets. Sheets that are not known any more
        // take the plain form (writing nothing would leave an operator without its operand).
        const bool cell = node->u.bad_area3d.cell != 0;
        const uint32_t size = cell ? 4 : 8;
        if (node->op == XLS_OP_BAD_AREA || node->u.bad_area3d.first == nullptr ||
            node->u.bad_area3d.last == nullptr) {
            OSTX_TRY(Put8(e, uint8_t((cell ? kTRefErr : kTAreaErr) + ClassBits(e, 0, required))));
            return PutZeros(e, size);
        }
        uint16_t ixti = 0;
        if (ExternIndex(e, node->u.bad_area3d.first, node->u.bad_area3d.last, &ixti) != 0) {
            // Sheets the table does not name (any more): the reference was deleted all the
            // same, and the plain form says so without an entry.
            OSTX_TRY(Put8(e, uint8_t((cell ? kTRefErr : kTAreaErr) + ClassBits(e, 0, required))));
            return PutZeros(e, size);
        }
        OSTX_TRY(
            Put8(e, uint8_t((cell ? kTRefErr3d : kTAreaErr3d) + ClassBits(e, 0, required))));
        OSTX_TRY(Put16(e, ixti));
        return PutZeros(e, size);
    }
    case XLS_OP_SHARED: {
        const xls_shared_expr* record = node->u.shared;
        if (record == nullptr)
            return kErrMissingObject;
        const bool array = (record->kind & XLS_SHARED_IS_ARRAY) != 0;
        OSTX_TRY(Put8(e, kTExp));
        // tExp must name the cell under which the record is found on reading: the top left cell
        // for an array formula, the host cell for a shared one.
        OSTX_TRY(Put16(e, array ? record->first_row : record->host_row));
        return Put16(e, array ? record->first_col : record->host_col);
    }
    default:
        return kErrXlsUnsupported;
    }
}

/// A node whose operands are being written: the level and class it was asked for, and how many
/// of its operands are written.
struct WriteFrame {
    const xls_expr_t* node;
    const xls_func_entry_t* func; ///< calls only
    int level;
    int required;
    int written;
    int operands; ///< a call's count as its token gives it
};

/// Tokens in reverse Polish order: each operand, then its operator (and tParen where the text
/// had parentheses), the operators' own nodes waiting on an explicit stack, so that a formula
/// of any depth writes without recursion.
class TokenWriter {
public:
    TokenWriter(Encoder& e, const xls_packed_expr_t* packed) : m_e(e), m_packed(packed) {}

    // Runs until no operator waits. Each turn either opens the next operand of the top frame or,
    // when its operands are all written, closes it.
    ResultCode Write(const xls_expr_t* root, int level, int required) {
        OSTX_TRY(Open(root, level, required));
        while (!m_stack.empty()) {
            // This reference lies inside the vector, and Open may push and move it. The operand is
            // therefore counted before Open runs, and the frame is fetched again on the next turn.
            WriteFrame& f = m_stack.back();
            if (f.written >= f.operands) {
                OSTX_TRY(Close(f));
                m_stack.pop_back();
                continue;
            }
            const int i = f.written++;
            const xls_expr_t* node = f.node;
            const uint32_t op = node->op;
            if (op == XLS_OP_FUNC) {
                // Arguments are separated by the call itself, so they start again at level 0,
                // whatever surrounds the call.
                OSTX_TRY(Open(expr_func_param(m_packed, node, i), 0, ArgClass(f.func, i)));
            } else if (IsUnaryToken(op)) {
                OSTX_TRY(Open(expr_unary(m_packed, node), xls_expr_op_table[op].precedence, 1));
            } else {
                const xls_expr_op_row_t& row = xls_expr_op_table[op];
                // An operator that must yield an array asks its operands for arrays too; otherwise
                // it asks for values.
                const int operand = f.required == 2 ? 2 : 1;
                // The level tells the operand how tightly it must bind to go without parentheses.
                // Were the parent's precedence 5, an adjustment of 1 would pass level 4, and an
                // operand of precedence 5 would stay bare; an adjustment of 0 would pass 5, and
                // the same operand would get parentheses.
                if (i == 0)
                    OSTX_TRY(Open(expr_binary_left(m_packed, node),
                                  row.precedence - row.left_adjust, operand));
                else
                    OSTX_TRY(Open(expr_binary_right(m_packed, node),
                                  row.precedence - row.right_adjust, operand));
            }
        }
        return 0;
    }

private:
    // A node met: an operand is written at once, an operator waits for its operands.
    ResultCode Open(const xls_expr_t* node, int level, int required) {
        if (node == nullptr)
            return kErrMissingObject;
        // In a tree, the nodes above one are fewer than the expression's nodes; more means
        // operands that lead back to their own operator.
        if (m_stack.size() >= m_packed->count)
            return kErrFailed;
        const uint32_t op = node->op;
        if (IsOperatorToken(op)) {
            m_stack.push_back(WriteFrame{node, nullptr, level, required, 0, 2});
            return 0;
        }
        if (IsUnaryToken(op)) {
            m_stack.push_back(WriteFrame{node, nullptr, level, required, 0, 1});
            return 0;
        }
        if (op != XLS_OP_FUNC)
            return WriteOperand(m_e, node, required);
        const xls_func_entry_t* row = xls_func_lookup(node->u.func.number);
        if (row == nullptr)
            return kErrXlsUnsupported;
        const bool variable = (row->flags & XLS_FUNC_VARIABLE) != 0;
        int count = expr_func_param_count(node);
        // The count for tFuncVar must stay within the seven bits the reader keeps, and 126 does.
        // tFunc writes no count, so its limit is the table's count, the one a reader will assume.
        const int limit = variable ? 126 : row->class_count;
        if (count > limit)
            count = limit;
        m_stack.push_back(WriteFrame{node, row, level, required, 0, count});
        return 0;
    }

    // An operator's own token once its operands are written.
    ResultCode Close(const WriteFrame& f) {
        const uint32_t op = f.node->op;
        if (op == XLS_OP_FUNC) {
            const uint8_t cls = ClassBits(m_e, OwnClass(f.func->return_class), f.required);
            if ((f.func->flags & XLS_FUNC_VARIABLE) != 0) {
                OSTX_TRY(Put8(m_e, uint8_t(kTFuncVar + cls)));
                OSTX_TRY(Put8(m_e, uint8_t(f.operands)));
            } else {
                OSTX_TRY(Put8(m_e, uint8_t(kTFunc + cls)));
            }
            return Put16(m_e, uint16_t(f.node->u.func.number));
        }
        OSTX_TRY(Put8(m_e, kOperatorToken[op]));
        // tParen follows the operator it encloses, as it applies to the value just completed. The
        // root comes in at level 0, so it gets parentheses only if its precedence is 0.
        if (f.level >= xls_expr_op_table[op].precedence)
            OSTX_TRY(Put8(m_e, kTParen));
        return 0;
    }

    Encoder& m_e;
    const xls_packed_expr_t* m_packed;
    std::vector<WriteFrame> m_stack;
};

// Mirrors ReadArray: dimensions less one, then the elements in storage order. An element is a type
// byte and eight bytes of payload, except a string, which has a count, a width byte and its
// characters.
ResultCode WriteArrayData(Encoder& e, const xls_basic_value_t& array) {
    OSTX_TRY(Put8(e, uint8_t(array.array.columns - 1)));
    OSTX_TRY(Put16(e, uint16_t(array.array.rows - 1)));
    const size_t n = size_t(array.array.rows) * array.array.columns;
    for (size_t i = 0; i < n; ++i) {
        const xls_basic_value_t& v = array.array.elements[i];
        switch (v.kind) {
        case XLS_BASIC_INTEGER:
        case XLS_BASIC_DOUBLE:
            OSTX_TRY(Put8(e, 0x01));
            OSTX_TRY(PutDouble(e, v.kind == XLS_BASIC_INTEGER ? double(v.integer) : v.number));
            break;
        case XLS_BASIC_STRING: {
            uint32_t count = 0;
            // The count field has 16 bits, so a longer text is cut at 65535 characters.
            if (v.string != nullptr)
                while (v.string[count] != 0 && count < 65535)
                    ++count;
            OSTX_TRY(Put8(e, 0x02));
            OSTX_TRY(Put16(e, uint16_t(count)));
            // Strings are written with 16-bit characters throughout, so no check for narrow text
            // is needed.
            OSTX_TRY(Put8(e, 1));
            for (uint32_t k = 0; k < count; ++k)
                OSTX_TRY(Put16(e, v.string[k]));
            break;
        }
        case XLS_BASIC_ERROR:
            OSTX_TRY(Put8(e, 0x10));
            OSTX_TRY(Put8(e, uint8_t(v.error)));
            OSTX_TRY(PutZeros(e, 7));
            break;
        case XLS_BASIC_BOOL:
            OSTX_TRY(Put8(e, 0x04));
            OSTX_TRY(Put8(e, v.boolean ? 1 : 0));
            OSTX_TRY(PutZeros(e, 7));
            break;
        default:
            // An empty element is the nil element: its type byte 0 and eight zero bytes.
            OSTX_TRY(Put8(e, 0x00));
            OSTX_TRY(PutZeros(e, 8));
            break;
        }
    }
    return 0;
}

} // namespace

// Reads one formula into `out`, which is empty after any failure past the argument check. `work`
// may be reused for the next formula; a success transfers ownership of what the nodes hold to
// `out`.
ResultCode expr_read_formula(xls_file* wb, xls_sheet_t* sheet, const xls_ptg_source* source,
                             dynamic_expr_t* work, xls_packed_expr_t* out, bool* not_computable) {
    if (source == nullptr || work == nullptr || out == nullptr ||
        (source->tokens == nullptr && source->token_length + source->extra_length > 0))
        return kErrMissingObject;
    std::memset(out, 0, sizeof *out);
    if (not_computable != nullptr)
        *not_computable = false;
    // The work array is made on first use, and again after a large formula has taken it away.
    if (work->nodes == nullptr) {
        work->nodes = static_cast<xls_expr_t*>(std::malloc(sizeof(xls_expr_t) * kPtgWorkNodes));
        if (work->nodes == nullptr)
            return kErrNoMemory;
        work->info.element_size = sizeof(xls_expr_t);
        work->info.capacity = kPtgWorkNodes;
    }
    work->info.count = 0;
    Decoder d{};
    d.wb = wb;
    d.sheet = sheet;
    d.bytes = source->tokens;
    d.length = source->token_length;
    // The array data lies directly behind the tokens in the same buffer, so the source must hold
    // token_length + extra_length bytes in one piece.
    d.extra = source->tokens + source->token_length;
    d.extra_left = source->extra_length;
    d.cell = source->cell;
    d.shared = source->shared;
    d.nodes = work;
    ResultCode rc = expr_read_ptgs(d, 0, d.length, 0);
    // A formula is one operand: tokens that leave none, or several, are not a formula (the
    // last node alone would stand for part of it).
    if (rc == 0 && d.depth != 1)
        rc = kErrXlsUnsupported;
    if (rc != 0) {
        // Nodes made before the error may own strings, ranges or parameter arrays. Their contents
        // are freed, while the work array itself stays for the next formula.
        for (uint32_t i = 0; i < work->info.count; ++i)
            expr_free(&work->nodes[i]);
        work->info.count = 0;
        return rc;
    }
    const uint32_t count = work->info.count;
    // A large formula takes the work array with it instead of being copied. Smaller ones get a
    // block of their exact size, so the roomy work array is not kept alive by each stored formula.
    if (count >= kPtgWorkNodes) {
        out->nodes = work->nodes;
        work->nodes = nullptr;
        work->info.capacity = 0;
    } else {
        out->nodes = static_cast<xls_expr_t*>(std::malloc(sizeof(xls_expr_t) * count));
        if (out->nodes == nullptr) {
            for (uint32_t i = 0; i < count; ++i)
                expr_free(&work->nodes[i]);
            work->info.count = 0;
            return kErrNoMemory;
        }
        // Moves the nodes bytewise, including the pointers they own. Setting the work count to 0
        // afterwards makes `out` the sole owner; otherwise both would free the same contents.
        std::memcpy(static_cast<void*>(out->nodes), work->nodes, sizeof(xls_expr_t) * count);
    }
    work->info.count = 0;
    out->count = uint16_t(count);
    out->flags = 0;
    if (not_computable != nullptr)
        *not_computable = d.not_computable;
    return 0;
}

// Frees the array but not the contents of nodes, which is enough because expr_read_formula leaves
// the count at 0 on its way out. The cleared record can be used for reading again.
void expr_read_formula_done(dynamic_expr_t* work) {
    if (work == nullptr)
        return;
    std::free(work->nodes);
    work->nodes = nullptr;
    work->info = xls_array_info{};
}

// Writes tokens to [0, *token_length) and array elements from there to *total_length. If the array
// data does not fit, the call fails with *token_length already set and *total_length still 0.
ResultCode expr_write_formula(xls_file* wb, uint8_t* buffer, uint32_t capacity,
                              uint32_t* token_length, uint32_t* total_length, xls_sheet_t* sheet,
                              int32_t row, int32_t col, const xls_packed_expr_t* packed,
                              xls_write_context_t write_context, xls_expr_adaptor_t adaptor) {
    if (buffer == nullptr || token_length == nullptr || total_length == nullptr ||
        packed == nullptr)
        return kErrMissingObject;
    *token_length = 0;
    *total_length = 0;
    const xls_expr_t* root = expr_root_expr(packed);
    if (root == nullptr)
        return kErrMissingObject;
    Encoder e{};
    e.wb = wb;
    e.sheet = sheet;
    e.out = buffer;
    e.capacity = capacity;
    e.row = row;
    e.col = col;
    e.write_context = write_context;
    // Write contexts 0 and 2 use the first table of kClassBits, a chart series the third, and the
    // rest the second.
    e.class_context = (write_context == 0 || write_context == 2) ? 0
                      : write_context == kXlsWriteChartSeries    ? 2
                                                                 : 1;
    e.adaptor = adaptor;
    try {
        // The root stands in no operator and no argument, hence level 0 and required class 3. The
        // frame stack is a vector, whose allocation failure is turned into a result code here
        // instead of leaving as an exception.
        OSTX_TRY(TokenWriter(e, packed).Write(root, 0, 3));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    *token_length = e.pos;
    // Runs after the walk, because the elements must follow the last token. The pointers in
    // e.arrays refer into `packed`, which is not changed meanwhile.
    for (uint32_t i = 0; i < e.array_count; ++i)
        OSTX_TRY(WriteArrayData(e, *e.arrays[i]));
    *total_length = e.pos;
    return 0;
}
