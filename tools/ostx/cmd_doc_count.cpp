// ostx doc count: the word count a screen shows for a document, of its main text or of one
// whole story.
#include <string>

#include "cli.h"
#include "cmd_doc_shared.h"
#include "commands.h"
#include "core/result-names.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/store/selection.h"

namespace {

constexpr const char kCountUsage[] = "doc count";

ResultCode Count(IModel* model, DomainType domain, WordCountInfo* info) {
    *info = WordCountInfo{};
    if (domain != kDomainMain) {
        // A whole story counts as its selection; an empty one has nothing to count.
        uint32_t start = 0, end = 0;
        OSTX_TRY(model->GetDomainRange(domain, &start, &end));
        if (end <= start)
            return kResultOk;
        DSelection all{0, end - start};
        ISelectionChanger* changer = model->GetSelectionChanger();
        if (!changer)
            return kErrNotImplemented;
        OSTX_TRY(
            changer->SetSelection(domain, 1, &all, SelectionSourceType(0), 0x7FFF7FFF, 0x7FFF7FFF));
    }
    return model->GetWordCount(info);
}

int CountOne(const std::string& path, DomainType domain, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    doccmd::OpenEngine engine;
    WordCountInfo info{};
    ResultCode rc = pgw_get_file_instance(nullptr, nullptr, &engine.file);
    if (rc == kResultOk) {
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        IModel* model = nullptr;
        rc = doccmd::OpenInEngine(engine.file, path, nullptr, &signature, &format, &model);
        if (rc == kResultOk)
            rc = Count(model, domain, &info);
    }
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    const std::string text = "words\t" + std::to_string(info.words) + "\ncharacters\t" +
                             std::to_string(info.characters) + "\ncharacters-with-spaces\t" +
                             std::to_string(info.charactersWithSpaces) + "\nparagraphs\t" +
                             std::to_string(info.paragraphs) + "\n";
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace

int RunDocCount(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}}, &problem))
        return FailUsage(kCountUsage, problem);
    if (args.empty())
        return FailUsage(kCountUsage, "give one file or more");
    DomainType domain = kDomainMain;
    if (options.Has("--story") &&
        (!doccmd::StoryDomain(options.Value("--story"), &domain) || domain == kDomainHeaders))
        return FailUsage(kCountUsage,
                         "--story is one of main, footnotes, comments, endnotes, textboxes");
    ByteSink out;
    return ForEachFile(args, &out,
                       [&](const std::string& path) { return CountOne(path, domain, &out); });
}
