// ostx doc bookmarks: each bookmark as the model answers it.
#include "cmd_doc_links.h"

#include "cmd_doc_shared.h"
#include "core/result-names.h"

namespace doccmd {
namespace {

constexpr const char kBookmarksUsage[] = "doc bookmarks";

/// One line per bookmark: INDEX NAME STORY START END FLAGS (story CPs; flags 1 hidden, 2 no
/// name, 4 in a story no view shows).
ResultCode ListBookmarks(IModel* model, std::string* text) {
    uint32_t count = 0;
    OSTX_TRY(model->GetNumBookmarks(&count));
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t flags = 0, start = 0, end = 0;
        DomainType domain = kDomainMain;
        OSTX_TRY(model->GetBookmarkName(i, &name, &flags));
        OSTX_TRY(model->GetBookmarkRange(i, &domain, &start, &end));
        *text += std::to_string(i) + '\t' + EscapedText(name) + '\t' + StoryName(domain) + '\t' +
                 std::to_string(start) + '\t' + std::to_string(end) + '\t' + std::to_string(flags) +
                 '\n';
    }
    return kResultOk;
}

int BookmarksOne(const std::string& path, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    std::string text;
    const ResultCode rc = WithOpenDocument(path, [&](IDataProvider* doc) {
        auto* model = dynamic_cast<IModel*>(doc);
        return model ? ListBookmarks(model, &text) : kErrNotImplemented;
    });
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace
} // namespace doccmd

int RunDocBookmarks(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(doccmd::kBookmarksUsage, problem);
    if (args.empty())
        return FailUsage(doccmd::kBookmarksUsage, "give one file or more");
    ByteSink out;
    return ForEachFile(args, &out,
                       [&](const std::string& path) { return doccmd::BookmarksOne(path, &out); });
}
