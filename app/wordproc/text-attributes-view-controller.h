// The text attributes screen: the full formatting of the word screen's selection on three
// pages (character, paragraph, bullets and numbering) in a navigation stack of its own, with
// one Cancel, one Done and one three-segment switch shared by the pages' bars. It takes
// snapshots of the selection's character and paragraph formats when it is made; the pages edit
// the snapshots and the list page its own choice, and nothing reaches the document until Done
// applies every changed snapshot under one hold of the file lock (character format first, then
// paragraph, then list). Cancel changes nothing. Modal on a phone, a 320 x 460 popover on a
// tablet.
#pragma once

#include "app/ui/navigation-stack.h"
#include "app/ui/screen.h"
#include "wordproc/layout/pgw.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CharacterAttributesViewController;
class DFontManagerQuartz;
class IDeviceProfile;
class ListAttributesViewController;
class PagewellFile;
class ParagraphAttributesViewController;
namespace controls {
class SegmentedControl;
}

/// The engine calls Done makes; tests count them.
struct TextAttributesApplyCalls {
    decltype(&pgw_file_set_character_format) setCharacterFormat = &pgw_file_set_character_format;
    decltype(&pgw_file_set_paragraph_format) setParagraphFormat = &pgw_file_set_paragraph_format;
    decltype(&pgw_file_set_list_format) setListFormat = &pgw_file_set_list_format;
};

class TextAttributesViewController : public QWidget, public Screen {
public:
    /// Attribute types: the start page and the segment index.
    enum AttributeType { kCharacter = 0, kParagraph = 1, kList = 2 };
    static constexpr double kPopoverWidth = 320;
    static constexpr double kPopoverHeight = 460;

    /// A start type outside 0 to 2 opens the character page. `fonts` gets one reference for
    /// the screen's life (none: the pages draw in the system font).
    TextAttributesViewController(std::shared_ptr<PagewellFile> file, DFontManagerQuartz* fonts,
                                 int startingAttributeType, const IDeviceProfile& device,
                                 const TextAttributesApplyCalls& calls = TextAttributesApplyCalls{},
                                 QWidget* parent = nullptr);
    ~TextAttributesViewController() override;

    /// Told after Done has applied the changes, and after Cancel.
    std::function<void(TextAttributesViewController*)> textAttributesViewFinished;

    void switchTextAttributesView(int type);
    void cancelAttributesView();
    void doneAttributesView();

    int currentType() const { return m_type; }
    NavigationStack* stack() const { return m_stack; }
    controls::SegmentedControl* segmentedControl() const { return m_segments; }
    CharacterAttributesViewController* characterAttributes() const { return m_character.get(); }
    ParagraphAttributesViewController* paragraphAttributes() const { return m_paragraph.get(); }
    ListAttributesViewController* listAttributes() const { return m_list.get(); }
    pgw_char_format* selectionCharFormat() const { return m_charFormat; }
    pgw_para_format* selectionParaFormat() const { return m_paraFormat; }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;

    // Screen
    std::string ScreenTitle() const override { return {}; }
    std::pair<double, double> PopoverContentSize() const override {
        return {kPopoverWidth, kPopoverHeight};
    }
    void WillAppear() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<BarItem> leftItems();
    std::vector<BarItem> rightItems();

    std::shared_ptr<PagewellFile> m_file;
    DFontManagerQuartz* m_fonts;
    const IDeviceProfile& m_device;
    TextAttributesApplyCalls m_calls;
    pgw_char_format* m_charFormat = nullptr;
    pgw_para_format* m_paraFormat = nullptr;
    controls::SegmentedControl* m_segments = nullptr;
    std::unique_ptr<CharacterAttributesViewController> m_character;
    std::unique_ptr<ParagraphAttributesViewController> m_paragraph;
    std::unique_ptr<ListAttributesViewController> m_list;
    NavigationStack* m_stack = nullptr;
    int m_type = kCharacter;
};

class INavigator;
/// Opens the text attributes screen on `type` over the word screen: in a popover at `anchor`
/// on a tablet, modally elsewhere; it goes when the user is finished. `finished` (optional)
/// hears of it after Done or Cancel.
void PresentTextAttributes(INavigator& navigator, const IDeviceProfile& device,
                           std::shared_ptr<PagewellFile> file, DFontManagerQuartz* fonts, int type,
                           const RectF& anchor, std::function<void()> finished = nullptr);
