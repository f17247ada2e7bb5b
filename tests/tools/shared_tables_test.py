#!/usr/bin/env python3
"""The few facts of the core that the Python tools and the page keep as tables of their own
(to run without the library) against the library itself, so that a table that is no longer
current fails: the result file's layout, and the codes and messages of the failure
catalogue.

Usage: shared_tables_test.py TOOLS_DIR PAGE_JS
(with the principal03 Python package and its library reachable, PYTHONPATH and
PRINCIPAL03_LIBRARY)
"""
import os
import re
import sys
import unittest

TOOLS, PAGE_JS = (os.path.abspath(p) for p in sys.argv[1:3])
del sys.argv[1:3]
sys.path.insert(0, TOOLS)
import principal03  # noqa: E402
import principal03_results as results  # noqa: E402

CATALOGUE = {entry.code: entry.message for entry in principal03.catalogue()}


class Tables(unittest.TestCase):
    def test_the_result_files_layout(self):
        # The header and a line as the library renders them: the tools' reader and the
        # page's sizes must take them so.
        run = principal03.run(1, 2, 0.125, 0.25, 3, 0.001)
        header, first = run.saida[:55], run.saida[55:55 + 66]
        self.assertEqual(header, results.HEADER + b"\r\n")
        self.assertEqual(len(run.saida), 55 + 3 * 66)
        self.assertEqual(first[results.RESULT_LINE_LENGTH:], b"\r\n")
        self.assertEqual(first[39:64].strip(), principal03.render(run.x2[0]).strip().encode())
        with open(PAGE_JS) as f:
            page = f.read()
        m = re.search(r"header_bytes = (\d+), line_bytes = (\d+)", page)
        self.assertEqual((int(m.group(1)), int(m.group(2))), (len(header), len(first)))

    def test_the_catalogue_as_the_tools_and_the_page_name_it(self):
        for code, message in results.FAILURE_MESSAGES.items():
            with self.subTest(code=code):
                self.assertIn(code, CATALOGUE)
                if code == "M6203":  # the math routine's message names the routine
                    self.assertTrue(message.endswith(": OVERFLOW error"), message)
                    self.assertEqual(CATALOGUE[code], "OVERFLOW")
                else:
                    self.assertEqual(message, CATALOGUE[code])
        with open(PAGE_JS) as f:
            page = f.read()
        block = page[page.index("const remedies = {"):]
        block = block[:block.index("};")]
        codes = re.findall(r"^\s*([FM]\d{4}):", block, re.M)
        self.assertGreater(len(codes), 5)
        for code in codes:
            self.assertIn(code, CATALOGUE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
