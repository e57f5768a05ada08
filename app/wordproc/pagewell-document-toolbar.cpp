/*
 * Two static tables describe the toolbar: each group row lists item ids, and each titled row gives
 * an id its text and image, from which shared items are built. A press reaches the controller
 * carrying only the item's tag, or first opens a picker whose answer returns through the nested
 * delegate. While a group opens, the begin call obtains a format pointer from the controller, the
 * update calls read it to draw the segmented controls, and the end call hands it back. The
 * constructor hooks callbacks that capture this object into the popup toolbar and the controller,
 * so the destructor has to unhook them.
 */
#include "app/wordproc/pagewell-document-toolbar.h"

#include "appbase/console-log.h"
#include "app/controls/segmented-control.h"
#include "app/views/color-picker-view.h"
#include "app/views/font-picker-view.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "graphics/font-manager-quartz.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

namespace pagewell_document_toolbar {

// The title is the lookup text for Title(), translated when an item is built, so the table itself
// never holds displayed text. The image is a file name for UiImage().
struct TitledItem {
    int id;
    const char* title;
    const char* image;
};

// Rows are found by id, so their order here has no effect on the popups. The bold/italic/underline
// and alignment ids have no row because toolbarItemForId answers them before it searches. The
// three "More..." rows look alike, and only the tag tells the controller which group asked.
constexpr TitledItem kTitledItems[] = {
    {wordscreen::kSaveItem, "Save", "save_unselected.png"},
    {wordscreen::kSaveAsItem, "Save As", "saveAs_unselected.png"},
    {wordscreen::kSendItem, "Send", "send_unselected.png"},
    {wordscreen::kOpenInItem, "Open In...", "open_with_unselected.png"},
    {wordscreen::kFontItem, "Font", "fontStyle_unselected.png"},
    {wordscreen::kTextColorItem, "Text Color", "colorText_unselected.png"},
    {wordscreen::kHighlightColorItem, "Highlight Color", "colorHighlight_unselected.png"},
    {wordscreen::kCharacterMoreItem, "More...", "more_unselected.png"},
    {wordscreen::kIncreaseIndentItem, "Increase Indent", "increaseIndent_unselected.png"},
    {wordscreen::kDecreaseIndentItem, "Decrease Indent", "decreaseIndent_unselected.png"},
    {wordscreen::kParagraphMoreItem, "More...", "more_unselected.png"},
    {wordscreen::kBulletedListItem, "Bulleted List", "bullet_unselected.png"},
    {wordscreen::kNumberedListItem, "Numbered List", "number_unselected.png"},
    {wordscreen::kOutlineItem, "Outline", "outlineList_unselected.png"},
    {wordscreen::kListMoreItem, "More...", "more_unselected.png"},
    {wordscreen::kFullScreenItem, "Full Screen", "full_screen_unselected.png"},
    {wordscreen::kFindReplaceItem, "Find and Replace", "findReplace_unselected.png"},
    {wordscreen::kWordCountItem, "Word Count", "wordCount_unselected.png"},
};

// The order of the ids in the list is the order in which the items are given to the group. The
// last flag is read once, while groupItemForId builds the group.
struct GroupItem {
    int id;
    const char* image;
    std::vector<int> items;
    bool disabledForPlainText;
};

// Each id from kFileGroup to kToolsGroup needs a row here: initializeStandardToolbarItems walks
// that whole range and would store a null item for an id it can't find.
const GroupItem kGroupItems[] = {
    {wordscreen::kFileGroup,
     "file_unselected.png",
     {wordscreen::kSaveItem, wordscreen::kSaveAsItem, wordscreen::kSendItem,
      wordscreen::kOpenInItem},
     false},
    {wordscreen::kCharacterGroup,
     "formatCharacter_unselected.png",
     {wordscreen::kBoldItalicUnderlineItem, wordscreen::kFontItem, wordscreen::kTextColorItem,
      wordscreen::kHighlightColorItem, wordscreen::kCharacterMoreItem},
     true},
    {wordscreen::kParagraphGroup,
     "formatParagraph_unselected.png",
     {wordscreen::kAlignmentItem, wordscreen::kIncreaseIndentItem, wordscreen::kDecreaseIndentItem,
      wordscreen::kParagraphMoreItem},
     true},
    {wordscreen::kListGroup,
     "bulletnumber_unselected.png",
     {wordscreen::kBulletedListItem, wordscreen::kNumberedListItem, wordscreen::kOutlineItem,
      wordscreen::kListMoreItem},
     true},
    {wordscreen::kToolsGroup,
     "tools_unselected.png",
     {wordscreen::kFindReplaceItem, wordscreen::kWordCountItem, wordscreen::kFullScreenItem},
     false},
};

// The first index is the segment and the second is the state, off or on, so a bool can index it
// directly: [1][true] is "italic_selected.png".
constexpr const char* kCharacterSegments[3][2] = {
    {"bold_unselected.png", "bold_selected.png"},
    {"italic_unselected.png", "italic_selected.png"},
    {"underline_unselected.png", "underline_selected.png"},
};

// The position is the segment index exchanged with the controller in both directions, so 2 means
// right-aligned. One image per segment is enough because this control shows its choice through its
// selected index, not by swapping images.
constexpr const char* kAlignmentSegments[5] = {
    "alignLeft_unselected.png", "alignCenter_unselected.png", "alignRight_unselected.png",
    "alignJustified_unselected.png", "alignDistributed_unselected.png"};

// The English text doubles as the key for Localized(), so changing a title in a table also changes
// which translation is looked up.
QString Title(const char* text) {
    return QString::fromStdString(Localized(text));
}

} // namespace pagewell_document_toolbar

