// Tracked edits of a package part as the model drives them: changes grouped into runs in the
// model-wide log, each part's records in its change file, undo and redo run by run, recovery,
// and damaged or failing change files.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte-order.h"
#include "pptx_test_support.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-change-tracker.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace pptx_change_tracking_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DStreamBuffer;
using bos::DXmlGenericChange;
using pptx_test_support::FakePlatform;
using pptx_test_support::FakeSelection;
using pptx_test_support::FakeTempFileManager;

/// A part with nothing of its own.
class PlainPart : public bos::DXmlDataObject {
public:
    ResultCode Flush() override { return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk; }
};

/// The first slide of a corpus presentation, or a made-up one when it cannot be read.
std::string RealSlide() {
    const std::string path = testsupport::CorpusPath("poi/slideshow/SampleShow.pptx");
    pptx_test_support::OpenPackage package(path);
    if (package.archive) {
        auto* stream = new bos::DXmlReadOnlyStream;
        std::string out;
        if (stream->Init(nullptr, package.archive, &package.file, "ppt/slides/slide1.xml") ==
            kResultOk) {
            char chunk[4096];
            unsigned n = 0;
            while (stream->Read(sizeof chunk, chunk, &n) == kResultOk && n != 0)
                out.append(chunk, n);
        }
        stream->ReleaseStream();
        if (!out.empty())
            return out;
    }
    std::string xml = "<?xml version=\"1.0\"?><p:sld><p:cSld><p:spTree>";
    for (int i = 0; i < 200; ++i)
        xml += "<p:sp><p:txBody><a:p><a:r><a:t>Text " + std::to_string(i) +
               "</a:t></a:r></a:p>"
               "</p:txBody></p:sp>";
    return xml + "</p:spTree></p:cSld></p:sld>";
}

enum class ManagerKind { kFake, kReal };

/// The manager the suite's models run over (the suite sets it before each test).
ManagerKind g_managerKind = ManagerKind::kFake;

const char kSlidePath[] = "ppt/slides/slide1.xml";

/// What the tests need of a temp-file manager: the slide's editable working copy, the id and
/// path of its change file. It owns the copy it hands out.
class TrackingManager {
public:
    virtual ~TrackingManager() = default;
    virtual bos::IXmlTempFileManager* get() = 0;
    /// The slide holding `xml` as an editable copy; `existingId` names a change file of an
    /// earlier run that the copy takes over (0: none). `workingName` is the copy's file name
    /// where the manager lets the caller choose one.
    virtual ResultCode OpenSlide(const std::string& xml, uint32_t existingId,
                                 const char* workingName, bos::DXmlStream** out) = 0;
    virtual uint32_t IdOf(IZuvShiftStream* stream) const = 0;
    virtual std::string PathOf(uint32_t id) const = 0;
};

/// The stand-in with one change file per stream.
class FakeManager : public TrackingManager {
public:
    FakeManager(FakePlatform* platform, bos::DPowerPointState* state, const char* prefix)
        : m_platform(platform), m_prefix(prefix), m_manager(platform, state, prefix) {}
    ~FakeManager() override {
        if (m_stream) {
            (void)m_stream->Close(m_platform, false);
            m_stream->ReleaseStream();
        }
    }
    bos::IXmlTempFileManager* get() override { return &m_manager; }
    ResultCode OpenSlide(const std::string& xml, uint32_t existingId, const char* workingName,
                         bos::DXmlStream** out) override {
        auto* s = new bos::DXmlEditStream;
        m_stream = s;
        OSTX_TRY(s->Init(m_platform, m_prefix.c_str(), workingName));
        pptx_test_support::MemShiftStream source;
        source.bytes = xml;
        OSTX_TRY(s->Copy(&source));
        s->SetIsEdited(false);
        m_manager.Manage(s, existingId);
        *out = s;
        return kResultOk;
    }
    uint32_t IdOf(IZuvShiftStream* stream) const override { return m_manager.IdOf(stream); }
    std::string PathOf(uint32_t id) const override { return m_manager.PathOf(id); }

private:
    FakePlatform* m_platform;
    std::string m_prefix;
    FakeTempFileManager m_manager;
    bos::DXmlEditStream* m_stream = nullptr;
};

