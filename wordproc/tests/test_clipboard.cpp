// Copy, cut and paste through the clipboard files on an opened document: what the plain file
// holds for each kind of character, the RTF file read back by our own paste and by LibreOffice,
// the plain paste's chunks, the progress and cancel of a large RTF paste, and one undo step for
// every paste.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/vfile.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace test_clipboard {

namespace {

// These are the type values that go into CoreClipboard entries; one Copy call can take an entry of
// both types and fill both files from the same selection.
constexpr int kPlain = DWordModelBase::kClipboardPlainText;
constexpr int kRtf = DWordModelBase::kClipboardRTF;

/// The binding with the paste's progress calls counted; `cancelAt` cancels at that update.
class ProgressExtender : public DPlatformExtenderCocoaTouch {
public:
    using DPlatformExtenderCocoaTouch::DPlatformExtenderCocoaTouch;
    void PasteProgressStart(bool show) override { starts.push_back(show); }
    // The value is recorded before the comparison, so cancelAt counts from 1: with 1 the first
    // update cancels, with 5 the fifth, and 0 never does. The flag is written only when cancelling
    // and is otherwise left as the caller set it.
    void PasteProgressDialogUpdate(uint32_t done, bool* cancel) override {
        percents.push_back(done);
        if (cancelAt != 0 && percents.size() == cancelAt)
            *cancel = true;
    }
    void PasteProgressEnd() override { ++ends; }

    std::vector<bool> starts;
    std::vector<uint32_t> percents;
    size_t cancelAt = 0;
    int ends = 0;
};

/// The binary model with characters a test marks hidden or special, and its character-format
/// calls counted.
class ClipModel : public DWordModel {
public:
    // The base answers first and the hidden ranges then override it. With {2, 4} hidden and a base
    // run of 0 to 7, position 0 keeps its answer but its end is cut to 2, and position 2 is
    // reported not displayable with the range 2 to 4. Without the cut, a caller that takes a whole
    // run at once would step over the hidden part. Both start and end may be null, but displayable
    // must be valid once a range is set.
    ResultCode GetDisplayableRange(DomainType domain, uint32_t cp, uint32_t* start, uint32_t* end,
                                   uint8_t* displayable, uint32_t* reasons) override {
        OSTX_TRY(DWordModel::GetDisplayableRange(domain, cp, start, end, displayable, reasons));
        for (auto [s, e] : hidden) {
            if (cp >= s && cp < e) {
                *displayable = 0;
                if (start)
                    *start = s;
                if (end)
                    *end = e;
            } else if (*displayable && end && cp<s&& * end> s) {
                *end = s;
            }
        }
        return kResultOk;
    }
    // Only the type is replaced for a marked position; the break class stays as the base reported
    // it.
    ResultCode GetCharType(DomainType domain, uint32_t cp, DCharType* type,
                           uint32_t* breakClass) override {
        OSTX_TRY(DWordModel::GetCharType(domain, cp, type, breakClass));
        if (symbols.count(cp))
            *type = ctSymbol;
        return kResultOk;
    }
    // The count goes up before the call is passed on, so a call that fails is counted too.
    ResultCode SetCharacterFormatSingleSelection(DCharFormat* format,
                                                 const DSelection* docRange) override {
        ++charFormatCalls;
        return DWordModel::SetCharacterFormatSingleSelection(format, docRange);
    }

