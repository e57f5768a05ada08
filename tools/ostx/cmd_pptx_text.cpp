// ostx pptx text FILE... [--notes]: the outline of each package as the views see it, slide by
// slide in show order, from the package model's flattening of its slide and notes parts:
//   OUTLINE SLIDE BLOCK NUMBER LENGTH TEXT    one line per block (NUMBER "-" when not numbered,
//                                             LENGTH in UTF-16 units with the closing mark)
// and with --notes, after the outline, the notes body of each slide (or its empty block):
//   NOTES SLIDE BLOCK NUMBER LENGTH TEXT
// TEXT is UTF-8 with paragraph marks as \r, line breaks as \v, tabs as \t, backslashes doubled.
//
// ostx pptx runs FILE PART: each shape's text as the slide part caches it: its paragraphs
// (level, range, the format fields the "a:pPr" sets) and runs (range, set character fields),
// the level 0 of its list style, and a master's title and body styles of level 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_slides.h"
#include "commands.h"
#include "core/containers.h"
#include "pptx-package.h"
#include "slides/binary/flatteners.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/sgw-engine.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-text-flattener.h"

namespace pptx_text_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

// Prints presentation text in two ways. For the outline, TextOf opens each file through the slides
// engine, lets the model flatten its text into blocks while a sink collects the matching
// characters, and PutBlocks pairs the two by index. For the runs listing, Runs bypasses the
// engine: it loads one part and its relationships straight from the package and prints the text,
// paragraphs and runs of its shapes. Both use PutText for escaping, and both gather the whole
// result for a file before writing, so a file that fails prints no partial listing.
constexpr const char kUsage[] = "pptx text";
constexpr const char kRunsUsage[] = "pptx runs";

using Package = ostx_pptx::PptxPackage;

/// A part's read-only stream, released with the holder.
struct Stream {
    bos::DXmlReadOnlyStream* stream = new bos::DXmlReadOnlyStream;
    Stream() = default;
    // Copying is ruled out because two holders would release the same stream twice.
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { stream->ReleaseStream(); }
};

// Frees with std::free, so only strings from malloc or its kin may be stored here. Copies are
// deleted to keep one owner for each string.
struct Text {
    char* text = nullptr;
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { std::free(text); }
};

/// The relationships of `part` ("" for the package's); none when it has no relationship part.
ResultCode LoadRels(Package& package, Stream& stream, bos::DXmlRelationshipPart* rels,
                    const std::string& part) {
    Text relsName, base;
    if (part.empty()) {
        // Duplicated on the heap because Text frees whatever it holds; a literal stored directly
        // would be passed to std::free.
        relsName.text = strdup("_rels/.rels");
        if (!relsName.text)
            return bos::kErrPptxNoMemory;
    } else {
        OSTX_TRY(bos::GetRelationshipPartName(part.c_str(), &relsName.text));
    }
    OSTX_TRY(bos::GetRelationshipPartBasePath(relsName.text, &base.text));
    bos::XmlDataLoadParams params;
    // Failure to open the relationship part is not returned: the stream in params stays unset and
    // Load still runs. The stream belongs to the caller, so it is not released when this function
    // returns.
    if (stream.stream->Init(nullptr, package.archive, &package.file, relsName.text) == kResultOk)
        params.base.stream = stream.stream;
    params.partName = relsName.text;
    return rels->Load(&params, base.text);
}

// Appends one code point in one to four bytes. 0x20AC takes the three-byte branch and becomes E2
// 82 AC. Surrogate values are not checked here; PutText keeps them away.
void PutUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | (cp >> 12));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | (cp >> 18));
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

/// The text of a block as the listing shows it.
void PutText(std::string* out, const std::vector<uint16_t>& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = text[i];
        // Each of these characters becomes a two-character escape, so that a block stays on one
        // output line. Doubling the backslash keeps a typed "\r" apart from an escaped paragraph
        // mark.
        switch (u) {
        case 13:
            *out += "\\r";
            continue;
        case 11:
            *out += "\\v";
            continue;
        case 9:
            *out += "\\t";
            continue;
        // A raw line feed would split the listing line, so it is escaped as well.
        case 10:
            *out += "\\n";
            continue;
        case '\\':
            *out += "\\\\";
            continue;
        default:
            break;
        }
        // Both halves must be there to form a pair; the check on i + 1 comes first so that a high
        // half at the very end does not read past the text.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            // The low half has been used up; without this step it would be printed again as a lone
            // surrogate.
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(u));
            *out += hex;
        } else {
            PutUtf8(out, u);
        }
    }
}

