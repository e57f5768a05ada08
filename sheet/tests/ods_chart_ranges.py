#!/usr/bin/python3
"""The charts of an OpenDocument spreadsheet as LibreOffice wrote them: for each sheet holding a
chart object, one line "C<TAB>sheet<TAB>class<TAB>3d" (class as chart:class without its prefix,
3d 1 or 0), then per series "S<TAB>sheet<TAB>values<TAB>domain" with cell ranges as A1:B2
(sheet names and dollar signs dropped; "-" for none).

Usage: ods_chart_ranges.py FILE.ods
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "chart": "urn:oasis:names:tc:opendocument:xmlns:chart:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def plain(address):
    """'Data'.$B$2:.$B$6 or Data.$B$2:Data.$B$6 as B2:B6."""
    if not address:
        return "-"
    cells = []
    for part in address.split(" ")[0].split(":"):
        cell = part.rsplit(".", 1)[-1].replace("$", "")
        cells.append(cell)
    return ":".join(cells)


def main():
    z = zipfile.ZipFile(sys.argv[1])
    content = ET.fromstring(z.read("content.xml"))
    for table in content.iter(q("table", "table")):
        name = table.get(q("table", "name"))
        for obj in table.iter(q("draw", "object")):
            href = obj.get(q("xlink", "href"), "").lstrip("./")
            try:
                chart_xml = z.read(href + "/content.xml")
            except KeyError:
                continue
            root = ET.fromstring(chart_xml)
            chart = root.find(".//" + q("chart", "chart"))
            if chart is None:
                continue
            cls = chart.get(q("chart", "class"), "").split(":")[-1]
            three = 1 if re.search(rb'chart:three-dimensional="true"', chart_xml) else 0
            print("C\t%s\t%s\t%d" % (name, cls, three))
            for series in chart.iter(q("chart", "series")):
                domain = series.find(q("chart", "domain"))
                print("S\t%s\t%s\t%s" % (
                    name, plain(series.get(q("chart", "values-cell-range-address"))),
                    plain(domain.get(q("table", "cell-range-address")) if domain is not None
                          else None)))


if __name__ == "__main__":
    main()
