// Result-code words: the table names every code constant the headers declare, with the same
// value, and messages say which meaning a shared value has.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/result-names.h"
#include "core/result.h"
#include "core/vfile.h"
#include "core/zip.h"

namespace {

namespace fs = std::filesystem;

// constant name -> value, from every `constexpr ResultCode kErr... = 0x...;` of the libraries'
// headers (read as text: the table sits in core and cannot include the headers above it).
std::map<std::string, ResultCode> DeclaredCodes() {
    const fs::path root = OSTX_SOURCE_DIR;
    const std::regex decl(R"(constexpr\s+ResultCode\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+)\s*;)");
    std::map<std::string, ResultCode> codes;
    for (const char* folder :
         {"core", "graphics", "wordproc", "sheet", "slides/binary", "slides/engine",
          "slides/ooxml"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.path().extension() != ".h" ||
                entry.path().string().find("/tests/") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (std::sregex_iterator it(s.begin(), s.end(), decl), end; it != end; ++it)
                codes[(*it)[1]] = ResultCode(std::stoul((*it)[2], nullptr, 16));
        }
    }
    return codes;
}

TEST(ResultNames, EveryDeclaredCodeHasWordsAndItsValue) {
    const auto declared = DeclaredCodes();
    ASSERT_GT(declared.size(), 60u); // the headers were found
    size_t count = 0;
    const ResultCodeName* rows = ResultCodeNames(&count);
    std::map<std::string, ResultCode> named;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(named.emplace(rows[i].constant, rows[i].code).second) << rows[i].constant;
        EXPECT_GT(std::strlen(rows[i].words), 3u) << rows[i].constant;
        if (i > 0) {
            EXPECT_LE(rows[i - 1].code, rows[i].code) << rows[i].constant << " out of order";
        }
    }
    for (const auto& [name, value] : declared) {
        if (value == 0)
            continue; // success is no failure to describe
        auto it = named.find(name);
        ASSERT_NE(it, named.end()) << name << " has no words";
        EXPECT_EQ(it->second, value) << name;
    }
    // And no row names a constant that no longer exists.
    for (const auto& [name, value] : named)
        EXPECT_TRUE(declared.count(name)) << name << " is not declared";
}

// A value used by two places has a row for each, with a place; every other value one row
// without a place.
TEST(ResultNames, SharedValuesCarryTheirPlace) {
    size_t count = 0;
    const ResultCodeName* rows = ResultCodeNames(&count);
    std::map<ResultCode, int> uses;
    for (size_t i = 0; i < count; ++i)
        ++uses[rows[i].code];
    for (size_t i = 0; i < count; ++i) {
        if (uses[rows[i].code] > 1) {
            EXPECT_NE(rows[i].place, nullptr) << rows[i].constant;
        }
    }
}

TEST(ResultNames, Describe) {
    const struct {
        ResultCode rc;
        const char* place;
        const char* text;
    } cases[] = {
        {kErrZipBadArchive, nullptr, "not a ZIP package, or a damaged one (0x07373204)"},
        {kErrZipBadArchive, ResultPlaces::kDocProps,
         "not a ZIP package, or a damaged one (0x07373204)"},
        {kErrFileDiskFull, nullptr, "no space left on the disk (0x07370107)"},
        {0x07370201, ResultPlaces::kCompoundFile,
         "compound file: not a compound file, or a damaged one (0x07370201)"},
        {0x07370201, ResultPlaces::kDocProps,
         "document properties: the property set has another byte order or more than one "
         "section (0x07370201)"},
        {0x07370104, nullptr,
         "file: unexpected end of the file / document properties: the property set is cut "
         "short (0x07370104)"},
        {0x07370104, "a place without a row of its own",
         "file: unexpected end of the file / document properties: the property set is cut "
         "short (0x07370104)"},
        {0x07374242, nullptr, "unknown failure (0x07374242)"},
        {0, nullptr, "unknown failure (0x00000000)"},
        // Meanings that are the same words are said once.
        {0x073703FD, nullptr, "out of memory (0x073703FD)"},
        // Opening a word-processing document never reads a property set into its result: a
        // context keeps the meanings of the places it goes through.
        {0x07370201, ResultPlaces::kWordDocument,
         "compound file: not a compound file, or a damaged one (0x07370201)"},
        {0x07370104, ResultPlaces::kWordDocument, "file: unexpected end of the file (0x07370104)"},
        {0x073703FD, ResultPlaces::kWordDocument, "out of memory (0x073703FD)"},
        {0x07371A01, ResultPlaces::kWordDocument,
         "word-processing binding: out of memory / word-processing store: the working file's "
         "name cannot be used (0x07371A01)"},
        {kErrFileDiskFull, ResultPlaces::kWordDocument, "no space left on the disk (0x07370107)"},
        // A context's own words for a common code, there only.
        {kErrFailed, ResultPlaces::kFormulaText,
         "the formula is too deeply nested or too long to show as text, or damaged "
         "(0x073700FF)"},
        {kErrFailed, nullptr, "failed (0x073700FF)"},
        {kErrFailed, ResultPlaces::kWordDocument, "failed (0x073700FF)"},
        {kErrNoMemory, ResultPlaces::kFormulaText, "out of memory (0x07370001)"},
        // Values the presentation package shares with the engine and the word processor.
        {0x07372C1B, ResultPlaces::kSlideText,
         "slide text: the position lies outside every paragraph (0x07372C1B)"},
        {0x07372C1B, ResultPlaces::kPresentationEngine,
         "presentation engine: that text cannot be edited (0x07372C1B)"},
        {0x07370301, ResultPlaces::kWordDocument,
         "word-processing model: not a Word 97-2003 document (or an older Word version) "
         "(0x07370301)"},
        {0x073703FD, ResultPlaces::kPresentationPackage,
         "presentation package: out of memory (0x073703FD)"},
        {0x07372C45, nullptr, "the scratch folder or its suspend file is damaged (0x07372C45)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeResult(c.rc, c.place), c.text) << std::hex << c.rc;
    EXPECT_EQ(FindResultCodeName(0x07370201, ResultPlaces::kDocProps)->constant,
              std::string("kErrDocPropBadPropertySet"));
    EXPECT_EQ(FindResultCodeName(0x07370201)->constant, std::string("kErrOleNotCompoundFile"));
}

} // namespace
