#!/usr/bin/env python3
"""A mutation study: seeded mutants, one classic change each, of a set of the
project's pieces, each built in a build of the default preset and run against
the tests of its piece. A mutant the tests do not fail "survives": either a
fault they miss or a change nothing can see.

    python3 tests/mutants/study.py [--study writers|readers] [--pieces a,b]
                                   [--build build] [--count 100] [--seed 32]
                                   [--least 4] [--no-spread]
                                   [--out mutants.jsonl] [--list]
                                   [--again earlier.jsonl [--again-at REV]]

Two studies are named: "readers" (the colour reducer, libimgread and the
desktop loaders; --count 80 --seed 27 was the first study) and "writers"
(libimgwrite, the system layer's whole-file output, the Qt plugin's reading
and writing, the signature, the GdkPixbuf patterns and the Python package),
the default. --pieces picks pieces of any study.

The candidates of the pieces are shuffled by the seed, and each piece gets a
share of --count by its number of candidates (at least --least of them): the
sample is taken in the shuffled order, a piece's candidates passed over once
its share is built. --no-spread takes the first --count built in that order,
whatever their pieces, as the first study did (its list, on its code, is
`--study readers --no-spread --count 80 --seed 27`). With the same pieces,
files and seed, the list is the same.

It changes the checkout's files one at a time and puts each back (git
checkout) before the next, so run it in a worktree of its own, never where
you are editing. Results are appended to --out, one JSON line a mutant, and a
study stopped part way goes on from there. A mutant that does not compile
(the build is -Werror) is left out and the next one taken. Each mutant runs
its piece's quick tests first, then its slow ones, and stops at the first
failure; a survivor costs the whole of its piece's tests. A Python mutant is
built too: the tests import the package the build copies.

--again takes the survivors of an earlier study's --out and runs each again
on the code as it is now, to --out: found by its line and the three lines on
each side, which the records keep (or, for records made before they did,
which --again-at gives: the commit the study ran on), wherever the line has
moved since.
"""
import argparse, json, os, random, re, subprocess, sys, time

