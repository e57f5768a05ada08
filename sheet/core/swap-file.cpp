/*
 * Parks sets of workbook cells in a file and brings them back. swap_file_write adds up the exact
 * size of a record, then writes that size and one length-prefixed entry per slot; swap_file_read
 * checks both lengths while it decodes. Common slots are coded straight in the buffer and the
 * others go through Writer and Reader, so the size functions, both direct paths and both structs
 * have to agree byte for byte. Pointers are stored as plain numbers, which ties the content to the
 * running process. The file on disk and a budgeted allocator are handled here too.
 */
#include "sheet/core/swap-file.h"

#include "core/byte-order.h"
#include "core/vfile.h"
#include "sheet/core/ucs2-string.h"
#include "sheet/core/xls-expr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

// ---- Sizes ----

uint32_t BasicSize(const xls_basic_value_t* v);
uint32_t ValueSize(const xls_value_t* v);

// The sheet pointer, column, row and two relative flags, 18 bytes in the order Writer::Ref puts
// them.
constexpr uint32_t kRefSize = 8 + 4 + 4 + 1 + 1;
// A borrowed expression record: u16 flags, u64 count-or-text, u64 nodes.
constexpr uint32_t kBorrowedExprSize = 2 + 8 + 8;
// Stands where the unit count of an owned text would be. Reader::Expr tests for it before it takes
// the word as a count, and accepts it just for array formulas, whose text pointer follows.
constexpr uint32_t kBorrowedText = 0xFFFFFFFF;
// Fields of a live slot after its length word: column, row, XF, flags, the link's sheet,
// position and target row and column, the value's shared-string index.
constexpr uint32_t kCellFieldsSize = 4 + 4 + 2 + 1 + 8 + 4 + 4 + 4 + 4;

// Rows are signed, so a negative number is taken as no elements. The product is made in 64 bits,
// as rows times columns can exceed 32.
uint64_t ArrayElements(const xls_basic_value_t* v) {
    return v->array.rows > 0 ? uint64_t(v->array.rows) * v->array.columns : 0;
}

// The bytes Writer::Basic produces: a 2-byte kind, then the payload. A text of 3 units takes 2 + 4
// + 6 = 12, an array of two doubles 2 + 4 + 4 + 2 * 10 = 30. If this and Writer disagreed, the
// slot's length word would be wrong and the read would be refused.
uint32_t BasicSize(const xls_basic_value_t* v) {
    switch (v->kind) {
    case XLS_BASIC_INTEGER:
        return 6;
    case XLS_BASIC_DOUBLE:
        return 10;
    case XLS_BASIC_STRING:
        return uint32_t(6 + 2 * (v->string ? ucs2_len(v->string) : 0));
    case XLS_BASIC_ERROR:
    case XLS_BASIC_BOOL:
        return 4;
    case XLS_BASIC_ARRAY: {
        uint32_t size = 10;
        uint64_t n = v->array.elements ? ArrayElements(v) : 0;
        for (uint64_t i = 0; i < n; ++i)
            size += BasicSize(&v->array.elements[i]);
        return size;
    }
    default:
        return 2;
    }
}

// A negative count is written as no parameters. ExprSize and Writer::Node both ask here, so size
// and bytes stay in step.
int32_t SwapParamCount(const xls_expr_t& node) {
    return node.u.func.count < 0 ? 0 : node.u.func.count;
}

// Up to kXlsExprInlineParams parameters sit inside the node, a longer list outside it.
// Reader::Node splits at the same count.
const uint16_t* SwapParams(const xls_expr_t& node) {
    return node.u.func.count > kXlsExprInlineParams ? node.u.func.params
                                                    : node.u.func.inline_params;
}

// Leans on the numbering of the operators: everything up to XLS_OP_CONCAT is stored with a left
// and a right operand, and so are range and intersection. An operator added below XLS_OP_CONCAT
// would be treated as binary in the size, the writing and the reading alike.
bool SwapIsBinaryOp(uint32_t op) {
    return op <= XLS_OP_CONCAT || op == XLS_OP_RANGE || op == XLS_OP_ISECT;
}

// Mirrors Writer::Expr and Writer::Node, so a changed branch needs the same change there and in
// Reader::Node. A cell reference plus a double takes 4 for flags and count, 2 + 18 for the
// reference, 2 + 12 for the constant and 6 for the operator, 44 in all.
uint32_t ExprSize(const xls_packed_expr_t* e) {
    if (e->flags & XLS_EXPR_UNPARSED) {
        if (e->flags & XLS_EXPR_ARRAY)
            return 2 + 4 + 8;
        // The 8 is made of the flags, the unit count and the terminator: a text of 5 units takes 2
        // + 4 + 2 * 6 = 18 bytes.
        return uint32_t(2 * (e->text ? ucs2_len(e->text) : 0) + 8);
    }
    uint32_t size = 4;
    for (uint16_t i = 0; e->nodes && i < e->count; ++i) {
        const xls_expr_t& n = e->nodes[i];
        uint32_t op = n.op;
        if (SwapIsBinaryOp(op))
            size += 6;
        else if (op == XLS_OP_FUNC)
            size += 6 + 2 * uint32_t(SwapParamCount(n));
        else if (op == XLS_OP_NAME)
            size += 2 + 2 + 8;
        else if (op == XLS_OP_CONSTANT)
            size += ValueSize(&n.u.value) + 2;
        else if (op == XLS_OP_CELLREF)
            size += 2 + kRefSize;
        else if (op >= XLS_OP_UMINUS && op <= XLS_OP_PERCENT)
            size += 4;
        else if (op == XLS_OP_ARRAY)
            size += ValueSize(&n.u.value) + kBorrowedExprSize + 2;
        else if (op == XLS_OP_BAD_REF3D)
            size += 2 + 5 * 2 + 1;
        else if (op == XLS_OP_EXTERN_NAME)
            size += 2 + 2 + 2 + 8;
        else if (op == XLS_OP_SHARED)
            size += 2 + 8;
        else if (op == XLS_OP_BAD_AREA3D)
            size += 2 + 16 + 1;
        else if (op == XLS_OP_BAD_AREA)
            size += 2 + 1;
        else
            size += 2;
    }
    return size;
}

// The 3 added for a formula is the 2-byte value kind and the flag byte at its end. A range takes 2
// + 2 * 18 = 38 bytes, with or without a range behind the pointer.
uint32_t ValueSize(const xls_value_t* v) {
    switch (v->kind) {
    case XLS_VALUE_FORMULA:
        return ExprSize(&v->formula.expr) + BasicSize(&v->formula.cached) + 3;
    case XLS_VALUE_RANGE:
        return 2 + 2 * kRefSize;
    default:
        return BasicSize(&v->basic) + 2;
    }
}

// ---- Buffered transfers ----

ResultCode Put(swap_buf_it_t* it, const void* bytes, uint32_t n) {
    // Flushes as soon as the new bytes would fill the buffer to the brim, so at least one byte
    // stays free after each copy; WriteCommonSlot tests its room the same way. n has to be smaller
    // than the buffer, and the callers here pass 8 at most.
    if (kSwapBufferSize - it->count <= n)
        OSTX_TRY(swap_buf_it_flush(it));
    std::memcpy(it->buffer + it->count, bytes, n);
    it->count += n;
    return kResultOk;
}

