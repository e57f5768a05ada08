// The binary new presentation ([MS-PPT], [MS-ODRAW], [MS-OLEPS], [MS-CFB]): a document with
// one main master and one empty slide (title and body) of 10 x 7.5 inches (5,760 x 4,320 master
// units), Arial its only font, and the title "Slide 1" in its summary information. Records are laid
// out through the binary model's header writer into working files, which become the streams of a
// compound file.
#include <cstring>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/vfile.h"
#include "slides/binary/ppt-records.h"
#include "slides/engine/new-presentation.h"

namespace Brommel_Ostrane_Stagewell {

namespace new_presentation_ppt {

using ByteList = std::vector<uint8_t>;

void Put8(ByteList* b, uint8_t v) {
    b->push_back(v);
}
// Byte by byte: g++ 12 takes a range insert into an empty vector for an overflow.
void Put16(ByteList* b, uint16_t v) {
    uint8_t raw[2];
    put_le16(v, raw);
    for (uint8_t byte : raw)
        b->push_back(byte);
}
void Put32(ByteList* b, uint32_t v) {
    uint8_t raw[4];
    put_le32(v, raw);
    for (uint8_t byte : raw)
        b->push_back(byte);
}
void PutZeros(ByteList* b, size_t n) {
    b->insert(b->end(), n, 0);
}

// Persist ids, drawing ids and shape ids of the template.
constexpr uint32_t kDocumentPersist = 1;
constexpr uint32_t kMasterPersist = 2;
constexpr uint32_t kSlidePersist = 3;
constexpr uint32_t kMasterId = 0x80000000;
constexpr uint32_t kSlideId = 256;
constexpr uint32_t kMasterDrawing = 1;
constexpr uint32_t kSlideDrawing = 2;
// Each drawing owns a cluster of 1,024 shape ids starting at drawing id x 1,024.
constexpr uint32_t kShapesPerDrawing = 4; // group, two placeholders, background

// Master units (576 an inch).
constexpr int16_t kSlideWidth = 5760;
constexpr int16_t kSlideHeight = 4320;

// Placeholder kinds ([MS-PPT] PlaceholderEnum) and text types (TextTypeEnum).
constexpr uint8_t kPtMasterTitle = 0x01;
constexpr uint8_t kPtMasterBody = 0x02;
constexpr uint8_t kPtTitle = 0x0D;
constexpr uint8_t kPtBody = 0x0E;
constexpr uint32_t kTxTitle = 0;
constexpr uint32_t kTxBody = 1;

// OfficeArt shape flags and types.
constexpr uint32_t kSpGroup = 0x0001;
constexpr uint32_t kSpPatriarch = 0x0004;
constexpr uint32_t kSpHaveMaster = 0x0020;
constexpr uint32_t kSpBackground = 0x0400;
constexpr uint32_t kSpHaveAnchor = 0x0200;
constexpr uint32_t kSpHaveSpt = 0x0800;
constexpr uint16_t kShapeRectangle = 1;

/// Writes records into a working file: containers get their length when they are closed.
class RecordWriter {
public:
    explicit RecordWriter(VFile* file) : m_file(file) {}

    ResultCode Begin(uint16_t type, uint16_t instance = 0) {
        return Header(uint16_t((instance << 4) | kPptContainerVersion), type, nullptr, 0);
    }
    ResultCode End() {
        if (m_open.empty())
            return kErrBadArgument;
        const uint32_t start = m_open.back();
        m_open.pop_back();
        unsigned end = 0;
        OSTX_TRY(m_file->Tell(&end));
        const uint32_t length = uint32_t(end - start - kPptHeaderSize);
        OSTX_TRY(WriteRecordFlagsIdLen(m_file, start, nullptr, nullptr, &length));
        return m_file->Seek(end);
    }
    ResultCode Atom(uint16_t type, const ByteList& data, uint16_t instance = 0,
                    uint16_t version = 0) {
        return Header(uint16_t((instance << 4) | (version & 0xF)), type, &data, 1);
    }
    bool Closed() const { return m_open.empty(); }

private:
    ResultCode Header(uint16_t flags, uint16_t type, const ByteList* data, int atom) {
        unsigned start = 0;
        OSTX_TRY(m_file->Tell(&start));
        const uint32_t length = data ? uint32_t(data->size()) : 0;
        OSTX_TRY(WriteRecordFlagsIdLen(m_file, start, &flags, &type, &length));
        OSTX_TRY(m_file->Seek(start + kPptHeaderSize));
        if (atom == 0)
            m_open.push_back(start);
        else if (length)
            OSTX_TRY(m_file->Write(length, data->data()));
        return kResultOk;
    }

