// Paste from the clipboard files: plain UTF-16LE text read in fixed chunks, and RTF read token
// by token with the formats of its runs applied afterwards, adjacent runs of one format in one
// call. Either paste undoes in one step.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/model/rtf-parser.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sttbf.h"

namespace {

// A selection with this value at both ends means that no range has been set, which differs from an
// empty range at a real position.
constexpr uint32_t kNoRange = 0x7FFE7FFE;
constexpr unsigned kPasteNotInDocument = 0x7FFE7FFE;
/// Bytes of a plain-text paste chunk: 511 UTF-16 units.
constexpr unsigned kPlainChunk = 1022;
/// RTF files above this size show progress, updated every kProgressTokens tokens.
constexpr unsigned kProgressThreshold = 10000;
constexpr unsigned kProgressTokens = 100;

bool IsNone(const DSelection& s) {
    return s.start == kNoRange && s.end == kNoRange;
}
// Both cases leave nothing to format or replace, so callers test them together.
bool IsNoneOrEmpty(const DSelection& s) {
    return IsNone(s) || s.start == s.end;
}

/// UTF-8 bytes to UTF-16 units: a 4-byte sequence becomes a surrogate pair, a byte that does
/// not begin a valid sequence "_".
void AppendUtf8(const std::string& bytes, std::u16string* out) {
    const char* p = bytes.data();
    unsigned left = unsigned(bytes.size());
    while (left > 0) {
        uint32_t cp = 0;
        const unsigned n = VString::DecodeUTF8Char(p, left, &cp);
        // A length of zero means that nothing more can be decoded; stopping here keeps the loop
        // from standing still.
        if (n == 0)
            break;
        // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten bits
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(char16_t(0xD800 + (cp >> 10)));
            out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(char16_t(cp));
        }
        p += n;
        left -= n;
    }
}

/// A selection that reaches past its story ends at the story's end.
void ClampToStory(IDataProvider* data, DomainType domain, DSelection* s) {
    // Selections count from the start of their story, so they are held against its length, not its
    // document end. In a story at 100..150, 40..60 becomes 40..50 and 60..70 becomes the empty
    // 50..50. If the range cannot be read, the selection stays as it was.
    uint32_t start = 0, end = 0;
    if (data->GetDomainRange(domain, &start, &end) != kResultOk || end < start)
        return;
    s->end = std::min(s->end, end - start);
    s->start = std::min(s->start, s->end);
}

ResultCode ToVString(const std::u16string& units, VString* text) {
    // An empty string has no units to hand over, so the target is cleared; old text in a reused
    // VString must not survive.
    if (units.empty()) {
        text->Clear();
        return kResultOk;
    }
    return text->SetString(reinterpret_cast<const uint16_t*>(units.data()), unsigned(units.size()),
                           VString::kEncodeUTF16LE);
}

/// A font name of the RTF font table as the character format takes it: its bytes as
/// Windows-1252 text. False for a name the document's font table could not hold.
bool FontNameFromTable(const std::string& bytes, VString* name) {
    // Windows-1252 has one byte per character, so the byte count can be checked against the limit
    // in characters.
    if (bytes.empty() || bytes.size() > wdFFN::kMaxNameChars)
        return false;
    return name->SetString(bytes.data(), unsigned(bytes.size()), VString::kEncodeWindows1252) ==
           kResultOk;
}

} // namespace

/// What an RTF paste keeps between the reader's tokens.
struct DPasteState {
    // Text read but not yet in the document. PasteRTFText inserts it at \pard and at the end of
    // the file, then empties it.
    std::u16string buffer;
    // The run whose format has not been applied yet, in document positions. It grows while the
    // following runs have the same format; pendingPara does the same for paragraph formats.
    DSelection pendingChar{kNoRange, kNoRange};
    DSelection pendingPara{kNoRange, kNoRange};
    DCharFormat pendingCharFormat;
    DParaFormat pendingParaFormat;
    // What \plain and \pard reset the current formats to. The font here starts as a fixed one and
    // is replaced by the first entry of the font table.
    DCharFormat defaultChar;
    DParaFormat defaultPara;
    /// Document positions of the selection the paste replaces.
    DSelection anchor{kNoRange, kNoRange};
    // Set just before the first insertion, so that the selection is replaced once and later text
    // goes to the caret.
    bool anchorReplaced = false;
    // Tells BeginPasteEdit whether to open or extend the linked change, and PasteRTF whether there
    // is one to end.
    bool editMade = false;
};