# The pieces: their files, the tests (ctest label regex) that guard them, and
# what is changed beyond the classic set. A file may be a part of one, from
# the line that matches a pattern to the line before the one that matches
# another; "else": False leaves out the #else branches there, which are the
# other platforms' and not built here.
PIECES = {
    # The readers' study.
    'reduce': (['pnm_to_img/colors.cpp', 'pnm_to_img/cuts.cpp', 'pnm_to_img/histogram.cpp',
                'pnm_to_img/kmeans.cpp', 'pnm_to_img/lab.cpp', 'pnm_to_img/nearest.cpp',
                'pnm_to_img/remap.cpp', 'pnm_to_img/reduce.hpp'], 'pnm_|imgwrite_', {}),
    'imgread': (['imgread/imgread.cpp'], 'imgread_tests|suite_imgread_tests', {}),
    'gdk': (['desktop/gdk-pixbuf/load.cpp', 'desktop/gdk-pixbuf/module.cpp'],
            'gdk_pixbuf_tests|suite_desktop_tests', {}),
    'qt': (['desktop/qt/img_handler.cpp', 'desktop/qt/img_plugin.cpp'],
           'qt5_reader_tests|qt6_reader_tests|suite_qt5_tests|suite_qt6_tests', {}),
    # The writers' study.
    'imgwrite': (['imgwrite/imgwrite.cpp'], '^(suite_)?imgwrite_tests$', {'hex': True}),
    'output': ([('ombrix/system.cpp', r'^constexpr size_t path_limit = PATH_MAX;',
                 r'^// ---- The named temporaries')],
               '^(output|(suite_)?imgwrite)_tests$', {'hex': True, 'else': False}),
    'qt_io': (['desktop/qt/img_handler.cpp'],
              '^(suite_)?qt[56]_(reader_|movie_)?tests$', {'hex': True}),
    'signature': (['format/img_signature.hpp'],
                  '^((suite_)?(imgread|qt[56]|qt[56]_reader)_tests|gdk_pixbuf_tests'
                  '|suite_desktop_tests|python_tests)$', {'hex': True}),
    'gdk_patterns': (['desktop/gdk-pixbuf/module.cpp'], '^(gdk_pixbuf|suite_desktop)_tests$',
                     {'hex': True}),
    'python': (['python/img_convert/_reader.py', 'python/img_convert/_writer.py'],
               '^python_tests$', {}),
}
STUDIES = {
    'readers': ['reduce', 'imgread', 'gdk', 'qt'],
    'writers': ['imgwrite', 'output', 'qt_io', 'signature', 'gdk_patterns', 'python'],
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
# The same in Python's spelling; a statement removed is made `pass`.
PY_OPERATORS = [
    (' < ', ' <= '), (' <= ', ' < '), (' > ', ' >= '), (' >= ', ' > '), (' == ', ' != '),
    (' != ', ' == '), (' + ', ' - '), (' - ', ' + '), (' * ', ' // '), (' // ', ' * '),
    (' and ', ' or '), (' or ', ' and '), ('not ', ''), (' += ', ' -= '), (' -= ', ' += '),
    ('True', 'False'), ('False', 'True'),
]
PY_PATTERNS = {'not ': r'\bnot\s+', 'True': r'\bTrue\b', 'False': r'\bFalse\b'}
PY_NOT_STATEMENTS = (r'^(return|raise|def|class|if|elif|else|for|while|with|try|except|finally'
                     r'|import|from|assert|yield|lambda|pass|break|continue|global|nonlocal|del'
                     r'|async|await)\b')


def constants(code, hex_too):
    """Each decimal constant, and each hexadecimal one if asked, plus one."""
    out = [(m.start(), m.end(), str(int(m.group(1)) + 1))
           for m in re.finditer(r'(?<![\w.])(\d+)(?![\w.])', code)]
    if hex_too:
        for m in re.finditer(r'(?<![\w.])0[xX]([0-9a-fA-F]+)(?![\w.])', code):
            digits = format(int(m.group(1), 16) + 1, 'X' if m.group(1).isupper() else 'x')
            out.append((m.start(), m.end(), m.group(0)[:2] + digits.zfill(len(m.group(1)))))
    return out


def lines_of(root, part):
    """The file's lines, and the numbers of those in the piece."""
    name, start, end = (part, None, None) if isinstance(part, str) else part
    lines = open(os.path.join(root, name)).read().split('\n')
    first, last = 0, len(lines)
    if start is not None:
        first = next(i for i, l in enumerate(lines) if re.search(start, l))
        last = next(i for i, l in enumerate(lines) if i > first and re.search(end, l))
    return name, lines, range(first, last)


def cpp_candidates(lines, numbers, options):
    out = []
    in_comment = False
    depth, skipping = 0, []  # #if nesting, and the depths whose #else is left out
    for i in numbers:
        line, number = lines[i], i + 1
        s = line.strip()
        if in_comment:
            in_comment = '*/' not in s
            continue
        if s.startswith('/*') and '*/' not in s:
            in_comment = True
            continue
        if not options.get('else', True) and s.startswith('#'):
            if s.startswith('#if'):
                depth += 1
            elif s.startswith(('#else', '#elif')):
                skipping.append(depth)
            elif s.startswith('#endif'):
                if skipping and skipping[-1] == depth:
                    skipping.pop()
                depth -= 1
            continue
        if skipping:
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
        changes += constants(code, options.get('hex', False))
        mutated = [line[:a] + new + line[b:] for a, b, new in changes]
        if (s.endswith(';') and re.match(r'^[\w:>.\-\[\]]+(\(|\s*[-+*|&]?=\s)', s)
                and not re.match(r'^(return|break|continue|const|auto|int|unsigned|size_t'
                                 r'|uint\w*|bool|char|double|float|static|struct|long)\b', s)):
            mutated.append(line[:len(line) - len(line.lstrip())] + ';')
        out += [(number, line, m) for m in mutated]
    return out


def py_candidates(lines, numbers, options):
    out = []
    in_text = False  # inside a text of three quotes
    for i in numbers:
        line, number = lines[i], i + 1
        s = line.strip()
        quotes = s.count('"""') + s.count("'''")
        if in_text or s.startswith(('"""', "'''")):
            in_text = in_text != (quotes % 2 == 1)
            continue
        if not s or s.startswith('#'):
            continue
        code = re.sub(r'"[^"]*"|\'[^\']*\'', lambda m: ' ' * len(m.group(0)), line)
        code = code.split('#')[0]
        changes = []
        for old, new in PY_OPERATORS:
            for m in re.finditer(PY_PATTERNS.get(old, re.escape(old)), code):
                changes.append((m.start(), m.end(), new))
        changes += constants(code, options.get('hex', False))
        mutated = [line[:a] + new + line[b:] for a, b, new in changes]
        whole = sum(code.count(c) for c in '([{') == sum(code.count(c) for c in ')]}')
        if (whole and not code.rstrip().endswith((':', '\\', ','))
                and re.match(r'^[\w.\[\], ]+?(\(|\s*(?:[-+*|&]|//)?=\s)', s)
                and not re.match(PY_NOT_STATEMENTS, s)):
            mutated.append(line[:len(line) - len(line.lstrip())] + 'pass')
        out += [(number, line, m) for m in mutated]
    return out


def candidates(root, pieces):
    out = []
    for piece in pieces:
        files, _, options = PIECES[piece]
        for part in files:
            name, lines, numbers = lines_of(root, part)
            make = py_candidates if name.endswith('.py') else cpp_candidates
            out += [dict(piece=piece, file=name, line=number, old=old, new=new)
                    for number, old, new in make(lines, numbers, options)]
    return out


def context_of(lines, number):
    """The line's neighbours, three on each side, where the file has them."""
    return lines[max(0, number - 4):number - 1], lines[number:number + 3]


def find_again(root, record, at):
    """The line number the record's line has now, of those of its text the
    one with the most neighbours as they were (four of the six at least);
    None where no one line is that."""
    if 'before' in record:
        before, after = record['before'], record['after']
    else:
        old = subprocess.run(['git', 'show', f"{at}:{record['file']}"], cwd=root,
                             capture_output=True, text=True, check=True).stdout.split('\n')
        before, after = context_of(old, record['line'])
    lines = open(os.path.join(root, record['file'])).read().split('\n')

    def alike(number):
        now_before, now_after = context_of(lines, number)
        return (sum(x == y for x, y in zip(reversed(now_before), reversed(before)))
                + sum(x == y for x, y in zip(now_after, after)))

    scores = {i + 1: alike(i + 1) for i, line in enumerate(lines) if line == record['old']}
    best = max(scores.values(), default=0)
    hits = [number for number, score in scores.items() if score == best]
    return hits[0] if len(hits) == 1 and best >= 4 else None


def shares(cands, pieces, count, least):
    """How many mutants each piece gets: by its candidates, at least least
    (or all it has), count in all (largest remainders)."""
    have = {p: sum(c['piece'] == p for c in cands) for p in pieces}
    total = sum(have.values())
    share = {p: min(have[p], least) for p in pieces}
    rest = max(0, count - sum(share.values()))
    exact = {p: rest * have[p] / total for p in pieces}
    for p in pieces:
        share[p] = min(have[p], share[p] + int(exact[p]))
    for p in sorted(pieces, key=lambda p: exact[p] - int(exact[p]), reverse=True):
        if sum(share.values()) >= count:
            break
        if share[p] < have[p]:
            share[p] += 1
    return share


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--study', choices=sorted(STUDIES), default='writers')
    p.add_argument('--pieces', help='comma-separated, in place of the study\'s: '
                   + ', '.join(PIECES))
    p.add_argument('--build', default='build')
    p.add_argument('--count', type=int, default=100)
    p.add_argument('--least', type=int, default=4, help='mutants of each piece at least')
    p.add_argument('--seed', type=int, default=32)
    p.add_argument('--no-spread', action='store_true',
                   help='the first --count in the shuffled order, whatever their pieces')
    p.add_argument('--out', default='mutants.jsonl')
    p.add_argument('--list', action='store_true', help='print the sample, run nothing')
    p.add_argument('--again', help="an earlier study's --out: its survivors run again")
    p.add_argument('--again-at', help='the commit it ran on, for records without neighbours')
    a = p.parse_args()
    pieces = a.pieces.split(',') if a.pieces else STUDIES[a.study]
    for piece in pieces:
        if piece not in PIECES:
            sys.exit(f'study.py: no piece {piece!r}; the pieces: {", ".join(PIECES)}')
    root = subprocess.run(['git', 'rev-parse', '--show-toplevel'], capture_output=True,
                          text=True, check=True).stdout.strip()
    if a.again:
        cands, share = [], {}
        for r in (json.loads(l) for l in open(a.again)):
            if r['result'] != 'survived' or r['piece'] not in pieces:
                continue
            number = find_again(root, r, a.again_at)
            if number is None:
                sys.exit(f"study.py: {r['file']}:{r['line']} is not there once: {r['old'].strip()}")
            cands.append(dict(piece=r['piece'], file=r['file'], line=number, old=r['old'],
                              new=r['new'], index=r['index']))
        for piece in pieces:
            share[piece] = sum(c['piece'] == piece for c in cands)
    else:
        cands = candidates(root, pieces)
        random.Random(a.seed).shuffle(cands)
        share = None if a.no_spread else shares(cands, pieces, a.count, a.least)

    def wanted(piece, built):
        if share is None:
            return sum(built.values()) < a.count
        return built[piece] < share[piece]

    if a.list:
        taken = dict.fromkeys(pieces, 0)
        for i, c in enumerate(cands):
            if wanted(c['piece'], taken):
                taken[c['piece']] += 1
                print(c.get('index', i), c['file'], c['line'], c['old'].strip(), '=>',
                      c['new'].strip())
        print(len(cands), 'candidates;', ', '.join(
            f'{p} {taken[p]} of {sum(c["piece"] == p for c in cands)}' for p in pieces))
        return
    if subprocess.run(['git', 'diff', '--quiet'], cwd=root).returncode != 0:
        sys.exit('study.py: the checkout has changes; run it in a clean worktree')
    done = [json.loads(l) for l in open(a.out)] if os.path.exists(a.out) else []
    seen = {d['index'] for d in done}
    built = dict.fromkeys(pieces, 0)
    for d in done:
        if d['result'] != 'stillborn' and d['piece'] in built:
            built[d['piece']] += 1
    for index, c in enumerate(cands):
        # Again, a mutant keeps the number it had in its study.
        index = c.pop('index', index)
        if not any(wanted(p, built) for p in pieces):
            break
        if index in seen or not wanted(c['piece'], built):
            continue
        path = os.path.join(root, c['file'])
        lines = open(path).read().split('\n')
        c['before'], c['after'] = context_of(lines, c['line'])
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
                        # The failed, not the skipped listed before them.
                        tail = t.stdout.partition('The following tests FAILED:')[2]
                        failed = ' '.join(re.findall(r'\d+ - (\S+) \(', tail)[:3])
                        break
        finally:
            subprocess.run(['git', 'checkout', '--', c['file']], cwd=root, check=True)
        built[c['piece']] += result != 'stillborn'
        record = dict(index=index, result=result, seconds=round(time.time() - start),
                      failed=failed, **c)
        with open(a.out, 'a') as f:
            f.write(json.dumps(record) + '\n')
        print(sum(built.values()), result, c['file'], c['line'], c['new'].strip(), failed,
              flush=True)
    # The build as the checkout is, not as the last mutant left it.
    subprocess.run(['cmake', '--build', a.build, '-j2'], cwd=root, capture_output=True)
    results = [json.loads(l) for l in open(a.out)]
    live = [r for r in results if r['result'] != 'stillborn' and r['piece'] in pieces]
    for piece in pieces:
        mine = [r for r in results if r['piece'] == piece]
        print(f"{piece}: {len(mine)} tried, {sum(r['result'] != 'stillborn' for r in mine)} built, "
              f"{sum(r['result'] == 'killed' for r in mine)} killed")
    killed = sum(r['result'] == 'killed' for r in live)
    print(f'{killed} of {len(live)} mutants killed; survivors:')
    for r in live:
        if r['result'] == 'survived':
            print(f"  {r['file']}:{r['line']}: {r['old'].strip()} => {r['new'].strip()}")


if __name__ == '__main__':
    main()
