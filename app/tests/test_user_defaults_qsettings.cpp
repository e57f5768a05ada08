/*
 * Drives QSettingsUserDefaults against real files in a temporary directory. Sample() supplies the
 * awkward keys and values for two of the tests, which write them, synchronize, and compare what
 * another reader makes of the file: a second instance on the same path, or a Python script whose
 * JSON output is parsed back. The remaining test starts from a malformed file and follows what
 * becomes of its bytes. Synchronize() has to come before another reader opens the path, since it
 * is what puts the settings on disk.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/property-value.h"
#include "app/ui/qsettings-user-defaults.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace user_defaults_qsettings_test {

// Keys QSettings would read as groups, escapes or INI structure, and values of every kind.
PropertyValue::Dict Sample() {
    // "true" and "25" are strings here and must not come back as a bool or a number, while 134 and
    // false must keep their types. The data value gives its length, 4, because building a string
    // from the literal alone would stop at the first NUL.
    return {
        {"Common_DefaultToBinary", "NO"},
        {"plain text", "hello, world; = 50%"},
        {"a/b", "slash"},
        {"C:\\dir\\x", "backslash"},
        {"/lead/", "slashes at both ends"},
        {"k=v:w", "delimiters"},
        {" #[x] ", "comment and section marks"},
        {"caf\xC3\xA9", "\xF0\x9F\x98\x80"},
        {"looks like json", "true"},
        {"number text", "25"},
        {"multi", "line one\nline two"},
        {"int", 134},
        {"bool", false},
        {"real", 2.5},
        {"list", PropertyValue::Array{"D1", "D2"}},
        {"data", PropertyValue::Data(std::string("\x04\x00\x00\x00", 4))},
        {"dict", PropertyValue::Dict{{"../a.doc", PropertyValue::Dict{{"Recent_Date",
                                                                       PropertyValue::Date(1.5e9)},
                                                                      {"Recent_Pinned", true}}}}},
    };
}

TEST(QSettingsUserDefaults, EveryKeyAndValueComesBackExactly) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "preferences.ini";
    {
        // This block destroys the writer before the second instance opens the path, so the
        // comparison below does not lean on an object that is still alive.
        QSettingsUserDefaults d(path);
        // A registered default answers GetBool ("YES" reads as true) but is not a setting, so it
        // must be absent from the second instance's Keys().
        d.RegisterDefaults({{"fallback", "YES"}});
        for (const auto& [k, v] : Sample())
            d.Set(k, v);
        EXPECT_TRUE(d.Synchronize());
        EXPECT_TRUE(d.GetBool("fallback"));
    }
    QSettingsUserDefaults again(path);
    std::vector<std::string> keys;
    for (const auto& [k, v] : Sample()) {
        EXPECT_EQ(again.Get(k), v) << k;
        keys.push_back(k);
    }
    // Keys() is compared as it comes, so it has to return the names in byte order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(again.Keys(), keys); // nothing split into groups, no fallback written
    again.Remove("a/b");
    EXPECT_TRUE(again.Synchronize());
    EXPECT_FALSE(QSettingsUserDefaults(path).Has("a/b"));
    EXPECT_TRUE(QSettingsUserDefaults(path).Has("C:\\dir\\x"));
}

TEST(QSettingsUserDefaults, AFileThatCannotBeReadIsKeptAsideNotOverwritten) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "preferences.ini";
    const std::string damaged = "[ostrane]\nthis line has no delimiter\n";
    testsupport::WriteAll(path, damaged);
    // The first backup name is already taken, so the damaged file must move to the next one,
    // ".unreadable.1", and leave the older backup alone.
    testsupport::WriteAll(path + ".unreadable", std::string("an older one"));
    ConsoleCapture log;
    QSettingsUserDefaults d(path);
    // The damaged file yields no keys, yet the instance stays usable: the next Set and Synchronize
    // create a good file at the original path.
    EXPECT_TRUE(d.Keys().empty());
    d.Set("k", "v");
    EXPECT_TRUE(d.Synchronize());
    EXPECT_EQ(testsupport::ReadAll<std::string>(path + ".unreadable.1"), damaged);
    EXPECT_EQ(testsupport::ReadAll<std::string>(path + ".unreadable"), "an older one");
    EXPECT_EQ(QSettingsUserDefaults(path).GetString("k"), "v");
    // The assertion guards the index below it. rfind(prefix, 0) == 0 is a starts-with test.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("***OSTX Settings file ", 0), 0u) << log.Lines()[0];
}

// python3's configparser and json read what the preferences wrote: the "YES"/"NO" strings, a
// key holding "/", the recent list as written.
TEST(QSettingsUserDefaultsPeer, Python3ReadsEverySetting) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "preferences.ini";
    const std::string docs = dir / "Documents";
    PropertyValue::Dict expected = Sample();
    {
        QSettingsUserDefaults d(path);
        for (const auto& [k, v] : Sample())
            d.Set(k, v);
        FileUtils files(AppFolders::FromLocalFiles(docs));
        // The fixed clock makes the stored date predictable: 1700000000.5 seconds is the
        // 2023-11-14T22:13:20.500Z that the script looks for.
        Preferences prefs(d, files, [] { return 1700000000.5; });
        prefs.SetShouldCompressTables(true);
        prefs.AddRecentDocument(docs + "/Reports/q1.xls");
        prefs.AddRecentDocument(docs + "/.hidden/Temp/in.doc");
        prefs.TogglePinRecentDocument(docs + "/Reports/q1.xls");
        prefs.AddDTAccountName("DESK-1");
        prefs.SetNumberOfOutboxItems(3, "4711");
        prefs.SetEastAsianCharSet(128);
        EXPECT_TRUE(d.Synchronize());
        // Adds what Preferences wrote to the sample, so the final comparison covers the whole file
        // and not just the keys named in the script.
        for (const std::string& k : d.Keys())
            expected.insert_or_assign(k, d.Get(k));
    }
    ASSERT_TRUE(expected.count(kPrefRecentDocuments));
    EXPECT_EQ(expected.at(kPrefRecentDocuments).AsDict().size(), 2u);
    EXPECT_EQ(expected.at(kPrefCompressTables), PropertyValue("YES"));

    // Values that fail to parse as JSON are taken as raw text, so a string such as "true" has to
    // be stored in quoted form or it would turn into a boolean here. Keys are percent-decoded
    // after the split at "=", and optionxform = str keeps their case.
    const std::string script = R"PY(
import configparser, json, sys, urllib.parse
cp = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=("#", ";"))
cp.optionxform = str
cp.read(sys.argv[1], encoding="utf-8")
out = {}
for key, raw in cp["ostrane"].items():
    try:
        value = json.loads(raw)
    except ValueError:
        value = raw
    out[urllib.parse.unquote(key)] = value
assert out["PGW_CompressTables"] == "YES", out["PGW_CompressTables"]
assert out["Common_DefaultToBinary"] == "NO"
assert out["a/b"] == "slash"
recent = out["Common_RecentDocuments_Pinning"]
assert recent["../Reports/q1.xls"]["Recent_Pinned"] is True
assert recent["/Temp/in.doc"]["Recent_Date"] == {"$date": "2023-11-14T22:13:20.500Z"}
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
)PY";
    const std::string scriptPath = dir / "read.py";
    testsupport::WriteAll(scriptPath, script);
    testsupport::RunResult r = testsupport::Run({"/usr/bin/python3", scriptPath, path}, 60);
    ASSERT_EQ(r.status, 0) << r.err << "\n" << testsupport::ReadAll<std::string>(path);
    PropertyValue read;
    ASSERT_TRUE(PropertyValue::FromJson(r.out, &read)) << r.out;
    EXPECT_EQ(read, PropertyValue(expected)) << r.out;
}

} // namespace user_defaults_qsettings_test
