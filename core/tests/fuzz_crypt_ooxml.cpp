// Fuzz target: the input as an encrypted package. Recognises it and reads its encryption
// information, which checks every size and offset of "EncryptionInfo" before use, then checks
// a password against it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/crypt-ooxml.h"
#include "core/vfile.h"
#include "core/vstring.h"

namespace {

/// A file name of our own in /tmp for the run, removed at exit.
struct TempPath {
    std::string path;
    explicit TempPath(const char* tag) : path(std::string("/tmp/fuzz_crypt_") + tag + "_XXXXXX") {
        int fd = mkstemp(path.data());
        if (fd >= 0)
            close(fd);
    }
    ~TempPath() { unlink(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TempPath inputFile("in");
    static const TempPath workingFile("work");
    const std::string& input = inputFile.path;
    const std::string& working = workingFile.path;
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    VFile in, work;
    if (in.Init(input.c_str()) != 0 || work.Init(working.c_str()) != 0)
        return 0;
    bool encrypted = false;
    if (DXMLEncryption::RecognizeEncryptedFile(&in, &encrypted) != 0 || !encrypted)
        return 0;
    DXMLEncryption enc;
    if (enc.InitEncryption(&in, &work, nullptr) != 0)
        return 0; // refused: the expected answer to most inputs
    // Accepted information: a password check runs the key derivation and the verifier test
    // on whatever salt and verifier the input holds, and a wrong password is an answer.
    VString password;
    if (password.SetString("fuzz", 4, VString::kEncodeUTF8) != 0)
        return 0;
    bool correct = false;
    if (enc.CheckPassword(&password, &correct) == 0 && correct)
        (void)enc.DecryptXMLFile(DXMLEncryption::kDefaultChunkSize); // any refusal is fine
    return 0;
}
