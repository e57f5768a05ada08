// Bullets of the symbol fonts as `ostx doc render` draws them in .doc and .docx lists: Word's
// Symbol U+F0B7 and the Wingdings check mark, diamond of four and arrowhead must look like the
// Unicode characters those codes stand for, drawn from OpenSymbol, the face LibreOffice draws
// them with where the symbol fonts themselves are missing. Each bullet's ink is compared with
// every reference character (drawn by ImageMagick from the font file, scaled to the bullet's
// box): it must be closest to its own and close to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace test_symbol_bullets {

namespace {

using ostxtest::DecodeWithImageMagick;
using ostxtest::Ostx;

constexpr char kOpenSymbol[] = "/usr/share/fonts/truetype/libreoffice/opens___.ttf";
const std::string kFixtures = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/";

/// Ink (darker than mid-grey) of a decoded picture, row by row.
struct Mask {
    int width = 0, height = 0;
    std::vector<bool> ink;
    bool At(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)]; }
};

Mask InkOf(const ostxtest::Rgba& picture) {
    Mask m{picture.width, picture.height, {}};
    m.ink.resize(size_t(m.width) * size_t(m.height));
    for (size_t i = 0; i < m.ink.size() && i * 4 + 2 < picture.pixels.size(); ++i) {
        const int sum = uint8_t(picture.pixels[i * 4]) + uint8_t(picture.pixels[i * 4 + 1]) +
                        uint8_t(picture.pixels[i * 4 + 2]);
        m.ink[i] = sum < 3 * 128;
    }
    return m;
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

/// The part of a mask inside a box.
Mask Crop(const Mask& m, const Box& b) {
    Mask out{b.Width(), b.Height(), {}};
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            out.ink.push_back(m.At(x, y));
    return out;
}

/// The bounding box of a mask's ink.
Box InkBox(const Mask& m) {
    Box b{m.width, m.height, 0, 0};
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.At(x, y)) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

/// The boxes of the first ink left to right on each line of text: the bullets. Lines are bands
/// of rows with ink; within a line, the bullet ends at the first gap of `gap` empty columns.
std::vector<Box> Bullets(const Mask& m, int gap) {
    std::vector<Box> bullets;
    auto rowHasInk = [&m](int y) {
        for (int x = 0; x < m.width; ++x)
            if (m.At(x, y))
                return true;
        return false;
    };
    for (int y = 0; y < m.height;) {
        if (!rowHasInk(y)) {
            ++y;
            continue;
        }
        Box line{0, y, m.width, y};
        while (line.bottom < m.height && rowHasInk(line.bottom))
            ++line.bottom;
        y = line.bottom;
        auto columnHasInk = [&m, &line](int x) {
            for (int yy = line.top; yy < line.bottom; ++yy)
                if (m.At(x, yy))
                    return true;
            return false;
        };
        int x = 0;
        while (x < m.width && !columnHasInk(x))
            ++x;
        Box bullet{x, line.top, x, line.bottom};
        for (int empty = 0; bullet.right < m.width && empty < gap; ++bullet.right)
            empty = columnHasInk(bullet.right) ? 0 : empty + 1;
        bullet.right -= gap;
        // Trim the rows the rest of the line gave the band.
        const Box ink = InkBox(Crop(m, bullet));
        bullets.push_back({bullet.left + ink.left, bullet.top + ink.top, bullet.left + ink.right,
                           bullet.top + ink.bottom});
    }
    return bullets;
}

/// How much of two ink shapes agrees (intersection over union) once the reference is scaled to
/// the drawn shape's box.
double Likeness(const Mask& drawn, const Mask& reference) {
    int both = 0, either = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            // The share of the reference's pixels under this pixel that carry ink.
            const int x0 = x * reference.width / drawn.width;
            const int x1 = std::max(x0 + 1, (x + 1) * reference.width / drawn.width);
            const int y0 = y * reference.height / drawn.height;
            const int y1 = std::max(y0 + 1, (y + 1) * reference.height / drawn.height);
            int inked = 0;
            for (int ry = y0; ry < y1; ++ry)
                for (int rx = x0; rx < x1; ++rx)
                    inked += reference.At(rx, ry) ? 1 : 0;
            const bool r = 2 * inked >= (x1 - x0) * (y1 - y0);
            const bool d = drawn.At(x, y);
            both += r && d;
            either += r || d;
        }
    return either == 0 ? 0.0 : double(both) / either;
}

/// A character drawn large from OpenSymbol's file by ImageMagick, cut to its ink.
Mask Reference(const std::string& utf8, const std::string& dir) {
    const std::string png = dir + "/reference.png";
    const auto run =
        testsupport::Run({"/usr/bin/convert", "-background", "white", "-fill", "black", "-font",
                          kOpenSymbol, "-pointsize", "200", "label:" + utf8, png});
    EXPECT_EQ(run.status, 0) << run.err;
    const Mask m = InkOf(DecodeWithImageMagick(png));
    return Crop(m, InkBox(m));
}

} // namespace

TEST(OstxSymbolBulletsPeer, ListBulletsLookLikeTheirCharacters) {
    testsupport::ScopedDir dir;
    struct Char {
        const char* name;
        const char* utf8;
    } const chars[] = {{"bullet U+2022", "\u2022"},
                       {"check mark U+2713", "\u2713"},
                       {"diamond of four U+2756", "\u2756"},
                       {"arrowhead U+27A2", "\u27A2"}};
    std::vector<Mask> references;
    for (const Char& c : chars)
        references.push_back(Reference(c.utf8, dir.path()));

    // The same lists from Word 97 (as LibreOffice writes them) and from the package they came
    // from: two items to each bullet, in the order of `chars`.
    for (const char* file : {"bullets.doc", "bullets.docx"}) {
        SCOPED_TRACE(file);
        const std::string png = dir / "page.png";
        const auto run =
            Ostx({"doc", "render", kFixtures + file, png, "--dpi", "192", "--size", "1000x1100"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Mask page = InkOf(DecodeWithImageMagick(png));
        ASSERT_GT(page.width, 0);
        const std::vector<Box> bullets = Bullets(page, 6);
        ASSERT_EQ(bullets.size(), 8u);
        for (size_t i = 0; i < bullets.size(); ++i) {
            const Char& want = chars[i / 2];
            SCOPED_TRACE(want.name);
            const Mask drawn = Crop(page, bullets[i]);
            ASSERT_GE(drawn.width, 4);
            ASSERT_GE(drawn.height, 4);
            std::vector<double> likeness;
            for (const Mask& r : references)
                likeness.push_back(Likeness(drawn, r));
            const size_t best =
                size_t(std::max_element(likeness.begin(), likeness.end()) - likeness.begin());
            EXPECT_EQ(best, i / 2) << "closest to " << chars[best].name;
            EXPECT_GT(likeness[i / 2], 0.6);
        }
    }
}

} // namespace test_symbol_bullets
