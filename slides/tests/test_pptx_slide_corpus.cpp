// Shape trees of the corpus's presentations: every slide, layout, master and notes part parses
// (or gives a code) and reads its shapes' properties and background without a fault, and the
// shapes' ids, kinds, parents, placeholders, anchors and group rectangles are what an
// independent Python reading finds; the backgrounds of two decks as their XML gives them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_slide_test_support.h"
#include "pptx_test_support.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-slide-part.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_slide_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DXmlShape;
using bos::DXmlSlidePart;
using pptx_slide_test_support::PackageParts;

// Fields stay as the text the script prints, so a mismatch shows both readings as they are. A "-"
// stands for a value the shape does not have.
struct RefShape {
    std::string id, kind, parent, ph, anchor, child, emu;
};
// When error is set, the script could not read the part: kind stays 0 and is not to be used.
struct RefPart {
    std::string name;
    uint32_t kind = 0;
    bool error = false;
    std::vector<RefShape> shapes;
};

// Empty fields in the middle are kept, but one after a final separator is lost: "a,,b" gives three
// fields and "a,b," gives two. An empty line gives none, so callers check the size before they
// index.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, separator))
        out.push_back(field);
    return out;
}

/// The reference reading of every package's shape trees, one Python run for the list.
std::map<std::string, std::vector<RefPart>> ReferenceShapes(const std::vector<std::string>& paths,
                                                            const std::string& folder) {
    const std::string list = folder + "/packages.txt";
    {
        // The inner block closes the stream, and so flushes it, before the script opens the list.
        std::ofstream out(list);
        for (const std::string& p : paths)
            out << p << "\n";
    }
    const std::string script = std::string(OSTX_SOURCE_DIR) + "/slides/tests/pptx_reference.py";
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", script, "shapes", list}, 300);
    // A failed run does not stop the function. The map is then partial or empty, and the test
    // stops at the first package it cannot find in it.
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<RefPart>> out;
    // This points into a map value. Adding further packages does not move it, since std::map keeps
    // its elements in place.
    std::vector<RefPart>* current = nullptr;
    for (const std::string& line : Split(r.out, '\n')) {
        if (line.rfind("PACKAGE ", 0) == 0) {
            // The rest of the line is taken whole, so a path with spaces stays intact. The entry
            // is made even if no part follows, which lets the test tell a package without parts
            // from one that was not read.
            current = &out[line.substr(8)];
        } else if (!current) {
            continue;
        } else if (line.rfind("PART ", 0) == 0) {
            const std::vector<std::string> f = Split(line, ' ');
            RefPart part;
            part.name = f.size() > 1 ? f[1] : "";
            part.kind = f.size() > 2 ? uint32_t(std::stoul(f[2])) : 0;
            current->push_back(part);
        } else if (line.rfind("PARTERROR ", 0) == 0) {
            RefPart part;
            part.name = Split(line, ' ')[1];
            part.error = true;
            current->push_back(part);
        } else if (line.rfind("SHAPE\t", 0) == 0 && !current->empty()) {
            const std::vector<std::string> f = Split(line, '\t');
            // The columns are the word SHAPE and seven fields in the order of RefShape. A row of
            // another width is dropped, and the test then reports it as a difference in the shape
            // count.
            if (f.size() == 8)
                current->back().shapes.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
        }
    }
    return out;
}

/// A 16-bit field as the render record keeps it.
int16_t Field(int64_t value) {
    // Just the low 16 bits stay, read as signed: 914400 becomes 62432 and then -3104. Putting the
    // reference through the same cut lets large coordinates be compared with what the record can
    // hold.
    return int16_t(uint16_t(uint64_t(value)));
}

// Both sides of a comparison are written by this function, so equal text means four equal 16-bit
// fields.
std::string Rect(int64_t l, int64_t t, int64_t r, int64_t b) {
    return std::to_string(Field(l)) + "," + std::to_string(Field(t)) + "," +
           std::to_string(Field(r)) + "," + std::to_string(Field(b));
}

/// The reference's "l,t,r,b" as the 16-bit fields hold it; "-" stays.
std::string Wrapped(const std::string& ltrb) {
    if (ltrb == "-")
        return ltrb;
    const std::vector<std::string> f = Split(ltrb, ',');
    // Text that is not four numbers is returned as it is. The comparison then fails and shows it,
    // where std::stoll could throw.
    if (f.size() != 4)
        return ltrb;
    return Rect(std::stoll(f[0]), std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]));
}