/// The working-file manager over a package of its own holding the slide. A change file of an
/// earlier run comes back as recovery brings it: from a change archive of the scratch folder.
class RealManager : public TrackingManager {
public:
    RealManager(FakePlatform* platform, bos::DPowerPointState* state, const char* prefix)
        : m_platform(platform), m_state(state), m_prefix(prefix) {}
    ~RealManager() override {
        m_manager.reset();
        m_package.reset();
    }
    bos::IXmlTempFileManager* get() override { return m_manager.get(); }
    ResultCode OpenSlide(const std::string& xml, uint32_t existingId, const char*,
                         bos::DXmlStream** out) override {
        const std::string packagePath = m_packageDir / "deck.pptx";
        if (!pptx_test_support::WriteZip(
                packagePath, {{"[Content_Types].xml", "<Types/>", 8}, {kSlidePath, xml, 8}}))
            return kErrFailed;
        m_package = std::make_unique<pptx_test_support::OpenPackage>(packagePath);
        if (!m_package->archive)
            return kErrFailed;
        m_manager = std::make_unique<bos::DXmlTempFileManager>();
        OSTX_TRY(m_manager->Init(m_platform, &m_package->file, m_package->archive, m_state,
                                 m_prefix.c_str()));
        if (existingId != 0) {
            const std::string name = m_manager->GetChangeFileName(existingId);
            const std::string archive =
                m_platform->folder() + "/" + m_prefix + bos::kXmlChangeArchiveName;
            if (!pptx_test_support::WriteZip(
                    archive, {{name, testsupport::ReadAll<std::string>(PathOf(existingId)), 8}}))
                return kErrFailed;
            VFile changeArchive;
            OSTX_TRY(changeArchive.Init(archive.c_str()));
            OSTX_TRY(m_manager->StartRecovery(&changeArchive));
            const ResultCode rc = m_manager->GetTempFile(kSlidePath, 1, out);
            m_manager->FinishRecovery();
            return rc;
        }
        return m_manager->GetTempFile(kSlidePath, 1, out);
    }
    uint32_t IdOf(IZuvShiftStream* stream) const override {
        for (uint32_t i = 0; m_manager && i < m_manager->GetEntryCount(); ++i) {
            const auto* entry = m_manager->GetEntry(i);
            if (entry->stream && static_cast<IZuvShiftStream*>(entry->stream) == stream)
                return entry->tempFileId;
        }
        return 0;
    }
    std::string PathOf(uint32_t id) const override {
        char name[32];
        bos::GenerateXmlChangeFileName(name, id);
        return m_platform->folder() + "/" + m_prefix + name;
    }

private:
    FakePlatform* m_platform;
    bos::DPowerPointState* m_state;
    std::string m_prefix;
    testsupport::ScopedDir m_packageDir;
    std::unique_ptr<pptx_test_support::OpenPackage> m_package;
    std::unique_ptr<bos::DXmlTempFileManager> m_manager;
};

std::unique_ptr<TrackingManager> MakeManager(FakePlatform* platform, bos::DPowerPointState* state,
                                             const char* prefix) {
    if (g_managerKind == ManagerKind::kReal)
        return std::make_unique<RealManager>(platform, state, prefix);
    return std::make_unique<FakeManager>(platform, state, prefix);
}

/// A model in miniature: saved state, change log, temp-file manager and one tracked part over
/// an editable part stream, driven as the package model drives its parts.
struct Model {
    testsupport::ScopedDir dir;
    FakePlatform platform{dir.str()};
    bos::DPowerPointState state;
    FakeSelection selection;
    DXmlGenericChange log;
    std::unique_ptr<TrackingManager> manager;
    bos::DXmlStream* stream = nullptr;
    std::unique_ptr<PlainPart> part;