// Moves the unread tail to the front and reads more behind it; kErrFileEnd when fewer than n
// bytes are then unread. Apart from Get so that Get's common case stays a copy.
[[gnu::noinline]] ResultCode Refill(swap_buf_it_t* it, uint32_t n) {
    // it->offset is the file offset just past the buffered bytes, so offset - count is that of the
    // first one. Dropping the consumed bytes from count keeps this true, and swap_file_read
    // depends on it to find records already in the buffer.
    uint32_t have = it->count - it->pos;
    std::memmove(it->buffer, it->buffer + it->pos, have);
    it->count = have;
    it->pos = 0;
    uint32_t want = kSwapBufferSize - have;
    // A non-zero record_size caps a single read and is then spent; a further refill asks for as
    // much as the buffer can hold.
    if (it->record_size) {
        if (it->record_size < want)
            want = it->record_size;
        it->record_size = 0;
    }
    if (!it->io || !it->io->read)
        return kErrMissingObject;
    ResultCode err = kResultOk;
    uint32_t got = it->io->read(it->io->ctx, it->buffer + have, want, it->offset, &err);
    if (got > want)
        return kErrFailed;
    // Reaching the end of the file is not yet a failure. The bytes that came are kept, and the
    // comparison with n below decides whether they are enough.
    if (got < want && err != kResultOk && err != kErrFileEnd)
        return err;
    it->count += got;
    it->offset += got;
    if (it->count < n)
        return kErrFileEnd;
    return kResultOk;
}

inline ResultCode Get(swap_buf_it_t* it, void* bytes, uint32_t n) {
    if (it->count - it->pos < n)
        OSTX_TRY(Refill(it, n));
    std::memcpy(bytes, it->buffer + it->pos, n);
    it->pos += n;
    return kResultOk;
}

// Little-endian words from the buffer.
template <typename T> ResultCode GetLe(swap_buf_it_t* it, T* v) {
    // Puts the value together from its last byte down, so the host's byte order plays no part: the
    // bytes 34 12 give 0x1234.
    uint8_t b[sizeof(T)];
    OSTX_TRY(Get(it, b, sizeof(T)));
    T r = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        r = T(r << 8 | b[i]);
    *v = r;
    return kResultOk;
}

// ---- Writing ----

struct Writer {
    // rc sticks: after the first failure each put does nothing, so the nested calls need no tests
    // of their own and the loops look at rc just to stop early. The failure is picked up once, at
    // the end of swap_file_write.
    swap_buf_it_t* it;
    ResultCode rc = kResultOk;
    void U8(uint8_t v) {
        if (rc == kResultOk)
            rc = swap_buf_it_put_uint8(it, v);
    }
    void U16(uint16_t v) {
        if (rc == kResultOk)
            rc = swap_buf_it_put_uint16(it, v);
    }
    void U32(uint32_t v) {
        if (rc == kResultOk)
            rc = swap_buf_it_put_uint32(it, v);
    }
    void U64(uint64_t v) {
        if (rc == kResultOk)
            rc = swap_buf_it_put_uint64(it, v);
    }
    // Widened to 64 bits whatever the pointer size, so that the fixed sizes above hold. The number
    // is of use only as long as the object it points to stays where it is.
    void Ptr(const void* p) { U64(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    void Units(const uint16_t* s, size_t n) {
        for (size_t i = 0; i < n && rc == kResultOk; ++i)
            U16(s[i]);
    }

    void Basic(const xls_basic_value_t* v) {
        U16(uint16_t(v->kind));
        switch (v->kind) {
        case XLS_BASIC_INTEGER:
            U32(uint32_t(v->integer));
            break;
        case XLS_BASIC_DOUBLE: {
            uint64_t bits;
            std::memcpy(&bits, &v->number, 8);
            U64(bits);
            break;
        }
        case XLS_BASIC_STRING: {
            size_t n = v->string ? ucs2_len(v->string) : 0;
            U32(uint32_t(n));
            Units(v->string, n);
            break;
        }
        case XLS_BASIC_ERROR:
            U16(uint16_t(v->error));
            break;
        case XLS_BASIC_BOOL:
            U16(v->boolean ? 1 : 0);
            break;
        case XLS_BASIC_ARRAY: {
            // An array without elements is written as 0 by 0, so the two dimensions match the
            // elements that follow even when rows and columns say otherwise.
            uint64_t n = v->array.elements ? ArrayElements(v) : 0;
            U32(n ? uint32_t(v->array.rows) : 0);
            U32(n ? v->array.columns : 0);
            for (uint64_t i = 0; i < n && rc == kResultOk; ++i)
                Basic(&v->array.elements[i]);
            break;
        }
        default:
            break;
        }
    }

    void Ref(const xls_cell_ref_t* r) {
        Ptr(r->sheet);
        U32(uint32_t(r->col));
        U32(uint32_t(r->row));
        U8(r->col_rel);
        U8(r->row_rel);
    }

    void Expr(const xls_packed_expr_t* e) {
        U16(e->flags);
        if (e->flags & XLS_EXPR_UNPARSED) {
            if (e->flags & XLS_EXPR_ARRAY) {
                // The text belongs to the array formula's record: keep the pointer.
                U32(kBorrowedText);
                Ptr(e->text);
                return;
            }
            // Unlike a basic text, a formula text is stored with its terminator, which the count
            // includes: 5 units are written as the count 6 and 6 units.
            size_t n = e->text ? ucs2_len(e->text) : 0;
            U32(e->text ? uint32_t(n + 1) : 0);
            if (e->text)
                Units(e->text, n + 1);
            return;
        }
        // Without a node list the count is written as 0, whatever e->count says; ExprSize counts
        // it the same way.
        uint16_t count = e->nodes ? e->count : 0;
        U16(count);
        for (uint16_t i = 0; i < count && rc == kResultOk; ++i)
            Node(e->nodes[i]);
    }

    void Node(const xls_expr_t& n) {
        // The operator goes first because Reader::Node needs it to know what follows. One without
        // a branch below is stored as these two bytes alone.
        uint32_t op = n.op;
        U16(uint16_t(op));
        if (SwapIsBinaryOp(op)) {
            U16(n.u.binary.left);
            U16(n.u.binary.right);
        } else if (op == XLS_OP_FUNC) {
            int32_t count = SwapParamCount(n);
            U16(uint16_t(n.u.func.number));
            U16(uint16_t(count));
            const uint16_t* params = SwapParams(n);
            for (int32_t i = 0; i < count && params; ++i)
                U16(params[i]);
        } else if (op == XLS_OP_NAME) {
            U16(n.u.name.index);
            Ptr(n.u.name.record);
        } else if (op == XLS_OP_CONSTANT) {
            Value(&n.u.value);
        } else if (op == XLS_OP_CELLREF) {
            Ref(&n.u.cellref);
        } else if (op >= XLS_OP_UMINUS && op <= XLS_OP_PERCENT) {
            U16(n.u.unary.operand);
        } else if (op == XLS_OP_ARRAY) {
            Value(&n.u.value);
            // The nested expression is borrowed from its record: keep the record's words.
            U16(n.nested.flags);
            // Text pointer and node count share one 8-byte word, so the borrowed part has 18 bytes
            // either way. The flags in front of it tell Reader which of the two it is.
            if (n.nested.flags & XLS_EXPR_UNPARSED)
                Ptr(n.nested.text);
            else
                U64(n.nested.count);
            Ptr(n.nested.nodes);
        } else if (op == XLS_OP_BAD_REF3D) {
            U16(n.u.bad_ref3d.extern_index);
            U16(n.u.bad_ref3d.row);
            U16(n.u.bad_ref3d.col);
            U16(n.u.bad_ref3d.last_row);
            U16(n.u.bad_ref3d.last_col);
            U8(n.u.bad_ref3d.area);
        } else if (op == XLS_OP_EXTERN_NAME) {
            U16(n.u.extern_name.extern_index);
            U16(n.u.extern_name.name_index);
            Ptr(n.u.extern_name.record);
        } else if (op == XLS_OP_SHARED) {
            Ptr(n.u.shared);
        } else if (op == XLS_OP_BAD_AREA3D) {
            Ptr(n.u.bad_area3d.first);
            Ptr(n.u.bad_area3d.last);
            U8(n.u.bad_area3d.cell);
        } else if (op == XLS_OP_BAD_AREA) {
            U8(n.u.bad_area3d.cell);
        }
    }

    void Value(const xls_value_t* v) {
        U16(uint16_t(v->kind));
        if (v->kind == XLS_VALUE_FORMULA) {
            Expr(&v->formula.expr);
            Basic(&v->formula.cached);
            // Fills a place in the layout: ValueSize counts this byte and Reader::Value reads past
            // it.
            U8(0);
        } else if (v->kind == XLS_VALUE_RANGE) {
            // A range value without a range is written as two zeroed references, which keeps its
            // size fixed; it comes back as a zeroed range, not as a null one.
            xls_range_ref_t none{};
            const xls_range_ref_t* r = v->range ? v->range : &none;
            Ref(&r->first);
            Ref(&r->last);
        } else {
            Basic(&v->basic);
        }
    }
};

// ---- Reading ----

// Reads one slot, never past the bytes its length word gives.
struct Reader {
    // left is what the slot, or at first the record, still has to give, and rc sticks as in
    // Writer. A getter returns 0 once something has failed, so code has to ask ok() before it acts
    // on a count or a kind.
    swap_buf_it_t* it;
    uint32_t left;
    ResultCode rc = kResultOk;

    // Charges n bytes against left before they are read. A word that would reach past the end
    // makes the record an error without touching the buffer.
    bool Take(uint32_t n) {
        if (rc != kResultOk)
            return false;
        if (n > left) {
            rc = kErrFailed;
            return false;
        }
        left -= n;
        return true;
    }
    uint8_t U8() {
        uint8_t v = 0;
        if (Take(1))
            rc = GetLe(it, &v);
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        if (Take(2))
            rc = GetLe(it, &v);
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        if (Take(4))
            rc = GetLe(it, &v);
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        if (Take(8))
            rc = GetLe(it, &v);
        return v;
    }
    template <class T> T* Ptr() { return reinterpret_cast<T*>(uintptr_t(U64())); }
    void Fail() {
        if (rc == kResultOk)
            rc = kErrFailed;
    }
    bool ok() const { return rc == kResultOk; }

    // n units and a terminator on the C heap; n must fit in what is left.
    uint16_t* Units(uint32_t n) {
        // Tested in 64 bits and before the allocation, so a damaged count can neither wrap nor ask
        // for more memory than the record has bytes to fill.
        if (uint64_t(n) * 2 > left) {
            Fail();
            return nullptr;
        }
        auto* s = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * 2));
        if (!s) {
            rc = kErrNoMemory;
            return nullptr;
        }
        for (uint32_t i = 0; i < n; ++i)
            s[i] = U16();
        s[n] = 0;
        if (!ok()) {
            std::free(s);
            return nullptr;
        }
        return s;
    }

