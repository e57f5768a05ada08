// Fields and hyperlinks through the model: what a field's code makes of it (kind, target,
// bookmark), the hyperlink status of a selection and the edit checks built on it, making and
// removing a hyperlink as one undoable change, clearing styles over a hyperlink's result, and the
// outside addresses of every corpus document against LibreOffice's HTML export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-messages.h"

namespace test_hyperlinks {

namespace {

constexpr uint32_t kUnset = 0x7FFE7FFE;

std::u16string Wide(const VString& v) {
    std::u16string out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        out.push_back(char16_t(v.GetUCharAt(i)));
    return out;
}

VString V(const std::u16string& s) {
    VString v;
    EXPECT_EQ(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                          VString::kEncodeUTF16LE),
              kResultOk);
    return v;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

/// Keeps the delta of every data change the model broadcasts for the main text.
struct DeltaListener : IListener {
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        auto* change = static_cast<DDataChangeMessage*>(message);
        DataChange* last = nullptr;
        if (change->GetNumChangesForDomain(kDomainMain) > 0 &&
            change->GetLastDataChangeForDomain(kDomainMain, &last) == kResultOk)
            deltas.push_back(last->delta);
        return kResultOk;
    }
    std::vector<int32_t> deltas;
};

/// simple.doc opened, with helpers to read and change its main text.
class LinkDoc {
public:
    explicit LinkDoc(const char* name = "poi/document/simple.doc")
        : doc(testsupport::CorpusPath(name)) {
        EXPECT_EQ(doc.Open(), kResultOk);
    }
    DWordModel& m() { return doc.model; }

    std::u16string Text() {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(m().GetDomainRange(kDomainMain, &s, &e), kResultOk);
        VString v;
        EXPECT_EQ(m().GetText(kDomainMain, 0, e - s, &v), kResultOk);
        return Wide(v);
    }
    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m().SetSelection(kDomainMain, 1, &s, 0, true);
    }
    DSelection Selection() {
        uint32_t count = 0;
        DSelection* all = nullptr;
        EXPECT_EQ(m().GetSelection(kDomainMain, &count, &all), kResultOk);
        return count ? all[0] : DSelection{kUnset, kUnset};
    }
    /// Types a field (begin mark, code, separator, result, end mark) at `at` and records it in
    /// the field table with `type`: the document a file with such a field would open as.
    void AddField(uint32_t at, const std::u16string& code, const std::u16string& result,
                  uint8_t type) {
        ASSERT_EQ(Select(at, at), kResultOk);
        const std::u16string text = u"\x13" + code + u"\x14" + result + u"\x15";
        VString v = V(text);
        ASSERT_EQ(m().SetText(&v, 0), kResultOk);
        const uint32_t separator = at + 1 + uint32_t(code.size());
        const uint32_t end = separator + 1 + uint32_t(result.size());
        ASSERT_EQ(m().StartLinkedChange(DWordModelBase::kChangeHyperlink, true), kResultOk);
        ASSERT_EQ(m().FormatFieldDefinitionAsLinkedChange(at, separator, end), kResultOk);
        ASSERT_EQ(m().GetFields(kDomainMain)->AddField(type, at, separator, end), kResultOk);
        ASSERT_EQ(m().ConditionallyEndLinkedChange(), kResultOk);
        m().ClearDataCaches(0xF);
    }
    ResultCode AddBookmark(uint32_t a, uint32_t b, const char16_t* name) {
        OSTX_TRY(Select(a, b));
        VString v = V(name);
        return m().AddBookmark(&v);
    }
    DFieldInfo Info(uint32_t cp) {
        DFieldInfo info;
        EXPECT_EQ(m().GetFieldInformation(kDomainMain, cp, &info), kResultOk);
        return info;
    }
    uint32_t Status(uint32_t* fieldCp = nullptr) {
        uint32_t status = 0, cp = 0;
        EXPECT_EQ(m().GetHyperlinkStatusInSelection(&cp, &status), kResultOk);
        if (fieldCp)
            *fieldCp = cp;
        return status;
    }
    bool Possible(int type) {
        bool p = false;
        EXPECT_EQ(m().IsEditTypePossible(pgw_conditional_edit_type(type), &p), kResultOk);
        return p;
    }
    ResultCode Link(const char16_t* target, const char16_t* display) {
        VString t = V(target), d = V(display);
        return m().SetHyperlink(&t, &d);
    }
    /// Underline and colour of the character at `cp`.
    std::pair<unsigned, uint32_t> Look(uint32_t cp) {
        wdSmallCHP chp;
        EXPECT_EQ(m().GetCharacterFormat(kDomainMain, cp, nullptr, nullptr, &chp), kResultOk);
        DCharFormat f;
        ConvertChpToCharFormat(&chp, &f, false, nullptr);
        return {f.m_underline, f.m_color};
    }
    unsigned FieldMarks() { return m().GetFields(kDomainMain)->GetCount(); }

