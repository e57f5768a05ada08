// ostx wpstore: what the word-processing store reads from a binary Word document, opened through
// the document model in a scratch folder of its own, printed for people and for comparison with
// other readers of the format.
#include <errno.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "core/scratch.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/stream.h"
#include "wpstore-views.h"

namespace {

constexpr const char kUsage[] = "wpstore VIEW FILE [ARGS...]   (views: fib, text [--story "
                                  "NAME], pieces, plex ID, chars, paras, styles, fonts, lists, "
                                  "bookmarks, fields, notes, comments, headers, sections, shapes, "
                                  "revisions)";

/// The command's scratch folder: removed with everything in it on every way out, and on INT,
/// TERM and HUP (the program installs that clean-up at its start).
struct DocumentFolder {
    std::string path;
    ResultCode Create() {
        OSTX_TRY(ScratchCreateUniqueFolder("wpstore-", &path));
        return ScratchRemoveOnSignal(path.c_str(), true);
    }
    ~DocumentFolder() {
        if (path.empty())
            return;
        (void)ScratchRemoveOnSignal(path.c_str(), false); // only forgets a registration
        (void)ScratchRemoveFolder(path.c_str());          // nothing is left to report it to
    }
};

/// Appends "name<TAB>value<LF>".
void Field(std::string* out, const char* name, long long value) {
    *out += name;
    *out += '\t';
    *out += std::to_string(value);
    *out += '\n';
}

/// The FIB as the store holds it: the FibBase fields, the story counts, every pair of the Word
/// 97 block (the file's 93) by index and the later pairs in file order (unsigned), the DOP's values
/// and where each story begins.
std::string DescribeFib(DWordModel& model) {
    std::string out;
    DFib* fib = model.GetFib();
    // The pairs as the file holds them: loading repairs some structures in the working copies
    // (one-level lists get nine levels, empty list tables count as absent), which moves them.
    DFib stored;
    const bool asStored = stored.Read(model.GetWordDocumentStream(), 0) == 0;
    const wdFIB& f = asStored ? *stored.GetFib() : *fib->GetFib();
    Field(&out, "wIdent", f.wIdent);
    Field(&out, "nFib", f.nFib);
    Field(&out, "lid", f.lid);
    Field(&out, "pnNext", f.pnNext);
    Field(&out, "flags", f.flags);
    Field(&out, "nFibBack", f.nFibBack);
    Field(&out, "lKey", f.lKey);
    Field(&out, "envr", f.envr);
    Field(&out, "flags2", f.flags2);
    Field(&out, "cbRgFcLcb", f.cbRgFcLcb);
    Field(&out, "ccpText", fib->GetMainTextCount());
    Field(&out, "ccpFtn", fib->GetFootnoteTextCount());
    Field(&out, "ccpHdd", fib->GetHeaderTextCount());
    Field(&out, "ccpAtn", fib->GetCommentTextCount());
    Field(&out, "ccpEdn", fib->GetEndnoteTextCount());
    Field(&out, "ccpTxbx", fib->GetTextboxTextCount());
    Field(&out, "ccpHdrTxbx", fib->GetHeaderTextboxTextCount());
    for (unsigned i = 0; i < IFib::kFilePairCount; ++i)
        out += "pair\t" + std::to_string(i) + '\t' + std::to_string(f.pairs[i].fc) + '\t' +
               std::to_string(f.pairs[i].lcb) + '\n';
    for (uint32_t i = 0; i < f.extraCount; ++i)
        out += "extra\t" + std::to_string(i) + '\t' + std::to_string(f.extraPairs[i].fc) + '\t' +
               std::to_string(f.extraPairs[i].lcb) + '\n';
    if (const DDop* dop = model.GetDop()) {
        Field(&out, "dop.footnoteNumberFormat", dop->GetFootnoteNumberFormat());
        Field(&out, "dop.firstFootnoteNumber", dop->GetFirstFootnoteNumber());
        Field(&out, "dop.endnoteNumberFormat", dop->GetEndnoteNumberFormat());
        Field(&out, "dop.firstEndnoteNumber", dop->GetFirstEndnoteNumber());
        Field(&out, "dop.paginateHiddenText", dop->GetPaginateHiddenText());
        Field(&out, "dop.trackRevisions", dop->GetTrackRevisions());
    }
    // Stories follow each other in the document's CPs, in this order.
    const uint32_t counts[] = {fib->GetMainTextCount(),         fib->GetFootnoteTextCount(),
                               fib->GetHeaderTextCount(),       fib->GetCommentTextCount(),
                               fib->GetEndnoteTextCount(),      fib->GetTextboxTextCount(),
                               fib->GetHeaderTextboxTextCount()};
    const char* const names[] = {"main",     "footnotes", "headers",        "comments",
                                 "endnotes", "textboxes", "headertextboxes"};
    uint64_t start = 0;
    for (unsigned i = 0; i < 7; ++i) {
        out += std::string("story\t") + names[i] + '\t' + std::to_string(start) + '\n';
        start += counts[i];
    }
    return out;
}

/// The FIB view.
ResultCode ShowFib(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    *out = DescribeFib(model);
    return 0;
}

} // namespace

