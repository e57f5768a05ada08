// The binary model's resolved formatting, pictures, notes and comments: small fixtures where the
// answer is known, and Apache POI's reading of the corpus where it is not.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "core/byte-order.h"
#include "core/stream.h"
#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/fkp.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/stsh.h"

namespace test_model_formats {

namespace {

std::string Utf8(const VString& v) {
    std::string s;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        s += static_cast<char>(v.GetUCharAt(i));
    return s;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t'))
        parts.push_back(part);
    return parts;
}

struct Opened {
    explicit Opened(const std::string& path) : doc(path) { loaded = doc.Open(); }
    ~Opened() {
        if (loaded == kResultOk) {
            EXPECT_EQ(doc.model.CloseFile(), kResultOk);
        }
    }
    OpenDoc doc;
    ResultCode loaded = 0;
};

/// Reads a whole stream handed out by the model, then releases it.
std::vector<uint8_t> Drain(IZuvStream* stream) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (int guard = 0; guard < 1 << 20; ++guard) {
        unsigned got = 0;
        const ResultCode rc = stream->Read(sizeof buffer, buffer, &got);
        EXPECT_EQ(rc, kResultOk);
        if (rc != kResultOk || got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    stream->ReleaseStream();
    return bytes;
}

// ---- Blip kinds ----

TEST(ModelPictures, BlipKindsAndTheBytesBeforeTheirData) {
    struct Case {
        uint32_t instance;
        uint32_t kind;
        unsigned skip;
        bool metafile;
    } cases[] = {
        {0x216, 2, 50, true},  {0x217, 2, 66, true},  {0x3D4, 6, 50, true},  {0x3D5, 6, 66, true},
        {0x542, 1, 50, true},  {0x46A, 3, 17, false}, {0x46B, 3, 33, false}, {0x6E0, 5, 17, false},
        {0x6E1, 5, 33, false}, {0x7A8, 4, 17, false}, {0x6E2, 0, 0, false},  {0x000, 0, 0, false},
    };
    for (const Case& c : cases) {
        const BlipKind k = ClassifyBlip(c.instance << 4 | 0xF01Au << 16);
        EXPECT_EQ(k.graphicKind, c.kind) << std::hex << c.instance;
        EXPECT_EQ(k.skip, c.skip) << std::hex << c.instance;
        EXPECT_EQ(k.metafile, c.metafile) << std::hex << c.instance;
    }
}

/// A WMF blip appended to the Data working stream of an open document, with the given
/// compression byte and data; returns the position just after its header word.
unsigned AppendMetafileBlip(DStream* data, uint8_t compression, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> record(8 + 48 + 2);
    put_le32(0x216u << 4 | 0xF01Bu << 16, record.data());
    put_le32(uint32_t(48 + 2 + body.size()), record.data() + 4);
    record[8 + 48] = compression;
    record[8 + 49] = 0xFE;
    record.insert(record.end(), body.begin(), body.end());
    unsigned end = 0;
    EXPECT_EQ(data->GetSize(&end), kResultOk);
    EXPECT_EQ(data->Seek(end, IZuvStream::kFromStart), kResultOk);
    unsigned written = 0;
    EXPECT_EQ(data->Write(unsigned(record.size()), record.data(), &written), kResultOk);
    EXPECT_EQ(data->GetFile()->FlushBuffer(), kResultOk);
    return end + 4;
}

TEST(ModelPicturesCorpus, MetafilesHonourTheirCompressionByte) {
    Opened o(testsupport::CorpusPath("poi/document/53379.doc"));
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModelFormats f(&o.doc.model);
    DStream* data = o.doc.model.GetDataStream();
    ASSERT_NE(data, nullptr);

    std::vector<uint8_t> plain(3000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 7 % 251);
    uLongf packedSize = compressBound(uLong(plain.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, plain.data(), uLong(plain.size())), Z_OK);
    packed.resize(packedSize);

    struct Case {
        const char* what;
        uint8_t compression;
        const std::vector<uint8_t>* stored;
        uint32_t kind;
    } cases[] = {
        {"deflated", 0x00, &packed, 2},
        {"stored as it is", 0xFE, &plain, 2},
        {"unknown compression", 0x55, &plain, 0},
    };
    for (const Case& c : cases) {
        const unsigned position = AppendMetafileBlip(data, c.compression, *c.stored);
        unsigned size = 0;
        ASSERT_EQ(data->GetSize(&size), kResultOk);
        GraphicType g{};
        ASSERT_EQ(
            f.IdentifyGraphicData(false, 0x216u << 4 | 0xF01Bu << 16, position, size, nullptr, &g),
            kResultOk)
            << c.what;
        EXPECT_EQ(g.graphicKind, c.kind) << c.what;
        if (c.kind == 0) {
            EXPECT_EQ(g.dataStream, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(g.dataStream, nullptr) << c.what;
        EXPECT_EQ(Drain(g.dataStream), plain) << c.what;
    }

    // A record longer than the picture's extent hands out nothing.
    const unsigned position = AppendMetafileBlip(data, 0xFE, plain);
    GraphicType g{};
    ASSERT_EQ(f.IdentifyGraphicData(false, 0x216u << 4 | 0xF01Bu << 16, position, position + 100,
                                    nullptr, &g),
              kResultOk);
    EXPECT_EQ(g.graphicKind, 0u);
    EXPECT_EQ(g.dataStream, nullptr);
}

uint32_t KindOfExtension(const std::string& ext) {
    static const std::map<std::string, uint32_t> kinds = {{"pict", 1}, {"wmf", 2}, {"jpg", 3},
                                                          {"bmp", 4},  {"png", 5}, {"emf", 6}};
    auto it = kinds.find(ext);
    return it == kinds.end() ? 0 : it->second;
}

// Every inline picture of the main text: kind, size and the bytes of its stream as POI reads
// them (metafiles inflated).
TEST(ModelPicturesCorpusPeer, InlinePicturesAgreeWithPoi) {
    const std::vector<std::string> files = {"53379.doc",
                                            "Bug44603.doc",
                                            "Bug47731.doc",
                                            "Bug51890.doc",
                                            "equation.doc",
                                            "testPictures.doc",
                                            "two_images.doc",
                                            "word_with_embeded.doc",
                                            "picture.doc",
                                            "Picture_Alternative_Text.doc",
                                            "testCroppedPictures.doc"};
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(testsupport::CorpusPath("poi/document/" + f));
    const auto dumps = PoiDumps("pictures", paths);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        Opened o(paths[i]);
        ASSERT_EQ(o.loaded, kResultOk);
        DWordModelFormats f(&o.doc.model);
        const std::vector<uint32_t>* ends = nullptr;
        ASSERT_EQ(f.GetParagraphEnds(&ends), kResultOk);
        const uint32_t mainEnd = o.doc.model.GetFib()->GetMainTextCount();
        // Our pictures by their Data-stream offset.
        std::map<uint32_t, std::pair<GraphicType, std::vector<uint8_t>>> ours;
        for (unsigned cp = 0; cp < mainEnd;) {
            unsigned start = 0, end = 0;
            wdSmallCHP chp;
            const ResultCode rc = f.GetCharacterFormat(cp, &start, &end, &chp, false);
            if (rc == kErrFormatNoRange) { // text no character page covers
                ++cp;
                continue;
            }
            ASSERT_EQ(rc, kResultOk) << cp;
            ASSERT_GT(end, cp);
            if ((chp.flags & ChpFlags::kSpec) && chp.fcPic != 0xFFFFFFFF &&
                !ours.count(chp.fcPic)) {
                GraphicType g{};
                ASSERT_EQ(f.GetInlineGraphic(cp, nullptr, &g), kResultOk);
                std::vector<uint8_t> bytes;
                if (g.dataStream)
                    bytes = Drain(g.dataStream);
                ours[chp.fcPic] = {g, bytes};
            }
            cp = end;
        }
        unsigned compared = 0;
        for (const auto& line : dumps[i]) {
            const auto p = Split(line);
            if (p.size() != 7 || p[0] != "picture")
                continue;
            const uint32_t offset = uint32_t(std::stoul(p[1]));
            auto it = ours.find(offset);
            if (it == ours.end())
                continue; // POI lists pictures the text does not show (drawn objects' stores)
            ++compared;
            const GraphicType& g = it->second.first;
            const auto& bytes = it->second.second;
            EXPECT_EQ(g.graphicKind, KindOfExtension(p[2])) << offset;
            EXPECT_EQ(g.width, std::stoi(p[3])) << offset;
            EXPECT_EQ(g.height, std::stoi(p[4])) << offset;
            if (KindOfExtension(p[2]) == 0)
                continue;
            EXPECT_EQ(bytes.size(), std::stoul(p[5])) << offset;
            EXPECT_EQ(crc32(0, bytes.data(), uInt(bytes.size())), std::stoul(p[6])) << offset;
        }
        EXPECT_GT(compared, 0u);
    }
}

TEST(ModelPicturesCorpus, OffsetsPastTheDataStreamGiveNoPicture) {
    Opened o(testsupport::CorpusPath("poi/document/two_images.doc"));
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModelFormats f(&o.doc.model);
    GraphicType g{};
    // CP 0 holds no picture in its run: kind 0, success, no stream.
    wdSmallCHP chp;
    ASSERT_EQ(f.GetCharacterFormat(0, nullptr, nullptr, &chp, false), kResultOk);
    if (chp.fcPic == 0xFFFFFFFF) {
        ASSERT_EQ(f.GetInlineGraphic(0, nullptr, &g), kResultOk);
        EXPECT_EQ(g.graphicKind, 0u);
        EXPECT_EQ(g.dataStream, nullptr);
    }
    wdPICF picf;
    unsigned size = 0;
    ASSERT_EQ(o.doc.model.GetDataStream()->GetSize(&size), kResultOk);
    EXPECT_NE(f.GetGraphicHeader(size - 10, &picf), kResultOk);
}

// ---- Sections, notes, comments ----

TEST(ModelFormatsCorpus, SectionsWithoutPropertiesHaveLetterPages) {
    // Each document's first section as stored, then the same section with its property list
    // taken away: it falls back to the letter page, whatever the document's own size.
    for (const char* name : {"poi/document/simple.doc", "poi/document/Word6_sections2.doc",
                             "poi/document/page-break.doc", "poi/document/test2.doc"}) {
        SCOPED_TRACE(name);
        Opened o(testsupport::CorpusPath(name));
        if (o.loaded != kResultOk)
            continue;
        DSed* sed = o.doc.model.GetSections();
        ASSERT_NE(sed, nullptr);
        ASSERT_GT(sed->GetCount(), 0u);
        unsigned start = 0, end = 0;
        wdSED entry{};
        ASSERT_EQ(sed->GetRangeByIndex(0, &start, &end, &entry), kResultOk);
        IDataProvider& data = o.doc.model;
        uint32_t s = 0, e = 0;
        wdSmallSEP stored;
        stored.xaPage = 1;
        ASSERT_EQ(data.GetSectionProperties(kDomainMain, start, &s, &e, &stored), kResultOk);
        EXPECT_EQ(s, start);
        EXPECT_EQ(e, end);
        EXPECT_GT(stored.xaPage, 1000);

        entry.fcSepx = wdSED::kNoSepx;
        ASSERT_EQ(sed->SetRangeByIndex(0, nullptr, nullptr, &entry), kResultOk);
        wdSmallSEP bare;
        bare.xaPage = 1;
        bare.yaPage = 1;
        ASSERT_EQ(data.GetSectionProperties(kDomainMain, start, &s, &e, &bare), kResultOk);
        EXPECT_EQ(bare.xaPage, 12240);
        EXPECT_EQ(bare.yaPage, 15840);
        EXPECT_EQ(s, start);
        EXPECT_EQ(e, end);
    }
}

/// A document LibreOffice writes from a flat ODT: three footnotes, and a comment by "AB".
std::string WriteNotesFixture(const std::string& folder) {
    const std::string fodt = folder + "/notes.fodt";
    std::ofstream(fodt)
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        << R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
        << R"(xmlns:dc="http://purl.org/dc/elements/1.1/" )"
        << R"(xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.3" )"
        << R"(office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>)"
        << R"(<text:p>One<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>First note</text:p></text:note-body></text:note>)"
        << R"( two<text:note text:id="n2" text:note-class="footnote"><text:note-citation>2</text:note-citation><text:note-body><text:p>Second note</text:p></text:note-body></text:note>)"
        << R"( three<text:note text:id="n3" text:note-class="footnote"><text:note-citation>3</text:note-citation><text:note-body><text:p>Third note</text:p></text:note-body></text:note> end.</text:p>)"
        << R"(<text:p>Commented<office:annotation><dc:creator>Alice Brown</dc:creator><meta:creator-initials>AB</meta:creator-initials><dc:date>2020-01-01T10:00:00</dc:date><text:p>A remark</text:p></office:annotation> text.</text:p>)"
        << R"(</office:text></office:body></office:document>)";
    const auto run = testsupport::SofficeConvert(folder, "doc", folder, {fodt});
    EXPECT_EQ(run.status, 0) << run.err;
    return folder + "/notes.doc";
}

TEST(ModelNotesCorpusPeer, ReferenceTextsRangesAndMarks) {
    testsupport::ScopedDir dir;
    const std::string path = WriteNotesFixture(dir.str());
    ASSERT_TRUE(std::filesystem::exists(path));
    Opened o(path);
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModelFormats f(&o.doc.model);
    // "One¹ two² three³ end.": the references stand at 3, 8 and 15; the notes' texts follow one
    // another in the footnote story.
    struct Case {
        unsigned referenceCp;
        const char* text;
        unsigned storyStart, storyEnd;
    } cases[] = {{3, "1", 0, 13}, {8, "2", 13, 27}, {15, "3", 27, 40}};
    for (const Case& c : cases) {
        VString text;
        ASSERT_EQ(f.GetNoteReferenceText(kDomainFootnotes, kDomainMain, c.referenceCp, &text),
                  kResultOk);
        EXPECT_EQ(Utf8(text), c.text);
        unsigned start = 0, end = 0;
        ASSERT_EQ(f.GetNoteRange(kDomainFootnotes, kDomainMain, c.referenceCp, &start, &end),
                  kResultOk);
        EXPECT_EQ(start, c.storyStart);
        EXPECT_EQ(end, c.storyEnd);
        // From inside the note's own text: the same number, and the mark it belongs to.
        const unsigned inside = c.storyStart + 2;
        ASSERT_EQ(f.GetNoteReferenceText(kDomainFootnotes, kDomainFootnotes, inside, &text),
                  kResultOk);
        EXPECT_EQ(Utf8(text), c.text);
        unsigned reference = 0;
        ASSERT_EQ(f.GetNoteReferenceOffset(kDomainFootnotes, kDomainFootnotes, inside, &reference),
                  kResultOk);
        EXPECT_EQ(reference, c.referenceCp);
    }

    // The same answers through the model's data-provider operations.
    IDataProvider& data = o.doc.model;
    VString third;
    ASSERT_EQ(data.GetFootnoteReferenceText(kDomainMain, 15, &third), kResultOk);
    EXPECT_EQ(Utf8(third), "3");
    uint32_t noteStart = 0, noteEnd = 0, reference = 0;
    ASSERT_EQ(data.GetFootnoteRange(kDomainMain, 15, &noteStart, &noteEnd), kResultOk);
    EXPECT_EQ(noteStart, 27u);
    EXPECT_EQ(noteEnd, 40u);
    ASSERT_EQ(data.GetFootnoteReferenceOffset(kDomainFootnotes, 30, &reference), kResultOk);
    EXPECT_EQ(reference, 15u);

    VString mark;
    ASSERT_EQ(data.GetAnnotationReferenceText(kDomainMain, 31, &mark), kResultOk);
    EXPECT_EQ(Utf8(mark), "[AB]");
    ASSERT_EQ(f.GetAnnotationReferenceText(kDomainMain, 31, &mark), kResultOk);
    EXPECT_EQ(Utf8(mark), "[AB]");
    ASSERT_EQ(f.GetAnnotationReferenceText(kDomainComments, 3, &mark), kResultOk);
    EXPECT_EQ(Utf8(mark), "[AB]");
    unsigned start = 0, end = 0;
    ASSERT_EQ(f.GetNoteRange(kDomainComments, kDomainMain, 31, &start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 10u);
}

// ---- Styles ----

TEST(ModelFormatsCorpus, StyleChainsOutsideTheSheetOrCyclicStop) {
    Opened o(testsupport::CorpusPath("poi/document/Bug51890.doc"));
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModelFormats f(&o.doc.model);
    DStsh* stsh = o.doc.model.GetStyleSheet();
    uint32_t count = 0;
    ASSERT_EQ(stsh->GetStyleCount(&count), kResultOk);

    // An index at or above the count changes nothing and succeeds.
    for (unsigned istd : {count, count + 1, 4095u, 0xFFFFu}) {
        wdSmallPAP pap;
        wdSmallCHP chp;
        pap.istd = 7;
        chp.hps = 31;
        ASSERT_EQ(f.ApplyStyleChain(istd, &pap, &chp, nullptr), kResultOk);
        EXPECT_EQ(pap.istd, 7) << istd;
        EXPECT_EQ(pap.dxaLeft, 0) << istd;
        EXPECT_EQ(chp.hps, 31) << istd;
        EXPECT_EQ(chp.flags, 0) << istd;
    }

    // Make Normal's base style the heading that is based on it: the chain is cut at the cycle.
    unsigned heading = 0;
    for (unsigned istd = 1; istd < count && heading == 0; ++istd) {
        uint16_t base = 0;
        if (stsh->GetBaseStyle(uint16_t(istd), &base) == kResultOk && base == 0)
            heading = istd;
    }
    ASSERT_NE(heading, 0u);
    std::vector<uint8_t> normal;
    ASSERT_EQ(stsh->ReadSlot(0, &normal), kResultOk);
    ASSERT_GE(normal.size(), 8u);
    // istdBase is the high 12 bits of the STD's second word (after cbStd).
    const uint16_t word = get_ule16(normal.data() + 4);
    put_le16(uint16_t((word & 0x000F) | heading << 4), normal.data() + 4);
    ASSERT_EQ(stsh->RemoveEntryAtOffset(stsh->GetSlotOffset(0), uint16_t(normal.size())),
              kResultOk);
    ASSERT_EQ(stsh->InsertEntryAtOffset(stsh->GetSlotOffset(0), uint16_t(normal.size()),
                                        reinterpret_cast<const char*>(normal.data())),
              kResultOk);
    uint16_t base = 0;
    ASSERT_EQ(stsh->GetBaseStyle(0, &base), kResultOk);
    ASSERT_EQ(base, heading);
    wdSmallPAP resolved;
    EXPECT_EQ(f.ApplyStyleChain(heading, &resolved, nullptr, nullptr), kResultOk);
    EXPECT_EQ(resolved.istd, int16_t(heading));
    EXPECT_EQ(f.ApplyStyleChain(0, &resolved, nullptr, nullptr), kResultOk);
    EXPECT_EQ(resolved.istd, 0);
}

// ---- Resolved formatting against POI ----

std::vector<std::string> PoiReadableDocs() {
    std::vector<std::string> paths;
    for (const auto& e :
         std::filesystem::directory_iterator(testsupport::CorpusPath("poi/document")))
        if (e.path().extension() == ".doc")
            paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

/// Documents whose formatting waits for fast-saved pieces to be merged.
const std::set<std::string> kFastSaved = {"o_kurs.doc", "ob_is.doc", "rasp.doc"};

/// The fields of a "para" line.
enum ParaField : size_t {
    kParaStyle = 3,
    kParaJc,
    kParaLeft,
    kParaRight,
    kParaFirst,
    kParaBefore,
    kParaAfter,
    kParaLine,
    kParaMult,
    kParaDepth,
    kParaIlfo,
    kParaIlvl,
    kParaFields
};

/// Paragraphs (file, start) where POI is wrong, and the fields not compared there.
struct PoiParagraphFault {
    const char* file;
    unsigned start;
    std::vector<size_t> fields;
};
const PoiParagraphFault kPoiParagraphFaults[] = {
    // POI gives a one-character paragraph the property list of the paragraph after it as well
    // (centred); the page entry of its mark has no justification.
    {"Bug53380_1.doc", 6466, {kParaJc}},
    // A heading whose mark lies in a 16-bit piece that starts inside the mark's page entry:
    // POI rebuilds the paragraph with an empty property list (style 0, no list); the entry
    // gives Heading 2 and its list, as the document's other headings of that kind.
    {"Bug50936_3.doc", 9724, {kParaStyle, kParaBefore, kParaIlfo, kParaIlvl}},
};

/// Documents whose paragraph bounds POI makes otherwise, so that only runs are compared. The
/// paragraph pages cover none of the first 1,024 CPs and their entries end in the middle of
/// words: we end paragraphs where the entries end ([MS-DOC] paragraph boundaries), POI at the
/// marks it finds in the text.
const std::set<std::string> kPoiParagraphBounds = {"Bug48075.doc"};

/// Documents POI reads wrongly as a whole: fuzzed property lists that POI reads past the
/// length they state. In the first the style sheet's Normal (so every paragraph and run
/// derives from other bytes than ours), in the second the paragraphs' own (POI's table depth
/// 29, indents and styles come from the bytes after them).
const std::set<std::string> kPoiDocumentFaults = {
    "clusterfuzz-testcase-minimized-POIHWPFFuzzer-5050208641482752.doc",
    "clusterfuzz-testcase-minimized-POIHWPFFuzzer-4951943183990784.doc"};

std::string FieldOf(const wdSmallPAP& pap, size_t field) {
    switch (field) {
    case kParaJc:
        return std::to_string(int(pap.jc));
    case kParaLeft:
        return std::to_string(pap.dxaLeft);
    case kParaRight:
        return std::to_string(pap.dxaRight);
    case kParaFirst:
        return std::to_string(pap.dxaLeft1);
    case kParaBefore:
        return std::to_string(pap.dyaBefore);
    case kParaAfter:
        return std::to_string(pap.dyaAfter);
    case kParaLine:
        return std::to_string(pap.dyaLine);
    case kParaMult:
        return std::to_string(pap.fMultLinespace);
    default:
        return {};
    }
}

/// Whether the paragraph whose mark is at `markCp` has a property list: a page entry at offset
/// 0 gives none, and the paragraph the defaults ([MS-DOC] BxPap).
bool HasParagraphPropertyList(DWordModel& model, unsigned markCp) {
    unsigned fc = 0;
    if (model.GetPieceTable()->CP2FC(markCp, &fc) != kResultOk)
        return true;
    std::vector<uint8_t> grpprl(DPx::kMaxGrpprl);
    uint16_t length = 0;
    if (model.GetParaPages()->GetGrpprlByOffset(fc, nullptr, &length, grpprl.data()) !=
        kResultOk)
        return true;
    return length >= 2;
}

TEST(ModelFormatsCorpusPeer, ResolvedRunsAndParagraphsAgreeWithPoi) {
    const auto paths = PoiReadableDocs();
    const auto dumps = PoiDumps("resolved", paths);
    unsigned files = 0;
    std::map<std::string, unsigned> poiFaults; // by reason, to see each rule still applies
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string name = std::filesystem::path(paths[i]).filename().string();
        if (dumps[i].size() < 2 || dumps[i][1].rfind("refused", 0) == 0 || kFastSaved.count(name) ||
            kPoiDocumentFaults.count(name))
            continue;
        SCOPED_TRACE(name);
        Opened o(paths[i]);
        if (o.loaded != kResultOk)
            continue;
        ++files;
        DWordModelFormats f(&o.doc.model);
        DStsh* stsh = o.doc.model.GetStyleSheet();
        DWordModelSprmInfoProvider sprmInfo(&o.doc.model);
        unsigned mismatches = 0;
        // POI's paragraphs by start: end and style (its lines come before its runs).
        std::map<unsigned, std::pair<unsigned, int>> poiParagraphs;
        for (const auto& line : dumps[i]) {
            const auto p = Split(line);
            if (mismatches > 5)
                break;
            if (p.size() == kParaFields && p[0] == "para") {
                const unsigned start = unsigned(std::stoul(p[1]));
                const unsigned end = unsigned(std::stoul(p[2]));
                poiParagraphs[start] = {end, std::stoi(p[kParaStyle])};
                unsigned s = 0, e = 0;
                wdSmallPAP pap;
                ASSERT_EQ(f.GetParagraphFormat(start, &s, &e, &pap), kResultOk) << start;
                // POI also ends paragraphs at section marks that the paragraph pages run over:
                // its pieces of one of our paragraphs are not compared.
                if (s <= start && end <= e && (s != start || e != end))
                    continue;
                if (kPoiParagraphBounds.count(name))
                    continue;
                std::ostringstream ours;
                ours << "para\t" << s << '\t' << e << '\t' << pap.istd << '\t' << int(pap.jc)
                     << '\t' << pap.dxaLeft << '\t' << pap.dxaRight << '\t' << pap.dxaLeft1 << '\t'
                     << pap.dyaBefore << '\t' << pap.dyaAfter << '\t' << pap.dyaLine << '\t'
                     << pap.fMultLinespace << '\t' << pap.itap << '\t' << pap.ilfo << '\t'
                     << int(pap.ilvl);
                if (ours.str() == line)
                    continue;
                auto mine = Split(ours.str());
                // Differences run down to POI, field by field: ours is taken for POI's there.
                auto excuse = [&](size_t field, const char* reason) {
                    if (mine[field] != p[field]) {
                        mine[field] = p[field];
                        ++poiFaults[reason];
                    }
                };
                // A mark whose page entry has offset 0 has no property list: the paragraph has
                // the defaults. POI reads the page's first bytes (its FC table) as one.
                if (e > s && !HasParagraphPropertyList(o.doc.model, e - 1)) {
                    for (size_t k = kParaStyle; k < kParaFields; ++k)
                        excuse(k, "no property list");
                }
                // POI's paragraphs take their style's own properties but not those the style
                // inherits from its base styles (POI's style sheet has them; its paragraphs
                // do not): where ours is the whole chain's value and POI's the style's alone.
                wdSmallPAP chain, own;
                ASSERT_EQ(f.ApplyStyleChain(unsigned(pap.istd), &chain, nullptr, nullptr),
                          kResultOk);
                ASSERT_EQ(f.ApplyStyle(unsigned(pap.istd), &own, nullptr, nullptr), kResultOk);
                for (size_t k = kParaJc; k <= kParaMult; ++k)
                    if (mine[k] == FieldOf(chain, k) && p[k] == FieldOf(own, k))
                        excuse(k, "base style");
                // List levels run 0 to 8; POI keeps a larger level the file gives (outside any
                // list) where we keep 0.
                if (pap.ilfo == 0 && pap.ilvl == 0 && std::stoul(p[kParaIlvl]) > 8)
                    excuse(kParaIlvl, "level above 8");
                // A list override the document does not have names no list: POI keeps it.
                if (pap.ilfo == 0 && std::stoul(p[kParaIlfo]) > sprmInfo.GetMaxILfo())
                    excuse(kParaIlfo, "no such list override");
                for (const PoiParagraphFault& fault : kPoiParagraphFaults)
                    if (name == fault.file && start == fault.start)
                        for (size_t k : fault.fields)
                            excuse(k, "listed");
                std::string joined = mine[0];
                for (size_t k = 1; k < mine.size(); ++k)
                    joined += '\t' + mine[k];
                if (joined == line)
                    continue;
                // POI does not apply the paragraph properties of list levels: for a paragraph
                // whose own properties or style name a list, indents and spacing are left out.
                wdSmallPAP style;
                const bool listed =
                    pap.ilfo != 0 ||
                    (stsh->CheckCacheForStyle(uint16_t(pap.istd), &style) && style.ilfo != 0);
                if (listed) {
                    for (size_t k : {kParaLeft, kParaRight, kParaFirst, kParaBefore, kParaAfter})
                        mine[k] = p[k];
                    joined = mine[0];
                    for (size_t k = 1; k < mine.size(); ++k)
                        joined += '\t' + mine[k];
                    if (joined == line)
                        continue;
                }
                ++mismatches;
                ADD_FAILURE() << "ours " << ours.str() << "\npoi  " << line;
            } else if (p.size() == 9 && p[0] == "run") {
                const unsigned start = unsigned(std::stoul(p[1]));
                const unsigned end = unsigned(std::stoul(p[2]));
                // At the run's start: POI's runs may carry on over paragraph marks whose own
                // properties differ.
                for (unsigned cp : {start}) {
                    if (end <= start)
                        break;
                    wdSmallCHP chp;
                    // Text no character page covers (Bug48075.doc) takes the default
                    // properties here ([MS-DOC] 2.4.6.1); POI carries a neighbouring page's over.
                    unsigned fc = 0, runFirst = 0, runLimit = 0;
                    if (f.ComputeCharacterRun(cp, &fc, nullptr, &runFirst, &runLimit) ==
                        kErrFormatNoRange)
                        continue;
                    const ResultCode rc = f.GetCharacterFormat(cp, nullptr, nullptr, &chp, false);
                    ASSERT_EQ(rc, kResultOk) << cp;
                    std::ostringstream ours;
                    ours << chp.ftcAscii << '\t' << chp.hps << '\t' << (chp.flags & 1) << '\t'
                         << ((chp.flags >> 1) & 1) << '\t' << chp.kul << '\t'
                         << ((chp.issIco >> 8) & 0x1F);
                    // POI starts a run's fonts at 0, not at the style sheet's defaults.
                    std::string font = p[3];
                    if (font == "0" && chp.ftcAscii == stsh->GetDefaultFont(0))
                        font = std::to_string(chp.ftcAscii);
                    std::string size = p[4], bold = p[5], italic = p[6];
                    // POI cuts some of our paragraphs into pieces (at page entries that end at
                    // no mark) and resolves a run with its piece's style: where that differs
                    // from our paragraph's, the style's fields are ours.
                    auto piece = poiParagraphs.upper_bound(cp);
                    wdSmallPAP pap;
                    unsigned ps = 0, pe = 0;
                    if (piece != poiParagraphs.begin() &&
                        f.GetParagraphFormat(cp, &ps, &pe, &pap) == kResultOk) {
                        --piece;
                        const bool cut = piece->first != ps || piece->second.first != pe;
                        if (cut && piece->second.second != pap.istd &&
                            (std::to_string(chp.ftcAscii) != font ||
                             std::to_string(chp.hps) != size ||
                             std::to_string(chp.flags & 1) != bold ||
                             std::to_string((chp.flags >> 1) & 1) != italic)) {
                            font = std::to_string(chp.ftcAscii);
                            size = std::to_string(chp.hps);
                            bold = std::to_string(chp.flags & 1);
                            italic = std::to_string((chp.flags >> 1) & 1);
                            ++poiFaults["paragraph piece"];
                        }
                    }
                    const std::string theirs = font + '\t' + size + '\t' + bold + '\t' + italic +
                                               '\t' + p[7] + '\t' + p[8];
                    if (ours.str() != theirs) {
                        ++mismatches;
                        ADD_FAILURE() << "at " << cp << " ours " << ours.str() << "\npoi  " << line;
                    }
                }
            }
        }
    }
    EXPECT_GT(files, 55u);
    // Each rule above still meets the difference it was written for.
    for (const char* reason : {"no property list", "base style", "level above 8", "listed",
                               "no such list override", "paragraph piece"})
        EXPECT_GT(poiFaults[reason], 0u) << reason;
}

// ---- Fields ----

struct MarkedField {
    uint32_t type = 0, begin = 0, separator = DWordModelFormats::kNoField, end = 0;
    bool nested = false;
};

/// The fields of a story's table rebuilt with a stack of open begins.
std::vector<MarkedField> FieldsOf(DFld* table) {
    std::vector<MarkedField> done, open;
    for (unsigned i = 0; table && i < table->GetCount(); ++i) {
        unsigned cp = 0;
        wdFLD mark{};
        EXPECT_EQ(table->GetPointByIndex(i, &cp, &mark), kResultOk);
        if (mark.Mark() == wdFLD::kBegin) {
            MarkedField f;
            f.type = mark.typeOrFlags;
            f.begin = cp;
            f.nested = !open.empty();
            open.push_back(f);
        } else if (mark.Mark() == wdFLD::kSeparator && !open.empty()) {
            open.back().separator = cp;
        } else if (mark.Mark() == wdFLD::kEnd && !open.empty()) {
            open.back().end = cp;
            done.push_back(open.back());
            open.pop_back();
        }
    }
    return done;
}

TEST(ModelFieldsCorpus, LocateFieldFromEveryMarkAndBetweenFields) {
    unsigned checked = 0;
    for (const char* name :
         {"poi/document/hyperlink.doc", "poi/document/test-fields.doc", "poi/document/Bug47286.doc",
          "poi/document/Bug50075.doc", "poi/document/ProblemExtracting.doc"}) {
        SCOPED_TRACE(name);
        Opened o(testsupport::CorpusPath(name));
        ASSERT_EQ(o.loaded, kResultOk);
        for (DomainType domain : {kDomainMain, kDomainComments, kDomainFootnotes}) {
            DWordModelFormats f(&o.doc.model);
            f.SetCurrentField(domain);
            const auto fields = FieldsOf(o.doc.model.GetFields(domain));
            for (const MarkedField& m : fields) {
                std::vector<uint32_t> at = {m.begin, m.end};
                if (m.separator != DWordModelFormats::kNoField)
                    at.push_back(m.separator);
                for (uint32_t cp : at) {
                    uint32_t type = 0, begin = 0, separator = 0, end = 0;
                    bool nested = false;
                    ASSERT_EQ(f.LocateField(cp, &type, &begin, &separator, &end, &nested),
                              kResultOk);
                    EXPECT_EQ(type, m.type) << cp;
                    EXPECT_EQ(begin, m.begin) << cp;
                    EXPECT_EQ(separator, m.separator) << cp;
                    EXPECT_EQ(end, m.end) << cp;
                    EXPECT_EQ(nested, m.nested) << cp;
                    ++checked;
                }
                // Just after an outermost field, unless another field begins there: none.
                bool covered = false;
                for (const MarkedField& other : fields)
                    covered |= other.begin <= m.end + 1 && m.end + 1 <= other.end;
                if (!m.nested && !covered) {
                    uint32_t begin = 0, end = 0;
                    ASSERT_EQ(f.LocateField(m.end + 1, nullptr, &begin, nullptr, &end, nullptr),
                              kResultOk);
                    EXPECT_EQ(begin, DWordModelFormats::kNoField) << m.end + 1;
                    EXPECT_EQ(end, DWordModelFormats::kNoField) << m.end + 1;
                }
            }
        }
    }
    EXPECT_GT(checked, 20u);
}

// What each kind of field points to, read from its code (and the hyperlink object the code
// refers to in the Data stream), asked at its begin mark and inside its result.
TEST(ModelFieldsCorpus, FieldInformationByKind) {
    constexpr auto kNone = DFieldInfo::kNone;
    const struct {
        const char* file;
        uint32_t begin, inside;
        DFieldInfo::FieldType kind;
        const char* target; // the address, or the bookmark's name
        bool nested;
    } cases[] = {
        // The code's address, and the object after it holding the same one.
        {"hyperlink.doc", 13, 50, DFieldInfo::kExternalHyperlink, "http://testuri.org/", false},
        // Quoted, with a switch after it.
        {"Bug51686.doc", 316, 350, DFieldInfo::kExternalHyperlink, "http://tika.apache.org/",
         false},
        // Unquoted, ended by the space before the object mark.
        {"Bug50936_2.doc", 3318, 3360, DFieldInfo::kExternalHyperlink, "http://www.liberation.fr/",
         false},
        {"watermark.doc", 66, 71, DFieldInfo::kTableOfContents, "", false},
        // \l: the bookmark the link goes to. It lies in the contents' result, but its end mark
        // does not say it is nested (the flag is the file's).
        {"watermark.doc", 73, 125, DFieldInfo::kInternalHyperlink, "__RefHeading__8_476954814",
         false},
        {"pageref.doc", 0, 24, DFieldInfo::kPageRef, "userref", false},
        // Names in another language are not recognised, nor other type codes.
        {"Bug50936_3.doc", 183, 185, kNone, "", false},
        {"Bug50936_3.doc", 220, 252, kNone, "", false},
        {"test-fields.doc", 1, 40, kNone, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.begin));
        Opened o(testsupport::CorpusPath(std::string("poi/document/") + c.file));
        ASSERT_EQ(o.loaded, kResultOk);
        DWordModel& m = o.doc.model;
        uint32_t type = 0, begin = 0, separator = 0, end = 0;
        bool nested = false;
        DWordModelFormats f(&m);
        f.SetCurrentField(kDomainMain);
        ASSERT_EQ(f.LocateField(c.begin, &type, &begin, &separator, &end, &nested), kResultOk);
        ASSERT_EQ(begin, c.begin);
        for (uint32_t cp : {c.begin, c.inside}) {
            DFieldInfo info;
            ASSERT_EQ(m.GetFieldInformation(kDomainMain, cp, &info), kResultOk) << cp;
            EXPECT_EQ(info.m_type, c.kind) << cp;
            if (c.kind == kNone)
                continue;
            EXPECT_EQ(info.m_beginCp, begin) << cp;
            EXPECT_EQ(info.m_resultCp, separator + 1) << cp;
            EXPECT_EQ(info.m_endMarkCp, end) << cp;
            EXPECT_EQ(info.m_endCp, end + 1) << cp;
            EXPECT_EQ(info.m_nested, c.nested) << cp;
            VString target;
            bool found = false;
            uint32_t bookmark = 0;
            if (c.kind == DFieldInfo::kExternalHyperlink) {
                ASSERT_EQ(info.GetExternalHyperlinkData(&target, &found), kResultOk);
                EXPECT_TRUE(found);
            } else if (info.GetInternalHyperlinkData(&bookmark) || info.GetPageRefData(&bookmark)) {
                ASSERT_EQ(m.GetBookmarkManagerPointer()->GetBookmarkName(bookmark, &target),
                          kResultOk);
            }
            EXPECT_EQ(Utf8(target), c.target) << cp;
        }
    }
}

// The first field of a kind whose begin lies in a range: hyperlinks by their code's kind,
// page references and contents by their type code alone.
TEST(ModelFieldsCorpus, ScanForFieldTypeFindsTheFirstBeginOfTheKind) {
    constexpr uint32_t kNo = 0x7FFE7FFE;
    const struct {
        const char* file;
        uint32_t start, end;
        DFieldInfo::FieldType kind;
        uint32_t found;
    } cases[] = {
        {"watermark.doc", 0, 10000, DFieldInfo::kTableOfContents, 66},
        {"watermark.doc", 0, 10000, DFieldInfo::kInternalHyperlink, 73},
        {"watermark.doc", 74, 10000, DFieldInfo::kInternalHyperlink, 130},
        {"watermark.doc", 0, 73, DFieldInfo::kInternalHyperlink, kNo}, // end is excluded
        {"watermark.doc", 0, 10000, DFieldInfo::kPageRef, kNo},
        {"hyperlink.doc", 0, 100, DFieldInfo::kExternalHyperlink, 13},
        {"hyperlink.doc", 0, 100, DFieldInfo::kInternalHyperlink, kNo},
        {"hyperlink.doc", 14, 100, DFieldInfo::kExternalHyperlink, kNo},
        {"pageref.doc", 0, 100, DFieldInfo::kPageRef, 0},
        // By type code: the localised contents and page reference count.
        {"Bug50936_3.doc", 0, 100000, DFieldInfo::kTableOfContents, 183},
        {"Bug50936_3.doc", 0, 100000, DFieldInfo::kPageRef, 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.start));
        Opened o(testsupport::CorpusPath(std::string("poi/document/") + c.file));
        ASSERT_EQ(o.loaded, kResultOk);
        uint32_t cp = 0;
        ASSERT_EQ(o.doc.model.ScanForFieldType(kDomainMain, c.start, c.end, c.kind, &cp),
                  kResultOk);
        EXPECT_EQ(cp, c.found) << "kind " << c.kind;
    }
}

// ---- Revisions ----

TEST(ModelRevisionsCorpusPeer, RevisionsAtTrackedRangesAgreeWithPoi) {
    const std::string path = testsupport::CorpusPath("poi/document/MarkAuthorsTable.doc");
    const auto dump = PoiDump("revisions", path);
    Opened o(path);
    ASSERT_EQ(o.loaded, kResultOk);
    IDataProvider& data = o.doc.model;
    bool has = false;
    ASSERT_EQ(data.HasTrackedChange(&has), kResultOk);
    EXPECT_TRUE(has);
    EXPECT_EQ(data.HasTrackedChange(nullptr), kErrBadArgument);
    EXPECT_EQ(data.GetRevision(kDomainMain, 0, nullptr), kErrBadArgument);

    // Deleted ranges first: a range both inserted and deleted reports the deletion.
    std::map<uint32_t, std::pair<uint32_t, std::string>> expected; // start -> kind, author
    for (const auto& line : dump) {
        const auto p = Split(line);
        if (p.size() < 5 || (p[0] != "insert" && p[0] != "delete"))
            continue;
        const uint32_t kind = p[0] == "delete" ? 1 : 2;
        const uint32_t start = uint32_t(std::stoul(p[1]));
        const uint32_t end = uint32_t(std::stoul(p[2]));
        for (uint32_t cp = start; cp < end; ++cp) {
            auto it = expected.find(cp);
            if (it == expected.end() || kind < it->second.first)
                expected[cp] = {kind, p[4]};
        }
    }
    ASSERT_FALSE(expected.empty());
    for (const auto& [cp, want] : expected) {
        Revision r;
        ASSERT_EQ(data.GetRevision(kDomainMain, cp, &r), kResultOk);
        EXPECT_EQ(r.kind, want.first) << cp;
        EXPECT_LE(r.start, cp);
        EXPECT_GT(r.start + r.length, cp);
        if (want.second != " " && want.second != "-") {
            EXPECT_EQ(Utf8(r.author), want.second) << cp;
        }
        DomainType domain = kDomainNone;
        uint32_t start = 0, end = 0;
        ASSERT_EQ(data.GetDomainAndCharRangeOfRevision(r, &domain, &start, &end), kResultOk);
        EXPECT_EQ(domain, kDomainMain);
        EXPECT_EQ(start, r.start);
        EXPECT_EQ(end, r.start + r.length);
    }
    EXPECT_EQ(data.GetDomainAndCharRangeOfRevision(Revision(), nullptr, nullptr, nullptr),
              0x07370337u);
    // A character no revision touches: kind 0, success.
    for (uint32_t cp = 0; cp < 100; ++cp)
        if (!expected.count(cp)) {
            Revision r;
            ASSERT_EQ(data.GetRevision(kDomainMain, cp, &r), kResultOk);
            EXPECT_EQ(r.kind, 0u) << cp;
            break;
        }

    Opened plain(testsupport::CorpusPath("poi/document/simple.doc"));
    ASSERT_EQ(plain.loaded, kResultOk);
    has = true;
    ASSERT_EQ(static_cast<IDataProvider&>(plain.doc.model).HasTrackedChange(&has), kResultOk);
    EXPECT_FALSE(has);
}

// The revision the user is on: with none kept, the one at the single selection range's start.
TEST(ModelRevisionsCorpus, CurrentRevisionFromTheSelection) {
    const std::string path = testsupport::CorpusPath("poi/document/MarkAuthorsTable.doc");
    // A tracked character that is no paragraph mark, and an untracked one.
    uint32_t tracked = 0, untracked = 0, mark = 0;
    Revision atTracked;
    {
        Opened o(path);
        ASSERT_EQ(o.loaded, kResultOk);
        bool haveTracked = false, haveUntracked = false, haveMark = false;
        const std::u16string text = [&] {
            uint32_t s = 0, e = 0;
            EXPECT_EQ(o.doc.model.GetDomainRange(kDomainMain, &s, &e), kResultOk);
            VString v;
            EXPECT_EQ(o.doc.model.GetText(kDomainMain, s, e - s, &v), kResultOk);
            std::u16string out;
            for (unsigned i = 0; i < v.GetNumChars(); ++i)
                out.push_back(v.GetUCharAt(i));
            return out;
        }();
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            Revision r;
            ASSERT_EQ(o.doc.model.GetRevision(kDomainMain, cp, &r), kResultOk);
            if (text[cp] == u'\r' && !haveMark) {
                mark = cp;
                haveMark = true;
            } else if (text[cp] != u'\r' && text[cp] != u'\a' && r.kind != 0 && !haveTracked) {
                tracked = cp;
                atTracked = r;
                haveTracked = true;
            } else if (text[cp] != u'\r' && text[cp] != u'\a' && r.kind == 0 && !haveUntracked) {
                untracked = cp;
                haveUntracked = true;
            }
        }
        ASSERT_TRUE(haveTracked && haveUntracked && haveMark);
    }
    const uint32_t end = atTracked.start + atTracked.length;
    const struct {
        std::vector<DSelection> ranges;
        ResultCode rc;
    } cases[] = {
        {{}, 0x07370337},                                           // no selection
        {{{tracked, tracked}, {untracked, untracked}}, 0x07370337}, // two ranges
        {{{tracked, tracked}}, kResultOk},                          // an insertion point in it
        {{{end, tracked}}, kResultOk},                              // a range read from its start
        {{{untracked, untracked}}, 0x07370337},                     // no revision there
        {{{mark, mark}}, 0x07370337},                               // on a paragraph mark
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ranges.size());
        Opened o(path);
        ASSERT_EQ(o.loaded, kResultOk);
        DSelectionManager* selections = o.doc.model.GetSelectionManager();
        selections->ClearAll();
        selections->SetDomain(kDomainMain);
        for (const DSelection& r : c.ranges)
            ASSERT_EQ(selections->Add(r.start, r.end), kResultOk);
        Revision r;
        r.kind = 9;
        ASSERT_EQ(o.doc.model.GetCurrentRevision(&r), c.rc);
        if (c.rc != kResultOk) {
            EXPECT_EQ(r.kind, 0u) << "cleared";
            continue;
        }
        EXPECT_EQ(r.kind, atTracked.kind);
        EXPECT_EQ(r.start, atTracked.start);
        EXPECT_EQ(r.length, atTracked.length);
        EXPECT_EQ(Utf8(r.author), Utf8(atTracked.author));
    }
    Opened o(path);
    ASSERT_EQ(o.loaded, kResultOk);
    EXPECT_EQ(o.doc.model.GetCurrentRevision(nullptr), kErrBadArgument);
}

