// principal03-batch: many cases of principal03 in one process, one line each.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch_engine.h"
#include "os/signals.h"
#include "os/stop_requests.h"
#include "os/signal_take_over.h"
#include "os/standard_streams.h"
#include "os/terminal.h"

namespace {

// Plain text that nothing is parsed from: the options, the limits and the six value names are
// coded again in main and the helpers below, so a change to either side has to be made by hand in
// both.
constexpr std::string_view usage_text =
    "Usage: principal03-batch [OPTION]... [FILE]...\n"
    "  or:  principal03-batch [OPTION]... --grid NAME=FROM:TO:COUNT... --set N=V...\n"
    "Runs one principal03 case for each line of the FILEs (standard input when none\n"
    "is given, or for -) and writes one line per case on standard output, in input\n"
    "order.\n"
    "\n"
    "A case is `c1 c2 x1 x2 niter delta', separated by blanks, tabs or a comma, each\n"
    "read as principal03 reads it in dados.txt. Empty lines and lines starting with #\n"
    "are passed over; a first line of the six names (in any order) is a header that\n"
    "gives the order of the values below it. A case's output line: its input line\n"
    "number; the outcome (settled, cycle, running, the failure report's code such as\n"
    "M6103, or bad for a malformed line); the number of result lines; the iteration\n"
    "from which the lines repeat and the length of the repeat (- when they do not);\n"
    "the last line's X(1) and X(2) as saida.txt prints them (- when there is none).\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N       run N cases at a time (default: one for every core)\n"
    "      --saida DIR    also write each case's result file as DIR/LINE.txt, byte\n"
    "                     for byte what principal03 writes for it (DIR is made\n"
    "                     when missing; LINE zero-padded to the last line's width)\n"
    "      --saida-width N  LINE with N digits (for input that is not a file)\n"
    "      --format F     tsv (the lines above, the default), csv or jsonl: field\n"
    "                     names, exponents with their E, empty fields for no value\n"
    "      --exact        in csv and jsonl, X(1) and X(2) to 17 digits\n"
    "      --grid NAME=FROM:TO:COUNT  instead of FILEs: COUNT values of NAME from\n"
    "                     FROM to TO; several make every combination, the first\n"
    "                     varying slowest, numbered from 1\n"
    "      --set NAME=VALUE  the value of NAME in every case of the grid\n"
    "      --shard K/N    run only the lines whose number is K modulo N\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "A progress line is shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 when every line was run; 1 when a line was malformed (its message\n"
    "on standard error names its line and column), an input could not be read or an\n"
    "output could not be written; 2 for a wrong command line.\n"
    "Every field and the meaning of each outcome: man principal03-batch.\n";

// PRINCIPAL03_VERSION has to be a string literal, because it is joined to its neighbours at
// compile time. An undefined PRINCIPAL03_SOFT_CORE counts as 0 in the #if and selects the x87
// wording.
constexpr std::string_view version_text =
    "principal03-batch (principal03) " PRINCIPAL03_VERSION
    "\n"
#if PRINCIPAL03_SOFT_CORE
    "Arithmetic: software (the x87 unit's rounding and exponent, modelled in integers)\n"
#else
    "Arithmetic: x87 (the x87 unit, 53-bit significands with its wide exponent)\n"
#endif
    "Copyright (C) 2026 principal03 maintainers\n"
    "License: MIT (Expat); see the LICENSE file of the package.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Returns the exit status for --help and --version. The result of fwrite is not looked at: the
// flush pushes out what is still buffered and ferror remembers an earlier failure, so a full disk
// gives 1 here instead of passing unnoticed at exit.
int print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const std::string message =
        std::string("principal03-batch: cannot write the output: ") + std::strerror(errno) + "\n";
    os::write_standard_error(message);
    return 1;
}

// Ends the process with status 2, which keeps a wrong command line apart from the 0 and 1 of
// run_batch. Callers rely on it not returning: they go on without an else, using the value just
// checked.
[[noreturn]] void usage_error(const std::string& text) {
    os::write_standard_error("principal03-batch: " + text +
                             "\nTry 'principal03-batch --help' for more information.\n");
    std::exit(2);
}

// hardware_concurrency may give 0 when the number of cores cannot be found; one job is then used,
// so that the count is at least 1.
unsigned every_core() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

// A whole number from `low` to `high`, digits only.
bool whole_number(const std::string& text, long long low, long long high, long long& value) {
    // The length limit comes before stoll so that it cannot overflow: the largest 18-digit number,
    // 999999999999999999, is below the 64-bit maximum of about 9.22e18. Leading zeros count
    // towards the 18, and a sign or blank is refused by the digit test.
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stoll(text);
    return value >= low && value <= high;
}

// The position in value_names is the number by which the rest of the parsing knows a value: it
// indexes `given`, is stored in the axis and is passed to set_value. The match is exact, and an
// unknown name ends the process, hence no return after the loop.
int value_index_of(const std::string& name) {
    for (std::size_t i = 0; i < value_names.size(); ++i)
        if (name == value_names[i]) return static_cast<int>(i);
    usage_error("unknown value '" + name + "': one of c1 c2 x1 x2 niter delta");
}

// An empty message is the sign that the text was read. `option` serves just to quote the whole
// option in the error, so the user sees which of several --grid or --set was wrong.
single_value value_of(int index, const std::string& text, const std::string& option) {
    const single_value read = read_single_value(index, text);
    if (!read.message.empty())
        usage_error("invalid value '" + text + "' in " + option + ": " + read.message);
    return read;
}

// Cuts the text at its first '=' and first two colons, then has each end read by value_of. For
// x1=0:1:5 the range is 0:1:5 with colons at 1 and 3, giving from 0, to 1 and count 5. A third
// colon stays in COUNT, where the digits-only test refuses it.
void grid_axis_of(const std::string& text, batch_options& options, std::vector<bool>& given) {
    const std::string option = "--grid '" + text + "'";
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) usage_error("expected NAME=FROM:TO:COUNT in " + option);
    grid_axis axis;
    axis.value_index = value_index_of(text.substr(0, equals));
    const std::string range = text.substr(equals + 1);
    const std::size_t colon1 = range.find(':');
    // Without a first colon this is npos as well, so the single test below catches both missing
    // colons.
    const std::size_t colon2 = colon1 == std::string::npos ? colon1 : range.find(':', colon1 + 1);
    if (colon2 == std::string::npos) usage_error("expected NAME=FROM:TO:COUNT in " + option);
    const single_value from = value_of(axis.value_index, range.substr(0, colon1), option);
    const single_value to =
        value_of(axis.value_index, range.substr(colon1 + 1, colon2 - colon1 - 1), option);
    long long count = 0;
    if (!whole_number(range.substr(colon2 + 1), 1, 1LL << 40, count))
        usage_error("invalid COUNT in " + option + ": a whole number from 1 to 2^40");
    axis.count = count;
    // Index 4, niter, is the one value taken from the integer member; the others use the real one.
    // Both integer ends are kept as doubles in the axis.
    if (axis.value_index == 4) {
        axis.from = from.integer;
        axis.to = to.integer;
    } else {
        axis.from = from.real;
        axis.to = to.real;
        // Every value of the axis is finite: the span itself must be.
        if (!std::isfinite(axis.to - axis.from))
            usage_error("the range of " + option + " is too wide to be divided");
    }
    // `given` is shared with --set, so a name repeated in either option, or once in each, is
    // refused. Each value therefore has one source, and there are at most six axes.
    if (given[static_cast<std::size_t>(axis.value_index)])
        usage_error("value '" + text.substr(0, equals) + "' given twice");
    given[static_cast<std::size_t>(axis.value_index)] = true;
    // Axes keep their command-line order, which decides how the cases are numbered: the first one
    // varies slowest.
    options.axes.push_back(axis);
}

