// Opening and unpacking a .docx as the Open XML model does (DXmlWordModel::OpenPackage: the
// package recognised, the main part into its part store, the parts its relationships name into
// working files) on long-tenth.docx, long.docx, and long.docx with 45 MB of stored pictures
// added (never unpacked): LibreOffice's .docx form of the word processor's benchmark documents
// (gen_long_docx.py in the build tree). Beside it, in the same run, the floor: core's ZIP
// reader inflating the same entries into files, and the main part deflated at level 1 into a
// ZIP archive as the part store keeps it. The close is untimed.
// Aims: within 1.5 times the floor, flat in the pictures' size, peak heap under 2 MiB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace fs = std::filesystem;

namespace {

/// The sizes: 10 and 100 percent of long.docx, and 145 for the whole with the pictures.
constexpr int64_t kWithPictures = 145;
constexpr uint32_t kPictureBytes = 45u << 20;

class UnpackEnv {
public:
    UnpackEnv() {
        char tmpl[] = "/tmp/ostx-bench-docx-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) {
            m_root = tmpl;
            ScratchSetRoot(m_root.c_str());
            std::error_code ec;
            fs::create_directory(Work(), ec);
            fs::create_directory(Floor(), ec);
        }
    }
    ~UnpackEnv() {
        ScratchSetRoot(nullptr);
        std::error_code ec;
        if (!m_root.empty())
            fs::remove_all(m_root, ec);
    }
    bool Ready() const { return !m_root.empty(); }
    std::string Work() const { return m_root + "/work"; }
    std::string Floor() const { return m_root + "/floor"; }
    std::string Root() const { return m_root; }

private:
    std::string m_root;
};

UnpackEnv& Env() {
    static UnpackEnv env;
    return env;
}

std::string Source(int64_t size) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" +
           (size == 10 ? "long-tenth.docx" : "long.docx");
}

/// long.docx with kPictureBytes of incompressible pictures added as stored entries, made once
/// per run.
ResultCode WithPictures(std::string* path) {
    *path = Env().Root() + "/long-pictures.docx";
    if (fs::exists(*path))
        return kResultOk;
    std::error_code ec;
    fs::copy_file(Source(100), *path, ec);
    if (ec)
        return kErrFileCannotCreate;
    VFile file;
    OSTX_TRY(file.Init(path->c_str()));
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks{};
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendAddInZip, nullptr, &callbacks);
    if (!zip)
        return kErrZipBadArchive;
    std::mt19937 random(45);
    std::vector<uint32_t> block(1u << 18); // 1 MiB
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    for (uint32_t done = 0, n = 1; done < kPictureBytes; done += 4u << 20, ++n) {
        const std::string name = "word/media/image" + std::to_string(n) + ".png";
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0) !=
            ZipOk)
            break;
        for (int mb = 0; mb < 4; ++mb) {
            for (uint32_t& w : block)
                w = random();
            (void)zipWriteInFileInZip(zip, block.data(), uint32_t(block.size() * 4));
        }
        (void)zipCloseFileInZip(zip);
    }
    const int zr = zipClose(zip, nullptr);
    return zr == ZipOk ? kResultOk : TranslateMiniZipErrToCoreErr(zr);
}

bool FindDoc(benchmark::State& state, std::string* path) {
    *path = Source(state.range(0));
    if (!fs::exists(*path)) {
        state.SkipWithError((*path + " is missing: make it with `ninja wp_bench_docx` in the "
                                     "build folder (needs LibreOffice)")
                                .c_str());
        return false;
    }
    if (!Env().Ready()) {
        state.SkipWithError("cannot make the scratch root");
        return false;
    }
    if (state.range(0) == kWithPictures)
        BenchCheck(WithPictures(path), "adding the pictures");
    return true;
}

/// The part names the model unpacks from `path`, main part first (from one untimed open).
std::vector<std::string> UnpackedParts(const std::string& path) {
    DPlatformExtenderCocoaTouch extender(Env().Work());
    BenchCheck(extender.Init(nullptr), "the binding");
    VFile file;
    BenchCheck(file.Init(path.c_str()));
    DXmlWordModel model;
    BenchCheck(model.OpenPackage(&file, &extender, nullptr, nullptr), "OpenPackage");
    const SupportingPartNames& names = model.GetSupportingPartNames();
    std::vector<std::string> parts = {names.names[SupportingPartNames::kMainDocument]};
    char* rels = nullptr;
    BenchCheck(DXmlWordModel::GetRelationshipPartName(parts[0].c_str(), &rels));
    if (model.GetPartStream(DXmlWordModel::kMainRelationships))
        parts.push_back(rels);
    std::free(rels);
    for (unsigned kind : {SupportingPartNames::kStyles, SupportingPartNames::kFonts,
                          SupportingPartNames::kNumbering, SupportingPartNames::kFootnotes,
                          SupportingPartNames::kEndnotes, SupportingPartNames::kComments})
        if (names.names[kind])
            parts.push_back(names.names[kind]);
    BenchCheck(model.CloseFile(), "CloseFile");
    return parts;
}

