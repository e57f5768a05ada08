// Helpers that find, the spell check and the word count share: text as UTF-16 units whatever
// form the model read it in, and the view that shows a story.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/vstring.h"
#include "wordproc/model/find-records.h"
#include "wordproc/store/domain-type.h"

namespace searchimp {

/// Replaces `out` by the text's UTF-16 units (narrow text is converted, the buffer reused).
OSTX_NODISCARD ResultCode ToUnits(const VString& text, std::u16string* out);
/// Sets `out` to UTF-16 text of `units`.
OSTX_NODISCARD ResultCode FromUnits(const std::u16string& units, VString* out);
/// The pattern as a search compares it: folded when case is ignored.
std::u16string SearchPattern(std::u16string_view pattern, bool matchCase);
/// The first occurrence of `pattern` (made by SearchPattern) in `text` at or after `from`, or
/// npos; without `matchCase` each unit of the text is folded as it is compared.
size_t FindUnits(std::u16string_view text, std::u16string_view pattern, bool matchCase,
                 size_t from);

} // namespace searchimp
