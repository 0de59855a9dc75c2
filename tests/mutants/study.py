#!/usr/bin/env python3
"""A mutation study: seeded mutants, one classic change each, on the colour
reducer, libimgread and the desktop loaders, each built in a build of the
default preset and run against the tests of its piece. A mutant the tests do
not fail "survives": either a fault they miss or a change nothing can see.

    python3 tests/mutants/study.py [--build build] [--count 80] [--seed 27]
                                   [--out mutants.jsonl] [--list]

It changes the checkout's files one at a time and puts each back (git
checkout) before the next, so run it in a worktree of its own, never where
you are editing. Results are appended to --out, one JSON line a mutant, and a
study stopped part way goes on from there. A mutant that does not compile
(the build is -Werror) is left out and the next one taken. Each mutant runs
its piece's quick tests first, then its slow ones, and stops at the first
failure; a survivor costs the whole of its piece's tests.
"""
import argparse, json, os, random, re, subprocess, sys, time

# The pieces: their files, and the tests (ctest label regex) that guard them.
PIECES = {
    'reduce': (['pnm_to_img/colors.cpp', 'pnm_to_img/cuts.cpp', 'pnm_to_img/histogram.cpp',
                'pnm_to_img/kmeans.cpp', 'pnm_to_img/lab.cpp', 'pnm_to_img/nearest.cpp',
                'pnm_to_img/remap.cpp', 'pnm_to_img/reduce.hpp'], 'pnm_|imgwrite_'),
    'imgread': (['imgread/imgread.cpp'], 'imgread_tests|suite_imgread_tests'),
    'gdk': (['desktop/gdk-pixbuf/load.cpp', 'desktop/gdk-pixbuf/module.cpp'],
            'gdk_pixbuf_tests|suite_desktop_tests'),
    'qt': (['desktop/qt/img_handler.cpp', 'desktop/qt/img_plugin.cpp'],
           'qt5_reader_tests|qt6_reader_tests|suite_qt5_tests|suite_qt6_tests'),
}

# Classic changes: a relation, an operator, a logical connective, a negation
# dropped, a step reversed, a truth value, a constant one more, a statement
# removed.
OPERATORS = [
    (' < ', ' <= '), (' <= ', ' < '), (' > ', ' >= '), (' >= ', ' > '), (' == ', ' != '),
    (' != ', ' == '), (' + ', ' - '), (' - ', ' + '), (' * ', ' / '), (' && ', ' || '),
    (' || ', ' && '), ('!', ''), ('++', '--'), (' += ', ' -= '), (' -= ', ' += '),
    ('true', 'false'), ('false', 'true'),
]


def candidates(root):
    out = []
    for piece, (files, _) in PIECES.items():
        for name in files:
            lines = open(os.path.join(root, name)).read().split('\n')
            in_comment = False
            for number, line in enumerate(lines, 1):
                s = line.strip()
                if in_comment:
                    in_comment = '*/' not in s
                    continue
                if s.startswith('/*') and '*/' not in s:
                    in_comment = True
                    continue
                # Tables of numbers are data, not logic; texts are left alone.
                if (not s or s.startswith(('//', '#', '*')) or s in ('{', '}', '};')
                        or re.fullmatch(r'[\d,\s]+', s)):
                    continue
                code = re.sub(r'"[^"]*"', lambda m: ' ' * len(m.group(0)), line.split('//')[0])
                changes = []
                for old, new in OPERATORS:
                    pattern = {'!': r'!(?!=)', 'true': r'\btrue\b', 'false': r'\bfalse\b'}.get(
                        old, re.escape(old))
                    for m in re.finditer(pattern, code):
                        changes.append((m.start(), m.end(), new))
                for m in re.finditer(r'(?<![\w.])(\d+)(?![\w.])', code):
                    changes.append((m.start(), m.end(), str(int(m.group(1)) + 1)))
                mutated = [line[:a] + new + line[b:] for a, b, new in changes]
                if (s.endswith(';') and re.match(r'^[\w:>.\-\[\]]+(\(|\s*[-+*|&]?=\s)', s)
                        and not re.match(r'^(return|break|continue|const|auto|int|unsigned|size_t'
                                         r'|uint\w*|bool|char|double|float|static|struct|long)\b', s)):
                    mutated.append(line[:len(line) - len(line.lstrip())] + ';')
                out += [dict(piece=piece, file=name, line=number, old=line, new=m) for m in mutated]
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--build', default='build')
    p.add_argument('--count', type=int, default=80)
    p.add_argument('--seed', type=int, default=27)
    p.add_argument('--out', default='mutants.jsonl')
    p.add_argument('--list', action='store_true', help='print the mutants, run nothing')
    a = p.parse_args()
    root = subprocess.run(['git', 'rev-parse', '--show-toplevel'], capture_output=True,
                          text=True, check=True).stdout.strip()
    cands = candidates(root)
    random.Random(a.seed).shuffle(cands)
    if a.list:
        for i, c in enumerate(cands[:a.count]):
            print(i, c['file'], c['line'], c['old'].strip(), '=>', c['new'].strip())
        return
    if subprocess.run(['git', 'diff', '--quiet'], cwd=root).returncode != 0:
        sys.exit('study.py: the checkout has changes; run it in a clean worktree')
    done = [json.loads(l) for l in open(a.out)] if os.path.exists(a.out) else []
    seen = {d['index'] for d in done}
    built = sum(d['result'] != 'stillborn' for d in done)
    for index, c in enumerate(cands):
        if built >= a.count:
            break
        if index in seen:
            continue
        path = os.path.join(root, c['file'])
        lines = open(path).read().split('\n')
        lines[c['line'] - 1] = c['new']
        open(path, 'w').write('\n'.join(lines))
        start = time.time()
        failed = ''
        try:
            b = subprocess.run(['cmake', '--build', a.build, '-j2'], cwd=root, capture_output=True)
            if b.returncode != 0:
                result = 'stillborn'
            else:
                result = 'survived'
                for tier in ('quick', 'slow'):
                    t = subprocess.run(['ctest', '--test-dir', a.build, '-L', PIECES[c['piece']][1],
                                        '-L', tier, '-j2', '--stop-on-failure', '--timeout', '300'],
                                       cwd=root, capture_output=True, text=True)
                    if t.returncode != 0:
                        result = 'killed'
                        failed = ' '.join(re.findall(r'\d+ - (\S+) \(', t.stdout)[:3])
                        break
        finally:
            subprocess.run(['git', 'checkout', '--', c['file']], cwd=root, check=True)
        built += result != 'stillborn'
        record = dict(index=index, result=result, seconds=round(time.time() - start),
                      failed=failed, **c)
        with open(a.out, 'a') as f:
            f.write(json.dumps(record) + '\n')
        print(built, result, c['file'], c['line'], c['new'].strip(), failed, flush=True)
    results = [json.loads(l) for l in open(a.out)]
    live = [r for r in results if r['result'] != 'stillborn']
    killed = sum(r['result'] == 'killed' for r in live)
    print(f'{killed} of {len(live)} mutants killed; survivors:')
    for r in live:
        if r['result'] == 'survived':
            print(f"  {r['file']}:{r['line']}: {r['old'].strip()} => {r['new'].strip()}")


if __name__ == '__main__':
    main()
