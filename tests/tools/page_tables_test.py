#!/usr/bin/env python3
"""The facts of the core that the page keeps as tables of its own (it runs without the
library) against the library itself, so that a table that is no longer current fails: the
result file's sizes, and the codes it has remedies for.

Usage: page_tables_test.py PAGE_JS
(with the principal03 Python package and its library reachable, PYTHONPATH and
PRINCIPAL03_LIBRARY)
"""
import os
import re
import sys
import unittest

PAGE_JS = os.path.abspath(sys.argv[1])
del sys.argv[1]
import principal03  # noqa: E402

CATALOGUE = {entry.code: entry.message for entry in principal03.catalogue()}


def page():
    with open(PAGE_JS) as f:
        return f.read()


class Tables(unittest.TestCase):
    def test_the_result_files_sizes(self):
        # The header and a line as the library writes them.
        run = principal03.run(1, 2, 0.125, 0.25, 3, 0.001)
        header = run.saida.index(b"\r\n") + 2
        line = (len(run.saida) - header) // 3
        self.assertEqual(run.saida[header + line - 2:header + line], b"\r\n")
        m = re.search(r"header_bytes = (\d+), line_bytes = (\d+)", page())
        self.assertIsNotNone(m, "the page's sizes are not where the test looks")
        self.assertEqual((int(m.group(1)), int(m.group(2))), (header, line))

    def test_the_page_names_only_codes_of_the_catalogue(self):
        block = page()[page().index("const remedies = {"):]
        block = block[:block.index("};")]
        codes = re.findall(r"^\s*([FM]\d{4}):", block, re.M)
        self.assertGreater(len(codes), 5)
        for code in codes:
            with self.subTest(code=code):
                self.assertIn(code, CATALOGUE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
