// What the slide-part tests share: a part over bytes in memory, a part under change tracking
// as the model drives it, a small package of a master and its layouts with a working-file
// manager that finds parts in it, and the parts of a corpus package read one by one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_test_fakes.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"
#include "testsupport/scoped-dir.h"

namespace pptx_slide_test_support {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_test_support::MemShiftStream;

/// A slide whose shape tree holds `body`.
inline std::string Sld(const std::string& body) {
    return "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" +
           body + "</p:spTree></p:cSld></p:sld>";
}

/// Bytes in memory and the load parameters of a part over them.
struct MemShiftStreamHolder {
    MemShiftStream stream;
    bos::XmlDataLoadParams params;
    explicit MemShiftStreamHolder(const std::string& bytes) {
        stream.bytes = bytes;
        params.base.stream = &stream;
    }
};

/// A slide part over `xml` in memory, untracked.
struct MemoryPart {
    std::string xml;
    MemShiftStream stream;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlSlidePart part;
    ResultCode loaded = kResultOk;

    explicit MemoryPart(const std::string& text, uint32_t kind = bos::DXmlSlidePart::kSlide,
                        bos::DXmlRelationshipPart* rels = nullptr,
                        bos::IXmlTempFileManager* manager = nullptr)
        : xml(text) {
        stream.bytes = text;
        bos::XmlDataLoadParams params;
        params.base.stream = &stream;
        params.tempFileManager = manager;
        params.partName = "ppt/slides/slide1.xml";
        loaded = part.Load(&params, rels, &fonts, &pictures, kind);
    }
    ResultCode Parse() {
        OSTX_TRY(loaded);
        return part.Parse();
    }
};

/// A slide part on an editable part stream whose edits are recorded, undone and redone as
/// the package model drives its parts.
struct TrackedPart {
    testsupport::ScopedDir dir;
    pptx_test_support::FakePlatform platform{dir.str()};
    bos::DPowerPointState state;
    pptx_test_support::FakeSelection selection;
    bos::DXmlGenericChange log;
    std::unique_ptr<pptx_test_support::FakeTempFileManager> manager;
    bos::DXmlEditStream* stream = nullptr;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    std::unique_ptr<bos::DXmlSlidePart> part;

    explicit TrackedPart(const std::string& xml) {
        EXPECT_EQ(state.Init(&platform, "5", true, true), kResultOk);
        EXPECT_EQ(log.Init(&state, &platform, &selection, "5", true), kResultOk);
        manager = std::make_unique<pptx_test_support::FakeTempFileManager>(&platform, &state, "5");
        stream = new bos::DXmlEditStream;
        EXPECT_EQ(stream->Init(&platform, "5", "xmltmp1.zuv"), kResultOk);
        MemShiftStream source;
        source.bytes = xml;
        EXPECT_EQ(stream->Copy(&source), kResultOk);
        stream->SetIsEdited(false);
        manager->Manage(stream);
        part = std::make_unique<bos::DXmlSlidePart>();
        bos::XmlDataLoadParams params;
        params.base.platform = &platform;
        params.base.stream = stream;
        params.base.changeId = log.GetActiveChangeId();
        params.genericChange = &log;
        params.tempFileManager = manager.get();
        params.partName = "ppt/slides/slide1.xml";
        params.trackChanges = true;
        EXPECT_EQ(part->Load(&params, nullptr, &fonts, &pictures, bos::DXmlSlidePart::kSlide),
                  kResultOk);
    }
    ~TrackedPart() {
        part.reset();
        manager.reset();
        if (stream) {
            (void)stream->Close(&platform, false);
            stream->ReleaseStream();
        }
        (void)log.UnInit(false);
        (void)state.UnInit(false);
    }

