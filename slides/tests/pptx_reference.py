#!/usr/bin/python3
"""An independent reading of presentation packages with zipfile and xml.etree, for the checks
that compare what the package readers make of a .pptx with what the XML plainly says.

usage: pptx_reference.py MODE LISTFILE

LISTFILE names one package per line; in modes that read parts a line may add, after a tab,
the part names to read (tab-separated) instead of every part of the package's kind. Output is
one "PACKAGE <path>" line per package followed by its lines; a package that cannot be read
gives "ERROR <reason>" (and a part "PARTERROR <part> <reason>"). Lengths are master units,
576 to the inch (EMU * 10 / 15875, truncated toward zero), unless said otherwise.

modes
  slides  the presentation part (found through the package's officeDocument relationship):
            MAIN <part>
            SIZE <cx> <cy>             (5760 4320 without p:sldSz)
            SLIDE <id> <rid> <part>    in show order (<part> "?" when the rId names nothing)
            MASTER <id> <rid> <part>   (<id> "-" when absent)
            NOTESMASTER <rid> <part>   when declared
            CUSTSHOWS <count>
  shapes  every slide, layout, master and notes-slide part (by folder), sorted by name:
            PART <part> <kind>         kind 1 slide, 2 master, 3 layout, 4 notes
            SHAPE <id> <kind> <parent> <ph> <anchor> <child> <emu>   (tab-separated)
          in document order (a group before its members), children of p:spTree only
          (mc:AlternateContent and other wrappers are not looked into). kind 1 p:sp,
          2 p:cxnSp, 3 p:pic, 4 p:graphicFrame, 5 p:grpSp; parent the enclosing group's id
          or "-"; ph "-" or "<type>:<idx>" (type "body" and idx 0 when absent); anchor
          "l,t,r,b" in master units from the shape's xfrm (p:spPr/a:xfrm, p:grpSpPr/a:xfrm
          or p:xfrm), "-" without one; child the group's "l,t,r,b" from a:chOff/a:chExt
          (groups only, "-" otherwise); emu the xfrm's "x,y,cx,cy" as written.
            TABLE <id>                 after a graphic frame holding a DrawingML table
  theme   every theme part (ppt/theme/*.xml), sorted by name:
            THEME <part>
            COLOR <name> <0x00BBGGRR>  dk1 lt1 dk2 lt2 accent1-6 hlink folHlink, in that
                                       order (a sysClr by its lastClr, "-" when missing)
            FONT major|minor <latin typeface>
  vml     every OLE object frame (p:oleObj with spid) of every slide, in slide part order:
            OLE <slide part> <spid> <picture part or ->
          the picture the slide's VML drawing (vmlDrawing relationship) gives the v:shape of
          that id: the o:relid of its v:imagedata resolved through the drawing's relationships
          (the last one when several shapes carry the id).
"""
import posixpath
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "v": "urn:schemas-microsoft-com:vml",
    "o": "urn:schemas-microsoft-com:office:office",
}
R_ID = "{%s}id" % NS["r"]
O_RELID = "{%s}relid" % NS["o"]


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