namespace {

/// Every view: its name, how many arguments follow FILE, whether it takes --story NAME (handed
/// on as two more arguments), and the function that prints it.
struct WpStoreView {
    const char* name;
    size_t extraArgs;
    bool takesStory;
    WpStoreViewFn show;
};

const WpStoreView kViews[] = {
    {"fib", 0, false, ShowFib},
    {"text", 0, true, ShowText},
    {"pieces", 0, false, ShowPieces},
    {"plex", 1, false, ShowPlex},
    {"chars", 0, false, ShowChars},
    {"paras", 0, false, ShowParas},
    {"styles", 0, false, ShowStyles},
    {"fonts", 0, false, ShowFonts},
    {"lists", 0, false, ShowLists},
    {"bookmarks", 0, false, ShowBookmarks},
    {"fields", 0, false, ShowFields},
    {"notes", 0, false, ShowNotes},
    {"comments", 0, false, ShowComments},
    {"headers", 0, false, ShowHeaders},
    {"sections", 0, false, ShowSections},
    {"shapes", 0, false, ShowShapes},
    {"revisions", 0, false, ShowRevisions},
};

/// Opens `path` through the document model in a scratch folder of its own, prints the view and
/// closes the document again.
int ShowView(const WpStoreView& view, const std::string& path,
             const std::vector<std::string>& extra) {
    if (int status = CheckInputFile(path))
        return status;
    DocumentFolder folder;
    if (ResultCode rc = folder.Create())
        return FailCode("scratch folder", rc, nullptr, "cannot create");
    DTimerManagerCocoaTouch timers("ostx");
    DPlatformExtenderCocoaTouch binding(folder.path);
    if (ResultCode rc = binding.Init(&timers))
        return FailCode(path, rc);
    VFile file;
    if (ResultCode rc = file.Init(path.c_str()))
        return FailCode(path, rc);
    DWordModel model;
    // The style view shows built-in styles under the engine's names, as the engine loads them.
    PGWLocale locale;
    if (std::string(view.name) == "styles") {
        if (ResultCode rc = SetUpLocale(&locale))
            return FailCode(path, rc);
        model.SetPGWLocale(&locale);
    }
    if (ResultCode rc = model.OpenFile(&file, &binding, nullptr, nullptr, nullptr, nullptr))
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    std::string text;
    const ResultCode shown = view.show(model, extra, &text);
    const ResultCode closed = model.CloseFile();
    if (shown != 0)
        return FailCode(path, shown, nullptr, "cannot read");
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return FailStdout(errno);
    if (closed != 0)
        return FailCode(path, closed, nullptr, "cannot close");
    return 0;
}

} // namespace

int RunWpStore(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "give what to show and the file");
    for (const WpStoreView& view : kViews) {
        if (args[0] != view.name)
            continue;
        if (args.size() != 2 + view.extraArgs)
            return FailUsage(kUsage, "wrong number of arguments for " + args[0]);
        if (options.Has("--story") && !view.takesStory)
            return FailUsage(kUsage, "--story is an option of text only");
        std::vector<std::string> extra(args.begin() + 2, args.end());
        if (options.Has("--story")) {
            extra.push_back("--story");
            extra.push_back(options.Value("--story"));
        }
        return ShowView(view, args[1], extra);
    }
    return FailUsage(kUsage, "no such view: " + args[0]);
}