    ResultCode Begin() {
        OSTX_TRY(log.SetupChange(bos::DXmlGenericChange::kTextEdit));
        return part->StartChange();
    }
    ResultCode End() { return part->EndChange(); }
    ResultCode Insert(unsigned at, const std::string& text) {
        OSTX_TRY(
            part->GetStreamBuffer()->SetPosition(bos::DStreamBuffer::kFromRegionStart, int(at)));
        return part->InsertAndTrack(text.data(), unsigned(text.size()));
    }
    ResultCode UndoRun(bool* changed) {
        OSTX_TRY(log.BreakChangesRun());
        for (;;) {
            OSTX_TRY(log.LoadPreviousChange());
            bool c = false;
            OSTX_TRY(part->Undo(&c));
            *changed = *changed || c;
            const uint8_t type = log.GetChangeTypeByte();
            OSTX_TRY(log.ClearLoadedChange());
            if (type & bos::DXmlGenericChange::kRunStart)
                return kResultOk;
        }
    }
    ResultCode RedoRun() {
        for (;;) {
            OSTX_TRY(log.LoadNextChange());
            bool c = false;
            OSTX_TRY(part->Redo(&c));
            const uint8_t type = log.GetChangeTypeByte();
            OSTX_TRY(log.ClearLoadedChange());
            if (type & bos::DXmlGenericChange::kRunEnd)
                return kResultOk;
        }
    }
    std::string Bytes() {
        EXPECT_EQ(part->Flush(), kResultOk);
        std::string out;
        EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
        char chunk[8192];
        unsigned n = 0;
        while (stream->Read(sizeof chunk, chunk, &n) == kResultOk && n != 0)
            out.append(chunk, n);
        return out;
    }
};

/// The working-file manager's view of the source package: it positions core's ZIP reader on
/// a part. It keeps no change files.
class SourceManager : public bos::IXmlTempFileManager {
public:
    explicit SourceManager(UnzipArchive* archive) : m_archive(archive) {}
    ~SourceManager() override = default;
    ResultCode GetChangeFile(IZuvShiftStream*, VFile**) override { return bos::kErrPptxNotManaged; }
    ResultCode CreateChangeFile(IZuvShiftStream*, VFile**) override {
        return bos::kErrPptxNotManaged;
    }
    ResultCode LocateZipPartInSource(const char* partName, UnzipArchive** archive) override {
        if (!m_archive)
            return kErrMissingObject;
        // Part names compare without case (ECMA-376 Part 2).
        OSTX_TRY(TranslateMiniZipErrToCoreErr(unzLocateFile(m_archive, partName, 2)));
        *archive = m_archive;
        return kResultOk;
    }

private:
    UnzipArchive* m_archive;
};

/// A package of one master whose layouts have the given types (null: no type attribute),
/// listed in order with ids from 2147483649, each through its own relationship; the master
/// part loaded from it with its relationships.
struct MasterPackage {
    std::string path;
    std::unique_ptr<pptx_test_support::OpenPackage> package;
    std::unique_ptr<SourceManager> manager;
    MemShiftStream relsStream;
    bos::DXmlRelationshipPart rels;
    std::unique_ptr<MemoryPart> part;
    bos::DXmlSlidePart& master;

    MasterPackage(const std::string& folder, const std::vector<const char*>& types)
        : path(folder + "/master.pptx"), master(Build(types)) {}

    bos::DXmlSlidePart& Build(const std::vector<const char*>& types) {
        std::string list, relsXml = "<Relationships>";
        std::vector<pptx_test_support::ZipEntrySpec> entries;
        for (size_t i = 0; i < types.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            list += "<p:sldLayoutId id=\"" + std::to_string(2147483649u + i) + "\" r:id=\"rId" +
                    std::to_string(10 + i) + "\"/>";
            relsXml += "<Relationship Id=\"rId" + std::to_string(10 + i) +
                       "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout" +
                       n + ".xml\"/>";
            const std::string type = types[i] ? std::string(" type=\"") + types[i] + "\"" : "";
            entries.push_back({"ppt/slideLayouts/slideLayout" + n + ".xml",
                               "<?xml version=\"1.0\"?>\n<p:sldLayout xmlns:p=\"p\"" + type +
                                   " preserve=\"1\"><p:cSld/></p:sldLayout>"});
        }
        relsXml += "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/"
                   "officeDocument/2006/relationships/theme\" Target=\"../theme/theme1.xml\"/>"
                   "</Relationships>";
        const std::string masterXml = "<p:sldMaster><p:cSld><p:spTree/></p:cSld>"
                                      "<p:sldLayoutIdLst>" +
                                      list + "</p:sldLayoutIdLst></p:sldMaster>";
        entries.push_back({"ppt/slideMasters/slideMaster1.xml", masterXml});
        entries.push_back({"ppt/theme/theme1.xml", "<a:theme/>"});
        EXPECT_TRUE(pptx_test_support::WriteZip(path, entries));
        package = std::make_unique<pptx_test_support::OpenPackage>(path);
        EXPECT_NE(package->archive, nullptr);
        manager = std::make_unique<SourceManager>(package->archive);
        relsStream.bytes = relsXml;
        bos::XmlDataLoadParams params;
        params.base.stream = &relsStream;
        EXPECT_EQ(rels.Load(&params, "ppt/slideMasters/"), kResultOk);
        part = std::make_unique<MemoryPart>(masterXml, bos::DXmlSlidePart::kMaster, &rels,
                                            manager.get());
        return part->part;
    }
    ResultCode Parse() { return part->Parse(); }
};

/// The parts of one package, each read through a read-only part stream with its
/// relationships, as the package model would hand them to its slide objects.
struct PackageParts {
    pptx_test_support::OpenPackage package;
    SourceManager manager{package.archive};
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    std::vector<bos::DXmlReadOnlyStream*> streams;
    std::vector<std::unique_ptr<bos::DXmlRelationshipPart>> rels;
    std::vector<std::unique_ptr<bos::DXmlThemePart>> themes;
    std::vector<std::unique_ptr<bos::DXmlDrawingPart>> drawings;

    explicit PackageParts(const std::string& path) : package(path) {}
    ~PackageParts() {
        drawings.clear();
        themes.clear();
        rels.clear();
        for (bos::DXmlReadOnlyStream* s : streams)
            s->ReleaseStream();
    }
    PackageParts(const PackageParts&) = delete;
    PackageParts& operator=(const PackageParts&) = delete;