def master_units(emu):
    v = int(emu) * 10
    return -((-v) // 15875) if v < 0 else v // 15875


def resolve(base, target):
    if target.startswith("/"):
        joined = posixpath.normpath(target)
    else:
        joined = posixpath.normpath(posixpath.join(base, target))
    return joined.lstrip("/")


def rels_of(z, part):
    """{rId: (type's last segment, part name)} of a part's relationships."""
    folder, name = posixpath.split(part)
    rels_name = posixpath.join(folder, "_rels", name + ".rels")
    try:
        root = ET.fromstring(z.read(rels_name))
    except KeyError:
        return {}
    out = {}
    for rel in root.iter(q("rel:Relationship")):
        rid, target = rel.get("Id"), rel.get("Target")
        if rid is None or target is None:
            continue
        kind = (rel.get("Type") or "").rsplit("/", 1)[-1]
        if rel.get("TargetMode") == "External":
            out[rid] = (kind, target)
        else:
            out[rid] = (kind, resolve(folder, target))
    return out


def main_part(z):
    for kind, part in rels_of(z, "").values():
        if kind == "officeDocument":
            return part
    return "ppt/presentation.xml"


def slides(z, out):
    main = main_part(z)
    out.append("MAIN " + main)
    root = ET.fromstring(z.read(main))
    rels = rels_of(z, main)
    size = root.find("p:sldSz", NS)
    if size is not None:
        out.append("SIZE %d %d" % (master_units(size.get("cx", "0")),
                                   master_units(size.get("cy", "0"))))
    else:
        out.append("SIZE 5760 4320")
    for el in root.findall("p:sldIdLst/p:sldId", NS):
        rid = el.get(R_ID)
        out.append("SLIDE %s %s %s" % (el.get("id"), rid, rels.get(rid, ("", "?"))[1]))
    for el in root.findall("p:sldMasterIdLst/p:sldMasterId", NS):
        rid = el.get(R_ID)
        out.append("MASTER %s %s %s" % (el.get("id") or "-", rid, rels.get(rid, ("", "?"))[1]))
    for el in root.findall("p:notesMasterIdLst/p:notesMasterId", NS):
        rid = el.get(R_ID)
        out.append("NOTESMASTER %s %s" % (rid, rels.get(rid, ("", "?"))[1]))
    out.append("CUSTSHOWS %d" % len(root.findall("p:custShowLst/p:custShow", NS)))


PART_KINDS = [("ppt/slides/", 1), ("ppt/slideMasters/", 2), ("ppt/slideLayouts/", 3),
              ("ppt/notesSlides/", 4)]
SHAPE_KINDS = {q("p:sp"): 1, q("p:cxnSp"): 2, q("p:pic"): 3, q("p:graphicFrame"): 4,
               q("p:grpSp"): 5}
TABLE_URI = "http://schemas.openxmlformats.org/drawingml/2006/table"


def part_kind(name):
    if "/_rels/" in name or not name.endswith(".xml"):
        return None
    for folder, kind in PART_KINDS:
        if name.startswith(folder) and "/" not in name[len(folder):]:
            return kind
    return None


def rect(off, ext, x="x", y="y", cx="cx", cy="cy"):
    if off is None or ext is None:
        return None
    vx, vy = int(off.get(x, "0")), int(off.get(y, "0"))
    vcx, vcy = int(ext.get(cx, "0")), int(ext.get(cy, "0"))
    return vx, vy, vcx, vcy


def ltrb(r):
    if r is None:
        return "-"
    x, y, cx, cy = r
    return "%d,%d,%d,%d" % (master_units(x), master_units(y), master_units(x + cx),
                            master_units(y + cy))


def shape_lines(el, parent, out):
    kind = SHAPE_KINDS[el.tag]
    nv = el[0] if len(el) else None
    cnv = nv.find("p:cNvPr", NS) if nv is not None else None
    sid = cnv.get("id", "0") if cnv is not None else "0"
    ph = nv.find("p:nvPr/p:ph", NS) if nv is not None else None
    ph_text = "-" if ph is None else "%s:%s" % (ph.get("type", "body"), ph.get("idx", "0"))
    if kind == 5:
        xfrm = el.find("p:grpSpPr/a:xfrm", NS)
    elif kind == 4:
        xfrm = el.find("p:xfrm", NS)
    else:
        xfrm = el.find("p:spPr/a:xfrm", NS)
    anchor = child = None
    if xfrm is not None:
        anchor = rect(xfrm.find("a:off", NS), xfrm.find("a:ext", NS))
        if kind == 5:
            child = rect(xfrm.find("a:chOff", NS), xfrm.find("a:chExt", NS))
    emu = "-" if anchor is None else "%d,%d,%d,%d" % anchor
    out.append("\t".join(["SHAPE", sid, str(kind), parent, ph_text, ltrb(anchor),
                          ltrb(child) if kind == 5 else "-", emu]))
    if kind == 4:
        data = el.find("a:graphic/a:graphicData", NS)
        if data is not None and data.get("uri") == TABLE_URI:
            out.append("TABLE " + sid)
    if kind == 5:
        for sub in el:
            if sub.tag in SHAPE_KINDS:
                shape_lines(sub, sid, out)


def shapes(z, parts, out):
    names = parts or sorted(n for n in z.namelist() if part_kind(n))
    for name in names:
        kind = part_kind(name) or 1
        try:
            root = ET.fromstring(z.read(name))
        except Exception as e:  # noqa: BLE001 - the line says why
            out.append("PARTERROR %s %s" % (name, type(e).__name__))
            continue
        out.append("PART %s %d" % (name, kind))
        tree = root.find("p:cSld/p:spTree", NS)
        if tree is None:
            continue
        for el in tree:
            if el.tag in SHAPE_KINDS:
                shape_lines(el, "-", out)


THEME_COLORS = ["dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
                "accent5", "accent6", "hlink", "folHlink"]


def bgr(hex_text):
    if hex_text is None or not re.fullmatch(r"[0-9A-Fa-f]{6}", hex_text):
        return "-"
    v = int(hex_text, 16)
    return "0x%08X" % (((v & 0xFF) << 16) | (v & 0xFF00) | (v >> 16))


def theme(z, parts, out):
    names = parts or sorted(n for n in z.namelist()
                            if re.fullmatch(r"ppt/theme/[^/]+\.xml", n))
    for name in names:
        try:
            root = ET.fromstring(z.read(name))
        except Exception as e:  # noqa: BLE001
            out.append("PARTERROR %s %s" % (name, type(e).__name__))
            continue
        out.append("THEME " + name)
        scheme = root.find("a:themeElements/a:clrScheme", NS)
        for colour in THEME_COLORS:
            el = scheme.find("a:" + colour, NS) if scheme is not None else None
            value = "-"
            if el is not None and len(el):
                c = el[0]
                if c.tag == q("a:srgbClr"):
                    value = bgr(c.get("val"))
                elif c.tag == q("a:sysClr"):
                    value = bgr(c.get("lastClr"))
            out.append("COLOR %s %s" % (colour, value))
        fonts = root.find("a:themeElements/a:fontScheme", NS)
        for which in ("major", "minor"):
            latin = fonts.find("a:%sFont/a:latin" % which, NS) if fonts is not None else None
            out.append("FONT %s %s" % (which, latin.get("typeface", "") if latin is not None
                                       else "-"))


def vml(z, out):
    names = sorted(n for n in z.namelist() if part_kind(n) == 1)
    for name in names:
        root = ET.fromstring(z.read(name))
        rels = rels_of(z, name)
        drawing = None
        for kind, target in sorted(rels.items()):
            if target[0] == "vmlDrawing":
                drawing = target[1]
                break
        for ole in root.iter(q("p:oleObj")):
            spid = ole.get("spid")
            if spid is None:
                continue
            picture = "-"
            if drawing is not None:
                vroot = ET.fromstring(z.read(drawing))
                vrels = rels_of(z, drawing)
                for shape in vroot.iter(q("v:shape")):
                    if shape.get("id") != spid:
                        continue
                    for image in shape.iter(q("v:imagedata")):
                        rid = image.get(O_RELID)
                        if rid in vrels:
                            picture = vrels[rid][1]
            out.append("OLE %s %s %s" % (name, spid, picture))


def main():
    mode, listfile = sys.argv[1], sys.argv[2]
    with open(listfile) as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    out = []
    for line in lines:
        fields = line.split("\t")
        path, parts = fields[0], fields[1:]
        out.append("PACKAGE " + path)
        try:
            with zipfile.ZipFile(path) as z:
                if mode == "slides":
                    slides(z, out)
                elif mode == "shapes":
                    shapes(z, parts, out)
                elif mode == "theme":
                    theme(z, parts, out)
                elif mode == "vml":
                    vml(z, out)
                else:
                    sys.exit("unknown mode " + mode)
        except Exception as e:  # noqa: BLE001 - the package is refused: the line says why
            out.append("ERROR " + type(e).__name__)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
