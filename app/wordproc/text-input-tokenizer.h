// The text system's tokenizer over the word screen's text: line boundaries in a layout
// direction come from the engine's layout (through the bridge's probing moves); characters,
// words, sentences and paragraphs come from Qt's text boundary finder over the text the bridge
// reads (its cache).
#pragma once

#include "app/wordproc/text-input-bridge.h"

#include <optional>

/// Units of the text system.
enum class TextGranularity { kCharacter = 0, kWord = 1, kSentence = 2, kParagraph = 3, kLine = 4,
                             kDocument = 5 };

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
    bool isPositionWithinTextUnit(IndexedPosition p, TextGranularity unit,
                                  TextDirection direction);

private:
    /// The text around `p` that the finder looks at: [first, first + text.size()).
    struct Window {
        uint32_t first = 0;
        std::u16string text;
    };
    Window WindowAround(IndexedPosition p);

    TextInputBridge& m_bridge;
};