    OpenDoc doc;
};

// ---- What a field's code makes of it ----

TEST(ModelHyperlinksCorpus, FieldCodesGiveKindTargetAndBookmark) {
    const std::u16string longPad(1100, u' ');
    const struct {
        const char* name;
        std::u16string code;
        uint8_t type;
        DFieldInfo::FieldType kind;
        const char* target; // address, or the bookmark's name
    } cases[] = {
        {"quoted address", u" HYPERLINK \"http://a.example/x\" ", 88,
         DFieldInfo::kExternalHyperlink, "http://a.example/x"},
        {"unquoted address ends at a space", u" HYPERLINK http://b.example/y \\o tip ", 88,
         DFieldInfo::kExternalHyperlink, "http://b.example/y"},
        {"internal link to a bookmark", u" HYPERLINK \\l \"target\" ", 88,
         DFieldInfo::kInternalHyperlink, "target"},
        // A missing bookmark is no link, and no failure either.
        {"internal link to no bookmark", u" HYPERLINK \\l \"nosuch\" ", 88, DFieldInfo::kNone, ""},
        {"page reference without \\h", u" PAGEREF target ", 37, DFieldInfo::kNone, ""},
        {"page reference with \\h", u" PAGEREF target \\h ", 37, DFieldInfo::kPageRef, "target"},
        {"other switches passed over", u" PAGEREF target \\p \\h ", 37, DFieldInfo::kPageRef,
         "target"},
        // A switch's own argument ends the search for \h.
        {"\\h after a switch argument", u" PAGEREF target \\* MERGEFORMAT \\h ", 37,
         DFieldInfo::kNone, ""},
        {"\\h before a switch argument", u" PAGEREF target \\h \\* MERGEFORMAT ", 37,
         DFieldInfo::kPageRef, "target"},
        {"lower-case name", u" hyperlink \"http://a.example/x\" ", 88, DFieldInfo::kNone, ""},
        {"contents", u" TOC \\o \"1-3\" ", 13, DFieldInfo::kTableOfContents, ""},
        // Over 1,024 characters only the type code counts, and only for a contents field.
        {"long contents", u" TOC" + longPad, 13, DFieldInfo::kTableOfContents, ""},
        {"long hyperlink", u" HYPERLINK \"http://a.example/x\"" + longPad, 88, DFieldInfo::kNone,
         ""},
        {"type code other than the three", u" HYPERLINK \"http://a.example/x\" ", 3,
         DFieldInfo::kNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkDoc d;
        ASSERT_EQ(d.AddBookmark(20, 26, u"target"), kResultOk);
        d.AddField(5, c.code, u"shown", c.type);
        const uint32_t separator = 5 + 1 + uint32_t(c.code.size());
        for (uint32_t cp : {5u, separator + 2}) {
            const DFieldInfo info = d.Info(cp);
            EXPECT_EQ(info.m_type, c.kind) << cp;
            if (c.kind == DFieldInfo::kNone)
                continue;
            EXPECT_EQ(info.m_beginCp, 5u);
            EXPECT_EQ(info.m_resultCp, separator + 1);
            EXPECT_EQ(info.m_endMarkCp, separator + 6);
            EXPECT_EQ(info.m_endCp, separator + 7);
            VString target;
            bool found = false;
            uint32_t bookmark = 0;
            if (c.kind == DFieldInfo::kExternalHyperlink) {
                ASSERT_EQ(info.GetExternalHyperlinkData(&target, &found), kResultOk);
            } else if (info.GetInternalHyperlinkData(&bookmark) || info.GetPageRefData(&bookmark)) {
                ASSERT_EQ(d.m().GetBookmarkManagerPointer()->GetBookmarkName(bookmark, &target),
                          kResultOk);
            }
            EXPECT_EQ(Narrow(Wide(target)), c.target);
        }
    }
}

// The address a hyperlink keeps in the Data stream ends at its NUL, whatever the moniker's size
// leaves after it.
TEST(ModelHyperlinksCorpus, DataStreamAddressEndsAtItsNul) {
    LinkDoc d("poi/document/Bug47286.doc");
    uint32_t cp = 0;
    ASSERT_EQ(
        d.m().ScanForFieldType(kDomainMain, 0, 0x7FFFFFFF, DFieldInfo::kExternalHyperlink, &cp),
        kResultOk);
    ASSERT_NE(cp, kUnset);
    EXPECT_EQ(Narrow(Wide(d.Info(cp).m_target)), "mailto:provisastpet@mfa.gov.cy");
}

TEST(ModelHyperlinks, ComplexTextCannotBeDisplayText) {
    const struct {
        std::u16string text;
        bool complex;
    } cases[] = {
        {u"", false},
        {std::u16string(510, u'a'), false},
        {std::u16string(511, u'a'), true},
        {u"a\tb", true},
        {u"line\rbreak", true},
        {u"\x1F", true},
        {u"plain words", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DWordModelBase::IsHyperlinkTextComplex(V(c.text)), c.complex) << c.text.size();
}

// ---- Making and removing a hyperlink ----

TEST(ModelHyperlinksCorpus, InsertHyperlinkTextWritesTheCodeAroundTheRange) {
    LinkDoc d;
    const std::u16string before = d.Text();
    ASSERT_EQ(d.m().StartLinkedChange(DWordModelBase::kChangeHyperlink, true), kResultOk);
    uint32_t begin = 0, separator = 0, end = 0;
    ASSERT_EQ(d.m().InsertHyperlinkText(5, 8, V(u"x"), &begin, &separator, &end), kResultOk);
    ASSERT_EQ(d.m().ConditionallyEndLinkedChange(), kResultOk);
    EXPECT_EQ(begin, 5u);
    EXPECT_EQ(separator, 21u);
    EXPECT_EQ(end, 25u);
    const std::u16string after = d.Text();
    EXPECT_EQ(after.substr(5, 17), u"\x13 HYPERLINK \"x\" \x14");
    EXPECT_EQ(after.substr(22, 3), before.substr(5, 3));
    EXPECT_EQ(after[25], u'\x15');
    EXPECT_EQ(after.substr(26), before.substr(8));
}

TEST(ModelHyperlinksCorpus, SetHyperlinkOverAWordIsOneUndoableChange) {
    LinkDoc d;
    const std::u16string before = d.Text();
    ASSERT_EQ(before.substr(0, 16), u"This is a simple");
    const unsigned marks = d.FieldMarks();
    const auto plain = d.Look(10);
    DeltaListener listener;
    ASSERT_EQ(d.doc.ext.GetListenerManager()->RegisterListener(WordChannel::kDataChange, &listener),
              kResultOk);
    ASSERT_EQ(d.Select(10, 16), kResultOk); // "simple"
    EXPECT_TRUE(d.Possible(7));
    EXPECT_FALSE(d.Possible(8));
    ASSERT_EQ(d.Link(u"http://x.example/", u"simple"), kResultOk);

    const std::u16string code = u"\x13 HYPERLINK \"http://x.example/\" \x14";
    const std::u16string after = d.Text();
    EXPECT_EQ(after, before.substr(0, 10) + code + u"simple\x15" + before.substr(16));
    const uint32_t result = 10 + uint32_t(code.size()), endMark = result + 6;
    EXPECT_EQ(d.FieldMarks(), marks + 3);
    for (uint32_t cp = result; cp < endMark; ++cp)
        EXPECT_EQ(d.Look(cp), std::make_pair(1u, uint32_t(0x0000FF))) << cp;
    EXPECT_EQ(d.Look(endMark + 1), plain);
    const DFieldInfo info = d.Info(10);
    EXPECT_EQ(info.m_type, DFieldInfo::kExternalHyperlink);
    EXPECT_EQ(Narrow(Wide(info.m_target)), "http://x.example/");
    const DSelection whole = d.Selection();
    EXPECT_EQ(whole.start, 10u);
    EXPECT_EQ(whole.end, endMark + 1);
    // The marks are special characters: only the result is shown.
    uint32_t ds = 0, de = 0, reasons = 0;
    uint8_t shown = 1;
    ASSERT_EQ(d.m().GetDisplayableRange(kDomainMain, 10, &ds, &de, &shown, &reasons), kResultOk);
    EXPECT_FALSE(shown);

    // Reading it back: the address, and the result as display text. Only a selection that
    // holds the begin mark holds the link; a caret in its result does not.
    ASSERT_EQ(d.Select(result + 2, result + 2), kResultOk);
    EXPECT_FALSE(d.Possible(8));
    ASSERT_EQ(d.Select(whole.start, whole.end), kResultOk);
    EXPECT_TRUE(d.Possible(8));
    VString target, display;
    uint32_t status = 0;
    ASSERT_EQ(d.m().GetHyperlink(&target, &display, &status), kResultOk);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Narrow(Wide(target)), "http://x.example/");
    EXPECT_EQ(Narrow(Wide(display)), "simple");

    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Text(), before);
    EXPECT_EQ(d.FieldMarks(), marks);
    EXPECT_EQ(d.Look(10), plain);
    ASSERT_EQ(d.m().Redo(), kResultOk);
    EXPECT_EQ(d.Text(), after);
    EXPECT_EQ(d.FieldMarks(), marks + 3);
    EXPECT_EQ(d.Look(result), std::make_pair(1u, uint32_t(0x0000FF)));
    ASSERT_EQ(
        d.doc.ext.GetListenerManager()->UnregisterListener(WordChannel::kDataChange, &listener),
        kResultOk);
}

