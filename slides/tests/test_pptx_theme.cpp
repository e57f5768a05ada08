// The theme part: its colour scheme, fonts and format-scheme lists read from bytes, the
// colours of scheme colour types, the lines of style references, damaged themes, and every
// theme of the corpus against Python's reading of its colour scheme.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_drawingml_support.h"
#include "pptx_test_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-stream.h"
#include "testsupport/scoped-dir.h"

namespace pptx_theme_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_drawingml_support::BytesTheme;
using pptx_drawingml_support::kSampleTheme;

std::string FontName(const bos::DXmlFontTable& fonts, uint32_t index) {
    const uint16_t* name = nullptr;
    unsigned length = 0;
    if (fonts.GetFont(index, &name, &length, nullptr, nullptr, nullptr) != kResultOk)
        return "-";
    return std::string(name, name + length); // the tests' names are ASCII
}

TEST(PptxTheme, ReadsColoursFontsAndLists) {
    BytesTheme t;
    ASSERT_EQ(t.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(t.theme.Parse(), kResultOk);
    EXPECT_FALSE(t.theme.IsOverride());
    const uint32_t expected[bos::kXmlThemeColors] = {
        0x000000, // dk1: sysClr lastClr 000000
        0xFFFFFF, // lt1: sysClr lastClr FFFFFF
        0x7D491F, // dk2: 1F497D, red in the low byte
        0xE1ECEE, 0xBD814F, 0x4D50C0,
        0x32CD9A, // accent3: preset yellowGreen
        0,        // accent4: a scheme colour inside the scheme gives nothing
        0,        // accent5: sysClr without lastClr
        0x4696F7, // accent6: taken without its modification
        0xFF0000, 0x800080,
    };
    for (unsigned slot = 0; slot < bos::kXmlThemeColors; ++slot)
        EXPECT_EQ(t.theme.GetColor(slot), expected[slot]) << bos::kXmlThemeColorNames[slot];
    EXPECT_EQ(FontName(t.fonts, t.theme.GetMajorFont()), "Cambria");
    EXPECT_EQ(FontName(t.fonts, t.theme.GetMinorFont()), "Calibri");
    EXPECT_EQ(t.fonts.GetCount(), 2u); // neither the East Asian nor the per-script fonts
    const auto at = [&](const char* tag) { return uint32_t(kSampleTheme.find(tag)); };
    EXPECT_EQ(t.theme.GetFillStyleList(), at("<a:fillStyleLst>"));
    EXPECT_EQ(t.theme.GetLineStyleList(), at("<a:lnStyleLst>"));
    EXPECT_EQ(t.theme.GetEffectStyleList(), at("<a:effectStyleLst>"));
    EXPECT_EQ(t.theme.GetBgFillStyleList(), at("<a:bgFillStyleLst>"));
}

TEST(PptxTheme, SchemeColourTypes) {
    BytesTheme t;
    ASSERT_EQ(t.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(t.theme.Parse(), kResultOk);
    const struct {
        int32_t type;
        uint32_t colour;
    } cases[] = {
        {bos::kXmlSchemeAccent1, 0xBD814F},
        {bos::kXmlSchemeAccent6, 0x4696F7},
        {bos::kXmlSchemeBg1, 0xFFFFFF},
        {bos::kXmlSchemeBg2, 0xE1ECEE},
        {bos::kXmlSchemeTx1, 0x000000},
        {bos::kXmlSchemeTx2, 0x7D491F},
        {bos::kXmlSchemeLt1, 0xFFFFFF},
        {bos::kXmlSchemeLt2, 0xE1ECEE},
        {bos::kXmlSchemeDk1, 0x000000},
        {bos::kXmlSchemeDk2, 0x7D491F},
        {bos::kXmlSchemeHlink, 0xFF0000},
        {bos::kXmlSchemeFolHlink, 0x800080},
        {bos::kXmlSchemePhClr, 0xCCCCCC},
        {0, 0xCCCCCC},
        {18, 0xCCCCCC},
        {-1, 0xCCCCCC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.theme.GetSchemeColor(c.type), c.colour) << c.type;
}

TEST(PptxTheme, LineReferences) {
    BytesTheme t;
    ASSERT_EQ(t.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(t.theme.Parse(), kResultOk);
    int h = 0, l = 0, s = 0;
    bos::ConvertBGRtoHLS(0xCCCCCC, &h, &l, &s);
    const struct {
        unsigned index;
        bool changes;
        uint32_t width, colour;
        bool lineOn;
    } cases[] = {
        {0, false, 0, 0, false},
        // phClr is the theme's default grey, modified as the line's own colour says.
        {1, true, 9525, bos::ConvertHLStoBGR(h, l * 50 / 100, s, nullptr), true},
        {2, true, 25400, 0xCCCCCC, true},
        {3, true, 38100, 0, false},
        {4, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        bos::ShapeRenderData shape{};
        bos::InitializePropSet(shape.props);
        const bos::ShapeRenderData before = shape;
        ASSERT_EQ(t.theme.ProcessLineRef(c.index, &shape), kResultOk) << c.index;
        if (!c.changes) {
            EXPECT_EQ(std::memcmp(&shape, &before, sizeof shape), 0) << c.index;
            continue;
        }
        EXPECT_EQ(shape.props[bos::kXmlSlotLineWidth].value, c.width) << c.index;
        EXPECT_EQ(shape.props[bos::kXmlSlotLineColor].value, c.colour) << c.index;
        EXPECT_EQ((shape.props[bos::kXmlSlotLineBooleans].value & 0x00080008u) != 0, c.lineOn)
            << c.index;
    }
    // The list is read again each time: the same reference gives the same line.
    bos::ShapeRenderData again{};
    ASSERT_EQ(t.theme.ProcessLineRef(2, &again), kResultOk);
    EXPECT_EQ(again.props[bos::kXmlSlotLineWidth].value, 25400u);
}

// A style reference draws the theme's line in the reference's own colour: phClr stands for
// it, under the modifications the style's line gives (line 1 shades it to half its lightness;
// line 2 takes it as it is). Before, the lines came out in the default grey.
TEST(PptxTheme, LineRefColourStandsForPhClr) {
    BytesTheme t;
    ASSERT_EQ(t.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(t.theme.Parse(), kResultOk);
    const uint32_t accent = 0xBD814F; // 0x00BBGGRR: a blue
    int h = 0, l = 0, s = 0;
    bos::ConvertBGRtoHLS(accent, &h, &l, &s);
    const struct {
        unsigned index;
        uint32_t colour;
    } cases[] = {{1, bos::ConvertHLStoBGR(h, l * 50 / 100, s, nullptr)}, {2, accent}};
    for (const auto& c : cases) {
        bos::ShapeRenderData shape{};
        bos::InitializePropSet(shape.props);
        ASSERT_EQ(t.theme.ProcessLineRef(c.index, &shape, &accent), kResultOk) << c.index;
        EXPECT_EQ(shape.props[bos::kXmlSlotLineColor].value, c.colour) << c.index;
        // The reference's colour lasts only for its own line.
        bos::ShapeRenderData plain{};
        bos::InitializePropSet(plain.props);
        ASSERT_EQ(t.theme.ProcessLineRef(2, &plain), kResultOk);
        EXPECT_EQ(plain.props[bos::kXmlSlotLineColor].value, 0xCCCCCCu);
    }
}

TEST(PptxTheme, OverridesAndDamage) {
    // An override holding only a colour scheme: default fonts, no lists.
    BytesTheme over;
    ASSERT_EQ(over.Open("<a:themeOverride xmlns:a=\"x\"><a:clrScheme name=\"o\">"
                        "<a:accent1><a:srgbClr val=\"010203\"/></a:accent1>"
                        "</a:clrScheme></a:themeOverride>"),
              kResultOk);
    ASSERT_EQ(over.theme.Parse(), kResultOk);
    EXPECT_TRUE(over.theme.IsOverride());
    EXPECT_EQ(over.theme.GetColor(bos::kXmlThemeAccent1), 0x030201u);
    EXPECT_EQ(over.theme.GetMajorFont(), 0u);
    EXPECT_EQ(over.theme.GetMinorFont(), 0u);
    EXPECT_EQ(over.theme.GetLineStyleList(), bos::kXmlNotGiven);
    bos::ShapeRenderData shape{};
    ASSERT_EQ(over.theme.ProcessLineRef(1, &shape), kResultOk);
    EXPECT_EQ(shape.props[bos::kXmlSlotLineBooleans].flags, 0);

    // A theme font reference in the font scheme names no font.
    BytesTheme plus;
    ASSERT_EQ(plus.Open("<a:theme><a:themeElements><a:fontScheme><a:majorFont>"
                        "<a:latin typeface=\"+mn-lt\"/></a:majorFont></a:fontScheme>"
                        "</a:themeElements></a:theme>"),
              kResultOk);
    ASSERT_EQ(plus.theme.Parse(), kResultOk);
    EXPECT_EQ(plus.theme.GetMajorFont(), bos::kXmlNotGiven);
    EXPECT_EQ(plus.fonts.GetCount(), 0u);

    const struct {
        std::string xml;
        ResultCode rc;
    } refused[] = {
        {"", bos::kErrPptxMissingElement},
        {"<?xml version=\"1.0\"?><p:sld><a:themeElements/></p:sld>", bos::kErrPptxMissingElement},
        {"<a:theme/>", kResultOk},
        {"<a:theme><a:themeElements>", bos::kErrPptxMalformedXml},
    };
    for (const auto& c : refused) {
        BytesTheme t;
        ASSERT_EQ(t.Open(c.xml), kResultOk);
        EXPECT_EQ(t.theme.Parse(), c.rc) << c.xml;
    }
    // A theme cut short keeps what was read before the cut.
    const std::string cut = kSampleTheme.substr(0, kSampleTheme.find("<a:fmtScheme") + 20);
    BytesTheme t;
    ASSERT_EQ(t.Open(cut), kResultOk);
    EXPECT_EQ(t.theme.Parse(), bos::kErrPptxMalformedXml);
    EXPECT_EQ(t.theme.GetColor(bos::kXmlThemeDk2), 0x7D491Fu);
    EXPECT_EQ(FontName(t.fonts, t.theme.GetMinorFont()), "Calibri");
    EXPECT_EQ(t.theme.GetLineStyleList(), bos::kXmlNotGiven);
}

TEST(PptxThemeCorpusPeer, ColourSchemesMatchPython) {
    const std::vector<std::string> packages = pptx_test_support::CorpusPackages();
    ASSERT_FALSE(packages.empty());
    testsupport::ScopedDir dir;
    const std::string list = dir / "packages.txt";
    {
        std::ofstream out(list);
        for (const std::string& p : packages)
            out << p << "\n";
    }
    const std::string script =
        std::string(OSTX_SOURCE_DIR) + "/slides/tests/pptx_theme_reference.py";
    const testsupport::RunResult r = testsupport::Run({"/usr/bin/python3", script, list}, 300);
    ASSERT_EQ(r.status, 0) << r.err;
    // Python's lines: PACKAGE, then THEME and its colours in pairs.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> themes;
    std::istringstream in(r.out);
    std::string line, current, theme;
    while (std::getline(in, line)) {
        if (line.rfind("PACKAGE ", 0) == 0)
            current = line.substr(8);
        else if (line.rfind("THEME ", 0) == 0)
            theme = line.substr(6);
        else if (!theme.empty()) {
            themes[current].emplace_back(theme, line);
            theme.clear();
        }
    }
    unsigned compared = 0;
    for (const auto& [path, parts] : themes) {
        pptx_test_support::OpenPackage package(path);
        ASSERT_NE(package.archive, nullptr) << path;
        for (const auto& [name, colours] : parts) {
            auto* stream = new bos::DXmlReadOnlyStream;
            ResultCode rc = stream->Init(nullptr, package.archive, &package.file, name.c_str());
            EXPECT_EQ(rc, kResultOk) << path << " " << name;
            bos::DXmlFontTable fonts;
            bos::DXmlPicTable pictures;
            {
                bos::DXmlThemePart part;
                bos::XmlDataLoadParams params;
                params.base.stream = stream;
                if (rc == kResultOk)
                    rc = part.Load(&params, &fonts, &pictures);
                if (rc == kResultOk)
                    rc = part.Parse();
                EXPECT_EQ(rc, kResultOk) << path << " " << name;
                std::string mine;
                char text[16];
                for (unsigned slot = 0; slot < bos::kXmlThemeColors; ++slot) {
                    std::snprintf(text, sizeof text, "%s0x%08X", slot ? " " : "",
                                  part.GetColor(slot));
                    mine += text;
                }
                EXPECT_EQ(mine, colours) << path << " " << name;
            }
            stream->ReleaseStream();
            ++compared;
        }
    }
    EXPECT_GT(compared, 50u);
}

} // namespace pptx_theme_test
