#!/usr/bin/env python3
"""Independent check of the normalization methods' grown trees.

Grows the tree of method 4 (adaptive) or 5 (global) naively: every candidate
cut and category subset is re-scored from scratch in double precision, with
the same stopping rules, the same candidate order and the strict
first-best-wins rule. Then compares node, size, covariate number and split
with the grown ("Before Prune") table of the method in a report.

    tests/golden/check_normalized.py DATA METHOD REPORT

Exit status 0 when they agree, 1 (with a diff) when not. Double precision
can in principle part from the program's float arithmetic at a near tie;
read such a difference before trusting either side.
"""
import difflib
import math
import sys

MISSING = -9.0
COST = [[0, 1], [2, 0]]  # COST[true][assigned]; classes 0 death, 1 censored


def read(path):
    """Records with both responses; covariates classified, missing ordinal
    values recoded, and a copy appended per ordinal covariate with missing
    values (missing below all values in the original, above in the copy)."""
    tokens = open(path).read().split()
    codes = []
    for token in tokens:  # the header ends at the first token that is not a column code
        if len(token) != 1 or token.lower() not in 'onrcd':
            break
        codes.append(token.lower())
    values = tokens[len(codes):]
    width = len(codes)
    kinds = [c for c in codes if c in 'on']
    X = [[] for _ in kinds]
    time, censored = [], []
    for start in range(0, len(values), width):
        record = dict(cov=[], t=None, d=None)
        for code, v in zip(codes, values[start:start + width]):
            missing = v in ('NA', '.')
            if code in 'on':
                record['cov'].append(None if missing else float(v))
            elif code == 'r':
                record['t'] = None if missing else float(v)
            elif code == 'c':
                record['d'] = None if missing else float(v)
        if record['t'] is None or record['d'] is None:
            continue
        time.append(record['t'])
        censored.append(1 - record['d'])
        for j, v in enumerate(record['cov']):
            X[j].append(v)
    kind, shown, copies = [], list(range(len(kinds))), []
    for j, k in enumerate(kinds):
        col = X[j]
        if k == 'n':
            X[j] = [MISSING if v is None else v for v in col]
            kind.append('nominal' if max(X[j]) > min(X[j]) else 'constant')
            continue
        seen = [v for v in col if v is not None]
        if not seen or max(seen) <= min(seen):
            kind.append('constant')
            continue
        kind.append('ordinal')
        if None in col:
            lo, hi = min(seen), max(seen)
            copies.append((j, [hi + 1 if v is None else v for v in col]))
            X[j] = [lo - 1 if v is None else v for v in col]
    for j, col in copies:
        X.append(col)
        kind.append('ordinal')
        shown.append(j)
    return time, censored, X, kind, shown


def slot(code):
    return 0 if code == MISSING else int(code) + 1


def grow(path, method):
    time, censored, X, kind, shown = read(path)
    n = len(time)
    tradof, adaptive = (0.5, True) if method == 4 else (1.0, False)
    ssy = sum(t * t for t in time) - sum(time) ** 2 / n
    count = [censored.count(0), censored.count(1)]
    weight = [(c / n) / c if c else 0.0 for c in count]

    def within(ts):
        ss = sum(t * t for t in ts) - sum(ts) ** 2 / len(ts)
        return 0.0 if ss < -1e-6 else ss

    def impurity(left, right):
        if 2 * len(left) <= 15 or 2 * len(right) <= 15:
            return 100000.0
        value = 0.0
        tl, tr = [time[c] for c in left], [time[c] for c in right]
        total = within(tl + tr)
        scale = total if adaptive else ssy
        if total > 0 and scale > 0:
            value += tradof * (within(tl) + within(tr)) / scale
        sides = []
        for group in (left, right):
            classes = [sum(1 for c in group if censored[c] == k) for k in (0, 1)]
            sides.append((classes, sum(classes[k] * weight[k] for k in (0, 1))))
        w = sides[0][1] + sides[1][1]
        for k in (0, 1):
            for classes, side in sides:
                p = classes[k] * weight[k]
                if p > 0 and side > 0:
                    value -= p * math.log(p / side) / w
        return value

    def best_split(cases):
        best = None
        for v, k in enumerate(kind):
            if k == 'constant':
                continue
            candidates = []
            if k == 'ordinal':
                for cut in sorted(set(X[v][c] for c in cases))[:-1]:
                    candidates.append(('%.2f' % cut, lambda c, cut=cut: X[v][c] <= cut))
            else:
                present = sorted(set(slot(X[v][c]) for c in cases))
                for j in range(1, 2 ** (len(present) - 1)):
                    gray = j ^ (j >> 1)
                    left = {present[p] for p in range(len(present)) if gray >> p & 1}
                    right = sorted(set(present) - left, reverse=True)
                    label = '{' + ','.join('NA' if s == 0 else str(s - 1) for s in right) + '}'
                    candidates.append((label, lambda c, left=left: slot(X[v][c]) in left))
            top = None
            for label, goes_left in candidates:
                L = [c for c in cases if goes_left(c)]
                R = [c for c in cases if not goes_left(c)]
                score = impurity(L, R)
                if top is None or score < top[0]:
                    top = (score, label, L, R)
            if top and top[0] < 100000.0 and (best is None or top[0] < best[0]):
                best = (top[0], v) + top[1:]
        return best

    # Nodes in order of creation; daughters are appended and visited later.
    nodes = [(list(range(n)), 0)]
    rows = []
    i = 0
    while i < len(nodes):
        cases, depth = nodes[i]
        split = None
        if len(nodes) < 39 and len(cases) > 15 and depth <= 10 \
                and len({(time[c], censored[c]) for c in cases}) > 1 \
                and any(len({X[v][c] for c in cases}) > 1 for v in range(len(X))):
            split = best_split(cases)
        if split:
            _, v, label, L, R = split
            nodes += [(L, depth + 1), (R, depth + 1)]
            rows.append('%d %d %d %s' % (i, len(cases), shown[v] + 1, label))
        else:
            rows.append('%d %d *' % (i, len(cases)))
        i += 1
    return rows


def report_rows(path, method):
    title = 'adaptive normalization' if method == 4 else 'global normalization'
    lines = open(path).read().split('\n')
    if title not in lines:
        sys.exit('%s: no %s in the report' % (path, title))
    start = lines.index(title)
    assert lines[start + 2] == 'Before Prune', 'no grown table for ' + title
    rows = []
    for line in lines[start + 5:]:
        f = line.split()
        if not f:
            break
        rows.append('%s %s *' % (f[0], f[1]) if f[2] == '*' else ' '.join([f[0], f[1], f[4], f[5]]))
    return rows


def main():
    data, method, report = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    naive, program = grow(data, method), report_rows(report, method)
    if naive == program:
        print('%s: method %d agrees (%d nodes)' % (report, method, len(naive)))
        return 0
    sys.stdout.writelines(l + '\n' for l in difflib.unified_diff(program, naive, 'report', 'naive', lineterm=''))
    return 1


if __name__ == '__main__':
    sys.exit(main())