    // On failure *v owns nothing.
    void Basic(xls_basic_value_t* v, int depth) {
        // Apart from arrays, the kind is stored at the very end. A value whose payload failed is
        // therefore left zeroed, and freeing it later releases nothing.
        std::memset(static_cast<void*>(v), 0, sizeof *v);
        uint16_t kind = U16();
        if (!ok())
            return;
        switch (kind) {
        case XLS_BASIC_EMPTY:
            break;
        case XLS_BASIC_INTEGER:
            v->integer = int32_t(U32());
            break;
        case XLS_BASIC_DOUBLE: {
            uint64_t bits = U64();
            std::memcpy(&v->number, &bits, 8);
            break;
        }
        case XLS_BASIC_STRING: {
            uint32_t n = U32();
            if (ok() && n)
                v->string = Units(n);
            break;
        }
        case XLS_BASIC_ERROR:
            v->error = U16();
            break;
        case XLS_BASIC_BOOL:
            v->boolean = U16() ? 1 : 0;
            break;
        case XLS_BASIC_ARRAY: {
            uint32_t rows = U32(), cols = U32();
            // The limits on rows and cols are tested before n * 2; they hold n below 2^47, so the
            // doubling cannot wrap. A 3 by 2 array needs at least 12 bytes left.
            uint64_t n = uint64_t(rows) * cols;
            // Every element takes at least its two-byte type word; arrays hold no arrays.
            if (!ok() || rows > INT32_MAX || cols > 0xFFFF || n * 2 > left || depth > 0) {
                Fail();
                return;
            }
            if (n) {
                auto* elements = static_cast<xls_basic_value_t*>(
                    std::calloc(size_t(n), sizeof(xls_basic_value_t)));
                if (!elements) {
                    rc = kErrNoMemory;
                    return;
                }
                v->array.rows = int32_t(rows);
                v->array.columns = uint16_t(cols);
                v->array.elements = elements;
                // Set early, because xls_free_basic_value has to see an array in order to release
                // the elements read before a failure. Elements not reached are still zeroed from
                // calloc and own nothing.
                v->kind = XLS_BASIC_ARRAY;
                for (uint64_t i = 0; i < n && ok(); ++i)
                    Basic(&elements[i], depth + 1);
                if (!ok()) {
                    xls_free_basic_value(v);
                    std::memset(static_cast<void*>(v), 0, sizeof *v);
                    return;
                }
            }
            break;
        }
        default:
            Fail();
            return;
        }
        if (!ok()) {
            std::memset(static_cast<void*>(v), 0, sizeof *v);
            return;
        }
        v->kind = kind;
    }

    void Ref(xls_cell_ref_t* r) {
        r->sheet = Ptr<xls_sheet_t>();
        r->col = int32_t(U32());
        r->row = int32_t(U32());
        r->col_rel = U8();
        r->row_rel = U8();
    }

    // On failure *e owns nothing.
    void Expr(xls_packed_expr_t* e, int depth) {
        *e = xls_packed_expr_t{};
        uint16_t flags = U16();
        if (!ok())
            return;
        if (flags & XLS_EXPR_UNPARSED) {
            uint32_t n = U32();
            if (!ok())
                return;
            if (n == kBorrowedText) {
                // The text stays with the array formula's record and no copy is made. The marker
                // without the array flag, or the flag without the marker, means a damaged record.
                uint16_t* text = Ptr<uint16_t>();
                if (!(flags & XLS_EXPR_ARRAY))
                    Fail();
                if (!ok())
                    return;
                e->flags = flags;
                e->text = text;
                return;
            }
            if (flags & XLS_EXPR_ARRAY) {
                Fail();
                return;
            }
            uint16_t* text = nullptr;
            if (n) {
                // The stored count includes the terminator, so a count of 6 is read as 5 units and
                // a zero. Anything but zero there shows that the bytes are out of step.
                text = Units(n - 1);
                // The stored terminator.
                if (ok() && U16() != 0)
                    Fail();
                if (!ok()) {
                    std::free(text);
                    return;
                }
            }
            e->flags = flags;
            e->text = text;
            return;
        }
        uint16_t count = U16();
        if (!ok())
            return;
        // Each node takes at least its 2-byte operator, so the bytes left put a bound on the
        // allocation.
        if (uint32_t(count) * 2 > left) {
            Fail();
            return;
        }
        xls_expr_t* nodes = nullptr;
        if (count) {
            nodes = static_cast<xls_expr_t*>(std::calloc(count, sizeof(xls_expr_t)));
            if (!nodes) {
                rc = kErrNoMemory;
                return;
            }
        }
        // The node list is attached before it is read, so that expr_free can reach what the
        // finished nodes own if a later one fails. The nodes not reached are zeroed.
        e->flags = flags;
        e->count = count;
        e->nodes = nodes;
        for (uint16_t i = 0; i < count && ok(); ++i)
            Node(&nodes[i], depth);
        if (!ok()) {
            expr_free(e, 1);
            *e = xls_packed_expr_t{};
        }
    }

