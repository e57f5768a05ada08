#!/usr/bin/python3
"""Installs ostx and the programs' data from a build tree into a temporary prefix, moves the
prefix elsewhere, and runs the installed program there with an empty environment and a fresh
home: it must name the moved prefix's data folder as its own, draw symbol-font text as the build
tree's program does, and make new presentations from the installed templates. No installed file
may be the tests' bar-code symbol font. Then it takes the installed fonts' faces and templates
away: the installed program's drawing must change and its new presentations fail, which shows
that it read them from the prefix and not from the source tree that the build tree's program
reads.

usage: check_install.py CMAKE BUILD_DIR BUILT_OSTX
"""
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
# Text in the symbol font's family: drawn from the faces the installed font configuration names.
SYMBOL_TEXT = "abg pi"
SYMBOL_FAMILY = "Symbol"
HERE = os.path.dirname(os.path.abspath(__file__))
BAR_FONT = os.path.join(HERE, "..", "..", "..", "testsupport", "fonts", "RazizUruvUrivada.ttf")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def run(argv, home, cwd):
    # Nothing of the caller's environment but the sanitizers' options: no font configuration,
    # no resource folder, no path into the build or source tree.
    env = {"HOME": home, "PATH": "/usr/bin:/bin"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    p = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=TIMEOUT)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def render(ostx, out, home, cwd):
    status, _, err = run([ostx, "render-text", SYMBOL_TEXT, out, "--font", SYMBOL_FAMILY,
                          "--size", "24"], home, cwd)
    check(status == 0, f"{ostx} render-text: status {status}: {err}")
    with open(out, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    cmake, build, built_ostx = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="ostx-install-") as tmp:
        first = os.path.join(tmp, "first")
        for component in ("data", "ostx"):
            p = subprocess.run([cmake, "--install", build, "--prefix", first, "--component",
                                component], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=TIMEOUT)
            if p.returncode != 0:
                print(p.stdout.decode(errors="replace"))
                print(f"FAIL: cmake --install --component {component}: status {p.returncode}")
                return 1
        # The installed tree works wherever it lies: nothing in it names the install prefix.
        prefix = os.path.join(tmp, "moved")
        os.rename(first, prefix)
        data = os.path.join(prefix, "share", "ostrane")
        for rel in ("bin/ostx", "share/ostrane/fonts/fonts.conf",
                    "share/ostrane/slides/notesIcon.png",
                    "share/ostrane/slides/newPresentation.ppt",
                    "share/ostrane/slides/newPresentation/[Content_Types].xml"):
            check(os.path.isfile(os.path.join(prefix, rel)), f"not installed: {rel}")
        # The bar-code symbol font is a test fixture: nothing installed is it or carries its name.
        with open(BAR_FONT, "rb") as f:
            bar_font = f.read()
        for root, _, files in os.walk(prefix):
            for name in files:
                path = os.path.join(root, name)
                check("RazizUruvUrivada" not in name, f"installed: {path}")
                if os.path.getsize(path) == len(bar_font):
                    with open(path, "rb") as f:
                        check(f.read() != bar_font, f"installed the bar-code font as {path}")
        ostx = os.path.join(prefix, "bin", "ostx")
        home = os.path.join(tmp, "home")
        work = os.path.join(tmp, "work")
        os.mkdir(home)
        os.mkdir(work)

        status, out, err = run([ostx, "version"], home, work)
        check(status == 0 and f"data: {data}\n" in out,
              f"installed ostx version names no data folder {data}: {out}{err}")
        status, out, err = run([built_ostx, "version"], home, work)
        check(status == 0 and "data: the source tree" in out,
              f"the build tree's ostx claims an installed data folder: {out}{err}")

        installed_png = render(ostx, os.path.join(work, "installed.png"), home, work)
        built_png = render(built_ostx, os.path.join(work, "built.png"), home, work)
        check(installed_png == built_png,
              "the installed program draws the symbol font's text unlike the build tree's")
        for fmt in ("ppt", "pptx"):
            out = os.path.join(work, "new." + fmt)
            status, _, err = run([ostx, "slides", "new", out, "--format", fmt], home, work)
            check(status == 0 and os.path.getsize(out) > 0,
                  f"installed ostx slides new --format {fmt}: status {status}: {err}")

        # Without its installed font configuration's symbol faces and without its templates the
        # installed program must notice: it does not fall back to the source tree's copies.
        conf = os.path.join(data, "fonts", "fonts.conf")
        with open(conf) as f:
            lines = f.readlines()
        with open(conf, "w") as f:
            f.writelines(line for line in lines
                         if "libreoffice" not in line and "noto" not in line.lower()
                         and "/dejavu" not in line)
        shutil.rmtree(os.path.join(data, "slides"))
        without = render(ostx, os.path.join(work, "without.png"), home, work)
        check(without != installed_png,
              "the installed program still draws the symbol font's faces once its prefix's font "
              "configuration lacks them")
        for fmt in ("ppt", "pptx"):
            out = os.path.join(work, "lost." + fmt)
            status, _, err = run([ostx, "slides", "new", out, "--format", fmt], home, work)
            check(status != 0 and err.strip() != "",
                  f"installed ostx slides new --format {fmt} without installed templates: "
                  f"status {status}: {err}")
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("installed ostx reads its fonts and templates from its prefix")
    return 0


if __name__ == "__main__":
    sys.exit(main())
