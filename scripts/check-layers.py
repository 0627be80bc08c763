#!/usr/bin/env python3
"""Checks the folder libraries' floors: no two libraries link each other (directly or through others),
and no source file includes a header of a library its own library does not link (directly or
through the libraries it links). Usage: scripts/check-layers.py [SOURCE_DIR]; exit 1 with one line
per fault."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
skip = {'build', '.git', 'tests', 'bench', 'fuzz', 'tools', 'testserver'}

libs = {}     # library name -> (folder relative to root, [linked libraries])
for dirpath, dirnames, filenames in os.walk(root):
    rel = os.path.relpath(dirpath, root)
    top = rel.split(os.sep)[0]
    if top in skip or top.startswith('build'):
        dirnames[:] = []
        continue
    if 'CMakeLists.txt' not in filenames:
        continue
    text = open(os.path.join(dirpath, 'CMakeLists.txt'), encoding='utf-8').read()
    for m in re.finditer(r'wh_folder_library\(\s*(\w+)([^)]*)\)', text):
        linked = m.group(2).split('LIBS', 1)[1].split() if 'LIBS' in m.group(2) else []
        libs[m.group(1)] = (rel, linked)

def reach(name):
    seen, todo = set(), [name]
    while todo:
        for b in libs.get(todo.pop(), (None, []))[1]:
            if b in libs and b not in seen:
                seen.add(b)
                todo.append(b)
    return seen

reachable = {name: reach(name) for name in libs}
faults = []
for a in sorted(libs):
    if a in reachable[a]:
        faults.append('library %s links itself through %s' % (a, ', '.join(sorted(
            b for b in reachable[a] if a in reachable[b] and b != a))))

# A header belongs to the library whose folder holds it directly.
folder_lib = {folder: name for name, (folder, _) in libs.items()}
include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for name, (folder, _) in sorted(libs.items()):
    allowed = reachable[name] | {name}
    fdir = os.path.join(root, folder)
    for f in sorted(os.listdir(fdir)):
        if not f.endswith(('.cpp', '.h')):
            continue
        for inc in include_re.findall(open(os.path.join(fdir, f), encoding='utf-8').read()):
            if os.path.exists(os.path.join(fdir, inc)):
                continue  # beside the file
            owner = None
            for base in (root, os.path.join(root, 'platform')):
                path = os.path.join(base, inc)
                if os.path.exists(path):
                    owner = folder_lib.get(os.path.relpath(os.path.dirname(path), root))
                    break
            else:
                # a header named without its folder: the library whose folder holds it
                holders = [n for n, (fo, _) in libs.items() if os.path.exists(os.path.join(root, fo, inc))]
                owner = holders[0] if len(holders) == 1 else None
            if owner and owner not in allowed:
                faults.append('%s/%s includes "%s" of library %s, which %s does not link' %
                              (folder, f, inc, owner, name))

for line in faults:
    print(line)
print('%d libraries checked, %d faults' % (len(libs), len(faults)))
sys.exit(1 if faults else 0)
