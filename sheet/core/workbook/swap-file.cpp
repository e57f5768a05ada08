#include "sheet/core/workbook/swap-file.h"

#include "core/byte-order.h"
#include "core/vfile.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-expr.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Buffered transfers ----

ResultCode Put(swap_buf_it_t* it, const void* bytes, uint32_t n) {
    if (kSwapBufferSize - it->count <= n)
        OSTX_TRY(swap_buf_it_flush(it));
    std::memcpy(it->buffer + it->count, bytes, n);
    it->count += n;
    return kResultOk;
}

// Moves the unread tail to the front and reads more behind it; kErrFileEnd when fewer than n
// bytes are then unread. Apart from Get so that Get's common case stays a copy.
[[gnu::noinline]] ResultCode Refill(swap_buf_it_t* it, uint32_t n) {
    uint32_t have = it->count - it->pos;
    std::memmove(it->buffer, it->buffer + it->pos, have);
    it->count = have;
    it->pos = 0;
    uint32_t want = kSwapBufferSize - have;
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
    uint8_t b[sizeof(T)];
    OSTX_TRY(Get(it, b, sizeof(T)));
    T r = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        r = T(r << 8 | b[i]);
    *v = r;
    return kResultOk;
}

constexpr uint32_t kBorrowedText = 0xFFFFFFFF;

int32_t SwapParamCount(const xls_expr_t& node) {
    return node.u.func.count < 0 ? 0 : node.u.func.count;
}

const uint16_t* SwapParams(const xls_expr_t& node) {
    return node.u.func.count > kXlsExprInlineParams ? node.u.func.params
                                                    : node.u.func.inline_params;
}

bool SwapIsBinaryOp(uint32_t op) {
    return op <= XLS_OP_CONCAT || op == XLS_OP_RANGE || op == XLS_OP_ISECT;
}

// Slot codes: the first byte of a slot. A live slot's code names its value's form.
enum : uint8_t {
    kSlotFree = 0,
    kCodeEmpty = 1,
    kCodeInteger = 2,     // zigzag varint
    kCodeNumber = 3,      // the double's 8 bytes
    kCodeWholeNumber = 4, // a double holding a whole number below 2^53: zigzag varint of it
    kCodeText = 5,        // varint n, n UCS-2 units (n 0: no text)
    kCodeNarrowText = 6,  // varint n, n units below 256 as one byte each
    kCodeError = 7,       // varint
    kCodeFalse = 8,
    kCodeTrue = 9,
    kCodeBasic = 10,   // a basic value in the general form (arrays)
    kCodeFormula = 11, // expression, then the cached result as a basic code and its data
    kCodeRange = 12,   // two cell references
    kCodeLast = kCodeRange,
};

// Which fields of a live slot differ from the previous live slot's (the first slot of a record
// follows a zeroed one whose column is taken as -1): the column is predicted as the previous
// one plus one, every other field as the previous one's.
constexpr uint32_t kHasCol = 1;
constexpr uint32_t kHasRow = 2;
constexpr uint32_t kHasXf = 4;
constexpr uint32_t kHasFlags = 8;
constexpr uint32_t kHasLinkPosition = 16;
constexpr uint32_t kHasLinkRow = 32;
constexpr uint32_t kHasLinkCol = 64;
constexpr uint32_t kHasSst = 128;
constexpr uint32_t kHasLinkSheet = 256;
constexpr uint32_t kHasAll = 511;

// The fields a slot is coded against.
struct SlotFields {
    uint32_t col = 0xFFFFFFFF;
    uint32_t row = 0;
    uint32_t xf = 0;
    uint32_t flags = 0;
    uint64_t sheet = 0;
    uint32_t link_position = 0;
    uint32_t link_row = 0;
    uint32_t link_col = 0;
    uint32_t sst = 0;
};

uint32_t ZigZag(uint32_t now, uint32_t before) {
    const uint32_t d = now - before;
    return (d << 1) ^ (0u - (d >> 31));
}

uint32_t UnZigZag(uint32_t z, uint32_t before) {
    return before + ((z >> 1) ^ (0u - (z & 1)));
}

uint64_t ZigZag64(int64_t v) {
    return (uint64_t(v) << 1) ^ (0 - (uint64_t(v) >> 63));
}

int64_t UnZigZag64(uint64_t z) {
    return int64_t((z >> 1) ^ (0 - (z & 1)));
}

// A double that a varint carries exactly: a whole number below 2^53 in size, not -0.
bool WholeNumber(double d, int64_t* out) {
    if (!(d > -9007199254740992.0 && d < 9007199254740992.0))
        return false;
    const int64_t i = int64_t(d);
    if (double(i) != d || (i == 0 && std::signbit(d)))
        return false;
    *out = i;
    return true;
}

// The most bytes a slot's code, mask and fields take: the code, a two-byte mask, six 32-bit
// varints of up to 5 bytes, the XF's 3, the flags byte and the 8-byte sheet.
constexpr size_t kMostSlotHead = 1 + 2 + 6 * 5 + 3 + 1 + 8;

// A double's 8 bytes little-endian at p: one copy where the processor's order is that already.
inline void PutNumber(double v, uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(p, &v, 8);
    else
        put_le_float64(v, p);
}

// Writes v as a varint at p (room known), answering the byte after it.
inline uint8_t* PutVar(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = uint8_t(v | 0x80);
        v >>= 7;
    }
    *p++ = uint8_t(v);
    return p;
}

// ---- Writing ----

// The bytes of one record, built in the writer's buffer and moved to the C heap when a record
// outgrows it.
struct Out {
    uint8_t* data;
    size_t size;
    size_t capacity;
    uint8_t* heap = nullptr;
    ResultCode rc = kResultOk;

    ~Out() { std::free(heap); }

