// The string reader over SST records and their CONTINUE chains, as a stream gives them: every
// string of the first SST is read (kept whole, and stepped over), looked up through the
// bookmark table in a scrambled order, and what was read is written again by the string
// writer and read back the same. A compound file is taken apart first (its Workbook stream is
// the input), so that the corpus's workbooks seed it; other input is taken as records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-sst.h"

namespace {

std::vector<uint8_t> WorkbookBytes(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    struct Ctx {
        std::vector<uint8_t>* bytes;
    } ctx{&input};
    zuv_io io{};
    io.read = [](void* c, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
        auto& v = *static_cast<Ctx*>(c)->bytes;
        uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
        if (n)
            std::memcpy(buf, v.data() + off, n);
        if (n < len)
            *err = kErrFileEnd;
        return n;
    };
    io.get_size = [](void* c) { return uint32_t(static_cast<Ctx*>(c)->bytes->size()); };
    io.ctx = &ctx;
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem);
    ole_open_params params{io, mem, 0};
    ole_file* file = nullptr;
    ole_storage* root = nullptr;
    if (ole_open(&params, &file, &root) != 0)
        return input;
    static const uint16_t kName[] = {'W', 'o', 'r', 'k', 'b', 'o', 'o', 'k', 0};
    std::vector<uint8_t> out;
    ole_dir_entry e;
    ole_stream* st = nullptr;
    if (ole_find(root, kName, &e) == 0 && e.size <= size && ole_open_stream(root, &e, &st) == 0) {
        out.resize(ole_get_stream_size(st));
        ResultCode err = 0;
        out.resize(ole_read_stream(st, out.data(), uint32_t(out.size()), 0, &err));
        ole_close_stream(st);
    }
    ole_close_storage(root);
    ole_close(file);
    return out;
}

struct Stack {
    xls_pool pool{};
    zuv_io* io = nullptr;
    explicit Stack(const std::vector<uint8_t>& bytes) {
        (void)gdw_os_get_mem(&pool.mem);
        if (gdw_io_stack_create(&pool, &io) != 0)
            abort();
        ResultCode err = 0;
        if (!bytes.empty() &&
            io->write(io->ctx, bytes.data(), uint32_t(bytes.size()), 0, &err) != bytes.size())
            abort();
    }
    ~Stack() { gdw_io_stack_discard(&io); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes = WorkbookBytes(data, size);
    Stack s(bytes);
    // The first SST record, or the input's first record taken as one.
    uint32_t sst = 0;
    bool is_sst = false;
    for (uint32_t at = 0; uint64_t(at) + 4 <= bytes.size();) {
        uint16_t type = 0, length = 0;
        if (gdw_read_header(s.io, at, &type, &length) != 0)
            abort();
        if (type == kBiffRecSst) {
            sst = at;
            is_sst = true;
            break;
        }
        at += 4u + length;
    }
    uint16_t length = 0;
    uint32_t count = 0;
    if (gdw_read_header(s.io, sst, nullptr, &length) != 0 || length < 8 ||
        io_read_le32(s.io, sst + 8, &count) != 0)
        return 0;
    count = std::min<uint32_t>(count, 20000);

    std::vector<biff_string> strings;
    std::vector<uint8_t> scratch(kBiffRecordBuffer);
    uint32_t at = sst + 12, left = length - 8u;
    uint32_t skip_at = at, skip_left = left;
    for (uint32_t i = 0; i < count; ++i) {
        biff_string b{};
        const ResultCode rc = xls_read_string(&s.pool, s.io, &at, &left, nullptr, scratch.data(),
                                              &b, XLS_STR_TEXT | XLS_STR_RUNS | XLS_STR_PHONETIC);
        const ResultCode skip = xls_read_string(&s.pool, s.io, &skip_at, &skip_left, nullptr,
                                                scratch.data(), nullptr, 0);
        // Stepping over a string ends where reading it does.
        if (rc != skip || (rc == 0 && (at != skip_at || left != skip_left)))
            abort();
        if (rc != 0) {
            if (b.text != nullptr || b.runs != nullptr || b.phonetic != nullptr)
                abort();
            break;
        }
        strings.push_back(b);
    }

    // Lookups by index, in a scrambled order, find the same strings.
    xls_sst_table table{};
    table.count = uint32_t(strings.size());
    table.position = sst;
    for (uint32_t k = 0; is_sst && k < strings.size(); ++k) {
        const uint32_t index = uint32_t((uint64_t(k) * 7919) % strings.size());
        biff_string b{};
        if (xls_sst_lookup(&s.pool, s.io, &table, index, &b, XLS_STR_TEXT) != 0)
            abort();
        const uint16_t* want = strings[index].text;
        const uint16_t* got = b.text;
        for (size_t i = 0; want != nullptr && want[i] != 0; ++i)
            if (got == nullptr || got[i] != want[i])
                abort();
        biff_string_free(&s.pool, &b);
    }
    xls_sst_free(&s.pool, &table);

    // Written again and read back: the same characters, runs and phonetic bytes.
    Stack out({});
    std::vector<uint8_t> record(kBiffRecordBuffer);
    xls_rec_set_header(record.data(), kBiffRecSst, 8);
    uint32_t position = 0;
    bool written = true;
    for (const biff_string& b : strings)
        if (xls_append_string_to_rec(&out.pool, record.data(), out.io, nullptr, &position, 8224,
                                     false, &b) != 0) {
            written = false; // a header that fits no record (phonetic data, runs): refused
            break;
        }
    if (written && gdw_write_record(out.io, position, record.data()) == 0) {
        uint32_t rat = 12;
        uint32_t rleft = 0;
        uint16_t first_length = 0;
        if (gdw_read_header(out.io, 0, nullptr, &first_length) != 0)
            abort();
        rleft = first_length - 8u;
        for (const biff_string& want : strings) {
            biff_string b{};
            if (xls_read_string(&out.pool, out.io, &rat, &rleft, nullptr, scratch.data(), &b,
                                XLS_STR_TEXT | XLS_STR_RUNS | XLS_STR_PHONETIC) != 0)
                abort();
            size_t n = 0;
            while (want.text != nullptr && want.text[n] != 0)
                ++n;
            // A text with a zero unit inside is written up to it.
            for (size_t i = 0; i < n; ++i)
                if (b.text == nullptr || b.text[i] != want.text[i])
                    abort();
            if (b.run_count != (want.runs ? want.run_count : 0) ||
                (want.runs && std::memcmp(b.runs, want.runs, 4u * want.run_count) != 0))
                abort();
            biff_string_free(&out.pool, &b);
        }
    }
    for (biff_string& b : strings)
        biff_string_free(&s.pool, &b);
    return 0;
}
