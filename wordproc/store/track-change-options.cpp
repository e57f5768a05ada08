/*
 * Packs the insertion and deletion markup styles into two four-bit fields of one flags word, next
 * to the by-author switches, and keeps four fixed colours beside it. The colour getters return the
 * fixed colour whatever the switches say, so choosing between it and the palette lookups is left
 * to the caller.
 */
#include "wordproc/store/track-change-options.h"

namespace {

constexpr DRGBValue kRed{0, 255, 0, 0};
constexpr DRGBValue kAuthorBlack{0, 0, 0, 0};

// The first element is 0 in every entry; red, green and blue follow, as in kRed. The lookup takes
// the author modulo 8, so author 9 gets entry 1, and resizing the table means changing that too.
constexpr DRGBValue kAuthorColors[8] = {
    {0, 128, 128, 128}, {0, 255, 1, 1},   {0, 1, 1, 255}, {0, 128, 0, 128},
    {0, 200, 81, 0},    {0, 0, 131, 128}, {0, 128, 0, 0}, {0, 164, 160, 0},
};
constexpr DRGBValue kCommentAuthorColors[8] = {
    {0, 233, 233, 233}, {0, 255, 213, 213}, {0, 213, 213, 255}, {0, 255, 213, 255},
    {0, 255, 230, 213}, {0, 213, 255, 254}, {0, 255, 213, 213}, {0, 255, 254, 213},
};

ResultCode CopyColor(const DRGBValue& from, DRGBValue* out) {
    if (!out)
        return kErrBadArgument;
    *out = from;
    return kResultOk;
}

} // namespace

// The flags word starts as 0x40008684: 4 in the low four bits, 6 in bits 8 to 11, and bits 7, 15
// and 30 set.
DTrackChangeOptions::DTrackChangeOptions()
    : m_flags(kTrackDisplayUnderline |
              (uint32_t(kTrackDisplayStrikethrough) << kDeletionTypeShift) | kInsertionByAuthor |
              kDeletionByAuthor | kCommentByAuthor),
      m_insertionColor(kRed), m_deletionColor(kRed), m_commentColor(kAuthorBlack),
      m_formattingColor(kAuthorBlack) {}

void DTrackChangeOptions::SetInsertionType(pgw_track_change_options_display_type type) {
    m_flags = (m_flags & ~kInsertionTypeMask) | (uint32_t(type) & kInsertionTypeMask);
}

pgw_track_change_options_display_type DTrackChangeOptions::GetInsertionType() const {
    return pgw_track_change_options_display_type(m_flags & kInsertionTypeMask);
}

void DTrackChangeOptions::SetDeletionType(pgw_track_change_options_display_type type) {
    // Masking after the shift keeps an oversized type out of the neighbouring bits; strikethrough
    // (6) is stored as 0x600.
    m_flags = (m_flags & ~kDeletionTypeMask) |
              ((uint32_t(type) << kDeletionTypeShift) & kDeletionTypeMask);
}

pgw_track_change_options_display_type DTrackChangeOptions::GetDeletionType() const {
    return pgw_track_change_options_display_type((m_flags & kDeletionTypeMask) >>
                                                 kDeletionTypeShift);
}

ResultCode DTrackChangeOptions::GetInsertionColor(DRGBValue* out) const {
    return CopyColor(m_insertionColor, out);
}
ResultCode DTrackChangeOptions::GetDeletionColor(DRGBValue* out) const {
    return CopyColor(m_deletionColor, out);
}
ResultCode DTrackChangeOptions::GetCommentColor(DRGBValue* out) const {
    return CopyColor(m_commentColor, out);
}
ResultCode DTrackChangeOptions::GetFormattingColor(DRGBValue* out) const {
    return CopyColor(m_formattingColor, out);
}

// The number is unsigned, so a negative author index wraps: -1 would pick entry 7.
void DTrackChangeOptions::GetAuthorColor(unsigned author, DRGBValue* out) {
    if (out)
        *out = kAuthorColors[author % 8];
}

void DTrackChangeOptions::GetCommentAuthorColor(unsigned author, DRGBValue* out) {
    if (out)
        *out = kCommentAuthorColors[author % 8];
}

void DTrackChangeOptions::Copy(const DTrackChangeOptions& other) {
    m_flags = other.m_flags;
    m_insertionColor = other.m_insertionColor;
    m_deletionColor = other.m_deletionColor;
    m_commentColor = other.m_commentColor;
    m_formattingColor = other.m_formattingColor;
}