// Entry i of `texts` belongs to entry i of `blocks`. The length printed is the one the block
// states, not one measured from the text.
void PutBlocks(const char* kind, const std::vector<bos::CharacterBlock>& blocks,
               const std::vector<std::vector<uint16_t>>& texts, std::string* out) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bos::CharacterBlock& b = blocks[i];
        *out += std::string(kind) + ' ' + std::to_string(b.slide) + ' ' + std::to_string(b.block) +
                ' ' + (b.number == bos::kPptUnknown ? std::string("-") : std::to_string(b.number)) +
                ' ' + std::to_string(b.length) + ' ';
        // With fewer texts than blocks, the remaining lines end after the length.
        if (i < texts.size())
            PutText(out, texts[i]);
        *out += '\n';
    }
}

/// Moves the blocks a model's flattening handed over (newed, owned by the list) into `to`.
void TakeBlocks(DList<bos::CharacterBlock*>* list, std::vector<bos::CharacterBlock>* to) {
    // Each block is copied by value and then deleted, and null entries are passed over.
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        bos::CharacterBlock* block = nullptr;
        if (list->GetItem(i, &block) == kResultOk && block) {
            to->push_back(*block);
            delete block;
        }
    }
    // Drops the pointers to the deleted blocks; TextOf uses the same list again for the notes.
    list->Clear();
}

/// The package opened by the engine; the blocks come from the model's own flattening (as the
/// outline and notes views get them) with the texts its flattener read.
int TextOf(const std::string& path, bool notes, ByteSink* out) {
    // Declared first so that it is destroyed last: the model used below is reached through this
    // engine.
    ostx_slides::SlidesEngine engine;
    if (const int status = engine.Create())
        return status;
    sgw_file_format_type format = kSgwFormatUnknown;
    if (const int status = engine.Open(path, &format))
        return status;
    bos::DSGWEngineBase* base = SgwEngineOf(engine.Handle());
    // The cast yields null when there is no model and also when the model is of another kind,
    // which is how files other than presentations are turned away.
    auto* model = dynamic_cast<bos::DXmlPowerPointFile*>(
        base && base->GetActionManager() ? base->GetActionManager()->GetModel() : nullptr);
    if (!model)
        return Fail(path, "not a presentation package");
    std::vector<bos::CharacterBlock> blocks, noteBlocks;
    std::vector<std::vector<uint16_t>> texts, noteTexts;
    DList<bos::CharacterBlock*> list;
    // The sink has to be set before flattening, since the texts are gathered while the blocks are
    // made. The notes pass switches to a vector of its own so that both index sequences start at
    // 0.
    model->SetFlattenTextSink(&texts);
    ResultCode rc = model->FlattenPlaceholderText(&list);
    // Called before rc is looked at, so blocks already handed over are freed even if flattening
    // failed part way.
    TakeBlocks(&list, &blocks);
    if (rc == kResultOk && notes) {
        model->SetFlattenTextSink(&noteTexts);
        rc = model->FlattenNoteText(&list);
        TakeBlocks(&list, &noteBlocks);
    }
    // The sink points at local vectors that are destroyed before the engine, so it is detached on
    // success and on failure alike.
    model->SetFlattenTextSink(nullptr);
    if (rc != kResultOk)
        return FailCode(path, rc, nullptr, "flattening");
    std::string text;
    PutBlocks("OUTLINE", blocks, texts, &text);
    if (notes)
        PutBlocks("NOTES", noteBlocks, noteTexts, &text);
    if (!out->Write(text))
        return FailStdout(out->Error());
    return 0;
}

