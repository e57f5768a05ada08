// An open document for the search, spelling and word-count tests: fixtures/search.doc
// (LibreOffice's .doc of fixtures/search.rtf) or any other file, with the text of a story, a
// selection setter and typing. search.doc holds, in the main text:
//   "Hello, world.\r"
//   "speXXlling and e.g. don't -dash\r"   ("XX" hidden)
//   "see " HYPERLINK field with result "link", "text here\r"
//   "note" footnote reference " end\r"
// a footnote " footword\r" (after its reference mark) and a header "headword". The document's
// options were changed after the conversion so that hidden text is not shown (DOP fPagHidden
// cleared).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model-fixture.h"
#include "wordproc/store/selection.h"

namespace searchtest {

inline std::string Fixture(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/" + name;
}

/// A VString's text as UTF-16, whichever form it holds.
inline std::u16string Wide(const VString& v) {
    if (v.IsEmpty())
        return {};
    if (const uint16_t* w = v.GetWideStringPointer())
        return std::u16string(reinterpret_cast<const char16_t*>(w), v.GetNumChars());
    std::u16string out;
    const char* n = v.GetNarrowStringPointer();
    for (unsigned i = 0; n && i < v.GetNumBytes(); ++i)
        out.push_back(char16_t(static_cast<unsigned char>(n[i])));
    return out;
}

inline VString Make(const std::u16string& s) {
    VString v;
    EXPECT_EQ(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                          VString::kEncodeUTF16LE),
              kResultOk);
    return v;
}

struct Doc {
    explicit Doc(const std::string& path = Fixture("search.doc")) : doc(path) {}
    DWordModel& m() { return doc.model; }

    std::u16string Text(DomainType d = kDomainMain) {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(m().GetDomainRange(d, &s, &e), kResultOk);
        VString v;
        if (e > s) {
            EXPECT_EQ(m().GetText(d, 0, e - s, &v), kResultOk);
        }
        return Wide(v);
    }
    ResultCode Select(uint32_t a, uint32_t b, DomainType d = kDomainMain) {
        DSelection s{a, b};
        return m().SetSelection(d, 1, &s, 0, true);
    }
    /// Selects the first occurrence of `what` in the main text.
    ResultCode SelectText(const std::u16string& what) {
        const size_t at = Text().find(what);
        EXPECT_NE(at, std::u16string::npos);
        return Select(uint32_t(at), uint32_t(at + what.size()));
    }
    ResultCode Type(const std::u16string& s) {
        VString v = Make(s);
        return m().SetText(&v, 0);
    }
    /// Replaces the whole main text (its last mark stays) by `s`.
    ResultCode SetMainText(const std::u16string& s) {
        const uint32_t n = uint32_t(Text().size());
        OSTX_TRY(Select(0, n - 1));
        return Type(s);
    }
    DSelection Selection() {
        DSelection s{};
        EXPECT_EQ(m().GetSelectionManager()->GetAt(0, &s, true), kResultOk);
        return s;
    }
    DomainType SelectionDomain() { return m().GetSelectionManager()->GetDomain(); }

    OpenDoc doc;
};

} // namespace searchtest
