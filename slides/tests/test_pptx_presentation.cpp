// The presentation part and the view-properties part: reading the lists, refusing bad entries,
// and the slide-list edits, each checked against a fresh reading of the bytes (ours and
// Python's), the offsets a fresh reading finds, and undo and redo byte for byte.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_support.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace pptx_presentation_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_test_support::FakePlatform;
using pptx_test_support::MemShiftStream;

// Turns a path the part hands out into a string and frees it with std::free, so the caller must
// own the text and must not use the pointer again. Null comes back as "(null)", which makes a
// comparison fail with readable text instead of building a string from a null pointer.
std::string Take(char* text) {
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

// Opens the root element and leaves it open: whoever builds on it has to append the lists and
// </p:presentation>. The case that is cut inside the root leaves the end out on purpose.
constexpr const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">";

/// Three slides a, b, c (256, 257, 260); slide c stands twice in show A and once in show B; the
/// slide list follows the master list with no blank between them.
std::string Presentation() {
    // The details of the text matter to the tests: the newline between the first two slides and
    // the explicit end tag of the third show whether an edit keeps untouched bytes, and the gap
    // between 257 and 260 leaves 258 as an id that no slide has.
    return std::string(kHead) +
           "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
           "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>\n<p:sldId id=\"257\" r:id=\"rId3\"/>"
           "<p:sldId id=\"260\" r:id=\"rId4\"></p:sldId></p:sldIdLst>"
           "<p:sldSz cx=\"12192000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
           "<p:custShowLst><p:custShow name=\"A\" id=\"0\"><p:sldLst><p:sld r:id=\"rId4\"/>"
           "<p:sld r:id=\"rId2\"/><p:sld r:id=\"rId4\"/></p:sldLst></p:custShow>"
           "<p:custShow name=\"B\" id=\"1\"><p:sldLst><p:sld r:id=\"rId4\"/></p:sldLst>"
           "</p:custShow></p:custShowLst>"
           "<p:defaultTextStyle><a:lvl1pPr marL=\"0\" algn=\"l\"><a:defRPr sz=\"1800\"/>"
           "</a:lvl1pPr></p:defaultTextStyle></p:presentation>";
}

// The target is written relative to the folder of the presentation. The parts are loaded with the
// base "ppt/", so "slides/slide1.xml" here is "ppt/slides/slide1.xml" in the calls that take or
// return a path.
std::string Rel(const char* id, const char* type, const char* target) {
    return std::string("<Relationship Id=\"") + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
           "\" Target=\"" + target + "\"/>";
}

// The ids rId1 to rId6 are all taken, so the next relationship an edit adds is rId7. The theme's
// rId6 is named by no list of the presentation, and the view properties are found through rId5
// alone.
std::string PresentationRels() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://"
           "schemas.openxmlformats.org/package/2006/relationships\">" +
           Rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
           Rel("rId2", "slide", "slides/slide1.xml") + Rel("rId3", "slide", "slides/slide2.xml") +
           Rel("rId4", "slide", "slides/slide3.xml") + Rel("rId5", "viewProps", "viewProps.xml") +
           Rel("rId6", "theme", "theme/theme1.xml") + "</Relationships>";
}

/// A part over a working copy whose edits the deck's change log records.
struct WorkingPart {
    // The stream is given up through ReleaseStream, not delete. A copy of this struct would hold
    // the same pointer and release it a second time, so it is passed by reference or by pointer.
    bos::DXmlEditStream* stream = new bos::DXmlEditStream;
    ~WorkingPart() { stream->ReleaseStream(); }
};

/// The presentation part with its relationships and, when given, the view properties with
/// theirs, every edit recorded under one change log.
struct Deck {
    // The order of the members counts. The platform is built from the folder's path, and since
    // members are destroyed in reverse, the parts go before the tables, streams, log, state and
    // platform they were given, and the folder goes last.
    testsupport::ScopedDir dir;
    FakePlatform platform{dir.str()};
    bos::DPowerPointState state;
    pptx_test_support::FakeSelection selection;
    bos::DXmlGenericChange log;
    // Held by pointer because it is made in the constructor's body, after the state it is given
    // has been initialised.
    std::unique_ptr<pptx_test_support::FakeTempFileManager> manager;
    WorkingPart presStream, relsStream, viewStream, viewRelsStream;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlRelationshipPart rels, viewRels;
    bos::DXmlPresentationPart pres;
    bos::DXmlViewPropsPart view;
    // Tells Load and Parts whether the view properties take part. When it is false, view and
    // viewRels stay unloaded and must be left out of every change.
    bool hasView = false;

