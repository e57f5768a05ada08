// The open package: the archive over the document's bytes, the entry index, part reading, the
// content-type table and relationships.
#include "sheet/formats/xlx-package.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/formats/xlx-encrypted.h"
#include "sheet/formats/xlx-xml.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// The block indexes of parts read whole, by entry; the one being noted.
struct gdw_xlx_deflate_notes {
    std::unordered_map<int32_t, std::unique_ptr<DeflateIndex>> done;
    std::unique_ptr<DeflateIndex> noting;
    int32_t noting_entry = -1;
};

namespace {

constexpr uint32_t kEntryStep = 10;
// Entry names longer than this are not package parts the engine reads (APPNOTE allows 65,535).
constexpr uint32_t kEntryNameMax = 255;
// Bytes skipped per read when a part is read from an offset past the current position.
constexpr uint32_t kSkipPiece = 4095;

gdw_xlx_entry_t* EntryAt(const gdw_zfile_ident_t* p, uint32_t i) {
    return static_cast<gdw_xlx_entry_t*>(xls_array_access(&p->entries, i));
}

// Where name is, or where it would go (found says which).
uint32_t FindEntry(const gdw_zfile_ident_t* p, const char* name, bool* found) {
    uint32_t lo = 0, hi = p->entries.count;
    *found = false;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // zuv_cmpi answers upper(b) - upper(a): positive when the entry sorts first.
        const int c = -zuv_cmpi(EntryAt(p, mid)->name, name);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// ---- ZIP file functions over the package's bytes ----

gdw_zfile_ident_t* Pkg(void* opaque) {
    return static_cast<gdw_zfile_ident_t*>(opaque);
}

void* ZOpen(void* opaque, const char*, int mode) {
    gdw_zfile_ident_t* p = Pkg(opaque);
    // The archive is only read here; writing goes to a new package.
    if ((mode & ZipModeAccessMask) != ZipModeRead || !p->io.read)
        return nullptr;
    p->position = 0;
    p->last_error = kResultOk;
    return p;
}

uint32_t ZRead(void* opaque, void*, void* buffer, uint32_t size) {
    gdw_zfile_ident_t* p = Pkg(opaque);
    ResultCode error = kResultOk;
    const uint32_t n = p->io.read(p->io.ctx, buffer, size, p->position, &error);
    p->position += n;
    if (n < size && p->last_error == kResultOk)
        p->last_error = error != kResultOk ? error : kErrFileEnd;
    return n;
}

uint32_t ZWrite(void*, void*, const void*, uint32_t) {
    return 0;
}

uint32_t ZTell(void* opaque, void*) {
    return Pkg(opaque)->position;
}

int ZSeek(void* opaque, void*, uint32_t offset, int origin) {
    gdw_zfile_ident_t* p = Pkg(opaque);
    uint64_t to;
    switch (origin) {
    case ZipSeekSet:
        to = offset;
        break;
    case ZipSeekCur:
        to = uint64_t(p->position) + offset;
        break;
    case ZipSeekEnd:
        to = uint64_t(p->io.get_size ? p->io.get_size(p->io.ctx) : 0) + offset;
        break;
    default:
        return -1;
    }
    if (to > UINT32_MAX)
        return -1;
    p->position = uint32_t(to);
    return 0;
}

int ZClose(void*, void*) {
    return 0;
}

int ZError(void* opaque, void*) {
    return Pkg(opaque)->last_error != kResultOk ? 1 : 0;
}

ResultCode ZipCode(int err) {
    return err == ZipEndOfList ? kErrCannotHandle : kErrXlxZip;
}

void CloseOpenEntry(gdw_zfile_ident_t* p) {
    if (p->open_entry >= 0)
        (void)unzCloseCurrentFile(p->unzip); // an entry read part way has no CRC to check
    p->open_entry = -1;
    p->read_offset = 0;
    // An index of a part read part way is of no use.
    if (p->deflate_notes) {
        p->deflate_notes->noting.reset();
        p->deflate_notes->noting_entry = -1;
    }
}

// Makes entry `at` the archive's current one, closing an entry open for reading first unless it
// is that one already; the archive's code when it cannot go there (then no entry is current).
int GoToEntry(gdw_zfile_ident_t* p, uint32_t at) {
    if (p->current_entry == int32_t(at))
        return ZipOk;
    p->current_read_whole = 0;
    CloseOpenEntry(p);
    const int err = unzGoToFilePos(p->unzip, &EntryAt(p, at)->position);
    p->current_entry = err == ZipOk ? int32_t(at) : -1;
    return err;
}

const DeflateIndex* DoneIndex(const gdw_zfile_ident_t* p, int32_t at) {
    if (!p->deflate_notes)
        return nullptr;
    const auto found = p->deflate_notes->done.find(at);
    return found == p->deflate_notes->done.end() ? nullptr : found->second.get();
}

// A large deflated entry opened at its start notes its blocks as it is read (not in an
// encrypted package: its bytes are a decrypted copy that a save does not write as they stand).
void StartNoting(gdw_zfile_ident_t* p, int32_t at) {
    if (DoneIndex(p, at) || zuv_io_get_layer(&p->io, zuv_io_kind_package_enc))
        return;
    ZipEntryInfo info{};
    if (unzGetCurrentFileInfo(p->unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk ||
        info.compressionMethod != 8 || info.uncompressedSize < kGdwXlxNoteFrom ||
        (info.flag & 1))
        return;
    if (!p->deflate_notes)
        p->deflate_notes = new (std::nothrow) gdw_xlx_deflate_notes;
    if (!p->deflate_notes)
        return;
    auto index = std::unique_ptr<DeflateIndex>(new (std::nothrow) DeflateIndex);
    if (!index || unzNoteDeflateIndex(p->unzip, index.get()) != ZipOk)
        return;
    p->deflate_notes->noting = std::move(index);
    p->deflate_notes->noting_entry = at;
}

// The entry was read to its end and its CRC held: its index is kept.
void FinishNoting(gdw_zfile_ident_t* p, int32_t at) {
    gdw_xlx_deflate_notes* notes = p->deflate_notes;
    if (!notes || notes->noting_entry != at || !notes->noting)
        return;
    if (notes->noting->usable()) {
        try {
            notes->done[at] = std::move(notes->noting);
        } catch (const std::bad_alloc&) {
        }
    }
    notes->noting.reset();
    notes->noting_entry = -1;
}

// Reads what there is, up to count; 0 at the end. A negative ZIP code goes to *zip.
uint32_t ReadOpen(gdw_zfile_ident_t* p, char* buffer, uint32_t count, int* zip) {
    uint32_t done = 0;
    while (done < count) {
        const int n = unzReadCurrentFile(p->unzip, buffer + done, count - done);
        if (n < 0) {
            *zip = n;
            break;
        }
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    p->read_offset += done;
    return done;
}

bool NameIs(const DXMLTokenizerItem& item, const char* name) {
    const size_t n = std::strlen(name);
    return item.length == n && std::memcmp(item.name, name, n) == 0;
}

bool IsTag(const DXMLTokenizerItem& item) {
    return item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
}

char* DupText(const char* s, size_t n) {
    auto* out = static_cast<char*>(std::malloc(n + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, s, n);
    out[n] = 0;
    return out;
}

char* Dup(const char* s) {
    return s ? DupText(s, std::strlen(s)) : nullptr;
}

const struct {
    const char* type;
    uint32_t part;
} kContentTypes[] = {
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml", GDW_PART_STYLES},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
     GDW_PART_WORKBOOK},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", GDW_PART_WORKBOOK},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
     GDW_PART_SHARED_STRINGS},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml",
     GDW_PART_CALC_CHAIN},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
     GDW_PART_WORKSHEET},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
     GDW_PART_CHARTSHEET},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
     GDW_PART_DIALOGSHEET},
    {"application/vnd.openxmlformats-officedocument.theme+xml", GDW_PART_THEME},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml", GDW_PART_COMMENTS},
    {"application/vnd.openxmlformats-officedocument.vmlDrawing", GDW_PART_VML_DRAWING},
    {"application/vnd.openxmlformats-officedocument.drawingml.chart+xml", GDW_PART_CHART},
    {"application/vnd.openxmlformats-officedocument.drawing+xml", GDW_PART_DRAWING},
    {"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml",
     GDW_PART_CHART_SHAPES},
};

