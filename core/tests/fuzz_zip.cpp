// Fuzz target: opens the input as a ZIP package, lists it, looks entries up (linearly and
// through the hashed index, which must agree) and reads them; then edits a copy in place (delete,
// rename, add) and reads the result again; and copies every entry raw into a new archive, where
// each one that read clean in the input must read back the same. Works on memory through the
// file callbacks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/zip-imp.h"
#include "core/zip.h"

namespace {

struct Memory {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

void* MOpen(void* opaque, const char*, int) {
    return opaque;
}
uint32_t MRead(void*, void* s, void* buf, uint32_t n) {
    auto* m = static_cast<Memory*>(s);
    size_t k = m->pos < m->bytes.size() ? std::min<size_t>(n, m->bytes.size() - m->pos) : 0;
    std::memcpy(buf, m->bytes.data() + m->pos, k);
    m->pos += k;
    return uint32_t(k);
}
uint32_t MWrite(void*, void* s, const void* data, uint32_t n) {
    auto* m = static_cast<Memory*>(s);
    if (m->pos + n > (64u << 20))
        return 0;
    if (m->pos + n > m->bytes.size())
        m->bytes.resize(m->pos + n);
    std::memcpy(m->bytes.data() + m->pos, data, n);
    m->pos += n;
    return n;
}
uint32_t MTell(void*, void* s) {
    return uint32_t(static_cast<Memory*>(s)->pos);
}
int MSeek(void*, void* s, uint32_t off, int origin) {
    auto* m = static_cast<Memory*>(s);
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->pos) : int64_t(m->bytes.size());
    int64_t target = base + (origin == 0 ? int64_t(off) : int64_t(int32_t(off)));
    if (target < 0 || target > int64_t(m->bytes.size()))
        return -1;
    m->pos = size_t(target);
    return 0;
}
int MClose(void*, void*) {
    return 0;
}
int MError(void*, void*) {
    return 0;
}
int MResize(void*, void* s, uint32_t size) {
    auto* m = static_cast<Memory*>(s);
    if (size > (64u << 20))
        return -1;
    m->bytes.resize(size);
    if (m->pos > size)
        m->pos = size;
    return 0;
}

ZipIoCallbacks Callbacks(Memory* m) {
    return {MOpen, MRead, MWrite, MTell, MSeek, MClose, MError, MResize, m};
}

/// Lists and reads every entry; returns the names.
std::vector<std::string> ReadEverything(Memory* m) {
    std::vector<std::string> names;
    m->pos = 0;
    ZipIoCallbacks cb = Callbacks(m);
    UnzipArchive* a = unzOpen2("mem", &cb);
    if (!a)
        return names;
    static uint8_t buf[16384];
    for (int err = unzGoToFirstFile(a); err == ZipOk && names.size() < 100000;
         err = unzGoToNextFile(a)) {
        char name[257];
        ZipEntryInfo info;
        if (unzGetCurrentFileInfo(a, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != 0)
            break;
        name[info.nameLength < 256 ? info.nameLength : 256] = 0;
        names.push_back(name);
        if (unzOpenCurrentFile(a) == ZipOk) {
            while (unzReadCurrentFile(a, buf, sizeof(buf)) > 0) {
            }
            unzCloseCurrentFile(a);
        }
        unzGetCurrentFileOffsetInfo(a, nullptr, nullptr, nullptr);
    }
    // Lookups of each name as it is and with its case flipped, both ways of comparing: the
    // index must find an entry exactly when the walk does, and the same one.
    std::vector<std::pair<std::string, int>> lookups;
    for (size_t i = 0; i < names.size() && i < 64; ++i) {
        std::string flipped = names[i];
        for (char& c : flipped)
            c = c >= 'a' && c <= 'z' ? char(c - 0x20) : c >= 'A' && c <= 'Z' ? char(c + 0x20) : c;
        for (int sensitivity : {0, 1}) {
            lookups.emplace_back(names[i], sensitivity);
            lookups.emplace_back(flipped, sensitivity);
        }
    }
    lookups.emplace_back("no/such/part.xml", 0);
    std::vector<int> walked;
    std::vector<uint32_t> walkedEntry;
    for (const auto& [n, sensitivity] : lookups) {
        walked.push_back(unzLocateFile(a, n.c_str(), sensitivity));
        ZipEntryPosition pos{};
        walkedEntry.push_back(unzGetFilePos(a, &pos) == ZipOk ? pos.entryNumber : UINT32_MAX);
    }
    // Building the index may fail (out of memory, damage): lookups then walk, as above.
    (void)unzEnableOptimizedFileLookup(a);
    const bool indexed = a->indexCount > 0;
    for (size_t i = 0; i < lookups.size(); ++i) {
        const int err = unzLocateFile(a, lookups[i].first.c_str(), lookups[i].second);
        if (indexed && (err == ZipOk) != (walked[i] == ZipOk))
            __builtin_trap();
        ZipEntryPosition pos{};
        if (indexed && err == ZipOk &&
            (unzGetFilePos(a, &pos) != ZipOk || pos.entryNumber != walkedEntry[i]))
            __builtin_trap();
        if (err == ZipOk && unzOpenCurrentFile(a) == ZipOk) {
            unzReadCurrentFile(a, buf, 100);
            unzCloseCurrentFile(a);
        }
    }
    unzClose(a);
    return names;
}

/// The current entry's content, or false when it does not read clean (or is too large to
/// keep).
bool ReadEntry(UnzipArchive* a, std::string* out) {
    out->clear();
    if (unzOpenCurrentFile(a) != ZipOk)
        return false;
    static char buf[16384];
    int n;
    while ((n = unzReadCurrentFile(a, buf, sizeof(buf))) > 0 && out->size() < (16u << 20))
        out->append(buf, size_t(n));
    return unzCloseCurrentFile(a) == ZipOk && n == 0;
}

/// Copies every entry raw into a new archive: damaged ones are refused with a code, and every
/// copied entry that read clean in the input reads back the same in the copy.
void CopyRaw(Memory* src) {
    src->pos = 0;
    ZipIoCallbacks cb = Callbacks(src);
    UnzipArchive* a = unzOpen2("mem", &cb);
    if (!a)
        return;
    Memory out;
    ZipIoCallbacks outCb = Callbacks(&out);
    ZipArchive* z = zipOpen2("mem", ZipAppendCreate, nullptr, &outCb);
    std::vector<std::pair<bool, std::string>> copied; // read clean, content
    int err = unzGoToFirstFile(a);
    for (size_t i = 0; err == ZipOk && i < 100000; ++i, err = unzGoToNextFile(a)) {
        std::string content;
        const bool clean = ReadEntry(a, &content);
        if (zipCopyEntryRaw(a, z) == ZipOk)
            copied.emplace_back(clean, std::move(content));
    }
    unzClose(a);
    if (zipClose(z, nullptr) != ZipOk) {
        zipimp::AbandonArchive(z);
        return;
    }
    if (copied.empty())
        return;
    out.pos = 0;
    a = unzOpen2("mem", &outCb);
    if (!a)
        __builtin_trap();
    err = unzGoToFirstFile(a);
    for (const auto& [clean, content] : copied) {
        if (err != ZipOk)
            __builtin_trap();
        std::string again;
        if (clean && (!ReadEntry(a, &again) || again != content))
            __builtin_trap();
        err = unzGoToNextFile(a);
    }
    unzClose(a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory m;
    m.bytes.assign(data, data + size);
    std::vector<std::string> names = ReadEverything(&m);
    if (names.empty())
        return 0;
    CopyRaw(&m);

    // Edit in place: delete the first entry, rename the last, add one; then read it all again.
    m.pos = 0;
    ZipIoCallbacks cb = Callbacks(&m);
    ZipArchive* z = zipOpen2("mem", ZipAppendAddInZip, nullptr, &cb);
    if (!z)
        return 0;
    zipDeleteFileInZip(z, names.front().c_str());
    zipRenameFileInZip(z, names.back().c_str(), "renamed/part.xml");
    if (zipOpenNewFileInZip(z, "added.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1) == 0) {
        zipWriteInFileInZip(z, "<a/>", 4);
        zipCloseFileInZip(z);
    }
    if (zipClose(z, nullptr) != ZipOk) {
        // The handle stays after a failed close; a second try must not crash either.
        if (zipClose(z, nullptr) != ZipOk) {
            zipimp::AbandonArchive(z);
            return 0;
        }
    }
    ReadEverything(&m);
    return 0;
}
