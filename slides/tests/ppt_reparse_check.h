// The reparse-and-compare check: every position the binary model and its cached slides keep
// after an edit, undo or redo must equal what a fresh parse of the working stream gives. The
// model's working streams are closed as a suspend closes them, copied under another id, and a
// second model takes them up as a resume does; then lists, directory, watched lengths, slides,
// text blocks, notes and texts are compared. The answer names the first difference ("" when
// none).
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/saved-state.h"
#include "ppt_test_deck.h"
#include "testsupport/files.h"

namespace ppt_reparse {

namespace bos = Brommel_Ostrane_Stagewell;

// Renders a model as a list of text lines and looks for the first line at which two models differ.
// Describe builds the list, taking the slide lines from DescribeSlide, and runs on both the edited
// model and the second one, so a value that it does not print is not compared. ReparseAndCompare
// depends on its order: close the streams, copy them, revert, write the saved state, resume,
// compare. Numbers go through one helper that prints them in decimal, which also makes the prefix
// of the copies' names.
inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", v);
    return text;
}

inline bool CopyFile(const std::string& from, const std::string& to) {
    const std::string bytes = testsupport::ReadAll<std::string>(from);
    FILE* f = std::fopen(to.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression, so the file is closed even after a short write.
    // Buffered bytes may fail to reach the disk as late as this, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

/// The texts of a slide's blocks and note, and the positions of its blocks.
inline std::string DescribeSlide(bos::DPowerPointSlide* slide) {
    std::string out = "container " + Hex(slide->GetContainerPosition()) + " drawing " +
                      Hex(slide->GetDrawingPosition());
    uint32_t count = 0;
    // A failed count becomes part of the text, so it shows as a difference unless both models fail
    // alike.
    if (slide->GetTextBlockCount(&count) != 0)
        return out + " (no block count)";
    for (uint32_t i = 0; i < count; ++i) {
        bos::PptTextBlock b{};
        if (slide->GetTextBlock(i, &b) == 0) {
            out += "\n  block " + Hex(i) + ": header " + Hex(b.header) + " text " + Hex(b.text) +
                   "/" + Hex(b.textRecord) + "/" + Hex(b.textLength) + " style " + Hex(b.style) +
                   "/" + Hex(b.styleLength) + " ruler " + Hex(b.ruler) + " spec " + Hex(b.spec) +
                   "/" + Hex(b.specLength) + " extPara " + Hex(b.extPara) + " type " +
                   Hex(b.textType) + " chars " + Hex(b.charCount);
        }
        uint16_t* text = nullptr;
        uint32_t length = 0;
        if (slide->GetTextBlockText(i, &text, &length) == 0) {
            out += " \"";
            // Units from 0x80 up print as '?', so texts that differ in such characters alone look
            // the same here, while a change of length still shows.
            for (uint32_t c = 0; c < length; ++c)
                out += text[c] < 0x80 ? char(text[c]) : '?';
            out += "\"";
        }
        delete[] text;
    }
    const bos::PptTextBlock* note = slide->GetNoteBlock();
    if (note)
        out += "\n  note text " + Hex(note->text) + "/" + Hex(note->textLength) + " style " +
               Hex(note->style) + "/" + Hex(note->styleLength);
    uint16_t* noteText = nullptr;
    uint32_t noteLength = 0;
    if (slide->GetNote(&noteText, &noteLength) == 0) {
        out += "\n  note \"";
        for (uint32_t c = 0; c < noteLength; ++c)
            out += noteText[c] < 0x80 ? char(noteText[c]) : '?';
        out += "\"";
    }
    delete[] noteText;
    return out;
}

/// Everything compared, one line per item, so that the first differing line names the place.
inline std::vector<std::string> Describe(bos::DPowerPointFile* model) {
    std::vector<std::string> lines;
    lines.push_back("document " + Hex(model->GetDocumentOffset()));
    const bos::PptDocumentAtom& doc = model->GetDocumentAtom();
    lines.push_back("notes master " + Hex(doc.notesMasterPersistId) + " handout " +
                    Hex(doc.handoutMasterPersistId));
    uint16_t count = 0;
    (void)model->GetSlideCount(&count, false);
    lines.push_back("slides " + Hex(count));
    for (unsigned i = 0; i < count; ++i) {
        // Zeroed first, so an entry that cannot be read prints as zeros and not as leftover
        // memory.
        bos::PrvSlideEntry e{};
        (void)model->GetSlideEntry(i, &e);
        std::string line = "slide " + Hex(i) + " key " + Hex(e.key) + " persist " +
                           Hex(e.atom.persistIdRef) + " id " + Hex(e.atom.slideId) + " texts " +
                           Hex(uint32_t(e.atom.textCount));
        // The extPara list may be null, and then the line has no ext part.
        if (e.extPara)
            for (unsigned j = 0; j < e.extPara->GetCount(); ++j)
                line += " ext " + Hex(e.extPara->GetData()[j].offset) + "/" +
                        Hex(e.extPara->GetData()[j].instance);
        lines.push_back(line);
    }
    for (unsigned i = 0; i < model->GetMasterCount(); ++i) {
        bos::PrvSlideEntry e{};
        (void)model->GetMasterEntry(i, &e);
        lines.push_back("master " + Hex(i) + " key " + Hex(e.key) + " id " + Hex(e.atom.slideId));
    }
    for (unsigned i = 0; i < model->GetNotesCount(); ++i) {
        bos::PrvNotesEntry e{};
        (void)model->GetNotesEntry(i, &e);
        lines.push_back("notes " + Hex(i) + " key " + Hex(e.key) + " persist " +
                        Hex(e.atom.persistIdRef) + " id " + Hex(e.atom.slideId));
    }
    std::vector<std::tuple<uint32_t, uint32_t, bool>> entries;
    const bos::DPersistDirectory& dir = model->GetPersistDirectory();
    for (unsigned i = 0; i < dir.GetCount(); ++i)
        entries.emplace_back(dir.GetEntries()[i].persistId, dir.GetEntries()[i].offset,
                             dir.GetEntries()[i].current != 0);
    // Two models may hold the same entries in different order, so current ones go first, then by
    // persist id: (5, current), (3, old), (2, current) becomes 2, 5, 3. The stable sort leaves
    // entries that share both keys in directory order, which is thus still compared.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::get<2>(a) != std::get<2>(b) ? std::get<2>(a) : std::get<0>(a) < std::get<0>(b);
    });
    for (const auto& [id, offset, current] : entries)
        lines.push_back("persist " + Hex(id) + " at " + Hex(offset) + (current ? " current" : ""));
    std::vector<std::pair<uint32_t, uint32_t>> watched;
    const bos::DWatchedContainers& w = model->GetWatchedContainers();
    for (unsigned i = 0; i < w.GetCount(); ++i) {
        bos::PrvWatchedContainer c{};
        (void)w.GetEntry(i, &c);
        watched.emplace_back(c.offset, c.length);
    }
    // Sorted by offset, then length, because the order of the watched list is not part of the
    // comparison.
    std::sort(watched.begin(), watched.end());
    for (const auto& [offset, length] : watched)
        lines.push_back("watched " + Hex(offset) + " length " + Hex(length));
    for (unsigned t = 0; t < bos::kPptMasterStyleTypes; ++t)
        lines.push_back("style " + Hex(t) + " " + Hex(model->GetMasterStyleReference(t, false)) +
                        " " + Hex(model->GetMasterStyleReference(t, true)));
    for (unsigned i = 0; i < model->GetPictureCount(); ++i) {
        bos::PrvPowerPointPict p{};
        (void)model->GetPictureEntry(i, &p);
        lines.push_back("picture " + Hex(i) + " entry " + Hex(p.bseOffset));
    }
    for (unsigned i = 0; i < count; ++i) {
        bos::PrvSlideEntry e{};
        (void)model->GetSlideEntry(i, &e);
        bos::DPowerPointSlide* slide = nullptr;
        // Slides are fetched by id through the model, so on the edited one this reaches the slides
        // it keeps cached.
        const ResultCode rc = model->GetSlideFromParent(e.atom.slideId, &slide);
        if (rc != 0) {
            lines.push_back("slide " + Hex(i) + " cannot be read: " + Hex(rc));
        } else {
            std::string text = DescribeSlide(slide);
            size_t at = 0;
            while (true) {
                const size_t next = text.find('\n', at);
                // The slide's number goes before every piece, so a reported difference names its
                // slide. On the last piece `next` is npos, and npos minus `at` is still long
                // enough for substr to take the rest.
                lines.push_back("slide " + Hex(i) + " " + text.substr(at, next - at));
                if (next == std::string::npos)
                    break;
                at = next + 1;
            }
        }
        if (slide)
            slide->Release();
    }
    return lines;
}

