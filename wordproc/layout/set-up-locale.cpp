/*
 * Gives each built-in style identifier from 0 to 167 its English name by passing identifier and
 * text to the locale table. Two constant tables feed one function: kNames holds the single names,
 * kSeries the runs that differ only in a trailing number, such as Heading 1 to Heading 9. Together
 * they cover the range without a gap or an overlap, so an edit to one must keep the other in step.
 * The order of the calls carries no meaning here, since no identifier is set twice.
 */
#include "wordproc/layout/set-up-locale.h"

#include <cstdio>
#include <string>

#include "wordproc/store/pgw-locale.h"

namespace {

/// The names of sti 0 to 167 that are not a numbered series.
struct Named {
    // Key of the entry; the table is walked from end to end, not indexed, so the gaps at 1 to 27,
    // 50 to 61 and 69 to 72 do no harm.
    unsigned sti;
    const char* name;
};

constexpr Named kNames[] = {
    {0, "Normal"},
    {28, "Normal Indent"},
    {29, "Footnote Text"},
    {30, "Annotation Text"},
    {31, "Header"},
    {32, "Footer"},
    {33, "Index Heading"},
    {34, "Caption"},
    {35, "Table of Figures"},
    {36, "Envelope Address"},
    {37, "Envelope Return"},
    {38, "Footnote Reference"},
    {39, "Annotation Reference"},
    {40, "Line Number"},
    {41, "Page Number"},
    {42, "Endnote Reference"},
    {43, "Endnote Text"},
    {44, "Table of Authorities"},
    {45, "Macro"},
    {46, "TOA Heading"},
    {47, "List"},
    {48, "List Bullet"},
    {49, "List Number"},
    {62, "Title"},
    {63, "Closing"},
    {64, "Signature"},
    {65, "Default Paragraph Font"},
    {66, "Body Text"},
    {67, "Body Text Indent"},
    {68, "List Continue"},
    {73, "Message Header"},
    {74, "Subtitle"},
    {75, "Salutation"},
    {76, "Date"},
    {77, "Body Text First Indent"},
    {78, "Body Text First Indent 2"},
    {79, "Note Heading"},
    {80, "Body Text 2"},
    {81, "Body Text 3"},
    {82, "Body Text Indent 2"},
    {83, "Body Text Indent 3"},
    {84, "Block Text"},
    {85, "Hyperlink"},
    {86, "FollowedHyperlink"},
    {87, "Strong"},
    {88, "Emphasis"},
    {89, "Document Map"},
    {90, "Plain Text"},
    {91, "E-mail Signature"},
    {92, "HTML Top of Form"},
    {93, "HTML Bottom of Form"},
    {94, "Normal (Web)"},
    {95, "HTML Acronym"},
    {96, "HTML Address"},
    {97, "HTML Cite"},
    {98, "HTML Code"},
    {99, "HTML Definition"},
    {100, "HTML Keyboard"},
    {101, "HTML Preformatted"},
    {102, "HTML Sample"},
    {103, "HTML Typewriter"},
    {104, "HTML Variable"},
    {105, "Table Normal"},
    {106, "Annotation Subject"},
    {107, "No List"},
    {108, "1 / a / i"},
    {109, "1 / 1.1 / 1.1.1"},
    {110, "Article / Section"},
    {111, "Table Simple 1"},
    {112, "Table Simple 2"},
    {113, "Table Simple 3"},
    {114, "Table Classic 1"},
    {115, "Table Classic 2"},
    {116, "Table Classic 3"},
    {117, "Table Classic 4"},
    {118, "Table Colorful 1"},
    {119, "Table Colorful 2"},
    {120, "Table Colorful 3"},
    {121, "Table Columns 1"},
    {122, "Table Columns 2"},
    {123, "Table Columns 3"},
    {124, "Table Columns 4"},
    {125, "Table Columns 5"},
    {126, "Table Grid 1"},
    {127, "Table Grid 2"},
    {128, "Table Grid 3"},
    {129, "Table Grid 4"},
    {130, "Table Grid 5"},
    {131, "Table Grid 6"},
    {132, "Table Grid 7"},
    {133, "Table Grid 8"},
    {134, "Table List 1"},
    {135, "Table List 2"},
    {136, "Table List 3"},
    {137, "Table List 4"},
    {138, "Table List 5"},
    {139, "Table List 6"},
    {140, "Table List 7"},
    {141, "Table List 8"},
    {142, "Table 3D effects 1"},
    {143, "Table 3D effects 2"},
    {144, "Table 3D effects 3"},
    {145, "Table Contemporary"},
    {146, "Table Elegant"},
    {147, "Table Professional"},
    {148, "Table Subtle 1"},
    {149, "Table Subtle 2"},
    {150, "Table Web 1"},
    {151, "Table Web 2"},
    {152, "Table Web 3"},
    {153, "Balloon Text"},
    {154, "Table Grid"},
    {155, "Table Theme"},
    {156, "Placeholder Text"},
    {157, "No Spacing"},
    {158, "Light Shading"},
    {159, "Light List"},
    {160, "Light Grid"},
    {161, "Medium Shading 1"},
    {162, "Medium Shading 2"},
    {163, "Medium List 1"},
    {164, "Medium List 2"},
    {165, "Medium Grid 1"},
    {166, "Medium Grid 2"},
    {167, "Medium Grid 3"},
};

/// Series of consecutive identifiers: "<stem> 1" ... at `first`, numbered from `from`.
struct Series {
    // The run takes identifiers first to first + count - 1, so {54, 4, 2, "List Bullet"} ends at
    // 57, which gets "List Bullet 5".
    unsigned first;
    unsigned count;
    unsigned from;
    const char* stem;
};

// The list stems start at 2 because their unnumbered first level stands in kNames: 47 is "List"
// and 50 is "List 2".
constexpr Series kSeries[] = {
    {1, 9, 1, "Heading"},        {10, 9, 1, "Index"},       {19, 9, 1, "TOC"},
    {50, 4, 2, "List"},          {54, 4, 2, "List Bullet"}, {58, 4, 2, "List Number"},
    {69, 4, 2, "List Continue"},
};

} // namespace

// Returns at the first SetStyleName that fails; the names set before it are not rolled back here.
ResultCode SetUpLocale(PGWLocale* locale) {
    if (!locale)
        return kErrBadArgument;
    for (const Named& n : kNames)
        OSTX_TRY(locale->SetStyleName(n.sti, n.name));
    for (const Series& s : kSeries)
        for (unsigned i = 0; i < s.count; ++i) {
            // The offset i moves identifier and number together: for Index, i = 2 gives identifier
            // 12 and "Index 3".
            const std::string name = std::string(s.stem) + " " + std::to_string(s.from + i);
            // This string lives for one pass of the loop, whereas the literals of kNames last for
            // the whole program, so SetStyleName must not be made to keep the pointer.
            OSTX_TRY(locale->SetStyleName(s.first + i, name.c_str()));
        }
    return kResultOk;
}