/// The reference's "x,y,cx,cy" in EMU as the anchor of a shape kept in document units.
std::string EmuAnchor(const std::string& emu) {
    const std::vector<std::string> f = Split(emu, ',');
    if (f.size() != 4)
        return emu;
    const int64_t x = std::stoll(f[0]), y = std::stoll(f[1]);
    // Right and bottom are summed in 64 bits and cut afterwards. With x 65000 and cx 1000 the
    // right edge is 66000, kept as 464, while the left is kept as -536.
    return Rect(x, y, x + std::stoll(f[2]), y + std::stoll(f[3]));
}

std::string Text(const bos::PptRect16& r) {
    return Rect(r.left, r.top, r.right, r.bottom);
}

/// A rotated line keeps its midpoint and its length (within what truncation moves them).
bool SameSegment(const bos::PptRect16& rotated, const std::string& ltrb) {
    // Rotation about the centre changes the ends but neither the middle nor the length. A line
    // from 0,10 to 20,10 turned by 90 degrees may read 10,0,10,20: the middle is still 10,10 and
    // the length 20. The angle itself is not checked.
    const std::vector<std::string> f = Split(ltrb, ',');
    if (f.size() != 4)
        return false;
    const double l = std::stod(f[0]), t = std::stod(f[1]), r = std::stod(f[2]), b = std::stod(f[3]);
    const double midX = (rotated.left + rotated.right) / 2.0,
                 midY = (rotated.top + rotated.bottom) / 2.0;
    const double length = std::hypot(rotated.right - rotated.left, rotated.bottom - rotated.top);
    return std::fabs(midX - (l + r) / 2) <= 1.5 && std::fabs(midY - (t + b) / 2) <= 1.5 &&
           std::fabs(length - std::hypot(r - l, b - t)) <= 2.5;
}

