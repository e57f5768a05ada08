// ostx ppt resume: a presentation suspended into a scratch folder comes back from its working
// files (or, after a run that ended without a suspend, has its recorded edits replayed or
// abandoned, as the preference or the scripted answers decide), its text is printed, and it is
// suspended again so that nothing kept is lost.
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "cli.h"
#include "core/messages.h"
#include "core/vfile.h"
#include "ppt-deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "wordproc/store/document-text.h"

namespace ostx_ppt {

namespace ppt_resume_cmd {

constexpr const char kUsage[] = "ppt resume";

// Accepts the text only if all of it is an unsigned decimal number. Empty text, a sign, a leading
// space or a value beyond 32 bits fails in from_chars. The end-pointer check turns away trailing
// characters: "12x" parses as 12 but stops one character short.
bool ParseNumber(std::string_view text, uint32_t* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

/// "ID:CHECKSUM", both decimal.
bool ParseSignature(const std::string& text, bos::FileSignature* out) {
    const size_t colon = text.find(':');
    // "7:1234" gives uniqueId 7 and checksum 1234. A second colon fails because the checksum part
    // must be a number to its end. An identifier of 0 is refused, while a checksum of 0 passes. On
    // failure `out` may already hold the identifier, so use it only after true.
    return colon != std::string::npos &&
           ParseNumber(std::string_view(text).substr(0, colon), &out->uniqueId) &&
           ParseNumber(std::string_view(text).substr(colon + 1), &out->checksum) &&
           out->uniqueId != 0;
}

/// "7=1,8=2": the button each message is answered with.
bool ParseAnswers(const std::string& text, std::map<uint32_t, uint32_t>* answers) {
    std::istringstream in(text);
    std::string item;
    // Empty text gives no answers and still succeeds, and one trailing comma is harmless. An empty
    // item in the middle, as in "7=1,,8=2", has no equals sign and fails. When a message is listed
    // twice, the later button replaces the earlier one.
    while (std::getline(in, item, ',')) {
        const size_t equals = item.find('=');
        uint32_t message = 0, button = 0;
        if (equals == std::string::npos ||
            !ParseNumber(std::string_view(item).substr(0, equals), &message) ||
            !ParseNumber(std::string_view(item).substr(equals + 1), &button))
            return false;
        (*answers)[message] = button;
    }
    return true;
}

std::string Utf8(const uint16_t* text, uint32_t length) {
    std::u16string wide;
    // The paragraph mark and the 0x0B line break both become newlines. Everything is gathered as
    // UTF-16 first, so that surrogate pairs are whole when the string is converted.
    for (uint32_t i = 0; i < length; ++i)
        wide.push_back(text[i] == u'\r' || text[i] == 0x0B ? u'\n' : char16_t(text[i]));
    return Utf16ToUtf8(wide);
}

/// Every slide's blocks and note, one line each.
ResultCode DescribeText(bos::DPowerPointFile* model, std::string* out) {
    uint16_t count = 0;
    OSTX_TRY(model->GetSlideCount(&count, false));
    for (uint16_t s = 0; s < count; ++s) {
        uint32_t id = 0;
        OSTX_TRY(model->GetSlideID(s, &id, false));
        bos::DPowerPointSlide* slide = nullptr;
        OSTX_TRY(model->GetSlideFromParent(id, &slide));
        uint32_t blocks = 0;
        // From here to the Release below, errors are kept in `rc` instead of returning at once,
        // since an early return would leave the slide and its buffers unreleased. A failed block
        // ends the loop and also skips the note.
        ResultCode rc = slide->GetTextBlockCount(&blocks);
        for (uint32_t b = 0; rc == kResultOk && b < blocks; ++b) {
            uint16_t* text = nullptr;
            uint32_t length = 0;
            rc = slide->GetTextBlockText(b, &text, &length);
            if (rc == kResultOk)
                *out += "slide " + std::to_string(s) + " block " + std::to_string(b) + "\t" +
                        Utf8(text, length) + "\n";
            // Freed on each pass, whether or not the call succeeded. The pointer starts as null,
            // which delete[] accepts.
            delete[] text;
        }
        uint16_t* note = nullptr;
        uint32_t noteLength = 0;
        // A note that cannot be read counts as no note: the result is tested here but not stored
        // in `rc`, so the slide's blocks still print.
        if (rc == kResultOk && slide->GetNote(&note, &noteLength) == kResultOk && noteLength)
            *out += "slide " + std::to_string(s) + " note\t" + Utf8(note, noteLength) + "\n";
        delete[] note;
        slide->Release();
        OSTX_TRY(rc);
    }
    return kResultOk;
}

/// One line of the script: undo, redo, save or suspend. `suspended` tells the caller that the
/// model let go of its files.
ResultCode RunLine(bos::DPowerPointFile* model, const std::string& line, bool* known,
                   bool* suspended) {
    *known = true;
    // Commands match the whole line exactly, so a trailing space or carriage return makes a line
    // unknown.
    if (line == "undo")
        return model->Undo();
    if (line == "redo")
        return model->Redo();
    if (line == "save")
        return model->SaveFile();
    if (line == "suspend") {
        *suspended = true;
        return model->SuspendFile(nullptr);
    }
    *known = false;
    return kErrBadArgument;
}

} // namespace ppt_resume_cmd

// Checks all arguments and reads the script before the model is created, so a usage error leaves
// the scratch folder alone. It then unsuspends the model, runs the script line by line, collects
// the text and suspends again, printing the report only at the end.
int RunPptResume(Args& args) {
    using namespace ppt_resume_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--scratch", true}, {"--prefer", true}, {"--answer", true},
                              {"--script", true}},
                       &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 2)
        return FailUsage(kUsage, "give the presentation and its signature ID:CHECKSUM");
    if (!options.Has("--scratch"))
        return FailUsage(kUsage, "--scratch names the folder the presentation was suspended in");
    bos::FileSignature signature{};
    if (!ParseSignature(args[1], &signature))
        return FailUsage(kUsage, "the signature is ID:CHECKSUM, two decimal numbers");
    const std::map<std::string, bos::DataRecoveryPrefType> preferences = {
        {"report", bos::kPptRecoveryReport},
        {"recover", bos::kPptRecoveryRecover},
        {"abandon", bos::kPptRecoveryAbandon},
        {"ask", bos::kPptRecoveryAsk}};
    const std::string prefer = options.Has("--prefer") ? options.Value("--prefer") : "report";
    if (!preferences.count(prefer))
        return FailUsage(kUsage, "--prefer is report, recover, abandon or ask");
    std::map<uint32_t, uint32_t> answers;
    if (options.Has("--answer") && !ParseAnswers(options.Value("--answer"), &answers))
        return FailUsage(kUsage, "--answer is MESSAGE=BUTTON[,MESSAGE=BUTTON...]");
    const std::string path = args[0];
    if (const int status = CheckInputFile(path))
        return status;
    std::string script;
    if (options.Has("--script")) {
        std::ifstream in(options.Value("--script"), std::ios::binary);
        if (!in)
            return Fail(options.Value("--script"), "cannot read the script");
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    std::string shown;
    // Runs while the model works and captures `shown` and `answers` by reference. Both are
    // declared before the release guard, so they outlive the model. A message without a scripted
    // answer is still recorded, but its button is left as it came.
    resources.SetAlertHandler([&](const bos::DPptAlert& alert, bos::ButtonID* button) {
        shown += "message\t" + std::to_string(alert.id) + "\n";
        const auto answer = answers.find(alert.id);
        if (answer != answers.end() && button)
            *button = answer->second;
    });
    auto* platform = new bos::DPlatformExtenderCocoaTouch(options.Value("--scratch"));
    auto* model = new bos::DPowerPointFile();
    // Releases both objects on every return path below, the model before the platform it was
    // given.
    struct Release {
        bos::DPlatformExtenderCocoaTouch* platform;
        bos::DPowerPointFile* model;
        ~Release() {
            model->Release();
            platform->Release();
        }
    } release{platform, model};
    ResultCode rc = platform->Init(nullptr, &resources, &listeners, nullptr, nullptr);
    VFile file;
    if (rc == kResultOk)
        rc = file.Init(path.c_str());
    bool declined = false, lost = false, recovered = false, restored = false;
    bos::DPresViewState view;
    if (rc == kResultOk)
        rc = model->UnsuspendFile(&file, nullptr, platform, preferences.at(prefer), &signature,
                                  &view, &declined, &lost, &recovered, &restored);
    ByteSink out;
    std::string report = shown + "declined\t" + (declined ? "1" : "0") + "\nedits lost\t" +
                         (lost ? "1" : "0") + "\nrecovered\t" + (recovered ? "1" : "0") +
                         "\nview restored\t" + (restored ? "1" : "0") + "\n";
    // With the file not opened or the resume declined, there is no script to run and nothing to
    // suspend. The report is written either way, so the messages shown are not lost; declining
    // alone exits with 0.
    if (rc != kResultOk || declined) {
        if (!out.Write(report))
            return FailStdout(out.Error());
        return rc != kResultOk ? FailCode(path, rc) : 0;
    }
    bool suspended = false;
    std::istringstream lines(script);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines are counted too, so the number in an error matches the script as
        // seen in an editor.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        // Tested after the skip above, so comments and blank lines may still follow a suspend.
        if (suspended)
            return Fail("line " + std::to_string(number), "nothing may follow a suspend");
        bool known = true;
        rc = RunLine(model, line, &known, &suspended);
        if (rc != kResultOk) {
            // What the script did so far stays in the folder for the next resume.
            if (!suspended)
                (void)model->SuspendFile(nullptr);
            return FailCode("line " + std::to_string(number) + (known ? "" : " (not available)"),
                            rc);
        }
    }
    bos::FileSignature now{};
    rc = model->GetFileSignature(&now);
    std::string text;
    // After a scripted suspend the model has let go of its files, so the text and the undo state
    // are left out and only the signature is added.
    if (!suspended) {
        if (rc == kResultOk)
            rc = DescribeText(model, &text);
        bool undo = false;
        bos::DPowerPointChange* change = nullptr;
        // If the change engine cannot be had, undo is reported as 0 and the run goes on.
        if (model->GetPowerPointChangeEngine(&change) == kResultOk)
            undo = change->CheckUndo();
        report += std::string("can undo\t") + (undo ? "1" : "0") + "\n";
        // Suspended again whatever the printing did: the folder keeps what it kept.
        const ResultCode again = model->SuspendFile(&view);
        // The first error wins: a failed suspend is reported only when reading the signature and
        // text went well.
        if (rc == kResultOk)
            rc = again;
    }
    if (rc != kResultOk)
        return FailCode(path, rc);
    // Written in the ID:CHECKSUM form that ParseSignature reads, so it can be passed back as an
    // argument.
    report += "signature\t" + std::to_string(now.uniqueId) + ":" + std::to_string(now.checksum) +
              "\n" + text;
    if (!out.Write(report))
        return FailStdout(out.Error());
    return 0;
}

} // namespace ostx_ppt
