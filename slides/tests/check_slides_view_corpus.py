#!/usr/bin/env python3
"""ostx slides view --no-write over every corpus presentation, one view (outline or notes) at
1024x768 in one ostx run: no crash or hang; every deck that opens is drawn, and its outline
leaves ink on the canvas (its slide boxes at least). Decks the engine refuses to open are
counted, not failed."""
import os
import re
import subprocess
import sys
import zlib

PACKAGE = ('.pptx', '.pptm', '.ppsx')
# The steps of ostx slides view after the open: a failure there is the view's.
VIEW_STEPS = ('view', 'resolution', 'slides', 'slide', 'selection', 'repaint', 'fonts', 'canvas')


def main():
    corpus, ostx, view = sys.argv[1], sys.argv[2], sys.argv[3]
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith(('.ppt', '.pps') + PACKAGE))
    p = subprocess.run([ostx, 'slides', 'view', '--no-write', '--view', view] + files,
                       capture_output=True, timeout=500)
    if p.returncode < 0 or p.returncode > 2:
        sys.exit('ostx slides view crashed (%d): %s' %
                 (p.returncode, p.stderr.decode('utf-8', 'replace')[-2000:]))
    crcs, name = {}, None
    for line in p.stdout.decode('utf-8').split('\n'):
        m = re.match(r'^==> (.*) <==$', line)
        if m:
            name = m.group(1)
        elif re.match(r'^[0-9a-f]{8}$', line) and name is not None:
            crcs[name] = line
    blank = '%08x' % zlib.crc32(b'\xff' * 3 * 1024 * 768)
    failures, refused = [], 0
    errors = {}
    for line in p.stderr.decode('utf-8', 'replace').split('\n'):
        for f in files:
            if line.startswith('ostx: ' + f + ': '):
                errors[f] = line[len('ostx: ' + f + ': '):]
    for f in files:
        if f in crcs:
            if view == 'outline' and crcs[f] == blank:
                failures.append('%s: nothing drawn' % f)
            continue
        error = errors.get(f, 'no output and no error')
        step = error.split(':', 1)[0]
        if step not in VIEW_STEPS:
            refused += 1
        else:
            failures.append('%s: %s' % (f, error))
    print('%d drawn, %d refused at the open, of %d' % (len(crcs), refused, len(files)))
    if failures:
        sys.exit('\n'.join(failures))


if __name__ == '__main__':
    main()