void BM_DocxUnpack(benchmark::State& state) {
    std::string path;
    if (!FindDoc(state, &path))
        return;
    DPlatformExtenderCocoaTouch extender(Env().Work());
    BenchCheck(extender.Init(nullptr), "the binding");
    VFile file;
    BenchCheck(file.Init(path.c_str()));
    for (auto _ : state) {
        DXmlWordModel model;
        BenchCheck(model.OpenPackage(&file, &extender, nullptr, nullptr), "OpenPackage");
        state.PauseTiming();
        BenchCheck(model.CloseFile(), "CloseFile");
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = double(fs::file_size(path)) / (1 << 20);
    ReportPeakRss(state);
}

/// The floor's one pass: each part inflated by the ZIP reader into a file, the main part also
/// deflated at level 1 into an archive of its own.
void FloorOnce(const std::string& path, const std::vector<std::string>& parts,
               std::vector<char>* buffer) {
    VFile file;
    BenchCheck(file.Init(path.c_str()));
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks{};
    fill_vfile_filefunc(&callbacks, &context);
    UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
    if (!archive)
        BenchCheck(kErrZipBadArchive, "unzOpen2");
    (void)unzEnableOptimizedFileLookup(archive);

    VFile store;
    BenchCheck(store.Init((Env().Floor() + "/main.zip").c_str()));
    ZipVFileContext storeContext{&store, 0};
    ZipIoCallbacks storeCallbacks{};
    fill_vfile_filefunc(&storeCallbacks, &storeContext);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &storeCallbacks);
    if (!zip)
        BenchCheck(kErrZipBadArchive, "zipOpen2");
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;

    for (size_t i = 0; i < parts.size(); ++i) {
        BenchCheck(TranslateMiniZipErrToCoreErr(unzLocateFile(archive, parts[i].c_str(), 1)));
        BenchCheck(TranslateMiniZipErrToCoreErr(unzOpenCurrentFile(archive)));
        VFile out;
        BenchCheck(out.Init((Env().Floor() + "/part" + std::to_string(i)).c_str()));
        BenchCheck(out.Create());
        BenchCheck(out.Open(VFile::kReadWrite));
        if (i == 0)
            BenchCheck(TranslateMiniZipErrToCoreErr(
                zipOpenNewFileInZip(zip, "ID_1", &info, nullptr, 0, nullptr, 0, nullptr, 8, 1)));
        for (;;) {
            const int n = unzReadCurrentFile(archive, buffer->data(), uint32_t(buffer->size()));
            if (n < 0)
                BenchCheck(TranslateMiniZipErrToCoreErr(n), "unzReadCurrentFile");
            if (n <= 0)
                break;
            BenchCheck(out.Write(unsigned(n), buffer->data()));
            if (i == 0)
                BenchCheck(
                    TranslateMiniZipErrToCoreErr(zipWriteInFileInZip(zip, buffer->data(), n)));
        }
        if (i == 0)
            BenchCheck(TranslateMiniZipErrToCoreErr(zipCloseFileInZip(zip)));
        BenchCheck(TranslateMiniZipErrToCoreErr(unzCloseCurrentFile(archive)));
        BenchCheck(out.Close());
    }
    BenchCheck(TranslateMiniZipErrToCoreErr(zipClose(zip, nullptr)));
    (void)unzClose(archive);
}

void BM_DocxUnpackFloor(benchmark::State& state) {
    std::string path;
    if (!FindDoc(state, &path))
        return;
    const std::vector<std::string> parts = UnpackedParts(path);
    std::vector<char> buffer(60000);
    for (auto _ : state)
        FloorOnce(path, parts, &buffer);
    state.counters["parts"] = double(parts.size());
    ReportPeakRss(state);
}

BENCHMARK(BM_DocxUnpack)->Arg(10)->Arg(100)->Arg(kWithPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxUnpackFloor)->Arg(10)->Arg(100)->Arg(kWithPictures)->Unit(benchmark::kMillisecond);

} // namespace
