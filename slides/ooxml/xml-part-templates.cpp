// The templates of the parts the package model creates: a slide with a title and a content
// placeholder, a notes page, a notes master and the default theme, and the relationships of
// each. A template is written whole into a new, empty working copy; the relationship writers
// then put the relative targets between the quotation marks left empty for them.

#include <cstring>
#include <memory>
#include <new>

#include "core/stream.h"
#include "core/xml-generator.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-new-parts.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_part_templates {

// Holds the XML of a new slide, notes page, notes master and theme as string constants and writes
// it into streams. The macros are fragments the compiler joins into one literal per template, so
// only relationship targets are put in at run time. A part writer hands its constant to
// WriteTemplate, which empties the stream and inserts the text. A relationships writer goes
// through WriteRels, which writes the template, finds the empty targets by their place in the
// constant and inserts the escaped paths in that order. A failure after the template went in
// leaves it there, so callers must heed the result code.
#define OSTX_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
// Begins with a space because it follows an element name directly: "<p:sld" and this text give
// "<p:sld xmlns:a=...". The space between the quoted piece and the macro name in the source
// matters too, since C++ would read a name touching the closing quote as a literal suffix. The
// prefixes a and p must stay as they are, because the templates below spell their elements with
// them. Namespace names are compared character by character, so a changed letter makes every
// element under that prefix unknown to a reader.
#define OSTX_NS_APR                                                                                \
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""                           \
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""             \
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
// The group properties that a shape tree must open with, before its first shape. They take shape
// id 1, so the shapes of each template using this fragment begin at 2 or higher: the slide uses 4
// and 5, the notes page 2 to 4, the notes master 2 to 7. A shape added to one of them needs an id
// not yet taken there. The offset, extent and both child values are zero, so the root group moves
// or scales nothing by itself.
#define OSTX_GROUP_PROPS                                                                           \
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"             \
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"                        \
    "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>"
// The same text as kRelTypeBase in the header. It is repeated as a macro because adjacent string
// literals can be joined at compile time, while an array constant cannot be joined to them. The
// last segment follows at each use: with "slideLayout" the result equals kRelSlideLayout, so a
// later search by that constant finds the relationship written here. The two spellings must
// therefore change together.
#define OSTX_REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

// A slide with two empty placeholders. The first is matched to the layout by type "title"; the
// second has no type, only idx 1, and is matched by that index. Both have an empty p:spPr, so
// their position and size come from the layout that WriteNewSlideRels points at, and a slide
// without that relationship has no geometry for them. Each text body keeps one paragraph holding
// only end properties, because a text body needs at least one paragraph even when it has no text.
// The colour map override says to use the master's mapping unchanged.
const char kSlide[] = OSTX_XML_DECL
    "<p:sld" OSTX_NS_APR "><p:cSld><p:spTree>" OSTX_GROUP_PROPS
    "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Title 3\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
    "</p:cNvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody>"
    "<a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Content Placeholder 4\"/><p:cNvSpPr>"
    "<a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr>"
    "<p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p>"
    "</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
    "</p:sld>";

// A notes page with a slide image, a body and a slide number, in that order. The body is the shape
// DXmlPowerPointNotes::GetBodyShape is after: a placeholder of type "body" that has a text body.
// The slide image has no p:txBody at all, and the number is of another type, so neither can be
// taken for it. The body's single paragraph has no run, so the new page starts without notes text.
// The number is a field: the "1" inside is only the stored text, which an application replaces
// when it evaluates the field.
const char kNotes[] = OSTX_XML_DECL
    "<p:notes" OSTX_NS_APR "><p:cSld><p:spTree>" OSTX_GROUP_PROPS
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr>"
    "<a:spLocks noGrp=\"1\" noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr>"
    "<p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr>"
    "<a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr>"
    "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:lstStyle/><a:p>"
    "<a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p></p:txBody></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Slide Number Placeholder 3\"/><p:cNvSpPr>"
    "<a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldNum\" sz=\"quarter\" "
    "idx=\"10\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p>"
    "<a:fld id=\"{0F674D2C-06E8-4CF2-8101-274F52ADD64F}\" type=\"slidenum\"><a:rPr "
    "lang=\"en-US\" smtClean=\"0\"/><a:t>1</a:t></a:fld><a:endParaRPr lang=\"en-US\"/></a:p>"
    "</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
    "</p:notes>";

