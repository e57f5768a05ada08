// Picture kinds and detection, the request record, the stepwise protocol of the vector
// players, and the canvas's picture dispatch with its JPEG, PNG and GIF paths (checked against
// ImageMagick's decode of the same files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "canvas-fixture.h"
#include "graphics/picture.h"
#include "picture-fixture.h"
#include "testsupport/scoped-dir.h"

namespace test_picture {

using picturetest::Bytes;
using picturetest::MemoryStream;
using picturetest::ReadRest;

namespace {

// Fills the buffer with 0x55 and copies the signature in at the offset. The buffer grows when
// total is too small, so the copy stays inside it: At(40, eight bytes, 100) gives 100 bytes with
// the signature in 40 to 47.
Bytes At(size_t offset, Bytes signature, size_t total = 0) {
    Bytes b(std::max(total, offset + signature.size()), 0x55);
    std::copy(signature.begin(), signature.end(), b.begin() + long(offset));
    return b;
}

// Each row is judged from bytes alone, with no file name to help. The two PICT rows hold the same
// bytes 512 apart, at 522 and at 10, and just the first counts as a picture. The short JPEG row is
// built without At, so its stream ends after two bytes.
TEST(PictureDetect, RecognisesEachSignature) {
    struct Case {
        const char* name;
        Bytes bytes;
        GraphicsType type;
    } cases[] = {
        {"BMP", At(0, {'B', 'M'}, 64), kGraphicBMP},
        {"OS/2 bitmap array", At(0, {'B', 'A'}, 64), kGraphicBMP},
        {"OS/2 pointer", At(0, {'P', 'I'}, 64), kGraphicBMP},
        {"DIB", At(0, {0x28, 0x00, 0x00, 0x00}, 64), kGraphicDIB},
        {"EMF", At(40, {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00, 0x01, 0x00}, 100), kGraphicEMF},
        {"JPEG", At(0, {0xFF, 0xD8, 0xFF, 0xE0}, 64), kGraphicJPEG},
        {"GIF87a", At(0, {'G', 'I', 'F', '8', '7', 'a'}, 64), kGraphicGIF},
        {"GIF89a", At(0, {'G', 'I', 'F', '8', '9', 'a'}, 64), kGraphicGIF},
        {"no GIF version 88", At(0, {'G', 'I', 'F', '8', '8', 'a'}, 64), kGraphicUnknown},
        {"PICT with its file prefix", At(522, {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00}, 600),
         kGraphicPICT},
        {"PICT without the prefix", At(10, {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00}, 600),
         kGraphicUnknown},
        {"PNG", At(0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 64), kGraphicPNG},
        {"placeable WMF", At(0, {0xD7, 0xCD, 0xC6, 0x9A}, 64), kGraphicWMF},
        {"WMF", At(0, {0x01, 0x00, 0x09, 0x00}, 64), kGraphicWMF},
        {"short JPEG", {0xFF, 0xD8}, kGraphicUnknown},
        {"text", At(0, {'h', 'e', 'l', 'l', 'o'}, 64), kGraphicUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream memory(c.bytes);
        EXPECT_EQ(DetectGraphicType(memory.stream), c.type);
    }
}

/// A memory stream whose reads fail at one position.
class FailingStream : public DPointerStream {
public:
    // Compared with the position where a read starts, so a read that begins earlier and runs
    // across this offset still succeeds. The default of 0 fails a read at the very start, so a
    // test sets it before use.
    unsigned failAt = 0;
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        unsigned position = 0;
        // The position is asked for before the base class reads, because the read itself moves it.
        EXPECT_EQ(Tell(&position), 0u);
        if (position == failAt)
            return kErrFailed;
        return DPointerStream::Read(count, buffer, read);
    }
};

TEST(PictureDetect, AFailingReadEndsTheSearch) {
    // A PNG, but the read of the EMF row (offset 40) fails before the PNG row is tried.
    Bytes png = At(0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 64);
    auto* stream = new FailingStream;
    EXPECT_EQ(stream->Init(png.data(), unsigned(png.size())), 0u);
    // The PNG signature sits intact at offset 0, so the unknown result can come only from the
    // failed read and not from the data.
    stream->failAt = 40;
    EXPECT_EQ(DetectGraphicType(stream), kGraphicUnknown);
    // No read of a 64-byte stream starts at 1000, so the same object now acts as a plain stream.
    // Finding PNG also shows that a search can be repeated on a stream whose last search broke
    // off.
    stream->failAt = 1000;
    EXPECT_EQ(DetectGraphicType(stream), kGraphicPNG);
    stream->ReleaseStream();
}

TEST(PictureParams, ConstructorTakesEightFieldsAndClearsTheRest) {
    DRect dest{1, 2, 3, 4};
    // The last two arguments are metafileBitmap and stepwise. Both are passed as true so that a
    // constructor which merely cleared them would be noticed.
    DGraphicParams p(kGraphicPNG, nullptr, &dest, nullptr, nullptr, kRenderTiled, true, true);
    EXPECT_EQ(p.type, kGraphicPNG);
    EXPECT_EQ(p.destRect, &dest);
    EXPECT_EQ(p.renderMode, kRenderTiled);
    EXPECT_TRUE(p.metafileBitmap);
    EXPECT_TRUE(p.stepwise);
    // From here on the fields have no constructor argument. RenderWithPlayer carries its state
    // between calls in them, so a new request has to start with no player, no progress and offset
    // 0.
    EXPECT_FALSE(p.stop);
    EXPECT_FALSE(p.playerHeld);
    EXPECT_EQ(p.percentDone, 0u);
    EXPECT_EQ(p.rowsDone, 0u);
    EXPECT_EQ(p.resumeOffset, 0u);
    EXPECT_EQ(p.player, nullptr);
}

// --- The stepwise protocol -----------------------------------------------------------------------

struct PlayerLog {
    // The log belongs to the test and not to the player, so the counts can still be read after the
    // player is deleted. The settings below it are read by the player while it runs.
    int made = 0;
    int deleted = 0;
    int records = 4;
    ResultCode initResult = 0;
    ResultCode failAtRecord = 0; // fail playing this record (1-based), 0 never
};

// Outlives any single PlayerLog. A test whose log is destroyed together with its request can still
// count deletions here; as it runs on across tests, compare it with a value taken beforehand.
int gPlayersDeleted = 0;

/// Plays `records` records, reading one byte of the stream per record.
class FakePlayer : public DPicturePlayer {
public:
    explicit FakePlayer(PlayerLog* log) : m_log(log) { ++m_log->made; }
    // Writes to the log, so the log has to be alive whenever a player is deleted, including when
    // the request is torn down.
    ~FakePlayer() override {
        ++m_log->deleted;
        ++gPlayersDeleted;
    }
    // Ignores the rectangle and the canvas, which is why the protocol tests can pass a null
    // canvas. Returning initResult lets a test fail a rendering before any record is played.
    ResultCode Init(IZuvStream* stream, DRect*, ICanvas*) override {
        m_stream = stream;
        return m_log->initResult;
    }
    // Plays one record when playAll is false and runs to the last one when it is true. The
    // condition is tested after the body, so even a stepwise call makes progress.
    ResultCode Play(uint32_t* percentDone, bool playAll) override {
        do {
            ++m_played;
            // The counter has already been raised, so records are numbered from 1 and a setting of
            // 0 never matches. This returns without touching percentDone, so a value of 100 after
            // a failure has to come from RenderWithPlayer.
            if (int(m_log->failAtRecord) == m_played)
                return kErrPictureMalformed;
            // One byte per record keeps the stream offset equal to the number of records played,
            // which makes the resume offset easy to predict.
            uint8_t byte;
            unsigned read = 0;
            EXPECT_EQ(m_stream->Read(1, &byte, &read), 0u);
            *percentDone = m_played >= m_log->records ? 100 : 0;
        } while (playAll && *percentDone < 100);
        return 0;
    }

private:
    PlayerLog* m_log;
    IZuvStream* m_stream = nullptr;
    int m_played = 0;
};

// MakeFake is passed as a plain function pointer without arguments, so the log reaches the new
// player through this global. It refers to the log of the Protocol built last.
PlayerLog* gLog = nullptr;
DPicturePlayer* MakeFake() {
    return new FakePlayer(gLog);
}

struct Protocol {
    // Must stay declared before params. Members are destroyed in reverse order, and destroying
    // params deletes a player that is still held, whose destructor writes to this log.
    PlayerLog log;
    // Sixteen bytes are more than the four records need, so the reads inside FakePlayer do not run
    // out.
    MemoryStream memory{Bytes(16, 0)};
    DRect dest{0, 0, 10, 10};
    // Stepwise is on by default, as the last argument shows; tests of the all-at-once path switch
    // it off before the first call.
    DGraphicParams params{kGraphicWMF, memory.stream, &dest, nullptr,
                          nullptr,     kRenderScaled, false, true};
    Protocol() { gLog = &log; }
    // Passes the same params each time, since the held player, the resume offset and the progress
    // live there between calls.
    ResultCode Call() { return RenderWithPlayer(&params, nullptr, &MakeFake, "fake failed"); }
};

TEST(PictureProtocol, StepwiseReportsProgressUpTo100) {
    Protocol t;
    std::vector<uint32_t> progress;
    // The limit of ten calls keeps the test from hanging if the progress never reaches 100.
    for (int i = 0; i < 10 && t.params.percentDone < 100; ++i) {
        ASSERT_EQ(t.Call(), 0u);
        progress.push_back(t.params.percentDone);
        // Each call resumes where the previous one left the stream.
        EXPECT_EQ(t.params.resumeOffset, unsigned(progress.size()));
    }
    // The player reports 0 until its fourth and last record, so the fourth call is the one that
    // returns 100.
    EXPECT_EQ(progress, (std::vector<uint32_t>{0, 0, 0, 100}));
    // One player for four calls means it was kept in the request and not made anew for each step.
    EXPECT_EQ(t.log.made, 1);
    EXPECT_EQ(t.log.deleted, 1);
    EXPECT_FALSE(t.params.playerHeld);
    EXPECT_EQ(t.params.player, nullptr);
}

TEST(PictureProtocol, StopReleasesThePlayer) {
    Protocol t;
    ASSERT_EQ(t.Call(), 0u);
    // One of four records is played, so the player has to survive the call. Without this check the
    // deletion below could be that of a player already gone.
    EXPECT_TRUE(t.params.playerHeld);
    t.params.stop = true;
    // A stopped request counts as a success: the call returns 0 and sets progress to 100, so a
    // caller looping on percentDone ends normally.
    EXPECT_EQ(t.Call(), 0u);
    EXPECT_EQ(t.params.percentDone, 100u);
    EXPECT_FALSE(t.params.playerHeld);
    EXPECT_EQ(t.log.deleted, 1);
}

TEST(PictureProtocol, AbandonedRequestFreesItsPlayer) {
    int before = gPlayersDeleted;
    {
        // The inner scope destroys the request halfway through, after one record and without stop.
        // Its log goes with it, so the check after the scope has to use the global count.
        Protocol t;
        ASSERT_EQ(t.Call(), 0u);
        EXPECT_EQ(t.log.deleted, 0);
    }
    EXPECT_EQ(gPlayersDeleted, before + 1);
}

TEST(PictureProtocol, FailuresEndTheRenderingAt100) {
    struct Case {
        const char* name;
        bool stepwise;
        ResultCode initResult;
        ResultCode failAt;
        // With stepwise on, failing at the third record takes three calls, two good ones and the
        // failing one. All at once, the second record is reached inside the first call, so the
        // count is 1.
        int calls; // until the failure
    } cases[] = {
        {"header", true, kErrPictureUnsupported, 0, 1},
        {"third record", true, 0, 3, 3},
        {"all at once", false, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Protocol t;
        t.params.stepwise = c.stepwise;
        t.log.initResult = c.initResult;
        t.log.failAtRecord = c.failAt;
        ResultCode rc = 0;
        int calls = 0;
        // Loops as a real caller would, until an error or 100. The cap of ten turns a request that
        // never finishes into a failed count instead of a hang.
        while (rc == 0 && t.params.percentDone < 100 && calls < 10) {
            rc = t.Call();
            ++calls;
        }
        EXPECT_NE(rc, 0u);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(t.params.percentDone, 100u);
        // Compared with the number made, so the check covers a failure in Init as well as one in
        // Play: no player may be left behind in either case.
        EXPECT_EQ(t.log.deleted, t.log.made);
        EXPECT_FALSE(t.params.playerHeld);
    }
}

TEST(PictureProtocol, AllAtOnceWithoutSteps) {
    Protocol t;
    // With steps off, a single Play call has to go through all four records, so one call both
    // makes and deletes the player.
    t.params.stepwise = false;
    EXPECT_EQ(t.Call(), 0u);
    EXPECT_EQ(t.params.percentDone, 100u);
    EXPECT_EQ(t.log.made, 1);
    EXPECT_EQ(t.log.deleted, 1);
}

// --- The canvas's dispatch -----------------------------------------------------------------------

const std::string kPoi = std::string(OSTX_CORPUS_DIR) + "/poi/";

TEST(PictureCanvasCorpus, RefusesANegativeDestination) {
    testutil::Fonts fonts;
    testutil::Bitmap target(10, 10, fonts.manager);
    // A colour other than the default lets the end of the test tell whether the refused call
    // changed the canvas's foreground. The first value is not a colour channel; red is the second.
    DRGBValue red{0, 255, 0, 0};
    EXPECT_EQ(target.canvas->SetForegroundColor(&red), 0u);
    MemoryStream memory(picturetest::ReadFile(kPoi + "document/simple_image.png"));
    DRect dest{0, 0, 5, -5};
    DGraphicParams p(kGraphicUnknown, memory.stream, &dest, nullptr, nullptr, kRenderScaled, false,
                     false);
    // The picture itself is a readable PNG, so the error comes from the height of -5. The pixel
    // checked next shows that nothing was drawn before the refusal.
    EXPECT_EQ(target.canvas->RenderGraphic(&p), kErrCanvasBadDestination);
    EXPECT_EQ(target.At(2, 2), 0xFFFFFFu);
    DRGBValue fg{};
    EXPECT_EQ(target.canvas->GetForegroundColor(&fg), 0u);
    EXPECT_EQ(fg.red, 255);
    EXPECT_EQ(fg.green, 0);
}

TEST(PictureCanvas, UnknownPicturePaintsTheDestinationWithTheBrush) {
    testutil::Fonts fonts;
    for (unsigned short brush : {1, 0}) {
        testutil::Bitmap target(10, 10, fonts.manager);
        // The canvas starts black so that a white fill shows up. With brush 1 the pixel at (3, 3)
        // turns white, with brush 0 it remains black.
        target.Paint(0, 0, 0);
        EXPECT_EQ(target.canvas->SetBrush(&brush, nullptr), 0u);
        MemoryStream memory(At(0, {'?'}, 64));
        DRect dest{2, 2, 4, 4};
        DGraphicParams p(kGraphicUnknown, memory.stream, &dest, nullptr, nullptr, kRenderScaled,
                         false, false);
        // The call reports an error although it has painted, so callers must not take a failure
        // here to mean an untouched canvas.
        EXPECT_EQ(target.canvas->RenderGraphic(&p), kErrNotImplemented);
        EXPECT_EQ(target.At(3, 3), brush == 1 ? 0xFFFFFFu : 0u) << brush;
        // The destination covers 2 to 5 on both axes, so (7, 7) must keep its black whichever
        // brush is set.
        EXPECT_EQ(target.At(7, 7), 0u);
    }
}

TEST(PictureCanvasCorpus, GraphicInfo) {
    testutil::Fonts fonts;
    testutil::Bitmap target(4, 4, fonts.manager);
    struct Case {
        const char* file;
        GraphicsType type;
        ResultCode rc;
        unsigned width, height;
    } cases[] = {
        {"slideshow/tomcat.png", kGraphicPNG, 0, 130, 92},
        {"slideshow/clock.jpg", kGraphicJPEG, 0, 192, 176},
        {"slideshow/clock.dib", kGraphicDIB, kErrCannotHandle, 0, 0},
        {"slideshow/clock.jpg", kGraphicPNG, kErrCanvasPlatform, 0, 0},
    };
    // The type passed in picks the decoder and the data is not examined for a better match: the
    // JPEG offered as PNG is an error. In the failing rows width and height keep the zeros they
    // were given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryStream memory(picturetest::ReadFile(kPoi + c.file));
        unsigned w = 0, h = 0, bits = 0;
        EXPECT_EQ(target.canvas->GetGraphicInfo(c.type, memory.stream, &w, &h, &bits), c.rc);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

/// ImageMagick's decode of a picture flattened on white, as RGB bytes.
Bytes MagickDecode(const std::string& path) {
    std::string command = "/usr/bin/convert '" + path +
                          "' -background white -alpha remove -alpha off -depth 8 rgb:- "
                          "2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    Bytes out = ReadRest(pipe);
    pclose(pipe);
    return out;
}

TEST(PictureCanvasCorpusPeer, JpegPngAndGifDrawLikeImageMagicksDecode) {
    const char* files[] = {
        "spreadsheet/45829.png",
        "spreadsheet/logoKarmokar4.png",
        "document/simple_image.png",
        "document/GaiaTestImg.png",
        "slideshow/tomcat.png",
        "slideshow/painting.png",
        "slideshow/bug55902-mixedChars.png",
        "document/simple_image.jpg",
        "openxml4j/thumbnail.jpg",
        "slideshow/clock.jpg",
        "document/nature4.jpg",
        "document/nature1.gif",
    };
    testutil::Fonts fonts;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::string path = kPoi + file;
        MemoryStream memory(picturetest::ReadFile(path));
        // GetGraphicInfo is a canvas method, so a one-pixel canvas serves to learn the size before
        // the real target can be made.
        testutil::Bitmap probe(1, 1, fonts.manager);
        const bool jpeg = std::string(file).find(".jpg") != std::string::npos;
        const bool gif = std::string(file).find(".gif") != std::string::npos;
        GraphicsType type = jpeg ? kGraphicJPEG : gif ? kGraphicGIF : kGraphicPNG;
        unsigned w = 0, h = 0;
        ASSERT_EQ(probe.canvas->GetGraphicInfo(type, memory.stream, &w, &h, nullptr), 0u);

        // Canvas and destination have exactly the picture's size, so no resampling is involved and
        // the difference measured is that of the decoders.
        testutil::Bitmap target(int(w), int(h), fonts.manager);
        DRect dest{0, 0, int(w), int(h)};
        // The type is left unknown on purpose of the check below: RenderGraphic has to detect it
        // and store it in the request. The stream is the one GetGraphicInfo has already read from.
        DGraphicParams p(kGraphicUnknown, memory.stream, &dest, nullptr, nullptr, kRenderScaled,
                         false, false);
        ASSERT_EQ(target.canvas->RenderGraphic(&p), 0u);
        EXPECT_EQ(p.type, type);

        Bytes magick = MagickDecode(path);
        // Has to stop the test, since the loops below index this buffer by w and h and would run
        // past the end of a short one.
        ASSERT_EQ(magick.size(), size_t(w) * h * 3) << "ImageMagick (convert) is needed";
        double sum = 0;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                uint32_t px = target.At(int(x), int(y));
                const uint8_t* m = &magick[(size_t(y) * w + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    // A pixel is packed as 0xRRGGBB, so the shifts of 16, 8 and 0 pick red, green
                    // and blue in the order of ImageMagick's bytes.
                    double d = double((px >> (16 - 8 * c)) & 0xFF) - m[c];
                    sum += d * d;
                }
            }
        }
        double rmse = std::sqrt(sum / (double(w) * h * 3));
        // The error is averaged over all channels of all pixels. JPEG gets the wider limit because
        // decoders may round its transform and colour conversion differently, while PNG and GIF
        // store exact values.
        EXPECT_LT(rmse, jpeg ? 2.0 : 1.0);
    }
}

TEST(PictureCanvasCorpus, ScaledPictureFillsItsDestination) {
    testutil::Fonts fonts;
    testutil::Bitmap target(60, 40, fonts.manager);
    target.Paint(0, 0, 255);
    MemoryStream memory(picturetest::ReadFile(kPoi + "slideshow/clock.jpg"));
    // Covers columns 10 to 39 and rows 5 to 24. The checks take the two opposite corners inside
    // and then the pixels just left, right and below, so a destination off by one shows up.
    DRect dest{10, 5, 30, 20};
    DGraphicParams p(kGraphicUnknown, memory.stream, &dest, nullptr, nullptr, kRenderScaled, false,
                     true);
    ASSERT_EQ(target.canvas->RenderGraphic(&p), 0u);
    EXPECT_EQ(p.percentDone, 100u); // raster pictures finish in one call
    EXPECT_NE(target.At(10, 5), 0x0000FFu);
    EXPECT_NE(target.At(39, 24), 0x0000FFu);
    EXPECT_EQ(target.At(9, 5), 0x0000FFu);
    EXPECT_EQ(target.At(40, 24), 0x0000FFu);
    EXPECT_EQ(target.At(39, 25), 0x0000FFu);
}

TEST(PictureCanvas, TiledBitmapRepeatsAtTheDestinationSize) {
    // A 2 x 1 bitmap, black then white, tiled with tiles of the destination's size: the
    // destination shows the picture once, scaled.
    testutil::Fonts fonts;
    testutil::Bitmap target(8, 4, fonts.manager);
    Bytes bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                 0,   0,   0,  2, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
    // Zero fills the rest of the 54-byte header, where the pixel data starts.
    bmp.resize(54, 0);
    // Two pixels of three bytes make six, and BMP rows are padded to a multiple of four, hence the
    // two extra zeros.
    for (uint8_t b : {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0})
        bmp.push_back(b);
    MemoryStream memory(bmp);
    DRect dest{0, 0, 8, 4};
    DGraphicParams p(kGraphicUnknown, memory.stream, &dest, nullptr, nullptr, kRenderTiled, false,
                     false);
    ASSERT_EQ(target.canvas->RenderGraphic(&p), 0u);
    // Interpolation blends across the tile edge; the middles keep their colours.
    EXPECT_LT(target.At(1, 1) & 0xFF, 64u);
    // The halves meet between columns 3 and 4. Columns 1 and 6 lie well away from that edge, and
    // the loose limits of 64 and 192 leave room for blending.
    EXPECT_GT(target.At(6, 1) & 0xFF, 192u);
}

TEST(PictureCanvas, CropRectangleDrawsOnlyThatPartOfTheBitmap) {
    // The 2 x 1 bitmap again, black then white, scaled into 8 x 4 with a crop in its pixels.
    struct Case {
        const char* name;
        bool crop;
        DRect src;
        bool leftDark, rightDark;
    };
    // Source rectangles are x, y, width, height in bitmap pixels. {-5, -5, 100, 100} is cut to the
    // whole 2 x 1 picture, so it looks like no crop. An empty crop still returns success and
    // leaves the white canvas, so neither side is dark.
    const Case cases[] = {
        {"no crop", false, {}, true, false},
        {"the white pixel", true, {1, 0, 1, 1}, false, false},
        {"the black pixel", true, {0, 0, 1, 1}, true, true},
        {"beyond the picture is clamped", true, {-5, -5, 100, 100}, true, false},
        {"nothing left", true, {0, 0, 0, 1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::Fonts fonts;
        testutil::Bitmap target(8, 4, fonts.manager);
        Bytes bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                     0,   0,   0,  2, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
        bmp.resize(54, 0);
        for (uint8_t b : {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0})
            bmp.push_back(b);
        MemoryStream memory(bmp);
        DRect dest{0, 0, 8, 4};
        DRect src = c.src;
        // A null crop and an empty one differ: null draws the whole picture, a width of 0 draws
        // nothing.
        DGraphicParams p(kGraphicUnknown, memory.stream, &dest, c.crop ? &src : nullptr, nullptr,
                         kRenderScaled, false, false);
        ASSERT_EQ(target.canvas->RenderGraphic(&p), 0u);
        // The outermost columns, 0 and 7, are farthest from the middle, where black and white
        // blend when both pixels are shown.
        EXPECT_EQ(c.leftDark, (target.At(0, 1) & 0xFF) < 64u);
        EXPECT_EQ(c.rightDark, (target.At(7, 1) & 0xFF) < 64u);
    }
}

} // namespace

} // namespace test_picture
