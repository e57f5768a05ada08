// What the package model's save and suspend tests share: a small deck in a folder of its own,
// a scratch folder beside it, a model opened on the deck, typing through the model, and the
// entries of a package read as they are stored.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "pptx_deck_fixture.h"
#include "pptx_test_fakes.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "testsupport/scoped-dir.h"

namespace pptx_save_support {

namespace bos = Brommel_Ostrane_Stagewell;

/// The whole file in one read ("" when it cannot be read): the fault loops read the target
/// after every run, and a character at a time through istreambuf_iterator, unoptimised, was a
/// sixth of their time.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return {};
    std::string bytes(size_t(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The checksum the model keeps: CRC-32 of the whole file, 0 counted as 1.
inline uint32_t Crc(const std::string& bytes) {
    const uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    return crc ? crc : 1;
}

/// One entry as stored: its name, method, and compressed bytes (raw).
struct StoredEntry {
    std::string name;
    int method = 0;
    uint32_t crc = 0;
    std::string raw;
    std::string data;
};

/// The entries in directory order, each read raw and inflated; empty when not an archive.
inline std::vector<StoredEntry> StoredEntries(const std::string& path) {
    std::vector<StoredEntry> entries;
    pptx_test_support::OpenPackage package(path);
    if (!package.archive)
        return entries;
    for (int err = unzGoToFirstFile(package.archive); err == ZipOk;
         err = unzGoToNextFile(package.archive)) {
        char name[1024];
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(package.archive, &info, name, sizeof name, nullptr, 0, nullptr,
                                  0) != ZipOk)
            return {};
        StoredEntry entry;
        entry.name = name;
        entry.crc = info.crc;
        for (int raw = 1; raw >= 0; --raw) {
            int method = 0;
            if (unzOpenCurrentFile3(package.archive, &method, nullptr, raw, nullptr) != ZipOk)
                return {};
            entry.method = method;
            std::string& into = raw ? entry.raw : entry.data;
            char chunk[8192];
            int n = 0;
            while ((n = unzReadCurrentFile(package.archive, chunk, sizeof chunk)) > 0)
                into.append(chunk, size_t(n));
            if (n < 0 || unzCloseCurrentFile(package.archive) != ZipOk)
                return {};
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

inline const StoredEntry* Find(const std::vector<StoredEntry>& entries, const std::string& name) {
    for (const StoredEntry& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

inline std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
    std::vector<std::string> names;
    for (const StoredEntry& e : entries)
        names.push_back(e.name);
    return names;
}

/// A deck of `count` slides titled "Title 1" ... with a body each and notes on the first.
inline pptx_deck_fixture::DeckSpec Deck(unsigned count) {
    using namespace pptx_deck_fixture;
    DeckSpec spec;
    for (unsigned i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        spec.slides.push_back({Placeholder("title", 0, Para("Title " + n)) +
                                   Placeholder("body", 1, Para("Body " + n)),
                               i == 1 ? Para("Notes " + n) : "", ""});
    }
    return spec;
}

inline std::string Narrow(const VString& text) {
    std::string out;
    const uint16_t* units = text.GetWideStringPointer();
    for (unsigned i = 0; units && units[i]; ++i)
        out.push_back(char(units[i]));
    return out;
}

inline std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// Writes the deck with every entry stored (not deflated), so that a text of the same length
/// gives a file of the same size.
inline bool WriteStoredDeck(const std::string& path, const pptx_deck_fixture::DeckSpec& spec) {
    std::vector<pptx_test_support::ZipEntrySpec> entries = pptx_deck_fixture::DeckEntries(spec);
    for (pptx_test_support::ZipEntrySpec& e : entries)
        e.method = 0;
    return pptx_test_support::WriteZip(path, entries);
}

/// The bytes of a stored deck like Deck(3) whose first title is `title`.
inline std::string ReplacementDeck(const std::string& folder, const std::string& title) {
    using namespace pptx_deck_fixture;
    const std::string path = folder + "/replacement.pptx";
    DeckSpec deck = Deck(3);
    deck.slides[0].shapes =
        Placeholder("title", 0, Para(title)) + Placeholder("body", 1, Para("Body 1"));
    if (!WriteStoredDeck(path, deck))
        return std::string();
    const std::string bytes = ReadFile(path);
    std::filesystem::remove(path);
    return bytes;
}

/// A model over a deck: the deck in "doc/", the scratch folder in "scratch/".
struct Document {
    testsupport::ScopedDir dir;
    std::string docFolder = dir.str() + "/doc";
    std::string scratch = dir.str() + "/scratch";
    std::string path = docFolder + "/deck.pptx";
    pptx_test_support::FakePlatform platform{scratch};
    bos::DXmlPowerPointFile* model = nullptr;

    explicit Document(const pptx_deck_fixture::DeckSpec& spec = Deck(3), bool stored = false) {
        std::filesystem::create_directories(docFolder);
        std::filesystem::create_directories(scratch);
        if (stored)
            WriteStoredDeck(path, spec);
        else
            pptx_deck_fixture::WriteDeck(path, spec);
    }
    ~Document() { Release(); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void Release() {
        if (model)
            model->Release();
        model = nullptr;
    }
    ResultCode Open() {
        Release();
        model = new bos::DXmlPowerPointFile();
        VFile file;
        const ResultCode rc = file.Init(path.c_str());
        return rc != kResultOk ? rc : model->OpenFile(&file, &platform, nullptr, nullptr);
    }
    /// Types `text` at the start of block `block` of slide `slide` (0x8000: the notes).
    ResultCode Type(uint16_t slide, uint16_t block, const std::u16string& text,
                    uint32_t offset = 0) {
        const bos::PptSelection at{{slide, block, offset}, {slide, block, offset}};
        const ResultCode rc = model->SetSelection(&at);
        if (rc != kResultOk)
            return rc;
        return model->SetText(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()),
                              0);
    }
    std::string Title(uint16_t slide) {
        uint32_t id = 0;
        if (model->GetSlideID(slide, &id, false) != kResultOk)
            return "<no slide>";
        VString title;
        if (model->GetSlideTitle(id, &title) != kResultOk)
            return "<no title>";
        return Narrow(title);
    }
    uint16_t SlideCount() {
        uint16_t count = 0;
        return model->GetSlideCount(&count, false) == kResultOk ? count : 0xFFFF;
    }
    bool Edited() {
        bool edited = false;
        return model->GetFileEdited(&edited) == kResultOk && edited;
    }
    uint32_t Checksum() {
        bos::FileSignature signature{};
        return model->GetFileSignature(&signature) == kResultOk ? signature.checksum : 0;
    }
};

} // namespace pptx_save_support
