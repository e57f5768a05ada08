// The package model's text services: the outline and notes texts read straight from the slide
// and notes parts (no slide is loaded), the title cache they feed, word bounds, and the small
// queries of slides, fonts, pictures and the slide show.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/containers.h"
#include "core/stream.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-temp-file-manager.h"
#include "slides/ooxml/xml-text-flattener.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_text {

// FlattenWalk looks for this relationship type in a slide's relationships to get from the slide to
// its notes part.
constexpr char kNotesSlideType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
/// The slide as a whole, and its notes, as text blocks of the word-bounds query.
constexpr uint16_t kWholeSlideBlock = 0x4000;
// Both special values travel in the same 16-bit parameter as ordinary text block numbers, so
// GetVisibleWordBounds must test for them before it asks the slide for a block's text.
constexpr uint16_t kNotesBlock = 0x8000;
// CacheTitle makes room for this many further entries whenever the cache is full.
constexpr unsigned kTitleCacheStep = 10;

/// Releases a stream of the direct archive access at the end of a scope.
struct HeldStream {
    IZuvStream* stream = nullptr;
    // Runs on break and continue too, so each round of FlattenWalk gives back its streams before
    // direct archive access is switched off.
    ~HeldStream() {
        if (stream)
            stream->ReleaseStream();
    }
};

// Holds the reference that GetSlide hands out, so that an early return through OSTX_TRY still
// releases the slide. The pointer stays null when no slide was obtained.
struct HeldSlide {
    ISlide* slide = nullptr;
    ~HeldSlide() {
        if (slide)
            slide->Release();
    }
};

/// A part's bytes read whole from a direct stream (an inflating one cannot seek back or tell
/// its size, which the part reader needs); read only.
class PartBytes : public IZuvShiftStream {
public:
    // Appends the stream in pieces of up to 8192 bytes until a read brings nothing. With full
    // reads, a part of 20000 bytes arrives as 8192, 8192 and 3616, and a fourth read of 0 ends the
    // loop. Bytes are added to what is already held, so an object is meant for one part;
    // FlattenWalk makes a new one for each.
    ResultCode Fill(IZuvStream* from) {
        // A working copy's stream is shared and may stand where its last reader left it.
        unsigned at = 0;
        // Seeks only when the stream reports a place other than its start: an inflating stream,
        // which cannot seek back, is read from where it stands.
        if (from->Tell(&at) == kResultOk && at != 0)
            OSTX_TRY(from->Seek(0, IZuvStream::kFromStart));
        char chunk[8192];
        for (;;) {
            unsigned got = 0;
            const ResultCode rc = from->Read(sizeof chunk, chunk, &got);
            if (rc != kResultOk)
                return rc;
            // The end is a successful read of 0 bytes; a read shorter than the buffer merely goes
            // round again.
            if (got == 0)
                return kResultOk;
            try {
                m_bytes.append(chunk, got);
            } catch (const std::bad_alloc&) {
                // The callers work with result codes, so the exception must not leave this method.
                return kErrPptxNoMemory;
            }
        }
    }
    // The counts are fixed because the object is a local of FlattenWalk: a release must not delete
    // it, and holding a reference does not keep it alive beyond its round of the loop.
    int AddRefStream() override { return 2; }
    int ReleaseStream() override { return 1; }
    // Reading at the end is a success with a count of 0. With 10 bytes held and the position at 8,
    // a request for 4 gives 2, and the next gives 0.
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        const size_t left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const unsigned n = unsigned(std::min<size_t>(count, left));
        if (n)
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        if (read)
            *read = n;
        return kResultOk;
    }
    // Changes are refused: the bytes are a private copy, and nothing would carry them back to the
    // part.
    ResultCode Write(unsigned, const void*, unsigned*) override { return kErrNotImplemented; }
    // From the current place or the end, the unsigned target is taken as a signed distance:
    // 0xFFFFFFFC means -4, which from the end of 100 bytes leads to 96. From the start it stays
    // unsigned. A place before the start or past the end is refused and the position keeps its
    // value; the end itself is allowed.
    ResultCode Seek(unsigned target, SeekMode mode) override {
        // The sum is made in 64 bits, so a large target cannot wrap round into the valid range.
        const int64_t base = mode == kFromStart     ? 0
                             : mode == kFromCurrent ? int64_t(m_position)
                                                    : int64_t(m_bytes.size());
        const int64_t to = base + (mode == kFromStart ? int64_t(target) : int32_t(target));
        if (to < 0 || to > int64_t(m_bytes.size()))
            return kErrBadArgument;
        m_position = size_t(to);
        return kResultOk;
    }
    ResultCode Tell(unsigned* at) override {
        *at = unsigned(m_position);
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        *size = unsigned(m_bytes.size());
        return kResultOk;
    }
    ResultCode SetSize(unsigned) override { return kErrNotImplemented; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }
    ResultCode Insert(unsigned, const void*) override { return kErrNotImplemented; }
    ResultCode Delete(unsigned) override { return kErrNotImplemented; }

