// Opening binary presentations made by the tests: the working files, the edit chain and
// persist directory, lists, fonts, pictures and the refusals of damaged and encrypted files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/slide-interface.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace ppt_open_test {

using namespace ppt_test_deck;
using bos::DPowerPointFile;

/// A model that is closed and released at the end of the scope.
struct Opened {
    DPowerPointFile* model = new DPowerPointFile();
    ~Opened() {
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
    }
};

class PptOpen : public ::testing::Test {
protected:
    ResultCode Open(const Deck& deck, Opened* opened) { return OpenBuilt(Build(deck), opened); }
    ResultCode OpenBuilt(const Built& built, Opened* opened) {
        WriteDeck(dir / "deck.ppt", built);
        return OpenPath(dir / "deck.ppt", opened);
    }
    ResultCode OpenPath(const std::string& path, Opened* opened) {
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        return opened->model->OpenFile(&file, &platform, nullptr, nullptr);
    }
    std::vector<std::string> Scratch() {
        std::vector<std::string> names = testsupport::ListFolder(scratch.str());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    TestPlatform platform{scratch.str()};
};

TEST_F(PptOpen, WorkingFilesHoldTheStreamsAndGoWithTheClose) {
    Deck deck;
    const Built built = Build(deck);
    {
        Opened opened;
        ASSERT_EQ(OpenBuilt(built, &opened), 0u);
        const std::string id = opened.model->GetUniqueIdText();
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(Scratch(),
                  (std::vector<std::string>{id + "PptSavedState.zuv", id + "PptStream.zuv",
                                            id + "RecordChanges.zuv", id + "UserStream.zuv"}));
        for (const std::string& name : Scratch())
            EXPECT_EQ(testsupport::ModeOf(scratch / name), 0600u) << name;
        ASSERT_EQ(opened.model->GetDocStream()->FlushBuffer(), 0u);
        ASSERT_EQ(opened.model->GetUserStream()->FlushBuffer(), 0u);
        const std::string copy =
            testsupport::ReadAll<std::string>(scratch / (id + "PptStream.zuv"));
        // The stream, then the document container copied for the edit being built.
        ASSERT_GE(copy.size(), built.document.size());
        EXPECT_EQ(copy.substr(0, built.document.size()), built.document);
        EXPECT_EQ(testsupport::ReadAll<std::string>(scratch / (id + "UserStream.zuv")),
                  built.currentUser);
        EXPECT_EQ(testsupport::ReadAll<std::string>(scratch / (id + "RecordChanges.zuv")), "");
        EXPECT_EQ(testsupport::ReadAll<std::string>(scratch / (id + "PptSavedState.zuv")).size(),
                  18u);
    }
    EXPECT_TRUE(Scratch().empty());
}

TEST_F(PptOpen, TwoDocumentsInOneFolderGetDifferentIds) {
    Opened a, b;
    ASSERT_EQ(Open(Deck{}, &a), 0u);
    ASSERT_EQ(OpenPath(dir / "deck.ppt", &b), 0u);
    EXPECT_STRNE(a.model->GetUniqueIdText(), b.model->GetUniqueIdText());
    EXPECT_EQ(Scratch().size(), 8u);
}

TEST_F(PptOpen, ReadsListsAndTheDocumentAtom) {
    Deck deck;
    deck.slides = 3;
    deck.notes = true;
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    DPowerPointFile* m = opened.model;
    uint16_t count = 0;
    ASSERT_EQ(m->GetSlideCount(&count, false), 0u);
    EXPECT_EQ(count, 3u);
    for (uint16_t i = 0; i < 3; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(m->GetSlideID(i, &id, false), 0u);
        EXPECT_EQ(id, 256u + i);
    }
    uint32_t id = 0;
    EXPECT_EQ(m->GetSlideID(3, &id, false), bos::kErrPptBadSlideIndex);
    EXPECT_EQ(m->GetMasterCount(), 1u);
    EXPECT_EQ(m->GetNotesCount(), 1u);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(m->GetDefaultSlideDimensions(&width, &height), 0u);
    EXPECT_EQ(width, 5760u);
    EXPECT_EQ(height, 4320u);
    uint16_t first = 9, last = 9;
    ASSERT_EQ(m->GetSlideshowRange(&first, &last), 0u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 2u);
    EXPECT_TRUE(m->IsAutoRunEnabled());
    uint32_t key = 0;
    bos::PSR_NotePersistAtom* notes = nullptr;
    ASSERT_EQ(m->GetNotePersistAtom(256, &key, &notes), 0u);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->slideId, 256u);
    delete notes;
    // Both master styles of the main master are known by their text type.
    EXPECT_NE(m->GetMasterStyleReference(0, false), 0u);
    EXPECT_NE(m->GetMasterStyleReference(1, false), 0u);
    EXPECT_EQ(m->GetMasterStyleReference(2, false), 0u);
    EXPECT_EQ(m->SetMasterStyleAtomReference(9, 1), bos::kErrPptMasterStyleIndex);
    // Slides come from the cache; a slide id that no list holds is refused.
    bos::ISlide* slide = nullptr;
    ASSERT_EQ(m->GetSlide(256, &slide), 0u);
    slide->Release();
    EXPECT_EQ(m->GetSlide(300, &slide), bos::kErrPptBadSlideIndex);
}

