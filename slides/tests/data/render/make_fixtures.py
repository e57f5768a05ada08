#!/usr/bin/python3
"""Writes drawing.pptx, the deck behind the slide renderer's golden pictures: one small feature
per slide, text in Arial (Liberation Sans under the tests' pinned fonts), slides 4:3.

    make_fixtures.py            writes drawing.pptx and picture.png beside this script
    make_fixtures.py --ppt      also converts drawing.pptx to drawing.ppt with LibreOffice (done
                                once; the .ppt is kept in the tree, so that a LibreOffice update
                                does not move the pictures)
    make_fixtures.py --pie      also writes pie-chart.pptx: one slide holding a pie chart whose
                                title is its one series' name (no text of its own, the automatic
                                title not deleted) and whose legend stands at its right
    make_fixtures.py --measure GOLDEN_DIR
                                LibreOffice's rendering of drawing.pptx (one soffice batch to
                                PDF, pdftoppm at 480 x 360, `compare -metric RMSE`) against
                                GOLDEN_DIR/NAME.png; prints each slide's normalised RMSE

The writer is deterministic (fixed zip times), so running it again gives the same bytes.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EMU = 914400  # per inch
SLIDE_W, SLIDE_H = 9144000, 6858000

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def inch(v):
    return int(v * EMU)


# ----------------------------------------------------------------------------- the picture

def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def picture_pixel(x, y):
    # Four quadrants and a dark frame, so that a crop shows which parts are left.
    if x < 2 or y < 2 or x >= 78 or y >= 58:
        return (20, 20, 20)
    if y < 30:
        return (220, 40, 40) if x < 40 else (40, 160, 60)
    return (40, 70, 200) if x < 40 else (240, 200, 30)


PICTURE = png(80, 60, picture_pixel)

# ----------------------------------------------------------------------------- shapes


class Ids:
    def __init__(self):
        self.n = 1

    def next(self):
        self.n += 1
        return self.n


def xfrm(x, y, w, h, extra="", tag="a:xfrm"):
    return ('<%s%s><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></%s>'
            % (tag, extra, inch(x), inch(y), inch(w), inch(h), tag))


def solid(rgb):
    return '<a:solidFill><a:srgbClr val="%s"/></a:solidFill>' % rgb


def line(rgb, width_pt=1.0, inner=""):
    return '<a:ln w="%d">%s%s</a:ln>' % (int(width_pt * 12700), solid(rgb), inner)


def run(text, size=18, extra=""):
    return ('<a:r><a:rPr lang="en-US" sz="%d"%s><a:latin typeface="Arial"/></a:rPr>'
            '<a:t>%s</a:t></a:r>' % (size * 100, extra, text))


def para(runs, ppr=""):
    return "<a:p>%s%s</a:p>" % (ppr, "".join(runs))


def body(paras, anchor="t", wrap="square"):
    return ('<p:txBody><a:bodyPr wrap="%s" anchor="%s"/><a:lstStyle/>%s</p:txBody>'
            % (wrap, anchor, "".join(paras)))


def shape(ids, x, y, w, h, geom="rect", fill="", ln="", text="", extra_xfrm="", name="Shape"):
    i = ids.next()
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s %d"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
            '<p:spPr>%s<a:prstGeom prst="%s"><a:avLst/></a:prstGeom>%s%s</p:spPr>%s</p:sp>'
            % (i, name, i, xfrm(x, y, w, h, extra_xfrm), geom, fill, ln, text))


def textbox(ids, x, y, w, h, paras, anchor="t", ln=""):
    return shape(ids, x, y, w, h, fill="", ln=ln, text=body(paras, anchor), name="TextBox")


def title(ids, text):
    return textbox(ids, 0.5, 0.2, 9.0, 0.8, [para([run(text, 28)])])


def slide_xml(shapes, background=""):
    bg = "<p:bg><p:bgPr>%s<a:effectLst/></p:bgPr></p:bg>" % background if background else ""
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:sld %s><p:cSld>%s'
            '<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
            '</p:nvGrpSpPr><p:grpSpPr/>%s</p:spTree></p:cSld><p:clrMapOvr>'
            '<a:masterClrMapping/></p:clrMapOvr></p:sld>' % (NS, bg, "".join(shapes)))


# ----------------------------------------------------------------------------- the slides
# Each entry: (name, layout number, shapes, own background, extra relationships).

def slides():
    out = []

    # Backgrounds: the first layout carries one, the second leaves the master's showing, and a
    # slide of its own overrides both.
    ids = Ids()
    out.append(("background-layout", 1, [title(ids, "Layout background"),
                                         shape(ids, 3, 3, 4, 2, fill=solid("FFFFFF"),
                                               ln=line("000000"))], "", []))
    ids = Ids()
    out.append(("background-master", 2, [title(ids, "Master background"),
                                         shape(ids, 3, 3, 4, 2, fill=solid("FFFFFF"),
                                               ln=line("000000"))], "", []))
    ids = Ids()
    out.append(("background-slide", 1, [title(ids, "Slide background")], solid("C8E6C8"), []))

    # A group whose child space is half its own size: its children draw twice as large.
    ids = Ids()
    gid = ids.next()
    children = (shape(ids, 0.5, 0.5, 1.5, 1, fill=solid("DD3333"), ln=line("000000")) +
                shape(ids, 2.5, 0.5, 1.5, 1, geom="roundRect", fill=solid("3366DD")) +
                shape(ids, 0.5, 2, 3.5, 0.5, fill=solid("33AA55")))
    group = ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="%d" name="Group"/><p:cNvGrpSpPr/><p:nvPr/>'
             '</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/>'
             '<a:chOff x="0" y="0"/><a:chExt cx="%d" cy="%d"/></a:xfrm></p:grpSpPr>%s</p:grpSp>'
             % (gid, inch(1), inch(1.5), inch(9), inch(5.5), inch(4.5), inch(2.75), children))
    out.append(("scaled-group", 1, [title(ids, "Scaled group"), group], "", []))

    # A table of two rows and three columns with borders of two widths and colours.
    ids = Ids()

    def cell(text, fill, border):
        borders = "".join('<a:%s w="%d"><a:solidFill><a:srgbClr val="%s"/></a:solidFill></a:%s>'
                          % (side, 25400, border, side) for side in ("lnL", "lnR", "lnT", "lnB"))
        return ('<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>%s</a:txBody><a:tcPr>%s%s</a:tcPr>'
                '</a:tc>' % (para([run(text, 16)]), borders, solid(fill)))
    rows = "".join('<a:tr h="%d">%s</a:tr>' % (inch(0.8), "".join(
        cell("R%dC%d" % (r, c), "E0E8F8" if r else "FFE0B0", "202060" if c else "C02020")
        for c in range(3))) for r in range(2))
    grid = "".join('<a:gridCol w="%d"/>' % inch(2.5) for _ in range(3))
    table = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="Table"/>'
             '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/>'
             '</p:nvGraphicFramePr>%s<a:graphic><a:graphicData '
             'uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblPr/>'
             '<a:tblGrid>%s</a:tblGrid>%s</a:tbl></a:graphicData></a:graphic></p:graphicFrame>'
             % (ids.next(), xfrm(1.25, 2, 7.5, 1.6, tag="p:xfrm"), grid, rows))
    out.append(("bordered-table", 1, [title(ids, "Bordered table"), table], "", []))

    # The picture cropped by a quarter from the left and top, and by a tenth from the right.
    ids = Ids()

    def pic(x, y, w, h, crop=""):
        i = ids.next()
        return ('<p:pic><p:nvPicPr><p:cNvPr id="%d" name="Picture %d"/><p:cNvPicPr/><p:nvPr/>'
                '</p:nvPicPr><p:blipFill><a:blip r:embed="rIdPic"/>%s<a:stretch><a:fillRect/>'
                '</a:stretch></p:blipFill><p:spPr>%s<a:prstGeom prst="rect"><a:avLst/>'
                '</a:prstGeom></p:spPr></p:pic>' % (i, i, crop, xfrm(x, y, w, h)))
    out.append(("cropped-picture", 1, [
        title(ids, "Cropped picture"), pic(0.5, 1.5, 4, 3),
        pic(5, 1.5, 4, 3, '<a:srcRect l="25000" t="25000" r="10000"/>')], "", ["picture"]))

    # The picture alone over the whole slide: it draws as the picture drawn by itself.
    ids = Ids()
    out.append(("whole-picture", 1, [pic(0, 0, 10, 7.5)], "", ["picture"]))

    def grad(stops, tail):
        return ('<a:gradFill rotWithShape="1"><a:gsLst>%s</a:gsLst>%s</a:gradFill>'
                % ("".join('<a:gs pos="%d"><a:srgbClr val="%s"/></a:gs>' % s for s in stops),
                   tail))
    two = [(0, "1F4E9A"), (100000, "FFFFFF")]
    ids = Ids()
    out.append(("linear-gradients", 1, [
        title(ids, "Linear gradients"),
        shape(ids, 0.5, 1.5, 4, 2.5, fill=grad(two, '<a:lin ang="0" scaled="1"/>')),
        shape(ids, 5.5, 1.5, 4, 2.5, fill=grad(two, '<a:lin ang="5400000" scaled="1"/>')),
        shape(ids, 0.5, 4.5, 4, 2.5, fill=grad(two, '<a:lin ang="2700000" scaled="1"/>')),
        shape(ids, 5.5, 4.5, 4, 2.5, fill=grad(two, '<a:lin ang="13500000" scaled="1"/>'))],
        "", []))
    ids = Ids()
    out.append(("mirrored-gradient", 1, [
        title(ids, "Mirrored gradient"),
        shape(ids, 1, 1.5, 8, 5, ln=line("000000"),
              fill=grad([(0, "1F4E9A"), (50000, "FFFFFF"), (100000, "1F4E9A")],
                        '<a:lin ang="0" scaled="1"/>'))], "", []))
    ids = Ids()
    out.append(("centre-gradients", 1, [
        title(ids, "Centre gradients"),
        shape(ids, 0.5, 1.5, 4, 4, fill=grad(two, '<a:path path="circle"><a:fillToRect l="50000" '
                                                  't="50000" r="50000" b="50000"/></a:path>')),
        shape(ids, 5.5, 1.5, 4, 4, fill=grad(two, '<a:path path="rect"><a:fillToRect l="50000" '
                                                  't="50000" r="50000" b="50000"/></a:path>'))],
        "", []))

    # Lines with heads of every kind, flipped one way, the other and both.
    ids = Ids()
    lines = [title(ids, "Arrow heads")]
    kinds = [("triangle", "stealth"), ("arrow", "oval"), ("diamond", "triangle")]
    flips = ["", ' flipH="1"', ' flipV="1"', ' flipH="1" flipV="1"']
    for row, (head, tail) in enumerate(kinds):
        for col, flip in enumerate(flips):
            ends = ('<a:headEnd type="%s" w="med" len="med"/><a:tailEnd type="%s" w="lg" '
                    'len="lg"/>' % (head, tail))
            lines.append(shape(ids, 0.5 + col * 2.4, 1.6 + row * 1.9, 1.8, 1.3, geom="line",
                               ln=line("203060", 3, ends), extra_xfrm=flip, name="Line"))
    out.append(("arrow-heads", 1, lines, "", []))

    ids = Ids()
    bullet = '<a:pPr marL="342900" indent="-342900"><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/></a:pPr>'
    number = ('<a:pPr marL="457200" indent="-457200"><a:buFont typeface="Arial"/>'
              '<a:buAutoNum type="%s"/></a:pPr>')
    out.append(("bullets-numbers", 1, [
        title(ids, "Bullets and numbers"),
        textbox(ids, 0.5, 1.5, 4.5, 5, [para([run(t, 20)], bullet)
                                         for t in ("Apples", "Pears", "Plums")]),
        textbox(ids, 5, 1.5, 4.5, 5, [para([run(t, 20)], number % kind) for t, kind in
                                       (("One", "arabicPeriod"), ("Two", "arabicPeriod"),
                                        ("Three", "arabicPeriod"), ("Alpha", "alphaUcParenR"),
                                        ("Beta", "alphaUcParenR"))])], "", []))

    ids = Ids()
    boxes = [title(ids, "Anchoring")]
    for n, anchor in enumerate(("t", "ctr", "b")):
        boxes.append(textbox(ids, 0.5 + n * 3.1, 1.5, 2.8, 5, [para([run("Anchor " + anchor,
                                                                          20)])],
                             anchor=anchor, ln=line("000000")))
    out.append(("anchoring", 1, boxes, "", []))

    ids = Ids()
    right = '<a:pPr algn="r"/>'
    centre = '<a:pPr algn="ctr"/>'
    out.append(("alignment", 1, [
        title(ids, "Right alignment"),
        textbox(ids, 1, 1.5, 8, 5, [para([run("Right aligned line", 20)], right),
                                    para([run("Short", 20)], right),
                                    para([run("Centred line", 20)], centre),
                                    para([run("Left line", 20)])], ln=line("000000"))],
        "", []))

    ids = Ids()
    out.append(("tabs", 1, [
        title(ids, "Tabs"),
        textbox(ids, 0.5, 1.5, 9, 5, [para([run("a\tb\tc\td", 20)]),
                                      para([run("Name\tQty\tPrice", 20)]),
                                      para([run("\tIndented once", 20)]),
                                      para([run("\t\tIndented twice", 20)])])], "", []))

    ids = Ids()
    out.append(("underlines", 1, [
        title(ids, "Underlines"),
        textbox(ids, 0.5, 1.5, 9, 5, [
            para([run("Plain then ", 20), run("underlined", 20, ' u="sng"'),
                  run(" then plain", 20)]),
            para([run("Whole line underlined", 20, ' u="sng"')]),
            para([run("Big ", 36, ' u="sng"'), run("small", 14, ' u="sng"')])])], "", []))

    ids = Ids()
    chart = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="Chart"/>'
             '<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>%s<a:graphic><a:graphicData '
             'uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart '
             'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rIdChart"/>'
             '</a:graphicData></a:graphic></p:graphicFrame>'
             % (ids.next(), xfrm(1, 1.5, 8, 5.5, tag="p:xfrm")))
    out.append(("bar-chart", 1, [title(ids, "Bar chart"), chart], "", ["chart"]))

    # The picture as a shape's fill, stretched, and as the slide's background, tiled.
    ids = Ids()
    out.append(("picture-fill", 1, [
        title(ids, "Picture fill"),
        shape(ids, 1, 1.5, 8, 5, ln=line("000000", 2),
              fill='<a:blipFill><a:blip r:embed="rIdPic"/><a:stretch><a:fillRect/></a:stretch>'
                   '</a:blipFill>')], "", ["picture"]))
    ids = Ids()
    out.append(("picture-background", 1, [
        shape(ids, 3, 3, 4, 1.5, fill=solid("FFFFFF"), ln=line("000000"))],
        '<a:blipFill dpi="0" rotWithShape="1"><a:blip r:embed="rIdPic"/><a:srcRect/>'
        '<a:tile tx="0" ty="0" sx="100000" sy="100000" flip="none" algn="tl"/></a:blipFill>',
        ["picture"]))
    return out


# ----------------------------------------------------------------------------- the package

THEME = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Plain"><a:themeElements>
<a:clrScheme name="Plain"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2>
<a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>
<a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4>
<a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6>
<a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme>
<a:fontScheme name="Plain"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>
<a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>
<a:fmtScheme name="Plain"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst>
<a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
<a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
<a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>
<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>
<a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>
<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>"""

