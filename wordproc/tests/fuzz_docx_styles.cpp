// Reads a styles part from arbitrary bytes, resolves every style (properties and follow style),
// walks the style list and adds a missing built-in style: every outcome must be a result code,
// never a crash, overrun or hang.
#include <cstdint>

#include "fuzz-part-files.h"
#include "wordproc/ooxml/xml-styles-part.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzparts::FolderExtender extender;
    DStream* stream = fuzzparts::MakeStream(&extender, "sXMLstyles.zuv", data, size);
    if (!stream)
        return 0;
    {
        char prefix[] = "s";
        XmlDataLoadParams params = fuzzparts::Params(&extender, stream, prefix);
        DXmlStylesPart part;
        (void)part.Load(&params, nullptr); // any code
        for (unsigned i = 0; i < part.GetStyleCount(); ++i) {
            wdSmallPAP pap;
            wdSmallCHP chp;
            (void)part.ApplyStyle(i, &pap, &chp);
            unsigned follow = 0;
            (void)part.GetFollowStyle(uint16_t(i), &follow);
        }
        for (unsigned i = 0; i < part.GetStyleListCount(); ++i) {
            VString name;
            pgw_style_type type{};
            (void)part.GetStyleInformation(i, &name, &type);
        }
        unsigned listIndex = 0;
        if (part.GetStyleIndexFromLocaleStyleId(PGWLocale::kHeading1, &listIndex) &&
            !part.DoesStyleExists(listIndex) && part.StartChange() == kResultOk) {
            (void)part.AddStyle(listIndex);
            (void)part.EndChange();
            (void)part.Undo(); // parses the part again
        }
        (void)part.UnLoad(true);
    }
    stream->ReleaseStream();
    return 0;
}
