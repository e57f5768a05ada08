// Fuzzes the header parser and checks that what it keeps writes out and parses back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sync/desktop/protocol-header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ProtocolHeader header;
    size_t consumed = 0;
    const ResultCode rc = header.serializeIn(reinterpret_cast<const char*>(data), size, &consumed);
    if (consumed > size || consumed > ProtocolHeader::kMaxIncomingBytes)
        std::abort();
    if (rc != 0)
        return 0;
    // Rebuild from what was read (properties with values and no repeated names) and check the
    // round trip.
    ProtocolHeader copy;
    for (size_t i = 0; i < header.propertyCount(); ++i) {
        const ProtocolProperty& p = header.propertyAt(i);
        if (p.value() != nullptr)
            (void)copy.addProperty(p.name().c_str(), p.value());
    }
    const std::vector<uint8_t> wire = copy.serializeOut();
    if (wire.size() > ProtocolHeader::kMaxOutgoingBytes || wire.back() != 0)
        std::abort();
    ProtocolHeader again;
    size_t used = 0;
    if (again.serializeIn(reinterpret_cast<const char*>(wire.data()), wire.size(), &used) != 0 ||
        used != wire.size() || again.propertyCount() != copy.propertyCount())
        std::abort();
    for (size_t i = 0; i < copy.propertyCount(); ++i) {
        if (std::strcmp(again.propertyAt(i).value(), copy.propertyAt(i).value()) != 0)
            std::abort();
    }
    return 0;
}
