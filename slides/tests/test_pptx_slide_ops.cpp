// Slide operations of the package model: slides inserted at an index (0, inside, the count),
// after the current slide, duplicated, deleted (a one-slide deck refusing) and reordered; each
// one change run that one undo takes back, with a redraw for the views. On the corpus, slide 6
// of a deck with notes, a chart and its workbook duplicated.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_deck_fixture.h"
#include "pptx_new_parts_support.h"
#include "pptx_test_fakes.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_slide_ops_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_deck_fixture::DeckSpec;
using pptx_new_parts_support::OpenDeck;

// Index into the message counters of the fake. An operation that changes the deck adds one, and a
// refused one adds nothing, so the tests use the count to tell how many operations took effect.
constexpr uint32_t kRedraw = 6;

// Slide number i is titled "S" plus i, counted from 0. The title travels with the slide, so the
// tests can recognise it after a move or in a copy.
std::vector<pptx_test_support::ZipEntrySpec> Deck(unsigned slides) {
    DeckSpec spec;
    for (unsigned i = 0; i < slides; ++i)
        spec.slides.push_back({pptx_deck_fixture::Placeholder(
                                   "title", 0, pptx_deck_fixture::Para("S" + std::to_string(i))),
                               "", ""});
    return pptx_deck_fixture::DeckEntries(spec);
}

// An index may run from 0 to the slide count. With three slides, 3 appends, while 4 and -1 are
// refused with the slide index error.
TEST(PptxSlideOps, InsertAtAnIndex) {
    const struct {
        int32_t index;
        ResultCode rc;
    } cases[] = {
        {0, kResultOk},
        {1, kResultOk},
        {3, kResultOk},
        {-1, bos::kErrPptxSlideIndex},
        {4, bos::kErrPptxSlideIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // A new deck for each case, so the redraw count, the undo state and the slide ids do not
        // carry over from the case before.
        OpenDeck deck(Deck(3));
        ASSERT_EQ(deck.opened, kResultOk);
        const std::vector<uint32_t> before = deck.Ids();
        const std::string presentation = deck.Part("ppt/presentation.xml");
        EXPECT_EQ(deck.model->InsertSlideAtIndex(c.index), c.rc);
        std::vector<uint32_t> after = deck.Ids();
        // A refusal must come before anything is touched: same ids, the presentation part
        // unchanged to the byte, and no redraw sent.
        if (c.rc != kResultOk) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(deck.Part("ppt/presentation.xml"), presentation);
            EXPECT_EQ(deck.messages.counts[kRedraw], 0);
            continue;
        }
        ASSERT_EQ(after.size(), 4u);
        const uint32_t added = after[size_t(c.index)];
        // The new slide needs an id that none of the old slides had, or the show list would name
        // two slides alike.
        EXPECT_EQ(std::count(before.begin(), before.end(), added), 0);
        // Taking the new id out again must give the old list, which shows that the other slides
        // kept both their ids and their order.
        after.erase(after.begin() + c.index);
        EXPECT_EQ(after, before);
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // test for the prefix. The rest of the name is left open.
        EXPECT_EQ(deck.SlidePath(uint16_t(c.index)).rfind("ppt/slides/new", 0), 0u);
        bos::PptSelection selection;
        ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
        // The selection moves to the new slide, whichever slide was selected before, and stands at
        // offset 0.
        EXPECT_EQ(selection.start.slide, c.index);
        EXPECT_EQ(selection.end.slide, c.index);
        EXPECT_EQ(selection.start.offset, 0u);
        EXPECT_EQ(deck.messages.counts[kRedraw], 1);
        EXPECT_TRUE(deck.model->GetGenericChange()->CheckUndo());
    }
}