TEST(PptxSlidePartCorpusPeer, ShapeTreesReadAsPythonReadsThem) {
    const std::vector<std::string> paths = pptx_test_support::CorpusPackages();
    ASSERT_FALSE(paths.empty());
    testsupport::ScopedDir dir;
    // The script reads the whole list in one run, and the loop below looks its results up by the
    // same path strings.
    const auto reference = ReferenceShapes(paths, dir.str());
    unsigned parts = 0, shapes = 0, refused = 0, scaledGroups = 0;
    for (const std::string& path : paths) {
        auto found = reference.find(path);
        ASSERT_NE(found, reference.end()) << path;
        PackageParts package(path);
        for (const RefPart& ref : found->second) {
            SCOPED_TRACE(path + ": " + ref.name);
            std::unique_ptr<DXmlSlidePart> part;
            // A part that the script refused comes without a kind, so it is opened as a slide.
            const uint32_t kind = ref.error ? DXmlSlidePart::kSlide : ref.kind;
            const ResultCode rc = package.ShownSlide(ref.name, kind, &part);
            if (ref.error) {
                // XML that Python refuses may still read here; either way, no fault.
                ++refused;
                continue;
            }
            ASSERT_EQ(rc, kResultOk);
            ++parts;
            // The background's content is not compared here. The call is made for its result code
            // and to show that reading it does not fault.
            bos::ShapeRenderData background{};
            bool filled = false;
            EXPECT_EQ(part->FillBackgroundShapeData(&background, filled), kResultOk);

            // Placeholders lead; each group keeps the order of adding.
            const uint32_t count = part->GetShapeCount();
            // GetShape gives the part's own sequence, with placeholders first, while the reference
            // lists shapes in document order. This table turns one into the other through each
            // shape's order field.
            std::vector<DXmlShape*> byOrder(count, nullptr);
            bool placeholders = true;
            // Index 0 is for ordinary shapes and 1 for placeholders, so the order must rise within
            // each group but may fall between them. A sequence of 2, 5, 0, 1 is right if the first
            // two are placeholders.
            uint32_t lastOrder[2] = {0, 0};
            bool seen[2] = {false, false};
            for (uint32_t i = 0; i < count; ++i) {
                DXmlShape* s = part->GetShape(i);
                const bool ph = (s->flags & bos::kXmlShapePlaceholder) != 0;
                if (!ph)
                    placeholders = false;
                else
                    EXPECT_TRUE(placeholders) << "placeholder " << s->id << " after a shape";
                if (seen[ph])
                    EXPECT_LT(lastOrder[ph], s->order);
                seen[ph] = true;
                lastOrder[ph] = s->order;
                // This has to come before the write below, which would otherwise go past the
                // table.
                ASSERT_LT(s->order, count);
                byOrder[s->order] = s;
            }
            // Equal counts make it valid to index the reference with the same i in the loop that
            // follows.
            ASSERT_EQ(count, ref.shapes.size());
            for (uint32_t i = 0; i < count; ++i) {
                DXmlShape* s = byOrder[i];
                // There are as many slots as shapes, so two shapes with the same order would leave
                // another slot empty. That is caught here.
                ASSERT_NE(s, nullptr);
                const RefShape& r = ref.shapes[i];
                ++shapes;
                // Properties in document order, as a renderer walks the tree (a group before
                // its members).
                bos::ShapeRenderData data{};
                bos::InitializePropSet(data.props);
                ASSERT_EQ(part->GetShapeProperties(s, &data), kResultOk) << "shape " << s->id;
                EXPECT_EQ(std::to_string(s->id), r.id) << i;
                EXPECT_EQ(std::to_string(s->kind), r.kind) << i;
                // A shape outside any group holds kXmlUnset as its parent, which the reference
                // writes as "-".
                EXPECT_EQ(s->parentGroup == bos::kXmlUnset ? "-" : std::to_string(s->parentGroup),
                          r.parent)
                    << i;
                if (s->flags & bos::kXmlShapePlaceholder) {
                    // The reference writes a placeholder as type:index. The split is at the last
                    // colon, the type is compared without regard to case, and the index is the
                    // number behind the colon.
                    const size_t colon = r.ph.rfind(':');
                    ASSERT_NE(colon, std::string::npos) << r.ph;
                    EXPECT_EQ(strcasecmp(bos::XmlPhTypeName(s->placeholderType),
                                         r.ph.substr(0, colon).c_str()),
                              0)
                        << r.ph;
                    EXPECT_EQ(s->placeholderIndex, bos::atoui(r.ph.c_str() + colon + 1)) << r.ph;
                } else {
                    EXPECT_EQ(r.ph, "-") << s->id;
                }
                // The flag is read after GetShapeProperties has run on the shape, and it decides
                // which reference columns apply.
                const bool unconverted = (s->flags & bos::kXmlShapeUnconverted) != 0;
                // A group member with the flag keeps its anchor in EMU and is compared with the
                // emu column. A top-level shape with the flag is still compared with the converted
                // anchor.
                const bool memberKept = unconverted && s->parentGroup != bos::kXmlUnset;
                if (data.recordFlags & bos::kPptShapeAnchorRead) {
                    const std::string expected = memberKept ? EmuAnchor(r.emu) : Wrapped(r.anchor);
                    // An exact match is tried first, so unrotated lines pass here too. Lines that
                    // differ are held to the looser check of middle and length, as rotation moves
                    // their ends.
                    if (data.shapeType == 20 && Text(data.anchor) != expected)
                        EXPECT_TRUE(SameSegment(data.anchor, expected))
                            << "rotated line " << s->id << ": " << Text(data.anchor) << " from "
                            << expected;
                    else
                        EXPECT_EQ(Text(data.anchor), expected) << "shape " << s->id;
                } else
                    EXPECT_EQ(r.anchor, "-") << "shape " << s->id;
                if (s->kind != bos::kXmlShapeGroup)
                    continue;
                if (unconverted) {
                    ++scaledGroups; // its rectangle stays in EMU, which the reading omits
                    continue;
                }
                // As with the anchor, the flag tells whether the rectangle was read at all;
                // without it the reference must say "-".
                if (data.recordFlags & bos::kPptShapeGroupRect)
                    EXPECT_EQ(Text(data.groupRect), Wrapped(r.child)) << "group " << s->id;
                else
                    EXPECT_EQ(r.child, "-") << "group " << s->id;
            }
        }
    }
    // These floors make the test fail if the corpus or the script's output shrinks to almost
    // nothing, where the loops above would pass with little compared.
    EXPECT_GT(parts, 500u);
    EXPECT_GT(shapes, 3000u);
    std::printf("%u parts, %u shapes, %u parts Python refuses, %u scaled groups\n", parts, shapes,
                refused, scaledGroups);
}

