// The block index of a deflate stream and the splice that reuses its unchanged blocks.
#include "core/zip-splice.h"

#include "core/crc32.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Whether a stored block starting at `from` would end exactly at `bit` having produced the text
// up to `out`: three header bits, the rest of the byte, LEN and NLEN, the bytes.
bool StoredEndsAt(const DeflateBoundary& from, uint64_t bit, uint32_t out) {
    const uint64_t data = ((from.bit + 3 + 7) & ~uint64_t(7)) + 32;
    return bit == data + uint64_t(out - from.out) * 8;
}

} // namespace

DeflateIndex::DeflateIndex(uint32_t spacing)
    : spacing_(spacing ? spacing : kDefaultSpacing), next_checkpoint_(spacing_) {
    // The stream's start is a boundary and a checkpoint that needs no window.
    boundaries_.push_back(DeflateBoundary{0, 0, 0, false});
    checkpoints_.push_back(Checkpoint{0, 0, 0});
}

DeflateIndex::~DeflateIndex() {
    if (windows_)
        std::fclose(windows_);
}

uint32_t DeflateIndex::NextCheckpoint(uint32_t out) const {
    const uint64_t far = uint64_t(out) + spacing_;
    const uint64_t near = std::max<uint64_t>(end_from_, uint64_t(out) + kEndSpacing);
    return uint32_t(std::min<uint64_t>({far, near, UINT32_MAX}));
}

void DeflateIndex::ExpectSize(uint32_t size) {
    end_from_ = size > kEndSpan ? size - kEndSpan : 0;
    if (boundaries_.size() == 1)
        next_checkpoint_ = NextCheckpoint(0);
}

void DeflateIndex::Note(z_stream_s* zs, uint64_t bit, uint32_t out, uint32_t crc) {
    if (failed_ || complete_)
        return;
    const DeflateBoundary& last = boundaries_.back();
    if (bit <= last.bit)
        return;
    boundaries_.back().stored = StoredEndsAt(last, bit, out);
    try {
        boundaries_.push_back(DeflateBoundary{bit, out, crc, false});
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return;
    }
    if (!zs || out < next_checkpoint_)
        return;
    if (!windows_) {
        windows_ = std::tmpfile();
        if (!windows_) {
            failed_ = true;
            return;
        }
    }
    uint8_t window[kWindow];
    uInt length = 0;
    if (inflateGetDictionary(zs, window, &length) != Z_OK || length == 0 || length > kWindow ||
        std::fwrite(window, 1, length, windows_) != length) {
        failed_ = true;
        return;
    }
    try {
        checkpoints_.push_back(Checkpoint{uint32_t(boundaries_.size() - 1), uint32_t(length),
                                          windows_size_});
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return;
    }
    windows_size_ += length;
    next_checkpoint_ = NextCheckpoint(out);
}

void DeflateIndex::Finish(uint32_t size, uint32_t crc, uint32_t compressed, uint64_t data_at) {
    size_ = size;
    crc_ = crc;
    compressed_ = compressed;
    boundaries_.back().stored = StoredEndsAt(boundaries_.back(), uint64_t(compressed) * 8, size);
    data_at_ = data_at;
    // Windows written are read back through the same stream.
    if (windows_ && std::fflush(windows_) != 0)
        failed_ = true;
    complete_ = true;
}

const DeflateIndex::Checkpoint* DeflateIndex::CheckpointBefore(uint32_t out) const {
    const auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), out,
        [&](uint32_t o, const Checkpoint& c) { return o < boundaries_[c.boundary].out; });
    return after == checkpoints_.begin() ? nullptr : &*(after - 1);
}

bool DeflateIndex::Window(const Checkpoint& c, uint8_t* buffer) const {
    if (c.length == 0)
        return true;
    return windows_ && fseeko(windows_, off_t(c.file_at), SEEK_SET) == 0 &&
           std::fread(buffer, 1, c.length, windows_) == c.length;
}

size_t DeflateIndex::BoundaryAtOrBefore(uint32_t out) const {
    const auto after =
        std::upper_bound(boundaries_.begin(), boundaries_.end(), out,
                         [](uint32_t o, const DeflateBoundary& b) { return o < b.out; });
    return after == boundaries_.begin() ? 0 : size_t(after - boundaries_.begin() - 1);
}

size_t DeflateIndex::BoundaryAtOrAfter(uint32_t out) const {
    const auto at =
        std::lower_bound(boundaries_.begin(), boundaries_.end(), out,
                         [](const DeflateBoundary& b, uint32_t o) { return b.out < o; });
    return size_t(at - boundaries_.begin());
}