LEVEL = '<a:lvl1pPr><a:defRPr sz="1800"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr>'

MASTER = ("""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldMaster %s><p:cSld><p:bg><p:bgPr>%s<a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>
<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>
<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>
<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/><p:sldLayoutId id="2147483650" r:id="rId2"/></p:sldLayoutIdLst>
<p:txStyles><p:titleStyle>%s</p:titleStyle><p:bodyStyle>%s</p:bodyStyle><p:otherStyle>%s</p:otherStyle></p:txStyles></p:sldMaster>"""
          % (NS, solid("FFF2CC"), LEVEL, LEVEL, LEVEL))


def layout(name, background):
    bg = "<p:bg><p:bgPr>%s<a:effectLst/></p:bgPr></p:bg>" % background if background else ""
    return ("""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldLayout %s type="blank" preserve="1"><p:cSld name="%s">%s<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>
<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"""
            % (NS, name, bg))


CHART = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<c:chart><c:autoTitleDeleted val="1"/><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>%s
<c:gapWidth val="150"/><c:axId val="1001"/><c:axId val="1002"/></c:barChart>
<c:catAx><c:axId val="1001"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="1002"/></c:catAx>
<c:valAx><c:axId val="1002"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="l"/><c:majorGridlines/><c:numFmt formatCode="General" sourceLinked="0"/><c:crossAx val="1001"/></c:valAx>
</c:plotArea><c:legend><c:legendPos val="r"/></c:legend><c:plotVisOnly val="1"/></c:chart></c:chartSpace>"""


def series(index, name, colour, values):
    cats = "".join('<c:pt idx="%d"><c:v>Q%d</c:v></c:pt>' % (i, i + 1) for i in range(len(values)))
    vals = "".join('<c:pt idx="%d"><c:v>%g</c:v></c:pt>' % (i, v) for i, v in enumerate(values))
    return ('<c:ser><c:idx val="%d"/><c:order val="%d"/><c:tx><c:strRef><c:f>Sheet1!$%s$1</c:f>'
            '<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>%s</c:v></c:pt></c:strCache>'
            '</c:strRef></c:tx><c:spPr>%s</c:spPr><c:invertIfNegative val="0"/><c:cat><c:strRef>'
            '<c:f>Sheet1!$A$2:$A$%d</c:f><c:strCache><c:ptCount val="%d"/>%s</c:strCache>'
            '</c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$%s$2:$%s$%d</c:f><c:numCache>'
            '<c:formatCode>General</c:formatCode><c:ptCount val="%d"/>%s</c:numCache></c:numRef>'
            '</c:val></c:ser>'
            % (index, index, "BC"[index], name, solid(colour), len(values) + 1, len(values), cats,
               "BC"[index], "BC"[index], len(values) + 1, len(values), vals))


PIE_CHART = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<c:style val="2"/><c:chart><c:title><c:layout/><c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/><c:plotArea><c:layout/><c:pieChart><c:varyColors val="1"/>%s
<c:firstSliceAng val="0"/></c:pieChart></c:plotArea><c:legend><c:legendPos val="r"/><c:layout/><c:overlay val="0"/></c:legend><c:plotVisOnly val="1"/></c:chart>
<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1800"/></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr></c:chartSpace>"""


