#!/usr/bin/env python3
"""Each document kind's master key stands in its descriptor only. A descriptor is a production source
file that sets masterKey = QStringLiteral("..."); the key must not appear as a word in the code
(comments left out) of any other production source file (testserver/, tests/, bench/, fuzz/ and
tools/ are not production). The receipts' key is checked as well, while they are not a kind of the
documents layer. Known exceptions are listed below with their reason.
Usage: scripts/check-kindkeys.py [SOURCE_DIR]; exit 1 with one line per file that names a key."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
skip = {'build', '.git', 'tests', 'bench', 'fuzz', 'tools', 'testserver', 'docs', 'scripts', 'resources'}

# Keys of documents that have no descriptor yet, and the files that own them meanwhile.
undescribed = {
    'chargeid': {'settlement/chargecalc.cpp', 'settlement/chargecalc.h', 'settlement/SS_ChargeEdit1.cpp',
                 'settlement/SS_ChargeQuery2.cpp'},
}

# (file, key): known uses outside the descriptor, each with its reason.
exceptions = {
    # The settlement reads the stock-in/out documents it settles (receipts are not a kind yet).
    ('settlement/chargecalc.cpp', 'saleid'), ('settlement/SS_ChargeQuery1.cpp', 'saleid'),
    ('settlement/SS_ChargeQuery1.h', 'saleid'), ('settlement/SS_ChargeEdit1.cpp', 'saleid'),
    # The document import writes its own AA_EditBill/ of stock-in/out documents.
    ('output/docimport.cpp', 'saleid'),
    # The price history reads the stock-in/out lines; base data lies below the documents layer.
    ('basedata/goodsline.cpp', 'saleid'),
    # The statistics print a report's stock-in/out documents by their key.
    ('statistics/statframe.cpp', 'saleid'),
}

token = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def code_of(text):
    """The text with its comments blanked out (string literals kept)."""
    return token.sub(lambda m: m.group(0) if m.group(0)[0] in '"\'' else ' ', text)


sources = {}
for dirpath, dirnames, filenames in os.walk(root):
    rel = os.path.relpath(dirpath, root)
    top = rel.split(os.sep)[0]
    if rel != '.' and (top in skip or top.startswith(('build', '.'))):
        dirnames[:] = []
        continue
    for f in filenames:
        if f.endswith(('.cpp', '.h')):
            path = os.path.join(rel, f).replace(os.sep, '/').lstrip('./')
            sources[path] = code_of(open(os.path.join(dirpath, f), encoding='utf-8', errors='replace').read())

owners = {}  # key -> the files allowed to name it
for path, code in sources.items():
    for m in re.finditer(r'masterKey\s*=\s*QStringLiteral\("(\w+)"\)', code):
        owners.setdefault(m.group(1), set()).add(path)
for key, files in undescribed.items():
    owners.setdefault(key, set()).update(files)

faults = []
for key in sorted(owners):
    word = re.compile(r'\b%s\b' % re.escape(key))
    for path in sorted(sources):
        if path in owners[key] or (path, key) in exceptions:
            continue
        if word.search(sources[path]):
            faults.append('%s: names the master key %s of %s' % (path, key, ', '.join(sorted(owners[key]))))
for path, key in sorted(exceptions):
    if path in sources and not re.search(r'\b%s\b' % re.escape(key), sources[path]):
        faults.append('%s: no longer names %s: drop its exception' % (path, key))
if not owners:
    faults.append('no descriptor found under %s' % root)
for f in faults:
    print(f)
sys.exit(1 if faults else 0)
