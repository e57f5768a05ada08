// Fuzz target: the input is an archive; the store opens it and reads the whole stream, then
// edits it (an insertion that splits, a deletion, a write at the end) and closes. Damage must
// give a result code, never a crash, an overrun or an allocation sized by the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "wordproc/store/pz-file.h"

namespace {

std::string Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/fuzz-pz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/a.zip";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    VFile archive;
    if (archive.Init(path.c_str()) != 0)
        return 0;
    DPZFile* pz = new DPZFile();
    if (pz->Open(&archive, 4000, nullptr, nullptr) == 0) {
        unsigned total = 0;
        (void)pz->GetSize(&total); // cannot fail on an open store
        std::vector<uint8_t> buf(4096);
        unsigned got = 1;
        ResultCode rc = 0;
        while (rc == 0 && got > 0)
            rc = pz->Read(unsigned(buf.size()), buf.data(), &got);
        // Edits are tried only on archives that read cleanly; their outcome is not checked
        // here, only that they end.
        if (rc == 0 && pz->Seek(total / 2, IZuvStream::kFromStart) == 0) {
            (void)pz->Insert(3000, buf.data());
            (void)pz->Delete(500);
            (void)pz->Seek(0, IZuvStream::kFromEnd);
            (void)pz->Write(100, buf.data(), nullptr);
        }
        (void)pz->Close();
    }
    pz->ReleaseStream();
    return 0;
}
