// An in-memory document that edits itself the way the model does, for tests of what the view
// and the layout do after a change: it changes its own text and formats, keeps every CP-keyed
// record of the table document (formats, paragraphs, hidden text, cell and row marks, levels)
// in step, and broadcasts the selection, caret and data-change messages
// the model broadcasts (channels 2004 and 2005) on its own listener manager. It is also the
// selection changer the view sets selections through.
//
// Edits are described in the CPs before the edit; several edits sent in one message are given
// in ascending order and must not overlap.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "table-provider.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/store-messages.h"

/// The platform of a document that talks to its views: it has a listener manager.
class EditingExtender : public LayoutExtender {
public:
    explicit EditingExtender(DListenerManager* listeners) : m_listeners(listeners) {}
    DListenerManager* GetListenerManager() override { return m_listeners; }

private:
    DListenerManager* m_listeners;
};

/// What a data-change message carries besides its records.
struct EditMessageInfo {
    /// The DataChangeType: 0 text, 1 formatting, 3 table structure, 5 hyperlink.
    uint32_t kind = 0;
    /// Message flags (1 hidden text changed, 0x40 undo or redo).
    uint32_t flags = 0;
    /// Flags of every record (bits 0 to 2: numbering further down may change).
    uint32_t changeFlags = 0;
};

class EditingProvider : public TableProvider, public ISelectionChanger {
public:
    /// One replacement: [start, end) of the text before the message becomes `text`.
    struct Edit {
        uint32_t start;
        uint32_t end;
        std::u16string text;
    };

    using MessageInfo = EditMessageInfo;

    DListenerManager listeners;
    EditingExtender extender{&listeners};
    /// Every message broadcast, as (channel, type), and the first failure a listener returned.
    std::vector<std::pair<unsigned, uint32_t>> sent;
    ResultCode lastBroadcast = 0;

    /// The footnote story: read and edited like the main text (its own tables, formats and
    /// hidden text included); the other stories are empty.
    std::u16string footnotes;

    EditingProvider() { changer = this; }

    /// Runs `read` on the story of `domain`, the footnotes swapped in for the main text.
    template <typename Read> ResultCode InStory(DomainType domain, Read read) {
        if (domain != kDomainFootnotes)
            return read(domain);
        SwapStories();
        const ResultCode rc = read(kDomainMain);
        SwapStories();
        return rc;
    }
    void SwapStories() {
        std::swap(text, footnotes);
        std::swap(levels, m_footnotes.levels);
        std::swap(marks, m_footnotes.marks);
        std::swap(rows, m_footnotes.rows);
        std::swap(formats, m_footnotes.formats);
        std::swap(paragraphs, m_footnotes.paragraphs);
        std::swap(hidden, m_footnotes.hidden);
    }