// ---- Lists through the list manager ----

// simple-list.doc: a paragraph, three paragraphs of one numbered list (110, 129, 149), then a
// paragraph (168).
TEST(ModelListsCorpus, MatchingListAboveTheSelection) {
    Opened o(testsupport::CorpusPath("poi/document/simple-list.doc"));
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModel& m = o.doc.model;
    IListManager* manager = nullptr;
    ASSERT_EQ(m.GetListManager(&manager), kResultOk);
    ASSERT_NE(manager, nullptr);
    IListFormat* listed = nullptr;
    ASSERT_EQ(manager->CreateListFormat(&listed), kResultOk);
    ASSERT_EQ(manager->LoadExistingListFormat(listed, 1), kResultOk);
    IListFormat* bullets = nullptr;
    ASSERT_EQ(manager->CreateListFormat(&bullets), kResultOk);
    ASSERT_EQ(manager->CreateBulletedList(bullets, 1), kResultOk);
    ASSERT_FALSE(*bullets == *listed);
    const struct {
        uint32_t start, end;
        bool sameFormat;
        uint16_t lfo;
    } cases[] = {
        {168, 170, true, 1},  // after the list: its last paragraph matches
        {129, 129, true, 1},  // inside the list: the paragraph above is in it
        {110, 140, true, 0},  // the list's first paragraph: none above is in a list
        {0, 0, true, 0},      // the first paragraph: nothing above
        {168, 168, false, 0}, // another format: no match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        DSelectionManager* selections = m.GetSelectionManager();
        selections->ClearAll();
        selections->SetDomain(kDomainMain);
        ASSERT_EQ(selections->Add(c.start, c.end), kResultOk);
        uint16_t lfo = 99;
        ASSERT_EQ(m.IsMatchingListAbove(c.sameFormat ? listed : bullets, manager, &lfo), kResultOk);
        EXPECT_EQ(lfo, c.lfo);
    }
    uint16_t lfo = 0;
    EXPECT_EQ(m.IsMatchingListAbove(nullptr, manager, &lfo), kErrBadArgument);
    EXPECT_EQ(m.IsMatchingListAbove(listed, nullptr, &lfo), kErrBadArgument);
    EXPECT_EQ(m.GetListManager(nullptr), kErrBadArgument);
    listed->Release();
    bullets->Release();
    delete manager;
}

