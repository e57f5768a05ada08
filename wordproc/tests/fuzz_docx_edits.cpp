// Fuzz target: the input is a sequence of edits on a small .docx with a table, a hyperlink, a
// bookmark and a footnote (typing, Return, Backspace, Delete, caret moves, ranges deleted or made
// bold, bookmarks, undo, redo), made through the model. After each edit the main text must
// equal a plain string that the same edits were applied to (an undo or redo must give back a
// text seen before) and every part must be well-formed XML; undoing everything must give back
// every part as it opened.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/stream-buffer.h"

namespace {

// Drives a word-processing model with byte pairs and keeps a plain UTF-16 string and a caret
// beside it as the reference. The package is written once per process and reopened for each input,
// so inputs share the engine and the folder. Insertions are predicted by the string alone;
// deletions, undo and redo are held to narrower checks, after which the model's text becomes the
// new reference. Each round ends by comparing the text and scanning the XML of the loaded parts. A
// failed check prints its line and aborts, which the fuzzer records as a finding.
void CheckAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
// A macro, so that __LINE__ gives the calling line. Unlike assert it stays on in every build, so
// calls that do real work, such as file.Init, may stand inside it.
#define Check(ok) CheckAt((ok), __LINE__)

constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Serves twice: as the r: namespace of the parts and as the stem of relationship types, as in kR +
// "/footnotes".
constexpr char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kPkg[] = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string Run(const std::string& text) {
    // The text goes in unescaped, so callers must pass no '<' or '&'. xml:space keeps outer
    // spaces, such as the one that opens " text".
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

/// The document every input edits.
void WriteDocument(const std::string& path) {
    const std::string ns = std::string(" xmlns:w=\"") + kW + "\" xmlns:r=\"" + kR + "\"";
    // Ids here must match the other entries: footnote 1 stands in footnotes.xml and rId9 in
    // document.xml.rels. Both bookmark marks carry id 4, which pairs them.
    const std::string body =
        "<w:p><w:r><w:t>Start </w:t></w:r><w:bookmarkStart w:id=\"4\" w:name=\"here\"/>" +
        Run("marked") + "<w:bookmarkEnd w:id=\"4\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r>" +
        "</w:p><w:p><w:hyperlink r:id=\"rId9\">" + Run("link") + "</w:hyperlink>" +
        Run(" text") + "</w:p><w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>" +
        "<w:tc><w:p>" + Run("cell") + "</w:p></w:tc></w:tr></w:tbl><w:p>" + Run("End") +
        "</w:p>";
    // The parts hang together by relationships: _rels/.rels leads to word/document.xml, whose own
    // .rels leads to the footnotes and the link target. A part added here needs a content type and
    // a relationship too.
    const std::pair<std::string, std::string> entries[] = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
         "Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
         "Extension=\"xml\" ContentType=\"application/xml\"/><Override "
         "PartName=\"/word/document.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override "
         "PartName=\"/word/footnotes.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/></Types>"},
        {"_rels/.rels", std::string("<Relationships xmlns=\"") + kPkg +
                            "\"><Relationship Id=\"rId1\" Type=\"" + kR +
                            "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<w:document" + ns + "><w:body>" + body + "</w:body></w:document>"},
        {"word/footnotes.xml", "<w:footnotes" + ns + "><w:footnote w:id=\"1\"><w:p>" +
                                   Run("The note") + "</w:p></w:footnote></w:footnotes>"},
        {"word/_rels/document.xml.rels",
         std::string("<Relationships xmlns=\"") + kPkg + "\"><Relationship Id=\"rId5\" Type=\"" +
             kR + "/footnotes\" Target=\"footnotes.xml\"/><Relationship Id=\"rId9\" Type=\"" + kR +
             "/hyperlink\" Target=\"http://example.com/\" TargetMode=\"External\"/>"
             "</Relationships>"},
    };
    VFile file;
    Check(file.Init(path.c_str()) == kResultOk);
    // The callbacks reach the file through this context, so both must outlive the archive, up to
    // zipClose.
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    Check(zip != nullptr);
    ZipFileInfo info{};
    for (const auto& [name, data] : entries) {
        // Method 8 is deflate and level -1 its default strength.
        Check(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8,
                                  -1) == ZipOk);
        Check(zipWriteInFileInZip(zip, data.data(), uint32_t(data.size())) == ZipOk);
        Check(zipCloseFileInZip(zip) == ZipOk);
    }
    // Closing writes the central directory, without which the entries could not be found, so its
    // result is checked like the writes.
    Check(zipClose(zip, nullptr) == ZipOk);
}