// Opens a notes master placeholder and stops inside p:spPr, right after the geometry. Each use
// must close p:spPr, add the text body and close p:sp. Leaving p:spPr open lets the slide image
// add its fill and outline, which the schema wants after the geometry; the other shapes close it
// at once. The arguments must be string literals. Those for ph and locks are whole attribute lists
// with their own quotation marks, such as type=\"dt\" idx=\"1\", while the rest are bare values
// that the macro puts between quotation marks.
#define OSTX_NM_SHAPE_START(id, name, ph, locks, x, y, cx, cy)                                     \
    "<p:sp><p:nvSpPr><p:cNvPr id=\"" id "\" name=\"" name "\"/><p:cNvSpPr><a:spLocks " locks       \
    "/></p:cNvSpPr><p:nvPr><p:ph " ph "/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" x        \
    "\" y=\"" y "\"/><a:ext cx=\"" cx "\" cy=\"" cy "\"/></a:xfrm><a:prstGeom prst=\"rect\">"      \
    "<a:avLst/></a:prstGeom>"
// Leaves the a:bodyPr start tag unfinished, so the argument must end it. "/>" makes an empty
// element. " anchor=\"b\"/>" adds an attribute first and needs its leading space, or it would run
// into the quotation mark before it. The notes body passes ">" with an autofit child and the end
// tag. The insets are in EMU, 914400 to the inch: 91440 at the left and right is a tenth of an
// inch, and 45720 at the top and bottom is half of that.
#define OSTX_NM_BODY(extra)                                                                        \
    "<a:bodyPr vert=\"horz\" lIns=\"91440\" tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" "         \
    "rtlCol=\"0\"" extra
// A complete list style with only the first level, for the four one-line placeholders. Header and
// footer pass "l" and stand at the left edge, x 0; date and slide number pass "r" and stand in the
// right column, x 3884613. The size is in hundredths of a point, so 1200 is 12 points. The slide
// image and the notes body write an empty list style instead.
#define OSTX_NM_LEVEL1(align)                                                                      \
    "<a:lstStyle><a:lvl1pPr algn=\"" align "\"><a:defRPr sz=\"1200\"/></a:lvl1pPr></a:lstStyle>"
// One level of the notes text style. The level number is used twice, in the start tag and in the
// end tag, so "3" gives a:lvl3pPr on both sides. The margin is not derived from it and must be
// passed to match: (n - 1) * 457200, which is 0 for level 1, 914400 for level 3 and 3657600 for
// level 9. The typefaces beginning with +mn- are references to the theme's minor fonts, and tx1
// goes through the master's colour map, so both follow the theme that the master is related to.
#define OSTX_NM_LEVEL(n, mar)                                                                      \
    "<a:lvl" n "pPr marL=\"" mar "\" algn=\"l\" defTabSz=\"914400\" rtl=\"0\" eaLnBrk=\"1\" "      \
    "latinLnBrk=\"0\" hangingPunct=\"1\"><a:defRPr sz=\"1200\" kern=\"1200\"><a:solidFill>"        \
    "<a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/><a:ea "                 \
    "typeface=\"+mn-ea\"/><a:cs typeface=\"+mn-cs\"/></a:defRPr></a:lvl" n "pPr>"

