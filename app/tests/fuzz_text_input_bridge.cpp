// Drives fuzzed sequences of text-input operations (typing, compositions, commits, replacement
// ranges, Backspace, Delete, Return, arrows, selection moves) through the bridge into a small
// document, and after each step compares the document's text, the selection and the marked
// range with a plain model, and a read through the bridge's text cache with the model's text.
// OSTX_FUZZ_TRACE=1 prints each step.
#include "text-input-doc.h"

#include "testsupport/scoped-dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace fuzz_text_input_bridge {

/// The model: the text (paragraph marks as CR, the final one left out), the selection and the
/// marked range. What a selection holding a paragraph mark becomes when typed over is the
/// engine's editing rule, not the bridge's, so the ranges chosen here stop before a mark.
struct Model {
    std::u16string text;
    /// The text as the engine reads it: marks as spaces.
    std::u16string Shown() const {
        std::u16string out = text;
        for (char16_t& c : out)
            if (c == u'\r')
                c = u' ';
        return out;
    }
    /// The end of a range from `a` to `e` that holds no paragraph mark.
    uint32_t BeforeMark(uint32_t a, uint32_t e) const {
        const size_t mark = text.find(u'\r', a);
        return mark != std::u16string::npos && mark < e ? uint32_t(mark) : e;
    }
    uint32_t start = 0, end = 0;
    TextRange marked;

    static bool High(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
    static bool Low(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
    /// Moves `p` off the middle of a surrogate pair, forwards.
    uint32_t Snap(uint32_t p) const {
        p = std::min<uint32_t>(p, uint32_t(text.size()));
        if (p > 0 && p < text.size() && High(text[p - 1]) && Low(text[p]))
            ++p;
        return p;
    }
    void Replace(uint32_t at, uint32_t length, const std::u16string& with) {
        text.replace(at, length, with);
    }
    void Caret(uint32_t p) { start = end = p; }
    /// The engine's commit of pending text: a selection collapses to its end.
    void Commit() {
        if (!marked.none() && start != end)
            Caret(end);
        marked = {};
    }
    uint32_t Before(uint32_t p) const {
        if (p == 0)
            return 0;
        return p >= 2 && Low(text[p - 1]) && High(text[p - 2]) ? p - 2 : p - 1;
    }
    uint32_t After(uint32_t p) const {
        if (p >= text.size())
            return p;
        return p + 1 < text.size() && High(text[p]) && Low(text[p + 1]) ? p + 2 : p + 1;
    }
};

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    /// 0 to `n` letters, spaces and emoji.
    std::u16string Run(uint32_t n) {
        std::u16string out;
        const uint32_t length = Byte() % (n + 1);
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t b = Byte();
            if (b % 11 == 0)
                out += u"\U0001F600";
            else if (b % 7 == 0)
                out += u' ';
            else
                out += char16_t(u'a' + b % 26);
        }
        return out;
    }
};

std::unique_ptr<testsupport::ScopedDir>& Folder() {
    static std::unique_ptr<testsupport::ScopedDir> folder;
    return folder;
}

std::unique_ptr<text_input_doc::Doc>& Document() {
    static std::unique_ptr<text_input_doc::Doc> doc;
    return doc;
}

/// The document, made again every few hundred inputs so that its undo history stays small.
text_input_doc::Doc& Fresh() {
    static int uses = 0;
    auto& doc = Document();
    if (doc == nullptr || ++uses % 300 == 0) {
        if (Folder() == nullptr) {
            Folder() = std::make_unique<testsupport::ScopedDir>();
            std::ofstream(Folder()->path() / "start.txt", std::ios::binary) << "Start\r\n";
        }
        doc.reset();
        doc = std::make_unique<text_input_doc::Doc>((Folder()->path() / "start.txt").string(),
                                                    Folder()->path() / "doc");
        if (!doc->ok())
            std::abort();
        static bool registered = false;
        if (!registered) {
            // Registered once the engine's own statics exist, so the document closes before
            // they go at exit.
            registered = true;
            std::atexit([] {
                Document().reset();
                Folder().reset();
            });
        }
    }
    // Empty the text: everything selected and deleted.
    doc->bridge.unmarkText();
    {
        std::lock_guard<PagewellFile> hold(*doc->file);
        (void)pgw_file_select_all(doc->file->file());
        (void)pgw_file_enter_control_character(doc->file->file(), kPgwControlBackspace, false);
        (void)pgw_file_set_selection(doc->file->file(), kPgwViewMain, 0, 0);
    }
    doc->bridge.invalidateTextCache();
    if (!doc->Text().empty())
        std::abort();
    return *doc;
}

void Fail(const char* what, const Model& m, text_input_doc::Doc& doc) {
    std::fprintf(stderr, "mismatch: %s\nmodel [%u,%u) marked {%u,%u} text %zu units\n", what,
                 m.start, m.end, m.marked.location, m.marked.length, m.text.size());
    const std::u16string got = doc.Text(), want = m.Shown();
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const int a = i < want.size() ? want[i] : -1, b = i < got.size() ? got[i] : -1;
        if (a != b) {
            std::fprintf(stderr, "first difference at %zu: model %x, document %x\n", i, a, b);
            break;
        }
    }
    std::abort();
}

} // namespace fuzz_text_input_bridge

