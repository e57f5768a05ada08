// ostx decrypt / encrypt: between a password-protected Office Open XML package (standard
// encryption) and the plain package. Outputs go through SafeSave, so a refused password or an
// unsupported file leaves nothing at the output path. The password is never printed.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/crypt-ooxml.h"
#include "core/freespace.h"
#include "core/safe-save.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/vstring.h"

namespace {

constexpr const char kDecryptUsage[] = "decrypt IN OUT --password P";
constexpr const char kEncryptUsage[] = "encrypt IN OUT --password P";

/// A private scratch folder for one command, removed with everything in it on every exit.
struct ScratchFolder {
    std::string path;
    ResultCode Create() { return ScratchCreateUniqueFolder("crypt-", &path); }
    ~ScratchFolder() {
        if (!path.empty())
            ScratchRemoveFolder(path.c_str());
    }
};

/// Takes IN, OUT and the password from args; false when they are not all there.
bool ParseArgs(Args& args, std::string* password) {
    const bool given = std::find(args.begin(), args.end(), "--password") != args.end();
    *password = TakeOption(args, "--password");
    return given && args.size() == 2;
}

/// Moves the password into a VString and clears the argument copy.
ResultCode TakePassword(std::string* text, VString* password) {
    ResultCode rc = password->SetString(text->data(), unsigned(text->size()), VString::kEncodeUTF8);
    std::fill(text->begin(), text->end(), '\0');
    text->clear();
    return rc;
}

/// What both commands start from: the password, a private scratch folder, the input file, and
/// a working file in the folder.
struct Job {
    VString password;
    ScratchFolder scratch;
    VFile in, working;
};

/// Sets up `job` from IN OUT --password P; -1 when it is ready, else the exit status after
/// reporting what went wrong (`what` names the command).
int PrepareJob(Args& args, const char* usage, const char* what, const char* workingName, Job* job) {
    std::string text;
    if (!ParseArgs(args, &text))
        return ReportUsage(usage);
    if (ResultCode rc = TakePassword(&text, &job->password))
        return ReportFailure("password", rc);
    if (ResultCode rc = job->scratch.Create())
        return ReportFailure("scratch folder", rc);
    if (ResultCode rc = job->in.Init(args[0].c_str()))
        return ReportFailure(what, rc);
    if (ResultCode rc = job->working.Init((job->scratch.path + "/" + workingName).c_str()))
        return ReportFailure(what, rc);
    return -1;
}

ResultCode CopyFile(VFile* from, VFile* to) {
    OSTX_TRY(from->Open(VFile::kRead));
    unsigned size = 0;
    OSTX_TRY(from->GetFileSize(&size));
    std::string buffer(DXMLEncryption::kDefaultChunkSize, '\0');
    for (unsigned done = 0; done < size;) {
        const unsigned n = std::min<unsigned>(unsigned(buffer.size()), size - done);
        OSTX_TRY(from->Read(n, buffer.data()));
        OSTX_TRY(to->Write(n, buffer.data()));
        done += n;
    }
    std::fill(buffer.begin(), buffer.end(), '\0');
    return from->Close();
}

} // namespace

int RunDecrypt(Args& args) {
    Job job;
    if (int status = PrepareJob(args, kDecryptUsage, "decrypt", "package", &job); status >= 0)
        return status;
    DFolderFreeSpaceChecker space(job.scratch.path);

    DXMLEncryption encryption;
    if (ResultCode rc = encryption.InitEncryption(&job.in, &job.working, &space))
        return ReportFailure("decrypt", rc);
    bool correct = false;
    if (ResultCode rc = encryption.CheckPassword(&job.password, &correct))
        return ReportFailure("password check", rc);
    if (!correct) {
        std::fprintf(stderr, "ostx: the password is not correct\n");
        return ReportFailure("decrypt", kErrBadArgument);
    }
    if (ResultCode rc = encryption.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize))
        return ReportFailure("decrypt", rc);

    SafeSave save;
    ResultCode rc = save.Begin(args[1].c_str());
    if (rc == kResultOk)
        rc = CopyFile(&job.working, save.File());
    if (rc == kResultOk)
        rc = save.Commit();
    if (rc != kResultOk)
        return ReportFailure("write", rc);
    return 0;
}

int RunEncrypt(Args& args) {
    Job job;
    if (int status = PrepareJob(args, kEncryptUsage, "encrypt", "encrypted", &job); status >= 0)
        return status;
    DFolderFreeSpaceChecker space(job.scratch.path);

    SafeSave save;
    if (ResultCode rc = save.Begin(args[1].c_str()))
        return ReportFailure("write", rc);
    DXMLEncryption encryption;
    ResultCode rc = encryption.CreateEncryption(save.File(), &job.password, &space);
    if (rc == kResultOk)
        rc = encryption.EncryptXMLFile(&job.in, &job.working, DXMLEncryption::kDefaultChunkSize);
    if (rc != kResultOk)
        return ReportFailure("encrypt", rc);
    // The compound file was written through its own handle; reopen so the commit syncs it.
    rc = save.File()->Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = save.Commit();
    if (rc != kResultOk)
        return ReportFailure("write", rc);
    return 0;
}
