// ostx doc info: a document opened through the engine's front door, its format, its signature
// (whose checksum is the file's CRC-32) and what the model can read; refusals named with the
// engine's code; usage errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"

namespace test_doc_info_command {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

/// The value of the line "key<TAB>value", or "(none)".
std::string Field(const std::vector<std::string>& lines, const std::string& key) {
    // The tab is part of the prefix, so a key does not match a longer key that begins with it, and
    // the first matching line wins.
    for (const std::string& line : lines)
        if (line.rfind(key + '\t', 0) == 0)
            return line.substr(key.size() + 1);
    // Differs from an empty value on purpose: a case expecting an empty title fails if the title
    // line is missing altogether.
    return "(none)";
}

// Each document is checked against its own bytes: the test reads the file again and computes the
// CRC-32 itself, so no checksum has to be kept in the table.
TEST(OstxDocInfoCorpus, OpenedDocumentsShowFormatSignatureAndProperties) {
    struct Case {
        const char* file;
        const char* title;
        const char* author;
    } cases[] = {
        {"poi/document/word_with_embeded.doc", "Word with embeded", "Nick Burch"},
        {"poi/document/footnote.doc", "", "Maxim Valyanskiy"},
        {"crypto/inputs/plain.doc", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = testsupport::CorpusPath(c.file);
        const auto run = Ostx({"doc", "info", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = Lines(run.out);
        EXPECT_EQ(Field(lines, "format"), "2");
        EXPECT_EQ(Field(lines, "title"), c.title);
        EXPECT_EQ(Field(lines, "author"), c.author);
        const std::vector<uint8_t> bytes = testsupport::ReadAll(path);
        const std::string signature = Field(lines, "signature");
        // The signature is two decimal numbers with a space between them. The check that follows
        // must stop the test when there is no space, because npos + 1 wraps to 0 and the whole
        // string would then be read as the checksum.
        const auto space = signature.find(' ');
        ASSERT_NE(space, std::string::npos) << signature;
        EXPECT_NE(std::stoul(signature.substr(0, space)), 0u) << "a working-file identifier";
        EXPECT_EQ(std::stoul(signature.substr(space + 1)),
                  uint32_t(crc32(0, bytes.data(), bytes.size())));
    }
}

// A refused document gives status 1, nothing on standard output and the engine's code in brackets
// in the message. The first file is listed with and without a password to show that the code stays
// the same.
TEST(OstxDocInfoCorpus, RefusalsNameTheEngineCode) {
    struct Case {
        const char* file;
        std::vector<std::string> extra;
        const char* code;
    } cases[] = {
        // RC4 with header version 1.1: passwords are not checked yet, so none opens it.
        {"poi/document/PasswordProtected.doc", {}, "(0x07370302)"},
        {"poi/document/PasswordProtected.doc", {"--password", "password"}, "(0x07370302)"},
        {"crypto/inputs/rc4cryptoapi_password.doc", {"--password", "password"}, "(0x07370331)"},
        {"poi/document/Word6.doc", {}, "(0x07370301)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"doc", "info", testsupport::CorpusPath(c.file)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = Ostx(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.code), std::string::npos) << run.err;
    }
}

// Status 2 means the command line itself is wrong: no file, two files, or an option without its
// value. A well-formed command whose file cannot be opened gives 1. The names a.doc and b.doc need
// not exist, since the count of files is what is refused.
TEST(OstxDocInfo, UsageErrors) {
    EXPECT_EQ(Ostx({"doc", "info"}).status, 2);
    EXPECT_EQ(Ostx({"doc", "info", "a.doc", "b.doc"}).status, 2);
    EXPECT_EQ(Ostx({"doc", "info", "--password"}).status, 2);
    EXPECT_EQ(Ostx({"doc", "info", "/nonexistent/a.doc"}).status, 1);
}

} // namespace

} // namespace test_doc_info_command
