// The DrawingML readers of the package parts, as tables: colours resolved through colour maps
// and themes with their modifications, preset colours, fills, lines, character and paragraph
// properties and list levels.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_drawingml_support.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"

namespace pptx_drawingml_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_drawingml_support::BytesPart;
using pptx_drawingml_support::BytesTheme;
using pptx_drawingml_support::kSampleTheme;

/// `base` with its luminance replaced, hue and saturation kept.
uint32_t WithLuminance(uint32_t base, int luminance) {
    // Colours here are packed 0x00BBGGRR, with red in the low byte. Pure red has luminance 120 on
    // the 0 to 240 scale, so asking for 60 gives a darker red of the same hue. Using the library's
    // converters for the expected value keeps their rounding on both sides of the comparison.
    int h = 0, l = 0, s = 0;
    bos::ConvertBGRtoHLS(base, &h, &l, &s);
    return bos::ConvertHLStoBGR(h, luminance, s, nullptr);
}

// Starting point for the shape readers. The struct is zeroed before the property set is
// initialised, so a set flag found later in one of the checked slots must come from the reader
// under test or from a line the test itself wrote.
bos::ShapeRenderData EmptyShape() {
    bos::ShapeRenderData shape{};
    bos::InitializePropSet(shape.props);
    return shape;
}

// Each row goes through three steps: the fragment is tokenized, ParseColorData records the colour
// and its modifications, and ProcessColorModifications turns the record into the final packed
// colour. The checks cover the final colour and the place where the tokenizer stops.
TEST(PptxDrawingML, ColoursResolveThroughMapAndTheme) {
    // One parsed theme serves all rows. The parts receive a pointer to it, so it is declared
    // outside the loop and outlives each of them.
    BytesTheme theme;
    ASSERT_EQ(theme.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(theme.theme.Parse(), kResultOk);
    // The byte order matters when reading the table: the file writes RRGGBB and the result is
    // BBGGRR, so "fFa500" is expected as 0x00A5FF.
    constexpr uint32_t kRed = 0x000000FF; // FF0000, luminance 120
    // Worked rows on the 0 to 240 scale. lumMod 75% then lumOff 25% turns 120 into 90 and then
    // 150; the other order would give (120 + 60) * 0.75 = 135. Tint 40% keeps 40% of the distance
    // to white: 240 - 120 * 0.4 = 192. Shade 50% halves 120 to 60. lumMod 200% reaches 240, which
    // is white, and lumOff -100% gives -120, held at 0, which is black.
    const struct {
        const char* xml;
        // With an entry, the scheme name is first replaced by the mapped one: bg1 sent to dk2
        // gives the theme's dark blue 0x7D491F. With -1 no entry is made, and bg1 gives the same
        // white as lt1 while tx2 gives the same colour as dk2.
        int32_t mapFrom, mapTo; // a colour map entry, or -1
        bool withTheme;
        uint32_t expected;
        int luminance; // >= 0: `expected` with this luminance
    } cases[] = {
        {"<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>", -1, -1, true, kRed, -1},
        {"<a:solidFill><a:srgbClr val=\"fFa500\"/></a:solidFill>", -1, -1, true, 0x00A5FF, -1},
        // bg1 and tx1 through the map, without an entry, without a theme.
        {"<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>", bos::kXmlSchemeBg1,
         bos::kXmlSchemeDk2, true, 0x7D491F, -1},
        {"<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>", bos::kXmlSchemeBg1,
         bos::kXmlSchemeLt1, true, 0xFFFFFF, -1},
        {"<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>", -1, -1, true, 0xFFFFFF, -1},
        {"<a:solidFill><a:schemeClr val=\"tx2\"/></a:solidFill>", -1, -1, true, 0x7D491F, -1},
        {"<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>", -1, -1, false, 0, -1},
        {"<a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill>", -1, -1, true, 0x4D50C0, -1},
        // phClr never passes through the map; an unknown name is accent1.
        {"<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>", -1, -1, true, 0xCCCCCC, -1},
        {"<a:solidFill><a:schemeClr val=\"nope\"/></a:solidFill>", -1, -1, true, 0xBD814F, -1},
        {"<a:solidFill><a:schemeClr/></a:solidFill>", -1, -1, true, 0xBD814F, -1},
        {"<a:solidFill><a:prstClr val=\"aquamarine\"/></a:solidFill>", -1, -1, true, 0xD4FF7F, -1},
        {"<a:solidFill><a:prstClr val=\"darkBlue\"/></a:solidFill>", -1, -1, true, 0, -1},
        {"<a:solidFill><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:solidFill>", -1, -1, true,
         0xFFFFFF, -1},
        {"<a:solidFill><a:sysClr val=\"window\"/></a:solidFill>", -1, -1, true, 0, -1},
        // The four modifications that act, in their fixed order whatever the file's.
        {"<a:solidFill><a:srgbClr val=\"FF0000\"><a:lumMod val=\"75000\"/>"
         "<a:lumOff val=\"25000\"/></a:srgbClr></a:solidFill>",
         -1, -1, true, kRed, 150},
        {"<a:solidFill><a:srgbClr val=\"FF0000\"><a:lumOff val=\"25000\"/>"
         "<a:lumMod val=\"75000\"/></a:srgbClr></a:solidFill>",
         -1, -1, true, kRed, 150},
        {"<a:srgbClr val=\"FF0000\"><a:tint val=\"40000\"/></a:srgbClr>", -1, -1, true, kRed, 192},
        {"<a:srgbClr val=\"FF0000\"><a:tint val=\"100000\"/></a:srgbClr>", -1, -1, true, kRed, 120},
        {"<a:srgbClr val=\"FF0000\"><a:tint val=\"0\"/></a:srgbClr>", -1, -1, true, 0xFFFFFF, -1},
        {"<a:srgbClr val=\"FF0000\"><a:shade val=\"50000\"/></a:srgbClr>", -1, -1, true, kRed, 60},
        {"<a:srgbClr val=\"FF0000\"><a:lumMod val=\"200000\"/></a:srgbClr>", -1, -1, true, 0xFFFFFF,
         -1},
        // Negative offsets darken, and the luminance stays within 0 to 240.
        {"<a:srgbClr val=\"FF0000\"><a:lumOff val=\"-25000\"/></a:srgbClr>", -1, -1, true, kRed,
         60},
        {"<a:srgbClr val=\"FF0000\"><a:lumOff val=\"-100000\"/></a:srgbClr>", -1, -1, true, 0, -1},
        // Modifications of a scheme colour; the others are recorded and change nothing.
        {"<a:solidFill><a:schemeClr val=\"tx1\"><a:lumMod val=\"50000\"/>"
         "<a:lumOff val=\"50000\"/></a:schemeClr></a:solidFill>",
         bos::kXmlSchemeTx1, bos::kXmlSchemeLt1, true, 0xFFFFFF, -1},
        {"<a:srgbClr val=\"FF0000\"><a:alpha val=\"50000\"/><a:satMod val=\"200000\"/>"
         "<a:hueOff val=\"5400000\"/><a:inv/></a:srgbClr>",
         -1, -1, true, kRed, -1},
        // Colours not read: the stop stays unprocessed black.
        {"<a:solidFill><a:hslClr hue=\"0\" sat=\"100000\" lum=\"50000\"/></a:solidFill>", -1, -1,
         true, 0, -1},
    };
    // A fresh part for each row keeps one row's colour map entry or theme from leaking into the
    // next.
    for (const auto& c : cases) {
        BytesPart part;
        ASSERT_EQ(part.Open(c.xml), kResultOk);
        // The row without a theme expects black for a scheme colour, so a missing theme is a
        // defined case and not an error.
        if (c.withTheme)
            part.SetTheme(&theme.theme);
        if (c.mapFrom >= 0)
            part.SetColorMapEntry(c.mapFrom, c.mapTo);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item)) << c.xml;
        // The name is copied because the parser reuses the same item while it moves through the
        // children.
        const std::string name = item.name;
        bos::XmlColorData colour{};
        // A colour form that is not read still returns success. The hslClr row therefore gets past
        // this check and fails or passes on its colour alone.
        ASSERT_EQ(part.ParseColorData(&item, &colour), kResultOk) << c.xml;
        // The reader leaves the tokenizer on the element's own end.
        EXPECT_EQ(std::string(item.name), name) << c.xml;
        EXPECT_NE(item.type, XMLItemStartTag) << c.xml;
        // Parsing by itself stores the raw value and the list of modifications; processedColor is
        // compared after this call has applied them.
        part.ProcessColorModifications(&colour, false);
        // Rows with a luminance give a base colour and a target, which saves working out the bytes
        // by hand. Rows with -1 give the packed colour directly.
        const uint32_t expected =
            c.luminance >= 0 ? WithLuminance(c.expected, c.luminance) : c.expected;
        EXPECT_EQ(colour.processedColor, expected) << c.xml;
    }
}

