/*
 * Answers where text units begin and end around a position, choosing the source by unit.
 * Paragraphs, the document and lines in a layout direction are put to the bridge, while Qt's
 * boundary finder serves characters, words and sentences. The finder sees only a window of text,
 * so a position becomes an offset into the window on the way in, and the window's start is added
 * to the result on the way out. Nothing is remembered between calls here; the shared state is the
 * bridge's, with its text cache and probing moves. An empty optional means that there is no such
 * boundary or range.
 */
#include "app/wordproc/text-input-tokenizer.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace text_input_tokenizer {

/// How much text around a position the boundary finder sees on each side.
constexpr uint32_t kWindowSide = 256;

// Storage directions give false, which keeps a line question asked in one of them off the engine's
// layout path in the two yes-or-no queries.
bool IsLayout(TextDirection d) {
    return d == TextDirection::kRight || d == TextDirection::kLeft || d == TextDirection::kUp ||
           d == TextDirection::kDown;
}

/// Storage and layout directions reduced to forward or backward in the text.
bool Forward(TextDirection d) {
    return d == TextDirection::kForward || d == TextDirection::kRight || d == TextDirection::kDown;
}

/// The engine's layout direction for a line boundary in `d`.
TextDirection LineDirection(TextDirection d) {
    switch (d) {
    case TextDirection::kForward:
        return TextDirection::kRight;
    case TextDirection::kBackward:
        return TextDirection::kLeft;
    default:
        return d;
    }
}

// Sideways directions turn into storage ones, which is enough because the result goes through
// LineDirection: kRight gives kBackward here and then kLeft there.
TextDirection Opposite(TextDirection d) {
    switch (d) {
    case TextDirection::kRight:
        return TextDirection::kBackward;
    case TextDirection::kLeft:
        return TextDirection::kForward;
    case TextDirection::kUp:
        return TextDirection::kDown;
    case TextDirection::kDown:
        return TextDirection::kUp;
    case TextDirection::kForward:
        return TextDirection::kBackward;
    case TextDirection::kBackward:
        return TextDirection::kForward;
    }
    // Reached only by a value outside the enumerators.
    return TextDirection::kForward;
}

QTextBoundaryFinder::BoundaryType FinderType(TextGranularity unit) {
    switch (unit) {
    case TextGranularity::kWord:
        return QTextBoundaryFinder::Word;
    case TextGranularity::kSentence:
        return QTextBoundaryFinder::Sentence;
    case TextGranularity::kLine:
        return QTextBoundaryFinder::Line;
    // Characters end up here as grapheme clusters, so a surrogate pair or a letter with combining
    // marks counts as one unit. Paragraph and document questions are answered before a finder is
    // built.
    default:
        return QTextBoundaryFinder::Grapheme;
    }
}

} // namespace text_input_tokenizer

using namespace text_input_tokenizer;

PagewellTextInputTokenizer::PagewellTextInputTokenizer(TextInputBridge& bridge)
    : m_bridge(bridge) {}

PagewellTextInputTokenizer::Window PagewellTextInputTokenizer::WindowAround(IndexedPosition p) {
    Window w;
    const uint32_t at = uint32_t(std::max(p.index, 0));
    // The subtraction is guarded because the values are unsigned. Position 1000 gives first 744
    // and a request for 512 units; position 100 gives first 0 and a request for 356.
    w.first = at > kWindowSide ? at - kWindowSide : 0;
    w.text = m_bridge.textInRange({w.first, (at - w.first) + kWindowSide});
    return w;
}

