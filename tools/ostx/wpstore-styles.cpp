// ostx wpstore styles, fonts and lists: the style sheet (every definition, then the style list
// as the user interface gets it), the font table, and the list tables with their overrides and
// the numbers the first items of each level show.
#include <string>

#include "wordproc/model/word-model.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"
#include "wpstore-views.h"

namespace {

// Converts a copy, because the conversion works in place and the caller's string must stay as it
// is. A failure gives "?" and does not stop the listing.
std::string Utf8(const VString& text) {
    VString copy;
    if (copy.Copy(text) != kResultOk || copy.Convert(VString::kEncodeUTF8) != kResultOk)
        return "?";
    return std::string(copy.GetNarrowStringPointer(), copy.GetNumBytes());
}

// The units are copied to add a terminating zero, which also gives an empty vector a valid data
// pointer. The length passed is that of the original, so the zero is not counted as text.
std::string Utf8(const std::vector<uint16_t>& units) {
    std::vector<uint16_t> z(units);
    z.push_back(0);
    VString v;
    if (v.SetString(z.data(), static_cast<unsigned>(units.size()), VString::kEncodeUTF16LE) !=
        kResultOk)
        return "?";
    return Utf8(v);
}

/// A level's number text with each placeholder written %n.
std::string NumberText(const std::vector<uint16_t>& units) {
    // Ordinary units are gathered in run and converted together when a placeholder or the end is
    // reached. Converting them one by one would split surrogate pairs.
    std::string out;
    std::vector<uint16_t> run;
    for (uint16_t u : units) {
        // Values 0 to 8 stand for the nine levels of a list. The units {0, '.', 1, ')'} become
        // "%0.%1)".
        if (u < 9) {
            out += Utf8(run);
            run.clear();
            out += '%';
            out += static_cast<char>('0' + u);
        } else {
            run.push_back(u);
        }
    }
    // Adds the text after the last placeholder, the ")" of that example, which the loop has
    // gathered but not written.
    return out + Utf8(run);
}

// The tab goes before the field, so callers write the record's name and first number themselves
// and close the line with a newline.
void Tab(std::string* out, const std::string& field) {
    *out += '\t';
    *out += field;
}

} // namespace

ResultCode ShowStyles(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DStsh* stsh = model.GetStyleSheet();
    if (!stsh)
        return kErrMissingObject;
    uint32_t count = 0;
    OSTX_TRY(stsh->GetStyleCount(&count));
    const PGWLocale* locale = model.GetPGWLocale();
    // Empty slots are skipped but still counted, so the number printed is the style's real istd
    // and the output may have gaps.
    for (uint32_t istd = 0; istd < count; ++istd) {
        StyleDefinition def;
        bool empty = true;
        OSTX_TRY(stsh->GetStyleDefinition(static_cast<uint16_t>(istd), &def, &empty));
        if (empty)
            continue;
        uint16_t papx = 0, chpx = 0;
        // The result is kept and not passed on as an error: a style whose UPX cannot be read still
        // gets its line, with "-" for both sizes.
        const ResultCode upx = stsh->GetUpx(static_cast<uint16_t>(istd), &papx, nullptr, &chpx,
                                            nullptr, nullptr, nullptr);
        *out += "style\t" + std::to_string(istd);
        Tab(out, std::to_string(def.sti));
        Tab(out, Utf8(def.name));
        Tab(out, std::to_string(def.stk));
        Tab(out, std::to_string(def.istdBase));
        Tab(out, std::to_string(def.istdNext));
        // Two flags in one column: 1 for hidden, 2 for semi-hidden, 3 for both.
        Tab(out, std::to_string((def.fHidden ? 1 : 0) | (def.fSemiHidden ? 2 : 0)));
        Tab(out, upx == kResultOk ? std::to_string(papx) : "-");
        Tab(out, upx == kResultOk ? std::to_string(chpx) : "-");
        // The engine's name for a built-in style, which the store gives it when they differ.
        const uint16_t* builtIn = locale ? locale->GetStyleName(def.sti) : nullptr;
        // The built-in name is a zero-terminated array. A null pointer ends the loop at once and
        // leaves the vector empty.
        std::vector<uint16_t> name;
        for (const uint16_t* u = builtIn; u && *u; ++u)
            name.push_back(*u);
        // Tests the pointer and not the vector, so "-" means that there is no built-in name.
        Tab(out, builtIn ? Utf8(name) : "-");
        *out += '\n';
    }
    // Here i is the place in the user interface's list, not an istd. The last column, e.istd, ties
    // the entry to a style line above.
    for (unsigned i = 0; i < stsh->GetStyleListCount(); ++i) {
        DStyleInfoBinary e{};
        OSTX_TRY(stsh->GetStyleEntry(i, &e));
        *out += "list\t" + std::to_string(i);
        Tab(out, Utf8(*e.name));
        Tab(out, std::to_string(e.sti));
        Tab(out, std::to_string(e.exists));
        Tab(out, std::to_string(e.type));
        Tab(out, std::to_string(e.istd));
        *out += '\n';
    }
    return kResultOk;
}

