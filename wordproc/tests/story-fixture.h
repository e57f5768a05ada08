// A story part over XML held in a working stream, with the CP tables the model would hand to
// the first pass: FIB, paragraph plex, byte cache, domain manager, note and comment plexes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/word-state.h"
#include "xml-part-fixture.h"

namespace storytest {

/// `body` inside w:document/w:body.
inline std::string Document(const std::string& body) {
    // `body` is inserted as it stands, without escaping, so it must be well-formed XML; the only
    // prefix declared here is w.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body>" +
           body + "</w:body></w:document>";
}

// Owns every table the first pass fills and wires them together, so a test can open XML with
// OpenMain and then inspect the tables directly. The members refer to each other by plain address,
// so pointers taken from a rig are good only while it lives.
class StoryRig {
public:
    StoryRig() {
        // The table stream comes first because the FIB loads from it and Params hands it to each
        // later load.
        m_table = files.MakeStream("Table.zuv", "");
        EXPECT_EQ(fib.Load(m_table), 0u);
        EXPECT_EQ(listeners.RegisterListener(WordChannel::kStreamNotify, &fib), 0u);
        // Taken before `domains` exists, so the loads in this constructor see a null
        // domainManager; later calls of Params carry the real one.
        DataLoadParams p = Params();
        EXPECT_EQ(state.Load(p, nullptr, nullptr), 0u);
        // `log` is already in the load parameters by address, but it gets its word state only
        // here, once `state` has loaded.
        log.SetWordState(&state);
        domains = std::make_unique<DDomainManager>(&fib);
        EXPECT_EQ(lvc.Load(&p, 98), 0u);
        EXPECT_EQ(cache.Load(&p, DXmlFib::kByteCacheDataType), 0u);
        EXPECT_EQ(fields.Load(&p, 114), 0u);
        EXPECT_EQ(footnoteRefs.Load(&p, 100), 0u);
        EXPECT_EQ(footnoteTexts.Load(&p, 101), 0u);
        EXPECT_EQ(textBoxAnchors.Load(&p, 108), 0u);
        EXPECT_EQ(textBoxTexts.Load(&p, 109), 0u);
        // ParseDataObjects collects the addresses the body pass works on. Tables and id lists are
        // the rig's own members, so what the pass writes through them shows up there.
        objects.fib = &fib;
        objects.paragraphPlex = &lvc;
        objects.byteCache = &cache;
        objects.domainManager = domains.get();
        objects.fields = &fields;
        objects.footnoteRefs = &footnoteRefs;
        objects.footnoteTexts = &footnoteTexts;
        objects.textBoxAnchors = &textBoxAnchors;
        objects.textBoxTexts = &textBoxTexts;
        objects.listIds = &listIds;
        objects.footnoteRefIds = &footnoteRefIds;
        objects.endnoteRefIds = &endnoteRefIds;
        objects.commentRefIds = &commentRefIds;
        objects.commentRangeIds = &commentRangeIds;
        objects.bookmarkIds = &bookmarkIds;
    }
    // The destructor body runs before any member is destroyed, so both the listener manager and
    // the FIB still exist when the registration is removed.
    ~StoryRig() { (void)listeners.UnregisterListener(WordChannel::kStreamNotify, &fib); }

    DataLoadParams Params() {
        DataLoadParams p;
        p.fib = &fib;
        p.listenerManager = &listeners;
        p.genericChange = &log;
        p.platformExtender = &files.extender;
        p.tableStream = m_table;
        // The cast only fits the field's type; the prefix is a constant, so nothing may write
        // through this pointer.
        p.namePrefix = const_cast<char*>(xmltest::PartFiles::kPrefix);
        p.domainManager = domains.get();
        p.createFiles = true;
        return p;
    }

    /// Loads a part of type T over `xml` (its own working stream).
    template <class T>
    ResultCode LoadPart(T* part, const std::string& name, const std::string& xml,
                        DXmlDataObject::DataObjectType type) {
        XmlDataLoadParams p;
        p.base = Params();
        lastStream = files.MakeStream(name, xml);
        // The part reads its own XML stream in place of the shared table stream; the other base
        // parameters stay as Params gives them.
        p.base.tableStream = lastStream;
        p.listCache = &lvc;
        p.textBoxRefs = &textBoxAnchors;
        p.textBoxTexts = &textBoxTexts;
        return part->Load(&p, nullptr, nullptr, nullptr, nullptr, &cache, type);
    }

    /// Opens `xml` as the main document and runs the body pass.
    ResultCode OpenMain(const std::string& xml) {
        // Loading has to succeed before parsing, as the body pass runs on the part loaded here.
        OSTX_TRY(LoadPart(&main, "XMLMainDocPart.zuv", xml, DXmlDataObject::kMainDocument));
        bool reached = false;
        OSTX_TRY(main.ParseFile(objects, 0, &reached, kDomainMain));
        // This check does not stop the function: if the end was not reached, the test is marked
        // failed but the caller still gets kResultOk.
        EXPECT_TRUE(reached);
        return kResultOk;
    }
    uint32_t MainCount() {
        // The size is that of the current domain, so main must be selected first. It stays
        // selected afterwards, which matters to a test working in another story.
        domains->SetCurrentDomain(kDomainMain, nullptr);
        return domains->GetCurrentDomainSize();
    }
    std::u16string MainText() {
        std::vector<uint16_t> units;
        // Asks for the whole main story, from 0 to the size the domain manager reports, so text
        // and domain count are checked against each other.
        EXPECT_EQ(main.GetTextUnits(0, MainCount(), &units), 0u);
        return std::u16string(units.begin(), units.end());
    }
    struct Range {
        unsigned first, end;
        LvcEntry entry;
    };
    std::vector<Range> Paragraphs() {
        std::vector<Range> out;
        for (unsigned i = 0; i < lvc.GetCount(); ++i) {
            // Zeroed for each entry and added even if the lookup fails, so positions in the result
            // match indexes in the plex.
            Range r{};
            EXPECT_EQ(lvc.GetRangeByIndex(i, &r.first, &r.end, &r.entry), 0u);
            out.push_back(r);
        }
        return out;
    }

    // Members are destroyed in reverse order, so `files`, declared first, outlives the parts and
    // tables that use its streams. Keep `fib` ahead of `domains`, which is built on its address.
    xmltest::PartFiles files;
    DXmlFib fib;
    DListenerManager listeners;
    DWordState state;
    DGenericChange log;
    std::unique_ptr<DDomainManager> domains;
    DLvc lvc;
    DXmlByteCache cache;
    DFld fields;
    DPointPlex footnoteRefs;
    DRangePlex footnoteTexts;
    DPointPlex textBoxAnchors;
    DRangePlex textBoxTexts;
    std::vector<uint32_t> listIds;
    std::vector<std::string> footnoteRefIds, endnoteRefIds, commentRefIds, commentRangeIds,
        bookmarkIds;
    ParseDataObjects objects;
    DXmlMainDocPart main;
    // Stream of the most recent LoadPart, null before the first; each further load replaces it.
    DStream* lastStream = nullptr;

private:
    DStream* m_table = nullptr;
};

} // namespace storytest