using namespace fuzz_text_input_bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_input_doc::Doc& doc = Fresh();
    TextInputBridge& b = doc.bridge;
    const bool trace = std::getenv("OSTX_FUZZ_TRACE") != nullptr;
    Model m;
    Input in{data, size};
    int steps = 0;
    while (in.More() && steps++ < 64) {
        const uint8_t op = in.Byte() % 13;
        bool resync = false;
        if (trace)
            std::fprintf(stderr, "op %u\n", op);
        switch (op) {
        case 0: { // typing
            std::u16string t = in.Run(4);
            if (t.empty())
                t = u"t";
            b.insertText(t);
            const TextRange r = m.marked.none() ? TextRange{m.start, m.end - m.start} : m.marked;
            m.Replace(r.location, r.length, t);
            m.Caret(r.location + uint32_t(t.size()));
            m.marked = {};
            break;
        }
        case 1: { // a composition
            std::u16string t = in.Run(3);
            if (t.empty())
                t = u"m";
            b.setMarkedText(t);
            const TextRange r = m.marked.none() ? TextRange{m.start, m.end - m.start} : m.marked;
            m.Replace(r.location, r.length, t);
            m.start = r.location;
            m.end = r.location + uint32_t(t.size());
            m.marked = {r.location, uint32_t(t.size())};
            break;
        }
        case 2: { // a dictated text with a line feed
            const std::u16string x = in.Run(2), y = in.Run(2);
            b.insertText(x + u"\n" + y);
            const TextRange r = m.marked.none() ? TextRange{m.start, m.end - m.start} : m.marked;
            m.Replace(r.location, r.length, x + u"\r" + y);
            m.Caret(r.location + uint32_t(x.size() + 1 + y.size()));
            m.marked = {};
            break;
        }
        case 3: // Backspace
            b.deleteBackward();
            if (!m.marked.none()) {
                m.Replace(m.marked.location, m.marked.length, u"");
                m.Caret(m.marked.location);
                m.marked = {};
            } else if (m.start != m.end) {
                m.Replace(m.start, m.end - m.start, u"");
                m.Caret(m.start);
            } else {
                const uint32_t from = m.Before(m.start);
                m.Replace(from, m.start - from, u"");
                m.Caret(from);
            }
            break;
        case 4: // Delete
            b.pressKey(TextInputKey::kDelete);
            m.Commit();
            if (m.start != m.end) {
                m.Replace(m.start, m.end - m.start, u"");
                m.Caret(m.start);
            } else {
                m.Replace(m.start, m.After(m.start) - m.start, u"");
            }
            break;
        case 5: // Left
        case 6: // Right
            b.pressKey(op == 5 ? TextInputKey::kLeft : TextInputKey::kRight);
            m.Commit();
            if (m.start != m.end)
                resync = true; // how a selection collapses is the engine's rule
            else
                m.Caret(op == 5 ? m.Before(m.start) : m.After(m.start));
            break;
        case 7: // the composition committed
            b.unmarkText();
            m.Commit();
            break;
        case 8: { // a replacement range
            std::u16string t = in.Run(3);
            if (t.empty())
                t = u"r";
            const uint32_t a = m.Snap(in.Byte() % (m.text.size() + 1));
            const uint32_t e = m.BeforeMark(a, m.Snap(a + in.Byte() % 4));
            b.replaceRange({a, e - a}, t);
            // A composition ends before the replacement (its range would name moved text).
            m.Commit();
            m.Replace(a, e - a, t);
            m.Caret(a + uint32_t(t.size()));
            break;
        }
        case 9: { // the selection moved
            const uint32_t a = m.Snap(in.Byte() % (m.text.size() + 1));
            const uint32_t e = m.BeforeMark(a, m.Snap(a + in.Byte() % 5));
            b.setSelectedTextRange({a, e - a});
            m.start = a;
            m.end = e;
            break;
        }
        case 10: // Return
            b.pressKey(TextInputKey::kReturn);
            {
                const TextRange r =
                    m.marked.none() ? TextRange{m.start, m.end - m.start} : m.marked;
                m.Replace(r.location, r.length, u"\r");
                m.Caret(r.location + 1);
                m.marked = {};
            }
            break;
        case 11: // Up, Down, Home, End: where they go is the layout's
        default: {
            static const TextInputKey keys[] = {TextInputKey::kUp, TextInputKey::kDown,
                                                TextInputKey::kHome, TextInputKey::kEnd};
            b.pressKey(keys[in.Byte() % 4]);
            m.Commit();
            resync = true;
            break;
        }
        }
        const std::pair<uint32_t, uint32_t> sel = doc.Selection();
        if (trace) {
            auto show = [](const std::u16string& t) {
                std::string out;
                for (char16_t c : t)
                    out += c < 0x80 ? char(c) : '?';
                return out;
            };
            std::fprintf(stderr, "  model \"%s\" [%u,%u)\n  doc   \"%s\" [%u,%u)\n",
                         show(m.Shown()).c_str(), m.start, m.end, show(doc.Text()).c_str(),
                         sel.first, sel.second);
        }
        if (resync) {
            if (sel.first > m.text.size() || sel.second > m.text.size())
                Fail("a move left the text", m, doc);
            if (m.Snap(sel.first) != sel.first || m.Snap(sel.second) != sel.second)
                Fail("a move stopped inside a surrogate pair", m, doc);
            m.start = std::min(sel.first, sel.second);
            m.end = std::max(sel.first, sel.second);
        }
        if (doc.Text() != m.Shown())
            Fail("text", m, doc);
        if (std::min(sel.first, sel.second) != m.start || std::max(sel.first, sel.second) != m.end)
            Fail("selection", m, doc);
        if (!(b.markedNSRange() == m.marked))
            Fail("marked range", m, doc);
        // A read through the cache agrees with the model wherever it lands.
        const uint32_t from = in.Byte() % (m.text.size() + 1);
        const uint32_t length = std::min<uint32_t>(in.Byte() % 40, uint32_t(m.text.size()) - from);
        if (b.textInRange({from, length}) != m.Shown().substr(from, length))
            Fail("cached text", m, doc);
    }
    return 0;
}