    // The node's kind is set only once what it owns is complete, so that a node left half
    // read frees nothing.
    void Node(xls_expr_t* n, int depth) {
        uint16_t op = U16();
        if (!ok())
            return;
        if (op > XLS_OP_UNKNOWN) {
            Fail();
            return;
        }
        if (SwapIsBinaryOp(op)) {
            n->u.binary.left = U16();
            n->u.binary.right = U16();
        } else if (op == XLS_OP_FUNC) {
            int32_t number = U16();
            int32_t count = U16();
            if (!ok() || uint32_t(count) * 2 > left) {
                Fail();
                return;
            }
            // The same split as in SwapParams. A separate list is attached to the node only after
            // all of it has been read; until then a failure has to free it here, because op is not
            // set and nothing else knows of it.
            uint16_t* slots = n->u.func.inline_params;
            if (count > kXlsExprInlineParams) {
                slots = static_cast<uint16_t*>(std::malloc(size_t(count) * 2));
                if (!slots) {
                    rc = kErrNoMemory;
                    return;
                }
            }
            for (int32_t i = 0; i < count; ++i)
                slots[i] = U16();
            if (!ok()) {
                if (count > kXlsExprInlineParams)
                    std::free(slots);
                return;
            }
            n->u.func.number = number;
            n->u.func.count = count;
            if (count > kXlsExprInlineParams)
                n->u.func.params = slots;
        } else if (op == XLS_OP_NAME) {
            n->u.name.index = U16();
            n->u.name.record = Ptr<xls_name_entry>();
        } else if (op == XLS_OP_CONSTANT) {
            Value(&n->u.value, depth + 1);
        } else if (op == XLS_OP_CELLREF) {
            Ref(&n->u.cellref);
        } else if (op >= XLS_OP_UMINUS && op <= XLS_OP_PERCENT) {
            n->u.unary.operand = U16();
        } else if (op == XLS_OP_ARRAY) {
            Value(&n->u.value, depth + 1);
            uint16_t flags = U16();
            uint64_t word = U64();
            xls_expr_t* nodes = Ptr<xls_expr_t>();
            if (!ok()) {
                // The value is the part this node owns. With op still unset nobody else would free
                // it, so that happens here; the nested flags, word and node pointer are borrowed
                // and need no release.
                xls_free_value(&n->u.value);
                std::memset(static_cast<void*>(&n->u.value), 0, sizeof n->u.value);
                return;
            }
            n->nested.flags = flags;
            if (flags & XLS_EXPR_UNPARSED)
                n->nested.text = reinterpret_cast<uint16_t*>(uintptr_t(word));
            else
                n->nested.count = uint16_t(word);
            n->nested.nodes = nodes;
        } else if (op == XLS_OP_BAD_REF3D) {
            n->u.bad_ref3d.extern_index = U16();
            n->u.bad_ref3d.row = U16();
            n->u.bad_ref3d.col = U16();
            n->u.bad_ref3d.last_row = U16();
            n->u.bad_ref3d.last_col = U16();
            n->u.bad_ref3d.area = U8();
        } else if (op == XLS_OP_EXTERN_NAME) {
            n->u.extern_name.extern_index = U16();
            n->u.extern_name.name_index = U16();
            n->u.extern_name.record = Ptr<xls_name_entry>();
        } else if (op == XLS_OP_SHARED) {
            n->u.shared = Ptr<xls_shared_expr>();
        } else if (op == XLS_OP_BAD_AREA3D) {
            n->u.bad_area3d.first = Ptr<xls_sheet_t>();
            n->u.bad_area3d.last = Ptr<xls_sheet_t>();
            n->u.bad_area3d.cell = U8();
        } else if (op == XLS_OP_BAD_AREA) {
            n->u.bad_area3d.cell = U8();
        }
        if (ok())
            n->op = xls_expr_op_t(op);
    }

    // On failure *v owns nothing.
    void Value(xls_value_t* v, int depth) {
        xls_value_empty(v);
        // Values nest through expressions: Value calls Expr, Expr calls Node, and Node calls Value
        // with depth + 1 for constants and arrays. The limit keeps a damaged record from using up
        // the stack.
        if (depth > kXlsExprMaxNesting) {
            Fail();
            return;
        }
        uint16_t kind = U16();
        if (!ok())
            return;
        if (kind == XLS_VALUE_FORMULA) {
            xls_packed_expr_t expr;
            Expr(&expr, depth);
            if (!ok())
                return;
            xls_basic_value_t cached;
            Basic(&cached, 0);
            (void)U8(); // the formula's flag byte: nothing of ours lives in it
            // One test covers the cached result and the flag byte. A failed Basic leaves cached
            // zeroed, so both parts can be freed whichever of the reads went wrong.
            if (!ok()) {
                expr_free(&expr, 1);
                xls_free_basic_value(&cached);
                return;
            }
            xls_create_expr_value(v, &expr, &cached);
        } else if (kind == XLS_VALUE_RANGE) {
            xls_range_ref_t range{};
            Ref(&range.first);
            Ref(&range.last);
            if (!ok())
                return;
            // Allocated only after both references have been read, so a range that ends too soon
            // leaves nothing to free.
            auto* copy = static_cast<xls_range_ref_t*>(std::malloc(sizeof range));
            if (!copy) {
                rc = kErrNoMemory;
                return;
            }
            *copy = range;
            v->kind = XLS_VALUE_RANGE;
            v->range = copy;
        } else if (kind == XLS_VALUE_PLAIN) {
            Basic(&v->basic, 0);
        } else {
            Fail();
        }
    }
};

// ---- Budget memory ----

// Every block carries its size in front, so that the budget counts what it frees.
constexpr size_t kHeader = 16;

// Works only on a pointer handed out by RawAlloc or RawRealloc, whose size lies kHeader bytes in
// front of it. Sixteen bytes, more than a size_t needs, keep the 16-byte alignment that malloc
// gives on common 64-bit platforms.
size_t BlockSize(void* block) {
    size_t size;
    std::memcpy(&size, static_cast<char*>(block) - kHeader, sizeof size);
    return size;
}

void* RawAlloc(gdw_budget_mem_t* bm, size_t size) {
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    // A budget of 0 means no limit. Comparing size with the budget first keeps budget - size from
    // wrapping. With a budget of 100 and 60 held, 40 bytes pass and 41 are refused; the headers
    // are not counted.
    if (bm->budget && (size > bm->budget || bm->held > bm->budget - size))
        return nullptr;
    auto* raw = static_cast<char*>(std::malloc(size + kHeader));
    if (!raw)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    bm->held += size;
    if (bm->held > bm->peak)
        bm->peak = bm->held;
    return raw + kHeader;
}

void RawFree(gdw_budget_mem_t* bm, void* block) {
    if (!block)
        return;
    // The size has to be read before the block goes, as it is stored in the same allocation.
    bm->held -= BlockSize(block);
    std::free(static_cast<char*>(block) - kHeader);
}

