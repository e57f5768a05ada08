#!/usr/bin/python3
"""A deck of photographs for the slide-drawing benchmarks: a .pptx of N slides (91 unless
given), each a 1024x768 photograph of the corpus (poi/document/abstract1-4.jpg, nature1-4.jpg,
taken in turn, each slide with a picture part of its own) over the whole 4:3 slide and a one-line
caption. With --master-background the photographs go: the master carries one (nature1.jpg,
over the whole slide) behind every slide, and the slides hold their captions alone.

    gen_photo_deck.py CORPUS OUT.pptx [SLIDES] [--master-background]
                                                    makes OUT.pptx when it is missing
"""
import os
import sys
import zipfile

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PHOTOS = ["abstract1", "abstract2", "abstract3", "abstract4",
          "nature1", "nature2", "nature3", "nature4"]
CX, CY = 9144000, 6858000


def rels(items):
    body = "".join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, REL, t, target)
                   for i, t, target in items)
    return ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/'
            'package/2006/relationships">%s</Relationships>' % body)


def tree(shapes):
    return ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/>'
            '</p:nvGrpSpPr><p:grpSpPr/>%s</p:spTree></p:cSld>' % shapes)


def picture(rel):
    return ('<p:pic><p:nvPicPr><p:cNvPr id="2" name="Photo"/><p:cNvPicPr/><p:nvPr/>'
            '</p:nvPicPr><p:blipFill><a:blip r:embed="%s"/><a:stretch><a:fillRect/>'
            '</a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/>'
            '<a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom prst="rect"/></p:spPr></p:pic>'
            % (rel, CX, CY))


def slide(n, own_picture):
    caption = ('<p:sp><p:nvSpPr><p:cNvPr id="3" name="Caption"/><p:cNvSpPr txBox="1"/><p:nvPr/>'
               '</p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="6096000"/><a:ext cx="8229600" '
               'cy="457200"/></a:xfrm><a:prstGeom prst="rect"/></p:spPr><p:txBody><a:bodyPr/>'
               '<a:p><a:r><a:rPr sz="2000"><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill>'
               '</a:rPr><a:t>Photograph %d</a:t></a:r></a:p></p:txBody></p:sp>' % n)
    shapes = (picture("rId2") if own_picture else "") + caption
    return '<?xml version="1.0"?><p:sld %s>%s</p:sld>' % (NS, tree(shapes))


def main(argv):
    master_background = "--master-background" in argv
    argv = [a for a in argv if a != "--master-background"]
    if len(argv) not in (3, 4) or argv[1].startswith("-"):
        sys.exit(__doc__)
    corpus, out = argv[1], argv[2]
    count = int(argv[3]) if len(argv) == 4 else 91
    if os.path.exists(out):
        return
    photos = []
    for name in PHOTOS:
        with open(os.path.join(corpus, "poi", "document", name + ".jpg"), "rb") as f:
            photos.append(f.read())
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        overrides, ids, pres_rels = "", "", [("rId1", "slideMaster",
                                              "slideMasters/slideMaster1.xml"),
                                             ("rId2", "theme", "theme/theme1.xml")]
        for n in range(1, count + 1):
            overrides += ('<Override PartName="/ppt/slides/slide%d.xml" ContentType="application/'
                          'vnd.openxmlformats-officedocument.presentationml.slide+xml"/>' % n)
            ids += '<p:sldId id="%d" r:id="rId%d"/>' % (255 + n, 9 + n)
            pres_rels.append(("rId%d" % (9 + n), "slide", "slides/slide%d.xml" % n))
            z.writestr("ppt/slides/slide%d.xml" % n, slide(n, not master_background))
            slide_rels = [("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")]
            if not master_background:
                slide_rels.append(("rId2", "image", "../media/image%d.jpg" % n))
                z.writestr("ppt/media/image%d.jpg" % n, photos[(n - 1) % len(photos)],
                           zipfile.ZIP_STORED)
            z.writestr("ppt/slides/_rels/slide%d.xml.rels" % n, rels(slide_rels))
        if master_background:
            z.writestr("ppt/media/background.jpg", photos[PHOTOS.index("nature1")],
                       zipfile.ZIP_STORED)
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/'
                   '2006/content-types"><Default Extension="rels" ContentType="application/'
                   'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Default Extension="jpg" '
                   'ContentType="image/jpeg"/><Override PartName="/ppt/presentation.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.presentationml.'
                   'presentation.main+xml"/>%s</Types>' % overrides)
        z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")]))
        z.writestr("ppt/presentation.xml",
                   '<?xml version="1.0"?><p:presentation %s><p:sldMasterIdLst><p:sldMasterId '
                   'id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>%s</p:sldIdLst>'
                   '<p:sldSz cx="%d" cy="%d"/><p:notesSz cx="%d" cy="%d"/></p:presentation>'
                   % (NS, ids, CX, CY, CY, CX))
        z.writestr("ppt/_rels/presentation.xml.rels", rels(pres_rels))
        z.writestr("ppt/slideMasters/slideMaster1.xml",
                   '<?xml version="1.0"?><p:sldMaster %s>%s<p:clrMap bg1="lt1" tx1="dk1" '
                   'bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" '
                   'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" '
                   'folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" '
                   'r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>'
                   % (NS, tree(picture("rId3") if master_background else "")))
        master_rels = [("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                       ("rId2", "theme", "../theme/theme1.xml")]
        if master_background:
            master_rels.append(("rId3", "image", "../media/background.jpg"))
        z.writestr("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(master_rels))
        z.writestr("ppt/slideLayouts/slideLayout1.xml",
                   '<?xml version="1.0"?><p:sldLayout %s type="blank">%s</p:sldLayout>'
                   % (NS, tree("")))
        z.writestr("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                   rels([("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")]))
        z.writestr("ppt/theme/theme1.xml",
                   '<?xml version="1.0"?><a:theme xmlns:a="http://schemas.openxmlformats.org/'
                   'drawingml/2006/main" name="T"><a:themeElements><a:fontScheme name="F">'
                   '<a:majorFont><a:latin typeface="Georgia"/></a:majorFont><a:minorFont>'
                   '<a:latin typeface="Verdana"/></a:minorFont></a:fontScheme></a:themeElements>'
                   '</a:theme>')
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv)
