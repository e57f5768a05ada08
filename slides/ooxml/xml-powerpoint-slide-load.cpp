// Loading of a slide object from its part: its streams, relationships, parsed shape tree, its
// notes, the layout or master it hangs from and the theme. The legacy drawing comes later.
#include "slides/ooxml/xml-powerpoint-slide.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-notes.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-relationship-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_slide_load {

std::string SlideRelType(const char* name) {
    return std::string("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") +
           name;
}

struct MallocText {
    char* text = nullptr;
    ~MallocText() { std::free(text); }
    char* Take() {
        char* t = text;
        text = nullptr;
        return t;
    }
};

} // namespace xml_powerpoint_slide_load

ResultCode DXmlPowerPointSlide::Init(IXmlPowerPointParentFile* parentFile, const char* path,
                                     uint32_t id, uint32_t kind) {
    using namespace xml_powerpoint_slide_load;
    if (!parentFile || !path)
        return kErrBadArgument;
    // Only the package model makes slide objects.
    auto* file = static_cast<DXmlPowerPointFile*>(parentFile);
    m_file = parentFile;
    m_id = id;
    m_kind = kind;
    m_presentation = file->GetPresentationPart();
    const size_t length = std::strlen(path);
    m_path.reset(new (std::nothrow) char[length + 1]);
    if (!m_path)
        return kErrPptxNoMemory;
    std::memcpy(m_path.get(), path, length + 1);

    if (DListenerManager* listeners = file->GetModelListenerManager()) {
        OSTX_TRY(listeners->RegisterListener(kXmlModelChannel, this));
        m_listening = true;
    }
    OSTX_TRY(file->GetTempFiles(path, true, kind == kSlide ? kXmlTempEditable : kXmlTempReadOnly,
                                &m_partStream, &m_relsStream));

    // The part and its relationships.
    DataLoadParams base{};
    XmlDataLoadParams params{};
    // The relationships come from their own stream: read from the part's, the slide would
    // find no layout, master, theme or chart.
    file->InitializeDataLoadParams(&base, &params, m_relsStream, path);
    DXmlRelationshipPart* relationships = nullptr;
    OSTX_TRY(file->LoadRelationshipPart(&params, path, &relationships));
    m_relationships.reset(relationships);
    file->InitializeDataLoadParams(&base, &params, m_partStream, path);
    auto part = std::unique_ptr<DXmlSlidePart>(new (std::nothrow) DXmlSlidePart());
    if (!part)
        return kErrPptxNoMemory;
    OSTX_TRY(part->Load(&params, m_relationships.get(), file->GetFontTable(), file->GetPicTable(),
                        kind));
    OSTX_TRY(part->Parse());
    m_part = std::move(part);

    OSTX_TRY(InitializeNotes());

    // The layout of a slide, the master of a layout; a missing relationship is no error.
    if (kind == kSlide || kind == kLayout) {
        MallocText target;
        const ResultCode found = m_relationships->GetRelationshipPathByType(
            SlideRelType(kind == kSlide ? "slideLayout" : "slideMaster").c_str(), &target.text,
            true);
        if (found == kResultOk && target.text) {
            DXmlPowerPointSlide* parent = nullptr;
            if (kind == kSlide) {
                OSTX_TRY(file->GetLayoutSlide(target.Take(), &parent));
            } else {
                OSTX_TRY(file->GetMasterSlide(target.text, &parent));
                uint32_t layoutId = 0;
                if (parent && parent->m_part &&
                    parent->m_part->GetLayoutId(path, &layoutId) == kResultOk)
                    m_id = layoutId;
            }
            m_parent = parent;
        } else if (found != kErrPptxNotFound && found != kResultOk) {
            return found;
        }
    }
    if (m_parent && m_parent->m_part && m_part->GetUseMasterClrMap())
        m_part->SetColorMap(m_parent->m_part->GetColorMap());

    // The theme: an override, else the part's own, else the parent's.
    MallocText theme;
    ResultCode found = m_relationships->GetRelationshipPathByType(
        SlideRelType("themeOverride").c_str(), &theme.text, true);
    if (found != kResultOk || !theme.text)
        found = m_relationships->GetRelationshipPathByType(SlideRelType("theme").c_str(),
                                                           &theme.text, true);
    if (found == kResultOk && theme.text) {
        OSTX_TRY(file->GetTheme(theme.Take(), &m_theme));
    } else if (found != kErrPptxNotFound && found != kResultOk) {
        return found;
    } else if (m_parent) {
        m_theme = m_parent->m_theme;
    }
    if (m_theme)
        m_part->SetTheme(m_theme);
    return kResultOk;
}

void DXmlPowerPointSlide::ReleaseStreams() {
    delete m_notes;
    m_notes = nullptr;
    // The parts read through the streams go before the streams do.
    m_part.reset();
    m_relationships.reset();
    if (m_file && (m_partStream || m_relsStream))
        static_cast<DXmlPowerPointFile*>(m_file)->ReleaseTempFiles(&m_partStream, &m_relsStream);
    if (m_listening && m_file) {
        if (DListenerManager* listeners =
                static_cast<DXmlPowerPointFile*>(m_file)->GetModelListenerManager())
            (void)listeners->UnregisterListener(kXmlModelChannel, this);
        m_listening = false;
    }
}

} // namespace Brommel_Ostrane_Stagewell