// Looks at the recorded form of a colour, before anything is resolved: its kind, its raw value and
// the modifications with their scaled values.
TEST(PptxDrawingML, ColourKindsAndModifications) {
    BytesPart part;
    // The three fills are read in file order from one part. Each Find goes on from where the
    // previous reader stopped, so the order of the calls below has to match the order of the
    // elements.
    ASSERT_EQ(part.Open("<r><a:solidFill><a:srgbClr/></a:solidFill>"
                        "<a:solidFill><a:schemeClr val=\"accent3\"/></a:solidFill>"
                        "<a:fill><a:srgbClr val=\"00FF00\"><a:hue val=\"7200000\"/>"
                        "<a:gamma/><a:lumOff val=\"-25000\"/><a:shade val=\"70000\"/>"
                        "<a:extLst><a:ext><a:lumMod val=\"1\"/></a:ext></a:extLst>"
                        "</a:srgbClr></a:fill></r>"),
              kResultOk);
    DXMLTokenizerItem item{};
    // An sRGB colour without val is no colour: the value stays as it was.
    uint32_t value = 0x12345678;
    // The odd starting value makes it visible whether the reader wrote to it. Success with an
    // unchanged value is how this method reports that there was no plain RGB colour, so a caller
    // must set its default beforehand.
    ASSERT_TRUE(part.Find("a:solidFill", &item));
    ASSERT_EQ(part.ParseColorDataToInt(&item, &value), kResultOk);
    EXPECT_EQ(value, 0x12345678u);
    // This second search finds the accent3 fill, since the first one has already been read to its
    // end.
    ASSERT_TRUE(part.Find("a:solidFill", &item));
    ASSERT_EQ(part.ParseColorDataToInt(&item, &value), kResultOk);
    EXPECT_EQ(value, 0x12345678u); // a scheme colour gives no value either
    ASSERT_TRUE(part.Find("a:fill", &item));
    bos::XmlColorData colour{};
    ASSERT_EQ(part.ParseColorData(&item, &colour), kResultOk);
    EXPECT_EQ(colour.kind, bos::kXmlColorRgb);
    // Pure green reads the same as RRGGBB and as BBGGRR, so this line checks the value but says
    // nothing about the byte order.
    EXPECT_EQ(colour.value, 0x00FF00);
    // The present bits and the values are separate because zero is a legal value. The exact
    // comparison of the bits also fails if a modification was recorded that the element does not
    // have.
    const bos::XmlColorModifications& m = colour.modifications;
    // lumMod inside an extension is skipped with it.
    EXPECT_EQ(m.present,
              bos::kXmlModHue | bos::kXmlModGamma | bos::kXmlModLumOff | bos::kXmlModShade);
    // Angles are stored in whole degrees: the file counts 60000ths of a degree, so 7200000 / 60000
    // = 120.
    EXPECT_EQ(m.Value(bos::kXmlModHue), 120);
    // Percentages are stored as whole percent with their sign: the file counts thousandths, so
    // -25000 becomes -25 and 70000 becomes 70.
    EXPECT_EQ(m.Value(bos::kXmlModLumOff), -25);
    EXPECT_EQ(m.Value(bos::kXmlModShade), 70);
    // a:gamma carries no val. Its bit is set and its value is 0, so the bit alone tells it from a
    // modification that is absent.
    EXPECT_EQ(m.Value(bos::kXmlModGamma), 0);
}

