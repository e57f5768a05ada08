#include "model-fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cfb.h"
#include "testsupport/run.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/stream.h"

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
        if (s.stream == nullptr || rc != kResultOk)
            continue;
        VFile* working = s.stream->GetFile();
        rc = working->FlushBuffer();
        if (rc == kResultOk)
            rc = OleDeleteStream(storage, s.name);
        if (rc == kResultOk)
            rc = OleCreateStream(storage, s.name, working);
    }
    const ResultCode closed = OleCloseStorage(storage);
    return rc != kResultOk ? rc : closed;
}

std::vector<std::string> PoiDump(const std::string& mode, const std::string& path) {
    const std::string dump = std::string(OSTX_SOURCE_DIR) + "/tools/ostx/tests/PoiDump.java";
    const auto run = testsupport::Run({"java", "-cp",
                                       "/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar",
                                       dump, mode, path});
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    return lines;
}
