// Edits of an open .docx made the way the model makes them (inside a linked change, the
// generic change told of the characters added and removed), and the state they are checked
// against: every part's bytes, the paragraph table with each paragraph's byte offset, the
// stories' sizes and texts. An edit is right when the state after it is the one expected, when
// undoing it gives back the state before byte for byte, and redoing it the state after.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "docx-package-fixture.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/stream-buffer.h"

namespace docxedit {

/// The whole XML of a part as its working stream holds it.
inline std::string PartBytes(DXmlDataObject* part) {
    std::string xml;
    if (!part || !part->GetStreamBuffer())
        return xml;
    DStreamBuffer* buffer = part->GetStreamBuffer();
    EXPECT_EQ(buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0), kResultOk);
    char chunk[4096];
    for (;;) {
        unsigned count = sizeof chunk;
        EXPECT_EQ(buffer->ReadData(chunk, &count), kResultOk);
        if (count == 0)
            break;
        xml.append(chunk, count);
    }
    return xml;
}

/// One paragraph (or row mark) of the paragraph table.
struct Paragraph {
    unsigned start = 0;
    unsigned end = 0;
    LvcEntry record;
    unsigned offset = 0;
    bool operator==(const Paragraph& o) const {
        return start == o.start && end == o.end && offset == o.offset &&
               record.depth == o.record.depth && record.flags == o.record.flags &&
               record.ilfo == o.record.ilfo && record.lsid == o.record.lsid;
    }
};

/// What an edit changes and undo must give back.
struct State {
    /// The part objects' bytes by model slot (empty for a slot without a part).
    std::vector<std::string> parts;
    std::vector<Paragraph> paragraphs;
    std::vector<uint32_t> domainSizes;
    /// By domain (empty for a domain without text).
    std::vector<std::u16string> texts;

    bool operator==(const State& o) const {
        return parts == o.parts && paragraphs == o.paragraphs && domainSizes == o.domainSizes &&
               texts == o.texts;
    }
};

inline std::string Describe(const State& s) {
    std::ostringstream out;
    for (size_t i = 0; i < s.parts.size(); ++i)
        if (!s.parts[i].empty())
            out << "part " << i << ": " << s.parts[i] << "\n";
    for (const Paragraph& p : s.paragraphs)
        out << "[" << p.start << "," << p.end << ") @" << p.offset << " depth "
            << int(p.record.depth) << " flags " << int(p.record.flags) << "\n";
    for (size_t d = 0; d < s.domainSizes.size(); ++d)
        out << "domain " << d << " size " << s.domainSizes[d] << "\n";
    return out.str();
}

/// The state of the open document (the current domain is left as it was).
inline State Capture(DXmlWordModel& model) {
    State s;
    const unsigned slots[] = {DXmlWordModel::kMainDocPart,      DXmlWordModel::kFootnotesPart,
                              DXmlWordModel::kEndnotesPart,     DXmlWordModel::kCommentsPart,
                              DXmlWordModel::kMainRelsPart,     DXmlWordModel::kFootnotesRelsPart,
                              DXmlWordModel::kEndnotesRelsPart, DXmlWordModel::kCommentsRelsPart,
                              DXmlWordModel::kFontsPart,        DXmlWordModel::kStylesPart,
                              DXmlWordModel::kNumbersPart};
    for (unsigned slot : slots)
        s.parts.push_back(PartBytes(dynamic_cast<DXmlDataObject*>(model.GetObject(slot))));
    DLvc* lvc = model.GetLvcPointer();
    DXmlByteCache* cache = model.GetByteCache();
    for (unsigned i = 0; i < lvc->GetCount(); ++i) {
        Paragraph p;
        EXPECT_EQ(lvc->GetRangeByIndex(i, &p.start, &p.end, &p.record), kResultOk);
        EXPECT_EQ(cache->GetEntry(i, &p.offset), kResultOk);
        s.paragraphs.push_back(p);
    }
    DDomainManager* domains = model.GetDomainManager();
    const DomainType current = domains->GetCurrentDomain();
    for (unsigned d = 0; d < kDomainCount; ++d) {
        domains->SetCurrentDomain(DomainType(d), nullptr);
        s.domainSizes.push_back(domains->GetCurrentDomainSize());
    }
    domains->SetCurrentDomain(current, nullptr);
    s.texts.resize(kDomainCount);
    for (DomainType d :
         {kDomainMain, kDomainFootnotes, kDomainComments, kDomainEndnotes, kDomainTextBoxes}) {
        const uint32_t size = s.domainSizes[d];
        std::u16string text;
        if (size != 0) {
            DXmlDomainPart* part = model.GetDomainPart(d);
            domains->SetCurrentDomain(d, nullptr);
            uint32_t first = 0;
            domains->DomainCP2DocumentCP(0, &first);
            std::vector<uint16_t> units;
            part->ClearCache();
            EXPECT_EQ(part->GetTextUnits(first, size, &units), kResultOk) << "domain " << d;
            text.assign(units.begin(), units.end());
        }
        s.texts[d] = text;
    }
    domains->SetCurrentDomain(current, nullptr);
    return s;
}

