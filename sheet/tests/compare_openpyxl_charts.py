#!/usr/bin/python3
"""Compares the charts of the corpus's packages as the package reader hands them to the engine
(the dump that XlxChartCorpusPeer writes) with python3-openpyxl's chart reading: for each chart
of each sheet, its kind (family and 3-D), its title and its series' value, category and name
references.

usage: compare_openpyxl_charts.py DUMP CORPUS-DIR

Prints every difference; exits 1 when one is not among the known ones below, or when a chart
openpyxl reads is missing from the dump (or the other way round).
"""
import glob
import os
import sys
import warnings

warnings.filterwarnings("ignore")
import openpyxl  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import strict_ooxml  # noqa: E402

# Chart type element -> (family, drawn).
FAMILIES = {
    "area3DChart": (4, True), "areaChart": (4, True), "bar3DChart": (1, True),
    "barChart": (1, True), "bubbleChart": (2, False), "doughnutChart": (0, True),
    "line3DChart": (3, True), "lineChart": (3, True), "ofPieChart": (5, False),
    "pie3DChart": (0, True), "pieChart": (0, True), "radarChart": (6, True),
    "scatterChart": (2, True), "stockChart": (3, True), "surface3DChart": (7, True),
    "surfaceChart": (7, True),
}

# Differences that are understood, by (file, sheet, index, what): why.
KNOWN = {
    ("123233_charts.xlsx", "Page1_1", str(i), "extra"):
        "openpyxl 3.0.9 lists none of the four charts of this sheet's drawing; they read here"
    for i in range(4)
}
KNOWN.update({
    ("57362.xlsx", "Sheet1", "0", "kind"):
        "a bar and a line chart share the plot area: openpyxl names the first type, the chart "
        "model keeps one family, the last type's",
    ("clone_sheet.xlsx", "Arkusz1", "1", "series"):
        "the series names link to 'standard' and 'measurement', which the workbook does not "
        "define: the formula parser refuses them, so the names stay cached text without a link",
    ("dataValidationTableRange.xlsx", "County Ranking", "0", "series"):
        "values and categories link to workbook names written '[0]!graph_values': the formula "
        "parser does not read the '[0]!' form, so those links are not kept",
    ("65016.xlsx", "SplitChart", "0", "extra"):
        "openpyxl refuses the whole workbook (a series whose categories hold no data source "
        "raises TypeError), so it lists no chart to compare",
})



def norm_ref(text):
    """A reference as both sides can write it: no "=", "$" or quotes around sheet names."""
    if not text:
        return ""
    return text.lstrip("=").replace("$", "").replace("'", "")


def ref_of(data):
    if data is None:
        return ""
    for kind in ("numRef", "strRef"):
        ref = getattr(data, kind, None)
        if ref is not None and ref.f:
            return ref.f
    return ""


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def title_of(title):
    if title is None or title.tx is None:
        return ""
    tx = title.tx
    # openpyxl gives every text an empty rich body: a reference comes first.
    if tx.strRef is not None:
        cache = tx.strRef.strCache
        return escaped(cache.pt[0].v or "") if cache is not None and cache.pt else ""
    if tx.rich is not None:
        return escaped("".join(r.t or "" for p in tx.rich.p for r in (p.r or [])))
    return ""


def openpyxl_charts(corpus):
    charts = {}
    unread = []
    for path in sorted(glob.glob(os.path.join(corpus, "**", "*.xls[xm]"), recursive=True)):
        name = os.path.basename(path)
        try:
            wb = openpyxl.load_workbook(strict_ooxml.transitional(path))
        except Exception as e:  # openpyxl refuses the file: nothing to compare
            unread.append((name, type(e).__name__))
            continue
        for ws in list(wb.worksheets) + list(wb.chartsheets):
            for i, chart in enumerate(getattr(ws, "_charts", [])):
                groups = getattr(chart, "_charts", None) or [chart]
                series = []
                for group in groups:
                    for s in group.series:
                        values = ref_of(s.val) or ref_of(getattr(s, "yVal", None))
                        cats = ref_of(s.cat) or ref_of(getattr(s, "xVal", None))
                        tx = s.tx.strRef.f if s.tx is not None and s.tx.strRef is not None else ""
                        series.append((norm_ref(values), norm_ref(cats), norm_ref(tx)))
                family, drawn = FAMILIES.get(chart.tagname, (5, False))
                three_d = 1 if "3D" in chart.tagname else 0
                charts[(name, ws.title, str(i))] = {
                    "kind": "undrawn" if not drawn else "%d/%d" % (family, three_d),
                    "title": title_of(chart.title),
                    "series": series,
                    "tag": chart.tagname,
                }
    return charts, unread


def dumped_charts(dump):
    charts = {}
    with open(dump, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            key = tuple(fields[:3])
            if fields[3] == "undrawn" or fields[3].startswith("error"):
                charts[key] = {"kind": fields[3], "title": "", "series": []}
                continue
            series = []
            if len(fields) > 6 and fields[6]:
                for s in fields[6].split(";"):
                    parts = (s.split("|") + ["", "", ""])[:3]
                    series.append(tuple(norm_ref(p) for p in parts))
            charts[key] = {"kind": "%s/%s" % (fields[3], fields[4]), "title": fields[5],
                           "series": series}
    return charts


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    ours = dumped_charts(sys.argv[1])
    theirs, unread = openpyxl_charts(sys.argv[2])
    unexpected = 0
    compared = 0

    def report(key, what, detail):
        nonlocal unexpected
        why = KNOWN.get(key + (what,))
        print("%s %s: %s%s" % ("/".join(key), what, detail, " (known: %s)" % why if why else ""))
        if not why:
            unexpected += 1

    for key, mine in sorted(ours.items()):
        other = theirs.get(key)
        if other is None:
            report(key, "extra", "read here, not by openpyxl")
            continue
        compared += 1
        if mine["kind"] != other["kind"]:
            report(key, "kind", "%s here, %s (%s) by openpyxl" % (mine["kind"], other["kind"],
                                                                   other["tag"]))
            continue
        if mine["kind"] == "undrawn":
            continue
        if mine["title"] != other["title"]:
            report(key, "title", "%r here, %r by openpyxl" % (mine["title"], other["title"]))
        if mine["series"] != other["series"]:
            report(key, "series", "%r here, %r by openpyxl" % (mine["series"], other["series"]))
    for key in sorted(set(theirs) - set(ours)):
        report(key, "missing", "read by openpyxl, not here")
    for name, why in unread:
        print("%s: openpyxl reads no charts (%s)" % (name, why))
    print("%d charts compared, %d unexpected differences" % (compared, unexpected))
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