// The schema fixes the order: shape tree, colour map, notes style. The shapes stack without
// overlap: the image ends at 685800 + 3429000 = 4114800, the body runs from 4343400 to 8458200,
// and the footer row starts at 8685213. The body's sample paragraphs count levels from 0, while
// the style elements count from 1, so lvl=\"0\" is styled by a:lvl1pPr. Many literals break in the
// middle of a tag, and joining adds nothing between them, so a space lost at the end of a piece
// fuses an element name with its attribute.
const char kNotesMaster[] = OSTX_XML_DECL
    "<p:notesMaster" OSTX_NS_APR "><p:cSld><p:bg><p:bgRef idx=\"1001\">"
    "<a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" OSTX_GROUP_PROPS
        // Header
        OSTX_NM_SHAPE_START("2", "Header Placeholder 1", "type=\"hdr\" sz=\"quarter\"",
                            "noGrp=\"1\"", "0", "0", "2971800",
                            "457200") "</p:spPr><p:txBody>" OSTX_NM_BODY("/>")
            OSTX_NM_LEVEL1("l") "<a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    // Date
    OSTX_NM_SHAPE_START("3", "Date Placeholder 2", "type=\"dt\" idx=\"1\"", "noGrp=\"1\"",
                        "3884613", "0", "2971800",
                        "457200") "</p:spPr><p:txBody>" OSTX_NM_BODY("/>")
        OSTX_NM_LEVEL1("r") "<a:p><a:fld id=\"{CCB356A3-C7B3-4A4E-B4FC-AAD7039E874E}\" "
                            "type=\"datetimeFigureOut\">"
                            "<a:rPr lang=\"en-US\" smtClean=\"0\"/><a:t>12/14/2009</a:t></a:fld>"
                            "<a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    // Slide image
    OSTX_NM_SHAPE_START(
        "4", "Slide Image Placeholder 3", "type=\"sldImg\" idx=\"2\"",
        "noGrp=\"1\" noRot=\"1\" noChangeAspect=\"1\"", "1143000", "685800", "4572000",
        "3429000") "<a:noFill/><a:ln w=\"12700\"><a:solidFill><a:prstClr "
                   "val=\"black\"/></a:solidFill></a:ln>"
                   "</p:spPr><p:txBody>" OSTX_NM_BODY(
                       " anchor=\"ctr\"/>") "<a:lstStyle/>"
                                            "<a:p><a:endParaRPr "
                                            "lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    // Notes body
    OSTX_NM_SHAPE_START("5", "Notes Placeholder 4", "type=\"body\" sz=\"quarter\" idx=\"3\"",
                        "noGrp=\"1\"", "685800", "4343400", "5486400",
                        "4114800") "</p:spPr><p:txBody>" OSTX_NM_BODY("><a:normAutofit/></"
                                                                      "a:bodyPr>") "<a:lstStyle/>"
                                                                                   "<a:p><a:pPr "
                                                                                   "lvl=\"0\"/"
                                                                                   "><a:r><a:rPr "
                                                                                   "lang=\"en-US\" "
                                                                                   "smtClean=\"0\"/"
                                                                                   ">"
                                                                                   "<a:t>Click to "
                                                                                   "edit Master "
                                                                                   "text "
                                                                                   "styles</a:t></"
                                                                                   "a:r></a:p>"
                                                                                   "<a:p><a:pPr "
                                                                                   "lvl=\"1\"/"
                                                                                   "><a:r><a:rPr "
                                                                                   "lang=\"en-US\" "
                                                                                   "smtClean=\"0\"/"
                                                                                   ">"
                                                                                   "<a:t>Second "
                                                                                   "level</a:t></"
                                                                                   "a:r></a:p>"
                                                                                   "<a:p><a:pPr "
                                                                                   "lvl=\"2\"/"
                                                                                   "><a:r><a:rPr "
                                                                                   "lang=\"en-US\" "
                                                                                   "smtClean=\"0\"/"
                                                                                   ">"
                                                                                   "<a:t>Third "
                                                                                   "level</a:t></"
                                                                                   "a:r></a:p>"
                                                                                   "<a:p><a:pPr "
                                                                                   "lvl=\"3\"/"
                                                                                   "><a:r><a:rPr "
                                                                                   "lang=\"en-US\" "
                                                                                   "smtClean=\"0\"/"
                                                                                   ">"
                                                                                   "<a:t>Fourth "
                                                                                   "level</a:t></"
                                                                                   "a:r></a:p>"
                                                                                   "<a:p><a:pPr "
                                                                                   "lvl=\"4\"/"
                                                                                   "><a:r><a:rPr "
                                                                                   "lang=\"en-US\" "
                                                                                   "smtClean=\"0\"/"
                                                                                   ">"
                                                                                   "<a:t>Fifth "
                                                                                   "level</a:t></"
                                                                                   "a:r><a:"
                                                                                   "endParaRPr "
                                                                                   "lang=\"en-US\"/"
                                                                                   "></a:p></"
                                                                                   "p:txBody></"
                                                                                   "p:sp>"
    // Footer
    OSTX_NM_SHAPE_START("6", "Footer Placeholder 5", "type=\"ftr\" sz=\"quarter\" idx=\"4\"",
                        "noGrp=\"1\"", "0", "8685213", "2971800",
                        "457200") "</p:spPr><p:txBody>" OSTX_NM_BODY(" anchor=\"b\"/>")
        OSTX_NM_LEVEL1("l") "<a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    // Slide number
    OSTX_NM_SHAPE_START("7", "Slide Number Placeholder 6",
                        "type=\"sldNum\" sz=\"quarter\" idx=\"5\"", "noGrp=\"1\"", "3884613",
                        "8685213", "2971800",
                        "457200") "</p:spPr><p:txBody>" OSTX_NM_BODY(" anchor=\"b\"/>")
        OSTX_NM_LEVEL1(
            "r") "<a:p><a:fld id=\"{A568F415-5B61-4E6C-A610-71BAC7258576}\" type=\"slidenum\">"
                 "<a:rPr lang=\"en-US\" "
                 "smtClean=\"0\"/><a:t>\xE2\x80\xB9#\xE2\x80\xBA</a:t></a:fld>"
                 "<a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
                 "</p:spTree></p:cSld>"
                 "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                 "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                 "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                 "<p:notesStyle>" OSTX_NM_LEVEL("1", "0") OSTX_NM_LEVEL("2", "457200")
                     OSTX_NM_LEVEL("3", "914400") OSTX_NM_LEVEL("4", "1371600")
                         OSTX_NM_LEVEL("5", "1828800") OSTX_NM_LEVEL("6", "2286000")
                             OSTX_NM_LEVEL("7", "2743200") OSTX_NM_LEVEL("8", "3200400")
                                 OSTX_NM_LEVEL("9", "3657600") "</p:notesStyle></p:notesMaster>";

