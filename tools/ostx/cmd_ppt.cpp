// ostx ppt: what the binary presentation model reads from .ppt and .pps files: the current
// user, the chain of edits with their persist directories, the slide lists, the document atom,
// fonts, pictures and properties (info), and one picture's data as the model hands it out
// (picture).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "cmd_ppt_edit.h"
#include "commands.h"
#include "core/docprops.h"
#include "core/messages.h"
#include "core/safe-save.h"
#include "core/scratch.h"
#include "core/stream.h"
#include "core/vstring.h"
#include "ppt-deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;
using ostx_ppt::PptDeck;

// Prints what the presentation model read from a file as tab-separated records, and writes one
// embedded picture's data to a file. Both commands open the file through a PptDeck and query its
// model; PictureData serves both, once for a size and checksum and once for the bytes themselves.
// The records go straight to stdout with printf, so the info command checks the stream's error
// flag after each file. The verb table at the end joins these two commands with those implemented
// in ostx_ppt.
constexpr char kPptInfoUsage[] = "ppt info";
constexpr char kPptPictureUsage[] = "ppt picture";
/// Picture data handed out is read whole; larger pictures are refused.
constexpr uint64_t kMaxPptPictureBytes = 256u << 20;

/// The whole data of picture `index`; 0 or the code that refused it.
ResultCode PictureData(bos::DPowerPointFile* model, uint32_t index, uint16_t* kind,
                       std::vector<uint8_t>* data) {
    // The model hands out a stream that this function must release. The loop below therefore
    // leaves by break and not by return, so that every way out of it passes the release.
    IZuvStream* stream = nullptr;
    OSTX_TRY(model->GetPictureInfo(index, kind, &stream));
    ResultCode rc = 0;
    uint8_t buffer[65536];
    for (;;) {
        unsigned got = 0;
        rc = stream->Read(sizeof buffer, buffer, &got);
        // A read of zero bytes without an error is the end of the data and leaves rc at 0; a
        // failed read leaves its code in rc.
        if (rc != 0 || got == 0)
            break;
        // Tested before the bytes are added, so the vector never grows past 268435456 bytes; a
        // picture of exactly that size still passes. After a refusal the vector holds the part
        // read so far, and callers must look at the code before using it.
        if (data->size() + got > kMaxPptPictureBytes) {
            rc = kErrNoRoom;
            break;
        }
        data->insert(data->end(), buffer, buffer + got);
    }
    stream->ReleaseStream();
    return rc;
}

/// "KEY: TEXT" as `ostx props` writes it: tab, line feed, carriage return and backslash
/// escaped.
void PutText(const char* key, const VString& value) {
    std::printf("%s: ", key);
    VString utf8;
    // The conversion works on a copy because the value is const. An empty value, or one that
    // cannot be copied or converted, prints as the key with nothing after it, so the line is there
    // either way.
    if (!value.IsEmpty() && utf8.Copy(value) == 0 && utf8.Convert(VString::kEncodeUTF8) == 0) {
        const char* p = utf8.GetNarrowStringPointer();
        for (unsigned i = 0; i < utf8.GetNumBytes(); ++i) {
            // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all
            // 0x80 or above and cannot match one of these ASCII cases.
            switch (p[i]) {
            case '\t':
                std::fputs("\\t", stdout);
                break;
            case '\n':
                std::fputs("\\n", stdout);
                break;
            case '\r':
                std::fputs("\\r", stdout);
                break;
            case '\\':
                std::fputs("\\\\", stdout);
                break;
            default:
                std::fputc(p[i], stdout);
            }
        }
    }
    std::fputc('\n', stdout);
}