// Chooses the kind from the folder alone. "ppt/slideMasters/slideMaster1.xml" is a master, while a
// path with a further slash, such as one under "ppt/slideMasters/_rels/", does not match.
uint32_t KindOf(const std::string& part) {
    const auto in = [&](const char* folder) {
        const std::string f = folder;
        return part.compare(0, f.size(), f) == 0 && part.find('/', f.size()) == std::string::npos;
    };
    if (in("ppt/slideMasters/"))
        return bos::DXmlSlidePart::kMaster;
    if (in("ppt/slideLayouts/"))
        return bos::DXmlSlidePart::kLayout;
    if (in("ppt/notesSlides/"))
        return bos::DXmlSlidePart::kNotes;
    // Anything outside the three folders is read as a slide.
    return bos::DXmlSlidePart::kSlide;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

/// The fields a paragraph format sets (by its mask) and its numbering.
std::string ParaFields(const bos::PowerPointParaFormat& p) {
    // The mask is printed in full, so bits that have no field of their own below can still be
    // seen. A field is shown only when its bit is set.
    std::string out = "mask=" + Hex(p.mask);
    if (p.mask & bos::kPptParaAlignment)
        out += " align=" + std::to_string(p.alignment);
    if (p.mask & bos::kPptParaLeftMargin)
        out += " margin=" + std::to_string(p.leftMargin);
    // The low 16 bits are read as a signed number, so that a hanging indent comes out negative:
    // 0xFFB8 prints as -72.
    if (p.mask & bos::kPptParaIndent)
        out += " indent=" + std::to_string(int16_t(p.indent));
    if (p.mask & bos::kPptParaBulletFlags)
        out += " bullet=" + Hex(p.bulletFlags);
    // Numbering is signalled by a flag in autoNumbering and not by the mask, so it can appear even
    // with a mask of 0.
    if (p.autoNumbering & bos::kXmlAutoNumbered)
        out += std::string(" numbered=") + bos::DXmlCommonPart::GetNumberType(&p);
    return out;
}

/// The fields a character format sets.
std::string CharFields(const bos::PowerPointCharFormat& c) {
    std::string out = "mask=" + Hex(c.mask);
    if (c.mask & bos::kPptCharStyle)
        out += " style=" + Hex(c.style);
    if (c.mask & bos::kPptCharSize)
        out += " size=" + std::to_string(c.size);
    if (c.mask & bos::kPptCharColour)
        out += " colour=" + Hex(c.colour);
    if (c.mask & bos::kPptCharFont)
        out += " font=" + std::to_string(c.font);
    return out;
}

int Runs(const std::string& path, const std::string& partName, ByteSink* out) {
    Package package;
    if (const int status = package.Open(path))
        return status;
    // Declared ahead of `rels` and `part` so that the streams are released after the objects
    // loaded from them.
    Stream relsStream, partStream;
    bos::DXmlRelationshipPart rels;
    if (ResultCode rc = LoadRels(package, relsStream, &rels, partName))
        return FailCode(path + ": " + EscapeName(partName), rc, nullptr, "relationships");
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlSlidePart part;
    ResultCode rc =
        partStream.stream->Init(nullptr, package.archive, &package.file, partName.c_str());
    bos::XmlDataLoadParams params;
    params.base.stream = partStream.stream;
    params.partName = partName.c_str();
    if (rc == kResultOk)
        rc = part.Load(&params, &rels, &fonts, &pictures, KindOf(partName));
    if (rc == kResultOk)
        rc = part.Parse();
    if (rc != kResultOk)
        return FailCode(path + ": " + EscapeName(partName), rc);
    std::string text;
    for (uint32_t s = 0; s < part.GetShapeCount(); ++s) {
        bos::DXmlShape* shape = part.GetShape(s);
        // Shapes without a text body get no SHAPE line, so the ids in the listing can have gaps.
        if (shape->textBodyOffset == bos::kXmlUnset)
            continue;
        uint32_t length = 0;
        // Asks for the length alone, with no buffer. Keep this call ahead of the lines below,
        // which read the shape's cached text, paragraphs and runs directly.
        if ((rc = part.GetShapeText(shape, nullptr, &length)) != kResultOk)
            return FailCode(
                path + ": " + EscapeName(partName) + ": shape " + std::to_string(shape->id), rc);
        // A shape that is not a placeholder prints "-" whatever its type field holds, and so does
        // a placeholder whose type has no name.
        const char* type = bos::XmlPhTypeName(shape->placeholderType);
        text += "SHAPE " + std::to_string(shape->id) + " ph=" +
                ((shape->flags & bos::kXmlShapePlaceholder) ? std::string(type ? type : "-")
                                                            : std::string("-")) +
                " length=" + std::to_string(length) + ' ';
        // Only the first textLength units are shown; anything the array holds beyond them is left
        // out.
        PutText(&text, std::vector<uint16_t>(shape->text.begin(),
                                             shape->text.begin() + shape->textLength));
        text += '\n';
        for (uint32_t p = 0; p < shape->paragraphs.size(); ++p) {
            // Fresh zeroed formats on each turn keep fields of one paragraph from showing up in
            // the next. What the call stores in `chars` is not printed on PARA lines.
            bos::PowerPointParaFormat para{};
            bos::PowerPointCharFormat chars{};
            if ((rc = part.GetShapeParaFormat(shape, p, &para, &chars)) != kResultOk)
                return FailCode(path + ": " + EscapeName(partName), rc);
            text += "PARA " + std::to_string(p) +
                    " level=" + std::to_string(shape->paragraphs[p].level) + " " +
                    std::to_string(shape->paragraphs[p].start) + "-" +
                    std::to_string(shape->ParagraphEnd(p)) + " " + ParaFields(para) + '\n';
        }
        for (uint32_t r = 0; r < shape->runs.size(); ++r) {
            bos::PowerPointCharFormat chars{};
            if ((rc = part.GetShapeCharFormat(shape, r, &chars)) != kResultOk)
                return FailCode(path + ": " + EscapeName(partName), rc);
            text += "RUN " + std::to_string(r) + " " + std::to_string(shape->runs[r].start) + "-" +
                    std::to_string(shape->RunEnd(r)) + " " + CharFields(chars) + '\n';
        }
        bos::PowerPointParaFormat para{};
        bos::PowerPointCharFormat chars{};
        if ((rc = part.GetShapeTextStyle(shape, 0, &para, &chars)) != kResultOk)
            return FailCode(path + ": " + EscapeName(partName), rc);
        text += "LISTSTYLE0 " + ParaFields(para) + " " + CharFields(chars) + '\n';
    }
    // The kind was chosen by KindOf from the folder name, so a master kept elsewhere in the
    // package gets no style lines.
    if (part.GetPartKind() == bos::DXmlSlidePart::kMaster) {
        for (int which = 0; which < 2; ++which) {
            bos::PowerPointParaFormat para{};
            bos::PowerPointCharFormat chars{};
            rc = which == 0 ? part.GetTitleMasterStyle(0, &para, &chars)
                            : part.GetBodyMasterStyle(0, &para, &chars);
            if (rc != kResultOk)
                return FailCode(path + ": " + EscapeName(partName), rc);
            text += std::string(which == 0 ? "TITLESTYLE0 " : "BODYSTYLE0 ") + ParaFields(para) +
                    " " + CharFields(chars) + '\n';
        }
    }
    if (!out->Write(text))
        return FailStdout(out->Error());
    return 0;
}

} // namespace pptx_text_cmd

int RunPptxText(Args& args) {
    using namespace pptx_text_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--notes", false}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "give one or more files");
    const bool notes = options.Has("--notes");
    ByteSink out;
    // One sink serves all the files; TextOf writes to it once per file, after that file has been
    // flattened in full.
    return ForEachFile(args, &out,
                       [&](const std::string& path) { return TextOf(path, notes, &out); });
}

int RunPptxRuns(Args& args) {
    using namespace pptx_text_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kRunsUsage, problem);
    // Exactly one file and one part are taken, unlike the outline command, which accepts a list of
    // files.
    if (args.size() != 2)
        return FailUsage(kRunsUsage, "give a file and a part name");
    std::string part, error;
    if (!UnescapeName(args[1], &part, &error))
        return FailUsage(kRunsUsage, args[1] + ": " + error);
    ByteSink out;
    return Runs(args[0], part, &out);
}