// The counterpart of grid_axis_of for a value that stays the same in every case: it goes into
// options.fixed and adds no axis, but marks the same `given` flag.
void set_value_of(const std::string& text, batch_options& options, std::vector<bool>& given) {
    const std::string option = "--set '" + text + "'";
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) usage_error("expected NAME=VALUE in " + option);
    const int index = value_index_of(text.substr(0, equals));
    const single_value value = value_of(index, text.substr(equals + 1), option);
    if (given[static_cast<std::size_t>(index)])
        usage_error("value '" + text.substr(0, equals) + "' given twice");
    given[static_cast<std::size_t>(index)] = true;
    set_value(options.fixed, index, value.real, value.integer);
}

}  // namespace

// Reads the arguments from left to right into one batch_options, checks what depends on several of
// them after the loop, and hands over to run_batch, whose 0 or 1 becomes the exit status. No case
// is run before the whole command line has been accepted.
int main(int argc, char** argv) {
    // As the program does: stop requests recorded and acted on between cases, a broken pipe
    // and a file-size limit as write errors, and no file of the batch's own taking the place
    // of a standard stream left closed.
    os::take_over_signals();
    os::bind_standard_streams();

    batch_options options;
    // Set before the loop so that --jobs can replace it.
    options.jobs = every_core();
    std::vector<bool> given(6, false);
    bool options_ended = false, any_set = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Files and options may be mixed in any order. The emptiness test has to precede
        // argument[0], and after "--" even a name such as -x is a file.
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Acts at once: arguments after it are not examined, while an error before it has already
        // ended the process. So "--help --jobs 0" prints the text and "--jobs 0 --help" exits with
        // 2.
        if (argument == "--help" || argument == "-h") return print(usage_text);
        if (argument == "--version" || argument == "-V") return print(version_text);
        if (argument == "--exact") {
            options.format.exact = true;
            continue;
        }
        std::string name = argument, value;
        // Kept apart from the text because an empty value can be given: "--saida=" must be refused
        // for its empty folder, not take the next argument as its value.
        bool has_value = false;
        if (argument.rfind("--", 0) == 0) {
            // The first '=' ends the name, so a value may hold others: --grid=x1=0:1:5 splits into
            // --grid and x1=0:1:5.
            const std::size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
                has_value = true;
            }
        } else if (argument.rfind("-j", 0) == 0 && argument.size() > 2) {
            name = "-j";
            value = argument.substr(2);
            has_value = true;
        }
        if (name == "-j") name = "--jobs";
        // Checked before a value is asked for, so that an unknown option at the end is not
        // reported as lacking its argument. It also leaves --shard as the one name that can reach
        // the last else below.
        if (name != "--jobs" && name != "--saida" && name != "--saida-width" &&
            name != "--format" && name != "--grid" && name != "--set" && name != "--shard")
            usage_error("unrecognized option '" + argument + "'");
        if (!has_value) {
            if (i + 1 >= argc) usage_error("option '" + name + "' requires an argument");
            // Takes the next argument whatever it begins with, and moves i past it so that the
            // loop does not read it again as a file or an option.
            value = argv[++i];
        }
        long long number = 0;
        // Repeating --jobs, --saida, --format or --shard keeps the last value, since each
        // overwrites its member; --grid and --set accumulate.
        if (name == "--jobs") {
            if (!whole_number(value, 1, 4096, number))
                usage_error("invalid number of jobs '" + value + "': a whole number from 1 to 4096");
            options.jobs = static_cast<unsigned>(number);
        } else if (name == "--saida") {
            if (value.empty()) usage_error("option '--saida' requires a folder");
            if (value == "-")
                usage_error("--saida takes a folder for the result files, not '-' (the outcome "
                            "lines are already on standard output)");
            options.saida_dir = value;
        } else if (name == "--saida-width") {
            if (!whole_number(value, 1, 19, number))
                usage_error("invalid width '" + value + "': a whole number from 1 to 19");
            options.saida_width = static_cast<int>(number);
        } else if (name == "--format") {
            if (value == "tsv")
                options.format.format = output_format::tsv;
            else if (value == "csv")
                options.format.format = output_format::csv;
            else if (value == "jsonl")
                options.format.format = output_format::jsonl;
            else
                usage_error("invalid format '" + value + "': tsv, csv or jsonl");
        } else if (name == "--grid") {
            grid_axis_of(value, options, given);
            options.grid = true;
        } else if (name == "--set") {
            set_value_of(value, options, given);
            any_set = true;
        } else {
            const std::size_t slash = value.find('/');
            long long k = 0, n = 0;
            if (slash == std::string::npos || !whole_number(value.substr(slash + 1), 1, 1LL << 40, n) ||
                !whole_number(value.substr(0, slash), 0, n - 1, k))
                usage_error("invalid shard '" + value + "': K/N with N from 1 and K from 0 to N - 1");
            options.shard = {k, n};
        }
    }
    // Done after the loop so that the order of --grid, --set and files does not matter.
    if (options.grid || any_set) {
        if (!options.files.empty()) usage_error("--grid and --set make the cases: no FILE with them");
        if (!options.grid) usage_error("--set needs at least one --grid");
        for (std::size_t v = 0; v < given.size(); ++v)
            if (!given[v])
                usage_error("the grid gives no value of " + std::string(value_names[v]) +
                            ": use --grid or --set for each of c1 c2 x1 x2 niter delta");
        // Multiplied as doubles because a 64-bit integer could overflow: two axes of 2^40 already
        // make 2^80. The limit lies just below 2^53, about 9.007e15, up to which a double holds
        // whole numbers exactly.
        double cases = 1;
        for (const grid_axis& axis : options.axes) cases *= static_cast<double>(axis.count);
        if (cases > 9.0e15) usage_error("a grid of more than 9e15 cases");
    }
    // Standard error is tested, not standard output, since the progress line goes there:
    // redirecting the results to a file does not turn it off.
    options.progress = os::standard_error_is_terminal();
    return run_batch(options);
}