// Writes one record a line, its kind in the first field, in a fixed order from the current edit to
// the properties. Lists that the model gives no count for are walked until it refuses an index, so
// a refusal ends that list quietly and the next kind follows.
void PutInfo(bos::DPowerPointFile* m) {
    std::printf("current\t%" PRIu32 "\n", m->GetCurrentEditOffset());
    const bos::DPersistDirectory& directory = m->GetPersistDirectory();
    for (unsigned i = 0; i < directory.GetEditCount(); ++i) {
        bos::PrvUserEditInfo edit{};
        if (directory.GetEdit(i, &edit) != 0)
            break;
        std::printf(
            "edit\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\n",
            edit.offset, edit.atom.lastSlideIdRef, edit.atom.offsetLastEdit,
            edit.atom.offsetPersistDirectory, edit.atom.docPersistIdRef, edit.atom.persistIdSeed);
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        for (uint32_t e = 0; e < edit.entryCount; ++e) {
            // An edit owns a slice of the one shared entry array: with firstEntry 10 and
            // entryCount 3 its entries are 10, 11 and 12.
            const bos::PrvPersistEntry& entry = directory.GetEntries()[edit.firstEntry + e];
            entries.emplace_back(entry.persistId, entry.offset);
        }
        // The sort must be stable, since equal ids have to keep their directory order for the
        // duplicate test below. Entries (3,100), (1,50), (3,200) become (1,50), (3,100), (3,200);
        // the first 3 is skipped, and ids 1 at 50 and 3 at 200 are printed.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t e = 0; e < entries.size(); ++e) {
            // Where a directory names an id twice, the later place is the one that counts.
            if (e + 1 < entries.size() && entries[e + 1].first == entries[e].first)
                continue;
            std::printf("persist\t%" PRIu32 "\t%" PRIu32 "\n", entries[e].first, entries[e].second);
        }
    }
    const bos::PptDocumentAtom& doc = m->GetDocumentAtom();
    std::printf("document\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%u\t%" PRIu32
                "\t%" PRIu32 "\n",
                doc.slideWidth, doc.slideHeight, doc.notesWidth, doc.notesHeight,
                unsigned(doc.firstSlideNumber), doc.notesMasterPersistId,
                doc.handoutMasterPersistId);
    bos::PrvSlideEntry entry{};
    for (unsigned i = 0; m->GetMasterEntry(i, &entry) == 0; ++i)
        std::printf("master\t%" PRIu32 "\t%" PRIu32 "\n", entry.atom.slideId,
                    entry.atom.persistIdRef);
    for (unsigned i = 0; m->GetSlideEntry(i, &entry) == 0; ++i)
        std::printf("slide\t%" PRIu32 "\t%" PRIu32 "\n", entry.atom.slideId,
                    entry.atom.persistIdRef);
    bos::PrvNotesEntry notes{};
    for (unsigned i = 0; m->GetNotesEntry(i, &notes) == 0; ++i)
        std::printf("notes\t%" PRIu32 "\t%" PRIu32 "\n", notes.atom.slideId,
                    notes.atom.persistIdRef);
    uint16_t first = 0, last = 0;
    // The show record is left out altogether when the model gives no range.
    if (m->GetSlideshowRange(&first, &last) == 0)
        std::printf("show\t%u\t%u\t%d\n", unsigned(first), unsigned(last),
                    m->IsAutoRunEnabled() ? 1 : 0);
    bos::PrvPowerPointFont font{};
    for (unsigned i = 0; m->GetFontEntry(i, &font) == 0; ++i) {
        std::printf("font\t%u\t", i);
        // The name is written as four hex digits per UTF-16 unit, so no character in it can break
        // the tab-separated line: "Arial" prints as 0041007200690061006C. The index bound comes
        // first in the test because a name that fills the array has no closing zero.
        for (unsigned c = 0; c < bos::kPptFontNameChars && font.wideName[c] != 0; ++c)
            std::printf("%04X", unsigned(font.wideName[c]));
        std::printf("\t%u\t%u\n", unsigned(font.charSet), unsigned(font.pitchAndFamily));
    }
    for (uint32_t i = 0; i < m->GetPictureCount(); ++i) {
        bos::PrvPowerPointPict pict{};
        if (m->GetPictureEntry(i, &pict) != 0)
            break;
        uint16_t kind = 0;
        std::vector<uint8_t> data;
        const ResultCode rc = PictureData(m, i, &kind, &data);
        // A picture whose data is refused still gets a record, with the code in place of kind,
        // size and checksum, and the listing goes on with the next one.
        if (rc != 0) {
            std::printf("picture\t%" PRIu32 "\t%" PRIu32 "\trefused\t0x%08" PRIX32 "\n", i,
                        pict.pictOffset, rc);
            continue;
        }
        // The inner call gives zlib's starting value. The narrowing to uInt loses nothing, as
        // PictureData caps the size, and a picture without data gets checksum 0.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), data.data(), uInt(data.size()));
        std::printf("picture\t%" PRIu32 "\t%" PRIu32 "\t%u\t%zu\t%lu\n", i, pict.pictOffset,
                    unsigned(kind), data.size(), static_cast<unsigned long>(crc));
    }
    doc_props_t props{};
    if (m->GetDocProperties(&props) == 0) {
        PutText("title", props.title);
        PutText("author", props.author);
        PutText("description", props.description);
    }
}

// Handles the files one after another and carries on after one that cannot be opened; only a
// failure to write to stdout stops the run early.
int RunPptInfo(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--scratch", true}}, &problem))
        return FailUsage(kPptInfoUsage, problem);
    if (args.empty())
        return FailUsage(kPptInfoUsage, "give one presentation or more");
    const std::string scratch = options.Value("--scratch");
    ByteSink out;
    int status = 0;
    unsigned index = 0;
    for (const std::string& path : args) {
        // The header that tells the files apart is written only when several are given, so the
        // output for a single file begins with its first record.
        if (args.size() > 1 && !PutFileHeader(&out, path))
            return FailStdout(out.Error());
        // Lives for one turn of the loop, so one presentation is let go before the next is opened.
        PptDeck deck;
        int one = deck.Open(path, scratch, index++);
        if (one == 0)
            PutInfo(deck.Model());
        // Or-ing keeps an earlier failure: results of 0, 1 and 0 give exit status 1, though the
        // first and third files were printed.
        status |= one;
        // PutInfo ignores what printf returns, so a full disk or a closed pipe shows up here.
        // errno may be 0 by now, in which case EIO stands in for it.
        if (std::ferror(stdout))
            return FailStdout(errno ? errno : EIO);
    }
    return status;
}