def pie_series(values):
    cats = "".join('<c:pt idx="%d"><c:v>Q%d</c:v></c:pt>' % (i, i + 1) for i in range(len(values)))
    vals = "".join('<c:pt idx="%d"><c:v>%g</c:v></c:pt>' % (i, v) for i, v in enumerate(values))
    return ('<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f>'
            '<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>Sales</c:v></c:pt></c:strCache>'
            '</c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$%d</c:f><c:strCache>'
            '<c:ptCount val="%d"/>%s</c:strCache></c:strRef></c:cat><c:val><c:numRef>'
            '<c:f>Sheet1!$B$2:$B$%d</c:f><c:numCache><c:formatCode>General</c:formatCode>'
            '<c:ptCount val="%d"/>%s</c:numCache></c:numRef></c:val></c:ser>'
            % (len(values) + 1, len(values), cats, len(values) + 1, len(values), vals))


def pie_slides():
    ids = Ids()
    chart = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="Chart"/>'
             '<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>%s<a:graphic><a:graphicData '
             'uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart '
             'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rIdChart"/>'
             '</a:graphicData></a:graphic></p:graphicFrame>'
             % (ids.next(), xfrm(1.5, 1.5, 6.667, 4.444, tag="p:xfrm")))
    return [("pie-chart", 2, [title(ids, "Pie chart"), chart], "", ["chart"])]


