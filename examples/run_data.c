/* libprincipal03 from C: reads dados.txt in the current folder, runs its six values, writes
 * saida.txt and, for a failure, the program's two-line report on standard error with exit
 * status 1, then says on standard output how the run ended.
 *
 *   cc run_data.c $(pkg-config --cflags --libs principal03) -o run_data
 * or with CMake: find_package(principal03) and link principal03::principal03. */
#include <principal03.h>
#include <stdio.h>
#include <stdlib.h>

static void write_bytes(void *file, const char *bytes, size_t size) {
    fwrite(bytes, 1, size, (FILE *)file);
}

int main(void) {
    static char data[1 << 20];
    FILE *in = fopen("dados.txt", "rb");
    size_t size = in != NULL ? fread(data, 1, sizeof data, in) : 0;
    if (in != NULL) fclose(in);

    p03_values values;
    p03_outcome failure;
    if (p03_read_data(data, size, &values, &failure) != 0) {
        fwrite(failure.report, 1, failure.report_size, stderr);
        printf("the data: %s on line %d\n", failure.code, (int)failure.line);
        return 1;
    }
    FILE *saida = fopen("saida.txt", "wb");
    if (saida == NULL) {
        perror("saida.txt");
        return 1;
    }
    p03_sink sink = {saida, write_bytes, NULL};
    p03_result result;
    const int failed = p03_run(&values, &sink, &result);
    fclose(saida);
    if (failed) {
        fwrite(result.outcome.report, 1, result.outcome.report_size, stderr);
        printf("%s in iteration %d, %s\n", result.outcome.code, (int)result.outcome.pass,
               p03_stage_words(result.outcome.stage));
        return 1;
    }
    printf("complete: %d lines, %s", (int)result.lines, p03_verdict_word(result.verdict));
    if (result.repeat_length > 0)
        printf(", repeating from iteration %d with period %d", (int)result.repeat_from,
               (int)result.repeat_length);
    printf("\n");
    return 0;
}