    // Each pair is half-open, start included and end excluded, in document positions. The domain
    // of a query is not compared, so the marks apply to whichever domain is asked about.
    std::vector<std::pair<uint32_t, uint32_t>> hidden;
    std::set<uint32_t> symbols;
    int charFormatCalls = 0;
};

// Binary mode keeps the bytes as written, which matters for UTF-16 data with 13 and 10 in it. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates an existing file, and the stream closes on return, so the bytes are on the
// file before a paste opens it.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The low byte comes first and no byte order mark is added, so "A" gives 0x41 then 0x00. A
// surrogate pair comes out as two units, four bytes.
std::string Utf16Bytes(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

// The copy runs by index up to the stored count instead of stopping at a terminator, so a zero
// unit in the text would show up in a comparison.
std::u16string Wide(const VString& v) {
    std::u16string out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        out.push_back(char16_t(v.GetUCharAt(i)));
    return out;
}

/// One document opened from a corpus file, emptied unless asked otherwise.
struct ClipDoc {
    // The scratch path is built from dir, so dir has to be constructed before ext. The corpus file
    // is copied first and only the copy is opened. Emptying selects all but the final paragraph
    // mark and replaces it with an empty string, which leaves a text of just "\r". The checks are
    // EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    explicit ClipDoc(bool empty = true, const char* name = "poi/document/simple.doc")
        : ext(dir / "scratch") {
        std::filesystem::create_directory(ext.GetFolder());
        const std::string copy = dir / "doc.doc";
        std::filesystem::copy_file(testsupport::CorpusPath(name), copy);
        EXPECT_EQ(ext.Init(&timers), kResultOk);
        EXPECT_EQ(file.Init(copy.c_str()), kResultOk);
        EXPECT_EQ(m.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags), kResultOk);
        if (empty) {
            EXPECT_EQ(Select(0, Length() - 1), kResultOk);
            VString none;
            EXPECT_EQ(m.SetText(&none, 0), kResultOk);
        }
    }

    // The length counts UTF-16 units and includes the story's final paragraph mark, so an emptied
    // document has length 1 and the last mark is at Length() - 1.
    uint32_t Length() {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(m.GetDomainRange(kDomainMain, &s, &e), kResultOk);
        return e - s;
    }
    // The final mark is part of the answer, which is why the texts expected in the tests end in
    // "\r".
    std::u16string Text() {
        VString v;
        EXPECT_EQ(m.GetText(kDomainMain, 0, Length(), &v), kResultOk);
        return Wide(v);
    }
    // The range is half-open, and equal ends give a caret.
    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m.SetSelection(kDomainMain, 1, &s, 0, true);
    }
    // The text replaces the current selection or goes in at the caret. Failures are returned
    // instead of checked here, so the calling test decides whether to stop.
    ResultCode Type(const std::u16string& s) {
        VString v;
        OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                             VString::kEncodeUTF16LE));
        return m.SetText(&v, 0);
    }
    // The list holds raw pointers, so owned must keep the files alive until the model's Copy
    // returns. The list is reset before the files are destroyed, and the files are gone by the
    // time a test reads the paths.
    ResultCode Copy(const std::vector<std::pair<int, std::string>>& files) {
        std::vector<std::unique_ptr<VFile>> owned;
        DVector<CoreClipboard> list;
        for (const auto& [type, path] : files) {
            owned.push_back(std::make_unique<VFile>());
            OSTX_TRY(owned.back()->Init(path.c_str()));
            OSTX_TRY(list.AddItem(CoreClipboard{type, owned.back().get()}));
        }
        const ResultCode rc = m.Copy(&list);
        list.Reset();
        return rc;
    }
    // The entry points at a local file object, so it is good only for the length of this call.
    ResultCode Paste(int type, const std::string& path) {
        VFile clip;
        OSTX_TRY(clip.Init(path.c_str()));
        const CoreClipboard entry{type, &clip};
        return m.Paste(&entry);
    }
    bool CanUndo() {
        bool possible = false;
        EXPECT_EQ(m.IsEditTypePossible(pgw_conditional_edit_type(0), &possible), kResultOk);
        return possible;
    }
    // The model gives the resolved properties at one position, and they are converted to the same
    // DCharFormat that the setters take, so a test can compare what it set with what it reads. The
    // run's bounds are returned as well but not needed.
    DCharFormat CharAt(uint32_t cp) {
        wdSmallCHP chp;
        uint32_t rs = 0, re = 0;
        IDataProvider* data = &m;
        EXPECT_EQ(data->GetCharacterFormat(kDomainMain, cp, &rs, &re, &chp), kResultOk);
        DCharFormat f;
        ConvertChpToCharFormat(&chp, &f, false, nullptr);
        return f;
    }
    DParaFormat ParaAt(uint32_t cp) {
        wdSmallPAP pap;
        uint32_t ps = 0, pe = 0;
        IDataProvider* data = &m;
        EXPECT_EQ(data->GetParagraphFormat(kDomainMain, cp, &ps, &pe, &pap), kResultOk);
        DParaFormat f;
        ConvertPapToParaFormat(&pap, &f, false, nullptr);
        return f;
    }
    // The callback starts from a default format and must both store a value and flag it with
    // SetAttributeChange. The selection stays on the range afterwards, so callers select again
    // before they copy.
    ResultCode FormatChars(uint32_t a, uint32_t b, const std::function<void(DCharFormat&)>& set) {
        OSTX_TRY(Select(a, b));
        DCharFormat f;
        set(f);
        return m.SetCharacterFormat(&f);
    }
    // This works as FormatChars does, for paragraph properties. A range of one character inside
    // the paragraph is enough to name it.
    ResultCode FormatPara(uint32_t a, uint32_t b, const std::function<void(DParaFormat&)>& set) {
        OSTX_TRY(Select(a, b));
        DParaFormat f;
        set(f);
        return m.SetParagraphFormat(&f);
    }

    // Members are built in this order and destroyed in reverse. The model holds pointers to the
    // file and the extender, and the extender to the timers, so the model has to go before them;
    // the directory comes first so that it outlives all that use paths in it.
    testsupport::ScopedDir dir;
    DTimerManagerCocoaTouch timers{"test"};
    ProgressExtender ext;
    VFile file;
    ClipModel m;
    uint32_t flags = 0;
};

} // namespace

// ---- Copy ----

