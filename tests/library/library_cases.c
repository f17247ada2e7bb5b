/* The C interface end to end, from C: reads case lines (`c1 c2 x1 x2 niter delta`) on
 * standard input through p03_read_case_line, runs each through p03_run and writes, for the
 * case on input line N, the result file's bytes to DIR/N.txt and the failure report's bytes
 * to DIR/N.err (empty for a complete run), and on standard output one line
 * "N<TAB>code-or-complete<TAB>lines<TAB>repeat_from<TAB>repeat_length<TAB>verdict<TAB>
 * from<TAB>length", the last two the repeat p03_repeat_of_result_file finds in the bytes.
 *
 * Usage: library_cases DIR < cases */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "library/principal03.h"

static void put_bytes(void *context, const char *bytes, size_t size) {
    fwrite(bytes, 1, size, (FILE *)context);
}

static FILE *open_in(const char *dir, long n, const char *suffix) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%ld.%s", dir, n, suffix);
    FILE *f = fopen(path, "wb");
    if (f == NULL) {
        perror(path);
        exit(2);
    }
    return f;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: library_cases DIR < cases\n", stderr);
        return 2;
    }
    char line[8192];
    long n = 0;
    while (fgets(line, sizeof line, stdin) != NULL) {
        ++n;
        size_t size = strlen(line);
        while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == '\r')) --size;
        p03_values values;
        p03_outcome bad;
        if (p03_read_case_line(line, size, &values, &bad) != P03_CASE) continue;
        FILE *saida = open_in(argv[1], n, "txt");
        p03_sink sink = {saida, put_bytes, NULL};
        p03_result result;
        p03_run(&values, &sink, &result);
        fclose(saida);
        static char bytes[1 << 24];
        size_t file_size = 0;
        int32_t from = -1, length = -1;
        p03_run_to_buffer(&values, bytes, sizeof bytes, &file_size, NULL);
        if (file_size <= sizeof bytes) p03_repeat_of_result_file(bytes, file_size, &from, &length);
        FILE *report = open_in(argv[1], n, "err");
        fwrite(result.outcome.report, 1, result.outcome.report_size, report);
        fclose(report);
        printf("%ld\t%s\t%d\t%d\t%d\t%s\t%d\t%d\n", n,
               result.outcome.failed ? result.outcome.code : "complete", (int)result.lines,
               (int)result.repeat_from, (int)result.repeat_length,
               p03_verdict_word(result.verdict), (int)from, (int)length);
    }
    return 0;
}