    // Room for n more bytes, or null (rc set) when the record cannot grow.
    uint8_t* Room(size_t n) {
        if (capacity - size >= n)
            return data + size;
        if (rc != kResultOk)
            return nullptr;
        size_t grown = capacity * 2;
        if (grown < size + n)
            grown = size + n;
        if (grown > UINT32_MAX) {
            rc = kErrFailed;
            return nullptr;
        }
        auto* bigger = static_cast<uint8_t*>(std::malloc(grown));
        if (!bigger) {
            rc = kErrNoMemory;
            return nullptr;
        }
        std::memcpy(bigger, data, size);
        std::free(heap);
        heap = data = bigger;
        capacity = grown;
        return data + size;
    }
    void Raw(const void* bytes, size_t n) {
        if (uint8_t* p = Room(n)) {
            std::memcpy(p, bytes, n);
            size += n;
        }
    }
    void U8(uint8_t v) {
        if (uint8_t* p = Room(1)) {
            *p = v;
            ++size;
        }
    }
    void U16(uint16_t v) {
        if (uint8_t* p = Room(2)) {
            put_le16(v, p);
            size += 2;
        }
    }
    void U32(uint32_t v) {
        if (uint8_t* p = Room(4)) {
            put_le32(v, p);
            size += 4;
        }
    }
    void U64(uint64_t v) {
        if (uint8_t* p = Room(8)) {
            put_le_int64(v, p);
            size += 8;
        }
    }
    void Var(uint64_t v) {
        if (uint8_t* p = Room(10))
            size = size_t(PutVar(p, v) - data);
    }
    void Ptr(const void* p) { U64(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    void Units(const uint16_t* s, size_t n) {
        uint8_t* p = Room(2 * n);
        if (!p)
            return;
        for (size_t i = 0; i < n; ++i)
            put_le16(s[i], p + 2 * i);
        size += 2 * n;
    }

    // ---- The general form (arrays, expressions, references) ----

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
            const uint64_t n = v->array.elements && v->array.rows > 0
                                   ? uint64_t(v->array.rows) * v->array.columns
                                   : 0;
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
            size_t n = e->text ? ucs2_len(e->text) : 0;
            U32(e->text ? uint32_t(n + 1) : 0);
            if (e->text)
                Units(e->text, n + 1);
            return;
        }
        uint16_t count = e->nodes ? e->count : 0;
        U16(count);
        for (uint16_t i = 0; i < count && rc == kResultOk; ++i)
            Node(e->nodes[i]);
    }