TEST(ModelHyperlinksCorpus, SetHyperlinkReplacesOtherTextAndRemoveKeepsIt) {
    LinkDoc d;
    const std::u16string before = d.Text();
    const unsigned marks = d.FieldMarks();
    ASSERT_EQ(d.Select(10, 16), kResultOk);
    // No display text: the address, with the scheme it lacked, is shown instead.
    ASSERT_EQ(d.Link(u"x.example", u""), kResultOk);
    EXPECT_EQ(d.Selection().end, 10u + 32 + 16 + 1); // code, result, end mark
    const std::u16string code = u"\x13 HYPERLINK \"http://x.example\" \x14";
    EXPECT_EQ(d.Text(), before.substr(0, 10) + code + u"http://x.example\x15" + before.substr(16));

    DeltaListener listener;
    ASSERT_EQ(d.doc.ext.GetListenerManager()->RegisterListener(WordChannel::kDataChange, &listener),
              kResultOk);
    ASSERT_TRUE(d.Possible(8)); // the new field is selected whole
    ASSERT_EQ(d.m().RemoveHyperlink(), kResultOk);
    EXPECT_EQ(d.Text(), before.substr(0, 10) + u"http://x.example" + before.substr(16));
    EXPECT_EQ(d.FieldMarks(), marks);
    const DSelection kept = d.Selection();
    EXPECT_EQ(kept.start, 10u);
    EXPECT_EQ(kept.end, 26u);
    EXPECT_EQ(d.Look(12).first, 0u);
    EXPECT_EQ(d.Look(12).second, 0u);
    // The views hear of a shift by the begin mark, the code and both marks: b - p - 2.
    ASSERT_FALSE(listener.deltas.empty());
    EXPECT_EQ(listener.deltas.back(), -int32_t(code.size() + 1));
    ASSERT_EQ(
        d.doc.ext.GetListenerManager()->UnregisterListener(WordChannel::kDataChange, &listener),
        kResultOk);
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Text(), before.substr(0, 10) + code + u"http://x.example\x15" + before.substr(16));
}

