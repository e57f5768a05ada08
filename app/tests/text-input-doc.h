// A document opened for the text-input bridge's tests, fuzzer and benchmarks: the file object
// on a copy of the document, one complete layout of the main text (ostx doc edit's words by
// default: 320 pixels wide at 96 dots per inch), and the bridge over both, with the engine's
// edits counted as the word screen counts them.
#pragma once

#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/text-input-bridge.h"
#include "core/scratch.h"
#include "graphics/font-manager-quartz.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace text_input_doc {

struct LayoutWords {
    int32_t width = 320;
    int32_t dpi = 96;
    int32_t height = 768;
    double scale = 1.0;
};

class Doc {
public:
    /// Opens a copy of `source` made in `folder` (which must exist and outlive the document),
    /// with its scratch folders there too.
    Doc(const std::string& source, const std::filesystem::path& folder, LayoutWords words = {})
        : m_words(words) {
        std::filesystem::create_directories(folder / "scratch");
        ScratchSetRoot((folder / "scratch").c_str());
        path = (folder / std::filesystem::path(source).filename()).string();
        std::filesystem::copy_file(source, path,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        file = PagewellFile::initWithFile(path);
        openResult = file->openFile(nullptr);
        if (openResult != kResultOk)
            return;
        std::lock_guard<PagewellFile> hold(*file);
        (void)pgw_file_register_callback(file->file(), kPgwCallbackUpdateCommands,
                                         reinterpret_cast<pgw_callback_function>(&Doc::Counted),
                                         this);
        (void)pgw_file_set_configuration_bool(file->file(), kPgwConfigRenderSelections, false);
        pgw_pagination_settings s{};
        s.table_width = words.width;
        s.view_mask = 1;
        s.view_height = words.height;
        s.wrap_width = words.width;
        s.margin = 5;
        s.resolution = words.dpi;
        openResult = pgw_file_initialize_word_wrap_pagination(file->file(), &s, 5000, &pagination);
        while (openResult == kResultOk) {
            uint32_t percent = 0;
            openResult = pgw_pagination_process_chunk(pagination, &percent);
        }
        if (openResult == kErrPgwPaginationComplete)
            openResult = kResultOk;
        fonts = new DFontManagerQuartz;
        (void)fonts->Init();
        bridge.setFile(file);
        bridge.setActivePagination(pagination);
        bridge.setScreenScale(words.scale);
        bridge.setFontManager(fonts);
        bridge.setEditCounter(&edits);
    }
    ~Doc() {
        bridge.setFontManager(nullptr);
        if (fonts != nullptr)
            (void)fonts->ReleaseFontManager();
        if (pagination != nullptr) {
            std::lock_guard<PagewellFile> hold(*file);
            (void)pgw_release_pagination(&pagination);
        }
        if (file != nullptr)
            (void)file->closeFile();
        ScratchSetRoot(nullptr);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    bool ok() const { return openResult == kResultOk; }

    /// The whole main text as the engine reads it (controls as spaces), without the final
    /// paragraph mark.
    std::u16string Text() {
        std::lock_guard<PagewellFile> hold(*file);
        uint32_t first = 0, end = 0;
        if (pgw_file_get_character_count(file->file(), kPgwViewMain, &first, &end) != kResultOk ||
            end <= first)
            return u"";
        const int32_t count = int32_t(end - first - 1);
        std::u16string out(size_t(count) + 1, u'\0');
        int32_t length = count + 1;
        if (pgw_file_get_predictive_text(file->file(), kPgwViewMain, first, count,
                                         reinterpret_cast<uint16_t*>(out.data()),
                                         &length) != kResultOk)
            return u"";
        out.resize(size_t(std::clamp(length, 0, count)));
        return out;
    }
    /// The engine's selection as {start, end} in the order it reports them.
    std::pair<uint32_t, uint32_t> Selection() {
        std::lock_guard<PagewellFile> hold(*file);
        uint32_t s = 0, e = 0;
        (void)pgw_file_get_selection(file->file(), nullptr, &s, &e, nullptr);
        return {s, e};
    }
    ResultCode Select(uint32_t start, uint32_t end) {
        std::lock_guard<PagewellFile> hold(*file);
        return pgw_file_set_selection(file->file(), kPgwViewMain, start, end);
    }

    std::string path;
    std::shared_ptr<PagewellFile> file;
    pgw_pagination* pagination = nullptr;
    DFontManagerQuartz* fonts = nullptr;
    std::atomic<uint64_t> edits{0};
    TextInputBridge bridge;
    ResultCode openResult = kResultOk;

private:
    static void Counted(pgw_pagination*, const pgw_update_command*, uint32_t, const void* context) {
        // As the word screen does: counted, then the bridge told on the main thread.
        Doc* doc = static_cast<Doc*>(const_cast<void*>(context));
        doc->edits.fetch_add(1);
        doc->bridge.textChangedOutside();
    }
    LayoutWords m_words;
};

} // namespace text_input_doc