TEST(PptxSlidePartCorpus, BackgroundsAsTheirXmlGivesThem) {
    // In these rows, fill flags 0x1 go with a picture, 0x10 with a gradient and 0x100 with a
    // single colour. That choice decides which of the later fields are compared.
    struct Case {
        const char* package;
        const char* part;
        uint32_t kind;
        uint32_t fillFlags; // 0: no background record
        bool filled;
        uint32_t fillColor;     // 0x00BBGGRR
        uint32_t fillBackColor; // gradients
        const char* picture;    // picture fills
    };
    // Colours derived by hand from the XML and the theme (lumMod through HLS, checked
    // against Python's colorsys within rounding).
    const Case cases[] = {
        {"poi/slideshow/backgrounds.pptx", "ppt/slides/slide1.xml", 1, 0, false, 0, 0, nullptr},
        // Stops at 73, 46 and 23 % are not used: the end stop is bg1 (lt1 FFFFFF) at lumMod
        // 95 %, the missing start stop magenta.
        {"poi/slideshow/backgrounds.pptx", "ppt/slides/slide2.xml", 1, 0x10, true, 0xF2F2F2,
         0xFF00FF, nullptr},
        {"poi/slideshow/backgrounds.pptx", "ppt/slides/slide4.xml", 1, 0x1, true, 0, 0,
         "ppt/media/image4.jpeg"},
        // A theme background reference is not read.
        {"poi/slideshow/backgrounds.pptx", "ppt/slideMasters/slideMaster1.xml", 2, 0x0, false, 0, 0,
         nullptr},
        // bg2 through the master's map is lt2 CAF278, at lumMod 90 %: BDEF57 (0x0057EFBD).
        {"poi/slideshow/themes.pptx", "ppt/slides/slide7.xml", 1, 0x100, true, 0x0057EFBD, 0,
         nullptr},
        {"poi/slideshow/themes.pptx", "ppt/slides/slide5.xml", 1, 0x1, true, 0, 0,
         "ppt/media/image4.jpeg"},
        // bg2 through a dark map is dk2 7DAFC3; tint 100 % then lumMod 80 %: 5194AF.
        {"poi/slideshow/themes.pptx", "ppt/slides/slide10.xml", 1, 0x10, true, 0x00AF9451, 0xFF00FF,
         nullptr},
    };
    // Each of the three colour bytes may differ by up to 2, which covers rounding in the HLS
    // conversion: F2F2F2 matches F4F0F2 but not F5F2F2. The top byte must be equal.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d > 2 || d < -2)
                return false;
        }
        return (a >> 24) == (b >> 24);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + ": " + c.part);
        PackageParts package(testsupport::CorpusPath(c.package));
        std::unique_ptr<DXmlSlidePart> part;
        ASSERT_EQ(package.ShownSlide(c.part, c.kind, &part), kResultOk);
        const bos::XmlBackgroundRecord* record = part->GetBackground();
        // A part may have no record at all. That counts as flags 0, the same as a record whose
        // flags are 0.
        EXPECT_EQ(record ? record->fillFlags : 0u, c.fillFlags);
        bos::ShapeRenderData data{};
        bos::InitializePropSet(data.props);
        bool filled = false;
        ASSERT_EQ(part->FillBackgroundShapeData(&data, filled), kResultOk);
        // The flag is an output of the call. Where it stays false there are no fill properties to
        // compare, so the case ends.
        EXPECT_EQ(filled, c.filled);
        if (!c.filled)
            continue;
        // A gradient is the gradient reader's rectangle.
        EXPECT_EQ(data.shapeId, c.fillFlags & 0x10 ? 3073u : 2049u);
        EXPECT_EQ(data.props[30].value, 0x00010001u);
        // For a picture fill, slot 7 does not hold a path but a key into the package's picture
        // table, which GetPic turns into the part name. The colour slots are not looked at in
        // these cases.
        if (c.picture) {
            EXPECT_EQ(data.props[4].value, 3u);
            const char* path = nullptr;
            ASSERT_EQ(package.pictures.GetPic(data.props[7].value, &path), kResultOk);
            EXPECT_STREQ(path, c.picture);
            EXPECT_EQ(data.props[30].flags, bos::kPptPropSet | bos::kPptPropDefault);
            continue;
        }
        // Slot 5 holds the first colour for single-colour and gradient fills alike. Slot 6, the
        // second colour, is compared for gradients alone.
        EXPECT_TRUE(near(data.props[5].value, c.fillColor))
            << std::hex << data.props[5].value << " " << c.fillColor;
        if (c.fillFlags & 0x10) {
            EXPECT_TRUE(near(data.props[6].value, c.fillBackColor))
                << std::hex << data.props[6].value;
            EXPECT_EQ(data.anchor.right, 5760);
            EXPECT_EQ(data.anchor.bottom, 4320);
        }
    }
}

