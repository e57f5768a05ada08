// The handle, its scratch folder and the open of a workbook file for the ostx sheet verbs, and
// the small texts they print.
#include "sheet-book.h"

#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "core/result-names.h"
#include "core/scratch.h"
#include "core/vstring.h"
#include "sheet/core/open-steps.h"
#include "sheet/core/xls-reference.h"
#include "sheet/engine/gdw.h"

SheetBook::~SheetBook() {
    gdw_close_file(handle);
    gdw_release_file_instance(&handle);
}

int SheetBook::Create(const std::string& scratch) {
    if (scratch.empty()) {
        if (const ResultCode rc = own.Create("sheet"))
            return FailCode("scratch folder", rc);
        folder = own.path;
    } else {
        // The engine takes the folder by its full path; the caller's folder stays afterwards.
        std::string absolute = scratch;
        if (absolute[0] != '/') {
            char* here = ::getcwd(nullptr, 0);
            if (here == nullptr)
                return Fail(scratch, "cannot make the path absolute");
            absolute = std::string(here) + "/" + scratch;
            std::free(here);
        }
        if (const ResultCode rc = ScratchCreateFolderAt(absolute.c_str(), &folder))
            return FailCode(scratch, rc, nullptr, "cannot use it as the scratch folder");
    }
    if (!SheetUtf16(folder, &folderUnits))
        return Fail(folder, "the scratch folder's name is not UTF-8");
    if (const ResultCode rc = gdw_get_file_instance(nullptr, folderUnits.data(), &handle))
        return FailCode("handle", rc);
    return 0;
}

int SheetBook::Open(const std::string& file, const std::string* password) {
    // A FIFO or device would block the reader: only regular files are documents.
    if (const int status = CheckInputFile(file))
        return status;
    path = file;
    std::vector<uint16_t> units, secret;
    if (!SheetUtf16(file, &units))
        return Fail(file, "the name is not UTF-8");
    if (password && !SheetUtf16(*password, &secret))
        return Fail(file, "the password is not UTF-8");
    const ResultCode rc =
        gdw_open_file(handle, units.data(), password ? secret.data() : nullptr, &signature);
    if (rc != kResultOk)
        return SheetFail(file, rc);
    return 0;
}

int SheetBook::Unsuspend(const std::string& file, const std::string* password,
                         const gdw_file_signature& suspended) {
    if (const int status = CheckInputFile(file))
        return status;
    path = file;
    std::vector<uint16_t> units, secret;
    if (!SheetUtf16(file, &units))
        return Fail(file, "the name is not UTF-8");
    if (password && !SheetUtf16(*password, &secret))
        return Fail(file, "the password is not UTF-8");
    signature = suspended;
    // Counted texts: the terminators are not part of them.
    const ResultCode rc = gdw_file_unsuspend_file(
        handle, units.data(), uint32_t(units.size() - 1), password ? secret.data() : nullptr,
        password ? uint32_t(secret.size() - 1) : 0, &signature);
    if (rc != kResultOk)
        return SheetFail(file, rc, "cannot unsuspend");
    return 0;
}

void SheetTimes::Lap(const std::string& step) {
    const auto now = std::chrono::steady_clock::now();
    if (m_on) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f",
                      std::chrono::duration<double, std::milli>(now - m_start).count());
        m_lines += "time\t" + step + "\t" + ms + "\n";
    }
    m_start = now;
}

SheetTimes::OpenSteps::OpenSteps(SheetTimes& times) {
    xls_set_open_step_observer(
        [](void* context, const char* step) { static_cast<SheetTimes*>(context)->Lap(step); },
        &times);
}

SheetTimes::OpenSteps::~OpenSteps() {
    xls_set_open_step_observer(nullptr, nullptr);
}

void SheetTimes::Print() const {
    if (!m_on)
        return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const std::string text = m_lines + "peak-rss-kib\t" + std::to_string(usage.ru_maxrss) + "\n";
    std::fputs(text.c_str(), stderr);
}

int SheetFail(const std::string& file, ResultCode rc, const char* step) {
    return FailCode(file, rc, ResultPlaces::kSheetModule, step);
}

std::string SheetA1(uint32_t col, uint32_t row) {
    std::string letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

bool SheetParseRange(const std::string& text, uint32_t* c0, uint32_t* r0, uint32_t* c1,
                     uint32_t* r1) {
    std::vector<uint16_t> units;
    if (!SheetUtf16(text, &units) || units.size() < 2)
        return false;
    xls_reference ref;
    int32_t consumed = 0;
    bool isRef = false;
    const ResultCode rc = xls_parse_reference(nullptr, units.data(), -1, &consumed, &isRef, &ref);
    const bool ok = rc == kResultOk && isRef && ref.kind == XLS_REF_NO_SHEET &&
                    consumed == int32_t(units.size() - 1);
    if (ok) {
        const xls_reference_cell last = ref.range ? ref.last : ref.first;
        *c0 = ref.first.col < last.col ? ref.first.col : last.col;
        *c1 = ref.first.col < last.col ? last.col : ref.first.col;
        *r0 = ref.first.row < last.row ? ref.first.row : last.row;
        *r1 = ref.first.row < last.row ? last.row : ref.first.row;
    }
    xls_free_reference(&ref);
    return ok;
}

std::string SheetUtf8(const uint16_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        char seq[4];
        out.append(seq, VString::EncodeUTF8Char(c, seq));
    }
    return out;
}

bool SheetUtf16(const std::string& text, std::vector<uint16_t>* units) {
    if (!IsValidUtf8(text))
        return false;
    units->clear();
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        uint32_t c;
        int more;
        if (b < 0x80) {
            c = b;
            more = 0;
        } else if (b < 0xE0) {
            c = b & 0x1F;
            more = 1;
        } else if (b < 0xF0) {
            c = b & 0x0F;
            more = 2;
        } else {
            c = b & 0x07;
            more = 3;
        }
        for (int k = 1; k <= more; ++k)
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += size_t(more) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            units->push_back(uint16_t(0xD800 + (c >> 10)));
            units->push_back(uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units->push_back(uint16_t(c));
        }
    }
    units->push_back(0);
    return true;
}

std::string SheetNumber(double value) {
    char digits[32];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string SheetTitle(gdw_file* handle, int32_t screen) {
    uint32_t length = 0;
    if (gdw_get_sheet_title(handle, screen, nullptr, 0, &length) != kResultOk || length == 0)
        return {};
    std::vector<uint16_t> title(length);
    if (gdw_get_sheet_title(handle, screen, title.data(), length, &length) != kResultOk)
        return {};
    return SheetUtf8(title.data(), length > 0 ? length - 1 : 0);
}
