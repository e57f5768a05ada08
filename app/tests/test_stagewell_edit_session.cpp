// A scripted editing session on the presentation screen with its real widgets (offscreen, QTest
// events, the scheduler's fake clock), on a corpus .ppt and .pptx: words typed into a title, a
// body and a note, the two slides swapped in the picker, a replace-all kept and a second one
// taken back with one Ctrl+Z, then Save; LibreOffice (through PDF) and, for the .ppt, Apache
// POI's HSLF read exactly those edits in the saved decks.
#include "app/slides/notes-view.h"
#include "app/slides/outline-view.h"
#include "app/views/find-options-view.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-toolbar.h"
#include "app/slides/stagewell-view.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "stagewell-pane-session.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stagewell_edit_session_test {

namespace fs = std::filesystem;
using stagewell_driver::OutlineText;
using stagewell_driver::PaneSession;

/// The outline's text with paragraph ends as line feeds, for readable failures.
std::string Lines(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c == u'\r' ? '\n' : c < 0x80 ? char(c) : '?';
    return out;
}

/// Where `text` starts in the outline.
uint32_t Find(PaneSession& s, const std::u16string& text) {
    const size_t at = OutlineText(s.file()).find(text);
    EXPECT_NE(at, std::u16string::npos) << Lines(text);
    return at == std::u16string::npos ? 0 : uint32_t(at);
}

/// A click on the outline just before the character at `offset`, the caret put there once the
/// double-tap delay has passed on the fake clock; the hidden field takes the keys.
void ClickBefore(PaneSession& s, uint32_t offset) {
    s.world.scheduler.Advance(1000);
    QTest::mouseClick(s.outline, Qt::LeftButton, {}, s.Before(offset));
    s.world.scheduler.Advance(400);
    EXPECT_EQ(s.Selection(), std::make_pair(offset, offset));
    ASSERT_TRUE(s.outline->textField()->hasFocus());
}

/// Replace All from the find panel: the find field typed with keys, the replacement set; the
/// number of replacements its alert reports.
std::string ReplaceAll(PaneSession& s, const char* find, const char* replacement) {
    QLineEdit* field = s.pane->findField();
    EXPECT_NE(field, nullptr);
    if (field == nullptr)
        return {};
    field->selectAll();
    QTest::keyClicks(field, find);
    s.world.scheduler.Advance(10);
    // Enter finds the first match, as a user does before replacing.
    QTest::keyClick(field, Qt::Key_Return);
    const uint32_t length = uint32_t(std::string(find).size());
    EXPECT_TRUE(s.world.PumpUntil(
        [&] {
            const auto [start, end] = s.Selection();
            return end - start == length;
        },
        30000));
    s.pane->presentationView()->findOptionsView()->replaceField()->setText(replacement);
    s.world.scheduler.Advance(10);
    const size_t alerts = s.world.alerts.Alerts().size();
    s.controller().findChoiceSelected(kStagewellItemReplaceAll);
    EXPECT_TRUE(s.world.PumpUntil([&] { return s.world.alerts.Alerts().size() > alerts; }, 30000));
    if (s.world.alerts.Alerts().size() <= alerts)
        return {};
    const auto& request = s.world.alerts.Alerts().back().request;
    EXPECT_EQ(request.title, "Replace All Complete") << request.message;
    return request.message;
}