struct Place {
    std::string root, scratch, document;
    Place() {
        // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
        // literal.
        char pattern[] = "/tmp/ostx-fuzz-docx-edits-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        scratch = root + "/scratch";
        document = root + "/doc.docx";
        std::filesystem::create_directory(scratch);
        // Comes last because it needs the folder that mkdtemp made.
        WriteDocument(document);
    }
    ~Place() {
        // The error code overload keeps a failed removal from throwing out of a destructor. After
        // an abort no destructor runs, so the folder of a failed run stays on disk.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Well-formed XML with UTF-8 text: tags nest and match, attribute values are quoted, every
/// '&' starts a known or numeric reference, no '<' stands in text, every byte sequence is UTF-8.
bool WellFormed(const std::string& xml) {
    // Names of the elements not yet closed, innermost last; a closing tag must match the last one.
    std::vector<std::string> open;
    size_t i = 0;
    const size_t n = xml.size();
    auto validUtf8 = [&](size_t at, size_t* length) {
        const unsigned char c = static_cast<unsigned char>(xml[at]);
        // The lead byte tells how many bytes follow: 0xC3 >> 5 is 6, so one; 0xF0 >> 3 is 30, so
        // three. 9 marks a byte that cannot lead, such as 0x80.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // Refusing a sequence cut off by the end also keeps the reads below inside the string.
        if (extra == 9 || at + extra >= n)
            return false;
        // An encoded surrogate is no character.
        if (c == 0xED && static_cast<unsigned char>(xml[at + 1]) >= 0xA0)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(xml[at + k]) & 0xC0) != 0x80)
                return false;
        *length = extra + 1;
        return true;
    };
    auto reference = [&](size_t at) {
        // Looks for the ';' within ten characters: "&quot;" has it 5 after the '&', "&#x1F600;" 8.
        // A bare '&' in running text thus fails even if a ';' follows much later.
        const size_t end = xml.find(';', at);
        if (end == std::string::npos || end - at > 10)
            return false;
        const std::string name = xml.substr(at + 1, end - at - 1);
        if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos")
            return true;
        return name.size() > 1 && name[0] == '#';
    };
    bool rootSeen = false;
    while (i < n) {
        if (xml[i] != '<') {
            if (xml[i] == '&' && !reference(i))
                return false;
            size_t length = 1;
            if (!validUtf8(i, &length))
                return false;
            i += length;
            continue;
        }
        // Instructions and declarations are skipped up to the next '>' and do not count as the
        // root.
        if (xml.compare(i, 2, "<?") == 0 || xml.compare(i, 2, "<!") == 0) {
            const size_t end = xml.find('>', i);
            if (end == std::string::npos)
                return false;
            i = end + 1;
            continue;
        }
        const bool closing = i + 1 < n && xml[i + 1] == '/';
        size_t j = i + (closing ? 2 : 1);
        const size_t nameStart = j;
        while (j < n && xml[j] != '>' && xml[j] != '/' && xml[j] != ' ')
            ++j;
        const std::string name = xml.substr(nameStart, j - nameStart);
        if (name.empty())
            return false;
        char quote = 0;
        for (; j < n; ++j) {
            // Only the quote character that opened a value closes it, so a '>' or the other quote
            // inside a value does not end the tag.
            if (quote) {
                if (xml[j] == quote)
                    quote = 0;
                else if (xml[j] == '<' || (xml[j] == '&' && !reference(j)))
                    return false;
            } else if (xml[j] == '"' || xml[j] == '\'') {
                quote = xml[j];
            } else if (xml[j] == '>') {
                break;
            }
        }
        if (j >= n)
            return false;
        // The loop stopped on the '>', so the character before it tells an empty element, as in
        // <w:gridCol w:w="3000"/>. Such an element is never pushed, since no closing tag will pop
        // it.
        const bool empty = xml[j - 1] == '/';
        if (closing) {
            if (open.empty() || open.back() != name)
                return false;
            open.pop_back();
        } else {
            if (open.empty() && rootSeen)
                return false; // a second root
            if (!empty)
                open.push_back(name);
            rootSeen = true;
        }
        i = j + 1;
    }
    // An unclosed element leaves its name on the stack; an empty string fails because no root was
    // seen.
    return open.empty() && rootSeen;
}

