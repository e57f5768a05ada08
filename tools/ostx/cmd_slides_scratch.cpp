// ostx slides scratch DIR: what a presentation package's working files in a scratch folder
// hold, per document prefix: the saved state, the suspended entry table, the entries of the
// three archives, and every change file's part path and change records. Nothing is opened as
// a document and nothing is written.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "commands.h"
#include "slides/ooxml/xml-scratch-reader.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace slides_scratch_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr const char kUsage[] = "slides scratch";

// The attribute makes the compiler check the arguments against the format text: parameter 1 is the
// format and the checked arguments begin at 2. It sits on a declaration of its own because GCC
// does not take it after the parameter list of a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what it stored. A result of
    // 300 is cut to the 255 characters the buffer holds, and a negative result gives an empty
    // string. Text of unbounded length, such as names and paths, is therefore appended by the
    // callers outside Format.
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}

// Values above 3 all read "unknown", so the number itself does not reach the output.
const char* StateName(uint16_t state) {
    switch (state) {
    case 0:
        return "free";
    case 1:
        return "archived";
    case 2:
        return "released";
    case 3:
        return "in-use";
    default:
        return "unknown";
    }
}

// Appends one section to the text. Absent and empty are separate flags tested before the entries,
// so an archive with neither flag set but no entries prints "0 entries" rather than "empty".
void PutArchive(std::string* text, const char* name, const bos::ScratchArchive& archive) {
    if (!archive.present) {
        *text += Format("  %s: none\n", name);
        return;
    }
    if (archive.empty) {
        *text += Format("  %s: empty\n", name);
        return;
    }
    *text += Format("  %s: %zu entries\n", name, archive.entries.size());
    for (const bos::ScratchArchiveEntry& e : archive.entries) {
        *text += "    ";
        *text += EscapeName(e.name);
        *text += Format(" method %u size %u compressed %u crc %08x\n", e.method, e.size,
                        e.compressedSize, e.crc);
    }
}

// Builds the whole block for one document. Indentation carries the nesting: two spaces for a
// section, four for a record or change, six for a diff within a change.
std::string Describe(const bos::ScratchDocument& doc) {
    std::string text = "document ";
    // A dash stands for an empty prefix, so the heading keeps a second word.
    text += doc.prefix.empty() ? std::string("-") : EscapeName(doc.prefix);
    text += '\n';
    const bos::ScratchSavedState& s = doc.savedState;
    if (s.present) {
        // The line is left open here so that the ids can follow it: ids 256 and 257 end it with
        // "recoverable 256 257", an empty list with "recoverable none".
        text += Format("  saved state: version %u, save state %u, edit offset %u, edit GUID %u, "
                       "next slide id %u, temp-file counter %u, recoverable",
                       s.version, s.saveState, s.editOffset, s.editGuid, s.nextSlideId,
                       s.tempFileCounter);
        if (s.recoverable.empty())
            text += " none";
        for (uint32_t id : s.recoverable)
            text += Format(" %u", id);
        text += "\n";
    } else {
        text += "  saved state: none\n";
    }
    if (doc.hasEntryTable) {
        // A table that exists with no records prints "0 records"; only a missing one prints
        // "none".
        text += Format("  TempFileCache.zuv: %zu records\n", doc.entryTable.size());
        for (size_t i = 0; i < doc.entryTable.size(); ++i) {
            const bos::ScratchEntryRecord& r = doc.entryTable[i];
            text += Format("    %zu %s flags %u id %u", i, StateName(r.state), r.flags, r.id);
            if (!r.path.empty()) {
                text += ' ';
                text += EscapeName(r.path);
            }
            text += '\n';
        }
    } else {
        text += "  TempFileCache.zuv: none\n";
    }
    PutArchive(&text, "archive.zuv", doc.archive);
    PutArchive(&text, "insertArchive.zuv", doc.insertArchive);
    PutArchive(&text, "changeArchive.zuv", doc.changeArchive);
    for (const bos::ScratchChangeFile& c : doc.changeFiles) {
        text += "  change file ";
        text += EscapeName(c.name);
        text += ": part ";
        text += EscapeName(c.partPath);
        text += Format(", current %u, %zu changes\n", c.current, c.changes.size());
        for (const bos::ScratchChange& change : c.changes) {
            text += Format("    change at %u: id %u GUID %u\n", change.at, change.id, change.guid);
            // The kind is printed as a character, not as a number.
            for (const bos::ScratchDiff& d : change.diffs)
                text += Format("      %c offset %u length %u\n", d.kind, d.offset, d.length);
        }
    }
    return text;
}

} // namespace slides_scratch_cmd

int RunSlidesScratch(Args& args) {
    using namespace slides_scratch_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 1)
        return FailUsage(kUsage, "give one scratch folder");
    const std::string& folder = args[0];
    std::map<std::string, bos::ScratchDocument> documents;
    std::string failed;
    // On failure nothing has been printed yet, so a partly read folder gives only the error. The
    // error names the folder, or the file in it when the reader filled in a name: folder "tmp" and
    // file "a" give "tmp/a".
    if (ResultCode rc = bos::ReadScratchFolder(folder, &documents, &failed)) {
        const std::string subject = failed.empty() ? folder : folder + "/" + EscapeName(failed);
        // The package model's own code for a damaged working file has no words in core's table.
        if (rc == bos::kErrPptxMalformedScratch)
            return Fail(subject, Format("damaged: not what the working-file manager writes "
                                        "(0x%08X)",
                                        unsigned(rc)));
        return FailCode(subject, rc);
    }
    std::string text;
    // The map hands the documents over sorted by prefix, an empty prefix first, so the order does
    // not depend on how the folder was listed.
    for (const auto& [prefix, doc] : documents)
        text += Describe(doc);
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
