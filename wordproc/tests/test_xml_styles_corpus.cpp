// The styles and numbering parts of every corpus package python3-docx opens, against what
// python3-docx (and lxml under it) reads from the same parts: the paragraph and character
// styles' ids, types, hidden and linked marks, priorities and resolved bold and size along
// their chains; the style list's members and order; and every list level's start, number
// format and level text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "xml-part-fixture.h"

namespace test_xml_styles_corpus {

namespace {

/// Prints, per package it opens: "file PATH STYLESPART", a "style" line per paragraph and
/// character style (id, type, base, semi-hidden, hidden, linked, built-in, priority, resolved
/// bold, resolved size), "numbering PART" and a "level" line per list level (numId, level,
/// start, format, level text as UTF-16 units with placeholders 0 to 8).
constexpr const char* kDumpScript = R"PY(
import sys, re
import docx
from docx.enum.style import WD_STYLE_TYPE
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'
def on(el):
    if el is None: return False
    v = el.get(W + 'val')
    return v is None or v not in ('0', 'false', 'off')
def units(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '%' and i + 1 < len(text) and '1' <= text[i+1] <= '9':
            out.append(ord(text[i+1]) - ord('1')); i += 2; continue
        o = ord(c)
        if 0xF000 <= o <= 0xF0FF: o &= 0xFF
        if o > 0xFFFF:
            o -= 0x10000; out += [0xD800 | (o >> 10), 0xDC00 | (o & 0x3FF)]
        else:
            out.append(o)
        i += 1
    return ','.join(str(u) for u in out)
def one(path, print):
    d = docx.Document(path)
    from docx.opc.constants import RELATIONSHIP_TYPE as RT
    rels = {r.reltype: r for r in d.part.rels.values() if not r.is_external}
    if RT.STYLES not in rels: return
    sp = rels[RT.STYLES].target_part.partname.lstrip('/')
    styles = d.styles  # only now: without a styles part, python-docx would make one
    print('file\t%s\t%s' % (path, sp))
    el = styles.element
    for s in styles:
        if s.type not in (WD_STYLE_TYPE.PARAGRAPH, WD_STYLE_TYPE.CHARACTER): continue
        sid = s.style_id
        if sid is None: continue
        e = s.element
        base = s.base_style.style_id if s.base_style is not None else '-'
        link = e.find(W + 'link') is not None
        hid = on(e.find(W + 'hidden'))
        # resolved bold and size along the chain (None when no style of it says)
        bold = size = None; cur = s; seen = set(); cyc = False
        while cur is not None:
            if cur.style_id in seen or len(seen) >= 64: cyc = True; break
            seen.add(cur.style_id)
            if bold is None and cur.font.bold is not None: bold = cur.font.bold
            if size is None and cur.font.size is not None: size = int(round(cur.font.size.pt * 2))
            cur = cur.base_style
        pr = s.priority
        print('style\t%s\t%d\t%s\t%d\t%d\t%d\t%d\t%s\t%s\t%s' % (
            sid, 1 if s.type == WD_STYLE_TYPE.PARAGRAPH else 2, base, int(s.hidden), int(hid),
            int(link), int(s.builtin), '-' if pr is None else pr,
            '-' if (bold is None or cyc) else int(bold), '-' if (size is None or cyc) else size))
    if RT.NUMBERING not in rels: return
    np = rels[RT.NUMBERING].target_part
    print('numbering\t%s' % np.partname.lstrip('/'))
    root = np.element
    absn = {}
    for a in root.findall(W + 'abstractNum'):
        aid = a.get(W + 'abstractNumId')
        if aid not in absn: absn[aid] = a
    seen_num = set()
    for n in root.findall(W + 'num'):
        nid = n.get(W + 'numId'); ae = n.find(W + 'abstractNumId')
        if nid in seen_num: continue
        seen_num.add(nid)
        a = absn.get(ae.get(W + 'val')) if ae is not None else None
        if a is None or a.find(W + 'numStyleLink') is not None or not re.fullmatch(r'\d+', nid or ''):
            continue
        for lv in range(9):
            l = [x for x in a.findall(W + 'lvl') if x.get(W + 'ilvl') == str(lv)]
            start = fmt = text = None
            def take(x, keep_start):
                nonlocal start, fmt, text
                st = x.find(W + 'start'); nf = x.find(W + 'numFmt'); lt = x.find(W + 'lvlText')
                if st is not None and not keep_start: start = int(st.get(W + 'val'))
                if nf is not None: fmt = nf.get(W + 'val')
                if lt is not None and lt.get(W + 'val') is not None: text = lt.get(W + 'val')
            if l: take(l[0], False)
            for o in n.findall(W + 'lvlOverride'):
                if o.get(W + 'ilvl') != str(lv): continue
                ol = [x for x in o.findall(W + 'lvl') if x.get(W + 'ilvl') == str(lv)]
                if ol: take(ol[0], True)
                so = o.find(W + 'startOverride')
                if so is not None: start = int(so.get(W + 'val'))
            print('level\t%s\t%d\t%d\t%s\t%s' % (nid, lv, start or 0, fmt or 'decimal',
                                                 units(text or '')))

for path in sys.argv[1:]:
    lines = []
    try:
        one(path, lambda t: lines.append(t))
    except Exception:
        continue
    sys.stdout.write(''.join(l + '\n' for l in lines))
)PY";

// Splits one output line at its tabs and keeps empty fields, because the callers tell line kinds
// apart by their exact number of fields.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    // getline yields nothing after a final tab, so the empty last field is added by hand. A level
    // line with no level text ends this way: it has 6 fields with this step, and with 5 it would
    // be dropped.
    if (!line.empty() && line.back() == '\t')
        fields.push_back("");
    return fields;
}

// One style as python-docx sees it. Base, priority, bold and size stay strings because a dash
// stands for "not given", which no number could express without clashing with a real value.
struct PyStyle {
    std::string id;
    // 1 is a paragraph style and 2 a character style, the two kinds the script prints.
    uint32_t type = 1;
    std::string base;
    bool semiHidden = false, hidden = false, linked = false, builtin = false;
    // Bold and size are resolved along the chain of base styles, and are a dash too when the chain
    // loops. Size is in half-points: 12 pt is printed as 24.
    std::string priority, bold, size;
};

// One level of one list. The text is in UTF-16 units with placeholders as numbers from 0: the
// level text %1. arrives as 0,46. Characters from F000 to F0FF are reduced to their low byte by
// the script, so F0B7 arrives as 183.
struct PyLevel {
    unsigned numId = 0, level = 0;
    int start = 0;
    std::string format;
    std::vector<uint16_t> text;
};

struct PyPackage {
    std::string path, stylesPart, numberingPart;
    std::vector<PyStyle> styles;
    std::vector<PyLevel> levels;
};

// Runs the script once over the whole file list and rebuilds its lines into packages. A file line
// opens a package, and the lines after it belong to that package until the next file line. The
// script holds a package's lines back until it has read it completely, so one that raises an
// exception leaves no partial entry here.
std::vector<PyPackage> RunPeer(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kDumpScript};
    argv.insert(argv.end(), files.begin(), files.end());
    const testsupport::RunResult r = testsupport::Run(argv, 600);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<PyPackage> packages;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        // The field count is checked with the kind, so a line of unexpected shape is skipped
        // instead of being read past its end.
        if (f[0] == "file" && f.size() == 3) {
            // The numbering part's name stays empty unless a numbering line follows; the test
            // takes the empty name to mean that there are no lists to compare.
            packages.push_back({f[1], f[2], "", {}, {}});
        } else if (f[0] == "style" && f.size() == 11 && !packages.empty()) {
            PyStyle s;
            s.id = f[1];
            s.type = uint32_t(std::stoul(f[2]));
            s.base = f[3];
            // Two different marks: python-docx's own hidden property reports w:semiHidden, while
            // the next field is w:hidden, which the script reads from the XML itself.
            s.semiHidden = f[4] == "1";
            s.hidden = f[5] == "1";
            s.linked = f[6] == "1";
            s.builtin = f[7] == "1";
            s.priority = f[8];
            s.bold = f[9];
            s.size = f[10];
            packages.back().styles.push_back(s);
        } else if (f[0] == "numbering" && f.size() == 2 && !packages.empty()) {
            packages.back().numberingPart = f[1];
        } else if (f[0] == "level" && f.size() == 6 && !packages.empty()) {
            PyLevel l;
            l.numId = unsigned(std::stoul(f[1]));
            l.level = unsigned(std::stoul(f[2]));
            l.start = std::stoi(f[3]);
            l.format = f[4];
            // An empty field yields no units, so a level without text gets an empty vector.
            std::istringstream units(f[5]);
            std::string u;
            while (std::getline(units, u, ','))
                l.text.push_back(uint16_t(std::stoul(u)));
            packages.back().levels.push_back(l);
        }
    }
    return packages;
}

