#!/usr/bin/env python3
"""ostx slides lines over every corpus presentation, binary and package, outline and notes at
two widths: no crash,
the lines follow each other without gaps, and their text joined is the view's flattened text
as ostx slides text gives it. One ostx run per view and width over the whole list.

usage: check_slides_lines_corpus.py [--shard K/N] CORPUS_DIR OSTX

--shard K/N checks the K-th of N shares of the presentations (K from 0), so that CTest can run
the shares side by side."""
import concurrent.futures
import os
import re
import subprocess
import sys

LINE = re.compile(r'^(\d+) (\d+) (\d+)(?: slide \d+)?(?: bullet "(?:[^"\\]|\\.)*")?'
                  r'(?: marker \d+)? "((?:[^"\\]|\\.)*)"$')


def batches(text):
    """Output of a several-file run cut at its "==> FILE <==" lines."""
    out, name = {}, None
    for line in text.split('\n'):
        m = re.match(r'^==> (.*) <==$', line)
        if m:
            name = m.group(1)
            out[name] = []
        elif name is not None:
            out[name].append(line)
    return out


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == '\\' and i + 1 < len(s):
            c = s[i + 1]
            if c == 'x':
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            # As ostx slides text prints them: paragraph marks as line feeds, line breaks as
            # the two characters \v.
            out.append({'r': '\n', 'v': '\\v', 't': '\t'}.get(c, c))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return ''.join(out)


def run(ostx, args, files):
    p = subprocess.run([ostx] + args + files, capture_output=True, timeout=500)
    if p.returncode < 0 or p.returncode > 2:
        sys.exit('ostx %s crashed (%d): %s' % (' '.join(args), p.returncode,
                                                 p.stderr.decode('utf-8', 'replace')[-2000:]))
    return batches(p.stdout.decode('utf-8'))


def main():
    argv = sys.argv[1:]
    share, shares = 0, 1
    if '--shard' in argv:
        at = argv.index('--shard')
        try:
            share, shares = (int(n) for n in argv[at + 1].split('/'))
        except (IndexError, ValueError):
            share, shares = -1, 1
        del argv[at:at + 2]
    if len(argv) != 2 or not 0 <= share < shares:
        print(__doc__)
        return 2
    corpus, ostx = argv
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith(('.ppt', '.pps', '.pptx', '.pptm', '.ppsx')))
    files = files[share::shares]
    failures, checked = [], 0
    # The six runs, two at a time (CI has two cores).
    jobs = {(view, width): ['slides', 'text', '--view', view] if width is None else
            ['slides', 'lines', '--view', view, '--width', width]
            for view in ('outline', 'notes') for width in (None, '320', '1024')}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        futures = {key: pool.submit(run, ostx, args, files) for key, args in jobs.items()}
        results = {key: f.result() for key, f in futures.items()}
    for view in ('outline', 'notes'):
        texts = results[(view, None)]
        for width in ('320', '1024'):
            lines = results[(view, width)]
            for name, rows in lines.items():
                if name not in texts or not texts[name]:
                    continue
                at, joined = 0, []
                for row in rows:
                    if not row:
                        continue
                    m = LINE.match(row)
                    if not m:
                        failures.append('%s %s %s: unreadable line %r' % (name, view, width, row))
                        break
                    start, end = int(m.group(1)), int(m.group(2))
                    if start != at or end <= start:
                        failures.append('%s %s %s: line %d-%d after %d' %
                                        (name, view, width, start, end, at))
                        break
                    at = end
                    joined.append(unescape(m.group(4)))
                # Batches are cut at their headers, which leaves the runs of line feeds at a
                # file's end uncertain by one: compare without them.
                want = '\n'.join(texts[name]).rstrip('\n')
                got = ''.join(joined).rstrip('\n')
                if got != want:
                    failures.append('%s %s %s: text differs' % (name, view, width))
                checked += 1
    print('%d views checked over %d files' % (checked, len(files)))
    if checked == 0:
        failures.append('nothing checked')
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