// ---- Paste entry ----

ResultCode DWordModelBase::Paste(const CoreClipboard* clipboard) {
    // Opens the clipboard file, hands it to the reader for its type and closes it again, also when
    // the reader failed. An empty file, a document without selections or another clipboard type
    // changes nothing and is no error.
    if (!clipboard || !clipboard->file)
        return kErrBadArgument;
    if (!m_open || !m_selections)
        return kErrBadArgument;
    SetDataDomain(m_selections->GetDomain());
    VFile* file = clipboard->file;
    OSTX_TRY(file->Open(VFile::kRead));
    unsigned size = 0;
    ResultCode rc = file->GetFileSize(&size);
    if (rc == kResultOk && size > 0 && m_selections->GetCount() > 0) {
        if (clipboard->type == kClipboardPlainText)
            rc = PastePlainText(file);
        else if (clipboard->type == kClipboardRTF)
            rc = PasteRTF(file);
    }
    const ResultCode closed = file->Close();
    // An error from the paste itself takes precedence over one from closing.
    return rc != kResultOk ? rc : closed;
}

// ---- Plain text ----

ResultCode DWordModelBase::PastePlainText(VFile* file) {
    // Inserts the file chunk by chunk inside one linked change, each chunk following the one
    // before.
    if (!file || !m_selections || !m_domainManager || m_selections->GetCount() == 0)
        return kErrBadArgument;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    // The text goes to the first selection in document order; the others only collapse.
    DSelection dom;
    OSTX_TRY(m_selections->GetAt(0, &dom, true));
    for (unsigned i = 1; i < m_selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(m_selections->GetAt(i, &s, true));
        // Only a smaller start replaces the choice, so of two selections with the same start the
        // earlier entry stays.
        if (s.start < dom.start)
            dom = s;
    }
    ClampToStory(this, domain, &dom);
    OSTX_TRY(StartLinkedChange(kChangeText, true));
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    OSTX_TRY(file->Seek(0u));
    // Two spare bytes let the last unit of an odd-length chunk read a zero as its high byte: the
    // bytes 41 00 42 give 0x41 and 0x42. This is also why the chunk is zeroed before every read.
    std::vector<uint8_t> chunk(kPlainChunk + 2);
    std::u16string units;
    units.reserve(kPlainChunk / 2 + 1);
    VString text;
    uint32_t caret = dom.start;
    for (unsigned done = 0; done < size;) {
        // A file of 2500 bytes is read as 1022, 1022 and 456 bytes. The chunk size is even, so a
        // full chunk never cuts a unit in two.
        const unsigned want = std::min(size - done, kPlainChunk);
        std::fill(chunk.begin(), chunk.end(), uint8_t(0));
        unsigned got = 0;
        const ResultCode rc = file->Read(want, chunk.data(), &got);
        // Reaching the end of the file is accepted when bytes came with it; they are inserted and
        // the loop then stops.
        if (rc != kResultOk && !(rc == kErrFileEnd && got > 0))
            return rc;
        done += got;
        // Every unit of the chunk counts, a zero unit too (the filter turns it into "_"); a
        // last odd byte is one unit below 256.
        units.clear();
        for (unsigned i = 0; i < got; i += 2)
            units.push_back(char16_t(chunk[i] | (chunk[i + 1] << 8)));
        for (char16_t& c : units)
            if (c == 0)
                c = 1; // filtered like every control unit
        OSTX_TRY(ToVString(units, &text));
        OSTX_TRY(FilterClipboardBuffer(&text, kPasteNotInDocument));
        DSelection doc;
        // The document positions are worked out anew for each chunk because the target has moved
        // behind the text just inserted.
        m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
        m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
        // Counted after the filter, since the caret has to follow the text that really goes in.
        const unsigned count = text.GetNumChars();
        OSTX_TRY(EditText(&doc, &dom, &text, m_dataChange, 0));
        caret = dom.start + count;
        // The first chunk replaces the selection, later ones are inserted at the caret. 511
        // characters over 10..14 leave it at 521.
        dom = DSelection{caret, caret};
        if (rc == kErrFileEnd)
            break;
    }
    // One caret after the pasted text takes the place of all former selections.
    const DSelection collapsed{caret, caret};
    OSTX_TRY(SetSelectionInternal(1, &collapsed, false));
    OSTX_TRY(EndLinkedChange());
    return BroadcastDataChange();
}

