#!/usr/bin/python3
"""Reads the colour schemes of presentation themes with Python's zipfile and xml.etree.

usage: pptx_theme_reference.py LISTFILE [RGBTXT]

LISTFILE names one package per line. For each package prints "PACKAGE <path>", then for every
entry under ppt/theme/ ending in ".xml" whose root is a DrawingML theme or theme override,
"THEME <entry>" and a line of its twelve scheme colours (dk1, lt1, dk2, lt2, accent1 to
accent6, hlink, folHlink) as 0x00BBGGRR, red in the low byte. A slot's colour is that of its
last colour element: srgbClr's val, sysClr's lastClr, the preset colour prstClr names (from the
X11 colour list RGBTXT, default /usr/share/X11/rgb.txt, with ECMA-376's abbreviations
expanded), black for a schemeClr, another colour form or a missing value; modifications are
not applied. A package zipfile cannot read gives "ERROR <reason>".
"""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
SLOTS = ["dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
         "accent6", "hlink", "folHlink"]
# Where the web's named colours differ from X11's or are missing from it.
WEB = {"gray": 0x808080, "green": 0x008000, "maroon": 0x800000, "purple": 0x800080,
       "aqua": 0x00FFFF, "fuchsia": 0xFF00FF, "lime": 0x00FF00, "olive": 0x808000,
       "silver": 0xC0C0C0, "teal": 0x008080, "crimson": 0xDC143C, "indigo": 0x4B0082}


def load_x11(path):
    colours = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 4 or line.startswith("!"):
                continue
            r, g, b = (int(p) for p in parts[:3])
            colours["".join(parts[3:]).lower()] = (r << 16) | (g << 8) | b
    return colours


def preset(name, x11):
    m = re.match(r"^(dk|lt|med)([A-Z].*)$", name or "")
    full = name or ""
    if m:
        full = {"dk": "dark", "lt": "light", "med": "medium"}[m.group(1)] + m.group(2)
    key = full.lower()
    if key in WEB:
        return WEB[key]
    return x11.get(key, 0)


def hex_value(text):
    # Hexadecimal digits up to the first other character, as the reader takes them.
    m = re.match(r"[0-9A-Fa-f]*", text or "")
    return int(m.group(0), 16) & 0xFFFFFF if m.group(0) else 0


def bgr(rgb):
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)


def slot_colour(element, x11):
    value = None
    for child in element.iter():
        if child is element:
            continue
        tag = child.tag
        if tag == A + "srgbClr" and child.get("val") is not None:
            value = hex_value(child.get("val"))
        elif tag == A + "sysClr":
            value = hex_value(child.get("lastClr")) if child.get("lastClr") else (value or 0)
        elif tag == A + "prstClr":
            value = preset(child.get("val"), x11)
        elif tag == A + "schemeClr":
            value = None
    return 0 if value is None else bgr(value)


def scheme_of(root):
    if root.tag == A + "theme":
        elements = root.find(A + "themeElements")
        schemes = elements.findall(A + "clrScheme") if elements is not None else []
    else:
        schemes = root.findall(A + "clrScheme")
    return schemes[-1] if schemes else None


def main():
    listfile = sys.argv[1]
    x11 = load_x11(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/X11/rgb.txt")
    with open(listfile) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    out = []
    for path in paths:
        out.append("PACKAGE " + path)
        try:
            z = zipfile.ZipFile(path)
            names = [n for n in z.namelist()
                     if n.startswith("ppt/theme/") and n.endswith(".xml")]
            for name in sorted(names):
                try:
                    root = ET.fromstring(z.read(name))
                except (ET.ParseError, zipfile.BadZipFile, OSError) as e:
                    continue
                if root.tag not in (A + "theme", A + "themeOverride"):
                    continue
                scheme = scheme_of(root)
                colours = [0] * len(SLOTS)
                if scheme is not None:
                    for i, slot in enumerate(SLOTS):
                        element = scheme.find(A + slot)
                        if element is not None:
                            colours[i] = slot_colour(element, x11)
                out.append("THEME " + name)
                out.append(" ".join("0x%08X" % c for c in colours))
        except (zipfile.BadZipFile, OSError, RuntimeError) as e:
            out.append("ERROR " + str(e).replace("\n", " "))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