namespace {

bool kept_before(const DeflateSplicePlan* plan) {
    return !plan->steps.empty() && plan->steps.back().kept;
}

} // namespace

bool PlanDeflateSplice(const DeflateSpliceSource& s, uint32_t max_share, DeflateSplicePlan* plan) {
    const DeflateIndex* index = s.index;
    if (!index || !index->usable() || !plan)
        return false;
    plan->steps.clear();
    plan->fresh = 0;
    const auto& b = index->boundaries();
    const size_t end = b.size();
    const uint32_t old_size = index->size();
    uint32_t pos = 0; // new text placed so far
    auto fresh = [&](uint32_t to, bool even_empty) {
        if (to > pos || even_empty) {
            plan->steps.push_back(DeflateSpliceStep{false, 0, 0, pos, to});
            plan->fresh += to - pos;
        }
        pos = to;
    };
    for (const DeflateSame& same : s.same) {
        if (same.count == 0 || uint64_t(same.old_from) + same.count > old_size ||
            uint64_t(same.new_from) + same.count > s.new_size || same.new_from < pos)
            continue;
        const bool at_start = same.old_from == 0 && same.new_from == 0;
        const uint64_t low = at_start ? 0 : uint64_t(same.old_from) + DeflateIndex::kWindow;
        if (low > old_size)
            continue;
        size_t from = at_start ? 0 : index->BoundaryAtOrAfter(uint32_t(low));
        const bool to_end = uint64_t(same.old_from) + same.count == old_size &&
                            uint64_t(same.new_from) + same.count == s.new_size;
        const size_t to = to_end ? end : index->BoundaryAtOrBefore(same.old_from + same.count);
        if (from >= end || (to != end && (to <= from || b[to].out <= b[from].out)))
            continue;
        // Every kept run but one at the stream's start follows a fresh stretch, which ends at
        // a byte's edge and is then padded up to the bit of a byte the run's first block
        // starts at (WriteDeflateSplice), so that the run's bytes go out as they stand. A
        // stored block after a run starting part way into a byte is not kept all the same: the
        // run then starts after the first one (at a byte's edge).
        const bool first = at_start && pos == 0 && plan->steps.empty();
        if (!first && (b[from].bit & 7) != 0) {
            for (size_t j = from; j < (to == end ? end : to); ++j) {
                if (b[j].stored) {
                    from = j + 1;
                    break;
                }
            }
            if (from >= end || (to != end && (to <= from || b[to].out <= b[from].out)))
                continue;
        }
        const uint32_t kept_from = same.new_from + (b[from].out - same.old_from);
        if (kept_from < pos)
            continue;
        if (!first)
            fresh(kept_from, kept_before(plan));
        plan->steps.push_back(DeflateSpliceStep{true, from, to, 0, 0});
        pos = to == end ? s.new_size : same.new_from + (b[to].out - same.old_from);
    }
    fresh(s.new_size, false);
    if (plan->steps.empty()) // an empty text is still a stream
        plan->steps.push_back(DeflateSpliceStep{false, 0, 0, 0, 0});
    return uint64_t(plan->fresh) * 100 <= uint64_t(max_share) * s.new_size;
}

namespace {

constexpr uint32_t kPiece = 1u << 16;
// Kept bytes are read (and, at a byte's edge, written) this many at a time.
constexpr uint32_t kKeptRead = 1u << 18;

uint64_t le64(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
}

struct Deflater {
    z_stream zs{};
    bool started = false;
    ~Deflater() {
        if (started)
            deflateEnd(&zs);
    }
};

// Bits written least significant first, as deflate packs them, into pieces of output.
struct BitOut {
    const std::function<ResultCode(const void*, uint32_t)>& write;
    std::unique_ptr<uint8_t[]> buffer{new (std::nothrow) uint8_t[kPiece]};
    uint32_t used = 0;
    uint64_t written = 0;
    uint32_t acc = 0; // fewer than 8 bits waiting
    int bits = 0;

