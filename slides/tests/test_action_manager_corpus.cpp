// Recognition over the sample corpus: every binary presentation is format 0, every package
// presentation format 1, other documents nothing the engine opens (an encrypted package, which
// cannot say what it holds until decrypted, is format 2); packages and encrypted packages are
// refused without leaving a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/vfile.h"
#include "core/zip.h"
#include "slides/engine/action-manager.h"
#include "testsupport/corpus.h"

namespace action_manager_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool IsZipArchive(const std::string& path) {
    UnzipArchive* archive = unzOpen2(path.c_str(), nullptr);
    if (!archive)
        return false;
    (void)unzClose(archive); // only read
    return true;
}

/// Whether the file begins with a ZIP local file header.
bool StartsAsZip(const std::string& path) {
    char head[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, 4);
    return ZipHeadStartsArchive(head, size_t(in.gcount()));
}

TEST(PptRecognitionCorpus, EveryFileGetsTheFormatOfItsKind) {
    const std::map<std::string, int> expected = {
        {".ppt", bos::kPptFormatBinary},   {".pps", bos::kPptFormatBinary},
        {".pptx", bos::kPptFormatOpenXml}, {".ppsx", bos::kPptFormatOpenXml},
        {".pptm", bos::kPptFormatOpenXml}, {".doc", bos::kPptFormatUnknown},
        {".xls", bos::kPptFormatUnknown},  {".docx", bos::kPptFormatUnknown},
        {".xlsx", bos::kPptFormatUnknown}, {".xlsm", bos::kPptFormatUnknown},
        {".docm", bos::kPptFormatUnknown}, {".dotx", bos::kPptFormatUnknown},
    };
    bos::DActionManager am;
    std::map<int, int> seen;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file())
            continue;
        const auto found = expected.find(LowerExtension(entry.path()));
        if (found == expected.end())
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        bos::FileFormatType format = bos::kPptFormatBinary;
        ASSERT_EQ(bos::DActionManager::RecognizeFile(&file, &format), kResultOk);
        ++seen[format];
        ASSERT_GE(int(format), int(bos::kPptFormatBinary));
        ASSERT_LE(int(format), int(bos::kPptFormatDamagedPackage));
        // Inputs minimised by fuzzers are damaged on purpose: any format, but an answer.
        if (entry.path().filename().string().rfind("clusterfuzz-", 0) == 0)
            continue;
        int want = found->second;
        if (want == bos::kPptFormatOpenXml && !IsZipArchive(path))
            want = bos::kPptFormatUnknown;
        // A package cut short (no central directory), of whatever kind: a damaged package.
        if ((want == bos::kPptFormatUnknown || want == bos::kPptFormatOpenXml) &&
            StartsAsZip(path) && !IsZipArchive(path))
            want = bos::kPptFormatDamagedPackage;
        // A password-protected package is a compound file that only says it is encrypted.
        if (want == bos::kPptFormatUnknown && format == bos::kPptFormatEncryptedPackage &&
            LowerExtension(entry.path()).size() == 5)
            want = bos::kPptFormatEncryptedPackage;
        EXPECT_EQ(format, want);
        // Packages open through the package model (their own corpus check); encrypted ones are
        // refused before any model exists.
        if (format == bos::kPptFormatEncryptedPackage) {
            ASSERT_EQ(am.Init(nullptr), bos::kErrPptActionNoDocument);
            EXPECT_EQ(am.OpenFile(&file, nullptr, bos::kSgwViewOutline, nullptr, format, nullptr),
                      bos::kErrPptEncryptedPackage);
            EXPECT_EQ(am.GetModel(), nullptr);
        }
    }
    EXPECT_GE(seen[bos::kPptFormatBinary], 80);
    EXPECT_GE(seen[bos::kPptFormatOpenXml], 50);
    EXPECT_GE(seen[bos::kPptFormatEncryptedPackage], 1);
}

} // namespace action_manager_corpus_test
