// The chars and paras views of ostx wpstore: every character or paragraph run of the formatted
// disk pages, in bin-table order, with where its text lies and its sprms.
//
// One line per run and piece of text it covers:
//   run<TAB>INDEX<TAB>CP<TAB>CPEND<TAB>FC<TAB>FCEND<TAB>PAGE<TAB>SPRMS
// CP and CPEND are "-" for a run whose bytes lie in no piece. SPRMS are space-separated
// "CODE:BYTES" (the code as 4 hex digits, the operand's bytes in hex); a paragraph's begin with
// "istd=N". A run whose grpprl cannot be walked ends in "damaged".
#include <cstdio>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/sprm.h"
#include "wpstore-views.h"

namespace {

std::string DescribeGrpprl(const uint8_t* g, uint16_t n, bool para) {
    std::string out;
    char buf[16];
    uint16_t start = 0;
    if (para) {
        if (n < 2)
            return "istd=-";
        out = "istd=" + std::to_string(get_ule16(g));
        start = 2;
    }
    SprmWalker w(g, n, start);
    SprmRef s;
    while (w.Next(&s)) {
        if (!out.empty())
            out += ' ';
        std::snprintf(buf, sizeof buf, "%04X:", s.code);
        out += buf;
        for (uint16_t i = 0; i < s.operandLength; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", s.operand[i]);
            out += buf;
        }
    }
    if (!w.ok())
        out += out.empty() ? "damaged" : " damaged";
    return out;
}

ResultCode DescribeRuns(DWordModel& model, DPx* pages, bool para, std::string* out) {
    if (pages == nullptr)
        return kErrMissingObject;
    DPieceTable* pieces = model.GetPieceTable();
    unsigned index = 0;
    for (unsigned b = 0; b < pages->GetBteCount(); ++b) {
        uint32_t pn = 0;
        OSTX_TRY(pages->GetBteByIndex(b, nullptr, nullptr, &pn));
        OSTX_TRY(pages->SwitchFkpsByPage(pn));
        for (unsigned i = 0; i < pages->GetFkpEntryCount(); ++i, ++index) {
            uint32_t fc = 0, fcEnd = 0;
            uint16_t n = 0;
            uint8_t g[DPx::kMaxGrpprl];
            OSTX_TRY(pages->GetFkpEntryByIndex(i, &fc, &fcEnd, nullptr, &n, g));
            const std::string sprms = DescribeGrpprl(g, n, para);
            const std::string tail = '\t' + std::to_string(fc) + '\t' + std::to_string(fcEnd) +
                                     '\t' + std::to_string(pn) + '\t' + sprms + '\n';
            bool placed = false;
            const unsigned count = pieces ? pieces->GetPieceCount() : 0;
            for (unsigned p = 0; p < count; ++p) {
                unsigned cp = 0, cpEnd = 0, bStart = 0, bEnd = 0;
                wdPCD pcd;
                if (pieces->GetPieceByIndex(p, &cp, &cpEnd, &bStart, &bEnd, &pcd) != 0)
                    continue;
                const unsigned unit = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
                const unsigned from = std::max<unsigned>(fc, bStart);
                const unsigned to = std::min<unsigned>(fcEnd, bEnd);
                if (from >= to)
                    continue;
                const unsigned c0 = cp + (from - bStart) / unit;
                const unsigned c1 = cp + (to - bStart + unit - 1) / unit;
                *out += "run\t" + std::to_string(index) + '\t' + std::to_string(c0) + '\t' +
                        std::to_string(c1) + tail;
                placed = true;
            }
            if (!placed)
                *out += "run\t" + std::to_string(index) + "\t-\t-" + tail;
        }
    }
    return 0;
}

} // namespace

ResultCode ShowChars(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    return DescribeRuns(model, model.GetCharPages(), false, out);
}

ResultCode ShowParas(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    return DescribeRuns(model, model.GetParaPages(), true, out);
}
