// ostx doc edit: the file lines (save, save as, save a copy, suspend). In a session without an
// engine (doc resume works on the model alone) they go straight to the model.
#include <chrono>
#include <filesystem>

#include "cmd_doc_edit.h"
#include "cmd_doc_shared.h"
#include "core/vfile.h"

namespace doccmd {
namespace {

std::string SignatureWords(const pgw_file_signature& s) {
    return "signature\t" + std::to_string(s.uniqueID) + ":" + std::to_string(s.checksum) + "\n";
}

/// The time a file line takes counts as saving for --times.
struct SaveClock {
    explicit SaveClock(EditSession& s) : session(s) {}
    ~SaveClock() {
        session.fileSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    EditSession& session;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

/// The next word of the line as an absolute path; empty when there is none.
std::string PathWord(std::istringstream& in) {
    std::string word;
    if (!(in >> word))
        return {};
    return std::filesystem::absolute(word).string();
}

ResultCode SaveLine(EditSession& s, std::istringstream&, const std::string&) {
    SaveClock clock(s);
    pgw_file_signature signature{};
    if (s.engine != nullptr) {
        OSTX_TRY(pgw_file_save_file(s.engine, &signature));
    } else {
        OSTX_TRY(s.model->SaveFile());
        OSTX_TRY(s.model->GetFileSignature(&signature));
    }
    s.notes += SignatureWords(signature);
    return kResultOk;
}

/// save-as PATH [FORMAT] [move] [overwrite]: FORMAT is a format number (the document's own
/// when left out: 2, the binary document, or 1 for a package, 12 an encrypted one); without
/// "overwrite" an existing PATH is refused.
ResultCode SaveAsLine(EditSession& s, std::istringstream& in, const std::string&) {
    const std::string path = PathWord(in);
    if (path.empty())
        return kErrBadArgument;
    unsigned format = s.format == kPgwFormatUnknown ? kPgwFormatWord97 : s.format;
    bool move = false, overwrite = false;
    for (std::string word; in >> word;) {
        if (word == "move") {
            move = true;
        } else if (word == "overwrite") {
            overwrite = true;
        } else if (word.size() <= 2 && word.find_first_not_of("0123456789") == std::string::npos) {
            format = unsigned(std::stoul(word));
        } else {
            return kErrBadArgument;
        }
    }
    SaveClock clock(s);
    pgw_file_signature signature{};
    if (s.engine != nullptr) {
        const std::u16string target = Utf16(path);
        OSTX_TRY(pgw_file_save_file_as(s.engine, reinterpret_cast<const uint16_t*>(target.c_str()),
                                       move, overwrite, pgw_file_format_type(format), &signature));
    } else {
        // The model alone writes only its own format.
        if (format != kPgwFormatWord97)
            return kErrNotImplemented;
        if (!overwrite && std::filesystem::exists(path))
            return kErrPgwTargetExists;
        VFile target;
        OSTX_TRY(target.Init(path.c_str()));
        OSTX_TRY(s.model->SaveFileAs(&target, move));
        OSTX_TRY(s.model->GetFileSignature(&signature));
    }
    s.notes += SignatureWords(signature);
    return kResultOk;
}

/// copy-as PATH: the document written to PATH; it stays edited and tied to its own file.
ResultCode CopyAsLine(EditSession& s, std::istringstream& in, const std::string&) {
    const std::string path = PathWord(in);
    if (path.empty())
        return kErrBadArgument;
    SaveClock clock(s);
    VFile target;
    OSTX_TRY(target.Init(path.c_str()));
    return s.model->CopyFileAs(&target);
}

/// suspend: the document goes into its scratch folder's suspended state; its signature (what
/// doc resume needs) is printed and no line may follow.
ResultCode SuspendLine(EditSession& s, std::istringstream&, const std::string&) {
    pgw_file_signature signature{};
    OSTX_TRY(s.model->GetFileSignature(&signature));
    SaveClock clock(s);
    // The model goes with the suspend, whatever it reports.
    s.suspended = true;
    if (s.engine != nullptr)
        OSTX_TRY(pgw_file_suspend_file(s.engine));
    else
        OSTX_TRY(s.model->SuspendFile(nullptr));
    s.notes += SignatureWords(signature);
    return kResultOk;
}

const EditLine kFileLines[] = {
    {"save", SaveLine},
    {"save-as", SaveAsLine},
    {"copy-as", CopyAsLine},
    {"suspend", SuspendLine},
};

} // namespace

std::span<const EditLine> EditFileLines() {
    return kFileLines;
}

} // namespace doccmd
