// ostx doc resume: a document suspended into a scratch folder comes back from its working files
// (or, after a run that ended without a suspend, has its unsaved edits restored or abandoned),
// its text is printed, and it is suspended again so that nothing kept is lost. A binary document
// and a package (.docx, .docm, also encrypted: --password) alike.
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cmd_doc_edit.h"
#include "commands.h"
#include "core/crypt-ooxml.h"
#include "core/result-names.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/file-signature.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/document-text.h"

namespace {

constexpr const char kResumeUsage[] = "doc resume";

/// "ID:CHECKSUM", both decimal.
bool ParseSignature(const std::string& text, pgw_file_signature* out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const char* end = text.data() + text.size();
    auto a = std::from_chars(text.data(), text.data() + colon, out->uniqueID);
    auto b = std::from_chars(text.data() + colon + 1, end, out->checksum);
    return a.ec == std::errc() && a.ptr == text.data() + colon && b.ec == std::errc() &&
           b.ptr == end && out->uniqueID != 0;
}

std::string SignatureText(const pgw_file_signature& s) {
    return std::to_string(s.uniqueID) + ":" + std::to_string(s.checksum);
}

/// The model of the document's format: a package (plain or encrypted) or a binary document.
ResultCode MakeModel(VFile* file, std::unique_ptr<DWordModelBase>* model) {
    bool encrypted = false;
    OSTX_TRY(DXMLEncryption::RecognizeEncryptedFile(file, &encrypted));
    if (encrypted || DXmlWordModel::RecognizeWordXMLFile(file) == kResultOk)
        model->reset(new (std::nothrow) DXmlWordModel());
    else
        model->reset(new (std::nothrow) DWordModel());
    return *model ? kResultOk : kErrNoMemory;
}

/// The main story's text, paragraph marks as line feeds.
ResultCode MainText(IModel* model, std::string* out) {
    uint32_t start = 0, end = 0;
    OSTX_TRY(model->GetDomainRange(kDomainMain, &start, &end));
    std::u16string text;
    VString slice;
    constexpr uint32_t kSlice = 4096;
    for (uint32_t cp = start; cp < end;) {
        OSTX_TRY(model->GetText(kDomainMain, cp, std::min(kSlice, end - cp), &slice));
        const unsigned n = slice.GetNumChars();
        if (n == 0)
            return kErrFailed;
        for (unsigned i = 0; i < n; ++i) {
            const char16_t c = char16_t(slice.GetUCharAt(i));
            text.push_back(c == u'\r' ? u'\n' : c);
        }
        cp += n;
    }
    *out = Utf16ToUtf8(text);
    return kResultOk;
}

} // namespace

int RunDocResume(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args,
                       {{"--recover", false},
                        {"--abandon", false},
                        {"--scratch", true},
                        {"--script", true},
                        {"--password", true}},
                       &problem))
        return FailUsage(kResumeUsage, problem);
    if (args.size() != 2)
        return FailUsage(kResumeUsage, "give the document and its signature ID:CHECKSUM");
    if (options.Has("--recover") && options.Has("--abandon"))
        return FailUsage(kResumeUsage, "--recover and --abandon exclude each other");
    if (!options.Has("--scratch"))
        return FailUsage(kResumeUsage, "--scratch names the folder the document was suspended in");
    const std::string path = args[0];
    pgw_file_signature signature{};
    if (!ParseSignature(args[1], &signature))
        return FailUsage(kResumeUsage, "the signature is ID:CHECKSUM, two decimal numbers");
    if (const int status = CheckInputFile(path))
        return status;
    std::string script;
    if (options.Has("--script")) {
        std::ifstream in(options.Value("--script"), std::ios::binary);
        if (!in)
            return Fail(options.Value("--script"), "cannot read the script");
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const pgw_data_recovery_preference preference = options.Has("--recover")   ? kPgwRecoveryRecover
                                                    : options.Has("--abandon") ? kPgwRecoveryAbandon
                                                                               : kPgwRecoveryResume;
    DTimerManagerCocoaTouch timers("ostx");
    DPlatformExtenderCocoaTouch extender(options.Value("--scratch"));
    VFile file;
    ResultCode rc = extender.Init(&timers);
    if (rc == kResultOk)
        rc = file.Init(path.c_str());
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    std::unique_ptr<DWordModelBase> made;
    rc = MakeModel(&file, &made);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    DWordModelBase& model = *made;
    // An encrypted document is decrypted again from its file: its password is asked anew.
    VString secret;
    if (options.Has("--password")) {
        rc =
            secret.SetString(options.Value("--password").c_str(), 0x7FFF7FFF, VString::kEncodeUTF8);
        if (rc != kResultOk)
            return FailCode("--password", rc);
    }
    bool missing = false, replayed = false;
    rc = model.UnsuspendFile(&file, &extender, &signature, nullptr, preference,
                             options.Has("--password") ? &secret : nullptr, &missing, &replayed);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    // The script's lines work on the model alone (no engine, no view).
    doccmd::EditSession session;
    session.model = &model;
    session.path = path;
    std::istringstream lines(script);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (session.suspended)
            return Fail("line " + std::to_string(number), "nothing may follow a suspend");
        bool known = true;
        rc = doccmd::RunEditLine(session, line, &known);
        if (rc != kResultOk) {
            // Whatever the script did so far is kept in the folder for the next resume.
            if (!session.suspended)
                (void)model.SuspendFile(nullptr);
            return FailCode("line " + std::to_string(number) + (known ? "" : " (not available)"),
                            rc);
        }
    }
    std::string text;
    pgw_file_signature now{};
    rc = model.GetFileSignature(&now);
    if (!session.suspended) {
        if (rc == kResultOk)
            rc = MainText(&model, &text);
        // Suspended again whatever the printing did: the folder keeps what it kept.
        const ResultCode suspended = model.SuspendFile(nullptr);
        if (rc == kResultOk)
            rc = suspended;
    }
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    ByteSink out;
    const std::string report = "signature\t" + SignatureText(now) + "\nworking files missing\t" +
                               (missing ? "1" : "0") + "\nchanges replayed\t" +
                               (replayed ? "1" : "0") + "\n" + text;
    if (!out.Write(report))
        return FailStdout(out.Error());
    return 0;
}