// One font entry for one script. OSTX_TH_FONTS strings these into the body of a font list and is
// used for both the major and the minor fonts. Its parameters are the faces for Arab, Hebr, Thai,
// Khmr and Viet, matched by position: the major list passes "MoolBoran" for Khmr, the minor one
// "DaunPenh". Four faces are written as hex escapes of their bytes. Such an escape takes in every
// hex digit that follows it, so the next character must be a backslash, a space, a quotation mark
// or another character that is not a hex digit.
#define OSTX_TH_SCRIPT(script, face) "<a:font script=\"" script "\" typeface=\"" face "\"/>"
// Scripts whose face is the same in both lists; the four that differ come in by argument.
#define OSTX_TH_FONTS(arab, hebr, thai, khmr, viet)                                                \
    "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>" OSTX_TH_SCRIPT(    \
        "Jpan", "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7"                    \
                "\xE3\x83\x83\xE3\x82\xAF")                                                        \
        OSTX_TH_SCRIPT("Hang", "\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95")                \
            OSTX_TH_SCRIPT("Hans", "\xE5\xAE\x8B\xE4\xBD\x93") OSTX_TH_SCRIPT(                     \
                "Hant", "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94")                        \
                OSTX_TH_SCRIPT("Arab", arab) OSTX_TH_SCRIPT("Hebr", hebr) OSTX_TH_SCRIPT(          \
                    "Thai", thai) OSTX_TH_SCRIPT("Ethi", "Nyala") OSTX_TH_SCRIPT("Beng", "Vrinda") \
                    OSTX_TH_SCRIPT("Gujr", "Shruti") OSTX_TH_SCRIPT("Khmr", khmr) OSTX_TH_SCRIPT(  \
                        "Knda", "Tunga") OSTX_TH_SCRIPT("Guru", "Raavi")                           \
                        OSTX_TH_SCRIPT("Cans", "Euphemia") OSTX_TH_SCRIPT("Cher",                  \
                                                                          "Plantagenet Cherokee")  \
                            OSTX_TH_SCRIPT("Yiii", "Microsoft Yi Baiti") OSTX_TH_SCRIPT(           \
                                "Tibt", "Microsoft Himalaya") OSTX_TH_SCRIPT("Thaa", "MV Boli")    \
                                OSTX_TH_SCRIPT("Deva", "Mangal") OSTX_TH_SCRIPT(                   \
                                    "Telu", "Gautami") OSTX_TH_SCRIPT("Taml", "Latha")             \
                                    OSTX_TH_SCRIPT("Syrc", "Estrangelo Edessa") OSTX_TH_SCRIPT(    \
                                        "Orya", "Kalinga") OSTX_TH_SCRIPT("Mlym", "Kartika")       \
                                        OSTX_TH_SCRIPT("Laoo", "DokChampa")                        \
                                            OSTX_TH_SCRIPT("Sinh", "Iskoola Pota")                 \
                                                OSTX_TH_SCRIPT("Mong", "Mongolian Baiti")          \
                                                    OSTX_TH_SCRIPT("Viet", viet)                   \
                                                        OSTX_TH_SCRIPT("Uigh", "Microsoft Uighur")
// One gradient stop. The position is in thousandths of a percent, so "35000" lies at 35% and
// "100000" at the end; the stops of each gradient below are listed in rising order. phClr is not a
// fixed colour: it stands for the colour given by whatever refers to the style, which lets one
// gradient serve all the accents. The second argument holds child elements of that colour, applied
// in the order written, so exchanging a tint and a saturation change can give another colour.
#define OSTX_TH_STOP(pos, mods)                                                                    \
    "<a:gs pos=\"" pos "\"><a:schemeClr val=\"phClr\">" mods "</a:schemeClr></a:gs>"
