// ostx picture and render-text: PNG files drawn through the canvas (checked with ImageMagick's
// decode), written so that a failure never damages the file that was there, and never over
// their own input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_picture_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::DecodeWithImageMagick;
using ostxtest::Lines;
using ostxtest::Ostx;
using testsupport::CorpusPath;
using testsupport::ReadAll;
using testsupport::ScopedDir;
using testsupport::WriteAll;

// PNG stores its integers most significant byte first, so bytes 00 00 00 A2 give 162. The first
// three bytes are widened before the shift because a plain unsigned char promotes to int, where a
// top byte of 0x80 or more would shift into the sign bit. Four bytes must be readable at p.
uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

TEST(OstxRenderText, WritesAPngOfTheLine) {
    ScopedDir dir;
    const std::string out = dir / "out.png";
    const auto r =
        Ostx({"render-text", "Hamburgefonstiv", out, "--font", "Times New Roman", "--size", "24"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto png = ReadAll<std::vector<unsigned char>>(out);
    // The 8-byte signature and the 25-byte IHDR chunk (length 4, type 4, data 13, CRC 4) make 33
    // bytes. The check has to stop the test here, since the width is read at offset 16 (8 + 4 + 4)
    // and the height at 20.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // The image is the measured width (162) plus its margins, and a line high.
    const uint32_t width = BigEndian32(&png[16]), height = BigEndian32(&png[20]);
    EXPECT_GE(width, 162u);
    EXPECT_LE(width, 162u + 40u);
    EXPECT_GE(height, 28u);
    EXPECT_LE(height, 60u);

    // Without a text or an output name the command ends with 2, the status for bad usage, not the
    // 1 of a failed job.
    EXPECT_EQ(Ostx({"render-text"}).status, 2);
}

TEST(OstxPictureCorpusPeer, DrawsAPictureFileIntoAPng) {
    ScopedDir dir;
    const std::string out = dir / "pal8.png";
    const std::string suite = CorpusPath("bmpsuite/");
    const auto r = Ostx({"picture", suite + "g/pal8v5.bmp", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto drawn = DecodeWithImageMagick(out);
    const auto ref = DecodeWithImageMagick(suite + "reference/pal8.png");
    // Two empty results would compare equal below, so both decodes must have given pixels. Decoded
    // pixels are compared, not file bytes, because encoders may compress the same image
    // differently.
    ASSERT_FALSE(drawn.pixels.empty());
    ASSERT_FALSE(ref.pixels.empty());
    EXPECT_EQ(drawn.width, ref.width);
    EXPECT_EQ(drawn.height, ref.height);
    EXPECT_TRUE(drawn.pixels == ref.pixels);

    // A bad file fails with the result code; bad usage is told apart.
    const auto bad = Ostx({"picture", suite + "b/badrle.bmp", out});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("ostx: " + suite + "b/badrle.bmp: "), std::string::npos) << bad.err;
    // Only the leading digits of the code are matched, so the rest of it may vary.
    EXPECT_NE(bad.err.find("(0x0737"), std::string::npos) << bad.err;
    EXPECT_EQ(Ostx({"picture", out, "--size", "0x3"}).status, 2);
}

TEST(OstxPictureCorpusPeer, DrawsMetafilesIntoPngFiles) {
    ScopedDir dir;
    const char* files[] = {"wmf/2doorvan.wmf", "wmf/text.wmf", "poi/slideshow/santa.wmf",
                           "emf/emf/test-010.emf", "poi/slideshow/wrench.emf"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string out = dir / "out.png";
        const auto r = Ostx({"picture", CorpusPath(file), out, "--size", "120x90"});
        EXPECT_EQ(r.status, 0) << r.err;
        const auto png = DecodeWithImageMagick(out);
        ASSERT_EQ(png.width, 120);
        ASSERT_EQ(png.height, 90);
        // Counts pixels with some channel darker than 200: white (255, 255, 255) does not count,
        // pure red (255, 0, 0) does. Pixels are four bytes apart and the fourth byte is not looked
        // at. The cast keeps 255 from comparing as -1 where the bytes are signed chars.
        size_t inked = 0;
        for (size_t i = 0; i + 3 < png.pixels.size(); i += 4)
            if (uint8_t(png.pixels[i]) < 200 || uint8_t(png.pixels[i + 1]) < 200 ||
                uint8_t(png.pixels[i + 2]) < 200)
                ++inked;
        EXPECT_GT(inked, 10u);
    }
}

TEST(OstxPicture, SizeOptionErrorsSayWhatIsWrong) {
    ScopedDir dir;
    const std::string in = CorpusPath("bmpsuite/g/pal8.bmp");
    // Two numbers outside 1 to 16384 get the range message, even a negative one; 16385 is the
    // first value too large. Text that does not read as two numbers gets the format message, and
    // so does 99999999999, which is too big for 32 bits.
    const struct {
        const char* size;
        const char* message;
    } cases[] = {
        {"0x0", "ostx: --size 0x0: width and height must be 1 to 16384"},
        {"16385x2", "ostx: --size 16385x2: width and height must be 1 to 16384"},
        {"-3x4", "ostx: --size -3x4: width and height must be 1 to 16384"},
        {"12", "ostx: --size 12: give the size as WIDTHxHEIGHT"},
        {"axb", "ostx: --size axb: give the size as WIDTHxHEIGHT"},
        {"99999999999x1", "ostx: --size 99999999999x1: give the size as WIDTHxHEIGHT"},
    };
    for (const auto& c : cases) {
        const auto r = Ostx({"picture", in, dir / "out.png", "--size", c.size});
        EXPECT_EQ(r.status, 2) << c.size;
        ASSERT_FALSE(Lines(r.err).empty());
        // Searching backwards from position 0 can match only at 0, so this asks that the first
        // line begin with the message.
        EXPECT_EQ(Lines(r.err)[0].rfind(c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: ostx picture"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// `picture x.emf x.emf` used to write the PNG over its own input.
TEST(OstxPictureCorpus, RefusesToWriteOverItsInput) {
    ScopedDir dir;
    const std::string original = ReadAll<std::string>(CorpusPath("wmf/2doorvan.wmf"));
    WriteAll(dir / "in.wmf", original);
    // A hard link gives the same file a second name, so comparing the two paths as text would not
    // reveal that the output is the input.
    ASSERT_EQ(link((dir / "in.wmf").c_str(), (dir / "other-name.png").c_str()), 0);
    for (const std::string& out : {dir / "in.wmf", dir / "other-name.png"}) {
        const auto r = Ostx({"picture", dir / "in.wmf", out});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("ostx: " + out + ": is the input file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadAll<std::string>(dir / "in.wmf"), original);
}

// A write that fails part-way (here the file-size limit, as a full disk would) leaves the PNG
// that was there as it was, and no stray file beside it.
TEST(OstxPictureCorpus, FailedWriteKeepsTheOldPng) {
    ScopedDir dir;
    const std::string out = dir / "out.png";
    ASSERT_EQ(Ostx({"picture", CorpusPath("bmpsuite/g/pal8.bmp"), out}).status, 0);
    const std::string before = ReadAll<std::string>(out);
    ASSERT_FALSE(before.empty());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"picture", CorpusPath("wmf/2doorvan.wmf"), out, "--size",
                                   "2000x2000"},
          std::vector<std::string>{"render-text", "a long line of text to draw", out, "--size",
                                   "200"}}) {
        // Going past the file-size limit raises SIGXFSZ, which by default kills the process. An
        // ignored signal stays ignored across exec, so the write fails with an error the program
        // can report. The program's path becomes $0 and the arguments appended below become $@.
        std::vector<std::string> argv = {
            "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", OSTX_OSTX_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = testsupport::Run(argv);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("ostx: " + out + ": "), std::string::npos) << r.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents.
        EXPECT_TRUE(ReadAll<std::string>(out) == before) << args[0];
        EXPECT_EQ(testsupport::ListTree(dir.str()), std::vector<std::string>{"out.png"});
    }
}

} // namespace

} // namespace test_picture_commands