private:
    std::string m_bytes;
    size_t m_position = 0;
};

/// Moves the flattener's blocks into the caller's list (the list owns them from then on).
ResultCode MoveBlocks(std::vector<CharacterBlock>* from, DList<CharacterBlock*>* to) {
    // On a failure the blocks already added stay in the caller's list, and the source vector is
    // left uncleared.
    for (const CharacterBlock& block : *from) {
        auto* copy = new (std::nothrow) CharacterBlock(block);
        if (!copy)
            return kErrPptxNoMemory;
        // A block the list did not take still belongs to this function.
        if (to->AddItem(copy) != kResultOk) {
            delete copy;
            return kErrPptxNoMemory;
        }
    }
    // FlattenWalk uses one vector for all slides; without this the blocks of one slide would be
    // handed over again with the next.
    from->clear();
    return kResultOk;
}

} // namespace xml_powerpoint_file_text

// Tells whether a character ends a word; both scans of GetVisibleWordBounds stop on it. Letters
// and digits of ASCII and the listed ranges, bounds included, belong to words. A space does not,
// so it ends one.
bool DXmlPowerPointFile::IsWordEnder(uint16_t ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
        return false;
    if ((ch >= 0x80 && ch <= 0x9A) || (ch >= 0xA1 && ch <= 0xA5))
        return false;
    // The apostrophes 0x27 and 0x2019 and the zero-width joiner and non-joiner stay inside a word,
    // so "don't" is found whole.
    return !(ch == 0x27 || ch == 0x1F || ch == 0x200C || ch == 0x200D || ch == 0x2019);
}

