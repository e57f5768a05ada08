// Loading the font table, styles and numbering part objects over a package's working files.
#include "docx-part-objects.h"

#include <cstring>

#include "core/ref.h"
#include "core/stream-file.h"
#include "core/xml-tokenizer.h"
#include "core/zip-package.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/store/stream.h"

namespace {

/// The whole of one package entry ("" when it cannot be read).
std::string ReadPackageEntry(const char* packagePath, const char* entry) {
    ZipPackage zip;
    if (!packagePath || zip.Open(packagePath) != kResultOk || zip.OpenEntry(entry) != kResultOk)
        return {};
    std::string out;
    char buffer[16384];
    for (;;) {
        const int n = unzReadCurrentFile(zip.archive, buffer, sizeof buffer);
        // A read error drops what was gathered so far, so the caller sees either the whole entry
        // or an empty string.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
        // Checked after each append, so exactly 64 MiB still passes and the string can overshoot
        // by at most one 16 KiB buffer before it is given up.
        if (out.size() > (64u << 20)) // a theme is small; a huge one is no theme we read
            return {};
    }
    // The text counts only if the entry also closes without an error.
    return zip.CloseEntry() == kResultOk ? out : std::string();
}

/// A working stream the part objects can edit, holding a copy of the unpacked part (the model
/// keeps its unpacked files as plain streams). Null source: an empty stream is not made.
ResultCode CopyToShiftStream(IPlatformExtender* extender, const char* name, VFileStream* source,
                             Ref<DStream>* out) {
    // Success with `out` untouched: the part's stream reference stays as it was, and Open goes on
    // to the next part.
    if (!source)
        return kResultOk;
    Ref<DStream> stream = Ref<DStream>::Adopt(new (std::nothrow) DStream);
    if (!stream)
        return kErrNoMemory;
    VFile* f = stream->GetFile();
    OSTX_TRY(extender->InitWorkingFile(f, name));
    OSTX_TRY(f->Create());
    OSTX_TRY(f->Open(VFile::kReadWrite));
    // The model may have left its stream at any position, so the copy rewinds it first.
    OSTX_TRY(source->Seek(0, IZuvStream::kFromStart));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        unsigned read = 0;
        // End of file is not a failure here: bytes that come along with that code are still
        // written, and the loop stops only when a read brings none.
        const ResultCode rc = source->Read(unsigned(buffer.size()), buffer.data(), &read);
        if (rc != kResultOk && rc != kErrFileEnd)
            return rc;
        if (read == 0)
            break;
        OSTX_TRY(f->Write(read, buffer.data()));
    }
    *out = std::move(stream);
    return kResultOk;
}

} // namespace

// Walks the theme's tags with `current` pointing at the string to fill: a:majorFont or a:minorFont
// sets it, their end tags clear it, and the a:latin inside supplies the typeface. Both results are
// emptied first, so a theme that cannot be parsed leaves them empty, and one that breaks off
// midway keeps the names found before that point.
void ReadThemeFonts(const std::string& themeXml, std::string* major, std::string* minor) {
    major->clear();
    minor->clear();
    XMLMemorySource source{themeXml.data(), themeXml.size(), 0};
    DXMLTokenizer tokenizer;
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return;
    DXMLTokenizerItem item{};
    std::string* current = nullptr;
    while (tokenizer.ParseItem(&item) == kXMLOk) {
        const bool tag = item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
        if (item.type == XMLItemStartTag && std::strcmp(item.name, "a:majorFont") == 0) {
            current = major;
        } else if (item.type == XMLItemStartTag && std::strcmp(item.name, "a:minorFont") == 0) {
            current = minor;
        } else if (item.type == XMLItemEndTag && (std::strcmp(item.name, "a:majorFont") == 0 ||
                                                  std::strcmp(item.name, "a:minorFont") == 0)) {
            // Outside the two font elements an a:latin must not count, so there is no string to
            // fill until the next one starts.
            current = nullptr;
        } else if (tag && current && current->empty() && std::strcmp(item.name, "a:latin") == 0) {
            if (const char* face = item.GetXMLAttrValue("typeface")) {
                // The decoder hands over a heap buffer, which is copied and then freed here.
                char* decoded = nullptr;
                if (DecodeXmlAttributeValue(face, std::strlen(face), &decoded) == kResultOk) {
                    *current = decoded;
                    std::free(decoded);
                }
            }
        }
    }
}

