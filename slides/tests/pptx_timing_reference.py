#!/usr/bin/python3
"""The paragraph targets of slides' main animation sequences, read with zipfile and xml.etree,
for the check of the slide part's timing model.

usage: pptx_timing_reference.py PACKAGE...

For each package "PACKAGE <path>", then for every slide part (ppt/slides/*.xml, by name) with
targets "PART <name>" and one line per target in document order:
  TARGET <group id> <effect id> <spid> <st> <end>
A click step is a p:par of the main sequence (p:cTn nodeType="mainSeq") whose p:cTn has no
nodeType; its effects are the p:cTn with an effect node type (afterEffect, afterGroup,
clickEffect, clickPar, withEffect, withGroup) found in its p:par children, through nested
steps without node type; an effect's targets are the p:pRg of p:txEl in p:spTgt of p:tgtEl in
the p:cBhvr of its p:set, p:anim and p:animEffect behaviours.
"""
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_reference import NS, q  # noqa: E402

EFFECTS = {"afterEffect", "afterGroup", "clickEffect", "clickPar", "withEffect", "withGroup"}


def pars(ctn):
    for par in ctn.findall("p:childTnLst/p:par", NS):
        node = par.find("p:cTn", NS)
        if node is not None:
            yield node


def effect_targets(node):
    out = []
    for child in node.findall("p:childTnLst/*", NS):
        if child.tag not in (q("p:set"), q("p:anim"), q("p:animEffect")):
            continue
        for sp in child.findall("p:cBhvr/p:tgtEl/p:spTgt", NS):
            for rg in sp.findall("p:txEl/p:pRg", NS):
                if sp.get("spid") is not None and rg.get("st") is not None and \
                        rg.get("end") is not None:
                    out.append((sp.get("spid"), rg.get("st"), rg.get("end")))
    return out


def group(node, gid, out):
    for child in pars(node):
        kind = child.get("nodeType")
        if kind is None:
            group(child, gid, out)
        elif kind in EFFECTS:
            for spid, st, end in effect_targets(child):
                out.append("TARGET %s %s %s %s %s" % (gid, child.get("id"), spid, st, end))


def slide(root, out):
    for ctn in root.iter(q("p:cTn")):
        if ctn.get("nodeType") != "mainSeq":
            continue
        for step in pars(ctn):
            if step.get("nodeType") is None:
                group(step, step.get("id"), out)


def main():
    out = []
    for path in sys.argv[1:]:
        out.append("PACKAGE " + path)
        with zipfile.ZipFile(path) as z:
            for name in sorted(z.namelist()):
                if not (name.startswith("ppt/slides/") and name.endswith(".xml")) or \
                        "/_rels/" in name:
                    continue
                lines = []
                timing = ET.fromstring(z.read(name)).find("p:timing", NS)
                if timing is not None:
                    slide(timing, lines)
                if lines:
                    out.append("PART " + name)
                    out.extend(lines)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