// ---- RTF ----

ResultCode DWordModelBase::AddTextToPaste(const VString* text) {
    // Adds to the waiting text without touching the document. It works only while PasteRTF has
    // lent its state to m_paste.
    if (!m_paste || !text)
        return kErrBadArgument;
    const unsigned n = text->GetNumChars();
    for (unsigned i = 0; i < n; ++i)
        m_paste->buffer.push_back(char16_t(text->GetUCharAt(i)));
    return kResultOk;
}

// Joins neighbouring runs of equal format so that each stretch is formatted by one call. Bold runs
// at 5..8 and 8..12 become one call for 5..12. A differing run first has the waiting one applied
// and then waits itself; final means that no run follows, so nothing may be left waiting.
ResultCode DWordModelBase::ApplyPastedCharFormat(DSelection* range, DCharFormat* stateFormat,
                                                 bool final, DCharFormat* textFormat) {
    DPasteState& p = *m_paste;
    DCharFormat* run = stateFormat;
    if (textFormat) {
        // Lays the attributes set by the RTF over the format the inserted text already has, so
        // that runs are compared by the format they end up with.
        OSTX_TRY(textFormat->ApplyChangedAttributes(*stateFormat));
        run = textFormat;
    }
    auto applyPending = [&]() -> ResultCode {
        if (IsNoneOrEmpty(p.pendingChar))
            return kResultOk;
        // The story in use is noted and set again afterwards, so the caller's conversions of
        // positions stay in the same story.
        const DomainType domain = m_domainManager->GetCurrentDomain();
        const ResultCode rc =
            SetCharacterFormatSingleSelection(&p.pendingCharFormat, &p.pendingChar);
        SetDataDomain(domain);
        return rc;
    };
    auto equalsPending = [&]() {
        bool equal = false;
        // With no run waiting there is nothing to equal, and the comparison is skipped.
        if (!IsNone(p.pendingChar) && run)
            p.pendingCharFormat.IsEqual(*run, &equal);
        return equal;
    };
    const bool empty = range->start == range->end;
    if (!final) {
        if (equalsPending()) {
            // Moving only the end is enough because each insertion starts where the previous one
            // stopped.
            p.pendingChar.end = range->end;
            return kResultOk;
        }
        // The waiting run must be applied before its range and format are overwritten below.
        OSTX_TRY(applyPending());
        p.pendingChar = *range;
        return p.pendingCharFormat.Copy(*run);
    }
    // A final call without text only has to settle the run still waiting.
    if (empty)
        return applyPending();
    bool merged = false;
    // The last run either becomes the waiting one or joins it, and one call then formats both.
    // Only if the formats differ is it applied by itself after the waiting run.
    if (IsNone(p.pendingChar)) {
        p.pendingChar = *range;
        OSTX_TRY(p.pendingCharFormat.Copy(*run));
        merged = true;
    } else if (equalsPending()) {
        p.pendingChar.end = range->end;
        merged = true;
    }
    OSTX_TRY(applyPending());
    if (merged)
        return kResultOk;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    const ResultCode rc = SetCharacterFormatSingleSelection(run, range);
    SetDataDomain(domain);
    return rc;
}

