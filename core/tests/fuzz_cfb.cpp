// Fuzz target: the input as a compound file. Opens it, walks every storage, opens every stream
// and reads it to its end. Reading is capped per input so that a huge declared size costs
// time only up to the cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"

namespace {

constexpr unsigned long kReadCap = 8u << 20;
constexpr int kMaxDepth = 32;

/// Each entry is visited once over the whole walk, as any reader of a damaged file must: the
/// same storage may be reachable from many places.
void Walk(DHandleStruct* storage, int depth, unsigned long* budget, std::set<uint32_t>* seen) {
    std::vector<char> buffer(4096);
    for (unsigned long i = 0; depth < kMaxDepth; ++i) {
        _oledir e;
        if (OleGetElement(storage, i, &e) != 0)
            break;
        if (!seen->insert(e.index).second)
            continue;
        if (e.type == kOleTypeStorage) {
            DHandleStruct* child = nullptr;
            if (OleOpenStorage(storage, &e, &child) == 0) {
                Walk(child, depth + 1, budget, seen);
                (void)OleCloseStorage(child);
            }
            continue;
        }
        DHandleStruct* stream = nullptr;
        if (OleOpenStream(storage, kOleModeRead, &e, &stream) != 0)
            continue;
        // A read in the middle first, to exercise finding the current sector after a seek.
        // Results are not checked here: a fuzz run looks for crashes, hangs and leaks.
        unsigned long got = 0;
        (void)OleSeekStream(stream, kOleSeekSet, static_cast<long>(OleGetStreamSize(stream) / 2));
        (void)OleReadStream(stream, 100, buffer.data(), &got);
        (void)OleSeekStream(stream, kOleSeekSet, 0);
        while (*budget > 0) {
            got = 0;
            ResultCode rc = OleReadStream(stream, buffer.size(), buffer.data(), &got);
            *budget -= std::min<unsigned long>(*budget, got);
            if (rc || got == 0)
                break;
        }
        (void)OleCloseStream(&stream);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VFile file;
    if (file.Init() != 0)
        return 0;
    if (file.Open(VFile::kReadWrite) == 0) {
        (void)file.Write(static_cast<unsigned>(size), data);
        (void)file.Close();
    }
    DHandleStruct* root = nullptr;
    if (OleOpenDocFile(&file, kOleModeRead, &root) == 0) {
        unsigned long budget = kReadCap;
        std::set<uint32_t> seen;
        Walk(root, 0, &budget, &seen);
        (void)OleCloseStorage(root);
    }
    (void)file.UnInit(); // only read: nothing to lose
    return 0;
}