// Insert, duplicate and delete act on the selection's slide; the selection follows.
TEST(PptxSlideOps, OperationsOnTheSelectedSlide) {
    // The steps build on each other. With the slides called A, B and C, the insert after B gives
    // A, B, N, C; duplicating C gives A, B, N, C, C2; the first delete removes C2 and the second
    // removes A.
    OpenDeck deck(Deck(3));
    ASSERT_EQ(deck.opened, kResultOk);
    const std::vector<uint32_t> ids = deck.Ids();
    deck.Select(1);
    ASSERT_EQ(deck.model->InsertSlide(), kResultOk);
    std::vector<uint32_t> now = deck.Ids();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[1], ids[1]);
    EXPECT_EQ(now[3], ids[2]);
    bos::PptSelection selection;
    ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
    // Slide 1 was selected and the new one goes after it, so the selection is now 2. B stays at 1
    // and C moves from 2 to 3.
    EXPECT_EQ(selection.start.slide, 2);

    deck.Select(3);
    ASSERT_EQ(deck.model->DuplicateSlide(), kResultOk);
    now = deck.Ids();
    ASSERT_EQ(now.size(), 5u);
    // Slide 3 is the old third slide, titled S2, so finding that title in the part at index 4
    // shows that the copy follows its source and has its content.
    EXPECT_NE(deck.Part(deck.SlidePath(4)).find("<a:t>S2</a:t>"), std::string::npos);
    ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
    EXPECT_EQ(selection.start.slide, 4);

    // Deleting the last slide selects the one before it; the parts stay.
    ASSERT_EQ(deck.model->DeleteSlide(), kResultOk);
    now = deck.Ids();
    ASSERT_EQ(now.size(), 4u);
    // The copy went and its source stayed. A delete that took the slide before the selected one
    // would leave the right count but the wrong id here.
    EXPECT_EQ(now[3], ids[2]);
    ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
    EXPECT_EQ(selection.start.slide, 3);
    deck.Select(0);
    ASSERT_EQ(deck.model->DeleteSlide(), kResultOk);
    // The expected list is taken from the ids before this delete, less the first, so the inserted
    // slide must still be in its place between the old ones.
    EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{now[1], now[2], now[3]}));
    EXPECT_TRUE(deck.Exists("ppt/slides/slide1.xml"));
    // One redraw for each of the four operations: insert, duplicate and two deletes. The changes
    // of selection in between send none.
    EXPECT_EQ(deck.messages.counts[kRedraw], 4);
}

// Deleting the last remaining slide returns success and does nothing. A caller cannot learn of the
// refusal from the result code; it has to look at the slide count.
TEST(PptxSlideOps, OneSlideDeckKeepsItsSlide) {
    OpenDeck deck(Deck(1));
    ASSERT_EQ(deck.opened, kResultOk);
    deck.Select(0);
    const std::string presentation = deck.Part("ppt/presentation.xml");
    EXPECT_EQ(deck.model->DeleteSlide(), kResultOk);
    EXPECT_EQ(deck.Ids().size(), 1u);
    EXPECT_EQ(deck.Part("ppt/presentation.xml"), presentation);
    // No change run may be left behind either, or the user would be offered an undo that changes
    // nothing.
    EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
    EXPECT_EQ(deck.messages.counts[kRedraw], 0);
}

// The order comes as a bare pointer without a length, so a caller must pass one id for each slide
// in the deck.
TEST(PptxSlideOps, ReorderTakesOnlyARearrangement) {
    OpenDeck deck(Deck(3));
    ASSERT_EQ(deck.opened, kResultOk);
    const std::vector<uint32_t> ids = deck.Ids();
    // Each list has the right length and still is no rearrangement: the first names one slide
    // twice and leaves one out, the second has an id that the deck does not hold. Checking the
    // length or the ids alone would let one of them through.
    const std::vector<std::vector<uint32_t>> refused = {
        {ids[0], ids[0], ids[1]},
        {ids[0], ids[1], 9999},
    };
    for (const std::vector<uint32_t>& order : refused) {
        EXPECT_EQ(deck.model->SetSlideOrder(order.data()), kErrBadArgument);
        EXPECT_EQ(deck.Ids(), ids);
    }
    EXPECT_EQ(deck.model->SetSlideOrder(nullptr), kErrBadArgument);
    // The list names the slide ids in their new order: the old third slide first, then the old
    // first and second.
    const std::vector<uint32_t> wanted = {ids[2], ids[0], ids[1]};
    ASSERT_EQ(deck.model->SetSlideOrder(wanted.data()), kResultOk);
    EXPECT_EQ(deck.Ids(), wanted);
    // The part itself lists them so.
    const std::string xml = deck.Part("ppt/presentation.xml");
    // The closing quote is part of the search, so an id cannot match the beginning of a longer
    // number.
    const size_t a = xml.find("id=\"" + std::to_string(ids[2]) + "\"");
    const size_t b = xml.find("id=\"" + std::to_string(ids[0]) + "\"");
    const size_t c = xml.find("id=\"" + std::to_string(ids[1]) + "\"");
    EXPECT_TRUE(a < b && b < c) << xml;
    // The three refused calls before it sent no redraw; the single one belongs to the order that
    // was accepted.
    EXPECT_EQ(deck.messages.counts[kRedraw], 1);
}

