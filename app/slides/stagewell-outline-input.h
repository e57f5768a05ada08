// Typing into the outline. The keyboard types into a hidden one-line field that holds a copy of
// the few characters in front of the outline's caret; every change of the field's text (a key,
// an input method's commit, a correction of the last word) is turned into engine calls: the
// characters it removed become backspaces (after selecting them when a correction replaced
// several), the characters it added are entered, and Return ends the paragraph.
//
// BMPredictiveTextField is that field's logic, free of the toolkit: the Qt line edit
// (LazyTextField, outline-view.h) hands it each new text and shows what it sets.
// StagewellOutlineTextEntry is the screen's side: the field's data source (the text before the
// caret, the selection) and delegate (return, backspace, added text, the field's position),
// reaching the engine under the file's lock.
#pragma once

#include "app/slides/stagewell-file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// Where the field's text and the caret's text first differ: the index of the last character
/// of the two strings' common beginning (compared up to the shorter length), -1 when even the
/// first characters differ or a string is empty.
int StagewellFindLastSameCharacter(std::u16string_view a, std::u16string_view b);

/// The field's view of the document.
class BMPredictiveTextFieldDataSource {
public:
    virtual ~BMPredictiveTextFieldDataSource() = default;
    /// Up to `count` characters before the caret (ending at the selection's end); sets
    /// `isSelection` when a non-empty selection ends the text. Empty when anything failed.
    virtual std::u16string textFromCharsBeforeCursor(int count, bool* isSelection) = 0;
    /// The engine's selection; both 0 when it cannot be read.
    virtual void getSelection(uint32_t* start, uint32_t* end) = 0;
    virtual void setSelection(uint32_t start, uint32_t end) = 0;
    /// The font's size in points.
    virtual double fontPointSize() = 0;
};

/// What the field's changes become.
class BMPredictiveTextFieldDelegate {
public:
    virtual ~BMPredictiveTextFieldDelegate() = default;
    virtual void textFieldReturnHit() = 0;
    virtual void textFieldBackSpaceHit() = 0;
    virtual void textAdded(const std::u16string& text) = 0;
    virtual void textFieldUpdateTextFieldPosition() = 0;
};

class BMPredictiveTextField {
public:
    /// The field asks for this many characters before the caret.
    static constexpr int kContextCharacters = 10;
    /// A field longer than this is reloaded when the caret changes lines.
    static constexpr size_t kLongField = 1000;

    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
    };

    /// Neither is owned; both may be null (the field then only keeps its text).
    BMPredictiveTextField(BMPredictiveTextFieldDelegate* delegate,
                          BMPredictiveTextFieldDataSource* dataSource);

    /// Shows the text in the widget; called only while the field resets itself.
    std::function<void(const std::u16string& text)> setFieldText;
    /// The widget moved (points, in the outline view).
    std::function<void(const Frame& frame)> frameChanged;

    /// The widget's text changed to `text` (keys, commits, corrections).
    void textFieldChanged(const std::u16string& text);
    /// The return key: the paragraph ends; the field holds one space for the new one.
    bool textFieldShouldReturn();
    /// Sets the kept, shown and previous texts to `text`.
    void resetField(const std::u16string& text);
    /// Reloads the field from the characters before the caret.
    void refreshTextString();
    /// Places the field at the caret (x, y in points): its right edge 3 points past the caret.
    void setCursorPosition(double x, double y);
    /// Keeps only the last two words.
    void stripPreviousWords();
    /// A navigation key of a hardware keyboard (U+F700 on): it goes to the delegate as added
    /// text without entering the field's text (where a later backspace would send it to the
    /// engine as a deletion), and the field reloads from the caret's new place.
    void functionKey(char16_t key);

    void textFieldBeganEditing() { m_editing = true; }
    void textFieldEndedEditing() { m_editing = false; }

    bool editing() const { return m_editing; }
    const std::u16string& text() const { return m_text; }
    const std::u16string& textFieldString() const { return m_textFieldString; }
    const std::u16string& previousTextFieldString() const { return m_previous; }
    const std::u16string& addedText() const { return m_addedText; }
    bool resettingField() const { return m_resetting; }
    bool fieldBeginsPara() const { return m_fieldBeginsPara; }
    bool fieldIsSelection() const { return m_fieldIsSelection; }
    const Frame& frame() const { return m_frame; }

private:
    void ShowText(const std::u16string& text);

    BMPredictiveTextFieldDelegate* m_delegate;
    BMPredictiveTextFieldDataSource* m_dataSource;
    std::u16string m_text; // the widget's text as last seen or set
    std::u16string m_textFieldString;
    std::u16string m_previous;
    std::u16string m_addedText;
    bool m_editing = false;
    bool m_resetting = false;
    bool m_fieldBeginsPara = false;
    bool m_fieldIsSelection = false;
    Frame m_frame;
};

/// The hardware keys as the field reports them: one character from U+F700 on.
enum StagewellFunctionKey : char16_t {
    kStagewellKeyUp = 0xF700,
    kStagewellKeyDown = 0xF701,
    kStagewellKeyLeft = 0xF702,
    kStagewellKeyRight = 0xF703,
    kStagewellKeyDelete = 0xF728,
    kStagewellKeyHome = 0xF729,
    kStagewellKeyEnd = 0xF72B,
    kStagewellKeyPageUp = 0xF72C,
    kStagewellKeyPageDown = 0xF72D,
};
inline constexpr char16_t kStagewellFirstFunctionKey = 0xF700;

/// What the outline's typing asks of the screen around it.
class IStagewellOutlineEditHost {
public:
    virtual ~IStagewellOutlineEditHost() = default;
    /// The outline is drawn again at the next pass.
    virtual void setOutlineDirty() = 0;
    virtual ResultCode ensureOutlineSelectionInView() = 0;
    virtual ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) = 0;
    virtual void updateUndoRedoControl() = 0;
    /// The outline scroll view's height, in points.
    virtual double outlineScrollHeight() const = 0;
    /// Engine pixels a point.
    virtual double viewScale() const = 0;
};

class StagewellOutlineTextEntry : public BMPredictiveTextFieldDataSource,
                                  public BMPredictiveTextFieldDelegate {
public:
    /// The outline's font size (the system font of 14 points).
    static constexpr double kOutlineFontPointSize = 14;

    /// `host` must outlive the entry; the file may be replaced (a reopen) with setFile.
    StagewellOutlineTextEntry(std::shared_ptr<StagewellFile> file, IStagewellOutlineEditHost& host);

    void setFile(std::shared_ptr<StagewellFile> file) { m_file = std::move(file); }
    /// The field the caret's position goes to (null: none).
    void setField(BMPredictiveTextField* field) { m_field = field; }

    // BMPredictiveTextFieldDataSource
    std::u16string textFromCharsBeforeCursor(int count, bool* isSelection) override;
    void getSelection(uint32_t* start, uint32_t* end) override;
    void setSelection(uint32_t start, uint32_t end) override;
    double fontPointSize() override { return kOutlineFontPointSize; }

    // BMPredictiveTextFieldDelegate. Engine failures are ignored: the field keeps its text.
    void textFieldReturnHit() override;
    void textFieldBackSpaceHit() override;
    void textAdded(const std::u16string& text) override;
    void textFieldUpdateTextFieldPosition() override;

private:
    void FunctionKey(char16_t key);

    std::shared_ptr<StagewellFile> m_file;
    IStagewellOutlineEditHost& m_host;
    BMPredictiveTextField* m_field = nullptr;
};
