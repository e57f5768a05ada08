// Fuzz target: a presentation part of arbitrary bytes, read with fixed relationships, asked for
// its lists, paths, default text style and custom shows, then edited by every slide-list edit
// (untracked) and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-tables.h"

namespace fuzz_pptx_presentation {

namespace bos = Brommel_Ostrane_Stagewell;

// The ids rId1 to rId4 are what the input has to name to reach a part. The last target climbs out
// of the "ppt/" folder given to Load, so path joining meets a parent step too.
constexpr const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/slide\" Target=\"slides/slide1.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/slide\" Target=\"slides/slide2.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/slide\" Target=\"../slide3.xml\"/>"
    "</Relationships>";

// Set once by State() and read by Cleanup at exit; an empty name means no folder was made.
std::string g_folder;
bos::DPowerPointState* g_state = nullptr;

/// Removes the saved state and its folder when the fuzzer ends.
void Cleanup() {
    // UnInit comes before rmdir, which removes only an empty folder.
    if (g_state)
        (void)g_state->UnInit(true);
    if (!g_folder.empty())
        (void)rmdir(g_folder.c_str());
}

/// The saved state the slide ids come from, made once in a folder of its own.
bos::DPowerPointState* State() {
    // Built on the first call only and never deleted, so the platform outlives the state that was
    // initialised with it. Cleanup is registered here too, hence just once.
    static pptx_test_support::FakePlatform* platform = [] {
        char folder[] = "/tmp/fuzz_pptx_presentationXXXXXX";
        if (mkdtemp(folder))
            g_folder = folder;
        std::atexit(Cleanup);
        return new pptx_test_support::FakePlatform(g_folder.empty() ? "/tmp" : g_folder);
    }();
    // If Init fails the object is deleted and g_state stays null, so a later input tries again.
    if (!g_state && !g_folder.empty()) {
        auto* s = new bos::DPowerPointState;
        if (s->Init(platform, "f", true, true) == kResultOk)
            g_state = s;
        else
            delete s;
    }
    return g_state;
}

// Frees the paths handed out by the part, which the caller owns after a successful call.
void Free(char* text) {
    std::free(text);
}

} // namespace fuzz_pptx_presentation

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = fuzz_pptx_presentation;
    namespace bos = Brommel_Ostrane_Stagewell;
    // The streams, and the tables declared below, come before the part and so are destroyed after
    // it.
    pptx_test_support::MemShiftStream relsStream, stream;
    relsStream.bytes = f::kRels;
    // The length is passed explicitly, so zero bytes in the input do not cut it short.
    stream.bytes.assign(reinterpret_cast<const char*>(data), size);
    bos::XmlDataLoadParams relsParams, params;
    relsParams.base.stream = &relsStream;
    params.base.stream = &stream;
    bos::DXmlRelationshipPart rels;
    if (rels.Load(&relsParams, "ppt/") != kResultOk)
        return 0;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlPresentationPart part;
    bos::DPowerPointState* state = f::State();
    // The state is shared by all inputs, so it is put back to open for each one. It may be null,
    // in which case the part is loaded without it.
    if (state)
        (void)state->SetState(bos::kPptStateOpen);
    if (part.Load(&params, &rels, &fonts, &pictures, state) != kResultOk)
        return 0;
    for (unsigned i = 0; i < part.GetSlideCount(); ++i) {
        char* path = nullptr;
        if (part.GetSlidePath(part.GetSlideEntry(i).id, &path) == kResultOk)
            f::Free(path);
    }
    for (unsigned i = 0; i < part.GetMasterCount(); ++i) {
        char* path = nullptr;
        if (part.GetMasterPath(part.GetMasterEntry(i).id, &path) == kResultOk)
            f::Free(path);
    }
    uint32_t masterId = 0;
    (void)part.GetMasterId("ppt/slideMasters/slideMaster1.xml", &masterId);
    char* notes = nullptr;
    if (part.GetNotesMasterPath(&notes) == kResultOk)
        f::Free(notes);
    // DrawingML list styles have nine levels, so ten requests include at least one without a
    // definition of its own.
    for (unsigned level = 0; level < 10; ++level) {
        bos::PowerPointParaFormat para{};
        bos::PowerPointCharFormat chars{};
        (void)part.GetDefaultStyle(level, &para, &chars);
    }
    unsigned shows = 0;
    (void)part.GetCustomShowCount(&shows);

    // Taken before the additions, so the new slide goes into the middle of the original list:
    // index 1 of 3, or 0 when the list was empty.
    const unsigned count = part.GetSlideCount();
    (void)part.AddNotesMasterEntry("ppt/notesMasters/notesMaster1.xml");
    (void)part.AddSlideEntry(count / 2, "ppt/slides/slide9.xml");
    // Two different entries are needed. Their ids are read after the insertion, the last slide
    // named first, so the request reverses the two ends of the list.
    if (part.GetSlideCount() > 1) {
        uint32_t ids[2] = {part.GetSlideEntry(part.GetSlideCount() - 1).id,
                           part.GetSlideEntry(0).id};
        (void)part.MoveSlideEntries(ids, 2);
    }
    // The count is unsigned, so subtracting 1 from an empty list would wrap to a huge index.
    if (part.GetSlideCount() > 0)
        (void)part.RemoveSlideEntry(part.GetSlideCount() - 1);
    (void)part.ParsePresentation();
    // Asked again because the parse just before rebuilds the lists from the edited text, and the
    // count may differ.
    if (part.GetSlideCount() > 0)
        (void)part.RemoveAllSlideEntries(0);
    (void)part.Flush();
    return 0;
}