    VFile* m_file;
    std::vector<uint32_t> m_open;
};

ByteList DocumentAtom() {
    ByteList b;
    Put32(&b, uint32_t(kSlideWidth)); // slide size
    Put32(&b, uint32_t(kSlideHeight));
    Put32(&b, uint32_t(kSlideHeight)); // notes page, portrait
    Put32(&b, uint32_t(kSlideWidth));
    Put32(&b, 1); // server zoom 1:2
    Put32(&b, 2);
    Put32(&b, 0); // no notes master
    Put32(&b, 0); // no handout master
    Put16(&b, 1); // first slide number
    Put16(&b, 0); // on-screen show (4:3)
    Put8(&b, 0);  // fonts not embedded
    Put8(&b, 0);  // title placeholders kept
    Put8(&b, 0);  // left to right
    Put8(&b, 1);  // comments shown
    return b;
}

ByteList ArialEntity() {
    ByteList b;
    const char* name = "Arial";
    for (size_t i = 0; i < 32; ++i)
        Put16(&b, i < std::strlen(name) ? uint16_t(name[i]) : 0);
    Put8(&b, 0);    // ANSI character set
    Put8(&b, 0x04); // TrueType
    Put8(&b, 0);    // default quality
    Put8(&b, 0x22); // variable pitch, swiss
    return b;
}

/// Arial at `points`, one level for titles (instances 0 and 6) and five for every other kind
/// of text, each level 4 points smaller down to 20. The styles of the centred and the half and
/// quarter bodies (instance 5 and up) name each level's number before it.
ByteList MasterStyle(uint16_t points, uint16_t instance) {
    const uint16_t levels = instance == 0 || instance == 6 ? 1 : 5;
    ByteList b;
    Put16(&b, levels);
    for (uint16_t level = 0; level < levels; ++level) {
        if (instance >= 5)
            Put16(&b, level);
        Put32(&b, 0);          // paragraph: nothing set
        Put32(&b, 0x00030000); // characters: typeface and size
        Put16(&b, 0);          // font 0, Arial
        const int size = int(points) - 4 * level;
        Put16(&b, uint16_t(size < 20 && points >= 20 ? 20 : size < 8 ? 8 : size));
    }
    return b;
}

ByteList SlidePersist(uint32_t persist, uint32_t id, uint32_t texts = 0) {
    ByteList b;
    Put32(&b, persist);
    Put32(&b, 0); // flags
    Put32(&b, texts);
    Put32(&b, id);
    Put32(&b, 0);
    return b;
}

ByteList SlideAtom(uint32_t layout, const uint8_t (&placeholders)[8], uint32_t master,
                   uint16_t flags) {
    ByteList b;
    Put32(&b, layout);
    b.insert(b.end(), placeholders, placeholders + 8);
    Put32(&b, master);
    Put32(&b, 0); // no notes
    Put16(&b, flags);
    Put16(&b, 0);
    return b;
}

ByteList ColorScheme() {
    // Background, text, shadow, title text, fill, accent, hyperlink, followed hyperlink.
    static const uint8_t rgb[8][3] = {{255, 255, 255}, {0, 0, 0},       {128, 128, 128},
                                      {0, 0, 0},       {187, 224, 227}, {51, 51, 153},
                                      {0, 153, 153},   {153, 204, 0}};
    ByteList b;
    for (const auto& c : rgb) {
        b.insert(b.end(), c, c + 3);
        Put8(&b, 0);
    }
    return b;
}

ByteList Fsp(uint32_t id, uint32_t flags) {
    ByteList b;
    Put32(&b, id);
    Put32(&b, flags);
    return b;
}

/// Top, left, right, bottom in master units.
ByteList Anchor(int16_t top, int16_t left, int16_t right, int16_t bottom) {
    ByteList b;
    Put16(&b, uint16_t(top));
    Put16(&b, uint16_t(left));
    Put16(&b, uint16_t(right));
    Put16(&b, uint16_t(bottom));
    return b;
}

ByteList Placeholder(int32_t position, uint8_t kind) {
    ByteList b;
    Put32(&b, uint32_t(position));
    Put8(&b, kind);
    Put8(&b, 0); // full size
    Put16(&b, 0);
    return b;
}

ByteList U32List(std::initializer_list<uint32_t> values) {
    ByteList b;
    for (uint32_t v : values)
        Put32(&b, v);
    return b;
}

struct PlaceholderShape {
    int16_t top, left, right, bottom;
    uint8_t kind;
    uint32_t textType;
};

/// A drawing: the group, two empty placeholders, and the background filled with the
/// scheme's background colour.
ResultCode WriteDrawing(RecordWriter& w, uint32_t drawing, const PlaceholderShape (&shapes)[2],
                        bool outlineText) {
    const uint32_t first = drawing * 1024;
    OSTX_TRY(w.Begin(kRtDrawing));
    OSTX_TRY(w.Begin(kOfficeArtDgContainer));
    OSTX_TRY(w.Atom(kOfficeArtFDG, U32List({kShapesPerDrawing, first + kShapesPerDrawing - 1}),
                    uint16_t(drawing)));
    OSTX_TRY(w.Begin(kOfficeArtSpgrContainer));
    OSTX_TRY(w.Begin(kOfficeArtSpContainer));
    OSTX_TRY(w.Atom(kOfficeArtFSPGR, U32List({0, 0, 0, 0}), 0, 1));
    OSTX_TRY(w.Atom(kOfficeArtFSP, Fsp(first, kSpGroup | kSpPatriarch), 0, 2));
    OSTX_TRY(w.End());
    for (int i = 0; i < 2; ++i) {
        const PlaceholderShape& s = shapes[i];
        OSTX_TRY(w.Begin(kOfficeArtSpContainer));
        // A slide's placeholder names the master's placeholder it follows (hspMaster).
        const bool follows = outlineText;
        OSTX_TRY(w.Atom(kOfficeArtFSP,
                        Fsp(first + 1 + uint32_t(i),
                            kSpHaveAnchor | kSpHaveSpt | (follows ? kSpHaveMaster : 0)),
                        kShapeRectangle, 2));
        // Neither filled nor outlined: a placeholder shows its text only.
        ByteList props;
        Put16(&props, 0x01BF); // fill booleans: filled off
        Put32(&props, 0x00100000);
        Put16(&props, 0x01FF); // line booleans: line off
        Put32(&props, 0x00080000);
        if (follows) {
            Put16(&props, 0x0301);
            Put32(&props, kMasterDrawing * 1024 + 1 + uint32_t(i));
        }
        OSTX_TRY(w.Atom(kOfficeArtFOPT, props, follows ? 3 : 2, 3));
        OSTX_TRY(w.Atom(kOfficeArtClientAnchor, Anchor(s.top, s.left, s.right, s.bottom)));
        OSTX_TRY(w.Begin(kOfficeArtClientData));
        OSTX_TRY(w.Atom(kRtPlaceholderAtom, Placeholder(i, s.kind)));
        OSTX_TRY(w.End());
        OSTX_TRY(w.Begin(kOfficeArtClientTextbox));
        // A slide's placeholder text lives in the slide list; the shape refers to it.
        if (outlineText)
            OSTX_TRY(w.Atom(kRtOutlineTextRefAtom, U32List({uint32_t(i)})));
        else
            OSTX_TRY(w.Atom(kRtTextHeaderAtom, U32List({s.textType})));
        OSTX_TRY(w.End());
        OSTX_TRY(w.End());
    }
    OSTX_TRY(w.End()); // group
    // The background: white, as an RGB value rather than the scheme's background entry, which
    // not every reader resolves.
    OSTX_TRY(w.Begin(kOfficeArtSpContainer));
    OSTX_TRY(w.Atom(kOfficeArtFSP, Fsp(first + kShapesPerDrawing - 1, kSpBackground | kSpHaveSpt),
                    kShapeRectangle, 2));
    ByteList fill;
    Put16(&fill, 0x0181); // fillColor
    Put32(&fill, 0x00FFFFFF);
    OSTX_TRY(w.Atom(kOfficeArtFOPT, fill, 1, 3));
    OSTX_TRY(w.End());
    OSTX_TRY(w.End()); // DgContainer
    return w.End();    // Drawing
}

/// The PowerPoint Document stream; `lastEdit` gets the user edit's offset.
ResultCode WriteDocumentStream(VFile* file, uint32_t* lastEdit) {
    RecordWriter w(file);
    uint32_t offsets[4] = {};
    unsigned at = 0;

    // Document.
    OSTX_TRY(file->Tell(&at));
    offsets[kDocumentPersist] = at;
    OSTX_TRY(w.Begin(kRtDocument));
    OSTX_TRY(w.Atom(kRtDocumentAtom, DocumentAtom(), 0, 1));
    OSTX_TRY(w.Begin(kRtEnvironment));
    OSTX_TRY(w.Begin(kRtFontCollection));
    OSTX_TRY(w.Atom(kRtFontEntityAtom, ArialEntity(), 0));
    OSTX_TRY(w.End());
    OSTX_TRY(w.Atom(4009, U32List({0}))); // text special-info defaults: none set
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(18, 4), 4));
    OSTX_TRY(w.End());
    // Drawing group: clusters of the two drawings.
    OSTX_TRY(w.Begin(kRtDrawingGroup));
    OSTX_TRY(w.Begin(kOfficeArtDggContainer));
    OSTX_TRY(w.Atom(
        0xF006, U32List({kSlideDrawing * 1024 + kShapesPerDrawing, 3, 2 * kShapesPerDrawing, 2,
                         kMasterDrawing, kShapesPerDrawing, kSlideDrawing, kShapesPerDrawing})));
    OSTX_TRY(w.End());
    OSTX_TRY(w.End());
    OSTX_TRY(w.Begin(kRtSlideListWithText, kPptMasterListInstance));
    OSTX_TRY(w.Atom(kRtSlidePersistAtom, SlidePersist(kMasterPersist, kMasterId)));
    OSTX_TRY(w.End());
    OSTX_TRY(w.Begin(kRtSlideListWithText, kPptSlideListInstance));
    OSTX_TRY(w.Atom(kRtSlidePersistAtom, SlidePersist(kSlidePersist, kSlideId, 2)));
    // The slide's two placeholder texts, empty: no characters, and the styles of the one
    // paragraph end every text has, so that typing into them extends runs that are there.
    // Each text's header carries its place in the list as its instance, the number the
    // shape's reference gives: readers look the text up by it.
    for (uint32_t type : {kTxTitle, kTxBody}) {
        OSTX_TRY(w.Atom(kRtTextHeaderAtom, U32List({type}), uint16_t(type == kTxBody)));
        OSTX_TRY(w.Atom(kRtTextCharsAtom, {}));
        ByteList styles;
        Put32(&styles, 1); // one paragraph over the end mark, level 0, nothing set
        Put16(&styles, 0);
        Put32(&styles, 0);
        Put32(&styles, 1); // one character run over it, nothing set
        Put32(&styles, 0);
        OSTX_TRY(w.Atom(kRtStyleTextPropAtom, styles));
    }
    OSTX_TRY(w.End());
    OSTX_TRY(w.Atom(kRtEndDocumentAtom, {}));
    OSTX_TRY(w.End());

