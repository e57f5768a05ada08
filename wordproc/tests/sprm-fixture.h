// Shared pieces of the formatting tests: grpprls written as lists of sprms, and a sprm provider
// with a style count, an override count, a font list and a small Data stream of its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ref.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/stream.h"

namespace sprmtest {

using Bytes = std::vector<uint8_t>;

/// One sprm: its code, then the operand bytes.
struct S {
    uint16_t code;
    Bytes operand;
};
/// The grpprl of the sprms in order, after `prefix` (an istd, say).
Bytes G(std::initializer_list<S> sprms, Bytes prefix = {});
/// Little-endian bytes of a 16- or 32-bit value.
Bytes W(uint16_t v);
Bytes D(uint32_t v);
/// Concatenation.
Bytes Cat(std::initializer_list<Bytes> parts);
/// "xx xx xx" of the bytes.
std::string Hex(const Bytes& b);
std::string Hex(const uint8_t* p, size_t n);

/// A provider as the model would give: style and override counts, named fonts, and a Data
/// stream on a working file in a temporary folder (created on demand unless `noData`).
class FakeSprmProvider : public ISprmInfoProvider {
public:
    explicit FakeSprmProvider(unsigned maxStyle = 16, unsigned maxIlfo = 4);
    ~FakeSprmProvider() override;

    DStream* CreateDataStream() override;
    DStream* GetDataStream() override { return m_data.get(); }
    unsigned GetMaxILfo() override { return maxIlfo; }
    unsigned GetMaxStyleIndex() override { return maxStyle; }
    ResultCode FindFont(VString* name, unsigned* index) override;
    unsigned GetIstdFromStyleIndex(unsigned index) override { return index + istdOffset; }

    /// Fills the Data stream (creating it) with `bytes`.
    void SetData(const Bytes& bytes);
    /// The whole Data stream.
    Bytes Data();

    unsigned maxStyle;
    unsigned maxIlfo;
    unsigned istdOffset = 0;
    bool noData = false;
    std::vector<std::string> fonts;

private:
    testsupport::ScopedDir m_dir;
    Ref<DStream> m_data;
};

} // namespace sprmtest