TEST(ModelHyperlinksCorpus, SetHyperlinkOverAWholeLinkChangesItsTarget) {
    LinkDoc d;
    const std::u16string before = d.Text();
    ASSERT_EQ(d.Select(10, 16), kResultOk);
    ASSERT_EQ(d.Link(u"http://old.example/", u"simple"), kResultOk);
    const DSelection whole = d.Selection();
    ASSERT_EQ(d.Link(u"http://new.example/", u"simple"), kResultOk);
    EXPECT_EQ(d.Text(), before.substr(0, 10) + u"\x13 HYPERLINK \"http://new.example/\" \x14" +
                            u"simple\x15" + before.substr(16));
    EXPECT_EQ(Narrow(Wide(d.Info(whole.start).m_target)), "http://new.example/");
    EXPECT_EQ(d.m().GetFields(kDomainMain)->GetCount() % 3, 0u);
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(Narrow(Wide(d.Info(whole.start).m_target)), "http://old.example/");
}

// What the selection holds of fields, and the edits it allows.
TEST(ModelHyperlinksCorpus, StatusOfSelectionsAndTheEditChecks) {
    LinkDoc d;
    ASSERT_EQ(d.Select(30, 34), kResultOk);
    ASSERT_EQ(d.Link(u"http://two.example/", u""), kResultOk);
    ASSERT_EQ(d.Select(10, 16), kResultOk);
    ASSERT_EQ(d.Link(u"http://one.example/", u""), kResultOk);
    const uint32_t firstEnd = d.Selection().end;
    const std::u16string text = d.Text();
    const uint32_t second = uint32_t(text.find(u'\x13', firstEnd));
    ASSERT_NE(second, uint32_t(std::u16string::npos));
    const uint32_t secondEnd = uint32_t(text.find(u'\x15', second)) + 1;
    d.AddField(secondEnd + 2, u" TOC \\o ", u"contents", 13);
    const uint32_t toc = secondEnd + 2;
    ASSERT_EQ(d.AddBookmark(2, 4, u"target"), kResultOk);
    const uint32_t internal = toc + 20;
    d.AddField(internal, u" HYPERLINK \\l \"target\" ", u"inside", 88);
    const struct {
        const char* name;
        uint32_t start, end;
        uint32_t status, fieldCp;
        bool link, unlink;
    } cases[] = {
        {"plain text", 2, 4, 0x4, kUnset, true, false},
        {"caret in plain text", 2, 2, 0x4, kUnset, true, false},
        {"one link whole", 10, firstEnd, 0, 10, true, true},
        {"link from its begin into its result", 10, firstEnd - 3, 0, 10, true, true},
        // The walk looks for begin marks inside the selection only.
        {"caret in a link's result", firstEnd - 3, firstEnd - 3, 0x4, kUnset, true, false},
        {"two links", 10, secondEnd, 0x1, kUnset, false, false},
        {"a contents field", toc, toc + 3, 0x2, kUnset, false, false},
        // Only an outside link can be removed.
        {"an internal link", internal, internal + 3, 0, internal, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(d.Select(c.start, c.end), kResultOk);
        uint32_t at = 0;
        EXPECT_EQ(d.Status(&at), c.status);
        EXPECT_EQ(at, c.fieldCp);
        EXPECT_EQ(d.Possible(7), c.link);
        EXPECT_EQ(d.Possible(8), c.unlink);
    }
    // Several ranges are no place for a link.
    DSelection two[2] = {{1, 2}, {4, 5}};
    ASSERT_EQ(d.m().SetSelection(kDomainMain, 2, two, 0, true), kResultOk);
    EXPECT_EQ(d.Status(), 0x8u);
    EXPECT_FALSE(d.Possible(7));
}

// In a note, a selection that reaches the end of its note cannot become a link.
TEST(ModelHyperlinksCorpus, NoLinkOverTheEndOfANote) {
    LinkDoc d("poi/document/footnote.doc");
    uint32_t s = 0, e = 0;
    ASSERT_EQ(d.m().GetFootnoteRange(kDomainFootnotes, 1, &s, &e), kResultOk);
    ASSERT_GT(e, s + 2);
    const struct {
        uint32_t start, end, status;
    } cases[] = {{s + 1, e, 0x20}, {s + 1, e - 1, 0x4}, {s + 1, s + 1, 0x4}};
    for (const auto& c : cases) {
        DSelection range{c.start, c.end};
        ASSERT_EQ(d.m().SetSelection(kDomainFootnotes, 1, &range, 0, true), kResultOk);
        EXPECT_EQ(d.Status(), c.status) << c.start << "-" << c.end;
        EXPECT_EQ(d.Possible(7), c.status != 0x20) << c.start << "-" << c.end;
    }
}

TEST(ModelHyperlinksCorpus, GetHyperlinkAtACaretOffersItsWord) {
    LinkDoc d;
    ASSERT_EQ(d.Select(12, 12), kResultOk); // inside "simple"
    VString target, display;
    uint32_t status = 0;
    ASSERT_EQ(d.m().GetHyperlink(&target, &display, &status), kResultOk);
    EXPECT_EQ(status, 0x4u);
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(Narrow(Wide(display)), "simple");
    const DSelection word = d.Selection();
    EXPECT_EQ(word.start, 10u);
    EXPECT_EQ(word.end, 16u);
}

// Clearing styles over part of a paragraph keeps a hyperlink's result looking like one.
TEST(ModelHyperlinksCorpus, ClearStylesKeepsTheResultALink) {
    LinkDoc d;
    ASSERT_EQ(d.Select(10, 16), kResultOk);
    ASSERT_EQ(d.Link(u"http://x.example/", u"simple"), kResultOk);
    const DSelection whole = d.Selection();
    const DFieldInfo info = d.Info(whole.start);
    ASSERT_EQ(d.Select(2, whole.end + 3), kResultOk);
    ASSERT_EQ(d.m().ClearStyles(), kResultOk);
    for (uint32_t cp = info.m_resultCp; cp < info.m_endMarkCp; ++cp) {
        wdSmallCHP chp;
        ASSERT_EQ(d.m().GetCharacterFormat(kDomainMain, cp, nullptr, nullptr, &chp), kResultOk);
        DCharFormat f;
        ConvertChpToCharFormat(&chp, &f, false, nullptr);
        uint32_t linkStyle = 0;
        if (d.m().GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId(85), &linkStyle) ==
            kResultOk)
            EXPECT_EQ(f.m_style, linkStyle) << cp;
        else
            EXPECT_EQ(d.Look(cp), std::make_pair(1u, uint32_t(0x0000FF))) << cp;
    }
    EXPECT_EQ(d.Info(whole.start).m_type, DFieldInfo::kExternalHyperlink);
}

