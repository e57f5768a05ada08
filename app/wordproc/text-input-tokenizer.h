// The text system's tokenizer over the word screen's text: line boundaries in a layout
// direction come from the engine's layout and paragraphs from the engine's paragraph moves
// (both through the bridge's probing moves); characters, words and sentences come from Qt's
// text boundary finder over the text the bridge reads (its cache), where paragraph marks read
// as spaces. A paragraph runs from its first character through its mark, so its end is the
// next one's start; the last one ends at the end of the text.
#pragma once

#include "app/wordproc/text-input-bridge.h"

#include <optional>

/// Units of the text system.
enum class TextGranularity {
    kCharacter = 0,
    kWord = 1,
    kSentence = 2,
    kParagraph = 3,
    kLine = 4,
    kDocument = 5
};

class PagewellTextInputTokenizer {
public:
    /// The tokenizer of `bridge`, which must outlive it.
    explicit PagewellTextInputTokenizer(TextInputBridge& bridge);

    bool isPositionAtBoundary(IndexedPosition p, TextGranularity unit, TextDirection direction);
    std::optional<IndexedPosition> positionFromPositionToBoundary(IndexedPosition p,
                                                                  TextGranularity unit,
                                                                  TextDirection direction);
    std::optional<IndexedRange> rangeEnclosingPosition(IndexedPosition p, TextGranularity unit,
                                                       TextDirection direction);
    bool isPositionWithinTextUnit(IndexedPosition p, TextGranularity unit, TextDirection direction);

private:
    /// The text around `p` that the finder looks at: [first, first + text.size()).
    struct Window {
        uint32_t first = 0;
        std::u16string text;
    };
    Window WindowAround(IndexedPosition p);
    /// The paragraph that holds the character at `at`.
    std::optional<IndexedRange> ParagraphHolding(int32_t at);

    TextInputBridge& m_bridge;
};