TEST_F(PptOpen, TheNewestEditWinsAndANotesListIsMadeWhenMissing) {
    Deck deck;
    deck.fastSaved = true;
    const Built built = Build(deck);
    Opened opened;
    ASSERT_EQ(OpenBuilt(built, &opened), 0u);
    DPowerPointFile* m = opened.model;
    const bos::DPersistDirectory& dir = m->GetPersistDirectory();
    EXPECT_EQ(dir.GetEditCount(), 2u);
    uint32_t offset = 0, current = 9;
    ASSERT_EQ(m->GetPersistObjStreamPos(3, &offset, &current), 0u);
    EXPECT_EQ(offset, built.slideOffsets[0]);
    EXPECT_EQ(current, 0u);
    // The document is read from the copy made for the edit being built, which now holds an
    // empty notes list right after the slide list.
    ASSERT_EQ(m->GetPersistObjStreamPos(1, &offset, &current), 0u);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(offset, m->GetDocumentOffset());
    EXPECT_GE(offset, built.document.size());
    uint32_t length = 0;
    bool found = false;
    m->FindWatchedContainer(offset, &length, &found);
    ASSERT_TRUE(found);
    // The watched length counts the notes list the header does not show yet.
    uint32_t header = 0;
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(m->GetDocStream(), offset, nullptr, nullptr, &header), 0u);
    EXPECT_EQ(length, header + 8);
    ASSERT_EQ(m->FlushWatchedContainers(), 0u);
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(m->GetDocStream(), offset, nullptr, nullptr, &header), 0u);
    EXPECT_EQ(length, header);
    // The kept user edit points at the newest, so that a save chains onto it.
    EXPECT_EQ(m->GetUserEdit().offsetLastEdit, built.lastEdit);
}

