// The sample documents a first start puts into the local files folder: a quote in both word
// formats, a workbook, a slide deck and a PDF, compiled into the program.
#pragma once

#include <cstddef>
#include <span>

class FileUtils;
class IUserDefaults;

struct SampleDocument {
    const char* name; ///< the file's name in the local files folder
    const unsigned char* data;
    size_t size;
};

/// The five samples, in the order they are copied.
std::span<const SampleDocument> SampleDocuments();

/// Once per home: while the preference "Common_SampleDocumentsInstalled" is unset, makes the
/// local files folder when it is missing and copies each sample into it, then sets the
/// preference. A sample whose name is taken is left out (the user's file stays), and so is one
/// that cannot be written; the preference is set all the same, so nothing is copied again.
void CopySampleDocumentsIfNeeded(const FileUtils& files, IUserDefaults& defaults);