#define OSTX_TH_LINE(w, mods)                                                                      \
    "<a:ln w=\"" w "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill>"                       \
    "<a:schemeClr val=\"phClr\">" mods "</a:schemeClr></a:solidFill>"                              \
    "<a:prstDash val=\"solid\"/></a:ln>"
// One black outer shadow, of which only distance and opacity vary. The direction is in 60000ths of
// a degree, so 5400000 is 90 degrees, straight down, and rotWithShape 0 keeps it pointing down
// when the shape is turned. The opacity is in thousandths of a percent: "38000" is 38%. The blur
// radius is the same in all three effect styles.
#define OSTX_TH_SHADOW(dist, alpha)                                                                \
    "<a:outerShdw blurRad=\"40000\" dist=\"" dist "\" dir=\"5400000\" rotWithShape=\"0\">"         \
    "<a:srgbClr val=\"000000\"><a:alpha val=\"" alpha "\"/></a:srgbClr></a:outerShdw>"

// The colours, the fonts and the format lists. The twelve colour slots carry the names that the
// notes master's colour map points to: its bg1 maps to lt1, the window colour here. Each of the
// four format lists has three entries, the least the schema allows, and shapes refer to them by
// position, so reordering a list restyles whatever uses it. The master's background reference 1001
// means the first background fill, the solid one, drawn in bg1. Only the a prefix is declared,
// because nothing from the other two namespaces appears.
const char kTheme[] =
    OSTX_XML_DECL "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                  "name=\"Office Theme\"><a:themeElements><a:clrScheme name=\"Office\">"
                  "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
                  "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
                  "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr "
                  "val=\"EEECE1\"/></a:lt2>"
                  "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
                  "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
                  "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
                  "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
                  "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5>"
                  "<a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
                  "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
                  "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme>"
                  "<a:fontScheme name=\"Office\"><a:majorFont>" OSTX_TH_FONTS(
                      "Times New Roman",
                      "Times New Roman", "Angsana New", "MoolBoran", "Times New Roman") "</"
                                                                                        "a:"
                                                                                        "majorFont>"
                                                                                        "<a:"
                                                                                        "minorFont"
                                                                                        ">" OSTX_TH_FONTS("Arial",
                                                                                                          "Arial",
                                                                                                          "Cordia New", "DaunPenh", "Arial") "</a:minorFont></a:fontScheme>"
                                                                                                                                             "<a:fmtScheme name=\"Office\"><a:fillStyleLst>"
                                                                                                                                             "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
                                                                                                                                             "<a:gradFill rotWithShape=\"1\"><a:gsLst>" OSTX_TH_STOP("0",
                                                                                                                                                                                                     "<a:tint val=\"50000\"/><a:satMod val=\"300000\"/>") OSTX_TH_STOP("35000", "<a:tint val=\"37000\"/><a:satMod val=\"300000\"/>") OSTX_TH_STOP("100000", "<a:tint val=\"15000\"/><a:satMod val=\"350000\"/>") "</a:gsLst><a:lin ang=\"16200000\" scaled=\"1\"/></a:gradFill>"
                                                                                                                                                                                                                                                                                                                                                                                                                 "<a:gradFill rotWithShape=\"1\"><a:gsLst>" OSTX_TH_STOP(
                                                                                                                                                                                                                                                                                                                                                                                                                     "0",
                                                                                                                                                                                                                                                                                                                                                                                                                     "<a:shade val=\"51000\"/><a:satMod val=\"130000\"/>") OSTX_TH_STOP("80000",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        "<a:shade val=\"93000\"/><a:satMod val=\"130000\"/>") OSTX_TH_STOP("100000",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "<a:shade val=\"94000\"/><a:satMod val=\"135000\"/>") "</a:gsLst><a:lin ang=\"16200000\" scaled=\"0\"/></a:gradFill></a:fillStyleLst>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 "<a:lnStyleLst>" OSTX_TH_LINE("9525", "<a:shade val=\"95000\"/><a:satMod val=\"105000\"/>") OSTX_TH_LINE(
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                     "25400", "") OSTX_TH_LINE("38100",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                               "") "</a:lnStyleLst><a:effectStyleLst>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                   "<a:effectStyle><a:effectLst>" OSTX_TH_SHADOW("20000",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 "38000") "</a:effectLst></a:effectStyle>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                          "<a:effectStyle><a:effectLst>" OSTX_TH_SHADOW(
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                              "23000", "35000") "</a:effectLst></a:effectStyle>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "<a:effectStyle><a:effectLst>" OSTX_TH_SHADOW("23000", "35000") "</a:effectLst>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "<a:scene3d><a:camera prst=\"orthographicFront\"><a:rot lat=\"0\" lon=\"0\" rev=\"0\"/>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "</a:camera><a:lightRig rig=\"threePt\" dir=\"t\"><a:rot lat=\"0\" lon=\"0\" "
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "rev=\"1200000\"/></a:lightRig></a:scene3d><a:sp3d><a:bevelT w=\"63500\" h=\"25400\"/>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "</a:sp3d></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                "<a:gradFill rotWithShape=\"1\"><a:gsLst>" OSTX_TH_STOP(
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                    "0",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                    "<a:tint val=\"40000\"/><a:satMod val=\"350000\"/>") OSTX_TH_STOP("40000",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                      "<a:tint val=\"45000\"/><a:shade val=\"99000\"/>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                      "<a:satMod val=\"350000\"/>") OSTX_TH_STOP("100000", "<a:shade val=\"20000\"/><a:satMod val=\"255000\"/>") "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"-80000\" r=\"50000\" "
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 "b=\"180000\"/></a:path></a:gradFill>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 "<a:gradFill rotWithShape=\"1\"><a:gsLst>" OSTX_TH_STOP("0",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                         "<a:tint val=\"80000\"/><a:satMod val=\"300000\"/>") OSTX_TH_STOP("100000",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           "<a:shade val=\"30000\"/><a:satMod val=\"200000\"/>") "</a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" "
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 "b=\"50000\"/></a:path></a:gradFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>"
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 "<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";

