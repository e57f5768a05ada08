// Fuzz target: inflates the input through VZlibStream (zlib-wrapped or raw, with or without a
// known size), reading in chunks of varying size and seeking back and forth. The first byte
// picks the mode and the read pattern; the rest is the compressed data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream-pointer.h"
#include "core/stream-zlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> packed(data + 1, data + size);
    packed.push_back(0); // never a null block, even for empty data
    auto* source = new DPointerStream;
    (void)source->Init(packed.data(), unsigned(packed.size() - 1));
    auto* z = new VZlibStream;
    switch (control & 3) {
    case 0:
        (void)z->Init(source);
        break;
    case 1:
        (void)z->InitNoHeader(source);
        break;
    default:
        (void)z->InitNoHeader(source, unsigned(control) * 97);
        break;
    }
    // Results are not checked: a fuzz run looks for crashes, hangs and leaks.
    std::vector<uint8_t> out(4096);
    const unsigned chunk = 1 + (control >> 2) * 61;
    unsigned got = 0;
    // Bounded: at most 64 reads of at most 4 KB, so a bomb costs nothing.
    for (int i = 0; i < 64; ++i) {
        if (i % 16 == 15)
            (void)z->Seek(unsigned(i * 37), IZuvStream::kFromStart); // backwards: a restart
        if (z->Read(chunk, out.data(), &got) != 0 || got == 0)
            break;
    }
    unsigned value = 0;
    (void)z->GetSize(&value);
    (void)z->Tell(&value);
    z->ReleaseStream();
    source->ReleaseStream();
    return 0;
}
