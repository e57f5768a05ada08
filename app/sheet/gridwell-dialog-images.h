// Artwork of the spreadsheet screen's dialogs: the formatting pages' images shared with the word
// screen's attribute pages, and the few of their own (the number page's segment, the sort
// orders), drawn on first use.
#pragma once

#include <QImage>

#include <string>

/// The image of that name; a null image for an unknown name.
QImage GridwellDialogImage(const std::string& name);
