// ostx doc click: what a tap at a point of a laid-out view leads to (the engine's click
// information) and the area a screen would highlight for it (the click region). Addresses are
// printed as the document gives them, with a scheme added; nothing is ever opened.
#include <charconv>
#include <filesystem>
#include <string>

#include "cmd_doc_click.h"
#include "core/result-names.h"
#include "wordproc/layout/pgw.h"

namespace {

constexpr const char kClickUsage[] = "doc click";
/// The click region's answer when nothing under the point can be acted on.
constexpr ResultCode kNothingToActOn = 0x07370907;

bool ParseSigned(const std::string& text, int32_t* value) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), *value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

/// An address as UTF-8, control characters shown as \xHH so that one address is one line.
std::string Printable(const uint16_t* text) {
    std::string out;
    for (const uint16_t* p = text; p && *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// The engine with the document open and one view laid out to its end as doc lines does;
/// released on the way out.
class ClickDocument {
public:
    ~ClickDocument() {
        if (m_pagination)
            (void)pgw_release_pagination(&m_pagination);
        if (m_opened)
            (void)pgw_file_close_file(m_file);
        pgw_release_file_instance(&m_file);
    }
    ResultCode Open(const std::string& path, pgw_view_mode view) {
        OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &m_file));
        const std::u16string wide = std::filesystem::absolute(path).u16string();
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        OSTX_TRY(pgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                    nullptr, &signature, &format));
        m_opened = true;
        pgw_pagination_settings settings{0,  1024, int32_t(1u << unsigned(view)), 768, 1024, 5,
                                         96, 0};
        OSTX_TRY(pgw_file_initialize_word_wrap_pagination(m_file, &settings, 5000, &m_pagination));
        for (;;) {
            uint32_t percent = 0;
            const ResultCode rc = pgw_pagination_process_chunk(m_pagination, &percent);
            if (rc == kErrPgwPaginationComplete)
                return kResultOk;
            OSTX_TRY(rc);
        }
    }
    pgw_pagination* Pagination() const { return m_pagination; }

private:
    pgw_file* m_file = nullptr;
    pgw_pagination* m_pagination = nullptr;
    bool m_opened = false;
};

} // namespace

int RunDocClick(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--view", true}}, &problem))
        return FailUsage(kClickUsage, problem);
    if (args.size() != 3)
        return FailUsage(kClickUsage, "give a file and the point's X and Y");
    int32_t x = 0, y = 0;
    if (!ParseSigned(args[1], &x) || !ParseSigned(args[2], &y))
        return FailUsage(kClickUsage, "X and Y are whole numbers of pixels");
    int32_t view = 0;
    if (options.Has("--view") &&
        (!ParseSigned(options.Value("--view"), &view) || view < 0 || view > 4))
        return FailUsage(kClickUsage,
                         "--view is 0 (main), 1 (footnotes), 2 (comments), 3 (endnotes) or 4 "
                         "(text boxes)");
    const std::string& path = args[0];
    if (const int status = CheckInputFile(path))
        return status;
    ClickDocument doc;
    ResultCode rc = doc.Open(path, pgw_view_mode(view));
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    pgw_click_info* info = nullptr;
    rc = pgw_pagination_get_click_info(doc.Pagination(), pgw_view_mode(view), x, y, &info);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument, "click information");
    std::string text = "kind\t" + std::to_string(info->kind) + '\n';
    if (info->kind == kPgwClickUrl)
        text += "address\t" + Printable(info->link.url) + '\n';
    else if (info->kind >= kPgwClickTextBox && info->kind <= kPgwClickInternalLink)
        text += "target\t" + std::to_string(info->target.view) + '\t' +
                std::to_string(info->target.id) + '\t' + std::to_string(info->target.start) + '\t' +
                std::to_string(info->target.end) + '\n';
    pgw_click_region region{};
    rc = pgw_pagination_get_current_click_region(doc.Pagination(), pgw_view_mode(view), x, y,
                                                 &region);
    if (rc == kNothingToActOn)
        region = {};
    else if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument, "click region");
    text += "region\t" + std::to_string(region.kind) + '\t' + std::to_string(region.count) + '\n';
    for (uint32_t i = 0; i < region.count && i < 3; ++i)
        text += "rect\t" + std::to_string(region.rects[i].x) + '\t' +
                std::to_string(region.rects[i].y) + '\t' + std::to_string(region.rects[i].width) +
                '\t' + std::to_string(region.rects[i].height) + '\n';
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return out.Failed() ? 1 : 0;
}
