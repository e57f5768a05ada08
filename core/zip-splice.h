// Reusing a deflate stream (RFC 1951) after a local change of its text: an index of the
// stream's block boundaries, noted while it is inflated, lets a reader start part way and lets
// a writer keep the compressed blocks before and after the change, deflating only the text in
// between.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/result.h"

struct z_stream_s;

/// A point between two blocks: the compressed bit position the next block starts at, the text
/// produced before it and that text's CRC-32.
struct DeflateBoundary {
    uint64_t bit;
    uint32_t out;
    uint32_t crc;
    /// The block starting here may be a stored one (its length and data start at a byte's
    /// edge, so it can only be kept where it stays on the same bit of a byte). Told from the
    /// next boundary: a stored block ends exactly where its header, alignment, LEN/NLEN and
    /// data end; another block ending just there is taken for one too.
    bool stored = false;
};

/// What an inflating reader notes of one deflate stream. Every block boundary is kept (16 bytes
/// each); at boundaries `spacing` bytes of text apart the 32 KiB window goes to an unnamed
/// temporary file, so that inflating can start there. When the text's size is known before
/// (ExpectSize), checkpoints come kEndSpacing apart over its last kEndSpan bytes: a reader that
/// goes on to the end from the last checkpoint before a place (a save keeping everything after
/// its last change) then inflates little. The stream's identity (sizes, CRC and where its data
/// lay) is kept beside it: an index serves only the stream it was made from.
class DeflateIndex {
public:
    static constexpr uint32_t kWindow = 32768;
    static constexpr uint32_t kDefaultSpacing = 1u << 20;
    static constexpr uint32_t kEndSpan = 256u << 10;
    static constexpr uint32_t kEndSpacing = 32u << 10;

    struct Checkpoint {
        uint32_t boundary;   ///< index into boundaries()
        uint32_t length;     ///< window bytes (fewer than kWindow only near the start)
        uint64_t file_at;    ///< where the window lies in the temporary file
    };

    explicit DeflateIndex(uint32_t spacing = kDefaultSpacing);
    ~DeflateIndex();
    DeflateIndex(const DeflateIndex&) = delete;
    DeflateIndex& operator=(const DeflateIndex&) = delete;

    /// The size the text will have (before the first Note).
    void ExpectSize(uint32_t size);
    /// A boundary met while inflating `zs` (its window is taken when a checkpoint is due).
    void Note(z_stream_s* zs, uint64_t bit, uint32_t out, uint32_t crc);
    /// The stream was inflated to its end and its CRC held.
    void Finish(uint32_t size, uint32_t crc, uint32_t compressed, uint64_t data_at);

    bool usable() const { return complete_ && !failed_; }
    const std::vector<DeflateBoundary>& boundaries() const { return boundaries_; }
    uint32_t size() const { return size_; }
    uint32_t crc() const { return crc_; }
    uint32_t compressed() const { return compressed_; }
    uint64_t data_at() const { return data_at_; }
    const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }

    /// The last checkpoint whose boundary lies at or before `out` (the stream's start, needing
    /// no window, counts as one); null when none.
    const Checkpoint* CheckpointBefore(uint32_t out) const;
    /// Reads a checkpoint's window into `buffer` (kWindow bytes). False when it cannot.
    bool Window(const Checkpoint& c, uint8_t* buffer) const;
    /// Index of the last boundary at or before `out`, and of the first at or after it
    /// (boundaries().size() when none).
    size_t BoundaryAtOrBefore(uint32_t out) const;
    size_t BoundaryAtOrAfter(uint32_t out) const;

private:
    /// Where the checkpoint after one at `out` is due.
    uint32_t NextCheckpoint(uint32_t out) const;

    std::vector<DeflateBoundary> boundaries_;
    std::vector<Checkpoint> checkpoints_;
    FILE* windows_ = nullptr;
    uint64_t windows_size_ = 0;
    uint32_t spacing_;
    uint32_t next_checkpoint_;
    uint32_t end_from_ = UINT32_MAX; ///< where the closer checkpoints start
    uint32_t size_ = 0, crc_ = 0, compressed_ = 0;
    uint64_t data_at_ = 0;
    bool complete_ = false;
    bool failed_ = false;
};

/// A stretch of the new text that is the old text's, as it stands.
struct DeflateSame {
    uint32_t new_from;
    uint32_t old_from;
    uint32_t count;
};

/// What a splice needs of the old stream and of the new text.
struct DeflateSpliceSource {
    const DeflateIndex* index;
    /// The old compressed bytes from an offset in the stream.
    std::function<bool(uint32_t offset, void* buffer, uint32_t count)> old_compressed;
    /// The new text from an offset; asked for in rising order but for the window before each
    /// stretch deflated afresh, read right before it.
    std::function<bool(uint32_t offset, void* buffer, uint32_t count)> new_text;
    uint32_t new_size;
    /// The unchanged stretches, in rising order of both offsets.
    std::vector<DeflateSame> same;
    int level;
    /// Called on each deflate stream before its deflateInit (to give it an allocator); may be
    /// empty.
    std::function<void(z_stream_s*)> prepare_deflate;
};

/// One step of a splice: old blocks kept (boundaries [from, to); to == boundaries().size() runs
/// to the stream's end) or new text deflated afresh ([new_from, new_to)).
struct DeflateSpliceStep {
    bool kept;
    size_t from, to;
    uint32_t new_from, new_to;
};

struct DeflateSplicePlan {
    std::vector<DeflateSpliceStep> steps;
    uint32_t fresh = 0; ///< bytes of new text deflated afresh
};

/// Keeps the old blocks that lie inside unchanged stretches at least a window past the
/// stretch's start (no kept block may refer back into changed text; at the stream's start
/// nothing precedes), deflating the rest afresh. False when there is no usable index or the
/// fresh text would be more than `max_share` percent of the new text: deflating it all costs
/// about as much.
bool PlanDeflateSplice(const DeflateSpliceSource& source, uint32_t max_share,
                       DeflateSplicePlan* plan);

/// Writes the spliced stream through `write`: kept blocks moved to their new bit positions,
/// fresh stretches deflated with the window before them as dictionary, the bits left over
/// from a kept run put before the next fresh one (deflatePrime), each fresh stretch but a last
/// one ended at a byte's edge by an empty stored block and taken on by empty blocks to the bit
/// of a byte the kept run after it started at, so that the run's bytes are written as they
/// stand. *crc receives the new text's CRC-32
/// (from crc32_combine over the steps) and *compressed the bytes written. kErrFailed when a
/// read or zlib fails, the write's own code when it fails.
OSTX_NODISCARD ResultCode WriteDeflateSplice(const DeflateSpliceSource& source,
                                             const DeflateSplicePlan& plan,
                                             const std::function<ResultCode(const void*, uint32_t)>& write,
                                             uint32_t* crc, uint32_t* compressed);
