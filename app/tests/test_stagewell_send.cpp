// Send and Open In on the presentation screen with the real engine: the saved deck goes to the
// mail composer (as one attachment with its MIME type) or to another program; with an edit not
// yet saved only the save-before-send warning shows and nothing leaves.
#include "app/slides/stagewell-toolbar.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/mailer.h"
#include "app/ui/ui-utils.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stagewell_send_test {

namespace fs = std::filesystem;

// Keeps every composed message in `sent` and calls `done` with Sent before Compose returns, so the
// test can look at the result straight after the menu choice without running an event loop.
class RecordingMailer : public IMailer {
public:
    MailAvailability Availability() const override { return MailAvailability::Available; }
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string&)> done) override {
        sent.push_back(message);
        done(MailResult::Sent, {});
    }
    std::vector<MailMessage> sent;
};

// Joins path and MIME type with one space into a single string, the form that the prefix check at
// the end of the test relies on.
class RecordingHandOver : public IDocumentHandOver {
public:
    bool HandOver(const std::string& path, const std::string& mimeType) override {
        given.push_back(path + " " + mimeType);
        return true;
    }
    std::vector<std::string> given;
};

TEST(StagewellSendCorpus, SavedDeckLeavesUnsavedEditsOnlyWarn) {
    const struct {
        const char* name;
        int item;
        bool edited;
    } cases[] = {
        {"send saved", kStagewellItemSend, false},
        {"send edited", kStagewellItemSend, true},
        {"open in saved", kStagewellItemOpenIn, false},
        {"open in edited", kStagewellItemOpenIn, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world and new fakes for each case: the alert count of one and the empty recorders
        // checked below must not carry anything over from the case before.
        stagewell_driver::World world;
        RecordingMailer mailer;
        RecordingHandOver handOver;
        world.services.mailer = &mailer;
        world.services.handOver = &handOver;
        const std::string path = world.home + "/Documents/deck.pptx";
        fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
        auto controller = world.Make(path);
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(world.Open(*controller));
        // The edit is typed into the controller's own file object and this block does not save it,
        // so the deck is still changed when the item is chosen.
        if (c.edited) {
            stagewell_driver::OutlineCanvas canvas(*controller->file());
            ASSERT_EQ(stagewell_driver::TypeInOutline(*controller->file(), 0, u"x"), kResultOk);
        }
        controller->fileManagementChoiceSelected(c.item);
        // Either route counts as leaving, so an edited case needs both recorders empty. For a
        // saved deck this alone would accept the wrong route; the size checks below pin the right
        // one.
        const bool left = !mailer.sent.empty() || !handOver.given.empty();
        EXPECT_EQ(left, !c.edited);
        if (c.edited) {
            ASSERT_EQ(world.alerts.Alerts().size(), 1u);
            EXPECT_EQ(world.alerts.Alerts()[0].request.title,
                      UIUtils::saveBeforeSendWarning().title);
            continue;
        }
        if (c.item == kStagewellItemSend) {
            ASSERT_EQ(mailer.sent.size(), 1u);
            ASSERT_EQ(mailer.sent[0].attachments.size(), 1u);
            EXPECT_EQ(mailer.sent[0].attachments[0].path, path);
            EXPECT_EQ(mailer.sent[0].attachments[0].fileName, "deck.pptx");
            EXPECT_EQ(mailer.sent[0].attachments[0].mimeType,
                      "application/vnd.openxmlformats-officedocument.presentationml.presentation");
        } else {
            ASSERT_EQ(handOver.given.size(), 1u);
            // With start position 0, rfind can match only at the beginning, giving 0 or npos. Any
            // subtype after "application/" passes.
            EXPECT_EQ(handOver.given[0].rfind(path + " application/", 0), 0u) << handOver.given[0];
        }
    }
}

} // namespace stagewell_send_test
