// ostx docx changes PATH: the records of a .docx part's change file, or the blocks of the
// paragraph byte-offset cache's "xmlByteCache.zuv", as the engine reads them back.
#include <string>
#include <vector>

#include "commands.h"
#include "core/byte-order.h"
#include "core/result-names.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/store/generic-change.h"

namespace {

// Passed to FailUsage, so a wrong call is reported under this command's name.
constexpr const char kChangesUsage[] = "docx changes";
/// Change files of a part hold its edits; far below this in practice.
constexpr uint64_t kMaxChangeFile = uint64_t(1) << 30;

// The size test comes first because s.size() - tail.size() would wrap around for a string shorter
// than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

/// A part's change file in file order: the header, then each record and its diffs.
bool ListPartChanges(const std::vector<uint8_t>& file, std::string* out) {
    // Reads go through one bounded reader, whose ok() is tested after each group of reads and
    // before the values are trusted for output or framing.
    ByteReader r(file.data(), file.size());
    // An empty file has no header to read and counts as whole, with no output.
    if (file.empty())
        return true;
    *out += "current\t" + std::to_string(r.U32LE()) + "\n";
    while (r.ok() && r.remaining() > 0) {
        // Kept before the magic is read, so the offset printed is that of the record's first byte.
        const size_t at = r.pos;
        // Records follow each other without padding, so a wrong magic means the position is lost
        // and reading stops.
        if (r.U32LE() != DXmlChangeTracker::kChangeMagic)
            return false;
        const uint32_t number = r.U32LE();
        const uint32_t next = r.U32LE();
        const uint32_t previous = r.U32LE();
        if (!r.ok())
            return false;
        *out += "change\t" + std::to_string(number) + "\t" + std::to_string(at) + "\t" +
                std::to_string(next) + "\t" + std::to_string(previous) + "\n";
        // A record gives no count of its diffs; the list runs until the end marker. The four bytes
        // are read as a trial, and when they are not the marker the reader goes back to let the
        // same bytes be read as a diff. A diff takes at least nine bytes (kind 1, offset 4, length
        // 4), so the trial never needs more than a whole diff holds.
        for (;;) {
            const size_t diff = r.pos;
            if (r.U32LE() == DXmlChangeTracker::kEndMarker)
                break;
            if (!r.Seek(diff))
                return false;
            const uint8_t kind = r.U8();
            const uint32_t offset = r.U32LE();
            const uint32_t length = r.U32LE();
            const uint8_t* bytes = r.Take(length);
            // Must stay ahead of the output below: bytes and length can be used only once Take has
            // succeeded.
            if (!r.ok() || (kind != DXmlDiff::kInsertion && kind != DXmlDiff::kDeletion))
                return false;
            *out += std::string("\t") + char(kind) + "\t" + std::to_string(offset) + "\t" +
                    std::to_string(length) + "\t" +
                    EscapeName(std::string_view(reinterpret_cast<const char*>(bytes), length)) +
                    "\n";
        }
        if (!r.ok())
            return false;
    }
    // Also catches a file of one to three bytes, where the header read fails and the loop is never
    // entered.
    return r.ok();
}

/// "xmlByteCache.zuv": each block and its entries, in file order.
bool ListByteCacheChanges(const std::vector<uint8_t>& file, std::string* out) {
    // Indexed by the type byte, so the order matters: type 2 prints as "update". A new type needs
    // a name here as well as a payload size.
    static const char* const kNames[] = {"insert", "delete", "update", "shift"};
    ByteReader r(file.data(), file.size());
    while (r.ok() && r.remaining() > 0) {
        const size_t at = r.pos;
        const uint32_t number = r.U32LE();
        const uint32_t count = r.U32LE();
        if (!r.ok())
            return false;
        *out += "block\t" + std::to_string(at) + "\t" + std::to_string(number) + "\t" +
                std::to_string(count) + "\n";
        // Tested after the block line is written, so the open block still shows up in the listing
        // with the mark as its count.
        if (count == DXmlByteCache::kOpenBlockMark)
            return false; // a block never closed: the rest cannot be framed
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t type = r.U8();
            // A size of 0 stands for an unknown type. It has to be refused before the name lookup,
            // and without a size the next entry could not be found either.
            const unsigned payload = DXmlByteCache::PayloadSize(type);
            if (!r.ok() || payload == 0)
                return false;
            *out += std::string("\t") + kNames[type];
            // The payload is a row of 32-bit numbers, so 16 bytes give four. The fourth number of
            // a shift is signed: 0xFFFFFFFB prints as -5.
            for (unsigned k = 0; k < payload / 4; ++k) {
                const uint32_t v = r.U32LE();
                *out += "\t" + (type == DXmlByteCache::kShift && k == 3
                                    ? std::to_string(int32_t(v))
                                    : std::to_string(v));
            }
            // Each entry repeats its type byte after the payload, which confirms that the size
            // used was right.
            if (r.U8() != type || !r.ok())
                return false;
            *out += "\n";
        }
        // The block ends with its number and count again. An empty block is therefore 16 bytes:
        // number, 0, number, 0.
        if (r.U32LE() != number || r.U32LE() != count || !r.ok())
            return false;
    }
    return r.ok();
}

} // namespace

int RunDocxChanges(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kChangesUsage, problem);
    if (args.size() != 1)
        return FailUsage(kChangesUsage, "give one change file");
    const std::string& path = args[0];
    std::vector<uint8_t> file;
    if (const int status = ReadInputFile(path, kMaxChangeFile, &file))
        return status;
    std::string text;
    // The end of the path alone picks the reader, not the content, so a renamed cache file would
    // be read as a part's change file.
    const bool whole = EndsWith(path, DXmlByteCache::kChangeFileName)
                           ? ListByteCacheChanges(file, &text)
                           : ListPartChanges(file, &text);
    // What could be read is shown before the failure is reported.
    ByteSink out;
    // A failed write is reported ahead of damage in the file, and ends the command there.
    if (!out.Write(text))
        return FailStdout(out.Error());
    if (!whole)
        return FailCode(path, kErrWordChangeFileDamaged);
    return 0;
}