    // Initialises from the bottom up: the state is opened before the log is set on it, and the
    // manager must exist before the first Fill, which uses it. An empty viewXml means a deck
    // without view properties, and viewRelsXml is then ignored. Failures are reported with EXPECT
    // because the fatal ASSERT forms cannot return from a constructor.
    Deck(const std::string& xml, const std::string& relsXml, const std::string& viewXml = "",
         const std::string& viewRelsXml = "") {
        EXPECT_EQ(state.Init(&platform, "3", true, true), kResultOk);
        EXPECT_EQ(state.SetState(bos::kPptStateOpen), kResultOk);
        EXPECT_EQ(log.Init(&state, &platform, &selection, "3", true), kResultOk);
        manager = std::make_unique<pptx_test_support::FakeTempFileManager>(&platform, &state, "3");
        Fill(presStream, "xmltmp1.zuv", xml);
        Fill(relsStream, "xmltmp2.zuv", relsXml);
        hasView = !viewXml.empty();
        if (hasView) {
            Fill(viewStream, "xmltmp3.zuv", viewXml);
            Fill(viewRelsStream, "xmltmp4.zuv", viewRelsXml);
        }
    }
    // Runs before the members are destroyed, while the platform, the log and the state can still
    // be used. All four streams are closed, including the two view streams that were not filled
    // when the deck has no view; the results are dropped.
    ~Deck() {
        for (WorkingPart* p : {&presStream, &relsStream, &viewStream, &viewRelsStream})
            (void)p->stream->Close(&platform, false);
        (void)log.UnInit(false);
        (void)state.UnInit(false);
    }
    // Initialises the stream under its own file name, copies the text into it and only then puts
    // it under the manager. The four names must differ, because the streams share one platform and
    // one folder.
    void Fill(WorkingPart& part, const char* name, const std::string& xml) {
        EXPECT_EQ(part.stream->Init(&platform, "3", name), kResultOk);
        MemShiftStream source;
        source.bytes = xml;
        EXPECT_EQ(part.stream->Copy(&source), kResultOk);
        manager->Manage(part.stream);
    }
    // Ties a part to its stream, the log and the manager, with tracking switched on, which is what
    // sets a Deck apart from a Plain. The change id is the one active at the time of the call, so
    // the parameters are made right before each load.
    bos::XmlDataLoadParams Params(WorkingPart& part, const char* name) {
        bos::XmlDataLoadParams params;
        params.base = {&platform, part.stream, log.GetActiveChangeId()};
        params.genericChange = &log;
        params.tempFileManager = manager.get();
        params.partName = name;
        params.trackChanges = true;
        return params;
    }
    // Loads relationships ahead of the part that resolves its r:id values through them. The view
    // comes last because it is given the presentation as well, which it needs to match a slide
    // index to one of its own entries.
    ResultCode Load() {
        auto relsParams = Params(relsStream, "ppt/_rels/presentation.xml.rels");
        OSTX_TRY(rels.Load(&relsParams, "ppt/"));
        auto presParams = Params(presStream, "ppt/presentation.xml");
        OSTX_TRY(pres.Load(&presParams, &rels, &fonts, &pictures, &state));
        if (!hasView)
            return kResultOk;
        auto viewRelsParams = Params(viewRelsStream, "ppt/_rels/viewProps.xml.rels");
        OSTX_TRY(viewRels.Load(&viewRelsParams, "ppt/"));
        auto viewParams = Params(viewStream, "ppt/viewProps.xml");
        return view.Load(&viewParams, &viewRels, &fonts, &pictures, &pres);
    }
    // Begin, End and Replay all walk this list, so the same parts open, close and replay each
    // change. A part edited by a test but not listed here would be left out of undo and redo.
    std::vector<bos::DDataObject*> Parts() {
        std::vector<bos::DDataObject*> parts = {&rels, &pres};
        if (hasView)
            parts.insert(parts.end(), {&viewRels, &view});
        return parts;
    }
    // The log's change is set up before any part starts its own. The kind is kInsertSlide for
    // every edit, deletions and reorders included. Edits that are to be undone stand between this
    // call and End.
    ResultCode Begin() {
        OSTX_TRY(log.SetupChange(bos::DXmlGenericChange::kInsertSlide));
        for (bos::DDataObject* part : Parts())
            OSTX_TRY(part->StartChange());
        return kResultOk;
    }
    // Closes the change in every part first and then breaks the log's run of changes, so that what
    // follows is not joined to this edit.
    ResultCode End() {
        for (bos::DDataObject* part : Parts())
            OSTX_TRY(part->EndChange());
        return log.BreakChangesRun();
    }
    // Loads one recorded change into the log, lets each part take back or repeat its share of it,
    // and clears the loaded change again. Whether a part reports that it changed is not looked at;
    // the tests compare bytes and lists instead.
    ResultCode Replay(bool undo) {
        OSTX_TRY(undo ? log.LoadPreviousChange() : log.LoadNextChange());
        for (bos::DDataObject* part : Parts()) {
            bool changed = false;
            OSTX_TRY(undo ? part->Undo(&changed) : part->Redo(&changed));
        }
        return log.ClearLoadedChange();
    }
    // Flushes the part before reading its stream from the start, so the bytes are those the part
    // leaves after its edits. The two arguments must belong together. A failed read ends the loop
    // just as the end of the data does, so it shows up as a shorter string in the comparison.
    std::string Bytes(bos::DDataObject& part, WorkingPart& stream) {
        EXPECT_EQ(part.Flush(), kResultOk);
        std::string out;
        EXPECT_EQ(stream.stream->Seek(0, IZuvStream::kFromStart), kResultOk);
        char chunk[4096];
        unsigned n = 0;
        while (stream.stream->Read(sizeof chunk, chunk, &n) == kResultOk && n != 0)
            out.append(chunk, n);
        return out;
    }
    std::string PresBytes() { return Bytes(pres, presStream); }
    std::string RelsBytes() { return Bytes(rels, relsStream); }
    // Reads the part's lists in memory, not its bytes. The two are compared separately, because an
    // edit can change one without the other.
    std::vector<uint32_t> SlideIds() const {
        std::vector<uint32_t> ids;
        for (unsigned i = 0; i < pres.GetSlideCount(); ++i)
            ids.push_back(pres.GetSlideEntry(i).id);
        return ids;
    }
    /// The lists as text: "S id rid" per slide, "M id rid" per master, "N rid".
    std::string Lists() const {
        // Must keep the order and spelling of the Python script's lines, since the texts are
        // compared whole. For Presentation() it gives "S 256 rId2", "S 257 rId3", "S 260 rId4" and
        // "M 2147483648 rId1", with no N line.
        std::string out;
        for (unsigned i = 0; i < pres.GetSlideCount(); ++i)
            out += "S " + std::to_string(pres.GetSlideEntry(i).id) + " " +
                   pres.GetSlideEntry(i).relId + "\n";
        for (unsigned i = 0; i < pres.GetMasterCount(); ++i)
            out += "M " + std::to_string(pres.GetMasterEntry(i).id) + " " +
                   pres.GetMasterEntry(i).relId + "\n";
        if (pres.HasNotesMaster())
            out += std::string("N ") + pres.GetNotesMasterRelId() + "\n";
        return out;
    }
    // Positions that an edit has to shift when it adds or removes bytes in front of them. They are
    // compared as one vector with those found by a new parse, so the place of a difference tells
    // which list went wrong.
    std::vector<unsigned> Offsets() const {
        return {pres.GetSlideListOffset(),        pres.GetMasterListOffset(),
                pres.GetMasterListEnd(),          pres.GetNotesMasterListOffset(),
                pres.GetDefaultTextStyleOffset(), pres.GetCustomShowListOffset()};
    }
};

