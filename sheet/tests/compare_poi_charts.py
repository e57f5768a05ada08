#!/usr/bin/python3
"""Charts of binary workbooks: `ostx sheet chart` against Apache POI's HSSFChart
(PoiFormulaDump -charts).

Usage: compare_poi_charts.py OSTX JAVA POI_CLASSES CORPUS_DIR

Every .xls under CORPUS_DIR that both read is compared chart by chart (in sheet order, then in
stream order within a sheet) on the chart's type and title, the number of series, and each
series' title and value and category ranges. Prints the differences by kind and a summary;
exits 1 when a difference of a kind not explained is found, or a chart does not read here.
"""
import collections
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402

POI_JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar",
            "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar",
            "/usr/share/java/commons-io.jar"]
KINDS = {"pie": "Pie", "bar": "Bar", "line": "Line", "area": "Area", "scatter": "Scatter"}

NO_CATEGORY_LINK = "category range of a series without a category reference"
DELETED_CELLS = "range of a link to deleted cells"
TITLE_NOT_FOUND = "chart title POI does not find"
AXIS_TITLE_AS_SERIES = "series title POI takes from the chart's or an axis title"
UNKNOWN_TYPE = "chart type POI does not know"
EXPLAINED = {
    NO_CATEGORY_LINK: "POI reports A1:A1 for a category link that holds no reference; the "
    "engine reports no link",
    DELETED_CELLS: "the link is #REF! (tRefErr3d/tAreaErr3d); POI reports A1:A1",
    TITLE_NOT_FOUND: "HSSFChart finds the title only in some record layouts; LibreOffice shows "
    "the title the engine reads (checked on 50939.xls)",
    AXIS_TITLE_AS_SERIES: "HSSFChart gives the last series the SERIESTEXT of the chart or axis "
    "title that follows it; the engine places it by its OBJECTLINK",
    UNKNOWN_TYPE: "a chart group the model has no family for (a surface chart, SURF) keeps "
    "the cleared chart's kind 0; POI reports Unknown, LibreOffice converts it to a bar chart",
}


def text_of(field):
    """An ostx field back as text: "\\\\" is a backslash, "\\xHH" a byte."""
    out, i, raw = bytearray(), 0, field.encode("utf-8")
    while i < len(raw):
        if raw[i] == 0x5C and raw[i + 1:i + 2] == b"\\":
            out.append(0x5C)
            i += 2
        elif raw[i] == 0x5C and raw[i + 1:i + 2] == b"x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "replace")


def range_of(link):
    """A link's formula text as POI writes a range: no sheet, no dollar signs."""
    if link == "-":
        return "-"
    text = text_of(link)
    if text.endswith("#REF!"):
        return "#REF!"
    if "!" in text:
        text = text.rsplit("!", 1)[1]
    text = text.replace("$", "")
    if ":" not in text:
        text = text + ":" + text
    return text