// Walks the slides in presentation order, reads each slide or notes part into memory, lets the
// flattener turn it into blocks and moves these to the caller's list. The first failure ends the
// walk; blocks of earlier slides remain in the list. A notes walk also rebuilds the flags that
// SlideHasNote reads.
ResultCode DXmlPowerPointFile::FlattenWalk(DList<CharacterBlock*>* blocks, bool notes) {
    using namespace xml_powerpoint_file_text;
    if (!blocks)
        return kErrBadArgument;
    if (!m_presentation || !m_tempFiles)
        return kErrRefusedInState;
    // The parts are read as streams and not through loaded slides, so pending edits must be
    // written out first or the text would lack them.
    OSTX_TRY(Flush());
    // From here on no error may return directly: it goes into rc, so that the matching
    // DisableDirectArchiveAccess at the end is reached.
    OSTX_TRY(m_tempFiles->EnableDirectArchiveAccess());
    std::unique_ptr<DXmlTextFlattener> flattener(new (std::nothrow) DXmlTextFlattener());
    ResultCode rc = flattener ? kResultOk : kErrPptxNoMemory;
    if (flattener)
        flattener->SetTextSink(m_flattenTextSink);
    const unsigned count = m_presentation->GetSlideCount();
    std::vector<CharacterBlock> found;
    // The notes walk learns whether each slide has a note: a body of more than its closing
    // paragraph mark, as the slide's notes object judges it.
    std::vector<XmlNoteFlag> noteFlags;
    if (notes) {
        // The old flags go before the walk and the new ones are stored only after it succeeds, so
        // a walk that breaks off leaves no half-filled list.
        ForgetNoteFlags();
        try {
            // Room for one flag per slide is taken at once, so adding flags inside the loop needs
            // no further memory.
            noteFlags.reserve(count);
        } catch (const std::bad_alloc&) {
            rc = kErrPptxNoMemory;
        }
    }
    for (unsigned index = 0; rc == kResultOk && index < count; ++index) {
        uint32_t id = 0;
        rc = m_presentation->SlideIndexToId(index, &id);
        char* path = nullptr;
        if (rc == kResultOk)
            rc = m_presentation->GetSlidePath(id, &path);
        // The path is copied and its malloc'd original freed at once, before any of the exits
        // below. A null path becomes an empty string.
        const std::string slidePath = path ? path : "";
        std::free(path);
        if (rc != kResultOk)
            break;
        std::string partPath = slidePath;
        if (notes) {
            char* relsPath = nullptr;
            rc = GetRelationshipPartName(slidePath.c_str(), &relsPath);
            const std::string rels = relsPath ? relsPath : "";
            std::free(relsPath);
            HeldStream relsStream;
            if (rc == kResultOk)
                rc = m_tempFiles->GetDirectStreamAccess(rels.c_str(), &relsStream.stream);
            // On success partPath no longer names the slide but its notes part, and the steps
            // below read that one.
            if (rc == kResultOk)
                rc = FindRelationship(relsStream.stream, rels.c_str(), kNotesSlideType, &partPath);
            // A relationship to a notes page the package lacks is no notes, as for the slide.
            bool exists = true;
            if (rc == kResultOk)
                rc = m_tempFiles->DoesFileExist(partPath.c_str(), &exists);
            if (rc == kResultOk && !exists)
                rc = kErrPptxNotFound;
            // Either code, from whichever step above it came, means that the slide has no notes,
            // not that the walk has failed.
            if (rc == kErrPptxNotFound || rc == kErrPptxNotManaged) {
                // A slide without notes keeps its one empty entry, so the notes text has one
                // entry per slide.
                rc = flattener->Load(id, uint16_t(index), nullptr, nullptr,
                                     DXmlTextFlattener::kModeNotes);
                if (rc == kResultOk)
                    rc = flattener->FlattenEmptyNote(&found);
                if (rc == kResultOk)
                    rc = MoveBlocks(&found, blocks);
                // The slide is recorded as having no note, so SlideHasNote can answer for it
                // without loading it.
                noteFlags.push_back(XmlNoteFlag{id, false});
                continue;
            }
        }
        HeldStream part;
        if (rc == kResultOk)
            rc = m_tempFiles->GetDirectStreamAccess(partPath.c_str(), &part.stream);
        // The part is copied before loading because the flattener's reader needs to seek and to
        // know the size, which the direct stream may not offer.
        PartBytes bytes;
        if (rc == kResultOk)
            rc = bytes.Fill(part.stream);
        // Only the slide walk passes the model to the flattener; a notes walk passes null and the
        // notes mode.
        if (rc == kResultOk)
            rc = flattener->Load(id, uint16_t(index), &bytes, notes ? nullptr : this,
                                 notes ? DXmlTextFlattener::kModeNotes
                                       : DXmlTextFlattener::kModeSlide);
        if (rc == kResultOk)
            rc = flattener->FlattenText(&found);
        // Must come before MoveBlocks, which empties the vector. A last block of length 1 holds
        // just its paragraph mark and counts as no note; "Hi" with its mark has length 3 and
        // counts as one.
        if (rc == kResultOk && notes)
            noteFlags.push_back(XmlNoteFlag{id, !found.empty() && found.back().length > 1});
        if (rc == kResultOk)
            rc = MoveBlocks(&found, blocks);
    }
    flattener.reset();
    m_tempFiles->DisableDirectArchiveAccess();
    if (rc == kResultOk && notes) {
        // Flags were collected in presentation order, but SlideHasNote searches by halves and
        // needs them ordered by slide id.
        std::sort(noteFlags.begin(), noteFlags.end(),
                  [](const XmlNoteFlag& a, const XmlNoteFlag& b) { return a.slideId < b.slideId; });
        m_noteFlags = std::move(noteFlags);
    }
    return rc;
}

ResultCode DXmlPowerPointFile::FlattenPlaceholderText(DList<CharacterBlock*>* blocks) {
    return FlattenWalk(blocks, false);
}

// Besides the text, a complete walk leaves a note flag for each slide, which spares SlideHasNote
// from loading slides.
ResultCode DXmlPowerPointFile::FlattenNoteText(DList<CharacterBlock*>* blocks) {
    return FlattenWalk(blocks, true);
}

