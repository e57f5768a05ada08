// Taps on document items on the real engine: the bubble of notes, comments and text boxes with
// the item's own text, where it points, inside links, and outside links, which reach the opener
// only for http, https and mailto and only after the user agreed to the shown address.
//
// app/tests/data/word-items.doc and .docx (an endnote and a text box) were made from
// word-items.fodt with one LibreOffice run each: soffice --headless --convert-to docx|doc.
#include "app/ui/qt-system-ports.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "word-screen-driver.h"

#include <QString>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace word_document_items_test {

using word_screen_driver::ScreenDriver;
using word_screen_driver::World;

/// Lays the document out for the phone and draws nothing.
class LayoutOnlyView : public IPagewellDocumentView {
public:
    RectF VisibleBounds() const override { return {0, 0, 320, 480}; }
    SizeF ContentSize() const override { return content; }
    void SetContentSize(SizeF s) override { content = s; }
    void SetContentOffset(double, double) override {}
    void SetTileSize(SizeF) override {}
    void ReloadTiles() override {}
    void SetZoomLimits(double, double) override {}
    std::vector<PagewellVisibleTile> VisibleTiles() const override { return {}; }
    void RefreshTile(const PagewellVisibleTile&, RectF) override {}
    void InvalidateCanvases() override {}
    void DropCanvases(pgw_pagination*, RectF) override {}
    void ShowProgressOverlay(float, bool) override {}
    void SetProgress(float) override {}
    void RemoveProgressOverlay() override {}
    SizeF content;
};

struct Bubble {
    std::string title, message, action;
    controls::PointF focus;
};

class BubbleView : public IPagewellCommandsView {
public:
    void SetToolbarHidden(bool, bool) override {}
    void SetExitFullScreenButtonHidden(bool, bool) override {}
    void ShowInfoBubble(const std::string& title, const std::string& message,
                        const std::string& action, controls::PointF focus) override {
        bubbles.push_back({title, message, action, focus});
    }
    void DismissInfoBubble() override { dismissed++; }
    void ShowSelection(bool bottomBias, bool animated) override {
        shown.push_back(!bottomBias && animated ? "start animated" : "other");
    }
    std::vector<Bubble> bubbles;
    std::vector<std::string> shown;
    int dismissed = 0;
};

/// The application's opener with its confirmation on the world's alerts; what it opens is
/// kept instead.
struct Opener {
    explicit Opener(IAlerts& alerts)
        : opener(QtUrlOpener::ConfirmWithAlerts(alerts), [this](const QUrl& url) {
              opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
              return true;
          }) {}
    QtUrlOpener opener;
    std::vector<std::string> opened;
};

/// A word screen open on a copy of `source` (a corpus path or a file of the tests' data), laid
/// out for the phone at scale 2, with its bubble side recorded.
class ItemsScreen {
public:
    explicit ItemsScreen(const std::string& source) {
        app_test::EnsureQtApp();
        device.SetPixelRatio(2);
        world.services.device = &device;
        world.services.urlOpener = &links.opener;
        path = world.dir / ("Documents/" + std::filesystem::path(source).filename().string());
        const std::string from = source.starts_with("data/")
                                     ? std::string(OSTX_SOURCE_DIR) + "/app/tests/" + source
                                     : testsupport::CorpusPath(source);
        std::filesystem::copy_file(from, path);
        screen = std::make_unique<ScreenDriver>(world, path, 0);
        if (!screen->controller)
            return;
        screen->controller->setDocumentView(&layout);
        screen->controller->setCommandsView(&bubbles);
        opened = screen->Open() && screen->controller->activePagination() != nullptr;
    }
    ~ItemsScreen() {
        if (screen && screen->controller) {
            screen->controller->setCommandsView(nullptr);
            screen->controller->setDocumentView(nullptr);
        }
    }
    PagewellDocumentViewController& c() { return *screen->controller; }

