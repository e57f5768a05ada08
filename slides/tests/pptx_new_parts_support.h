// What the tests of new parts and slide operations share: a package opened by the model in a
// scratch folder of its own, the working copies read back as text, the redraw broadcasts
// counted, and one python run that checks a whole batch of parts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/vfile.h"
#include "pptx_temp_files_support.h"
#include "pptx_test_fakes.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/view-messages.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-temp-file-manager.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_new_parts_support {

namespace bos = Brommel_Ostrane_Stagewell;

/// Counts the data-change and redraw messages the model sends to the views.
class ViewMessages : public IListener {
public:
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        if (channel == bos::kPptDataChannel && message)
            ++counts[message->GetType()];
        return kResultOk;
    }
    std::map<uint32_t, int> counts;
};

/// A package (a copy of `source`, or written from `entries`) opened by the model.
struct OpenDeck {
    testsupport::ScopedDir dir;
    std::unique_ptr<pptx_test_support::FakePlatform> platform;
    VFile file;
    bos::DXmlPowerPointFile* model = new bos::DXmlPowerPointFile();
    ViewMessages messages;
    ResultCode opened = kResultOk;
    std::string path;

    explicit OpenDeck(const std::vector<pptx_test_support::ZipEntrySpec>& entries) {
        path = dir / "deck.pptx";
        EXPECT_TRUE(pptx_test_support::WriteZip(path, entries));
        Open();
    }
    explicit OpenDeck(const std::string& source) {
        path = dir / "deck.pptx";
        std::filesystem::copy_file(source, path);
        Open();
    }
    ~OpenDeck() {
        (void)platform->GetListenerManager()->UnregisterListener(bos::kPptDataChannel, &messages);
        (void)model->CloseFile();
        model->Release();
    }
    OpenDeck(const OpenDeck&) = delete;
    OpenDeck& operator=(const OpenDeck&) = delete;

    /// The slide ids in show order.
    std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        uint16_t count = 0;
        EXPECT_EQ(model->GetSlideCount(&count, false), kResultOk);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            EXPECT_EQ(model->GetSlideID(i, &id, false), kResultOk);
            ids.push_back(id);
        }
        return ids;
    }
    std::string SlidePath(uint16_t index) {
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(index, &id, false), kResultOk);
        char* text = nullptr;
        EXPECT_EQ(model->GetPresentationPart()->GetSlidePath(id, &text), kResultOk);
        std::string out = text ? text : "";
        std::free(text);
        return out;
    }
    /// The part's current content (its working copy, or the package's entry); pending edits of
    /// the shared parts are written first.
    std::string Part(const std::string& part) {
        EXPECT_EQ(model->Flush(), kResultOk);
        bos::DXmlTempFileManager* files = model->GetTempFileManager();
        uint32_t index = 0;
        if (files->FindFileByPath(part.c_str(), &index) == kResultOk) {
            const bos::DXmlTempFileManager::CacheEntry* entry = files->GetEntry(index);
            if (entry->stream) {
                // The shared stream: read from its start, its position put back.
                unsigned at = 0;
                EXPECT_EQ(entry->stream->Tell(&at), kResultOk);
                std::string out = pptx_temp_files_support::ReadStream(entry->stream);
                EXPECT_EQ(entry->stream->Seek(at, IZuvStream::kFromStart), kResultOk);
                return out;
            }
            bos::DXmlStream* stream = nullptr;
            if (files->GetTempFile(part.c_str(), bos::kXmlTempEditable, &stream) != kResultOk)
                return "<unavailable " + part + ">";
            std::string out = pptx_temp_files_support::ReadStream(stream);
            EXPECT_EQ(files->ReleaseFile(stream), kResultOk);
            return out;
        }
        IZuvStream* stream = nullptr;
        if (files->GetDirectStreamAccess(part.c_str(), &stream) != kResultOk || !stream)
            return "<missing " + part + ">";
        std::string out = pptx_temp_files_support::ReadOnward(stream);
        stream->ReleaseStream();
        return out;
    }
    bool Exists(const std::string& part) {
        bool exists = false;
        EXPECT_EQ(model->GetTempFileManager()->DoesFileExist(part.c_str(), &exists), kResultOk);
        return exists;
    }
    void Select(uint16_t slide) {
        bos::PptSelection selection = {{slide, bos::kPptNoBlockLine, 0},
                                       {slide, bos::kPptNoBlockLine, 0}};
        ASSERT_EQ(model->SetSelection(&selection), kResultOk);
    }

private:
    void Open() {
        std::filesystem::create_directory(dir.path() / "scratch");
        platform = std::make_unique<pptx_test_support::FakePlatform>(
            (dir.path() / "scratch").string() + "/");
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        opened = model->OpenFile(&file, platform.get(), nullptr, nullptr);
        EXPECT_EQ(platform->GetListenerManager()->RegisterListener(bos::kPptDataChannel, &messages),
                  kResultOk);
    }
};

/// Writes each named text into a folder and runs `script` (python3) over the folder once; the
/// script prints "ok" when all its checks pass.
inline void RunPythonChecks(const std::map<std::string, std::string>& files,
                            const std::string& script) {
    testsupport::ScopedDir dir;
    for (const auto& [name, text] : files) {
        std::filesystem::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", script, dir.str()}, 120);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

} // namespace pptx_new_parts_support