def package(path, deck=None, chart=None):
    deck = slides() if deck is None else deck
    files = {}
    files["[Content_Types].xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
        'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="'
        'application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
        'ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
        '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.presentationml.presentation.main+xml"/>'
        '<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.'
        'openxmlformats-officedocument.presentationml.slideMaster+xml"/>'
        + "".join('<Override PartName="/ppt/slideLayouts/slideLayout%d.xml" ContentType="'
                  'application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>'
                  % n for n in (1, 2)) +
        '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.theme+xml"/><Override PartName="/ppt/charts/chart1.xml" ContentType="'
        'application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>'
        + "".join('<Override PartName="/ppt/slides/slide%d.xml" ContentType="application/vnd.'
                  'openxmlformats-officedocument.presentationml.slide+xml"/>' % (n + 1)
                  for n in range(len(deck))) + '</Types>')
    files["_rels/.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="ppt/presentation.xml"/>'
        '</Relationships>' % (PKG_REL, REL))
    rels = ['<Relationship Id="rId1" Type="%s/slideMaster" '
            'Target="slideMasters/slideMaster1.xml"/>' % REL,
            '<Relationship Id="rId2" Type="%s/theme" Target="theme/theme1.xml"/>' % REL]
    rels += ['<Relationship Id="rId%d" Type="%s/slide" Target="slides/slide%d.xml"/>'
             % (n + 10, REL, n + 1) for n in range(len(deck))]
    files["ppt/_rels/presentation.xml.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">%s'
        '</Relationships>' % (PKG_REL, "".join(rels)))
    files["ppt/presentation.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:presentation %s>'
        '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
        '<p:sldIdLst>%s</p:sldIdLst><p:sldSz cx="%d" cy="%d" type="screen4x3"/>'
        '<p:notesSz cx="6858000" cy="9144000"/><p:defaultTextStyle>%s</p:defaultTextStyle>'
        '</p:presentation>'
        % (NS, "".join('<p:sldId id="%d" r:id="rId%d"/>' % (256 + n, n + 10)
                       for n in range(len(deck))), SLIDE_W, SLIDE_H, LEVEL))
    files["ppt/theme/theme1.xml"] = THEME
    files["ppt/slideMasters/slideMaster1.xml"] = MASTER
    files["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
        '<Relationship Id="rId2" Type="%s/slideLayout" Target="../slideLayouts/slideLayout2.xml"/>'
        '<Relationship Id="rId3" Type="%s/theme" Target="../theme/theme1.xml"/></Relationships>'
        % (PKG_REL, REL, REL, REL))
    files["ppt/slideLayouts/slideLayout1.xml"] = layout("Tinted", solid("DCE6F2"))
    files["ppt/slideLayouts/slideLayout2.xml"] = layout("Plain", "")
    for n in (1, 2):
        files["ppt/slideLayouts/_rels/slideLayout%d.xml.rels" % n] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
            '<Relationship Id="rId1" Type="%s/slideMaster" '
            'Target="../slideMasters/slideMaster1.xml"/></Relationships>' % (PKG_REL, REL))
    files["ppt/media/image1.png"] = PICTURE
    files["ppt/charts/chart1.xml"] = chart or (
        CHART % (series(0, "North", "4F81BD", [4.3, 2.5, 3.5, 4.5]) +
                 series(1, "South", "C0504D", [2.4, 4.4, 1.8, 2.8])))
    for n, (_, lay, shapes, background, extra) in enumerate(deck):
        files["ppt/slides/slide%d.xml" % (n + 1)] = slide_xml(shapes, background)
        r = ['<Relationship Id="rId1" Type="%s/slideLayout" '
             'Target="../slideLayouts/slideLayout%d.xml"/>' % (REL, lay)]
        if "picture" in extra:
            r.append('<Relationship Id="rIdPic" Type="%s/image" Target="../media/image1.png"/>'
                     % REL)
        if "chart" in extra:
            r.append('<Relationship Id="rIdChart" Type="%s/chart" '
                     'Target="../charts/chart1.xml"/>' % REL)
        files["ppt/slides/_rels/slide%d.xml.rels" % (n + 1)] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">'
            '%s</Relationships>' % (PKG_REL, "".join(r)))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(files, key=lambda n: (n != "[Content_Types].xml", n)):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            data = files[name]
            z.writestr(info, data if isinstance(data, bytes) else data.encode("utf-8"))
    return [name for name, *_ in deck]


