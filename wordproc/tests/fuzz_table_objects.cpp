// Fuzz target: the table stream's block objects (style sheet, string tables, list tables) loaded
// from arbitrary bytes and used. A compound file gives its WordDocument stream's FIB block and
// its table stream (the corpus documents are the seeds); any other input is a FIB block of 898
// bytes (the positions of the structures) followed by the table stream. Every style, font, name,
// list level and override is read, the previews of each list are made, a built-in style, a font and
// a new list are added. Every outcome must be a result code: no crash, overrun, hang or huge
// allocation.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/cfb.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/working-file.h"

namespace {

// One instance serves the whole process, so working files of the same name are met again by later
// inputs; the folder goes away with the destructor at exit.
class FolderExtender : public IPlatformExtender {
public:
    FolderExtender() {
        char folder[] = "/tmp/ostx-fuzz-tables-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        m_folder = folder;
    }
    ~FolderExtender() override {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }

private:
    std::string m_folder;
};

// Gives the level and override tables a way to reach each other and the list table through one
// interface. Members are built in declaration order, so lvl receives this before lfo exists; its
// constructor may keep the pointer but must not use lfo through it.
struct Tables : IListTables {
    DLst* GetListTable() override { return &lst; }
    DLvl* GetListLevels() override { return &lvl; }
    DLfo* GetListOverrides() override { return &lfo; }
    DLst lst;
    DLvl lvl{this};
    DLfo lfo{this};
};

// Returns a stream that holds exactly the given bytes, or null after releasing its own reference.
// The caller must release what it gets.
DStream* MakeStream(FolderExtender* extender, const char* name, const uint8_t* data, size_t size) {
    auto* stream = new DStream();
    char prefix[] = "z";
    unsigned written = 0;
    // SetSize(0) makes sure that nothing from an earlier, longer input stays behind a shorter one,
    // which would make a finding depend on the order of the runs.
    if (OpenWorkingFile(extender, stream->GetFile(), name, prefix, true) != kResultOk ||
        stream->SetSize(0) != kResultOk ||
        (size && stream->Write(static_cast<unsigned>(size), data, &written) != kResultOk)) {
        stream->ReleaseStream();
        return nullptr;
    }
    return stream;
}

// Reads the styles by number first and adds built-in ones afterwards, so the reads see the sheet
// as it was loaded.
void UseStyles(DataLoadParams* params) {
    DStsh stsh;
    if (stsh.Load(params) != kResultOk)
        return;
    uint32_t count = 0;
    (void)stsh.GetStyleCount(&count);
    char papx[DStsh::kUpxBufferSize];
    char chpx[DStsh::kUpxBufferSize];
    // The count comes from the input, so it is capped. The cap also keeps the casts below exact,
    // since 4095 fits in 16 bits.
    for (uint32_t istd = 0; istd < count && istd < 4096; ++istd) {
        uint16_t pl = 0, cl = 0, tl = 0, base = 0, next = 0;
        (void)stsh.GetUpx(static_cast<uint16_t>(istd), &pl, papx, &cl, chpx, &tl, nullptr);
        (void)stsh.GetBaseStyle(static_cast<uint16_t>(istd), &base);
        (void)stsh.GetFollowStyle(static_cast<uint16_t>(istd), &next);
    }
    // The bound is asked again on each turn, so it follows any change that AddStyle makes to the
    // list.
    for (unsigned i = 0; i < stsh.GetStyleListCount(); ++i) {
        VString name;
        pgw_style_type type{};
        (void)stsh.GetStyleInformation(i, &name, &type);
        (void)stsh.AddStyle(i); // the outcome is any result code
    }
    (void)stsh.Flush();
    (void)stsh.UnLoad(true);
}

// Each table is loaded on its own and a failure skips just its own block, so one damaged table
// does not keep the others from being tried.
void UseStrings(DataLoadParams* params) {
    DSttbfffn fonts;
    if (fonts.Load(params) == kResultOk) {
        for (unsigned i = 0; i < fonts.GetCount() && i < 4096; ++i) {
            wdSmallFFN font;
            (void)fonts.GetFont(i, &font);
        }
        VString name;
        if (name.Copy("Garamond", VString::kEncodeWindows1252) == kResultOk) {
            unsigned index = 0;
            (void)fonts.FindFont(name, &index);
        }
        (void)fonts.Flush();
    }
    (void)fonts.UnLoad(true);
    DSttbfBkmk bookmarks;
    if (bookmarks.Load(params, IFib::kSttbfBkmk) == kResultOk) {
        VString name;
        for (unsigned i = 0; i < bookmarks.GetCount() && i < 4096; ++i)
            (void)bookmarks.GetBookmarkName(i, &name);
        // The lookup and the insertion reuse the name left by the loop, an empty one if there were
        // no entries. The entry inserted at 0 is the one removed again.
        unsigned index = 0;
        (void)bookmarks.GetBookmarkIndexByName(name, &index);
        (void)bookmarks.InsertName(0, name, true);
        (void)bookmarks.RemoveEntry(0, true);
    }
    (void)bookmarks.UnLoad(true);
    DSttbfAtnbkmk comments;
    if (comments.Load(params, IFib::kSttbfAtnBkmk) == kResultOk)
        for (unsigned i = 0; i < comments.GetCount() && i < 4096; ++i) {
            wdATNBKMK atn;
            (void)comments.GetAtnbkmk(i, &atn);
        }
    DSttbfRMark authors;
    if (authors.Load(params, IFib::kSttbfRMark) == kResultOk) {
        VString author;
        for (unsigned i = 0; i < authors.GetCount() && i < 4096; ++i)
            (void)authors.GetRMarkAuthor(i, &author);
        // As with the bookmarks, the author left by the loop is used, so a table without entries
        // is tried with an empty name.
        unsigned index = 0;
        (void)authors.SetRMarkAuthor(author, &index);
    }
    DSttbf names;
    (void)names.Load(params, IFib::kSttbListNames);
}

void UseLists(DataLoadParams* params) {
    Tables t;
    // All three must load, because the calls below combine them: an override leads to a list, and
    // a list to its levels.
    if (t.lfo.Load(params) != kResultOk || t.lst.Load(params) != kResultOk ||
        t.lvl.Load(params) != kResultOk)
        return;
    // Both loops step outside the valid range on purpose. Override numbers count from one, so with
    // three overrides the loop runs from 0 to 4 and tries a miss at either end; levels are 0 to 8,
    // so 9 is one too far.
    for (unsigned ilfo = 0; ilfo <= t.lfo.GetCount() + 1 && ilfo < 2048; ++ilfo)
        for (uint8_t level = 0; level < 10; ++level) {
            LevelRecord r;
            bool overridden = false;
            (void)t.lvl.GetFullLevelData(static_cast<uint16_t>(ilfo), level, &r, &overridden);
        }
    for (unsigned i = 0; i < t.lst.GetCount() && i < 2048; ++i) {
        wdLSTF lstf;
        std::vector<LevelRecord> levels;
        // GetList has to come first, as it fills in the lsid by which the levels are looked up.
        if (t.lst.GetList(i, &lstf) != kResultOk ||
            t.lvl.ReadListLevels(lstf.lsid, &levels) != kResultOk)
            continue;
        // The bound is nine whatever the size of levels, so PreviewString has to check the level
        // itself. That makes 9 times 3, or 27, previews for a list.
        for (uint32_t level = 0; level < 9; ++level)
            for (uint32_t n = 1; n <= 3; ++n) {
                VString preview;
                (void)PreviewString(levels, level, n, &preview);
            }
    }
    // The manager works on the same three tables, so the new list is added next to whatever the
    // input contained.
    DListManagerWord manager;
    manager.Init(&t.lfo, &t.lst, &t.lvl, nullptr, nullptr);
    std::vector<uint8_t> bytes;
    std::vector<LevelRecord> levels(9);
    if (DLvl::GetDefaultLVLF(0, 9, &bytes) == kResultOk) {
        auto* format = new DListFormatWord();
        for (unsigned l = 0; l < 9; ++l) {
            levels[l].lvlf.iStartAt = 1;
            // In the Word format a unit from 0 to 8 in the level text stands for the number of
            // that level. For l = 2 the text is the unit 2 and a full stop, which shows as the
            // third level's number with a stop after it.
            levels[l].text = {static_cast<uint16_t>(l), '.'};
        }
        uint16_t ilfo = 0;
        if (format->SerializeIn(levels) == kResultOk)
            (void)manager.WriteNewList(format, &ilfo);
        // Drops this function's reference on both paths, whether or not the list was written.
        format->Release();
    }
    (void)t.lst.Flush();
    (void)t.lvl.Flush();
    (void)t.lfo.Flush();
}

/// A whole stream of a compound file (its size is bounded by the file's).
bool ReadStream(DHandleStruct* storage, const char* name, std::vector<uint8_t>* out) {
    DHandleStruct* stream = nullptr;
    if (OleOpenStreamByName(storage, name, &stream) != kResultOk)
        return false;
    out->resize(OleGetStreamSize(stream));
    unsigned long read = 0;
    // An empty stream counts as success without a read, and read then stays 0.
    const bool ok =
        out->empty() || OleReadStream(stream, out->size(), reinterpret_cast<char*>(out->data()),
                                      &read) == kResultOk;
    // Keeps just the bytes that arrived: if the stream states 5000 and the read gives 4200, the
    // vector ends at 4200, and after a failure it is empty.
    out->resize(ok ? read : 0);
    (void)OleCloseStream(stream); // a read-only stream: nothing to lose
    return ok;
}

/// The FIB block and the table stream of a compound file held in `path`.
bool FromCompoundFile(const std::string& path, std::vector<uint8_t>* bytes) {
    VFile file;
    if (file.Init(path.c_str()) != kResultOk || !OleIsDocFile(&file))
        return false;
    DHandleStruct* storage = nullptr;
    if (OleOpenDocFile(&file, 0, &storage) != kResultOk)
        return false;
    std::vector<uint8_t> word, table;
    // The size test guards both the flag byte read below and the copy of the block, which takes
    // kBlockSize bytes without looking again.
    bool ok = ReadStream(storage, "WordDocument", &word) && word.size() >= wdFIB::kBlockSize;
    if (ok) {
        // The flags are a little-endian 16-bit value at offset 10, so bit 9 is bit 1 of byte 11.
        const bool one = (word[11] & 0x02) != 0; // fWhichTblStm
        ok = ReadStream(storage, one ? "1Table" : "0Table", &table);
    }
    (void)OleCloseStorage(storage); // read only
    if (!ok)
        return false;
    // The result has the layout of a raw input, block first and table stream after it, so the
    // caller treats both alike. Until this point bytes is untouched, and a failure leaves it as it
    // was.
    bytes->assign(word.begin(), word.begin() + wdFIB::kBlockSize);
    bytes->insert(bytes->end(), table.begin(), table.end());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    static FolderExtender extender;
    static PGWLocale locale;
    static const bool named = SetUpLocale(&locale) == kResultOk;
    // The process number keeps fuzzers that run side by side from overwriting each other's file.
    static const std::string document =
        std::filesystem::temp_directory_path() / ("ostx-fuzz-tables-" + std::to_string(::getpid()));
    if (!named)
        return 0;
    // Declared out here because input may be pointed into it below and is used until the end of
    // the function.
    std::vector<uint8_t> extracted;
    // If the file cannot be written or is no usable compound file, the raw bytes are used as they
    // came.
    if (FILE* f = std::fopen(document.c_str(), "wb")) {
        const bool written = inputSize == 0 || std::fwrite(input, 1, inputSize, f) == inputSize;
        std::fclose(f);
        if (written && FromCompoundFile(document, &extracted)) {
            input = extracted.data();
            inputSize = extracted.size();
        }
    }
    const uint8_t* data = input;
    const size_t size = inputSize;
    // This also keeps the subtraction below from wrapping; an input of exactly kBlockSize bytes
    // gives an empty table stream.
    if (size < wdFIB::kBlockSize)
        return 0;
    DStream* wordDocument = MakeStream(&extender, "WdDoc.zuv", data, wdFIB::kBlockSize);
    DStream* table =
        MakeStream(&extender, "Table.zuv", data + wdFIB::kBlockSize, size - wdFIB::kBlockSize);
    DFib fib;
    if (wordDocument && table && fib.Read(wordDocument, 0) == kResultOk) {
        char prefix[] = "z";
        DataLoadParams params;
        params.fib = &fib;
        params.platformExtender = &extender;
        params.tableStream = table;
        params.namePrefix = prefix;
        params.styleDefaults = &locale;
        // The three share one FIB and one table stream, so changes flushed by one may be met by
        // the next.
        UseStyles(&params);
        UseStrings(&params);
        UseLists(&params);
    }
    // Either stream can be null when MakeStream failed, so the two are released independently.
    if (table)
        table->ReleaseStream();
    if (wordDocument)
        wordDocument->ReleaseStream();
    return 0;
}