TEST(StagewellEditSessionCorpusPeer, TypedSwappedReplacedUndoneAndSavedAsPeersReadIt) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir kept; // the saved decks outlive their sessions for the peers
    std::vector<std::string> saved;
    for (const char* deck : {"poi/slideshow/SampleShow.ppt", "poi/slideshow/SampleShow.pptx"}) {
        SCOPED_TRACE(deck);
        PaneSession s(deck);
        ASSERT_NE(s.pane, nullptr);
        ASSERT_TRUE(s.pane->inOutline());
        const std::u16string original = OutlineText(s.file());

        // A title and a body typed into through the outline's hidden field.
        ClickBefore(s, Find(s, u"Title of the first slide"));
        QTest::keyClicks(s.outline->textField(), "Edited ");
        ClickBefore(s, Find(s, u"Subtitle of the first slide"));
        QTest::keyClicks(s.outline->textField(), "New ");
        std::u16string expected = original;
        expected.replace(expected.find(u"Title of the first slide"), 5, u"Edited Title");
        expected.replace(expected.find(u"Subtitle of the first slide"), 8, u"New Subtitle");
        EXPECT_EQ(Lines(OutlineText(s.file())), Lines(expected));

        // A note typed at its end in the notes view of the first slide.
        s.pane->actions().didPressDoneButton();
        ASSERT_FALSE(s.pane->inOutline());
        ASSERT_EQ(s.controller().currentSlideIndex(), 0);
        NotesView* notes = s.pane->presentationView()->notesView();
        ASSERT_TRUE(s.world.PumpUntil(
            [&] { return notes->text().startsWith("I am the notes of the first slide"); }));
        notes->setFocus();
        QTest::keyClick(notes, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(notes, " (edited)");
        EXPECT_TRUE(s.world.alerts.Alerts().empty());
        EXPECT_EQ(notes->text().toStdString(), "I am the notes of the first slide (edited)");

        // The picker's list moves the second slide to the top; a tap on a row closes it.
        s.pane->showSlidePicker();
        SlidePickerView* picker = s.pane->slidePicker();
        ASSERT_NE(picker, nullptr);
        QListWidget* list = picker->list();
        ASSERT_EQ(list->count(), 2);
        picker->setEditing(true);
        ASSERT_TRUE(picker->editing());
        ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0));
        picker->setEditing(false);
        emit list->itemClicked(list->item(0));
        ASSERT_EQ(s.pane->slidePicker(), nullptr);
        const size_t second = expected.find(u"This is the second slide");
        ASSERT_NE(second, std::u16string::npos);
        expected = expected.substr(second) + expected.substr(0, second);
        EXPECT_EQ(Lines(OutlineText(s.file())), Lines(expected));

        // Find mode from the outline's keys with the caret at its start; "slide" replaced
        // everywhere in the outline, then "italic" (after the last match) replaced and taken
        // back with one Ctrl+Z.
        s.pane->actions().gotoChoiceSelected(kStagewellItemOutlineView);
        ASSERT_TRUE(s.pane->inOutline());
        ClickBefore(s, 0);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(s.controller().inFindMode());
        EXPECT_EQ(ReplaceAll(s, "slide", "page"), "Made 3 replacements.");
        for (size_t at = expected.find(u"slide"); at != std::u16string::npos;
             at = expected.find(u"slide", at))
            expected.replace(at, 5, u"page");
        EXPECT_EQ(Lines(OutlineText(s.file())), Lines(expected));
        EXPECT_EQ(ReplaceAll(s, "italic", "bold"), "Made 1 replacements.");
        QTest::keyClick(s.pane->findField(), Qt::Key_Escape);
        ASSERT_FALSE(s.controller().inFindMode());
        s.outline->textField()->setFocus();
        QTest::keyClick(s.outline->textField(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Lines(OutlineText(s.file())), Lines(expected));

        // Saved in place.
        const size_t alerts = s.world.alerts.Alerts().size();
        s.controller().fileManagementChoiceSelected(kStagewellItemSave);
        EXPECT_EQ(s.world.alerts.Alerts().size(), alerts);
        EXPECT_FALSE(s.controller().hasUnsavedChanges());
        const std::string extension = fs::path(deck).extension().string();
        saved.push_back(kept / ("session-" + extension.substr(1) + extension));
        fs::copy_file(s.controller().filePath(), saved.back());
    }
    ASSERT_EQ(saved.size(), 2u);

    // LibreOffice's pages, one soffice run for both decks: the slides in their new order, each
    // with its edits.
    const std::string out = kept / "pdf";
    fs::create_directories(out);
    const auto converted = testsupport::SofficeConvert(kept.str(), "pdf", out, saved);
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (const std::string& deck : saved) {
        SCOPED_TRACE(deck);
        const std::string pdf = out + "/" + fs::path(deck).stem().string() + ".pdf";
        const auto text = testsupport::Run({"pdftotext", "-layout", pdf, "-"}, 60);
        ASSERT_EQ(text.status, 0) << text.err;
        const size_t page = text.out.find('\f');
        ASSERT_NE(page, std::string::npos) << text.out;
        const std::string first = text.out.substr(0, page), next = text.out.substr(page);
        EXPECT_NE(first.find("This is the second page"), std::string::npos) << text.out;
        EXPECT_NE(next.find("Edited Title of the first page"), std::string::npos) << text.out;
        EXPECT_NE(next.find("New Subtitle of the first page"), std::string::npos) << text.out;
        for (const char* gone : {"slide", "bold"})
            EXPECT_EQ(text.out.find(gone), std::string::npos) << gone << "\n" << text.out;
    }

    // Apache POI's HSLF on the binary deck: every slide's text and its note, in the new order
    // (its output in UTF-8 whatever the locale).
    const std::string classPath = std::string(OSTX_POI_CLASSES) +
                                  ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar:"
                                  "/usr/share/java/commons-io.jar:"
                                  "/usr/share/java/commons-collections4.jar:"
                                  "/usr/share/java/commons-math3.jar";
    const auto poi = testsupport::Run({OSTX_JAVA, "-Dsun.stdout.encoding=UTF-8", "-cp", classPath,
                                       "PoiSlideShowDump", "--text", saved.front()},
                                      120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    EXPECT_EQ(poi.out, "file\t" + saved.front() +
                           "\n"
                           "This is the second page\n"
                           "It has bullet points on it\n"
                           "They\u2019re fun, aren\u2019t they?\n"
                           "Especially in a different font like Arial Black at 16 point!\n"
                           "\n"
                           "These are the notes of the 2nd slide\n"
                           "THIS LINE IS BOLD\n"
                           "*\n"
                           "Edited Title of the first page\n"
                           "New Subtitle of the first page\n"
                           "\n"
                           "This bit is in italic green\n"
                           "\n"
                           "I am the notes of the first slide (edited)\n"
                           "*\n"
                           "\n");
}

} // namespace stagewell_edit_session_test