void* RawRealloc(gdw_budget_mem_t* bm, void* block, size_t size) {
    if (!block)
        return RawAlloc(bm, size);
    size_t old = BlockSize(block);
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    // Just the growth is measured: with a budget of 100 and 80 held, a block of 30 may grow to 50
    // but not to 51, and shrinking passes. When this or realloc refuses, the old block and the
    // held figure are unchanged.
    if (bm->budget && size > old &&
        (size - old > bm->budget || bm->held > bm->budget - (size - old)))
        return nullptr;
    auto* raw =
        static_cast<char*>(std::realloc(static_cast<char*>(block) - kHeader, size + kHeader));
    if (!raw)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    bm->held = bm->held - old + size;
    if (bm->held > bm->peak)
        bm->peak = bm->held;
    return raw + kHeader;
}

void* StrictAlloc(void* ident, size_t size) {
    return RawAlloc(static_cast<gdw_budget_mem_t*>(ident), size);
}
void* StrictRealloc(void* ident, void* block, size_t size) {
    return RawRealloc(static_cast<gdw_budget_mem_t*>(ident), block, size);
}
void BudgetFree(void* ident, void* block) {
    RawFree(static_cast<gdw_budget_mem_t*>(ident), block);
}
size_t BudgetAvailable(void* ident) {
    auto* bm = static_cast<gdw_budget_mem_t*>(ident);
    // Reports the whole budget, not what is left of it.
    return bm->budget ? bm->budget : kGdwOsAvailableMemory;
}

void* BudgetAlloc(void* ident, size_t size) {
    auto* bm = static_cast<gdw_budget_mem_t*>(ident);
    // The hook is a second chance when the budget or malloc has refused, and it is asked only if a
    // budget is set. BudgetFree expects a size header in front of a block, so what the hook
    // returns has to carry one, as a block from the strict callbacks does. Those never call the
    // hook, so a hook built on them cannot end up in itself again.
    void* block = RawAlloc(bm, size);
    if (!block && bm->budget && bm->hook && bm->hook->malloc)
        block = bm->hook->malloc(bm->hook->master, size);
    return block;
}

void* BudgetRealloc(void* ident, void* block, size_t size) {
    auto* bm = static_cast<gdw_budget_mem_t*>(ident);
    // A refused RawRealloc leaves the block intact, so the hook gets the same block and the same
    // wish.
    void* grown = RawRealloc(bm, block, size);
    if (!grown && bm->budget && bm->hook && bm->hook->realloc)
        grown = bm->hook->realloc(bm->hook->master, block, size);
    return grown;
}

} // namespace

// ---- Buffered iterators ----

ResultCode swap_buf_it_flush(swap_buf_it_t* it) {
    if (!it->count)
        return kResultOk;
    if (!it->io || !it->io->write)
        return kErrMissingObject;
    ResultCode err = kResultOk;
    // A short write without an error code is reported as a full disk. offset and count move only
    // after a complete write, so the next flush continues right behind this one.
    uint32_t done = it->io->write(it->io->ctx, it->buffer, it->count, it->offset, &err);
    if (done != it->count)
        return err != kResultOk ? err : kErrFileDiskFull;
    it->offset += it->count;
    it->count = 0;
    return kResultOk;
}

ResultCode swap_buf_it_put_uint8(swap_buf_it_t* it, uint8_t v) {
    return Put(it, &v, 1);
}
ResultCode swap_buf_it_put_uint16(swap_buf_it_t* it, uint16_t v) {
    // Low byte first: 0x1234 is stored as 34 12. The 32-bit and 64-bit forms keep the same order.
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return Put(it, b, 2);
}
ResultCode swap_buf_it_put_uint32(swap_buf_it_t* it, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return Put(it, b, 4);
}
ResultCode swap_buf_it_put_uint64(swap_buf_it_t* it, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return Put(it, b, 8);
}
ResultCode swap_buf_it_get_uint8(swap_buf_it_t* it, uint8_t* v) {
    return Get(it, v, 1);
}
ResultCode swap_buf_it_get_uint16(swap_buf_it_t* it, uint16_t* v) {
    uint8_t b[2];
    OSTX_TRY(Get(it, b, 2));
    *v = uint16_t(b[0] | b[1] << 8);
    return kResultOk;
}
ResultCode swap_buf_it_get_uint32(swap_buf_it_t* it, uint32_t* v) {
    uint8_t b[4];
    OSTX_TRY(Get(it, b, 4));
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return kResultOk;
}
ResultCode swap_buf_it_get_uint64(swap_buf_it_t* it, uint64_t* v) {
    uint8_t b[8];
    OSTX_TRY(Get(it, b, 8));
    uint64_t r = 0;
    for (int i = 7; i >= 0; --i)
        r = r << 8 | b[i];
    *v = r;
    return kResultOk;
}

// ---- The swap file ----

uint32_t swap_file_cell_size(const xls_cell_t* cell) {
    // A slot with pin 0 is free and takes no more than its length word. A live one adds 35 bytes
    // of fields and its value; swap_file_write stores this figure less 4 as the slot's length.
    if (cell->pin == 0)
        return 4;
    return 4 + kCellFieldsSize + ValueSize(&cell->value);
}

namespace {

// swap_file_cell_size, with the most common slots (free, a plain number) answered inline.
inline uint32_t SlotSize(const xls_cell_t* c) {
    // A plain double takes 4 + 35 + 2 + 10 = 51 bytes, the same as swap_file_cell_size works out.
    // The two have to stay equal, since the sum of these becomes the record's size word.
    if (c->pin == 0)
        return 4;
    if (c->value.kind == XLS_VALUE_PLAIN && c->value.basic.kind == XLS_BASIC_DOUBLE)
        return 4 + kCellFieldsSize + 2 + 10;
    return swap_file_cell_size(c);
}

} // namespace

ResultCode swap_file_create(const xls_pool*, const zuv_io* io, swap_file_t** out) {
    if (!io || !out)
        return kErrMissingObject;
    *out = nullptr;
    // get_size is not asked for, as swap->end keeps track of the used part of the file.
    if (!io->read || !io->write || !io->change_size)
        return kErrFailed;
    auto* swap = static_cast<swap_file_t*>(std::calloc(1, sizeof(swap_file_t)));
    if (!swap)
        return kErrNoMemory;
    // Both iterators point at the copy inside the object, so the caller's zuv_io may go away,
    // while whatever its ctx refers to has to live on. For the same reason the object must not be
    // moved in memory.
    swap->io = *io;
    swap->reader.io = &swap->io;
    swap->writer.io = &swap->io;
    // Starts from an empty file, which matches an end of 0; what it held before is lost.
    ResultCode rc = io->change_size(io->ctx, 0);
    if (rc != kResultOk) {
        std::free(swap);
        return rc;
    }
    swap->end = 0;
    swap->read_hint = 4096;
    // calloc leaves zeros here, and 0 is a real position, that of the first record. Without the
    // marker, the table would claim to know its size.
    for (uint32_t& position : swap->known_position)
        position = kGdwNoSwapPosition;
    swap->next_record = kGdwNoSwapPosition;
    *out = swap;
    return kResultOk;
}

void swap_file_destroy(swap_file_t** swap) {
    if (!swap || !*swap)
        return;
    // The content is gone with the workbook; a failure to cut it leaves the file to be
    // removed with its folder.
    (void)(*swap)->io.change_size((*swap)->io.ctx, 0);
    std::free(*swap);
    *swap = nullptr;
}

