// ostx sheet funcs: its output form, and the function table it prints held against Apache POI's
// metadata of the BIFF8 built-in functions (a peer that reads and writes the same tokens).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ostx-run.h"

namespace test_sheet_commands {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.push_back("");
    return fields;
}

/// `ostx sheet funcs`, by function number.
std::map<int, std::vector<std::string>> OurTable() {
    const auto r = Ostx({"sheet", "funcs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<int, std::vector<std::string>> rows;
    for (const std::string& line : Lines(r.out)) {
        const auto fields = Fields(line);
        EXPECT_EQ(fields.size(), 8u) << line;
        if (fields.size() == 8)
            rows[std::stoi(fields[0])] = fields;
    }
    return rows;
}

/// Class letters spread over `n` arguments, the last letter repeating (as both readers use
/// them); empty stays empty.
std::string Spread(const std::string& classes, size_t n) {
    std::string out = classes.substr(0, n);
    while (!classes.empty() && out.size() < n)
        out += classes.back();
    return out;
}

TEST(OstxSheetFuncs, PrintsEveryNumberOnceInOrder) {
    const auto r = Ostx({"sheet", "funcs"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 380u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto fields = Fields(lines[i]);
        ASSERT_EQ(fields.size(), 8u) << lines[i];
        EXPECT_EQ(fields[0], std::to_string(i));
    }
    // One row of each kind, whole, tabs and empty fields included.
    EXPECT_EQ(lines[1], "1\tIF\t2\t3\t4\tV\tVRR\t0");
    EXPECT_EQ(lines[10], "10\tNA\t0\t0\t2\tV\t\t0");
    EXPECT_EQ(lines[29], "29\tINDEX\t2\t4\t12\tR\tRVVV\t0");
    EXPECT_EQ(lines[77], "77\tCOLUMNS\t1\t1\t2\tV\tR\t1");
    EXPECT_EQ(lines[53], "53\tGOTO\t-1\t-1\t16\t\t\t0");
    EXPECT_EQ(lines[333], "333\tEXCELFUNC333\t-1\t-1\t32\t\t\t0");
    EXPECT_EQ(lines[255], "255\textension slot\t-1\t-1\t1\t\t\t0");
    EXPECT_EQ(lines[379], "379\tRTD\t2\t5\t4\tV\tV\t0");
}

TEST(OstxSheetFuncs, BadUsageAndFullOutput) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sheet"}, {"sheet", "funcs", "x"}, {"sheet", "list"}, {"sheet", "funcs", "--x"}}) {
        const auto r = Ostx(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: ostx sheet funcs"), std::string::npos) << r.err;
    }
    const auto r = Ostx({"sheet", "funcs"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ostx: standard output: cannot write: no space left on the disk "
                     "(0x07370107)\n");
}

// POI knows most numbers from 0 to 367. Its names must be ours. Where counts, kinds or
// classes differ, the difference must be one of those listed here, each checked by hand: POI
// lets the numeric aggregates take no argument, gives IF and CHOOSE a reference result, reads
// the cash flows of IRR and MIRR and the reference of ROWS and COLUMNS as arrays, and so on. A
// class text that only spells out the repeated last letter is no difference. Any other
// difference means a row here was copied wrong.
TEST(OstxSheetFuncsPeer, AgreesWithApachePoiMetadata) {
    // PoiFunctionList.java, compiled into the build tree (cmake/PoiPeer.cmake).
    const auto poi = testsupport::Run({"/usr/bin/timeout", "-k", "5", "300", OSTX_JAVA, "-cp",
                                       std::string(OSTX_POI_CLASSES) + ":/usr/share/java/poi.jar",
                                       "PoiFunctionList"});
    ASSERT_EQ(poi.status, 0) << "java with Apache POI (default-jdk-headless, "
                                "libapache-poi-java) is needed: "
                             << poi.err;
    const auto ours = OurTable();
    ASSERT_EQ(ours.size(), 380u);

    const std::map<int, std::string> kKnownDifferences = {
        {0, "counts 0-30"},   {4, "counts 0-30"},   {14, "counts 1-3"},
        {169, "counts 0-30"}, {183, "counts 0-30"}, {321, "counts 0-30"},
        {336, "counts 0-30"}, {1, "result R"},      {100, "result R"},
        {61, "classes AVV"},  {62, "classes AV"},   {76, "classes A"},
        {77, "classes A"},    {360, "classes R"},   {358, "counts 2-30 variable classes VR"},
    };
    std::map<int, std::string> differences;
    int known = 0;
    const auto poiLines = Lines(poi.out);
    ASSERT_EQ(poiLines.size(), 368u);
    for (const std::string& line : poiLines) {
        const auto p = Fields(line);
        const int number = std::stoi(p[0]);
        if (p.size() == 1)
            continue; // POI does not know the number
        ASSERT_EQ(p.size(), 7u) << line;
        ++known;
        const auto& o = ours.at(number);
        EXPECT_EQ(p[1], o[1]) << "name of function " << number;
        std::string diff;
        const bool poiFixed = p[4] == "1";
        const bool ourFixed = (std::stoul(o[4]) & 2) != 0;
        if (p[2] != o[2] || p[3] != o[3] || poiFixed != ourFixed) {
            diff += "counts " + p[2] + "-" + p[3];
            if (poiFixed != ourFixed)
                diff += poiFixed ? " fixed" : " variable";
        }
        if (p[5] != o[5])
            diff += (diff.empty() ? "" : " ") + std::string("result ") + p[5];
        const size_t n = std::max(p[6].size(), o[6].size());
        if (Spread(p[6], n) != Spread(o[6], n))
            diff += (diff.empty() ? "" : " ") + std::string("classes ") + p[6];
        if (!diff.empty())
            differences[number] = diff;
    }
    EXPECT_GE(known, 240); // a POI that knows nothing must not pass
    EXPECT_EQ(differences, kKnownDifferences);
}

} // namespace

} // namespace test_sheet_commands
