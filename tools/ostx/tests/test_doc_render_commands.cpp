// ostx doc render and doc pages: the CRC-32 that --no-write prints is that of the pixels of the
// PNG written without it (decoded by ImageMagick); every corpus document that opens gives
// strips ImageMagick reads, as many as the command says, with ink when the document has text;
// options and failures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "doc-text-peers.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_render_commands {

namespace {

using docpeers::ByFile;
using ostxtest::DecodeWithImageMagick;
using ostxtest::Ostx;

/// CRC-32 of the red, green and blue bytes of decoded RGBA pixels.
uint32_t RgbCrc(const std::string& rgba) {
    std::string rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.append(rgba, i, 3);
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(rgb.data()), uInt(rgb.size())));
}

/// Pixels darker than mid-grey.
int Ink(const std::string& rgba) {
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (uint8_t(rgba[i]) + uint8_t(rgba[i + 1]) + uint8_t(rgba[i + 2]) < 3 * 128)
            ++n;
    return n;
}

TEST(OstxDocRenderCorpusPeer, NoWriteCrcIsThatOfThePngsPixels) {
    testsupport::ScopedDir dir;
    struct Case {
        const char* file;
        std::vector<std::string> options;
    } cases[] = {
        {"poi/document/PngPicture.doc", {}},
        {"poi/document/table-merges.doc", {"--size", "300x200", "--at", "20,10"}},
        {"poi/document/innertable.doc", {"--width", "600", "--dpi", "120"}},
        {"poi/document/MarkAuthorsTable.doc", {"--at", "0,2000", "--size", "640x480"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string doc = testsupport::CorpusPath(c.file);
        const std::string png = dir / "out.png";
        std::vector<std::string> args = {"doc", "render", doc, png};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto run = Ostx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const auto decoded = DecodeWithImageMagick(png);
        ASSERT_GT(decoded.width, 0);
        args = {"doc", "render", doc, "--no-write"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run = Ostx(args);
        ASSERT_EQ(run.status, 0) << run.err;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08x\n", RgbCrc(decoded.pixels));
        EXPECT_EQ(run.out, expected);
        EXPECT_GT(Ink(decoded.pixels), 0);
    }
    // The default canvas is 1024 x 768.
    const auto decoded = DecodeWithImageMagick(dir / "out.png");
    EXPECT_EQ(decoded.width, 640);
    ASSERT_EQ(Ostx({"doc", "render", testsupport::CorpusPath("poi/document/simple.doc"),
                    dir / "default.png"})
                  .status,
              0);
    const auto whole = DecodeWithImageMagick(dir / "default.png");
    EXPECT_EQ(whole.width, 1024);
    EXPECT_EQ(whole.height, 768);
}

std::vector<std::string> CorpusDocs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(testsupport::CorpusDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".doc")
            out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

/// A document's text from a batch of `ostx doc text`, or from a run of its own where the batch
/// printed its name escaped; empty when ostx refuses it.
std::string TextOf(const std::map<std::string, std::string>& batch, const std::string& doc) {
    if (const auto found = batch.find(doc); found != batch.end())
        return found->second;
    const auto alone = Ostx({"doc", "text", doc});
    return alone.status == 0 ? alone.out : "";
}

/// Runs doc pages on one document and checks its strips; "" when all is well, else what is
/// wrong. *drawn tells whether the document opened; `text` is what `ostx doc text` printed of it
/// (empty when it refused it).
std::string CheckPages(const std::string& doc, const std::string& text, bool* drawn) {
    *drawn = false;
    testsupport::ScopedDir dir;
    const auto run = Ostx({"doc", "pages", doc, dir.str(), "--height", "1024", "--width", "800"});
    // A document that does not open is refused with a message, never a crash or a hang.
    if (run.status != 0)
        return run.status == 1 && run.err.rfind("ostx: ", 0) == 0
                   ? ""
                   : "status " + std::to_string(run.status) + ": " + run.err;
    *drawn = true;
    const int count = std::atoi(run.out.c_str());
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (int(files.size()) != count || run.out != std::to_string(count) + "\n")
        return "printed " + run.out + " for " + std::to_string(files.size()) + " files";
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "strip-%04d.png", i + 1);
        if (files[size_t(i)] != dir / name)
            return "unexpected file " + files[size_t(i)];
    }
    if (count == 0)
        return "";
    // One ImageMagick run reads every strip: its size and its darkest grey.
    std::vector<std::string> identify = {"/usr/bin/identify", "-format",
                                         "%w %h %[fx:int(minima*255)]\n"};
    identify.insert(identify.end(), files.begin(), files.end());
    const auto read = testsupport::Run(identify);
    if (read.status != 0)
        return "ImageMagick: " + read.err;
    int ink = 0, strips = 0;
    for (const std::string& line : ostxtest::Lines(read.out)) {
        int w = 0, h = 0, darkest = 255;
        if (std::sscanf(line.c_str(), "%d %d %d", &w, &h, &darkest) != 3 || w != 800 || h != 1024)
            return "strip read as " + line;
        ink += darkest < 128 ? 1 : 0;
        ++strips;
    }
    if (strips != count)
        return std::to_string(strips) + " strips read";
    const bool hasText =
        std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) > ' '; });
    if (hasText && ink == 0)
        return "text but no ink";
    return "";
}

