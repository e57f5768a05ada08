// Substitution lists: requested family, horizontal and vertical factor against the target.
#include "graphics/font-substitution.h"

#include <cstring>
#include <iterator>

namespace fontsub {
namespace {

constexpr Entry kFixedPitch[] = {
    {"Consolas", 0.91618, 1.08952},         {"Cumberland MT", 1.00000, 0.98416},
    {"DejaVu Sans Mono", 1.00325, 1.21018}, {"Fixedsys Excelsior 2.00", 0.88873, 1.03203},
    {"Lucida Console", 1.00406, 1.13613},   {"MS Mincho", 0.87265, 1.10826},
    {"OCR A Extended", 1.00999, 1.03651},   {"Bitstream Vera Sans Mono", 1.00325, 1.21015},
};

// Measured against Times New Roman, so a factor near 1 means a near match (Thorndale MT: 1.00038,
// 0.99505) and a large one a much wider design (Goudy Stout: 1.98680). The factors depend on that
// target and would all have to be measured again if it changed.
constexpr Entry kSerif[] = {
    {"Algerian", 1.10075, 1.06843},
    {"Baskerville Old Face", 0.98571, 0.96991},
    {"Bell MT", 1.03865, 0.95064},
    {"Bernard MT Condensed", 0.89602, 1.17244},
    {"Book Antiqua", 1.06799, 1.03286},
    {"Bodoni MT Black", 1.19879, 0.98353},
    {"Bodoni MT Condensed", 0.70116, 0.95451},
    {"Bodoni MT Poster Compressed", 0.58764, 1.05407},
    {"Bodoni MT", 1.05523, 0.97294},
    {"Bookman Old Style", 1.12667, 1.01576},
    {"Californian FB", 0.95190, 0.97196},
    {"Calisto MT", 1.07675, 1.02898},
    {"Castellar", 1.23036, 1.07095},
    {"Century Schoolbook", 1.09728, 1.05559},
    {"Centaur", 0.96772, 0.94645},
    {"Century", 1.09728, 1.05909},
    {"Colonna MT", 0.97161, 0.84272},
    {"Constantia", 1.02012, 1.00056},
    {"Cooper Black", 1.17759, 1.01046},
    {"Copperplate Gothic Bold", 1.27638, 1.00985},
    {"Copperplate Gothic Light", 1.23228, 1.00459},
    {"Curlz MT", 0.89052, 0.99060},
    {"DejaVu Serif", 1.21543, 1.09637},
    {"Elephant", 1.26244, 1.08263},
    {"Engravers MT", 1.45444, 1.06518},
    {"Estrangelo Edessa", 1.01555, 0.88174},
    {"Felix Titling", 1.11748, 1.11816},
    {"Freestyle Script", 0.68871, 0.90283},
    {"French Script MT", 0.85538, 0.83010},
    {"Footlight MT Light", 0.99273, 0.97343},
    {"Garamond", 0.99777, 0.95717},
    {"Gautami", 0.76923, 0.71477},
    {"Georgia", 1.10116, 1.05143},
    {"Gigi", 0.98150, 1.00284},
    {"Gloucester MT Extra Condensed", 0.69530, 1.05609},
    {"Goudy Old Style", 0.97338, 0.96698},
    {"Goudy Stout", 1.98680, 1.23448},
    {"Harlow Solid Italic", 1.06330, 1.01922},
    {"Harrington", 0.99690, 1.04144},
    {"High Tower Text", 1.04906, 0.93869},
    {"Imprint MT Shadow", 1.05098, 1.02182},
    {"Informal Roman", 0.86124, 0.88154},
    {"Blackadder ITC", 0.98574, 0.89955},
    {"Edwardian Script ITC", 0.99940, 0.86203},
    {"Jokerman", 1.17602, 1.22347},
    {"Juice ITC", 0.68555, 1.05888},
    {"Kunstler Script", 0.88204, 0.71307},
    {"Latha", 1.17678, 1.06511},
    {"Wide Latin", 1.90915, 1.05276},
    {"Lucida Bright", 1.10273, 1.08026},
    {"Mangal", 1.17994, 0.97680},
    {"Matura MT Script Capitals", 1.28412, 1.07235},
    {"Mistral", 0.80103, 0.96644},
    {"Modern No. 20", 0.94120, 0.93743},
    {"Monotype Corsiva", 0.90861, 0.94250},
    {"MV Boli", 1.20575, 1.04116},
    {"Niagara Engraved", 0.52822, 0.99838},
    {"Niagara Solid", 0.52822, 0.99838},
    {"Old English Text MT", 1.09818, 1.06508},
    {"Onyx", 0.58615, 1.05436},
    {"OpenSymbol", 1.06726, 1.03591},
    {"Palatino Linotype", 1.04732, 1.04424},
    {"Palace Script MT", 0.69349, 0.65599},
    {"Parchment", 0.64913, 0.74890},
    {"Perpetua", 0.93659, 0.89457},
    {"Playbill", 0.57474, 0.97533},
    {"Poor Richard", 0.96640, 0.99113},
    {"Pristina", 0.86938, 0.99059},
    {"Raavi", 1.17510, 0.98187},
    {"Rage Italic", 0.92954, 0.90448},
    {"Ravie", 1.40305, 1.19152},
    {"MS Reference Specialty", 0.96459, 0.82920},
    {"Rockwell Condensed", 0.77262, 1.06899},
    {"Rockwell", 1.08273, 1.01688},
    {"Rockwell Extra Bold", 1.30987, 1.03366},
    {"Shruti", 1.16880, 0.99195},
    {"Snap ITC", 1.32482, 1.11737},
    {"Stencil", 1.09154, 1.05751},
    {"Thorndale MT", 1.00038, 0.99505},
    {"Trebuchet MS", 1.00737, 1.06784},
    {"Tunga", 0.86811, 0.88945},
    {"Bitstream Vera Serif", 1.21543, 1.09637},
    {"Viner Hand ITC", 1.13569, 1.15964},
    {"Vladimir Script", 0.92932, 0.87012},
};

// Measured against Arial. Names are matched whole, so "Gill Sans MT" never catches "Gill Sans MT
// Condensed", and families with equal factors, such as Verdana and MS Reference Sans Serif, still
// need a row each.
constexpr Entry kSansSerif[] = {
    {"Agency FB", 0.68538, 0.97303},
    {"Albany MT", 1.00049, 0.97539},
    {"Arial Narrow", 0.82076, 1.00223},
    {"Arial Black", 1.16254, 1.00998},
    {"Arial Rounded MT Bold", 1.05071, 1.01509},
    {"Bauhaus 93", 0.98397, 0.94394},
    {"Bradley Hand ITC", 0.99246, 0.87810},
    {"Britannic Bold", 0.94577, 0.94628},
    {"Berlin Sans FB", 0.90103, 0.93211},
    {"Broadway", 1.14002, 0.95614},
    {"Calibri", 0.88712, 0.91489},
    {"Candara", 0.89964, 0.92970},
    {"Chiller", 0.71722, 0.88469},
    {"Comic Sans MS", 1.04965, 1.09334},
    {"Corbel", 0.92075, 0.91063},
    {"DejaVu Sans", 1.11416, 1.03763},
    {"Eras Bold ITC", 1.11553, 0.95016},
    {"Eras Demi ITC", 1.05009, 0.94521},
    {"Eras Light ITC", 0.93344, 0.93685},
    {"Eras Medium ITC", 0.98863, 0.94072},
    {"Forte", 0.98286, 0.96040},
    {"Franklin Gothic Book", 0.93713, 0.94684},
    {"Franklin Gothic Demi", 0.96860, 0.95749},
    {"Franklin Gothic Demi Cond", 0.86534, 0.95187},
    {"Franklin Gothic Heavy", 1.01255, 0.96234},
    {"Franklin Gothic Medium", 0.95190, 0.94990},
    {"Franklin Gothic Medium Cond", 0.84151, 0.94562},
    {"Gill Sans MT", 0.93280, 0.95666},
    {"Gill Sans MT Condensed", 0.67394, 0.94042},
    {"Gill Sans Ultra Bold Condensed", 0.89619, 1.04577},
    {"Gill Sans Ultra Bold", 1.30815, 1.04669},
    {"Gill Sans MT Ext Condensed Bold", 0.54652, 1.08685},
    {"Century Gothic", 1.04340, 1.02351},
    {"Haettenschweiler", 0.65929, 0.94298},
    {"Impact", 0.85802, 1.09568},
    {"Kristen ITC", 1.08325, 1.12752},
    {"Kartika", 0.62569, 0.63588},
    {"Lucida Sans", 1.05949, 1.02314},
    {"Lucida Sans Unicode", 1.05949, 1.02314},
    {"Maiandra GD", 1.01814, 0.98299},
    {"Microsoft Sans Serif", 0.99221, 1.00293},
    {"Myriad Web Pro Condensed", 0.79948, 0.92656},
    {"Myriad Web Pro", 0.92744, 0.93242},
    {"Nina", 0.87608, 1.05527},
    {"Papyrus", 1.10964, 1.01597},
    {"MS Reference Sans Serif", 1.15225, 1.05960},
    {"Script MT Bold", 0.98893, 0.97591},
    {"Segoe Condensed", 0.78615, 0.98226},
    {"Segoe UI", 0.97025, 0.99173},
    {"Showcard Gothic", 1.06619, 1.14101},
    {"Tahoma", 1.01601, 1.05888},
    {"Tw Cen MT Condensed Extra Bold", 0.87160, 0.93620},
    {"Tw Cen MT Condensed", 0.70536, 0.88548},
    {"Tw Cen MT", 0.92849, 0.90017},
    {"Tempus Sans ITC", 0.98344, 0.99182},
    {"Bitstream Vera Sans", 1.11416, 1.03763},
    {"Verdana", 1.15225, 1.05960},
    {"Vrinda", 0.70545, 0.67197},
};

// The dingbat families, unscaled, for when one is not offered under its own name: each is
// drawn through its own character map (graphics/symbol-charmaps.h) whatever face serves it.
constexpr Entry kSymbol[] = {
    {"Webdings", 1.0, 1.0},
    {"Wingdings 2", 1.0, 1.0},
    {"Wingdings 3", 1.0, 1.0},
};

// Ties a table to its length and to the one target that all its factors refer to. The pointers
// refer to static data, so nothing here is owned or freed.
struct ListInfo {
    const Entry* entries;
    // Kept beside the pointer because an array's size is lost once it decays to one; it bounds
    // both the search in Find and the check in At.
    unsigned count;
    const char* target;
};

// Indexed directly by List, so the rows must stand in the order of that enum's values. Swapping
// two of them would still compile, but would pair requests with the wrong table and target.
constexpr ListInfo kLists[] = {
    {kSansSerif, unsigned(std::size(kSansSerif)), "Arial"},
    {kSerif, unsigned(std::size(kSerif)), "Times New Roman"},
    {kFixedPitch, unsigned(std::size(kFixedPitch)), "Courier New"},
    {kSymbol, unsigned(std::size(kSymbol)), "Wingdings"},
};

// Stops the build when a row is added or dropped by accident; a deliberate change to a table has
// to update its count here too.
static_assert(std::size(kSansSerif) == 58 && std::size(kSerif) == 84 &&
              std::size(kFixedPitch) == 8 && std::size(kSymbol) == 3);

} // namespace

// The list is not range-checked, so it must be one of the four that kLists holds. The result is a
// string literal and stays valid for the whole run.
const char* TargetOf(List list) {
    return kLists[list].target;
}

// Answers a position counted from 1, which leaves 0 free to mean "not in this list". "Calibri"
// sits at index 10 of the sans-serif table and gives 11.
unsigned Find(List list, const char* family) {
    if (family == nullptr)
        return 0;
    const ListInfo& l = kLists[list];
    // The comparison is case-sensitive and takes the name as it is, so "calibri" finds nothing. If
    // a name stood twice, the earlier row would win.
    for (unsigned i = 0; i < l.count; ++i)
        if (std::strcmp(l.entries[i].family, family) == 0)
            return i + 1;
    return 0;
}

// The inverse of Find: its result can be passed on without a test, since 0 gives null here. The
// entry belongs to the static table and must not be freed.
const Entry* At(List list, unsigned position) {
    const ListInfo& l = kLists[list];
    // The lower bound is tested first because position is unsigned and 0 - 1 would wrap to a huge
    // index. In the fixed-pitch list 8 gives the last row, and 9 gives null.
    return position >= 1 && position <= l.count ? &l.entries[position - 1] : nullptr;
}

// Maps aliases to one name before a lookup. The result is either a literal or the caller's own
// pointer, so it must not be freed and may live only as long as the argument does.
const char* RenameSymbolFamily(const char* family) {
    if (family == nullptr)
        return family;
    // Other names of the same families: the stand-in "Symbol MT", and Zapf Dingbats under its
    // PostScript name and the name of its Monotype copy.
    if (std::strcmp(family, "Symbol MT") == 0)
        return "Symbol";
    // Only these exact spellings are caught. "Zapf Dingbats" itself falls through unchanged, so
    // renaming a name twice does no harm.
    if (std::strcmp(family, "Monotype Sorts") == 0 || std::strcmp(family, "ZapfDingbats") == 0 ||
        std::strcmp(family, "ITC Zapf Dingbats") == 0)
        return "Zapf Dingbats";
    return family;
}

} // namespace fontsub
