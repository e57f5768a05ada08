// Send and Open In of the spreadsheet screen over a real workbook: unsaved edits ask for a save
// and compose nothing, no mail program or no account is said so, a saved .xlsx goes as its one
// attachment with its MIME type and its own name, the composer's failure is reported (and
// dropped once the screen has gone), and Open In hands the file over with its type.
#include "appbase/file-utils.h"
#include "app/sheet/gridwell-send.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/ui-utils.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_gridwell_send {

using gridwell_world::World;
using State = GridwellDocumentViewController::State;

class FakeMailer : public IMailer {
public:
    MailAvailability Availability() const override { return availability; }
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string&)> done) override {
        sent.push_back(message);
        finish = std::move(done);
    }
    MailAvailability availability = MailAvailability::Available;
    std::vector<MailMessage> sent;
    std::function<void(MailResult, const std::string&)> finish;
};

class FakeHandOver : public IDocumentHandOver {
public:
    bool HandOver(const std::string& path, const std::string& mimeType) override {
        given.push_back({path, mimeType});
        return true;
    }
    std::vector<std::pair<std::string, std::string>> given;
};

class GridwellSendTest : public ::testing::Test {
protected:
    /// Opens the sample workbook saved as `name`.
    void Open(const std::string& name) {
        const std::string path = m_world.home + "/Documents/" + name;
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        m_controller = m_world.Make(path);
        ASSERT_TRUE(m_controller);
        ASSERT_TRUE(m_world.Open(*m_controller));
        ASSERT_EQ(m_controller->state(), State::kOpen);
        GridwellSendServices services;
        services.alerts = &m_world.alerts;
        services.files = &m_world.files;
        services.mailer = &m_mailer;
        services.handOver = &m_handOver;
        GridwellDocumentViewController* c = m_controller.get();
        services.filePath = [c] { return c->filePath(); };
        services.hasUnsavedChanges = [c] { return c->hasUnsavedChanges(); };
        m_send = std::make_unique<GridwellSend>(services);
    }
    std::string LastTitle() const {
        return m_world.alerts.Last() != nullptr ? m_world.alerts.Last()->title : std::string();
    }

    World m_world;
    FakeMailer m_mailer;
    FakeHandOver m_handOver;
    std::unique_ptr<GridwellDocumentViewController> m_controller;
    std::unique_ptr<GridwellSend> m_send;
};

// Unsaved edits: the save-first warning and no composer; after a save the mail goes.
TEST_F(GridwellSendTest, UnsavedEditsAskForASaveFirst) {
    Open("Book.xls");
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*m_controller->file(), "B2", "7"), kResultOk);
    m_send->handleSend();
    EXPECT_EQ(LastTitle(), UIUtils::saveBeforeSendWarning().title);
    EXPECT_TRUE(m_mailer.sent.empty());
    ASSERT_EQ(m_controller->saveDocument(), kResultOk);
    m_send->handleSend();
    ASSERT_EQ(m_mailer.sent.size(), 1u);
    EXPECT_EQ(m_world.alerts.Alerts().size(), 1u);
}

// Without an account, or without a mail program, the user is told so and nothing is composed.
TEST_F(GridwellSendTest, NoMailAccountOrProgram) {
    Open("Book.xls");
    m_mailer.availability = MailAvailability::NoAccount;
    m_send->handleSend();
    EXPECT_EQ(LastTitle(), UIUtils::sendAttachmentNoMailAccountSetupWarning().title);
    m_mailer.availability = MailAvailability::NoComposer;
    m_send->handleSend();
    EXPECT_EQ(LastTitle(), UIUtils::sendAttachmentNoMFMailComposerAvailableWarning().title);
    EXPECT_TRUE(m_mailer.sent.empty());
}

// A saved .xlsx goes as the one attachment with its MIME type and its own name, nothing else
// set; a failed composer is reported, unless the screen has gone by then.
TEST_F(GridwellSendTest, AnXlsxGoesWithItsTypeAndName) {
    // What is sent is the stored file, whatever the engine made of it: a saved workbook whose
    // name ends in .xlsx.
    GridwellSendServices services;
    services.alerts = &m_world.alerts;
    services.files = &m_world.files;
    services.mailer = &m_mailer;
    const std::string path = m_world.home + "/Documents/Quarter Sales.xlsx";
    services.filePath = [path] { return path; };
    services.hasUnsavedChanges = [] { return false; };
    m_send = std::make_unique<GridwellSend>(services);
    m_send->handleSend();
    ASSERT_EQ(m_mailer.sent.size(), 1u);
    const MailMessage& mail = m_mailer.sent[0];
    EXPECT_TRUE(mail.to.empty());
    EXPECT_TRUE(mail.subject.empty());
    EXPECT_TRUE(mail.body.empty());
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].path, path);
    EXPECT_EQ(mail.attachments[0].mimeType,
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(mail.attachments[0].fileName, "Quarter Sales.xlsx");
    m_mailer.finish(MailResult::Failed, "no route");
    ASSERT_NE(m_world.alerts.Last(), nullptr);
    EXPECT_EQ(m_world.alerts.Last()->tag, kTagMailResult);

    const size_t shown = m_world.alerts.Alerts().size();
    m_send->handleSend();
    auto finish = m_mailer.finish;
    m_send.reset();
    finish(MailResult::Failed, "late");
    EXPECT_EQ(m_world.alerts.Alerts().size(), shown);
}

// Open In hands the stored file over with its type and keeps the button it was opened from.
TEST_F(GridwellSendTest, OpenInHandsTheFileOver) {
    Open("Book.xls");
    EXPECT_TRUE(m_send->openIn(RectF{4, 420, 60, 44}));
    EXPECT_TRUE(m_send->openIn(RectF{8, 420, 60, 44}));
    ASSERT_EQ(m_handOver.given.size(), 2u);
    EXPECT_EQ(m_handOver.given[1].first, m_controller->filePath());
    EXPECT_EQ(m_handOver.given[1].second, "application/vnd.ms-excel");
    ASSERT_TRUE(m_send->openInAnchor());
    EXPECT_EQ(*m_send->openInAnchor(), (RectF{8, 420, 60, 44}));
}

} // namespace test_gridwell_send