// ---- Outside addresses against LibreOffice ----

/// The outside addresses of every field of every story, as the model answers them.
std::set<std::string> ModelLinks(DWordModel& m) {
    std::set<std::string> out;
    for (unsigned d = 0; d < 7; ++d) {
        const DomainType domain = DomainType(d);
        DFld* fields = m.GetFields(domain);
        for (unsigned i = 0; fields && i < fields->GetCount(); ++i) {
            unsigned cp = 0;
            wdFLD mark{};
            EXPECT_EQ(fields->GetPointByIndex(i, &cp, &mark), kResultOk);
            if (mark.Mark() != wdFLD::kBegin)
                continue;
            DFieldInfo info;
            EXPECT_EQ(m.GetFieldInformation(domain, cp, &info), kResultOk);
            if (info.m_type == DFieldInfo::kExternalHyperlink)
                out.insert(Narrow(Wide(info.m_target)));
        }
    }
    return out;
}

/// The href of every link of an HTML file but the anchors inside it (#...), entities decoded.
std::set<std::string> HtmlLinks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> out;
    static const std::regex href(R"re(<a\s[^>]*href="([^"]*)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href);
         it != std::sregex_iterator(); ++it) {
        std::string link = (*it)[1];
        if (link.empty() || link[0] == '#')
            continue;
        for (const auto& [entity, ch] : std::map<std::string, std::string>{
                 {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}})
            for (size_t at = link.find(entity); at != std::string::npos; at = link.find(entity))
                link.replace(at, entity.size(), ch);
        // Non-ASCII characters stand as '?' on both sides.
        std::string plain;
        for (size_t k = 0; k < link.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(link[k]);
            if (c < 0x80)
                plain.push_back(char(c));
            else if ((c & 0xC0) != 0x80)
                plain.push_back('?');
        }
        out.insert(plain);
    }
    return out;
}

// The corpus's documents in two shards (every second document), each with its own LibreOffice
// run, so that each stays within a minute on two cores. The counts below are bounds for the
// whole corpus, taken in proportion to a shard's share.
constexpr size_t kLinkShards = 2;
class ModelOutsideLinksCorpusPeer : public testing::TestWithParam<size_t> {};

TEST_P(ModelOutsideLinksCorpusPeer, OutsideLinksMatchLibreOfficeHtmlExport) {
    // Files where the two differ, and why.
    const std::map<std::string, std::string> differences = {
        {"Bug50936_3", "its field names are French: only HYPERLINK names a hyperlink here, while "
                       "LibreOffice goes by the type code"},
        {"Bug52032_2", "the link's result is empty: LibreOffice writes no anchor for it"},
        {"clusterfuzz-testcase-minimized-POIHWPFFuzzer-6610789829836800",
         "its field table is out of order: LibreOffice shows the codes as text"},
    };
    std::vector<std::string> all;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".doc")
            all.push_back(entry.path().string());
    std::sort(all.begin(), all.end());
    ASSERT_GT(all.size(), 50u);
    std::vector<std::string> inputs;
    for (size_t i = GetParam(); i < all.size(); i += kLinkShards)
        inputs.push_back(all[i]);
    testsupport::ScopedDir scratch;
    const std::string outdir = scratch / "html";
    std::filesystem::create_directories(outdir);
    const testsupport::RunResult run =
        testsupport::SofficeConvert(scratch.str(), "html", outdir, inputs);
    ASSERT_EQ(run.status, 0) << run.err;
    unsigned compared = 0, linked = 0;
    std::set<std::string> stems, differing;
    for (const std::string& path : inputs) {
        const std::string stem = std::filesystem::path(path).stem().string();
        stems.insert(stem);
        const std::string html = outdir + "/" + stem + ".html";
        OpenDoc doc(path);
        if (doc.Open() != kResultOk || !std::filesystem::exists(html))
            continue; // what either side cannot open has nothing to compare
        const std::set<std::string> mine = ModelLinks(doc.model);
        const std::set<std::string> theirs = HtmlLinks(html);
        ++compared;
        linked += mine.empty() ? 0 : 1;
        if (differences.count(stem)) {
            if (mine != theirs)
                differing.insert(stem);
            continue;
        }
        EXPECT_EQ(mine, theirs) << stem;
    }
    // The whole corpus's bounds (more than 80 compared, more than 5 with links) in proportion
    // to this shard's share.
    EXPECT_GT(compared * all.size(), 80u * inputs.size());
    EXPECT_GT(linked * all.size(), 5u * inputs.size());
    // Each listed difference is still there (checked by the shard that holds its file): a
    // reason that no longer holds is dropped.
    for (const auto& [stem, reason] : differences) {
        const std::string name = stem;
        const bool inCorpus = std::any_of(all.begin(), all.end(), [&](const std::string& path) {
            return std::filesystem::path(path).stem().string() == name;
        });
        EXPECT_TRUE(inCorpus) << stem << ": " << reason;
        if (stems.count(stem)) {
            EXPECT_TRUE(differing.count(stem)) << stem << ": " << reason;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, ModelOutsideLinksCorpusPeer,
                         testing::Range(size_t{0}, kLinkShards));

// A hyperlink made and saved is a hyperlink to the outside readers too.
TEST(ModelHyperlinksCorpusPeer, SavedLinkReadsBackInLibreOfficeAndPoi) {
    LinkDoc d;
    ASSERT_EQ(d.Select(10, 16), kResultOk);
    ASSERT_EQ(d.Link(u"http://saved.example/page", u"simple"), kResultOk);
    ASSERT_EQ(d.m().SaveFile(), kResultOk);
    // POI: the three marks of a HYPERLINK field at the CPs the model put them.
    std::vector<std::string> marks;
    for (const std::string& line : PoiDump("fields", d.doc.copy))
        if (line.rfind("field\tMAIN\t", 0) == 0)
            marks.push_back(line.substr(11));
    const std::vector<std::string> expected = {"10\t19\t88", "50\t20\t0", "57\t21\t128"};
    EXPECT_EQ(marks, expected);
    testsupport::ScopedDir scratch;
    const auto run =
        testsupport::SofficeConvert(scratch.str(), "html", scratch.str(), {d.doc.copy});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(HtmlLinks(scratch / "doc.html"), std::set<std::string>{"http://saved.example/page"});
}

} // namespace

} // namespace test_hyperlinks