// Answers from the flags where the slide's id is known, and otherwise loads the slide and asks it.
// The flags are keyed by id and not by index, so the index is translated first.
ResultCode DXmlPowerPointFile::SlideHasNote(uint16_t index, bool* has) {
    using namespace xml_powerpoint_file_text;
    if (!has)
        return kErrBadArgument;
    *has = false;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(index, &id, false));
    const auto byId = [](const XmlNoteFlag& flag, uint32_t key) { return flag.slideId < key; };
    auto at = std::lower_bound(m_noteFlags.begin(), m_noteFlags.end(), id, byId);
    if (at != m_noteFlags.end() && at->slideId == id) {
        *has = at->has;
        return kResultOk;
    }
    HeldSlide held;
    OSTX_TRY(GetSlide(id, &held.slide));
    if (!held.slide)
        return kErrPptxIdNotFound;
    OSTX_TRY(held.slide->HasNote(has));
    // Kept until the next change; a slide that cannot be kept is simply asked again.
    try {
        m_noteFlags.insert(at, XmlNoteFlag{id, *has});
    } catch (const std::bad_alloc&) {
    }
    return kResultOk;
}

// The slide number is narrowed to 16 bits below, which is why anything outside 0 to 0xFFFF is
// refused here. The caller gives the outline back through ReleaseSlideOutline.
ResultCode DXmlPowerPointFile::GetSlideOutline(int32_t slide, SlideOutlineData** outline,
                                               int32_t* count) {
    if (!outline || !count || slide < 0 || slide > 0xFFFF)
        return kErrBadArgument;
    // CreateFlattener sets this up as the last step of opening, so a model that is not fully open
    // refuses the call.
    auto* flattener = dynamic_cast<DCharacterBlockFlattener*>(m_outlineFlattener);
    if (!flattener)
        return kErrRefusedInState;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(uint16_t(slide), &id, false));
    xml_powerpoint_file_text::HeldSlide held;
    OSTX_TRY(GetSlide(id, &held.slide));
    return CommonGetSlideOutline(held.slide, uint16_t(slide), flattener, outline, count);
}

ResultCode DXmlPowerPointFile::ReleaseSlideOutline(SlideOutlineData** outline) {
    CommonReleaseSlideOutline(outline);
    return kResultOk;
}

// Searches by halves in a list ordered by slide id. The position is also set on a miss, where it
// is the place to insert: with ids 256, 258 and 300, both 258 and 257 give position 1, but only
// 258 is found. The title points into the cache, so it must not be kept across a change of the
// cache.
ResultCode DXmlPowerPointFile::GetCachedTitle(uint32_t slideId, const uint16_t** title,
                                              uint32_t* position) {
    const auto at = std::lower_bound(
        m_titles.begin(), m_titles.end(), slideId,
        [](const XmlTitleCacheEntry& entry, uint32_t id) { return entry.slideId < id; });
    if (position)
        *position = uint32_t(at - m_titles.begin());
    const bool found = at != m_titles.end() && at->slideId == slideId;
    if (title)
        *title = found ? at->title.data() : nullptr;
    return found ? kResultOk : kErrPptxNoTitle;
}