std::optional<IndexedRange> PagewellTextInputTokenizer::ParagraphHolding(int32_t at) {
    // The position after the last character holds no character, so the end of the text has no
    // paragraph here, and an empty document has none at all.
    if (at < 0 || at >= m_bridge.endOfDocument().index)
        return std::nullopt;
    // Backward from the next position finds this paragraph's start also when `at` is its mark
    // (the next position then starts the following paragraph).
    const std::optional<IndexedPosition> start = m_bridge.paragraphBoundaryFrom({at + 1}, false);
    // With a paragraph in [10, 20) and its mark at 19, `at` 19 searches backward from 20 and finds
    // 10, then forward from 19 and finds 20, giving {10, 10}.
    const std::optional<IndexedPosition> end = m_bridge.paragraphBoundaryFrom({at}, true);
    // The two moves must bracket `at`; this also keeps the unsigned length below from wrapping.
    if (!start || !end || start->index > at || end->index <= at)
        return std::nullopt;
    return IndexedRange{{uint32_t(start->index), uint32_t(end->index - start->index)}};
}

std::optional<IndexedPosition>
PagewellTextInputTokenizer::positionFromPositionToBoundary(IndexedPosition p, TextGranularity unit,
                                                           TextDirection direction) {
    if (unit == TextGranularity::kLine)
        return m_bridge.lineBoundaryFrom(p, LineDirection(direction));
    if (unit == TextGranularity::kParagraph)
        return m_bridge.paragraphBoundaryFrom(p, Forward(direction));
    if (unit == TextGranularity::kDocument) {
        const IndexedPosition target =
            Forward(direction) ? m_bridge.endOfDocument() : m_bridge.beginningOfDocument();
        // A position already at the target has no further boundary, so callers get nothing rather
        // than the same position again.
        return target == p ? std::nullopt : std::optional(target);
    }
    // A negative index must stop here: WindowAround clamps it to 0, but the unsigned cast for the
    // offset below would turn it into a huge number.
    if (p.index < 0)
        return std::nullopt;
    const Window w = WindowAround(p);
    const QString text = QString::fromUtf16(w.text.data(), qsizetype(w.text.size()));
    QTextBoundaryFinder finder(FinderType(unit), text);
    const qsizetype offset = qsizetype(uint32_t(p.index) - w.first);
    // An offset equal to the size is allowed, since it is the position after the last unit read;
    // anything beyond lies outside the text that came back.
    if (offset > text.size())
        return std::nullopt;
    finder.setPosition(offset);
    const qsizetype next =
        Forward(direction) ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The finder answers -1 when it runs out of boundaries.
    if (next < 0 || next == offset)
        return std::nullopt;
    // Back from window offset to document position: with first 744, a boundary at offset 260 is
    // position 1004.
    return IndexedPosition{int32_t(w.first + uint32_t(next))};
}

bool PagewellTextInputTokenizer::isPositionAtBoundary(IndexedPosition p, TextGranularity unit,
                                                      TextDirection direction) {
    if (unit == TextGranularity::kLine && IsLayout(direction)) {
        // At a line's boundary when the search in that direction finds nothing else.
        const std::optional<IndexedPosition> q = m_bridge.lineBoundaryFrom(p, direction);
        return !q.has_value() || *q == p;
    }
    if (unit == TextGranularity::kDocument)
        return p ==
               (Forward(direction) ? m_bridge.endOfDocument() : m_bridge.beginningOfDocument());
    if (p.index < 0)
        return false;
    if (unit == TextGranularity::kParagraph) {
        const int32_t end = m_bridge.endOfDocument().index;
        // Both ends of the text are settled first, because ParagraphHolding finds nothing at the
        // end position. The direction plays no part for paragraphs.
        if (p.index == 0 || p.index == end)
            return true;
        const std::optional<IndexedRange> para = ParagraphHolding(p.index);
        // Testing the start is enough, as a paragraph's end is the start of the next one.
        return para && int64_t(para->range.location) == p.index;
    }
    const Window w = WindowAround(p);
    const QString text = QString::fromUtf16(w.text.data(), qsizetype(w.text.size()));
    QTextBoundaryFinder finder(FinderType(unit), text);
    const qsizetype offset = qsizetype(uint32_t(p.index) - w.first);
    if (offset > text.size())
        return false;
    finder.setPosition(offset);
    if (!finder.isAtBoundary())
        return false;
    if (unit != TextGranularity::kWord)
        return true;
    // A word's boundary counts in the direction that leaves the word.
    const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
    return Forward(direction) ? bool(reasons & QTextBoundaryFinder::EndOfItem)
                              : bool(reasons & QTextBoundaryFinder::StartOfItem);
}