TEST_F(PptOpen, DamagedAndRefusedFilesGiveCodes) {
    struct Case {
        const char* name;
        Bytes (*mutate)(Built*);
        ResultCode expected;
    };
    const Case cases[] = {
        {"encrypted",
         [](Built* b) {
             b->currentUser.replace(12, 4, U32(0xF3D1C4DF));
             return Bytes();
         },
         bos::kErrPptEncrypted},
        {"unknown token",
         [](Built* b) {
             b->currentUser.replace(12, 4, U32(0x12345678));
             return Bytes();
         },
         bos::kErrPptCurrentUserUnknown},
        {"not a current user atom",
         [](Built* b) {
             b->currentUser.replace(2, 2, U16(4085));
             return Bytes();
         },
         bos::kErrPptNotPresentation},
        {"edit offset past the stream",
         [](Built* b) {
             b->currentUser.replace(16, 4, U32(0x7FFFFFF0));
             return Bytes();
         },
         bos::kErrPptDamaged},
        {"edit that is no user edit",
         [](Built* b) {
             b->currentUser.replace(16, 4, U32(0));
             b->currentUser.replace(16, 4, U32(8));
             return Bytes();
         },
         bos::kErrPptDamaged},
        {"directory run longer than its record",
         [](Built* b) {
             const uint32_t dir = uint32_t(b->document.rfind(U16(0) + U16(6002)));
             b->document.replace(dir + 8, 4, U32(1 | (200u << 20)));
             return Bytes();
         },
         bos::kErrPptDamaged},
        {"child longer than the document",
         [](Built* b) {
             b->document.replace(8 + 4, 4, U32(0x00100000)); // the document atom's length
             return Bytes();
         },
         bos::kErrPptDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built built = Build(Deck{});
        c.mutate(&built);
        {
            Opened opened;
            EXPECT_EQ(OpenBuilt(built, &opened), c.expected);
        }
        EXPECT_TRUE(Scratch().empty());
    }
}

TEST_F(PptOpen, EncryptedFilesLeaveNoWorkingFileEvenBeforeTheClose) {
    Deck deck;
    deck.token = 0xF3D1C4DF;
    Opened opened;
    EXPECT_EQ(Open(deck, &opened), bos::kErrPptEncrypted);
    EXPECT_TRUE(Scratch().empty());
}

TEST_F(PptOpen, ALoopingEditChainStops) {
    Deck deck;
    deck.loop = true;
    Opened opened;
    EXPECT_EQ(Open(deck, &opened), bos::kErrPptDamaged);
}

TEST_F(PptOpen, FontNamesStopAtTheirFieldAndTheCallersBuffer) {
    Deck deck;
    const std::u16string full32(32, u'W');
    deck.fonts = {FontEntity(u"Arial", 0, 0x22), FontEntity(full32, 2, 0x12),
                  FontEntity(u"Sym\0bol", 2, 0x01)};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    DPowerPointFile* m = opened.model;
    ASSERT_EQ(m->GetFontCount(), 3u);
    uint16_t name[64];
    uint16_t cs = 9, pitch = 9, family = 9;
    ASSERT_EQ(m->GetFontInfo(0, &cs, &pitch, &family, name, sizeof name), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"Arial");
    EXPECT_EQ(cs, 0u);
    EXPECT_EQ(pitch, 2u);
    EXPECT_EQ(family, 2u);
    // A full field: 32 characters, and never the character set or flags after it.
    ASSERT_EQ(m->GetFontInfo(1, &cs, &pitch, &family, name, sizeof name), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), full32);
    EXPECT_EQ(cs, 2u);
    EXPECT_EQ(family, 1u);
    ASSERT_EQ(m->GetFontInfo(2, &cs, &pitch, &family, name, sizeof name), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"Sym");
    // A 40-byte buffer holds 19 characters and the terminator.
    std::fill(std::begin(name), std::end(name), 0xAAAA);
    EXPECT_EQ(m->GetFontInfo(1, nullptr, nullptr, nullptr, name, 40), bos::kErrPptBufferTooSmall);
    EXPECT_EQ(name[19], 0u);
    EXPECT_EQ(name[20], 0xAAAAu);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), full32.substr(0, 19));
    EXPECT_EQ(m->GetFontInfo(3, nullptr, nullptr, nullptr, name, 40), bos::kErrPptFontIndex);
}

namespace ppt_open_read {
std::string ReadStream(IZuvStream* stream) {
    std::string out;
    char buffer[1000];
    unsigned got = 0;
    do {
        EXPECT_EQ(stream->Read(sizeof buffer, buffer, &got), 0u);
        out.append(buffer, got);
    } while (got != 0);
    return out;
}
} // namespace ppt_open_read

TEST_F(PptOpen, PicturesComeOutAsTheirKindsDeliverThem) {
    Deck deck;
    const Bytes jpeg = "\xFF\xD8\xFF\xE0 jpeg bytes";
    const Bytes wmf(300, 'w');
    deck.pictures = {{0x46A, jpeg},          {0x6E1, "png with two ids"}, {0x217, wmf},
                     {0x3D4, "emf!", false}, {0x6E2, "cmyk jpeg"},        {0x6E4, "tiff"}};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    DPowerPointFile* m = opened.model;
    ASSERT_EQ(m->GetPictureCount(), 6u);
    struct Want {
        uint16_t kind;
        Bytes data;
        ResultCode rc;
    } const wants[] = {
        {bos::kPptPictureJpeg, jpeg, 0}, {bos::kPptPicturePng, "png with two ids", 0},
        {bos::kPptPictureWmf, wmf, 0},   {bos::kPptPictureEmf, "emf!", 0},
        {0, "", kErrBadArgument},        {0, "", kErrBadArgument}};
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        uint16_t kind = 99;
        IZuvStream* stream = nullptr;
        ASSERT_EQ(m->GetPictureInfo(i, &kind, &stream), wants[i].rc);
        EXPECT_EQ(kind, wants[i].kind);
        if (wants[i].rc != 0) {
            EXPECT_EQ(stream, nullptr);
            continue;
        }
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ppt_open_read::ReadStream(stream), wants[i].data);
        stream->ReleaseStream();
    }
    uint16_t kind = 0;
    IZuvStream* stream = nullptr;
    EXPECT_EQ(m->GetPictureInfo(6, &kind, &stream), bos::kErrPptPictureIndex);
}

