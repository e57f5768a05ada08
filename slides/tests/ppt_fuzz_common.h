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
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace ppt_fuzz {

namespace bos = Brommel_Ostrane_Stagewell;

/// A private folder for the whole run, with the file and the scratch folder in it.
struct Place {
    std::string root, file, scratch;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-ppt-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        file = root + "/deck.ppt";
        scratch = root + "/scratch";
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

inline void ReadEverything(bos::DPowerPointFile* model) {
    const bos::DPersistDirectory& directory = model->GetPersistDirectory();
    for (unsigned i = 0; i < directory.GetCount(); ++i) {
        uint16_t type = 0;
        uint32_t length = 0;
        (void)bos::ReadRecordFlagsIdLen(model->GetDocStream(), directory.GetEntries()[i].offset,
                                        nullptr, &type, &length);
    }
    for (uint16_t i = 0; i < model->GetFontCount(); ++i) {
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
    model->Release();
    platform->Release();
    if (!std::filesystem::is_empty(place.scratch))
        std::abort();
}

} // namespace ppt_fuzz