    explicit Model(const std::string& xml) {
        EXPECT_EQ(state.Init(&platform, "7", true, true), kResultOk);
        EXPECT_EQ(log.Init(&state, &platform, &selection, "7", true), kResultOk);
        manager = MakeManager(&platform, &state, "7");
        EXPECT_EQ(manager->OpenSlide(xml, 0, "xmltmp1.zuv", &stream), kResultOk);
        EXPECT_EQ(LoadPart(), kResultOk);
    }
    ~Model() {
        part.reset();
        manager.reset(); // the stream goes with it
        (void)log.UnInit(false);
        (void)state.UnInit(false);
    }

    ResultCode LoadPart() {
        part = std::make_unique<PlainPart>();
        bos::XmlDataLoadParams params;
        params.base.platform = &platform;
        params.base.stream = stream;
        params.base.changeId = log.GetActiveChangeId();
        params.genericChange = &log;
        params.tempFileManager = manager->get();
        params.partName = kSlidePath;
        params.trackChanges = true;
        return part->Load(&params);
    }
    DStreamBuffer* buffer() { return part->GetStreamBuffer(); }

    /// The part's bytes now (its window flushed first).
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
    unsigned Size() {
        unsigned length = 0;
        EXPECT_EQ(buffer()->GetDataLength(&length), kResultOk);
        return length;
    }

    /// Opens a change of the current run (after undone changes, the redo tail goes first).
    ResultCode Begin() {
        if (log.CheckRedo() && !log.IsChangeOpen()) {
            OSTX_TRY(log.Truncate());
            OSTX_TRY(part->TruncateChangeFile());
        }
        OSTX_TRY(log.SetupChange(DXmlGenericChange::kTextEdit));
        return part->StartChange();
    }
    ResultCode End() { return part->EndChange(); }
    ResultCode Insert(unsigned at, const std::string& text) {
        OSTX_TRY(buffer()->SetPosition(DStreamBuffer::kFromRegionStart, int(at)));
        return part->InsertAndTrack(text.data(), unsigned(text.size()));
    }
    ResultCode Remove(unsigned at, unsigned count) {
        OSTX_TRY(buffer()->SetPosition(DStreamBuffer::kFromRegionStart, int(at)));
        return part->RemoveAndTrack(count);
    }
    ResultCode BreakRun() { return log.BreakChangesRun(); }

    /// One undo step: every change of the last run, last first.
    ResultCode UndoRun(bool* changed = nullptr) {
        OSTX_TRY(log.BreakChangesRun());
        for (;;) {
            OSTX_TRY(log.LoadPreviousChange());
            bool c = false;
            OSTX_TRY(part->Undo(&c));
            if (changed)
                *changed = *changed || c;
            const uint8_t type = log.GetChangeTypeByte();
            OSTX_TRY(log.ClearLoadedChange());
            if (type & DXmlGenericChange::kRunStart)
                return kResultOk;
        }
    }
    /// One redo step: every change of the next run.
    ResultCode RedoRun() {
        for (;;) {
            OSTX_TRY(log.LoadNextChange());
            bool c = false;
            OSTX_TRY(part->Redo(&c));
            const uint8_t type = log.GetChangeTypeByte();
            OSTX_TRY(log.ClearLoadedChange());
            if (type & DXmlGenericChange::kRunEnd)
                return kResultOk;
        }
    }
    std::string ChangeFilePath() { return manager->PathOf(manager->IdOf(stream)); }
};

struct Diff {
    char kind;
    unsigned position;
    std::string bytes;
};
struct Record {
    unsigned id;
    std::vector<Diff> diffs;
};

/// The records of a change file, first to last as the chain links them.
std::vector<Record> ReadRecords(const std::string& path) {
    const std::string bytes = testsupport::ReadAll<std::string>(path);
    std::vector<Record> records;
    const auto u32 = [&](size_t at) {
        return at + 4 <= bytes.size() ? get_ule32(reinterpret_cast<const uint8_t*>(&bytes[at]))
                                      : 0u;
    };
    size_t at = bytes.size() > 260 ? 260 : 0;
    while (at != 0 && u32(at) == bos::DXmlChangeTracker::kRecordSignature) {
        Record r{u32(at + 4), {}};
        size_t d = at + 20;
        while (d + 4 <= bytes.size() && u32(d) != bos::DXmlChangeTracker::kEndMarker) {
            const unsigned length = u32(d + 5);
            r.diffs.push_back({bytes[d], u32(d + 1), bytes.substr(d + 9, length)});
            d += 9 + length;
        }
        records.push_back(r);
        at = u32(at + 12);
    }
    return records;
}

