// Part objects of an open package over working files in a temporary scratch folder: a stream
// per part, the load parameters the model would hand over, and readers of the change files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/ref.h"
#include "core/vfile.h"
#include "core/zip-package.h"
#include "testsupport/corpus.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"
#include "store-fixture.h"

namespace xmltest {

/// The smallest concrete part: the base's tracked edits over its stream.
class TestPart : public DXmlDataObject {
public:
    ResultCode Flush() override { return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk; }
    void SetWindowForTest(unsigned size, unsigned percent) { SetWindow(size, percent); }
};

/// The working files of one open document: streams by name and the load parameters.
class PartFiles {
public:
    static constexpr const char* kPrefix = "77";

    /// A working stream named `name` holding `content` (made anew).
    DStream* MakeStream(const std::string& name, const std::string& content) {
        Ref<DStream> stream = Ref<DStream>::Adopt(new DStream);
        VFile* f = stream->GetFile();
        EXPECT_EQ(extender.InitWorkingFile(f, (std::string(kPrefix) + name).c_str()), 0u);
        EXPECT_EQ(f->Create(), 0u);
        EXPECT_EQ(f->Open(VFile::kReadWrite), 0u);
        if (!content.empty())
            EXPECT_EQ(f->Write(unsigned(content.size()), content.data()), 0u);
        m_streams.push_back(stream);
        return stream.get();
    }

    /// Load parameters over `stream`, at change number `change`; `fresh` for a new unpack.
    XmlDataLoadParams Params(IZuvShiftStream* stream, unsigned change, bool fresh) {
        XmlDataLoadParams p;
        p.base.platformExtender = &extender;
        p.base.tableStream = stream;
        p.base.namePrefix = const_cast<char*>(kPrefix);
        p.base.changeNumber = change;
        p.base.createFiles = fresh;
        return p;
    }

    /// A file of the scratch folder by its name without the prefix ("" when missing).
    std::string ReadFile(const std::string& name) const {
        return ReadPath(extender.PathOf(std::string(kPrefix) + name));
    }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        VFile f;
        ASSERT_EQ(f.Init(extender.PathOf(std::string(kPrefix) + name).c_str()), 0u);
        ASSERT_EQ(f.Create(), 0u);
        ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
        if (!bytes.empty())
            ASSERT_EQ(f.Write(unsigned(bytes.size()), bytes.data()), 0u);
        ASSERT_EQ(f.Close(), 0u);
    }
    static std::string ReadPath(const std::string& path) {
        VFile f;
        bool exists = false;
        if (f.Init(path.c_str()) != 0 || f.Exists(&exists) != 0 || !exists)
            return {};
        EXPECT_EQ(f.Open(VFile::kRead), 0u);
        unsigned size = 0;
        EXPECT_EQ(f.GetFileSize(&size), 0u);
        std::string s(size, '\0');
        if (size != 0)
            EXPECT_EQ(f.Read(size, s.data()), 0u);
        EXPECT_EQ(f.Close(), 0u);
        return s;
    }

    storetest::FakePlatformExtender extender;

private:
    std::vector<Ref<DStream>> m_streams;
};

/// The whole stream as it is (the caller flushes the part's window first).
inline std::string Contents(IZuvShiftStream* stream) {
    unsigned size = 0;
    EXPECT_EQ(stream->GetSize(&size), 0u);
    std::string s(size, '\0');
    unsigned got = 0;
    EXPECT_EQ(stream->Seek(0, IZuvStream::kFromStart), 0u);
    if (size != 0)
        EXPECT_EQ(stream->Read(size, s.data(), &got), 0u);
    s.resize(got);
    return s;
}

/// One entry of a package read whole through core's ZIP reader.
inline std::string ReadEntry(const std::string& package, const char* entry) {
    ZipPackage zip;
    EXPECT_EQ(zip.Open(package), 0u) << package;
    EXPECT_EQ(zip.OpenEntry(entry), 0u) << entry;
    std::string out;
    char buffer[16384];
    for (;;) {
        const int n = unzReadCurrentFile(zip.archive, buffer, sizeof buffer);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    EXPECT_EQ(zip.CloseEntry(), 0u);
    return out;
}

/// A change file read back record by record (following the links from offset 4 on).
struct ChangeRecord {
    unsigned offset = 0;
    uint32_t number = 0, next = 0, previous = 0;
    struct Diff {
        char kind;
        uint32_t offset;
        std::string bytes;
    };
    std::vector<Diff> diffs;
};

/// The records in file order (as laid out, not as linked); false when the bytes do not parse.
inline bool ParseChangeFile(const std::string& file, uint32_t* header,
                            std::vector<ChangeRecord>* records) {
    ByteReader r(file.data(), file.size());
    *header = r.U32LE();
    while (r.ok() && r.remaining() > 0) {
        ChangeRecord rec;
        rec.offset = unsigned(r.pos);
        if (r.U32LE() != DXmlChangeTracker::kChangeMagic)
            return false;
        rec.number = r.U32LE();
        rec.next = r.U32LE();
        rec.previous = r.U32LE();
        for (;;) {
            const size_t at = r.pos;
            if (r.U32LE() == DXmlChangeTracker::kEndMarker)
                break;
            r.Seek(at);
            ChangeRecord::Diff d;
            d.kind = char(r.U8());
            d.offset = r.U32LE();
            const uint32_t n = r.U32LE();
            const uint8_t* bytes = r.Take(n);
            if (!r.ok())
                return false;
            d.bytes.assign(reinterpret_cast<const char*>(bytes), n);
            rec.diffs.push_back(d);
        }
        if (!r.ok())
            return false;
        records->push_back(rec);
    }
    return r.ok();
}

} // namespace xmltest
