// Fuzz target: the piece table, the document text and a range plex loaded from arbitrary bytes
// (a CLX, a PLC, their change files and the change number to position them at), then read by
// CP and by file position and edited once: every outcome must be a result code, never a crash,
// overrun, endless loop or allocation beyond what the input could hold.
//
// Input: u32 change number, u16 CLX length, u16 PLC length, u16 piece-change length, then the
// CLX, the PLC, the piece table's change file and the plex's change file (the rest).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/stream-pointer.h"
#include "core/vfile.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/working-file.h"

namespace {

// Size of the made-up WordDocument stream. The piece table is loaded with it and the edit takes
// its text from just before it, so these have to change together.
constexpr unsigned kWordDocumentSize = 16384;

class FolderExtender : public IPlatformExtender {
public:
    FolderExtender() {
        char folder[] = "/tmp/ostx-fuzz-text-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        m_folder = folder;
    }
    ~FolderExtender() override {
        // rmdir removes only an empty folder, so a working file under any further name has to be
        // added to this list or the folder stays behind.
        for (const char* name : {"1WdDoc.zuv", "1Table.zuv", "1PTChange.zuv", "1spl.zuv"})
            ::unlink((m_folder + "/" + name).c_str());
        ::rmdir(m_folder.c_str());
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }
    // Adds the prefix 1 itself, because InitWorkingFile takes the name as given. It must match the
    // prefix in OpenStream and in the load parameters, or the objects would not find the files
    // written here.
    std::string Path(const char* name) const { return m_folder + "/1" + name; }

private:
    std::string m_folder;
};

// Opening with wb empties the file first, so a part of size 0 still leaves an existing, empty file
// and nothing from the previous input.
void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

// Writes the file first and then opens it with the create flag off, so the stream starts with
// these bytes. The caller owns the stream.
DStream* OpenStream(FolderExtender& ext, const char* name, const std::vector<uint8_t>& bytes) {
    Write(ext.Path(name), bytes.data(), bytes.size());
    auto* stream = new DStream();
    char prefix[] = "1";
    if (OpenWorkingFile(&ext, stream->GetFile(), name, prefix, false) != kResultOk)
        std::abort();
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FolderExtender ext;
    ByteReader r(data, size);
    // Keeps the change number between 0 and 63; 130 becomes 2.
    const uint32_t changeNumber = r.U32LE() % 64;
    const uint16_t clxLength = r.U16LE();
    const uint16_t plcLength = r.U16LE();
    const uint16_t ptChangeLength = r.U16LE();
    if (!r.ok())
        return 0;
    // A stated length is cut to what is left instead of being refused, so most inputs get through.
    // With 30 bytes left and a CLX length of 50, the CLX gets all 30 and the later parts are
    // empty.
    const size_t clxSize = std::min<size_t>(clxLength, r.remaining());
    const uint8_t* clx = r.Take(clxSize);
    const size_t plcSize = std::min<size_t>(plcLength, r.remaining());
    const uint8_t* plc = r.Take(plcSize);
    const size_t ptChangeSize = std::min<size_t>(ptChangeLength, r.remaining());
    const uint8_t* ptChange = r.Take(ptChangeSize);
    const size_t splChangeSize = r.remaining();
    const uint8_t* splChange = r.Take(splChangeSize);
    if (!r.ok())
        return 0;

    // The table stream: the CLX at 0, the PLC after it; the FIB names both.
    std::vector<uint8_t> table(clx, clx + clxSize);
    table.insert(table.end(), plc, plc + plcSize);
    std::vector<uint8_t> block(wdFIB::kBlockSize, 0);
    put_le16(0xA5EC, block.data());
    put_le16(93, block.data() + 152);
    // A pair takes 8 bytes, the offset and then the length. For a CLX of 30 bytes and a PLC of 12
    // the pairs are 0 and 30, then 30 and 12, matching the order in which the table was joined.
    put_le32(0, block.data() + wdFIB::kPairsOffset + IFib::kClx * 8);
    put_le32(uint32_t(clxSize), block.data() + wdFIB::kPairsOffset + IFib::kClx * 8 + 4);
    put_le32(uint32_t(clxSize), block.data() + wdFIB::kPairsOffset + IFib::kPlcfSpl * 8);
    put_le32(uint32_t(plcSize), block.data() + wdFIB::kPairsOffset + IFib::kPlcfSpl * 8 + 4);
    // Fixed whatever the CLX describes, so the piece table may disagree with this length and has
    // to cope.
    put_le32(40, block.data() + 76); // ccpText
    DPointerStream wd;
    DFib fib;
    // The block is built here and not taken from the input, so a failure is a finding.
    if (wd.Init(block.data(), unsigned(block.size())) != kResultOk || fib.Read(&wd, 0) != kResultOk)
        std::abort();
    std::vector<uint8_t> text(kWordDocumentSize);
    // Since 7 is odd, the low byte runs through all 256 values before it repeats: i = 37 gives
    // 259, stored as 3. The text is the same on every run, so a finding can be reproduced.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t(i * 7);
    // Both change files must be on disk before the objects are loaded, as they are positioned at
    // changeNumber from them.
    Write(ext.Path(kPieceTableChangeFileName), ptChange, ptChangeSize);
    Write(ext.Path("spl.zuv"), splChange, splChangeSize);
    DStream* tableStream = OpenStream(ext, kTableFileName, table);
    DStream* wordDocument = OpenStream(ext, kWordDocumentFileName, text);
    {
        char prefix[] = "1";
        DataLoadParams params;
        params.fib = &fib;
        params.platformExtender = &ext;
        params.tableStream = tableStream;
        params.namePrefix = prefix;
        params.changeNumber = changeNumber;
        // The objects live in this inner block so that they are gone before the streams they were
        // loaded from are closed and released.
        DPieceTable pieces;
        DTextObject chars;
        DRangePlex spl;
        if (pieces.Load(&params, kWordDocumentSize) == kResultOk &&
            chars.Load(&params, wordDocument, 0, 4096) == kResultOk) {
            unsigned first = 0, last = 0;
            // The subtraction is unsigned, so a reversed range such as 5 to 3 wraps to 4294967294
            // and is refused along with ranges too long to read in reasonable time.
            if (pieces.GetPieceTableRange(&first, &last) == kResultOk && last - first < 1000000) {
                std::u16string out;
                (void)ReadDocumentText(&pieces, &chars, first, last, &out);
                unsigned fc = 0, cp = 0;
                // FC2CP gets a file position that CP2FC itself produced; that the result leads
                // back to first is not checked.
                if (pieces.CP2FC(first, &fc) == kResultOk)
                    (void)pieces.FC2CP(fc, &cp, true);
                // The removal is tried only after a successful insertion, while EndChange follows
                // in any case, even when StartChange failed.
                if (pieces.StartChange() == kResultOk &&
                    pieces.AddText(first, kWordDocumentSize - 2, 1, true, false) == kResultOk)
                    (void)pieces.RemoveText(first, first + 2, false);
                (void)pieces.EndChange();
            }
        }
        // The plex does not depend on the piece table, so it is tried even if the pieces failed to
        // load.
        if (spl.Load(&params, IFib::kPlcfSpl) == kResultOk) {
            (void)spl.CheckData();
            unsigned index = 0, start = 0, end = 0;
            // The start of the first range is fed back to the lookup, so the search is given a
            // position that the plex itself reported.
            if (spl.GetRangeByIndex(0, &start, &end, nullptr) == kResultOk)
                (void)spl.GetRangeIndex(start, &index);
            if (spl.StartChange() == kResultOk && spl.RemoveText(1, 3) == kResultOk)
                (void)spl.AddText(1, 2);
            (void)spl.EndChange();
            (void)spl.Flush();
        }
        (void)pieces.Flush();
        (void)pieces.UnLoad(true);
        (void)spl.UnLoad(true);
    }
    (void)CloseWorkingFile(&ext, tableStream->GetFile(), false);
    (void)CloseWorkingFile(&ext, wordDocument->GetFile(), false);
    // Released last, because closing the working files above still goes through the file that each
    // stream holds.
    tableStream->ReleaseStream();
    wordDocument->ReleaseStream();
    return 0;
}