ResultCode ShowFonts(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DSttbfffn* fonts = model.GetFontTable();
    if (!fonts)
        return kErrMissingObject;
    for (unsigned i = 0; i < fonts->GetCount(); ++i) {
        wdSmallFFN font;
        OSTX_TRY(fonts->GetFont(i, &font));
        *out += "font\t" + std::to_string(i);
        Tab(out, Utf8(font.name));
        Tab(out, std::to_string(font.family));
        *out += '\n';
    }
    return kResultOk;
}

// Prints the lists with their levels, then the overrides, then the level overrides. All three
// tables must be present, even if one has no entries.
ResultCode ShowLists(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    DLst* lst = model.GetListTable();
    DLvl* lvl = model.GetListLevels();
    DLfo* lfo = model.GetListOverrides();
    if (!lst || !lvl || !lfo)
        return kErrMissingObject;
    for (unsigned i = 0; i < lst->GetCount(); ++i) {
        wdLSTF lstf;
        OSTX_TRY(lst->GetList(i, &lstf));
        // The signed form is for printing: 0xFFFFFFFE shows as -2. The lookup of the levels uses
        // the stored value.
        const auto lsid = static_cast<int32_t>(lstf.lsid);
        *out += "list\t" + std::to_string(lsid) + '\n';
        std::vector<LevelRecord> levels;
        OSTX_TRY(lvl->ReadListLevels(lstf.lsid, &levels));
        for (unsigned l = 0; l < levels.size(); ++l) {
            const LevelRecord& r = levels[l];
            *out += "level\t" + std::to_string(lsid) + '\t' + std::to_string(l);
            // Read as a signed byte, so 0xFF prints as -1.
            Tab(out, std::to_string(static_cast<int8_t>(r.lvlf.nfc)));
            Tab(out, std::to_string(r.lvlf.iStartAt));
            // The low two bits hold the alignment of the number; the other flags are not shown.
            Tab(out, std::to_string(r.lvlf.flags & 3));
            Tab(out, NumberText(r.text));
            // Shows the text of items 1, 2 and 3. The whole set of levels is passed because a
            // level's text may contain the numbers of levels above it.
            for (uint32_t n = 1; n <= 3; ++n) {
                VString preview;
                OSTX_TRY(PreviewString(levels, l, n, &preview));
                Tab(out, Utf8(preview));
            }
            *out += '\n';
        }
    }
    // An ilfo counts from 1. GetLsid takes it as it is, but GetOverrideCount takes an index from
    // 0, so ilfo 1 asks for the count at index 0.
    for (unsigned ilfo = 1; ilfo <= lfo->GetCount(); ++ilfo) {
        uint32_t lsid = 0;
        uint8_t count = 0;
        OSTX_TRY(lfo->GetLsid(static_cast<uint16_t>(ilfo), &lsid));
        OSTX_TRY(lfo->GetOverrideCount(static_cast<uint16_t>(ilfo - 1), &count));
        *out += "override\t" + std::to_string(ilfo) + '\t' +
                std::to_string(static_cast<int32_t>(lsid)) + '\t' + std::to_string(count) + '\n';
    }
    // Adding 1 to info.override makes the number match the ilfo of the override lines. The flags
    // are split into the level (low four bits), bit 4 and bit 5: 0x12 prints 2, 1 and 0.
    for (const DLfo::lfolvl_info& info : lfo->GetLevelOverrides())
        *out += "lfolvl\t" + std::to_string(info.override + 1) + '\t' +
                std::to_string(info.flags & 0x0F) + '\t' + std::to_string((info.flags >> 4) & 1) +
                '\t' + std::to_string((info.flags >> 5) & 1) + '\n';
    return kResultOk;
}