/// Every test runs over the stand-in manager and over the working-file manager.
class PptxChangeTracking : public ::testing::TestWithParam<ManagerKind> {
protected:
    void SetUp() override { g_managerKind = GetParam(); }
    void TearDown() override { g_managerKind = ManagerKind::kFake; }
};

TEST_P(PptxChangeTracking, DiffCases) {
    // Typing merges into one diff below 1,024 bytes.
    {
        Model m(RealSlide());
        ASSERT_EQ(m.Begin(), kResultOk);
        unsigned at = 100;
        for (int i = 0; i < 1100; ++i)
            ASSERT_EQ(m.Insert(at++, "k"), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
        ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
        auto records = ReadRecords(m.ChangeFilePath());
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].diffs.size(), 2u);
        EXPECT_EQ(records[0].diffs[0].bytes.size(), 1023u);
        EXPECT_EQ(records[0].diffs[1].position, 100u + 1023u);
        EXPECT_EQ(records[0].diffs[1].bytes.size(), 77u);
    }
    // 3,000 bytes give 1,024, 1,024 and 952 at consecutive positions.
    {
        Model m(RealSlide());
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(50, std::string(3000, 'q')), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
        auto records = ReadRecords(m.ChangeFilePath());
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].diffs.size(), 3u);
        const unsigned sizes[] = {1024, 1024, 952};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(records[0].diffs[i].kind, 'I');
            EXPECT_EQ(records[0].diffs[i].position, 50u + 1024u * unsigned(i));
            EXPECT_EQ(records[0].diffs[i].bytes.size(), sizes[i]);
        }
    }
    // Backspaces give one deletion holding the bytes in text order; undo brings them back.
    {
        const std::string xml = RealSlide();
        Model m(xml);
        ASSERT_EQ(m.Begin(), kResultOk);
        for (unsigned at = 400; at > 380; --at)
            ASSERT_EQ(m.Remove(at - 1, 1), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
        ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
        auto records = ReadRecords(m.ChangeFilePath());
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].diffs.size(), 1u);
        EXPECT_EQ(records[0].diffs[0].kind, 'D');
        EXPECT_EQ(records[0].diffs[0].position, 380u);
        EXPECT_EQ(records[0].diffs[0].bytes, xml.substr(380, 20));
        ASSERT_EQ(m.UndoRun(), kResultOk);
        EXPECT_EQ(m.Bytes(), xml);
    }
    // A change that touched nothing of the part leaves no record but advances its counter; its
    // undo changes nothing.
    {
        const std::string xml = RealSlide();
        Model m(xml);
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(10, "abc"), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
        const unsigned before = m.part->GetChangeTracker()->GetChangeCounter();
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
        EXPECT_EQ(m.part->GetChangeTracker()->GetChangeCounter(), before + 1);
        ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
        EXPECT_EQ(ReadRecords(m.ChangeFilePath()).size(), 1u);
        bool changed = true;
        changed = false;
        ASSERT_EQ(m.UndoRun(&changed), kResultOk);
        EXPECT_FALSE(changed);
        EXPECT_EQ(m.part->GetChangeTracker()->GetChangeCounter(), before);
        ASSERT_EQ(m.UndoRun(&changed), kResultOk);
        EXPECT_TRUE(changed);
        EXPECT_EQ(m.Bytes(), xml);
    }
}

