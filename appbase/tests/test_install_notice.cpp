// The install notice goes only to a configured HTTPS endpoint, once per installation.
#include "appbase/install-notice.h"
#include "appbase/user-defaults.h"

#include <gtest/gtest.h>

namespace install_notice_test {

TEST(InstallNotice, NothingIsSentWithoutAnHttpsEndpoint) {
    for (const char* endpoint :
         {"", "http://ads.example", "https://", "ftp://ads.example", "https://ads.example/x?y",
          "https://user@ads.example", "javascript:alert(1)"}) {
        SCOPED_TRACE(endpoint);
        MemoryUserDefaults defaults;
        InstallNoticeConfig config;
        config.endpoint = endpoint;
        // The counter and the stored key are checked separately: a rejected endpoint must neither
        // reach the transport nor mark the installation as registered, or a later valid endpoint
        // would never be used.
        int calls = 0;
        EXPECT_FALSE(SendInstallNotice(config, defaults, "dev",
                                       [&calls](const std::string&, int*, std::string*) {
                                           ++calls;
                                           return true;
                                       }));
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(defaults.Has("Ostrane_QWRegister"));
    }
}

TEST(InstallNotice, SentUntilAnswered) {
    MemoryUserDefaults defaults;
    InstallNoticeConfig config;
    config.endpoint = "https://track.example:8443";
    config.advertiserId = "0123456789abcdef0123456789abcdef";
    std::vector<std::string> urls;
    int status = 500;
    std::string body = "ok";
    // The transport itself succeeds each time, so the outcome depends on status and body alone.
    // Both are captured by reference, and the assignments between the calls below change the next
    // answer.
    auto get = [&](const std::string& url, int* outStatus, std::string* outBody) {
        urls.push_back(url);
        *outStatus = status;
        *outBody = body;
        return true;
    };
    // Space, & and = would break the query if sent raw. They become %20, %26 and %3D in the
    // expected URL, while the hyphen stays as it is.
    const std::string device = "a b&c=d-01";
    EXPECT_FALSE(SendInstallNotice(config, defaults, device, get)); // server error
    status = 200;
    body.clear();
    EXPECT_FALSE(SendInstallNotice(config, defaults, device, get)); // empty answer
    body = "1";
    EXPECT_TRUE(SendInstallNotice(config, defaults, device, get));
    EXPECT_TRUE(defaults.GetBool("Ostrane_QWRegister"));
    EXPECT_FALSE(SendInstallNotice(config, defaults, device, get)); // never again
    // Four calls but three requests: the two failed attempts were each followed by another try,
    // and the call after the success stopped before the transport.
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[2], "https://track.example:8443/adserver/logAction?advid="
                       "0123456789abcdef0123456789abcdef&udid=a%20b%26c%3Dd-01&action=ost");
}

} // namespace install_notice_test
