// Opens arbitrary bytes as the document.xml of a small fixed package: the body pass, the
// text-box pass, then every character read back through the text window, the byte locations,
// element stacks, character types, formats and displayable stretches of a sample of them, and
// the row formats and cell places of the first rows.
// Every outcome must be a result code, never a crash, overrun or hang.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "fuzz-part-files.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/word-state.h"

namespace {

// Lays the input down as the working stream of one main document part, loads the stores a parse
// fills, parses the part twice and then queries the result. Nothing is returned: a failed step
// only cuts the run short, and the codes of the read-back calls are dropped because an error is as
// acceptable as a success.
void Run(fuzzparts::FolderExtender* extender, const uint8_t* data, size_t size) {
    char prefix[] = "d";
    // The table stream starts empty, since a size of 0 makes MakeStream skip its write and leave
    // the null data untouched; only the part stream carries input bytes.
    DStream* table = fuzzparts::MakeStream(extender, "dTable.zuv", nullptr, 0);
    DStream* part = fuzzparts::MakeStream(extender, "dXMLMainDocPart.zuv", data, size);
    // Either stream can be null on its own, so the one that was made still has to be released
    // before leaving.
    if (!table || !part) {
        if (table)
            table->ReleaseStream();
        if (part)
            part->ReleaseStream();
        return;
    }
    {
        // This scope ends before the streams are released below, so the objects loaded over them
        // are destroyed while both streams are still held.
        DXmlFib fib;
        DListenerManager listeners;
        DWordState state;
        DGenericChange log;
        // Registration comes second in the test, so the unregister call at the end of the block
        // runs only for a listener that was really added.
        if (fib.Load(table) == kResultOk &&
            listeners.RegisterListener(WordChannel::kStreamNotify, &fib) == kResultOk) {
            DataLoadParams p;
            p.fib = &fib;
            p.listenerManager = &listeners;
            p.genericChange = &log;
            p.platformExtender = extender;
            p.tableStream = table;
            p.namePrefix = prefix;
            p.createFiles = true;
            DDomainManager domains(&fib);
            p.domainManager = &domains;
            DLvc lvc;
            DXmlByteCache cache;
            DFld fields, boxFields;
            DXmlEditablePlex editable;
            DPointPlex anchors;
            DRangePlex texts, sections;
            std::vector<uint32_t> listIds;
            std::vector<std::string> ids[5];
            if (state.Load(p, nullptr, nullptr) == kResultOk) {
                // The stores below receive this log through p, so it is tied to the loaded state
                // before any of them loads.
                log.SetWordState(&state);
                // The first load to fail skips the remaining ones, and ok then holds back the
                // part's load, both passes and the read-back. The part's UnLoad runs either way.
                bool ok =
                    lvc.Load(&p, 98) == kResultOk &&
                    cache.Load(&p, DXmlFib::kByteCacheDataType) == kResultOk &&
                    fields.Load(&p, 114) == kResultOk && boxFields.Load(&p, 115) == kResultOk &&
                    editable.Load(&p, 99) == kResultOk && anchors.Load(&p, 108) == kResultOk &&
                    texts.Load(&p, 109) == kResultOk && sections.Load(&p, 119) == kResultOk;
                DXmlMainDocPart main;
                XmlDataLoadParams xp;
                // The part shares every parameter of the stores except the stream: they keep the
                // table stream, while it reads the input.
                xp.base = p;
                xp.base.tableStream = part;
                xp.listCache = &lvc;
                xp.textBoxRefs = &anchors;
                xp.textBoxTexts = &texts;
                ok = ok && main.Load(&xp, nullptr, nullptr, nullptr, nullptr, &cache,
                                     DXmlDataObject::kMainDocument) == kResultOk;
                ParseDataObjects objects;
                objects.fib = &fib;
                objects.paragraphPlex = &lvc;
                objects.byteCache = &cache;
                objects.domainManager = &domains;
                objects.editablePlex = &editable;
                objects.textBoxAnchors = &anchors;
                objects.textBoxTexts = &texts;
                objects.fields = &fields;
                objects.sections = &sections;
                objects.listIds = &listIds;
                objects.footnoteRefIds = &ids[0];
                objects.endnoteRefIds = &ids[1];
                objects.commentRefIds = &ids[2];
                objects.commentRangeIds = &ids[3];
                objects.bookmarkIds = &ids[4];
                bool reached = false;
                ok = ok && main.ParseFile(objects, 0, &reached, kDomainMain) == kResultOk;
                // Both passes share one set of objects; only the field store is swapped, so
                // text-box fields stay apart from the body's.
                objects.fields = &boxFields;
                ok = ok && main.ParseFile(objects, 0, &reached, kDomainTextBoxes) == kResultOk;
                if (ok) {
                    // Taken after both passes, as parsing is what fills the stores.
                    const uint32_t total = fib.GetTotalTextCount();
                    std::vector<uint16_t> units;
                    // Reads in blocks of 1000 with a shorter last one: a total of 2500 gives 1000,
                    // 1000 and 500.
                    for (uint32_t cp = 0; cp < total; cp += 1000)
                        (void)main.GetTextUnits(cp, std::min<uint32_t>(1000, total - cp), &units);
                    // Adding 1 keeps the step above zero for short texts and limits the sample to
                    // 50 positions: a total of 120 gives step 3 and 40 positions.
                    const uint32_t step = total / 50 + 1;
                    for (uint32_t cp = 0; cp < total; cp += step) {
                        uint32_t offset = 0;
                        (void)main.GetCharacterByteLocation(cp, &offset);
                        DXmlElementStack stack;
                        (void)main.GetElementStack(cp, &stack);
                        CharInfoCacheItem info;
                        (void)main.GetCharacterInfo(cp, &info);
                        IDataProvider::DCharType type = IDataProvider::ctNone;
                        (void)main.GetCharType(cp, &type, nullptr);
                        wdSmallCHP chp;
                        (void)main.GetCharacterFormat(cp, &fields, nullptr, nullptr, &chp);
                        wdSmallPAP pap;
                        (void)main.GetParagraphFormat(cp, &pap);
                        wdSmallSEP sep;
                        (void)main.GetSectionProperties(cp, &sep);
                        uint32_t first = 0, end = 0, flags = 0;
                        bool shown = false;
                        (void)main.GetDisplayableRange(cp, &fields, nullptr, nullptr, false, &first,
                                                       &end, &shown, &flags);
                    }
                    // The row format and the cells' property places of the first rows.
                    unsigned rows = 0;
                    // The limit counts row ends, not entries, so ordinary paragraphs between rows
                    // don't use it up.
                    for (unsigned i = 0; i < lvc.GetCount() && rows < 50; ++i) {
                        unsigned first = 0, end = 0;
                        LvcEntry entry;
                        // An end of 0 is skipped because end - 1 below would wrap to the largest
                        // unsigned value.
                        if (lvc.GetRangeByIndex(i, &first, &end, &entry) != kResultOk ||
                            !(entry.flags & LvcEntry::kRowEnd) || end == 0)
                            continue;
                        ++rows;
                        wdSmallTAP tap;
                        (void)main.GetRowFormat(end - 1, &tap);
                        // rows was already incremented, so the index runs 1, 2, 0 and repeats. It
                        // is not compared with the row's cell count, so a one-cell row can be
                        // asked for index 1.
                        uint32_t offset = 0;
                        bool hasTcPr = false;
                        (void)main.FindTcpr(end - 1, rows % 3, &offset, &hasTcPr);
                    }
                }
                (void)main.UnLoad(true);
            }
            (void)listeners.UnregisterListener(WordChannel::kStreamNotify, &fib);
        }
    }
    table->ReleaseStream();
    part->ReleaseStream();
}

} // namespace

// There is no minimum size, so an empty input runs as an empty part. The extender is static, so
// one scratch folder serves the whole process and each input reuses the same file names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzparts::FolderExtender extender;
    Run(&extender, data, size);
    return 0;
}
