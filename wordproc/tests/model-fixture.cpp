/*
 * Prepares documents for tests and compares them from outside the model: a corpus file is copied
 * and opened, edited streams are put back into a compound file, and a Java helper's text output is
 * split into one dump per document. The compound-file writers share one pattern: open the storage,
 * run steps that stop at the first failure, close the storage regardless, and return the earliest
 * error.
 */
#include "model-fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cfb.h"
#include "testsupport/run.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/stream.h"

// The corpus file itself is never opened here, so edits reach only the copy. The Init checks are
// non-fatal expectations, so a failure marks the test but construction goes on.
OpenDoc::OpenDoc(const std::string& corpusPath) : ext(dir / "scratch") {
    std::filesystem::create_directory(ext.GetFolder());
    copy = dir / "doc.doc";
    std::filesystem::copy_file(corpusPath, copy);
    EXPECT_EQ(ext.Init(&timers), kResultOk);
    EXPECT_EQ(file.Init(copy.c_str()), kResultOk);
}

ResultCode WriteBack(DWordModel& model, const std::string& original, const std::string& out) {
    std::error_code ec;
    std::filesystem::copy_file(original, out, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec)
        return kErrFileCannotCreate;
    // The FIB flag names which of the two table streams is in use, so the replacement must go
    // under that same name.
    const bool table1 = (model.GetFib()->GetFib()->flags & wdFIB::kFlagWhichTable) != 0;
    const struct {
        const char* name;
        DStream* stream;
    } streams[] = {{"WordDocument", model.GetWordDocumentStream()},
                   {table1 ? "1Table" : "0Table", model.GetTableStream()},
                   {"Data", model.GetDataStream()}};
    VFile file;
    OSTX_TRY(file.Init(out.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeReadWrite, &storage));
    ResultCode rc = kResultOk;
    for (const auto& s : streams) {
        // A null stream is skipped, leaving the copied file's own stream in place.
        if (s.stream == nullptr || rc != kResultOk)
            continue;
        VFile* working = s.stream->GetFile();
        // Buffered writes must reach the working file before its contents are copied into the
        // storage.
        rc = working->FlushBuffer();
        if (rc == kResultOk)
            rc = OleDeleteStream(storage, s.name);
        if (rc == kResultOk)
            rc = OleCreateStream(storage, s.name, working);
    }
    // The storage is closed even after a failure; a close error is reported only when nothing
    // failed earlier.
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

ResultCode PatchWordDocument(const std::string& path, unsigned offset,
                             const std::vector<uint8_t>& bytes) {
    VFile file, stream;
    OSTX_TRY(file.Init(path.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeReadWrite, &storage));
    char buffer[4096];
    ResultCode rc = stream.Init(); // a temporary file
    if (rc == kResultOk)
        rc = stream.Open(VFile::kReadWrite);
    // The stream is flattened to the temporary file before its deletion below, because that copy
    // is the source for the new one.
    if (rc == kResultOk)
        rc = OleFlattenStream(storage, &stream, "WordDocument", buffer, sizeof buffer);
    if (rc == kResultOk)
        rc = stream.Seek(offset);
    if (rc == kResultOk)
        rc = stream.Write(unsigned(bytes.size()), bytes.data());
    // Writing 4 bytes at offset 10 leaves the position at 14, so the file is rewound before it is
    // copied back.
    if (rc == kResultOk)
        rc = stream.Seek(0u);
    if (rc == kResultOk)
        rc = OleDeleteStream(storage, "WordDocument");
    if (rc == kResultOk)
        rc = OleCreateStream(storage, "WordDocument", &stream);
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

std::vector<std::vector<std::string>> PoiDumps(const std::string& mode,
                                               const std::vector<std::string>& paths) {
    // The helper is compiled once into the build tree (cmake/PoiPeer.cmake).
    std::vector<std::string> argv = {
        OSTX_JAVA, "-cp",
        std::string(OSTX_POI_CLASSES) +
            ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar",
        "PoiDump", mode};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const auto run = testsupport::Run(argv);
    // Each file's block starts with its "file<TAB>PATH" line, in the order given.
    std::vector<std::vector<std::string>> dumps;
    size_t start = 0;
    // Only text ending in a newline counts as a line, and lines before the first "file" line are
    // dropped.
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = run.out.substr(start, end - start);
        if (line.rfind("file\t", 0) == 0)
            dumps.emplace_back();
        if (!dumps.empty())
            dumps.back().push_back(std::move(line));
    }
    // Pads with empty dumps: three paths but one block gives one filled and two empty entries. It
    // also guarantees PoiDump an element for front().
    dumps.resize(paths.size());
    return dumps;
}

std::vector<std::string> PoiDump(const std::string& mode, const std::string& path) {
    return PoiDumps(mode, {path}).front();
}