    ResultCode Byte(uint8_t byte) {
        buffer[used++] = byte;
        return used == kPiece ? Drain() : kResultOk;
    }
    ResultCode Drain() {
        const uint32_t n = used;
        used = 0;
        written += n;
        return n ? write(buffer.get(), n) : kResultOk;
    }
    ResultCode Bits(uint32_t value, int count) {
        acc |= value << bits;
        bits += count;
        while (bits >= 8) {
            OSTX_TRY(Byte(uint8_t(acc)));
            acc >>= 8;
            bits -= 8;
        }
        return kResultOk;
    }
    // Whole bytes: copied when the output stands at a byte's edge, else moved through acc.
    ResultCode Bytes(const uint8_t* p, uint32_t n) {
        if (bits == 0) {
            OSTX_TRY(Drain());
            written += n;
            return n ? write(p, n) : kResultOk;
        }
        // Straight into the buffer: each byte takes the bits waiting below its own.
        for (uint32_t i = 0; i < n;) {
            const uint32_t k = std::min(kPiece - used, n - i);
            uint8_t* d = buffer.get() + used;
            uint32_t a = acc;
            uint32_t j = 0;
            // Eight bytes at a time (little-endian words, as the bits are packed).
            const auto word_step = [&] {
                uint64_t word;
                std::memcpy(&word, p + i + j, 8);
                word = le64(word);
                const uint64_t moved = (word << bits) | a;
                a = uint32_t(word >> (64 - bits));
                const uint64_t stored = le64(moved);
                std::memcpy(d + j, &stored, 8);
            };
            // The first word alone, as the sixteen-byte steps read the word before their own.
            for (; j + 8 <= k && j < 8; j += 8)
                word_step();
#if defined(__SSE2__)
            // Then sixteen: each word takes the bits the word before it pushes out.
            if (j == 8 && k >= 24) {
                const __m128i left = _mm_cvtsi32_si128(bits);
                const __m128i right = _mm_cvtsi32_si128(64 - bits);
                const uint8_t* from = p + i;
                for (; j + 16 <= k; j += 16) {
                    const __m128i words =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
                    const __m128i before =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j - 8));
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(d + j),
                        _mm_or_si128(_mm_sll_epi64(words, left), _mm_srl_epi64(before, right)));
                }
                a = uint32_t(from[j - 1]) >> (8 - bits);
            }
#endif
            // What is left, a word at a time.
            for (; j + 8 <= k; j += 8)
                word_step();
            for (; j < k; ++j) {
                a |= uint32_t(p[i + j]) << bits;
                d[j] = uint8_t(a);
                a >>= 8;
            }
            acc = a;
            used += k;
            i += k;
            if (used == kPiece)
                OSTX_TRY(Drain());
        }
        return kResultOk;
    }
};

// An empty block of fixed codes: not the last block, type 1, the end-of-block code (seven zero
// bits). Ten bits.
constexpr uint32_t kEmptyFixedBlock = 2;
constexpr int kEmptyFixedBits = 10;
// An empty block of dynamic codes, ninety-nine bits, least significant first: not the last block,
// type 2; 257 literal/length codes, 2 distance codes, 18 code length codes of which 1 has one
// bit, 17 and 18 two; then the lengths: literal 0 one bit, 255 zeros (18 x 138, 18 x 114,
// 17 x 3), code 256 one bit, both distance codes one bit; the end-of-block code. Every code
// is complete, as any inflater takes it.
constexpr uint64_t kEmptyDynamicLow = 0x000000000121c104u;
constexpr uint64_t kEmptyDynamicHigh = 0x00000004073fff10u;
constexpr int kEmptyDynamicBits = 99;

// From a byte's edge on to bit `bit` of a byte with empty blocks: an odd one needs the dynamic
// block (99 bits, three past a byte), then fixed ones (two bits past a byte each) make up the
// rest. Kept blocks that started at that bit then keep their bytes.
ResultCode PadToBit(BitOut& o, int bit) {
    if (o.bits != 0 || bit == 0)
        return kResultOk;
    int fixed = bit / 2;
    if (bit & 1) {
        for (int at = 0; at < kEmptyDynamicBits; at += 16) {
            const uint64_t part = at < 64 ? kEmptyDynamicLow >> at : kEmptyDynamicHigh >> (at - 64);
            const int count = std::min(16, kEmptyDynamicBits - at);
            OSTX_TRY(o.Bits(uint32_t(part) & ((1u << count) - 1), count));
        }
        fixed = ((bit - 3) & 7) / 2;
    }
    for (int n = 0; n < fixed; ++n)
        OSTX_TRY(o.Bits(kEmptyFixedBlock, kEmptyFixedBits));
    return kResultOk;
}

} // namespace

