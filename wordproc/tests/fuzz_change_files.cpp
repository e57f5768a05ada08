// Loads the change log, a selection store, a saved state, a .docx part's change file and the
// paragraph byte-offset cache's change file from arbitrary bytes and walks them both ways, and
// resumes a suspended document whose saved state (the view's record with it) is arbitrary: every
// outcome must be a result code, never a crash, overrun or a huge allocation. The first byte
// picks the file; the next four the change number to load at.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

namespace {

/// The folders made by this run go when it exits (a timeout's _Exit still leaves them).
void RemoveAtExit(const std::string& folder) {
    static std::vector<std::string>* folders = [] {
        static std::vector<std::string> all;
        std::atexit([] {
            std::error_code ec;
            for (const auto& f : all)
                std::filesystem::remove_all(f, ec);
        });
        return &all;
    }();
    folders->push_back(folder);
}

class FolderExtender : public IPlatformExtender {
public:
    FolderExtender() {
        char folder[] = "/tmp/ostx-fuzz-changes-XXXXXX";
        if (::mkdtemp(folder)) {
            m_folder = folder;
            RemoveAtExit(m_folder);
        }
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }
    std::string Path(const char* name) const { return m_folder + "/f" + name; }

private:
    std::string m_folder;
};

/// A part object over its working stream, as the model's parts are.
class FuzzPart : public DXmlDataObject {
public:
    ResultCode Flush() override { return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk; }
};

/// A working stream in the folder holding `size` bytes of filler.
DStream* MakeStream(FolderExtender* extender, const char* name, unsigned size) {
    auto* stream = new DStream;
    VFile* f = stream->GetFile();
    const std::string filler(size, 'x');
    if (extender->InitWorkingFile(f, name) != kResultOk || f->Create() != kResultOk ||
        f->Open(VFile::kReadWrite) != kResultOk ||
        (size && f->Write(size, filler.data()) != kResultOk)) {
        stream->ReleaseStream();
        return nullptr;
    }
    return stream;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        (void)std::fwrite(data, 1, size, f); // a short file is just another input
    std::fclose(f);
}

/// One document suspended once, in a folder of its own; each input resumes it from the files as
/// the suspend left them, with the saved state's version and save state kept and the rest
/// (counters, selections, the view's record) replaced by the input.
class SuspendedDocument {
public:
    SuspendedDocument() : m_extender(MakeFolder()) {
        const std::string source = std::string(OSTX_CORPUS_DIR) + "/poi/document/simple.doc";
        m_copy = m_folder + "/doc.doc";
        std::error_code ec;
        std::filesystem::copy_file(source, m_copy, ec);
        if (ec || m_extender.Init(&m_timers) != kResultOk || m_file.Init(m_copy.c_str()) != 0)
            return;
        DWordModel model;
        if (model.OpenFile(&m_file, &m_extender, nullptr, nullptr, nullptr, nullptr) != 0 ||
            model.GetFileSignature(&m_signature) != kResultOk ||
            model.SuspendFile(nullptr) != kResultOk)
            return;
        for (const auto& e : std::filesystem::directory_iterator(m_folder)) {
            if (e.path().filename() == "doc.doc")
                continue;
            std::vector<uint8_t> bytes(e.file_size());
            FILE* f = std::fopen(e.path().c_str(), "rb");
            if (!f)
                return;
            const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            if (got != bytes.size())
                return;
            m_files[e.path().filename().string()] = std::move(bytes);
        }
        m_ready = true;
    }

