#!/usr/bin/env python3
"""Lists the include cycles between the program's files; the test
cmake/include_cycles runs it, and it runs by hand as

    python3 scripts/include-cycles.py [root] [folder ...]

A header and its source (x.h and x.cpp) count as one unit, since each is
read with the other; a unit depends on the unit of every file it names with
#include "...". Prints each group of units that reach each other (a cycle)
with the includes that close it, and exits 1 when there is one."""
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else '.'
folders = sys.argv[2:] or ['core', 'domain', 'exchange', 'sync', 'screens', 'host', 'tests', 'bench']
inc = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
files = []
for folder in folders:
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        for n in names:
            if n.endswith(('.h', '.cpp', '.hpp', '.cc')):
                files.append(os.path.relpath(os.path.join(dirpath, n), root))
fileset = set(files)
def unit(path):
    return os.path.splitext(path)[0]
edges = {}
for f in files:
    u = unit(f)
    edges.setdefault(u, set())
    text = open(os.path.join(root, f), encoding='utf-8', errors='replace').read()
    for target in inc.findall(text):
        cands = [target, os.path.normpath(os.path.join(os.path.dirname(f), target)),
                 os.path.join('tests', target)]
        hit = next((c for c in cands if c in fileset), None)
        if hit and unit(hit) != u:
            edges[u].add(unit(hit))
# Tarjan
index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]
sys.setrecursionlimit(100000)
def strong(v):
    index[v] = low[v] = counter[0]; counter[0] += 1
    stack.append(v); on.add(v)
    for w in edges.get(v, ()):
        if w not in index:
            strong(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        comp = []
        while True:
            w = stack.pop(); on.discard(w); comp.append(w)
            if w == v: break
        if len(comp) > 1:
            comps.append(sorted(comp))
for v in list(edges):
    if v not in index:
        strong(v)
print(f'{len(edges)} units, {sum(len(e) for e in edges.values())} edges, {len(comps)} cycles')
for c in comps:
    print('cycle:', ' <-> '.join(c))
    for a in c:
        for b in sorted(edges[a] & set(c)):
            print(f'   {a} -> {b}')
sys.exit(1 if comps else 0)
