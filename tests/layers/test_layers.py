#!/usr/bin/env python3
"""The house's layers, read from the sources' includes.

Every project include names the library its header comes from ("framework/Thread.h",
"daemon/core/Zentar.h"). From those names: programs stand on libraries and the platform, the
platform on nothing of ours but the port and switch layer's register access (libs/libhwmap), the
simulator under no program, and no circle of files runs through more than one library or program.
A program's own folders count as one: the daemon's application (daemon/core) composes its remote
control (daemon/osc), whose handlers reach the application again through its configuration manager.
Tests, fuzz targets and benchmarks may reach anything; their includes must still name a file.

    test_layers.py [<source tree>]      exits 1 and lists what breaks a rule
"""
import os
import re
import subprocess
import sys

PROGRAMS = ('daemon', 'webserver', 'updater', 'tools')
SOURCE = re.compile(r'\.(h|cpp|c)$')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Arrows outside the layers, each with why it stands.
ALLOWED = {
    ('platform/ports', 'libs/libhwmap'): 'the port layer reaches its registers through libhwmap',
    ('platform/switch', 'libs/libhwmap'): 'the switch layer reaches its registers through libhwmap',
    ('sim', 'tools/serialhost'): "the FPGA serial port's register layout, shared with its model",
}


def folder(path):
    """The library or program folder a file of the tree belongs to."""
    parts = path.split('/')
    if parts[0] in ('platform', 'libs', 'daemon', 'tools') and len(parts) > 2:
        return '/'.join(parts[:2])
    return parts[0]


def named_file(include):
    """The file of the tree an include names: libraries by their name, the rest by their path."""
    first = include.split('/')[0]
    if first.startswith('lib'):
        return 'libs/' + include
    if first in PROGRAMS + ('sim', 'bench'):
        return include
    return 'platform/' + include


def owner(path):
    """What a circle must not leave: a library folder, or a whole program."""
    name = folder(path)
    return 'daemon' if name.startswith('daemon/') else name


def layer(f):
    top = f.split('/')[0]
    return 'program' if top in PROGRAMS else top


def arrow_allowed(source, target):
    if source == target or (source, target) in ALLOWED:
        return True
    below = {
        'program': ('libs', 'platform'),
        'libs': ('libs', 'platform'),
        'sim': ('libs', 'platform', 'sim'),
        'platform': ('platform',),
    }
    to = layer(target)
    if layer(source) == 'program' and to == 'program':
        return source.split('/')[0] == target.split('/')[0]
    return to in below.get(layer(source), ())


def is_layered(path):
    return not (path.startswith(('bench/', 'tests/')) or '/tests/' in path or '/fuzz/' in path)


def cycles(edges):
    """Strongly connected groups of more than one node (Tarjan, iterative)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    for root in edges:
        if root in index:
            continue
        work = [(root, iter(edges.get(root, ())))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(edges.get(successor, ()))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def source_files(tree):
    # What the checkout holds, new files too, as they stand on disk.
    listed = subprocess.run(['git', '-C', tree, 'ls-files', '--cached', '--others', '--exclude-standard'],
                            capture_output=True, text=True)
    if listed.returncode == 0:
        return [f for f in sorted(set(listed.stdout.split('\n')))
                if SOURCE.search(f) and os.path.isfile(os.path.join(tree, f))]
    # Not a checkout (an unpacked copy): everything but the build trees.
    found = []
    for directory, folders, names in os.walk(tree):
        folders[:] = [d for d in folders if not d.startswith('.') and d != 'build']
        found += [os.path.relpath(os.path.join(directory, n), tree) for n in names if SOURCE.search(n)]
    return found


def check(tree):
    files = source_files(tree)
    present = set(files)
    faults = []
    # A header and its source are one unit of the circle check.
    edges = {}
    for path in files:
        with open(os.path.join(tree, path), encoding='utf-8', errors='replace') as source:
            includes = INCLUDE.findall(source.read())
        unit = os.path.splitext(path)[0]
        for include in includes:
            target = named_file(include)
            if target not in present:
                faults.append('%s: "%s" names no header of the tree; include it under its library\'s name'
                              % (path, include))
                continue
            if not is_layered(path):
                continue
            if not arrow_allowed(folder(path), folder(target)):
                faults.append('%s: includes "%s": %s may not depend on %s'
                              % (path, include, folder(path), folder(target)))
            edges.setdefault(unit, set()).add(os.path.splitext(target)[0])
    for group in cycles(edges):
        folders = sorted({owner(unit) for unit in group})
        if len(folders) > 1:
            faults.append('a circle through %s; these files reach each other: %s'
                          % (', '.join(folders), ', '.join(group)))
    return faults


def main():
    tree = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    faults = check(tree)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print('layers hold')
    return 0


if __name__ == '__main__':
    sys.exit(main())
