/*
 * Turns a constant table of worksheet functions into the lists a picker shows.
 * functionListForCategory filters the table by category number, localizes each whole signature and
 * sorts the result; sectionsOf then cuts such a sorted list into runs by first character, and
 * functionNameOf takes the name back out of a signature. No state is kept between calls, so each
 * list is built afresh and belongs to the caller.
 */
#include "app/sheet/function-catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace function_catalogue {
namespace {

// One function; name and arguments are joined without a separator, so arguments must bring its own
// parentheses, as "()" does for NOW.
struct Entry {
    const char* name;
    // An index into kCategoryNames. 0 is not used here, because category 0 is formed by taking
    // every entry.
    int category; // 1 to 9
    const char* arguments;
};

// Argument names as the function reference of the workbook format spells them.
constexpr Entry kFunctions[] = {
    {"DDB", 1, "(cost,salvage,life,period,factor)"},
    {"FV", 1, "(rate,nper,pmt,pv,type)"},
    {"IRR", 1, "(values,guess)"},
    {"NPER", 1, "(rate,pmt,pv,fv,type)"},
    {"NPV", 1, "(rate,value1,value2,...)"},
    {"PMT", 1, "(rate,nper,pv,fv,type)"},
    {"PV", 1, "(rate,nper,pmt,fv,type)"},
    {"RATE", 1, "(nper,pmt,pv,fv,type,guess)"},
    {"SLN", 1, "(cost,salvage,life)"},
    {"SYD", 1, "(cost,salvage,life,per)"},
    {"DATE", 2, "(year,month,day)"},
    {"DAY", 2, "(serial_number)"},
    {"HOUR", 2, "(serial_number)"},
    {"MINUTE", 2, "(serial_number)"},
    {"MONTH", 2, "(serial_number)"},
    {"NOW", 2, "()"},
    {"SECOND", 2, "(serial_number)"},
    {"TIME", 2, "(hour,minute,second)"},
    {"TODAY", 2, "()"},
    {"WEEKDAY", 2, "(serial_number,return_type)"},
    {"YEAR", 2, "(serial_number)"},
    {"ABS", 3, "(number)"},
    {"ACOS", 3, "(number)"},
    {"ASIN", 3, "(number)"},
    {"ATAN", 3, "(number)"},
    {"ATAN2", 3, "(x_num,y_num)"},
    {"COS", 3, "(number)"},
    {"DEGREES", 3, "(angle)"},
    {"EVEN", 3, "(number)"},
    {"EXP", 3, "(number)"},
    {"FACT", 3, "(number)"},
    {"INT", 3, "(number)"},
    {"LN", 3, "(number)"},
    {"LOG", 3, "(number,base)"},
    {"LOG10", 3, "(number)"},
    {"MOD", 3, "(number,divisor)"},
    {"ODD", 3, "(number)"},
    {"PI", 3, "()"},
    {"POWER", 3, "(number,power)"},
    {"PRODUCT", 3, "(number1,number2,...)"},
    {"RADIANS", 3, "(number)"},
    {"ROUND", 3, "(number,num_digits)"},
    {"SIN", 3, "(number)"},
    {"SQRT", 3, "(number)"},
    {"SUM", 3, "(number1,number2,...)"},
    {"SUMIF", 3, "(range,criteria,sum_range)"},
    {"TAN", 3, "(number)"},
    {"TRUNC", 3, "(number,num_digits)"},
    {"AVERAGE", 4, "(number1,number2,...)"},
    {"COUNT", 4, "(value1,value2,...)"},
    {"COUNTA", 4, "(value1,value2,...)"},
    {"COUNTBLANK", 4, "(range)"},
    {"COUNTIF", 4, "(range,criteria)"},
    {"MAX", 4, "(number1,number2,...)"},
    {"MIN", 4, "(number1,number2,...)"},
    {"STDEV", 4, "(number1,number2,...)"},
    {"STDEVP", 4, "(number1,number2,...)"},
    {"VAR", 4, "(number1,number2,...)"},
    {"VARP", 4, "(number1,number2,...)"},
    {"CHOOSE", 5, "(index_num,value1,value2,...)"},
    {"COLUMNS", 5, "(array)"},
    {"HLOOKUP", 5, "(lookup_value,table_array,row_index_num,range_lookup)"},
    {"INDEX", 5, "(reference,row_num,column_num,area_num)"},
    {"MATCH", 5, "(lookup_value,lookup_array,match_type)"},
    {"ROWS", 5, "(array)"},
    {"VLOOKUP", 5, "(lookup_value,table_array,col_index_num,range_lookup)"},
    {"DAVERAGE", 6, "(database,field,criteria)"},
    {"DCOUNT", 6, "(database,field,criteria)"},
    {"DCOUNTA", 6, "(database,field,criteria)"},
    {"DGET", 6, "(database,field,criteria)"},
    {"DMAX", 6, "(database,field,criteria)"},
    {"DMIN", 6, "(database,field,criteria)"},
    {"DPRODUCT", 6, "(database,field,criteria)"},
    {"DSTDEV", 6, "(database,field,criteria)"},
    {"DSTDEVP", 6, "(database,field,criteria)"},
    {"DSUM", 6, "(database,field,criteria)"},
    {"DVAR", 6, "(database,field,criteria)"},
    {"DVARP", 6, "(database,field,criteria)"},
    {"CONCATENATE", 7, "(text1,text2,...)"},
    {"EXACT", 7, "(text1,text2)"},
    {"FIND", 7, "(find_text,within_text,start_num)"},
    {"LEFT", 7, "(text,num_chars)"},
    {"LEN", 7, "(text)"},
    {"LOWER", 7, "(text)"},
    {"MID", 7, "(text,start_num,num_chars)"},
    {"PROPER", 7, "(text)"},
    {"REPLACE", 7, "(old_text,start_num,num_chars,new_text)"},
    {"REPT", 7, "(text,number_times)"},
    {"RIGHT", 7, "(text,num_chars)"},
    {"SUBSTITUTE", 7, "(text,old_text,new_text,instance_num)"},
    {"T", 7, "(value)"},
    {"TRIM", 7, "(text)"},
    {"UPPER", 7, "(text)"},
    {"VALUE", 7, "(text)"},
    {"AND", 8, "(logical1,logical2,...)"},
    {"FALSE", 8, "()"},
    {"IF", 8, "(logical_test,value_if_true,value_if_false)"},
    {"NOT", 8, "(logical)"},
    {"OR", 8, "(logical1,logical2,...)"},
    {"TRUE", 8, "()"},
    {"ERROR.TYPE", 9, "(error_val)"},
    {"ISBLANK", 9, "(value)"},
    {"ISERR", 9, "(value)"},
    {"ISERROR", 9, "(value)"},
    {"ISLOGICAL", 9, "(value)"},
    {"ISNA", 9, "(value)"},
    {"ISNONTEXT", 9, "(value)"},
    {"ISNUMBER", 9, "(value)"},
    {"ISTEXT", 9, "(value)"},
    {"N", 9, "(value)"},
    {"NA", 9, "()"},
};

// The position of a name is its category number, so the order has to agree with the numbers in
// kFunctions: "Statistical" stands at 4, as AVERAGE and COUNT expect.
constexpr std::array<const char*, kCategoryCount> kCategoryNames = {
    "All",   "Financial", "Date & Time", "Math & Trig", "Statistical", "Lookup & Reference",
    "Database", "Text", "Logical", "Information"};

// An empty translation counts as none, so a gap in the localized strings shows the built-in text
// and not a blank row.
std::string LocalizedName(const Localizer& localize, const std::string& text) {
    if (!localize)
        return text;
    std::string out = localize(text);
    return out.empty() ? text : out;
}

// Compares byte by byte. The cast to unsigned char matters: std::tolower is undefined for negative
// values, which the bytes of a multi-byte character are where char is signed.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::vector<std::string> functionCategoryList(const Localizer& localize) {
    std::vector<std::string> names;
    for (const char* name : kCategoryNames)
        names.push_back(LocalizedName(localize, name));
    return names;
}