// Leaves the Relationships element open, so each template must close it. This namespace belongs to
// the package format and is not the one behind the r prefix in OSTX_NS_APR, although both end in
// "relationships"; with the other one a reader would not recognise the elements. OSTX_XML_DECL is
// expanded where this macro is used and not here, so it has to stay defined until after the last
// of the relationship templates.
#define OSTX_RELS_START                                                                            \
    OSTX_XML_DECL "<Relationships "                                                                \
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"

// The empty targets are where the relative paths go in.
const char kSlideRels[] = OSTX_RELS_START "<Relationship Id=\"rId1\" Type=\"" OSTX_REL_TYPE
                                          "slideLayout\" Target=\"\"/></Relationships>";
// The order of the elements is what counts, not their ids: WriteRels puts its first path into the
// first empty target, here the slide (rId2), and its second into the next one, the notes master
// (rId1). Exchanging the two elements without exchanging the arguments in WriteNewNoteRels would
// give each path the other's type. The attribute order matters less, but Target must stay written
// exactly as Target=\"\", since EmptyTargetOffset searches for that text.
const char kNoteRels[] =
    OSTX_RELS_START "<Relationship Id=\"rId2\" Type=\"" OSTX_REL_TYPE "slide\" Target=\"\"/>"
                    "<Relationship Id=\"rId1\" Type=\"" OSTX_REL_TYPE "notesMaster\" Target=\"\"/>"
                    "</Relationships>";
// One target only, so the writer passes null as the second path. The type comes out equal to
// kRelTheme. Unlike the notes page, the master gets no entry here for the pages that use it; the
// link is written on their side.
const char kNotesMasterRels[] = OSTX_RELS_START "<Relationship Id=\"rId1\" Type=\"" OSTX_REL_TYPE
                                                "theme\" Target=\"\"/></Relationships>";

#undef OSTX_XML_DECL
#undef OSTX_NS_APR
#undef OSTX_GROUP_PROPS
#undef OSTX_REL_TYPE
#undef OSTX_NM_SHAPE_START
#undef OSTX_NM_BODY
#undef OSTX_NM_LEVEL1
#undef OSTX_NM_LEVEL
#undef OSTX_TH_SCRIPT
#undef OSTX_TH_FONTS
#undef OSTX_TH_STOP
#undef OSTX_TH_LINE
#undef OSTX_TH_SHADOW
#undef OSTX_RELS_START