/// Random edits grouped into changes and runs; undo run by run gives the part at every earlier
/// point byte for byte, redo every later one; a new edit after undo cuts the redo records.
TEST_P(PptxChangeTracking, RandomRunsUndoAndRedoByteForByte) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Model m(RealSlide());
        std::vector<std::string> points{m.Bytes()};
        const int runs = 12;
        for (int run = 0; run < runs; ++run) {
            const int changes = 1 + int(rng() % 3);
            for (int c = 0; c < changes; ++c) {
                ASSERT_EQ(m.Begin(), kResultOk);
                const int edits = 1 + int(rng() % 4);
                for (int e = 0; e < edits; ++e) {
                    const unsigned size = m.Size();
                    const unsigned at = unsigned(rng() % (size + 1));
                    if (rng() % 2 && size > 0) {
                        const unsigned count = std::min<unsigned>(
                            size - std::min(at, size - 1), rng() % 6 == 0 ? 2500 : 1 + rng() % 40);
                        ASSERT_EQ(m.Remove(std::min(at, size - 1), count), kResultOk);
                    } else {
                        std::string text(rng() % 7 == 0 ? 3000 : 1 + rng() % 60, 'a');
                        for (char& ch : text)
                            ch = char('a' + rng() % 26);
                        ASSERT_EQ(m.Insert(at, text), kResultOk);
                    }
                }
                ASSERT_EQ(m.End(), kResultOk);
            }
            ASSERT_EQ(m.BreakRun(), kResultOk);
            points.push_back(m.Bytes());
        }
        for (int run = runs; run > 0; --run) {
            ASSERT_EQ(m.UndoRun(), kResultOk) << run;
            ASSERT_EQ(m.Bytes(), points[size_t(run - 1)]) << "after undoing run " << run;
        }
        EXPECT_FALSE(m.log.CheckUndo());
        for (int run = 1; run <= runs; ++run) {
            ASSERT_EQ(m.RedoRun(), kResultOk) << run;
            ASSERT_EQ(m.Bytes(), points[size_t(run)]) << "after redoing run " << run;
        }
        EXPECT_FALSE(m.log.CheckRedo());
        // Undo three runs, then edit: the undone runs can no longer be redone.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(m.UndoRun(), kResultOk);
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(5, "NEW"), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
        EXPECT_FALSE(m.log.CheckRedo());
        const std::string edited = m.Bytes();
        ASSERT_EQ(m.UndoRun(), kResultOk);
        EXPECT_EQ(m.Bytes(), points[size_t(runs - 3)]);
        ASSERT_EQ(m.RedoRun(), kResultOk);
        EXPECT_EQ(m.Bytes(), edited);
        for (int run = runs - 3; run > 0; --run)
            ASSERT_EQ(m.UndoRun(), kResultOk);
        ASSERT_EQ(m.UndoRun(), kResultOk);
        EXPECT_EQ(m.Bytes(), points[0]);
    }
}

TEST_P(PptxChangeTracking, LogRecordsRunsAndSelections) {
    const std::string xml = RealSlide();
    Model m(xml);
    // Nothing open: closing does nothing.
    ASSERT_EQ(m.log.SetupChange(DXmlGenericChange::kNone), kResultOk);
    EXPECT_FALSE(m.log.CheckUndo());
    for (uint32_t i = 0; i < 3; ++i) {
        m.selection.selection = {{1, 2, 10 + i}, {1, 2, 20 + i}};
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(40, "t"), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
    }
    m.selection.selection = {{3, 4, 99}, {3, 4, 100}};
    ASSERT_EQ(m.BreakRun(), kResultOk);
    ASSERT_EQ(m.log.Flush(), kResultOk);
    const std::string log =
        testsupport::ReadAll<std::string>(m.dir / ("7" + std::string(bos::kPptxGenericChangeName)));
    ASSERT_EQ(log.size(), 3u * DXmlGenericChange::kRecordSize);
    EXPECT_EQ(uint8_t(log[0]), 0x81);
    EXPECT_EQ(uint8_t(log[29]), 0x01);
    EXPECT_EQ(uint8_t(log[58]), 0x41);
    EXPECT_EQ(m.state.GetEditOffset(), 3u * DXmlGenericChange::kRecordSize);
    // One undo step takes the three back and restores the selection before the first.
    ASSERT_EQ(m.log.LoadPreviousChange(), kResultOk);
    EXPECT_EQ(m.log.GetActiveChangeId(), 3u);
    EXPECT_EQ(m.log.GetSelectionAfter().start.offset, 99u);
    EXPECT_EQ(m.log.GetSelectionAfter().end.slide, 3u); // the end takes the start's slide
    ASSERT_EQ(m.log.ClearLoadedChange(), kResultOk);
    ASSERT_EQ(m.log.LoadNextChange(), kResultOk);
    EXPECT_EQ(m.log.GetActiveChangeId(), 2u); // forwards: the id before the change
    ASSERT_EQ(m.log.ClearLoadedChange(), kResultOk);
    ASSERT_EQ(m.UndoRun(), kResultOk);
    EXPECT_EQ(m.log.GetSelectionBefore().start.offset, 10u);
    EXPECT_EQ(m.Bytes(), xml);
    EXPECT_EQ(m.log.LoadPreviousChange(), kErrRefusedInState);
    // An edit offset inside a record is refused when the log is opened again.
    ASSERT_EQ(m.state.SetEditOffset(30), kResultOk);
    DXmlGenericChange again;
    EXPECT_EQ(again.Init(&m.state, &m.platform, &m.selection, "7", false),
              bos::kErrPptxMalformedChanges);
    (void)again.UnInit(false);
}

