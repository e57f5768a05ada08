// The command tables against the program: every command and verb that dispatches is listed by
// `ostx help` with its arguments, `ostx help COMMAND` lists exactly that command's verbs, a wrong
// verb gets that command's usage, and each listed line reaches a handler that knows its usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "tools/ostx/commands.h"

namespace test_command_table {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

/// One line of usage: the words that name it ("sheet cfb list"), its arguments, its
/// description.
struct Leaf {
    std::string words;
    std::string line; // words and arguments, as listed
    std::string about;
};

/// Every line that `row` (named by `words`) stands for, in table order.
void CollectLeaves(const Verb& row, const std::string& words, std::vector<Leaf>* leaves) {
    if (row.verbs == nullptr) {
        ASSERT_NE(row.args, nullptr) << words;
        ASSERT_NE(row.about, nullptr) << words;
        leaves->push_back({words, *row.args ? words + ' ' + row.args : words, row.about});
        return;
    }
    for (const Verb& verb : row.verbs())
        CollectLeaves(verb, words + ' ' + verb.name, leaves);
}

std::vector<Leaf> LeavesOf(const Verb& row, const std::string& words) {
    std::vector<Leaf> leaves;
    CollectLeaves(row, words, &leaves);
    return leaves;
}

std::vector<Leaf> AllLeaves() {
    std::vector<Leaf> leaves;
    for (const Verb& command : OstxCommands())
        CollectLeaves(command, command.name, &leaves);
    return leaves;
}

/// Every row that has verbs, with the words that name it.
void CollectCommands(const Verb& row, const std::string& words,
                     std::vector<std::pair<std::string, const Verb*>>* out) {
    if (row.verbs == nullptr)
        return;
    out->emplace_back(words, &row);
    for (const Verb& verb : row.verbs())
        CollectCommands(verb, words + ' ' + verb.name, out);
}

std::vector<std::pair<std::string, const Verb*>> CommandsWithVerbs() {
    std::vector<std::pair<std::string, const Verb*>> out;
    for (const Verb& command : OstxCommands())
        CollectCommands(command, command.name, &out);
    return out;
}

/// The words of a command line ("sheet cfb" as "sheet", "cfb").
std::vector<std::string> Words(const std::string& words) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t space = words.find(' ', from);
        out.push_back(words.substr(from, space - from));
        if (space == std::string::npos)
            return out;
        from = space + 1;
    }
}

/// The usage lines of a usage block ("usage: ostx X", then "       ostx Y"), without "ostx ".
std::vector<std::string> UsageLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(text)) {
        if (line.rfind("usage: ostx ", 0) == 0 || line.rfind("       ostx ", 0) == 0)
            lines.push_back(line.substr(12));
    }
    return lines;
}

// Every row is runnable: a leaf has a run of its own or its command has one, and a row with verbs
// has at least one, each named once and as one word.
TEST(OstxCommandTable, EveryRowReachesAHandler) {
    std::vector<std::pair<std::string, const Verb*>> withVerbs = CommandsWithVerbs();
    withVerbs.emplace_back("", nullptr); // the top table
    for (const auto& [words, row] : withVerbs) {
        SCOPED_TRACE(words);
        const std::span<const Verb> table = row ? row->verbs() : OstxCommands();
        ASSERT_FALSE(table.empty());
        std::set<std::string> names;
        for (const Verb& verb : table) {
            ASSERT_NE(verb.name, nullptr);
            EXPECT_TRUE(names.insert(verb.name).second) << verb.name << " twice";
            EXPECT_EQ(std::string(verb.name).find_first_of(" \t"), std::string::npos);
            EXPECT_FALSE(std::string(verb.name).empty());
            if (row != nullptr) {
                EXPECT_NE(std::string(verb.name), "help") << "help is every command's own verb";
            }
            if (verb.run == nullptr && verb.verbs == nullptr) {
                EXPECT_TRUE(row != nullptr && row->run != nullptr) << verb.name << " runs nowhere";
            }
        }
    }
}