// Replaces whatever the stream holds by the template. The length is passed separately and must
// leave out the literal's terminating zero, which would otherwise end up as a stray byte after the
// root element; the callers pass sizeof minus 1 or N - 1. The steps are not undone on failure, so
// an error from Insert comes after the old content has gone.
ResultCode WriteTemplate(IZuvShiftStream* stream, const char* text, size_t length) {
    // The one null check for the stream in this file. Every writer comes through here before it
    // touches the stream, so the others rely on it.
    if (!stream)
        return kErrBadArgument;
    // The position is set to the start before the content is cut, so that Insert below works at
    // offset 0. WriteRels depends on this: it uses offsets within the constant as offsets within
    // the stream, which holds only while the template begins at byte 0.
    OSTX_TRY(stream->Seek(0, IZuvStream::kFromStart));
    // A copy that held something (a reused working file) starts empty.
    OSTX_TRY(stream->SetSize(0));
    // The templates are constants of a few thousand bytes at most, so narrowing the length to
    // unsigned loses nothing. Insert's own result is the result of the whole call.
    return stream->Insert(unsigned(length), text);
}

/// The offset of the `nth` (from 0) empty Target of a template, just inside its quotes.
ResultCode EmptyTargetOffset(const char* text, unsigned nth, unsigned* offset) {
    // Matches only a target with nothing between its quotation marks. The search runs over the
    // constant and never over the stream, so a path already inserted does not change which match
    // is number 0 or number 1.
    static const char kTarget[] = "Target=\"\"";
    const char* at = text;
    // The loop has no condition of its own: it ends at the wanted match or when strstr finds no
    // more. As nth is compared with a count from 0, asking for 1 takes two searches.
    for (unsigned i = 0;; ++i) {
        // strstr stops at a terminating zero, so the text must be a terminated string, as the
        // template constants are.
        at = std::strstr(at, kTarget);
        // Reached when a template has fewer empty targets than the caller asks for, for example
        // nth 1 with kSlideRels. The offset is left unset in that case.
        if (!at)
            return kErrPptxNotFound;
        // At this point the pointer is on the T of the match, and the 8 characters of Target=\"
        // are added below to land between the quotation marks. In kSlideRels the match is at 252,
        // so the path goes in at 260.
        if (i == nth)
            break;
        // Steps over the whole match, 9 characters without the terminating zero. Without this step
        // strstr would return the same place again, and every nth would give the first target.
        at += sizeof(kTarget) - 1;
    }
    *offset = unsigned(at - text) + unsigned(sizeof("Target=\"") - 1);
    return kResultOk;
}

/// Inserts `path`, escaped for an attribute value, at `offset`; `*inserted` its length.
ResultCode InsertTarget(IZuvShiftStream* stream, unsigned offset, const char* path,
                        unsigned* inserted) {
    // Also the check for the first path of WriteRels, which passes it on unexamined. The template
    // is already in the stream by then, with its target still empty.
    if (!path)
        return kErrBadArgument;
    const size_t length = std::strlen(path);
    // With a null buffer XmlEscape only measures. The second call below must get the same path,
    // length and mode, because the buffer is sized from this result. Escaping can lengthen the
    // text: a path of 17 characters with one ampersand becomes 21, as & turns into &amp;.
    const size_t escaped = XmlEscape(path, length, XmlEscapeMode::kAttribute, nullptr);
    // One byte more than the measured length, so there is room for a terminating zero. Only the
    // measured bytes go into the stream, so the spare one never reaches the file. The owner frees
    // the buffer on the early returns below as well.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[escaped + 1]);
    if (!buffer)
        return kErrPptxNoMemory;
    XmlEscape(path, length, XmlEscapeMode::kAttribute, buffer.get());
    // An absolute position, set afresh for each target, because the previous insert has left the
    // stream's position somewhere else.
    OSTX_TRY(stream->Seek(offset, IZuvStream::kFromStart));
    // Inserts and does not overwrite: the closing quotation mark and all that follows move back by
    // the escaped length. A later target in the same template moves with them, which is why the
    // length is reported to the caller.
    OSTX_TRY(stream->Insert(unsigned(escaped), buffer.get()));
    // Reports the escaped length and not the path's own, since that is how far the rest has moved.
    // It is set only after a successful insert, and the caller may pass null when no target
    // follows.
    if (inserted)
        *inserted = unsigned(escaped);
    return kResultOk;
}