// What a slide operation changes outside the slides' own parts. The ids come from the model and
// the three texts from the package, so a comparison also notices when an undo restores one side
// and not the other.
struct Shared {
    std::vector<uint32_t> ids;
    std::string presentation, rels, types;
};

Shared SharedParts(OpenDeck& deck) {
    return {deck.Ids(), deck.Part("ppt/presentation.xml"),
            deck.Part("ppt/_rels/presentation.xml.rels"), deck.Part("[Content_Types].xml")};
}

// Four separate checks, so a failure names the piece that differs.
void ExpectSameShared(const Shared& a, const Shared& b) {
    EXPECT_EQ(a.ids, b.ids);
    EXPECT_EQ(a.presentation, b.presentation);
    EXPECT_EQ(a.rels, b.rels);
    EXPECT_EQ(a.types, b.types);
}

// Each slide operation is one step: one undo gives back the slide list and the shared parts
// byte for byte, one redo the operation's result.
TEST(PptxSlideOps, OneUndoTakesEachOperationBack) {
    // The lambdas capture nothing, so they convert to plain function pointers. The ids are handed
    // to all of them because the reorder case needs them and they differ from deck to deck.
    const struct {
        const char* name;
        ResultCode (*run)(bos::DXmlPowerPointFile*, const std::vector<uint32_t>&);
    } cases[] = {
        {"insert at 0", [](bos::DXmlPowerPointFile* m,
                           const std::vector<uint32_t>&) { return m->InsertSlideAtIndex(0); }},
        {"insert at 2", [](bos::DXmlPowerPointFile* m,
                           const std::vector<uint32_t>&) { return m->InsertSlideAtIndex(2); }},
        {"insert at the count",
         [](bos::DXmlPowerPointFile* m, const std::vector<uint32_t>&) {
             return m->InsertSlideAtIndex(3);
         }},
        {"duplicate", [](bos::DXmlPowerPointFile* m,
                         const std::vector<uint32_t>&) { return m->DuplicateSlide(); }},
        {"delete",
         [](bos::DXmlPowerPointFile* m, const std::vector<uint32_t>&) { return m->DeleteSlide(); }},
        {"reorder",
         [](bos::DXmlPowerPointFile* m, const std::vector<uint32_t>& ids) {
             // A rotation that moves each of the three slides, so no slide is in its right place
             // by chance.
             const uint32_t order[] = {ids[1], ids[2], ids[0]};
             return m->SetSlideOrder(order);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDeck deck(Deck(3));
        ASSERT_EQ(deck.opened, kResultOk);
        // The middle slide is selected, so duplicate and delete work at a place with neighbours on
        // both sides.
        deck.Select(1);
        const Shared before = SharedParts(deck);
        ASSERT_EQ(c.run(deck.model, before.ids), kResultOk);
        const Shared after = SharedParts(deck);
        // Makes sure that the operation did something. Without it, an operation without effect
        // would pass the comparison after the undo.
        EXPECT_NE(after.ids, before.ids);
        ASSERT_EQ(deck.model->Undo(), kResultOk);
        ExpectSameShared(SharedParts(deck), before);
        // Checked after a single Undo: if the operation had been recorded as several steps, some
        // of them would still be waiting here.
        EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
        ASSERT_EQ(deck.model->Redo(), kResultOk);
        // Redo must reproduce the same ids and the same bytes as the first run, so it may not hand
        // out new ids or names.
        ExpectSameShared(SharedParts(deck), after);
    }
}

/// python3 over saved packages: `checks` is a list of (package, original, expected titles in
/// show order, names of entries an edit may have changed). Every slide the show lists has its
/// part and content type, every XML entry parses, every untouched entry is the original's.
const char kSavedScript[] = R"PY(
import sys, json, zipfile, posixpath, xml.etree.ElementTree as ET
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
PR = '{http://schemas.openxmlformats.org/package/2006/relationships}'
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
def rels(z, part):
    d, f = posixpath.split(part)
    name = posixpath.join(d, '_rels', f + '.rels')
    if name not in z.namelist(): return {}
    out = {}
    for r in ET.fromstring(z.read(name)).iter(PR + 'Relationship'):
        t = r.get('Target')
        if r.get('TargetMode') != 'External': t = posixpath.normpath(posixpath.join(d, t))
        out[r.get('Id')] = (r.get('Type').rsplit('/', 1)[1], t)
    return out
for package, original, titles, touched in json.load(open(sys.argv[1])):
    z = zipfile.ZipFile(package)
    assert z.testzip() is None, package
    for n in z.namelist():
        if n.endswith('.xml') or n.endswith('.rels'): ET.fromstring(z.read(n))
    types = {o.get('PartName'): o.get('ContentType') for o in ET.fromstring(z.read('[Content_Types].xml')).iter(CT + 'Override')}
    prels = rels(z, 'ppt/presentation.xml')
    got = []
    for s in ET.fromstring(z.read('ppt/presentation.xml')).iter(P + 'sldId'):
        part = prels[s.get(R + 'id')][1]
        assert types.get('/' + part, '').endswith('presentationml.slide+xml'), (package, part)
        sld = ET.fromstring(z.read(part))
        got.append(''.join(t.text or '' for t in sld.iter(A + 't')))
        layouts = [t for k, t in rels(z, part).values() if k == 'slideLayout']
        assert len(layouts) == 1 and layouts[0] in z.namelist(), (part, layouts)
    assert got == titles, (package, got, titles)
    o = zipfile.ZipFile(original)
    for n in o.namelist():
        if n not in touched: assert o.read(n) == z.read(n), (package, n)
print('ok')
)PY";

// Hands the checks over in a file, whose path the script gets as its argument. The directory must
// live until the script has ended, so both stay in this scope.
void CheckSaved(const std::string& json) {
    testsupport::ScopedDir dir;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before python opens it.
    std::ofstream(dir / "checks.json") << json;
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", kSavedScript, dir / "checks.json"}, 120);
    // A failed assert ends the script with a traceback on the error output, which is why that text
    // is added to the message.
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    // The script prints this as its last act, so the line shows that it got through all its
    // checks, not just that python ended quietly.
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

// Adds the quotes and escapes nothing, so the text must hold no quote or backslash. The paths
// passed to it here have to keep to that.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Slides inserted at 0, inside and at the count, duplicated, deleted and reordered, then saved:
// the package lists the slides in their new order, each with its part, layout and content
// type; the entries no operation touched are the original's; unzip accepts the package.
TEST(PptxSlideOpsPeer, SavedPackageHoldsTheSlidesInTheirOrder) {
    // Runs several operations in one session before one save, so each index refers to the list
    // that the earlier steps left. The lists noted beside the calls give the titles, with "" for
    // an inserted slide.
    OpenDeck deck(Deck(3));
    ASSERT_EQ(deck.opened, kResultOk);
    testsupport::ScopedDir keep;
    const std::string original = keep / "original.pptx";
    // Copied before the first operation, because SaveFile writes to the deck's own path and the
    // script needs the entries as they were.
    std::filesystem::copy_file(deck.path, original);
    ASSERT_EQ(deck.model->InsertSlideAtIndex(0), kResultOk); // "", S0, S1, S2
    ASSERT_EQ(deck.model->InsertSlideAtIndex(4), kResultOk); // "", S0, S1, S2, ""
    ASSERT_EQ(deck.model->InsertSlideAtIndex(2), kResultOk); // "", S0, "", S1, S2, ""
    deck.Select(3);
    ASSERT_EQ(deck.model->DuplicateSlide(), kResultOk); // "", S0, "", S1, S1, S2, ""
    deck.Select(1);
    ASSERT_EQ(deck.model->DeleteSlide(), kResultOk); // "", "", S1, S1, S2, ""
    std::vector<uint32_t> ids = deck.Ids();
    // Three slides, plus three inserted, plus one copy, less one deleted makes six.
    ASSERT_EQ(ids.size(), 6u);
    // Swapping two entries of the current id list keeps it a rearrangement, which SetSlideOrder
    // insists on.
    std::swap(ids[0], ids[4]); // S2, "", S1, S1, "", ""
    ASSERT_EQ(deck.model->SetSlideOrder(ids.data()), kResultOk);
    ASSERT_EQ(deck.model->SaveFile(), kResultOk);
    // Lets a second zip reader test the archive, independent of the python module that the script
    // uses.
    const testsupport::RunResult unzip = testsupport::Run({"/usr/bin/unzip", "-tq", deck.path}, 60);
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    // One check: saved package, copy from before, expected titles in show order, and the entries
    // allowed to differ. The script reads each other entry of the old package from the saved one,
    // so the part of the deleted slide S0 must still be there, unchanged.
    CheckSaved("[[" + Quoted(deck.path) + "," + Quoted(original) +
               ",[\"S2\",\"\",\"S1\",\"S1\",\"\",\"\"],[\"ppt/presentation.xml\","
               "\"ppt/_rels/presentation.xml.rels\",\"[Content_Types].xml\"]]]");
}

// Takes the saved package first and the source second. It expects the copy at index 6, right
// behind slide 6, and the rest of the order as before. Relationships are grouped by the last piece
// of their type, with targets turned into package paths, so a shared part shows the same path on
// both sides, while a copied one shows another path with the same bytes. The old notes must still
// point at slide 6 and the new ones at the copy.
const char kCorpusScript[] = R"PY(
import sys, zipfile, posixpath, xml.etree.ElementTree as ET
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
PR = '{http://schemas.openxmlformats.org/package/2006/relationships}'
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
saved, original = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
assert saved.testzip() is None
def rels(z, part):
    d, f = posixpath.split(part)
    out = {}
    for r in ET.fromstring(z.read(posixpath.join(d, '_rels', f + '.rels'))).iter(PR + 'Relationship'):
        t = r.get('Target')
        if r.get('TargetMode') != 'External': t = posixpath.normpath(posixpath.join(d, t))
        out.setdefault(r.get('Type').rsplit('/', 1)[1], []).append(t)
    return out
def slides(z):
    pr = {r.get('Id'): posixpath.join('ppt', r.get('Target')) for r in ET.fromstring(z.read('ppt/_rels/presentation.xml.rels')).iter(PR + 'Relationship')}
    return [pr[s.get(R + 'id')] for s in ET.fromstring(z.read('ppt/presentation.xml')).iter(P + 'sldId')]
before, after = slides(original), slides(saved)
assert after[:6] + after[7:] == before and after[5] == 'ppt/slides/slide6.xml', after
copy = after[6]
assert saved.read(copy) == original.read('ppt/slides/slide6.xml')
src, dup = rels(original, 'ppt/slides/slide6.xml'), rels(saved, copy)
assert dup['slideLayout'] == src['slideLayout'] and dup['image'] == src['image'], dup
notes, chart = dup['notesSlide'][0], dup['chart'][0]
assert notes != src['notesSlide'][0] and chart != src['chart'][0], dup
assert saved.read(notes) == original.read(src['notesSlide'][0])
assert saved.read(chart) == original.read(src['chart'][0])
book = rels(saved, chart)['package'][0]
assert book != rels(original, src['chart'][0])['package'][0], book
assert saved.read(book) == original.read(rels(original, src['chart'][0])['package'][0])
assert rels(saved, notes)['slide'] == [copy], rels(saved, notes)
assert rels(saved, src['notesSlide'][0])['slide'] == ['ppt/slides/slide6.xml']
types = {o.get('PartName'): o.get('ContentType') for o in ET.fromstring(saved.read('[Content_Types].xml')).iter(CT + 'Override')}
for part, kind in ((copy, 'slide'), (notes, 'notesSlide'), (chart, 'chart')):
    assert types['/' + part].endswith(kind + '+xml'), (part, types.get('/' + part))
for n in original.namelist():
    if n not in ('ppt/presentation.xml', 'ppt/_rels/presentation.xml.rels', '[Content_Types].xml'):
        assert original.read(n) == saved.read(n), n
print('ok')
)PY";

// Slide 6 of a corpus deck has notes, a chart with its embedded workbook, a picture and a
// layout: the copy gets copies of the first three, pointed at each other and the notes at the
// copy, and shares the rest; the saved package holds them.
TEST(PptxSlideOpsCorpus, DuplicatingSlideSixOfACorpusDeck) {
    const std::string source = std::string(OSTX_CORPUS_DIR) +
                               "/poi/slideshow/aascu.org_hbcu_leadershipsummit_cooper_.pptx";
    OpenDeck deck(source);
    ASSERT_EQ(deck.opened, kResultOk);
    // Indexes start at 0, so 5 is the sixth slide. The script relies on this choice: it looks for
    // slide6.xml at index 5 and the copy at index 6.
    deck.Select(5);
    ASSERT_EQ(deck.model->DuplicateSlide(), kResultOk);
    ASSERT_EQ(deck.model->SaveFile(), kResultOk);
    const testsupport::RunResult unzip = testsupport::Run({"/usr/bin/unzip", "-tq", deck.path}, 60);
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    // The source file serves as the reference here, so it must differ from the path the deck is
    // saved to; the order of the two arguments is the one the script unpacks.
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", kCorpusScript, deck.path, source}, 120);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

// Walks from the presentation part outwards: to the notes master through its id list, to the first
// slide, from there to its notes page, and from the master to its theme. A missing link ends the
// script with an error. The notes page must have exactly two relationships, back to its slide and
// on to the same master that the presentation lists.
const char kNotesScript[] = R"PY(
import sys, zipfile, posixpath, xml.etree.ElementTree as ET
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
PR = '{http://schemas.openxmlformats.org/package/2006/relationships}'
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
def rels(part):
    d, f = posixpath.split(part)
    return {r.get('Type').rsplit('/', 1)[1]: posixpath.normpath(posixpath.join(d, r.get('Target')))
            for r in ET.fromstring(z.read(posixpath.join(d, '_rels', f + '.rels'))).iter(PR + 'Relationship')}
pres = ET.fromstring(z.read('ppt/presentation.xml'))
prels = {r.get('Id'): posixpath.join('ppt', r.get('Target')) for r in ET.fromstring(z.read('ppt/_rels/presentation.xml.rels')).iter(PR + 'Relationship')}
master = prels[pres.find(P + 'notesMasterIdLst/' + P + 'notesMasterId').get(R + 'id')]
first = prels[pres.find(P + 'sldIdLst/' + P + 'sldId').get(R + 'id')]
notes = rels(first)['notesSlide']
assert 'Notes typed' in ''.join(t.text or '' for t in ET.fromstring(z.read(notes)).iter(A + 't'))
assert rels(notes) == {'slide': first, 'notesMaster': master}, rels(notes)
theme = rels(master)['theme']
assert ET.fromstring(z.read(theme)).get('name') == 'Office Theme'
types = {o.get('PartName'): o.get('ContentType') for o in ET.fromstring(z.read('[Content_Types].xml')).iter(CT + 'Override')}
for part, kind in ((notes, 'notesSlide'), (master, 'notesMaster'), (theme, 'theme')):
    assert types['/' + part].endswith('.' + kind + '+xml'), (part, types.get('/' + part))
print('ok')
)PY";

// Notes typed into a deck that has no notes master: the saved package holds the notes page,
// a notes master and a theme, each registered and related as the format requires.
TEST(PptxSlideOpsCorpus, NotesTypedWithoutANotesMaster) {
    OpenDeck deck(std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/testPPT.pptx");
    ASSERT_EQ(deck.opened, kResultOk);
    // Start and end are the same point, so the text is inserted and replaces nothing. The special
    // block value addresses the notes of slide 0 in place of one of the slide's own text blocks.
    bos::PptSelection notes = {{0, bos::kPptNoteBlock, 0}, {0, bos::kPptNoteBlock, 0}};
    ASSERT_EQ(deck.model->SetSelection(&notes), kResultOk);
    // The script searches the notes page for these same words, so the two have to be changed
    // together.
    const std::u16string text = u"Notes typed";
    // Types at the selection, so SetSelection must come first. The length is in UTF-16 units, and
    // flags of 0 mean plain typing, with neither delete direction set.
    ASSERT_EQ(deck.model->SetText(reinterpret_cast<const uint16_t*>(text.data()),
                                  uint32_t(text.size()), 0),
              kResultOk);
    // The script reads the file at the deck's path, so the edit has to be saved before it runs.
    ASSERT_EQ(deck.model->SaveFile(), kResultOk);
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", kNotesScript, deck.path}, 120);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

} // namespace pptx_slide_ops_test