    void Resume(const uint8_t* data, size_t size) {
        if (!m_ready)
            return;
        // Whatever the last resume left goes; the suspended files come back as they were.
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            if (e.path().filename() != "doc.doc")
                std::filesystem::remove(e.path());
        const std::string state = std::to_string(m_signature.uniqueID) + kSavedStateFileName;
        for (const auto& [name, bytes] : m_files) {
            std::vector<uint8_t> out = bytes;
            if (name == state) {
                out.resize(std::min<size_t>(out.size(), 6));
                out.insert(out.end(), data, data + size);
            }
            Write(m_folder + "/" + name, out.data(), out.size());
        }
        DWordModel model;
        DPGWView view;
        if (view.Init(&model, nullptr, &m_extender) != kResultOk)
            return;
        pgw_file_signature signature = m_signature;
        bool missing = false, replayed = false;
        if (model.UnsuspendFile(&m_file, &m_extender, &signature, &view, kPgwRecoveryResume,
                                nullptr, &missing, &replayed) == kResultOk)
            (void)model.CloseFile(); // any code is fine
    }

private:
    std::string MakeFolder() {
        char folder[] = "/tmp/ostx-fuzz-resume-XXXXXX";
        if (::mkdtemp(folder)) {
            m_folder = folder;
            RemoveAtExit(m_folder);
        }
        return m_folder;
    }
    std::string m_folder;
    DTimerManagerCocoaTouch m_timers{"fuzz"};
    DPlatformExtenderCocoaTouch m_extender;
    std::string m_copy;
    VFile m_file;
    pgw_file_signature m_signature{};
    std::map<std::string, std::vector<uint8_t>> m_files;
    bool m_ready = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FolderExtender extender;
    if (size < 5)
        return 0;
    const unsigned which = data[0] % 6;
    const unsigned changeNumber = get_ule32(data + 1) % 4096;
    data += 5;
    size -= 5;
    char prefix[] = "f";
    DSelectionManager selections;
    if (which == 0) {
        Write(extender.Path(kGenericChangeFileName), data, size);
        DGenericChange log;
        if (log.Load(nullptr, &extender, prefix, changeNumber, false) == kResultOk) {
            bool loaded = true;
            for (int i = 0; i < 64 && loaded; ++i)
                if (log.LoadPreviousChange(&loaded) != kResultOk)
                    break;
            loaded = true;
            for (int i = 0; i < 64 && loaded; ++i)
                if (log.LoadNextChange(&loaded) != kResultOk)
                    break;
            int valid = 0;
            (void)log.GetTotalNumberOfValidChangesOnRecovery(static_cast<int>(changeNumber),
                                                             &valid); // any code is fine
        }
        (void)log.UnLoad(true); // the next input writes the file afresh
    } else if (which == 1) {
        Write(extender.Path(kSelectionChangeFileName), data, size);
        DSelectionChange store;
        if (store.Load(DSelectionChange::kUndoStore, nullptr, &selections, &extender, prefix,
                       0x7FFFFFFF) == kResultOk) {
            bool found = false;
            for (unsigned n : {changeNumber, 0u})
                if (store.CheckSelectionStorage(true, n, &found) == kResultOk && found)
                    (void)store.ReadStoredSelection(true); // damage is an expected outcome
            if (store.CheckSelectionStorage(false, changeNumber, &found) == kResultOk && found)
                (void)store.ReadStoredSelection(false); // likewise
        }
        (void)store.UnLoad(true); // likewise
    } else if (which == 3) {
        char name[24];
        DXmlChangeTracker::ComputeChangeFileName(DXmlDataObject::kMainDocument, name);
        Write(extender.Path(name), data, size);
        DStream* stream = MakeStream(&extender, "fXMLpart.zuv", 2048);
        if (stream) {
            {
                FuzzPart part;
                XmlDataLoadParams params;
                params.base.platformExtender = &extender;
                params.base.tableStream = stream;
                params.base.namePrefix = prefix;
                params.base.changeNumber = changeNumber;
                if (part.Load(&params, DXmlDataObject::kMainDocument) == kResultOk) {
                    bool done = true;
                    for (int i = 0; i < 64 && done; ++i)
                        if (part.Undo(&done) != kResultOk)
                            break;
                    done = true;
                    for (int i = 0; i < 64 && done; ++i)
                        if (part.Redo(&done) != kResultOk)
                            break;
                    // A new change after whatever the file held.
                    if (part.StartChange() == kResultOk &&
                        part.GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart, 0) ==
                            kResultOk)
                        (void)part.InsertAndTrack("abc", 3); // any code is fine
                    (void)part.EndChange();
                }
                (void)part.UnLoad(true);
            }
            stream->ReleaseStream();
        }
    } else if (which == 4) {
        Write(extender.Path(DXmlByteCache::kChangeFileName), data, size);
        DStream* table = MakeStream(&extender, "fXMLTableStream.zuv", 0);
        if (table) {
            {
                DXmlFib fib;
                DWordState state;
                DGenericChange log;
                DataLoadParams params;
                params.fib = &fib;
                params.genericChange = &log;
                params.platformExtender = &extender;
                params.tableStream = table;
                params.namePrefix = prefix;
                params.createFiles = true;
                if (fib.Load(table) == kResultOk && state.Load(params, &selections, nullptr) == 0) {
                    log.SetWordState(&state);
                    for (unsigned i = 0; i < changeNumber % 32; ++i)
                        (void)state.EndChange();
                    params.createFiles = false;
                    params.changeNumber = state.GetCurrentChangeNumber();
                    DXmlByteCache cache;
                    // The load reads the change file only when it reopens one; the entries
                    // come first, so that replays have something to change.
                    params.createFiles = true;
                    if (cache.Load(&params, DXmlFib::kByteCacheDataType) == kResultOk) {
                        for (unsigned i = 0; i < 24; ++i)
                            (void)cache.AppendEntry(i * 40);
                        (void)cache.Flush();
                        (void)cache.UnLoad(false);
                    }
                    Write(extender.Path(DXmlByteCache::kChangeFileName), data, size);
                    DXmlByteCache reopened;
                    params.createFiles = false;
                    if (reopened.Load(&params, DXmlFib::kByteCacheDataType) == kResultOk) {
                        for (int i = 0; i < 40; ++i) {
                            if (reopened.Undo() != kResultOk)
                                break;
                            (void)state.Undo();
                        }
                        for (int i = 0; i < 40; ++i) {
                            if (reopened.Redo() != kResultOk)
                                break;
                            (void)state.Redo();
                        }
                        unsigned v = 0;
                        for (unsigned i = 0; i < reopened.GetCount(); ++i)
                            (void)reopened.GetEntry(i, &v); // any code is fine
                    }
                    (void)reopened.UnLoad(true);
                }
                (void)state.UnLoad(true);
            }
            table->ReleaseStream();
        }
    } else if (which == 5) {
        static SuspendedDocument document;
        document.Resume(data, size);
    } else {
        Write(extender.Path(kSavedStateFileName), data, size);
        DWordState state;
        DataLoadParams params;
        params.platformExtender = &extender;
        params.namePrefix = prefix;
        if (state.Load(params, &selections, nullptr) == kResultOk) {
            unsigned length = 0;
            (void)state.GetDataLength(&length); // any code is fine
            (void)state.Undo();
            (void)state.Redo();
        }
        (void)state.UnLoad(true); // likewise
    }
    return 0;
}