// The images sit in a static library: registered by name at the first toolbar (the macro may
// not stand in a namespace).
static void InitWordToolbarImages() {
    Q_INIT_RESOURCE(word_toolbar);
}

// The pickers' delegates: they forward to the controller and forget the picker once it goes.
struct PagewellDocumentToolbar::Pickers : public FontPickerViewDelegate,
                                          public ColorPickerViewDelegate {
    explicit Pickers(PagewellDocumentToolbar& owner) : toolbar(owner) {}

    // A wheel the user did not turn is reported as nullopt, which keeps "not touched" apart from a
    // real choice of row 0. Turning only the size wheel to row 4 gives the controller (nullopt,
    // 4).
    void fontPickerDone(FontPickerView* picker) override {
        const std::optional<int> name =
            picker->nameTurned() ? std::optional<int>(picker->selectedNameIndex()) : std::nullopt;
        const std::optional<int> size =
            picker->sizeTurned() ? std::optional<int>(picker->selectedSizeIndex()) : std::nullopt;
        toolbar.m_controller.fontPickerDone(name, size);
        // Clearing the pointer here makes fontPicker() return null at once, even if the widget
        // itself is destroyed later.
        font = nullptr;
    }
    void fontPickerCancelled(FontPickerView*) override { font = nullptr; }
    // Picks the font that draws one name in the picker's list. Whenever the name can't be resolved
    // to a usable face, the row falls back to the application font, so it stays readable.
    std::optional<QFont> fontPickerFontForRow(FontPickerView* picker, int row) override {
        // QFontInfo gives the size really in use, whereas QFont::pointSize() returns -1 for a font
        // that was set in pixels.
        const int labelSize = QFontInfo(QApplication::font()).pointSize();
        QFont system = QApplication::font();
        DFontManagerQuartz* manager = toolbar.fontManager ? toolbar.fontManager() : nullptr;
        // The row is checked at both ends before it indexes the name list. An unset callback and a
        // callback that returns null are treated alike.
        if (manager == nullptr || row < 0 || row >= picker->fontNameArray().size())
            return system;
        std::string mapped;
        const std::string name = picker->fontNameArray()[row].toStdString();
        // The mapped face only decides whether the name can be shown in its own font. The font
        // returned below is still built from the requested name, not from the mapped one.
        if (manager->MapFontDefinition(name.c_str(), float(labelSize), 3, false, false, &mapped) !=
                kResultOk ||
            mapped.empty())
            return system;
        // Symbol faces would draw their own name as pictures.
        if (mapped.find("Yingy") != std::string::npos || mapped.find("Symbol") != std::string::npos)
            return system;
        QFont named(QString::fromStdString(name));
        named.setPointSize(labelSize);
        return named;
    }
    // The picker's tag was set by ShowColorPicker and tells the controller whether the text or the
    // highlight colour changes. Only red, green and blue are passed, each from 0 to 1, so pure red
    // arrives as {1, 0, 0} and the alpha value is dropped.
    void colorPickerViewSetColor(ColorPickerView* picker, const QColor& colour) override {
        const float components[3] = {float(colour.redF()), float(colour.greenF()),
                                     float(colour.blueF())};
        toolbar.m_controller.colorPickerViewSetColor(picker->tag(), components, 3);
        color = nullptr;
    }

    PagewellDocumentToolbar& toolbar;
    // QPointer turns null by itself when Qt destroys the widget, for instance together with its
    // parent window, so these two never dangle even if no delegate call came first.
    QPointer<FontPickerView> font;
    QPointer<ColorPickerView> color;
};

