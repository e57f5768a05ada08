// ostx decrypt / encrypt: between a password-protected Office Open XML package (standard
// encryption) and the plain package. Outputs go through SafeSave, so a refused password or an
// unsupported file leaves nothing at the output path. The password is never printed. Several
// IN OUT pairs are done in turn, each as a run of its own would do it: a refused one is
// reported and the next one done.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/crypt-ooxml.h"
#include "core/freespace.h"
#include "core/result-names.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "core/vstring.h"

namespace {

constexpr const char kDecryptUsage[] = "decrypt";
constexpr const char kEncryptUsage[] = "encrypt";

/// Clears a password's bytes when it goes out of scope.
struct Secret {
    std::string text;
    ~Secret() { std::fill(text.begin(), text.end(), '\0'); }
};

/// What both commands start from for one pair: a private scratch folder, the input file, and
/// a working file in the folder.
struct Job {
    CommandFolder scratch;
    VFile in, working;
    std::string inPath, outPath;
};

/// Takes the password out of IN OUT [IN OUT]... --password P and leaves the pairs in `args`;
/// -1 when all is well, else the exit status after reporting what is wrong. Refused rather than
/// folded to U+FFFD: a password that is not UTF-8, which would make different passwords equal.
int ParsePairs(Args& args, const char* usage, VString* password) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(usage, problem);
    if (!options.Has("--password"))
        return FailUsage(usage, "--password is needed");
    if (args.size() < 2 || args.size() % 2 != 0)
        return FailUsage(usage, "give the input and the output file");
    Secret text{options.Value("--password")};
    if (!IsValidUtf8(text.text))
        return FailUsage(usage, "the password is not valid UTF-8");
    if (ResultCode rc =
            password->SetString(text.text.data(), unsigned(text.text.size()), VString::kEncodeUTF8))
        return FailCode("password", rc);
    return -1;
}

/// Sets up `job` for one pair; -1 when it is ready, else the exit status after reporting what
/// went wrong. Everything that can be checked before the work starts is: the input, and that
/// the output can be written.
int PrepareJob(const std::string& inPath, const std::string& outPath, const char* workingName,
               Job* job) {
    job->inPath = inPath;
    job->outPath = outPath;
    if (int status = CheckInputFile(job->inPath))
        return status;
    if (int status = CheckOutputFile(job->outPath, {job->inPath}))
        return status;
    if (ResultCode rc = job->scratch.Create("crypt-"))
        return FailCode("scratch folder", rc, nullptr, "cannot create");
    if (ResultCode rc = job->in.Init(job->inPath.c_str()))
        return FailCode(job->inPath, rc);
    if (ResultCode rc = job->working.Init((job->scratch.path + "/" + workingName).c_str()))
        return FailCode(job->scratch.path, rc);
    return -1;
}

int Decrypt(VString* password, const std::string& inPath, const std::string& outPath) {
    Job job;
    if (int status = PrepareJob(inPath, outPath, "package", &job); status >= 0)
        return status;
    // The plain package is written once, straight into the new output file, which has no name
    // until it is complete and checked: a process killed half-way leaves no plain text.
    DFolderFreeSpaceChecker space(ParentFolderOf(job.outPath));

    DXMLEncryption encryption;
    if (ResultCode rc = encryption.InitEncryption(&job.in, &job.working, &space))
        return FailCode(job.inPath, rc);
    bool correct = false;
    if (ResultCode rc = encryption.CheckPassword(password, &correct))
        return FailCode(job.inPath, rc, nullptr, "cannot check the password");
    if (!correct)
        return Fail(job.inPath,
                    "the password is not correct (" + ResultCodeHex(kErrBadArgument) + ")");
    SafeSave save;
    if (ResultCode rc = save.Begin(job.outPath.c_str(), SafeSave::kUnnamed))
        return FailCode(job.outPath, rc, nullptr, "cannot write");
    if (ResultCode rc = encryption.DecryptXMLFileTo(save.File(), DXMLEncryption::kDefaultChunkSize))
        return FailCode(job.inPath, rc, nullptr, "cannot decrypt");
    if (ResultCode rc = save.Commit())
        return FailCode(job.outPath, rc, nullptr, "cannot write");
    return 0;
}

int Encrypt(VString* password, const std::string& inPath, const std::string& outPath) {
    Job job;
    if (int status = PrepareJob(inPath, outPath, "encrypted", &job); status >= 0)
        return status;
    DFolderFreeSpaceChecker space(job.scratch.path);

    SafeSave save;
    if (ResultCode rc = save.Begin(job.outPath.c_str()))
        return FailCode(job.outPath, rc, nullptr, "cannot write");
    DXMLEncryption encryption;
    ResultCode rc = encryption.CreateEncryption(save.File(), password, &space);
    if (rc == kResultOk)
        rc = encryption.EncryptXMLFile(&job.in, &job.working, DXMLEncryption::kDefaultChunkSize);
    if (rc != kResultOk)
        return FailCode(job.inPath, rc, nullptr, "cannot encrypt");
    // The compound file was written through its own handle; reopen so the commit syncs it.
    rc = save.File()->Open(VFile::kReadWrite);
    if (rc == kResultOk)
        rc = save.Commit();
    if (rc != kResultOk)
        return FailCode(job.outPath, rc, nullptr, "cannot write");
    return 0;
}

/// Runs `one` over every IN OUT pair; 1 when any failed.
int RunPairs(Args& args, const char* usage,
             int (*one)(VString*, const std::string&, const std::string&)) {
    VString password;
    if (int status = ParsePairs(args, usage, &password); status >= 0)
        return status;
    int status = 0;
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        status |= one(&password, args[i], args[i + 1]);
    return status;
}

} // namespace

int RunDecrypt(Args& args) {
    return RunPairs(args, kDecryptUsage, Decrypt);
}

int RunEncrypt(Args& args) {
    return RunPairs(args, kEncryptUsage, Encrypt);
}
