// The TXT record, byte for byte as avahi's TXTRecordCreate builds it.
#include <gtest/gtest.h>

#include <dns_sd.h>

#include <string>

#include "sync/desktop/service-advertiser.h"

namespace {

std::vector<uint8_t> ByTheLibrary(const TxtEntries& entries) {
    TXTRecordRef ref;
    TXTRecordCreate(&ref, 0, nullptr);
    for (const auto& [key, value] : entries) {
        const DNSServiceErrorType rc =
            TXTRecordSetValue(&ref, key.c_str(), uint8_t(value.size()), value.data());
        EXPECT_EQ(rc, kDNSServiceErr_NoError) << key;
    }
    const auto* bytes = static_cast<const uint8_t*>(TXTRecordGetBytesPtr(&ref));
    std::vector<uint8_t> out(bytes, bytes + TXTRecordGetLength(&ref));
    TXTRecordDeallocate(&ref);
    return out;
}

TEST(TxtRecord, SameBytesAsTheLibrary) {
    TxtRecordValues values;
    values.deviceId = "4f1c-22aa-01";
    values.deviceName = "Ana's laptop \xc3\xa9";
    values.desktopIdToSync = "";
    values.appVersion = "1.0.106";
    values.serverState = 1;
    values.timestamp = 1765800000;
    const TxtEntries entries = SyncTxtEntries(values);
    ASSERT_EQ(entries.size(), 7u);
    const char* keys[] = {"DEVICEID", "DEVICENAME", "DESKTOPIDTOSYNC", "APPVERSION",
                          "PRODUCTCODE", "SERVERSTATE", "TIMESTAMP"};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(entries[i].first, keys[i]);
    EXPECT_EQ(entries[4].second, "OSTX-IPHN-EN");
    EXPECT_EQ(entries[5].second, "1");
    EXPECT_EQ(entries[6].second, "1765800000");
    EXPECT_EQ(BuildTxtRecord(entries), ByTheLibrary(entries));
    // A key given twice keeps its last value, moved to the end.
    const TxtEntries twice = {{"A", "1"}, {"B", "2"}, {"A", "3"}};
    EXPECT_EQ(BuildTxtRecord(twice), ByTheLibrary(twice));
}

TEST(TxtRecord, LongValuesAreCutAtCharacterBoundaries) {
    // DEVICENAME= takes 11 bytes, so 244 bytes of value fit in an entry.
    struct Case {
        std::string value;
        size_t kept;
    } cases[] = {
        {std::string(244, 'a'), 244},
        {std::string(245, 'a'), 244},
        {std::string(243, 'a') + "\xc3\xa9", 243},          // the 2-byte character would end at 245
        {std::string(242, 'a') + "\xc3\xa9", 244},          // ends exactly at 244
        {std::string(242, 'a') + "\xf0\x9f\x98\x80" + "zz", 242},
        {std::string(1000, 'x'), 244},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> record = BuildTxtRecord({{"DEVICENAME", c.value}});
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record[0], 11 + c.kept);
        ASSERT_EQ(record.size(), 1 + 11 + c.kept);
        EXPECT_EQ(std::string(record.begin() + 12, record.end()), c.value.substr(0, c.kept));
        // What was kept is what the library itself stores.
        EXPECT_EQ(record, ByTheLibrary({{"DEVICENAME", c.value.substr(0, c.kept)}}));
    }
}

} // namespace
