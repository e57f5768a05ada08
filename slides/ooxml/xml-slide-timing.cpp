// The part of a slide's "p:timing" that text edits must keep true: the click steps of the main
// sequence whose effects target paragraph ranges of shapes ("p:txEl" / "p:pRg"). Paragraph
// ends typed or removed move those ranges in the part's bytes; an effect whose only paragraph
// goes is removed, and its click step with it when it was the step's only effect.
#include <cstring>
#include <new>
#include <string>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-slide-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_timing {

/// Nested click groups deeper than this are refused as malformed (the reader recurses).
constexpr unsigned kMaxTimingDepth = 32;

// Matches an open start tag only. An element written as an empty tag has its own item type and
// fails this test, which the readers below rely on: they go on to look for an end tag, and an
// empty element has none.
bool StartNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && std::strcmp(item.name, name) == 0;
}
bool EndNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && std::strcmp(item.name, name) == 0;
}

// NodeAttributes turns a position in this table into a kTimingNode value by adding one, so
// "afterEffect" gives 1 and "mainSeq" gives 6. The order here and those constants have to change
// together, and the loop bound of 9 has to match the table's length.
constexpr const char* kNodeTypeNames[] = {"afterEffect", "afterGroup",     "clickEffect",
                                          "clickPar",    "interactiveSeq", "mainSeq",
                                          "tmRoot",      "withEffect",     "withGroup"};

/// `id` (when read before `nodeType`) and the node type of a "p:cTn".
void NodeAttributes(const DXMLTokenizerItem& item, uint32_t* id, uint32_t* type) {
    *type = kTimingNodeNone;
    for (uint32_t i = 0; i < item.attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item.attributes[i];
        if (std::strcmp(a.name, "id") == 0) {
            *id = uint32_t(XmlSignedDecimal(a.value));
        } else if (std::strcmp(a.name, "nodeType") == 0) {
            for (uint32_t t = 0; t < 9; ++t)
                if (std::strcmp(a.value, kNodeTypeNames[t]) == 0)
                    *type = t + 1;
            // Reading stops at the node type, known or not. A name missing from the table leaves
            // kTimingNodeNone, the same result as a node without the attribute, and the callers
            // then treat it as a plain container.
            return;
        }
    }
}

// Sequences and the root are left out. The click, after and with groups count as effects too, so
// GroupContent hands them to Effect instead of descending through them as it does for untyped
// nodes.
bool IsEffectType(uint32_t type) {
    return type == kTimingNodeAfterEffect || type == kTimingNodeAfterGroup ||
           type == kTimingNodeClickEffect || type == kTimingNodeClickPar ||
           type == kTimingNodeWithEffect || type == kTimingNodeWithGroup;
}

