// Small PDF files for the PDF viewer's tests, made by the tests: pages written as PDF text with
// boxes and rotations of our choosing, rebuilt by qpdf; encrypted, rotated, truncated and
// damaged copies of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pdftest {

/// One page: its MediaBox (origin 0, 0), an optional CropBox inside it, its own /Rotate, and
/// what it shows: bands and marks in its crop box that make a turn or a shift visible.
struct FixturePage {
    double mediaWidth = 200, mediaHeight = 300;
    std::optional<std::vector<double>> cropBox; ///< x0, y0, x1, y1
    int rotate = 0;
    std::string label;
};

/// Pages of different sizes: a plain portrait page; a landscape page with a CropBox inside
/// its MediaBox and /Rotate 90; a square page with /Rotate 180; a page with a CropBox and
/// /Rotate 270.
std::vector<FixturePage> MixedPages();

/// The PDF text of `pages` with a correct cross-reference table.
std::string PdfText(const std::vector<FixturePage>& pages);

/// A PDF file of `objects` (numbered from 1, the first the catalogue) after `header`, with its
/// cross-reference table and trailer.
std::string PdfFromObjects(const std::vector<std::string>& objects,
                           const std::string& header = "%PDF-1.4\n");

/// Writes PdfText(pages) beside `path` and rebuilds it into `path` with qpdf (which must
/// accept it without warnings); false with `error` set otherwise.
bool WriteFixture(const std::string& path, const std::vector<FixturePage>& pages,
                  std::string* error);

/// qpdf --encrypt: `bits` 40 (RC4, with --allow-weak-crypto), 128 (AES) or 256 (AES).
bool Encrypt(const std::string& in, const std::string& out, const std::string& user,
             const std::string& owner, int bits, std::string* error);

/// A copy whose page i (one-based) is turned by turns[i - 1] degrees more (qpdf --rotate).
bool RotateCopy(const std::string& in, const std::string& out, const std::vector<int>& turns,
                std::string* error);

/// The first `keep` bytes of `in`.
bool Truncate(const std::string& in, const std::string& out, size_t keep);
/// `in` with bytes of every stream's data and of the cross-reference section changed, the
/// positions and values drawn from `seed`.
bool Damage(const std::string& in, const std::string& out, unsigned seed);

std::string ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::string& bytes);

} // namespace pdftest