// The corpus's documents in shards (every kPagesShards-th document), so that each stays within a
// minute on two busy cores.
constexpr unsigned kPagesShards = 4;
class OstxDocPagesCorpusPeer : public testing::TestWithParam<unsigned> {};

TEST_P(OstxDocPagesCorpusPeer, EveryDocumentThatOpensGivesReadableStripsWithInk) {
    const std::vector<std::string> all = CorpusDocs();
    std::vector<std::string> docs;
    for (size_t i = GetParam(); i < all.size(); i += kPagesShards)
        docs.push_back(all[i]);
    // Every document's text from one run (a refused one prints nothing after its name).
    std::vector<std::string> args = {"doc", "text"};
    args.insert(args.end(), docs.begin(), docs.end());
    const auto texts = ByFile(Ostx(args, "", 600).out);
    std::vector<std::string> problems(docs.size());
    std::vector<char> drawn(docs.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < docs.size(); i = next++) {
                bool opened = false;
                problems[i] = CheckPages(docs[i], TextOf(texts, docs[i]), &opened);
                drawn[i] = opened;
            }
        });
    for (std::thread& t : workers)
        t.join();
    for (size_t i = 0; i < docs.size(); ++i)
        EXPECT_EQ(problems[i], "") << docs[i];
    // The whole list's bound (over 80 drawn) in proportion to this shard's share.
    EXPECT_GT(size_t(std::count(drawn.begin(), drawn.end(), 1)) * all.size(), 80u * docs.size());
}
INSTANTIATE_TEST_SUITE_P(Shards, OstxDocPagesCorpusPeer, testing::Range(0u, kPagesShards));

// Tables may lay out wider than the text wraps (as a phone screen's layouts let them); text
// alone is drawn the same whatever the table width.
TEST(OstxDocRenderCorpus, TableWidthWidensTablesOnly) {
    const struct {
        const char* file;
        bool hasTable;
    } cases[] = {
        {"poi/document/table-merges.doc", true},
        {"poi/document/simple-table2.doc", true},
        {"poi/document/simple.doc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string doc = testsupport::CorpusPath(c.file);
        std::vector<std::string> crcs;
        for (const char* tableWidth : {"", "300", "900"}) {
            std::vector<std::string> args = {"doc", "render", doc, "--no-write"};
            args.insert(args.end(), {"--width", "300", "--size", "1000x700"});
            if (*tableWidth) {
                args.push_back("--table-width");
                args.push_back(tableWidth);
            }
            const auto run = Ostx(args);
            ASSERT_EQ(run.status, 0) << run.err;
            crcs.push_back(run.out);
        }
        EXPECT_EQ(crcs[0], crcs[1]) << "the default is the wrap width";
        if (c.hasTable)
            EXPECT_NE(crcs[0], crcs[2]);
        else
            EXPECT_EQ(crcs[0], crcs[2]);
    }
}

TEST(OstxDocRender, OptionsAndFailures) {
    const std::string doc = testsupport::CorpusPath("poi/document/simple.doc");
    testsupport::ScopedDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"render"}, 2, "give the document and the output file"},
        {{"render", doc, "--no-write", dir / "x.png"}, 2, "give one file with --no-write"},
        {{"render", doc, "--no-write", "--size", "0x10"}, 2, "--size is WIDTHxHEIGHT"},
        {{"render", doc, "--no-write", "--size", "20000x10"}, 2, "--size is WIDTHxHEIGHT"},
        {{"render", doc, "--no-write", "--at", "-1,0"}, 2, "--at is X,Y"},
        {{"render", doc, "--no-write", "--at", "5"}, 2, "--at is X,Y"},
        {{"render", doc, "--no-write", "--view", "7"}, 2, "--view is 0 (main)"},
        {{"render", doc, "--no-write", "--width", "0"}, 2, "--width is a number of pixels"},
        {{"render", doc, "--no-write", "--width", "300", "--table-width", "299"},
         2,
         "--table-width is a number of pixels from the wrap width"},
        {{"pages", doc, dir.str(), "--table-width", "x"}, 2, "--table-width is a number"},
        {{"render", "/nonexistent/x.doc", "--no-write"}, 1, "/nonexistent/x.doc"},
        {{"render", doc, "/nonexistent/dir/x.png"}, 1, "/nonexistent/dir/x.png"},
        {{"render", doc, doc}, 1, doc},
        {{"pages", doc}, 2, "give the document and the output folder"},
        {{"pages", doc, dir.str(), "--height", "0"}, 2, "--height is a number of pixels"},
        {{"pages", doc, dir.str(), "--at", "0,0"}, 2, "--at"},
        // A view that is empty in this document.
        {{"render", doc, "--no-write", "--view", "1"}, 1, doc},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"doc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Ostx(args);
        const std::string what = c.args.back();
        EXPECT_EQ(run.status, c.status) << what << run.err;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    }
    // A failed render leaves an existing target as it was.
    const std::string kept = dir / "kept.png";
    {
        std::FILE* f = std::fopen(kept.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    EXPECT_EQ(Ostx({"doc", "render", doc, kept, "--view", "1"}).status, 1);
    EXPECT_EQ(std::filesystem::file_size(kept), 3u);
}

} // namespace

} // namespace test_doc_render_commands