DocxPartObjects::DocxPartObjects() = default;

// Unloads in the reverse of the load order, because numbering was loaded with styles and fonts,
// and styles with fonts. The model whose package they came from closes last.
DocxPartObjects::~DocxPartObjects() {
    (void)numbers.UnLoad(true);
    (void)styles.UnLoad(true);
    (void)fonts.UnLoad(true);
    (void)m_model.CloseFile();
}

// Prepares the folder, extender and locale, opens the package, then copies the three parts into
// working streams and loads the objects over them. The first failure is returned at once, leaving
// later objects unloaded.
ResultCode DocxPartObjects::Open(const std::string& path, const std::string* password) {
    OSTX_TRY(m_folder.Create("docx-part-objects"));
    m_extender.reset(new DPlatformExtenderCocoaTouch(m_folder.path));
    OSTX_TRY(m_extender->Init(nullptr));
    OSTX_TRY(SetUpLocale(&locale));
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    VString secret;
    if (password)
        OSTX_TRY(
            secret.SetString(password->c_str(), unsigned(password->size()), VString::kEncodeUTF8));
    OSTX_TRY(m_model.OpenPackage(&file, m_extender.get(), password ? &secret : nullptr, nullptr));

    // The theme is not unpacked; it is read from the (decrypted) package the model opened.
    if (const char* theme = m_model.GetSupportingPartNames().names[SupportingPartNames::kTheme]) {
        // With no opened file the path is null, the entry reads as an empty string and both theme
        // fonts stay empty.
        const VFile* opened = m_model.GetFile();
        ReadThemeFonts(ReadPackageEntry(opened ? opened->GetPath() : nullptr, theme), &majorFont,
                       &minorFont);
    }

    // The two arrays run in step with m_streams and m_params: 0 is fonts, 1 styles, 2 numbering.
    // The Load calls below rely on these positions, so a change of order has to be made in all of
    // them.
    const DXmlWordModel::PartStream streams[3] = {DXmlWordModel::kFonts, DXmlWordModel::kStyles,
                                                  DXmlWordModel::kNumbering};
    const char* const names[3] = {"XMLFontsPartObject.zuv", "XMLStylesPartObject.zuv",
                                  "XMLNumsPartObject.zuv"};
    for (unsigned i = 0; i < 3; ++i) {
        const std::string name = std::string(m_model.GetNamePrefix()) + names[i];
        OSTX_TRY(CopyToShiftStream(m_extender.get(), name.c_str(),
                                   m_model.GetPartStream(streams[i]), &m_streams[i]));
        XmlDataLoadParams& p = m_params[i];
        p.base.platformExtender = m_extender.get();
        p.base.listenerManager = m_extender->GetListenerManager();
        // A borrowed pointer: m_streams keeps the reference that holds the stream alive. It is
        // null for a part the model has no stream for.
        p.base.tableStream = m_streams[i].get();
        p.base.namePrefix = const_cast<char*>(m_model.GetNamePrefix());
        p.base.createFiles = true;
        p.base.styleDefaults = &locale;
    }
    // Fonts load first because styles take them, and numbering takes both. A theme font that was
    // not found is passed as null, not as an empty name.
    OSTX_TRY(fonts.Load(&m_params[0], majorFont.empty() ? nullptr : majorFont.c_str(),
                        minorFont.empty() ? nullptr : minorFont.c_str()));
    OSTX_TRY(styles.Load(&m_params[1], &fonts));
    return numbers.Load(&m_params[2], &styles, &fonts);
}
