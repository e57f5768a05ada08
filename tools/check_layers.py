#!/usr/bin/python3
"""Checks that every #include of the project's libraries stays within the layering.

usage: check_layers.py LAYERS.txt SOURCE-ROOT
       check_layers.py --self-test

LAYERS.txt (written by CMake's ostx_library) has one line per library or layer user:
"name:dir1,dir2:dep1,dep2:link1,link2", the folders lowest first, then the declared project
libraries and outside links. Every library has a row in HOUSE, the order of the whole system:
it may declare only the libraries its row names, and only the libraries of QT_LIBS use Qt (in
their links or their includes). A file in one of a library's folders may
include headers of its own folder, of the library's folders listed before it, and of the
libraries it declares, directly or through them. Tests (a folder's tests/, or the tests/ beside
the folders of a library that spans several, such as sheet/tests) may include every folder of
their library, the test support library, and test helpers ("testsupport*" libraries) whose
dependencies the library has. A library's internal headers (*-imp.h)
are its own: no other library includes them. Public headers (not *-imp.h) of a library other than
platform may not include platform/: the stand-in layers stay behind the canvas and fonts.

Each engine names its public headers (PUBLIC_HEADERS): the libraries above it include only
those, apart from their tests and the two programs that take the engines apart on purpose
(ENGINE_INSPECTORS). The three screen folders of the application (SCREEN_FOLDERS) never include
each other; views they share live in a folder of their own (SHARED_VIEW_FOLDERS). The includes
that still cross between the screens are listed one by one in SIBLING_EXCEPTIONS, and an entry
that no longer crosses is reported so that the list only shrinks.

The folders of ACYCLIC_FOLDERS are layered inside too: taking a module to be x.h with x.cpp, and
module A to stand on B when A's header or source includes B's header, no chain of modules leads
back to where it started.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]*[/>])', re.M)
PRIVATE_LIBS = {"platform"}

# The system's layers, lowest first: each library with the project libraries it may declare.
# The engines stand on core and graphics, and slides draws charts through sheet (never the
# reverse); appbase (the application's services, no Qt) stands on core, which no engine sees;
# sync stands on appbase; app (Qt Widgets) sits above the engines and sync. ostx may reach
# appbase, never Qt.
ENGINES = {"wordproc", "sheet", "slides"}
HOUSE = {
    "core": set(),
    "platform": {"core"},
    "graphics": {"core", "platform"},
    "wordproc": {"core", "graphics"},
    "sheet": {"core", "graphics"},
    "slides": {"core", "graphics", "sheet"},
    "appbase": {"core"},
    "sync": {"core", "appbase"},
    "app": {"core", "graphics", "appbase", "sync"} | ENGINES,
    "testsupport": {"core"},
    "testsupport_graphics": {"graphics", "testsupport"},
    "ostx_cli": {"core", "graphics", "appbase"} | ENGINES,
    "ostrane": {"core", "graphics", "appbase", "sync", "app"} | ENGINES,
    "bench": {"core", "platform", "graphics", "appbase", "sync", "app"} | ENGINES,
    "ostsync": {"core", "appbase", "sync", "app"},
    "seed-account-home": {"core", "appbase", "sync"},
}
QT_LIBS = {"sync", "app", "ostrane", "bench", "ostsync"}

# Each engine's interface: the headers a library above it may include. The module interfaces
# (pgw, gdw, sgw) and the few headers beside them that callers truly need.
PUBLIC_HEADERS = {
    "wordproc": {
        "wordproc/layout/pgw.h",
        # The RTF reader, which the file browser's preview uses for a plain-text rendering.
        "wordproc/model/rtf-parser.h",
    },
    "sheet": {
        "sheet/engine/gdw.h",
        "sheet/engine/gdw-file.h",
        # The hooks the engine calls for canvases, fonts, temporary files and its log.
        "sheet/core/base/gdw-os.h",
        # The locale kinds (the screen picks one from the system's locale) and the sheet-name
        # checks with their codes (the screen's rename reports them).
        "sheet/core/base/xls-locale.h",
        "sheet/core/workbook/xls-reference.h",
        # The chart model and its drawing, which the slides engine's charts go through.
        "sheet/core/workbook/workbook-records.h",
        "sheet/core/workbook/wb-styles.h",
        "sheet/engine/chart-render.h",
    },
    "slides": {
        "slides/engine/sgw.h",
        "slides/engine/sgw-render.h",
        "slides/engine/new-presentation.h",
    },
}
# The command-line inspector and the benchmarks read and time the engines' inner parts (record
# dumps, caches, single formats), so they may include any header of the engines they declare.
ENGINE_INSPECTORS = {"ostx_cli", "bench"}

# The application's three screens, which stand side by side: none includes another. Views they
# share live in SHARED_VIEW_FOLDERS, which are not a screen even when nested in one's path.
SCREEN_FOLDERS = ("app/wordproc", "app/sheet", "app/slides")
SHARED_VIEW_FOLDERS = ("app/views",)
# Includes allowed to cross between the screens for a while, each (including file, included
# header); a pair that no longer crosses is refused, so the list only shrinks. Empty: the views
# the screens share live in app/views.
SIBLING_EXCEPTIONS = set()

# Folders whose modules (x.h with x.cpp) form layers: no module reaches itself through the
# includes of the folder's files. A function that a lower module needs from a higher one moves
# down (or into a file of its own below both) rather than closing a loop.
ACYCLIC_FOLDERS = ("sheet/formats",)


def load_layers(path):
    layers = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, dirs, deps, links = (line.split(":", 3) + ["", "", ""])[:4]
            layers[name] = ([d for d in dirs.split(",") if d], [d for d in deps.split(",") if d],
                            [d for d in links.split(",") if d])
    return layers


def check_house(layers):
    """Each library has its row in HOUSE and declares only what the row allows; Qt only in
    QT_LIBS."""
    problems = []
    for name, (_, deps, *rest) in layers.items():
        links = rest[0] if rest else []
        if name not in HOUSE:
            problems.append(f"{name}: no row in check_layers.py's HOUSE table")
            continue
        for dep in deps:
            if dep in layers and dep not in HOUSE[name]:
                problems.append(f"{name}: declares {dep}, which its layer may not call")
        if name not in QT_LIBS:
            for lib in deps + links:
                if lib.startswith("Qt"):
                    problems.append(f"{name}: links {lib}; only {sorted(QT_LIBS)} use Qt")
    return problems


def closure(layers, name, seen=None):
    seen = set() if seen is None else seen
    if name in seen:
        return seen
    seen.add(name)
    for dep in layers.get(name, ([], []))[1]:
        closure(layers, dep, seen)
    return seen


def owner_of(layers, include):
    best, best_len = None, -1
    for name, (dirs, *_) in layers.items():
        for d in dirs:
            if (include.startswith(d + "/")) and len(d) > best_len:
                best, best_len = name, len(d)
    return best


def folder_of(dirs, path):
    """The position in dirs of the folder that holds path (the longest match), or -1."""
    best, best_len = -1, -1
    for i, d in enumerate(dirs):
        if path.startswith(d + "/") and len(d) > best_len:
            best, best_len = i, len(d)
    return best


def library_tests(layers, name, root):
    """The library's own tests/ folder beside its folders (sheet/tests for sheet/core,
    sheet/formats, ...), when it has one that no library claims."""
    dirs = layers[name][0]
    parent = dirs[0].split("/")[0] if dirs else ""
    if len(dirs) < 2 or not parent or any(not d.startswith(parent + "/") for d in dirs):
        return None
    tests = os.path.join(parent, "tests")
    if owner_of(layers, tests + "/x") is not None or not os.path.isdir(os.path.join(root, tests)):
        return None
    return tests


def screen_of(path):
    """The screen folder that holds path, or None (a shared view, or outside the screens)."""
    if any(path.startswith(v + "/") for v in SHARED_VIEW_FOLDERS):
        return None
    return next((s for s in SCREEN_FOLDERS if path.startswith(s + "/")), None)


def check_public_headers(root, public_headers):
    """Every header an engine lists as public is there (a moved header moves in the list)."""
    return [f"{h}: listed among {lib}'s public headers, but there is no such file"
            for lib, headers in sorted(public_headers.items()) for h in sorted(headers)
            if not os.path.isfile(os.path.join(root, h))]


def include_cycles(root, folder):
    """The sets of modules of folder (x.h with x.cpp, by name) that reach themselves through
    their includes, each sorted, largest first."""
    base = os.path.join(root, folder)
    modules = {}
    for fn in sorted(os.listdir(base)):
        if fn.endswith((".h", ".cpp")) and os.path.isfile(os.path.join(base, fn)):
            modules.setdefault(fn.rsplit(".", 1)[0], []).append(fn)
    edges = {m: set() for m in modules}
    for m, files in modules.items():
        for fn in files:
            with open(os.path.join(base, fn), encoding="utf-8", errors="replace") as f:
                for inc in INCLUDE.findall(f.read()):
                    other = inc[len(folder) + 1:-2] if inc.startswith(folder + "/") and \
                        inc.endswith(".h") else None
                    if other in modules and other != m and "/" not in other and \
                            other + ".h" in modules[other]:
                        edges[m].add(other)
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in sorted(modules):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is None:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[v])
                if low[v] == index[v]:
                    comp = []
                    while True:
                        x = stack.pop()
                        on_stack.discard(x)
                        comp.append(x)
                        if x == v:
                            break
                    if len(comp) > 1:
                        found.append(sorted(comp))
            elif w not in index:
                index[w] = low[w] = len(index)
                stack.append(w)
                on_stack.add(w)
                work.append((w, iter(sorted(edges[w]))))
            elif w in on_stack:
                low[v] = min(low[v], index[w])
    return sorted(found, key=lambda c: (-len(c), c))


def check_acyclic(root, folders):
    """Each folder of folders exists and has no include cycle among its modules."""
    problems = []
    for folder in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            problems.append(f"{folder}: kept free of include cycles, but there is no such "
                            f"folder")
            continue
        for comp in include_cycles(root, folder):
            problems.append(f"{folder}: include cycle among the {len(comp)} modules "
                            f"{', '.join(comp)}; move what a lower one calls below it")
    return problems


def check(layers, root, public_headers=None, sibling_exceptions=None, acyclic_folders=None):
    public_headers = PUBLIC_HEADERS if public_headers is None else public_headers
    sibling_exceptions = SIBLING_EXCEPTIONS if sibling_exceptions is None else sibling_exceptions
    acyclic_folders = ACYCLIC_FOLDERS if acyclic_folders is None else acyclic_folders
    crossing = set()
    problems = check_house(layers)
    problems += check_acyclic(root, acyclic_folders)
    problems += check_public_headers(root, {lib: hs for lib, hs in public_headers.items()
                                            if lib in layers})
    for name, (dirs, *_) in layers.items():
        allowed = closure(layers, name)
        test_allowed = allowed | (closure(layers, "testsupport")
                                  if "testsupport" in layers else set())
        # Test helpers of a higher layer (a recording canvas over graphics) serve the tests of
        # every library that already stands on what they need.
        for helper in layers:
            if helper.startswith("testsupport") and \
                    closure(layers, helper) - {helper} <= test_allowed:
                test_allowed = test_allowed | {helper}
        folders = list(enumerate(dirs))
        own_tests = library_tests(layers, name, root)
        if own_tests:
            folders.append((-1, own_tests))
        for level, d in folders:
            base = os.path.join(root, d)
            for dirpath, dirnames, filenames in os.walk(base):
                rel_dir = os.path.relpath(dirpath, root)
                # Subfolders that are folders of another library are that library's business,
                # and those that are further folders of this one are walked as such.
                dirnames[:] = [x for x in dirnames
                               if owner_of(layers, os.path.join(rel_dir, x) + "/x") ==
                               (name if level >= 0 else None) and
                               folder_of(dirs, os.path.join(rel_dir, x) + "/x") == level]
                in_tests = level < 0 or "/tests" in "/" + os.path.relpath(dirpath, base) + "/" or \
                    os.path.basename(dirpath) == "tests"
                for fn in filenames:
                    if not fn.endswith((".h", ".cpp")):
                        continue
                    path = os.path.join(dirpath, fn)
                    rel = os.path.relpath(path, root)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        text = f.read()
                    public_header = fn.endswith(".h") and not fn.endswith("-imp.h") and not in_tests
                    if name not in QT_LIBS:
                        for q in QT_INCLUDE.findall(text):
                            problems.append(f"{rel}: includes Qt's <{q.rstrip('>/')}...>; only "
                                            f"{sorted(QT_LIBS)} use Qt")
                    for inc in INCLUDE.findall(text):
                        lib = owner_of(layers, inc)
                        if lib is None:
                            continue
                        ok = lib in (test_allowed if in_tests else allowed)
                        if not ok:
                            problems.append(f"{rel}: includes {inc} ({lib}), which {name} "
                                            f"does not declare below it")
                        elif lib == name and not in_tests and folder_of(dirs, inc) > level:
                            higher = dirs[folder_of(dirs, inc)]
                            problems.append(f"{rel}: includes {inc} ({higher}), which {name} "
                                            f"lists after {d}")
                        elif inc.endswith("-imp.h") and lib != name:
                            problems.append(f"{rel}: includes {inc}, which is internal to "
                                            f"{lib}")
                        elif public_header and lib in PRIVATE_LIBS and name != lib:
                            problems.append(f"{rel}: public header includes {inc}; "
                                            f"{lib} types stay out of {name}'s interface")
                        elif lib in public_headers and lib != name and not in_tests and \
                                name not in ENGINE_INSPECTORS and \
                                inc not in public_headers[lib]:
                            problems.append(f"{rel}: includes {inc}, which is not among "
                                            f"{lib}'s public headers")
                        from_screen, to_screen = screen_of(rel), screen_of(inc)
                        if from_screen and to_screen and from_screen != to_screen:
                            if (rel, inc) in sibling_exceptions:
                                crossing.add((rel, inc))
                            else:
                                problems.append(f"{rel}: includes {inc}; the screen folders "
                                                f"{from_screen} and {to_screen} stand side by "
                                                f"side and never include each other")
    for rel, inc in sorted(set(sibling_exceptions) - crossing):
        problems.append(f"{rel}: no longer includes {inc}; remove the pair from "
                        f"SIBLING_EXCEPTIONS")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            p = os.path.join(root, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w") as f:
                f.write(text)
        layers = {"core": (["core"], [], []), "platform": (["platform"], ["core"], []),
                  "graphics": (["graphics"], ["core", "platform"], []),
                  "testsupport": (["testsupport"], ["core"], []),
                  "testsupport_graphics": (["testsupport/graphics"], ["graphics", "testsupport"],
                                           []),
                  "sheet": (["sheet/base", "sheet/files", "sheet/calc"], ["core"], []),
                  "slides": (["slides/binary"], ["core", "sheet"], []),
                  "wordproc": (["wordproc/store", "wordproc/model"], ["core"], []),
                  "appbase": (["appbase"], ["core"], ["SQLite::SQLite3"]),
                  "sync": (["sync/desktop"], ["appbase"], ["Qt6::Network"]),
                  "app": (["app/ui", "app/sync", "app/views", "app/sheet", "app/sheet/grid",
                           "app/wordproc"],
                          ["appbase", "sync", "slides", "wordproc"], ["Qt6::Widgets"]),
                  "ostx_cli": (["tools/ostx"], ["appbase", "sheet"], [])}
        write("core/a.h", '#include "core/b.h"\n')
        write("core/b.h", "")
        write("core/tests/test_a.cpp", '#include "testsupport/x.h"\n#include "core/a.h"\n')
        write("testsupport/x.h", '#include "core/a.h"\n')
        write("platform/p.h", '#include "core/a.h"\n')
        write("graphics/g.h", '#include "core/a.h"\n')
        write("graphics/g.cpp", '#include "platform/p.h"\n#include "graphics/g.h"\n')
        write("graphics/g-imp.h", '#include "platform/p.h"\n')
        # Folders of one library include their own and those listed before them; tests any.
        write("sheet/base/b.h", '#include "core/a.h"\n')
        write("sheet/files/f.h", '#include "sheet/base/b.h"\n')
        write("sheet/calc/c.cpp", '#include "sheet/files/f.h"\n#include "sheet/base/b.h"\n')
        write("sheet/base/tests/test_b.cpp", '#include "sheet/calc/c.h"\n')
        write("sheet/tests/test_e.cpp", '#include "sheet/calc/c.h"\n#include "testsupport/x.h"\n')
        write("testsupport/graphics/r.h", '#include "graphics/g.h"\n#include "testsupport/x.h"\n')
        write("graphics/tests/test_r.cpp", '#include "testsupport/graphics/r.h"\n')
        # Slides calls sheet; sync calls appbase and Qt; app calls the engines, sync, appbase and
        # Qt; nested folders keep order.
        write("slides/binary/s.cpp", '#include "sheet/calc/c.h"\n')
        write("appbase/u.h", '#include "core/a.h"\n')
        write("wordproc/model/m.cpp", '#include "wordproc/store/s.h"\n#include "core/a.h"\n')
        write("sync/desktop/d.cpp", '#include <QTcpServer>\n#include "appbase/u.h"\n')
        write("app/sync/p.cpp", '#include "sync/desktop/d.h"\n#include "app/ui/w.h"\n')
        write("app/ui/w.cpp", '#include <QWidget>\n#include "appbase/u.h"\n')
        write("app/sheet/grid/g.cpp", '#include "app/sheet/s.h"\n#include "slides/binary/s.h"\n')
        write("app/tests/test_w.cpp", '#include "app/sheet/grid/g.h"\n#include <QTest>\n')
        write("tools/ostx/files.cpp", '#include "appbase/u.h"\n')
        # The engines' public headers: the slides engine and the screens use only those, the
        # inspector and the tests of a library above reach any; a screen includes shared views
        # and, while it is listed, a pair of the allowance.
        public = {"sheet": {"sheet/calc/c.h"}, "slides": {"slides/binary/s.h"},
                  "wordproc": {"wordproc/model/m.h"}}
        for h in ("sheet/calc/c.h", "slides/binary/s.h", "wordproc/model/m.h"):
            write(h, "")
        write("app/ui/e.cpp", '#include "wordproc/model/m.h"\n#include "sheet/calc/c.h"\n')
        write("tools/ostx/dump.cpp", '#include "sheet/base/b.h"\n#include "sheet/calc/c.h"\n')
        write("app/tests/test_e.cpp", '#include "sheet/files/f.h"\n')
        write("app/wordproc/v.cpp", '#include "app/views/find.h"\n#include "app/ui/w.h"\n')
        write("app/wordproc/t.cpp", '#include "app/sheet/grid/g.h"\n')
        write("app/sheet/grid/h.cpp", '#include "app/views/find.h"\n')
        allowance = {("app/wordproc/t.cpp", "app/sheet/grid/g.h")}
        # A folder kept free of include cycles: top stands on mid, mid on low, with an internal
        # header of mid's sources that stands on low (were it to include mid.h, the two would
        # make a cycle); b's header includes top, and top's source includes the b.h of another
        # folder, which is no module of this one.
        write("sheet/files/low.h", "")
        write("sheet/files/low.cpp", '#include "sheet/files/low.h"\n')
        write("sheet/files/mid.h", '#include "sheet/files/low.h"\n')
        write("sheet/files/mid-imp.h", '#include "sheet/files/low.h"\n')
        write("sheet/files/mid.cpp", '#include "sheet/files/mid.h"\n#include "sheet/files/mid-imp.h"\n')
        write("sheet/files/top.h", "")
        write("sheet/files/top.cpp", '#include "sheet/files/top.h"\n#include "sheet/files/mid.h"\n'
              '#include "sheet/base/b.h"\n')
        write("sheet/files/b.h", '#include "sheet/files/top.h"\n')
        acyclic = ("sheet/files",)
        good = check(layers, root, public, allowance, acyclic)
        if good:
            print("self-test: a sound tree was refused:", *good, sep="\n  ")
            return 1
        write("core/c.cpp", '#include "graphics/g.h"\n')
        write("graphics/h.h", '#include "platform/p.h"\n')
        write("core/c-imp.h", "")
        write("graphics/i.cpp", '#include "core/c-imp.h"\n')
        write("sheet/base/u.cpp", '#include "sheet/files/f.h"\n')
        write("sheet/tests/test_g.cpp", '#include "graphics/g.h"\n')
        write("core/tests/test_r.cpp", '#include "testsupport/graphics/r.h"\n')
        write("sheet/calc/d.cpp", '#include "slides/binary/s.h"\n')
        write("sheet/files/h.cpp", '#include "appbase/u.h"\n')
        write("slides/binary/t.cpp", '#include "app/ui/w.h"\n')
        write("appbase/v.cpp", '#include "app/ui/w.h"\n')
        # The app's spreadsheet screen is not the spreadsheet engine's, although the names meet.
        write("sheet/calc/e.cpp", '#include "app/sheet/grid/g.h"\n')
        write("wordproc/store/a.cpp", '#include "appbase/u.h"\n')
        write("wordproc/model/n.cpp", '#include "app/sync/p.h"\n')
        write("appbase/y.cpp", '#include "sync/desktop/d.h"\n')
        write("appbase/z.h", '#include "app/sheet/s.h"\n')
        write("sync/desktop/e.cpp", '#include "app/sync/p.h"\n')
        write("tools/ostx/s.cpp", '#include "sync/desktop/d.h"\n')
        write("app/sheet/x.cpp", '#include "app/sheet/grid/g.h"\n')
        write("appbase/q.cpp", '#include <QString>\n')
        write("tools/ostx/q.cpp", '#include <QtCore/QString>\n')
        write("app/ui/f.cpp", '#include "sheet/files/f.h"\n')
        write("slides/binary/u.cpp", '#include "sheet/base/b.h"\n')
        write("app/wordproc/u.cpp", '#include "app/sheet/s.h"\n')
        write("app/wordproc/w.h", '#include "app/sheet/grid/g.h"\n')
        os.remove(os.path.join(root, "app/wordproc/t.cpp"))
        public["wordproc"] = public["wordproc"] | {"wordproc/model/gone.h"}
        # The lowest module calling the highest closes a loop through the middle one.
        write("sheet/files/low.cpp", '#include "sheet/files/low.h"\n#include "sheet/files/top.h"\n')
        bad = check(layers, root, public, allowance, acyclic + ("sheet/gone",))
        want = ["core/c.cpp: includes graphics/g.h", "graphics/h.h: public header includes",
                "graphics/i.cpp: includes core/c-imp.h, which is internal",
                "sheet/base/u.cpp: includes sheet/files/f.h (sheet/files), which sheet "
                "lists after sheet/base",
                "sheet/tests/test_g.cpp: includes graphics/g.h (graphics), which sheet does "
                "not declare",
                "core/tests/test_r.cpp: includes testsupport/graphics/r.h (testsupport_graphics)",
                "sheet/calc/d.cpp: includes slides/binary/s.h (slides)",
                "sheet/files/h.cpp: includes appbase/u.h (appbase)",
                "slides/binary/t.cpp: includes app/ui/w.h (app)",
                "appbase/v.cpp: includes app/ui/w.h (app)",
                "sheet/calc/e.cpp: includes app/sheet/grid/g.h (app)",
                "wordproc/store/a.cpp: includes appbase/u.h (appbase)",
                "wordproc/model/n.cpp: includes app/sync/p.h (app)",
                "appbase/y.cpp: includes sync/desktop/d.h (sync)",
                "appbase/z.h: includes app/sheet/s.h (app)",
                "sync/desktop/e.cpp: includes app/sync/p.h (app)",
                "tools/ostx/s.cpp: includes sync/desktop/d.h (sync)",
                "app/sheet/x.cpp: includes app/sheet/grid/g.h (app/sheet/grid), which app lists "
                "after app/sheet",
                "appbase/q.cpp: includes Qt's <QString...>",
                "tools/ostx/q.cpp: includes Qt's <QtCore...>",
                "app/ui/f.cpp: includes sheet/files/f.h, which is not among sheet's public",
                "slides/binary/u.cpp: includes sheet/base/b.h, which is not among sheet's",
                "app/wordproc/u.cpp: includes app/sheet/s.h; the screen folders app/wordproc "
                "and app/sheet stand side by side",
                "app/wordproc/w.h: includes app/sheet/grid/g.h; the screen folders",
                "app/wordproc/t.cpp: no longer includes app/sheet/grid/g.h; remove the pair",
                "wordproc/model/gone.h: listed among wordproc's public headers, but there is "
                "no such file",
                "sheet/files: include cycle among the 4 modules low, mid, mid-imp, top;",
                "sheet/gone: kept free of include cycles, but there is no such folder"]
        missing = [w for w in want if not any(p.startswith(w) for p in bad)]
        if missing or len(bad) != len(want):
            print("self-test: wrong includes not caught as expected:", *bad, sep="\n  ")
            return 1
        # The table binds declarations: the reverse of slides on sheet, an engine, appbase or
        # sync on app, an engine on appbase, Qt outside sync and app, and a library without a
        # row.
        wrong = dict(layers)
        wrong["sheet"] = (["sheet/base"], ["core", "slides"], [])
        wrong["wordproc"] = (["wordproc"], ["core", "app"], [])
        wrong["appbase"] = (["appbase"], ["core", "app"], ["Qt6::Core"])
        wrong["sync"] = (["sync/desktop"], ["appbase", "app"], ["Qt6::Network"])
        wrong["slides"] = (["slides/binary"], ["core", "sheet", "appbase"], [])
        wrong["ostx_cli"] = (["tools/ostx"], ["appbase"], ["Qt6::Core"])
        wrong["stray"] = (["stray"], ["core"], [])
        want = ["sheet: declares slides", "wordproc: declares app", "appbase: declares app",
                "sync: declares app", "slides: declares appbase",
                "appbase: links Qt6::Core", "ostx_cli: links Qt6::Core",
                "stray: no row in check_layers.py's HOUSE table"]
        bad = check_house(wrong)
        missing = [w for w in want if not any(p.startswith(w) for p in bad)]
        if missing or len(bad) != len(want):
            print("self-test: wrong declarations not caught as expected:", *bad, sep="\n  ")
            return 1
    print("self-test: passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    layers = load_layers(sys.argv[1])
    problems = check(layers, sys.argv[2])
    for p in problems:
        print(p)
    print(f"layering: {len(problems)} wrong include(s) in {len(layers)} libraries")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