    struct Found {
        pgw_click_info info;
        uint32_t cp;
        controls::PointF pixels;
    };
    /// Every item of the main text, by what the engine reports at each character's middle
    /// (the first character of each item's run only).
    std::vector<Found> Items() {
        std::vector<Found> found;
        const std::u16string text = screen->Text(4000);
        std::lock_guard<PagewellFile> hold(*c().file());
        pgw_pagination* p = c().activePagination();
        int32_t lastKind = 0;
        uint32_t lastStart = UINT32_MAX;
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            ost_rect rects[3]{};
            uint32_t count = 0;
            if (pgw_pagination_locate_character_range(p, kPgwViewMain, cp, cp + 1, rects, &count) !=
                    kResultOk ||
                count == 0 || rects[0].width <= 0)
                continue;
            const controls::PointF at{double(rects[0].x + rects[0].width / 2),
                                      double(rects[0].y + rects[0].height / 2)};
            pgw_click_info* info = nullptr;
            if (pgw_pagination_get_click_info(p, kPgwViewMain, int32_t(at.x), int32_t(at.y),
                                              &info) != kResultOk ||
                info == nullptr || info->kind == kPgwClickNone)
                continue;
            // A link's characters all report the same link; a note reference is one character.
            const uint32_t start = info->kind == kPgwClickUrl ? 0 : info->target.start;
            if (info->kind == lastKind && start == lastStart)
                continue;
            lastKind = info->kind;
            lastStart = start;
            found.push_back({*info, cp, at});
        }
        return found;
    }
    /// Makes the engine's current click record the one at `pixels` again (a link's address
    /// lives in it) and hands it to the screen as a tap there would.
    void Tap(controls::PointF pixels) {
        pgw_click_info info{};
        {
            std::lock_guard<PagewellFile> hold(*c().file());
            pgw_click_info* current = nullptr;
            ASSERT_EQ(pgw_pagination_get_click_info(c().activePagination(), kPgwViewMain,
                                                    int32_t(pixels.x), int32_t(pixels.y), &current),
                      kResultOk);
            info = *current;
        }
        c().handleClickedOnDocumentItem(info, pixels);
    }

    World world;
    Opener links{world.alerts};
    FixedDeviceProfile device;
    std::string path;
    std::unique_ptr<ScreenDriver> screen;
    LayoutOnlyView layout;
    BubbleView bubbles;
    bool opened = false;
};

/// Runs of white space as one space, none at the ends: the engine shows control characters
/// (paragraph marks among them) as spaces, ostx doc text as line ends.
std::string Squeezed(const std::string& text) {
    std::string out;
    bool space = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += ch;
    }
    return out;
}

/// Where ostx doc click lays the main text out: 1024 pixels wide at 96 dpi. The middle of the
/// character at `cp` there.
std::optional<std::pair<int32_t, int32_t>> OstxPointOf(const std::string& path, uint32_t cp) {
    pgw_file* file = nullptr;
    if (pgw_get_file_instance(0, nullptr, &file) != kResultOk)
        return std::nullopt;
    std::optional<std::pair<int32_t, int32_t>> point;
    const std::u16string wide = std::filesystem::path(path).u16string();
    pgw_file_signature signature{};
    pgw_pagination* layout = nullptr;
    if (pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                           &signature, nullptr) == kResultOk) {
        pgw_pagination_settings settings{0, 1024, 1, 768, 1024, 5, 96, 0};
        if (pgw_file_initialize_word_wrap_pagination(file, &settings, 5000, &layout) == kResultOk) {
            uint32_t percent = 0;
            ResultCode rc = kResultOk;
            for (int steps = 0; steps < 10000 && rc == kResultOk; ++steps)
                rc = pgw_pagination_process_chunk(layout, &percent);
            ost_rect rects[3]{};
            uint32_t count = 0;
            if (pgw_pagination_locate_character_range(layout, kPgwViewMain, cp, cp + 1, rects,
                                                      &count) == kResultOk &&
                count > 0)
                point = std::make_pair(rects[0].x + rects[0].width / 2,
                                       rects[0].y + rects[0].height / 2);
            (void)pgw_release_pagination(&layout);
        }
        (void)pgw_file_close_file(file);
    }
    pgw_release_file_instance(&file);
    return point;
}

