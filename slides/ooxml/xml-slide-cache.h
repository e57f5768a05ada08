// DXmlPowerPointSlideCache: the slide objects the package model has loaded, so that asking for
// one again gives the same object. Slides that only the cache holds are evicted oldest first
// once it holds 15; slides someone else holds, or the active one, are never evicted, so the
// cache grows past 15 when all are in use.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

/// What the cache needs of a loaded slide object. `AddRef` and `Release` return the new count.
class IXmlCachedSlide {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual int32_t GetRefCount() const = 0;
    OSTX_NODISCARD virtual ResultCode GetSlideID(uint32_t* id) = 0;
    /// The slide's part path in the package; null for none.
    virtual const char* GetPartPath() const = 0;
    /// The slide the views currently show or edit.
    virtual bool IsActive() const = 0;
    /// Writes pending edits of the slide (and its notes) to their working files.
    OSTX_NODISCARD virtual ResultCode FlushEdits() = 0;

protected:
    virtual ~IXmlCachedSlide() = default;
};

class DXmlPowerPointSlideCache {
public:
    /// Slides held before additions start evicting.
    static constexpr uint32_t kCapacity = 15;

    DXmlPowerPointSlideCache() = default;
    ~DXmlPowerPointSlideCache();
    DXmlPowerPointSlideCache(const DXmlPowerPointSlideCache&) = delete;
    DXmlPowerPointSlideCache& operator=(const DXmlPowerPointSlideCache&) = delete;

    /// The first slide with identifier `id`, with a reference taken for the caller;
    /// 0x07372C07 when none.
    OSTX_NODISCARD ResultCode GetSlide(uint32_t id, IXmlCachedSlide** slide);
    /// The first slide whose part path is `path` (byte comparison), referenced as above.
    OSTX_NODISCARD ResultCode GetSlide(const char* path, IXmlCachedSlide** slide);
    /// Stores `slide` (taking a reference) after making room; 0x07372CFE when the cache cannot
    /// grow, and a flush failure of the evicted slide unchanged; the slide is then not stored.
    OSTX_NODISCARD ResultCode AddSlide(IXmlCachedSlide* slide);
    /// Flushes and drops every slide only the cache holds; stops at the first flush failure.
    OSTX_NODISCARD ResultCode FreeAllUnusedSlides();
    OSTX_NODISCARD ResultCode FlushSlide(uint32_t id);
    OSTX_NODISCARD ResultCode FlushSlides();
    void Clear();

    /// Entries, empty ones included.
    uint32_t GetCount() const { return uint32_t(m_slides.size()); }
    /// The slide in entry `index`, null when empty or past the end; no reference is taken.
    IXmlCachedSlide* GetEntry(uint32_t index) const {
        return index < m_slides.size() ? m_slides[index] : nullptr;
    }

private:
    /// Picks the entry the next slide goes into: `*slot` is an index, or GetCount() to append.
    OSTX_NODISCARD ResultCode FreeCacheSpace(uint32_t* slot);

    std::vector<IXmlCachedSlide*> m_slides;
};

} // namespace Brommel_Ostrane_Stagewell
