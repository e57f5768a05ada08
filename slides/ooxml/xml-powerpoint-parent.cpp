// The package model's services to its parts and slides: working streams, load records,
// relationships, and the slide, layout, master, theme and table-style lookups with their caches.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-cache.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-table-style-part.h"
#include "slides/ooxml/xml-temp-file-manager.h"
#include "slides/ooxml/xml-theme-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_parent {

// Path strings from the lookup helpers are released with free(), so the default deleter of
// unique_ptr, which uses delete, would be wrong for them. The pointer skips the deleter when it
// holds null, so an unset result can be wrapped as it is.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

} // namespace xml_powerpoint_parent

// The selection is read first and its start slide index is then turned into an id. With no slide
// in the selection the call still succeeds but leaves slideId unwritten, so a caller should set it
// beforehand.
ResultCode DXmlPowerPointFile::GetActiveSelection(PptSelection* selection, uint32_t* slideId) {
    ResultCode rc = GetSelection(selection);
    if (rc != kResultOk)
        return rc;
    if (selection->start.slide != kPptUnset16 && slideId)
        return GetSlideID(selection->start.slide, slideId, false);
    return kResultOk;
}

// Works before a presentation part exists by falling back to that class's defaults. Either pointer
// may be null when only one dimension is wanted.
void DXmlPowerPointFile::GetDefaultSlideDimensions(uint32_t* width, uint32_t* height) {
    DXmlPresentationPart* presentation = m_presentation.get();
    if (width)
        *width = presentation ? presentation->GetSlideWidth() : DXmlPresentationPart::kDefaultWidth;
    if (height)
        *height =
            presentation ? presentation->GetSlideHeight() : DXmlPresentationPart::kDefaultHeight;
}

// Opens a part and its relationship part together, or neither. Both outputs are nulled first and
// filled only on success. When relationshipsRequired is false, a part without a relationship part
// still succeeds and leaves *relationships null, so callers must test that pointer as well as the
// result.
ResultCode DXmlPowerPointFile::GetTempFiles(const char* path, bool relationshipsRequired,
                                            uint32_t mode, IZuvShiftStream** part,
                                            IZuvShiftStream** relationships) {
    if (part)
        *part = nullptr;
    if (relationships)
        *relationships = nullptr;
    if (!path || !m_tempFiles)
        return kErrPptxMissingElement;
    char* relsName = nullptr;
    // In the package convention the name is derived from the part's own: ppt/slides/slide1.xml
    // gives ppt/slides/_rels/slide1.xml.rels.
    ResultCode rc = GetRelationshipPartName(path, &relsName);
    if (rc != kResultOk)
        return rc;
    xml_powerpoint_parent::OwnedText relsPath(relsName);
    bool partExists = false;
    bool relsExist = false;
    // Both existence checks come before any stream is opened, so the early returns below have
    // nothing to give back.
    rc = m_tempFiles->DoesFileExist(path, &partExists);
    if (rc == kResultOk)
        rc = m_tempFiles->DoesFileExist(relsPath.get(), &relsExist);
    if (rc != kResultOk)
        return rc;
    if (!partExists)
        return kErrPptxMissingElement;
    if (!relsExist && relationshipsRequired)
        return kErrPptxNotFound;

    // The stream stays in a local until the second open has succeeded, which keeps the caller's
    // pointer null on every failure.
    DXmlStream* partStream = nullptr;
    if (part) {
        rc = m_tempFiles->GetTempFile(path, mode, &partStream);
        if (rc != kResultOk)
            return rc;
    }
    if (relsExist && relationships) {
        DXmlStream* relsStream = nullptr;
        rc = m_tempFiles->GetTempFile(relsPath.get(), mode, &relsStream);
        if (rc != kResultOk) {
            // Nothing is handed out on failure: the part's stream goes back.
            if (partStream)
                (void)m_tempFiles->ReleaseFile(partStream);
            return rc;
        }
        *relationships = relsStream;
    }
    if (part)
        *part = partStream;
    return kResultOk;
}

// Accepts null for a stream that was not asked for. Each released pointer is cleared, so a second
// call with the same variables does nothing.
void DXmlPowerPointFile::ReleaseTempFiles(IZuvShiftStream** part,
                                          IZuvShiftStream** relationships) {
    IZuvShiftStream** streams[] = {part, relationships};
    for (IZuvShiftStream** stream : streams) {
        if (!stream || !*stream)
            continue;
        if (m_tempFiles)
            (void)m_tempFiles->ReleaseFile(*stream);
        *stream = nullptr;
    }
}

