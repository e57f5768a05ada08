// ostx doc fields: every field of every story as the model recognises it.
#include "cmd_doc_links.h"

#include <functional>

#include "cmd_doc_shared.h"
#include "core/result-names.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/fields.h"

namespace doccmd {

const char* StoryName(DomainType domain) {
    // Indexed by the numeric value of DomainType, so the order must follow that enum.
    static const char* const kNames[] = {"main",     "footnotes", "headers",        "comments",
                                         "endnotes", "textboxes", "headertextboxes"};
    // The cast makes a negative value very large, so the one comparison catches values on both
    // sides of the range. The 7 must match the length of the array.
    return unsigned(domain) < 7 ? kNames[domain] : "none";
}

// Converts a copy, since Convert changes the string it is called on and `value` is const. An empty
// value and a failed conversion both give an empty string, so a caller can't tell the two apart.
std::string EscapedText(const VString& value) {
    VString utf8;
    if (value.IsEmpty() || utf8.Copy(value) != kResultOk ||
        utf8.Convert(VString::kEncodeUTF8) != kResultOk)
        return {};
    // The length is passed explicitly, so the text isn't cut at a zero byte before it is escaped.
    return EscapeName(std::string(utf8.GetNarrowStringPointer(), utf8.GetNumBytes()));
}

namespace {

constexpr const char kFieldsUsage[] = "doc fields";

// The word for the KIND column. An unclassified field (kNone) also falls to "other"; ListFields
// marks that case apart with dashes in the position columns.
const char* KindName(DFieldInfo::FieldType kind) {
    switch (kind) {
    case DFieldInfo::kExternalHyperlink:
        return "link";
    case DFieldInfo::kInternalHyperlink:
        return "internal-link";
    case DFieldInfo::kPageRef:
        return "page-ref";
    case DFieldInfo::kTableOfContents:
        return "contents";
    default:
        return "other";
    }
}

/// One line per field begin: STORY BEGIN LIMIT RESULT-START NESTED TYPE-CODE KIND TARGET, the
/// target an address or "#" and the bookmark's name (outside links are printed, never opened).
ResultCode ListFields(IModel* model, const std::function<DFld*(DomainType)>& fieldsOf,
                      DBkmkMgr* bookmarks, std::string* text) {
    // Goes through the same seven stories that StoryName can name, in the same order, so the
    // output is grouped by story.
    for (unsigned d = 0; d < 7; ++d) {
        const DomainType domain = DomainType(d);
        DFld* fields = fieldsOf(domain);
        // A story without a field table gives a null pointer and is passed over.
        for (unsigned i = 0; fields && i < fields->GetCount(); ++i) {
            unsigned cp = 0;
            wdFLD mark{};
            OSTX_TRY(fields->GetPointByIndex(i, &cp, &mark));
            // The table holds a mark for each part of a field, not one entry per field. Taking
            // only the begin marks gives one line per field, and a nested field gets its own line
            // because it has its own begin.
            if (mark.Mark() != wdFLD::kBegin)
                continue;
            DFieldInfo info;
            OSTX_TRY(model->GetFieldInformation(domain, cp, &info));
            // Asking classifies a field the package left unclassified: its type byte is read
            // again.
            OSTX_TRY(fields->GetPointByIndex(i, &cp, &mark));
            std::string target;
            // Filled by whichever of the two calls below succeeds. The page reference is asked for
            // only if the field isn't an internal link, and both give an index that is turned into
            // a name through the bookmark manager.
            uint32_t bookmark = 0;
            VString value;
            bool found = false;
            if (info.m_type == DFieldInfo::kExternalHyperlink) {
                OSTX_TRY(info.GetExternalHyperlinkData(&value, &found));
                target = EscapedText(value);
            } else if (info.GetInternalHyperlinkData(&bookmark) || info.GetPageRefData(&bookmark)) {
                // The manager is needed only for fields that point at a bookmark, so a document
                // without one can still list its other fields.
                if (!bookmarks)
                    return kErrMissingObject;
                OSTX_TRY(bookmarks->GetBookmarkName(bookmark, &value));
                target.push_back('#'); // appended: g++ 12 warns falsely on "#" + text
                target += EscapedText(value);
            }
            *text += std::string(StoryName(domain)) + '\t' + std::to_string(cp) + '\t';
            // The three dashes stand for limit, result start and nesting, so each line keeps eight
            // columns. A classified field in the main story that begins at 12, has its result at
            // 25 and ends at 40, not nested, starts with main, 12, 40, 25, 0.
            if (info.m_type == DFieldInfo::kNone)
                *text += "-\t-\t-\t";
            else
                *text += std::to_string(info.m_endCp) + '\t' + std::to_string(info.m_resultCp) +
                         '\t' + (info.m_nested ? "1" : "0") + '\t';
            *text += std::to_string(mark.typeOrFlags) + '\t' + KindName(info.m_type) + '\t' +
                     target + '\n';
        }
    }
    return kResultOk;
}

// Lists one file and returns its exit status, 0 when the rows were written.
int FieldsOne(const std::string& path, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    // The rows are gathered here and written only after the whole document was read, so a failure
    // halfway prints none of them.
    std::string text;
    const ResultCode rc = WithOpenDocument(path, [&](IDataProvider* doc) {
        auto* model = dynamic_cast<IModel*>(doc);
        if (!model)
            return kErrNotImplemented;
        // The two document classes name their field accessor differently, GetFields and
        // GetFieldPlex, so each is wrapped in a function of the story and ListFields needs no
        // knowledge of the class. The captured pointer is used only during the call, while the
        // document is open.
        if (auto* binary = dynamic_cast<DWordModel*>(doc))
            return ListFields(
                model, [binary](DomainType domain) { return binary->GetFields(domain); },
                binary->GetBookmarkManagerPointer(), &text);
        if (auto* package = dynamic_cast<DXmlWordModel*>(doc))
            return ListFields(
                model, [package](DomainType domain) { return package->GetFieldPlex(domain); },
                package->GetBookmarkManagerPointer(), &text);
        return kErrNotImplemented;
    });
    // Covers failures of opening as well as those returned by the function above.
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace
} // namespace doccmd

int RunDocFields(Args& args) {
    Options options;
    std::string problem;
    // The empty list means that this verb has no options of its own.
    if (!options.Parse(args, {}, &problem))
        return FailUsage(doccmd::kFieldsUsage, problem);
    if (args.empty())
        return FailUsage(doccmd::kFieldsUsage, "give one file or more");
    // One sink serves all the files, so their rows follow each other in a single output.
    ByteSink out;
    return ForEachFile(args, &out,
                       [&](const std::string& path) { return doccmd::FieldsOne(path, &out); });
}
