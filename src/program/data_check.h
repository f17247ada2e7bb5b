#pragma once
// Reads dados.txt with the reads of a run (no editor, no result file) and shows, for each
// of the six values, the line it came from, the text taken, the value as read and what was
// passed over, with a warning where a reading is legal but likely not meant; then what a
// run on those values would do, made in memory. Ends the process: status 0 after six
// reads and no warning, 3 after six reads with warnings, 1 after a failure report.
[[noreturn]] void check_data_file();