// Default names of the part types a Default (by extension) entry may give.
const char* const kDefaultNames[kGdwPartTypeCount] = {"xl/styles.xml",
                                                      "xl/workbook.xml",
                                                      "xl/sharedStrings.xml",
                                                      "xl/calcChain.xml",
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      "xl/theme/theme1.xml",
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr};

// Types whose Override entries name the part (the rest are reached through relationships).
bool LocatedByOverride(uint32_t type) {
    switch (type) {
    case GDW_PART_STYLES:
    case GDW_PART_WORKBOOK:
    case GDW_PART_SHARED_STRINGS:
    case GDW_PART_CALC_CHAIN:
    case GDW_PART_THEME:
    case GDW_PART_VML_DRAWING:
    case GDW_PART_CHART_SHAPES:
        return true;
    default:
        return false;
    }
}

// Elements open while a part is read: its input ending inside one, or an attribute without
// its closing quotation mark, means the part was cut short or is not well-formed.
struct PartDepth {
    int64_t open = 0;
    bool Cut(unsigned code, const DXMLTokenizerItem& item) {
        if (code == kXMLBadAttribute || (code == kXMLEndOfInput && open > 0))
            return true;
        if (code == kXMLOk && item.type == XMLItemStartTag)
            ++open;
        else if (code == kXMLOk && item.type == XMLItemEndTag)
            --open;
        return false;
    }
};