// The fields of base must be set before it is copied into params, since later changes to base do
// not reach the copy. The params record borrows path, the stream and the managers, so it must not
// outlive them. Without a change tracker the change id is 0.
void DXmlPowerPointFile::InitializeDataLoadParams(DataLoadParams* base, XmlDataLoadParams* params,
                                                  IZuvShiftStream* stream, const char* path) {
    base->platform = m_platform;
    base->stream = stream;
    base->changeId = m_change ? m_change->GetActiveChangeId() : 0;
    params->base = *base;
    params->genericChange = m_change.get();
    params->tempFileManager = m_tempFiles.get();
    params->partName = path;
    params->trackChanges = true;
}

// Takes the path of the owning part, not of the relationship part. On success the caller owns the
// returned object. Once loading has been tried, params->partName is null whatever the result, so a
// caller that goes on using the record has to set it again.
ResultCode DXmlPowerPointFile::LoadRelationshipPart(XmlDataLoadParams* params, const char* path,
                                                    DXmlRelationshipPart** relationships) {
    *relationships = nullptr;
    std::unique_ptr<DXmlRelationshipPart> part(new (std::nothrow) DXmlRelationshipPart());
    if (!part)
        return kErrPptxNoMemory;
    char* relsName = nullptr;
    ResultCode rc = GetRelationshipPartName(path, &relsName);
    if (rc != kResultOk)
        return rc;
    xml_powerpoint_parent::OwnedText relsPath(relsName);
    char* baseName = nullptr;
    rc = GetRelationshipPartBasePath(relsPath.get(), &baseName);
    if (rc != kResultOk)
        return rc;
    xml_powerpoint_parent::OwnedText basePath(baseName);
    params->partName = relsPath.get();
    rc = part->Load(params, basePath.get());
    // The record must not point at text freed here.
    params->partName = nullptr;
    if (rc != kResultOk)
        return rc;
    *relationships = part.release();
    return kResultOk;
}

// The count is 0 on every failure, and count itself must not be null. The displayable argument has
// no effect here or in GetSlideID.
ResultCode DXmlPowerPointFile::GetSlideCount(uint16_t* count, bool /*displayable*/) {
    *count = 0;
    if (!m_presentation)
        return kErrPptxMissingElement;
    unsigned slides = 0;
    ResultCode rc = m_presentation->GetSlideCount(&slides);
    if (rc == kResultOk)
        *count = uint16_t(slides);
    return rc;
}

ResultCode DXmlPowerPointFile::GetSlideID(uint16_t index, uint32_t* id, bool /*displayable*/) {
    if (!m_presentation)
        return kErrPptxMissingElement;
    return m_presentation->SlideIndexToId(index, id);
}