    void Node(const xls_expr_t& n) {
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

    // A value in the general form (a constant inside an expression).
    void Value(const xls_value_t* v) {
        U16(uint16_t(v->kind));
        if (v->kind == XLS_VALUE_FORMULA) {
            Expr(&v->formula.expr);
            Basic(&v->formula.cached);
        } else if (v->kind == XLS_VALUE_RANGE) {
            xls_range_ref_t none{};
            const xls_range_ref_t* r = v->range ? v->range : &none;
            Ref(&r->first);
            Ref(&r->last);
        } else {
            Basic(&v->basic);
        }
    }

    // ---- The compact form of a slot ----

    // The code of a basic value in the compact form; *whole receives a whole number's value.
    static uint8_t BasicCode(const xls_basic_value_t* v, int64_t* whole) {
        switch (v->kind) {
        case XLS_BASIC_EMPTY:
            return kCodeEmpty;
        case XLS_BASIC_INTEGER:
            return kCodeInteger;
        case XLS_BASIC_DOUBLE:
            return WholeNumber(v->number, whole) ? kCodeWholeNumber : kCodeNumber;
        case XLS_BASIC_STRING:
            if (v->string)
                for (const uint16_t* s = v->string; *s; ++s)
                    if (*s >= 0x100)
                        return kCodeText;
            return kCodeNarrowText;
        case XLS_BASIC_ERROR:
            return kCodeError;
        case XLS_BASIC_BOOL:
            return v->boolean ? kCodeTrue : kCodeFalse;
        default:
            return kCodeBasic;
        }
    }

    // What follows a basic value's code.
    void BasicData(uint8_t code, const xls_basic_value_t* v, int64_t whole) {
        switch (code) {
        case kCodeInteger:
            Var(ZigZag64(v->integer));
            return;
        case kCodeWholeNumber:
            Var(ZigZag64(whole));
            return;
        case kCodeNumber:
            if (uint8_t* p = Room(8)) {
                put_le_float64(v->number, p);
                size += 8;
            }
            return;
        case kCodeText:
        case kCodeNarrowText: {
            const size_t n = v->string ? ucs2_len(v->string) : 0;
            Var(n);
            if (code == kCodeText) {
                Units(v->string, n);
                return;
            }
            uint8_t* p = Room(n);
            if (!p)
                return;
            for (size_t i = 0; i < n; ++i)
                p[i] = uint8_t(v->string[i]);
            size += n;
            return;
        }
        case kCodeError:
            Var(uint16_t(v->error));
            return;
        case kCodeBasic:
            Basic(v);
            return;
        default:
            return;
        }
    }

    // Whether a live slot differs from the previous one in its value alone: its column the
    // next one, every other field the same (a mask of 0).
    static bool FieldsFollow(const xls_cell_t* c, const SlotFields& prev) {
        return c->col == prev.col + 1 && c->row == prev.row && c->xf == prev.xf &&
               c->flags == prev.flags && c->link_col == prev.link_col &&
               c->link.position == prev.link_position && c->link.row == prev.link_row &&
               c->value.sst_index == prev.sst &&
               uint64_t(reinterpret_cast<uintptr_t>(c->link.sheet)) == prev.sheet;
    }

    // The most common slot, a number along a row of numbers, in one go: its code, a mask of 0
    // and the number's data (what the general way below writes for it). False for any other.
    [[gnu::always_inline]] bool NumberInRow(const xls_cell_t* c, SlotFields* prev) {
        if (c->pin == 0)
            return false;
        if (c->value.kind != XLS_VALUE_PLAIN || c->value.basic.kind != XLS_BASIC_DOUBLE ||
            !FieldsFollow(c, *prev))
            return false;
        // The code, the mask and a varint of up to 8 bytes or a double's 8.
        uint8_t* p = Room(10);
        if (!p)
            return true; // rc tells
        const double number = c->value.basic.number;
        int64_t whole = 0;
        if (WholeNumber(number, &whole)) {
            p[0] = kCodeWholeNumber;
            p[1] = 0;
            p = PutVar(p + 2, ZigZag64(whole));
        } else {
            p[0] = kCodeNumber;
            p[1] = 0;
            PutNumber(number, p + 2);
            p += 10;
        }
        size = size_t(p - data);
        prev->col = c->col;
        return true;
    }

    void Slot(const xls_cell_t* c, SlotFields* prev) {
        if (c->pin == 0) {
            U8(kSlotFree);
            return;
        }
        const uint64_t sheet = uint64_t(reinterpret_cast<uintptr_t>(c->link.sheet));
        uint32_t mask = 0;
        mask |= c->col != prev->col + 1 ? kHasCol : 0;
        mask |= c->row != prev->row ? kHasRow : 0;
        mask |= c->xf != prev->xf ? kHasXf : 0;
        mask |= c->flags != prev->flags ? kHasFlags : 0;
        mask |= c->link.position != prev->link_position ? kHasLinkPosition : 0;
        mask |= c->link.row != prev->link_row ? kHasLinkRow : 0;
        mask |= c->link_col != prev->link_col ? kHasLinkCol : 0;
        mask |= c->value.sst_index != prev->sst ? kHasSst : 0;
        mask |= sheet != prev->sheet ? kHasLinkSheet : 0;
        // The value's code goes first; a plain value's is its basic value's.
        const xls_value_t& v = c->value;
        int64_t whole = 0;
        const uint8_t code = v.kind == XLS_VALUE_FORMULA ? uint8_t(kCodeFormula)
                             : v.kind == XLS_VALUE_RANGE ? uint8_t(kCodeRange)
                                                         : BasicCode(&v.basic, &whole);
        // The code, mask and fields with one room check: at most kMostSlotHead bytes, and
        // the 9 of a number.
        uint8_t* p = Room(kMostSlotHead + 10);
        if (!p)
            return;
        *p++ = code;
        p = PutVar(p, mask);
        if (mask & kHasCol)
            p = PutVar(p, ZigZag(c->col, prev->col + 1));
        if (mask & kHasRow)
            p = PutVar(p, ZigZag(c->row, prev->row));
        if (mask & kHasXf)
            p = PutVar(p, c->xf);
        if (mask & kHasFlags)
            *p++ = c->flags;
        if (mask & kHasLinkPosition)
            p = PutVar(p, ZigZag(c->link.position, prev->link_position));
        if (mask & kHasLinkRow)
            p = PutVar(p, ZigZag(c->link.row, prev->link_row));
        if (mask & kHasLinkCol)
            p = PutVar(p, ZigZag(c->link_col, prev->link_col));
        if (mask & kHasSst)
            p = PutVar(p, ZigZag(c->value.sst_index, prev->sst));
        if (mask & kHasLinkSheet) {
            put_le_int64(sheet, p);
            p += 8;
        }
        // The most common values end here.
        if (code == kCodeNumber) {
            put_le_float64(v.basic.number, p);
            p += 8;
        } else if (code == kCodeWholeNumber) {
            p = PutVar(p, ZigZag64(whole));
        }
        size = size_t(p - data);
        *prev = SlotFields{c->col,           c->row,      c->xf,       c->flags,          sheet,
                           c->link.position, c->link.row, c->link_col, c->value.sst_index};
        if (code == kCodeFormula) {
            Expr(&v.formula.expr);
            int64_t cached_whole = 0;
            const uint8_t cached = BasicCode(&v.formula.cached, &cached_whole);
            U8(cached);
            BasicData(cached, &v.formula.cached, cached_whole);
        } else if (code == kCodeRange) {
            xls_range_ref_t none{};
            const xls_range_ref_t* r = v.range ? v.range : &none;
            Ref(&r->first);
            Ref(&r->last);
        } else if (code != kCodeNumber && code != kCodeWholeNumber) {
            BasicData(code, &v.basic, whole);
        }
    }
};

// ---- Reading ----

// Reads from the bytes of one record, never past its end.
struct Reader {
    const uint8_t* p;
    uint32_t left;
    ResultCode rc = kResultOk;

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
        if (!Take(1))
            return 0;
        return *p++;
    }
    uint16_t U16() {
        if (!Take(2))
            return 0;
        const uint16_t v = get_ule16(p);
        p += 2;
        return v;
    }
    uint32_t U32() {
        if (!Take(4))
            return 0;
        const uint32_t v = get_ule32(p);
        p += 4;
        return v;
    }
    uint64_t U64() {
        if (!Take(8))
            return 0;
        const uint64_t v = get_ule64(p);
        p += 8;
        return v;
    }
    // A varint of at most ten bytes; one that runs on or past 64 bits fails.
    uint64_t Var() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = U8();
            if (rc != kResultOk)
                return 0;
            if (shift == 63 && b > 1)
                break;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
        Fail();
        return 0;
    }
    uint32_t Var32() {
        const uint64_t v = Var();
        if (v > UINT32_MAX)
            Fail();
        return uint32_t(v);
    }
    template <class T> T* Ptr() { return reinterpret_cast<T*>(uintptr_t(U64())); }
    void Fail() {
        if (rc == kResultOk)
            rc = kErrFailed;
    }
    bool ok() const { return rc == kResultOk; }

    // n units (two bytes each, or one with narrow) and a terminator on the C heap.
    uint16_t* Units(uint32_t n, bool narrow = false) {
        const uint64_t bytes = narrow ? uint64_t(n) : uint64_t(n) * 2;
        if (bytes > left) {
            Fail();
            return nullptr;
        }
        auto* s = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * 2));
        if (!s) {
            rc = kErrNoMemory;
            return nullptr;
        }
        if (narrow) {
            for (uint32_t i = 0; i < n; ++i)
                s[i] = p[i];
        } else {
            for (uint32_t i = 0; i < n; ++i)
                s[i] = get_ule16(p + 2 * i);
        }
        s[n] = 0;
        p += bytes;
        left -= uint32_t(bytes);
        return s;
    }

    // On failure *v owns nothing.
    void Basic(xls_basic_value_t* v, int depth) {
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

    // A basic value in the compact form, its code already read. On failure *v owns nothing.
    void CompactBasic(uint8_t code, xls_basic_value_t* v) {
        switch (code) {
        case kCodeEmpty:
            v->kind = XLS_BASIC_EMPTY;
            return;
        case kCodeInteger: {
            const int64_t i = UnZigZag64(Var());
            if (i < INT32_MIN || i > INT32_MAX)
                Fail();
            if (!ok())
                return;
            v->integer = int32_t(i);
            v->kind = XLS_BASIC_INTEGER;
            return;
        }
        case kCodeNumber: {
            const uint64_t bits = U64();
            if (!ok())
                return;
            std::memcpy(&v->number, &bits, 8);
            v->kind = XLS_BASIC_DOUBLE;
            return;
        }
        case kCodeWholeNumber: {
            const int64_t i = UnZigZag64(Var());
            if (i <= -(int64_t(1) << 53) || i >= int64_t(1) << 53)
                Fail();
            if (!ok())
                return;
            v->number = double(i);
            v->kind = XLS_BASIC_DOUBLE;
            return;
        }
        case kCodeText:
        case kCodeNarrowText: {
            const uint32_t n = Var32();
            uint16_t* text = ok() && n ? Units(n, code == kCodeNarrowText) : nullptr;
            if (!ok())
                return;
            v->string = text;
            v->kind = XLS_BASIC_STRING;
            return;
        }
        case kCodeError: {
            const uint32_t e = Var32();
            if (e > 0xFFFF)
                Fail();
            if (!ok())
                return;
            v->error = uint16_t(e);
            v->kind = XLS_BASIC_ERROR;
            return;
        }
        case kCodeFalse:
        case kCodeTrue:
            v->boolean = code == kCodeTrue ? 1 : 0;
            v->kind = XLS_BASIC_BOOL;
            return;
        case kCodeBasic:
            Basic(v, 0);
            return;
        default:
            Fail();
            return;
        }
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

    // A formula's parts: on failure *v owns nothing.
    void Formula(xls_value_t* v, int depth, bool compact) {
        xls_packed_expr_t expr;
        Expr(&expr, depth);
        if (!ok())
            return;
        xls_basic_value_t cached;
        std::memset(static_cast<void*>(&cached), 0, sizeof cached);
        if (compact)
            CompactBasic(U8(), &cached);
        else
            Basic(&cached, 0);
        if (!ok()) {
            expr_free(&expr, 1);
            xls_free_basic_value(&cached);
            return;
        }
        xls_create_expr_value(v, &expr, &cached);
    }

    void Range(xls_value_t* v) {
        xls_range_ref_t range{};
        Ref(&range.first);
        Ref(&range.last);
        if (!ok())
            return;
        auto* copy = static_cast<xls_range_ref_t*>(std::malloc(sizeof range));
        if (!copy) {
            rc = kErrNoMemory;
            return;
        }
        *copy = range;
        v->kind = XLS_VALUE_RANGE;
        v->range = copy;
    }

    // A value in the general form (a constant inside an expression). On failure *v owns
    // nothing.
    void Value(xls_value_t* v, int depth) {
        xls_value_empty(v);
        if (depth > kXlsExprMaxNesting) {
            Fail();
            return;
        }
        uint16_t kind = U16();
        if (!ok())
            return;
        if (kind == XLS_VALUE_FORMULA)
            Formula(v, depth, false);
        else if (kind == XLS_VALUE_RANGE)
            Range(v);
        else if (kind == XLS_VALUE_PLAIN)
            Basic(&v->basic, 0);
        else
            Fail();
    }

    // The mask and fields of a slot from q without a check a byte: the caller knows that
    // kMostSlotHead bytes and a number's 10 are there. False for a varint longer than its
    // field allows, or a mask or XF out of range.
    static bool FastHead(const uint8_t*& q, const SlotFields& prev, SlotFields* f) {
        bool good = true;
        const auto var = [&](uint32_t most) -> uint64_t {
            uint64_t v = 0;
            for (uint32_t i = 0; i < most; ++i) {
                const uint8_t b = *q++;
                v |= uint64_t(b & 0x7F) << (7 * i);
                if (!(b & 0x80))
                    return v;
            }
            good = false;
            return 0;
        };
        const auto var32 = [&] {
            const uint64_t v = var(5);
            good = good && v <= UINT32_MAX;
            return uint32_t(v);
        };
        const uint32_t mask = uint32_t(var(2));
        if (!good || mask > kHasAll)
            return false;
        f->col = mask & kHasCol ? UnZigZag(var32(), prev.col + 1) : prev.col + 1;
        if (mask & kHasRow)
            f->row = UnZigZag(var32(), prev.row);
        if (mask & kHasXf) {
            f->xf = uint32_t(var(3));
            good = good && f->xf <= 0xFFFF;
        }
        if (mask & kHasFlags)
            f->flags = *q++;
        if (mask & kHasLinkPosition)
            f->link_position = UnZigZag(var32(), prev.link_position);
        if (mask & kHasLinkRow)
            f->link_row = UnZigZag(var32(), prev.link_row);
        if (mask & kHasLinkCol)
            f->link_col = UnZigZag(var32(), prev.link_col);
        if (mask & kHasSst)
            f->sst = UnZigZag(var32(), prev.sst);
        if (mask & kHasLinkSheet) {
            f->sheet = get_ule64(q);
            q += 8;
        }
        return good;
    }

    // One slot in the compact form into c (zeroed). A free slot stays zeroed; a live one gets
    // pin 1. On failure c owns nothing.
    void Slot(xls_cell_t* c, SlotFields* prev) {
        const uint8_t code = U8();
        if (!ok() || code == kSlotFree)
            return;
        // A number along a row of numbers (a mask of 0): only its value to read.
        if (code == kCodeNumber && left >= 9 && p[0] == 0) {
            c->value.basic.number = get_le_float64(p + 1);
            c->value.basic.kind = XLS_BASIC_DOUBLE;
            p += 9;
            left -= 9;
            SlotFields f = *prev;
            ++f.col;
            Place(c, prev, f);
            return;
        }
        if (code > kCodeLast) {
            Fail();
            return;
        }
        SlotFields f = *prev;
        if (left >= kMostSlotHead + 10) {
            // Room for the longest head and a number: the common slots read without a check
            // a byte, the others go on below.
            const uint8_t* q = p;
            if (!FastHead(q, *prev, &f)) {
                Fail();
                return;
            }
            bool done = true;
            xls_basic_value_t* b = &c->value.basic;
            if (code == kCodeNumber) {
                b->number = get_le_float64(q);
                q += 8;
                b->kind = XLS_BASIC_DOUBLE;
            } else if (code == kCodeEmpty) {
                b->kind = XLS_BASIC_EMPTY;
            } else {
                done = false;
            }
            left -= uint32_t(q - p);
            p = q;
            if (done) {
                Place(c, prev, f);
                return;
            }
        } else {
            const uint32_t mask = Var32();
            if (mask > kHasAll)
                Fail();
            if (!ok())
                return;
            f.col = mask & kHasCol ? UnZigZag(Var32(), prev->col + 1) : prev->col + 1;
            if (mask & kHasRow)
                f.row = UnZigZag(Var32(), prev->row);
            if (mask & kHasXf) {
                f.xf = Var32();
                if (f.xf > 0xFFFF)
                    Fail();
            }
            if (mask & kHasFlags)
                f.flags = U8();
            if (mask & kHasLinkPosition)
                f.link_position = UnZigZag(Var32(), prev->link_position);
            if (mask & kHasLinkRow)
                f.link_row = UnZigZag(Var32(), prev->link_row);
            if (mask & kHasLinkCol)
                f.link_col = UnZigZag(Var32(), prev->link_col);
            if (mask & kHasSst)
                f.sst = UnZigZag(Var32(), prev->sst);
            if (mask & kHasLinkSheet)
                f.sheet = U64();
            if (!ok())
                return;
        }
        xls_value_t* v = &c->value;
        if (code == kCodeFormula)
            Formula(v, 0, true);
        else if (code == kCodeRange)
            Range(v);
        else
            CompactBasic(code, &v->basic);
        if (!ok())
            return;
        Place(c, prev, f);
    }

    // A slot read whole: its fields into c, which now holds a cell.
    static void Place(xls_cell_t* c, SlotFields* prev, const SlotFields& f) {
        *prev = f;
        c->col = f.col;
        c->row = f.row;
        c->xf = uint16_t(f.xf);
        c->flags = uint8_t(f.flags);
        c->link.sheet = reinterpret_cast<xls_sheet_t*>(uintptr_t(f.sheet));
        c->link.position = f.link_position;
        c->link.row = f.link_row;
        c->link_col = f.link_col;
        c->value.sst_index = f.sst;
        c->pin = 1;
    }
};

// ---- Budget memory ----

// Every block carries its size in front, so that the budget counts what it frees.
constexpr size_t kHeader = 16;

size_t BlockSize(void* block) {
    size_t size;
    std::memcpy(&size, static_cast<char*>(block) - kHeader, sizeof size);
    return size;
}

void* RawAlloc(gdw_budget_mem_t* bm, size_t size) {
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    if (bm->budget && (size > bm->budget || bm->held > bm->budget - size))
        return nullptr;
    char* raw = nullptr;
    if (bm->arena_users && size + kHeader == bm->arena.block)
        raw = static_cast<char*>(gdw_block_arena_take(&bm->arena));
    if (!raw)
        raw = static_cast<char*>(std::malloc(size + kHeader));
    if (!raw)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    bm->held += size;
    if (bm->held > bm->peak)
        bm->peak = bm->held;
    return raw + kHeader;
}

// Gives back a block of the arena (from its header on); the arena is unmapped once it has no
// user and no block out.
void ArenaGive(gdw_budget_mem_t* bm, char* raw) {
    gdw_block_arena_give(&bm->arena, raw);
    if (!bm->arena_users && !gdw_block_arena_out(&bm->arena))
        gdw_block_arena_release(&bm->arena);
}

void RawFree(gdw_budget_mem_t* bm, void* block) {
    if (!block)
        return;
    bm->held -= BlockSize(block);
    if (gdw_block_arena_holds(&bm->arena, block))
        ArenaGive(bm, static_cast<char*>(block) - kHeader);
    else
        std::free(static_cast<char*>(block) - kHeader);
}

void* RawRealloc(gdw_budget_mem_t* bm, void* block, size_t size) {
    if (!block)
        return RawAlloc(bm, size);
    size_t old = BlockSize(block);
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    if (bm->budget && size > old &&
        (size - old > bm->budget || bm->held > bm->budget - (size - old)))
        return nullptr;
    char* const from = static_cast<char*>(block) - kHeader;
    char* raw = nullptr;
    if (gdw_block_arena_holds(&bm->arena, block)) {
        // Out of the arena (a block of another size is the heap's), counted as any realloc.
        raw = static_cast<char*>(std::malloc(size + kHeader));
        if (raw) {
            std::memcpy(raw + kHeader, block, old < size ? old : size);
            ArenaGive(bm, from);
        }
    } else {
        raw = static_cast<char*>(std::realloc(from, size + kHeader));
    }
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
    return bm->budget ? bm->budget : kGdwOsAvailableMemory;
}

void* BudgetAlloc(void* ident, size_t size) {
    auto* bm = static_cast<gdw_budget_mem_t*>(ident);
    void* block = RawAlloc(bm, size);
    if (!block && bm->budget && bm->hook && bm->hook->malloc)
        block = bm->hook->malloc(bm->hook->master, size);
    return block;
}

void* BudgetRealloc(void* ident, void* block, size_t size) {
    auto* bm = static_cast<gdw_budget_mem_t*>(ident);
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

ResultCode swap_file_create(const xls_pool*, const zuv_io* io, swap_file_t** out) {
    if (!io || !out)
        return kErrMissingObject;
    *out = nullptr;
    if (!io->read || !io->write || !io->change_size)
        return kErrFailed;
    auto* swap = static_cast<swap_file_t*>(std::calloc(1, sizeof(swap_file_t)));
    if (!swap)
        return kErrNoMemory;
    swap->io = *io;
    ResultCode rc = io->change_size(io->ctx, 0);
    if (rc != kResultOk) {
        std::free(swap);
        return rc;
    }
    swap->end = 0;
    swap->read_hint = 4096;
    swap->tail_limit = kSwapTailBytes;
    swap->window_limit = kSwapWindowBytes;
    for (uint32_t& position : swap->known_position)
        position = kGdwNoSwapPosition;
    for (swap_window_t& w : swap->windows)
        w.next = kGdwNoSwapPosition;
    *out = swap;
    return kResultOk;
}

void swap_file_destroy(swap_file_t** swap) {
    if (!swap || !*swap)
        return;
    // The content is gone with the workbook (what still waits in memory included); a failure
    // to cut it leaves the file to be removed with its folder.
    (void)(*swap)->io.change_size((*swap)->io.ctx, 0);
    std::free(*swap);
    *swap = nullptr;
}

namespace {

uint32_t KnownSlot(uint32_t position) {
    return (position * 2654435761u) >> 20; // the top 12 bits: swap_file_t::kKnownSizes slots
}

void KnowSize(swap_file_t* swap, uint32_t position, uint32_t size) {
    const uint32_t slot = KnownSlot(position);
    swap->known_position[slot] = position;
    swap->known_size[slot] = size;
}

void ForgetSize(swap_file_t* swap, uint32_t position) {
    const uint32_t slot = KnownSlot(position);
    if (swap->known_position[slot] == position)
        swap->known_position[slot] = kGdwNoSwapPosition;
}

// ---- What waits in memory ----
//
// The tail and the windows always hold what the file will hold at their offsets once everything
// pending is written: a write changes every one of them it overlaps, and a window filled from
// the file takes what the others and the tail hold of its range over what the file gave.

// Whether [at, at + n) lies inside [start, start + count).
bool Inside(uint32_t at, uint32_t n, uint32_t start, uint32_t count) {
    return at >= start && uint64_t(at) + n <= uint64_t(start) + count;
}

// Copies the part of [at, at + n) that [start, start + count) holds from `from` to `to`, in
// either direction: into_held copies data into the held bytes, else held bytes into data.
void CopyOverlap(uint8_t* held, uint32_t start, uint32_t count, uint8_t* data, uint32_t at,
                 uint32_t n, bool into_held) {
    const uint64_t lo = std::max<uint64_t>(at, start);
    const uint64_t hi = std::min<uint64_t>(uint64_t(at) + n, uint64_t(start) + count);
    if (lo >= hi)
        return;
    uint8_t* h = held + (lo - start);
    uint8_t* d = data + (lo - at);
    if (into_held)
        std::memmove(h, d, size_t(hi - lo));
    else
        std::memmove(d, h, size_t(hi - lo));
}

// What the tail and the windows (but skip) hold of [at, at + n), laid over bytes.
void TakeHeld(swap_file_t* swap, uint8_t* bytes, uint32_t at, uint32_t n,
              const swap_window_t* skip) {
    for (swap_window_t& w : swap->windows)
        if (&w != skip && w.count)
            CopyOverlap(w.bytes, w.start, w.count, bytes, at, n, false);
    if (swap->tail_count)
        CopyOverlap(swap->tail, swap->tail_start, swap->tail_count, bytes, at, n, false);
}

// Puts bytes written at [at, at + n) into every window and the tail that overlaps them; with
// dirty, the windows count them as not yet in the file.
void Spread(swap_file_t* swap, const uint8_t* bytes, uint32_t at, uint32_t n, bool dirty) {
    auto* data = const_cast<uint8_t*>(bytes); // only read: into_held copies from it
    for (swap_window_t& w : swap->windows) {
        if (!w.count)
            continue;
        const uint64_t lo = std::max<uint64_t>(at, w.start);
        const uint64_t hi = std::min<uint64_t>(uint64_t(at) + n, uint64_t(w.start) + w.count);
        if (lo >= hi)
            continue;
        CopyOverlap(w.bytes, w.start, w.count, data, at, n, true);
        if (!dirty)
            continue;
        const auto from = uint32_t(lo - w.start), to = uint32_t(hi - w.start);
        if (w.dirty_from == w.dirty_to) {
            w.dirty_from = from;
            w.dirty_to = to;
        } else {
            w.dirty_from = std::min(w.dirty_from, from);
            w.dirty_to = std::max(w.dirty_to, to);
        }
    }
    if (swap->tail_count)
        CopyOverlap(swap->tail, swap->tail_start, swap->tail_count, data, at, n, true);
}

// One write of n bytes at `at` to the store, with the store's code (a short write without one:
// the disk is full).
ResultCode StoreWrite(swap_file_t* swap, const uint8_t* bytes, uint32_t at, uint32_t n) {
    ResultCode rc = kResultOk;
    if (swap->io.write(swap->io.ctx, bytes, n, at, &rc) != n)
        return rc != kResultOk ? rc : kErrFileDiskFull;
    return kResultOk;
}

// Writes what the tail holds; on a failure it keeps it.
ResultCode FlushTail(swap_file_t* swap) {
    if (!swap->tail_count)
        return kResultOk;
    OSTX_TRY(StoreWrite(swap, swap->tail, swap->tail_start, swap->tail_count));
    swap->tail_count = 0;
    return kResultOk;
}

// Writes what the window changed; on a failure it keeps it.
ResultCode FlushWindow(swap_file_t* swap, swap_window_t* w) {
    if (w->dirty_from == w->dirty_to)
        return kResultOk;
    OSTX_TRY(StoreWrite(swap, w->bytes + w->dirty_from, w->start + w->dirty_from,
                        w->dirty_to - w->dirty_from));
    w->dirty_from = w->dirty_to = 0;
    return kResultOk;
}

// Writes everything that waits in memory; what failed keeps waiting.
ResultCode FlushPending(swap_file_t* swap) {
    OSTX_TRY(FlushTail(swap));
    for (swap_window_t& w : swap->windows)
        OSTX_TRY(FlushWindow(swap, &w));
    return kResultOk;
}

// A window whose bytes no longer mirror the file (a write there failed): forgotten, unless it
// holds changes of its own, which it writes later over whatever the failure left.
void DropCleanWindows(swap_file_t* swap, uint32_t at, uint32_t n) {
    for (swap_window_t& w : swap->windows)
        if (w.count && w.dirty_from == w.dirty_to && uint64_t(at) + n > w.start &&
            at < uint64_t(w.start) + w.count) {
            w.count = 0;
            w.next = kGdwNoSwapPosition;
        }
}

// Puts the n bytes of a record at `at`: queued in the tail when they go to the end, changed in
// a window that holds their whole range, else written at once (through: always at once, after
// what waits). Every held copy of the range takes them.
ResultCode PutBytes(swap_file_t* swap, const uint8_t* bytes, uint32_t at, uint32_t n,
                    bool through) {
    if (through) {
        OSTX_TRY(FlushPending(swap));
    } else {
        const bool inTail = swap->tail_count && Inside(at, n, swap->tail_start, swap->tail_count);
        if (!inTail) {
            for (swap_window_t& w : swap->windows) {
                if (w.count && Inside(at, n, w.start, w.count)) {
                    Spread(swap, bytes, at, n, true);
                    return kResultOk;
                }
            }
        }
        if (inTail) {
            Spread(swap, bytes, at, n, false);
            return kResultOk;
        }
        if (at >= swap->end && n <= swap->tail_limit) {
            // To the end: after what the tail holds when it follows on, else in a new tail.
            if (swap->tail_count && (at != swap->tail_start + swap->tail_count ||
                                     swap->tail_limit - swap->tail_count < n))
                OSTX_TRY(FlushTail(swap));
            if (!swap->tail_count)
                swap->tail_start = at;
            std::memmove(swap->tail + swap->tail_count, bytes, n);
            swap->tail_count += n;
            // A window reaching past the end (the end came back over it) holds the new bytes.
            for (swap_window_t& w : swap->windows)
                if (w.count && uint64_t(w.start) + w.count > at)
                    CopyOverlap(w.bytes, w.start, w.count, swap->tail + (at - swap->tail_start), at,
                                n, true);
            return kResultOk;
        }
    }
    const ResultCode rc = StoreWrite(swap, bytes, at, n);
    if (rc != kResultOk) {
        DropCleanWindows(swap, at, n);
        return rc;
    }
    Spread(swap, bytes, at, n, false);
    return kResultOk;
}

// Reads n bytes at `at` as the file will hold them, without moving a window.
ResultCode GetBytes(swap_file_t* swap, uint8_t* bytes, uint32_t at, uint32_t n) {
    if (swap->tail_count && Inside(at, n, swap->tail_start, swap->tail_count)) {
        std::memcpy(bytes, swap->tail + (at - swap->tail_start), n);
        return kResultOk;
    }
    for (const swap_window_t& w : swap->windows)
        if (w.count && Inside(at, n, w.start, w.count)) {
            std::memcpy(bytes, w.bytes + (at - w.start), n);
            return kResultOk;
        }
    ResultCode err = kResultOk;
    const uint32_t got = swap->io.read(swap->io.ctx, bytes, n, at, &err);
    if (got > n || (got < n && err != kResultOk && err != kErrFileEnd))
        return got > n ? kErrFailed : err;
    std::memset(bytes + got, 0, n - got); // past the file's end: what only memory holds
    TakeHeld(swap, bytes, at, n, nullptr);
    return kResultOk;
}

// The size word of the record at position: from the table when known, else read.
ResultCode RecordSize(swap_file_t* swap, uint32_t position, uint32_t* size) {
    const uint32_t slot = KnownSlot(position);
    if (swap->known_position[slot] == position) {
        *size = swap->known_size[slot];
        return kResultOk;
    }
    uint8_t word[4];
    OSTX_TRY(GetBytes(swap, word, position, 4));
    *size = get_le32(word);
    KnowSize(swap, position, *size);
    return kResultOk;
}

// n bytes at `at` in one piece of memory: in the tail or a window that holds them, else in a
// window moved there. A window moved takes `ahead` bytes from `at` on (at least n, at most a
// window, never past the end); one moved by a walk (`walk`: that window's next record) also
// keeps the bytes just before `at`, where the walk's own pages go back when they leave memory.
// *served names the window to move when no walk does (null: the least recently used), and
// receives the window that served (null: the tail). Null when n is more than a window holds
// (*rc kResultOk) or a transfer failed (*rc set).
const uint8_t* Span(swap_file_t* swap, uint32_t at, uint32_t n, uint32_t ahead,
                    swap_window_t** served, ResultCode* rc) {
    *rc = kResultOk;
    swap_window_t* const prefer = *served;
    *served = nullptr;
    if (swap->tail_count && Inside(at, n, swap->tail_start, swap->tail_count))
        return swap->tail + (at - swap->tail_start);
    swap_window_t* w = nullptr;
    for (swap_window_t& c : swap->windows)
        if (c.count && Inside(at, n, c.start, c.count)) {
            w = &c;
            break;
        }
    if (!w) {
        if (n > swap->window_limit)
            return nullptr;
        bool walk = false;
        for (swap_window_t& c : swap->windows)
            if (c.next == at) {
                w = &c;
                walk = true;
                break;
            }
        if (!w)
            w = prefer;
        if (!w) {
            w = &swap->windows[0];
            for (swap_window_t& c : swap->windows)
                if (c.last_use < w->last_use)
                    w = &c;
        }
        if ((*rc = FlushWindow(swap, w)) != kResultOk)
            return nullptr;
        constexpr uint32_t kBehind = 8 << 10;
        uint32_t start = at;
        if (walk)
            start = at - std::min({at, kBehind, swap->window_limit - n});
        const uint32_t want = std::min<uint64_t>(
            {uint64_t(at - start) + std::max(n, std::min(ahead, swap->window_limit)),
             uint64_t(swap->window_limit), uint64_t(swap->end) - start});
        w->count = 0;
        w->next = kGdwNoSwapPosition;
        ResultCode err = kResultOk;
        const uint32_t got = swap->io.read(swap->io.ctx, w->bytes, want, start, &err);
        if (got > want || (got < want && err != kResultOk && err != kErrFileEnd)) {
            *rc = got > want ? kErrFailed : err;
            return nullptr;
        }
        std::memset(w->bytes + got, 0, want - got);
        TakeHeld(swap, w->bytes, start, want, w);
        w->start = start;
        w->count = want;
        if (!Inside(at, n, w->start, w->count)) { // the record claims bytes past the end
            *rc = kErrFailed;
            return nullptr;
        }
    }
    w->last_use = ++swap->use_clock;
    *served = w;
    return w->bytes + (at - w->start);
}

} // namespace

ResultCode swap_file_flush(swap_file_t* swap) {
    if (!swap)
        return kErrMissingObject;
    return FlushPending(swap);
}

void swap_file_forget_held(swap_file_t* swap) {
    if (!swap)
        return;
    for (swap_window_t& w : swap->windows) {
        w.count = w.dirty_from = w.dirty_to = 0;
        w.next = kGdwNoSwapPosition;
    }
}

ResultCode swap_file_append_bytes(swap_file_t* swap, const void* data, uint32_t length,
                                  uint32_t* position) {
    if (!swap || !position || (length && !data))
        return kErrMissingObject;
    const uint32_t at = swap->end;
    if (uint64_t(at) + length > UINT32_MAX)
        return kErrFailed;
    // Whoever asked reads these bytes from the store itself: they go there at once.
    if (length)
        OSTX_TRY(PutBytes(swap, static_cast<const uint8_t*>(data), at, length, true));
    swap->end = at + length;
    *position = at;
    return kResultOk;
}

namespace {

// Takes room for size bytes from the freed spans (the smallest that holds it; what it leaves,
// when worth keeping, stays free). False when none holds it.
bool TakeFreeSpan(swap_file_t* swap, uint32_t size, uint32_t* at) {
    uint32_t best = swap->free_count;
    for (uint32_t i = 0; i < swap->free_count; ++i)
        if (swap->free_size[i] >= size &&
            (best == swap->free_count || swap->free_size[i] < swap->free_size[best]))
            best = i;
    if (best == swap->free_count)
        return false;
    *at = swap->free_position[best];
    const uint32_t rest = swap->free_size[best] - size;
    if (rest >= swap_file_t::kLeastFreeSpan) {
        swap->free_position[best] += size;
        swap->free_size[best] = rest;
    } else {
        --swap->free_count;
        swap->free_position[best] = swap->free_position[swap->free_count];
        swap->free_size[best] = swap->free_size[swap->free_count];
    }
    return true;
}

} // namespace

uint32_t swap_file_cell_size(const xls_cell_t* cell) {
    uint8_t buffer[64];
    Out out{buffer, 0, sizeof buffer};
    SlotFields first;
    out.Slot(cell, &first);
    return out.rc == kResultOk ? uint32_t(out.size) : 0;
}

void swap_file_release(swap_file_t* swap, uint32_t position) {
    if (!swap || position == kGdwNoSwapPosition || position >= swap->end)
        return;
    uint32_t size = 0;
    if (RecordSize(swap, position, &size) != kResultOk || size < 4 ||
        uint64_t(size) > uint64_t(swap->end) - position)
        return;
    ForgetSize(swap, position);
    // Freed neighbours join it: pages written in order and outgrown in order (a recalculation
    // giving formulas their first results) free records side by side, and two of them hold
    // the larger record of the next page.
    uint32_t start = position;
    uint32_t end = position + size;
    for (uint32_t i = 0; i < swap->free_count;) {
        const uint32_t at = swap->free_position[i];
        const uint32_t room = swap->free_size[i];
        if (at + room == start)
            start = at;
        else if (at == end)
            end = at + room;
        else {
            ++i;
            continue;
        }
        --swap->free_count;
        swap->free_position[i] = swap->free_position[swap->free_count];
        swap->free_size[i] = swap->free_size[swap->free_count];
    }
    // Room at the end of the file: the file ends before it instead, and what the tail queued
    // there need not be written.
    if (end == swap->end) {
        swap->end = start;
        if (swap->tail_count && swap->tail_start + swap->tail_count > start)
            swap->tail_count = start > swap->tail_start ? start - swap->tail_start : 0;
        return;
    }
    if (swap->free_count < swap_file_t::kFreeSpans) {
        swap->free_position[swap->free_count] = start;
        swap->free_size[swap->free_count] = end - start;
        ++swap->free_count;
    }
}

namespace {

ResultCode WriteRecord(swap_file_t* swap, uint32_t* position, const xls_cell_t* slots,
                       uint32_t count, bool through) {
    if (!swap || !position || (count && !slots))
        return kErrMissingObject;
    // The record is built where it most often goes, after what the tail holds (on the heap
    // past its room), and placed with PutBytes.
    uint8_t small[256];
    const uint32_t room = kSwapTailBytes - swap->tail_count;
    Out out = room >= sizeof small ? Out{swap->tail + swap->tail_count, 4, room}
                                   : Out{small, 4, sizeof small};
    SlotFields prev;
    for (uint32_t i = 0; i < count && out.rc == kResultOk; ++i)
        if (!out.NumberInRow(&slots[i], &prev))
            out.Slot(&slots[i], &prev);
    if (out.rc != kResultOk)
        return out.rc;
    if (out.size > UINT32_MAX)
        return kErrFailed;
    const uint32_t size = uint32_t(out.size);
    put_le32(size, out.data);
    uint32_t at = swap->end;
    bool atEnd = true;
    if (*position != kGdwNoSwapPosition) {
        uint32_t old = 0;
        OSTX_TRY(RecordSize(swap, *position, &old));
        if (old >= size) {
            at = *position;
            atEnd = false;
        }
    }
    if (atEnd && TakeFreeSpan(swap, size, &at))
        atEnd = false;
    if (atEnd && uint64_t(at) + size > UINT32_MAX)
        return kErrFailed;
    const ResultCode rc = PutBytes(swap, out.data, at, size, through);
    if (rc != kResultOk) {
        ForgetSize(swap, at); // what the file now holds there is not known
        return rc;
    }
    KnowSize(swap, at, size);
    if (atEnd)
        swap->end = at + size;
    *position = at;
    return kResultOk;
}

} // namespace

ResultCode swap_file_write(swap_file_t* swap, uint32_t* position, const xls_cell_t* slots,
                           uint32_t count) {
    return WriteRecord(swap, position, slots, count, false);
}

ResultCode swap_file_write_through(swap_file_t* swap, uint32_t* position, const xls_cell_t* slots,
                                   uint32_t count) {
    return WriteRecord(swap, position, slots, count, true);
}

namespace {

alignas(xls_cell_t) const unsigned char kZeroSlot[sizeof(xls_cell_t)] = {};

// Decodes count slots from the record's bytes after its size word; every byte must belong to a
// slot. On failure nothing is left allocated and every slot is zeroed.
ResultCode DecodeSlots(const uint8_t* bytes, uint32_t length, xls_cell_t* slots, uint32_t count) {
    Reader r{bytes, length};
    SlotFields prev;
    uint32_t done = 0;
    for (; done < count && r.ok(); ++done) {
        // Every slot starts zeroed as it is reached, by a copy of a fixed size the compiler
        // turns into a few vector stores (a memset compiles to a `rep stos` whose start-up
        // costs more than decoding a number).
        std::memcpy(static_cast<void*>(&slots[done]), kZeroSlot, sizeof(xls_cell_t));
        r.Slot(&slots[done], &prev);
    }
    if (r.ok() && r.left != 0)
        r.Fail();
    if (r.ok())
        return kResultOk;
    for (uint32_t i = 0; i < done; ++i)
        if (slots[i].pin)
            xls_free_value(&slots[i].value);
    std::memset(static_cast<void*>(slots), 0, sizeof(xls_cell_t) * count);
    return r.rc;
}

} // namespace

ResultCode swap_file_read(swap_file_t* swap, uint32_t position, xls_cell_t* slots, uint32_t count) {
    if (!swap || (count && !slots))
        return kErrMissingObject;
    if (position >= swap->end)
        return kErrFailed;
    const auto fail = [&](ResultCode rc) {
        std::memset(static_cast<void*>(slots), 0, sizeof(xls_cell_t) * count);
        return rc != kResultOk ? rc : kErrFailed;
    };
    // A window moved for this record takes as much as the record is known to take, or as the
    // last one read took (pages hold about as much each); a walk (this record follows the last
    // one read from a window) takes a whole window, and its next steps find their records there.
    bool walk = false;
    for (const swap_window_t& w : swap->windows)
        walk = walk || w.next == position;
    const uint32_t slot = KnownSlot(position);
    const uint32_t ahead = walk                                     ? swap->window_limit
                           : swap->known_position[slot] == position ? swap->known_size[slot]
                                                                    : swap->read_hint;
    swap_window_t* w = nullptr;
    ResultCode rc = kResultOk;
    const uint8_t* head = Span(swap, position, 4, ahead, &w, &rc);
    if (!head)
        return fail(rc);
    const uint32_t size = get_le32(head);
    if (size < 4 || uint64_t(size) > uint64_t(swap->end) - position)
        return fail(kErrFailed);
    KnowSize(swap, position, size);
    swap->read_hint = std::min<uint32_t>(size + 256, swap->window_limit);
    // The rest of a record past the window that held its size word: the window moves on by as
    // much as the first look would have taken.
    if (const uint8_t* record = Span(swap, position, size, std::max(ahead, size), &w, &rc)) {
        rc = DecodeSlots(record + 4, size - 4, slots, count);
        if (rc != kResultOk)
            return fail(rc);
        if (w)
            w->next = position + size;
        return kResultOk;
    }
    if (rc != kResultOk)
        return fail(rc);
    // A record larger than a window (long texts): read whole onto the heap.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size));
    if (!bytes)
        return fail(kErrNoMemory);
    rc = GetBytes(swap, bytes, position, size);
    if (rc == kResultOk)
        rc = DecodeSlots(bytes + 4, size - 4, slots, count);
    std::free(bytes);
    return rc == kResultOk ? rc : fail(rc);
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
    if (::fstat(Descriptor(ctx), &st) != 0 || st.st_size < 0 || st.st_size > off_t(UINT32_MAX))
        return 0;
    return uint32_t(st.st_size);
}

ResultCode PositionalChangeSize(void* ctx, uint32_t size) {
    while (::ftruncate(Descriptor(ctx), off_t(size)) != 0)
        if (errno != EINTR)
            return ErrnoToResult(errno);
    return kResultOk;
}

} // namespace

ResultCode swap_file_positional_io(VFile* file, zuv_io* io) {
    if (!file || !io || file->GetOpenMode() != VFile::kReadWrite || file->NativeDescriptor() < 0)
        return kErrFileCannotCreate;
    *io = zuv_io{};
    io->read = PositionalRead;
    io->write = PositionalWrite;
    io->get_size = PositionalSize;
    io->change_size = PositionalChangeSize;
    io->ctx = file;
    return kResultOk;
}

ResultCode swap_file_open_in_folder(const char* folder, uint32_t number, VFile* file, zuv_io* io) {
    if (!folder || !file || !io)
        return kErrBadArgument;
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
    bm->mem.mem_ident = bm;
    bm->strict = bm->mem;
    bm->strict.alloc = StrictAlloc;
    bm->strict.realloc = StrictRealloc;
}

bool gdw_budget_mem_arena_acquire(gdw_budget_mem_t* bm, size_t block_bytes) {
    // Blocks stay 16-byte aligned with their header in front, as the heap's are.
    if (!bm || !bm->budget || block_bytes % 16 != 0 || block_bytes > SIZE_MAX / 2)
        return false;
    const size_t block = block_bytes + kHeader;
    if (!bm->arena.base) {
        // As many blocks as the budget holds (past a gigabyte the heap gives the rest), and
        // one over for the page a budget smaller than a block still takes.
        const size_t room = bm->budget < (size_t(1) << 30) ? bm->budget : size_t(1) << 30;
        if (!gdw_block_arena_init(&bm->arena, block, room / block + 1))
            return false;
    }
    if (bm->arena.block != block)
        return false;
    ++bm->arena_users;
    return true;
}

void gdw_budget_mem_arena_release(gdw_budget_mem_t* bm) {
    if (!bm || !bm->arena_users)
        return;
    if (--bm->arena_users == 0 && !gdw_block_arena_out(&bm->arena))
        gdw_block_arena_release(&bm->arena);
}

void gdw_budget_mem_trim(gdw_budget_mem_t* bm, bool free_blocks) {
    if (bm)
        gdw_block_arena_trim(&bm->arena, free_blocks);
}

gdw_budget_mem_t* gdw_budget_mem_from(const zuv_mem* mem) {
    if (!mem || (mem->alloc != BudgetAlloc && mem->alloc != StrictAlloc))
        return nullptr;
    return static_cast<gdw_budget_mem_t*>(mem->mem_ident);
}
