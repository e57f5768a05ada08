// How tracked changes and comments are displayed: the markup style of insertions and deletions,
// whether each kind is coloured per author, the fixed colours, and the per-author palettes.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"

/// The markup styles a display type names (the render engine turns them into attributes).
enum pgw_track_change_options_display_type : uint32_t {
    kTrackDisplayNone = 0,
    kTrackDisplayBold = 2,
    kTrackDisplayItalic = 3,
    kTrackDisplayUnderline = 4,
    kTrackDisplayDoubleUnderline = 5,
    kTrackDisplayStrikethrough = 6,
    kTrackDisplayDoubleStrikethrough = 8,
};

class DTrackChangeOptions {
public:
    /// Bits of the flags word.
    static constexpr uint32_t kInsertionTypeMask = 0x0000000F;
    static constexpr uint32_t kInsertionByAuthor = 1u << 7;
    static constexpr unsigned kDeletionTypeShift = 8;
    static constexpr uint32_t kDeletionTypeMask = 0x00000F00;
    static constexpr uint32_t kDeletionByAuthor = 1u << 15;
    static constexpr uint32_t kFormattingByAuthor = 1u << 23;
    static constexpr uint32_t kCommentByAuthor = 1u << 30;

    /// Insertions underlined, deletions struck through, insertions, deletions and comments
    /// coloured by author (formatting not); red insertions and deletions, black comments and
    /// formatting.
    DTrackChangeOptions();

    void SetInsertionType(pgw_track_change_options_display_type type);
    pgw_track_change_options_display_type GetInsertionType() const;
    void SetDeletionType(pgw_track_change_options_display_type type);
    pgw_track_change_options_display_type GetDeletionType() const;
    void SetInsertionColorByAuthor(bool on) { SetBit(kInsertionByAuthor, on); }
    bool IsInsertionColorByAuthor() const { return (m_flags & kInsertionByAuthor) != 0; }
    void SetDeletionColorByAuthor(bool on) { SetBit(kDeletionByAuthor, on); }
    bool IsDeletionColorByAuthor() const { return (m_flags & kDeletionByAuthor) != 0; }
    void SetCommentColorByAuthor(bool on) { SetBit(kCommentByAuthor, on); }
    bool IsCommentColorByAuthor() const { return (m_flags & kCommentByAuthor) != 0; }
    bool IsFormattingColorByAuthor() const { return (m_flags & kFormattingByAuthor) != 0; }

    /// Each copies the colour; kErrBadArgument for a null out pointer.
    OSTX_NODISCARD ResultCode GetInsertionColor(DRGBValue* out) const;
    OSTX_NODISCARD ResultCode GetDeletionColor(DRGBValue* out) const;
    OSTX_NODISCARD ResultCode GetCommentColor(DRGBValue* out) const;
    OSTX_NODISCARD ResultCode GetFormattingColor(DRGBValue* out) const;

    /// The revision colour of author `author` (its number modulo 8); nothing for null.
    static void GetAuthorColor(unsigned author, DRGBValue* out);
    /// The comment tint of author `author` (its number modulo 8); nothing for null.
    static void GetCommentAuthorColor(unsigned author, DRGBValue* out);

    /// The flags and the four colours of `other`.
    void Copy(const DTrackChangeOptions& other);
    uint32_t GetFlags() const { return m_flags; }

private:
    void SetBit(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

    uint32_t m_flags;
    DRGBValue m_insertionColor;
    DRGBValue m_deletionColor;
    DRGBValue m_commentColor;
    DRGBValue m_formattingColor;
};
