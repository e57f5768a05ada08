// Editing an open .docx through the model's interface as `ostx doc edit` does without an engine
// (selection, typing, keys, formats, links, bookmarks, undo, redo), with what the checks compare:
// every part's bytes, the main story's text, and the position tables a fresh open rebuilds.
#pragma once

#include <map>
#include <string>

#include "docx-package-fixture.h"

namespace docxmodel {

/// Every XML part the model keeps in a working stream, by its object slot.
using PartBytes = std::map<unsigned, std::string>;
/// The bytes of every part of `model`.
PartBytes ReadParts(DXmlWordModel& model);
/// The text of `domain`, every character.
std::u16string StoryText(DXmlWordModel& model, DomainType domain);
/// The position tables a fresh open derives from the XML: each paragraph's range, list entry
/// and byte offset, the domains' sizes, the field marks and the bookmarks, one line each.
std::string DescribeTables(DXmlWordModel& model);

class DocxModelTest : public docxfixture::DocxPackageTest {
public:
    DXmlWordModel& Model() { return model; }
    ResultCode OpenParts(const docxfixture::Parts& parts) { return Open(parts); }
    ResultCode Select(uint32_t start, uint32_t end, DomainType domain = kDomainMain);
    ResultCode Type(const std::u16string& text);
    ResultCode Backspace();
    ResultCode Delete();
    ResultCode Return() { return Type(u"\r"); }
    /// Undo (redo) until the model has nothing left to take back (bring back); the steps taken.
    unsigned UndoAll();
    unsigned RedoAll();
    /// Bold, italic, underline, size (half-points) and colour of the character at `cp` of the
    /// main story.
    DCharFormat CharFormatAt(uint32_t cp);
    /// Saves a copy of the document at `path` and opens it in a model of its own; `check` sees
    /// it. A failure to save or open is a test failure.
    template <typename Check>
    void WithSavedCopy(const std::string& name, Check check) {
        WithSavedCopyOf(model, name, check);
    }
    template <typename Check>
    void WithSavedCopyOf(DXmlWordModel& from, const std::string& name, Check check);
    /// A model opened on the package at `path`, and its scratch folder.
    struct Reopened {
        explicit Reopened(const std::string& scratch);
        ~Reopened();
        ResultCode Open(const std::string& path);
        DPlatformExtenderCocoaTouch ext;
        DXmlWordModel model;
        bool open = false;
    };
};

template <typename Check>
void DocxModelTest::WithSavedCopyOf(DXmlWordModel& from, const std::string& name, Check check) {
    const std::string path = dir / (name + ".docx");
    VFile copy;
    ASSERT_EQ(copy.Init(path.c_str()), kResultOk);
    ASSERT_EQ(from.CopyFileAs(&copy), kResultOk);
    Reopened fresh(dir / (name + "-scratch"));
    ASSERT_EQ(fresh.Open(path), kResultOk);
    check(fresh.model);
}

} // namespace docxmodel