TEST_F(PptOpen, PictureRecordsThatCannotHoldTheirDataAreRefused) {
    Deck deck;
    deck.pictures = {{0x46A, "x"}, {0x6E0, "png"}};
    Built built = Build(deck);
    // The first record claims less than its identifiers; the second runs past the stream.
    built.pictures.replace(4, 4, U32(10));
    const uint32_t second = 8 + 16 + 1 + 1;
    built.pictures.replace(second + 4, 4, U32(4000));
    Opened opened;
    ASSERT_EQ(OpenBuilt(built, &opened), 0u);
    for (uint32_t i = 0; i < 2; ++i) {
        uint16_t kind = 0;
        IZuvStream* stream = nullptr;
        EXPECT_EQ(opened.model->GetPictureInfo(i, &kind, &stream), bos::kErrPptDamaged);
        EXPECT_EQ(stream, nullptr);
    }
}

TEST_F(PptOpen, ChecksumCountsEveryByteOfTheFile) {
    WriteDeck(dir / "a.ppt", Build(Deck{}));
    std::string bytes = testsupport::ReadAll<std::string>(dir / "a.ppt");
    bytes[bytes.size() - 1] ^= 1; // same length, one byte of another stream changed
    testsupport::WriteAll(dir / "b.ppt", bytes);
    uint32_t a = 0, b = 0;
    VFile fa, fb;
    ASSERT_EQ(fa.Init((dir / "a.ppt").c_str()), 0u);
    ASSERT_EQ(fb.Init((dir / "b.ppt").c_str()), 0u);
    ASSERT_EQ(DPowerPointFile::GenerateChecksum(&fa, &a), 0u);
    ASSERT_EQ(DPowerPointFile::GenerateChecksum(&fb, &b), 0u);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    Opened opened;
    ASSERT_EQ(OpenPath(dir / "a.ppt", &opened), 0u);
    bos::FileSignature signature{};
    ASSERT_EQ(opened.model->GetFileSignature(&signature), 0u);
    EXPECT_EQ(signature.checksum, a);
    EXPECT_EQ(std::to_string(signature.uniqueId), opened.model->GetUniqueIdText());
}

TEST_F(PptOpen, LowStorageAsksTheUserOnce) {
    platform.freeBytes = 24999;
    Opened opened;
    ASSERT_EQ(Open(Deck{}, &opened), 0u);
    EXPECT_EQ(platform.resources.shown, (std::vector<bos::MessageID>{bos::kPptMsgLowStorage}));
}

TEST_F(PptOpen, AFileThatIsNoCompoundFileIsNotAPresentation) {
    testsupport::WriteAll(dir / "text.ppt", std::string("just text, no compound file"));
    Opened opened;
    EXPECT_EQ(OpenPath(dir / "text.ppt", &opened), bos::kErrPptNotPresentation);
    EXPECT_TRUE(Scratch().empty());
}

TEST_F(PptOpen, EveryFailingFileCallGivesACodeAndTheCloseLeavesNothing) {
    Deck deck;
    deck.notes = true;
    deck.fonts = {FontEntity(u"Arial", 0, 0x22)};
    deck.pictures = {{0x216, Bytes(100, 'w')}};
    WriteDeck(dir / "deck.ppt", Build(deck));
    std::unique_ptr<Opened> opened;
    const int points = testsupport::FailEachCall(
        [&] { opened = std::make_unique<Opened>(); },
        [&]() -> ResultCode {
            ResultCode rc = OpenPath(dir / "deck.ppt", opened.get());
            if (rc == 0) {
                uint16_t kind = 0;
                IZuvStream* stream = nullptr;
                rc = opened->model->GetPictureInfo(0, &kind, &stream);
                std::string data;
                if (stream) {
                    char buffer[256];
                    unsigned got = 0;
                    do {
                        rc = stream->Read(sizeof buffer, buffer, &got);
                        data.append(buffer, got);
                    } while (rc == 0 && got != 0);
                    stream->ReleaseStream();
                }
                if (rc == 0 && data != Bytes(100, 'w'))
                    rc = kErrFailed;
            }
            return rc;
        },
        [&](int call, ResultCode rc) {
            // A failure the open or the reading met is reported; a failing call that changes
            // nothing they deliver (a flush of a buffer written again later) may pass, but
            // then what was read must be whole.
            if (rc == 0) {
                uint16_t count = 0;
                EXPECT_EQ(opened->model->GetSlideCount(&count, false), 0u);
                EXPECT_EQ(count, 2u) << "call " << call;
            }
            opened.reset();
            EXPECT_TRUE(Scratch().empty()) << "call " << call;
        });
    EXPECT_GT(points, 20);
}

