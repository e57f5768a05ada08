// The block index of a deflate stream and the splice that reuses its unchanged blocks.
#include "core/zip-splice.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

DeflateIndex::DeflateIndex(uint32_t spacing)
    : spacing_(spacing ? spacing : kDefaultSpacing), next_checkpoint_(spacing_) {
    // The stream's start is a boundary and a checkpoint that needs no window.
    boundaries_.push_back(DeflateBoundary{0, 0, 0});
    checkpoints_.push_back(Checkpoint{0, 0, 0});
}

DeflateIndex::~DeflateIndex() {
    if (windows_)
        std::fclose(windows_);
}

void DeflateIndex::Note(z_stream_s* zs, uint64_t bit, uint32_t out, uint32_t crc) {
    if (failed_ || complete_)
        return;
    const DeflateBoundary& last = boundaries_.back();
    if (bit <= last.bit)
        return;
    try {
        boundaries_.push_back(DeflateBoundary{bit, out, crc});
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
    next_checkpoint_ = out + spacing_;
}

void DeflateIndex::Finish(uint32_t size, uint32_t crc, uint32_t compressed, uint64_t data_at) {
    size_ = size;
    crc_ = crc;
    compressed_ = compressed;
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

bool PlanDeflateSplice(const DeflateSpliceSource& s, uint32_t max_share, DeflateSplicePlan* plan) {
    const DeflateIndex* index = s.index;
    if (!index || !index->usable() || !plan)
        return false;
    const uint32_t old_size = index->size();
    if (uint64_t(s.same_prefix) + s.same_suffix > std::min(old_size, s.new_size))
        return false;
    const auto& b = index->boundaries();
    plan->head = index->BoundaryAtOrBefore(s.same_prefix);
    // No kept block may reach back (up to a window) into changed text.
    const uint64_t need = uint64_t(old_size - s.same_suffix) + DeflateIndex::kWindow;
    plan->tail = need >= old_size ? b.size() : index->BoundaryAtOrAfter(uint32_t(need));
    plan->new_from = b[plan->head].out;
    plan->new_to =
        plan->tail < b.size() ? s.new_size - (old_size - b[plan->tail].out) : s.new_size;
    if (plan->new_to < plan->new_from)
        return false;
    return uint64_t(plan->new_to - plan->new_from) * 100 <= uint64_t(max_share) * s.new_size;
}

namespace {

constexpr uint32_t kPiece = 1u << 16;

struct Deflater {
    z_stream zs{};
    bool started = false;
    ~Deflater() {
        if (started)
            deflateEnd(&zs);
    }
};

} // namespace

ResultCode WriteDeflateSplice(const DeflateSpliceSource& s, const DeflateSplicePlan& plan,
                              const std::function<ResultCode(const void*, uint32_t)>& write,
                              uint32_t* crc, uint32_t* compressed) {
    const DeflateIndex& index = *s.index;
    const auto& b = index.boundaries();
    if (plan.head >= b.size() || plan.tail < plan.head)
        return kErrBadArgument;
    const DeflateBoundary& head = b[plan.head];
    std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kPiece + 1]);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kPiece + 1]);
    if (!in || !out)
        return kErrNoMemory;
    uint64_t written = 0;
    auto put = [&](const void* data, uint32_t n) -> ResultCode {
        written += n;
        return n ? write(data, n) : kResultOk;
    };

    // The old blocks before the cut, whole bytes; the bits of a last partial byte start the
    // new deflate stream.
    const uint32_t head_bytes = uint32_t(head.bit >> 3);
    for (uint32_t at = 0; at < head_bytes;) {
        const uint32_t n = std::min(kPiece, head_bytes - at);
        if (!s.old_compressed(at, in.get(), n))
            return kErrFailed;
        OSTX_TRY(put(in.get(), n));
        at += n;
    }
    Deflater d;
    if (deflateInit2(&d.zs, s.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return kErrFailed;
    d.started = true;
    if (head.out > 0) {
        const uint32_t n = std::min<uint32_t>(DeflateIndex::kWindow, head.out);
        if (!s.old_text(head.out - n, in.get(), n) ||
            deflateSetDictionary(&d.zs, in.get(), n) != Z_OK)
            return kErrFailed;
    }
    if (const int bits = int(head.bit & 7)) {
        uint8_t byte = 0;
        if (!s.old_compressed(head_bytes, &byte, 1) ||
            deflatePrime(&d.zs, bits, byte & ((1 << bits) - 1)) != Z_OK)
            return kErrFailed;
    }
    auto drain = [&](int flush) -> ResultCode {
        do {
            d.zs.next_out = out.get();
            d.zs.avail_out = kPiece;
            const int err = deflate(&d.zs, flush);
            if (err != Z_OK && err != Z_BUF_ERROR && err != Z_STREAM_END)
                return kErrFailed;
            OSTX_TRY(put(out.get(), kPiece - d.zs.avail_out));
        } while (d.zs.avail_out == 0);
        return kResultOk;
    };
    uint32_t middle_crc = 0;
    for (uint32_t at = plan.new_from; at < plan.new_to;) {
        const uint32_t n = std::min(kPiece, plan.new_to - at);
        if (!s.new_text(at, in.get(), n))
            return kErrFailed;
        middle_crc = uint32_t(crc32(middle_crc, in.get(), n));
        d.zs.next_in = in.get();
        d.zs.avail_in = n;
        OSTX_TRY(drain(Z_NO_FLUSH));
        at += n;
    }
    const uint32_t middle = plan.new_to - plan.new_from;
    uint32_t total = uint32_t(crc32_combine(head.crc, middle_crc, z_off_t(middle)));
    if (plan.tail >= b.size()) {
        OSTX_TRY(drain(Z_FINISH));
    } else {
        // An empty stored block brings the stream to a byte's edge; the old blocks follow,
        // moved down to it, the old last block's final flag with them.
        OSTX_TRY(drain(Z_SYNC_FLUSH));
        const DeflateBoundary& tail = b[plan.tail];
        const uint32_t shift = uint32_t(tail.bit & 7);
        const uint32_t end = index.compressed();
        uint32_t at = uint32_t(tail.bit >> 3);
        const uint64_t suffix_bytes = (uint64_t(end) * 8 - tail.bit + 7) / 8;
        uint64_t moved = 0;
        while (at < end) {
            const uint32_t n = std::min(kPiece, end - at);
            // One byte more than is written when shifting: the next piece's first bits.
            const uint32_t ask = shift && at + n < end ? n + 1 : n;
            if (!s.old_compressed(at, in.get(), ask))
                return kErrFailed;
            if (shift == 0) {
                OSTX_TRY(put(in.get(), n));
            } else {
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t next = i + 1 < ask ? in[i + 1] : 0;
                    out[i] = uint8_t((in[i] >> shift) | (next << (8 - shift)));
                }
                // The stream's last byte may hold nothing but padding once moved.
                const uint32_t keep = uint32_t(std::min<uint64_t>(n, suffix_bytes - moved));
                moved += keep;
                OSTX_TRY(put(out.get(), keep));
            }
            at += n;
        }
        const uint32_t suffix = index.size() - tail.out;
        const uint32_t suffix_crc =
            index.crc() ^ uint32_t(crc32_combine(tail.crc, 0, z_off_t(suffix)));
        total = uint32_t(crc32_combine(total, suffix_crc, z_off_t(suffix)));
    }
    if (written > 0xFFFFFFFFu)
        return kErrFailed;
    *crc = total;
    *compressed = uint32_t(written);
    return kResultOk;
}