namespace {

// The common slots (free, or a plain empty, integer, number, text, error or boolean value)
// written straight into the buffer when they fit before it must be flushed; the same bytes as
// Writer gives them. False (nothing written) for the others, which Writer writes.
bool WriteCommonSlot(swap_buf_it_t* it, const xls_cell_t* c) {
    // Nothing reaches the buffer before the room for the whole slot has been tested, so after a
    // false Writer starts at the same place.
    const uint32_t room = kSwapBufferSize - it->count;
    uint8_t* p = it->buffer + it->count;
    if (c->pin == 0) {
        if (room <= 4)
            return false;
        put_le32(4, p);
        it->count += 4;
        return true;
    }
    if (c->value.kind != XLS_VALUE_PLAIN)
        return false;
    const xls_basic_value_t& b = c->value.basic;
    size_t units = 0;
    uint32_t payload;
    switch (b.kind) {
    case XLS_BASIC_EMPTY:
        payload = 0;
        break;
    case XLS_BASIC_INTEGER:
        payload = 4;
        break;
    case XLS_BASIC_DOUBLE:
        payload = 8;
        break;
    case XLS_BASIC_ERROR:
    case XLS_BASIC_BOOL:
        payload = 2;
        break;
    case XLS_BASIC_STRING:
        units = b.string ? ucs2_len(b.string) : 0;
        // Such a text cannot fit in the buffer anyway, and leaving here keeps 4 + 2 * units within
        // 32 bits.
        if (units > kSwapBufferSize)
            return false;
        payload = uint32_t(4 + 2 * units);
        break;
    default:
        return false;
    }
    // A double gives 35 + 4 + 8 = 47, or 51 bytes with the length word. The test below leaves one
    // byte of the buffer free, as Put does.
    const uint32_t length = kCellFieldsSize + 4 + payload;
    if (room <= 4 + length)
        return false;
    // The fields are packed without padding, in the order of the long path in swap_file_write: the
    // flags byte is at 14, the link's sheet at 15, the shared-string index at 35 and the value at
    // 39. ReadCommonSlot uses the same offsets.
    put_le32(length, p);
    put_le32(c->col, p + 4);
    put_le32(c->row, p + 8);
    put_le16(c->xf, p + 12);
    p[14] = c->flags;
    put_le_int64(uint64_t(reinterpret_cast<uintptr_t>(c->link.sheet)), p + 15);
    put_le32(c->link.position, p + 23);
    put_le32(c->link.row, p + 27);
    put_le32(c->link_col, p + 31);
    put_le32(c->value.sst_index, p + 35);
    uint8_t* v = p + 4 + kCellFieldsSize;
    put_le16(XLS_VALUE_PLAIN, v);
    put_le16(uint16_t(b.kind), v + 2);
    uint8_t* data = v + 4;
    switch (b.kind) {
    case XLS_BASIC_INTEGER:
        put_le32(uint32_t(b.integer), data);
        break;
    case XLS_BASIC_DOUBLE: {
        uint64_t bits;
        std::memcpy(&bits, &b.number, 8);
        put_le_int64(bits, data);
        break;
    }
    case XLS_BASIC_ERROR:
        put_le16(uint16_t(b.error), data);
        break;
    case XLS_BASIC_BOOL:
        put_le16(b.boolean ? 1 : 0, data);
        break;
    case XLS_BASIC_STRING:
        put_le32(uint32_t(units), data);
        for (size_t i = 0; i < units; ++i)
            put_le16(b.string[i], data + 4 + 2 * i);
        break;
    default:
        break;
    }
    it->count += 4 + length;
    return true;
}

} // namespace

namespace {

// Spreads the positions over the table; position 1, for example, lands in slot 10125. Two
// positions may share a slot, and then the later entry pushes out the earlier one, whose size is
// read from the file when it is next needed.
uint32_t KnownSlot(uint32_t position) {
    return (position * 2654435761u) >> 18; // the top 14 bits: swap_file_t::kKnownSizes slots
}

void KnowSize(swap_file_t* swap, uint32_t position, uint32_t size) {
    const uint32_t slot = KnownSlot(position);
    swap->known_position[slot] = position;
    swap->known_size[slot] = size;
}

void ForgetSize(swap_file_t* swap, uint32_t position) {
    const uint32_t slot = KnownSlot(position);
    // The slot may meanwhile belong to another position, whose entry has to stay.
    if (swap->known_position[slot] == position)
        swap->known_position[slot] = kGdwNoSwapPosition;
}

// The size word of the record at position: from the table when known, else read.
ResultCode RecordSize(swap_file_t* swap, uint32_t position, uint32_t* size) {
    const uint32_t slot = KnownSlot(position);
    if (swap->known_position[slot] == position) {
        *size = swap->known_size[slot];
        return kResultOk;
    }
    // Goes through io directly, so the contents of the reader's buffer are left alone.
    OSTX_TRY(io_read_le32(&swap->io, position, size));
    KnowSize(swap, position, *size);
    return kResultOk;
}

} // namespace

ResultCode swap_file_append_bytes(swap_file_t* swap, const void* data, uint32_t length,
                                  uint32_t* position) {
    if (!swap || !position || (length && !data))
        return kErrMissingObject;
    const uint32_t at = swap->end;
    if (uint64_t(at) + length > UINT32_MAX)
        return kErrFailed;
    // The reader may have buffered bytes from behind the old end, where the new data is about to
    // go.
    swap->reader.count = swap->reader.pos = 0;
    swap->next_record = kGdwNoSwapPosition;
    ResultCode rc = kResultOk;
    if (length && swap->io.write(swap->io.ctx, data, length, at, &rc) != length)
        return rc != kResultOk ? rc : kErrFileDiskFull;
    // Moved only after a complete write, so what a failed append left behind lies outside the used
    // part and is overwritten by the next one. No size word is added; the caller has to remember
    // the length.
    swap->end = at + length;
    *position = at;
    return kResultOk;
}

ResultCode swap_file_write(swap_file_t* swap, uint32_t* position, const xls_cell_t* slots,
                           uint32_t count) {
    if (!swap || !position || (count && !slots))
        return kErrMissingObject;
    // Added up before anything is written, because the size word leads the record and decides
    // whether the old place is large enough.
    uint64_t size = 4;
    for (uint32_t i = 0; i < count; ++i)
        size += SlotSize(&slots[i]);
    if (size > UINT32_MAX)
        return kErrFailed;
    uint32_t at = swap->end;
    bool atEnd = true;
    if (*position != kGdwNoSwapPosition) {
        uint32_t old = 0;
        OSTX_TRY(RecordSize(swap, *position, &old));
        // A record of 200 bytes takes a new one of 120 in place. Its size word then says 120, so a
        // later one of 150 goes to the end and *position changes.
        if (old >= size) {
            at = *position;
            atEnd = false;
        }
    }
    if (atEnd && uint64_t(at) + size > UINT32_MAX)
        return kErrFailed;
    // What the reader kept of the file may be about to change.
    swap->reader.count = swap->reader.pos = 0;
    swap->next_record = kGdwNoSwapPosition;
    swap_buf_it_t* it = &swap->writer;
    it->count = 0;
    it->pos = 0;
    it->offset = at;
    Writer w{it};
    w.U32(uint32_t(size));
    for (uint32_t i = 0; i < count && w.rc == kResultOk; ++i) {
        const xls_cell_t* c = &slots[i];
        if (WriteCommonSlot(it, c))
            continue;
        if (c->pin == 0) {
            w.U32(4);
            continue;
        }
        // The length leaves out its own word. A live slot has at least 35 + 2 + 2 = 39 bytes, so
        // it cannot be mistaken for the 4 that marks a free one.
        w.U32(swap_file_cell_size(c) - 4);
        w.U32(c->col);
        w.U32(c->row);
        w.U16(c->xf);
        w.U8(c->flags);
        w.Ptr(c->link.sheet);
        w.U32(c->link.position);
        w.U32(c->link.row);
        w.U32(c->link_col);
        w.U32(c->value.sst_index);
        w.Value(&c->value);
    }
    if (w.rc == kResultOk)
        w.rc = swap_buf_it_flush(it);
    // After a failure the buffer may still hold bytes, which must not reach the file later.
    // *position and swap->end keep their values then, but a record that was being rewritten in
    // place may be damaged.
    it->count = 0;
    if (w.rc != kResultOk) {
        ForgetSize(swap, at); // what the file now holds there is not known
        return w.rc;
    }
    KnowSize(swap, at, uint32_t(size));
    if (atEnd)
        swap->end = uint32_t(at + size);
    *position = at;
    return kResultOk;
}