// Turns a failed allocation into a false result, so that callers can report it as a ResultCode and
// no exception passes through the nested lambdas of the reader.
template <class V, class T> bool Append(V& vector, T&& value) {
    try {
        vector.push_back(std::forward<T>(value));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/// The reader of one "p:timing", over the part's tokenizer.
class TimingReader {
public:
    TimingReader(DXMLTokenizer* tokenizer, uint32_t base, std::vector<XmlTimingGroup>* groups)
        : m_tokenizer(tokenizer), m_base(base), m_groups(groups) {}

    // The end of the input counts as malformed here, because the reader asks for items only while
    // an element it has entered is still open.
    ResultCode Next(DXMLTokenizerItem* item) {
        const unsigned code = m_tokenizer->ParseItem(item);
        if (code == kXMLEndOfInput)
            return kErrPptxMalformedXml;
        return XmlTokenizerResult(code);
    }
    // Moves past the whole element whose start tag was read last, nested elements included. It has
    // to be called before another item is read, or it would skip a different element.
    ResultCode Skip() {
        const unsigned code = m_tokenizer->SkipElement(nullptr, nullptr);
        if (code == kXMLEndOfInput)
            return kErrPptxMalformedXml;
        return XmlTokenizerResult(code);
    }
    /// Children of the current start tag `name` up to its end tag; `each` sees every start
    /// tag and must consume it.
    template <class F> ResultCode Children(DXMLTokenizerItem* item, const char* name, F each) {
        // The first end tag called `name` is taken as the end of this element. That holds for
        // nested elements of the same name, such as a "p:par" inside a "p:par", only because
        // `each` has consumed every inner element with its end tag. Empty tags, text and other
        // items are passed over without a call.
        for (;;) {
            OSTX_TRY(Next(item));
            if (EndNamed(*item, name))
                return kResultOk;
            if (item->type == XMLItemStartTag)
                OSTX_TRY(each());
        }
    }

    // Walks down p:timing, p:tnLst, p:par and p:cTn, skipping whatever lies beside that path, and
    // goes on to Root only for a node of type "tmRoot". All levels share one `item`, which each
    // read overwrites, so a lambda must take what it needs from a tag before it reads further.
    ResultCode Timing(DXMLTokenizerItem* item) {
        return Children(item, "p:timing", [&]() -> ResultCode {
            if (!StartNamed(*item, "p:tnLst"))
                return Skip();
            return Children(item, "p:tnLst", [&]() -> ResultCode {
                if (!StartNamed(*item, "p:par"))
                    return Skip();
                return Children(item, "p:par", [&]() -> ResultCode {
                    if (!StartNamed(*item, "p:cTn"))
                        return Skip();
                    uint32_t id = 0, type = 0;
                    NodeAttributes(*item, &id, &type);
                    return type == kTimingNodeTmRoot ? Root(item) : Skip();
                });
            });
        });
    }

    // Continues through p:childTnLst and p:seq to the p:cTn whose type is "mainSeq". Other
    // sequences, the interactive ones among them, are skipped and leave no groups, so paragraph
    // edits do not touch their ranges.
    ResultCode Root(DXMLTokenizerItem* item) {
        return Children(item, "p:cTn", [&]() -> ResultCode {
            if (!StartNamed(*item, "p:childTnLst"))
                return Skip();
            return Children(item, "p:childTnLst", [&]() -> ResultCode {
                if (!StartNamed(*item, "p:seq"))
                    return Skip();
                return Children(item, "p:seq", [&]() -> ResultCode {
                    if (!StartNamed(*item, "p:cTn"))
                        return Skip();
                    uint32_t id = 0, type = 0;
                    NodeAttributes(*item, &id, &type);
                    return type == kTimingNodeMainSeq ? MainSequence(item) : Skip();
                });
            });
        });
    }

    /// Each "p:par" of a "p:childTnLst": `onNode` gets its offset and its "p:cTn".
    template <class F> ResultCode EachPar(DXMLTokenizerItem* item, F onNode) {
        return Children(item, "p:cTn", [&]() -> ResultCode {
            if (!StartNamed(*item, "p:childTnLst"))
                return Skip();
            return Children(item, "p:childTnLst", [&]() -> ResultCode {
                if (!StartNamed(*item, "p:par"))
                    return Skip();
                // Taken before the children are read, since `item` describes the p:cTn by the time
                // onNode runs. The p:par is the element that is later cut from the part, so its
                // offset is the one to keep. onNode must consume the p:cTn it is given.
                const uint32_t parOffset = m_base + item->start;
                return Children(item, "p:par", [&]() -> ResultCode {
                    if (!StartNamed(*item, "p:cTn"))
                        return Skip();
                    uint32_t id = 0, type = 0;
                    NodeAttributes(*item, &id, &type);
                    return onNode(parOffset, id, type);
                });
            });
        });
    }

    ResultCode MainSequence(DXMLTokenizerItem* item) {
        return EachPar(item, [&](uint32_t parOffset, uint32_t id, uint32_t type) -> ResultCode {
            // A click step is a p:par directly under the main sequence without a recognised node
            // type; a typed one at this level is skipped.
            if (type != kTimingNodeNone)
                return Skip();
            XmlTimingGroup group;
            group.id = id;
            group.offset = parOffset;
            const ResultCode rc = GroupContent(item, &group, 0);
            // A step is kept only if it holds an effect with paragraph targets, since no other
            // step needs changing when paragraphs move. It is stored before `rc` is returned, so
            // what was read ahead of an error stays in the list, and running out of memory is
            // reported in preference to that error.
            if (!group.effects.empty() && !Append(*m_groups, std::move(group)))
                return kErrPptxNoMemory;
            return rc;
        });
    }

    ResultCode GroupContent(DXMLTokenizerItem* item, XmlTimingGroup* group, unsigned depth) {
        // The click step itself is depth 0 and each untyped p:par inside it adds one, so depth 32
        // is still read and depth 33 is refused before the stack grows further.
        if (depth > kMaxTimingDepth)
            return kErrPptxMalformedXml;
        return EachPar(item, [&](uint32_t parOffset, uint32_t id, uint32_t type) -> ResultCode {
            // An untyped p:par is only a wrapper, and its effects join the group of the outer
            // click step. With step, wrapper and a "clickEffect" nested in that order,
            // MainSequence calls this at depth 0, the wrapper calls it at depth 1, and there
            // Effect adds to the same `group`.
            if (type == kTimingNodeNone)
                return GroupContent(item, group, depth + 1);
            if (IsEffectType(type))
                return Effect(item, group, id, parOffset);
            return Skip();
        });
    }

    ResultCode Effect(DXMLTokenizerItem* item, XmlTimingGroup* group, uint32_t id,
                      uint32_t parOffset) {
        XmlTimingEffect effect;
        effect.id = id;
        effect.offset = parOffset;
        const ResultCode rc = Children(item, "p:cTn", [&]() -> ResultCode {
            if (!StartNamed(*item, "p:childTnLst"))
                return Skip();
            return Children(item, "p:childTnLst", [&]() -> ResultCode {
                // A copy, because `item` is overwritten by the reads below while Children still
                // compares end tags with this name.
                const std::string behaviour = item->name;
                if (behaviour != "p:set" && behaviour != "p:anim" && behaviour != "p:animEffect")
                    return Skip();
                return Children(item, behaviour.c_str(), [&]() -> ResultCode {
                    if (!StartNamed(*item, "p:cBhvr"))
                        return Skip();
                    return Children(item, "p:cBhvr", [&]() -> ResultCode {
                        if (!StartNamed(*item, "p:tgtEl"))
                            return Skip();
                        // Targets of all behaviours of the effect collect in one list. A p:set and
                        // a p:animEffect on the same paragraph give two entries, each with the
                        // offset of its own tag, and both tags have to be rewritten when the range
                        // moves.
                        return Target(item, &effect);
                    });
                });
            });
        });
        // Effects that name no paragraph range, such as those on a whole shape, are dropped here,
        // which can leave the group empty as well.
        if (!effect.targets.empty() && !Append(group->effects, std::move(effect)))
            return kErrPptxNoMemory;
        return rc;
    }

    ResultCode Target(DXMLTokenizerItem* item, XmlTimingEffect* effect) {
        return Children(item, "p:tgtEl", [&]() -> ResultCode {
            if (!StartNamed(*item, "p:spTgt"))
                return Skip();
            // Has to be read now: the attribute belongs to the p:spTgt tag, and the next read
            // replaces `item`.
            const char* spidText = item->GetXMLAttrValue("spid");
            const bool hasShape = spidText != nullptr;
            const uint32_t spid = hasShape ? atoui(spidText) : 0;
            return Children(item, "p:spTgt", [&]() -> ResultCode {
                if (!StartNamed(*item, "p:txEl"))
                    return Skip();
                // Children reports start tags only, while a p:pRg is expected as an empty tag, so
                // this level has a loop of its own. Start tags are skipped whole, to keep an inner
                // end tag from being mistaken for the end of p:txEl.
                for (;;) {
                    OSTX_TRY(Next(item));
                    if (EndNamed(*item, "p:txEl"))
                        return kResultOk;
                    if (item->type == XMLItemStartTag) {
                        OSTX_TRY(Skip());
                        continue;
                    }
                    if (item->type != XMLItemEmptyTag || std::strcmp(item->name, "p:pRg") != 0)
                        continue;
                    const char* st = item->GetXMLAttrValue("st");
                    const char* end = item->GetXMLAttrValue("end");
                    // Without a shape id or either bound the range cannot be matched to a
                    // paragraph later, so it is passed over and its bytes stay as they are.
                    if (!hasShape || !st || !end)
                        continue;
                    XmlTimingTarget target{spid, m_base + item->start, atoui(st), atoui(end)};
                    if (!Append(effect->targets, target))
                        return kErrPptxNoMemory;
                }
            });
        });
    }

private:
    DXMLTokenizer* m_tokenizer;
    uint32_t m_base;
    std::vector<XmlTimingGroup>* m_groups;
};

} // namespace xml_slide_timing

void DXmlSlidePart::ClearAnimations() {
    m_timingGroups.clear();
}

ResultCode DXmlSlidePart::ParseAnimations() {
    using namespace xml_slide_timing;
    // Cleared before anything can fail, so groups of an earlier parse never mix with new ones. A
    // slide without timing, or with an empty p:timing, succeeds with no groups.
    ClearAnimations();
    if (m_timingOffset == kXmlUnset)
        return kResultOk;
    OSTX_TRY(StartAt(m_timingOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (item.type == XMLItemEmptyTag && std::strcmp(item.name, "p:timing") == 0)
        return kResultOk;
    if (!StartNamed(item, "p:timing"))
        return kErrPptxMalformedXml;
    TimingReader reader(&m_tokenizer, m_base, &m_timingGroups);
    return reader.Timing(&item);
}

// The stored offsets are what later edits pass to StartAt, so an edit of the part's bytes has to
// be carried through every level: the p:timing, the steps, the effects and the targets.
void DXmlSlidePart::UpdateTimingOffsets(uint32_t offset, int32_t change) {
    ShiftOffset(&m_timingOffset, offset, change);
    for (XmlTimingGroup& g : m_timingGroups) {
        ShiftOffset(&g.offset, offset, change);
        for (XmlTimingEffect& e : g.effects) {
            ShiftOffset(&e.offset, offset, change);
            for (XmlTimingTarget& t : e.targets)
                ShiftOffset(&t.offset, offset, change);
        }
    }
}

// Expects `first` and `last` to hold the new numbers already and `offset` to point at the old tag.
ResultCode DXmlSlidePart::UpdateTargetInFile(XmlTimingTarget* target) {
    OSTX_TRY(StartAt(target->offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    // The old tag is read back both for its length and to confirm that the offset still lands on a
    // p:pRg before any bytes are removed.
    if (item.type != XMLItemEmptyTag || std::strcmp(item.name, "p:pRg") != 0)
        return kErrPptxMalformedXml;
    const uint32_t oldLength = item.end - item.start;
    // The tag is replaced whole because its length can change: going from st="9" end="9" to st="9"
    // end="10" makes it one byte longer.
    const std::string tag = "<p:pRg st=\"" + std::to_string(target->first) + "\" end=\"" +
                            std::to_string(target->last) + "\"/>";
    OSTX_TRY(RemoveBytes(nullptr, target->offset, target->offset + oldLength));
    return InsertBytes(nullptr, target->offset, tag.data(), uint32_t(tag.size()));
}

ResultCode DXmlSlidePart::RemoveTimingGroupOrEffectFromFile(uint32_t offset) {
    OSTX_TRY(StartAt(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    if (item.type == XMLItemStartTag)
        OSTX_TRY(Skip());
    // Up to the item that follows, so the white space before it goes as well.
    const unsigned code = m_tokenizer.ParseItem(&item);
    // The end of the input is accepted here, unlike in the reader, because the item is wanted only
    // for the place where it starts.
    if (code != kXMLOk && code != kXMLEndOfInput)
        return XmlTokenizerResult(code);
    return RemoveBytes(nullptr, offset, m_base + item.start);
}

ResultCode DXmlSlidePart::AddParagraphToTimings(DXmlShape* shape, uint32_t paragraph) {
    if (!shape)
        return kErrBadArgument;
    for (XmlTimingGroup& g : m_timingGroups) {
        for (XmlTimingEffect& e : g.effects) {
            for (XmlTimingTarget& t : e.targets) {
                if (t.shapeId != shape->id)
                    continue;
                // For a range 2 to 4, a new paragraph 1 moves it to 3 to 5, while a new paragraph
                // 2, 3 or 4 widens it to 2 to 5, so one inserted at the first position joins the
                // effect. Paragraph 5 lies behind the range and changes nothing, and its tag is
                // not rewritten.
                if (paragraph < t.first) {
                    ++t.first;
                    ++t.last;
                } else if (t.last >= paragraph) {
                    ++t.last;
                } else {
                    continue;
                }
                OSTX_TRY(UpdateTargetInFile(&t));
            }
        }
    }
    return kResultOk;
}

ResultCode DXmlSlidePart::RemoveParagraphFromTimings(DXmlShape* shape, uint32_t paragraph) {
    if (!shape)
        return kErrBadArgument;
    for (size_t g = 0; g < m_timingGroups.size();) {
        bool groupGone = false;
        auto& effects = m_timingGroups[g].effects;
        // The order of this test matters: once the group is erased, `effects` refers to an element
        // that is gone, so groupGone must be checked before the size is read.
        for (size_t e = 0; !groupGone && e < effects.size();) {
            bool effectGone = false;
            auto& targets = effects[e].targets;
            for (size_t i = 0; i < targets.size(); ++i) {
                XmlTimingTarget& t = targets[i];
                if (t.shapeId != shape->id)
                    continue;
                // For a range 2 to 4, removing paragraph 1 gives 1 to 3 and removing 3 gives 2 to
                // 3; removing 5 matches no branch. `first` cannot drop below zero, as it is
                // greater than `paragraph` here.
                if (paragraph < t.first) {
                    --t.first;
                    --t.last;
                    OSTX_TRY(UpdateTargetInFile(&t));
                } else if (t.last >= paragraph && t.first != t.last) {
                    --t.last;
                    OSTX_TRY(UpdateTargetInFile(&t));
                } else if (t.first == t.last && t.first == paragraph) {
                    // A range of just the removed paragraph has nothing left to animate. The bytes
                    // go first, because the offset is read from the entry that is then erased; if
                    // the removal fails, the entry is still in the list.
                    if (effects.size() == 1) {
                        OSTX_TRY(RemoveTimingGroupOrEffectFromFile(m_timingGroups[g].offset));
                        m_timingGroups.erase(m_timingGroups.begin() + long(g));
                        groupGone = true;
                    } else {
                        OSTX_TRY(RemoveTimingGroupOrEffectFromFile(effects[e].offset));
                        effects.erase(effects.begin() + long(e));
                        effectGone = true;
                    }
                    // The remaining targets belonged to the element just removed, and `targets` no
                    // longer refers to this effect.
                    break;
                }
            }
            // After an erase the next entry has moved into this index, so stepping on would miss
            // it. The group index below follows the same rule.
            if (!effectGone && !groupGone)
                ++e;
        }
        if (!groupGone)
            ++g;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
