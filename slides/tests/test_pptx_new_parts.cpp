// Parts the package model makes: the four templates and their relationships as an XML reader
// sees them; relationship elements rewritten whole (also those written with an end tag, and
// longer than any fixed buffer); a new slide's layout chosen from its master; notes added to a
// deck without a notes master bringing one and a theme; a duplicated slide with copies of its
// notes, chart and workbook pointed at each other and everything else shared.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_deck_fixture.h"
#include "pptx_new_parts_support.h"
#include "pptx_test_fakes.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-new-parts.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"

namespace pptx_new_parts_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_deck_fixture::DeckSlide;
using pptx_deck_fixture::DeckSpec;
using pptx_deck_fixture::Rel;
using pptx_deck_fixture::Rels;
using pptx_new_parts_support::OpenDeck;
using pptx_new_parts_support::RunPythonChecks;
using pptx_test_support::MemShiftStream;
using pptx_test_support::ZipEntrySpec;

// Relationship types are made by adding a short name to this prefix, such as image or slideLayout.
const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The templates as written, checked by python's XML reader against the layout the model
// promises: shapes, placeholders, levels, scripts, and the targets put into the relationships.
TEST(PptxNewPartsPeer, TemplatesReadAsTheirParts) {
    // Each key becomes a file name in the folder the script is given, so the names here and in the
    // script must match.
    std::map<std::string, std::string> files;
    // A fatal assertion in here leaves only the lambda. The file is then missing from the map, and
    // the script's load of it fails as well.
    const auto write = [&files](const std::string& name, ResultCode (*writer)(IZuvShiftStream*)) {
        MemShiftStream stream;
        // The stream starts with old bytes, so a writer that adds to the stream instead of
        // replacing its content fails the check of the first line further down.
        stream.bytes = "left over from before";
        ASSERT_EQ(writer(&stream), kResultOk);
        files[name] = stream.bytes;
    };
    write("slide.xml", bos::WriteNewSlide);
    write("notes.xml", bos::WriteNewNote);
    write("master.xml", bos::WriteNewNotesMaster);
    write("theme.xml", bos::WriteNewTheme);
    // One stream serves the three relationship writers in turn. Each must drop what the one before
    // left; the master's single relationship is shorter than the two of the notes, so a leftover
    // tail would break its XML.
    MemShiftStream rels;
    ASSERT_EQ(bos::WriteNewSlideRels(&rels, "../slideLayouts/slideLayout2.xml"), kResultOk);
    files["slide.rels"] = rels.bytes;
    // The second target goes in after the first, whose length (escaping included) moved it.
    ASSERT_EQ(
        bos::WriteNewNoteRels(&rels, "../slides/a&b \"1\".xml", "../notesMasters/notesMaster1.xml"),
        kResultOk);
    files["notes.rels"] = rels.bytes;
    ASSERT_EQ(bos::WriteNewNotesMasterRels(&rels, "../theme/theme7.xml"), kResultOk);
    files["master.rels"] = rels.bytes;
    // A search backwards that may only match at 0 is a test for a prefix. The prefix ends with the
    // bracket of the root element, so the root must follow the XML declaration's line break at
    // once.
    for (const auto& [name, text] : files)
        EXPECT_EQ(
            text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<", 0), 0u)
            << name;

    const std::string script = R"PY(
import sys, os, xml.etree.ElementTree as ET
d = sys.argv[1]
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/package/2006/relationships}'
T = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def load(n): return ET.parse(os.path.join(d, n)).getroot()
def shapes(root):
    out = []
    for sp in root.iter(P + 'sp'):
        c = sp.find(P + 'nvSpPr/' + P + 'cNvPr')
        ph = sp.find(P + 'nvSpPr/' + P + 'nvPr/' + P + 'ph')
        out.append((c.get('id'), c.get('name'), dict(ph.attrib), sp))
    return out
s = load('slide.xml')
assert s.tag == P + 'sld'
assert s.find(P + 'clrMapOvr/' + A + 'masterClrMapping') is not None
sh = shapes(s)
assert [(i, n, ph) for i, n, ph, _ in sh] == [('4', 'Title 3', {'type': 'title'}), ('5', 'Content Placeholder 4', {'idx': '1'})], sh
for _, _, _, sp in sh:
    assert sp.find(P + 'nvSpPr/' + P + 'cNvSpPr/' + A + 'spLocks').get('noGrp') == '1'
    ps = sp.findall(P + 'txBody/' + A + 'p')
    assert len(ps) == 1 and ps[0].find(A + 'endParaRPr').get('lang') == 'en-US'
n = load('notes.xml')
assert n.tag == P + 'notes'
sh = shapes(n)
assert [(i, ph) for i, _, ph, _ in sh] == [('2', {'type': 'sldImg'}), ('3', {'type': 'body', 'idx': '1'}), ('4', {'type': 'sldNum', 'sz': 'quarter', 'idx': '10'})], sh
assert sh[0][3].find(P + 'txBody') is None
assert sh[1][3].find(P + 'txBody/' + A + 'bodyPr/' + A + 'normAutofit') is not None
fld = sh[2][3].find(P + 'txBody/' + A + 'p/' + A + 'fld')
assert fld.get('type') == 'slidenum' and fld.find(A + 't').text == '1'
m = load('master.xml')
assert m.tag == P + 'notesMaster'
assert m.find(P + 'cSld/' + P + 'bg/' + P + 'bgRef').get('idx') == '1001'
sh = shapes(m)
want = [('2', 'Header Placeholder 1', 'hdr', '0', '0'), ('3', 'Date Placeholder 2', 'dt', '3884613', '0'),
        ('4', 'Slide Image Placeholder 3', 'sldImg', '1143000', '685800'),
        ('5', 'Notes Placeholder 4', 'body', '685800', '4343400'),
        ('6', 'Footer Placeholder 5', 'ftr', '0', '8685213'),
        ('7', 'Slide Number Placeholder 6', 'sldNum', '3884613', '8685213')]
assert len(sh) == 6
for (i, name, ph, sp), (wi, wn, wt, x, y) in zip(sh, want):
    assert (i, name, ph['type']) == (wi, wn, wt), (i, name, ph)
    off = sp.find(P + 'spPr/' + A + 'xfrm/' + A + 'off')
    assert (off.get('x'), off.get('y')) == (x, y), (name, off.attrib)
    assert sp.find(P + 'spPr/' + A + 'prstGeom').get('prst') == 'rect'
    assert sp.find(P + 'txBody/' + A + 'bodyPr').get('lIns') == '91440'
body = [''.join(t.text for t in p.iter(A + 't')) for p in sh[3][3].iter(A + 'p')]
assert body == ['Click to edit Master text styles', 'Second level', 'Third level', 'Fourth level', 'Fifth level'], body
assert sh[5][3].find('.//' + A + 't').text == '\u2039#\u203a'
assert sh[2][3].find(P + 'spPr/' + A + 'ln').get('w') == '12700'
levels = m.find(P + 'notesStyle')
marl = [levels.find(A + 'lvl%dpPr' % k).get('marL') for k in range(1, 10)]
assert marl == [str(457200 * k) for k in range(9)], marl
assert all(levels.find(A + 'lvl%dpPr/' % k + A + 'defRPr').get('sz') == '1200' for k in range(1, 10))
assert m.find(P + 'clrMap').get('folHlink') == 'folHlink'
t = load('theme.xml')
assert t.get('name') == 'Office Theme'
cs = t.find(A + 'themeElements/' + A + 'clrScheme')
assert cs.find(A + 'dk1/' + A + 'sysClr').get('lastClr') == '000000'
assert [cs.find(A + k + '/' + A + 'srgbClr').get('val') for k in ('dk2', 'accent1', 'accent6', 'folHlink')] == ['1F497D', '4F81BD', 'F79646', '800080']
fonts = {}
for which in ('majorFont', 'minorFont'):
    f = t.find(A + 'themeElements/' + A + 'fontScheme/' + A + which)
    assert f.find(A + 'latin').get('typeface') == 'Calibri'
    fonts[which] = {x.get('script'): x.get('typeface') for x in f.findall(A + 'font')}
    assert len(f.findall(A + 'font')) == 29
major, minor = fonts['majorFont'], fonts['minorFont']
assert major['Jpan'] == '\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af' and major['Hang'] == '\ub9d1\uc740 \uace0\ub515'
assert major['Hans'] == '\u5b8b\u4f53' and major['Hant'] == '\u65b0\u7d30\u660e\u9ad4'
differ = {k for k in major if major[k] != minor[k]}
assert differ == {'Arab', 'Hebr', 'Thai', 'Khmr', 'Viet'}, differ
assert (major['Thai'], minor['Thai'], major['Khmr'], minor['Khmr']) == ('Angsana New', 'Cordia New', 'MoolBoran', 'DaunPenh')
fmt = t.find(A + 'themeElements/' + A + 'fmtScheme')
assert [len(fmt.find(A + k)) for k in ('fillStyleLst', 'lnStyleLst', 'effectStyleLst', 'bgFillStyleLst')] == [3, 3, 3, 3]
assert [l.get('w') for l in fmt.find(A + 'lnStyleLst')] == ['9525', '25400', '38100']
assert fmt.find('.//' + A + 'bevelT').get('w') == '63500'
def rels(n): return [(r.get('Id'), r.get('Type'), r.get('Target')) for r in load(n).iter(R + 'Relationship')]
assert rels('slide.rels') == [('rId1', T + 'slideLayout', '../slideLayouts/slideLayout2.xml')], rels('slide.rels')
assert rels('notes.rels') == [('rId2', T + 'slide', '../slides/a&b "1".xml'), ('rId1', T + 'notesMaster', '../notesMasters/notesMaster1.xml')], rels('notes.rels')
assert rels('master.rels') == [('rId1', T + 'theme', '../theme/theme7.xml')]
print('ok')
)PY";
    RunPythonChecks(files, script);
}

