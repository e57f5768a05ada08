/*
 * Holds a table of files compiled into the program and copies them into the local files folder
 * once. A preference guards the copying: it is read first and set last, after each table entry has
 * been tried. A failed copy is logged and does not stop the others.
 */
#include "appbase/sample-documents.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/file-write.h"
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "core/result-names.h"

#include <sys/stat.h>

#include <string>

// An array declared without a bound has no sizeof here, so each length comes as a symbol of its
// own.
extern const unsigned char sample_acme_quote_doc[];
extern const size_t sample_acme_quote_doc_size;
extern const unsigned char sample_acme_quote_docx[];
extern const size_t sample_acme_quote_docx_size;
extern const unsigned char sample_acme_sales_xls[];
extern const size_t sample_acme_sales_xls_size;
extern const unsigned char sample_acme_deck_ppt[];
extern const size_t sample_acme_deck_ppt_size;
extern const unsigned char sample_company_overview_pdf[];
extern const size_t sample_company_overview_pdf_size;

std::span<const SampleDocument> SampleDocuments() {
    // Static, because the returned span merely points at the table and must stay valid after the
    // call.
    static const SampleDocument samples[] = {
        {"ACME Quote-Word 2003.doc", sample_acme_quote_doc, sample_acme_quote_doc_size},
        {"ACME Quote-Word 2007.docx", sample_acme_quote_docx, sample_acme_quote_docx_size},
        {"ACME Sales Numbers.xls", sample_acme_sales_xls, sample_acme_sales_xls_size},
        {"ACME Slide Deck.ppt", sample_acme_deck_ppt, sample_acme_deck_ppt_size},
        {"Brommel Company Overview.pdf", sample_company_overview_pdf,
         sample_company_overview_pdf_size},
    };
    return samples;
}

void CopySampleDocumentsIfNeeded(const FileUtils& files, IUserDefaults& defaults) {
    Preferences preferences(defaults, files);
    if (preferences.SampleDocumentsInstalled())
        return;
    const std::string& folder = files.LocalFilesPath();
    (void)MakeFolders(folder); // a failure shows in each copy's failure below
    for (const SampleDocument& sample : SampleDocuments()) {
        const std::string path = folder + "/" + sample.name;
        struct stat st {};
        // lstat does not follow links, so even a link whose target is gone counts as a taken name.
        if (::lstat(path.c_str(), &st) == 0)
            continue; // never over a file of the user's
        const ResultCode rc = WriteWholeFile(path, sample.data, sample.size);
        if (rc != kResultOk)
            ConsoleLog("%s: Error copying sample document %s: %s", kLogFailureTag, sample.name,
                       DescribeResult(rc).c_str());
    }
    // Set after the loop, so a run that is cut short tries again and skips the names already
    // there.
    preferences.SetSampleDocumentsInstalled(true);
}