// The nested delegate receives *this while the members are still being initialised. That works
// because its constructor only stores the reference.
PagewellDocumentToolbar::PagewellDocumentToolbar(PagewellDocumentViewController& controller,
                                                 controls::BMPopupToolbarView& view,
                                                 IScheduler& scheduler,
                                                 const IDeviceProfile& device, QWidget* overlayHost)
    : m_controller(controller), m_view(view), m_scheduler(scheduler), m_device(device),
      m_overlayHost(overlayHost), m_target(view.toolbar()),
      m_pickers(std::make_unique<Pickers>(*this)) {
    // A function-local static is initialised once per process, so further toolbars skip the
    // registration. It comes before the item builders below, which load images by name.
    static const bool registered = (InitWordToolbarImages(), true);
    (void)registered;
    // The three callbacks drop the toolbar argument, since this object serves a single toolbar,
    // and pass the rest to the public methods of the same names.
    m_delegate.beginUpdateOfGroupItem =
        [this](controls::BMPopupToolbar*, controls::BMPopupToolbarGroupItem* group,
               void** context) { beginUpdateOfGroupItem(group, context); };
    m_delegate.updateStateForItem = [this](controls::BMPopupToolbar*,
                                           controls::BMPopupToolbarItem* item,
                                           void* context) { updateStateForItem(item, context); };
    m_delegate.endUpdateOfGroupItem =
        [this](controls::BMPopupToolbar*, controls::BMPopupToolbarGroupItem* group, void* context) {
            endUpdateOfGroupItem(group, context);
        };
    // The toolbar is given the address of a member, so the pointer has to be withdrawn before this
    // object goes.
    toolbar().setDelegate(&m_delegate);
    // The controller has one such slot, and setting it replaces whatever was there. It lets the
    // controller close the popup when a formatting command is done.
    m_controller.formattingDidFinish = [this] { toolbar().dismissPopupAnimated(true); };
    // Both arrays are filled before anything is shown. Building the groups already asks the
    // controller whether formatting is disabled, so the controller must be able to answer by now.
    initializeStandardToolbarItems();
    initializeFindToolbarItems();
    toolbar().setItems(m_standardItems, false);
}

// Undoes what the constructor hooked up: after this, neither the controller nor the toolbar can
// reach a callback that captured this object.
PagewellDocumentToolbar::~PagewellDocumentToolbar() {
    m_controller.formattingDidFinish = nullptr;
    toolbar().setDelegate(nullptr);
    // Open pickers outlive the toolbar only as far as the window goes: they must not call back.
    if (m_pickers->font != nullptr)
        m_pickers->font->setDelegate(nullptr);
    // The delegate object is freed with the members, after this body ends, so a picker still open
    // has to let go of it here. A picker already destroyed reads as null and is skipped.
    if (m_pickers->color != nullptr)
        m_pickers->color->setDelegate(nullptr);
}

// Calling this again rebuilds the array from scratch, but the toolbar shows the new items only
// after the next setItems call.
void PagewellDocumentToolbar::initializeStandardToolbarItems() {
    m_standardItems.clear();
    for (int id = wordscreen::kFileGroup; id <= wordscreen::kToolsGroup; ++id)
        m_standardItems.push_back(groupItemForId(id));
}

