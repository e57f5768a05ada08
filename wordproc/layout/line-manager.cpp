/*
 * Keeps a document's lines as an array sorted by start position, each with a height, and finds the
 * line holding a character by binary search. A line's end is not stored: it is the next line's
 * start, or m_numChars for the last line. Layout results come in through AddLineHeight and
 * SetLineInfoByIdx, which drop the later lines that the new extent covers; text edits come in
 * through ApplyCharacterDelta or InvalidateLines, which shift the starts behind the edit. Height
 * changes are summed in 64 bits and reported clamped to 32. The last line looked up or added is
 * cached to narrow the next search, so code that moves starts must drop that cache.
 */
#include "wordproc/layout/line-manager.h"

#include <cstring>

#include "core/vfile.h"

// Orders by start alone; height plays no part. The starts are compared and not subtracted, as an
// unsigned difference would wrap.
int CompareLineData(const LineData& a, const LineData& b) {
    return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
}

namespace {
// Heights of unknown lines never count in a change.
int64_t KnownLineHeight(int32_t h) {
    return h == kUnknownHeight ? 0 : h;
}
int32_t Clamp(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
} // namespace

DLineManager::DLineManager() = default;

DLineManager::~DLineManager() {
    m_lines.Reset();
}

// Only the lines and the cache go; m_numChars keeps its value.
void DLineManager::Clear() {
    m_lines.Reset();
    m_cacheValid = false;
}

DLineInfo DLineManager::InfoAt(uint32_t index) const {
    const LineData* lines = m_lines.GetData();
    uint32_t end = index + 1 < m_lines.GetCount() ? lines[index + 1].start : m_numChars;
    return {lines[index].start, end, lines[index].height};
}

// The line whose start is the last at or below cp (the first line when every start is above).
ResultCode DLineManager::Find(uint32_t cp, uint32_t* index) {
    uint32_t count = m_lines.GetCount();
    if (count == 0)
        return kErrViewIndex;
    const LineData* lines = m_lines.GetData();
    if (m_cacheValid && m_cacheIndex < count && cp == m_cacheCp) {
        *index = m_cacheIndex;
        return kResultOk;
    }
    uint32_t low = 0, high = count;
    // The cached line splits the search range: a cp above its start can only be in that line or a
    // later one, any other cp in that line or an earlier one. This relies on m_cacheCp being the
    // start of line m_cacheIndex.
    if (m_cacheValid && m_cacheIndex < count) {
        if (cp > m_cacheCp)
            low = m_cacheIndex;
        else
            high = m_cacheIndex + 1;
    }
    // Last start <= cp in [low, high).
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (lines[mid].start <= cp)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low == 0 ? 0 : low - 1;
    return kResultOk;
}

ResultCode DLineManager::GetLineInfo(uint32_t cp, DLineInfo* out, uint32_t* index) {
    uint32_t i = 0;
    OSTX_TRY(Find(cp, &i));
    DLineInfo info = InfoAt(i);
    if (out)
        *out = info;
    if (index)
        *index = i;
    // Caches the line's start and not the cp asked for, since Find uses the pair as a bound for
    // its search.
    m_cacheCp = info.start;
    m_cacheIndex = i;
    m_cacheValid = true;
    return kResultOk;
}

ResultCode DLineManager::GetLineInfoByIdx(uint32_t index, DLineInfo* out) {
    if (!out)
        return kErrBadArgument;
    if (index >= m_lines.GetCount())
        return kErrViewIndex;
    *out = InfoAt(index);
    m_cacheCp = out->start;
    m_cacheIndex = index;
    m_cacheValid = true;
    return kResultOk;
}

// Drops the lines after `index` that start below `end` and adds their known heights to `*sum`,
// which the caller must have initialised. The line at `index` itself stays.
void DLineManager::RemoveLinesBefore(uint32_t index, uint32_t end, int64_t* sum) {
    LineData* lines = m_lines.GetData();
    uint32_t count = m_lines.GetCount();
    uint32_t stop = index + 1;
    while (stop < count && lines[stop].start < end) {
        *sum += KnownLineHeight(lines[stop].height);
        ++stop;
    }
    // Each deletion brings the next line down to index + 1, so the same index is deleted every
    // time.
    for (uint32_t k = index + 1; k < stop; ++k)
        (void)m_lines.DeleteItem(index + 1);
}

// Adds a line, or replaces the height of the one with the same start. With starts 0, 10, 20 and
// 30, adding 10 to 25 keeps the line at 10 with its new height, removes the one at 20 and leaves
// 30; `*change` is the new height less the old heights of the lines at 10 and 20.
ResultCode DLineManager::AddLineHeight(uint32_t start, uint32_t end, int32_t height,
                                       int32_t* change) {
    int64_t net = KnownLineHeight(height);
    uint32_t count = m_lines.GetCount();
    uint32_t index = count;
    LineData line{start, height};
    // A start beyond the last line is appended without a search, which is the case when lines
    // arrive in document order.
    if (count == 0 || m_lines.GetData()[count - 1].start < start) {
        OSTX_TRY(m_lines.AddItem(line));
    } else {
        const LineData* lines = m_lines.GetData();
        uint32_t low = 0, high = count;
        // Finds the first line whose start is not below `start`: either the line to update or the
        // place to insert before, which keeps the starts strictly increasing.
        while (low < high) {
            uint32_t mid = low + (high - low) / 2;
            if (lines[mid].start < start)
                low = mid + 1;
            else
                high = mid;
        }
        index = low;
        if (index < count && lines[index].start == start) {
            net -= KnownLineHeight(lines[index].height);
            m_lines.GetData()[index].height = height;
        } else {
            OSTX_TRY(m_lines.InsertItem(index, line));
        }
    }
    int64_t removed = 0;
    RemoveLinesBefore(index, end, &removed);
    net -= removed;
    m_cacheCp = start;
    m_cacheIndex = index;
    m_cacheValid = true;
    if (change)
        *change = Clamp(net);
    return kResultOk;
}

// The start argument is ignored: the line keeps its stored start, and only its height and the
// lines it covers change.
ResultCode DLineManager::SetLineInfoByIdx(uint32_t index, uint32_t, uint32_t end, int32_t height,
                                          int32_t* change) {
    if (!change)
        return kErrBadArgument;
    if (index >= m_lines.GetCount())
        return kErrViewIndex;
    LineData* line = m_lines.GetData() + index;
    int64_t net = KnownLineHeight(height) - KnownLineHeight(line->height);
    line->height = height;
    int64_t removed = 0;
    RemoveLinesBefore(index, end, &removed);
    *change = Clamp(net - removed);
    return kResultOk;
}

// `*heightChange` gets minus the known heights of the lines that vanish, so it is 0 for an
// insertion. An edit at the very end, cp equal to m_numChars, is accepted.
ResultCode DLineManager::ApplyCharacterDelta(uint32_t cp, int32_t delta, int32_t* heightChange) {
    if (!heightChange)
        return kErrBadArgument;
    *heightChange = 0;
    if (cp > m_numChars)
        return kErrViewIndex;
    int64_t change = 0;
    uint32_t index = 0;
    // With no lines yet Find fails; that is no error here, and only the character count changes.
    if (Find(cp, &index) == kResultOk) {
        // Lines after the one holding cp that a deletion swallows go; the rest move. Starts
        // increase, so the swallowed lines come first and go in one step; the shift of the
        // rest is a plain loop, as every edit of a long document runs it over all its lines.
        uint32_t count = m_lines.GetCount();
        LineData* lines = m_lines.GetData();
        uint32_t keep = index + 1;
        if (delta < 0) {
            // A line is swallowed when its shifted start would not lie above cp. With starts 0,
            // 10, 20, 30, cp 5 and delta -17, the shifted starts are -7, 3 and 13: the lines at 10
            // and 20 go, and 30 becomes 13.
            while (keep < count && int64_t(cp) >= int64_t(lines[keep].start) + delta) {
                change -= KnownLineHeight(lines[keep].height);
                ++keep;
            }
            if (keep > index + 1) {
                // The surviving tail is moved down once over the swallowed lines, and the leftover
                // entries are then cut from the end, so the cost does not grow with a move per
                // deleted line.
                std::memmove(static_cast<void*>(lines + index + 1), lines + keep,
                             size_t(count - keep) * sizeof(LineData));
                const uint32_t removed = keep - (index + 1);
                for (uint32_t k = 0; k < removed; ++k)
                    (void)m_lines.DeleteItem(count - 1 - k); // the last ones: no move
                count -= removed;
                lines = m_lines.GetData();
                keep = index + 1;
            }
        }
        const uint32_t shift = uint32_t(delta);
        for (uint32_t i = keep; i < count; ++i)
            lines[i].start += shift; // modulo 2^32, as the signed sum wraps to the same value
    }
    m_numChars = uint32_t(int64_t(m_numChars) + delta);
    // The line holding cp survives the loop above, so a deletion that empties the document has to
    // remove it here.
    if (m_numChars == 0 && m_lines.GetCount() > 0) {
        change -= KnownLineHeight(m_lines.GetData()[0].height);
        (void)m_lines.DeleteItem(0);
    }
    m_cacheValid = false;
    *heightChange = Clamp(change);
    return kResultOk;
}

// Like ApplyCharacterDelta, but reports no height change and compares each line with the one
// before it, not with cp. With starts 0, 10, 20, cp 5 and delta -17, the line at 10 goes (-7 is
// not above 0) while the one at 20 stays and moves to 3.
ResultCode DLineManager::InvalidateLines(uint32_t cp, int32_t delta) {
    LineData* lines = m_lines.GetData();
    uint32_t count = m_lines.GetCount();
    uint32_t i = 0;
    while (i < count && lines[i].start <= cp)
        ++i;
    // Lines the deletion swallowed: the previous start is not below their shifted start.
    while (i < count && i > 0 && int64_t(lines[i - 1].start) >= int64_t(lines[i].start) + delta) {
        (void)m_lines.DeleteItem(i);
        --count;
        lines = m_lines.GetData();
    }
    for (; i < count; ++i)
        lines[i].start = uint32_t(int64_t(lines[i].start) + delta);
    m_numChars = uint32_t(int64_t(m_numChars) + delta);
    m_cacheValid = false;
    return kResultOk;
}

// Writes the character count, the line count, then start and height for each line, the order
// SerializeIn reads them in.
ResultCode DLineManager::SerializeOut(VFile* file) const {
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->WriteUInt32(m_numChars));
    OSTX_TRY(file->WriteUInt32(m_lines.GetCount()));
    const LineData* lines = m_lines.GetData();
    for (uint32_t i = 0; i < m_lines.GetCount(); ++i) {
        OSTX_TRY(file->WriteUInt32(lines[i].start));
        OSTX_TRY(file->WriteInt32(lines[i].height));
    }
    return kResultOk;
}