def ours(ostx, path):
    run = subprocess.run([ostx, "sheet", "chart", path], capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()
    charts = collections.OrderedDict()
    current = None
    for line in run.stdout.split("\n"):
        fields = line.split("\t")
        if fields[0] == "chart":
            sheet = int(fields[1].split("=", 1)[1])
            number = sum(1 for key in charts if key[0] == sheet)
            current = {"kind": None, "title": "", "series": [], "axis titles": set()}
            charts[(sheet, number)] = current
        elif current is None:
            continue
        elif fields[0].startswith("kind="):
            current["kind"] = KINDS.get(fields[0].split("=", 1)[1], "Unknown")
        elif fields[0] == "title":
            current["title"] = text_of(fields[1][1:-1])
        elif fields[0] == "axis":
            named = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
            current["axis titles"].add(text_of(named["title"][1:-1]))
        elif fields[0] == "series":
            named = dict(f.split("=", 1) for f in fields[2:] if "=" in f)
            current["series"].append({
                "title": text_of(named["title"][1:-1]),
                "values": range_of(named["values"]),
                "categories": range_of(named["categories"]),
            })
    return charts, None


def poi_text(field):
    """A PoiFormulaDump field back as text."""
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and i + 1 < len(field):
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def poi(java, classes, paths):
    run = peer_verdicts.run(
        "poi-formula-dump",
        [java, "-cp", ":".join([classes] + POI_JARS), "PoiFormulaDump", "-charts"] + paths,
        paths, peer_verdicts.POI_PACKAGES,
        sources=[os.path.join(os.path.dirname(os.path.abspath(__file__)), "PoiFormulaDump.java")],
        args=["PoiFormulaDump", "-charts"])
    books, current = {}, None
    for line in run.stdout.decode("utf-8").split("\n"):
        fields = line.split("\t")
        if fields[0] == "W":
            current = books.setdefault(fields[1], collections.OrderedDict())
        elif fields[0] == "E" and current is not None:
            current["error"] = fields[1]
        elif fields[0] == "CH":
            title = poi_text(fields[4]) if len(fields) > 4 else "-"
            current[(int(fields[1]), int(fields[2]))] = {
                "kind": fields[3], "title": "" if title == "-" else title, "series": []}
        elif fields[0] == "CS":
            title = poi_text(fields[4])
            current[(int(fields[1]), int(fields[2]))]["series"].append({
                "title": "" if title == "-" else title, "values": fields[5],
                "categories": fields[6]})
    return books


def main():
    ostx, java, classes, corpus = sys.argv[1:5]
    paths = []
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            if name.lower().endswith(".xls"):
                paths.append(os.path.join(root, name))
    paths.sort()
    peer = poi(java, classes, paths)
    differences = collections.defaultdict(list)
    compared = charts_seen = 0
    for path in paths:
        theirs = peer.get(path)
        if theirs is None or "error" in theirs or not any(isinstance(k, tuple) for k in theirs):
            continue
        mine, problem = ours(ostx, path)
        name = os.path.basename(path)
        if mine is None:
            differences["chart does not read here"].append(f"{name}: {problem}")
            continue
        compared += 1
        # HSSFChart may hand a series a title that belongs to a later chart of the sheet.
        titles = set()
        for chart in mine.values():
            titles |= chart["axis titles"] | {chart["title"]}
        for key, chart in theirs.items():
            charts_seen += 1
            where = f"{name} sheet {key[0]} chart {key[1]}"
            got = mine.get(key)
            if got is None:
                differences["chart missing here"].append(where)
                continue
            if got["kind"] != chart["kind"]:
                kind = UNKNOWN_TYPE if chart["kind"] == "Unknown" else "type"
                differences[kind].append(f"{where}: {got['kind']} / POI {chart['kind']}")
            if got["title"] != chart["title"]:
                kind = TITLE_NOT_FOUND if not chart["title"] else "title"
                differences[kind].append(f"{where}: {got['title']!r} / POI {chart['title']!r}")
            if len(got["series"]) != len(chart["series"]):
                differences["series count"].append(
                    f"{where}: {len(got['series'])} / POI {len(chart['series'])}")
            for k, (a, b) in enumerate(zip(got["series"], chart["series"])):
                at = f"{where} series {k}"
                if a["title"] != b["title"]:
                    kind = AXIS_TITLE_AS_SERIES if b["title"] in titles else "series title"
                    differences[kind].append(f"{at}: {a['title']!r} / POI {b['title']!r}")
                if a["values"] != b["values"]:
                    kind = (DELETED_CELLS if a["values"] == "#REF!" and b["values"] == "A1:A1"
                            else "values range")
                    differences[kind].append(f"{at}: {a['values']} / POI {b['values']}")
                if a["categories"] != b["categories"]:
                    kind = (NO_CATEGORY_LINK if a["categories"] == "-" and b["categories"] ==
                            "A1:A1" else DELETED_CELLS if a["categories"] == "#REF!" and
                            b["categories"] == "A1:A1" else "categories range")
                    differences[kind].append(f"{at}: {a['categories']} / POI {b['categories']}")
        for key in mine:
            if key not in theirs:
                differences["chart POI does not list"].append(f"{name} sheet {key[0]} chart "
                                                              f"{key[1]}")
    failed = False
    for kind, items in sorted(differences.items()):
        note = EXPLAINED.get(kind)
        print(f"{kind}: {len(items)}" + (f" (explained: {note})" if note else ""))
        for item in items[:10]:
            print("    " + item)
        if not note:
            failed = True
    print(f"{compared} workbooks, {charts_seen} charts compared")
    if compared == 0:
        print("no workbook with charts compared")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
