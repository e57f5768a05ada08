/*
 * Encodes formatting test data as bytes and stands in for the model as a provider whose answers
 * come from plain fields a test can set. The byte helpers nest: a value becomes operand bytes,
 * operands go into sprms, sprms are joined into one property list, and the hex form makes the
 * result readable in a comparison. The provider makes its Data stream on demand and keeps it for
 * later calls.
 */
#include "sprm-fixture.h"

#include <cstdio>

#include "core/byte-order.h"
#include "core/vstring.h"

namespace sprmtest {

Bytes G(std::initializer_list<S> sprms, Bytes prefix) {
    Bytes out = std::move(prefix);
    for (const S& s : sprms) {
        // The code goes out low byte first, so 0x1234 becomes 34 12. The operand follows unchanged
        // and no length is added, so an operand that needs a count byte must bring its own.
        out.push_back(uint8_t(s.code));
        out.push_back(uint8_t(s.code >> 8));
        out.insert(out.end(), s.operand.begin(), s.operand.end());
    }
    return out;
}

Bytes W(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
Bytes D(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        // The space goes before each byte but the first, so {0x0A, 0xFF} gives "0A FF" and no
        // bytes give "".
        if (i)
            s += ' ';
        s += buf;
    }
    return s;
}
std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

FakeSprmProvider::FakeSprmProvider(unsigned maxStyle_, unsigned maxIlfo_)
    : maxStyle(maxStyle_), maxIlfo(maxIlfo_) {}

FakeSprmProvider::~FakeSprmProvider() = default;

DStream* FakeSprmProvider::CreateDataStream() {
    // `noData` wins even when a stream was made earlier; GetDataStream would still return that
    // one.
    if (noData)
        return nullptr;
    if (!m_data) {
        // The stream moves into `m_data` only after its file is open, so a failure leaves the
        // provider without one and the next call tries again.
        auto s = Ref<DStream>::Adopt(new DStream);
        VFile* f = s->GetFile();
        if (f->Init((m_dir / "Data.zuv").c_str()) != 0 || f->Create() != 0 ||
            f->Open(VFile::kReadWrite) != 0)
            return nullptr;
        m_data = std::move(s);
    }
    return m_data.get();
}

ResultCode FakeSprmProvider::FindFont(VString* name, unsigned* index) {
    char buf[256] = {};
    if (name == nullptr || name->GetString(buf, sizeof buf, VString::kEncodeWindows1252) != 0)
        return kErrBadArgument;
    // The comparison is exact, including case. The first of equal names wins, and `*index` is
    // untouched when none matches.
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] == buf) {
            *index = unsigned(i);
            return 0;
        }
    }
    return kErrMissingObject;
}

void FakeSprmProvider::SetData(const Bytes& bytes) {
    DStream* s = CreateDataStream();
    unsigned written = 0;
    (void)s->SetSize(0); // a fresh stream for the test; a failure shows in the bytes read back
    (void)s->Seek(0, IZuvStream::kFromStart);
    (void)s->Write(unsigned(bytes.size()), bytes.data(), &written);
}

Bytes FakeSprmProvider::Data() {
    Bytes out;
    // Reading does not create the stream, so an empty result can mean that none exists, that it is
    // empty or that a call on it failed.
    DStream* s = GetDataStream();
    if (!s)
        return out;
    unsigned size = 0, got = 0;
    if (s->GetSize(&size) != 0)
        return out;
    out.resize(size);
    (void)s->Seek(0, IZuvStream::kFromStart);
    if (size && s->Read(size, out.data(), &got) != 0)
        out.clear();
    return out;
}

} // namespace sprmtest
