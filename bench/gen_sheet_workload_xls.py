#!/usr/bin/python3
"""Writes the spreadsheet workload (bench/sheet-workload.h) as .xls files, as LibreOffice saves
them: gen_sheet_workload.py makes the .xlsx, `soffice --headless --convert-to xls` (with a
private profile) converts it. Files already there are kept.

    gen_sheet_workload_xls.py OUT_FOLDER [ROWS...]     (default rows: 12501 25001 50001)
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def make(folder, rows):
    target = os.path.join(folder, "workload-%d.xls" % rows)
    if os.path.exists(target):
        return target
    with tempfile.TemporaryDirectory() as tmp:
        xlsx = os.path.join(tmp, "workload-%d.xlsx" % rows)
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "gen_sheet_workload.py"),
                        str(rows), xlsx], check=True)
        profile = "file://" + os.path.join(tmp, "profile")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                        "--convert-to", "xls", "--outdir", tmp, xlsx], check=True,
                       stdout=subprocess.DEVNULL)
        made = os.path.join(tmp, "workload-%d.xls" % rows)
        if not os.path.exists(made):
            sys.exit("soffice made no %s" % made)
        shutil.move(made, target + ".part")
        os.replace(target + ".part", target)
    return target


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    sizes = [int(a) for a in sys.argv[2:]] or [12501, 25001, 50001]
    for rows in sizes:
        print(make(folder, rows))


if __name__ == "__main__":
    main()