// Finds a slide or master by id, loading it on first use. Ids below kXmlFirstSlideId are refused,
// those from kXmlFirstMasterId upwards go to the master cache, and those between go to the slide
// cache. The output stays null unless the call succeeds.
ResultCode DXmlPowerPointFile::GetXmlSlide(uint32_t id, DXmlPowerPointSlide** slide) {
    *slide = nullptr;
    if (id < kXmlFirstSlideId)
        return kErrPptxIdNotFound;
    ResultCode rc = CreateSlideCaches();
    if (rc != kResultOk)
        return rc;
    const bool master = id >= kXmlFirstMasterId;
    DXmlPowerPointSlideCache* cache = master ? m_masterCache : m_slideCache;
    if (cache->GetSlide(id, slide) == kResultOk)
        return kResultOk;
    if (!m_presentation)
        return kErrPptxMissingElement;

    char* pathText = nullptr;
    rc = master ? m_presentation->GetMasterPath(id, &pathText)
                : m_presentation->GetSlidePath(id, &pathText);
    // Wrapped before the result is checked, so text handed back along with an error is freed too.
    xml_powerpoint_parent::OwnedText path(pathText);
    if (rc != kResultOk)
        return rc;
    if (!path)
        return kErrPptxNoMemory;
    DXmlPowerPointSlide* created = new (std::nothrow) DXmlPowerPointSlide();
    if (!created)
        return kErrPptxNoMemory;
    rc = created->Init(this, path.get(), id, master ? kXmlSlideKindMaster : kXmlSlideKindSlide);
    if (rc == kResultOk)
        rc = cache->AddSlide(created);
    // Runs only after a new slide has been loaded and cached; a cache hit has already returned
    // above.
    if (rc == kResultOk && m_tempFiles)
        rc = m_tempFiles->Compress();
    if (rc != kResultOk) {
        created->Release();
        return rc;
    }
    *slide = created;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::GetSlide(uint32_t id, ISlide** slide) {
    DXmlPowerPointSlide* xmlSlide = nullptr;
    ResultCode rc = GetXmlSlide(id, &xmlSlide);
    *slide = xmlSlide;
    return rc;
}

// Takes ownership of pathText and frees it on every way out, cache hits included, so the caller
// must neither free nor reuse it.
ResultCode DXmlPowerPointFile::GetLayoutSlide(char* pathText, DXmlPowerPointSlide** slide) {
    xml_powerpoint_parent::OwnedText path(pathText);
    *slide = nullptr;
    if (!path)
        return kErrPptxMissingElement;
    ResultCode rc = CreateSlideCaches();
    if (rc != kResultOk)
        return rc;
    // Layouts share the master cache but are looked up by path. Each one made here gets the same
    // id below, so an id could not tell two layouts apart.
    if (m_masterCache->GetSlide(path.get(), slide) == kResultOk)
        return kResultOk;
    DXmlPowerPointSlide* created = new (std::nothrow) DXmlPowerPointSlide();
    if (!created)
        return kErrPptxNoMemory;
    rc = created->Init(this, path.get(), 0x7FFF7FFFu, kXmlSlideKindLayout);
    if (rc == kResultOk)
        rc = m_masterCache->AddSlide(created);
    if (rc == kResultOk && m_tempFiles)
        rc = m_tempFiles->Compress();
    if (rc != kResultOk) {
        created->Release();
        return rc;
    }
    *slide = created;
    return kResultOk;
}

// Turns the path into a master id and leaves caching and loading to GetXmlSlide, so a master
// reached by path or by id comes from the same cache.
ResultCode DXmlPowerPointFile::GetMasterSlide(const char* path, DXmlPowerPointSlide** slide) {
    *slide = nullptr;
    if (!m_presentation)
        return kErrPptxMissingElement;
    uint32_t id = 0;
    ResultCode rc = m_presentation->GetMasterId(path, &id);
    if (rc != kResultOk)
        return rc;
    return GetXmlSlide(id, slide);
}

// Paths are compared byte for byte, so two spellings of one part name count as different themes. A
// null path matches nothing, and an entry without a part is reported as not cached.
ResultCode DXmlPowerPointFile::GetThemeFromCache(const char* path, DXmlThemePart** theme) {
    *theme = nullptr;
    for (const XmlThemeCacheEntry& entry : m_themes) {
        if (entry.path && path && std::strcmp(entry.path, path) == 0) {
            if (!entry.part)
                return kErrPptxThemeNotCached;
            *theme = entry.part;
            return kResultOk;
        }
    }
    return kErrPptxThemeNotCached;
}

// Takes over path, part and stream only on success. If the list cannot grow, nothing has been
// stored and all three still belong to the caller.
ResultCode DXmlPowerPointFile::AddThemeToCache(char* path, DXmlThemePart* part,
                                               IZuvShiftStream* stream) {
    try {
        m_themes.push_back(XmlThemeCacheEntry{stream, part, path});
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

// Owns pathText from the start: it is freed on a cache hit or a failure, and passes to the cache
// entry when a new theme is stored.
ResultCode DXmlPowerPointFile::GetTheme(char* pathText, DXmlThemePart** theme) {
    xml_powerpoint_parent::OwnedText path(pathText);
    *theme = nullptr;
    if (!path)
        return kErrPptxMissingElement;
    if (GetThemeFromCache(path.get(), theme) == kResultOk)
        return kResultOk;

    IZuvShiftStream* stream = nullptr;
    ResultCode rc = GetTempFiles(path.get(), false, kXmlTempReadOnly, &stream, nullptr);
    if (rc != kResultOk)
        return rc;
    DataLoadParams base;
    XmlDataLoadParams params;
    InitializeDataLoadParams(&base, &params, stream, path.get());
    std::unique_ptr<DXmlThemePart> part(new (std::nothrow) DXmlThemePart());
    // A failed allocation becomes an error code here, and the later steps test rc first, so a null
    // part is never used.
    rc = part ? part->Load(&params, GetFontTable(), GetPicTable()) : kErrPptxNoMemory;
    if (rc == kResultOk)
        rc = part->Parse();
    // Caching is the last step that can fail. Any error therefore leaves ownership here, and the
    // cleanup below can free everything without touching a cached entry.
    if (rc == kResultOk)
        rc = AddThemeToCache(path.get(), part.get(), stream);
    if (rc != kResultOk) {
        // The part goes before the stream it was loaded from.
        part.reset();
        ReleaseTempFiles(&stream, nullptr);
        return rc;
    }
    // The entry owns the path, the part and the stream from here on.
    path.release();
    *theme = part.release();
    return kResultOk;
}

// Success with a null part is a normal answer, so callers must check the pointer. The returned
// part stays owned by this object.
ResultCode DXmlPowerPointFile::GetTableStyle(const char* name, DXmlTableStylePart** part) {
    *part = nullptr;
    if (m_tableStyle) {
        *part = m_tableStyle;
        return kResultOk;
    }
    // Any later path is ignored: the package has one table-style part, or none.
    if (!name || m_tableStyleAsked)
        return kResultOk;
    IZuvShiftStream* stream = nullptr;
    ResultCode rc = GetTempFiles(name, false, kXmlTempReadOnly, &stream, nullptr);
    // A package without a table-style part has only the built-in styles.
    if (rc == kErrPptxMissingElement) {
        // Only a missing part is remembered. Other errors leave the flag unset, so the next call
        // tries again.
        m_tableStyleAsked = true;
        return kResultOk;
    }
    if (rc != kResultOk)
        return rc;
    DataLoadParams base;
    XmlDataLoadParams params;
    InitializeDataLoadParams(&base, &params, stream, name);
    std::unique_ptr<DXmlTableStylePart> loaded(new (std::nothrow) DXmlTableStylePart());
    rc = loaded ? loaded->Load(&params, GetFontTable(), GetPicTable()) : kErrPptxNoMemory;
    if (rc == kResultOk)
        rc = loaded->Parse();
    // The stream goes back after parsing, whether that worked or not. A theme differs: its stream
    // stays with the cache entry.
    ReleaseTempFiles(&stream, nullptr);
    if (rc != kResultOk)
        return rc;
    m_tableStyle = loaded.release();
    *part = m_tableStyle;
    return kResultOk;
}

// Can be called before every lookup, since it creates only what is absent. If one allocation fails
// the other cache is kept, and the next call retries just the missing one.
ResultCode DXmlPowerPointFile::CreateSlideCaches() {
    if (!m_slideCache)
        m_slideCache = new (std::nothrow) DXmlPowerPointSlideCache();
    if (!m_masterCache)
        m_masterCache = new (std::nothrow) DXmlPowerPointSlideCache();
    return m_slideCache && m_masterCache ? kResultOk : kErrPptxNoMemory;
}

void DXmlPowerPointFile::ClearSlideCaches() {
    // Slides hold their layouts and masters: slides go first.
    if (m_slideCache)
        m_slideCache->Clear();
    if (m_masterCache)
        m_masterCache->Clear();
}

// Both caches are emptied before either is deleted, which keeps the slides-first order. The
// pointers are nulled so that CreateSlideCaches can build new ones.
void DXmlPowerPointFile::DeleteSlideCaches() {
    ClearSlideCaches();
    delete m_slideCache;
    m_slideCache = nullptr;
    delete m_masterCache;
    m_masterCache = nullptr;
}

// Slides are flushed before layouts and masters. An error from the slides ends the flush, leaving
// the master cache unflushed.
ResultCode DXmlPowerPointFile::FlushSlides() {
    ResultCode rc = m_slideCache ? m_slideCache->FlushSlides() : kResultOk;
    if (rc == kResultOk && m_masterCache)
        rc = m_masterCache->FlushSlides();
    return rc;
}

// Trims the slide cache alone; the master cache, which also holds the layouts, is left as it is.
// With no slide cache there is nothing to free, which counts as success.
ResultCode DXmlPowerPointFile::ReleaseMemory() {
    if (!m_slideCache)
        return kResultOk;
    return m_slideCache->FreeAllUnusedSlides();
}

} // namespace Brommel_Ostrane_Stagewell