namespace {

// The common slots (free, or a plain empty, integer, number, text, error or boolean value) read
// straight from the buffer when the whole slot is there and its length is exactly what its
// value needs; anything else is left to Reader (false), which reads and judges it the same way.
// True with *rc set when the slot was read (kErrNoMemory for a text that could not be copied).
// c arrives zeroed.
bool ReadCommonSlot(swap_buf_it_t* it, uint32_t* left, xls_cell_t* c, ResultCode* rc) {
    // Two limits apply: avail is what the buffer holds, *left what the record has to give. Each
    // return of false comes before pos, *left or c is changed, so Reader can begin the same slot
    // from its length word.
    const uint32_t avail = it->count - it->pos;
    if (avail < 4 || *left < 4)
        return false;
    const uint8_t* p = it->buffer + it->pos;
    const uint32_t length = get_ule32(p);
    // A free slot is written as the word 4 with nothing behind it. c stays zeroed, and its pin of
    // 0 marks it as free again.
    if (length < 5) {
        it->pos += 4;
        *left -= 4;
        *rc = kResultOk;
        return true;
    }
    // The fields, value kind and basic type at least.
    if (length > *left - 4 || length > avail - 4 || length < kCellFieldsSize + 4)
        return false;
    const uint8_t* v = p + 4 + kCellFieldsSize;
    if (get_ule16(v) != XLS_VALUE_PLAIN)
        return false;
    const uint16_t type = get_ule16(v + 2);
    const uint8_t* data = v + 4;
    const uint32_t payload = length - kCellFieldsSize - 4;
    xls_basic_value_t* b = &c->value.basic;
    switch (type) {
    case XLS_BASIC_EMPTY:
        if (payload != 0)
            return false;
        break;
    case XLS_BASIC_INTEGER:
        if (payload != 4)
            return false;
        b->integer = int32_t(get_ule32(data));
        break;
    case XLS_BASIC_DOUBLE: {
        if (payload != 8)
            return false;
        const uint64_t bits = get_ule64(data);
        std::memcpy(&b->number, &bits, 8);
        break;
    }
    case XLS_BASIC_ERROR:
        if (payload != 2)
            return false;
        b->error = get_ule16(data);
        break;
    case XLS_BASIC_BOOL:
        if (payload != 2)
            return false;
        b->boolean = get_ule16(data) ? 1 : 0;
        break;
    case XLS_BASIC_STRING: {
        if (payload < 4)
            return false;
        const uint32_t n = get_ule32(data);
        // Compared in 64 bits: a damaged count of 0x80000000 would double to 0 in 32 bits and pass
        // for an empty text.
        if (payload - 4 != uint64_t(n) * 2)
            return false;
        if (n) {
            auto* text = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * 2));
            if (!text) {
                xls_value_empty(&c->value);
                *rc = kErrNoMemory;
                return true;
            }
            const uint8_t* units = data + 4;
            for (uint32_t i = 0; i < n; ++i)
                text[i] = get_ule16(units + 2 * i);
            text[n] = 0;
            b->string = text;
        }
        break;
    }
    default:
        return false;
    }
    b->kind = type;
    c->col = get_ule32(p + 4);
    c->row = get_ule32(p + 8);
    c->xf = get_ule16(p + 12);
    c->flags = p[14];
    c->link.sheet = reinterpret_cast<xls_sheet_t*>(uintptr_t(get_ule64(p + 15)));
    c->link.position = get_ule32(p + 23);
    c->link.row = get_ule32(p + 27);
    c->link_col = get_ule32(p + 31);
    c->value.sst_index = get_ule32(p + 35);
    // The pin's own number is not stored. A live slot is told by its length, and it comes back
    // with a pin of 1 whatever it had when written.
    c->pin = 1;
    it->pos += 4 + length;
    *left -= 4 + length;
    *rc = kResultOk;
    return true;
}

} // namespace

namespace {

alignas(xls_cell_t) const unsigned char kZeroSlot[sizeof(xls_cell_t)] = {};

} // namespace

ResultCode swap_file_read(swap_file_t* swap, uint32_t position, xls_cell_t* slots, uint32_t count) {
    if (!swap || (count && !slots))
        return kErrMissingObject;
    if (position >= swap->end)
        return kErrFailed;
    // One read for the size word and, most often, the whole record: as much as the last record
    // read took (pages hold about as much each), never past the used part of the file. A walk
    // (this record follows the last one read) reads a buffer's worth ahead, and its next steps
    // find their records in the buffer.
    swap_buf_it_t* it = &swap->reader;
    // The expected position is cleared right after the comparison, so a read that fails ends the
    // walk.
    const bool walk = position == swap->next_record;
    swap->next_record = kGdwNoSwapPosition;
    const uint32_t buffered = it->offset - it->count; // file offset of the buffer's first byte
    // pos is worked out from file offsets, so it does not matter how far the last record was
    // decoded. With offset at 9000 and 5000 bytes buffered, the buffer begins at 4000 and a record
    // at 4600 is found at pos 600.
    if (walk && position >= buffered && position < it->offset) {
        it->pos = position - buffered;
        it->record_size = 0;
    } else {
        it->count = 0;
        it->pos = 0;
        it->offset = position;
        const uint32_t guess = walk ? kSwapBufferSize : std::max<uint32_t>(swap->read_hint, 4);
        it->record_size = std::min(guess, swap->end - position);
    }
    uint32_t size = 0;
    ResultCode got = GetLe(it, &size);
    if (got != kResultOk) {
        it->count = it->pos = 0;
        return got;
    }
    // The size counts its own word, so less than 4 is impossible, and a record cannot reach past
    // the used part of the file.
    if (size < 4 || uint64_t(size) > uint64_t(swap->end) - position) {
        it->count = it->pos = 0;
        return kErrFailed;
    }
    KnowSize(swap, position, size);
    // The rest of a record longer than what the buffer holds in one more read, not a whole
    // buffer's worth; the next guess leaves room for a record a little longer than this one.
    const uint32_t held = it->count - it->pos;
    // If 356 bytes of a 1000-byte record were read, 352 follow its size word and 1000 - 4 - 352 =
    // 644 are still to come. With 0 there is no cap on the next read.
    it->record_size = size - 4 > held ? size - 4 - held : 0;
    swap->read_hint = std::min<uint32_t>(size + 256, kSwapBufferSize);
    uint32_t left = size - 4;
    ResultCode rc = kResultOk;
    uint32_t done = 0;
    for (; done < count; ++done) {
        // Every slot starts zeroed as it is reached, by a copy of a fixed size the compiler
        // turns into a few vector stores: a memset of the slot compiles to a `rep stos` whose
        // start-up cost was most of the decoding of a plain slot, and zeroing the whole page
        // first wrote every byte twice.
        xls_cell_t* c = &slots[done];
        std::memcpy(static_cast<void*>(c), kZeroSlot, sizeof *c);
        if (ReadCommonSlot(it, &left, c, &rc)) {
            if (rc != kResultOk)
                break;
            continue;
        }
        Reader r{it, left};
        uint32_t length = r.U32();
        if (!r.ok()) {
            rc = r.rc;
            break;
        }
        if (length < 5) {
            left = r.left;
            continue;
        }
        if (length > r.left) {
            rc = kErrFailed;
            break;
        }
        // From here on the budget is the slot's own, so a damaged value cannot run on into the
        // next slot.
        r.left = length;
        c->col = r.U32();
        c->row = r.U32();
        c->xf = r.U16();
        c->flags = r.U8();
        c->link.sheet = r.Ptr<xls_sheet_t>();
        c->link.position = r.U32();
        c->link.row = r.U32();
        c->link_col = r.U32();
        // Held back until Value has run, because Value begins by emptying what it is given to
        // fill.
        const uint32_t sst_index = r.U32();
        r.Value(&c->value, 0);
        c->value.sst_index = sst_index;
        // The slot's bytes are exactly its length: anything else is a record out of step.
        if (r.ok() && r.left != 0) {
            xls_free_value(&c->value);
            r.Fail();
        }
        if (!r.ok()) {
            rc = r.rc;
            std::memset(static_cast<void*>(c), 0, sizeof *c);
            break;
        }
        c->pin = 1;
        // Worked out from the stored length, as the Reader's own left was narrowed to this slot.
        left -= 4 + length;
    }
    if (rc == kResultOk) {
        // Slots beyond count are left unread. The next record is found from the size word, not
        // from where decoding stopped.
        swap->next_record = position + size;
        return rc;
    }
    it->count = it->pos = 0;
    // The slot that failed owns nothing, so just the ones before it are released. Zeroing them all
    // then means the caller gets either every slot it asked for or only free ones.
    for (uint32_t i = 0; i < done; ++i)
        if (slots[i].pin)
            xls_free_value(&slots[i].value);
    std::memset(static_cast<void*>(slots), 0, sizeof(xls_cell_t) * count);
    return rc;
}

