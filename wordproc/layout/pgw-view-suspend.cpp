// The view's state in the saved-state file: the caret and pointer memory, then every
// pagination with its laid-out blocks and lines, so that a resumed document shows at once.
// What is read back comes from a file that may be damaged: it is checked against the document
// and the file before the view takes it.
#include <new>

#include "core/vfile.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"

namespace {

/// No position, in the selection state.
constexpr uint32_t kNoPosition = 0x7FFF7FFF;
/// Click units: character, word, paragraph.
constexpr uint32_t kMaxClickUnit = 2;
/// Tables nest at most this deep.
constexpr uint32_t kMaxTableLevel = 255;
/// A pagination record holds at least its layout kind and seven settings words.
constexpr unsigned kMinPaginationRecord = 32;
/// Opens the progress records that follow the pagination records. Files written before them
/// end after the records (or hold leftovers of a longer earlier state there): without this
/// word and the right count their layouts start again from the top, as they always did.
constexpr uint32_t kProgressTag = 0x31474F50;

} // namespace

ResultCode DPGWView::SerializeOut(VFile* file, unsigned offset) {
    if (!file)
        return kErrBadArgument;
    OSTX_TRY(file->Seek(offset));
    OSTX_TRY(file->WriteUInt32(m_state.anchor));
    OSTX_TRY(file->WriteUInt32(m_state.anchorUnitEnd));
    OSTX_TRY(file->WriteUInt32(m_state.clickUnit));
    OSTX_TRY(file->WriteInt32(m_state.pressX));
    OSTX_TRY(file->WriteInt32(m_state.pressY));
    OSTX_TRY(file->WriteInt32(m_state.goalX));
    OSTX_TRY(file->WriteUInt32(m_state.anchorTableLevel));
    OSTX_TRY(file->WriteUInt32(m_state.anchorTrailing ? 1 : 0));
    const uint32_t count = m_paginations.GetCount();
    OSTX_TRY(file->WriteUInt32(count));
    for (uint32_t i = 0; i < count; ++i) {
        OSTX_TRY(m_paginations.GetData()[i]->SerializeOut(file));
    }
    if (count == 0)
        return kResultOk;
    OSTX_TRY(file->WriteUInt32(kProgressTag));
    OSTX_TRY(file->WriteUInt32(count));
    for (uint32_t i = 0; i < count; ++i)
        OSTX_TRY(m_paginations.GetData()[i]->SerializeOutProgress(file));
    return kResultOk;
}

ResultCode DPGWView::SerializeIn(VFile* file, unsigned offset) {
    if (!file)
        return kErrBadArgument;
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Seek(offset));
    SelectionState read{};
    uint32_t trailing = 0, count = 0;
    OSTX_TRY(file->ReadUInt32(&read.anchor));
    OSTX_TRY(file->ReadUInt32(&read.anchorUnitEnd));
    OSTX_TRY(file->ReadUInt32(&read.clickUnit));
    OSTX_TRY(file->ReadInt32(&read.pressX));
    OSTX_TRY(file->ReadInt32(&read.pressY));
    OSTX_TRY(file->ReadInt32(&read.goalX));
    OSTX_TRY(file->ReadUInt32(&read.anchorTableLevel));
    OSTX_TRY(file->ReadUInt32(&trailing));
    OSTX_TRY(file->ReadUInt32(&count));
    read.anchorTrailing = trailing != 0;
    read.fieldPressPending = false;

    // The anchor and the unit's end are CPs of the selected story.
    uint32_t storyLength = kNoPosition;
    if (m_provider) {
        DomainType domain = kDomainNone;
        uint32_t start = 0, end = 0;
        if (m_provider->GetSelectionDomain(&domain) == kResultOk && domain != kDomainNone &&
            m_provider->GetDomainRange(domain, &start, &end) == kResultOk && end >= start)
            storyLength = end - start;
    }
    const auto fits = [&](uint32_t cp) { return cp == kNoPosition || cp <= storyLength; };
    if (!fits(read.anchor) || !fits(read.anchorUnitEnd) || read.clickUnit > kMaxClickUnit ||
        (read.anchorTableLevel > kMaxTableLevel && read.anchorTableLevel != kNoPosition))
        return kErrViewStateDamaged;
    unsigned position = 0;
    OSTX_TRY(file->Tell(&position));
    if (position > size || count > (size - position) / kMinPaginationRecord)
        return kErrViewStateDamaged;
    m_state = read;

    const uint32_t first = m_paginations.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        OSTX_TRY(file->ReadUInt32(&kind));
        // Only word-wrap layouts are ever written.
        if (kind != 0)
            return kErrViewStateDamaged;
        pgw_pagination_settings settings{};
        OSTX_TRY(DPagination::SerializeInPaginationSettings(file, &settings));
        settings.kind = 0;
        DPagination* pagination = nullptr;
        OSTX_TRY(CreateWordWrapPagination(nullptr, &settings, kNoPosition, nullptr, &pagination));
        OSTX_TRY(pagination->SerializeIn(file));
    }
    return ReadProgress(file, size, first, count);
}

ResultCode DPGWView::ReadProgress(VFile* file, unsigned size, uint32_t first, uint32_t count) {
    unsigned position = 0;
    OSTX_TRY(file->Tell(&position));
    if (position > size || size - position < 8)
        return kResultOk;
    uint32_t tag = 0, stored = 0;
    OSTX_TRY(file->ReadUInt32(&tag));
    OSTX_TRY(file->ReadUInt32(&stored));
    const unsigned left = size - position - 8;
    if (tag != kProgressTag || stored != count ||
        left / (4 * DPagination::kProgressWords) < count ||
        first + count > m_paginations.GetCount())
        return kResultOk;
    // A progress that cannot be taken is dropped: that layout starts again, which is always
    // right, only slower.
    for (uint32_t i = 0; i < count; ++i)
        (void)m_paginations.GetData()[first + i]->SerializeInProgress(file);
    return kResultOk;
}