// Compares the library's table with an independent list instead of a second copy of the same
// numbers, and checks the order its lookup depends on.
TEST(PptxDrawingML, PresetColoursAreTheStandardsList) {
    // ECMA-376's preset colours are the web's named colours, abbreviated ("dk" for "dark",
    // "lt" for "light", "med" for "medium"); the X11 list gives them, except where the web
    // changed or added a name.
    std::ifstream in("/usr/share/X11/rgb.txt");
    // A missing list stops the test as a failure. Without it most names could not be compared, and
    // the loop below would have nothing to check them against.
    ASSERT_TRUE(in) << "/usr/share/X11/rgb.txt (x11-common) is needed";
    std::map<std::string, uint32_t> x11;
    std::string line;
    while (std::getline(in, line)) {
        unsigned r = 0, g = 0, b = 0;
        // Filled by %n with the offset at which the name begins, after the three numbers and the
        // blanks behind them. %n does not count towards sscanf's result, so a good line returns 3.
        int used = 0;
        if (line.empty() || line[0] == '!' ||
            std::sscanf(line.c_str(), "%u %u %u %n", &r, &g, &b, &used) != 3)
            continue;
        // Keys are lower case and without blanks, so that "dark blue" and "DarkBlue" land on one
        // key that the expanded preset names can also reach.
        std::string key;
        for (char ch : line.substr(size_t(used)))
            if (ch != ' ' && ch != '\t')
                key += char(std::tolower(static_cast<unsigned char>(ch)));
        // Packed as RRGGBB, the order XmlPresetColorRgb returns. This is the reverse of the packed
        // colours that the shape and text readers produce.
        x11[key] = (r << 16) | (g << 8) | b;
    }
    // These entries win over the X11 list. Plain "green", for example, is 00FF00 in X11 but 008000
    // on the web.
    const std::map<std::string, uint32_t> web = {
        {"gray", 0x808080},   {"green", 0x008000},   {"maroon", 0x800000},  {"purple", 0x800080},
        {"aqua", 0x00FFFF},   {"fuchsia", 0xFF00FF}, {"lime", 0x00FF00},    {"olive", 0x808000},
        {"silver", 0xC0C0C0}, {"teal", 0x008080},    {"crimson", 0xDC143C}, {"indigo", 0x4B0082}};
    // An assertion and not an expectation, because the loop uses this count to index the table.
    ASSERT_EQ(bos::kXmlPresetColorCount, 140u);
    for (unsigned i = 0; i < bos::kXmlPresetColorCount; ++i) {
        const std::string name = bos::kXmlPresetColors[i].name;
        std::string full = name;
        // At most one abbreviation is expanded per name, since the loop stops at the first match.
        for (const auto& [abbreviation, word] : {std::pair<std::string, std::string>{"dk", "dark"},
                                                 {"lt", "light"},
                                                 {"med", "medium"}}) {
            // The rfind call with position 0 tests for a prefix. The capital letter after it is
            // required so that an ordinary word which happens to begin with the same letters is
            // left alone; "dkBlue" becomes "darkBlue", and its key is then "darkblue".
            if (full.rfind(abbreviation, 0) == 0 && full.size() > abbreviation.size() &&
                std::isupper(static_cast<unsigned char>(full[abbreviation.size()]))) {
                full = word + full.substr(abbreviation.size());
                break;
            }
        }
        std::string key;
        for (char ch : full)
            key += char(std::tolower(static_cast<unsigned char>(ch)));
        // Both maps are searched before comparing, so that a name found in neither stops the test
        // with that name in the message.
        const auto w = web.find(key);
        const auto x = x11.find(key);
        ASSERT_TRUE(w != web.end() || x != x11.end()) << name;
        EXPECT_EQ(bos::XmlPresetColorRgb(name.c_str()), w != web.end() ? w->second : x->second)
            << name;
        if (i > 0) { // the lookup halves the list, so it must stay in strcmp order
            // The strict comparison also rules out duplicate names. strcmp puts capitals before
            // small letters, so a new entry has to be placed by that order and not by a
            // dictionary's.
            EXPECT_LT(std::strcmp(bos::kXmlPresetColors[i - 1].name, name.c_str()), 0) << name;
        }
    }
    // Whole names only; later editions' names and the long forms are unknown, so black.
    for (const char* unknown : {"aqu", "aquamarines", "darkBlue", "dkGoldenRod", "", "Red"})
        EXPECT_EQ(bos::XmlPresetColorRgb(unknown), 0u) << unknown;
    // Two values written out by hand, which hold whatever the installed X11 file says.
    EXPECT_EQ(bos::XmlPresetColorRgb("blueViolet"), 0x8A2BE2u);
    EXPECT_EQ(bos::XmlPresetColorRgb("yellowGreen"), 0x9ACD32u);
}

// Checks the two directions, name to number and number to name, against one list, so they cannot
// drift apart.
TEST(PptxDrawingML, SchemeColourNames) {
    // The position in this array is the type's number less one: "accent1" is 1, "bg1" is 7 and
    // "dk2" is 17. It follows the numbering and not the alphabet, so entries must not be sorted.
    const char* names[] = {"accent1", "accent2", "accent3",  "accent4", "accent5", "accent6",
                           "bg1",     "bg2",     "folHlink", "hlink",   "tx1",     "tx2",
                           "lt1",     "lt2",     "phClr",    "dk1",     "dk2"};
    for (int32_t t = 1; t <= 17; ++t) {
        EXPECT_EQ(bos::XmlSchemeColorTypeOf(names[t - 1]), t) << names[t - 1];
        EXPECT_STREQ(bos::XmlSchemeColorName(t), names[t - 1]);
    }
    // The comparison is case-sensitive, so "Accent2" counts as unknown. Unknown and null names
    // share accent1's number, and a caller cannot tell these cases apart from the result.
    EXPECT_EQ(bos::XmlSchemeColorTypeOf("Accent2"), bos::kXmlSchemeAccent1);
    EXPECT_EQ(bos::XmlSchemeColorTypeOf(nullptr), bos::kXmlSchemeAccent1);
}

// ParseSolidFill both reads the colour and writes it into the shape's property slots, and this
// test checks the two results separately.
TEST(PptxDrawingML, SolidFillOnAShape) {
    BytesPart part;
    ASSERT_EQ(part.Open("<a:solidFill><a:srgbClr val=\"336699\"/></a:solidFill>"), kResultOk);
    DXMLTokenizerItem item{};
    ASSERT_TRUE(part.NextTag(&item));
    bos::ShapeRenderData shape = EmptyShape();
    bos::XmlColorData colour{};
    ASSERT_EQ(part.ParseSolidFill(&item, &shape, &colour), kResultOk);
    // The colour is already processed here: no separate ProcessColorModifications call is needed
    // after ParseSolidFill. File value 336699 appears as 0x996633 with its bytes reversed.
    EXPECT_EQ(colour.processedColor, 0x996633u);
    // A solid fill writes more than its colour. The back colour, the fill booleans and even the
    // line booleans are set, so a line read afterwards starts from slots that are no longer empty.
    const struct {
        unsigned slot;
        uint32_t value, mask;
    } slots[] = {{bos::kXmlSlotFillColor, 0x996633, 0xFFFF0000},
                 {bos::kXmlSlotFillBackColor, 0x08000005, 0xFFFF0000},
                 {bos::kXmlSlotFillBooleans, 0x0010001C, 0xFFFF0010},
                 {bos::kXmlSlotLineBooleans, 0x00080016, 0xFFFF0000}};
    for (const auto& s : slots) {
        // The whole flags field is compared, so these slots must be marked as set and carry no
        // other flag, unlike the fill booleans of a gradient.
        EXPECT_EQ(shape.props[s.slot].flags, bos::kPptPropSet) << s.slot;
        EXPECT_EQ(shape.props[s.slot].value, s.value) << s.slot;
        EXPECT_EQ(shape.props[s.slot].mask, s.mask) << s.slot;
    }
}