// Taking the template as an array reference lets the compiler supply its size, terminating zero
// included, so N - 1 is the text length. A plain pointer would not compile here, which keeps the
// length from being passed wrongly. A null second path means the template has just one target, so
// a caller whose template has two must check its second path itself, or that target would stay
// empty with a success code.
template <size_t N>
ResultCode WriteRels(IZuvShiftStream* stream, const char (&text)[N], const char* first,
                     const char* second) {
    // Has to come first: the offsets found below refer to the template's bytes and have no meaning
    // in a stream that does not hold it yet.
    OSTX_TRY(WriteTemplate(stream, text, N - 1));
    unsigned offset = 0, inserted = 0;
    // Looked up in the constant, yet valid in the stream, because nothing has been inserted so
    // far.
    OSTX_TRY(EmptyTargetOffset(text, 0, &offset));
    // The length that went in is kept, since it is needed to place the second path.
    OSTX_TRY(InsertTarget(stream, offset, first, &inserted));
    // The templates with one target are finished here.
    if (!second)
        return kResultOk;
    unsigned next = 0;
    // In kNoteRels the first target opens at 254 and the second at 376. With
    // "../slides/slide1.xml" inserted first, 20 characters and none to escape, the second has
    // moved to 396, and that is where its path must go.
    OSTX_TRY(EmptyTargetOffset(text, 1, &next));
    // Counted in the template, then moved by what went in before it.
    return InsertTarget(stream, next + inserted, second, nullptr);
}

} // namespace xml_part_templates

// Writes the slide part only. The layout that its placeholders take their geometry from is named
// by the relationships that WriteNewSlideRels writes to another stream.
ResultCode WriteNewSlide(IZuvShiftStream* stream) {
    using xml_part_templates::kSlide;
    // sizeof gives the full text length only because kSlide is an array. If it were made a
    // pointer, this would compile and write just the first few bytes.
    return xml_part_templates::WriteTemplate(stream, kSlide, sizeof(kSlide) - 1);
}

// The page refers to its slide and to its notes master through WriteNewNoteRels, so both parts
// need paths before that call can be made.
ResultCode WriteNewNote(IZuvShiftStream* stream) {
    using xml_part_templates::kNotes;
    // The result can be loaded at once by DXmlPowerPointNotes, whose body search finds the second
    // shape.
    return xml_part_templates::WriteTemplate(stream, kNotes, sizeof(kNotes) - 1);
}

// The master takes its fonts and colours from a theme, so its relationships from
// WriteNewNotesMasterRels belong with it.
ResultCode WriteNewNotesMaster(IZuvShiftStream* stream) {
    using xml_part_templates::kNotesMaster;
    // The length counts bytes and not characters: the slide number's stored text contains bytes
    // written as escapes, and sizeof counts each of them.
    return xml_part_templates::WriteTemplate(stream, kNotesMaster, sizeof(kNotesMaster) - 1);
}

// The theme template names no other part and holds no relationship ids, so there is no writer of
// relationships to go with it.
ResultCode WriteNewTheme(IZuvShiftStream* stream) {
    using xml_part_templates::kTheme;
    // Here too the count is in bytes, which matters for the font names written as escapes.
    return xml_part_templates::WriteTemplate(stream, kTheme, sizeof(kTheme) - 1);
}

// The path is relative to the slide's folder, as targets are resolved from the part that owns
// them: from a slide in ppt/slides to a layout in ppt/slideLayouts it starts with
// "../slideLayouts/". A null path is reported as a bad argument, but only after the template has
// replaced the stream's content.
ResultCode WriteNewSlideRels(IZuvShiftStream* stream, const char* layoutPath) {
    return xml_part_templates::WriteRels(stream, xml_part_templates::kSlideRels, layoutPath,
                                         nullptr);
}

// Both paths are required. The arguments follow the order of the elements in kNoteRels, slide
// first, and not the order of their ids.
ResultCode WriteNewNoteRels(IZuvShiftStream* stream, const char* slidePath,
                            const char* notesMasterPath) {
    // Checked here because WriteRels takes a null second path to mean that there is none and would
    // return success with the notes master's target left empty. The check comes before the first
    // write, so the stream is still untouched. A null slide path is found later, in InsertTarget,
    // when the template is already in.
    if (!notesMasterPath)
        return kErrBadArgument;
    return xml_part_templates::WriteRels(stream, xml_part_templates::kNoteRels, slidePath,
                                         notesMasterPath);
}

// The same path through the code as for a slide: one target, found at offset 254 of the template,
// since "theme" is as long as the "slide" of the notes page's first relationship. The path is
// relative to the master's folder.
ResultCode WriteNewNotesMasterRels(IZuvShiftStream* stream, const char* themePath) {
    // The null states that the template has a single target, so WriteRels returns after the first
    // insert.
    return xml_part_templates::WriteRels(stream, xml_part_templates::kNotesMasterRels, themePath,
                                         nullptr);
}

} // namespace Brommel_Ostrane_Stagewell
