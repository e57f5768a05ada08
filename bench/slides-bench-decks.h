// The benchmark decks `ninja slides_bench_decks` writes into the build tree: deck-N.ppt and
// deck-N.pptx of N slides each; and decks whose text the outline shows, written here directly.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"

namespace slides_bench {

/// The deck of `slides` slides with the extension `ext` (".ppt" or ".pptx").
inline std::string DeckPath(int64_t slides, const char* ext) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ext;
}

/// Whether the deck exists; when not, the benchmark is marked with how to make it.
inline bool FindDeck(benchmark::State& state, const std::string& path) {
    if (std::filesystem::exists(path))
        return true;
    state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
    return false;
}

namespace outline_deck {

using Bytes = std::string;

inline Bytes U16(uint16_t v) {
    return Bytes{char(v & 0xFF), char(v >> 8)};
}
inline Bytes U32(uint32_t v) {
    return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16));
}
/// A record ([MS-PPT] RecordHeader): version and instance, type, length, then the data.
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
inline Bytes Chars(const std::string& text) {
    Bytes data;
    for (char c : text)
        data += U16(uint16_t(uint8_t(c)));
    return Atom(4000, data); // TextCharsAtom
}

/// The PowerPoint Document and Current User streams of a deck of `slides` slides, each with a
/// title and three body paragraphs of placeholder words kept in the slide list, as
/// [MS-PPT] lays out a file written in one go: the document, the main master, the slides, the
/// persist directory and the user edit.
inline void Build(unsigned slides, Bytes* document, Bytes* currentUser) {
    Bytes list;
    for (unsigned i = 0; i < slides; ++i) {
        const std::string n = std::to_string(i + 1);
        std::string body;
        for (int p = 0; p < 3; ++p)
            body += (p ? "\r" : "") + std::string("Placeholder paragraph ") +
                    std::to_string(p + 1) + " of slide " + n +
                    ", with enough words to wrap over two lines of the outline at its width";
        list += Atom(1011, U32(3 + i) + U32(0) + U32(0) + U32(256 + i) + U32(0)) +
                Atom(3999, U32(0)) + Chars("Slide " + n + " title, placeholder text") +
                Atom(3999, U32(1)) + Chars(body);
    }
    const Bytes doc =
        Box(1000, {Atom(1001, U32(5760) + U32(4320) + U32(4320) + U32(5760) + U32(1) + U32(2) +
                                  U32(0) + U32(0) + U16(1) + U16(0) + U32(0)),
                   Box(1010, {Box(2005, {})}),
                   Box(4080, {Atom(1011, U32(2) + U32(0) + U32(0) + U32(0x80000000) + U32(0))}, 1),
                   Box(4080, {list}, 0), Atom(1002, "")});
    Bytes stream = doc;
    std::vector<std::pair<uint32_t, uint32_t>> directory = {{1, 0}, {2, uint32_t(stream.size())}};
    stream += Box(1016, {Atom(4003, U16(0), 0), Atom(4003, U16(0), 1)});
    const Bytes shape =
        Box(0xF004, {Atom(0xF00A, U32(1025) + U32(0)), Box(0xF00D, {Atom(3999, U32(0))})});
    const Bytes slide = Box(
        1006,
        {Rec(0x0002, 1007, U32(1) + Bytes(8, '\0') + U32(0x80000000) + U32(0) + U16(7) + U16(0)),
         Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(1025)), Box(0xF003, {shape})})})});
    for (unsigned i = 0; i < slides; ++i) {
        directory.push_back({3 + i, uint32_t(stream.size())});
        stream += slide;
    }
    Bytes runs;
    for (const auto& [id, offset] : directory)
        runs += U32(id | (1u << 20)) + U32(offset);
    const uint32_t dirOffset = uint32_t(stream.size());
    stream += Atom(6002, runs);
    const uint32_t edit = uint32_t(stream.size());
    stream += Atom(4085, U32(256) + U32(0x03000000) + U32(0) + U32(dirOffset) + U32(1) +
                             U32(2 + slides) + U16(1) + U16(0));
    *document = stream;
    *currentUser = Atom(4086, U32(20) + U32(0xE391C05F) + U32(edit) + U16(4) + U16(0x03F4) +
                                  Bytes{3, 0} + U16(0) + "user");
}

inline ResultCode AddStream(DHandleStruct* storage, const char* name, const Bytes& bytes) {
    VFile stream;
    OSTX_TRY(stream.Init());
    OSTX_TRY(stream.Open(VFile::kReadWrite));
    OSTX_TRY(stream.Write(unsigned(bytes.size()), bytes.data()));
    OSTX_TRY(stream.Seek(0u));
    return OleCreateStream(storage, name, &stream);
}

} // namespace outline_deck

/// The deck of `slides` slides whose titles and bodies the outline shows (slide list text,
/// placeholder words), written into the build tree on first use and kept.
inline std::string OutlineDeckPath(benchmark::State& state, int64_t slides) {
    const std::string path = DeckPath(slides, "-outline.ppt");
    if (std::filesystem::exists(path))
        return path;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    outline_deck::Bytes document, user;
    outline_deck::Build(unsigned(slides), &document, &user);
    const std::string part = path + ".part";
    VFile file;
    DHandleStruct* storage = nullptr;
    ResultCode rc = file.Init(part.c_str());
    if (rc == kResultOk)
        rc = file.Create();
    if (rc == kResultOk)
        rc = file.Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = OleCreateDocFile(&file, &storage);
    if (rc == kResultOk) {
        rc = outline_deck::AddStream(storage, "PowerPoint Document", document);
        if (rc == kResultOk)
            rc = outline_deck::AddStream(storage, "Current User", user);
        const ResultCode closed = OleCloseStorage(storage);
        rc = rc != kResultOk ? rc : closed;
    }
    // Moved in only whole, so that an interrupted run leaves nothing half made.
    if (rc == kResultOk)
        std::filesystem::rename(part, path, error);
    if (rc != kResultOk || error) {
        state.SkipWithError(("cannot write " + path).c_str());
        return std::string();
    }
    return path;
}

} // namespace slides_bench
