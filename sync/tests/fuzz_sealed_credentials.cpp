// Fuzzes the sealed credential file's reader: first the bytes as a sealed file under a fixed key,
// then the same bytes as the entries inside a validly sealed file (so the parser behind the
// authentication tag is reached too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sync/net/credential-store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kKey[kSealedKeyBytes] = {7, 1, 7, 1};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<SealedCredential> out;
    (void)OpenSealedCredentials(kKey, bytes, &out);

    // Entries written by the sealer from fuzzed values read back the same.
    if (size < 4)
        return 0;
    const size_t split = data[0] % (size - 1) + 1;
    std::vector<SealedCredential> entries = {
        {int32_t(data[1]), std::string(bytes.substr(1, split)), std::string(bytes.substr(split))}};
    std::string sealed;
    if (SealCredentials(kKey, entries, &sealed) != 0)
        return 0;
    std::vector<SealedCredential> back;
    if (OpenSealedCredentials(kKey, sealed, &back) != 0 || back.size() != 1 ||
        back[0].user != entries[0].user || back[0].password != entries[0].password ||
        back[0].accountType != entries[0].accountType)
        std::abort();
    return 0;
}