/// Python's reading of presentation parts: per file the same lines as Deck::Lists, then
/// "C name rid..." per custom show.
constexpr const char kPythonLists[] = R"(
import sys, xml.etree.ElementTree as ET
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id'
for path in sys.argv[1:]:
    root = ET.parse(path).getroot()
    print('FILE ' + path)
    for e in root.findall(P + 'sldIdLst/' + P + 'sldId'):
        print('S %s %s' % (e.get('id'), e.get(R)))
    for e in root.findall(P + 'sldMasterIdLst/' + P + 'sldMasterId'):
        print('M %s %s' % (e.get('id'), e.get(R)))
    for e in root.findall(P + 'notesMasterIdLst/' + P + 'notesMasterId'):
        print('N %s' % e.get(R))
    for show in root.findall(P + 'custShowLst/' + P + 'custShow'):
        print(' '.join(['C', show.get('name')] +
                       [s.get(R) for s in show.findall(P + 'sldLst/' + P + 'sld')]))
)";

// Every case goes through the same steps on a deck of its own: edit inside one change, parse the
// part's bytes again, save them for Python, undo, redo. Python runs once at the end over the files
// of all cases.
TEST(PptxPresentationEditsPeer, EditsReadBackUndoAndRedo) {
    // The shows name slides by relationship id, so adding or reordering slides leaves them as they
    // are. Only deletions alter them: removing rId4 turns "A rId4 rId2 rId4" into "A rId2" and
    // leaves show B in place with no slides.
    const char* const kShows = "C A rId4 rId2 rId4\nC B rId4\n";
    const struct {
        const char* name;
        std::function<ResultCode(Deck&)> edit;
        std::vector<uint32_t> ids; // the show order afterwards
        const char* shows;         // the custom shows afterwards
        // Null when the case adds no slide, which also skips the checks of the new id and its
        // path.
        const char* newSlidePath;  // the part the new slide's relationship names
    } cases[] = {
        {"append at the count",
         [](Deck& d) { return d.pres.AddSlideEntry(3, "ppt/slides/slide4.xml"); },
         {256, 257, 260, 261},
         kShows,
         "ppt/slides/slide4.xml"},
        {"insert at 0",
         [](Deck& d) { return d.pres.AddSlideEntry(0, "ppt/slides/slide4.xml"); },
         {261, 256, 257, 260},
         kShows,
         "ppt/slides/slide4.xml"},
        {"insert in the middle",
         [](Deck& d) { return d.pres.AddSlideEntry(2, "ppt/slides/slide9.xml"); },
         {256, 257, 261, 260},
         kShows,
         "ppt/slides/slide9.xml"},
        {"delete a slide twice in one show and once in another",
         [](Deck& d) { return d.pres.RemoveSlideEntry(2); },
         {256, 257},
         "C A rId2\nC B\n",
         nullptr},
        {"delete the first slide",
         [](Deck& d) { return d.pres.RemoveSlideEntry(0); },
         {257, 260},
         "C A rId4 rId4\nC B rId4\n",
         nullptr},
        {"reorder [a, b, c] into [c, a, b]",
         [](Deck& d) {
             // The whole list in its new order, not a set of moves: c (260) comes to the front,
             // and a and b follow.
             const uint32_t ids[] = {260, 256, 257};
             return d.pres.MoveSlideEntries(ids, 3);
         },
         {260, 256, 257},
         kShows,
         nullptr},
        {"reorder [a, b, c] into [b, c, a]",
         [](Deck& d) {
             // The opposite direction: a (256) goes behind the other two, so the elements after
             // the moved one close up.
             const uint32_t ids[] = {257, 260, 256};
             return d.pres.MoveSlideEntries(ids, 3);
         },
         {257, 260, 256},
         kShows,
         nullptr},
        {"a notes master right after the master list, then a slide",
         [](Deck& d) {
             // The master list ends at the very offset where the slide list starts, so an entry
             // put there has to push the slide list along. Adding a slide afterwards would land in
             // the wrong place if that offset had stayed behind.
             OSTX_TRY(d.pres.AddNotesMasterEntry("ppt/notesMasters/notesMaster1.xml"));
             return d.pres.AddSlideEntry(3, "ppt/slides/slide4.xml");
         },
         {256, 257, 260, 261},
         kShows,
         "ppt/slides/slide4.xml"},
    };
    const std::string original = Presentation();
    const std::string originalRels = PresentationRels();
    testsupport::ScopedDir out;
    std::vector<std::string> files;
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        Deck d(original, originalRels);
        ASSERT_EQ(d.Load(), kResultOk);
        const std::string before = d.Lists();
        // The largest id in the list is 260, so loading leaves 261 as the next one.
        EXPECT_EQ(d.state.GetNextSlideId(), 261u);
        ASSERT_EQ(d.Begin(), kResultOk);
        ASSERT_EQ(c.edit(d), kResultOk);
        ASSERT_EQ(d.End(), kResultOk);
        EXPECT_EQ(d.SlideIds(), c.ids);
        if (c.newSlidePath) {
            // The new slide took 261, which moves the counter on by one. The same id is then used
            // to look up the path that its new relationship names.
            EXPECT_EQ(d.state.GetNextSlideId(), 262u);
            char* path = nullptr;
            ASSERT_EQ(d.pres.GetSlidePath(261, &path), kResultOk);
            EXPECT_EQ(Take(path), c.newSlidePath);
        }
        // The offsets kept through the edit are those a fresh reading of the bytes finds, and
        // so are the lists.
        const std::vector<unsigned> kept = d.Offsets();
        // The lists and offsets are copied before ParsePresentation builds them anew from the
        // bytes. Taken after it, they would be compared with themselves.
        const std::string lists = d.Lists();
        ASSERT_EQ(d.pres.ParsePresentation(), kResultOk);
        EXPECT_EQ(d.Offsets(), kept);
        EXPECT_EQ(d.Lists(), lists);
        const std::string edited = d.PresBytes();
        const std::string editedRels = d.RelsBytes();
        // The case number keeps the names apart, and the folder belongs to the test rather than to
        // the loop, because Python reads the files only after the last case.
        files.push_back(out / ("case" + std::to_string(i) + ".xml"));
        testsupport::WriteAll(files.back(), edited);
        // Builds what Python should print for this file. The shows come from the table because
        // Lists does not hold them.
        expected += "FILE " + files.back() + "\n" + lists + c.shows;

        // Undo must give back the original text exactly, in both the presentation and its
        // relationships, and redo must then reach the edited bytes saved above. Comparing the
        // lists too shows that memory follows the streams.
        ASSERT_EQ(d.Replay(true), kResultOk);
        EXPECT_EQ(d.PresBytes(), original);
        EXPECT_EQ(d.RelsBytes(), originalRels);
        EXPECT_EQ(d.Lists(), before);
        ASSERT_EQ(d.Replay(false), kResultOk);
        EXPECT_EQ(d.PresBytes(), edited);
        EXPECT_EQ(d.RelsBytes(), editedRels);
        EXPECT_EQ(d.Lists(), lists);
    }
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kPythonLists};
    argv.insert(argv.end(), files.begin(), files.end());
    const testsupport::RunResult r = testsupport::Run(argv, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

// Looks at the bytes, because the ids alone could not tell a moved element from a list written
// anew: that would lose the newline between a and b or the explicit end tag of c.
TEST(PptxPresentation, ReorderMovesOnlyTheElementOutOfPlace) {
    Deck d(Presentation(), PresentationRels());
    ASSERT_EQ(d.Load(), kResultOk);
    ASSERT_EQ(d.Begin(), kResultOk);
    const uint32_t ids[] = {260, 256, 257};
    ASSERT_EQ(d.pres.MoveSlideEntries(ids, 3), kResultOk);
    ASSERT_EQ(d.End(), kResultOk);
    // c's element moved before a's; a and b kept their bytes, the blank between them included.
    EXPECT_NE(d.PresBytes().find("<p:sldIdLst><p:sldId id=\"260\" r:id=\"rId4\"></p:sldId>"
                                 "<p:sldId id=\"256\" r:id=\"rId2\"/>\n<p:sldId id=\"257\" "
                                 "r:id=\"rId3\"/></p:sldIdLst>"),
              std::string::npos)
        << d.PresBytes();
}

// With three slides, a new one may go to positions 0 to 3, where 3 appends, so 4 is the first
// refused. A deletion may name 0 to 2, so 3 is refused.
TEST(PptxPresentation, RefusedEditsChangeNothing) {
    const struct {
        const char* name;
        std::function<ResultCode(Deck&)> edit;
        ResultCode rc;
    } cases[] = {
        {"index past the count",
         [](Deck& d) { return d.pres.AddSlideEntry(4, "ppt/slides/slide4.xml"); },
         bos::kErrPptxIdNotFound},
        {"delete past the count", [](Deck& d) { return d.pres.RemoveSlideEntry(3); },
         bos::kErrPptxSlideIndex},
        {"reorder to an id not in the list",
         [](Deck& d) {
             // The count is right and two of the ids are known, so the unknown 999 is the only
             // reason to refuse. Nothing may have been moved by the time it is noticed.
             const uint32_t ids[] = {999, 256, 257};
             return d.pres.MoveSlideEntries(ids, 3);
         },
         bos::kErrPptxIdNotFound},
        {"no next slide id",
         [](Deck& d) {
             // The counter is set after loading, because loading in the open state would replace
             // it with 261.
             OSTX_TRY(d.state.SetNextSlideId(0x7FFE7FFE));
             return d.pres.AddSlideEntry(0, "ppt/slides/slide4.xml");
         },
         bos::kErrPptxNoNextSlideId},
        {"a next slide id reading would refuse",
         [](Deck& d) {
             // This is 2^31, the value that reading refuses as a slide id. Adding has to refuse it
             // as well, or it would write a part that could not be loaded again.
             OSTX_TRY(d.state.SetNextSlideId(0x80000000));
             return d.pres.AddSlideEntry(0, "ppt/slides/slide4.xml");
         },
         bos::kErrPptxNoNextSlideId},
        {"a second notes master",
         [](Deck& d) {
             // The first call is meant to succeed and changes the bytes, so this case compares
             // before and after the second call by itself. The second names another path and is
             // refused all the same: one notes master is the limit.
             OSTX_TRY(d.pres.AddNotesMasterEntry("ppt/notesMasters/notesMaster1.xml"));
             const std::string once = d.PresBytes();
             const ResultCode rc = d.pres.AddNotesMasterEntry("ppt/notesMasters/n2.xml");
             EXPECT_EQ(d.PresBytes(), once);
             return rc;
         },
         bos::kErrPptxNotesMasterExists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(Presentation(), PresentationRels());
        ASSERT_EQ(d.Load(), kResultOk);
        const std::string rels = d.RelsBytes();
        const std::string lists = d.Lists();
        ASSERT_EQ(d.Begin(), kResultOk);
        EXPECT_EQ(c.edit(d), c.rc);
        ASSERT_EQ(d.End(), kResultOk);
        // The notes master case has made one valid edit by now, so it differs from the original
        // and was checked inside its own function.
        if (c.rc != bos::kErrPptxNotesMasterExists) {
            EXPECT_EQ(d.PresBytes(), Presentation());
            EXPECT_EQ(d.RelsBytes(), rels);
            EXPECT_EQ(d.Lists(), lists);
        }
    }
}

// The list is the self-closing <p:sldIdLst/>, which has no place for a child. The edit must turn
// it into a start and an end tag, and undo must bring the short form back byte for byte.
TEST(PptxPresentation, AddingToAnEmptySlideListOpensIt) {
    const std::string xml =
        std::string(kHead) +
        "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
        "<p:sldIdLst/><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>";
    Deck d(xml, PresentationRels());
    ASSERT_EQ(d.Load(), kResultOk);
    EXPECT_EQ(d.pres.GetSlideCount(), 0u);
    // With no slide to count from, the next id is the lowest one allowed.
    EXPECT_EQ(d.state.GetNextSlideId(), 256u);
    ASSERT_EQ(d.Begin(), kResultOk);
    // The relationships already name this path as rId2, yet the entry gets a relationship of its
    // own, rId7, the first id after rId1 to rId6.
    ASSERT_EQ(d.pres.AddSlideEntry(0, "ppt/slides/slide1.xml"), kResultOk);
    ASSERT_EQ(d.End(), kResultOk);
    EXPECT_NE(d.PresBytes().find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId7\" /></p:sldIdLst>"),
              std::string::npos)
        << d.PresBytes();
    EXPECT_EQ(d.SlideIds(), std::vector<uint32_t>{256});
    ASSERT_EQ(d.Replay(true), kResultOk);
    EXPECT_EQ(d.PresBytes(), xml);
    EXPECT_EQ(d.pres.GetSlideCount(), 0u);
}

TEST(PptxPresentation, RemovingAllButOneSlideForACopy) {
    Deck d(Presentation(), PresentationRels());
    ASSERT_EQ(d.Load(), kResultOk);
    // The argument is the index of the slide to keep: 1 keeps 257. No change is begun and no undo
    // is tried. Afterwards the bytes hold one slide while the lists in memory still hold three, so
    // the two no longer agree.
    ASSERT_EQ(d.pres.RemoveAllSlideEntries(1), kResultOk);
    EXPECT_NE(d.PresBytes().find("<p:sldIdLst><p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst>"),
              std::string::npos)
        << d.PresBytes();
    EXPECT_EQ(d.pres.GetSlideCount(), 3u); // the lists in memory stay
    EXPECT_EQ(d.pres.RemoveAllSlideEntries(7), bos::kErrPptxIdNotFound);
}

TEST(PptxPresentationEditsPeer, DeletingASlideDropsItsFirstCollapsedOutlineEntry) {
    // The slide rId3 stands in three places: in the normal view's list, collapsed in the outline
    // list, and once more at the outline list's end. Only the second of these may go.
    const std::string view =
        "<?xml version=\"1.0\"?><p:viewPr xmlns:p=\"http://schemas.openxmlformats.org/"
        "presentationml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships\"><p:normalViewPr><p:sldLst><p:sld r:id=\"rId3\"/></p:sldLst>"
        "</p:normalViewPr><p:outlineViewPr><p:cViewPr><p:origin x=\"0\" y=\"0\"/></p:cViewPr>"
        "<p:sldLst><p:sld r:id=\"rId1\" collapse=\"1\"/><p:sld r:id=\"rId3\" collapse=\"1\"/>"
        "<p:sld r:id=\"rId2\"/><p:sld r:id=\"rId3\"/></p:sldLst></p:outlineViewPr></p:viewPr>";
    // The view has relationship ids of its own: slide3.xml is rId3 here but rId4 in the
    // presentation. An entry can therefore be matched only through the path, not by comparing ids.
    const std::string viewRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/relationships\">" +
        Rel("rId1", "slide", "slides/slide1.xml") + Rel("rId2", "slide", "slides/slide2.xml") +
        Rel("rId3", "slide", "slides/slide3.xml") + "</Relationships>";
    Deck d(Presentation(), PresentationRels(), view, viewRels);
    ASSERT_EQ(d.Load(), kResultOk);
    // Searching with rId1 included skips the normal view's list, which opens with the same tag but
    // starts with rId3.
    EXPECT_EQ(d.view.GetOutlineSlideListOffset(), view.find("<p:sldLst><p:sld r:id=\"rId1\""));
    ASSERT_EQ(d.Begin(), kResultOk);
    // The model deletes from the view first, while the index still names the slide.
    ASSERT_EQ(d.view.RemoveSlideEntry(2), kResultOk);
    ASSERT_EQ(d.pres.RemoveSlideEntry(2), kResultOk);
    ASSERT_EQ(d.End(), kResultOk);
    // The attribute collapse in the search text picks the right element, since neither of the
    // other two rId3 entries has it.
    std::string want = view;
    want.erase(want.find("<p:sld r:id=\"rId3\" collapse"),
               std::strlen("<p:sld r:id=\"rId3\" collapse=\"1\"/>"));
    EXPECT_EQ(d.Bytes(d.view, d.viewStream), want);
    ASSERT_EQ(d.Replay(true), kResultOk);
    EXPECT_EQ(d.Bytes(d.view, d.viewStream), view);
    EXPECT_EQ(d.PresBytes(), Presentation());
    EXPECT_EQ(d.SlideIds(), (std::vector<uint32_t>{256, 257, 260}));
}

/// A presentation part read without change tracking.
struct Plain {
    // The streams stand before the parts that read them, so they are destroyed after them.
    MemShiftStream relsStream, presStream;
    bos::DXmlRelationshipPart rels;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlPresentationPart pres;
    // Only the streams are set, so no platform, log or manager is involved. The relationships are
    // the same whatever xml is given, so an r:id used in it must be one of rId1 to rId6 to
    // resolve. Without a state, no next slide id is stored.
    ResultCode Load(const std::string& xml, bos::DPowerPointState* state = nullptr) {
        relsStream.bytes = PresentationRels();
        presStream.bytes = xml;
        bos::XmlDataLoadParams relsParams, presParams;
        relsParams.base.stream = &relsStream;
        presParams.base.stream = &presStream;
        OSTX_TRY(rels.Load(&relsParams, "ppt/"));
        return pres.Load(&presParams, &rels, &fonts, &pictures, state);
    }
};

// Slide ids run from 256 to 2^31 - 1, so 255 and 2147483648 are the nearest values outside. Each
// bad entry is otherwise in order: the master without r:id, for example, has an acceptable id. A
// missing root gives a different code from text that breaks off or is not well formed.
TEST(PptxPresentation, ReadingRefusesBadEntries) {
    const std::string masters =
        "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>";
    const struct {
        const char* name;
        std::string xml;
        ResultCode rc;
    } cases[] = {
        {"slide id 255",
         std::string(kHead) + "<p:sldIdLst><p:sldId id=\"255\" r:id=\"rId2\"/>"
                              "</p:sldIdLst></p:presentation>",
         bos::kErrPptxBadListEntry},
        {"slide id 2^31",
         std::string(kHead) + "<p:sldIdLst><p:sldId id=\"2147483648\" "
                              "r:id=\"rId2\"/></p:sldIdLst></p:presentation>",
         bos::kErrPptxBadListEntry},
        {"slide without id",
         std::string(kHead) + "<p:sldIdLst><p:sldId r:id=\"rId2\"/>"
                              "</p:sldIdLst></p:presentation>",
         bos::kErrPptxBadListEntry},
        {"slide without r:id",
         std::string(kHead) + "<p:sldIdLst><p:sldId id=\"256\"/></p:sldIdLst></p:presentation>",
         bos::kErrPptxBadListEntry},
        {"slide with an empty r:id",
         std::string(kHead) + "<p:sldIdLst><p:sldId id=\"256\" "
                              "r:id=\"\"/></p:sldIdLst></p:presentation>",
         bos::kErrPptxBadListEntry},
        {"master id 5",
         std::string(kHead) + "<p:sldMasterIdLst><p:sldMasterId id=\"5\" "
                              "r:id=\"rId1\"/></p:sldMasterIdLst></p:presentation>",
         bos::kErrPptxBadListEntry},
        {"master without r:id",
         std::string(kHead) + "<p:sldMasterIdLst><p:sldMasterId "
                              "id=\"2147483649\"/></p:sldMasterIdLst>"
                              "</p:presentation>",
         bos::kErrPptxBadListEntry},
        {"no root", "<?xml version=\"1.0\"?><p:sldIdLst/>", bos::kErrPptxMissingElement},
        {"an empty part", "", bos::kErrPptxMissingElement},
        {"cut inside the root", std::string(kHead) + masters + "<p:sldIdLst><p:sldId id=\"256\"",
         bos::kErrPptxMalformedXml},
        {"an unquoted attribute",
         std::string(kHead) + "<p:sldIdLst><p:sldId id=256 r:id=\"rId2\"/></p:sldIdLst>"
                              "</p:presentation>",
         bos::kErrPptxMalformedXml},
    };
    for (const auto& c : cases) {
        Plain p;
        EXPECT_EQ(p.Load(c.xml), c.rc) << c.name;
    }
}

TEST(PptxPresentation, SizesMastersAndNextSlideIds) {
    // A slide unit is 1587.5 EMU, that is 576 to the inch: 9144000 / 1587.5 = 5760. A fraction is
    // cut off, so 15875 gives 10 while 15874, just under it, gives 9. Without a size element the
    // slide is 5760 by 4320.
    const struct {
        const char* size;
        uint32_t width, height;
    } sizes[] = {
        {"<p:sldSz cx=\"9144000\" cy=\"6858000\"/>", 5760, 4320},
        {"<p:sldSz cx=\"12192000\" cy=\"6858000\" type=\"custom\"/>", 7680, 4320},
        {"<p:sldSz cx=\"15875\" cy=\"15874\"/>", 10, 9}, // truncated
        {"", 5760, 4320},
    };
    for (const auto& s : sizes) {
        Plain p;
        ASSERT_EQ(p.Load(std::string(kHead) + s.size + "</p:presentation>"), kResultOk);
        EXPECT_EQ(p.pres.GetSlideWidth(), s.width) << s.size;
        EXPECT_EQ(p.pres.GetSlideHeight(), s.height) << s.size;
    }

    // Masters without an id are numbered from 2^31 + 1.
    Plain p;
    ASSERT_EQ(p.Load(std::string(kHead) +
                     "<p:sldMasterIdLst><p:sldMasterId r:id=\"rId1\"/><p:sldMasterId "
                     "r:id=\"rId1\"/></p:sldMasterIdLst></p:presentation>"),
              kResultOk);
    ASSERT_EQ(p.pres.GetMasterCount(), 2u);
    EXPECT_EQ(p.pres.GetMasterEntry(0).id, 0x80000001u);
    EXPECT_EQ(p.pres.GetMasterEntry(1).id, 0x80000002u);
    // Both masters use rId1 and so share one path. The lookup by path returns the first of them,
    // 0x80000001.
    uint32_t id = 0;
    ASSERT_EQ(p.pres.GetMasterId("ppt/slideMasters/slideMaster1.xml", &id), kResultOk);
    EXPECT_EQ(id, 0x80000001u);
    EXPECT_EQ(p.pres.GetMasterId("ppt/slideMasters/slideMaster9.xml", &id),
              bos::kErrPptxIdNotFound);
    // The first call fails and leaves nothing to free; the second fills the pointer and Take frees
    // it.
    char* path = nullptr;
    EXPECT_EQ(p.pres.GetNotesMasterPath(&path), bos::kErrPptxNoNotesMaster);
    ASSERT_EQ(p.pres.GetViewPropsPath(&path), kResultOk);
    EXPECT_EQ(Take(path), "ppt/viewProps.xml");

    // The next slide id: the largest plus one, at least 256; a recovering or resuming state
    // keeps its own.
    const struct {
        bos::PptSaveState state;
        // The stored 300 differs from both 256 and 261, so the result shows which rule was
        // applied: 261 means computed from the slides, 300 means kept.
        uint32_t stored, next;
    } states[] = {{bos::kPptStateOpen, 300, 261},
                  {bos::kPptStateRecovering, 300, 300},
                  {bos::kPptStateResuming, 300, 300}};
    for (const auto& s : states) {
        testsupport::ScopedDir dir;
        FakePlatform platform(dir.str());
        bos::DPowerPointState state;
        ASSERT_EQ(state.Init(&platform, "3", true, true), kResultOk);
        ASSERT_EQ(state.SetState(s.state), kResultOk);
        // Set before the part is loaded, because loading is the step that replaces or keeps it.
        ASSERT_EQ(state.SetNextSlideId(s.stored), kResultOk);
        Plain deck;
        ASSERT_EQ(deck.Load(Presentation(), &state), kResultOk);
        EXPECT_EQ(state.GetNextSlideId(), s.next) << s.state;
        uint32_t slideId = 0;
        EXPECT_EQ(deck.pres.SlideIndexToId(3, &slideId), bos::kErrPptxSlideIndex);
        unsigned index = 0;
        ASSERT_EQ(deck.pres.SlideIdToIndex(260, &index), kResultOk);
        EXPECT_EQ(index, 2u);
        // 258 lies between two ids in the list, so the lookup has to match exactly and not settle
        // for a neighbour.
        EXPECT_EQ(deck.pres.SlideIdToIndex(258, &index), bos::kErrPptxIdNotFound);
        unsigned shows = 0;
        ASSERT_EQ(deck.pres.GetCustomShowCount(&shows), kResultOk);
        EXPECT_EQ(shows, 2u);
        (void)state.UnInit(true);
    }
}

TEST(PptxPresentation, DefaultTextStyleIsReadOnceAndBounded) {
    Plain p;
    ASSERT_EQ(p.Load(Presentation()), kResultOk);
    bos::PowerPointParaFormat para{};
    bos::PowerPointCharFormat chars{};
    // Levels count from 0, so lvl1pPr is level 0, and 9 is refused before the style is looked at
    // for a valid level.
    EXPECT_EQ(p.pres.GetDefaultStyle(9, &para, &chars), bos::kErrPptxStyleLevel);
    ASSERT_EQ(p.pres.GetDefaultStyle(0, &para, &chars), kResultOk);
    EXPECT_TRUE(chars.mask & bos::kPptCharSize);
    // The sz attribute is in hundredths of a point: 1800 becomes 18. The mask bit tells that the
    // size was really given and is not just the zero the struct started with.
    EXPECT_EQ(chars.size, 18u);
    // Served from the cache: the same again without a character format asked for.
    bos::PowerPointParaFormat again{};
    // The character format may be null when only the paragraph is wanted. Both paragraph structs
    // start zeroed, so what the style does not set compares equal too.
    ASSERT_EQ(p.pres.GetDefaultStyle(0, &again, nullptr), kResultOk);
    EXPECT_EQ(std::memcmp(&again, &para, sizeof para), 0);

    // Without a default text style nothing is filled.
    Plain bare;
    ASSERT_EQ(bare.Load(std::string(kHead) + "</p:presentation>"), kResultOk);
    bos::PowerPointCharFormat untouched;
    // A pattern other than zero is used so that even a write of zeros would show. The call still
    // succeeds: a missing style is no error, and the caller's values stay.
    std::memset(&untouched, 0xAB, sizeof untouched);
    bos::PowerPointCharFormat probe = untouched;
    ASSERT_EQ(bare.pres.GetDefaultStyle(0, &para, &probe), kResultOk);
    EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0);
}

} // namespace pptx_presentation_test