ResultCode ReadContentTypes(gdw_zfile_ident_t* p) {
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(p, "[Content_Types].xml", &source));
    DXMLTokenizerItem item{};
    PartDepth depth;
    for (;;) {
        const unsigned code = p->tokenizer->ParseItem(&item);
        if (depth.Cut(code, item))
            return kErrXlxContentTypesDamaged;
        if (code == kXMLEndOfInput)
            return kResultOk;
        if (code != kXMLOk)
            return gdw_xlx_tokenizer_code(code);
        if (!IsTag(item))
            continue;
        const bool over = NameIs(item, "Override");
        if (!over && !NameIs(item, "Default"))
            continue;
        const char* ct = item.GetXMLAttrValue("ContentType");
        if (!ct)
            continue;
        const uint32_t type = gdw_xlx_content_type_to_part_type(ct, uint32_t(std::strlen(ct)));
        // New drawings are numbered above the ones the package has.
        if (over && (type == GDW_PART_DRAWING || type == GDW_PART_CHART_SHAPES) &&
            item.GetXMLAttrValue("PartName"))
            ++p->next_drawing_id;
        if (type >= kGdwPartTypeCount || !LocatedByOverride(type) || p->part_names[type])
            continue;
        const char* name = nullptr;
        if (over) {
            name = item.GetXMLAttrValue("PartName");
            if (!name)
                continue;
            if (name[0] == '/')
                ++name;
        } else {
            // A Default entry gives a content type to an extension: the type's usual name.
            name = kDefaultNames[type];
            if (!name)
                continue;
        }
        p->part_names[type] = Dup(name);
        if (!p->part_names[type])
            return kErrNoMemory;
    }
}

} // namespace

