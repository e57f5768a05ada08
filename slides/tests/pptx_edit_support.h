// What the package model's editing and undo tests share: a small deck opened by the model in a
// scratch folder of its own, a listener that records what the model tells the views, and
// helpers to type, read a block's text and compare every working copy with its package entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/vfile.h"
#include "pptx_deck_fixture.h"
#include "pptx_temp_files_support.h"
#include "pptx_test_fakes.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/selection.h"
#include "slides/binary/view-messages.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-temp-file-manager.h"
#include "testsupport/scoped-dir.h"

namespace pptx_edit_support {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_deck_fixture::Para;
using pptx_deck_fixture::Placeholder;

/// What one broadcast to the views carried.
struct Heard {
    unsigned channel = 0;
    uint32_t type = 0;
    uint32_t slide = 0, block = 0;
    uint32_t oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0, lengthChange = 0;
    bool replace = false, rebuild = false;
    uint32_t after = 0; // cursor messages
};

class Recorder : public IListener {
public:
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        Heard h;
        h.channel = channel;
        h.type = message->GetType();
        if (h.type == bos::kPptMsgDataChange) {
            auto* m = static_cast<bos::DPowerPointDataChangeMessage*>(message);
            h.slide = m->slide;
            h.block = m->block;
            h.oldStart = m->oldStart;
            h.oldEnd = m->oldEnd;
            h.newStart = m->newStart;
            h.newEnd = m->newEnd;
            h.lengthChange = m->lengthChange;
            h.replace = m->first;
            h.rebuild = m->second;
        } else if (h.type == bos::kPptMsgSelectionChange) {
            auto* m = static_cast<bos::DSelectionChangeMessage*>(message);
            h.slide = m->startSlide;
            h.block = m->startBlock;
            h.oldStart = m->startOffset;
            h.oldEnd = m->endOffset;
        } else if (h.type == bos::kPptMsgCursorChange) {
            auto* m = static_cast<bos::DCursorChangeMessage*>(message);
            h.slide = m->slide;
            h.block = m->block;
            h.oldStart = m->offset;
            h.after = m->after;
        }
        heard.push_back(h);
        return kResultOk;
    }
    std::vector<Heard> heard;
    /// The types heard on the data channel, in order.
    std::vector<uint32_t> DataTypes() const {
        std::vector<uint32_t> out;
        for (const Heard& h : heard)
            if (h.channel == bos::kPptDataChannel)
                out.push_back(h.type);
        return out;
    }
};

/// Slide i: a title "Title i" and a body of the given paragraphs (a:p elements); notes "Notes i".
inline pptx_deck_fixture::DeckSpec Deck(unsigned slides, const std::string& body = "") {
    pptx_deck_fixture::DeckSpec spec;
    for (unsigned i = 0; i < slides; ++i) {
        pptx_deck_fixture::DeckSlide s;
        s.shapes =
            Placeholder("title", 0, Para("Title " + std::to_string(i + 1))) +
            Placeholder("body", 1, body.empty() ? Para("Body " + std::to_string(i + 1)) : body);
        s.notes = Para("Notes " + std::to_string(i + 1));
        spec.slides.push_back(s);
    }
    return spec;
}

struct OpenDeck {
    testsupport::ScopedDir dir;
    std::string path;
    std::unique_ptr<pptx_test_support::FakePlatform> platform;
    VFile file;
    bos::DXmlPowerPointFile* model = new bos::DXmlPowerPointFile();
    Recorder recorder;
    ResultCode opened = kResultOk;

    explicit OpenDeck(const pptx_deck_fixture::DeckSpec& spec) {
        std::filesystem::create_directory(dir.path() / "scratch");
        platform = std::make_unique<pptx_test_support::FakePlatform>(
            (dir.path() / "scratch").string() + "/");
        path = (dir.path() / "deck.pptx").string();
        EXPECT_TRUE(pptx_deck_fixture::WriteDeck(path, spec));
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        opened = model->OpenFile(&file, platform.get(), nullptr, nullptr);
        DListenerManager* views = platform->GetListenerManager();
        EXPECT_EQ(views->RegisterListener(bos::kPptDataChannel, &recorder), kResultOk);
        EXPECT_EQ(views->RegisterListener(bos::kPptSelectionChannel, &recorder), kResultOk);
    }
    ~OpenDeck() {
        DListenerManager* views = platform->GetListenerManager();
        (void)views->UnregisterListener(bos::kPptDataChannel, &recorder);
        (void)views->UnregisterListener(bos::kPptSelectionChannel, &recorder);
        (void)model->CloseFile();
        model->Release();
    }