namespace {
// No line is taller than this; a larger stored height is damage.
constexpr int32_t kMaxLineHeight = 1 << 20;

// A position past the end of the file counts as nothing left, so the subtraction cannot wrap.
ResultCode LinesBytesLeft(VFile* file, uint32_t* left) {
    unsigned size = 0, position = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Tell(&position));
    *left = position <= size ? size - position : 0;
    return kResultOk;
}
} // namespace

ResultCode DLineManager::SerializeIn(VFile* file) {
    if (!file)
        return kErrBadArgument;
    uint32_t numChars = 0, count = 0, left = 0;
    OSTX_TRY(file->ReadUInt32(&numChars));
    OSTX_TRY(file->ReadUInt32(&count));
    OSTX_TRY(LinesBytesLeft(file, &left));
    // Eight bytes a line: a count beyond what the file holds is damage, not a size to allocate.
    if (count > left / 8)
        return kErrLayoutDamagedRecord;
    // The old contents are dropped only now, so a header that fails the checks above leaves the
    // object as it was.
    Clear();
    m_numChars = numChars;
    for (uint32_t i = 0; i < count; ++i) {
        LineData line{};
        OSTX_TRY(file->ReadUInt32(&line.start));
        OSTX_TRY(file->ReadInt32(&line.height));
        uint32_t n = m_lines.GetCount();
        // Starts must strictly increase, because the binary searches depend on it; a start equal
        // to numChars is still accepted.
        bool ordered = n == 0 || m_lines.GetData()[n - 1].start < line.start;
        if (!ordered || line.start > numChars || (line.height < 0) ||
            (line.height > kMaxLineHeight && line.height != kUnknownHeight)) {
            Clear();
            return kErrLayoutDamagedRecord;
        }
        OSTX_TRY(m_lines.AddItem(line));
    }
    return kResultOk;
}