// Returns nullopt for a number outside the range, which a caller can tell apart from a category
// that merely has no entries.
std::optional<std::vector<std::string>> functionListForCategory(int category,
                                                                const Localizer& localize) {
    if (category < 0 || category >= kCategoryCount)
        return std::nullopt;
    std::vector<std::string> list;
    for (const Entry& entry : kFunctions) {
        // The lookup key is the whole signature, such as "ABS(number)", not the bare name, so a
        // translation can replace the argument names as well.
        if (category == 0 || entry.category == category)
            list.push_back(LocalizedName(localize, std::string(entry.name) + entry.arguments));
    }
    // Sorting follows localization because a translated name may belong elsewhere. The parenthesis
    // takes part in the comparison: "(" comes before digits and letters, which puts
    // "LOG(number,base)" ahead of "LOG10(number)". Equal keys keep their table order.
    std::stable_sort(list.begin(), list.end(), LessIgnoringCase);
    return list;
}

// Compares each signature only with the section before it, so the input must already be sorted; a
// letter that returns later in the list opens a second section. AND, FALSE, IF, NOT, OR, TRUE give
// six sections with starts 0 to 5 and a count of 1 each.
std::vector<Section> sectionsOf(const std::vector<std::string>& signatures) {
    std::vector<Section> sections;
    sections.reserve(26);
    for (size_t i = 0; i < signatures.size(); ++i) {
        // The first character whole, also when a translation starts with a multi-byte one.
        const std::string& text = signatures[i];
        // In UTF-8 a byte of the form 10xxxxxx continues a character. A name starting with "É" (C3
        // 89) therefore gives n = 2, a plain "S" gives 1 and an empty text gives 0 with an empty
        // title.
        size_t n = text.empty() ? 0 : 1;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            ++n;
        const std::string first = text.substr(0, n);
        // A new section starts with a count of 0 because the increment below counts its first
        // signature too.
        if (sections.empty() || sections.back().title != first)
            sections.push_back({first, i, 0});
        ++sections.back().count;
    }
    return sections;
}

// Without a "(" find returns npos, and substr then yields the whole signature.
std::string functionNameOf(const std::string& signature) {
    return signature.substr(0, signature.find('('));
}

} // namespace function_catalogue