struct KindRow {
    int32_t kind;
    const char* title;
    const char* story; // ostx's name of the story the item's text lies in
};
constexpr KindRow kKinds[] = {
    {kPgwClickTextBox, "Text Box", "textboxes"},
    {kPgwClickEndnote, "Endnote", "endnotes"},
    {kPgwClickFootnote, "Footnote", "footnotes"},
    {kPgwClickComment, "Comment", "comments"},
};

// Each note, comment and text box found in the main text shows its bubble: the kind's title,
// "OK", and the item's text read within its own range. ostx doc click, tapping the same
// character in its own layout, names the same kind and range, and the text is that of the story
// ostx doc text prints (the whole story where the document has one item of the kind).
TEST(WordDocumentItemsCorpus, BubbleShowsTheKindAndTheItemsOwnText) {
    struct Case {
        const char* source;
        std::set<int32_t> kinds;
    };
    const Case cases[] = {
        {"poi/document/footnote.doc", {kPgwClickFootnote, kPgwClickEndnote, kPgwClickComment}},
        {"poi/document/testComment.docx", {kPgwClickComment}},
        {"data/word-items.doc", {kPgwClickEndnote, kPgwClickTextBox}},
        // The package's text box is a drawing shape with a VML copy as its fallback.
        {"data/word-items.docx", {kPgwClickEndnote, kPgwClickTextBox}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ItemsScreen s(c.source);
        ASSERT_TRUE(s.opened);
        std::map<int32_t, int> perKind;
        const std::vector<ItemsScreen::Found> items = s.Items();
        for (const ItemsScreen::Found& item : items)
            perKind[item.info.kind]++;
        std::set<int32_t> kinds;
        for (const auto& [kind, n] : perKind)
            kinds.insert(kind);
        EXPECT_EQ(kinds, c.kinds);

        std::map<std::string, std::string> stories;
        bool tappedWithOstx = false;
        for (const ItemsScreen::Found& item : items) {
            const KindRow* row = nullptr;
            for (const KindRow& k : kKinds)
                if (k.kind == item.info.kind)
                    row = &k;
            if (row == nullptr)
                continue;
            SCOPED_TRACE(row->title);
            s.bubbles.bubbles.clear();
            s.c().handleClickedOnDocumentItem(item.info, item.pixels);
            ASSERT_EQ(s.bubbles.bubbles.size(), 1u);
            const Bubble& bubble = s.bubbles.bubbles[0];
            EXPECT_EQ(bubble.title, row->title);
            EXPECT_EQ(bubble.action, "OK");
            const std::string message = Squeezed(bubble.message);
            EXPECT_FALSE(message.empty());

            // ostx runs cost a second each under the sanitizers: one tap per document.
            if (!tappedWithOstx) {
                tappedWithOstx = true;
                const auto point = OstxPointOf(s.path, item.cp);
                ASSERT_TRUE(point);
                const auto click =
                    testsupport::Run({OSTX_OSTX, "doc", "click", s.path,
                                      std::to_string(point->first), std::to_string(point->second)},
                                     60);
                ASSERT_EQ(click.status, 0) << click.err;
                std::ostringstream expected;
                expected << "kind\t" << item.info.kind << "\ntarget\t" << item.info.target.view
                         << '\t' << item.info.target.id << '\t' << item.info.target.start << '\t'
                         << item.info.target.end << '\n';
                EXPECT_TRUE(click.out.starts_with(expected.str())) << click.out;
            }

            if (!stories.count(row->story)) {
                const auto text =
                    testsupport::Run({OSTX_OSTX, "doc", "text", s.path, "--story", row->story}, 60);
                ASSERT_EQ(text.status, 0) << text.err;
                stories[row->story] = Squeezed(text.out);
            }
            const std::string& story = stories[row->story];
            if (perKind[item.info.kind] == 1)
                EXPECT_EQ(message, story);
            else
                EXPECT_NE(story.find(message), std::string::npos) << message;
        }
    }
}

// The bubble points at the middle of the item's first rectangle, in points; where the engine
// has no rectangle for the tapped place it points at the tapped point. OK dismisses it.
TEST(WordDocumentItemsCorpus, BubblePointsAtTheItemOrElseAtTheTap) {
    ItemsScreen s("poi/document/footnote.doc");
    ASSERT_TRUE(s.opened);
    std::optional<ItemsScreen::Found> note;
    for (const ItemsScreen::Found& item : s.Items())
        if (item.info.kind == kPgwClickFootnote)
            note = item;
    ASSERT_TRUE(note);
    pgw_click_region region{};
    {
        std::lock_guard<PagewellFile> hold(*s.c().file());
        ASSERT_EQ(pgw_pagination_get_current_click_region(s.c().activePagination(), kPgwViewMain,
                                                          int32_t(note->pixels.x),
                                                          int32_t(note->pixels.y), &region),
                  kResultOk);
    }
    ASSERT_GT(region.count, 0u);
    // Tapped at the reference's right edge: the bubble still points at its middle.
    const controls::PointF edge{double(region.rects[0].x + region.rects[0].width - 1),
                                note->pixels.y};
    s.c().handleClickedOnDocumentItem(note->info, edge);
    ASSERT_EQ(s.bubbles.bubbles.size(), 1u);
    const ost_rect& r = region.rects[0];
    EXPECT_EQ(s.bubbles.bubbles[0].focus,
              (controls::PointF{(r.x + r.width / 2.0) / 2, (r.y + r.height / 2.0) / 2}));

    // An unsupported item whose place the engine cannot outline (a character of plain text):
    // its fixed message, pointing at the tap.
    std::optional<controls::PointF> plain;
    {
        std::lock_guard<PagewellFile> hold(*s.c().file());
        pgw_pagination* p = s.c().activePagination();
        for (uint32_t cp = 0; cp < 200 && !plain; ++cp) {
            ost_rect rects[3]{};
            uint32_t count = 0;
            if (pgw_pagination_locate_character_range(p, kPgwViewMain, cp, cp + 1, rects, &count) !=
                    kResultOk ||
                count == 0 || rects[0].width <= 2)
                continue;
            const controls::PointF at{double(rects[0].x + 1), double(rects[0].y + 3)};
            pgw_click_region none{};
            const ResultCode rc = pgw_pagination_get_current_click_region(
                p, kPgwViewMain, int32_t(at.x), int32_t(at.y), &none);
            if (rc != kResultOk || none.count == 0)
                plain = at;
        }
    }
    ASSERT_TRUE(plain) << "footnote.doc has plain text";
    pgw_click_info hidden{};
    hidden.kind = kPgwClickHiddenItem;
    s.c().handleClickedOnDocumentItem(hidden, *plain);
    ASSERT_EQ(s.bubbles.bubbles.size(), 2u);
    EXPECT_EQ(s.bubbles.bubbles[1].title, "Unsupported Feature");
    EXPECT_EQ(s.bubbles.bubbles[1].message,
              "This icon represents an unsupported feature.  If you delete the icon, the "
              "corresponding feature will be removed.");
    EXPECT_EQ(s.bubbles.bubbles[1].focus, (controls::PointF{plain->x / 2, plain->y / 2}));

    s.c().actionSelected();
    EXPECT_EQ(s.bubbles.dismissed, 1);
}

// A link into the main text selects its target and shows the selection's start; a link into
// another story changes nothing.
TEST(WordDocumentItemsCorpus, InsideLinkSelectsItsTargetInTheMainTextOnly) {
    ItemsScreen s("poi/document/footnote.doc");
    ASSERT_TRUE(s.opened);
    auto selection = [&] {
        std::lock_guard<PagewellFile> hold(*s.c().file());
        uint32_t start = 0, end = 0;
        pgw_view_mode view = kPgwViewNone;
        EXPECT_EQ(pgw_file_get_selection(s.c().file()->file(), &view, &start, &end, nullptr),
                  kResultOk);
        return std::to_string(view) + ":" + std::to_string(start) + "-" + std::to_string(end);
    };
    const std::string before = selection();
    pgw_click_info link{};
    link.target = {kPgwClickInternalLink, kPgwViewFootnotes, -1, 0, 3};
    s.c().handleClickedOnDocumentItem(link, {10, 10});
    EXPECT_EQ(selection(), before);
    EXPECT_TRUE(s.bubbles.shown.empty());

    link.target = {kPgwClickInternalLink, kPgwViewMain, -1, 4, 9};
    s.c().handleClickedOnDocumentItem(link, {10, 10});
    EXPECT_EQ(selection(), "0:4-9");
    EXPECT_EQ(s.bubbles.shown, std::vector<std::string>{"start animated"});
    EXPECT_TRUE(s.bubbles.bubbles.empty());
}

/// The address of the engine's current click record.
std::string AddressAt(ItemsScreen& s, controls::PointF pixels) {
    std::lock_guard<PagewellFile> hold(*s.c().file());
    pgw_click_info* current = nullptr;
    if (pgw_pagination_get_click_info(s.c().activePagination(), kPgwViewMain, int32_t(pixels.x),
                                      int32_t(pixels.y), &current) != kResultOk ||
        current->kind != kPgwClickUrl)
        return {};
    std::u16string wide;
    for (const uint16_t* p = current->link.url; *p != 0; ++p)
        wide += char16_t(*p);
    return QString::fromStdU16String(wide).toStdString();
}

// The document's web link goes to the opener only once the user agreed to the address shown.
// Any address but http, https and mailto is refused with a message that shows it, and never
// reaches the opener; a mailto link the user cancels opens nothing.
TEST(WordDocumentItemsCorpus, LinksOpenOnlyForWebAndMailAfterTheConfirmation) {
    ItemsScreen s("poi/document/hyperlink.doc");
    ASSERT_TRUE(s.opened);
    std::optional<ItemsScreen::Found> link;
    for (const ItemsScreen::Found& item : s.Items())
        if (item.info.kind == kPgwClickUrl && !link)
            link = item;
    ASSERT_TRUE(link) << "hyperlink.doc holds a web link";
    const std::string address = AddressAt(s, link->pixels);
    ASSERT_TRUE(address.starts_with("http://") || address.starts_with("https://")) << address;

    s.Tap(link->pixels);
    ASSERT_EQ(s.world.alerts.OpenCount(), 1u);
    EXPECT_EQ(s.world.alerts.Last()->message, address);
    EXPECT_TRUE(s.links.opened.empty()) << "nothing opens before the answer";
    ASSERT_TRUE(s.world.alerts.Press(1));
    EXPECT_EQ(
        s.links.opened,
        std::vector<std::string>{
            QUrl(QString::fromStdString(address)).toString(QUrl::FullyEncoded).toStdString()});

    struct Case {
        std::u16string address;
        bool confirmed; // false: refused with a message showing the address
    };
    const Case cases[] = {
        {u"file:///etc/passwd", false},
        {u"/home/pilot/charts.doc", false},
        {u"javascript:alert(document.cookie)", false},
        {u"JavaScript:void(0)", false},
        {u"smb://harbour/share", false},
        {u"mailto:pilot@harbour.example", true},
    };
    for (const Case& c : cases) {
        const std::string text = QString::fromStdU16String(c.address).toStdString();
        SCOPED_TRACE(text);
        s.world.alerts.Clear();
        std::u16string buffer = c.address;
        pgw_click_info info{};
        info.link.kind = kPgwClickUrl;
        info.link.url = reinterpret_cast<uint16_t*>(buffer.data());
        s.c().handleClickedOnDocumentItem(info, link->pixels);
        ASSERT_EQ(s.world.alerts.OpenCount(), 1u);
        const AlertRequest& shown = *s.world.alerts.Last();
        EXPECT_NE(shown.message.find(text), std::string::npos) << shown.message;
        EXPECT_EQ(shown.title, c.confirmed ? "Open Link" : "Link Not Opened");
        ASSERT_TRUE(s.world.alerts.Press(0)); // OK, or Cancel
        EXPECT_EQ(s.links.opened.size(), 1u) << "only the agreed web link was opened";
    }
}

} // namespace word_document_items_test
