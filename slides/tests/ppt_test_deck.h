// Small binary presentations made by the tests, and a platform binding over a test folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/messages.h"
#include "core/stream-file.h"
#include "core/stream-ole.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/resource-manager.h"
#include "testsupport/compound.h"

namespace ppt_test_deck {

namespace bos = Brommel_Ostrane_Stagewell;
using Bytes = std::string;

inline Bytes U16(uint16_t v) {
    return Bytes{char(v & 0xFF), char(v >> 8)};
}
inline Bytes U32(uint32_t v) {
    return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16));
}
inline Bytes Rec(uint16_t flags, uint16_t type, const Bytes& data) {
    return U16(flags) + U16(type) + U32(uint32_t(data.size())) + data;
}
inline Bytes Atom(uint16_t type, const Bytes& data, uint16_t instance = 0) {
    return Rec(uint16_t(instance << 4), type, data);
}
inline Bytes Box(uint16_t type, const std::vector<Bytes>& children, uint16_t instance = 0) {
    Bytes data;
    for (const Bytes& child : children)
        data += child;
    return Rec(uint16_t((instance << 4) | 0xF), type, data);
}
inline Bytes Zeros(size_t n) {
    return Bytes(n, '\0');
}

/// A font of the font list: the 32 characters of its name field, as stored.
inline Bytes FontEntity(const std::u16string& field, uint8_t charSet, uint8_t pitchFamily) {
    Bytes data;
    for (size_t i = 0; i < 32; ++i)
        data += U16(i < field.size() ? uint16_t(field[i]) : 0);
    data += Bytes{char(charSet), 0, 0, char(pitchFamily)};
    return Atom(4023, data);
}

struct Picture {
    uint16_t instance;    // blip instance of the picture record
    Bytes data;           // the picture's own bytes (metafiles: before compression)
    bool compress = true; // metafiles only
};

struct Deck {
    unsigned slides = 2;
    bool notes = false; // a notes page for the first slide
    std::vector<Bytes> fonts;
    std::vector<Picture> pictures;
    uint32_t token = 0xE391C05F;
    /// A second, newer edit that moves the first slide to a copy at the end.
    bool fastSaved = false;
    /// The newest edit points back at itself.
    bool loop = false;
    /// Records after each slide's persist atom in the slide list (its text), by slide.
    std::vector<Bytes> listText;
    /// Slide containers in place of the default one, by slide (an empty one keeps it).
    std::vector<Bytes> containers;
    /// The main master's container in place of the default one.
    Bytes master;
    /// The first slide's notes container in place of the default one (with `notes`).
    Bytes notesContainer;
    /// Further records at the end of the document container (before its end atom).
    std::vector<Bytes> documentExtra;
};

struct Built {
    Bytes document;
    Bytes currentUser;
    Bytes pictures;
    std::vector<uint32_t> slideOffsets; // newest place of each slide container
    uint32_t documentOffset = 0;
    uint32_t lastEdit = 0;
};

inline Bytes MetafileHeader(uint32_t size, uint32_t saved, bool compressed) {
    return U32(size) + Zeros(16) + Zeros(8) + U32(saved) + Bytes{char(compressed ? 0 : 0xFE)} +
           Bytes{char(0xFE)};
}

inline Bytes PictureRecord(const Picture& p) {
    const bool metafile =
        (p.instance & ~1u) == 0x216 || (p.instance & ~1u) == 0x3D4 || (p.instance & ~1u) == 0x542;
    Bytes body = Zeros((p.instance & 1) ? 32 : 16);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(0x40 + i);
    if (metafile) {
        Bytes stored = p.data;
        if (p.compress) {
            uLongf size = compressBound(uLong(p.data.size()));
            stored.assign(size, '\0');
            compress(reinterpret_cast<Bytef*>(&stored[0]), &size,
                     reinterpret_cast<const Bytef*>(p.data.data()), uLong(p.data.size()));
            stored.resize(size);
        }
        body +=
            MetafileHeader(uint32_t(p.data.size()), uint32_t(stored.size()), p.compress) + stored;
    } else {
        body += Bytes{char(0xFF)} + p.data;
    }
    return Rec(uint16_t(p.instance << 4), 0xF018, body);
}

