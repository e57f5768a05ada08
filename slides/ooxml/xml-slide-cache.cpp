/*
 * Keeps open slides at hand so that repeated access finds them by id or part path. The cache owns
 * one reference to each entry and lookups add another for the caller, so a count of 1 means nobody
 * else holds the slide. AddSlide gets its slot from FreeCacheSpace, which may flush and evict an
 * unused slide. Entries can be null after FreeAllUnusedSlides, so loops over the list must allow
 * for gaps.
 */
#include "slides/ooxml/xml-slide-cache.h"

#include <cstring>
#include <new>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-presentation-part.h"

namespace Brommel_Ostrane_Stagewell {

DXmlPowerPointSlideCache::~DXmlPowerPointSlideCache() { Clear(); }

ResultCode DXmlPowerPointSlideCache::GetSlide(uint32_t id, IXmlCachedSlide** slide) {
    *slide = nullptr;
    for (IXmlCachedSlide* entry : m_slides) {
        uint32_t entryId = 0;
        if (entry && entry->GetSlideID(&entryId) == kResultOk && entryId == id) {
            entry->AddRef();
            *slide = entry;
            return kResultOk;
        }
    }
    return kErrPptxIdNotFound;
}

ResultCode DXmlPowerPointSlideCache::GetSlide(const char* path, IXmlCachedSlide** slide) {
    *slide = nullptr;
    if (!path)
        return kErrPptxIdNotFound;
    for (IXmlCachedSlide* entry : m_slides) {
        const char* entryPath = entry ? entry->GetPartPath() : nullptr;
        if (entryPath && std::strcmp(entryPath, path) == 0) {
            entry->AddRef();
            *slide = entry;
            return kResultOk;
        }
    }
    return kErrPptxIdNotFound;
}

// `*slot` equal to the count means append. Gaps are filled only once the list has reached
// kCapacity. If no slide can be evicted, the slot stays at the count and the list grows past
// kCapacity instead of failing.
ResultCode DXmlPowerPointSlideCache::FreeCacheSpace(uint32_t* slot) {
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
        // No entry is null here, as the loop above would have returned its slot.
        IXmlCachedSlide* victim = m_slides[i];
        if (victim->GetRefCount() != 1 || victim->IsActive())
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

ResultCode DXmlPowerPointSlideCache::AddSlide(IXmlCachedSlide* slide) {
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
    // The reference is taken once the slide is stored, so a failed call leaves its count
    // unchanged.
    slide->AddRef();
    return kResultOk;
}

ResultCode DXmlPowerPointSlideCache::FreeAllUnusedSlides() {
    for (IXmlCachedSlide*& entry : m_slides) {
        if (!entry || entry->GetRefCount() != 1)
            continue;
        ResultCode rc = entry->FlushEdits();
        // The slide that failed to flush stays cached; those dropped before it stay dropped.
        if (rc != kResultOk)
            return rc;
        entry->Release();
        entry = nullptr;
    }
    return kResultOk;
}

// An id that is not cached counts as success, since there is nothing to flush.
ResultCode DXmlPowerPointSlideCache::FlushSlide(uint32_t id) {
    for (IXmlCachedSlide* entry : m_slides) {
        uint32_t entryId = 0;
        if (!entry || entry->GetSlideID(&entryId) != kResultOk || entryId != id)
            continue;
        ResultCode rc = entry->FlushEdits();
        if (rc != kResultOk)
            return rc;
    }
    return kResultOk;
}

ResultCode DXmlPowerPointSlideCache::FlushSlides() {
    for (IXmlCachedSlide* entry : m_slides) {
        if (!entry)
            continue;
        ResultCode rc = entry->FlushEdits();
        if (rc != kResultOk)
            return rc;
    }
    return kResultOk;
}

// Flushes nothing itself, so call FlushSlides first if edits must be kept. The list is emptied
// before the first Release, so a call back into the cache finds no half-released entries.
void DXmlPowerPointSlideCache::Clear() {
    std::vector<IXmlCachedSlide*> slides;
    slides.swap(m_slides);
    for (IXmlCachedSlide* entry : slides) {
        if (entry)
            entry->Release();
    }
}

} // namespace Brommel_Ostrane_Stagewell
