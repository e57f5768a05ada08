// Every binary Word document of the corpus: opened through the model, each of its character
// and paragraph runs read and its grpprl applied to default records (under ASan in the test
// build: no overrun), with a provider as the model will give one, taking the style and override
// counts from the file's own headers. Files the model refuses give a result code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/byte-order.h"
#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"

namespace {

/// Style count from the style sheet's header (cstd), override count from the PlfLfo (lfoMac),
/// no fonts, and the Data stream through the model.
class HeaderProvider : public ISprmInfoProvider {
public:
    explicit HeaderProvider(DWordModel* model) : m_model(model) {
        DStream* table = model->GetTableStream();
        IFib* fib = model->GetFib();
        m_styles = ReadAt(table, fib->GetDataPos(IFib::kStshf) + 2, 2,
                          fib->GetDataLength(IFib::kStshf) >= 4);
        m_overrides = ReadAt(table, fib->GetDataPos(IFib::kPlfLfo), 4,
                             fib->GetDataLength(IFib::kPlfLfo) >= 4);
    }
    DStream* CreateDataStream() override { return m_model->CreateDataStream(); }
    DStream* GetDataStream() override { return m_model->GetDataStream(); }
    unsigned GetMaxILfo() override { return m_overrides; }
    unsigned GetMaxStyleIndex() override { return m_styles; }
    ResultCode FindFont(VString*, unsigned*) override { return kErrMissingObject; }
    unsigned GetIstdFromStyleIndex(unsigned index) override { return index; }

private:
    static unsigned ReadAt(DStream* s, unsigned at, unsigned size, bool present) {
        uint8_t b[4] = {};
        unsigned got = 0;
        if (!present || s->Seek(at, IZuvStream::kFromStart) != 0 || s->Read(size, b, &got) != 0 ||
            got != size)
            return 0;
        return size == 2 ? get_ule16(b) : get_ule32(b);
    }
    DWordModel* m_model;
    unsigned m_styles = 0;
    unsigned m_overrides = 0;
};

/// Applies every grpprl of one kind of page; counts them.
ResultCode ApplyAll(DPx* pages, bool para, ISprmInfoProvider* provider, unsigned* count) {
    for (unsigned b = 0; b < pages->GetBteCount(); ++b) {
        uint32_t pn = 0;
        OSTX_TRY(pages->GetBteByIndex(b, nullptr, nullptr, &pn));
        OSTX_TRY(pages->SwitchFkpsByPage(pn));
        for (unsigned i = 0; i < pages->GetFkpEntryCount(); ++i) {
            uint16_t n = 0;
            uint8_t g[DPx::kMaxGrpprl];
            OSTX_TRY(pages->GetFkpEntryByIndex(i, nullptr, nullptr, nullptr, &n, g));
            wdSmallPAP pap;
            wdSmallCHP chp;
            wdSmallTAP tap;
            if (para && n < 2)
                continue; // too short for its istd: nothing to apply
            const uint8_t* from = para ? g + 2 : g;
            const uint16_t length = para ? uint16_t(n - 2) : n;
            // An exact-size copy, so that a read past the grpprl is caught.
            std::vector<uint8_t> exact(from, from + length);
            OSTX_TRY(ApplyGrpprl(provider, exact.data(), length, para ? &pap : nullptr,
                                 para ? nullptr : &chp, para ? &tap : nullptr, nullptr));
            ++*count;
        }
    }
    return kResultOk;
}

TEST(FormatCorpus, EveryGrpprlAppliesOrTheFileIsRefused) {
    unsigned opened = 0, refused = 0, grpprls = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (entry.path().extension() != ".doc")
            continue;
        const std::string rel =
            std::filesystem::relative(entry.path(), testsupport::CorpusDir()).string();
        OpenDoc doc(entry.path().string());
        const ResultCode rc = doc.Open();
        if (rc != kResultOk) {
            ++refused;
            EXPECT_EQ(ResultGroup(rc) != 0 || rc > 0x07370000, true) << rel;
            continue;
        }
        ++opened;
        HeaderProvider provider(&doc.model);
        unsigned count = 0;
        // The fuzzers' damaged files may hold damaged pages: those give the malformed code.
        const bool damaged = rel.find("clusterfuzz-") != std::string::npos;
        for (const bool para : {false, true}) {
            DPx* pages = para ? static_cast<DPx*>(doc.model.GetParaPages())
                              : static_cast<DPx*>(doc.model.GetCharPages());
            const ResultCode applied = ApplyAll(pages, para, &provider, &count);
            if (damaged && applied == kErrSprmMalformed)
                continue;
            EXPECT_EQ(applied, kResultOk) << rel << (para ? " paragraphs" : " characters");
        }
        grpprls += count;
        EXPECT_EQ(doc.model.CloseFile(), kResultOk) << rel;
    }
    EXPECT_GT(opened, 60u);
    EXPECT_GT(grpprls, 10000u);
    std::printf("%u documents opened, %u refused, %u grpprls applied\n", opened, refused, grpprls);
}

} // namespace