// The same text as kRelNs with chart added, kept as a char array because the call under test takes
// a plain C string.
const char kType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";

// Adds no white space around the body. Input and expected output both go through this wrapper, so
// comparing them whole also shows that everything outside the rewritten element kept its bytes.
std::string RelsOf(const std::string& body) {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

// The first relationship of the type is replaced whole by an empty element: its TargetMode
// goes, a space stands before "/>", an element written with an end tag loses that end tag too,
// and a target longer than any fixed buffer is written out in full.
TEST(PptxRelationshipRewrite, FirstOfTheTypeRewrittenWhole) {
    // Stands on both sides of the element under test, with another type and its own id. Both
    // copies must come through unchanged, which fails if the rewrite picks the wrong element or
    // cuts at the wrong end.
    const std::string other =
        "<Relationship Id=\"rId9\" Type=\"" + kRelNs + "image\" Target=\"../media/a.png\"/>";
    const std::string longName(3000, 'x');
    // The new part is given as a path in the package, and the target is that path as seen from the
    // folder of the part that owns the relationships. From ppt/slides, ppt/charts/duplicate3.xml
    // becomes ../charts/duplicate3.xml. An ampersand in the path is escaped in the target.
    const struct {
        const char* name;
        std::string element;
        std::string newPart;
        std::string target;
    } cases[] = {
        {"empty element",
         "<Relationship Id=\"rId2\" Type=\"" + std::string(kType) +
             "\" Target=\"../charts/chart1.xml\" TargetMode=\"Internal\"/>",
         "ppt/charts/duplicate3.xml", "../charts/duplicate3.xml"},
        {"start and end tags",
         "<Relationship Id=\"rId2\" Type=\"" + std::string(kType) +
             "\" Target=\"../charts/chart1.xml\">\n  </Relationship>",
         "ppt/charts/duplicate3.xml", "../charts/duplicate3.xml"},
        {"long target",
         "<Relationship Id=\"rId2\" Type=\"" + std::string(kType) +
             "\" Target=\"../charts/chart1.xml\"/>",
         "ppt/charts/" + longName + ".xml", "../charts/" + longName + ".xml"},
        {"escaped target",
         "<Relationship Id=\"rId2\" Type=\"" + std::string(kType) +
             "\" Target=\"../charts/chart1.xml\"/>",
         "ppt/a&b/c.xml", "../a&amp;b/c.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemShiftStream stream;
        stream.bytes = RelsOf(other + c.element + other);
        ASSERT_EQ(bos::ReplaceDuplicatedRelationship(&stream, "ppt/slides/_rels/slide1.xml.rels",
                                                     kType, c.newPart.c_str()),
                  kResultOk);
        // The id stays rId2 while the target changes, so markup that refers to the relationship by
        // its id needs no edit.
        EXPECT_EQ(stream.bytes, RelsOf(other + "<Relationship Id=\"rId2\" Type=\"" + kType +
                                       "\" Target=\"" + c.target + "\" />" + other));
    }
    // No relationship of the type: nothing changes.
    MemShiftStream stream;
    // Only an image relationship is present, so the call gives the not-found code, and the stream
    // must keep its old bytes and not end up empty or half written.
    stream.bytes = RelsOf(other);
    EXPECT_EQ(bos::ReplaceDuplicatedRelationship(&stream, "ppt/slides/_rels/slide1.xml.rels", kType,
                                                 "ppt/charts/c.xml"),
              bos::kErrPptxNotFound);
    EXPECT_EQ(stream.bytes, RelsOf(other));
}

/// Layout `n` of type `type`.
ZipEntrySpec Layout(unsigned n, const std::string& type) {
    // The shape tree is empty, since the choice of a layout for a new slide is tested by the type
    // attribute and by the place in the master's list.
    return {"ppt/slideLayouts/slideLayout" + std::to_string(n) + ".xml",
            pptx_deck_fixture::Root("p:sldLayout", pptx_deck_fixture::SpTree(""),
                                    " type=\"" + type + "\"")};
}

/// The deck's master lists layouts of the given types (slideLayout1 .. N, in that order).
std::vector<ZipEntrySpec> DeckWithLayouts(const std::vector<std::string>& types,
                                          unsigned slides = 2) {
    // Starts from the fixture's ordinary deck and swaps its layout set, so the presentation, theme
    // and slides stay as the fixture makes them.
    DeckSpec spec;
    spec.slides.resize(slides);
    std::vector<ZipEntrySpec> entries = pptx_deck_fixture::DeckEntries(spec);
    std::string ids, rels, overrides;
    // One pass builds the three places that must agree on each layout: the master's list, the
    // master's relationships and the content types. Three types give slideLayout1 to 3 with rId10
    // to rId12, which keeps clear of the theme's rId2 in the same relationships part.
    for (unsigned i = 0; i < types.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        ids += "<p:sldLayoutId id=\"" + std::to_string(2147483649u + i) + "\" r:id=\"rId" +
               std::to_string(10 + i) + "\"/>";
        rels += Rel("rId" + std::to_string(10 + i), "slideLayout",
                    "../slideLayouts/slideLayout" + n + ".xml");
        overrides += "<Override PartName=\"/ppt/slideLayouts/slideLayout" + n +
                     ".xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>";
    }
    for (ZipEntrySpec& e : entries) {
        if (e.name == "ppt/slideMasters/slideMaster1.xml") {
            // The opening tag is replaced along with the old list, and the rest is taken from the
            // closing tag on, so that tag is kept and must not be added again.
            const size_t from = e.data.find("<p:sldLayoutIdLst>");
            const size_t to = e.data.find("</p:sldLayoutIdLst>");
            e.data = e.data.substr(0, from) + "<p:sldLayoutIdLst>" + ids + e.data.substr(to);
        } else if (e.name == "ppt/slideMasters/_rels/slideMaster1.xml.rels") {
            // This part is replaced as a whole, so the theme has to be named again or the master
            // would lose it.
            e.data = Rels(rels + Rel("rId2", "theme", "../theme/theme1.xml"));
        } else if (e.name == "[Content_Types].xml") {
            // Overrides must stand inside the root element, so they go in just before its end tag.
            e.data.insert(e.data.find("</Types>"), overrides);
        }
    }
    // The fixture's own first layout is left out, because the loop below adds one under the same
    // name with the wanted type. Keeping both would put two entries of one name into the package.
    std::vector<ZipEntrySpec> out;
    for (ZipEntrySpec& e : entries)
        if (e.name != "ppt/slideLayouts/slideLayout1.xml")
            out.push_back(e);
    for (unsigned i = 0; i < types.size(); ++i) {
        out.push_back(Layout(i + 1, types[i]));
        // Only the first layout's own part was filtered out above. Whatever else the deck holds
        // for it is carried over, so relationships are added from the second layout on.
        if (i > 0)
            out.push_back(
                {"ppt/slideLayouts/_rels/slideLayout" + std::to_string(i + 1) + ".xml.rels",
                 Rels(Rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))});
    }
    return out;
}

// A new slide takes the master's "obj" layout, else its second, else its only one; the slide,
// its relationships and its content type are there, the slide in the list after the current.
TEST(PptxNewParts, NewSlideTakesALayoutOfTheMaster) {
    // In the first case the second layout is a twoObj and the third is chosen, so the type must
    // match as a whole and not merely contain obj. Without an obj the second layout wins over the
    // first, and a single layout is taken whatever its type is.
    const struct {
        std::vector<std::string> layouts;
        const char* chosen;
    } cases[] = {
        {{"title", "twoObj", "obj"}, "slideLayout3.xml"},
        {{"title", "twoObj", "blank"}, "slideLayout2.xml"},
        {{"blank"}, "slideLayout1.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        OpenDeck deck(DeckWithLayouts(c.layouts));
        ASSERT_EQ(deck.opened, kResultOk);
        const std::vector<uint32_t> before = deck.Ids();
        // The insert works from the current slide. With the first one selected, the list goes from
        // a, b to a, new, b, which is what the id checks below compare.
        deck.Select(0);
        ASSERT_EQ(deck.model->InsertSlide(), kResultOk);
        const std::vector<uint32_t> after = deck.Ids();
        // Fatal, because the lines below index the list up to 2.
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[2], before[1]);
        // Index 1 is the place right after the selected slide, so this is the new one. Its name
        // begins with new, where a duplicated slide's begins with duplicate.
        const std::string path = deck.SlidePath(1);
        EXPECT_EQ(path.rfind("ppt/slides/new", 0), 0u) << path;
        const std::string file = path.substr(path.rfind('/') + 1);
        // This shape name comes from the new-slide template, so finding it shows that the part was
        // filled from there.
        EXPECT_NE(deck.Part(path).find("name=\"Content Placeholder 4\""), std::string::npos);
        // Compared as a whole, so the layout must be the slide's only relationship. The part's
        // name is the slide's file name with .rels added.
        EXPECT_EQ(deck.Part("ppt/slides/_rels/" + file + ".rels"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                  "<Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Type=\"" +
                      kRelNs + "slideLayout\" Target=\"../slideLayouts/" + c.chosen +
                      "\"/></Relationships>");
        // Content types name a part with a leading slash, while the model's paths have none, so
        // the slash is added here. The model writes a space before the closing slash, and the
        // match includes it.
        EXPECT_NE(deck.Part("[Content_Types].xml")
                      .find("<Override PartName=\"/" + path +
                            "\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.presentationml.slide+xml\" />"),
                  std::string::npos);
        // The presentation lies in ppt, so its target for the slide begins with slides/ and not
        // with the full path in the package.
        EXPECT_NE(deck.Part("ppt/_rels/presentation.xml.rels").find("Target=\"slides/" + file),
                  std::string::npos);
    }
}

// A master without layouts has none to give: the current slide is duplicated instead.
TEST(PptxNewParts, MasterWithoutLayoutsDuplicatesTheSlide) {
    DeckSpec spec;
    spec.slides.resize(1);
    // The title text is what identifies the copy further down.
    spec.slides[0].shapes =
        pptx_deck_fixture::Placeholder("title", 0, pptx_deck_fixture::Para("Only slide"));
    std::vector<ZipEntrySpec> entries = pptx_deck_fixture::DeckEntries(spec);
    for (ZipEntrySpec& e : entries)
        if (e.name == "ppt/slideMasters/slideMaster1.xml") {
            const size_t from = e.data.find("<p:sldLayoutIdLst>");
            // The closing tag is 19 characters long, so the erased range covers the list with both
            // its tags. The master's relationships are left as they are, so it is the list that
            // decides whether the master has layouts.
            const size_t to = e.data.find("</p:sldLayoutIdLst>") + 19;
            e.data.erase(from, to - from);
        }
    OpenDeck deck(entries);
    ASSERT_EQ(deck.opened, kResultOk);
    deck.Select(0);
    char* made = nullptr;
    // The step that makes a slide from a layout is called by itself first, to see its code and
    // that it hands back no path. InsertSlide must then meet the same lack and fall back to a
    // duplicate, so the user still gets a slide.
    EXPECT_EQ(deck.model->CreateSlideFiles(0, &made), bos::kErrPptxNoLayouts);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(deck.model->InsertSlide(), kResultOk);
    ASSERT_EQ(deck.Ids().size(), 2u);
    // The prefix of the name shows which way the slide was made, and its text shows that it was
    // copied from the selected slide.
    const std::string copy = deck.SlidePath(1);
    EXPECT_EQ(copy.rfind("ppt/slides/duplicate", 0), 0u) << copy;
    EXPECT_NE(deck.Part(copy).find("Only slide"), std::string::npos);
    // Nothing was made for the layout that was not found.
    for (uint32_t i = 0; i < deck.model->GetTempFileManager()->GetEntryCount(); ++i) {
        // An entry can be null or have no path, and strstr accepts no null, so both are checked
        // first. The loop comes after both calls and so covers what either of them left behind.
        const auto* entry = deck.model->GetTempFileManager()->GetEntry(i);
        if (entry && entry->path)
            EXPECT_EQ(std::strstr(entry->path.get(), "ppt/slides/new"), nullptr);
    }
}

// Notes added to a slide of a deck without a notes master bring a notes master and a theme,
// each registered; a second notes page shares them.
TEST(PptxNewParts, NotesWithoutANotesMasterBringOneAndATheme) {
    DeckSpec spec;
    spec.slides.resize(2);
    OpenDeck deck(pptx_deck_fixture::DeckEntries(spec));
    ASSERT_EQ(deck.opened, kResultOk);
    // The call hands back a C string that the caller owns and must free with std::free, so it is
    // copied into a std::string first. The notes master's path below follows the same rule.
    char* raw = nullptr;
    ASSERT_EQ(deck.model->CreateNoteFiles("ppt/slides/slide1.xml", &raw), kResultOk);
    ASSERT_NE(raw, nullptr);
    const std::string notes = raw;
    std::free(raw);
    EXPECT_EQ(notes.rfind("ppt/notesSlides/new", 0), 0u) << notes;
    char* master = nullptr;
    // The presentation part is asked for the master, and not the notes page, so this also shows
    // that the new master was entered in the presentation.
    ASSERT_EQ(deck.model->GetPresentationPart()->GetNotesMasterPath(&master), kResultOk);
    const std::string masterPath = master;
    std::free(master);
    EXPECT_EQ(masterPath.rfind("ppt/notesMasters/new", 0), 0u) << masterPath;
    const std::string masterFile = masterPath.substr(masterPath.rfind('/') + 1);
    const std::string masterRels = deck.Part("ppt/notesMasters/_rels/" + masterFile + ".rels");
    // The searched text is 17 characters long, which is where the + 17 below comes from: the file
    // name runs from there to the next quote. If the text were absent, those positions would be
    // meaningless, hence the fatal assertion.
    const size_t at = masterRels.find("Target=\"../theme/");
    ASSERT_NE(at, std::string::npos) << masterRels;
    // The target is relative to ppt/notesMasters, so going up one folder and into theme means
    // ppt/theme in the package.
    const std::string theme =
        "ppt/theme/" + masterRels.substr(at + 17, masterRels.find('"', at + 17) - at - 17);
    EXPECT_NE(deck.Part(theme).find("name=\"Office Theme\""), std::string::npos) << theme;
    // Read once all the parts are made. The theme's type has no presentationml in it, so each pair
    // in the list below carries its whole ending.
    const std::string types = deck.Part("[Content_Types].xml");
    for (const auto& [part, type] : std::vector<std::pair<std::string, std::string>>{
             {notes, "presentationml.notesSlide+xml"},
             {masterPath, "presentationml.notesMaster+xml"},
             {theme, "theme+xml"}})
        EXPECT_NE(types.find("<Override PartName=\"/" + part +
                             "\" ContentType=\"application/vnd.openxmlformats-officedocument." +
                             type + "\" />"),
                  std::string::npos)
            << part;
    const std::string notesFile = notes.substr(notes.rfind('/') + 1);
    // The notes page has to point at both its slide and the notes master, each relative to
    // ppt/notesSlides.
    const std::string notesRels = deck.Part("ppt/notesSlides/_rels/" + notesFile + ".rels");
    EXPECT_NE(notesRels.find("Target=\"../slides/slide1.xml\""), std::string::npos);
    EXPECT_NE(notesRels.find("Target=\"../notesMasters/" + masterFile + "\""), std::string::npos);
    EXPECT_NE(deck.Part("ppt/presentation.xml").find("notesMasterIdLst"), std::string::npos);

    // A null out is accepted when the caller does not want the new part's path.
    ASSERT_EQ(deck.model->CreateNoteFiles("ppt/slides/slide2.xml", nullptr), kResultOk);
    // The old pointer was freed above, so it is cleared before it is used as an out value again.
    master = nullptr;
    ASSERT_EQ(deck.model->GetPresentationPart()->GetNotesMasterPath(&master), kResultOk);
    EXPECT_EQ(std::string(master), masterPath);
    std::free(master);
    const std::string again = deck.Part("[Content_Types].xml");
    // The same path alone would not rule out a second registration, so the entries are counted
    // too. Each search starts one character after the last hit, so the loop moves on and ends when
    // there is no further match.
    size_t masters = 0;
    for (size_t p = again.find("notesMaster+xml"); p != std::string::npos;
         p = again.find("notesMaster+xml", p + 1))
        ++masters;
    EXPECT_EQ(masters, 1u);
}

/// A deck whose first slide has notes, a chart with an embedded workbook, a picture, a
/// hyperlink, a linked (external) object and a chart relationship written with an end tag.
std::vector<ZipEntrySpec> DeckWithOwnedParts() {
    DeckSpec spec;
    spec.slides.resize(2);
    spec.slides[0].shapes =
        pptx_deck_fixture::Placeholder("title", 0, pptx_deck_fixture::Para("Owner"));
    spec.slides[0].notes = pptx_deck_fixture::Para("Speaker notes");
    // The ids start at rId3 because the fixture uses rId1 for the layout and rId2 for the notes.
    // The list mixes the kinds that a duplicate must copy, the charts, with those it must share:
    // the picture and the two external links. The chart under rId7 has no relationships part of
    // its own, so the copying of such a part is covered as well.
    spec.slides[0].extraRels =
        Rel("rId3", "chart", "../charts/chart1.xml") + Rel("rId4", "image", "../media/image1.png") +
        "<Relationship Id=\"rId5\" Type=\"" + kRelNs +
        "hyperlink\" Target=\"http://example.com/\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId6\" Type=\"" +
        kRelNs +
        "oleObject\" Target=\"file:///C:/linked.xls\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId7\" Type=\"" +
        kRelNs + "chart\" Target=\"../charts/chart2.xml\"></Relationship>";
    const std::string chart =
        "<?xml version=\"1.0\"?><c:chartSpace "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>";
    const std::string chartType =
        "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
    // The workbook's text is 19 characters long, so the length of 20 takes in its closing zero
    // byte. A copy that stopped at the first zero would come out one byte short and fail the
    // comparison in the test.
    spec.extraEntries = {
        {"ppt/charts/chart1.xml", chart},
        {"ppt/charts/_rels/chart1.xml.rels",
         Rels(Rel("rId1", "package", "../embeddings/book1.xlsx"))},
        {"ppt/charts/chart2.xml", chart},
        {"ppt/embeddings/book1.xlsx", std::string("PK\x03\x04 workbook bytes", 20)},
        {"ppt/media/image1.png", "\x89PNG picture"},
    };
    std::vector<ZipEntrySpec> entries = pptx_deck_fixture::DeckEntries(spec);
    // The charts need entries of their own here because the duplicate's content type is taken from
    // its source's, and the test looks for that type on the chart's copy.
    for (ZipEntrySpec& e : entries)
        if (e.name == "[Content_Types].xml")
            e.data.insert(e.data.find("</Types>"),
                          "<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"" +
                              chartType +
                              "\"/><Override PartName=\"/ppt/charts/chart2.xml\" "
                              "ContentType=\"" +
                              chartType + "\"/>");
    return entries;
}

/// The target of relationship `id` in a relationships part's text.
std::string TargetOf(const std::string& rels, const std::string& id) {
    // The closing quote is part of the search, so rId1 does not match rId10. The target is looked
    // for after the id, so the id must stand before the target in the element, as it does in the
    // parts used here. The text comes back as written, with any escapes still in it.
    const size_t at = rels.find("Id=\"" + id + "\"");
    // An id that is not there gives a text no real target has, so the comparison fails and its
    // message names the id.
    if (at == std::string::npos)
        return "<no " + id + ">";
    const size_t target = rels.find("Target=\"", at) + 8;
    return rels.substr(target, rels.find('"', target) - target);
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string FileOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

TEST(PptxNewPartsPeer, DuplicateCopiesOwnedPartsAndSharesTheRest) {
    OpenDeck deck(DeckWithOwnedParts());
    ASSERT_EQ(deck.opened, kResultOk);
    // Taken before the duplication, as the measure both for the targets the copy shares and for
    // the original being left alone.
    const std::string originalRels = deck.Part("ppt/slides/_rels/slide1.xml.rels");
    deck.Select(0);
    ASSERT_EQ(deck.model->DuplicateSlide(), kResultOk);
    ASSERT_EQ(deck.Ids().size(), 3u);
    const std::string copy = deck.SlidePath(1);
    EXPECT_EQ(copy.rfind("ppt/slides/duplicate", 0), 0u) << copy;
    // The slide's own XML can be copied byte for byte because the copy keeps the relationship ids;
    // only the targets behind them change.
    EXPECT_EQ(deck.Part(copy), deck.Part("ppt/slides/slide1.xml"));
    const std::string rels = deck.Part("ppt/slides/_rels/" + FileOf(copy) + ".rels");

    // Shared: the layout, the picture, the links.
    for (const char* id : {"rId1", "rId4", "rId5", "rId6"})
        EXPECT_EQ(TargetOf(rels, id), TargetOf(originalRels, id)) << id;
    EXPECT_NE(rels.find("TargetMode=\"External\""), std::string::npos);
    // Copied: the notes, both charts (one written with an end tag), the workbook.
    const std::string notes = TargetOf(rels, "rId2");
    // Both targets are relative to ppt/slides, as the copy lies in the same folder as its source.
    // Only this first chart owns a workbook, so the deeper checks below follow this one.
    const std::string chart = TargetOf(rels, "rId3");
    const std::string chart2 = TargetOf(rels, "rId7");
    EXPECT_EQ(notes.rfind("../notesSlides/duplicate", 0), 0u) << notes;
    EXPECT_EQ(chart.rfind("../charts/duplicate", 0), 0u) << chart;
    EXPECT_EQ(chart2.rfind("../charts/duplicate", 0), 0u) << chart2;
    // The only element with an end tag was rId7's, so finding none shows that it was rewritten
    // whole and its end tag was not left behind.
    EXPECT_EQ(rels.find("</Relationship>"), std::string::npos) << rels;
    // Turns the relative targets back into paths in the package, which is what the deck's Part
    // call takes.
    const std::string notesPath = "ppt/notesSlides/" + FileOf(notes);
    const std::string chartPath = "ppt/charts/" + FileOf(chart);
    EXPECT_NE(deck.Part(notesPath).find("Speaker notes"), std::string::npos);
    // Copying goes down more than one level: the slide's chart is copied, and the chart's copy has
    // relationships of its own that lead to a copy of the workbook.
    const std::string chartRels = deck.Part("ppt/charts/_rels/" + FileOf(chart) + ".rels");
    const std::string book = TargetOf(chartRels, "rId1");
    EXPECT_EQ(book.rfind("../embeddings/duplicate", 0), 0u) << book;
    // The copy gets a new name but keeps its source's extension.
    EXPECT_EQ(book.substr(book.size() - 5), ".xlsx");
    EXPECT_EQ(deck.Part("ppt/embeddings/" + FileOf(book)), deck.Part("ppt/embeddings/book1.xlsx"));
    // The copied notes belong to the copy; the originals are as they were.
    const std::string notesRels = deck.Part("ppt/notesSlides/_rels/" + FileOf(notes) + ".rels");
    // The notes point back at their slide. In the copy this link must name the new slide, or the
    // copied notes would belong to the original.
    EXPECT_EQ(TargetOf(notesRels, "rId1"), "../slides/" + FileOf(copy));
    EXPECT_EQ(TargetOf(deck.Part("ppt/notesSlides/_rels/notesSlide1.xml.rels"), "rId1"),
              "../slides/slide1.xml");
    // The original slide and chart must still lead to their own parts. A rewrite done on the
    // source's relationships instead of the copy's would show here.
    EXPECT_EQ(deck.Part("ppt/slides/_rels/slide1.xml.rels"), originalRels);
    EXPECT_EQ(TargetOf(deck.Part("ppt/charts/_rels/chart1.xml.rels"), "rId1"),
              "../embeddings/book1.xlsx");
    // Each copy takes its source's content type.
    const std::string types = deck.Part("[Content_Types].xml");
    // Parts are looked up under the names the duplication gave them, so a match can only be an
    // entry added for the copy and not the source's.
    for (const auto& [part, type] : std::vector<std::pair<std::string, std::string>>{
             {copy, "presentationml.slide+xml"},
             {notesPath, "presentationml.notesSlide+xml"},
             {chartPath, "drawingml.chart+xml"}})
        EXPECT_NE(types.find("<Override PartName=\"/" + part +
                             "\" ContentType=\"application/vnd.openxmlformats-officedocument." +
                             type + "\" />"),
                  std::string::npos)
            << part;
    // Every part the duplication wrote reads as XML.
    RunPythonChecks({{"slide.rels", rels},
                     {"notes.rels", notesRels},
                     {"chart.rels", chartRels},
                     {"types.xml", types},
                     {"presentation.xml", deck.Part("ppt/presentation.xml")},
                     {"presentation.rels", deck.Part("ppt/_rels/presentation.xml.rels")}},
                    "import sys, os, xml.etree.ElementTree as ET\n"
                    "for n in sorted(os.listdir(sys.argv[1])):\n"
                    "    ET.parse(os.path.join(sys.argv[1], n))\n"
                    "print('ok')\n");
}

// Owned parts that lead back to each other are copied to a bounded depth, then refused,
// rather than copied forever.
TEST(PptxNewParts, RelationshipCycleEndsTheDuplication) {
    DeckSpec spec;
    spec.slides.resize(1);
    // The slide owns a chart, and that chart's only relationship, added below, names the chart
    // itself, as chart1.xml is relative to ppt/charts. Every copy therefore asks for another copy,
    // and nothing in the data ends the chain.
    spec.slides[0].extraRels = Rel("rId3", "chart", "../charts/chart1.xml");
    spec.extraEntries = {
        {"ppt/charts/chart1.xml", "<?xml version=\"1.0\"?><c/>"},
        {"ppt/charts/_rels/chart1.xml.rels", Rels(Rel("rId1", "chart", "chart1.xml"))},
    };
    OpenDeck deck(pptx_deck_fixture::DeckEntries(spec));
    ASSERT_EQ(deck.opened, kResultOk);
    deck.Select(0);
    // The refusal comes back as the malformed-XML code, although each part here reads well by
    // itself; it is their linking that cannot be followed to an end.
    EXPECT_EQ(deck.model->DuplicateSlide(), bos::kErrPptxMalformedXml);
    // A refused duplication must not leave a new slide in the list, even though copies of the
    // chart were begun.
    EXPECT_EQ(deck.Ids().size(), 1u);
}

} // namespace pptx_new_parts_test