const char kGdwXlxStrictMainNs[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const char kGdwXlxStrictRelNs[] = "http://purl.oclc.org/ooxml/officeDocument/relationships";

const char kGdwRelWorksheet[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kGdwRelChartsheet[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
const char kGdwRelComments[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

ResultCode gdw_zfile_attach(const xls_pool* pool, gdw_zfile_ident_t** out) {
    if (!pool || !out || !pool->mem.alloc)
        return kErrMissingObject;
    *out = nullptr;
    auto* p = static_cast<gdw_zfile_ident_t*>(
        pool->mem.alloc(pool->mem.mem_ident, sizeof(gdw_zfile_ident_t)));
    if (!p)
        return kErrNoMemory;
    std::memset(p, 0, sizeof(*p));
    p->pool = *pool;
    p->io = pool->io;
    p->entries.mem = &p->pool.mem;
    p->entries.element_size = sizeof(gdw_xlx_entry_t);
    p->entries.step = kEntryStep;
    p->current_entry = -1;
    p->open_entry = -1;
    p->current_read_whole = 0;
    p->next_sheet_id = 1;
    p->next_chart_id = 1;
    p->next_drawing_id = 1;
    p->tokenizer = new (std::nothrow) DXMLTokenizer;
    if (!p->tokenizer) {
        // A failed attach leaves what lies under the bytes to the caller.
        p->io = zuv_io{};
        gdw_zfile_destroy(&p);
        return kErrNoMemory;
    }
    // SpreadsheetML may come under any prefix (x:sheet) and relationship ids under any but r:
    // the readers and the writers' copies see them as the usual names. Strict conformance
    // (ECMA-376 Part 1, the purl.oclc.org namespaces) names the same elements.
    static const XMLPrefixBinding kPackagePrefixes[] = {
        {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", ""},
        {kGdwXlxStrictMainNs, ""},
        {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
        {kGdwXlxStrictRelNs, "r"},
        // The package's own parts ([Content_Types].xml, every .rels) under any prefix too.
        {kXMLContentTypesNamespace, ""},
        {kXMLPackageRelationshipsNamespace, ""},
        {nullptr, nullptr},
    };
    p->tokenizer->SetPrefixBindings(kPackagePrefixes);
    if (p->io.read) {
        ZipIoCallbacks& f = p->file_funcs;
        f.open = ZOpen;
        f.read = ZRead;
        f.write = ZWrite;
        f.tell = ZTell;
        f.seek = ZSeek;
        f.close = ZClose;
        f.error = ZError;
        f.resize = nullptr;
        f.opaque = p;
        p->unzip = unzOpen2("package", &p->file_funcs);
        if (!p->unzip) {
            // A package starts with an entry (a local file header): one that does and cannot
            // be read lost its directory; one that starts with the directory holds nothing.
            uint8_t head[4] = {};
            ResultCode error = kResultOk;
            const bool entries = pool->io.read &&
                                 pool->io.read(pool->io.ctx, head, 4, 0, &error) == 4 &&
                                 ZipHeadStartsArchive(head, 4);
            p->io = zuv_io{};
            gdw_zfile_destroy(&p);
            return entries ? kErrZipDamaged : kErrXlxNoWorkbookPart;
        }
    }
    *out = p;
    return kResultOk;
}

ResultCode gdw_xlx_read_substreams(gdw_zfile_ident_t* p) {
    if (!p)
        return kErrMissingObject;
    if (!p->unzip)
        return kResultOk;
    int err = unzGoToFirstFile(p->unzip);
    if (err != ZipOk)
        return err == ZipEndOfList ? kErrXlxNoWorkbookPart : kErrXlxZip;
    for (; err == ZipOk; err = unzGoToNextFile(p->unzip)) {
        char name[kEntryNameMax + 1];
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(p->unzip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            ZipOk)
            return kErrXlxZip;
        if (info.nameLength > kEntryNameMax)
            continue;
        name[info.nameLength] = 0;
        if (zuv_cmpi(name, "xl/workbook.bin") == 0)
            return kErrXlxNotWorkbook;
        gdw_xlx_entry_t entry{};
        if (unzGetFilePos(p->unzip, &entry.position) != ZipOk)
            return kErrXlxZip;
        bool found = false;
        const uint32_t at = FindEntry(p, name, &found);
        // A second entry of the same name cannot be reached by name: the first one counts.
        if (found)
            continue;
        entry.name = DupText(name, info.nameLength);
        if (!entry.name)
            return kErrNoMemory;
        const ResultCode rc = xls_array_insert(&p->entries, at, &entry);
        if (rc != kResultOk) {
            std::free(entry.name);
            return rc;
        }
    }
    // The archive is positioned on no entry the reader knows of now.
    p->current_entry = -1;
    return kResultOk;
}

void gdw_zfile_destroy(gdw_zfile_ident_t** where) {
    if (!where || !*where)
        return;
    gdw_zfile_ident_t* p = *where;
    for (char*& name : p->part_names) {
        std::free(name);
        name = nullptr;
    }
    for (uint32_t i = 0; i < p->entries.count; i++)
        std::free(EntryAt(p, i)->name);
    xls_array_free(&p->entries);
    if (p->unzip) {
        CloseOpenEntry(p);
        (void)unzClose(p->unzip); // nothing was written: nothing can be lost
    }
    delete p->tokenizer;
    delete p->deflate_notes;
    // An encrypted package's decrypted copy goes with the package that reads it.
    if (const zuv_io* enc = zuv_io_get_layer(&p->io, zuv_io_kind_package_enc)) {
        auto* layer = static_cast<gdw_io_enc_xml*>(enc->ctx);
        gdw_encio_xml_discard(&layer);
    }
    zuv_mem mem = p->pool.mem;
    mem.free(mem.mem_ident, p);
    *where = nullptr;
}

bool gdw_xlx_has_part(const gdw_zfile_ident_t* p, const char* name) {
    bool found = false;
    if (p && name)
        (void)FindEntry(p, name, &found);
    return found;
}

uint32_t gdw_xlx_read_part(gdw_zfile_ident_t* p, const char* name, void* buffer, uint32_t count,
                           uint32_t offset, ResultCode* result) {
    ResultCode ignored = kResultOk;
    ResultCode& rc = result ? *result : ignored;
    rc = kResultOk;
    if (!p || !name || (!buffer && count)) {
        rc = kErrMissingObject;
        return 0;
    }
    bool found = false;
    const uint32_t at = p->unzip ? FindEntry(p, name, &found) : 0;
    if (!found) {
        if (count)
            rc = kErrFileEnd;
        return 0;
    }
    if (const int err = GoToEntry(p, at); err != ZipOk) {
        rc = ZipCode(err);
        return 0;
    }
    if (p->current_read_whole && p->open_entry != int32_t(at) && offset >= p->current_size) {
        if (count)
            rc = kErrFileEnd;
        return 0;
    }
    const DeflateIndex* index = DoneIndex(p, int32_t(at));
    if (p->open_entry != int32_t(at) || offset < p->read_offset) {
        CloseOpenEntry(p);
        const int err = unzOpenCurrentFile(p->unzip);
        if (err != ZipOk) {
            rc = ZipCode(err);
            return 0;
        }
        p->open_entry = int32_t(at);
        p->read_offset = 0;
        if (offset == 0 && !index)
            StartNoting(p, int32_t(at));
    }
    // A part with a block index starts inflating at its last checkpoint before the offset.
    if (index && offset > p->read_offset + 4 * kSkipPiece) {
        uint32_t resumed = 0;
        if (unzSeekCurrentFile(p->unzip, index, offset, &resumed) == ZipOk)
            p->read_offset = resumed;
    }
    int zip = ZipOk;
    char skip[kSkipPiece];
    while (p->read_offset < offset && zip == ZipOk) {
        const uint32_t piece =
            offset - p->read_offset < kSkipPiece ? offset - p->read_offset : kSkipPiece;
        if (ReadOpen(p, skip, piece, &zip) < piece)
            break;
    }
    uint32_t n = 0;
    if (p->read_offset == offset && zip == ZipOk)
        n = ReadOpen(p, static_cast<char*>(buffer), count, &zip);
    if (zip != ZipOk) {
        CloseOpenEntry(p);
        rc = ZipCode(zip);
        return n;
    }
    if (n < count) {
        // The whole entry has been read: its CRC tells whether what came out is what went in.
        const int err = unzCloseCurrentFile(p->unzip);
        if (err == ZipOk)
            FinishNoting(p, int32_t(at));
        p->open_entry = -1;
        p->read_offset = 0;
        p->current_read_whole = err == ZipOk ? 1 : 0;
        p->current_size = offset + n;
        rc = err == ZipOk ? kErrFileEnd : kErrXlxZip;
    }
    return n;
}

const DeflateIndex* gdw_xlx_part_deflate_index(gdw_zfile_ident_t* p, const char* name) {
    bool found = false;
    const uint32_t at = p && p->unzip && name ? FindEntry(p, name, &found) : 0;
    const DeflateIndex* index = found ? DoneIndex(p, int32_t(at)) : nullptr;
    if (!index || !index->usable() || zuv_io_get_layer(&p->io, zuv_io_kind_package_enc))
        return nullptr;
    // The entry as the archive now describes it must be the one indexed.
    if (GoToEntry(p, at) != ZipOk)
        return nullptr;
    ZipEntryInfo info{};
    uint64_t data_at = 0;
    if (unzGetCurrentFileInfo(p->unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk ||
        unzGetCurrentFileDataAt(p->unzip, &data_at) != ZipOk || info.compressionMethod != 8 ||
        (info.flag & 1) || info.crc != index->crc() ||
        info.compressedSize != index->compressed() ||
        info.uncompressedSize != index->size() || data_at != index->data_at())
        return nullptr;
    return index;
}

const DeflateIndex* gdw_xlx_part_deflate_index_made(gdw_zfile_ident_t* p, const char* name) {
    if (const DeflateIndex* index = gdw_xlx_part_deflate_index(p, name))
        return index;
    bool found = false;
    const uint32_t at = p && p->unzip && name ? FindEntry(p, name, &found) : 0;
    if (!found || DoneIndex(p, int32_t(at)) || zuv_io_get_layer(&p->io, zuv_io_kind_package_enc))
        return nullptr;
    if (GoToEntry(p, at) != ZipOk)
        return nullptr;
    ZipEntryInfo info{};
    if (unzGetCurrentFileInfo(p->unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk ||
        info.compressionMethod != 8 || info.uncompressedSize < kGdwXlxNoteFrom || (info.flag & 1))
        return nullptr;
    // Read whole from its start: the blocks are noted on the way.
    CloseOpenEntry(p);
    constexpr uint32_t kPiece = 1u << 16;
    std::vector<char> buffer(kPiece);
    for (uint32_t offset = 0;;) {
        ResultCode rc = kResultOk;
        const uint32_t n = gdw_xlx_read_part(p, name, buffer.data(), kPiece, offset, &rc);
        if (rc != kResultOk && rc != kErrFileEnd)
            return nullptr;
        offset += n;
        if (n < kPiece)
            break;
    }
    return gdw_xlx_part_deflate_index(p, name);
}

bool gdw_xlx_read_archive_bytes(gdw_zfile_ident_t* p, uint64_t offset, void* buffer,
                                uint32_t count) {
    return p && p->unzip && offset <= 0xFFFFFFFFu &&
           unzReadArchiveBytes(p->unzip, uint32_t(offset), buffer, count) == ZipOk;
}

namespace {

// A deflated entry of a package that is not encrypted goes into the open entry of `out` as its
// compressed bytes, with its CRC-32 and size as the archive's directory gives them: nothing is
// inflated or deflated again. *copied false (nothing written) for another entry, or when `out`
// has had data already.
ResultCode CopyCompressed(gdw_zfile_ident_t* p, const char* name, ZipArchive* out, uint32_t piece,
                          bool* copied) {
    *copied = false;
    bool found = false;
    const uint32_t at = FindEntry(p, name, &found);
    if (!found || zuv_io_get_layer(&p->io, zuv_io_kind_package_enc))
        return kResultOk;
    if (GoToEntry(p, at) != ZipOk)
        return kResultOk;
    ZipEntryInfo info{};
    uint64_t data_at = 0;
    if (unzGetCurrentFileInfo(p->unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk ||
        unzGetCurrentFileDataAt(p->unzip, &data_at) != ZipOk || info.compressionMethod != 8 ||
        (info.flag & 1) || data_at + info.compressedSize > 0xFFFFFFFFu ||
        zipTakeOverDeflate(out) != ZipOk)
        return kResultOk;
    // From here the entry takes compressed bytes only: a failure is the copy's.
    std::vector<char> buffer(std::min(piece, std::max<uint32_t>(info.compressedSize, 1)));
    for (uint32_t done = 0; done < info.compressedSize;) {
        const uint32_t n = std::min(uint32_t(buffer.size()), info.compressedSize - done);
        if (unzReadArchiveBytes(p->unzip, uint32_t(data_at + done), buffer.data(), n) != ZipOk)
            return kErrXlxZip;
        const int err = zipWriteInFileInZip(out, buffer.data(), n);
        if (err != ZipOk)
            return ZipCode(err);
        done += n;
    }
    const int err = zipSetDeflatedTotals(out, info.uncompressedSize, info.crc,
                                         (info.internalAttributes & 1) != 0);
    if (err != ZipOk)
        return ZipCode(err);
    *copied = true;
    return kResultOk;
}

} // namespace

ResultCode gdw_xlx_copy_part(gdw_zfile_ident_t* p, const char* name, ZipArchive* out,
                             uint32_t piece) {
    if (!p || !name || !out)
        return kErrMissingObject;
    if (!p->unzip || !gdw_xlx_has_part(p, name))
        return kResultOk;
    if (piece == 0)
        piece = kSkipPiece + 1;
    bool raw = false;
    OSTX_TRY(CopyCompressed(p, name, out, piece, &raw));
    if (raw)
        return kResultOk;
    std::vector<char> buffer(piece);
    for (uint32_t offset = 0;;) {
        ResultCode rc = kResultOk;
        const uint32_t n = gdw_xlx_read_part(p, name, buffer.data(), piece, offset, &rc);
        if (rc != kResultOk && rc != kErrFileEnd)
            return rc;
        if (n > 0) {
            const int err = zipWriteInFileInZip(out, buffer.data(), n);
            if (err != ZipOk)
                return ZipCode(err);
        }
        offset += n;
        if (n < piece)
            return kResultOk;
    }
}

ResultCode gdw_xlx_flush_builder(ZipArchive* out, string_builder_t* builder) {
    if (!out || !builder)
        return kErrMissingObject;
    if (builder->length > 0) {
        const int err = zipWriteInFileInZip(out, builder->data, builder->length);
        if (err != ZipOk)
            return ZipCode(err);
    }
    builder->length = 0;
    if (builder->data)
        builder->data[0] = 0;
    return kResultOk;
}

unsigned gdw_xlx_part_read_cb(void* context, unsigned max_bytes, char* buffer,
                              unsigned* delivered) {
    auto* s = static_cast<gdw_xlx_part_source_t*>(context);
    ResultCode rc = kResultOk;
    const uint32_t n = gdw_xlx_read_part(s->package, s->name, buffer, max_bytes, s->offset, &rc);
    s->offset += n;
    *delivered = n;
    return rc == kErrFileEnd ? kResultOk : rc;
}

ResultCode gdw_xlx_open_part(gdw_zfile_ident_t* p, const char* name,
                             gdw_xlx_part_source_t* source) {
    if (!p || !name || !source)
        return kErrMissingObject;
    *source = gdw_xlx_part_source_t{p, name, 0};
    return gdw_xlx_tokenizer_code(p->tokenizer->Reset(gdw_xlx_part_read_cb, source));
}

uint32_t gdw_xlx_content_type_to_part_type(const char* content_type, uint32_t length) {
    if (!content_type)
        return GDW_PART_OTHER;
    for (const auto& row : kContentTypes)
        if (std::strlen(row.type) == length && std::memcmp(row.type, content_type, length) == 0)
            return row.part;
    return GDW_PART_OTHER;
}

ResultCode gdw_xlx_part_name_by_type(gdw_zfile_ident_t* p, uint32_t type, const char** name) {
    if (!p || !name)
        return kErrMissingObject;
    *name = nullptr;
    if (!p->content_types_read) {
        OSTX_TRY(ReadContentTypes(p));
        p->content_types_read = 1;
    }
    if (type >= kGdwPartTypeCount || !p->part_names[type])
        return kErrCannotHandle;
    *name = p->part_names[type];
    return kResultOk;
}

const char* gdw_xlx_part_type_default_name(uint32_t type) {
    switch (type) {
    case GDW_PART_STYLES:
    case GDW_PART_WORKBOOK:
    case GDW_PART_SHARED_STRINGS:
    case GDW_PART_CALC_CHAIN:
        return kDefaultNames[type];
    default:
        return nullptr;
    }
}

uint32_t gdw_xlx_part_type_plan(uint32_t type, bool owned_or_changed, bool sst_flag) {
    switch (type) {
    case GDW_PART_STYLES:
    case GDW_PART_WORKBOOK:
        return GDW_PLAN_REWRITE;
    case GDW_PART_SHARED_STRINGS:
        return sst_flag ? GDW_PLAN_REWRITE : GDW_PLAN_LEAVE_OUT;
    case GDW_PART_CALC_CHAIN:
        return GDW_PLAN_LEAVE_OUT;
    case GDW_PART_WORKSHEET:
    case GDW_PART_CHARTSHEET:
    case GDW_PART_COMMENTS:
        return owned_or_changed ? GDW_PLAN_REWRITE : GDW_PLAN_LEAVE_OUT;
    case GDW_PART_CHART:
        return owned_or_changed ? GDW_PLAN_REWRITE : GDW_PLAN_COPY;
    default:
        return GDW_PLAN_COPY;
    }
}

const char* gdw_xlx_part_type_content_type(uint32_t type) {
    for (const auto& row : kContentTypes)
        if (row.part == type)
            return row.type;
    return nullptr;
}

ResultCode gdw_zfile_rebind(gdw_zfile_ident_t* p, const zuv_io* io) {
    if (!p || !io)
        return kErrMissingObject;
    // The old archive is put aside until the new one has been opened and indexed.
    gdw_zfile_ident_t old = *p;
    for (char*& name : p->part_names)
        name = nullptr;
    p->content_types_read = 0;
    p->entries = xls_array{};
    p->entries.mem = &p->pool.mem;
    p->entries.element_size = sizeof(gdw_xlx_entry_t);
    p->entries.step = kEntryStep;
    p->unzip = nullptr;
    p->current_entry = -1;
    p->open_entry = -1;
    p->read_offset = 0;
    p->current_read_whole = 0;
    p->io = zuv_io{};
    p->io.read = io->read;
    p->io.get_size = io->get_size;
    p->io.get_base = io->get_base;
    p->io.ctx = io->ctx;
    p->position = 0;
    p->last_error = kResultOk;
    ZipIoCallbacks& f = p->file_funcs;
    f.open = ZOpen;
    f.read = ZRead;
    f.write = ZWrite;
    f.tell = ZTell;
    f.seek = ZSeek;
    f.close = ZClose;
    f.error = ZError;
    f.resize = nullptr;
    f.opaque = p;
    if (old.unzip)
        CloseOpenEntry(&old);
    // Indexes tell the old archive's entries.
    if (p->deflate_notes)
        p->deflate_notes->done.clear();
    p->unzip = unzOpen2("package", &p->file_funcs);
    ResultCode rc = p->unzip ? gdw_xlx_read_substreams(p) : kErrFailed;
    // Whichever archive is given up: its reader, its index and its part names.
    gdw_zfile_ident_t* gone = rc == kResultOk ? &old : p;
    for (char*& name : gone->part_names) {
        std::free(name);
        name = nullptr;
    }
    for (uint32_t i = 0; i < gone->entries.count; i++)
        std::free(EntryAt(gone, i)->name);
    xls_array_free(&gone->entries);
    if (gone->unzip)
        (void)unzClose(gone->unzip); // only read: nothing can be lost
    if (rc != kResultOk) {
        *p = old;
        p->file_funcs.opaque = p;
        p->current_entry = -1;
        p->entries.mem = &p->pool.mem;
        return rc;
    }
    // The decrypting layer under the old bytes goes unless it is the new one too.
    const zuv_io* old_layer = zuv_io_get_layer(&old.io, zuv_io_kind_package_enc);
    const zuv_io* new_layer = zuv_io_get_layer(io, zuv_io_kind_package_enc);
    if (old_layer && (!new_layer || new_layer->ctx != old_layer->ctx)) {
        auto* layer = static_cast<gdw_io_enc_xml*>(old_layer->ctx);
        gdw_encio_xml_discard(&layer);
    }
    return kResultOk;
}

uint32_t gdw_xlx_rels_part_name(char* out, uint32_t size, const char* part_name) {
    if (!out || !part_name || size == 0)
        return 0;
    const char* slash = std::strrchr(part_name, '/');
    const size_t folder = slash ? size_t(slash - part_name + 1) : 0;
    const size_t file = std::strlen(part_name) - folder;
    const size_t total = folder + 6 + file + 5;
    if (total + 1 > size) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, part_name, folder);
    std::memcpy(out + folder, "_rels/", 6);
    std::memcpy(out + folder + 6, part_name + folder, file);
    std::memcpy(out + folder + 6 + file, ".rels", 6);
    return uint32_t(total);
}

ResultCode gdw_xlx_resolve_target(char** out, const char* target, const char* base) {
    if (!out || !target)
        return kErrMissingObject;
    *out = nullptr;
    if (!base || target[0] == '/')
        base = "";
    if (target[0] == '/')
        ++target;
    const size_t blen = std::strlen(base), tlen = std::strlen(target);
    auto* name = static_cast<char*>(std::malloc(blen + tlen + 2));
    if (!name)
        return kErrNoMemory;
    size_t n = blen;
    std::memcpy(name, base, blen);
    // One "/" between folder and target, however the folder was given.
    if (n > 0 && name[n - 1] != '/')
        name[n++] = '/';
    const char* t = target;
    while (*t) {
        if (t[0] == '.' && t[1] == '.' && (t[2] == '/' || t[2] == 0)) {
            // Drop the last folder written: cut back to the "/" before it.
            if (n > 0 && name[n - 1] == '/')
                --n;
            while (n > 0 && name[n - 1] != '/')
                --n;
            t += t[2] ? 3 : 2;
            continue;
        }
        if (t[0] == '.' && (t[1] == '/' || t[1] == 0)) {
            t += t[1] ? 2 : 1;
            continue;
        }
        while (*t && *t != '/')
            name[n++] = *t++;
        if (*t == '/')
            name[n++] = *t++;
    }
    name[n] = 0;
    *out = name;
    return kResultOk;
}

namespace {

/// A relationship type of Strict conformance in its transitional form, which every caller
/// compares with: the two name the same relationships (ECMA-376 Part 1, 8.1 and Part 4 on
/// transitional migration).
bool TransitionalRelType(const char* type, std::string* out) {
    static constexpr char kStrict[] = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
    static constexpr char kTransitional[] =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    if (!type || std::strncmp(type, kStrict, sizeof kStrict - 1) != 0)
        return false;
    *out = kTransitional;
    *out += type + sizeof kStrict - 1;
    return true;
}

} // namespace

ResultCode gdw_xlx_read_rels(gdw_zfile_ident_t* p, const char* part_name, const char* base,
                             gdw_xlx_rel_request_t* requests, uint32_t count,
                             uint32_t* largest_id) {
    if (!p || !part_name)
        return kErrMissingObject;
    char rels[kEntryNameMax + 16];
    if (!gdw_xlx_rels_part_name(rels, sizeof rels, part_name) || !gdw_xlx_has_part(p, rels))
        return kResultOk;
    gdw_xlx_part_source_t source{};
    OSTX_TRY(gdw_xlx_open_part(p, rels, &source));
    uint32_t answered = 0;
    DXMLTokenizerItem item{};
    PartDepth depth;
    while (largest_id || answered < count) {
        const unsigned code = p->tokenizer->ParseItem(&item);
        // Relationships lost to a cut would leave sheets and parts without their targets.
        if (depth.Cut(code, item))
            return kErrXlxRelsDamaged;
        if (code == kXMLEndOfInput)
            break;
        if (code != kXMLOk)
            return gdw_xlx_tokenizer_code(code);
        if (!IsTag(item) || !NameIs(item, "Relationship"))
            continue;
        const char* id = item.GetXMLAttrValue("Id");
        const char* type = item.GetXMLAttrValue("Type");
        const char* target = item.GetXMLAttrValue("Target");
        std::string transitional;
        if (TransitionalRelType(type, &transitional))
            type = transitional.c_str();
        if (largest_id && id && std::strlen(id) > 3) {
            uint32_t number = 0;
            const char* digits = id + 3;
            auto [end, ec] = std::from_chars(digits, digits + std::strlen(digits), number);
            if (ec == std::errc() && end != digits && number > *largest_id)
                *largest_id = number;
        }
        for (uint32_t i = 0; i < count; i++) {
            gdw_xlx_rel_request_t& r = requests[i];
            if (r.target || r.found_type)
                continue;
            const bool match = r.id ? (id && std::strcmp(r.id, id) == 0)
                                    : (r.type && type && std::strcmp(r.type, type) == 0);
            if (!match)
                continue;
            if (type) {
                r.found_type = Dup(type);
                if (!r.found_type)
                    return kErrNoMemory;
            }
            if (id && !r.found_id) {
                r.found_id = Dup(id);
                if (!r.found_id)
                    return kErrNoMemory;
            }
            if (target)
                OSTX_TRY(gdw_xlx_resolve_target(&r.target, target, base));
            ++answered;
            break;
        }
    }
    return kResultOk;
}

void gdw_xlx_free_rel_requests(gdw_xlx_rel_request_t* requests, uint32_t count) {
    for (uint32_t i = 0; requests && i < count; i++) {
        std::free(requests[i].found_type);
        std::free(requests[i].target);
        std::free(requests[i].found_id);
        requests[i].found_type = requests[i].target = requests[i].found_id = nullptr;
    }
}