    // Main master: title and body placeholders, its colour scheme and text styles.
    OSTX_TRY(file->Tell(&at));
    offsets[kMasterPersist] = at;
    OSTX_TRY(w.Begin(kRtMainMaster));
    const uint8_t masterKinds[8] = {kPtMasterTitle, kPtMasterBody, 0, 0, 0, 0, 0, 0};
    OSTX_TRY(w.Atom(kRtSlideAtom, SlideAtom(1, masterKinds, 0, 0), 0, 2));
    OSTX_TRY(w.Atom(kRtColorSchemeAtom, ColorScheme(), 1));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(44, 0), 0));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(32, 1), 1));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(12, 2), 2));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(18, 4), 4));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(32, 5), 5));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(44, 6), 6));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(28, 7), 7));
    OSTX_TRY(w.Atom(kRtTextMasterStyleAtom, MasterStyle(24, 8), 8));
    const PlaceholderShape masterShapes[2] = {{274, 288, 5472, 1008, kPtMasterTitle, kTxTitle},
                                              {1152, 288, 5472, 3888, kPtMasterBody, kTxBody}};
    OSTX_TRY(WriteDrawing(w, kMasterDrawing, masterShapes, false));
    OSTX_TRY(w.End());

    // The slide: title and body placeholders following the master's, their text in the
    // slide list.
    OSTX_TRY(file->Tell(&at));
    offsets[kSlidePersist] = at;
    OSTX_TRY(w.Begin(kRtSlide));
    const uint8_t slideKinds[8] = {kPtTitle, kPtBody, 0, 0, 0, 0, 0, 0};
    OSTX_TRY(w.Atom(kRtSlideAtom, SlideAtom(1, slideKinds, kMasterId, 0x0007), 0, 2));
    const PlaceholderShape slideShapes[2] = {{274, 288, 5472, 1008, kPtTitle, kTxTitle},
                                             {1152, 288, 5472, 3888, kPtBody, kTxBody}};
    OSTX_TRY(WriteDrawing(w, kSlideDrawing, slideShapes, true));
    OSTX_TRY(w.End());

    // Persist directory: ids 1 to 3 in one run, then the one user edit.
    OSTX_TRY(file->Tell(&at));
    const uint32_t directory = at;
    OSTX_TRY(w.Atom(kRtPersistDirectoryAtom,
                    U32List({kDocumentPersist | (3u << 20), offsets[1], offsets[2], offsets[3]})));
    OSTX_TRY(file->Tell(&at));
    *lastEdit = at;
    ByteList edit = U32List({kSlideId, 0x03000000, 0, directory, kDocumentPersist, 4});
    Put16(&edit, 1); // last view: slide view
    Put16(&edit, 0);
    OSTX_TRY(w.Atom(kRtUserEditAtom, edit));
    return w.Closed() ? kResultOk : kErrBadArgument;
}

