#!/usr/bin/python3
"""The word processor's numbered-list benchmark packages: numbered-N.docx and unnumbered-N.docx
for each N of SIZES, written directly (no outside program); and the replace-all packages
replace-H.docx for each H of HITS.

numbered-N.docx holds one numbered list of N items (every tenth item has two items of a second
level under it), as gen_numbered_doc.py's documents do; unnumbered-N.docx holds the same
paragraphs with no list, the floor beside it. replace-H.docx holds H/10 paragraphs of ten
"the eel " each: H hits of "eel".

    gen_numbered_docx.py OUTDIR     makes what is missing in OUTDIR (kept; never remade)
"""
import os
import sys
import zipfile

SIZES = (1000, 5000, 10000)
HITS = (1000, 10000, 50000)

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/styles.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
    '<Override PartName="/word/numbering.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
    '</Types>')

ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>')

DOCUMENT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/styles" Target="styles.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/numbering" Target="numbering.xml"/></Relationships>')

STYLES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<w:styles xmlns:w="%s"><w:style w:type="paragraph" w:default="1" w:styleId="Normal">'
    '<w:name w:val="Normal"/></w:style></w:styles>' % W)

NUMBERING = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<w:numbering xmlns:w="%s"><w:abstractNum w:abstractNumId="0">'
    '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
    '<w:lvlText w:val="%%1."/><w:lvlJc w:val="left"/>'
    '<w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>'
    '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/>'
    '<w:lvlText w:val="%%2."/><w:lvlJc w:val="left"/>'
    '<w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>'
    '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % W)


def paragraph(text, level):
    ppr = ("" if level is None else
           '<w:pPr><w:numPr><w:ilvl w:val="%d"/><w:numId w:val="1"/></w:numPr></w:pPr>' % level)
    return '<w:p>%s<w:r><w:t>%s</w:t></w:r></w:p>' % (ppr, text)


def document(count, numbered):
    parts = []
    i = 0
    while i < count:
        parts.append(paragraph("Item %d of the long list, a line of text." % i,
                               0 if numbered else None))
        sub = i % 10 == 9 and i + 2 < count
        if sub:
            for k in (1, 2):
                parts.append(paragraph("Sub item %d." % (i + k), 1 if numbered else None))
        i += 3 if sub else 1
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s'
            '<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>'
            % (W, R, "".join(parts)))


def replace_document(hits):
    parts = [paragraph("the eel " * 10, None) for _ in range(hits // 10)]
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s'
            '<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>'
            % (W, R, "".join(parts)))


def write(path, body):
    staged = path + ".part"
    with zipfile.ZipFile(staged, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("word/document.xml", body)
        z.writestr("word/_rels/document.xml.rels", DOCUMENT_RELS)
        z.writestr("word/styles.xml", STYLES)
        z.writestr("word/numbering.xml", NUMBERING)
    os.replace(staged, path)  # only whole files under the final name


def make(outdir):
    os.makedirs(outdir, exist_ok=True)
    for n in SIZES:
        for kind in ("numbered", "unnumbered"):
            path = os.path.join(outdir, "%s-%d.docx" % (kind, n))
            if not os.path.exists(path):
                write(path, document(n, kind == "numbered"))
    for h in HITS:
        path = os.path.join(outdir, "replace-%d.docx" % h)
        if not os.path.exists(path):
            write(path, replace_document(h))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(make(sys.argv[1]))
