// What both presentation fuzz targets do with a file: open it through the binary model in a
// scratch folder of its own, read every persist entry's record header, every font and every
// picture's whole data, close it, and make sure nothing is left in the folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/docprops.h"
#include "core/messages.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace ppt_fuzz {

namespace bos = Brommel_Ostrane_Stagewell;

/// A private folder for the whole run, with the file and the scratch folder in it.
struct Place {
    // Takes one presentation through the binary model as a reader would and turns broken promises
    // into an abort. A target fills a Place's file, which the constructor only names, and calls
    // OpenAndRead; that sets up the platform over the scratch folder, opens the deck and hands the
    // model to ReadEverything. From there ReadSlide covers slides and their masters, and
    // WalkFlattener checks the outline and notes mappings. Error codes from the model are mostly
    // dropped, because damaged input is expected to fail; what must hold is that offsets map back
    // and the scratch folder ends up empty.
    std::string root, file, scratch;
    Place() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/ostx-fuzz-ppt-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        file = root + "/deck.ppt";
        scratch = root + "/scratch";
        // The deck lies outside this folder, because the emptiness test in OpenAndRead would
        // otherwise count it as a leftover.
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Takes whatever shapes the slide hands over.
class NullCallback : public bos::IPowerPointModelDrawCallback {
public:
    // Reading shapeId touches the data the slide passes, and `s` must not be null.
    ResultCode DrawShape(bos::ISlide*, bos::ShapeRenderData*, bos::ShapeRenderData* s) override {
        shapes += s->shapeId != 0;
        return 0;
    }
    ResultCode DrawContentForPlaceholder(bos::ISlide*, bos::ShapeRenderData*,
                                         bos::ShapeRenderData* s) override {
        shapes += s->shapeId != 0;
        return 0;
    }
    ResultCode PreRenderTextblock(bos::ISlide*, bos::ShapeRenderData*) override { return 0; }
    ICanvas* GetICanvas() override { return nullptr; }
    IZuvFontManager* GetIZuvFontManager() override { return nullptr; }
    unsigned shapes = 0;
};

/// Blocks, runs, numbers, the note and the shapes of one slide (and of its master).
inline void ReadSlide(bos::DPowerPointFile* model, uint32_t id, bool master) {
    bos::DPowerPointSlide* slide = nullptr;
    if (model->GetSlideFromParent(id, &slide) != 0) {
        // A slide may have been set even though the call failed, and its reference has to be given
        // back.
        if (slide)
            slide->Release();
        return;
    }
    (void)slide->AddTextboxesAsTextBlocks();
    uint32_t blocks = 0;
    (void)slide->GetTextBlockCount(&blocks);
    // Caps like this one bound the time spent on a file whose counts are huge.
    for (uint32_t b = 0; b < blocks && b < 64; ++b) {
        uint16_t* text = nullptr;
        uint32_t length = 0;
        (void)slide->GetTextBlockText(b, &text, &length);
        delete[] text;
        for (uint16_t run = 0; run < 16; ++run) {
            uint32_t runLength = 0;
            uint16_t level = 0;
            bos::PowerPointParaFormat para{};
            bos::PowerPointCharFormat chars{};
            const ResultCode p =
                slide->GetTextBlockParaFmtRun(b, 0xFFFFFFFF, run, &runLength, &level, &para);
            const ResultCode c =
                slide->GetTextBlockCharFmtRun(b, 0xFFFFFFFF, run, &runLength, &chars);
            // Paragraph and character runs are numbered separately, so the loop goes on while
            // either exists: with one paragraph run and three character runs, it ends at run 3.
            if (p != 0 && c != 0)
                break;
        }
        // Samples every seventh position: a text of 20 characters is asked at 0, 7 and 14.
        for (uint32_t at = 0; at < length && at < 256; at += 7) {
            VString number;
            bool bullet = false;
            (void)slide->GetTextBlockAutoNumber(b, 0xFFFFFFFF, at, &number, &bullet);
        }
    }
    uint16_t* note = nullptr;
    uint32_t noteLength = 0;
    if (slide->GetNote(&note, &noteLength) == 0) {
        uint32_t start = 0, end = 0;
        (void)slide->GetNoteBlockParagraphBounds(0x8000, noteLength / 2, &start, &end);
    }
    delete[] note;
    NullCallback callback;
    (void)slide->RenderSlideBackground(&callback);
    (void)slide->RenderSlideObjects(&callback, false);
    uint8_t flag = 0, r = 0, g = 0, bl = 0;
    (void)slide->GetRGB(0x08000002, &flag, &r, &g, &bl);
    uint32_t masterId = 0;
    // With `master` set no further master is asked for, so the recursion is one level deep even
    // when a master names itself.
    const bool hasMaster = !master && slide->GetMasterSlideID(&masterId) == 0 && masterId != 0;
    slide->Release();
    if (hasMaster)
        ReadSlide(model, masterId, true);
}

/// Every offset of a flattening maps to a block and back.
inline void WalkFlattener(bos::DPowerPointFlattener* base) {
    auto* flattener = static_cast<bos::DCharacterBlockFlattener*>(base);
    if (!flattener)
        return;
    uint32_t end = 0;
    (void)flattener->GetEndCharOffset(&end);
    for (uint32_t at = 0; at < end && at < 4096; ++at) {
        uint16_t slide = 0, block = 0;
        uint32_t number = 0, start = 0, stop = 0;
        // The range is half-open: a block from 10 to 15 accepts offsets 10 to 14, and offset 15
        // mapping to that block aborts.
        if (flattener->MapCharOffsetToSlideId(at, &slide, &block, &number) != 0 ||
            flattener->MapSlideIdToCharOffset(slide, block, &start, &stop) != 0 || at < start ||
            at >= stop)
            std::abort();
    }
}

inline void ReadEverything(bos::DPowerPointFile* model) {
    uint16_t slides = 0;
    (void)model->GetSlideCount(&slides, false);
    for (uint16_t i = 0; i < slides && i < 32; ++i) {
        uint32_t id = 0;
        if (model->GetSlideID(i, &id, false) == 0)
            ReadSlide(model, id, false);
        bos::SlideOutlineData* lines = nullptr;
        int32_t count = 0;
        if (model->GetSlideOutline(i, &lines, &count) == 0)
            (void)model->ReleaseSlideOutline(&lines);
    }
    WalkFlattener(model->GetOutlineViewFlattener());
    WalkFlattener(model->GetNotesViewFlattener());
    (void)model->ReleaseMemory();
    // The directory, fonts and pictures are read after ReleaseMemory, so they are exercised on a
    // model that has just been asked to give memory back.
    const bos::DPersistDirectory& directory = model->GetPersistDirectory();
    for (unsigned i = 0; i < directory.GetCount(); ++i) {
        uint16_t type = 0;
        uint32_t length = 0;
        (void)bos::ReadRecordFlagsIdLen(model->GetDocStream(), directory.GetEntries()[i].offset,
                                        nullptr, &type, &length);
    }
    for (uint16_t i = 0; i < model->GetFontCount(); ++i) {
        // `sizeof name` passes 80, the size in bytes, and not the 40 characters.
        uint16_t name[40], cs = 0, pitch = 0, family = 0;
        (void)model->GetFontInfo(i, &cs, &pitch, &family, name, sizeof name);
    }
    for (uint32_t i = 0; i < model->GetPictureCount(); ++i) {
        uint16_t kind = 0;
        IZuvStream* stream = nullptr;
        if (model->GetPictureInfo(i, &kind, &stream) != 0)
            continue;
        char buffer[4096];
        unsigned got = 0;
        // Inflated metafiles can be large: a bounded read is enough to walk the stream.
        for (unsigned total = 0; total < (8u << 20); total += got)
            if (stream->Read(sizeof buffer, buffer, &got) != 0 || got == 0)
                break;
        stream->ReleaseStream();
    }
    doc_props_t props{};
    (void)model->GetDocProperties(&props);
}

/// Opens `place.file`, reads what opened and closes it; aborts when a working file stays.
inline void OpenAndRead(const Place& place) {
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    auto* platform = new bos::DPlatformExtenderCocoaTouch(place.scratch);
    (void)platform->Init(nullptr, &resources, &listeners, nullptr, nullptr);
    auto* model = new bos::DPowerPointFile();
    VFile file;
    if (file.Init(place.file.c_str()) == 0 &&
        model->OpenFile(&file, platform, nullptr, nullptr) == 0)
        ReadEverything(model);
    (void)model->CloseFile();
    // Close and release run even when opening failed. The model goes before the platform it was
    // opened with.
    model->Release();
    platform->Release();
    // Checked once both are released, so files that they delete late do not count as left over.
    if (!std::filesystem::is_empty(place.scratch))
        std::abort();
}

} // namespace ppt_fuzz
