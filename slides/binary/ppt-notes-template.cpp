// Notes of a slide whose note is written for the first time: the notes container made from a
// fixed template and, for a presentation without one, a notes master ([MS-PPT] NotesContainer
// with its OfficeArt drawing, [MS-ODRAW]).
#include <cstring>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-change.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_notes_template {

/// Records written into a fixed buffer; containers are opened and closed around their
/// children, which fills in their lengths.
class Writer {
public:
    // The length goes into the header as given, so it must equal the number of bytes at data. The
    // list form below counts its own bytes and cannot disagree with them.
    void Atom(uint16_t flags, uint16_t type, const uint8_t* data, uint32_t length) {
        Header(flags, type, length);
        Put(data, length);
    }
    void Atom(uint16_t flags, uint16_t type, std::initializer_list<uint8_t> data) {
        Header(flags, type, uint32_t(data.size()));
        for (uint8_t b : data)
            Put(&b, 1);
    }
    // The offset of the header is remembered and a length of 0 written, which Close replaces once
    // the children are in. The deepest path in use is seven levels: notes, drawing, drawing
    // container, group, shape, text box, style runs.
    void Open(uint16_t flags, uint16_t type) {
        if (m_depth < kMaxDepth)
            m_open[m_depth++] = m_size;
        Header(flags, type, 0);
    }
    // Closes the innermost open record. Its length is everything written since its header, without
    // the 8 header bytes: a container at offset 0 holding one atom of 8 data bytes ends at 24, so
    // 24 - 0 - 8 = 16 is stored at offset 4.
    void Close() {
        if (m_depth == 0)
            return;
        const uint32_t at = m_open[--m_depth];
        // After an overflow the header itself may not have fitted. Opened at offset 2044, its
        // length field would lie at 2048, past the buffer, so nothing is patched.
        if (at + 8 <= sizeof m_bytes)
            put_le32(m_size - at - 8, m_bytes + at + 4);
    }
    // Each char becomes one little-endian UTF-16 unit with a zero high byte, so the text must be
    // plain ASCII. "*" gives a length of 2 and the bytes 2A 00; an empty string gives an atom
    // without data. No terminator is written.
    void Text(const char* text) {
        const size_t n = std::strlen(text);
        Header(0, kRtTextCharsAtom, uint32_t(2 * n));
        for (size_t i = 0; i < n; ++i) {
            uint8_t c[2] = {uint8_t(text[i]), 0};
            Put(c, 2);
        }
    }
    void U16(uint16_t v) {
        uint8_t b[2];
        put_le16(v, b);
        Put(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        put_le32(v, b);
        Put(b, 4);
    }
    // The 8 bytes that start a record, little-endian. The flags hold the version in the low 4 bits
    // and the instance in the 12 above: 0x0012 is version 2, instance 1, and 0x000F marks a
    // container.
    void Header(uint16_t flags, uint16_t type, uint32_t length) {
        U16(flags);
        U16(type);
        U32(length);
    }
    // A piece is stored whole or not at all, so m_size stays within the buffer. The overflow mark
    // is never cleared, and a smaller piece may still be stored after a dropped one, so the bytes
    // mean nothing unless Ok() holds.
    void Put(const uint8_t* data, uint32_t length) {
        if (m_size + length > sizeof m_bytes) {
            m_overflow = true;
            return;
        }
        std::memcpy(m_bytes + m_size, data, length);
        m_size += length;
    }
    const uint8_t* Bytes() const { return m_bytes; }
    uint32_t Size() const { return m_size; }
    // Both conditions matter: a container still open has a length of 0 in its header, and a
    // dropped piece leaves the later offsets wrong.
    bool Ok() const { return !m_overflow && m_depth == 0; }

private:
    static constexpr unsigned kMaxDepth = 8;
    // Room for one whole template. The notes page takes 532 bytes and the notes master 1302, so a
    // longer master text or more shapes should be counted against this size.
    uint8_t m_bytes[2048] = {};
    uint32_t m_size = 0;
    // Header offsets of the records still open, the innermost last; m_depth says how many are in
    // use.
    uint32_t m_open[kMaxDepth] = {};
    unsigned m_depth = 0;
    bool m_overflow = false;
};

/// The notes page of one slide, byte for byte as the format's own new notes pages are.
void WriteNotes(Writer* w, uint32_t slideId) {
    // The nesting of the calls below is the nesting of the records, so each Open needs its Close
    // at the right place; a misplaced one still gives a buffer that passes Ok() but puts records
    // under the wrong parent.
    w->Open(0x000F, kRtNotes);
    uint8_t atom[8] = {0x00, 0x01, 0x00, 0x00, 0x07, 0x00, 0x0A, 0x30};
    // Replaces just the first four bytes of the atom, the id of the slide the page belongs to. The
    // other four stay as the template has them.
    put_le32(slideId, atom);
    w->Atom(0x0001, kRtNotesAtom, atom, 8);
    w->Open(0x000F, kRtDrawing);
    w->Open(0x000F, kOfficeArtDgContainer);
    w->Atom(0x0040, kOfficeArtFDG, {0x03, 0x00, 0x00, 0x00, 0x03, 0x10, 0x00, 0x00});
    w->Open(0x000F, kOfficeArtSpgrContainer);
    w->Open(0x000F, kOfficeArtSpContainer);
    // The first shape in a group container stands for the group itself. It carries the group's
    // coordinate rectangle, here all zero, and needs no anchor, placeholder or text.
    w->Atom(0x0001, kOfficeArtFSPGR, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    w->Atom(0x0002, kOfficeArtFSP, {0x00, 0x10, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});
    w->Close();
    w->Open(0x000F, kOfficeArtSpContainer);
    w->Atom(0x0012, kOfficeArtFSP, {0x02, 0x10, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00});
    // The instance in the flags counts the 6-byte properties that follow: 0x0043 is four of them,
    // 24 bytes. A property added to or taken from the list must change the flags too.
    w->Atom(0x0043, kOfficeArtFOPT,
            {0x7F, 0x00, 0x04, 0x00, 0x04, 0x00, 0xBF, 0x01, 0x01, 0x00, 0x01, 0x00,
             0xFF, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x03, 0x04, 0x0C, 0x00, 0x00});
    // Top 432, left 720, right 3600, bottom 2592 as 16-bit values (0xB0, 0x01 is 0x01B0 = 432).
    // This is the place the slide image has in kShapes of the notes master, so the two should be
    // changed together.
    w->Atom(0x0000, kOfficeArtClientAnchor, {0xB0, 0x01, 0xD0, 0x02, 0x10, 0x0E, 0x20, 0x0A});
    w->Open(0x000F, kOfficeArtClientData);
    w->Atom(0x0000, kRtPlaceholderAtom, {0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x89, 0x02});
    w->Close();
    w->Close();
    w->Open(0x000F, kOfficeArtSpContainer);
    w->Atom(0x0012, kOfficeArtFSP, {0x03, 0x10, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00});
    w->Atom(0x0053, kOfficeArtFOPT,
            {0x7F, 0x00, 0x00, 0x00, 0x04, 0x00, 0x80, 0x00, 0x58, 0x4A, 0x89, 0x02, 0xBF, 0x01, 0x01,
             0x00, 0x01, 0x00, 0xFF, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x03, 0x05, 0x0C, 0x00, 0x00});
    // Top 2736, left 432, right 3888, bottom 5328, the same rectangle as the body placeholder of
    // the notes master.
    w->Atom(0x0000, kOfficeArtClientAnchor, {0xB0, 0x0A, 0xB0, 0x01, 0x30, 0x0F, 0xD0, 0x14});
    w->Open(0x000F, kOfficeArtClientData);
    w->Atom(0x0000, kRtPlaceholderAtom, {0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x89, 0x02});
    w->Close();
    w->Open(0x000F, kOfficeArtClientTextbox);
    w->Atom(0x0000, kRtTextHeaderAtom, {0x02, 0x00, 0x00, 0x00});
    // The page starts with no text, so there is no text atom. The run still counts 1 character,
    // because the closing paragraph mark counts even when the text is empty.
    w->Atom(0x0000, kRtTextSpecialInfoAtom, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    w->Close();
    w->Close();
    w->Close(); // group
    // The background shape is a child of the drawing container and stands beside the group, so the
    // group has to be closed first.
    w->Open(0x000F, kOfficeArtSpContainer);
    w->Atom(0x0012, kOfficeArtFSP, {0x01, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00});
    w->Atom(0x0083, kOfficeArtFOPT,
            {0x81, 0x01, 0x00, 0x00, 0x00, 0x08, 0x83, 0x01, 0x05, 0x00, 0x00, 0x08,
             0x93, 0x01, 0xDE, 0xBD, 0x68, 0x00, 0x94, 0x01, 0x8E, 0x9F, 0x8B, 0x00,
             0xBF, 0x01, 0x12, 0x00, 0x12, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x08, 0x00,
             0x04, 0x03, 0x09, 0x00, 0x00, 0x00, 0x3F, 0x03, 0x01, 0x00, 0x01, 0x00});
    w->Close(); // background shape
    w->Close(); // drawing container
    w->Close(); // drawing
    // Eight colours of four bytes each, 32 bytes in all; the notes master carries the same scheme.
    w->Atom(0x0010, kRtColorSchemeAtom,
            {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80,
             0x00, 0x00, 0x00, 0x00, 0x00, 0xBB, 0xE0, 0xE3, 0x00, 0x33, 0x33,
             0x99, 0x00, 0x00, 0x99, 0x99, 0x00, 0x99, 0xCC, 0x00, 0x00});
    w->Open(0x000F, kRtProgTags);
    w->Open(0x000F, kRtProgBinaryTag);
    // The tag's name, "___PPT10" in UTF-16, comes before the data blob because it tells a reader
    // how to take the blob.
    w->Atom(0x0000, kRtCString, {'_', 0, '_', 0, '_', 0, 'P', 0, 'P', 0, 'T', 0, '1', 0, '0', 0});
    w->Atom(0x0000, kRtBinaryTagDataBlob,
            {0x00, 0x00, 0xEB, 0x2E, 0x08, 0x00, 0x00, 0x00, 0x4E, 0x32, 0xC6, 0x01, 0xA0, 0x35,
             0x62, 0xE3});
    w->Close();
    w->Close();
    w->Close(); // notes
}

/// One placeholder shape of the notes master: shape id, placeholder kind ([MS-PPT]
/// PlaceholderEnum), anchor (top, left, right, bottom in master units) and its text.
struct MasterShape {
    // Used three times by WriteMasterShape: as the shape id, shifted into the text id, and by its
    // low byte as the placeholder's position. It must be unique within the drawing.
    uint32_t id;
    uint8_t placement;
    uint16_t anchor[4];
    uint32_t textType; // [MS-PPT] TextTypeEnum
    const char* text;
    // Set when each carriage return in the text ends a paragraph that sits one indent level deeper
    // than the one before.
    bool body;
};

// Must get the same string that went to Text(), or the counts no longer match the characters. For
// "ab\rc" as body text it writes paragraph runs of 3 at level 0 and 2 at level 1, then a character
// run of 5. The record is an atom, but it goes through Open and Close so that its length need not
// be worked out beforehand.
void WriteStyleRuns(Writer* w, const char* text, bool body) {
    // [MS-PPT] StyleTextPropAtom: paragraph runs (count, indent level, empty exception) and
    // one character run, each counting the text and its closing paragraph mark.
    w->Open(0x0000, kRtStyleTextPropAtom);
    uint32_t start = 0;
    const uint32_t length = uint32_t(std::strlen(text));
    uint16_t level = 0;
    // Runs one step past the last character, so the end of the text closes the last paragraph. An
    // empty text therefore still gets one run with a count of 1.
    for (uint32_t i = 0; i <= length; ++i) {
        if (i == length || (body && text[i] == '\r')) {
            // The + 1 takes in the carriage return at i or, at the end of the text, the closing
            // mark that is not stored.
            const uint32_t count = i - start + 1;
            w->U32(count);
            w->U16(level);
            // An empty property mask: the paragraph overrides nothing and no property values
            // follow.
            w->U32(0);
            start = i + 1;
            ++level;
        }
    }
    w->U32(length + 1);
    w->U32(0);
    w->Close();
}

// Writes one placeholder in the order properties, anchor, client data, text box. Client data holds
// the placeholder atom, and the text box holds the text header, the text and its style runs.
void WriteMasterShape(Writer* w, const MasterShape& s) {
    w->Open(0x000F, kOfficeArtSpContainer);
    uint8_t fsp[8];
    put_le32(s.id, fsp);
    put_le32(0x00000A00, fsp + 4); // has an anchor, has a shape type
    w->Atom(0x0012, kOfficeArtFSP, fsp, 8); // instance 1: a rectangle
    // Text box properties: text ID, no line, no fill: [MS-ODRAW] lTxid, fFilled and fLine
    // through their boolean groups.
    uint8_t fopt[18];
    put_le16(0x0080, fopt);
    // The text id is made from the shape id, so each shape gets its own: 0x0802 gives 0x08020000.
    put_le32(s.id << 16, fopt + 2);
    put_le16(0x01BF, fopt + 6);
    // In a boolean group the upper 16 bits say which flags are set here and the lower 16 give
    // their values. 0x00100000 therefore states the fill flag and turns it off; 0x00080000 below
    // does the same for the line.
    put_le32(0x00100000, fopt + 8);
    put_le16(0x01FF, fopt + 12);
    put_le32(0x00080000, fopt + 14);
    w->Atom(0x0033, kOfficeArtFOPT, fopt, sizeof fopt);
    uint8_t anchor[8];
    for (unsigned i = 0; i < 4; ++i)
        put_le16(s.anchor[i], anchor + 2 * i);
    w->Atom(0x0000, kOfficeArtClientAnchor, anchor, 8);
    w->Open(0x000F, kOfficeArtClientData);
    uint8_t placeholder[8] = {0, 0, 0, 0, s.placement, 0, 0, 0};
    // The low byte of the shape id serves as position: shape 0x0802 gets 2. The placement byte at
    // offset 4 is already in the array and is not touched.
    put_le32(s.id & 0xFF, placeholder);
    w->Atom(0x0000, kRtPlaceholderAtom, placeholder, 8);
    w->Close();
    w->Open(0x000F, kOfficeArtClientTextbox);
    uint8_t header[4];
    put_le32(s.textType, header);
    // The header comes first because it gives the type of the text that follows, and the style
    // runs after the text refer to that text.
    w->Atom(0x0000, kRtTextHeaderAtom, header, 4);
    w->Text(s.text);
    WriteStyleRuns(w, s.text, s.body);
    w->Close();
    w->Close();
}

/// The notes master: header, date, slide image, the body with the five levels of the master
/// text, footer and slide number placeholders, a background and a colour scheme.
void WriteNotesMaster(Writer* w) {
    // Ids start at 0x0802 because the group shape written below has 0x0800 and the background
    // 0x0801.
    static const MasterShape kShapes[] = {
        {0x0802, 0x0A, {0, 0, 1872, 288}, 4, "", false},
        {0x0803, 0x07, {0, 2448, 4320, 288}, 4, "", false},
        {0x0804, 0x05, {432, 720, 3600, 2592}, 4, "", false},
        {0x0805, 0x06, {2736, 432, 3888, 5328}, 2,
         "Click to edit Master text styles\rSecond level\rThird level\rFourth level\rFifth level",
         true},
        {0x0806, 0x09, {5472, 0, 1872, 5760}, 4, "", false},
        {0x0807, 0x08, {5472, 2448, 4320, 5760}, 4, "*", false},
    };
    w->Open(0x000F, kRtNotes);
    // The slide id is zero, since a master belongs to no single slide.
    w->Atom(0x0001, kRtNotesAtom, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    w->Open(0x000F, kRtDrawing);
    w->Open(0x000F, kOfficeArtDgContainer);
    // Holds the number of shapes, 8 (the group, six placeholders and the background), and the last
    // shape id in use, 0x0807. Both must follow when kShapes gains or loses an entry.
    w->Atom(0x0020, kOfficeArtFDG, {0x08, 0x00, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00});
    w->Open(0x000F, kOfficeArtSpgrContainer);
    w->Open(0x000F, kOfficeArtSpContainer);
    w->Atom(0x0001, kOfficeArtFSPGR, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    w->Atom(0x0002, kOfficeArtFSP, {0x00, 0x08, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});
    w->Close();
    for (const MasterShape& s : kShapes)
        WriteMasterShape(w, s);
    w->Close(); // group
    w->Open(0x000F, kOfficeArtSpContainer);
    w->Atom(0x0012, kOfficeArtFSP, {0x01, 0x08, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00});
    w->Atom(0x0083, kOfficeArtFOPT,
            {0x81, 0x01, 0x00, 0x00, 0x00, 0x08, 0x83, 0x01, 0x05, 0x00, 0x00, 0x08,
             0x93, 0x01, 0xDE, 0xBD, 0x68, 0x00, 0x94, 0x01, 0x8E, 0x9F, 0x8B, 0x00,
             0xBF, 0x01, 0x12, 0x00, 0x12, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x08, 0x00,
             0x04, 0x03, 0x09, 0x00, 0x00, 0x00, 0x3F, 0x03, 0x01, 0x00, 0x01, 0x00});
    w->Close(); // background
    w->Close(); // drawing container
    w->Close(); // drawing
    w->Atom(0x0010, kRtColorSchemeAtom,
            {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80,
             0x00, 0x00, 0x00, 0x00, 0x00, 0xBB, 0xE0, 0xE3, 0x00, 0x33, 0x33,
             0x99, 0x00, 0x00, 0x99, 0x99, 0x00, 0x99, 0xCC, 0x00, 0x00});
    w->Close();
}

// Appends the finished template to the end of the file and reports where it starts. The writer is
// checked before the file is touched, and *position is set only after the write has succeeded, so
// on failure the caller's value stays.
ResultCode AppendWritten(VFile* file, const Writer& w, uint32_t* position) {
    if (!file || !position)
        return kErrBadArgument;
    if (!w.Ok())
        return kErrPptNoMemory;
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Seek(size));
    OSTX_TRY(file->Write(w.Size(), w.Bytes()));
    *position = size;
    return kResultOk;
}

} // namespace ppt_notes_template

// Only puts the bytes into the stream. The page becomes part of the presentation through the
// persist entry, the notes list record and the slide's reference, which CreateNoteContainer adds.
ResultCode DPowerPointFile::CreateRawNoteContainer(VFile* file, uint32_t slideId,
                                                   uint32_t* position) {
    ppt_notes_template::Writer w;
    ppt_notes_template::WriteNotes(&w, slideId);
    return ppt_notes_template::AppendWritten(file, w, position);
}

ResultCode DPowerPointFile::CreateRawMasterNoteContainer(VFile* file, uint32_t* position) {
    ppt_notes_template::Writer w;
    ppt_notes_template::WriteNotesMaster(&w);
    return ppt_notes_template::AppendWritten(file, w, position);
}

// Appends the master, registers it under a new persist id, then patches that id into the document
// atom. The document container is found through the persist directory and its children are walked
// to the first document atom long enough to patch.
ResultCode DPowerPointFile::CreateMasterNoteContainer() {
    uint32_t at = 0;
    OSTX_TRY(FlushWatchedContainers());
    OSTX_TRY(CreateRawMasterNoteContainer(m_docStream, &at));
    // One above the highest id in use, so no existing object is replaced by the new entry.
    const uint32_t persistId = m_persist.GetHighestId() + 1;
    OSTX_TRY(AddPersistDirectoryEntry(at, persistId));
    OSTX_TRY(AddNotesOrSlideContainerToWatch(at));
    OSTX_TRY(TrackNewContainer(at, persistId));
    // The document atom names the new master; without it the master would be unreachable, so
    // it is written whether or not a change records it.
    uint32_t document = 0;
    OSTX_TRY(m_persist.Lookup(m_userEdit.docPersistIdRef, &document, nullptr));
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    PptRecordHeader header;
    OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, document, size, &header));
    const uint32_t end = document + kPptHeaderSize + header.length;
    uint32_t atom = 0;
    for (uint32_t child = document + kPptHeaderSize; child < end && atom == 0;) {
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, child, end, &header));
        // All 40 bytes are read and written back below, so a shorter atom is passed over and, if
        // no other is found, the document counts as damaged.
        if (header.type == kRtDocumentAtom && header.length >= 40)
            atom = child;
        child += kPptHeaderSize + header.length;
    }
    if (atom == 0)
        return kErrPptDamaged;
    uint8_t data[40];
    OSTX_TRY(ReadRecordPrefix(m_docStream, atom, data, sizeof data));
    // Byte 24 of the atom's data is the persist id of the notes master; the other bytes go back as
    // they were read.
    put_le32(persistId, data + 24);
    // While a change is in progress the atom is tracked before ModifyRecord replaces its bytes.
    if (m_change && m_change->IsChangeInProgress()) {
        OSTX_TRY(TrackOnce(atom, false));
        OSTX_TRY(m_change->StoreOriginalRecHeader(atom, kPptUnknown));
    }
    // Old and new length are both 40, so the atom is overwritten in place and nothing after it
    // moves.
    OSTX_TRY(ModifyRecord(atom, 0, 40, 40, data, 0, 0));
    // Set last, once the stream holds the id. CreateNoteContainer tests this field for zero, so
    // later notes use the same master.
    m_documentAtom.notesMasterPersistId = persistId;
    return kResultOk;
}