// Find-mode items have text only, so they are built here directly instead of through the titled
// table. All three share one handler and differ by tag.
void PagewellDocumentToolbar::initializeFindToolbarItems() {
    m_findItems.clear();
    const std::pair<int, const char*> items[] = {{wordscreen::kFindNextItem, "Find Next"},
                                                 {wordscreen::kReplaceItem, "Replace"},
                                                 {wordscreen::kReplaceAllItem, "Replace All"}};
    for (const auto& [id, title] : items) {
        auto item = std::make_shared<controls::BMPopupToolbarItem>(
            pagewell_document_toolbar::Title(title), QImage(), m_target,
            [this](controls::BMPopupToolbarItem* pressed) {
                // The callback is looked up at press time, so it may be set after the toolbar is
                // built. While it is unset, a press does nothing.
                if (m_controller.findChoiceSelected)
                    m_controller.findChoiceSelected(pressed->tag());
            });
        item->setTag(id);
        item->setBordered(true);
        m_findItems.push_back(item);
    }
}

// Ids resolve in three steps: the two segmented controls, then the titled table, then a blank item
// that carries only the tag. The result is therefore never null, unlike that of groupItemForId.
controls::PopupToolbarItemPtr PagewellDocumentToolbar::toolbarItemForId(int id) {
    using namespace wordscreen;
    // A new item is wrapped around the kept control, so repeated calls for the same id give
    // different items that share one widget.
    if (id == kBoldItalicUnderlineItem || id == kAlignmentItem) {
        auto item = std::make_shared<controls::BMPopupToolbarItem>(
            id == kBoldItalicUnderlineItem ? static_cast<QWidget*>(boldItalicUnderlineSelector())
                                           : static_cast<QWidget*>(alignmentSelector()));
        item->setTag(id);
        return item;
    }
    for (const auto& titled : pagewell_document_toolbar::kTitledItems) {
        if (titled.id != id)
            continue;
        controls::BMPopupToolbarItem::Action action;
        // The range tests here and below rely on the ids being consecutive in the order of the
        // groups. An id inserted inside a range silently gets that range's action.
        if (id >= kSaveItem && id <= kOpenInItem) {
            action = [this](controls::BMPopupToolbarItem* item) {
                if (m_controller.fileManagementChoiceSelected)
                    m_controller.fileManagementChoiceSelected(item->tag());
            };
        } else if (id >= kFontItem && id <= kHighlightColorItem) {
            // These go to a method of this class rather than to the controller, because a picker
            // has to ask for the value first.
            action = [this](controls::BMPopupToolbarItem* item) {
                charFormattingChoiceSelected(item);
            };
        } else if (id == kCharacterMoreItem || id == kParagraphMoreItem || id == kListMoreItem) {
            action = [this](controls::BMPopupToolbarItem* item) {
                m_controller.moreChoiceSelected(item->tag());
            };
        } else if (id == kIncreaseIndentItem || id == kDecreaseIndentItem) {
            action = [this](controls::BMPopupToolbarItem* item) {
                m_controller.paraFormattingChoiceSelected(item->tag());
            };
        } else if (id >= kBulletedListItem && id <= kOutlineItem) {
            action = [this](controls::BMPopupToolbarItem* item) {
                m_controller.listFormattingChoiceSelected(item->tag());
            };
        } else {
            // What remains of the table is full screen, find and replace, and word count.
            action = [this](controls::BMPopupToolbarItem* item) {
                if (m_controller.toolChoiceSelected)
                    m_controller.toolChoiceSelected(item->tag());
            };
        }
        auto item = std::make_shared<controls::BMPopupToolbarItem>(
            pagewell_document_toolbar::Title(titled.title), UiImage(titled.image), m_target,
            std::move(action));
        item->setTag(id);
        return item;
    }
    auto item =
        std::make_shared<controls::BMPopupToolbarItem>(std::nullopt, QImage(), m_target, nullptr);
    item->setTag(id);
    return item;
}