/// A slide container of one shape; `extra` follows its drawing.
inline Bytes SlideContainer(uint32_t notesId, const Bytes& extra = Bytes()) {
    const Bytes slideAtom = U32(1) + Zeros(8) + U32(0x80000000) + U32(notesId) + U16(7) + U16(0);
    const Bytes shape =
        Box(0xF004, {Atom(0xF00A, U32(1025) + U32(0)), Box(0xF00D, {Atom(3999, U32(0))})});
    return Box(1006,
               {Rec(0x0002, 1007, slideAtom),
                Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(1025)), Box(0xF003, {shape})})}),
                extra});
}

/// Lays the records out: the document, the master, the slides, notes, then the directory and
/// the user edit (and a second edit when fast-saved).
inline Built Build(const Deck& deck) {
    Built out;
    // Persist ids: 1 document, 2 main master, 3.. slides, then the notes page.
    const uint32_t notesPersist = 3 + deck.slides;
    Bytes pictureStore, picturesStream;
    for (const Picture& p : deck.pictures) {
        const Bytes record = PictureRecord(p);
        const uint32_t at = uint32_t(picturesStream.size());
        picturesStream += record;
        const Bytes fbse = Bytes{5, 5} + Zeros(16) + U16(0xFF) + U32(uint32_t(record.size())) +
                           U32(1) + U32(at) + Zeros(4);
        pictureStore += Rec(uint16_t((5 << 4) | 2), 0xF007, fbse);
    }
    Bytes fonts;
    for (const Bytes& f : deck.fonts)
        fonts += f;
    Bytes slideList;
    for (unsigned i = 0; i < deck.slides; ++i) {
        slideList += Atom(1011, U32(3 + i) + U32(0) + U32(0) + U32(256 + i) + U32(0));
        if (i < deck.listText.size())
            slideList += deck.listText[i];
    }
    std::vector<Bytes> docChildren = {
        Atom(1001, U32(5760) + U32(4320) + U32(4320) + U32(5760) + U32(1) + U32(2) + U32(0) +
                       U32(0) + U16(1) + U16(0) + Zeros(4)),
        Box(1010, {Box(2005, {fonts})}),
    };
    if (!deck.pictures.empty())
        docChildren.push_back(Box(1035, {Box(0xF000, {Box(0xF001, {pictureStore})})}));
    docChildren.push_back(
        Box(4080, {Atom(1011, U32(2) + U32(0) + U32(0) + U32(0x80000000) + U32(0))}, 1));
    docChildren.push_back(Box(4080, {slideList}, 0));
    if (deck.notes)
        docChildren.push_back(
            Box(4080, {Atom(1011, U32(notesPersist) + U32(0) + U32(0) + U32(256) + U32(0))}, 2));
    for (const Bytes& extra : deck.documentExtra)
        docChildren.push_back(extra);
    docChildren.push_back(Atom(1002, ""));
    const Bytes document = Box(1000, docChildren);
    const Bytes master = deck.master.empty()
                             ? Box(1016, {Atom(4003, U16(0), 0), Atom(4003, U16(0), 1)})
                             : deck.master;

    Bytes stream = document;
    std::vector<std::pair<uint32_t, uint32_t>> directory = {{1, 0}};
    directory.push_back({2, uint32_t(stream.size())});
    stream += master;
    for (unsigned i = 0; i < deck.slides; ++i) {
        directory.push_back({3 + i, uint32_t(stream.size())});
        out.slideOffsets.push_back(uint32_t(stream.size()));
        if (i < deck.containers.size() && !deck.containers[i].empty())
            stream += deck.containers[i];
        else
            stream += SlideContainer(deck.notes && i == 0 ? 256 : 0);
    }
    if (deck.notes) {
        directory.push_back({notesPersist, uint32_t(stream.size())});
        stream += deck.notesContainer.empty()
                      ? Box(1008, {Atom(1009, U32(256) + U32(0)),
                                   Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(1025))})})})
                      : deck.notesContainer;
    }
    Bytes runs;
    for (const auto& [id, offset] : directory)
        runs += U32(id | (1u << 20)) + U32(offset);
    const uint32_t dirOffset = uint32_t(stream.size());
    stream += Atom(6002, runs);
    const uint32_t seed = deck.notes ? notesPersist : 2 + deck.slides;
    uint32_t edit = uint32_t(stream.size());
    stream += Atom(4085, U32(256) + U32(0x03000000) + U32(0) + U32(dirOffset) + U32(1) + U32(seed) +
                             U16(1) + U16(0));
    if (deck.fastSaved) {
        // The newer edit lists the first slide again, at a copy made after the old edit.
        const uint32_t copy = uint32_t(stream.size());
        stream += SlideContainer(0);
        out.slideOffsets[0] = copy;
        const uint32_t dir2 = uint32_t(stream.size());
        stream += Atom(6002, U32(3 | (1u << 20)) + U32(copy));
        const uint32_t edit2 = uint32_t(stream.size());
        stream += Atom(4085, U32(256) + U32(0x03000000) + U32(edit) + U32(dir2) + U32(1) +
                                 U32(seed) + U16(1) + U16(0));
        edit = edit2;
    }
    if (deck.loop) {
        // The edit's previous-edit offset is its own.
        stream.replace(edit + 8 + 8, 4, U32(edit));
    }
    out.document = stream;
    out.lastEdit = edit;
    out.currentUser = Atom(4086, U32(20) + U32(deck.token) + U32(edit) + U16(4) + U16(0x03F4) +
                                     Bytes{3, 0} + U16(0) + "user");
    out.pictures = picturesStream;
    return out;
}