// Builds an 8-byte header and 20 data bytes laid out as PSR_SlidePersistAtom: the persist id at
// data offset 0 and the notes id at 12, which is byte 20 of the record. It goes in directly after
// the list's header, as its first child, and the list is then read again to take in the new entry.
ResultCode DPowerPointFile::CreateNotePersistRecord(uint32_t persistRef, uint32_t notesId) {
    if (m_notesListOffset == 0)
        return kErrPptNoNotesList;
    uint8_t r[28] = {};
    put_le16(0, r);
    put_le16(kRtSlidePersistAtom, r + 2);
    put_le32(20, r + 4);
    put_le32(persistRef, r + 8);
    put_le32(notesId, r + 20);
    OSTX_TRY(InsertListRecords(m_notesListOffset + kPptHeaderSize, r, sizeof r));
    return ReloadNotesList();
}

// Creates the notes page of a slide and links it from both sides. The missing-list check comes
// before anything is written. The master is made first if there is none, then the page is appended
// and given a persist id, listed under a notes id, and last the slide is pointed at that notes id.
ResultCode DPowerPointFile::CreateNoteContainer(PSR_SlidePersistAtom* slide) {
    if (!slide)
        return kErrBadArgument;
    if (m_notesListOffset == 0)
        return kErrPptNoNotesList;
    if (m_documentAtom.notesMasterPersistId == 0)
        OSTX_TRY(CreateMasterNoteContainer());
    uint32_t at = 0;
    OSTX_TRY(FlushWatchedContainers());
    OSTX_TRY(CreateRawNoteContainer(m_docStream, slide->slideId, &at));
    const uint32_t persistId = m_persist.GetHighestId() + 1;
    OSTX_TRY(AddPersistDirectoryEntry(at, persistId));
    OSTX_TRY(AddNotesOrSlideContainerToWatch(at));
    OSTX_TRY(TrackNewContainer(at, persistId));
    // The notes id is a number apart from the persist id: the list record ties the two together,
    // and the slide refers to the notes id.
    const uint32_t notesId = NextSlideId(true);
    OSTX_TRY(CreateNotePersistRecord(persistId, notesId));
    bool copied = false;
    bool tracked = false;
    return SetupFastSaveSlide(slide, notesId, &copied, &tracked);
}

} // namespace Brommel_Ostrane_Stagewell
