// XmlSlideCache: the slide objects the package model has loaded, so that asking for one again
// gives the same object. Slides that only the cache holds are evicted oldest first once it holds
// 15; slides someone else holds, or the active one, are never evicted, so the cache grows past
// 15 when all are in use. The model keeps two: slides by identifier, masters and layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/result.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"

namespace Brommel_Ostrane_Stagewell {

/// `Slide` has AddRef and Release (returning the new count), GetSlideID, GetPartPath (null for
/// none), IsActive (the views show or edit it) and FlushEdits.
template <class Slide> class XmlSlideCache {
public:
    /// Slides held before additions start evicting.
    static constexpr uint32_t kCapacity = 15;

    XmlSlideCache() = default;
    ~XmlSlideCache() { Clear(); }
    XmlSlideCache(const XmlSlideCache&) = delete;
    XmlSlideCache& operator=(const XmlSlideCache&) = delete;

    /// The first slide with identifier `id`, with a reference taken for the caller;
    /// 0x07372C07 when none.
    OSTX_NODISCARD ResultCode GetSlide(uint32_t id, Slide** slide);
    /// The first slide whose part path is `path` (byte comparison), referenced as above.
    OSTX_NODISCARD ResultCode GetSlide(const char* path, Slide** slide);
    /// Stores `slide` (taking a reference) after making room; 0x07372CFE when the cache cannot
    /// grow, and a flush failure of the evicted slide unchanged; the slide is then not stored.
    OSTX_NODISCARD ResultCode AddSlide(Slide* slide);
    /// Flushes and drops every slide only the cache holds; stops at the first flush failure.
    OSTX_NODISCARD ResultCode FreeAllUnusedSlides();
    OSTX_NODISCARD ResultCode FlushSlide(uint32_t id);
    OSTX_NODISCARD ResultCode FlushSlides();
    void Clear();

    /// Entries, empty ones included.
    uint32_t GetCount() const { return uint32_t(m_slides.size()); }
    /// The slide in entry `index`, null when empty or past the end; no reference is taken.
    Slide* GetEntry(uint32_t index) const {
        return index < m_slides.size() ? m_slides[index] : nullptr;
    }

private:
    /// Picks the entry the next slide goes into: `*slot` is an index, or GetCount() to append.
    OSTX_NODISCARD ResultCode FreeCacheSpace(uint32_t* slot);
    /// The slide's reference count, read by taking and giving back one reference.
    static int32_t SlideRefCount(Slide* slide) {
        const int32_t count = slide->AddRef() - 1;
        slide->Release();
        return count;
    }

    std::vector<Slide*> m_slides;
};

class DXmlPowerPointSlideCache final : public XmlSlideCache<DXmlPowerPointSlide> {};


template <class Slide>
ResultCode XmlSlideCache<Slide>::GetSlide(uint32_t id, Slide** slide) {
    *slide = nullptr;
    for (Slide* entry : m_slides) {
        uint32_t entryId = 0;
        if (entry && entry->GetSlideID(&entryId) == kResultOk && entryId == id) {
            entry->AddRef();
            *slide = entry;
            return kResultOk;
        }
    }
    return kErrPptxIdNotFound;
}

template <class Slide>
ResultCode XmlSlideCache<Slide>::GetSlide(const char* path, Slide** slide) {
    *slide = nullptr;
    if (!path)
        return kErrPptxIdNotFound;
    for (Slide* entry : m_slides) {
        const char* entryPath = entry ? entry->GetPartPath() : nullptr;
        if (entryPath && std::strcmp(entryPath, path) == 0) {
            entry->AddRef();
            *slide = entry;
            return kResultOk;
        }
    }
    return kErrPptxIdNotFound;
}

template <class Slide>
ResultCode XmlSlideCache<Slide>::FreeCacheSpace(uint32_t* slot) {
    const uint32_t count = GetCount();
    *slot = count;
    if (count < kCapacity)
        return kResultOk;
    for (uint32_t i = 0; i < count; ++i) {
        if (!m_slides[i]) {
            *slot = i;
            return kResultOk;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        Slide* victim = m_slides[i];
        if (SlideRefCount(victim) != 1 || victim->IsActive())
            continue;
        // Evicting loses the slide's unflushed edits unless they reach the working file first.
        ResultCode rc = victim->FlushEdits();
        if (rc != kResultOk)
            return rc;
        victim->Release();
        // The oldest go first: later entries move down and the new slide goes last.
        m_slides.erase(m_slides.begin() + i);
        m_slides.push_back(nullptr);
        *slot = count - 1;
        return kResultOk;
    }
    return kResultOk;
}

template <class Slide>
ResultCode XmlSlideCache<Slide>::AddSlide(Slide* slide) {
    uint32_t slot = 0;
    ResultCode rc = FreeCacheSpace(&slot);
    if (rc != kResultOk)
        return rc;
    if (slot == GetCount()) {
        try {
            m_slides.push_back(slide);
        } catch (const std::bad_alloc&) {
            return kErrPptxNoMemory;
        }
    } else {
        m_slides[slot] = slide;
    }
    slide->AddRef();
    return kResultOk;
}

template <class Slide>
ResultCode XmlSlideCache<Slide>::FreeAllUnusedSlides() {
    for (Slide*& entry : m_slides) {
        if (!entry || SlideRefCount(entry) != 1)
            continue;
        ResultCode rc = entry->FlushEdits();
        if (rc != kResultOk)
            return rc;
        entry->Release();
        entry = nullptr;
    }
    return kResultOk;
}

template <class Slide>
ResultCode XmlSlideCache<Slide>::FlushSlide(uint32_t id) {
    for (Slide* entry : m_slides) {
        uint32_t entryId = 0;
        if (!entry || entry->GetSlideID(&entryId) != kResultOk || entryId != id)
            continue;
        ResultCode rc = entry->FlushEdits();
        if (rc != kResultOk)
            return rc;
    }
    return kResultOk;
}

template <class Slide>
ResultCode XmlSlideCache<Slide>::FlushSlides() {
    for (Slide* entry : m_slides) {
        if (!entry)
            continue;
        ResultCode rc = entry->FlushEdits();
        if (rc != kResultOk)
            return rc;
    }
    return kResultOk;
}

template <class Slide>
void XmlSlideCache<Slide>::Clear() {
    std::vector<Slide*> slides;
    slides.swap(m_slides);
    for (Slide* entry : slides) {
        if (entry)
            entry->Release();
    }
}

} // namespace Brommel_Ostrane_Stagewell