TEST_P(PptxChangeTracking, RecordOfAReplacedChangeIsCutOnReload) {
    const std::string xml = RealSlide();
    Model m(xml);
    for (const char* text : {"one", "two"}) {
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(20, text), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
    }
    const std::string afterOne = xml.substr(0, 20) + "one" + xml.substr(20);
    ASSERT_EQ(m.UndoRun(), kResultOk);
    EXPECT_EQ(m.Bytes(), afterOne);
    // The part is unloaded; a change elsewhere replaces change 2 in the log.
    ASSERT_EQ(m.part->Flush(), kResultOk);
    ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
    m.part.reset();
    ASSERT_EQ(m.log.Truncate(), kResultOk);
    ASSERT_EQ(m.log.SetupChange(DXmlGenericChange::kInsertSlide), kResultOk);
    ASSERT_EQ(m.log.BreakChangesRun(), kResultOk);
    // Reloaded, the part cuts its record of the old change 2 (its GUID is not the log's).
    ASSERT_EQ(m.LoadPart(), kResultOk);
    ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
    auto records = ReadRecords(m.ChangeFilePath());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 1u);
    bool changed = true;
    changed = false;
    ASSERT_EQ(m.UndoRun(&changed), kResultOk); // the slide insertion: nothing of this part
    EXPECT_FALSE(changed);
    ASSERT_EQ(m.UndoRun(), kResultOk);
    EXPECT_EQ(m.Bytes(), xml);
}