def measure(golden_dir, pptx, names):
    sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "testsupport"))
    import glob
    import re
    import libreoffice
    with tempfile.TemporaryDirectory() as scratch:
        libreoffice.convert(scratch, "pdf", scratch, [pptx], seconds=300)
        subprocess.run(["pdftoppm", "-png", "-scale-to-x", "480", "-scale-to-y", "360",
                        os.path.join(scratch, "drawing.pdf"), os.path.join(scratch, "p")],
                       check=True)
        pages = sorted(glob.glob(os.path.join(scratch, "p-*.png")),
                       key=lambda p: int(re.search(r"-(\d+)\.png$", p).group(1)))
        for n, page in enumerate(pages):
            ours = os.path.join(golden_dir, names[n] + ".png")
            out = subprocess.run(["compare", "-metric", "RMSE", ours, page, "null:"],
                                 capture_output=True, text=True)
            m = re.search(r"\(([0-9.eE+-]+)\)", out.stderr)
            print("%-20s %.3f" % (names[n], float(m.group(1)) if m else 1.0))


def main():
    pptx = os.path.join(HERE, "drawing.pptx")
    names = package(pptx)
    with open(os.path.join(HERE, "picture.png"), "wb") as f:
        f.write(PICTURE)
    for n, name in enumerate(names):
        print("slide %2d  %s" % (n + 1, name))
    if "--pie" in sys.argv:
        package(os.path.join(HERE, "pie-chart.pptx"), pie_slides(),
                PIE_CHART % pie_series([8.2, 3.2, 1.4, 1.2]))
    if "--ppt" in sys.argv:
        sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "testsupport"))
        import libreoffice
        with tempfile.TemporaryDirectory() as scratch:
            libreoffice.convert(scratch, "ppt", HERE, [pptx], seconds=300)
    if "--measure" in sys.argv:
        measure(sys.argv[sys.argv.index("--measure") + 1], pptx, names)


if __name__ == "__main__":
    main()
