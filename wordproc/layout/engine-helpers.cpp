/*
 * Clips text ranges and scales fractions without keeping any state. The word and paragraph
 * functions follow one path: BlockAround fetches the limits of the block, the provider gives the
 * visible range, and RestrictVisibleBounds cuts it, a second time where a text box or story also
 * applies.
 */
#include "wordproc/layout/engine-helpers.h"

#include "wordproc/model/model-interfaces.h"

bool IsViewSpecified(int32_t viewMask, pgw_view_mode view) {
    const uint32_t v = uint32_t(view);
    // The test against 5 comes first and also keeps the shift in range, since a negative view
    // turns into a large unsigned number. A mask of 5 accepts views 0 and 2.
    return v < 5 && (uint32_t(viewMask) >> v & 1u) != 0;
}

void GetAdjustedRange(uint32_t start, uint32_t end, bool backward, uint32_t* first,
                      uint32_t* last) {
    uint32_t a = start;
    uint32_t b = start;
    if (start != end) {
        b = end - 1;
    } else if (backward && start > 0) {
        // Before the first character there is nothing to step back onto.
        a = b = start - 1;
    }
    if (first != nullptr)
        *first = a;
    if (last != nullptr)
        *last = b;
}

void RestrictVisibleBounds(uint32_t low, uint32_t high, uint32_t* start, uint32_t* end) {
    // Each side is clipped on its own, so a range wholly outside the limits ends up reversed: 2 to
    // 4 cut to 10 to 20 gives 10 and 4.
    if (low != kNoBound && start != nullptr && *start < low)
        *start = low;
    if (high != kNoBound && end != nullptr && *end > high)
        *end = high;
}

uint32_t ConvertFraction(uint32_t part, uint32_t whole, uint32_t scale) {
    if (whole == 0 || part > whole || scale == 0)
        return 0;
    // The inner call has a scale of 1024, so it cannot recurse again. For 3000 of 6000 at scale
    // 2000 it gives 512, and 2000 * 512 / 1024 is then 1000.
    if (whole > 1024 && scale > 1024) {
        part = ConvertFraction(part, whole, 1024);
        whole = 1024;
    }
    // Here whole is at most 1024, so the shortened scale times part fits 32 bits; the result is a
    // multiple of 1024.
    if (scale > 0x3FFFFF)
        return ((scale >> 10) * part / whole) << 10;
    if (whole > 0x3FFFFF) {
        part >>= 10;
        whole >>= 10;
    }
    return scale * part / whole;
}

ResultCode GetAdjustedTextboxRange(IDataProvider* provider, DomainType domain, uint32_t cp,
                                   uint32_t* start, uint32_t* end) {
    if (provider == nullptr || start == nullptr || end == nullptr)
        return kErrBadArgument;
    OSTX_TRY(provider->GetTextboxRangeByOffset(domain, cp, start, end));
    // Clipping to a range that ends at cp would cut away the position itself: with 5 to 12 and cp
    // 12, the range becomes 12 to 13.
    if (cp == *end) {
        *start = *end;
        *end = *end + 1;
    }
    return kResultOk;
}

namespace {

// Steps 1 and 2 shared by words and paragraphs: outputs cleared, the block around the CP.
ResultCode BlockAround(IDataProvider* provider, DomainType domain, uint32_t depth, uint32_t cp,
                       uint32_t* start, uint32_t* end, uint32_t* low, uint32_t* high) {
    if (start != nullptr)
        *start = 0;
    if (end != nullptr)
        *end = 0;
    *low = *high = kNoBound;
    IDataProvider::DDataType type{};
    return provider->GetDataRange(domain, cp, depth, low, high, &type);
}

} // namespace

ResultCode GetRestrictedVisibleWordBounds(IDataProvider* provider, DomainType domain,
                                          uint32_t depth, uint32_t cp, bool takeTrailingSpaces,
                                          uint32_t* start, uint32_t* end) {
    if (provider == nullptr)
        return kErrBadArgument;
    uint32_t low = kNoBound, high = kNoBound;
    OSTX_TRY(BlockAround(provider, domain, depth, cp, start, end, &low, &high));
    uint32_t wordStart = 0, wordEnd = 0;
    OSTX_TRY(provider->GetVisibleWordBounds(domain, cp, takeTrailingSpaces, &wordStart, &wordEnd));
    RestrictVisibleBounds(low, high, &wordStart, &wordEnd);
    ResultCode rc = kResultOk;
    // The limits are reused for the text box, so the cut to the block has to come before this.
    if (domain == kDomainTextBoxes) {
        rc = GetAdjustedTextboxRange(provider, domain, cp, &low, &high);
        if (rc == kResultOk)
            RestrictVisibleBounds(low, high, &wordStart, &wordEnd);
    }
    // A failed text box query still delivers the word as cut to its block, together with the error
    // code.
    if (start != nullptr)
        *start = wordStart;
    if (end != nullptr)
        *end = wordEnd;
    return rc;
}

ResultCode GetRestrictedVisibleParagraphBounds(IDataProvider* provider, DomainType domain,
                                               uint32_t depth, uint32_t cp, uint32_t* start,
                                               uint32_t* end) {
    if (provider == nullptr)
        return kErrBadArgument;
    uint32_t low = kNoBound, high = kNoBound;
    uint32_t first = 0, last = 0;
    ResultCode rc = BlockAround(provider, domain, depth, cp, start, end, &low, &high);
    if (rc == kResultOk)
        rc = provider->GetVisibleParagraphBounds(domain, cp, &first, &last);
    if (rc == kResultOk)
        RestrictVisibleBounds(low, high, &first, &last);
    // Then the text box or the story bounds the paragraph; a failure above still reads the
    // story, whose result is the one returned.
    if (rc == kResultOk && domain == kDomainTextBoxes) {
        rc = GetAdjustedTextboxRange(provider, domain, cp, &low, &high);
    } else {
        rc = provider->GetDomainRange(domain, &low, &high);
    }
    if (rc == kResultOk)
        RestrictVisibleBounds(low, high, &first, &last);
    if (start != nullptr)
        *start = first;
    if (end != nullptr)
        *end = last;
    return rc;
}
