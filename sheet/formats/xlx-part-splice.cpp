// Saving a worksheet part as a splice of its old deflate stream.
#include "sheet/formats/xlx-part-splice.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "sheet/formats/xlx-package.h"

namespace {

std::atomic<bool> g_splice{true};
std::atomic<uint32_t> g_spliced{0};
std::atomic<uint32_t> g_ending_kept{0};

// New text held at most before the pieces are written out whole.
constexpr size_t kMaxLiterals = 8u << 20;
// Past this much new text, a part whose text is mostly new is written whole at once: a save that
// rewrites most rows (the first save of a workbook whose formulas stored no results) would
// otherwise hold up to kMaxLiterals, and twice that while the buffer grows, only to give up.
constexpr size_t kEarlyLiterals = 2u << 20;
// A splice deflates at most this share (percent) of the new text afresh.
constexpr uint32_t kMaxFreshShare = 50;
// The level every part of a save is deflated at.
constexpr int kLevel = 1;
constexpr uint32_t kPiece = 1u << 16;
// New text at the part's end longer than this is not compared with the old text's end.
constexpr uint32_t kOldEndMost = 1u << 16;

} // namespace

void gdw_xlx_set_part_splice(bool on) {
    g_splice = on;
}

bool gdw_xlx_part_splice_enabled() {
    return g_splice;
}

uint32_t gdw_xlx_parts_spliced() {
    return g_spliced;
}

uint32_t gdw_xlx_splices_ending_kept() {
    return g_ending_kept;
}

bool XlxPartSplice::ReadOld(uint32_t offset, void* buffer, uint32_t count) {
    ResultCode rc = kResultOk;
    return gdw_xlx_read_part(package_, part_, buffer, count, offset, &rc) == count;
}