// ---- The file on disk ----

void swap_file_remove_stale(const char* folder) {
    if (!folder)
        return;
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    size_t prefix = std::strlen(kSwapFilePrefix);
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        // The prefix has to be followed by digits and nothing else: with 12 behind it the file
        // goes, with 12a or nothing behind it the file stays.
        if (std::strncmp(name, kSwapFilePrefix, prefix) != 0 || !name[prefix])
            continue;
        bool digits = true;
        for (const char* p = name + prefix; *p; ++p)
            digits = digits && *p >= '0' && *p <= '9';
        if (!digits)
            continue;
        std::string path = std::string(folder) + "/" + name;
        VFile f;
        // A file that cannot be removed is left; the new one takes another number or fails.
        if (f.Init(path.c_str()) == kResultOk)
            (void)f.Destroy();
    }
    closedir(dir);
}

namespace {

int Descriptor(void* ctx) {
    return static_cast<VFile*>(ctx)->NativeDescriptor();
}

uint32_t PositionalRead(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                        ResultCode* error) {
    // The number of bytes moved is returned even on failure, and *error is not touched on success.
    // A caller therefore sets it to kResultOk first, as Refill and swap_buf_it_flush do.
    unsigned done = 0;
    const ResultCode rc = static_cast<VFile*>(ctx)->ReadAt(offset, length, buffer, &done);
    if (rc != kResultOk && error)
        *error = rc;
    return done;
}

uint32_t PositionalWrite(void* ctx, const void* data, uint32_t length, uint32_t offset,
                         ResultCode* error) {
    unsigned done = 0;
    const ResultCode rc = static_cast<VFile*>(ctx)->WriteAt(offset, length, data, &done);
    if (rc != kResultOk && error)
        *error = rc;
    return done;
}

uint32_t PositionalSize(void* ctx) {
    struct stat st {};
    // Positions are 32-bit, so a file too large to address is reported as 0, and so is one whose
    // status cannot be had.
    if (::fstat(Descriptor(ctx), &st) != 0 || st.st_size < 0 || st.st_size > off_t(UINT32_MAX))
        return 0;
    return uint32_t(st.st_size);
}

ResultCode PositionalChangeSize(void* ctx, uint32_t size) {
    // A signal can interrupt ftruncate; that case alone is tried again, and other errors are
    // translated and returned.
    while (::ftruncate(Descriptor(ctx), off_t(size)) != 0)
        if (errno != EINTR)
            return ErrnoToResult(errno);
    return kResultOk;
}

} // namespace

ResultCode swap_file_positional_io(VFile* file, zuv_io* io) {
    // The descriptor is tested besides the open mode, because the two size callbacks pass it to
    // fstat and ftruncate themselves.
    if (!file || !io || file->GetOpenMode() != VFile::kReadWrite || file->NativeDescriptor() < 0)
        return kErrFileCannotCreate;
    *io = zuv_io{};
    io->read = PositionalRead;
    io->write = PositionalWrite;
    io->get_size = PositionalSize;
    io->change_size = PositionalChangeSize;
    // The callbacks work on the caller's file object, so it has to outlive io and a swap file
    // created from it.
    io->ctx = file;
    return kResultOk;
}

ResultCode swap_file_open_in_folder(const char* folder, uint32_t number, VFile* file, zuv_io* io) {
    if (!folder || !file || !io)
        return kErrBadArgument;
    // Leftovers go first, so that one with the same number does not stand in the way of the
    // exclusive creation below.
    swap_file_remove_stale(folder);
    std::string path = std::string(folder) + "/" + kSwapFilePrefix + std::to_string(number);
    OSTX_TRY(file->Init(path.c_str()));
    OSTX_TRY(file->CreateExclusive());
    ResultCode rc = swap_file_positional_io(file, io);
    if (rc != kResultOk) {
        (void)file->Destroy(); // the failure to report is the open mode
        return rc;
    }
    return kResultOk;
}

// ---- Budget memory ----

void gdw_budget_mem_init(gdw_budget_mem_t* bm, size_t budget) {
    std::memset(static_cast<void*>(bm), 0, sizeof *bm);
    bm->budget = budget;
    bm->mem.alloc = BudgetAlloc;
    bm->mem.free = BudgetFree;
    bm->mem.realloc = BudgetRealloc;
    bm->mem.available = BudgetAvailable;
    // The callbacks find the budget through this pointer back into the structure, so bm has to
    // stay at its address as long as the callbacks or their blocks are in use.
    bm->mem.mem_ident = bm;
    // Copied after mem is complete, so both sets share free, available and the budget itself. A
    // block from one may be released through the other; the difference is that strict does not
    // turn to the hook.
    bm->strict = bm->mem;
    bm->strict.alloc = StrictAlloc;
    bm->strict.realloc = StrictRealloc;
}

gdw_budget_mem_t* gdw_budget_mem_from(const zuv_mem* mem) {
    // A budget is recognised by its alloc callback, in either set, before mem_ident is taken for
    // one. Other allocators give null.
    if (!mem || (mem->alloc != BudgetAlloc && mem->alloc != StrictAlloc))
        return nullptr;
    return static_cast<gdw_budget_mem_t*>(mem->mem_ident);
}
