#!/usr/bin/env python3
"""The include check: every #include in a layer's folder names a file of its own layer or of
a layer below it, however the path is spelled (relative to the including file, with ..,
from src/ as the layers' include folders give it, or from the top of the tree). An include
of a file of a higher layer, or of a project file outside every layer, is reported with its
file and line, and the check fails.

Usage: tools/include_check.py LAYERS_TXT [SOURCE_DIR]
LAYERS_TXT holds one layer a line: "name folder,folder link,link" (the build writes it).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.cpp')


def read_layers(path):
    layers = {}
    for line in open(path):
        parts = line.split()
        if not parts:
            continue
        name, folders = parts[0], parts[1].split(',') if len(parts) > 1 else []
        links = parts[2].split(',') if len(parts) > 2 else []
        layers[name] = (folders, links)
    return layers


def reachable(layers, name):
    seen, todo = set(), [name]
    while todo:
        layer = todo.pop()
        if layer in seen or layer not in layers:
            continue
        seen.add(layer)
        todo.extend(layers[layer][1])
    return seen


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    layers = read_layers(sys.argv[1])
    top = os.path.realpath(sys.argv[2] if len(sys.argv) == 3 else
                           os.path.join(os.path.dirname(__file__), '..'))
    folder_layer = {}
    for name, (folders, _) in layers.items():
        for folder in folders:
            folder_layer[os.path.normpath(folder)] = name

    def layer_of(relative):
        folder = os.path.dirname(relative)
        return folder_layer.get(os.path.normpath(folder)) if folder else None

    faults, checked = [], 0
    for folder, name in sorted(folder_layer.items()):
        allowed = reachable(layers, name)
        directory = os.path.join(top, folder)
        for entry in sorted(os.listdir(directory)):
            if not entry.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, entry)
            for number, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                checked += 1
                spelled = m.group(2)
                # Where the compiler could find it: beside the including file (quoted only),
                # from src/, as the layers' include folders give it, or from the top.
                candidates = [os.path.join(top, 'src', spelled), os.path.join(top, spelled)]
                if m.group(1) == '"':
                    candidates.insert(0, os.path.join(directory, spelled))
                for candidate in candidates:
                    candidate = os.path.realpath(candidate)
                    if not os.path.isfile(candidate) or not candidate.startswith(top + os.sep):
                        continue
                    relative = os.path.relpath(candidate, top)
                    target = layer_of(relative)
                    if target is None:
                        faults.append('%s:%d: includes %s, which belongs to no layer'
                                      % (os.path.join(folder, entry), number, relative))
                    elif target not in allowed:
                        faults.append('%s:%d: layer %s includes %s of layer %s, above it'
                                      % (os.path.join(folder, entry), number, name, relative,
                                         target))
    for fault in faults:
        print(fault)
    print('include check: %d includes in %d layers, %d crossing upward'
          % (checked, len(layers), len(faults)))
    if checked == 0:
        sys.exit('include check: no include found')
    sys.exit(1 if faults else 0)


if __name__ == '__main__':
    main()