// Stores the title under the slide's id, replacing one that is there, and takes the text out of
// the caller's vector. New entries go in at the position GetCachedTitle reports, which keeps the
// order its search relies on.
ResultCode DXmlPowerPointFile::CacheTitle(uint32_t slideId, std::vector<uint16_t>* text) {
    if (!text)
        return kErrBadArgument;
    uint32_t position = 0;
    if (GetCachedTitle(slideId, nullptr, &position) == kResultOk) {
        m_titles[position].title = std::move(*text);
        return kResultOk;
    }
    try {
        if (m_titles.size() == m_titles.capacity())
            m_titles.reserve(m_titles.size() + xml_powerpoint_file_text::kTitleCacheStep);
        // The entry goes in without its text, which is moved only once the insertion has
        // succeeded; when memory runs out, the caller still has its text.
        XmlTitleCacheEntry entry;
        entry.slideId = slideId;
        m_titles.insert(m_titles.begin() + position, std::move(entry));
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    m_titles[position].title = std::move(*text);
    return kResultOk;
}

// Reads the title from a loaded slide into the cache; Undo and Redo call it after a change to the
// title block. A slide that reports no title block is not an error, and the cache then stays as it
// was.
ResultCode DXmlPowerPointFile::UpdateCachedTitle(uint32_t slideId, ISlide* slide) {
    if (!slide)
        return kErrBadArgument;
    uint32_t block = 0;
    if (slide->GetTitleTextBlock(&block) != kResultOk)
        return kResultOk;
    uint16_t* text = nullptr;
    uint32_t length = 0;
    OSTX_TRY(slide->GetTextBlockText(block, &text, &length));
    // The text comes as a new[] array that the caller must free; this covers every way out below.
    std::unique_ptr<uint16_t[]> owned(text);
    std::vector<uint16_t> title;
    try {
        title.assign(text, text + length);
        // Cached titles keep the block's closing paragraph mark, as flattening caches them.
        title.push_back(kXmlParagraphMark);
        // The closing zero is needed: GetSlideTitle finds the length by counting up to it.
        title.push_back(0);
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return CacheTitle(slideId, &title);
}

// Looks only in the cache and loads no slide. A title that is not cached gives an empty string and
// success, so the caller cannot tell it from an empty title.
ResultCode DXmlPowerPointFile::GetSlideTitle(uint32_t id, VString* title) {
    if (!title)
        return kErrBadArgument;
    title->Clear();
    const uint16_t* cached = nullptr;
    if (GetCachedTitle(id, &cached, nullptr) != kResultOk || !cached)
        return kResultOk;
    unsigned length = 0;
    // For "Plan" the cache holds four letters, the paragraph mark and a zero: the count is 5, and
    // 4 characters are returned.
    while (cached[length])
        ++length;
    // The title block's closing paragraph mark is no part of the title.
    if (length <= 1)
        return kResultOk;
    return title->SetString(cached, length - 1, VString::kEncodeUTF16LE);
}

ResultCode DXmlPowerPointFile::LoadSlideForText(uint16_t index, ISlide** slide) {
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(index, &id, false));
    return GetSlide(id, slide);
}

// Finds the word around an offset as a range whose end is exclusive. In "the cat", offset 5 gives
// 4 to 7. Offset 1 gives 0 to 3, or 0 to 4 when trailing spaces are wanted.
ResultCode DXmlPowerPointFile::GetVisibleWordBounds(uint16_t slide, uint16_t block, uint32_t offset,
                                                    bool trailingSpaces, uint32_t* start,
                                                    uint32_t* end) {
    using namespace xml_powerpoint_file_text;
    HeldSlide held;
    OSTX_TRY(LoadSlideForText(slide, &held.slide));
    uint16_t* raw = nullptr;
    uint32_t length = 0;
    if (block == kNotesBlock) {
        bool has = false;
        OSTX_TRY(held.slide->HasNote(&has));
        if (has)
            OSTX_TRY(held.slide->GetNote(&raw, &length));
    } else if (block != kWholeSlideBlock) {
        OSTX_TRY(held.slide->GetTextBlockText(block, &raw, &length));
    }
    std::unique_ptr<uint16_t[]> text(raw);
    // Without text to search, the answer is the single place at the offset: 7 gives 7 to 8.
    if (block == kWholeSlideBlock || length == 0 || !text) {
        if (start)
            *start = offset;
        if (end)
            *end = offset + 1;
        return kResultOk;
    }
    // An offset at or past the end starts the backward scan at the last character, so the array is
    // not read beyond its length.
    const uint32_t from = std::min(offset, length - 1);
    // Backwards: once a character other than a space has been passed, the first word ender
    // bounds the word (an ender at the offset is the start itself).
    uint32_t first = 0;
    bool passed = false;
    // From offset 3 of "the cat", the space is skipped, the letters before it are passed and no
    // ender follows, so the word starts at 0. In "a,b" the comma at offset 1 is itself the start.
    // Index 0 is not tested, as the start is 0 anyway.
    for (uint32_t at = from; at > 0; --at) {
        passed = passed || text[at] != ' ';
        if (passed && IsWordEnder(text[at])) {
            first = at == from ? from : at + 1;
            break;
        }
    }
    uint32_t last = offset;
    while (last < length && !IsWordEnder(text[last]))
        ++last;
    // An offset standing on a word ender still gets a range of one character, not an empty one.
    if (last == offset)
        last = offset + 1;
    if (trailingSpaces)
        while (last < length && text[last] == ' ')
            ++last;
    if (start)
        *start = first;
    if (end)
        *end = last;
    return kResultOk;
}

// Each output is optional. A name buffer that is too small still gets a shortened name, and the
// other values are filled in as well before the error is returned.
ResultCode DXmlPowerPointFile::GetFontInfo(uint16_t font, uint16_t* characterSet, uint16_t* pitch,
                                           uint16_t* family, uint16_t* name, uint16_t nameBytes) {
    if (!m_fontTable || font >= m_fontTable->GetCount())
        return kErrPptxFontIndex;
    const uint16_t* wide = nullptr;
    unsigned wideLength = 0;
    uint32_t charset = 0, fontPitch = 0, fontFamily = 0;
    OSTX_TRY(m_fontTable->GetFont(font, &wide, &wideLength, &charset, &fontPitch, &fontFamily));
    ResultCode rc = kResultOk;
    if (name) {
        // The size is given in bytes, the name in 16-bit units. For "Arial", 10 bytes give room
        // for 5 units, so "Aria" and the zero are stored and the buffer is reported too small; 12
        // bytes suffice.
        const unsigned room = nameBytes / 2;
        if (room == 0)
            return kErrPptxBufferTooSmall;
        const unsigned copied = std::min(wideLength, room - 1);
        std::memcpy(name, wide, copied * sizeof(uint16_t));
        // A cut name is still terminated.
        name[copied] = 0;
        if (copied < wideLength)
            rc = kErrPptxBufferTooSmall;
    }
    if (characterSet)
        *characterSet = uint16_t(charset);
    if (pitch)
        *pitch = uint16_t(fontPitch);
    if (family)
        *family = uint16_t(fontFamily);
    return rc;
}

ResultCode DXmlPowerPointFile::GetPictureInfo(uint32_t picture, uint16_t* kind, IZuvStream** data) {
    if (kind)
        *kind = 0;
    if (data)
        *data = nullptr;
    if (!data)
        return kErrBadArgument;
    const char* path = nullptr;
    // The number is the table's index: the slide's drawing hands the renderer ids from 1.
    if (!m_picTable || m_picTable->GetPic(picture, &path) != kResultOk || !path)
        return kErrPptxFontIndex; // pictures share the index code of fonts
    if (!m_reader || !m_tempFiles)
        return kErrPptxReaderClosed;
    bool exists = false;
    // A picture that the table names but the package lacks is no error: the call succeeds and the
    // stream stays null, which the caller must check.
    OSTX_TRY(DoesFileExistInArchive(m_reader, path, &exists));
    if (!exists)
        return kResultOk;
    return m_tempFiles->GetPackageEntryStream(path, data);
}

// Gives the first and last slide as indexes from 0. Without a stored range it is the whole
// presentation, and an empty presentation gives 0 and 0.
ResultCode DXmlPowerPointFile::GetSlideshowRange(uint16_t* first, uint16_t* last) {
    if (!first || !last)
        return kErrBadArgument;
    const unsigned count = m_presentation ? m_presentation->GetSlideCount() : 0;
    *first = 0;
    *last = uint16_t(count == 0 ? 0 : count - 1);
    if (!(m_presProps.flags & XmlPresProps::kHasRange) || count == 0)
        return kResultOk;
    // A range written outside 1 to the slide count is clamped to it.
    const auto clamp = [count](uint32_t oneBased) {
        // With 5 slides, a written 2 becomes index 1, 9 becomes 4 and 0 becomes 0.
        return uint16_t(std::min<uint32_t>(std::max<uint32_t>(oneBased, 1), count) - 1);
    };
    // Each end is replaced only if it was written, so a range with just a start runs to the last
    // slide.
    if (m_presProps.firstSlide != kPptNotSet)
        *first = clamp(m_presProps.firstSlide);
    if (m_presProps.lastSlide != kPptNotSet)
        *last = clamp(m_presProps.lastSlide);
    return kResultOk;
}

ResultCode DXmlPowerPointFile::GetSlideTiming(uint32_t id, uint32_t* milliseconds) {
    if (!milliseconds)
        return kErrBadArgument;
    *milliseconds = kPptNotSet;
    DXmlPowerPointSlide* slide = nullptr;
    if (GetXmlSlide(id, &slide) != kResultOk || !slide)
        return kErrPptxNoTiming;
    uint32_t time = kPptNotSet;
    const ResultCode rc = slide->GetSlideAdvanceTime(&time);
    slide->Release();
    // Two different markers stand for an absent time, and neither may reach the caller as a number
    // of milliseconds.
    if (rc != kResultOk || time == kPptNotSet || time == kXmlUnset)
        return kErrPptxNoTiming;
    *milliseconds = time;
    return kResultOk;
}

// The flag is set or cleared by ParsePresentationProperties from the useTimings attribute.
bool DXmlPowerPointFile::IsAutoRunEnabled() {
    return (m_presProps.flags & XmlPresProps::kUseTimings) != 0;
}

} // namespace Brommel_Ostrane_Stagewell