    /// A read-only stream on `part`; null when the package lacks it.
    bos::DXmlReadOnlyStream* Stream(const std::string& part) {
        if (!package.archive)
            return nullptr;
        auto* stream = new bos::DXmlReadOnlyStream;
        if (stream->Init(nullptr, package.archive, &package.file, part.c_str()) != kResultOk) {
            stream->ReleaseStream();
            return nullptr;
        }
        streams.push_back(stream);
        return stream;
    }
    /// The relationships of `part` (empty when it has none).
    bos::DXmlRelationshipPart* Rels(const std::string& part) {
        char* relsName = nullptr;
        char* base = nullptr;
        EXPECT_EQ(bos::GetRelationshipPartName(part.c_str(), &relsName), kResultOk);
        EXPECT_EQ(bos::GetRelationshipPartBasePath(relsName, &base), kResultOk);
        bos::XmlDataLoadParams params;
        params.base.stream = Stream(relsName ? relsName : "");
        auto r = std::make_unique<bos::DXmlRelationshipPart>();
        EXPECT_EQ(r->Load(&params, base ? base : ""), kResultOk) << part;
        std::free(relsName);
        std::free(base);
        rels.push_back(std::move(r));
        return rels.back().get();
    }
    /// The target of the first relationship of `part` of type `type` ("" when none).
    std::string Related(const std::string& part, const char* type) {
        const std::string uri =
            std::string("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") +
            type;
        char* path = nullptr;
        if (Rels(part)->GetRelationshipPathByType(uri.c_str(), &path, true) != kResultOk || !path)
            return "";
        std::string out = path;
        std::free(path);
        return out;
    }
    /// The master behind a slide, layout or master part ("" when the chain breaks).
    std::string MasterOf(const std::string& part, uint32_t kind) {
        if (kind == bos::DXmlSlidePart::kMaster)
            return part;
        if (kind == bos::DXmlSlidePart::kNotes)
            return Related(part, "notesMaster");
        std::string layout =
            kind == bos::DXmlSlidePart::kLayout ? part : Related(part, "slideLayout");
        return layout.empty() ? "" : Related(layout, "slideMaster");
    }
    /// A theme part, loaded and parsed.
    bos::DXmlThemePart* Theme(const std::string& part) {
        bos::XmlDataLoadParams params;
        params.base.stream = Stream(part);
        params.partName = part.c_str();
        if (!params.base.stream)
            return nullptr;
        auto theme = std::make_unique<bos::DXmlThemePart>();
        if (theme->Load(&params, &fonts, &pictures) != kResultOk || theme->Parse() != kResultOk)
            return nullptr;
        themes.push_back(std::move(theme));
        return themes.back().get();
    }
    /// The VML drawing of `part` with its relationships; null when it has none.
    bos::DXmlDrawingPart* Drawing(const std::string& part) {
        const std::string name = Related(part, "vmlDrawing");
        bos::XmlDataLoadParams params;
        params.base.stream = name.empty() ? nullptr : Stream(name);
        params.partName = name.c_str();
        if (!params.base.stream)
            return nullptr;
        auto drawing = std::make_unique<bos::DXmlDrawingPart>();
        if (drawing->Load(&params, Rels(name), &fonts, &pictures) != kResultOk)
            return nullptr;
        drawings.push_back(std::move(drawing));
        return drawings.back().get();
    }
    /// A slide part of `kind` loaded on `part` with its relationships, not yet parsed.
    ResultCode Slide(const std::string& part, uint32_t kind,
                     std::unique_ptr<bos::DXmlSlidePart>* out) {
        bos::XmlDataLoadParams params;
        params.base.stream = Stream(part);
        params.partName = part.c_str();
        params.tempFileManager = &manager;
        if (!params.base.stream)
            return bos::kErrPptxNotFound;
        auto slide = std::make_unique<bos::DXmlSlidePart>();
        OSTX_TRY(slide->Load(&params, Rels(part), &fonts, &pictures, kind));
        *out = std::move(slide);
        return kResultOk;
    }
    /// A parsed slide part with the theme and colour map it is shown with: its master's map
    /// (which its own override then changes) and its master's theme.
    ResultCode ShownSlide(const std::string& part, uint32_t kind,
                          std::unique_ptr<bos::DXmlSlidePart>* out) {
        OSTX_TRY(Slide(part, kind, out));
        const std::string master = MasterOf(part, kind);
        // A notes master is no slide master: notes keep their own map.
        if (!master.empty() && master != part && kind != bos::DXmlSlidePart::kNotes) {
            std::unique_ptr<bos::DXmlSlidePart> m;
            if (Slide(master, bos::DXmlSlidePart::kMaster, &m) == kResultOk &&
                m->Parse() == kResultOk)
                (*out)->SetColorMap(m->GetColorMap());
        }
        if (!master.empty())
            (*out)->SetTheme(Theme(Related(master, "theme")));
        (*out)->SetLegacyDrawing(Drawing(part));
        return (*out)->Parse();
    }
};

} // namespace pptx_slide_test_support