ByteList CurrentUser(uint32_t lastEdit) {
    const char* user = "Ostrane";
    const uint16_t length = uint16_t(std::strlen(user));
    ByteList data;
    Put32(&data, 0x14);
    Put32(&data, 0xE391C05F); // not encrypted
    Put32(&data, lastEdit);
    Put16(&data, length);
    Put16(&data, 0x03F4);
    Put8(&data, 3);
    Put8(&data, 0);
    Put16(&data, 0);
    data.insert(data.end(), user, user + length);
    Put32(&data, 8); // release version
    for (uint16_t i = 0; i < length; ++i)
        Put16(&data, uint16_t(user[i]));
    ByteList record;
    Put16(&record, 0);
    Put16(&record, kRtCurrentUserAtom);
    Put32(&record, uint32_t(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

/// A property set stream ([MS-OLEPS]) of one section: the code page 1252, then the given
/// properties.
struct Property {
    uint32_t id;
    uint16_t type; // 3 VT_I4, 0x1E VT_LPSTR
    uint32_t number;
    std::string text;
};

ByteList PropertySet(const uint8_t (&fmtid)[16], const std::vector<Property>& properties) {
    std::vector<Property> all = {{1, 2, 1252, {}}};
    all.insert(all.end(), properties.begin(), properties.end());
    ByteList values;
    std::vector<uint32_t> valueOffsets;
    const uint32_t tableEnd = 8 + 8 * uint32_t(all.size());
    for (const Property& p : all) {
        valueOffsets.push_back(tableEnd + uint32_t(values.size()));
        Put16(&values, p.type);
        Put16(&values, 0);
        if (p.type == 0x1E) {
            Put32(&values, uint32_t(p.text.size() + 1));
            values.insert(values.end(), p.text.begin(), p.text.end());
            Put8(&values, 0);
        } else if (p.type == 2) {
            Put16(&values, uint16_t(p.number));
        } else {
            Put32(&values, p.number);
        }
        while (values.size() % 4)
            Put8(&values, 0);
    }
    ByteList b;
    Put16(&b, 0xFFFE);
    Put16(&b, 0);
    Put32(&b, 0x00020006); // written on a 32-bit system
    PutZeros(&b, 16);
    Put32(&b, 1);
    b.insert(b.end(), fmtid, fmtid + 16);
    Put32(&b, 48);
    Put32(&b, tableEnd + uint32_t(values.size()));
    Put32(&b, uint32_t(all.size()));
    for (size_t i = 0; i < all.size(); ++i) {
        Put32(&b, all[i].id);
        Put32(&b, valueOffsets[i]);
    }
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

constexpr uint8_t kFmtidSummary[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                       0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
constexpr uint8_t kFmtidDocSummary[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                          0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

/// A working file holding `bytes`, rewound.
ResultCode TempWith(VFile* file, const ByteList& bytes) {
    OSTX_TRY(file->OpenTemp());
    if (!bytes.empty())
        OSTX_TRY(file->Write(unsigned(bytes.size()), bytes.data()));
    return file->Seek(0u);
}

ResultCode ReadAll(VFile* file, ByteList* out) {
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    out->assign(size, 0);
    OSTX_TRY(file->Seek(0u));
    return size ? file->Read(size, out->data()) : kResultOk;
}

/// Removes the working files however the build went.
struct TempFiles {
    VFile document, currentUser, summary, docSummary, compound;
    ~TempFiles() {
        // A file never made has nothing to remove; that answer is no failure here.
        for (VFile* f : {&document, &currentUser, &summary, &docSummary, &compound})
            (void)f->Destroy();
    }
};

} // namespace new_presentation_ppt

ResultCode GenerateNewPptTemplate(std::vector<uint8_t>* bytes) {
    namespace np = new_presentation_ppt;
    if (!bytes)
        return kErrBadArgument;
    np::TempFiles t;
    OSTX_TRY(t.document.OpenTemp());
    uint32_t lastEdit = 0;
    OSTX_TRY(np::WriteDocumentStream(&t.document, &lastEdit));
    OSTX_TRY(t.document.Seek(0u));
    OSTX_TRY(np::TempWith(&t.currentUser, np::CurrentUser(lastEdit)));
    OSTX_TRY(
        np::TempWith(&t.summary, np::PropertySet(np::kFmtidSummary, {{2, 0x1E, 0, "Slide 1"},
                                                                     {4, 0x1E, 0, "Ostrane"},
                                                                     {18, 0x1E, 0, "Ostrane"}})));
    // Slide count (PIDDSI_SLIDECOUNT) 1, notes 0.
    OSTX_TRY(np::TempWith(&t.docSummary,
                          np::PropertySet(np::kFmtidDocSummary, {{7, 3, 1, {}}, {8, 3, 0, {}}})));

    OSTX_TRY(t.compound.OpenTemp());
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleCreateDocFile(&t.compound, &storage));
    ResultCode rc = OleCreateStream(storage, "PowerPoint Document", &t.document);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, "Current User", &t.currentUser);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, "\x05SummaryInformation", &t.summary);
    if (rc == kResultOk)
        rc = OleCreateStream(storage,
                             "\x05"
                             "DocumentSummaryInformation",
                             &t.docSummary);
    ResultCode closed = OleCloseStorage(storage);
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    // Closing the storage closed the file; read it back.
    OSTX_TRY(t.compound.Open(VFile::kReadWrite));
    return np::ReadAll(&t.compound, bytes);
}

} // namespace Brommel_Ostrane_Stagewell