class PptDualStorageCorpus : public PptOpen {
protected:
    std::u16string SlideText(DPowerPointFile* model, uint16_t index, uint32_t block) {
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(index, &id, false), 0u);
        bos::DPowerPointSlide* slide = nullptr;
        EXPECT_EQ(model->GetSlideFromParent(id, &slide), 0u);
        uint16_t* text = nullptr;
        uint32_t length = 0;
        if (slide)
            EXPECT_EQ(slide->GetTextBlockText(block, &text, &length), 0u);
        std::u16string out(text ? reinterpret_cast<const char16_t*>(text) : u"", length);
        delete[] text;
        if (slide)
            slide->Release();
        return out;
    }
    static unsigned long StreamSize(const std::string& path, const char* storageName,
                                    const char* name) {
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        DHandleStruct* root = nullptr;
        EXPECT_EQ(OleOpenDocFile(&file, kOleModeRead, &root), 0u);
        DHandleStruct* storage = root;
        _oledir entry{};
        if (storageName) {
            EXPECT_EQ(OleFindStream(root, storageName, &entry), 0u);
            EXPECT_EQ(OleOpenStorage(root, &entry, &storage), 0u);
        }
        DHandleStruct* stream = nullptr;
        unsigned long size = 0;
        if (OleOpenStream(storage, kOleModeRead, name, &stream) == 0) {
            size = OleGetStreamSize(stream);
            EXPECT_EQ(OleCloseStream(&stream), 0u);
        }
        if (storage != root)
            EXPECT_EQ(OleCloseStorage(storage), 0u);
        EXPECT_EQ(OleCloseStorage(root), 0u);
        return size;
    }
};

/// A PowerPoint 95 file saved with the 97-2003 streams in PP97_DUALSTORAGE opens from those
/// streams, and a save writes them back there, leaving the 95 streams of the root as they were.
TEST_F(PptDualStorageCorpus, APowerPoint95FileOpensAndSavesItsDualStorage) {
    const std::string path = dir / "dual.ppt";
    testsupport::WriteAll(path, testsupport::ReadAll<std::string>(
                                    testsupport::CorpusPath("poi/slideshow/bug56240.ppt")));
    const unsigned long root = StreamSize(path, nullptr, "PowerPoint Document");
    const std::u16string title = u"Abgrenzung der betriebsbedingten K\u00FCndigung";
    {
        Opened opened;
        ASSERT_EQ(OpenPath(path, &opened), 0u);
        uint16_t count = 0;
        ASSERT_EQ(opened.model->GetSlideCount(&count, false), 0u);
        EXPECT_EQ(count, 105u);
        ASSERT_EQ(SlideText(opened.model, 2, 0), title);
        uint32_t id = 0;
        ASSERT_EQ(opened.model->GetSlideID(2, &id, false), 0u);
        bos::DPowerPointSlide* slide = nullptr;
        ASSERT_EQ(opened.model->GetSlideFromParent(id, &slide), 0u);
        bos::PptSelection at{};
        at.start = {2, 0, 0};
        at.end = at.start;
        const std::u16string typed = u"Neu: ";
        EXPECT_EQ(slide->SetTextBlockText(&at, reinterpret_cast<const uint16_t*>(typed.data()),
                                          uint32_t(typed.size()), bos::kPptEditNewChange),
                  0u);
        slide->Release();
        ASSERT_EQ(opened.model->SaveFile(), 0u);
    }
    EXPECT_EQ(StreamSize(path, nullptr, "PowerPoint Document"), root);
    EXPECT_GT(StreamSize(path, "PP97_DUALSTORAGE", "PowerPoint Document"), 0u);
    Opened again;
    ASSERT_EQ(OpenPath(path, &again), 0u);
    EXPECT_EQ(SlideText(again.model, 2, 0), u"Neu: " + title);
}

} // namespace ppt_open_test