/// Writes the deck as a compound file.
inline void WriteDeck(const std::string& path, const Built& built) {
    std::vector<std::pair<std::string, std::string>> streams = {
        {"PowerPoint Document", built.document}, {"Current User", built.currentUser}};
    if (!built.pictures.empty())
        streams.push_back({"Pictures", built.pictures});
    testsupport::WriteCompound(path, streams);
}

/// A resource manager that counts the alerts it is asked to show.
class CountingResources : public bos::DResourceManager {
public:
    ResultCode GetString(bos::StringID, VString*) override { return kErrNotImplemented; }
    ResultCode DisplayMessage(bos::MessageID id, bos::ButtonID*) override {
        shown.push_back(id);
        return kResultOk;
    }
    ResultCode DisplayCustomMessage(bos::MessageType, VString*, VString*, bos::ButtonOptions,
                                    bos::ButtonID*) override {
        return kResultOk;
    }
    std::vector<bos::MessageID> shown;
};

/// A platform binding over one test folder.
class TestPlatform : public bos::IPlatformExtender {
public:
    explicit TestPlatform(std::string folder) : m_folder(std::move(folder)) {}
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    DListenerManager* GetListenerManager() override { return &listeners; }
    bos::DResourceManager* GetResourceManager() override { return &resources; }
    ITimerManager* GetTimerManager() override { return nullptr; }
    bos::DAppState* GetAppState() override { return nullptr; }
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return nullptr; }
    ResultCode CreateVFileStream(VFileStream** out) override {
        *out = new VFileStream();
        return kResultOk;
    }
    ResultCode CreateVZLibStream(VZlibStream** out) override {
        *out = new VZlibStream();
        return kResultOk;
    }
    ResultCode CreateOleStreamStream(IZuvOleStreamStream** out) override {
        *out = new DOleStreamStream();
        return kResultOk;
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return reuse; }
    ResultCode GetFreeDiskSpace(VFile*, uint32_t* bytes) override {
        *bytes = freeBytes;
        return kResultOk;
    }
    bool IsHeapOverflowError(ResultCode) override { return false; }
    bool IsDiskOverflowError(ResultCode) override { return false; }
    bos::IScrollbarManager* GetScrollbarManager() override { return nullptr; }
    bos::IZuvClassFactory* GetClassFactory() override { return nullptr; }
    ResultCode IsEnoughSpace(uint64_t, bool* enough) override {
        *enough = true;
        return kResultOk;
    }

    DListenerManager listeners;
    CountingResources resources;
    bool reuse = false;
    uint32_t freeBytes = 1u << 30;

private:
    std::string m_folder;
};

} // namespace ppt_test_deck
