// A word document opened through the word screen's file object for the text attributes
// screen's tests: a copy of a corpus file in a folder of its own, laid out once, whose text
// can be replaced by chosen paragraphs, selected, and formatted through the engine as a
// document of the user's would be.
#pragma once

#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace word_attributes {

class AttributesDoc {
public:
    /// The project's own blank document.
    static std::string Blank() { return std::string(OSTX_SOURCE_DIR) + "/app/files/resources/blank.doc"; }
    /// Opens a copy of `corpus` (a path inside the corpus, or an absolute path); `ok()` tells
    /// whether it opened.
    explicit AttributesDoc(const std::string& corpus = Blank()) {
        ScratchSetRoot((m_dir / "scratch").c_str());
        const std::string ext = std::filesystem::path(corpus).extension().string();
        m_path = m_dir / ("doc" + ext);
        std::filesystem::copy_file(corpus.starts_with("/") ? corpus : testsupport::CorpusPath(corpus),
                                   m_path);
        file = PagewellFile::initWithFile(m_path);
        m_ok = file->openFile(nullptr) == kResultOk;
        if (!m_ok)
            return;
        std::lock_guard<PagewellFile> hold(*file);
        pgw_pagination_settings settings{0, 640, 1, 960, 640, 5, 96, 0};
        if (pgw_file_initialize_word_wrap_pagination(file->file(), &settings, 0, &m_pagination) !=
            kResultOk) {
            m_ok = false;
            return;
        }
        uint32_t percent = 0;
        while (pgw_pagination_process_chunk(m_pagination, &percent) == kResultOk) {
        }
    }
    ~AttributesDoc() {
        if (file != nullptr) {
            std::lock_guard<PagewellFile> hold(*file);
            pgw_release_pagination(&m_pagination);
        }
        file.reset();
        ScratchSetRoot(nullptr);
    }
    bool ok() const { return m_ok; }
    const std::string& path() const { return m_path; }
    pgw_file* engine() const { return file->file(); }

    /// The whole text becomes these paragraphs; the caret ends after the last.
    void setParagraphs(const std::vector<std::u16string>& paragraphs) {
        std::lock_guard<PagewellFile> hold(*file);
        ASSERT_EQ(pgw_file_select_all(engine()), kResultOk);
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            if (i > 0)
                ASSERT_EQ(pgw_file_enter_control_character(engine(), kPgwControlReturn, false),
                          kResultOk);
            std::u16string text = paragraphs[i];
            ASSERT_EQ(pgw_file_enter_text(engine(), reinterpret_cast<const uint16_t*>(text.c_str())),
                      kResultOk);
        }
    }
    void select(uint32_t start, uint32_t end) {
        std::lock_guard<PagewellFile> hold(*file);
        ASSERT_EQ(pgw_file_set_selection(engine(), kPgwViewMain, start, end), kResultOk);
    }
    void selectAll() {
        std::lock_guard<PagewellFile> hold(*file);
        ASSERT_EQ(pgw_file_select_all(engine()), kResultOk);
    }
    /// Applies a character format made by `edit` to the selection.
    void formatCharacters(const std::function<void(pgw_char_format*)>& edit) {
        std::lock_guard<PagewellFile> hold(*file);
        pgw_char_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_character_format(engine(), &format), kResultOk);
        edit(format);
        EXPECT_EQ(pgw_file_set_character_format(engine(), format), kResultOk);
        pgw_release_character_format(&format);
    }
    void formatParagraphs(const std::function<void(pgw_para_format*)>& edit) {
        std::lock_guard<PagewellFile> hold(*file);
        pgw_para_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_paragraph_format(engine(), &format), kResultOk);
        edit(format);
        EXPECT_EQ(pgw_file_set_paragraph_format(engine(), format), kResultOk);
        pgw_release_paragraph_format(&format);
    }
    /// Reads the selection's character or paragraph format.
    template <typename Read> void readCharacters(const Read& read) {
        std::lock_guard<PagewellFile> hold(*file);
        pgw_char_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_character_format(engine(), &format), kResultOk);
        read(format);
        pgw_release_character_format(&format);
    }
    template <typename Read> void readParagraphs(const Read& read) {
        std::lock_guard<PagewellFile> hold(*file);
        pgw_para_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_paragraph_format(engine(), &format), kResultOk);
        read(format);
        pgw_release_paragraph_format(&format);
    }
    bool changed() {
        std::lock_guard<PagewellFile> hold(*file);
        bool changed = false;
        EXPECT_EQ(pgw_file_is_file_changed(engine(), &changed), kResultOk);
        return changed;
    }
    /// The main text, for comparing before and after.
    std::u16string text() {
        std::lock_guard<PagewellFile> hold(*file);
        uint32_t start = 0, end = 0;
        EXPECT_EQ(pgw_file_get_character_count(engine(), kPgwViewMain, &start, &end), kResultOk);
        std::u16string out(end - start, u'\0');
        int32_t count = int32_t(end - start);
        if (count > 0)
            EXPECT_EQ(pgw_file_get_predictive_text(engine(), kPgwViewMain, start, count,
                                                   reinterpret_cast<uint16_t*>(out.data()), &count),
                      kResultOk);
        out.resize(size_t(std::max(0, count)));
        return out;
    }

    std::shared_ptr<PagewellFile> file;

private:
    testsupport::ScopedDir m_dir;
    std::string m_path;
    pgw_pagination* m_pagination = nullptr;
    bool m_ok = false;
};

} // namespace word_attributes