TEST(ClipboardCorpus, PlainCopyHoldsTheFilteredUnitsOfTheDisplayedText) {
    // The positions in hidden and symbols index the typed text, since it is typed into an emptied
    // document and starts at 0.
    struct Case {
        const char* name;
        std::u16string typed;
        std::vector<std::pair<uint32_t, uint32_t>> hidden;
        std::set<uint32_t> symbols;
        std::u16string expected;
    };
    // In "a(b(c" only position 1 is marked, so the first bracket turns into "_" and the one at 3
    // stays. In the row from "!" to "*", positions 0 and 8 are "!" and ")". Unit 0x02 is replaced
    // while 0x1E passes through. The literals are split after an escape such as \x0B because a
    // following "c" would be read as another hex digit.
    const Case cases[] = {
        {"a tab stays a tab", u"x\ty", {}, {}, u"x\ty"},
        {"paragraph ends and line breaks become 13",
         u"a\rb\x0B"
         u"c",
         {},
         {},
         u"a\rb\rc"},
        {"a symbol \"(\" becomes \"_\", a plain one stays", u"a(b(c", {}, {1}, u"a_b(c"},
        {"all of \"!\" to \")\" are looked up", u"!\"#$%&'()*", {}, {0, 8}, u"_\"#$%&'(_*"},
        {"hidden text is left out", u"abcdef", {{2, 4}}, {}, u"abef"},
        {"other control units become \"_\"",
         std::u16string(u"a\x02"
                        u"b\x1E"
                        u"c"),
         {},
         {},
         std::u16string(u"a_b\x1E"
                        u"c")},
        {"an emoji stays a pair", u"\U0001F600!", {}, {}, u"\U0001F600!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipDoc d;
        ASSERT_EQ(d.Type(c.typed), kResultOk);
        // The marks are set after typing, so they affect the copy and not the insertion of the
        // text.
        d.m.hidden = c.hidden;
        d.m.symbols = c.symbols;
        // The size is in UTF-16 units, so the emoji case selects three, and the document's final
        // mark stays outside the selection.
        ASSERT_EQ(d.Select(0, uint32_t(c.typed.size())), kResultOk);
        ASSERT_EQ(d.Copy({{kPlain, d.dir / "clip.txt"}}), kResultOk);
        EXPECT_EQ(ReadAll(d.dir / "clip.txt"), Utf16Bytes(c.expected));
    }
}

TEST(ClipboardCorpus, PlainCopyOfATableWritesCellEndsAs13) {
    ClipDoc d;
    ASSERT_EQ(d.m.InsertTable(1, 2), kResultOk);
    const std::u16string text = d.Text();
    // Without a cell mark in the text, the replacement below would change nothing and the
    // comparison would prove nothing about tables.
    ASSERT_NE(text.find(u'\x07'), std::u16string::npos);
    ASSERT_EQ(d.Select(0, uint32_t(text.size()) - 1), kResultOk);
    ASSERT_EQ(d.Copy({{kPlain, d.dir / "clip.txt"}}), kResultOk);
    std::u16string expected = text.substr(0, text.size() - 1);
    for (char16_t& c : expected)
        if (c == 7)
            c = 13;
    EXPECT_EQ(ReadAll(d.dir / "clip.txt"), Utf16Bytes(expected));
}

TEST(ClipboardCorpus, CopyWithOnlyAnEmptySelectionLeavesTheFilesAsTheyWere) {
    ClipDoc d;
    ASSERT_EQ(d.Type(u"text"), kResultOk);
    // Both files get known contents first, so a copy that merely opened and truncated them would
    // be noticed.
    WriteAll(d.dir / "clip.txt", "before");
    WriteAll(d.dir / "clip.rtf", "{before}");
    ASSERT_EQ(d.Select(2, 2), kResultOk);
    EXPECT_EQ(d.Copy({{kPlain, d.dir / "clip.txt"}, {kRtf, d.dir / "clip.rtf"}}), kResultOk);
    EXPECT_EQ(ReadAll(d.dir / "clip.txt"), "before");
    EXPECT_EQ(ReadAll(d.dir / "clip.rtf"), "{before}");
}

TEST(ClipboardCorpus, FullDiskWhileCopyingIsReportedAndKeepsTheDocument) {
    for (int type : {kPlain, kRtf}) {
        SCOPED_TRACE(type);
        ClipDoc d;
        ASSERT_EQ(d.Type(u"some text to copy"), kResultOk);
        const std::u16string before = d.Text();
        ASSERT_EQ(d.Select(0, 9), kResultOk);
        // The faulty layer is declared before the file that uses it, so it outlives it. It is
        // attached after Init and later taken off the same file object, so the second copy shows
        // that one failed write leaves both the file object and the selection usable.
        testsupport::FaultyIo io;
        io.failWritesAfter = 0;
        VFile clip;
        ASSERT_EQ(clip.Init((d.dir / "clip").c_str()), kResultOk);
        clip.UseIo(&io);
        DVector<CoreClipboard> list;
        ASSERT_EQ(list.AddItem(CoreClipboard{type, &clip}), kResultOk);
        EXPECT_EQ(d.m.Copy(&list), ResultCode(0x07370335));
        EXPECT_EQ(d.Text(), before);
        // The document goes on: another copy and an edit work.
        clip.UseIo(nullptr);
        EXPECT_EQ(d.m.Copy(&list), kResultOk);
        EXPECT_EQ(d.Type(u"!"), kResultOk);
        list.Reset();
    }
}

// ---- Round trip ----

namespace {

/// Paragraphs and runs of several formats, an emoji among them; the selection covers all but
/// the document's last mark. Answers the selected length.
uint32_t MakeVariedDocument(ClipDoc& d) {
    // The first paragraph takes positions 0 to 16, the second 17 to 28 and the third 29 to 45,
    // with the emoji at 38 and 39. The final mark is at 46. So 0 to 4 is "Bold", 10 to 16
    // "italic", 17 to 20 "Red" and 25 to 28 "big".
    EXPECT_EQ(d.Type(u"Bold then italic\rRed and big\rIndented \U0001F600 text\r"), kResultOk);
    EXPECT_EQ(d.FormatChars(0, 4,
                            [](DCharFormat& f) {
                                f.m_bold = 1;
                                f.SetAttributeChange(DCharFormat::kBold, true);
                            }),
              kResultOk);
    EXPECT_EQ(d.FormatChars(10, 16,
                            [](DCharFormat& f) {
                                f.m_italic = 1;
                                f.SetAttributeChange(DCharFormat::kItalic, true);
                            }),
              kResultOk);
    EXPECT_EQ(d.FormatChars(17, 20,
                            [](DCharFormat& f) {
                                f.m_color = 0xFF0000;
                                f.SetAttributeChange(DCharFormat::kColor, true);
                            }),
              kResultOk);
    EXPECT_EQ(d.FormatChars(25, 28,
                            [](DCharFormat& f) {
                                f.m_size = 36;
                                f.SetAttributeChange(DCharFormat::kSize, true);
                                f.SetSimpleTextBackground(0x00FFFF);
                                f.SetAttributeChange(DCharFormat::kBackground, true);
                            }),
              kResultOk);
    EXPECT_EQ(d.FormatPara(0, 1,
                           [](DParaFormat& f) {
                               f.m_alignment = 1;
                               f.SetAttributeChange(DParaFormat::kAlignment, true);
                           }),
              kResultOk);
    EXPECT_EQ(d.FormatPara(17, 18,
                           [](DParaFormat& f) {
                               f.m_alignment = 2;
                               f.m_spaceBefore = 240;
                               f.m_spaceAfter = 120;
                               f.SetLineSpacing(360, false, false);
                               for (auto a : {DParaFormat::kAlignment, DParaFormat::kSpaceBefore,
                                              DParaFormat::kSpaceAfter, DParaFormat::kLineSpacing})
                                   f.SetAttributeChange(a, true);
                           }),
              kResultOk);
    EXPECT_EQ(d.FormatPara(30, 31,
                           [](DParaFormat& f) {
                               // The first-line indent is flagged below without being given a
                               // value, so its default goes in together with the hanging indent.
                               f.m_leftIndent = 360;
                               f.m_hangingIndent = 360;
                               f.m_rightIndent = 200;
                               for (auto a :
                                    {DParaFormat::kLeftIndent, DParaFormat::kHangingIndent,
                                     DParaFormat::kFirstLineIndent, DParaFormat::kRightIndent})
                                   f.SetAttributeChange(a, true);
                           }),
              kResultOk);
    // The length is 47 here, so 46 units are selected and the final mark is left out.
    const uint32_t n = d.Length() - 1;
    EXPECT_EQ(d.Select(0, n), kResultOk);
    return n;
}

} // namespace

TEST(ClipboardCorpus, CopiedRangePastesBackWithItsTextAndFormats) {
    ClipDoc source;
    const uint32_t n = MakeVariedDocument(source);
    const std::u16string text = source.Text();
    // The formats the comparison below must carry over are there in the source.
    ASSERT_EQ(source.CharAt(0).m_bold, 1);
    ASSERT_EQ(source.CharAt(10).m_italic, 1);
    ASSERT_EQ(source.CharAt(17).m_color, 0xFF0000u);
    ASSERT_EQ(source.CharAt(25).m_size, 36u);
    ASSERT_EQ(source.CharAt(25).GetSimpleTextBackground(), 0x00FFFFu);
    ASSERT_EQ(source.ParaAt(0).m_alignment, 1u);
    ASSERT_EQ(source.ParaAt(17).m_spaceBefore, 240u);
    ASSERT_EQ(source.ParaAt(17).m_lineSpacing, 360u);
    ASSERT_EQ(source.ParaAt(30).m_hangingIndent, 360);
    ASSERT_EQ(source.ParaAt(30).m_rightIndent, 200);
    const std::string plain = source.dir / "clip.txt", rtf = source.dir / "clip.rtf";
    // Both files come from one call and one selection, so the two pastes below can be held to the
    // same text.
    ASSERT_EQ(source.Copy({{kPlain, plain}, {kRtf, rtf}}), kResultOk);
    // The emoji is one pair in the plain file and one 4-byte sequence in the RTF file.
    EXPECT_NE(ReadAll(plain).find(Utf16Bytes(u"\U0001F600")), std::string::npos);
    EXPECT_NE(ReadAll(rtf).find("\xF0\x9F\x98\x80"), std::string::npos);

    for (int type : {kPlain, kRtf}) {
        SCOPED_TRACE(type);
        ClipDoc target;
        // The target is an emptied document. Its own final mark stands in for the one that was not
        // copied, so its whole text should equal the source's whole text.
        ASSERT_EQ(target.Paste(type, type == kPlain ? plain : rtf), kResultOk);
        // This must stop the test on a mismatch, because the loop below compares the two documents
        // position by position.
        ASSERT_EQ(target.Text(), text);
        if (type == kPlain)
            continue;
        for (uint32_t cp = 0; cp < n; ++cp) {
            SCOPED_TRACE(cp);
            const DCharFormat a = source.CharAt(cp), b = target.CharAt(cp);
            EXPECT_EQ(a.m_bold, b.m_bold);
            EXPECT_EQ(a.m_italic, b.m_italic);
            EXPECT_EQ(a.m_size, b.m_size);
            EXPECT_EQ(a.m_color, b.m_color);
            EXPECT_EQ(a.GetSimpleTextBackground(), b.GetSimpleTextBackground());
            EXPECT_EQ(a.m_font, b.m_font);
            const DParaFormat p = source.ParaAt(cp), q = target.ParaAt(cp);
            EXPECT_EQ(p.m_alignment, q.m_alignment);
            EXPECT_EQ(p.m_leftIndent, q.m_leftIndent);
            EXPECT_EQ(p.m_hangingIndent, q.m_hangingIndent);
            EXPECT_EQ(p.m_firstLineIndent, q.m_firstLineIndent);
            EXPECT_EQ(p.m_rightIndent, q.m_rightIndent);
            EXPECT_EQ(p.m_spaceBefore, q.m_spaceBefore);
            EXPECT_EQ(p.m_spaceAfter, q.m_spaceAfter);
            EXPECT_EQ(p.m_lineSpacing, q.m_lineSpacing);
        }
    }
}

TEST(ClipboardCorpus, RunsOfOneFormatAreFormattedInOneCall) {
    ClipDoc d;
    const std::string rtf = d.dir / "same.rtf";
    // Each of the three groups resets the format with \plain and turns bold on again, so the runs
    // are separate in the file but equal in format.
    WriteAll(rtf, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New "
                  "Roman;}}{\\colortbl;}{\\pard\\plain\\b{one }}{\\pard\\plain\\b{two "
                  "}}{\\pard\\plain\\b{three}}}");
    // The counter is cleared just before the paste, so nothing done while opening and emptying the
    // document is counted.
    d.m.charFormatCalls = 0;
    ASSERT_EQ(d.Paste(kRtf, rtf), kResultOk);
    EXPECT_EQ(d.Text(), u"one two three\r");
    EXPECT_EQ(d.m.charFormatCalls, 1);
    // "one two three" has 13 units; the document's own mark at 13 was not pasted and is not
    // checked.
    for (uint32_t cp = 0; cp < 13; ++cp)
        EXPECT_EQ(d.CharAt(cp).m_bold, 1) << cp;
}

// ---- Paste ----

TEST(ClipboardCorpus, PlainPasteReadsEveryUnitOfEveryChunk) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // 2,045 bytes: chunks of 1,022, 1,022 and 1 byte; the last is one unit below 256.
    std::u16string long1(1022, u'a');
    // A full chunk holds 511 units. Since 97 does not divide 511, the "b" marks fall at different
    // places in the first and second chunk, so swapped or shifted chunks would change the text.
    for (size_t i = 0; i < long1.size(); i += 97)
        long1[i] = u'b';
    std::u16string zeros = u"ab";
    // The zero is appended separately because a string built from a literal would end at it.
    zeros.push_back(0);
    zeros += u"cd";
    // These 600 units are 1,200 bytes, so the first chunk holds 511 units and the second 89. Unit
    // 3 is in the first, and unit 520 is the tenth of the second.
    std::u16string lateZero(600, u'x');
    lateZero[3] = 0;
    lateZero[520] = 0; // in the second chunk
    std::u16string lateZeroPasted = lateZero;
    lateZeroPasted[3] = lateZeroPasted[520] = u'_';
    const Case cases[] = {
        {"2,045 bytes", Utf16Bytes(long1) + "Z", long1 + u"Z"},
        {"a zero unit loses nothing after it", Utf16Bytes(zeros), u"ab_cd"},
        {"zero units in two chunks", Utf16Bytes(lateZero), lateZeroPasted},
        {"cell ends and breaks become paragraph ends",
         Utf16Bytes(u"a\x07"
                    u"b\x0C"
                    u"c\n"),
         u"a\rb\rc\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipDoc d;
        // The caret goes between the brackets, so the check shows both that the paste lands there
        // and that it leaves the text on either side alone.
        ASSERT_EQ(d.Type(u"[]"), kResultOk);
        ASSERT_EQ(d.Select(1, 1), kResultOk);
        WriteAll(d.dir / "clip.txt", c.bytes);
        ASSERT_EQ(d.Paste(kPlain, d.dir / "clip.txt"), kResultOk);
        EXPECT_EQ(d.Text(), u"[" + c.expected + u"]\r");
        // The whole paste is one step.
        ASSERT_EQ(d.m.Undo(), kResultOk);
        EXPECT_EQ(d.Text(), u"[]\r");
    }
}

TEST(ClipboardCorpus, PasteReplacesTheSelectionAndUndoesInOneStep) {
    struct Case {
        const char* name;
        int type;
        std::string bytes;
        std::u16string expected;
    };
    const std::string header = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times "
                               "New Roman;}}{\\colortbl;}";
    // The selection from 2 to 5 is "cde", so each result is "ab", the pasted text, then "fg". In
    // the two-paragraph case \par gives the only break; the last group has none, so "two" joins
    // "fg". The empty document still replaces the selection, with nothing.
    const Case cases[] = {
        {"plain text", kPlain, Utf16Bytes(u"NEW"), u"abNEWfg\r"},
        {"RTF text over two paragraphs", kRtf,
         header + "{\\pard\\plain{one{\\par}}}{\\pard\\plain\\i{two}}}", u"abone\rtwofg\r"},
        {"an empty RTF document deletes the selection", kRtf, header + "}", u"abfg\r"},
        {"RTF without any header", kRtf, "plain words", u"abplain wordsfg\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipDoc d;
        ASSERT_EQ(d.Type(u"abcdefg"), kResultOk);
        ASSERT_EQ(d.Select(2, 5), kResultOk);
        WriteAll(d.dir / "clip", c.bytes);
        ASSERT_EQ(d.Paste(c.type, d.dir / "clip"), kResultOk);
        EXPECT_EQ(d.Text(), c.expected);
        ASSERT_EQ(d.m.Undo(), kResultOk);
        EXPECT_EQ(d.Text(), u"abcdefg\r");
        ASSERT_EQ(d.m.Redo(), kResultOk);
        EXPECT_EQ(d.Text(), c.expected);
    }
}

TEST(ClipboardCorpus, DamagedRtfEndsThePasteWithAResultCode) {
    // Each string asks for an entry that its own table does not have. The first fails even though
    // its text never names a font.
    const std::string cases[] = {
        "{\\fonttbl}{\\pard\\plain{x}}",              // a font table without names
        "{\\fonttbl{\\f0 A;}}{\\pard\\plain\\f7{x}}", // a font beyond the table
        "{\\colortbl;}\\cf9 x",                       // a colour beyond the table
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        ClipDoc d;
        ASSERT_EQ(d.Type(u"ab"), kResultOk);
        WriteAll(d.dir / "clip.rtf", bytes);
        EXPECT_EQ(d.Paste(kRtf, d.dir / "clip.rtf"), kErrIndexPastEnd);
        // The document goes on.
        EXPECT_EQ(d.Type(u"c"), kResultOk);
    }
}

TEST(ClipboardCorpus, ExtremeRtfIndentsAreHeldToTheIndentRange) {
    // 32-bit extremes pasted as indents: no overflow (the sanitizer would stop here), and the
    // pasted paragraph's indents stay within 22 inches either way.
    struct Case {
        const char* control;
        int32_t left, firstLine, hanging, right;
    };
    // The limit of 31680 is 22 inches of 1440 twips. A negative first-line value becomes a hanging
    // indent and also moves the left indent: for 720 and -360 the left is 720 - 360 = 360 and the
    // hanging 360. In the second row both values are held first, so the left is 31680 - 31680 = 0.
    const Case cases[] = {
        {"\\fi-2147483648", -31680, 0, 31680, 0},
        {"\\li2147483647\\fi-2147483648", 0, 0, 31680, 0},
        {"\\li-2147483648\\fi2147483647", -31680, 31680, 0, 0},
        {"\\ri-2147483648", 0, 0, 0, -31680},
        {"\\li720\\fi-360", 360, 0, 360, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        ClipDoc d;
        ASSERT_EQ(d.Type(u"ab"), kResultOk);
        WriteAll(d.dir / "clip.rtf",
                 std::string("{\\rtf1\\ansi{\\pard\\plain") + c.control + "{x}{\\par}}}");
        ASSERT_EQ(d.Paste(kRtf, d.dir / "clip.rtf"), kResultOk);
        // The paste goes in after "ab", so position 2 is the pasted "x", in the paragraph that the
        // pasted \par ends.
        const DParaFormat f = d.ParaAt(2);
        EXPECT_EQ(f.m_leftIndent, c.left);
        EXPECT_EQ(f.m_firstLineIndent, c.firstLine);
        EXPECT_EQ(f.m_hangingIndent, c.hanging);
        EXPECT_EQ(f.m_rightIndent, c.right);
    }
}

TEST(ClipboardCorpus, CutCopiesWhatItDeletesAndUndoesInOneStep) {
    ClipDoc d;
    ASSERT_EQ(d.Type(u"keep CUT keep"), kResultOk);
    // Positions 5 to 9 hold "CUT" and the space after it, which leaves a single space between the
    // two words.
    ASSERT_EQ(d.Select(5, 9), kResultOk);
    DVector<CoreClipboard> list;
    VFile clip;
    ASSERT_EQ(clip.Init((d.dir / "cut.txt").c_str()), kResultOk);
    ASSERT_EQ(list.AddItem(CoreClipboard{kPlain, &clip}), kResultOk);
    ASSERT_EQ(d.m.Cut(&list), kResultOk);
    EXPECT_EQ(ReadAll(d.dir / "cut.txt"), Utf16Bytes(u"CUT "));
    EXPECT_EQ(d.Text(), u"keep keep\r");
    ASSERT_EQ(d.m.Undo(), kResultOk);
    EXPECT_EQ(d.Text(), u"keep CUT keep\r");
    // A caret cuts nothing.
    ASSERT_EQ(d.Select(3, 3), kResultOk);
    ASSERT_EQ(d.m.Cut(&list), kResultOk);
    EXPECT_EQ(d.Text(), u"keep CUT keep\r");
    list.Reset();
}

// ---- Progress and cancel ----

namespace {

/// An RTF file of exactly `size` bytes (at least ~200) of `pieces` paragraphs of "x".
std::string RtfOfSize(size_t size, size_t pieces) {
    const std::string head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times "
                             "New Roman;}}{\\colortbl;}";
    const std::string open = "{\\pard\\plain{", close = "{\\par}}}";
    // The fixed part is 82 bytes of head, 1 closing brace and 21 bytes for each piece. With 200
    // pieces that is 4,283, and size must not be less, because the unsigned subtraction below
    // would wrap.
    const size_t fixed = head.size() + 1 + pieces * (open.size() + close.size());
    const size_t text = size - fixed;
    std::string out = head;
    for (size_t i = 0; i < pieces; ++i)
        out += open + std::string(text / pieces + (i < text % pieces ? 1 : 0), 'x') + close;
    return out + "}";
}

} // namespace

TEST(ClipboardCorpus, LargeRtfPasteShowsProgressAndCancelLeavesTheDocument) {
    for (size_t size : {10000u, 10001u}) {
        SCOPED_TRACE(size);
        ClipDoc d;
        const std::string rtf = RtfOfSize(size, 200);
        // The two sizes lie on either side of the limit by one byte, so the test depends on the
        // helper hitting them exactly.
        ASSERT_EQ(rtf.size(), size);
        WriteAll(d.dir / "big.rtf", rtf);
        ASSERT_EQ(d.Paste(kRtf, d.dir / "big.rtf"), kResultOk);
        ASSERT_EQ(d.ext.starts.size(), 1u);
        // The start and end calls come for both sizes. Only the flag differs: it is false at
        // 10,000 and true from 10,001.
        EXPECT_EQ(d.ext.starts[0], size > 10000);
        EXPECT_EQ(d.ext.ends, 1);
        if (size == 10000) {
            EXPECT_TRUE(d.ext.percents.empty());
        } else {
            // 200 paragraphs of 8 tokens: every 100th of 1,600 tokens and more.
            EXPECT_GE(d.ext.percents.size(), 16u);
            EXPECT_TRUE(std::is_sorted(d.ext.percents.begin(), d.ext.percents.end()));
        }
    }
    // Cancelled at the first update (nothing pasted yet) or later (some pasted): the document
    // is as before, and the edit before the paste is still there to undo.
    for (size_t cancelAt : {1u, 5u}) {
        SCOPED_TRACE(cancelAt);
        ClipDoc d;
        ASSERT_EQ(d.Type(u"before"), kResultOk);
        WriteAll(d.dir / "big.rtf", RtfOfSize(20000, 200));
        d.ext.cancelAt = cancelAt;
        // A cancelled paste is reported as success, so the caller learns of it only through its
        // own cancel flag.
        ASSERT_EQ(d.Paste(kRtf, d.dir / "big.rtf"), kResultOk);
        // Equality shows that no further update came after the one that cancelled.
        EXPECT_EQ(d.ext.percents.size(), cancelAt);
        EXPECT_EQ(d.Text(), u"before\r");
        EXPECT_EQ(d.ext.ends, 1);
        // One undo removes the typed word, so the cancelled paste has left no step of its own on
        // top of it.
        ASSERT_EQ(d.m.Undo(), kResultOk);
        EXPECT_EQ(d.Text(), u"\r");
    }
}

// ---- Text for the user interface and for find ----

TEST(ClipboardCorpus, DisplayableSelectedTextAndEditableBuffer) {
    ClipDoc d;
    std::u16string typed(600, u'q');
    typed[0] = u'A';
    ASSERT_EQ(d.Type(typed), kResultOk);
    d.m.hidden = {{1, 3}};
    ASSERT_EQ(d.Select(0, 600), kResultOk);
    VString text;
    ASSERT_EQ(d.m.GetDisplayableSelectedText(&text), kResultOk);
    // With two units hidden, 598 could still be shown, so 511 is the cap on the text and not its
    // natural end.
    EXPECT_EQ(text.GetNumChars(), 511u);
    EXPECT_EQ(Wide(text).substr(0, 2), u"Aq");
    EXPECT_EQ(d.m.GetDisplayableSelectedText(nullptr), kErrBadArgument);

    DList<DRange> ranges;
    ASSERT_EQ(d.m.FillEditableTextBuffer(0, 700, &text, &ranges), kResultOk);
    // The hidden units at 1 and 2 are counted here, unlike in the displayable text above, so
    // offsets in the buffer equal document positions when it starts at 0.
    EXPECT_EQ(text.GetNumChars(), 601u); // up to the story's end, its mark included
    uint32_t covered = 0;
    for (unsigned i = 0; i < ranges.GetCount(); ++i) {
        DRange r{};
        ASSERT_EQ(ranges.GetItem(i, &r), kResultOk);
        // Each piece must begin where the one before it ended. With a limit of 511 a piece, the
        // 601 units need at least two.
        EXPECT_EQ(r.start, covered);
        EXPECT_LE(r.end - r.start, 511u);
        covered = r.end;
    }
    EXPECT_EQ(covered, 601u);
    // Offsets map back through the pieces; the text's end maps to the last piece's end.
    for (unsigned offset : {0u, 510u, 511u, 600u, 601u}) {
        unsigned cp = 0;
        ASSERT_EQ(DWordModelBase::EditableBufferCP2DocumentCP(offset, &ranges, &cp), kResultOk);
        EXPECT_EQ(cp, offset);
    }
    unsigned cp = 0;
    EXPECT_EQ(DWordModelBase::EditableBufferCP2DocumentCP(602, &ranges, &cp), kErrIndexPastEnd);
    // The second argument is a count, so this covers 100 to 150. The same text and ranges are
    // passed again, and the results show that the earlier contents are replaced and not added to.
    ASSERT_EQ(d.m.FillEditableTextBuffer(100, 50, &text, &ranges), kResultOk);
    EXPECT_EQ(text.GetNumChars(), 50u);
    ASSERT_EQ(DWordModelBase::EditableBufferCP2DocumentCP(50, &ranges, &cp), kResultOk);
    EXPECT_EQ(cp, 150u);
    EXPECT_EQ(d.m.FillEditableTextBuffer(0, 10, nullptr, &ranges), kErrBadArgument);
    ranges.Clear();
}

// ---- LibreOffice reads our RTF ----

TEST(ClipboardCorpusPeer, LibreOfficeReadsOurRtfToTheSameText) {
    const std::u16string samples[] = {
        u"Plain words.",
        u"Two paragraphs\rwith a back\\slash",
        u"Tabs\tand\tmore; semicolons; too",
    };
    testsupport::ScopedDir out;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < std::size(samples); ++i) {
        ClipDoc d;
        ASSERT_EQ(d.Type(samples[i]), kResultOk);
        // Bold on the first three characters puts a format change inside the first word, so the
        // reader has to join two runs without altering the text.
        ASSERT_EQ(d.FormatChars(0, 3,
                                [](DCharFormat& f) {
                                    f.m_bold = 1;
                                    f.SetAttributeChange(DCharFormat::kBold, true);
                                }),
                  kResultOk);
        ASSERT_EQ(d.Select(0, uint32_t(samples[i].size())), kResultOk);
        // The files go into the outer directory because each document's own directory is removed
        // at the end of its pass, before the conversion runs.
        inputs.push_back(out / ("sample" + std::to_string(i) + ".rtf"));
        ASSERT_EQ(d.Copy({{kRtf, inputs.back()}}), kResultOk);
    }
    // All samples are converted in one run; if it fails there are no outputs to compare, so the
    // check after it ends the test.
    const auto run =
        testsupport::SofficeConvert(out.str(), "txt:Text (encoded):UTF8", out.str(), inputs);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < std::size(samples); ++i) {
        SCOPED_TRACE(i);
        std::string text = ReadAll(out / ("sample" + std::to_string(i) + ".txt"));
        // A UTF-8 byte order mark is dropped when there is one, and trailing line ends are removed
        // below, since neither is part of the sample.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::string expected;
        // The samples are plain ASCII, so narrowing each unit to one byte matches the UTF-8
        // output. A paragraph end is expected as a newline.
        for (char16_t c : samples[i])
            expected.push_back(c == u'\r' ? '\n' : char(c));
        EXPECT_EQ(text, expected);
    }
}

} // namespace test_clipboard