// A gradient is reduced to two colours, a fill type and an angle. The rows cover how the direction
// decides the angle and which end stop becomes the fill colour.
TEST(PptxDrawingML, GradientFills) {
    constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kMagenta = 0xFF00FF;
    // Three distinct colours are used so that a middle stop taken by mistake would show up as
    // green.
    const std::string stops = "<a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
                              "<a:gs pos=\"50000\"><a:srgbClr val=\"00FF00\"/></a:gs>"
                              "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst>";
    // The angle is signed 16.16 fixed point in degrees: 0xFFA60000 is -90, 0xFFD30000 is -45 and
    // 0xFF790000 is -135. Directions half a turn apart share an angle and swap their colours. For
    // example 45 and 225 degrees (2700000 and 13500000) both give -135, the first with blue as
    // fill and red as back, the second the other way round.
    const struct {
        std::string body;
        uint32_t fillType; // 0: none written
        // Kept apart from the angle because 0 is a real result: 90 degrees writes the slot with 0,
        // while a:lin without ang leaves it unset.
        bool angleSet;
        uint32_t angle;
        uint32_t fill, back;
    } cases[] = {
        // The middle stop is not used; 90 degrees keeps the stops in file order.
        {stops + "<a:lin ang=\"5400000\" scaled=\"1\"/>", 7, true, 0, kBlue, kRed},
        {stops + "<a:lin ang=\"10800000\"/>", 7, true, 0xFFA60000, kRed, kBlue},
        {stops + "<a:lin ang=\"0\"/>", 7, true, 0xFFA60000, kBlue, kRed},
        {stops + "<a:lin ang=\"2700000\"/>", 7, true, 0xFF790000, kBlue, kRed},
        {stops + "<a:lin ang=\"8100000\"/>", 7, true, 0xFFD30000, kRed, kBlue},
        {stops + "<a:lin ang=\"13500000\"/>", 7, true, 0xFF790000, kRed, kBlue},
        {stops + "<a:lin ang=\"16200000\"/>", 7, true, 0, kRed, kBlue},
        {stops + "<a:lin ang=\"18900000\"/>", 7, true, 0xFFD30000, kBlue, kRed},
        {stops + "<a:lin ang=\"27000000\"/>", 7, true, 0, kBlue, kRed}, // 450 is 90
        {stops + "<a:lin/>", 7, false, 0, kBlue, kRed},
        {stops + "<a:path path=\"circle\"><a:fillToRect l=\"50000\"/></a:path>", 6, false, 0, kBlue,
         kRed},
        {stops + "<a:path path=\"rect\"/>", 5, false, 0, kBlue, kRed},
        {stops, 0, false, 0, kBlue, kRed},
        // A stop in a colour form that is not read keeps magenta.
        {"<a:gsLst><a:gs pos=\"0\"><a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/></a:gs>"
         "<a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst><a:lin ang=\"0\"/>",
         7, true, 0xFFA60000, kBlue, kMagenta},
    };
    for (const auto& c : cases) {
        // The same wrapper goes around each body, so the rows differ in their stops and direction
        // alone.
        const std::string xml = "<a:gradFill rotWithShape=\"1\">" + c.body + "</a:gradFill>";
        BytesPart part;
        ASSERT_EQ(part.Open(xml), kResultOk);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item));
        bos::ShapeRenderData shape = EmptyShape();
        bos::XmlColorData first{}, second{};
        ASSERT_EQ(part.ParseGradientFill(&item, &shape, &first, &second), kResultOk) << xml;
        // The reader has to consume the element up to its end tag, or the caller would go on
        // reading among the stops.
        EXPECT_EQ(item.type, XMLItemEndTag) << xml;
        // Besides the fill, the reader gives the shape a type, an id and flags and marks the
        // record and its properties as read. Anything the caller had put in these fields is
        // expected to hold these values afterwards.
        EXPECT_EQ(shape.shapeType, bos::kPptShapeRectangle);
        EXPECT_EQ(shape.shapeId, 3073u);
        EXPECT_EQ(shape.shapeFlags, 0xC00u);
        EXPECT_EQ(shape.recordFlags, bos::kPptShapeRecordRead | bos::kPptShapePropertiesRead);
        const bos::PptShapeProperty* p = shape.props;
        // The flags are checked along with the value, because an unwritten slot and a written 0
        // have the same value. Stops without a direction element write the two colours but no fill
        // type.
        EXPECT_EQ(p[bos::kXmlSlotFillType].flags, c.fillType ? bos::kPptPropSet : 0) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillType].value, c.fillType) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillAngle].flags, c.angleSet ? bos::kPptPropSet : 0) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillAngle].value, c.angle) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillColor].value, c.fill) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillBackColor].value, c.back) << xml;
        // 0x8000 is one half in 16.16 fixed point. It is expected in the right and bottom slots
        // for the circle path, although that row's fillToRect names only the left edge, and for no
        // other row.
        EXPECT_EQ(p[bos::kXmlSlotFillToRight].value, c.fillType == 6 ? 0x8000u : 0u) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillToBottom].value, c.fillType == 6 ? 0x8000u : 0u) << xml;
        EXPECT_EQ(p[bos::kXmlSlotFillBooleans].value, 0x001F001Eu);
        // Here the default flag accompanies the set flag, so code that compares flags for equality
        // must allow for both.
        EXPECT_EQ(p[bos::kXmlSlotFillBooleans].flags, bos::kPptPropSet | bos::kPptPropDefault);
        EXPECT_EQ(p[bos::kXmlSlotLineBooleans].value, 0x00080016u);
        // The first output is the stop the fill colour comes from.
        uint32_t firstColour = kMagenta;
        // The variable starts as magenta, which no row expects as its fill colour, so a call that
        // succeeded without writing a colour would be caught by the next check.
        ASSERT_EQ(part.GetProcessedColorFromXmlColorData(&first, &firstColour), kResultOk);
        EXPECT_EQ(firstColour, c.fill) << xml;
    }
}