// Follows the same scheme as ApplyPastedCharFormat with a waiting range and format of its own,
// because paragraph formats change at other places than character formats.
ResultCode DWordModelBase::ApplyPastedParaFormat(DSelection* range, DParaFormat* stateFormat,
                                                 bool final, DParaFormat* textFormat) {
    DPasteState& p = *m_paste;
    DParaFormat* run = stateFormat;
    if (textFormat) {
        textFormat->ApplyChangedAttributes(*stateFormat);
        run = textFormat;
    }
    auto apply = [&](DParaFormat* format, DSelection* where) -> ResultCode {
        // The first pasted paragraph may begin in text that was there before the paste, so the
        // redraw has to reach up to its start.
        SetRedrawRangeUpParagraphExtension(true, m_genericChange.get(), m_dataChange);
        const DomainType domain = m_domainManager->GetCurrentDomain();
        const ResultCode rc = SetParagraphFormatSingleSelection(format, where, false, false);
        SetDataDomain(domain);
        return rc;
    };
    auto applyPending = [&]() -> ResultCode {
        return IsNoneOrEmpty(p.pendingPara) ? kResultOk
                                            : apply(&p.pendingParaFormat, &p.pendingPara);
    };
    auto equalsPending = [&]() {
        bool equal = false;
        if (!IsNone(p.pendingPara) && run)
            p.pendingParaFormat.IsEqual(*run, &equal);
        return equal;
    };
    const bool empty = range->start == range->end;
    if (!final) {
        if (equalsPending()) {
            p.pendingPara.end = range->end;
            return kResultOk;
        }
        // As with characters, the old range is formatted before the new one takes its place.
        OSTX_TRY(applyPending());
        p.pendingPara = *range;
        p.pendingParaFormat.Copy(*run);
        return kResultOk;
    }
    if (empty)
        return applyPending();
    bool merged = false;
    if (IsNone(p.pendingPara)) {
        p.pendingPara = *range;
        p.pendingParaFormat.Copy(*run);
        merged = true;
    } else if (equalsPending()) {
        p.pendingPara.end = range->end;
        merged = true;
    }
    OSTX_TRY(applyPending());
    return merged ? kResultOk : apply(run, range);
}

ResultCode DWordModelBase::BeginPasteEdit() {
    // The first edit opens the linked change and later edits join it, which keeps the whole paste
    // one undo step.
    if (m_paste->editMade)
        return LinkChange(kChangeText);
    OSTX_TRY(StartLinkedChange(kChangeText, true));
    // The paste edits one place, whatever the selections.
    m_genericChange->SetFlag(DGenericChange::kMultiSelection, false);
    return kResultOk;
}

// Inserts the waiting text, reads the format it took on in the document, and passes both to the
// format helpers with the reader's current state. It leaves the caret behind the text, where the
// next call inserts.
ResultCode DWordModelBase::PasteRTFText(DRTFParser::RTFState* state, bool paragraphEnded,
                                        bool final) {
    DPasteState& p = *m_paste;
    if (p.buffer.empty()) {
        if (!final)
            return kResultOk;
        // Nothing is left to insert, but runs may still wait for their format. The empty range
        // tells both helpers to apply only those.
        DSelection none{0, 0};
        OSTX_TRY(ApplyPastedCharFormat(&none, &state->characterFormat, true, nullptr));
        return ApplyPastedParaFormat(&none, &state->paragraphFormat, true, nullptr);
    }
    std::unique_ptr<DCharFormat> present(new (std::nothrow) DCharFormat());
    std::unique_ptr<DParaFormat> presentPara(new (std::nothrow) DParaFormat());
    if (!present || !presentPara)
        return kErrModelNoMemory;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DSelection dom, doc;
    OSTX_TRY(m_selections->GetAt(0, &dom, true));
    ClampToStory(this, domain, &dom);
    // The first insertion goes over the selection noted by PasteRTF before it prepared the
    // document. Every later one takes the current caret instead.
    if (!p.anchorReplaced && !IsNoneOrEmpty(p.anchor)) {
        p.anchorReplaced = true;
        doc = p.anchor;
        m_domainManager->DocumentCP2DomainCP(doc.start, &dom.start, false);
        m_domainManager->DocumentCP2DomainCP(doc.end, &dom.end, false);
    } else {
        m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
        m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
    }
    VString text;
    OSTX_TRY(ToVString(p.buffer, &text));
    const unsigned count = unsigned(p.buffer.size());
    OSTX_TRY(BeginPasteEdit());
    OSTX_TRY(EditText(&doc, &dom, &text, m_dataChange, 0));
    p.editMade = true;
    // Emptied only after the edit succeeded; otherwise the next flush would insert the same text
    // again.
    p.buffer.clear();
    const DSelection inserted{dom.start, dom.start + count};
    // The formats below are asked for by story and not by range, so the new text is selected first
    // to make them its own.
    OSTX_TRY(SetSelectionInternal(1, &inserted, false));
    OSTX_TRY(GetCharacterFormat(domain, present.get()));
    OSTX_TRY(GetParagraphFormat(domain, presentPara.get()));
    // The helpers keep their waiting ranges in document positions, while the selection counts
    // within its story.
    DSelection insertedDoc;
    m_domainManager->DomainCP2DocumentCP(inserted.start, &insertedDoc.start);
    m_domainManager->DomainCP2DocumentCP(inserted.end, &insertedDoc.end);
    OSTX_TRY(ApplyPastedCharFormat(&insertedDoc, &state->characterFormat, final, present.get()));
    // Paragraph properties belong to the paragraph mark, so text that brought no mark with it sets
    // none.
    if (paragraphEnded)
        OSTX_TRY(
            ApplyPastedParaFormat(&insertedDoc, &state->paragraphFormat, final, presentPara.get()));
    const DSelection caret{inserted.end, inserted.end};
    return SetSelectionInternal(1, &caret, false);
}

