// ostx doc revisions: the tracked changes in the order the user steps through them.
#include "cmd_doc_links.h"

#include <cstdio>

#include "cmd_doc_shared.h"
#include "core/result-names.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/track-changes.h"

namespace doccmd {
namespace {

constexpr const char kRevisionsUsage[] = "doc revisions";

/// One line per revision, stepping forward from the start of the main text: KIND STORY START
/// END AUTHOR DATE, kind deleted, inserted, field (widened to a whole field) or fixed (widened
/// to fixed text around it), the date as YYYY-MM-DDTHH:MM.
ResultCode ListRevisions(IModel* model, std::string* text) {
    ISelectionChanger* changer = model->GetSelectionChanger();
    if (!changer)
        return kErrNotImplemented;
    DSelection start{0, 0};
    OSTX_TRY(
        changer->SetSelection(kDomainMain, 1, &start, kSelectionByModel, 0x7FFF7FFF, 0x7FFF7FFF));
    uint32_t total = 0;
    OSTX_TRY(model->GetTotalNumChars(&total));
    // Each step moves forward; the bound only guards against a document that would not.
    for (uint64_t step = 0; step <= uint64_t(total) * 2 + 2; ++step) {
        Revision revision;
        const ResultCode rc = model->GetNextRevision(&revision);
        if (rc == kErrNoTrackedChange)
            return kResultOk;
        OSTX_TRY(rc);
        OSTX_TRY(model->SetCurrentRevision(revision));
        DomainType domain = kDomainMain;
        uint32_t s = 0, e = 0;
        OSTX_TRY(model->GetDomainAndCharRangeOfRevision(revision, &domain, &s, &e));
        const char* kind = revision.kind == 1   ? "deleted"
                           : revision.kind == 2 ? "inserted"
                           : revision.kind == 6 ? "field"
                                                : "fixed";
        char date[32];
        std::snprintf(date, sizeof date, "%04u-%02u-%02uT%02u:%02u", unsigned(revision.year),
                      unsigned(revision.month), unsigned(revision.day), unsigned(revision.hour),
                      unsigned(revision.minute));
        *text += std::string(kind) + '\t' + StoryName(domain) + '\t' + std::to_string(s) + '\t' +
                 std::to_string(e) + '\t' + EscapedText(revision.author) + '\t' + date + '\n';
    }
    return kResultOk;
}

int RevisionsOne(const std::string& path, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    std::string text;
    const ResultCode rc = WithOpenDocument(path, [&](IDataProvider* doc) {
        auto* model = dynamic_cast<IModel*>(doc);
        return model ? ListRevisions(model, &text) : kErrNotImplemented;
    });
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace
} // namespace doccmd

int RunDocRevisions(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(doccmd::kRevisionsUsage, problem);
    if (args.empty())
        return FailUsage(doccmd::kRevisionsUsage, "give one file or more");
    ByteSink out;
    return ForEachFile(args, &out,
                       [&](const std::string& path) { return doccmd::RevisionsOne(path, &out); });
}