// ---- Insertion-point format ----

// Bug51686.doc's first paragraph [0, 27): runs [0, 26) and the mark's [26, 27).
TEST(ModelFormatsCorpus, InsertionPointFormatKeepsTheRunAtItsStart) {
    Opened o(testsupport::CorpusPath("poi/document/Bug51686.doc"));
    ASSERT_EQ(o.loaded, kResultOk);
    DWordModel& m = o.doc.model;
    DWordModelFormats f(&m);
    DChpx* pages = m.GetCharPages();
    const struct {
        uint32_t cp;
        bool atRunStart; // else an offset inside the run
        bool stored;
    } cases[] = {
        {26, true, true},   // a run's start
        {0, false, true},   // a paragraph's start, whatever the offset
        {10, false, false}, // inside a run
        {10, true, true},   // inside a run, but the offset is the run's start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        ASSERT_EQ(m.ClearInsertionPointFormatting(), kResultOk);
        unsigned fcStart = 0, cpStart = 0, cpEnd = 0;
        ASSERT_EQ(f.ComputeCharacterRun(c.cp, &fcStart, nullptr, &cpStart, &cpEnd), kResultOk);
        ASSERT_EQ(m.StoreCharacterFormatBase(c.cp, c.atRunStart ? fcStart : fcStart + 1),
                  kResultOk);
        uint8_t stored[DChpx::kInsertionPointSize];
        uint16_t length = 0;
        pages->GetInsertionPointFormat(stored, &length);
        uint8_t run[DPx::kMaxGrpprl];
        uint16_t runLength = 0;
        ASSERT_EQ(pages->GetGrpprlByOffset(fcStart, nullptr, &runLength, run), kResultOk);
        if (!c.stored) {
            EXPECT_EQ(length, 0u);
            continue;
        }
        ASSERT_EQ(length, runLength);
        EXPECT_EQ(std::memcmp(stored, run, length), 0);
    }
    // Kept through an ordinary clear of the pages, not through the model's.
    ASSERT_EQ(m.StoreCharacterFormatBase(26, 0), kResultOk);
    uint8_t stored[DChpx::kInsertionPointSize];
    uint16_t length = 0;
    pages->ClearInsertionPointFormat(false);
    pages->GetInsertionPointFormat(stored, &length);
    EXPECT_GT(length, 0u);
    ASSERT_EQ(m.ClearInsertionPointFormatting(), kResultOk);
    pages->GetInsertionPointFormat(stored, &length);
    EXPECT_EQ(length, 0u);
    // Raw property lists belong to another format: none here.
    length = 7;
    EXPECT_EQ(m.GetRawCharFormat(0, stored, &length), kResultOk);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(m.SetRawCharFormat(0, 5, stored, 0), kResultOk);
    EXPECT_EQ(m.PrepareForPaste(), kResultOk);
}

