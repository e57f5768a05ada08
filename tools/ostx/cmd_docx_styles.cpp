// ostx docx styles and ostx docx numbering: a package's style list and resolved styles, and its
// lists with every level resolved, as the .docx model's part objects give them.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "core/result-names.h"
#include "core/vstring.h"
#include "docx-document.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"

namespace {

constexpr const char kStylesUsage[] = "docx styles";
constexpr const char kNumberingUsage[] = "docx numbering";

// For values that cannot be negative. A -1 passed here would become 18446744073709551615, so
// signed values go through Signed.
std::string Number(uint64_t n) {
    return std::to_string(n);
}

std::string Signed(int64_t n) {
    return std::to_string(n);
}

/// UTF-16 units as UTF-8 (pairs joined), escaped for one field of a line.
std::string Utf8Of(const uint16_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // A high surrogate counts as half of a pair only when a low one follows within count; the
        // i + 1 test keeps the look-ahead inside the buffer.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i below keeps the low half from being converted again.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character takes its place.
            c = 0xFFFD;
        }
        char bytes[4];
        // The encoder's result is appended by its length n, because the four-byte buffer has no
        // room for a terminator after a four-byte sequence.
        const unsigned n = VString::EncodeUTF8Char(c, bytes);
        out.append(bytes, n);
    }
    return out;
}

// An empty name, or one without a wide string, gives an empty field. Otherwise the units are
// counted up to the terminating zero, which Utf8Of needs as a length.
std::string NameOf(const VString& name) {
    const uint16_t* wide = name.IsEmpty() ? nullptr : name.GetWideStringPointer();
    if (!wide)
        return "";
    size_t n = 0;
    while (wide[n] != 0)
        ++n;
    return EscapeName(Utf8Of(wide, n));
}

/// Level text with its placeholders as %1 to %9.
std::string LevelText(const uint16_t* text, uint16_t length) {
    std::string out;
    size_t runStart = 0;
    // Units 0 to 8 are placeholders for levels, and all others are literal text. Literal units are
    // collected into runs and flushed at each placeholder; the extra pass at i == length flushes
    // the last run. The units 0, '.', 1, '.' become "%1.%2.". Converting whole runs keeps
    // surrogate pairs together.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] > 8)
            continue;
        out += Utf8Of(text + runStart, i - runStart);
        if (i < length) {
            out.push_back('%');
            out.push_back(char('1' + text[i]));
        }
        runStart = i + 1;
    }
    return EscapeName(out);
}

// Linked takes precedence over the type, and every type other than character is called a paragraph
// style.
const char* TypeName(uint32_t type, bool linked) {
    if (linked)
        return "linked";
    return type == kStyleCharacter ? "character" : "paragraph";
}

/// The resolved properties that differ from an empty record, as name=value fields.
std::string DescribeResolved(const wdSmallPAP& pap, const wdSmallCHP& chp) {
    std::string s;
    // Every field is written on each call, zeros included, and in the same order, so the lines of
    // two styles can be compared field by field.
    auto field = [&s](const char* name, const std::string& value) {
        s += '\t';
        s += name;
        s += '=';
        s += value;
    };
    // The comparison with 0 turns the masked bit into 0 or 1; without it the bit's own value would
    // be printed.
    field("bold", Number((chp.flags & ChpFlags::kBold) != 0));
    field("italic", Number((chp.flags & ChpFlags::kItalic) != 0));
    field("caps", Number((chp.flags & ChpFlags::kCaps) != 0));
    field("smallcaps", Number((chp.flags & ChpFlags::kSmallCaps) != 0));
    field("strike", Number((chp.flags & ChpFlags::kStrike) != 0));
    field("hidden", Number((chp.flags & ChpFlags::kVanish) != 0));
    field("size", Number(chp.hps));
    field("font", Number(chp.ftcAscii));
    char colour[16];
    // The mask drops the top byte, so the result is always six hex digits: 0xFF0000FF prints as
    // 0000FF.
    std::snprintf(colour, sizeof colour, "%06X", unsigned(chp.cv & 0xFFFFFF));
    field("color", colour);
    field("underline", Number(chp.kul));
    // Only the low three bits are printed; the others are left out.
    field("vertalign", Number(chp.issIco & 7));
    field("jc", Number(pap.jc));
    // Indents and line spacing can be negative and so use Signed: -360 stays -360.
    field("left", Signed(pap.dxaLeft));
    field("right", Signed(pap.dxaRight));
    field("firstline", Signed(pap.dxaLeft1));
    field("before", Number(pap.dyaBefore));
    field("after", Number(pap.dyaAfter));
    field("line", Signed(pap.dyaLine));
    field("multiple", Number(pap.fMultLinespace));
    field("numid", Number(pap.ilfo));
    field("ilvl", Number(pap.ilvl));
    return s;
}

// What both commands take from the command line. hasPassword is separate so that an empty password
// can still be passed to Open as one.
struct Common {
    std::string path;
    bool hasPassword = false;
    std::string password;
};

/// Reads FILE and --password; `extra` is one more flag ("" for none). Returns 0 or the status.
int ParseCommon(Args& args, const char* usage, const char* extra, Common* c, bool* extraSet) {
    Options options;
    std::string problem;
    // An empty extra must not be registered as an option name, hence the two calls.
    bool ok = *extra ? options.Parse(args, {{"--password", true}, {extra, false}}, &problem)
                     : options.Parse(args, {{"--password", true}}, &problem);
    if (!ok)
        return FailUsage(usage, problem);
    // Counted after Parse, when only the positional arguments are left in args.
    if (args.size() != 1)
        return FailUsage(usage, "give one file");
    c->path = args.front();
    if (const int status = CheckInputFile(c->path))
        return status;
    c->hasPassword = options.Has("--password");
    if (c->hasPassword)
        c->password = options.Value("--password");
    // Callers without an extra flag pass null for extraSet, as RunDocxNumbering does.
    if (extraSet)
        *extraSet = *extra && options.Has(extra);
    return 0;
}