// Three groups: lines read into an empty shape, lines read over a colour that is already there,
// and an empty element that must leave the shape untouched.
TEST(PptxDrawingML, Lines) {
    BytesTheme theme;
    ASSERT_EQ(theme.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(theme.theme.Parse(), kResultOk);
    // Names one property slot and the value a row expects in it, so that a row lists just the
    // slots it cares about.
    struct Slot {
        unsigned slot;
        uint32_t value;
    };
    // Widths are kept in the file's EMU, so 12700 (one point) stays 12700. headEnd fills the start
    // slots and tailEnd the end slots, whatever their order in the file. The arrow rows give none
    // 0, triangle 1, diamond 3 and oval 4; the sizes sm, med and lg are 0, 1 and 2.
    const struct {
        const char* xml;
        bool lineOn;
        // Tells a line that wrote black from one that wrote no colour, since the value is 0 in
        // either case. On an empty shape the width-only row leaves the colour unset, while the row
        // with arrow ends and no fill sets it to black.
        bool colourSet;
        uint32_t colour;
        std::vector<Slot> slots;
    } cases[] = {
        // noFill turns the line off and still writes a black colour.
        {"<a:ln w=\"12700\"><a:noFill/></a:ln>", false, true, 0, {{bos::kXmlSlotLineWidth, 12700}}},
        {"<a:ln w=\"9525\"/>", true, false, 0, {{bos::kXmlSlotLineWidth, 9525}}},
        {"<a:ln><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill>"
         "<a:prstDash val=\"dash\"/><a:headEnd type=\"triangle\" w=\"sm\" len=\"lg\"/>"
         "<a:tailEnd type=\"diamond\" w=\"med\" len=\"med\"/></a:ln>",
         true,
         true,
         0x4D50C0,
         {{bos::kXmlSlotLineStartArrow, 1},
          {bos::kXmlSlotLineStartWidth, 0},
          {bos::kXmlSlotLineStartLength, 2},
          {bos::kXmlSlotLineEndArrow, 3},
          {bos::kXmlSlotLineEndWidth, 1},
          {bos::kXmlSlotLineEndLength, 1}}},
        {"<a:ln><a:tailEnd type=\"oval\"/><a:headEnd type=\"none\"/></a:ln>",
         true,
         true,
         0,
         {{bos::kXmlSlotLineEndArrow, 4}, {bos::kXmlSlotLineStartArrow, 0}}},
        // A gradient line takes the colour of the gradient's end stop.
        {"<a:ln><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
         "<a:gs pos=\"100000\"><a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst></a:gradFill></a:ln>",
         true,
         true,
         0x00FF00,
         {}},
        {"<a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>",
         true,
         true,
         0xCCCCCC,
         {}},
    };
    for (const auto& c : cases) {
        BytesPart part;
        ASSERT_EQ(part.Open(c.xml), kResultOk);
        part.SetTheme(&theme.theme);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item));
        // Each row gets its own empty shape, because ParseLine keeps what it finds in some slots
        // and a shared one would carry colours across rows.
        bos::ShapeRenderData shape = EmptyShape();
        ASSERT_EQ(part.ParseLine(&item, &shape), kResultOk) << c.xml;
        const bos::PptShapeProperty* p = shape.props;
        // Masked to the two bits that change together when the line is switched on or off; the
        // remaining bits of the slot are not this test's concern.
        EXPECT_EQ(p[bos::kXmlSlotLineBooleans].value & 0x00080008u, c.lineOn ? 0x00080008u : 0u)
            << c.xml;
        EXPECT_EQ(p[bos::kXmlSlotLineColor].flags & bos::kPptPropSet,
                  c.colourSet ? bos::kPptPropSet : 0)
            << c.xml;
        EXPECT_EQ(p[bos::kXmlSlotLineColor].value, c.colour) << c.xml;
        // Slots that a row does not list are not looked at, so a new slot needs its own entry to
        // be covered.
        for (const Slot& s : c.slots) {
            EXPECT_EQ(p[s.slot].flags & bos::kPptPropSet, bos::kPptPropSet)
                << c.xml << " " << s.slot;
            EXPECT_EQ(p[s.slot].value, s.value) << c.xml << " " << s.slot;
        }
    }
    // A shape's own line that gives only a width keeps the colour its style reference set
    // (an accent), where it used to turn black; one with a fill replaces it.
    for (const auto& [xml, colour] :
         {std::pair{"<a:ln w=\"28575\"/>", 0x123456u},
          std::pair{"<a:ln w=\"28575\"><a:prstDash val=\"dash\"/></a:ln>", 0x123456u},
          std::pair{"<a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>",
                    0x0000FFu}}) {
        BytesPart part;
        ASSERT_EQ(part.Open(xml), kResultOk);
        part.SetTheme(&theme.theme);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item));
        bos::ShapeRenderData shape = EmptyShape();
        // Planted before ParseLine to stand for a colour set earlier. It has to carry the set
        // flag, because on a slot without that flag a line without a fill can end up black.
        // 0x123456 matches no colour in the fragments, so a kept value cannot be confused with a
        // new one.
        shape.props[bos::kXmlSlotLineColor] =
            bos::PptShapeProperty{bos::kPptPropSet, 0x123456, 0xFFFF0000};
        ASSERT_EQ(part.ParseLine(&item, &shape), kResultOk) << xml;
        EXPECT_EQ(shape.props[bos::kXmlSlotLineColor].value, colour) << xml;
    }
    // An empty "a:ln" without attributes changes nothing.
    BytesPart part;
    ASSERT_EQ(part.Open("<a:ln/>"), kResultOk);
    DXMLTokenizerItem item{};
    ASSERT_TRUE(part.NextTag(&item));
    bos::ShapeRenderData shape = EmptyShape();
    // The copy is taken before the call, so the comparison covers the whole structure and would
    // also catch a changed field that no other check here names.
    const bos::ShapeRenderData before = shape;
    ASSERT_EQ(part.ParseLine(&item, &shape), kResultOk);
    EXPECT_EQ(std::memcmp(&shape, &before, sizeof shape), 0);
}