// `ostx help` lists exactly the lines the tables dispatch, in their order, with arguments.
TEST(OstxCommandTable, HelpListsEveryCommandAndVerb) {
    const auto help = Ostx({"help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::vector<std::string> listed;
    bool inCommands = false;
    for (const std::string& line : Lines(help.out)) {
        if (line == "commands:")
            inCommands = true;
        else if (inCommands && line.empty())
            break;
        else if (inCommands)
            listed.push_back(line);
    }
    std::vector<std::string> expected;
    for (const Leaf& leaf : AllLeaves())
        expected.push_back("  " + leaf.line);
    EXPECT_EQ(listed, expected);
    // Each command with verbs, and some of the lines, to be sure the walk saw them.
    for (const char* line : {"  sheet cfb cat FILE STREAM", "  wpstore plex FILE ID",
                             "  wpstore text FILE [--story NAME] | --batch FILE... [--story NAME]",
                             "  zip cat FILE PART...",
                             "  sheet ptg encode FORMULA [--cell REF] [--shared]"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), line), listed.end()) << line;
}

// `ostx help CMD` and `ostx CMD help` list that command's verbs and nothing else, each with its
// description; a wrong or missing verb gets the same lines on standard error and status 2.
TEST(OstxCommandTable, OneCommandsVerbs) {
    for (const auto& [words, row] : CommandsWithVerbs()) {
        SCOPED_TRACE(words);
        const std::vector<Leaf> leaves = LeavesOf(*row, words);
        std::vector<std::string> expected;
        std::string described;
        for (const Leaf& leaf : leaves) {
            expected.push_back(leaf.line);
            described += (described.empty() ? "usage: ostx " : "       ostx ") + leaf.line +
                         "\n           " + leaf.about + "\n";
        }
        const std::vector<std::string> missing = Words(words);
        std::vector<std::string> asHelp = {"help"}, asVerb = missing, wrong = missing;
        asHelp.insert(asHelp.end(), missing.begin(), missing.end());
        asVerb.push_back("help");
        wrong.push_back("no-such-verb");

        for (const auto& args : {asHelp, asVerb}) {
            const auto r = Ostx(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(UsageLines(r.out), expected);
            EXPECT_NE(r.out.find(described), std::string::npos) << r.out;
        }
        const auto w = Ostx(wrong);
        EXPECT_EQ(w.status, 2);
        EXPECT_EQ(w.out, "");
        EXPECT_EQ(w.err.rfind("ostx: unknown " + words + " command 'no-such-verb'\n", 0), 0u)
            << w.err;
        EXPECT_EQ(UsageLines(w.err), expected);
        const auto m = Ostx(missing);
        EXPECT_EQ(m.status, 2);
        EXPECT_EQ(m.err.rfind("ostx: " + words + " needs ", 0), 0u) << m.err;
        EXPECT_EQ(UsageLines(m.err), expected);
    }
}

// Each listed line reaches its handler, which knows its usage: an unknown option (or, for a verb
// that takes none, any argument) gets status 2 and a usage that includes the line itself. A run
// of ostx each: the lines in shards (every kLineShards-th line), so that each stays well within
// a minute on two busy cores.
constexpr unsigned kLineShards = 3;
class OstxCommandLines : public testing::TestWithParam<unsigned> {};

TEST_P(OstxCommandLines, EveryLineReachesItsHandler) {
    const std::vector<Leaf> leaves = AllLeaves();
    ASSERT_GT(leaves.size(), 100u);
    for (size_t i = GetParam(); i < leaves.size(); i += kLineShards) {
        const Leaf& leaf = leaves[i];
        if (leaf.words == "help" || leaf.words == "version")
            continue; // take no options; checked elsewhere
        SCOPED_TRACE(leaf.words);
        std::vector<std::string> args = Words(leaf.words);
        args.push_back("--no-such-option");
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find(" command '--no-such-option'"), std::string::npos) << r.err;
        const std::vector<std::string> usage = UsageLines(r.err);
        EXPECT_NE(std::find(usage.begin(), usage.end(), leaf.line), usage.end()) << r.err;
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, OstxCommandLines, testing::Range(0u, kLineShards));

TEST(OstxCommandTable, HelpAndVersionSpellings) {
    const auto help = Ostx({"help"});
    const auto version = Ostx({"version"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ostx ", 0), 0u);
    EXPECT_EQ(Ostx({"--help"}).out, help.out);
    EXPECT_EQ(Ostx({"--version"}).out, version.out);
    // A help for something that is not there is bad usage, with the whole usage.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"help", "frobnicate"}, {"help", "sheet", "nope"}, {"sheet", "help", "nope"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: ostx COMMAND"), std::string::npos) << r.err;
    }
    // One verb's help is its line and description.
    const auto one = Ostx({"help", "wpstore", "plex"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out.rfind("usage: ostx wpstore plex FILE ID\n           ", 0), 0u) << one.out;
}

} // namespace

} // namespace test_command_table