namespace {

/// An RTF indent parameter (twips) within the range a paragraph indent may take, 22 inches
/// either way ([MS-DOC] sprmPDxaLeft): a hostile \fi-2147483648 neither overflows the sums
/// nor negates to itself.
int32_t RtfIndent(bool has, int32_t n) {
    // 22 inches of 1440 twips make 31680. A missing parameter gives 0.
    constexpr int32_t kMaxIndent = 31680;
    return has ? std::clamp(n, -kMaxIndent, kMaxIndent) : 0;
}

/// The paragraph format's indents from the RTF ones: a negative first line is the format's
/// hanging indent, measured with the left indent from the first line's edge.
void SetIndents(DRTFParser::RTFState* state) {
    DParaFormat& f = state->paragraphFormat;
    if (state->firstIndent < 0) {
        f.m_leftIndent = state->leftIndent + state->firstIndent;
        f.m_hangingIndent = -state->firstIndent;
        f.m_firstLineIndent = 0;
    } else {
        f.m_leftIndent = state->leftIndent;
        f.m_hangingIndent = 0;
        f.m_firstLineIndent = state->firstIndent;
    }
    // All three are marked as changed, so the zeroed one also overrides a value from the paragraph
    // below.
    f.SetAttributeChange(DParaFormat::kLeftIndent, true);
    f.SetAttributeChange(DParaFormat::kFirstLineIndent, true);
    f.SetAttributeChange(DParaFormat::kHangingIndent, true);
}

} // namespace