// Run properties fill a format and a mask that says which fields count. The rows check which
// attributes and children set a mask bit and which are passed over.
TEST(PptxDrawingML, CharacterProperties) {
    BytesTheme theme;
    ASSERT_EQ(theme.Open(kSampleTheme), kResultOk);
    ASSERT_EQ(theme.theme.Parse(), kResultOk);
    // Bold is 1, italic 2 and underline 4 in style, and one mask bit covers all three; b with i
    // gives 3. Sizes come in hundredths of a point and are cut to whole points, so 1850 becomes
    // 18.
    const struct {
        const char* xml;
        uint32_t mask;
        uint16_t style, size;
        uint32_t colour;
        const char* font; // typeface of the font set, or null
    } cases[] = {
        // b, i: xsd:boolean; "0" and "false" give the mask bit and leave the style alone.
        {"<a:rPr b=\"0\"/>", bos::kPptCharStyle, 0, 0, 0, nullptr},
        {"<a:rPr b=\"false\" i=\"0\"/>", bos::kPptCharStyle, 0, 0, 0, nullptr},
        {"<a:rPr b=\"1\"/>", bos::kPptCharStyle, 1, 0, 0, nullptr},
        {"<a:rPr b=\"true\" i=\"true\"/>", bos::kPptCharStyle, 3, 0, 0, nullptr},
        {"<a:rPr i=\"1\" u=\"none\"/>", bos::kPptCharStyle, 2, 0, 0, nullptr},
        {"<a:rPr u=\"sng\"/>", bos::kPptCharStyle, 4, 0, 0, nullptr},
        {"<a:rPr lang=\"en-US\" sz=\"1850\"/>", bos::kPptCharSize, 0, 18, 0, nullptr},
        {"<a:rPr sz=\"1800\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>"
         "<a:effectLst><a:latin typeface=\"Hidden\"/></a:effectLst>"
         "<a:latin typeface=\"Arial\" pitchFamily=\"34\" charset=\"0\"/><a:ea typeface=\"X\"/>"
         "</a:rPr>",
         bos::kPptCharSize | bos::kPptCharColour | bos::kPptCharFont, 0, 18, 0xBD814F, "Arial"},
        // A theme font reference names no font here.
        {"<a:defRPr><a:latin typeface=\"+mn-lt\"/></a:defRPr>", 0, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        BytesPart part;
        ASSERT_EQ(part.Open(c.xml), kResultOk);
        // Needed for the row with accent1, whose colour comes from the theme.
        part.SetTheme(&theme.theme);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item));
        const std::string name = item.name;
        bos::PowerPointCharFormat format{};
        // The element's own name is passed in as the tag to stop at, which lets one reader serve
        // a:rPr and a:defRPr alike.
        ASSERT_EQ(part.ParseCharacterProperties(&item, name.c_str(), &format), kResultOk) << c.xml;
        EXPECT_EQ(std::string(item.name), name) << c.xml;
        EXPECT_EQ(format.mask, c.mask) << c.xml;
        EXPECT_EQ(format.style, c.style) << c.xml;
        EXPECT_EQ(format.size, c.size) << c.xml;
        EXPECT_EQ(format.colour, c.colour) << c.xml;
        if (c.font) {
            // Exactly one font shows that neither the a:latin nested in the effect list nor the
            // a:ea typeface was added along with "Arial".
            ASSERT_EQ(part.fonts.GetCount(), 1u) << c.xml;
            const uint16_t* typeface = nullptr;
            unsigned length = 0;
            // format.font is a key into the part's font collection and not a name, so the typeface
            // has to be fetched from there.
            ASSERT_EQ(
                part.fonts.GetFont(format.font, &typeface, &length, nullptr, nullptr, nullptr),
                kResultOk);
            // The typeface arrives as 16-bit units with a length, so the string is built from
            // both. The expected name is widened character by character, which suits the plain
            // ASCII used in the table.
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(typeface), length),
                      std::u16string(c.font, c.font + std::strlen(c.font)));
        } else {
            // Rows without a font must leave the collection empty. A theme reference such as
            // "+mn-lt" must not be stored as if it were a typeface.
            EXPECT_EQ(part.fonts.GetCount(), 0u) << c.xml;
        }
    }
}