int RunPptPicture(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kPptPictureUsage, problem);
    if (args.size() != 3)
        return FailUsage(kPptPictureUsage,
                         "give the presentation, the picture's index and the output");
    int index = 0;
    // The upper bound is the largest int, so an accepted index converts to uint32_t unchanged.
    // Whether the presentation has such a picture is left to the model.
    if (!ParseNumber(args[1].data(), args[1].data() + args[1].size(), 0, 0x7FFFFFFF, &index))
        return FailUsage(kPptPictureUsage, "the index is a number from 0");
    if (int status = CheckOutputFile(args[2], {args[0]}))
        return status;
    PptDeck deck;
    if (int status = deck.Open(args[0], "", 0))
        return status;
    uint16_t kind = 0;
    std::vector<uint8_t> data;
    // All of the data is fetched before the save begins, so a picture the model refuses does not
    // touch the output.
    if (ResultCode rc = PictureData(deck.Model(), uint32_t(index), &kind, &data))
        return FailCode(args[0], rc, nullptr, "picture");
    SafeSave save;
    ResultCode rc = save.Begin(args[2].c_str());
    // A picture without data skips the write but is still committed. The commit is reached only
    // when every step before it succeeded.
    if (rc == 0 && !data.empty())
        rc = save.File()->Write(unsigned(data.size()), data.data());
    if (rc == 0)
        rc = save.Commit();
    return rc == 0 ? 0 : FailCode(args[2], rc);
}

// Each row gives the verb, its arguments, its help text and the function to run. A new verb needs
// a row here to be offered through PptVerbs.
const Verb kPptVerbs[] = {
    {"info", "FILE... [--scratch DIR]",
     "the current user, the edits newest first with their persist directories, the document "
     "atom, the master, slide and notes lists, fonts, pictures and properties of presentations",
     RunPptInfo, nullptr},
    {"picture", "FILE INDEX OUT", "a picture's data as the presentation model hands it out",
     RunPptPicture, nullptr},
    {"text", "FILE... [--outline|--notes|--blocks] [--scratch DIR]",
     "the text of presentations: every slide's blocks with type and flags, the date, header "
     "and footer texts it and its notes page show, and its note (--blocks, the default), the outline run (titles and bodies with level and number), or "
     "the notes run; paragraph marks as line feeds",
     ostx_ppt::RunPptText, nullptr},
    {"runs", "FILE [--slide N [--block B]]",
     "the paragraph and character runs of the text blocks of every slide or of one as the model "
     "decodes them over "
     "the master's styles, with each paragraph's number or bullet",
     ostx_ppt::RunPptRuns, nullptr},
    {"shapes", "FILE --slide N [--master]",
     "the shapes of a slide (or of its master) as the renderer receives them: background "
     "first, then every shape with its set property slots",
     ostx_ppt::RunPptShapes, nullptr},
    {"find", "FILE TEXT [--view slide|outline|notes] [--case] [--whole] [--flags N]",
     "each step of a find over a presentation in one view: status, kind, range in the view's "
     "run, slide and the selection, until the find is finished",
     ostx_ppt::RunPptFind, nullptr},
    {"edit",
     "FILE [--script PATH] [--scratch DIR] [--answer MESSAGE=BUTTON[,...] ...] "
     "[--print text|blocks|messages]",
     "runs a script of model calls on a presentation, one a line (select, type, key, cut, copy, "
     "paste, replace, replace-all, promote, demote, slide operations, undo, redo, save, save-as, "
     "copy-as, one-slide, suspend), then prints its text, blocks or the messages to the views",
     ostx_ppt::RunPptEdit, nullptr},
    {"resume",
     "FILE ID:CHECKSUM --scratch DIR [--prefer report|recover|abandon|ask] "
     "[--answer MESSAGE=BUTTON[,...]] [--script PATH]",
     "a presentation suspended into DIR back from its working files, or its recorded edits "
     "replayed or abandoned after a run that ended without a suspend; the messages shown, the "
     "outcome, its signature and text; script lines undo, redo, save, suspend; suspended again "
     "at the end",
     ostx_ppt::RunPptResume, nullptr},
};

} // namespace

// The span refers to the table without copying it, which is sound because the table has static
// storage.
std::span<const Verb> PptVerbs() {
    return kPptVerbs;
}