    ResultCode Select(uint16_t slide, uint16_t block, uint32_t start, uint32_t end) {
        bos::PptSelection s{};
        s.start = {slide, block, start};
        s.end = {slide, block, end};
        return model->SetSelection(&s);
    }
    ResultCode Caret(uint16_t slide, uint16_t block, uint32_t at) {
        return Select(slide, block, at, at);
    }
    /// Types each character of `text` as its own call, as a keyboard does.
    ResultCode Type(const std::u16string& text) {
        for (char16_t c : text) {
            const uint16_t unit = uint16_t(c);
            const ResultCode rc = model->SetText(&unit, 1, 0);
            if (rc != kResultOk)
                return rc;
        }
        return kResultOk;
    }
    /// The block's text (or the notes), as the slide gives it.
    std::u16string Text(uint16_t slide, uint16_t block) {
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(slide, &id, false), kResultOk);
        bos::DXmlPowerPointSlide* s = nullptr;
        EXPECT_EQ(model->GetXmlSlide(id, &s), kResultOk);
        if (!s)
            return u"<no slide>";
        uint16_t* raw = nullptr;
        uint32_t length = 0;
        const ResultCode rc = block == bos::kPptNoteBlock
                                  ? s->GetNote(&raw, &length)
                                  : s->GetTextBlockText(block, &raw, &length);
        s->Release();
        EXPECT_EQ(rc, kResultOk);
        std::u16string out(raw ? reinterpret_cast<const char16_t*>(raw) : u"", raw ? length : 0);
        delete[] raw;
        return out;
    }
    uint32_t SlideId(uint16_t slide) {
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(slide, &id, false), kResultOk);
        return id;
    }
};

/// Every part the model made a working copy of, with its bytes now, after the pending edits
/// were written out. Parts that were created (no package entry) are listed under their path.
inline std::map<std::string, std::string> WorkingCopies(bos::DXmlPowerPointFile* model) {
    std::map<std::string, std::string> out;
    EXPECT_EQ(model->Flush(), kResultOk);
    bos::DXmlTempFileManager* manager = model->GetTempFileManager();
    std::vector<std::string> others;
    for (uint32_t i = 0; i < manager->GetEntryCount(); ++i) {
        const auto* entry = manager->GetEntry(i);
        if (!entry || entry->state == bos::DXmlTempFileManager::kFree || !entry->path)
            continue;
        // A stream a part holds is read where it is; the others are asked for.
        if (entry->stream)
            out[entry->path.get()] = pptx_temp_files_support::ReadStream(entry->stream);
        else
            others.emplace_back(entry->path.get());
    }
    for (const std::string& p : others) {
        IZuvShiftStream* stream = nullptr;
        const ResultCode rc =
            model->GetTempFiles(p.c_str(), false, bos::kXmlTempReadOnly, &stream, nullptr);
        if (rc != kResultOk || !stream) {
            ADD_FAILURE() << "no working copy of " << p << ": " << std::hex << rc;
            continue;
        }
        out[p] = pptx_temp_files_support::ReadStream(stream);
        model->ReleaseTempFiles(&stream, nullptr);
    }
    return out;
}

/// The package's entries by name.
inline std::map<std::string, std::string> PackageEntries(const std::string& path) {
    std::vector<pptx_temp_files_support::ArchiveEntry> entries;
    EXPECT_TRUE(pptx_temp_files_support::ReadArchive(path, &entries));
    std::map<std::string, std::string> out;
    for (auto& e : entries)
        out[e.name] = std::move(e.data);
    return out;
}

} // namespace pptx_edit_support