TEST_P(PptxChangeTracking, RecoveryReplaysToTheLastClosedRun) {
    const std::string xml = RealSlide();
    std::string afterRuns;
    uint32_t changeFileId = 0;
    testsupport::ScopedDir keep;
    {
        Model m(xml);
        for (int run = 0; run < 3; ++run) {
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(m.Begin(), kResultOk);
                ASSERT_EQ(m.Insert(30 + unsigned(run), "r" + std::to_string(run)), kResultOk);
                ASSERT_EQ(m.Remove(200, 5), kResultOk);
                ASSERT_EQ(m.End(), kResultOk);
            }
            ASSERT_EQ(m.BreakRun(), kResultOk);
            afterRuns = m.Bytes();
        }
        // A run that never closed: the crash comes before the user's step ended.
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(0, "lost"), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.log.SetupChange(DXmlGenericChange::kTextEdit), kResultOk); // writes it
        ASSERT_EQ(m.log.SetupChange(DXmlGenericChange::kNone), kResultOk);
        ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
        ASSERT_EQ(m.log.Flush(), kResultOk);
        changeFileId = m.manager->IdOf(m.stream);
        // Keep the scratch folder's files for the "next run".
        for (const auto& entry : std::filesystem::directory_iterator(m.dir.path()))
            std::filesystem::copy(entry.path(), keep.path() / entry.path().filename());
    }
    // The next run: the working copy comes from the package again, the change file and the
    // log from the scratch folder, the saved state says it is recovering.
    FakePlatform platform(keep.str());
    bos::DPowerPointState state;
    ASSERT_EQ(state.Init(&platform, "7", false, false), kResultOk);
    ASSERT_EQ(state.SetState(bos::kPptStateRecovering), kResultOk);
    FakeSelection selection;
    DXmlGenericChange log;
    ASSERT_EQ(log.Init(&state, &platform, &selection, "7", false), kResultOk);
    EXPECT_EQ(log.GetCursor(), 0u);
    EXPECT_FALSE(log.CheckUndo());
    EXPECT_TRUE(log.CheckRedo());
    uint32_t recovery = 0;
    ASSERT_EQ(log.GetRecoveryChangeOffset(&recovery), kResultOk);
    EXPECT_EQ(recovery, 5u * DXmlGenericChange::kRecordSize); // the last record of run 3
    std::unique_ptr<TrackingManager> manager = MakeManager(&platform, &state, "7");
    bos::DXmlStream* stream = nullptr;
    ASSERT_EQ(manager->OpenSlide(xml, changeFileId, "xmltmp9.zuv", &stream), kResultOk);
    {
        PlainPart part;
        bos::XmlDataLoadParams params;
        params.base = {&platform, stream, log.GetActiveChangeId()};
        params.genericChange = &log;
        params.tempFileManager = manager->get();
        params.trackChanges = true;
        ASSERT_EQ(part.Load(&params), kResultOk);
        while (log.GetCursor() <= recovery) {
            ASSERT_EQ(log.LoadNextChange(), kResultOk);
            bool changed = false;
            ASSERT_EQ(part.Redo(&changed), kResultOk);
            EXPECT_TRUE(changed);
            ASSERT_EQ(log.ClearLoadedChange(), kResultOk);
        }
        ASSERT_EQ(log.Truncate(), kResultOk);
        ASSERT_EQ(part.TruncateChangeFile(), kResultOk);
        ASSERT_EQ(part.Flush(), kResultOk);
    }
    std::string recovered;
    ASSERT_EQ(stream->Seek(0, IZuvStream::kFromStart), kResultOk);
    char chunk[4096];
    unsigned n = 0;
    while (stream->Read(sizeof chunk, chunk, &n) == kResultOk && n != 0)
        recovered.append(chunk, n);
    EXPECT_EQ(recovered, afterRuns);
    EXPECT_FALSE(log.CheckRedo());
    manager.reset();
    (void)log.UnInit(false);
    (void)state.UnInit(false);
}

TEST_P(PptxChangeTracking, RecoveryOffsetWithoutAClosedRun) {
    Model m(RealSlide());
    ASSERT_EQ(m.Begin(), kResultOk);
    ASSERT_EQ(m.Insert(3, "x"), kResultOk);
    ASSERT_EQ(m.End(), kResultOk);
    ASSERT_EQ(m.log.SetupChange(DXmlGenericChange::kNone), kResultOk);
    uint32_t offset = 0;
    ASSERT_EQ(m.log.GetRecoveryChangeOffset(&offset), kResultOk);
    EXPECT_EQ(offset, DXmlGenericChange::kNoRecoveryOffset);
    EXPECT_EQ(m.log.GetRecoveryChangeOffset(nullptr), kErrMissingObject);
    uint32_t guid = 0;
    ASSERT_EQ(m.log.GetExistingChangeGuid(5, &guid), kResultOk);
    EXPECT_EQ(guid, DXmlGenericChange::kNoGuid);
}