ResultCode XlxPartSplice::Literal(const char* data, uint32_t count) {
    if (!count)
        return kResultOk;
    if (!active_) {
        const int err = zipWriteInFileInZip(out_, data, count);
        return err == ZipOk ? kResultOk : TranslateMiniZipErrToCoreErr(err);
    }
    // Decided before the text is taken in: a buffer grown past a limit only to be given up
    // held more than the limit at the save's peak.
    const size_t held = literals_.size() + count;
    if (held > kMaxLiterals ||
        (held > kEarlyLiterals && held * 100 > (size_ + count) * kMaxFreshShare)) {
        OSTX_TRY(WriteWhole());
        return Literal(data, count);
    }
    try {
        // Room up to the early limit at once: pages not yet written cost no memory, and the
        // text is not copied again at each doubling.
        if (literals_.capacity() < kEarlyLiterals)
            literals_.reserve(kEarlyLiterals);
        if (!pieces_.empty() && !pieces_.back().old &&
            pieces_.back().from + pieces_.back().count == literals_.size())
            pieces_.back().count += count;
        else
            pieces_.push_back(Piece{false, uint32_t(literals_.size()), count});
        literals_.append(data, count);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    size_ += count;
    return kResultOk;
}

ResultCode XlxPartSplice::Old(uint32_t from, uint32_t count) {
    if (!count)
        return kResultOk;
    if (!active_) {
        std::vector<char> buffer(std::min(count, kPiece));
        for (uint32_t at = 0; at < count;) {
            const uint32_t n = std::min(kPiece, count - at);
            if (!ReadOld(from + at, buffer.data(), n))
                return kErrXlxZip;
            OSTX_TRY(Literal(buffer.data(), n));
            at += n;
        }
        return kResultOk;
    }
    try {
        if (!pieces_.empty() && pieces_.back().old &&
            pieces_.back().from + pieces_.back().count == from)
            pieces_.back().count += count;
        else
            pieces_.push_back(Piece{true, from, count});
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    size_ += count;
    return kResultOk;
}

ResultCode XlxPartSplice::WriteWhole() {
    std::vector<Piece> pieces = std::move(pieces_);
    std::string literals = std::move(literals_);
    pieces_.clear();
    literals_.clear();
    active_ = false;
    for (const Piece& p : pieces) {
        if (p.old)
            OSTX_TRY(Old(p.from, p.count));
        else
            OSTX_TRY(Literal(literals.data() + p.from, p.count));
    }
    return kResultOk;
}

bool XlxPartSplice::ReadNew(uint32_t offset, void* buffer, uint32_t count) {
    auto* o = static_cast<char*>(buffer);
    if (offset < cursor_base_) {
        cursor_ = 0;
        cursor_base_ = 0;
    }
    while (count > 0) {
        while (cursor_ < pieces_.size() && cursor_base_ + pieces_[cursor_].count <= offset)
            cursor_base_ += pieces_[cursor_++].count;
        if (cursor_ >= pieces_.size())
            return false;
        const Piece& p = pieces_[cursor_];
        const uint32_t within = uint32_t(offset - cursor_base_);
        const uint32_t n = std::min(count, p.count - within);
        if (p.old) {
            if (!ReadOld(p.from + within, o, n))
                return false;
        } else {
            std::memcpy(o, literals_.data() + p.from + within, n);
        }
        o += n;
        offset += n;
        count -= n;
    }
    return true;
}

void XlxPartSplice::TakeOldEnd() {
    const size_t n = pieces_.size();
    if (n < 2 || pieces_[n - 1].old || !pieces_[n - 2].old || !index_ || !index_->usable())
        return;
    const Piece& end = pieces_[n - 1];
    Piece& before = pieces_[n - 2];
    const uint32_t from = before.from + before.count;
    if (end.count > kOldEndMost || uint64_t(from) + end.count != index_->size())
        return;
    std::string old(end.count, '\0');
    if (!ReadOld(from, old.data(), end.count) ||
        std::memcmp(old.data(), literals_.data() + end.from, end.count) != 0)
        return;
    before.count += end.count;
    if (uint64_t(end.from) + end.count == literals_.size())
        literals_.resize(end.from);
    pieces_.pop_back();
    cursor_ = 0; // it may have stood on the stretch gone
    cursor_base_ = 0;
}

ResultCode XlxPartSplice::Finish(bool* spliced) {
    *spliced = false;
    if (!active_)
        return kResultOk;
    if (size_ > 0xFFFFFFFFu)
        return WriteWhole();
    TakeOldEnd();
    DeflateSpliceSource source{};
    source.index = index_;
    source.new_size = uint32_t(size_);
    source.level = kLevel;
    try {
        uint64_t at = 0;
        for (const Piece& p : pieces_) {
            if (p.old)
                source.same.push_back(DeflateSame{uint32_t(at), p.from, p.count});
            at += p.count;
        }
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    source.old_compressed = [&](uint32_t offset, void* buffer, uint32_t count) {
        return gdw_xlx_read_archive_bytes(package_, index_->data_at() + offset, buffer, count);
    };
    source.new_text = [&](uint32_t offset, void* buffer, uint32_t count) {
        return ReadNew(offset, buffer, count);
    };
    // The entry's own deflate buffers, given back by zipTakeOverDeflate, serve again.
    source.prepare_deflate = [&](z_stream_s* zs) { zipDeflateAllocator(out_, zs); };
    DeflateSplicePlan plan{};
    if (!PlanDeflateSplice(source, kMaxFreshShare, &plan) || zipTakeOverDeflate(out_) != ZipOk)
        return WriteWhole();
    uint32_t crc = 0, compressed = 0;
    OSTX_TRY(WriteDeflateSplice(
        source, plan,
        [&](const void* data, uint32_t count) -> ResultCode {
            const int err = zipWriteInFileInZip(out_, data, count);
            return err == ZipOk ? kResultOk : TranslateMiniZipErrToCoreErr(err);
        },
        &crc, &compressed));
    const int err = zipSetDeflatedTotals(out_, uint32_t(size_), crc, true);
    if (err != ZipOk)
        return TranslateMiniZipErrToCoreErr(err);
    *spliced = true;
    ++g_spliced;
    if (plan.steps.back().kept)
        ++g_ending_kept;
    return kResultOk;
}
