#include "app/sheet/grid/header-helper.h"

std::string HeaderHelper::columnLabel(int index) {
    // Bijective base 26: each step takes one letter off the end and moves to the number of
    // the remaining prefix, so "Z" (25) is followed by "AA" (26) with no zero digit between.
    std::string label;
    long n = index;
    while (n >= 0) {
        label.insert(label.begin(), static_cast<char>('A' + n % 26));
        n = n / 26 - 1;
    }
    return label;
}