// ---- The paragraph cache's table and list entries ----

TEST(ModelFormatsCorpus, ParagraphCacheEntriesFollowTheProperties) {
    unsigned lists = 0, tables = 0;
    for (const char* name : {"poi/document/simple-list.doc", "poi/document/innertable.doc",
                             "poi/document/table-merges.doc", "poi/document/Bug50936_3.doc",
                             "poi/document/61586.doc"}) {
        SCOPED_TRACE(name);
        Opened o(testsupport::CorpusPath(name));
        ASSERT_EQ(o.loaded, kResultOk);
        DLvc* lvc = o.doc.model.GetLvcPointer();
        ASSERT_NE(lvc, nullptr);
        std::set<uint32_t> seen;
        for (unsigned i = 0; i < lvc->GetCount(); ++i) {
            unsigned start = 0, end = 0;
            LvcEntry entry;
            ASSERT_EQ(lvc->GetRangeByIndex(i, &start, &end, &entry), kResultOk);
            wdSmallPAP pap;
            ASSERT_EQ(o.doc.model.GetParagraphFormat(start, nullptr, nullptr, &pap), kResultOk);
            const int32_t depth = pap.fInTable || pap.itap > 0 ? std::max(pap.itap, 1) : 0;
            EXPECT_EQ(entry.depth, depth) << start;
            EXPECT_EQ(entry.ilfo, pap.ilfo) << start;
            tables += entry.depth > 0;
            if (pap.ilfo == 0)
                continue;
            ++lists;
            EXPECT_EQ(entry.Level(), pap.ilvl & 0x0F) << start;
            EXPECT_EQ(entry.ListStart(), seen.insert(entry.lsid).second) << start;
        }
        // Made again one by one (the edit path, which searches the entries before it), every
        // entry comes out as the in-order build made it.
        for (unsigned i = 0; i < lvc->GetCount(); ++i) {
            unsigned start = 0, end = 0;
            LvcEntry built, again;
            ASSERT_EQ(lvc->GetRangeByIndex(i, &start, &end, &built), kResultOk);
            ASSERT_EQ(o.doc.model.RegenerateLvcEntry(start, false, nullptr), kResultOk);
            ASSERT_EQ(lvc->GetRangeByIndex(i, &start, &end, &again), kResultOk);
            EXPECT_EQ(std::make_tuple(again.depth, again.flags, again.ilfo, again.lsid),
                      std::make_tuple(built.depth, built.flags, built.ilfo, built.lsid))
                << start;
        }
    }
    EXPECT_GT(lists, 0u);
    EXPECT_GT(tables, 0u);
}

} // namespace

} // namespace test_model_formats
