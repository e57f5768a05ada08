// ostx sheet cfb: the root storage's streams as the spreadsheet engine's own compound-file code
// reads them, in the form of `ostx cfb` so that both can be checked against the same peers.
//   sheet cfb list [--sha1] FILE...   one line per stream of the root storage: its escaped
//                                     name, a tab, its size in bytes (sub-storages are not
//                                     entered); --sha1 and several files as in `ostx cfb list`
//   sheet cfb cat FILE STREAM         the stream's bytes on standard output
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/zuv-io.h"

namespace {

constexpr const char* kUsage = "sheet cfb"; // its usage comes from the verbs below

const Verb kVerbs[] = {
    {"list", "[--sha1] FILE...",
     "each stream's name and size (--sha1: and what cat gives: its byte count and SHA-1)", nullptr,
     nullptr},
    {"cat", "FILE STREAM", "the bytes of one stream", nullptr, nullptr},
};

/// The entry's name as UTF-8: surrogate pairs joined, a lone surrogate as U+FFFD.
std::string RawName(const ole_dir_entry& e) {
    std::string out;
    for (uint32_t i = 0; i < e.name_length; ++i) {
        uint32_t c = e.name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < e.name_length && e.name[i + 1] >= 0xDC00 &&
            e.name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (e.name[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char seq[4];
        out.append(seq, VString::EncodeUTF8Char(c, seq));
    }
    return out;
}

/// UTF-8 to UTF-16 units (at most kOleMaxNameUnits + 1, so that a longer name is not found);
/// false when the text is not valid UTF-8.
bool ToUnits(const std::string& text, std::vector<uint16_t>* units) {
    if (!IsValidUtf8(text))
        return false;
    units->clear();
    for (size_t i = 0; i < text.size() && units->size() <= kOleMaxNameUnits + 1;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = size == 1   ? lead
                     : size == 2 ? (lead & 0x1F)
                     : size == 3 ? (lead & 0x0F)
                                 : (lead & 0x07);
        for (size_t k = 1; k < size; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            units->push_back(uint16_t(0xD800 + (c >> 10)));
            units->push_back(uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units->push_back(uint16_t(c));
        }
        i += size;
    }
    units->push_back(0);
    return true;
}

/// The open file and its root storage, closed on scope exit (only reads happen).
struct OpenOle {
    VFile file;
    zuv_io io{};
    zuv_mem mem{};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    ~OpenOle() {
        ole_close_storage(root);
        ole_close(ole);
        (void)file.Close(); // opened for reading only: nothing to lose
    }
    ResultCode Open(const std::string& path) {
        OSTX_TRY(file.Init(path.c_str()));
        OSTX_TRY(file.Open(VFile::kRead));
        zuv_io_get_from_vfile(&file, &io);
        OSTX_TRY(gdw_os_get_mem(&mem));
        ole_open_params params{io, mem, 0};
        return ole_open(&params, &ole, &root);
    }
};

/// Writes the named stream's bytes to `out`. 0, or 1 after reporting why it cannot be read
/// (a failed write to standard output is left to the caller, through `out`).
int Cat(OpenOle& ole, const std::string& path, const std::string& escaped, ByteSink* out) {
    std::string raw, problem;
    if (!UnescapeName(escaped, &raw, &problem))
        return FailUsage(kUsage, escaped + ": " + problem);
    std::vector<uint16_t> units;
    if (!ToUnits(raw, &units))
        return FailUsage(kUsage, escaped + ": not UTF-8");
    const std::string subject = path + ": " + escaped;
    ole_dir_entry e;
    ResultCode rc = ole_find(ole.root, units.data(), &e);
    ole_stream* stream = nullptr;
    if (!rc)
        rc = ole_open_stream(ole.root, &e, &stream);
    if (rc)
        return FailCode(subject, rc, ResultPlaces::kCompoundFile);
    // In pieces: a damaged stream's size is not trusted with an allocation.
    std::vector<char> buffer(1 << 16);
    const uint32_t size = ole_get_stream_size(stream);
    int status = 0;
    for (uint32_t at = 0; at < size;) {
        const uint32_t want = std::min<uint32_t>(uint32_t(buffer.size()), size - at);
        ResultCode error = 0;
        const uint32_t got = ole_read_stream(stream, buffer.data(), want, at, &error);
        if (got != want) {
            status = FailCode(subject, error, ResultPlaces::kCompoundFile);
            break;
        }
        if (!out->Write(buffer.data(), got))
            break;
        at += got;
    }
    ole_close_stream(stream);
    return status;
}

/// One file's listing; with `hash`, each stream as `cat` reads it. 0, or 1 after reporting
/// the file or a stream that could not be read. A listing that fails part-way shows what it
/// found, without hashes.
int List(const std::string& path, bool hash, ByteSink* out) {
    if (int status = CheckInputFile(path))
        return status;
    OpenOle ole;
    if (ResultCode rc = ole.Open(path))
        return FailCode(path, rc, ResultPlaces::kCompoundFile);
    std::vector<std::pair<std::string, uint32_t>> streams;
    ResultCode rc = 0;
    for (uint32_t i = 0;; ++i) {
        ole_dir_entry e;
        rc = ole_get_dir(ole.root, i, &e);
        if (rc == kErrOleNotFound) {
            rc = 0; // past the last entry
            break;
        }
        if (rc)
            break;
        if (e.type == kOleTypeStream)
            streams.emplace_back(EscapeName(RawName(e), true), e.size);
    }
    int status = 0;
    for (const auto& [name, size] : streams) {
        std::string line = name + "\t" + std::to_string(size);
        if (hash && !rc) {
            ByteSink sink(true);
            const int read = Cat(ole, path, name, &sink);
            status |= read;
            line += '\t';
            line += read ? std::string("-") : sink.Digest();
        }
        if (!out->Write(line + "\n"))
            return 1;
    }
    return rc ? FailCode(path, rc, ResultPlaces::kCompoundFile) : status;
}

} // namespace

std::span<const Verb> SheetCfbVerbs() {
    return kVerbs;
}

int RunSheetCfb(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--sha1", false}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "sheet cfb needs list or cat");
    const std::string verb = args[0];
    if (verb != "list" && verb != "cat")
        return FailUsage(kUsage, "unknown sheet cfb command '" + verb + "'");
    if ((verb == "list" && args.size() < 2) || (verb == "cat" && args.size() != 3))
        return FailUsage(kUsage, "wrong number of arguments for sheet cfb " + verb);
    if (verb == "cat" && options.Has("--sha1"))
        return FailUsage(kUsage, "--sha1 is for sheet cfb list");
    ByteSink out;
    int status = 0;
    if (verb == "cat") {
        const std::string& path = args[1];
        if (int failed = CheckInputFile(path))
            return failed;
        OpenOle ole;
        if (ResultCode rc = ole.Open(path))
            return FailCode(path, rc, ResultPlaces::kCompoundFile);
        status = Cat(ole, path, args[2], &out);
    } else {
        const bool hash = options.Has("--sha1");
        status = ForEachFile(Args(args.begin() + 1, args.end()), &out,
                             [&](const std::string& path) { return List(path, hash, &out); });
    }
    return out.Failed() ? FailStdout(out.Error()) : status;
}