// Builds the group together with its sub-items, so one call yields the complete popup content for
// that id.
std::shared_ptr<controls::BMPopupToolbarGroupItem> PagewellDocumentToolbar::groupItemForId(int id) {
    for (const auto& group : pagewell_document_toolbar::kGroupItems) {
        if (group.id != id)
            continue;
        auto item = std::make_shared<controls::BMPopupToolbarGroupItem>();
        item->setImage(UiImage(group.image));
        std::vector<controls::PopupToolbarItemPtr> items;
        for (int sub : group.items)
            items.push_back(toolbarItemForId(sub));
        item->setItems(items);
        item->setTag(id);
        // Decided once, at build time. For a document without formatting, the character, paragraph
        // and list groups are disabled while file and tools stay usable, and updateStateForItem
        // takes care not to enable them again.
        if (group.disabledForPlainText && m_controller.formattingGroupsDisabled())
            item->setState(wordscreen::kToolbarItemDisabled);
        return item;
    }
    return nullptr;
}

void PagewellDocumentToolbar::showFindToolbarItems(bool find) {
    toolbar().setItems(find ? m_findItems : m_standardItems, false);
}

// The control is remembered weakly: once its owner has destroyed it, the pointer reads null and
// the next call makes a fresh one, with all three segments drawn as off.
controls::SegmentedControl* PagewellDocumentToolbar::boldItalicUnderlineSelector() {
    if (m_boldItalicUnderline != nullptr)
        return m_boldItalicUnderline;
    auto* control = new controls::SegmentedControl(3);
    // Bold, italic and underline can be on together, which a single selected index can't express.
    // The control is therefore momentary, and the on state is shown by swapping images in
    // updateStateForItem.
    control->setMomentary(true);
    for (int i = 0; i < 3; ++i)
        control->setImageForSegment(
            i,
            UIUtils::controlIconNamed(pagewell_document_toolbar::kCharacterSegments[i][0], m_device)
                .toImage());
    control->sizeToFit();
    control->valueChanged = [this](controls::SegmentedControl* sender) {
        boldItalicUnderlineSelected(sender);
    };
    m_boldItalicUnderline = control;
    return control;
}

// Only one alignment applies at a time, so this control keeps its selection. It starts at segment
// 0, left, until a paragraph format is read.
controls::SegmentedControl* PagewellDocumentToolbar::alignmentSelector() {
    if (m_alignment != nullptr)
        return m_alignment;
    auto* control = new controls::SegmentedControl(5);
    control->setMomentary(false);
    for (int i = 0; i < 5; ++i)
        control->setImageForSegment(i, UiImage(pagewell_document_toolbar::kAlignmentSegments[i]));
    control->setSelectedSegmentIndex(0);
    control->sizeToFit();
    control->valueChanged = [this](controls::SegmentedControl* sender) {
        alignmentSelected(sender);
    };
    m_alignment = control;
    return control;
}

// Whatever the controller returns becomes the context of the following update calls. A null there
// leads updateStateForItem into its branch without formats. With a null argument the caller's
// context is left as it was.
void PagewellDocumentToolbar::beginUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group,
                                                     void** context) {
    if (group == nullptr || context == nullptr)
        return;
    *context = m_controller.beginUpdateOfGroup(group->tag());
}

void PagewellDocumentToolbar::updateStateForItem(controls::BMPopupToolbarItem* item,
                                                 void* context) {
    if (item == nullptr)
        return;
    if (context == nullptr) {
        // The toolbar's own refresh of its group items keeps a plain-text document's groups
        // disabled.
        if (!item->isGroup() || item->state() != wordscreen::kToolbarItemDisabled)
            item->setState(wordscreen::kToolbarItemNormal);
        return;
    }
    // The context is untyped, and the item's tag alone decides the cast: a character format here,
    // a paragraph format for alignment below. It must therefore come from the begin call of the
    // group that holds this item.
    if (item->tag() == wordscreen::kBoldItalicUnderlineItem) {
        const wordscreen::CharacterSegmentsState state =
            m_controller.updateBoldItalicUnderlineStateWithCharFormat(
                static_cast<pgw_char_format*>(context));
        // With bold and underline on, this is {true, false, true}, which loads bold_selected,
        // italic_unselected and underline_selected.
        const bool on[3] = {state.bold, state.italic, state.underline};
        controls::SegmentedControl* control = boldItalicUnderlineSelector();
        for (int i = 0; i < 3; ++i)
            control->setImageForSegment(
                i, UIUtils::controlIconNamed(
                       pagewell_document_toolbar::kCharacterSegments[i][on[i]], m_device)
                       .toImage());
        // Clears any selected segment, so that only the images tell what is on.
        control->setSelectedSegmentIndex(-1);
        return;
    }
    if (item->tag() == wordscreen::kAlignmentItem) {
        alignmentSelector()->setSelectedSegmentIndex(
            m_controller.updateAlignmentStateWithParaFormat(
                static_cast<pgw_para_format*>(context)));
        return;
    }
    item->setState(wordscreen::kToolbarItemNormal);
}

