/*
 * Builds small PDF files as text and makes altered copies of them. PdfText turns pages into
 * numbered objects, PdfFromObjects joins them and works out the byte offsets of the
 * cross-reference table, and WriteFixture has qpdf rebuild the result into the final file. Encrypt
 * and RotateCopy hand their work to qpdf through Tool, while Truncate and Damage edit the bytes
 * themselves. No state is kept between calls.
 */
#include "pdf-fixtures.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "testsupport/run.h"

namespace pdftest {

namespace {

// %g drops trailing zeros, so 180.0 becomes "180". From a million up it switches to exponent form,
// which PDF numbers do not allow, so coordinates have to stay smaller.
std::string Num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// What a page draws, in its crop box's coordinates: a grey frame, a red square at the top left,
// a blue bar along the bottom right, a green band down the left edge, a diagonal and the label;
// no two corners look alike, so a wrong turn, flip or offset shows.
std::string PageContent(const FixturePage& page) {
    double x0 = 0, y0 = 0, x1 = page.mediaWidth, y1 = page.mediaHeight;
    if (page.cropBox) {
        x0 = (*page.cropBox)[0];
        y0 = (*page.cropBox)[1];
        x1 = (*page.cropBox)[2];
        y1 = (*page.cropBox)[3];
    }
    double w = x1 - x0, h = y1 - y0;
    std::ostringstream s;
    // Outside the crop box: a colour that must never be seen.
    s << "1 0 1 rg 0 0 " << Num(page.mediaWidth) << " " << Num(page.mediaHeight) << " re f\n";
    s << "0.9 0.9 0.9 rg " << Num(x0) << " " << Num(y0) << " " << Num(w) << " " << Num(h)
      << " re f\n";
    s << "0.2 0.2 0.2 RG 3 w " << Num(x0 + 4) << " " << Num(y0 + 4) << " " << Num(w - 8) << " "
      << Num(h - 8) << " re S\n";
    // PDF's y axis points up, so y1 is the top edge. On page One (200 by 300, no crop box) this
    // square spans x 12 to 42 and y 258 to 288, and the green band below runs from y 4 to 184.
    s << "1 0 0 rg " << Num(x0 + 12) << " " << Num(y1 - 42) << " 30 30 re f\n";
    s << "0 0 1 rg " << Num(x1 - 72) << " " << Num(y0 + 12) << " 60 14 re f\n";
    s << "0 0.6 0 rg " << Num(x0 + 4) << " " << Num(y0 + 4) << " 8 " << Num(h * 0.6) << " re f\n";
    s << "0 0 0 RG 1.5 w " << Num(x0 + 20) << " " << Num(y0 + 40) << " m " << Num(x1 - 30) << " "
      << Num(y1 - 60) << " l S\n";
    // The label enters a PDF string literal unescaped, so it must hold no backslash or unbalanced
    // parenthesis.
    s << "BT /F1 18 Tf 0 0 0 rg " << Num(x0 + 50) << " " << Num(y1 - 36) << " Td (" << page.label
      << ") Tj ET\n";
    return s.str();
}

// Success is a non-empty string, which callers test with empty(). qpdf exits with 3 when it has
// only warnings, so those count as failure too. `error` may be null here and is left alone on
// success.
std::string Tool(const std::vector<std::string>& argv, std::string* error) {
    testsupport::RunResult r = testsupport::Run(argv, 120);
    if (r.status != 0 && error != nullptr)
        *error = argv[0] + " exited " + std::to_string(r.status) + ": " + r.err + r.out;
    return r.status == 0 ? "ok" : "";
}

} // namespace

std::vector<FixturePage> MixedPages() {
    std::vector<FixturePage> pages(4);
    pages[0] = {200, 300, std::nullopt, 0, "One"};
    pages[1] = {400, 300, std::vector<double>{50, 40, 350, 260}, 90, "Two"};
    pages[2] = {150, 150, std::nullopt, 180, "Three"};
    pages[3] = {320, 240, std::vector<double>{20, 30, 300, 210}, 270, "Four"};
    return pages;
}

std::string PdfText(const std::vector<FixturePage>& pages) {
    // Objects 1 to 3 are the catalogue, the page tree and the font; the page at index i is object
    // 4 + 2i and its content stream 5 + 2i, so index 1 gives 6 and 7. References are written from
    // these formulas, so the order of the push_back calls must match them.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const FixturePage& p = pages[i];
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(p.mediaWidth) +
                           " " + Num(p.mediaHeight) + "]";
        if (p.cropBox) {
            page += " /CropBox [";
            for (double v : *p.cropBox)
                page += Num(v) + " ";
            page += "]";
        }
        if (p.rotate != 0)
            page += " /Rotate " + std::to_string(p.rotate);
        page += " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) +
                " 0 R >>";
        objects.push_back(page);
        std::string content = PageContent(p);
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "endstream");
    }
    return PdfFromObjects(objects, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

std::string PdfFromObjects(const std::vector<std::string>& objects, const std::string& header) {
    std::string out = header;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at its number: 9 for the first
        // object after the default header.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        // An entry must be exactly 20 bytes, the space before the newline included, because
        // readers reach entry n by multiplication.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool WriteFixture(const std::string& path, const std::vector<FixturePage>& pages,
                  std::string* error) {
    std::string text = path + ".txt.pdf";
    if (!WriteBytes(text, PdfText(pages))) {
        *error = "cannot write " + text;
        return false;
    }
    bool ok = !Tool({"qpdf", text, path}, error).empty();
    std::remove(text.c_str());
    return ok;
}

bool Encrypt(const std::string& in, const std::string& out, const std::string& user,
             const std::string& owner, int bits, std::string* error) {
    std::vector<std::string> argv{"qpdf"};
    if (bits == 40)
        argv.push_back("--allow-weak-crypto");
    argv.insert(argv.end(), {"--encrypt", user, owner, std::to_string(bits)});
    // qpdf's 128-bit encryption is RC4 unless AES is asked for, and the option belongs between
    // --encrypt and the closing "--".
    if (bits == 128)
        argv.push_back("--use-aes=y");
    argv.insert(argv.end(), {"--", in, out});
    return !Tool(argv, error).empty();
}

bool RotateCopy(const std::string& in, const std::string& out, const std::vector<int>& turns,
                std::string* error) {
    std::vector<std::string> argv{"qpdf", in, out};
    for (size_t i = 0; i < turns.size(); ++i) {
        // The % operator keeps the sign, so adding 360 brings -90 to 270, while 450 becomes 90.
        // Whole turns give 0 and add no option.
        int turn = ((turns[i] % 360) + 360) % 360;
        if (turn != 0)
            argv.push_back("--rotate=+" + std::to_string(turn) + ":" + std::to_string(i + 1));
    }
    return !Tool(argv, error).empty();
}

bool Truncate(const std::string& in, const std::string& out, size_t keep) {
    std::string bytes = ReadBytes(in);
    return WriteBytes(out, bytes.substr(0, std::min(keep, bytes.size())));
}

bool Damage(const std::string& in, const std::string& out, unsigned seed) {
    std::string bytes = ReadBytes(in);
    // The standard fixes this generator's sequence, so the same input and seed give the same
    // damage on every machine.
    std::mt19937 random(seed);
    auto scramble = [&](size_t from, size_t to) {
        if (to <= from)
            return;
        // About one overwrite for every eight bytes: a range of 100 gets 13. Positions can repeat,
        // and the file's length never changes.
        for (size_t n = (to - from) / 8 + 1; n > 0; --n) {
            size_t at = from + random() % (to - from);
            bytes[at] = static_cast<char>(random() & 0xFF);
        }
    };
    for (size_t at = bytes.find("stream\n"); at != std::string::npos;
         at = bytes.find("stream\n", at + 1)) {
        if (at >= 3 && bytes.compare(at - 3, 3, "end") == 0)
            continue; // the end of a stream, not its start
        size_t end = bytes.find("endstream", at);
        if (end != std::string::npos)
            scramble(at + 7, end);
    }
    size_t xref = bytes.rfind("xref");
    if (xref != std::string::npos)
        scramble(xref, bytes.size());
    return WriteBytes(out, bytes);
}

// A file that cannot be opened yields an empty string, just as an empty file does.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace pdftest