ResultCode WriteDeflateSplice(const DeflateSpliceSource& s, const DeflateSplicePlan& plan,
                              const std::function<ResultCode(const void*, uint32_t)>& write,
                              uint32_t* crc, uint32_t* compressed) {
    const DeflateIndex& index = *s.index;
    const auto& b = index.boundaries();
    const size_t end = b.size();
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kKeptRead]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kPiece]);
    BitOut o{write};
    if (!in || !out || !o.buffer)
        return kErrNoMemory;
    uint32_t total = 0;
    for (size_t k = 0; k < plan.steps.size(); ++k) {
        const DeflateSpliceStep& step = plan.steps[k];
        if (step.kept) {
            if (step.from >= end || step.to > end || (step.to < end && step.to <= step.from))
                return kErrBadArgument;
            const uint64_t from_bit = b[step.from].bit;
            const uint64_t to_bit = step.to == end ? uint64_t(index.compressed()) * 8 : b[step.to].bit;
            uint64_t bit = from_bit;
            // The first byte's upper bits, whole bytes, the last byte's lower bits.
            while (bit < to_bit) {
                const uint32_t at = uint32_t(bit >> 3);
                const int lo = int(bit & 7);
                if (lo != 0 || to_bit - bit < 8) {
                    uint8_t byte = 0;
                    if (!s.old_compressed(at, &byte, 1))
                        return kErrFailed;
                    const int hi = int(std::min<uint64_t>(8, lo + (to_bit - bit)));
                    OSTX_TRY(o.Bits((byte >> lo) & ((1u << (hi - lo)) - 1), hi - lo));
                    bit += uint64_t(hi - lo);
                    continue;
                }
                const uint32_t n = uint32_t(std::min<uint64_t>(kKeptRead, (to_bit - bit) >> 3));
                if (!s.old_compressed(at, in.get(), n))
                    return kErrFailed;
                OSTX_TRY(o.Bytes(in.get(), n));
                bit += uint64_t(n) * 8;
            }
            const uint32_t out_from = b[step.from].out;
            const uint32_t out_to = step.to == end ? index.size() : b[step.to].out;
            const uint32_t crc_to = step.to == end ? index.crc() : b[step.to].crc;
            const uint32_t length = out_to - out_from;
            const uint32_t piece =
                crc_to ^ uint32_t(crc32_combine(b[step.from].crc, 0, z_off_t(length)));
            total = uint32_t(crc32_combine(total, piece, z_off_t(length)));
            continue;
        }
        const bool last = k + 1 == plan.steps.size();
        Deflater d;
        if (s.prepare_deflate)
            s.prepare_deflate(&d.zs);
        if (deflateInit2(&d.zs, s.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return kErrFailed;
        d.started = true;
        if (step.new_from > 0) {
            const uint32_t n = std::min<uint32_t>(DeflateIndex::kWindow, step.new_from);
            if (!s.new_text(step.new_from - n, in.get(), n) ||
                deflateSetDictionary(&d.zs, in.get(), n) != Z_OK)
                return kErrFailed;
        }
        if (o.bits > 0 && deflatePrime(&d.zs, o.bits, int(o.acc)) != Z_OK)
            return kErrFailed;
        o.acc = 0;
        o.bits = 0;
        auto drain = [&](int flush) -> ResultCode {
            do {
                d.zs.next_out = out.get();
                d.zs.avail_out = kPiece;
                const int err = deflate(&d.zs, flush);
                if (err != Z_OK && err != Z_BUF_ERROR && err != Z_STREAM_END)
                    return kErrFailed;
                OSTX_TRY(o.Bytes(out.get(), kPiece - d.zs.avail_out));
            } while (d.zs.avail_out == 0);
            return kResultOk;
        };
        uint32_t piece = 0;
        for (uint32_t at = step.new_from; at < step.new_to;) {
            const uint32_t n = std::min(kPiece, step.new_to - at);
            if (!s.new_text(at, in.get(), n))
                return kErrFailed;
            piece = Crc32(piece, in.get(), n);
            d.zs.next_in = in.get();
            d.zs.avail_in = n;
            OSTX_TRY(drain(Z_NO_FLUSH));
            at += n;
        }
        // A stretch followed by kept blocks ends at a byte's edge (an empty stored block) and
        // empty blocks take it on to the bit the kept blocks start at; the last one ends the
        // stream.
        OSTX_TRY(drain(last ? Z_FINISH : Z_SYNC_FLUSH));
        if (!last && plan.steps[k + 1].kept && plan.steps[k + 1].from < end)
            OSTX_TRY(PadToBit(o, int(b[plan.steps[k + 1].from].bit & 7)));
        total = uint32_t(crc32_combine(total, piece, z_off_t(step.new_to - step.new_from)));
    }
    if (o.bits > 0)
        OSTX_TRY(o.Byte(uint8_t(o.acc)));
    OSTX_TRY(o.Drain());
    if (o.written > 0xFFFFFFFFu)
        return kErrFailed;
    *crc = total;
    *compressed = uint32_t(o.written);
    return kResultOk;
}
