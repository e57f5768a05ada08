// Fuzz target: grpprls and sprm operands from arbitrary bytes, applied to the property records
// and edited in place. Input: byte 0 picks a capacity, bytes 1-2 the length of a Data stream
// image that follows; the rest is split into a grpprl and an operand for the row editors.
// Buffers are allocated at exactly their capacity so that any write past it is caught.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/ref.h"
#include "core/vfile.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm-table.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"

namespace {

// Answers the sprm code's questions without a document: the Data stream is a real DStream over a
// temporary file, while fonts, styles and list limits get fixed replies. FindFont succeeds for
// whatever name it is given, so results depend only on the input bytes.
class Provider : public ISprmInfoProvider {
public:
    Provider() {
        // mkstemp overwrites the X's in place, so the template must be a writable array. It also
        // creates the file, and its descriptor is closed because the stream opens the file by
        // name.
        char path[] = "/tmp/fuzz-grpprl-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_path = path;
        m_data = Ref<DStream>::Adopt(new DStream);
        VFile* f = m_data->GetFile();
        if (f->Init(m_path.c_str()) != 0 || f->Open(VFile::kReadWrite) != 0)
            std::abort();
    }
    ~Provider() override {
        // Lets go of the stream before the file is deleted; left to itself, the member would be
        // destroyed only after this body had run.
        m_data = Ref<DStream>();
        std::remove(m_path.c_str());
    }
    // Cuts the stream to nothing first, so a short image never keeps the tail of a longer one from
    // an earlier run. With n of 0 the stream stays empty.
    void Fill(const uint8_t* bytes, size_t n) {
        unsigned written = 0;
        if (m_data->SetSize(0) != 0 || m_data->Seek(0, IZuvStream::kFromStart) != 0 ||
            (n && m_data->Write(unsigned(n), bytes, &written) != 0))
            std::abort();
    }
    // Creates nothing: both getters return the one stream that Fill loads, and the provider keeps
    // its own reference.
    DStream* CreateDataStream() override { return m_data.get(); }
    DStream* GetDataStream() override { return m_data.get(); }
    unsigned GetMaxILfo() override { return 8; }
    unsigned GetMaxStyleIndex() override { return 20; }
    ResultCode FindFont(VString*, unsigned* index) override {
        *index = 1;
        return 0;
    }
    unsigned GetIstdFromStyleIndex(unsigned index) override { return index; }

private:
    std::string m_path;
    Ref<DStream> m_data;
};

// Built on the first call and kept for the whole process, so runs share one temporary file and
// must call Fill before using it.
Provider& TheProvider() {
    static Provider provider;
    return provider;
}

using Edit = ResultCode (*)(const uint8_t*, uint16_t, uint8_t*, uint16_t*, uint16_t);

// Fixes the trailing flag so that the function fits the Edit signature; SetBrc below passes the
// other value.
ResultCode SetBrc80(const uint8_t* op, uint16_t n, uint8_t* g, uint16_t* len, uint16_t cap) {
    return ApplySprmTSetBrc(op, n, g, len, cap, true);
}
ResultCode SetBrc(const uint8_t* op, uint16_t n, uint8_t* g, uint16_t* len, uint16_t cap) {
    return ApplySprmTSetBrc(op, n, g, len, cap, false);
}

const Edit kEdits[] = {ApplySprmTInsert,
                       ApplySprmTDelete,
                       ApplySprmTDxaCol,
                       ApplySprmTMerge,
                       ApplySprmTSplit,
                       ApplySprmTVertMerge,
                       ApplySprmTCellWidth,
                       ApplySprmTSetShd,
                       ApplySprmTSetShd80,
                       SetBrc80,
                       SetBrc};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three header bytes and at least one more are needed. The upper bound keeps later lengths
    // within 16 bits, so the uint16_t casts lose nothing.
    if (size < 4 || size > 8192)
        return 0;
    Provider& provider = TheProvider();
    const uint16_t capacity = uint16_t(16 + data[0] * 8); // 16 .. 2056
    size_t dataLength = get_ule16(data + 1);
    const uint8_t* rest = data + 3;
    size_t restSize = size - 3;
    if (dataLength > restSize)
        dataLength = restSize;
    provider.Fill(rest, dataLength);
    rest += dataLength;
    restSize -= dataLength;
    // The last quarter is an operand for the editors.
    const size_t operandSize = restSize / 4;
    // For example, 40 bytes left give an operand of 10 and a grpprl of 30. At capacity 16 the
    // grpprl is cut to 16, the operand is bytes 16 to 25 and the last 14 go unused.
    const size_t grpprlSize = std::min<size_t>(restSize - operandSize, capacity);
    std::vector<uint8_t> operand(rest + grpprlSize, rest + grpprlSize + operandSize);
    const uint16_t n = uint16_t(grpprlSize);

    wdSmallPAP pap;
    wdSmallCHP chp;
    wdSmallTAP tap;
    wdSmallSEP sep;
    (void)ApplyGrpprl(&provider, rest, n, &pap, &chp, &tap, &sep); // any result is fine

    std::vector<uint8_t> buf(capacity);
    for (const Edit edit : kEdits) {
        // Each edit starts from the original grpprl, which fits because n never exceeds capacity.
        std::memcpy(buf.data(), rest, n);
        uint16_t len = n;
        (void)edit(operand.data(), uint16_t(operand.size()), buf.data(), &len, capacity);
        // The length is checked even when the edit returned an error.
        if (len > capacity)
            std::abort();
    }
    // These two edits are chained: ReplaceSprm works on what RemoveSprm left.
    std::memcpy(buf.data(), rest, n);
    uint16_t len = n;
    (void)RemoveSprm(Sprm::kCFBold, buf.data(), &len, true, true);
    (void)ReplaceSprm(Sprm::kCShd, operand.data(), uint16_t(operand.size()), buf.data(), &len,
                      capacity, true);
    if (len > capacity)
        std::abort();

    std::vector<uint8_t> out(capacity);
    uint16_t outLen = 0;
    const uint16_t removes[2] = {Sprm::kCHighlight, Sprm::kPHugePapx};
    (void)MergeGrpprl(rest, n, operand.data(), uint16_t(operand.size()), out.data(), &outLen,
                      capacity, removes, 2);
    (void)MergeFastSaveChpx(n, rest, uint16_t(operand.size()), operand.data(), &outLen, out.data(),
                            capacity);
    (void)MergeFastSavePapx(n, rest, uint16_t(operand.size()), operand.data(), &outLen, out.data(),
                            capacity);
    (void)ExtractPicAndTrackChangesSprms(rest, n, out.data(), &outLen, capacity);
    (void)ExtractTableSprms(rest, n, true, out.data(), &outLen, capacity);
    (void)CheckHugePapx(&provider, true, rest, n, out.data(), &outLen, capacity);

    std::memcpy(buf.data(), rest, n);
    (void)PrepareRowSprmsForDuplication(&provider, n, buf.data(), true, true, false);

    // The second update receives the row as the first left it, and tap still holds what
    // ApplyGrpprl put there.
    std::vector<uint8_t> row(rest, rest + n), copy;
    bool huge = false, props = false;
    unsigned hugeOffset = 0, propsOffset = 0;
    (void)UpdateCellDescriptorSprms(&provider, &tap, &row, &copy, &huge, &hugeOffset, &props,
                                    &propsOffset);
    (void)UpdateExtendedCellDescriptorSprms(&provider, &tap, 0, &row, &copy);
    return 0;
}
