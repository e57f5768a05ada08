// Reads a numbering part from arbitrary bytes (beside a fixed styles part with a numbering
// style), resolves every level of every list and writes new definitions, copied and built:
// every outcome must be a result code, never a crash, overrun or hang.
#include <cstdint>
#include <cstring>

#include "fuzz-part-files.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"

namespace {

// Loads a fixed styles part and then the input as a numbering part, which is given the styles to
// work with. The two styles name lists 1 and 2, so an input that defines those numbers can be
// reached from a style. Every list is then queried level by level, and new definitions are added
// before both parts are unloaded.
constexpr char kStyles[] =
    "<w:styles><w:style w:type=\"numbering\" w:styleId=\"L1\"><w:pPr><w:numPr><w:numId "
    "w:val=\"1\"/></w:numPr></w:pPr></w:style><w:style w:type=\"numbering\" "
    "w:styleId=\"L2\"><w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr></w:pPr></w:style>"
    "</w:styles>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzparts::FolderExtender extender;
    DStream* stylesStream =
        fuzzparts::MakeStream(&extender, "nXMLstyles.zuv",
                              reinterpret_cast<const uint8_t*>(kStyles), std::strlen(kStyles));
    DStream* stream = fuzzparts::MakeStream(&extender, "nXMLnums.zuv", data, size);
    if (stylesStream && stream) {
        // A writable array, shared by both parameter sets, so it has to outlive both loads.
        char prefix[] = "n";
        XmlDataLoadParams sp = fuzzparts::Params(&extender, stylesStream, prefix);
        XmlDataLoadParams np = fuzzparts::Params(&extender, stream, prefix);
        DXmlStylesPart styles;
        DXmlNumbersPart numbers;
        (void)styles.Load(&sp, nullptr);
        (void)numbers.Load(&np, &styles, nullptr); // any code
        // Walks by index but queries by numId, the number the input gave the list.
        for (unsigned i = 0; i < numbers.GetListCount(); ++i) {
            const unsigned numId = numbers.GetList(i).numId;
            // WordprocessingML has levels 0 to 8, so level 9 also tests a request out of range.
            for (unsigned level = 0; level < 10; ++level) {
                const uint16_t* text = nullptr;
                uint16_t length = 0;
                wdLVLF lvlf;
                bool overridden = false;
                (void)numbers.GetNumberDefinition(numId, level, &text, &length, &lvlf, &overridden);
                wdSmallPAP pap;
                (void)numbers.ApplyNumberParaFormat(numId, level, &pap);
            }
        }
        // Index 0 exists only if a list was loaded.
        if (numbers.GetListCount() != 0) {
            DXmlListFormat* loaded = new DXmlListFormat(&styles, nullptr, &numbers);
            unsigned short numId = 0;
            if (loaded->LoadExistingList(numbers.GetList(0).numId) == kResultOk)
                (void)numbers.CreateListDefinition(loaded, &numId);
            // Dropped by Release, not delete, and before the parts it was built on are unloaded.
            loaded->Release();
        }
        DXmlListFormat* fresh = new DXmlListFormat(&styles, nullptr, &numbers);
        unsigned short numId = 0;
        // The input's length picks the kind, 0 to 4: 13 bytes give 3. This runs after the copy, on
        // a part that may already have grown.
        if (fresh->CreateNumberedList(size % 5) == kResultOk)
            (void)numbers.CreateListDefinition(fresh, &numId);
        fresh->Release();
        (void)numbers.UnLoad(true);
        (void)styles.UnLoad(true);
    }
    // Each stream is tested alone, as one may exist without the other.
    if (stylesStream)
        stylesStream->ReleaseStream();
    if (stream)
        stream->ReleaseStream();
    return 0;
}