// Collects the bytes of each loaded part by its slot number. Slots with no XML part or no stream
// buffer are left out, so two results are equal only if the same slots are filled with the same
// bytes.
std::map<unsigned, std::string> Parts(DXmlWordModel* model) {
    std::map<unsigned, std::string> parts;
    for (unsigned slot = 0; slot < DXmlWordModel::kObjectCount; ++slot) {
        auto* part = dynamic_cast<DXmlDataObject*>(model->GetObject(slot));
        DStreamBuffer* buffer = part ? part->GetStreamBuffer() : nullptr;
        if (!buffer)
            continue;
        // Reading moves the buffer's position, so each pass has to start from the front.
        Check(buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0) == kResultOk);
        std::string& xml = parts[slot];
        char chunk[4096];
        for (;;) {
            // The count goes in as the room in the chunk and comes back as the bytes read, so it
            // must be set again each time; 0 means the end.
            unsigned count = sizeof chunk;
            Check(buffer->ReadData(chunk, &count) == kResultOk);
            if (count == 0)
                break;
            xml.append(chunk, count);
        }
    }
    return parts;
}

std::u16string MainText(IModel* model) {
    uint32_t s = 0, e = 0;
    Check(model->GetDomainRange(kDomainMain, &s, &e) == kResultOk);
    VString v;
    // GetText takes positions counted from the start of the story, hence 0 and the length rather
    // than s and e.
    Check(model->GetText(kDomainMain, 0, e - s, &v) == kResultOk);
    std::u16string out;
    for (unsigned i = 0; i < v.GetNumChars(); ++i)
        out.push_back(char16_t(v.GetUCharAt(i)));
    return out;
}

// The start of the first selection; for a caret, start and end are the same.
uint32_t Caret(IModel* model) {
    uint32_t count = 0;
    DSelection* all = nullptr;
    Check(model->GetSelection(kDomainMain, &count, &all) == kResultOk && count >= 1);
    return all[0].start;
}

/// Both texts on standard error, control characters as their numbers.
void Show(const char* what, const std::u16string& now, const std::u16string& expected) {
    auto plain = [](const std::u16string& text) {
        std::string out;
        for (char16_t c : text)
            out += c < 32 ? "<" + std::to_string(unsigned(c)) + ">" : std::string(1, char(c & 0x7F));
        return out;
    };
    std::fprintf(stderr, "text %s:\n%s\nexpected:\n%s\n", what, plain(now).c_str(),
                 plain(expected).c_str());
}

