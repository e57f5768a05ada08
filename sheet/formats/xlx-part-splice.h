// A worksheet part saved over its old one as pieces: new text, and stretches of the old text
// that stand unchanged. At the end the part is written either as a splice of the old deflate
// stream (its blocks before and after the change kept as they are) or, when the change is too
// spread out or the old stream has no index, deflated whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/zip-splice.h"
#include "core/result.h"
#include "core/zip.h"

struct gdw_zfile_ident_t;

/// Whether saves may splice parts (on by default; tests compare both ways).
void gdw_xlx_set_part_splice(bool on);
bool gdw_xlx_part_splice_enabled();
/// Worksheets written as splices since the process started.
uint32_t gdw_xlx_parts_spliced();
/// Of those, the ones whose old stream's last blocks were kept to its end.
uint32_t gdw_xlx_splices_ending_kept();

class XlxPartSplice {
public:
    XlxPartSplice(gdw_zfile_ident_t* package, const char* part, const DeflateIndex* index,
                  ZipArchive* out)
        : package_(package), part_(part), index_(index), out_(out) {}

    /// Still collecting pieces; false once they were written out whole (too much new text to
    /// hold), after which the caller writes into the entry itself.
    bool active() const { return active_; }
    const DeflateIndex* index() const { return index_; }

    OSTX_NODISCARD ResultCode Literal(const char* data, uint32_t count);
    /// The old text's bytes [from, from + count) come next, as they stand.
    OSTX_NODISCARD ResultCode Old(uint32_t from, uint32_t count);
    /// Writes the entry's data; *spliced tells whether old blocks were kept.
    OSTX_NODISCARD ResultCode Finish(bool* spliced);
    /// Old text at an offset. False when it cannot be read.
    bool ReadOld(uint32_t offset, void* buffer, uint32_t count);

private:
    struct Piece {
        bool old;
        uint32_t from; ///< old offset, or offset into literals_
        uint32_t count;
    };
    OSTX_NODISCARD ResultCode WriteWhole();
    /// New text after the last old stretch that is the old text's own end (the closing tags a
    /// writer puts anew) joins that stretch, so that a splice keeps the old stream's last
    /// blocks instead of deflating them again.
    void TakeOldEnd();
    bool ReadNew(uint32_t offset, void* buffer, uint32_t count);

    gdw_zfile_ident_t* package_;
    const char* part_;
    const DeflateIndex* index_;
    ZipArchive* out_;
    std::vector<Piece> pieces_;
    std::string literals_;
    uint64_t size_ = 0;
    bool active_ = true;
    // ReadNew's place: the piece holding `cursor_at_`, which starts at new offset `cursor_base_`.
    size_t cursor_ = 0;
    uint64_t cursor_base_ = 0;
};