// Reads tokens until the file ends: text tokens fill the buffer, format tokens change the current
// state, and \pard or the end of the file brings the text into the document. The linked change is
// closed here, after the last flush, and a cancelled paste is then undone as a whole.
ResultCode DWordModelBase::PasteRTF(VFile* file) {
    if (!file || !m_selections || !m_domainManager)
        return kErrBadArgument;
    DRTFParser parser;
    OSTX_TRY(parser.Init(file));
    std::unique_ptr<DPasteState> paste(new (std::nothrow) DPasteState());
    std::unique_ptr<DRTFParser::RTFState> state(new (std::nothrow) DRTFParser::RTFState());
    if (!paste || !state)
        return kErrModelNoMemory;
    DPasteState& p = *paste;
    // Holds until a font table names a first font of its own.
    OSTX_TRY(
        p.defaultChar.m_fontName.SetString("Times New Roman", 15, VString::kEncodeWindows1252));
    p.defaultChar.SetAttributeChange(DCharFormat::kFontName, true);
    // The paste state lives as long as this call; the member only lends it to the helpers.
    struct Lend {
        DPasteState** slot;
        ~Lend() { *slot = nullptr; }
    } lend{&m_paste};
    m_paste = paste.get();

    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    // The paste's linked change opens at its first edit (BeginPasteEdit), so that a paste that
    // changes nothing leaves no empty step for Undo.
    OSTX_TRY(ConditionallyEndLinkedChange());
    if (m_selections->GetCount() > 0) {
        DSelection first;
        OSTX_TRY(m_selections->GetAt(0, &first, true));
        ClampToStory(this, domain, &first);
        // Without selected text the anchor stays unset, and the first insertion uses the caret.
        if (first.start != first.end) {
            // Noted as document positions before PrepareForPaste runs, since the first insertion
            // needs the range as the user selected it.
            m_domainManager->DomainCP2DocumentCP(first.start, &p.anchor.start);
            m_domainManager->DomainCP2DocumentCP(first.end, &p.anchor.end);
        }
    }
    OSTX_TRY(PrepareForPaste());

    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    const bool showProgress = size > kProgressThreshold;
    if (m_extender)
        m_extender->PasteProgressStart(showProgress);

    // Remembers a paragraph mark among the text since the last \pard; PasteRTFText applies
    // paragraph formats only then.
    bool paragraphEnded = false;
    bool cancel = false;
    ResultCode rc = kResultOk;
    DRTFParser::Token token;
    VString text;
    VString fontName;
    for (unsigned handled = 0;; ++handled) {
        int percent = 0;
        // The end of the file arrives as an error code too, so that is the normal way out of this
        // loop.
        rc = parser.GetNextToken(&token, &percent);
        if (rc != kResultOk)
            break;
        if (showProgress && handled % kProgressTokens == 0 && m_extender) {
            // Cancelling leaves the loop with rc still kResultOk, which skips the final flush:
            // text that is only buffered is dropped.
            m_extender->PasteProgressDialogUpdate(uint32_t(percent), &cancel);
            if (cancel)
                break;
        }
        DCharFormat& cf = state->characterFormat;
        DParaFormat& pf = state->paragraphFormat;
        const bool has = token.hasParameter;
        const int32_t n = token.parameter;
        // For switches such as \b, no parameter or a nonzero one turns the attribute on and \b0
        // turns it off.
        const bool on = !has || n != 0;
        auto append = [&](char16_t c) { p.buffer.push_back(c); };
        switch (token.kind) {
        case DRTFParser::kTokenText:
            AppendUtf8(token.text, &p.buffer);
            break;
        case DRTFParser::kTokenPar:
            // Breaks go into the buffer as the control characters the document text uses: 13 ends
            // a paragraph, 9 is a tab, 11 a line break and 12 a page break.
            append(13);
            paragraphEnded = true;
            break;
        case DRTFParser::kTokenTab:
            append(9);
            break;
        case DRTFParser::kTokenBackslash:
            append(u'\\');
            break;
        case DRTFParser::kTokenLine:
            append(11);
            break;
        case DRTFParser::kTokenPage:
            append(12);
            break;
        case DRTFParser::kTokenStartBrace:
            append(u'{');
            break;
        case DRTFParser::kTokenEndBrace:
            append(u'}');
            break;
        case DRTFParser::kTokenPlain:
            // The old attributes are cleared first; applying the defaults alone would leave bold
            // or a colour standing.
            cf.Clear();
            rc = cf.ApplyChangedAttributes(p.defaultChar);
            break;
        case DRTFParser::kTokenBold:
            cf.m_bold = on;
            cf.SetAttributeChange(DCharFormat::kBold, true);
            break;
        case DRTFParser::kTokenItalic:
            cf.m_italic = on;
            cf.SetAttributeChange(DCharFormat::kItalic, true);
            break;
        case DRTFParser::kTokenUnderline:
            // Only the low eight bits count: no parameter gives 1, 0 gives 0 and 258 gives 2.
            cf.m_underline = has ? uint8_t(int8_t(n & 0xFF)) : 1;
            cf.SetAttributeChange(DCharFormat::kUnderline, true);
            break;
        case DRTFParser::kTokenFont:
            if (has) {
                const std::string* name = nullptr;
                // A negative number is refused before the cast, which would turn it into a huge
                // index. An error here ends the paste, while a name that cannot be stored just
                // leaves the font as it was.
                rc = n < 0 ? kErrIndexPastEnd : parser.GetFontName(unsigned(n), &name);
                if (rc == kResultOk && FontNameFromTable(*name, &fontName)) {
                    rc = cf.m_fontName.Copy(fontName);
                    cf.SetAttributeChange(DCharFormat::kFontName, true);
                }
            }
            break;
        case DRTFParser::kTokenFontSize:
            // RTF counts font sizes in half points, so the fallback of 24 is 12 points.
            cf.m_size = has && n > 0 ? uint32_t(n) : 24;
            cf.SetAttributeChange(DCharFormat::kSize, true);
            break;
        case DRTFParser::kTokenSubscript:
            cf.m_verticalPosition = 2;
            cf.SetAttributeChange(DCharFormat::kSubscript, true);
            break;
        case DRTFParser::kTokenSuperscript:
            cf.m_verticalPosition = 1;
            cf.SetAttributeChange(DCharFormat::kSuperscript, true);
            break;
        case DRTFParser::kTokenNoSuperSub:
            cf.m_verticalPosition = 0;
            // Subscript and superscript share one field, so going back to the baseline must mark
            // both attributes as changed.
            cf.SetAttributeChange(DCharFormat::kSubscript, true);
            cf.SetAttributeChange(DCharFormat::kSuperscript, true);
            break;
        case DRTFParser::kTokenCaps:
            cf.m_caps = on;
            cf.SetAttributeChange(DCharFormat::kCaps, true);
            break;
        case DRTFParser::kTokenSmallCaps:
            cf.m_smallCaps = on;
            cf.SetAttributeChange(DCharFormat::kSmallCaps, true);
            break;
        case DRTFParser::kTokenStrike:
            cf.m_strike = on;
            cf.SetAttributeChange(DCharFormat::kStrike, true);
            break;
        case DRTFParser::kTokenDoubleStrike:
            cf.m_doubleStrike = on;
            cf.SetAttributeChange(DCharFormat::kDoubleStrike, true);
            break;
        case DRTFParser::kTokenColor:
        case DRTFParser::kTokenBackground: {
            // A missing or negative index keeps the automatic colour, stored as 0 for text and as
            // no highlight for a background.
            uint32_t rgb = DRTFParser::kAutoColor;
            if (has && n >= 0)
                rc = parser.GetRGBColor(unsigned(n), &rgb);
            const bool automatic = rgb == DRTFParser::kAutoColor;
            if (token.kind == DRTFParser::kTokenColor) {
                cf.m_color = automatic ? 0 : rgb;
                cf.SetAttributeChange(DCharFormat::kColor, true);
            } else {
                cf.SetSimpleTextBackground(automatic ? DCharFormat::kNoHighlight : rgb);
                cf.SetAttributeChange(DCharFormat::kBackground, true);
            }
            break;
        }
        case DRTFParser::kTokenPard:
            // The waiting text must be inserted before the reset, as the helpers still read its
            // paragraph format from the state.
            rc = PasteRTFText(state.get(), paragraphEnded, false);
            pf.Clear();
            pf.ApplyChangedAttributes(p.defaultPara);
            // Reset along with the format; otherwise a later \fi would be combined with the left
            // indent of an earlier paragraph.
            state->leftIndent = state->firstIndent = 0;
            paragraphEnded = false;
            break;
        case DRTFParser::kTokenCenter:
        case DRTFParser::kTokenLeft:
        case DRTFParser::kTokenRight:
        case DRTFParser::kTokenJustify: {
            // Indexed by the distance from kTokenCenter, so the tokens must stay consecutive in
            // the order of these cases. Left, for example, has distance 1 and gives alignment 0.
            static constexpr uint32_t kAlign[] = {1, 0, 2, 3};
            pf.m_alignment = kAlign[token.kind - DRTFParser::kTokenCenter];
            pf.SetAttributeChange(DParaFormat::kAlignment, true);
            break;
        }
        case DRTFParser::kTokenLeftIndent:
            state->leftIndent = RtfIndent(has, n);
            SetIndents(state.get());
            break;
        case DRTFParser::kTokenFirstIndent:
            state->firstIndent = RtfIndent(has, n);
            SetIndents(state.get());
            break;
        case DRTFParser::kTokenRightIndent:
            pf.m_rightIndent = RtfIndent(has, n);
            pf.SetAttributeChange(DParaFormat::kRightIndent, true);
            break;
        case DRTFParser::kTokenSpaceBefore:
            // A missing or negative distance counts as 0, which also keeps the cast to unsigned in
            // range.
            pf.m_spaceBefore = has && n > 0 ? uint32_t(n) : 0;
            pf.SetAttributeChange(DParaFormat::kSpaceBefore, true);
            break;
        case DRTFParser::kTokenSpaceAfter:
            pf.m_spaceAfter = has && n > 0 ? uint32_t(n) : 0;
            pf.SetAttributeChange(DParaFormat::kSpaceAfter, true);
            break;
        case DRTFParser::kTokenLineSpacing: {
            uint32_t value = 0;
            bool exact = false, atLeast = false;
            // Read first so that the exact and at-least settings survive a new value; a value that
            // is missing, zero or negative becomes 240.
            pf.GetLineSpacing(&value, &exact, &atLeast);
            pf.SetLineSpacing(has && n > 0 ? uint32_t(n) : 240, exact, atLeast);
            pf.SetAttributeChange(DParaFormat::kLineSpacing, true);
            break;
        }
        case DRTFParser::kTokenLineMultiple: {
            uint32_t value = 0;
            bool exact = false, atLeast = false;
            pf.GetLineSpacing(&value, &exact, &atLeast);
            // Keeps the value and changes only how it is meant: after 360, a parameter of 0 makes
            // it exact and 1 makes it not exact.
            pf.SetLineSpacing(value, has && n == 0, false);
            pf.SetAttributeChange(DParaFormat::kLineSpacing, true);
            break;
        }
        case DRTFParser::kTokenFontTable: {
            // The table is consumed here as a whole, and its first font becomes the default that a
            // later \plain returns to.
            rc = parser.ParseFontTable();
            const std::string* first = nullptr;
            if (rc == kResultOk)
                rc = parser.GetFontName(0, &first);
            if (rc == kResultOk && FontNameFromTable(*first, &fontName)) {
                rc = p.defaultChar.m_fontName.Copy(fontName);
                p.defaultChar.SetAttributeChange(DCharFormat::kFontName, true);
            }
            break;
        }
        case DRTFParser::kTokenColorTable:
            rc = parser.ParseColorTable();
            break;
        default:
            break;
        }
        // The breaks above leave only the switch, so a failed token has to end the loop here.
        if (rc != kResultOk)
            break;
    }

    // Only a file read to its end gets the final flush, which inserts the remaining text and
    // applies the formats still waiting.
    if (rc == kErrFileEnd && !cancel) {
        rc = PasteRTFText(state.get(), paragraphEnded, true);
        if (rc == kResultOk && p.editMade == false && !IsNoneOrEmpty(p.anchor)) {
            // Nothing pasted over a selection still replaces it (an empty document deletes it).
            DSelection doc = p.anchor, dom;
            m_domainManager->DocumentCP2DomainCP(doc.start, &dom.start, false);
            m_domainManager->DocumentCP2DomainCP(doc.end, &dom.end, false);
            VString empty;
            // Goes through the same opening as a text edit, so this deletion is also closed and
            // announced below.
            rc = BeginPasteEdit();
            if (rc == kResultOk)
                rc = EditText(&doc, &dom, &empty, m_dataChange, 0);
            const DSelection caret{dom.start, dom.start};
            if (rc == kResultOk)
                rc = SetSelectionInternal(1, &caret, false);
            p.editMade = true;
        }
    } else if (rc == kErrFileEnd) {
        rc = kResultOk; // cancelled
    }
    if (p.editMade) {
        // Also after a failure: the text already pasted stays one undo step, and the views
        // learn of it.
        const ResultCode ended = EndLinkedChange();
        // Added to the flags already set, so that those collected during the edits are kept.
        if (m_dataChange)
            m_dataChange->SetFlags(m_dataChange->GetFlags() | kMessageHidden);
        const ResultCode told = BroadcastDataChange();
        // An earlier error is not replaced by the outcome of closing or announcing the change.
        if (rc == kResultOk)
            rc = ended != kResultOk ? ended : told;
    }
    if (m_extender)
        m_extender->PasteProgressEnd();
    // One Undo takes back the whole paste because all its edits share one linked change, which
    // therefore has to be ended first. With no edit made there is no step of this paste to undo.
    if (cancel && rc == kResultOk && p.editMade)
        rc = Undo();
    return rc;
}
