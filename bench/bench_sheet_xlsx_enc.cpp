#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/crypt-ooxml.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xlx-encrypted.h"

// Opening a standard-encrypted package: a 1 MB and a 10 MB package (one stored part of random
// bytes) encrypted under a password, decrypted by the package layer into its scratch package
// (key derivation, verifier, AES-128-ECB, the scratch file written and removed), beside the same
// file decrypted as `ostx decrypt` does it (DXMLEncryption: key, verifier, decryption and its
// check that the result is a readable ZIP package). Memory: the layer's chunk and file buffers,
// the same at both sizes.

namespace {

const char kPassword[] = "bench";

/// The folder the generated files live in (the process's scratch folder, removed at exit).
const std::string& Folder() {
    static std::string folder;
    if (folder.empty())
        BenchCheck(ScratchGetProcessTempFolder(&folder), "scratch folder");
    return folder;
}

/// An encrypted package of about `mb` MB, made once per size; its path.
const std::string& EncryptedPackage(unsigned mb) {
    static std::string paths[11];
    std::string& path = paths[mb];
    if (!path.empty())
        return path;
    const std::string plain = Folder() + "/plain" + std::to_string(mb) + ".zip";
    ZipIoCallbacks callbacks{};
    fill_fopen_filefunc(&callbacks);
    ZipArchive* zip = zipOpen2(plain.c_str(), ZipAppendCreate, nullptr, &callbacks);
    ZipFileInfo info{};
    if (!zip ||
        zipOpenNewFileInZip(zip, "xl/data.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0) != 0)
        BenchCheck(kErrFailed, "package");
    std::mt19937 rng(5);
    std::vector<uint8_t> block(1 << 16);
    for (size_t done = 0; done < (size_t(mb) << 20); done += block.size()) {
        for (auto& b : block)
            b = uint8_t(rng());
        if (zipWriteInFileInZip(zip, block.data(), uint32_t(block.size())) != 0)
            BenchCheck(kErrFailed, "package");
    }
    if (zipCloseFileInZip(zip) != 0 || zipClose(zip, nullptr) != 0)
        BenchCheck(kErrFailed, "package");

    path = Folder() + "/enc" + std::to_string(mb) + ".xlsx";
    DXMLEncryption encryption;
    VFile target, in, scratch;
    BenchCheck(target.Init(path.c_str()), "target");
    BenchCheck(in.Init(plain.c_str()), "plain");
    BenchCheck(scratch.Init((path + ".scratch").c_str()), "scratch");
    VString password;
    BenchCheck(
        password.SetString(kPassword, unsigned(std::strlen(kPassword)), VString::kEncodeUTF8),
        "password");
    BenchCheck(encryption.CreateEncryption(&target, &password, nullptr), "encryption");
    BenchCheck(encryption.EncryptXMLFile(&in, &scratch, DXMLEncryption::kDefaultChunkSize),
               "encryption");
    std::remove(plain.c_str());
    return path;
}

void BM_SheetXlsxEncryptedOpen(benchmark::State& state) {
    const std::string& path = EncryptedPackage(unsigned(state.range(0)));
    VFile file;
    BenchCheck(file.Init(path.c_str()), "file");
    BenchCheck(file.Open(VFile::kRead), "file");
    xls_pool pool{};
    BenchCheck(gdw_os_get_mem(&pool.mem), "memory");
    zuv_io_get_from_vfile(&file, &pool.io);
    static const uint16_t kUnits[] = {'b', 'e', 'n', 'c', 'h', 0};
    uint32_t size = 0;
    for (auto _ : state) {
        gdw_io_enc_xml* layer = nullptr;
        BenchCheck(gdw_encio_xml_init(&pool, &layer), "layer");
        BenchCheck(gdw_encio_xml_check_passwd(layer, kUnits), "decryption");
        size = gdw_encio_xml_get_size(layer);
        gdw_encio_xml_discard(&layer);
    }
    (void)file.Close();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SheetXlsxEncryptedOpen)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_SheetXlsxEncryptedOpenPeerOstxDecrypt(benchmark::State& state) {
    const std::string& path = EncryptedPackage(unsigned(state.range(0)));
    const std::string out = path + ".plain";
    unsigned size = 0;
    for (auto _ : state) {
        DXMLEncryption encryption;
        VFile in, working;
        BenchCheck(in.Init(path.c_str()), "file");
        BenchCheck(working.Init(out.c_str()), "file");
        BenchCheck(encryption.InitEncryption(&in, &working, nullptr), "encryption");
        VString password;
        BenchCheck(
            password.SetString(kPassword, unsigned(std::strlen(kPassword)), VString::kEncodeUTF8),
            "password");
        bool correct = false;
        BenchCheck(encryption.CheckPassword(&password, &correct), "password");
        if (!correct)
            BenchCheck(kErrFailed, "password");
        BenchCheck(encryption.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize), "decryption");
        size = unsigned(std::filesystem::file_size(out));
        // The object removes its working file when it goes, as the layer does at discard.
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SheetXlsxEncryptedOpenPeerOstxDecrypt)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