TEST(PptxSlidePartCorpusPeer, OleFramesShowTheirDrawingsPictures) {
    const std::vector<std::string> packages = {
        testsupport::CorpusPath("poi/slideshow/45541_Header.pptx"),
        testsupport::CorpusPath("poi/slideshow/bug54570.pptx"),
        testsupport::CorpusPath("poi/slideshow/tika-2605.pptx"),
    };
    testsupport::ScopedDir dir;
    const std::string list = dir / "packages.txt";
    {
        // As in ReferenceShapes, the block ends the stream's life so that the list is on disk
        // before the script starts.
        std::ofstream out(list);
        for (const std::string& p : packages)
            out << p << "\n";
    }
    const std::string script = std::string(OSTX_SOURCE_DIR) + "/slides/tests/pptx_reference.py";
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", script, "vml", list}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    // {package: {slide part: pictures of its OLE frames}}
    std::map<std::string, std::map<std::string, std::multiset<std::string>>> expected;
    std::string current;
    for (const std::string& line : Split(r.out, '\n')) {
        // There is no continue here. A package line goes on to the check below and is turned away
        // there because its first field is not OLE.
        if (line.rfind("PACKAGE ", 0) == 0)
            current = line.substr(8);
        const std::vector<std::string> f = Split(line, ' ');
        // The second field names the slide and the fourth the picture. Frames for which the script
        // found no picture carry "-" and are left out of the expectation.
        if (f.size() == 4 && f[0] == "OLE" && f[3] != "-")
            expected[current][f[1]].insert(f[3]);
    }
    unsigned frames = 0;
    for (const std::string& path : packages) {
        // Looking up a package the script did not report creates an empty entry, so this also
        // catches a missing package and not just one without pictures.
        ASSERT_FALSE(expected[path].empty()) << path;
        PackageParts package(path);
        for (const auto& [slide, pictures] : expected[path]) {
            SCOPED_TRACE(path + ": " + slide);
            std::unique_ptr<DXmlSlidePart> part;
            ASSERT_EQ(package.ShownSlide(slide, DXmlSlidePart::kSlide, &part), kResultOk);
            // A multiset is used because two frames on a slide may show the same picture: the
            // order of the frames does not matter, but the number of times a picture appears does.
            std::multiset<std::string> found;
            for (uint32_t i = 0; i < part->GetShapeCount(); ++i) {
                DXmlShape* s = part->GetShape(i);
                if (s->kind != bos::kXmlShapeFrame)
                    continue;
                bos::ShapeRenderData data{};
                bos::InitializePropSet(data.props);
                ASSERT_EQ(part->GetShapeProperties(s, &data), kResultOk);
                // Frames that do not come out as picture frames are skipped. An OLE frame that
                // wrongly lands here is still noticed, since its picture is then missing from the
                // comparison.
                if (data.shapeType != bos::kPptShapePictureFrame)
                    continue;
                const char* name = nullptr;
                // The property holds a picture key, so its name has to be looked up before it can
                // be compared with the script's.
                ASSERT_EQ(package.pictures.GetPic(data.props[bos::kPptSlotPib].value, &name),
                          kResultOk);
                found.insert(name);
                ++frames;
            }
            EXPECT_EQ(found, pictures);
        }
    }
    // A total over the three packages, each of which must have at least one slide with an expected
    // picture.
    EXPECT_GE(frames, 3u);
}

} // namespace pptx_slide_corpus_test
