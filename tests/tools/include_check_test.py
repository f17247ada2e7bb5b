#!/usr/bin/env python3
"""The include check on a copy of the layers' folders with one include added to the numbers'
conversions: each spelling of an include that reaches up a layer must fail the check, and the
includes a layer may have must pass it.

Usage: include_check_test.py INCLUDE_CHECK LAYERS_TXT SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

check, layers, source = sys.argv[1:4]
target = 'src/numbers/number_conversion.cpp'

# (the added line, whether the check must fail)
cases = [
    ('#include "file_channels.h"', False),              # beside it no such file: the build fails
    ('#include "../runtime/file_channels.h"', True),   # the runtime layer, above the numbers
    ('#include "../../src/core/result_file.h"', True),
    ('#include "../result_file.h"', False),            # names no file: the build fails
    ('#include "runtime/file_channels.h"', True),      # from src/, as the build spells it
    ('#include <core/one_run.h>', True),
    ('#include "src/runtime/value_reads.h"', True),    # from the top of the tree
    ('#include "./../runtime/./fp_environment.h"', True),
    ('#include "tests/support/random_bits.h"', True),  # a test file: no layer's
    ('#include "../program/principal.h"', True),
    ('#include "big_number.h"', False),                 # its own layer
    ('#include "numbers/bit_length.h"', False),
    ('#include "failures/failure_catalogue.h"', False),  # a layer below
    ('#include "../os/files.h"', False),               # below too, through the failures
]

failures = 0
for line, must_fail in cases:
    with tempfile.TemporaryDirectory() as scratch:
        for name in os.listdir(source):
            if name.startswith('build') or name.startswith('.'):
                continue
            path = os.path.join(source, name)
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(scratch, name), symlinks=True,
                                ignore=shutil.ignore_patterns('node_modules'))
        with open(os.path.join(scratch, target), 'a') as f:
            f.write('\n' + line + '\n')
        r = subprocess.run([sys.executable, check, layers, scratch], capture_output=True,
                           text=True)
        failed = r.returncode != 0
        if failed != must_fail:
            failures += 1
            print('FAILED: %s in %s: the check %s\n%s' % (
                line, target, 'failed' if failed else 'passed', r.stdout))
        else:
            print('%-50s %s' % (line, 'rejected' if failed else 'accepted'))
sys.exit(1 if failures else 0)