// The context goes back to the controller under the same group tag that produced it, even when it
// is null.
void PagewellDocumentToolbar::endUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group,
                                                   void* context) {
    if (group != nullptr)
        m_controller.endUpdateOfGroup(group->tag(), context);
}

// Opens the picker for the pressed item. Unlike the two segment handlers below, it does not
// dismiss the popup itself.
void PagewellDocumentToolbar::charFormattingChoiceSelected(controls::BMPopupToolbarItem* item) {
    if (item == nullptr)
        return;
    switch (item->tag()) {
    case wordscreen::kFontItem:
        ShowFontPicker();
        break;
    case wordscreen::kTextColorItem:
        ShowColorPicker(wordscreen::kTextColorPickerTag);
        break;
    case wordscreen::kHighlightColorItem:
        ShowColorPicker(wordscreen::kHighlightColorPickerTag);
        break;
    default:
        break;
    }
}

// Reads pressedSegment() because a momentary control keeps no selection, while the alignment
// handler can read the selected index. The command reaches the controller before the popup is
// dismissed.
void PagewellDocumentToolbar::boldItalicUnderlineSelected(controls::SegmentedControl* sender) {
    if (sender == nullptr || sender != m_boldItalicUnderline)
        return;
    m_controller.boldItalicUnderlineSelected(sender->pressedSegment());
    toolbar().dismissPopupAnimated(true);
}

void PagewellDocumentToolbar::alignmentSelected(controls::SegmentedControl* sender) {
    if (sender == nullptr || sender != m_alignment)
        return;
    m_controller.alignmentSelected(sender->selectedSegmentIndex());
    toolbar().dismissPopupAnimated(true);
}

FontPickerView* PagewellDocumentToolbar::fontPicker() const {
    return m_pickers->font;
}

ColorPickerView* PagewellDocumentToolbar::colorPicker() const {
    return m_pickers->color;
}

// Takes the top-level window, not the host widget itself, so that a picker can cover the whole
// window.
QWidget* PagewellDocumentToolbar::OverlayParent() const {
    return m_overlayHost != nullptr ? m_overlayHost->window() : m_view.window();
}

void PagewellDocumentToolbar::ShowFontPicker() {
    const std::optional<wordscreen::FontPickerChoices> choices = m_controller.fontPickerChoices();
    // Without choices from the controller there is nothing to list, so no picker opens.
    if (!choices)
        return;
    QWidget* parent = OverlayParent();
    auto* picker = new FontPickerView(parent->rect(), m_scheduler, parent);
    QStringList names;
    for (const std::string& name : choices->names)
        names.push_back(QString::fromStdString(name));
    QStringList sizes;
    for (const std::string& size : choices->sizes)
        sizes.push_back(QString::fromStdString(size));
    picker->setDelegate(m_pickers.get());
    picker->setFontNameArray(names);
    picker->setFontSizeArray(sizes);
    // When the controller reports no current row, the wheel rests on row 0. The rows handed back
    // later index these same lists.
    picker->setSelectedNameIndex(choices->nameRow.value_or(0));
    picker->setSelectedSizeIndex(choices->sizeRow.value_or(0));
    // A child widget added to a visible parent stays hidden until it is shown, and raise() puts it
    // above its siblings.
    picker->show();
    picker->raise();
    m_pickers->font = picker;
}

void PagewellDocumentToolbar::ShowColorPicker(int tag) {
    QWidget* parent = OverlayParent();
    auto* picker = new ColorPickerView(parent->rect(), m_scheduler, parent);
    // The tag travels with the picker and comes back in colorPickerViewSetColor, so no other
    // record of the chosen target is kept.
    picker->setTag(tag);
    picker->setDelegate(m_pickers.get());
    picker->show();
    picker->raise();
    m_pickers->color = picker;
}