/// The main part's body (what lies between "<w:body>" and "</w:body>").
inline std::string Body(const std::string& mainPart) {
    const size_t from = mainPart.find("<w:body>");
    const size_t to = mainPart.rfind("</w:body>");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return mainPart.substr(from + 8, to - from - 8);
}

/// The children of the root element `root` of a part ("" when it has none).
inline std::string Inner(const std::string& part, const std::string& root) {
    const size_t open = part.find("<" + root);
    const size_t from = open == std::string::npos ? open : part.find('>', open);
    const size_t to = part.rfind("</" + root + ">");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return part.substr(from + 1, to - from - 1);
}

/// One small package opened through the model, edited as the model edits.
class EditSession {
public:
    EditSession() {
        std::filesystem::create_directories(dir / "scratch");
        EXPECT_EQ(ext.Init(nullptr), kResultOk);
    }
    ~EditSession() {
        if (open) {
            EXPECT_EQ(model.CloseFile(), kResultOk);
        }
    }
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    ResultCode Open(const docxfixture::Parts& parts) {
        const std::string path = dir / "doc.docx";
        docxfixture::WriteDocx(path, parts);
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        uint32_t flags = 0;
        const ResultCode rc = model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
        open = rc == kResultOk;
        return rc;
    }

    /// Makes `domain` current, as the model does before editing a story.
    void UseDomain(DomainType domain) { model.SetDataDomain(domain); }
    DXmlDomainPart* Part(DomainType domain) { return model.GetDomainPart(domain); }

    /// The document CP of domain CP `cp` of the current domain.
    uint32_t Cp(uint32_t cp) {
        uint32_t doc = 0;
        model.GetDomainManager()->DomainCP2DocumentCP(cp, &doc);
        return doc;
    }

    /// Runs `edit` as one linked change; `added` characters at document CP `cp` are told to
    /// the generic change (the counts undo takes the story's size back by).
    ResultCode Edit(const std::function<ResultCode()>& edit, uint32_t cp = 0, uint32_t added = 0) {
        OSTX_TRY(model.StartLinkedChange(DWordModelBase::kChangeText, true));
        const ResultCode rc = edit();
        if (rc == kResultOk && added != 0)
            model.GetGenericChange()->AddText(-1, cp, added);
        const ResultCode ended = model.EndLinkedChange();
        return rc != kResultOk ? rc : ended;
    }

    State Capture() { return docxedit::Capture(model); }

    /// Undoes the last change and redoes it, expecting `before` after the undo and `after`
    /// after the redo.
    void ExpectUndoRedo(const State& before, const State& after) {
        ASSERT_EQ(model.Undo(), kResultOk);
        const State undone = Capture();
        EXPECT_TRUE(undone == before) << "after undo:\n"
                                      << Describe(undone) << "expected:\n"
                                      << Describe(before);
        ASSERT_EQ(model.Redo(), kResultOk);
        const State redone = Capture();
        EXPECT_TRUE(redone == after) << "after redo:\n"
                                     << Describe(redone) << "expected:\n"
                                     << Describe(after);
    }

    testsupport::ScopedDir dir;
    DPlatformExtenderCocoaTouch ext{dir / "scratch"};
    DXmlWordModel model;
    bool open = false;
};

/// Expects the tables and texts of `state` to be those of a fresh open of its parts: the
/// paragraph table with its offsets, the stories' sizes and texts.
inline void ExpectAsFreshlyOpened(const State& state, docxfixture::Parts parts) {
    parts.body = Body(state.parts[DXmlWordModel::kMainDocPart]);
    if (!parts.footnotes.empty())
        parts.footnotes = Inner(state.parts[DXmlWordModel::kFootnotesPart], "w:footnotes");
    if (!parts.endnotes.empty())
        parts.endnotes = Inner(state.parts[DXmlWordModel::kEndnotesPart], "w:endnotes");
    if (!parts.comments.empty())
        parts.comments = Inner(state.parts[DXmlWordModel::kCommentsPart], "w:comments");
    EditSession fresh;
    ASSERT_EQ(fresh.Open(parts), kResultOk);
    const State opened = fresh.Capture();
    EXPECT_TRUE(opened.paragraphs == state.paragraphs && opened.domainSizes == state.domainSizes &&
                opened.texts == state.texts)
        << "edited:\n"
        << Describe(state) << "freshly opened:\n"
        << Describe(opened);
}

} // namespace docxedit