/// Change files damaged after a crash: each gives a code when undo or redo reads it back.
TEST_P(PptxChangeTracking, DamagedChangeFilesGiveACode) {
    const struct {
        const char* name;
        size_t offset; // from the first record; SIZE_MAX: the header offset at 0
        uint32_t value;
    } cases[] = {
        {"signature", 0, 0x12345678},
        {"diff length past the buffer", 20 + 5, 5000},
        {"diff length past the file", 20 + 5, 900},
        {"diff kind", 20, 0x5A},
        {"end marker", 20 + 9 + 3, 0x41414141},
        {"previous offset pointing ahead", 16, 0x7FFFFFF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m(RealSlide());
        ASSERT_EQ(m.Begin(), kResultOk);
        ASSERT_EQ(m.Insert(7, "abc"), kResultOk);
        ASSERT_EQ(m.End(), kResultOk);
        ASSERT_EQ(m.BreakRun(), kResultOk);
        ASSERT_EQ(m.part->FlushChangeFile(), kResultOk);
        VFile* file = m.part->GetChangeTracker()->GetChangeFile();
        ASSERT_NE(file, nullptr);
        uint8_t bytes[4];
        put_le32(c.value, bytes);
        if (std::string(c.name) == "end marker") {
            // The record's end marker overwritten and the file cut there: no marker at all.
            ASSERT_EQ(file->SetFileSize(260 + 20 + 9 + 3), kResultOk);
        } else {
            ASSERT_EQ(file->Seek(unsigned(260 + c.offset)), kResultOk);
            ASSERT_EQ(file->Write(4, bytes), kResultOk);
        }
        ASSERT_EQ(file->FlushBuffer(), kResultOk);
        ASSERT_EQ(m.log.LoadPreviousChange(), kResultOk);
        bool changed = false;
        const ResultCode rc = m.part->Undo(&changed);
        EXPECT_NE(rc, kResultOk);
        EXPECT_FALSE(changed);
    }
}

/// Every native call of one change failing in turn: the code reaches the caller, and once the
/// change is completed the part's undo still restores it byte for byte.
TEST_P(PptxChangeTracking, FailingCallsLeavePartChangeFileAndLogConsistent) {
    const std::string xml = RealSlide();
    std::unique_ptr<Model> m;
    std::string afterFirst;
    const auto setup = [&] {
        m.reset();
        m = std::make_unique<Model>(xml);
        ASSERT_EQ(m->Begin(), kResultOk);
        ASSERT_EQ(m->Insert(10, "first"), kResultOk);
        ASSERT_EQ(m->End(), kResultOk);
        ASSERT_EQ(m->BreakRun(), kResultOk);
        afterFirst = m->Bytes();
    };
    const auto op = [&]() -> ResultCode {
        OSTX_TRY(m->Begin());
        OSTX_TRY(m->Insert(5, std::string(900, 'x')));
        OSTX_TRY(m->Remove(unsigned(xml.size() / 2), 700));
        OSTX_TRY(m->Insert(unsigned(xml.size()) - 10, std::string(2000, 'y')));
        OSTX_TRY(m->Remove(100, 1500));
        OSTX_TRY(m->End());
        OSTX_TRY(m->BreakRun());
        return m->part->Flush();
    };
    const auto verify = [&](int, ResultCode) {
        // The model completes what it can, then undoes everything.
        ASSERT_EQ(m->End(), kResultOk);
        ASSERT_EQ(m->BreakRun(), kResultOk);
        if (m->log.CheckUndo() && m->log.GetCursor() == 2 * DXmlGenericChange::kRecordSize) {
            ASSERT_EQ(m->UndoRun(), kResultOk);
        }
        EXPECT_EQ(m->Bytes(), afterFirst);
        ASSERT_EQ(m->UndoRun(), kResultOk);
        EXPECT_EQ(m->Bytes(), xml);
    };
    const int points = testsupport::FailEachCall(setup, op, verify);
    EXPECT_GT(points, 3);
    m.reset();
}

INSTANTIATE_TEST_SUITE_P(Managers, PptxChangeTracking,
                         ::testing::Values(ManagerKind::kFake, ManagerKind::kReal),
                         [](const ::testing::TestParamInfo<ManagerKind>& info) {
                             return info.param == ManagerKind::kFake ? "Fake" : "Real";
                         });

} // namespace pptx_change_tracking_test