int Emit(const std::string& text) {
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}

} // namespace

// Prints one line for each entry of the style list, then, with --resolve, one line for each style
// index. Nothing is written until both passes are done.
int RunDocxStyles(Args& args) {
    Common c;
    bool resolve = false;
    if (const int status = ParseCommon(args, kStylesUsage, "--resolve", &c, &resolve))
        return status;
    DocxDocument doc;
    if (ResultCode rc = doc.Open(c.path, c.hasPassword ? &c.password : nullptr))
        return FailCode(c.path, rc, ResultPlaces::kWordModel);
    DXmlStylesPart& styles = *doc.model.GetStylesPart();
    std::string text;
    // These are list entries, which may name styles absent from the package. An absent entry has
    // "-" for its style index, and a missing priority is also "-".
    for (unsigned i = 0; i < styles.GetStyleListCount(); ++i) {
        const DXmlStylesPart::XMLStyleInfo& e = *styles.GetStyleListEntry(i);
        text +=
            "style\t" + NameOf(e.displayName) + '\t' + EscapeName(e.styleId) + '\t' +
            TypeName(e.type, e.linked) + '\t' +
            (e.priority == DXmlStylesPart::kNoPriority ? std::string("-") : Number(e.priority)) +
            '\t' + (e.present ? "present" : "absent") + '\t' + Number(e.builtInId) + '\t' +
            (e.present ? Number(e.styleIndex) : std::string("-")) + '\n';
    }
    if (resolve) {
        for (unsigned s = 0; s < styles.GetStyleCount(); ++s) {
            // Fresh copies of the defaults for each style, because ApplyStyle changes them in
            // place; one shared pair would carry a style's properties into the next.
            wdSmallPAP pap = styles.GetDefaultPap();
            wdSmallCHP chp = styles.GetDefaultChp();
            // Starts as null because the result of the lookup is ignored; a style with no id then
            // prints an empty field.
            const char* id = nullptr;
            (void)styles.GetIdFromIndex(s, &id);
            // A failure is written on this style's own line and the loop goes on, so one bad style
            // does not hide the others.
            const ResultCode rc = styles.ApplyStyle(s, &pap, &chp);
            text += "resolved\t" + Number(s) + '\t' + EscapeName(id ? id : "");
            if (rc != kResultOk)
                text += "\terror\t" + DescribeResult(rc, ResultPlaces::kWordPackage) + '\n';
            else
                text += DescribeResolved(pap, chp) + '\n';
        }
    }
    return Emit(text);
}

// Each list gives a "num" line followed by one "level" line for each of its kLevels levels,
// counted from 0. Level 0 here is the level that LevelText shows as %1.
int RunDocxNumbering(Args& args) {
    Common c;
    if (const int status = ParseCommon(args, kNumberingUsage, "", &c, nullptr))
        return status;
    DocxDocument doc;
    if (ResultCode rc = doc.Open(c.path, c.hasPassword ? &c.password : nullptr))
        return FailCode(c.path, rc, ResultPlaces::kWordModel);
    DXmlNumbersPart& numbers = *doc.model.GetNumbersPart();
    std::string text;
    for (unsigned i = 0; i < numbers.GetListCount(); ++i) {
        const DXmlNumbersPart::LfoMap list = numbers.GetList(i);
        text += "num\t" + Number(list.numId) + '\t' + Number(list.abstractNumId) + '\n';
        for (unsigned level = 0; level < DXmlNumbersPart::kLevels; ++level) {
            const uint16_t* levelText = nullptr;
            uint16_t length = 0;
            wdLVLF lvlf;
            bool overridden = false;
            const ResultCode rc = numbers.GetNumberDefinition(list.numId, level, &levelText,
                                                              &length, &lvlf, &overridden);
            text += "level\t" + Number(list.numId) + '\t' + Number(level);
            if (rc != kResultOk) {
                text += "\terror\t" + DescribeResult(rc, ResultPlaces::kWordPackage) + '\n';
                // The error has already completed this level's line, and the outputs of the failed
                // call must not be used below.
                continue;
            }
            wdSmallPAP pap;
            // Only the two indents printed below are set. Starting from 0, they show what the
            // level's paragraph format puts there.
            pap.dxaLeft = 0;
            pap.dxaLeft1 = 0;
            (void)numbers.ApplyNumberParaFormat(list.numId, level, &pap);
            // An asterisk after the start value marks a level whose definition is overridden for
            // this list, as in "start=3*". The packed fields are masked: alignment is the low two
            // bits of flags, restart the low byte of its field.
            text += "\tstart=" + Signed(lvlf.iStartAt) + (overridden ? "*" : "") +
                    "\tformat=" + Number(lvlf.nfc) + "\tjc=" + Number(lvlf.flags & 3) +
                    "\tfollow=" + Number(lvlf.ixchFollow) +
                    "\trestart=" + Number(lvlf.restartAndGrfhic & 0xFF) +
                    "\ttext=" + LevelText(levelText, levelText ? length : 0) +
                    "\tleft=" + Signed(pap.dxaLeft) + "\tfirstline=" + Signed(pap.dxaLeft1) + '\n';
        }
    }
    return Emit(text);
}