// Maps a number format name to the code expected in the level record. Decimal is not in the table
// and gets 0 by the fallback, as does every other name that is not listed.
uint8_t FormatCode(const std::string& name) {
    static const std::map<std::string, uint8_t> kCodes = {
        {"none", 255},      {"upperRoman", 1}, {"lowerRoman", 2}, {"upperLetter", 3},
        {"lowerLetter", 4}, {"ordinal", 5},    {"bullet", 23}};
    const auto it = kCodes.find(name);
    return it == kCodes.end() ? 0 : it->second;
}

/// The ids the style list should hold, from the peer's view of the styles: each listed style
/// not hidden and not the character half of a linked pair, a document built-in style taking
/// the place of the engine's entry of the same built-in style, a hidden one taking that entry
/// away, and the engine's sixteen entries the document leaves.
std::vector<std::string> ExpectedList(const std::vector<PyStyle>& styles) {
    // One built-in entry of the engine. A used entry has been replaced or removed by a document
    // style and is not added at the end.
    struct Row {
        std::string id;
        uint32_t builtInId;
        bool used = false;
    };
    std::vector<Row> rows;
    // The rows are copied in table order, so a row's index is also its index in mDefaultStyles;
    // the id lookup further down relies on this.
    for (const auto& r : DXmlStylesPart::mDefaultStyles)
        rows.push_back({r.styleId, r.builtInId});
    std::vector<std::string> ids;
    for (const PyStyle& s : styles) {
        if (s.type == 2 && s.linked)
            continue;
        int position = 0;
        // Both conditions are needed: a custom style whose id happens to equal a built-in one must
        // not displace the engine's entry. The fallback number for styles outside the table is not
        // compared with anything, as the loop tests inTable first.
        const bool inTable =
            s.builtin && DXmlStylesPart::GetStyleIdPosition(s.id.c_str(), &position);
        const uint32_t builtInId =
            inTable ? DXmlStylesPart::mXMLStyleNamesByStyleId[position].builtInId : 168;
        Row* row = nullptr;
        // Used rows are passed over, so if two document styles share a built-in id the second
        // finds no row and is listed as an entry of its own.
        for (Row& r : rows)
            if (inTable && !r.used && r.builtInId == builtInId) {
                row = &r;
                break;
            }
        // A hidden style adds nothing. If it matches an engine entry, that entry is marked used as
        // well, so it does not come back in the final loop.
        if (s.semiHidden || s.hidden) {
            if (row)
                row->used = true; // taken away
            continue;
        }
        if (row) {
            row->used = true;
            row->id = "";
        }
        ids.push_back(s.id == "" ? "" : s.id);
        // A matched style is listed under the id the engine's table has for it, not under the
        // spelling in the document.
        if (row)
            ids.back() = std::string(DXmlStylesPart::mDefaultStyles[&*row - &rows[0]].styleId);
    }
    for (const Row& r : rows)
        if (!r.used)
            ids.push_back(r.id);
    // Sorted because only the members are compared with the real list; the test checks the list's
    // order separately.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Lets python-docx read the whole corpus first, then loads the same styles and numbering parts
// with the engine and compares them package by package. Styles are checked one at a time, then the
// style list as a whole, then the list levels. Packages the peer cannot open are absent from its
// output and so are not checked.
TEST(XmlStylesCorpusPeer, StylesAndListsAgreeWithPythonDocx) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (e.is_regular_file() && e.path().extension() == ".docx")
            files.push_back(e.path().string());
    // Directory iteration has no defined order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    const std::vector<PyPackage> packages = RunPeer(files);
    // Guards against a peer that opens almost nothing, since the loops below would then pass with
    // little or nothing compared.
    ASSERT_GE(packages.size(), 90u) << "python3-docx opened too few packages";
    PGWLocale locale;
    ASSERT_EQ(SetUpLocale(&locale), 0u);

    // Counters for the floor checks at the end. Many comparisons are conditional, so without the
    // counters a run that skipped nearly all of them would look like a success.
    unsigned stylesChecked = 0, chainsChecked = 0, levelsChecked = 0;
    for (const PyPackage& p : packages) {
        SCOPED_TRACE(p.path);
        xmltest::PartFiles files;
        DStream* stylesStream =
            files.MakeStream("XMLstyles.zuv", xmltest::ReadEntry(p.path, p.stylesPart.c_str()));
        XmlDataLoadParams sp = files.Params(stylesStream, 0, true);
        // The default styles come from the locale and have to be in the parameters before Load;
        // the locale is declared outside the loop and so outlives the styles part.
        sp.base.styleDefaults = &locale;
        DXmlStylesPart styles;
        ASSERT_EQ(styles.Load(&sp, nullptr), 0u);

        for (const PyStyle& s : p.styles) {
            SCOPED_TRACE(s.id);
            // A round trip from id to index and back. If the lookup landed on another style, the
            // id read back would differ.
            const uint32_t index = styles.GetIndexFromId(s.id.c_str());
            const char* id = nullptr;
            ASSERT_EQ(styles.GetIdFromIndex(index, &id), 0u);
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(std::string(id), s.id);
            ++stylesChecked;
            unsigned listIndex = 0;
            // Styles that are hidden, or that are the character half of a linked pair, are not in
            // the list, so a style missing there is no error at this point; the comparison of the
            // whole list covers it.
            if (styles.GetStyleIndexFromIstd(index, &listIndex)) {
                const auto* e = styles.GetStyleListEntry(listIndex);
                EXPECT_EQ(e->type, s.type);
                if (s.priority != "-") {
                    EXPECT_EQ(e->priority, std::stoul(s.priority));
                }
            }
            wdSmallCHP chp;
            // The two fields compared below start at zero, so a value found in them afterwards was
            // put there by ApplyStyle and is not left over from uninitialised memory.
            chp.flags = 0;
            chp.hps = 0;
            ASSERT_EQ(styles.ApplyStyle(index, nullptr, &chp), 0u);
            // A dash means that no style along the chain decides, or that the chain loops, so
            // there is nothing to compare. An explicit "not bold" is printed as 0 and is checked.
            if (s.bold != "-") {
                EXPECT_EQ((chp.flags & ChpFlags::kBold) != 0, s.bold == "1");
                ++chainsChecked;
            }
            if (s.size != "-") {
                // Both sides are half-points, so no conversion is needed.
                EXPECT_EQ(chp.hps, std::stoul(s.size));
            }
        }

        std::vector<std::string> listed;
        for (unsigned i = 0; i < styles.GetStyleListCount(); ++i) {
            listed.push_back(styles.GetStyleListEntry(i)->styleId);
            if (i > 0) {
                // Neighbours are compared pairwise, and equal ones are allowed. This has to run on
                // the list as the engine returns it, before the copied ids are sorted below.
                EXPECT_LE(CompareStyleInfoByPriorityAndName(*styles.GetStyleListEntry(i - 1),
                                                            *styles.GetStyleListEntry(i)),
                          0)
                    << i;
            }
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, ExpectedList(p.styles));

        if (p.numberingPart.empty())
            continue;
        DStream* numbersStream =
            files.MakeStream("XMLnums.zuv", xmltest::ReadEntry(p.path, p.numberingPart.c_str()));
        XmlDataLoadParams np = files.Params(numbersStream, 0, true);
        DXmlNumbersPart numbers;
        // The numbering part is given the styles part, which therefore has to be loaded first and
        // to outlive it.
        ASSERT_EQ(numbers.Load(&np, &styles, nullptr), 0u);
        for (const PyLevel& l : p.levels) {
            SCOPED_TRACE(std::to_string(l.numId) + "/" + std::to_string(l.level));
            const uint16_t* text = nullptr;
            uint16_t length = 0;
            wdLVLF lvlf;
            // The script leaves out lists that refer to a numbering style and takes the first of
            // duplicate numIds, so what is asked for here is a list with levels of its own.
            ASSERT_EQ(numbers.GetNumberDefinition(l.numId, l.level, &text, &length, &lvlf, nullptr),
                      0u);
            // The expected start follows the overrides: with 1 in the abstract list, an override
            // that carries a whole level starting at 5 leaves it at 1, while a startOverride of 3
            // makes it 3. A level that gives no start is expected as 0.
            EXPECT_EQ(lvlf.iStartAt, l.start);
            EXPECT_EQ(lvlf.nfc, FormatCode(l.format));
            // A level without text may give a null pointer; the end is then the same null, which
            // makes an empty vector without doing arithmetic on null.
            EXPECT_EQ(std::vector<uint16_t>(text, text ? text + length : text), l.text);
            ++levelsChecked;
        }
    }
    // Minimum amounts of real work over the corpus. A change in the script's output format that
    // made RunPeer skip lines would fail here and not pass unnoticed.
    EXPECT_GT(stylesChecked, 1000u);
    EXPECT_GT(chainsChecked, 100u);
    EXPECT_GT(levelsChecked, 1000u);
}

} // namespace

} // namespace test_xml_styles_corpus