// Covers the conversion of paragraph attributes and bullet elements into the binary format's
// units, and the mask bits that go with them.
TEST(PptxDrawingML, ParagraphProperties) {
    // Margins are in 576ths of an inch, which is 1587.5 EMU each: 342900 becomes 216 and 914400
    // becomes 576. The stored indent is the first line's position and not its offset from the
    // margin. With marL 342900 and indent -342900 it is 216 - 216 = 0; with indent 171450 it would
    // be 324 and is held at the margin, 216.
    constexpr uint32_t kIndents = bos::kPptParaLeftMargin | bos::kPptParaIndent;
    constexpr uint32_t kBullet = bos::kPptParaBulletFlags | bos::kPptParaBulletChar;
    // autoNumbering packs several things: bit 0x1 for numbering, 0x2 for an explicit start, the
    // scheme from bit 8 and the start from bit 16. A start of 3 is kept, while 0 and 40000 are
    // dropped together with bit 0x2. Numbered and picture bullets are given the character 0x2022.
    const struct {
        const char* xml;
        uint32_t mask;
        int16_t leftMargin;
        uint16_t indent;
        uint16_t bulletFlags, bulletChar;
        int16_t bulletSize;
        uint32_t autoNumbering;
        int32_t lineSpacing, spaceBefore;
        uint16_t alignment, defaultTab;
    } cases[] = {
        {"<a:pPr marL=\"342900\" indent=\"-342900\"/>", kIndents, 216, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // A first line to the right of the text is not kept.
        {"<a:pPr marL=\"342900\" indent=\"171450\"/>", kIndents, 216, 216, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<a:pPr indent=\"-342900\"/>", kIndents, 0, uint16_t(-216), 0, 0, 0, 0, 0, 0, 0, 0},
        // A bullet without indents hangs by the usual amount.
        {"<a:pPr><a:buFontTx/><a:buChar char=\"&#8226;\"/></a:pPr>", kBullet | kIndents, 219, 3, 1,
         0x2022, 0, 0, 0, 0, 0, 0},
        {"<a:pPr marL=\"685800\"><a:buChar char=\"\xE2\x80\x93\"/></a:pPr>", kBullet | kIndents,
         432, 216, 1, 0x2013, 0, 0, 0, 0, 0, 0},
        {"<a:pPr marL=\"0\" indent=\"0\"><a:buAutoNum type=\"romanUcPeriod\" startAt=\"3\"/>"
         "</a:pPr>",
         kBullet | kIndents, 0, 0, 1, 0x2022, 0, 0x1 | 0x2 | (7u << 8) | (3u << 16), 0, 0, 0, 0},
        {"<a:pPr marL=\"0\" indent=\"0\"><a:buAutoNum type=\"romanUcPeriod\" startAt=\"0\"/>"
         "</a:pPr>",
         kBullet | kIndents, 0, 0, 1, 0x2022, 0, 0x1 | (7u << 8), 0, 0, 0, 0},
        {"<a:pPr marL=\"0\" indent=\"0\"><a:buAutoNum type=\"romanUcPeriod\" startAt=\"40000\"/>"
         "</a:pPr>",
         kBullet | kIndents, 0, 0, 1, 0x2022, 0, 0x1 | (7u << 8), 0, 0, 0, 0},
        {"<a:pPr marL=\"0\" indent=\"0\"><a:buAutoNum type=\"hebrew2Minus\"/></a:pPr>",
         kBullet | kIndents, 0, 0, 1, 0x2022, 0, 0x1 | (16u << 8), 0, 0, 0, 0},
        // buNone after a bullet turns it off (the character stays); no hang then.
        {"<a:pPr><a:buChar char=\"-\"/><a:buNone/></a:pPr>", bos::kPptParaBulletChar, 0, 0, 0, '-',
         0, 0, 0, 0, 0, 0},
        {"<a:pPr><a:buSzPts val=\"1200\"/></a:pPr>", bos::kPptParaBulletSize, 0, 0, 0, 0, -96, 0, 0,
         0, 0, 0},
        {"<a:pPr><a:buSzPct val=\"75000\"/></a:pPr>", bos::kPptParaBulletSize, 0, 0, 0, 0, 75, 0, 0,
         0, 0, 0},
        {"<a:pPr><a:lnSpc><a:spcPct val=\"150000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"1200\"/>"
         "</a:spcBef><a:tabLst><a:tab pos=\"1\"/></a:tabLst></a:pPr>",
         bos::kPptParaLineSpacing | bos::kPptParaSpaceBefore, 0, 0, 0, 0, 0, 0, 150, -96, 0, 0},
        {"<a:pPr algn=\"ctr\" defTabSz=\"914400\"/>",
         bos::kPptParaAlignment | bos::kPptParaDefaultTab, 0, 0, 0, 0, 0, 0, 0, 0, 1, 576},
        {"<a:pPr algn=\"just\"/>", bos::kPptParaAlignment, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<a:pPr marL=\"0\" indent=\"0\"><a:buBlip><a:blip r:embed=\"rId2\"/></a:buBlip></a:pPr>",
         kBullet | kIndents, 0, 0, 1, 0x2022, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        BytesPart part;
        ASSERT_EQ(part.Open(c.xml), kResultOk);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item));
        bos::PowerPointParaFormat paragraph{};
        bos::PowerPointCharFormat character{};
        // Both outputs are passed because a paragraph element can also hold default run
        // properties; these rows check the paragraph alone.
        ASSERT_EQ(part.ParseParagraphProperties(&item, "a:pPr", &paragraph, &character), kResultOk)
            << c.xml;
        EXPECT_EQ(std::string(item.name), "a:pPr") << c.xml;
        // The exact mask matters as much as the values. algn="just" stores 0, the same as no
        // alignment, and just the mask bit shows that the attribute was read.
        EXPECT_EQ(paragraph.mask, c.mask) << c.xml;
        EXPECT_EQ(paragraph.leftMargin, c.leftMargin) << c.xml;
        // The field is unsigned, so a first line left of the edge wraps: -216 is stored as 65320
        // and must be read back as a signed number.
        EXPECT_EQ(paragraph.indent, c.indent) << c.xml;
        EXPECT_EQ(paragraph.bulletFlags, c.bulletFlags) << c.xml;
        EXPECT_EQ(paragraph.bulletChar, c.bulletChar) << c.xml;
        // The sign carries the unit. A percentage stays positive, so 75000 is 75; a point size is
        // negative in eighths of a point, so 1200 hundredths are 12 points and become -96.
        EXPECT_EQ(int16_t(paragraph.bulletSize), c.bulletSize) << c.xml;
        EXPECT_EQ(paragraph.autoNumbering, c.autoNumbering) << c.xml;
        EXPECT_EQ(paragraph.lineSpacing, c.lineSpacing) << c.xml;
        // Spacing follows the same sign rule as the bullet size: 150% is 150 and 12 points are
        // -96.
        EXPECT_EQ(paragraph.spaceBefore, c.spaceBefore) << c.xml;
        EXPECT_EQ(paragraph.alignment, c.alignment) << c.xml;
        EXPECT_EQ(paragraph.defaultTab, c.defaultTab) << c.xml;
    }
}

// Follows one bullet with its own colour and font together with default run properties, then
// checks the names given to numbering schemes.
TEST(PptxDrawingML, ParagraphFontsColoursAndRuns) {
    BytesPart part;
    ASSERT_EQ(part.Open("<a:pPr><a:buClr><a:srgbClr val=\"00FF00\"/></a:buClr>"
                        "<a:buFont typeface=\"Wingdings\" pitchFamily=\"2\" charset=\"2\"/>"
                        "<a:buChar char=\"&#167;\"/><a:defRPr sz=\"2000\" b=\"1\"/></a:pPr>"),
              kResultOk);
    DXMLTokenizerItem item{};
    ASSERT_TRUE(part.NextTag(&item));
    bos::PowerPointParaFormat paragraph{};
    bos::PowerPointCharFormat character{};
    ASSERT_EQ(part.ParseParagraphProperties(&item, "a:pPr", &paragraph, &character), kResultOk);
    EXPECT_EQ(paragraph.bulletColour, 0x00FF00u);
    // Zero is the index of the first font added, and it is also what the zeroed struct held. The
    // mask check below is what proves that the font was read.
    EXPECT_EQ(paragraph.bulletFont, 0u);
    EXPECT_EQ(paragraph.bulletChar, 167u);
    EXPECT_TRUE(paragraph.mask & bos::kPptParaBulletFont);
    EXPECT_TRUE(paragraph.mask & bos::kPptParaBulletColour);
    EXPECT_EQ(part.fonts.GetCount(), 1u);
    // a:defRPr inside the paragraph goes to the character output: 2000 becomes 20 points and b="1"
    // the bold bit.
    EXPECT_EQ(character.size, 20u);
    EXPECT_EQ(character.style, 1u);
    // No numbering was read, so the field is 0, and scheme 0 has the name "alphaLcPeriod". A
    // caller has to test for numbering first, since the name alone does not show it.
    EXPECT_STREQ(bos::DXmlCommonPart::GetNumberType(&paragraph), "alphaLcPeriod");
    // The scheme sits from bit 8 up, as in the paragraph table, where "romanUcPeriod" was read as
    // 7.
    paragraph.autoNumbering = 7u << 8;
    EXPECT_STREQ(bos::DXmlCommonPart::GetNumberType(&paragraph), "romanUcPeriod");
    // Scheme 16 is what "hebrew2Minus" is read as, yet it is named "arabicPeriod" here, so not
    // each scheme survives being read and named again.
    paragraph.autoNumbering = 16u << 8;
    EXPECT_STREQ(bos::DXmlCommonPart::GetNumberType(&paragraph), "arabicPeriod");
}