std::optional<IndexedRange>
PagewellTextInputTokenizer::rangeEnclosingPosition(IndexedPosition p, TextGranularity unit,
                                                   TextDirection direction) {
    if (unit == TextGranularity::kLine) {
        const std::optional<IndexedPosition> q =
            m_bridge.lineBoundaryFrom(p, LineDirection(direction));
        const std::optional<IndexedPosition> r =
            m_bridge.lineBoundaryFrom(p, LineDirection(Opposite(direction)));
        // A boundary not found is the position itself; the range runs from the smaller end
        // whichever way the search went.
        const int32_t a = q ? q->index : p.index;
        const int32_t b = r ? r->index : p.index;
        // The subtraction is done in 64 bits so that it cannot overflow. With p 12, q 20 and r 5
        // the range is {5, 15}; with neither boundary found it is {12, 0}.
        return IndexedRange{
            {uint32_t(std::max(std::min(a, b), 0)), uint32_t(std::abs(int64_t(b) - int64_t(a)))}};
    }
    if (unit == TextGranularity::kDocument) {
        return IndexedRange{{0, uint32_t(std::max(m_bridge.endOfDocument().index, 0))}};
    }
    if (p.index < 0)
        return std::nullopt;
    // At the seam between two paragraphs the direction decides: with one starting at 20, forward
    // from 20 takes that one and backward takes the one holding 19. Backward from 0 asks for -1
    // and gets nothing.
    if (unit == TextGranularity::kParagraph)
        return ParagraphHolding(Forward(direction) ? p.index : p.index - 1);
    const Window w = WindowAround(p);
    const QString text = QString::fromUtf16(w.text.data(), qsizetype(w.text.size()));
    const qsizetype offset = qsizetype(uint32_t(p.index) - w.first);
    if (offset > text.size())
        return std::nullopt;
    QTextBoundaryFinder finder(FinderType(unit), text);
    // The unit that holds the character on the direction's side of the position.
    qsizetype at = Forward(direction) ? offset : offset - 1;
    // No character lies on that side, as when looking forward from the end of the window's text or
    // backward from its start.
    if (at < 0 || at >= text.size())
        return std::nullopt;
    // Starting one past the character lets the backward search stop at a boundary directly before
    // it. In "ab cd" with `at` 3, the search from 4 finds 3 and the search from 3 finds 5, so the
    // unit is "cd"; a backward search from 3 itself would miss that start.
    finder.setPosition(at + 1);
    const qsizetype start = finder.toPreviousBoundary();
    finder.setPosition(at);
    const qsizetype end = finder.toNextBoundary();
    if (start < 0 || end < 0 || end <= start)
        return std::nullopt;
    if (unit == TextGranularity::kWord) {
        // Spaces and punctuation between words belong to no word.
        finder.setPosition(start);
        // In "ab cd" the boundary at 2 ends a word without starting one, so the space after it
        // yields no range.
        if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            return std::nullopt;
    }
    return IndexedRange{{w.first + uint32_t(start), uint32_t(end - start)}};
}

bool PagewellTextInputTokenizer::isPositionWithinTextUnit(IndexedPosition p, TextGranularity unit,
                                                          TextDirection direction) {
    if (unit == TextGranularity::kLine && IsLayout(direction))
        return m_bridge.isPositionWithinTextUnit(p);
    if (unit == TextGranularity::kDocument)
        return true;
    const std::optional<IndexedRange> r = rangeEnclosingPosition(p, unit, direction);
    if (!r)
        return false;
    // Both comparisons are strict, so a position on either edge is not within the unit: for {3, 2}
    // only 4 is.
    return uint32_t(p.index) > r->range.location && uint32_t(p.index) < r->range.end();
}