    ResultCode GetTotalNumChars(uint32_t* count) override {
        *count = Size() + uint32_t(footnotes.size());
        return 0;
    }
    ResultCode GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end) override {
        return InStory(domain,
                       [&](DomainType d) { return TableProvider::GetDomainRange(d, start, end); });
    }
    ResultCode GetText(DomainType domain, uint32_t cp, uint32_t count, VString* out) override {
        return InStory(domain,
                       [&](DomainType d) { return TableProvider::GetText(d, cp, count, out); });
    }
    ResultCode GetCharacterFormat(DomainType domain, uint32_t cp, uint32_t* runStart,
                                  uint32_t* runEnd, wdSmallCHP* chp) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetCharacterFormat(d, cp, runStart, runEnd, chp);
        });
    }
    ResultCode GetParagraphFormat(DomainType domain, uint32_t cp, uint32_t* start, uint32_t* end,
                                  wdSmallPAP* pap) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetParagraphFormat(d, cp, start, end, pap);
        });
    }
    ResultCode GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start, uint32_t* end,
                                   uint8_t* displayable, uint32_t* reasons) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetDisplayableRange(d, cp, start, end, displayable, reasons);
        });
    }
    ResultCode GetVisibleParagraphBounds(DomainType domain, uint32_t cp, uint32_t* start,
                                         uint32_t* end) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetVisibleParagraphBounds(d, cp, start, end);
        });
    }
    ResultCode GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                           uint32_t* breakClass) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetCharType(d, cp, type, breakClass);
        });
    }
    ResultCode GetRowFormat(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* rowStart,
                            uint32_t* rowEnd, wdSmallTAP* tap) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetRowFormat(d, cp, depth, rowStart, rowEnd, tap);
        });
    }
    ResultCode GetCellRange(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* start,
                            uint32_t* end) override {
        return InStory(domain, [&](DomainType d) {
            return TableProvider::GetCellRange(d, cp, depth, start, end);
        });
    }

    // ---- Text edits: each sends one data-change message ----

    ResultCode Insert(uint32_t cp, const std::u16string& s, MessageInfo info = {}) {
        return ApplyEdits(kDomainMain, {{cp, cp, s}}, info);
    }
    ResultCode Delete(uint32_t start, uint32_t end, MessageInfo info = {}) {
        return ApplyEdits(kDomainMain, {{start, end, u""}}, info);
    }
    ResultCode ReplaceRange(uint32_t start, uint32_t end, const std::u16string& s,
                            MessageInfo info = {}) {
        return ApplyEdits(kDomainMain, {{start, end, s}}, info);
    }

    /// Applies every edit (edits of the main text and the footnotes change the text held here;
    /// edits of another story are reported and nothing else) and sends one message with one record
    /// per edit.
    ResultCode ApplyEdits(DomainType domain, const std::vector<Edit>& edits, MessageInfo info) {
        if (domain == kDomainMain || domain == kDomainFootnotes) {
            const DSelection kept = selection;
            if (domain == kDomainFootnotes)
                SwapStories();
            for (auto it = edits.rbegin(); it != edits.rend(); ++it)
                ReplaceText(it->start, it->end, it->text);
            if (domain == kDomainFootnotes) {
                SwapStories();
                selection = kept; // the selection is in the main text
            }
        }
        auto* message = new DDataChangeMessage();
        message->SetKind(info.kind);
        message->SetFlags(info.flags);
        int64_t shift = 0;
        ResultCode rc = 0;
        for (const Edit& e : edits) {
            DataChange* change = nullptr;
            rc = message->AddDataChangeForDomain(domain, &change);
            if (rc != 0)
                break;
            const int32_t delta = int32_t(e.text.size()) - int32_t(e.end - e.start);
            change->preStart = e.start;
            change->preEnd = e.end;
            change->postStart = uint32_t(e.start + shift);
            change->postEnd = uint32_t(e.start + shift + e.text.size());
            change->delta = delta;
            change->flags = info.changeFlags;
            shift += delta;
        }
        if (rc == 0)
            rc = Broadcast(WordChannel::kDataChange, message);
        message->Release();
        return rc;
    }

    /// Gives [start, end) the character format `chp` and reports a formatting change (kind 1)
    /// over it, as the model does after a format command.
    ResultCode FormatCharacters(uint32_t start, uint32_t end, const wdSmallCHP& chp,
                                MessageInfo info = {1, 0, 0}) {
        std::vector<FormatRange> kept;
        for (const FormatRange& f : formats) {
            if (f.end <= start || f.start >= end) {
                kept.push_back(f);
                continue;
            }
            if (f.start < start)
                kept.push_back({f.start, start, f.chp});
            if (f.end > end)
                kept.push_back({end, f.end, f.chp});
        }
        kept.push_back({start, end, chp});
        std::sort(kept.begin(), kept.end(),
                  [](const FormatRange& a, const FormatRange& b) { return a.start < b.start; });
        formats = kept;
        return ReportUnchangedLength(kDomainMain, start, end, info);
    }

    /// Gives the paragraph holding `cp` the format `pap` and reports it (kind 1).
    ResultCode FormatParagraph(uint32_t cp, const wdSmallPAP& pap, MessageInfo info = {1, 0, 0}) {
        const uint32_t s = ParagraphStart(cp);
        paragraphs[s] = pap;
        return ReportUnchangedLength(kDomainMain, s, ParagraphEnd(cp), info);
    }

    /// Reports a change over [start, end) that kept the text's length (a format, or text
    /// changed in place by the test itself).
    ResultCode ReportUnchangedLength(DomainType domain, uint32_t start, uint32_t end,
                                     MessageInfo info) {
        auto* message = new DDataChangeMessage();
        message->SetKind(info.kind);
        message->SetFlags(info.flags);
        DataChange* change = nullptr;
        ResultCode rc = message->AddDataChangeForDomain(domain, &change);
        if (rc == 0) {
            change->preStart = change->postStart = start;
            change->preEnd = change->postEnd = end;
            change->delta = 0;
            change->flags = info.changeFlags;
            rc = Broadcast(WordChannel::kDataChange, message);
        }
        message->Release();
        return rc;
    }

    // ---- Selections ----

    /// Sets the main story's selection as the model does: a caret about to leave says so, the
    /// message carries the range whose highlight changes (a caret or an unchanged range
    /// carries none and is not sent) and goes out once the new selection is in place, and a
    /// caret arriving says so.
    ResultCode Select(uint32_t start, uint32_t end, uint32_t source = kSelectionByModel) {
        const DSelection old = selection;
        const bool oldCaret = old.start == old.end;
        const bool newCaret = start == end;
        const bool stationary = oldCaret && newCaret && old.start == start;
        ResultCode rc = 0;
        if (!stationary && !newCaret && oldCaret)
            rc = SendCursorChange(old.start, false, source);
        // The range whose highlight changes: the new one after a caret, else the part between
        // the two ends when the starts agree, else the union; a caret after a range: the old.
        uint32_t a = 0, b = 0;
        const uint32_t os = std::min(old.start, old.end), oe = std::max(old.start, old.end);
        const uint32_t ns = std::min(start, end), ne = std::max(start, end);
        if (oldCaret) {
            a = ns;
            b = ne;
        } else if (newCaret) {
            a = os;
            b = oe;
        } else if (os == ns && oe == ne) {
            a = b = 0;
        } else if (os == ns) {
            a = std::min(oe, ne);
            b = std::max(oe, ne);
        } else {
            a = std::min(os, ns);
            b = std::max(oe, ne);
        }
        selectionDomain = kDomainMain;
        selection = {start, end};
        if (rc == 0 && a != b) {
            auto* message = new DSelectionChangeMessage();
            message->SetDomain(kDomainMain);
            message->SetSource(source);
            rc = message->AddRange(a, b);
            if (rc == 0)
                rc = Broadcast(WordChannel::kSelection, message);
            message->Release();
        }
        if (rc == 0 && newCaret && !stationary)
            rc = SendCursorChange(start, true, source);
        return rc;
    }

    ResultCode SendCursorChange(uint32_t cp, bool shown, uint32_t source) {
        auto* message = new DCursorChangeMessage();
        message->Set(kDomainMain, cp, shown, source);
        ResultCode rc = Broadcast(WordChannel::kSelection, message);
        message->Release();
        return rc;
    }

    // ISelectionChanger: the first range becomes the selection.
    ResultCode SetSelection(DomainType domain, unsigned count, DSelection* selections,
                            SelectionSourceType source, uint32_t, uint32_t) override {
        if (domain != kDomainMain || count == 0 || !selections)
            return 0x07370902;
        return Select(selections[0].start, selections[0].end, source);
    }

    ResultCode Broadcast(unsigned channel, IMessage* message) {
        sent.emplace_back(channel, message->GetType());
        lastBroadcast = listeners.BroadcastMessage(channel, message);
        return lastBroadcast;
    }

    /// Top-level text is answered as the whole run of text paragraphs around the CP, as the
    /// model answers it; tables and cell text as the table document answers them.
    ResultCode GetDataRange(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* start,
                            uint32_t* end, DDataType* type) override {
        return InStory(domain,
                       [&](DomainType d) { return RunDataRange(d, cp, depth, start, end, type); });
    }
    ResultCode RunDataRange(DomainType domain, uint32_t cp, uint32_t depth, uint32_t* start,
                            uint32_t* end, DDataType* type) {
        OSTX_TRY(TableProvider::GetDataRange(domain, cp, depth, start, end, type));
        if (*type != dtText || depth != 0)
            return 0;
        uint32_t s = 0, e = 0;
        DDataType t = dtText;
        while (*start > 0 && TableProvider::GetDataRange(domain, *start - 1, 0, &s, &e, &t) == 0 &&
               t == dtText && s < *start)
            *start = s;
        while (*end < Size() && TableProvider::GetDataRange(domain, *end, 0, &s, &e, &t) == 0 &&
               t == dtText && e > *end)
            *end = e;
        return 0;
    }

    /// Inserted text takes the table level of the text it goes into.
    uint8_t LevelForInsertion(uint32_t cp) const {
        if (cp < levels.size())
            return levels[cp];
        return levels.empty() ? 0 : levels.back();
    }

    // ---- Keeping the CP-keyed records in step ----

    /// Where a CP before an edit of [start, end) into `count` characters lies after it; CPs
    /// inside the replaced text go to its start.
    static uint32_t MapCp(uint32_t cp, uint32_t start, uint32_t end, uint32_t count) {
        if (cp < start)
            return cp;
        if (cp < end)
            return start;
        return cp - (end - start) + count;
    }

    void ReplaceText(uint32_t start, uint32_t end, const std::u16string& s) {
        const uint32_t n = uint32_t(s.size());
        const uint8_t level = LevelForInsertion(start);
        text.replace(start, end - start, s);
        if (levels.size() < start)
            levels.resize(start, 0);
        levels.erase(levels.begin() + start, levels.begin() + std::min<size_t>(end, levels.size()));
        levels.insert(levels.begin() + start, n, level);
        // A range holding the edit point grows with inserted text; one inside the removed
        // text shrinks away.
        std::vector<FormatRange> kept;
        for (FormatRange f : formats) {
            const uint32_t a = MapCp(f.start, start, end, n);
            uint32_t b = f.end >= end ? f.end - (end - start) + n : std::max(start, a);
            if (b > a)
                kept.push_back({a, b, f.chp});
        }
        formats = kept;
        hidden = MapRanges(hidden, start, end, n);
        paragraphs = MapParagraphKeys(paragraphs, start, end, n);
        numbers = MapParagraphKeys(numbers, start, end, n);
        pictures = MapCharacterKeys(pictures, start, end, n);
        footnoteRefs = MapCharacterKeys(footnoteRefs, start, end, n);
        marks = MapCharacterKeys(marks, start, end, n);
        rows = MapCharacterKeys(rows, start, end, n);
        selection.start = std::min<uint32_t>(MapCp(selection.start, start, end, n), Size());
        selection.end = std::min<uint32_t>(MapCp(selection.end, start, end, n), Size());
    }

    /// Keys that are paragraph starts: a paragraph starting at the edit point keeps its start;
    /// one starting inside the removed text is gone.
    template <typename Map>
    static Map MapParagraphKeys(const Map& in, uint32_t start, uint32_t end, uint32_t n) {
        Map out;
        for (const auto& [k, v] : in) {
            if (k > start && k < end)
                continue;
            out.emplace(k <= start ? k : k - (end - start) + n, v);
        }
        return out;
    }

    /// Keys that are characters: removed with the text, moved on by text inserted before them.
    template <typename Map>
    static Map MapCharacterKeys(const Map& in, uint32_t start, uint32_t end, uint32_t n) {
        Map out;
        for (const auto& [k, v] : in) {
            if (k >= start && k < end)
                continue;
            out.emplace(k < start ? k : k - (end - start) + n, v);
        }
        return out;
    }

    static std::vector<std::pair<uint32_t, uint32_t>>
    MapRanges(const std::vector<std::pair<uint32_t, uint32_t>>& in, uint32_t start, uint32_t end,
              uint32_t n) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& [a, b] : in) {
            const uint32_t x = MapCp(a, start, end, n);
            const uint32_t y = b > start && b <= end ? start : MapCp(b, start, end, n);
            if (y > x)
                out.emplace_back(x, y);
        }
        return out;
    }

private:
    /// The footnote story's records while the main text's are in place.
    struct StoryRecords {
        std::vector<uint8_t> levels;
        std::map<uint32_t, bool> marks;
        std::map<uint32_t, RowFormat> rows;
        std::vector<FormatRange> formats;
        std::map<uint32_t, wdSmallPAP> paragraphs;
        std::vector<std::pair<uint32_t, uint32_t>> hidden;
    } m_footnotes;
};