// The second half of a surrogate pair. U+1F600 is stored as D83D DE00, and a position on DE00
// would split the character.
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Must be declared before the engine, whose initialiser reads place.scratch.
    static Place place;
    static pgw_file* engine = [] {
        pgw_file* made = nullptr;
        const std::u16string folder = std::filesystem::path(place.scratch).u16string();
        if (pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()),
                                  &made) != kResultOk)
            std::abort();
        return made;
    }();
    static const std::u16string path = std::filesystem::path(place.document).u16string();
    pgw_file_signature signature{};
    // The document is fixed, so a failed open is never the input's doing and ends the run.
    if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                           &signature, nullptr) != kResultOk)
        std::abort();
    IModel* model = PgwFileModel(engine);
    auto* docx = dynamic_cast<DXmlWordModel*>(model);
    Check(docx != nullptr);
    // Taken before the first edit, as the state that the final undo loop has to reach.
    const std::map<unsigned, std::string> original = Parts(docx);
    const std::u16string originalText = MainText(model);
    std::u16string text = originalText;
    // The texts after every step so far. Undo and redo are checked against this set, so the test
    // need not know how many edits one undo takes back.
    std::set<std::u16string> seen{text};
    auto select = [&](uint32_t start, uint32_t end) {
        DSelection at{start, end};
        return model->GetSelectionChanger()->SetSelection(kDomainMain, 1, &at,
                                                          SelectionSourceType(0), 0x7FFF7FFF,
                                                          0x7FFF7FFF);
    };
    // Puts the model's caret where the plain one starts; from here on the two must move together.
    Check(select(0, 0) == kResultOk);
    uint32_t caret = 0;
    // Two bytes make an edit, at most 150 edits in all. An odd last byte is ignored: with size 5
    // the pairs start at 0 and 2.
    for (size_t i = 0; i + 1 < size && i < 300; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        VString v;
        switch (op % 9) {
        case 0:
        case 1: {
            // Picked to strain different paths: a new paragraph, a character of two UTF-16 units,
            // and characters that XML must escape.
            static const char16_t* const kTexts[] = {u"a", u" ", u"\r", u"\U0001F600", u"<&"};
            const std::u16string s = kTexts[arg % 5];
            Check(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                              VString::kEncodeUTF16LE) == kResultOk);
            const ResultCode rc = model->SetText(&v, 0);
            // Text is refused where it has no place (right after a field's begin): then
            // nothing changes.
            if (rc == kResultOk) {
                // The string is edited at its own caret without asking the model, so text that
                // lands elsewhere shows in the comparison below. The emoji moves the caret by 2.
                text.insert(caret, s);
                caret += uint32_t(s.size());
            }
            break;
        }
        case 2:
        case 3: {
            // A key that would take part of a field's marks is refused and changes nothing.
            const ResultCode rc = model->SetText(&v, op % 9 == 3 ? 1 : 0);
            // The text passed is empty, which makes the call a deletion; the second argument
            // chooses between the two deleting keys.
            Check(rc == kResultOk || rc == kErrBadArgument);
            const std::u16string now = MainText(model);
            Check(now.size() <= text.size());
            // Read back first, since a key may move the caret; the next check then requires that
            // nothing before the new caret changed. What follows it is taken over from the model.
            caret = Caret(model);
            Check(now.substr(0, caret) == text.substr(0, caret));
            text = now;
            break;
        }
        case 4:
        case 5: {
            // Stops short of the last character: with 30 characters the caret falls in 0 to 28.
            // The size test avoids a division by zero.
            caret = text.size() > 1 ? uint32_t(arg % (text.size() - 1)) : 0;
            if (caret > 0 && IsLow(text[caret]))
                --caret;
            uint32_t end = caret;
            if (op % 9 == 5) {
                // The high four bits of op give a length of 0 to 15, cut so that the last
                // character stays outside. Op 41 (0x29) deletes two characters, as bit 0x8 is set;
                // op 32 (0x20) formats two.
                end = std::min<uint32_t>(uint32_t(text.size()) - 1, caret + (op >> 4));
                // Widens the range over a whole surrogate pair, as the caret was moved back above.
                if (end > caret && end < text.size() && IsLow(text[end]))
                    ++end;
            }
            Check(select(caret, end) == kResultOk);
            if (end > caret && (op & 0x8)) {
                // A range deleted, or refused as a whole.
                if (model->SetText(&v, 1) == kResultOk) {
                    // Only the text before the range is predicted; the rest is adopted from the
                    // model.
                    const std::u16string now = MainText(model);
                    if (now.substr(0, caret) != text.substr(0, caret))
                        Show("after deleting", now, text);
                    Check(now.substr(0, caret) == text.substr(0, caret));
                    text = now;
                }
                caret = Caret(model);
            } else if (end > caret) {
                // The low bit of arg turns bold on or off, and only bold is marked as changed. The
                // string is left alone, so formatting that alters the text is caught below.
                DCharFormat bold;
                bold.m_bold = arg & 1;
                bold.SetAttributeChange(DCharFormat::kBold, true);
                Check(model->SetCharacterFormat(&bold) == kResultOk);
                // Typing goes on at the range's start, not over it.
                Check(select(caret, caret) == kResultOk);
            }
            break;
        }
        case 6: {
            VString name;
            // 26 names, fza to fzz, so long inputs repeat some: arg 28 gives fzc. The result is
            // ignored because either outcome must leave the text as it was.
            const std::u16string n = u"fz" + std::u16string(1, char16_t(u'a' + arg % 26));
            Check(name.SetString(reinterpret_cast<const uint16_t*>(n.data()), unsigned(n.size()),
                                 VString::kEncodeUTF16LE) == kResultOk);
            (void)model->AddBookmark(&name);
            break;
        }
        case 7:
        case 8:
            // Must succeed even with nothing to undo or redo, since an input may begin with
            // either.
            Check((op % 9 == 7 ? model->Undo() : model->Redo()) == kResultOk);
            text = MainText(model);
            Check(seen.count(text) == 1);
            // An undo selects the text it brings back; typing would replace it: the plain model
            // types at a caret.
            caret = Caret(model);
            Check(select(caret, caret) == kResultOk);
            break;
        }
        if (MainText(model) != text)
            Show("after an edit", MainText(model), text);
        Check(MainText(model) == text);
        // Recorded after every step, so that a later undo or redo can find it.
        seen.insert(text);
        // Every loaded part is scanned, not just the main one, as an edit may touch others.
        for (const auto& [slot, xml] : Parts(docx)) {
            if (!WellFormed(xml))
                std::fprintf(stderr, "part %u is not well-formed:\n%s\n", slot, xml.c_str());
            Check(WellFormed(xml));
        }
    }
    bool possible = true;
    // The bound turns an undo history that never runs out into a failure: possible is then still
    // true at the check below.
    for (int guard = 0; guard < 1000; ++guard) {
        Check(model->IsEditTypePossible(pgw_conditional_edit_type(0), &possible) == kResultOk);
        if (!possible)
            break;
        Check(model->Undo() == kResultOk);
    }
    Check(!possible && MainText(model) == originalText);
    // Compares bytes, so formatting, bookmarks and notes must come back too, not only the text.
    Check(Parts(docx) == original);
    (void)pgw_file_close_file(engine);
    return 0;
}
