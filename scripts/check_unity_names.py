#!/usr/bin/env python3
"""Names that two files of one unity batch both define at namespace scope.

In a unity build the files of a batch share one translation unit, so a helper
with internal linkage (anonymous namespace, `static`) is visible to the files
after it. Two such helpers of one name either fail to compile (same
signature) or, worse, become overloads of each other, or one in an inner
namespace hides another from an outer one: the call in the later file may then
bind to the other file's helper without a word. This lists every name defined
at namespace scope in two or more files of a batch, with the namespaces, so
each can be checked; it also lists file-scope `using namespace` directives and
macros left defined, which reach the following files of a batch.

usage: check_unity_names.py BUILD_DIR   (exit 1 when anything is listed)
"""
import collections
import glob
import os
import re
import sys

STRIP = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'decltype', 'static_assert', 'alignof', 'noexcept',
            'operator', 'requires', 'defined', 'catch', 'throw', 'new', 'delete'}


def blank(m):
    return re.sub(r'[^\n]', ' ', m.group(0))


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def macro_directives(path, paths=None):
    """#define and #undef lines of a file in order, through the row files
    (.def, .inc) it includes, which define and undefine their own macros; an
    include through a macro naming a file (#define ROWS "x.def") is followed."""
    paths = {} if paths is None else paths
    out = []
    for line in open(path, encoding='utf-8'):
        m = re.match(r'\s*#\s*include\s*(?:"([^"]+\.(?:def|inc))"|(\w+))', line)
        target = m and (m.group(1) or paths.get(m.group(2)))
        if target and os.path.exists(os.path.join(ROOT, target)):
            out += macro_directives(os.path.join(ROOT, target), paths)
            continue
        d = re.match(r'\s*#\s*define\s+(\w+)\s+"([^"]+\.(?:def|inc))"', line)
        if d:
            paths[d.group(1)] = d.group(2)
        if re.match(r'\s*#\s*(define|undef)\b', line):
            out.append(line.strip())
    return out


def definitions(path):
    """(namespace path, name) of what the file defines at namespace scope, and its directives."""
    text = STRIP.sub(blank, open(path, encoding='utf-8').read())
    lines = text.split('\n')
    text = '\n'.join('' if l.lstrip().startswith('#') else l for l in lines)
    directives = macro_directives(path)
    usings = []
    names = set()
    stack = []  # one entry per open brace: a namespace name, or None for any other scope
    i, n = 0, len(text)
    stmt_start = 0
    while i < n:
        c = text[i]
        if c == '{':
            head = text[stmt_start:i]
            m = re.search(r'\bnamespace\s*([\w:]*)\s*$', head)
            at_ns = all(s is not None for s in stack)
            if m:
                stack.append(m.group(1) or '(anon)')
            else:
                if at_ns:
                    record(head, stack, names)
                stack.append(None)
            stmt_start = i + 1
        elif c == '}':
            if stack:
                stack.pop()
            stmt_start = i + 1
        elif c == ';':
            if all(s is not None for s in stack):
                head = text[stmt_start:i]
                if re.search(r'\busing\s+namespace\b', head):
                    usings.append((tuple(stack), ' '.join(head.split())))
                else:
                    record(head, stack, names, declaration=True)
            stmt_start = i + 1
        i += 1
    return names, usings, directives


def record(head, stack, names, declaration=False):
    h = ' '.join(head.split())
    if not h or (h.startswith('using ') and '=' not in h) or h.startswith('extern "') or h.startswith('template <>'):
        return
    internal = '(anon)' in stack or re.match(r'(template\s*<[^>]*>\s*)?(static|inline\s+static|static\s+inline)\b', h)
    ns = '::'.join(s for s in stack)
    m = re.match(r'(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\s*(?::[^{]*)?$', h)
    if m:
        names.add((ns, m.group(1), bool(internal), 'type'))
        return
    m = re.match(r'using\s+(\w+)\s*=', h)
    if m:
        names.add((ns, m.group(1), bool(internal), 'alias'))
        return
    # A variable: ... name = ..., or ... name[...] = ..., or ... name{...}
    m = re.match(r'^(?:[\w:<>,*&\s]+?)\b(\w+)\s*(?:\[[^\]]*\])?\s*(?:=|\{|$)', h)
    if declaration and m and '(' not in h.split('=')[0]:
        if re.match(r'(extern|friend|typedef)\b', h) or m.group(1) in KEYWORDS:
            return
        if '=' in h or '{' in h or internal:
            names.add((ns, m.group(1), bool(internal), 'variable'))
        return
    # A function: the last identifier before the outermost '(' of the declarator.
    p = h.find('(')
    if p <= 0 or declaration:
        return
    m = re.search(r'(~?\w+)\s*(?:<[^()]*>)?\s*$', h[:p])
    if not m or m.group(1) in KEYWORDS:
        return
    before = h[:m.start()]
    if before.rstrip().endswith('::'):
        return  # a member defined out of line
    names.add((ns, m.group(1), bool(internal), 'function'))


def lookup_path(ns):
    """The namespaces name lookup walks: an anonymous namespace is transparent."""
    return tuple(p for part in ns.split('::') for p in part.split('::') if p and p != '(anon)')


def risky(where):
    """Two files' definitions of one name where one can stand for the other:
    the same namespace, or one enclosing the other (an inner name hides an
    outer one, and an outer one is found when the inner is declared later)."""
    for i, (f1, ns1, int1, _) in enumerate(where):
        for f2, ns2, int2, _ in where[i + 1:]:
            if f1 == f2 or not (int1 or int2):
                continue
            a, b = lookup_path(ns1), lookup_path(ns2)
            if a[:len(b)] == b or b[:len(a)] == a:
                return True
    return False


def main():
    build = sys.argv[1]
    found = False
    for unity in sorted(glob.glob(os.path.join(build, '**', 'Unity', 'unity_*.cxx'), recursive=True)):
        files = re.findall(r'#include "([^"]+\.cpp)"', open(unity).read())
        seen = collections.defaultdict(list)
        for f in files:
            names, usings, directives = definitions(f)
            for ns, name, internal, kind in names:
                seen[name].append((f, ns, internal, kind))
            if f is not files[-1]:
                for ns, u in usings:
                    if True:  # an anonymous namespace does not hold a directive back
                        print(f'{os.path.basename(unity)}: {f}: file-scope "{u}" reaches the next files')
                        found = True
                defined = {}
                for d in directives:
                    m = re.match(r'#\s*(define|undef)\s+(\w+)', d)
                    if m:
                        defined[m.group(2)] = m.group(1) == 'define'
                for macro, live in defined.items():
                    if live and not macro.endswith('_H'):
                        print(f'{os.path.basename(unity)}: {f}: macro {macro} stays defined for the next files')
                        found = True
        for name, where in sorted(seen.items()):
            if not risky(where):
                continue
            found = True
            print(f'{os.path.basename(unity)}: {name}: ' +
                  '; '.join(f'{os.path.relpath(f)} [{ns}{" internal" if internal else ""} {kind}]'
                            for f, ns, internal, kind in sorted(where)))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