// ParseStyleSheet is given a byte offset and a level counted from 0, so level 0 looks for
// a:lvl1pPr.
TEST(PptxDrawingML, ListLevels) {
    const std::string before = "<p:txStyles><p:titleStyle/>";
    // The list has the awkward cases in it: a level nested in an extension before the real one, an
    // empty level, and a gap between levels 4 and 9.
    const std::string list =
        "<p:bodyStyle><a:lvl1pPr marL=\"0\" indent=\"0\" algn=\"ctr\"/>"
        "<a:lvl2pPr marL=\"457200\" indent=\"0\"><a:defRPr sz=\"2400\" b=\"1\"/></a:lvl2pPr>"
        "<a:extLst><a:lvl3pPr algn=\"r\"/></a:extLst>"
        "<a:lvl3pPr marL=\"914400\" indent=\"0\"/><a:lvl4pPr/>"
        "<a:lvl9pPr marL=\"3657600\" indent=\"0\"/></p:bodyStyle>";
    BytesPart part;
    ASSERT_EQ(part.Open(before + list + "<p:otherStyle/></p:txStyles>"), kResultOk);
    // Points at the "<" of p:bodyStyle, just past the title style. The offset counts bytes from
    // the start of the part, so it must change with the text in front.
    const unsigned offset = unsigned(before.size());
    // Levels that are absent or beyond the ninth succeed and leave both outputs empty. Level 2
    // expects no alignment bit, which shows that the nested a:lvl3pPr with its algn was skipped
    // whole.
    const struct {
        unsigned level;
        uint32_t mask;
        int16_t leftMargin;
        uint16_t alignment, size;
    } cases[] = {
        {0, bos::kPptParaLeftMargin | bos::kPptParaIndent | bos::kPptParaAlignment, 0, 1, 0},
        {1, bos::kPptParaLeftMargin | bos::kPptParaIndent, 288, 0, 24},
        {2, bos::kPptParaLeftMargin | bos::kPptParaIndent, 576, 0, 0}, // not the nested one
        {3, 0, 0, 0, 0},                                               // empty level
        {4, 0, 0, 0, 0},                                               // missing level
        {8, bos::kPptParaLeftMargin | bos::kPptParaIndent, 2304, 0, 0},
        {9, 0, 0, 0, 0},
        {12, 0, 0, 0, 0},
    };
    // The same part is asked repeatedly. Each call starts again at the offset, so a lookup does
    // not depend on which level was read before it.
    for (const auto& c : cases) {
        bos::PowerPointParaFormat paragraph{};
        bos::PowerPointCharFormat character{};
        ASSERT_EQ(part.ParseStyleSheet(c.level, offset, "p:bodyStyle", &paragraph, &character),
                  kResultOk)
            << c.level;
        EXPECT_EQ(paragraph.mask, c.mask) << c.level;
        EXPECT_EQ(paragraph.leftMargin, c.leftMargin) << c.level;
        EXPECT_EQ(paragraph.alignment, c.alignment) << c.level;
        EXPECT_EQ(character.size, c.size) << c.level;
    }
    // A list cut short is a damaged part, not a list that ends.
    BytesPart cut;
    // The last 20 bytes are the closing tag of 14 and the six characters ="0"/> before it, so the
    // text breaks off inside the a:lvl9pPr tag.
    ASSERT_EQ(cut.Open(before + list.substr(0, list.size() - 20)), kResultOk);
    bos::PowerPointParaFormat paragraph{};
    // Level 8 is the one that was cut, so the reader has to run into the end of the text to look
    // for it.
    EXPECT_EQ(cut.ParseStyleSheet(8, offset, "p:bodyStyle", &paragraph, nullptr),
              bos::kErrPptxMalformedXml);
}

// Running out of text must give the malformed-XML code and not success, because a caller treats
// success with empty outputs as an element that had nothing to say.
TEST(PptxDrawingML, TruncatedElementsAreDamage) {
    // Every reader stops at the end of the bytes with a code, leaving what it had.
    const char* cuts[] = {
        "<a:solidFill><a:srgbClr val=\"FF0000\">", "<a:solidFill><a:srgbClr val=\"FF0000\"/>",
        "<a:gradFill><a:gsLst><a:gs pos=\"0\">",   "<a:ln w=\"1\"><a:solidFill>",
        "<a:rPr><a:latin typeface=\"A\"/>",        "<a:pPr><a:lnSpc>",
    };
    for (const char* xml : cuts) {
        BytesPart part;
        // Opening succeeds even for cut text; the damage comes to light when a reader needs a tag
        // that is not there.
        ASSERT_EQ(part.Open(xml), kResultOk);
        DXMLTokenizerItem item{};
        ASSERT_TRUE(part.NextTag(&item));
        bos::ShapeRenderData shape = EmptyShape();
        bos::XmlColorData colour{};
        bos::PowerPointCharFormat character{};
        bos::PowerPointParaFormat paragraph{};
        ResultCode rc = kResultOk;
        // Copied before the reader runs, since the item no longer holds the first tag when it
        // returns and the name is needed again below.
        const std::string name = item.name;
        // The first tag picks the reader. The gradient reader is called with null for both colour
        // outputs, so these are optional.
        if (name == "a:solidFill")
            rc = part.ParseSolidFill(&item, &shape, &colour);
        else if (name == "a:gradFill")
            rc = part.ParseGradientFill(&item, &shape, nullptr, nullptr);
        else if (name == "a:ln")
            rc = part.ParseLine(&item, &shape);
        else if (name == "a:rPr")
            rc = part.ParseCharacterProperties(&item, "a:rPr", &character);
        else
            rc = part.ParseParagraphProperties(&item, "a:pPr", &paragraph, &character);
        EXPECT_EQ(rc, bos::kErrPptxMalformedXml) << xml;
        if (name == "a:ln") { // the colour is still written
            // No colour had been read when the text ended, so this flag shows that ParseLine
            // finishes its colour slot even on the way out with an error.
            EXPECT_EQ(shape.props[bos::kXmlSlotLineColor].flags, bos::kPptPropSet);
        }
    }
}

} // namespace pptx_drawingml_test
