// ostx docx text: a package's stories as the model's story parts hold them, UTF-8.
#include <algorithm>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"

namespace {

constexpr const char kTextUsage[] = "docx text";

// Pairs the word accepted by --story with the domain it selects.
struct Story {
    const char* name;
    DomainType domain;
};
/// Domain order.
constexpr Story kStories[] = {
    {"main", kDomainMain},         {"footnotes", kDomainFootnotes}, {"comments", kDomainComments},
    {"endnotes", kDomainEndnotes}, {"textboxes", kDomainTextBoxes},
};

/// UTF-16 to UTF-8; a surrogate pair as one 4-byte sequence, a lone surrogate as U+FFFD.
void AppendUtf8(const std::vector<uint16_t>& units, std::string* out) {
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // The bound on i + 1 comes before units[i + 1] is read, so a high surrogate at the end of
        // the vector is treated as a lone one.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E. The low half is then
            // skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // The ranges are tested from small to large, so each branch needs only its upper limit.
        // The lead byte tells the length and each following byte carries six bits: U+20AC becomes
        // E2 82 AC.
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

/// The story's characters through its part's text window, in window-sized requests.
ResultCode StoryText(DXmlWordModel& model, DomainType domain, std::string* out) {
    // The manager is asked for only when the part exists, and a missing story counts as empty
    // text, not as a failure.
    DXmlDomainPart* part = model.GetDomainPart(domain);
    DDomainManager* domains = part ? part->GetDomainManager() : nullptr;
    if (!part || !domains)
        return kResultOk; // the package has no such part
    // Has to come before the next calls, which both work on the domain that is current.
    domains->SetCurrentDomain(domain, nullptr);
    const uint32_t size = domains->GetCurrentDomainSize();
    uint32_t first = 0;
    // Story positions start at 0 while GetTextUnits is given document positions, so the story's
    // start is added to each request.
    domains->DomainCP2DocumentCP(0, &first);
    std::vector<uint16_t> units;
    for (uint32_t cp = 0; cp < size; cp += DXmlDomainPart::kTextWindow) {
        // The last request is cut to what remains: with a window of W and a size of W + 10, the
        // second one asks for 10 units. An empty story makes no request.
        const uint32_t n = std::min<uint32_t>(DXmlDomainPart::kTextWindow, size - cp);
        OSTX_TRY(part->GetTextUnits(first + cp, n, &units));
        AppendUtf8(units, out);
    }
    return kResultOk;
}

} // namespace

// Settles the arguments first, then opens the package with its own extender, collects the stories,
// closes the model and only then prints. On failure the text already collected is not printed.
int RunDocxText(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--story", true}}, &problem))
        return FailUsage(kTextUsage, problem);
    if (args.size() != 1)
        return FailUsage(kTextUsage, "give one file");
    std::vector<Story> stories;
    // An unknown story name is found by the list staying empty, and is refused before the file is
    // touched.
    if (options.Has("--story")) {
        const std::string asked = options.Value("--story");
        for (const Story& s : kStories)
            if (asked == s.name)
                stories.push_back(s);
        if (stories.empty())
            return FailUsage(kTextUsage, "--story is main, footnotes, endnotes, comments or "
                                         "textboxes");
    } else {
        stories.assign(std::begin(kStories), std::end(kStories));
    }
    const std::string& path = args.front();
    if (const int status = CheckInputFile(path))
        return status;
    // Declared outside the block below, so the scratch folder outlives the extender and the model
    // that work with it.
    CommandFolder own;
    if (ResultCode rc = own.Create("docx-text"))
        return FailCode("scratch folder", rc);

    std::string text;
    ResultCode rc = kResultOk;
    {
        // The model is declared last and so destroyed first, while the extender, file and password
        // whose addresses it was given still exist. Each step below runs only if rc is still good,
        // so the first error is the one kept.
        DPlatformExtenderCocoaTouch extender(own.path);
        VFile file;
        VString password;
        rc = extender.Init(nullptr);
        if (rc == kResultOk)
            rc = file.Init(path.c_str());
        if (rc == kResultOk && options.Has("--password")) {
            // The length is passed explicitly, in bytes of UTF-8.
            const std::string secret = options.Value("--password");
            rc = password.SetString(secret.c_str(), unsigned(secret.size()), VString::kEncodeUTF8);
        }
        DXmlWordModel model;
        uint32_t flags = 0;
        if (rc == kResultOk)
            rc = model.OpenFile(&file, &extender, options.Has("--password") ? &password : nullptr,
                                nullptr, nullptr, &flags);
        for (const Story& s : stories) {
            // Covers a failed open as well as a failed story: either way no more text is
            // requested.
            if (rc != kResultOk)
                break;
            rc = StoryText(model, s.domain, &text);
        }
        // Called even after a failure. Its own result counts only when nothing went wrong before,
        // so it cannot hide the first error.
        const ResultCode closed = model.CloseFile();
        if (rc == kResultOk)
            rc = closed;
    }
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    // Reached only when every story asked for was read and the model closed without error.
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
