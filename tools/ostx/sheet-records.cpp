// ostx sheet records FILE... [--password P]: the records of a binary workbook's "Workbook" stream
// as the engine's record layer walks it (decrypted under an RC4 FILEPASS, with the given password
// or the format's default one), one line per record: offset, type, data length and substream
// depth (a BOF opens a level, its EOF closes it), tab-separated. Zeros after the last substream
// are padding, not records. Several files: each after a "==> FILE <==" line, a refused one
// reported and the next one read.
#include "cli.h"
#include "commands.h"

#include "core/result-names.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-codecs.h"
#include "sheet/formats/xls-records.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kRecordsUsage = "sheet records";
/// A FILEPASS of another kind than standard RC4.
constexpr ResultCode kRecordsNotRc4 = 0x07371737;
/// What the format uses when a workbook is encrypted without a password of the user's.
constexpr char16_t kRecordsDefaultPassword[] = u"VelvetSweatshop";

struct RecordsFile {
    VFile file;
    zuv_io file_io{};
    xls_pool pool{};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    ole_stream* stream = nullptr;
    zuv_io* io = nullptr;
    ~RecordsFile() {
        gdw_io_stack_discard(&io);
        ole_close_stream(stream);
        ole_close_storage(root);
        ole_close(ole);
        (void)file.Close(); // read-only
    }
    ResultCode Open(const std::string& path) {
        OSTX_TRY(file.Init(path.c_str()));
        OSTX_TRY(file.Open(VFile::kRead));
        zuv_io_get_from_vfile(&file, &file_io);
        OSTX_TRY(gdw_os_get_mem(&pool.mem));
        ole_open_params params{file_io, pool.mem, 0};
        OSTX_TRY(ole_open(&params, &ole, &root));
        for (const char16_t* name : {u"Workbook", u"WORKBOOK", u"workbook"}) {
            ole_dir_entry e;
            if (ole_find(root, reinterpret_cast<const uint16_t*>(name), &e) == 0 &&
                e.type == kOleTypeStream) {
                OSTX_TRY(ole_open_stream(root, &e, &stream));
                return gdw_io_stack_open(&pool, stream, ole_get_stream_size(stream), nullptr, &io);
            }
        }
        return kErrOleNotFound;
    }
    // Finds FILEPASS in the globals and switches the stack to the decrypted stream.
    ResultCode Decrypt(const std::vector<uint16_t>& password) {
        const uint32_t size = io->get_size(io->ctx);
        std::vector<uint8_t> buffer(kBiffRecordBuffer);
        for (uint32_t at = 0; uint64_t(at) + 4 <= size;) {
            uint16_t type = 0;
            uint16_t length = 0;
            OSTX_TRY(gdw_read_header(io, at, &type, &length));
            if (type == kBiffRecEof)
                return 0;
            if (type == kBiffFilePass) {
                OSTX_TRY(gdw_read_record(io, at, buffer.data(), kBiffReadWhole));
                filepass_t filepass{};
                uint16_t kind = 0;
                uint16_t minor = 0;
                OSTX_TRY(gdw_xls_read_FILEPASS(buffer.data(), &filepass, &kind, &minor));
                if (kind != 1 || minor != 1)
                    return kRecordsNotRc4;
                const zuv_io* enc_io = gdw_io_stack_io_enc(io);
                if (enc_io == nullptr)
                    return kErrMissingObject;
                auto* layer = static_cast<gdw_io_enc*>(enc_io->ctx);
                OSTX_TRY(gdw_encio_set_passwd(layer, password.data(), &filepass));
                return gdw_encio_do_decryption(&pool, layer);
            }
            at += 4u + length;
        }
        return 0;
    }
};

/// One workbook's records onto `out`; the exit status of a run on it alone.
int Records(const std::string& path, const std::vector<uint16_t>& password, ByteSink* out) {
    if (int status = CheckInputFile(path))
        return status;
    RecordsFile book;
    if (ResultCode rc = book.Open(path))
        return FailCode(path, rc, ResultPlaces::kCompoundFile);
    if (ResultCode rc = book.Decrypt(password))
        return FailCode(path, rc);
    const uint32_t size = book.io->get_size(book.io->ctx);
    uint32_t depth = 0;
    uint32_t at = 0;
    std::string lines;
    while (uint64_t(at) + 4 <= size) {
        uint16_t type = 0;
        uint16_t length = 0;
        if (ResultCode rc = gdw_read_header(book.io, at, &type, &length))
            return FailCode(path, rc);
        if (uint64_t(at) + 4 + length > size)
            break; // a cut last record: what follows is not a record
        if (type == 0 && depth == 0)
            break; // zeros padding the stream after the last substream
        if (type == kBiffRecBof)
            ++depth;
        char line[64];
        std::snprintf(line, sizeof line, "%u\t0x%04X\t%u\t%u\n", at, type, length, depth);
        lines += line;
        if (type == kBiffRecEof && depth > 0)
            --depth;
        at += 4u + length;
        if (lines.size() > (1u << 16)) {
            if (!out->Write(lines))
                return FailStdout(out->Error());
            lines.clear();
        }
    }
    if (!out->Write(lines))
        return FailStdout(out->Error());
    return 0;
}

} // namespace

int RunSheetRecords(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kRecordsUsage, problem);
    if (args.empty())
        return FailUsage(kRecordsUsage, "sheet records needs FILE");
    std::vector<uint16_t> password;
    if (options.Has("--password")) {
        const std::string text = options.Value("--password");
        if (!IsValidUtf8(text))
            return FailUsage(kRecordsUsage, "the password is not UTF-8");
        uint16_t* units = dup2ucs2(text.c_str());
        if (units == nullptr)
            return FailCode("sheet records", kErrNoMemory);
        for (size_t i = 0; units[i] != 0; ++i)
            password.push_back(units[i]);
        std::free(units);
    } else {
        for (const char16_t* p = kRecordsDefaultPassword; *p != 0; ++p)
            password.push_back(uint16_t(*p));
    }
    password.push_back(0);
    ByteSink out;
    const int status = ForEachFile(
        args, &out, [&](const std::string& path) { return Records(path, password, &out); });
    return out.Failed() ? 1 : status;
}
