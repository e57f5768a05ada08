// Reads a relationships part from arbitrary bytes, resolves every target and adds one
// relationship: every outcome must be a result code, never a crash, overrun or hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/vfile.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream.h"

namespace {

class FolderExtender : public IPlatformExtender {
public:
    FolderExtender() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char folder[] = "/tmp/ostx-fuzz-rels-XXXXXX";
        if (::mkdtemp(folder))
            m_folder = folder;
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }

private:
    std::string m_folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FolderExtender extender;
    auto* stream = new DStream;
    VFile* f = stream->GetFile();
    // The file name starts with the same letter that namePrefix carries below, and the bytes must
    // be in place before Load runs.
    if (extender.InitWorkingFile(f, "rXMLrels.zuv") != kResultOk || f->Create() != kResultOk ||
        f->Open(VFile::kReadWrite) != kResultOk ||
        (size && f->Write(unsigned(size), data) != kResultOk)) {
        stream->ReleaseStream();
        return 0;
    }
    {
        // This block ends the life of part before the stream that its parameters point to is
        // released.
        char prefix[] = "r";
        XmlDataLoadParams params;
        params.base.platformExtender = &extender;
        params.base.tableStream = stream;
        params.base.namePrefix = prefix;
        params.base.createFiles = true;
        DXmlRelationshipPart part;
        (void)part.Load(&params, "word/", DXmlDataObject::kMainDocumentRels); // any code
        // Entries are walked by index but resolved by id, so repeated or odd ids in the input
        // reach the lookup. A path that was returned is owned here and freed.
        for (size_t i = 0; i < part.GetCount(); ++i) {
            char* path = nullptr;
            if (part.GetRelationshipPath(part.GetRel(i).id, &path, true) == kResultOk)
                std::free(path);
        }
        char* id = nullptr;
        // The result of Load is ignored, so this also runs on a part that failed to load. The
        // ampersand in the target has to be escaped for the parse that follows.
        if (part.AddRelationship("t", "media/a&b.png", &id) == kResultOk) {
            std::free(id);
            (void)part.ParseRelationshipPart(); // what was added reads back
        }
        (void)part.UnLoad(true);
    }
    stream->ReleaseStream();
    return 0;
}