/// Compares `model` with a fresh parse of its working streams; "" when they agree.
inline std::string ReparseAndCompare(bos::DPowerPointFile* model, const std::string& folder) {
    // Each call takes the next id, 900000001 first, so copies left by an earlier call in this
    // process are not picked up again.
    static uint32_t next = 900000000;
    const uint32_t id = ++next;
    const std::string prefix = Hex(id);
    if (model->FinalizeStreams() != 0)
        return "the working streams cannot be closed";
    // The outcome of the copy is kept until the streams are reverted, since returning here would
    // leave the edited model with closed streams.
    const bool copied =
        CopyFile(model->GetDocStream()->GetPath(), folder + "/" + prefix + "PptStream.zuv") &&
        CopyFile(model->GetUserStream()->GetPath(), folder + "/" + prefix + "UserStream.zuv");
    if (model->RevertStreams() != 0)
        return "the working streams cannot be reverted";
    if (!copied)
        return "the working streams cannot be copied";
    // This platform joins the folder and a working file's name, which is how the copies made above
    // are found.
    ppt_test_deck::TestPlatform platform(folder);
    {
        // The saved state marks the copies as suspended. The inner block ends its lifetime before
        // the second model starts.
        bos::DPowerPointState state;
        if (state.Init(&platform, prefix.c_str(), true, true) != 0 ||
            state.SetState(bos::kPptStateSuspended) != 0 || state.UnInit(false) != 0)
            return "no saved state";
    }
    auto* fresh = new bos::DPowerPointFile();
    // The signature carries the id used in the copies' names and the saved state, and is set
    // before resuming so that the second model is tied to those files.
    fresh->SetSignature(bos::FileSignature{id, 0});
    VFile source;
    std::string answer;
    ResultCode rc = source.Init(model->GetSourcePath());
    if (rc == 0)
        rc = fresh->ResumeFromWorkingFiles(&source, &platform);
    if (rc != 0) {
        answer = "the fresh parse failed: " + Hex(rc);
    } else {
        const std::vector<std::string> want = Describe(fresh);
        const std::vector<std::string> have = Describe(model);
        // Running to the longer list catches extra lines: with 12 lines against 13, the last step
        // compares "(nothing)" with the thirteenth.
        for (size_t i = 0; i < want.size() || i < have.size(); ++i) {
            const std::string w = i < want.size() ? want[i] : "(nothing)";
            const std::string h = i < have.size() ? have[i] : "(nothing)";
            if (w != h) {
                answer = "first difference: the model has \"" + h + "\", a fresh parse \"" + w +
                         "\"";
                break;
            }
        }
    }
    (void)fresh->CloseFile();
    // Closed and released after a failed parse too. `platform` and `source` are locals of the
    // whole function, so they are still alive here.
    fresh->Release();
    return answer;
}

} // namespace ppt_reparse
