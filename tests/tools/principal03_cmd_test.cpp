// The shipped command interpreter tools/principal03-cmd: which editor "notepad FILE"
// opens, what the editor receives, the statuses it passes on, and a whole interactive
// run of the program through it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_launch.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Taken from the source tree, where tools/ and examples/ lie beside the tests' directory.
const fs::path interpreter = fs::path(TESTS_SOURCE_DIR).parent_path() / "tools" / "principal03-cmd";
const fs::path example = fs::path(TESTS_SOURCE_DIR).parent_path() / "examples" / "eight_iterations";

// The owner's execute right is needed because these scripts are started by name. The absolute
// /bin/sh keeps them working when PATH holds nothing but bin/.
void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// A scratch directory with a bin/ of fake editors, each of which appends its own name
// and its arguments, one per line, to editor.log and ends with status 7. bin/ also
// holds the one outside tool the interpreter needs, so that PATH can be bin/ alone.
struct scratch_area {
    // The order of these members matters: root comes from scratch, and bin and log come from root.
    // The directory goes, with everything in it, when the area leaves scope.
    const scratch_directory scratch{"principal03-cmd"};
    fs::path root = scratch.path();
    fs::path bin = root / "bin";
    fs::path log = root / "editor.log";

    scratch_area() {
        fs::create_directory(bin);
        // Called as "visual dados.txt", the first script appends "visual" and "dados.txt" on two
        // lines. Status 7 marks an editor's own ending, apart from the shell's 127 and the launch
        // failures 120 and 121.
        for (const char* name : {"visual", "editor", "sensible-editor", "vi"})
            write_script(bin / name, std::string("{ echo ") + name +
                                         "; for a; do printf '%s\\n' \"$a\"; done; } >>'" +
                                         log.string() + "'\nexit 7\n");
        fs::create_symlink("/usr/bin/tr", bin / "tr");
    }
};

struct outcome {
    // -1 when the child did not exit normally, as child_outcome gives it.
    int status;
    std::string standard_output, standard_error;
};

// Runs `program` with exactly the environment given, in `dir`, standard input empty.
outcome run(const fs::path& dir, const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& environment) {
    const child_outcome child = run_in_child(
        exit_closing::skipped,
        [&] {
            // The strings are all in place before any pointer to them is taken, since a growing
            // vector would move them. They must also live until the exec.
            std::vector<std::string> env_strings;
            for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
            std::vector<char*> env;
            for (std::string& s : env_strings) env.push_back(s.data());
            env.push_back(nullptr);
            const int in = open("/dev/null", O_RDONLY);
            if (in < 0 || chdir(dir.c_str()) != 0) _exit(120);
            dup2(in, 0);
            // With an environment given, exec_words makes no PATH search, so the first word has to
            // be a path that holds from `dir`.
            exec_words(argv, 121, env.data());
        },
        captured_output::standard_error_and_output);
    return {child.exit_status, child.standard_output, child.standard_error};
}

outcome run_interpreter(const scratch_area& area, std::vector<std::string> words,
                        std::map<std::string, std::string> environment) {
    // Started through /bin/sh, so the script needs no execute right of its own here.
    words.insert(words.begin(), {"/bin/sh", interpreter.string()});
    // emplace leaves a PATH from the caller alone. Otherwise bin/ is the whole PATH, so an editor
    // installed on the machine can't be picked in place of a fake one.
    environment.emplace("PATH", area.bin.string());
    return run(area.root, words, environment);
}

TEST(InterpreterEditor, ChoiceOfEditorAndWhatItReceives) {
    const std::string visual = "VISUAL", editor = "EDITOR";
    struct row {
        const char* what;
        std::vector<std::string> words;
        std::map<std::string, std::string> environment;  // bin/ is prefixed to each value
        // The whole of editor.log: the editor's name, then one line for each argument it received.
        std::string log;
    };
    const std::vector<row> rows = {
        {"VISUAL before EDITOR",
         {"/c", "notepad", "dados.txt"},
         {{visual, "visual"}, {editor, "editor"}},
         "visual\ndados.txt\n"},
        {"EDITOR when VISUAL is empty",
         {"/c", "notepad", "saida.txt"},
         {{visual, ""}, {editor, "editor"}},
         "editor\nsaida.txt\n"},
        {"sensible-editor when neither is set",
         {"/c", "notepad", "dados.txt"},
         {},
         "sensible-editor\ndados.txt\n"},
        {"options in EDITOR are its own words",
         {"/c", "notepad", "dados.txt"},
         {{editor, "editor -c 'set ff=dos'"}},
         "editor\n-c\nset ff=dos\ndados.txt\n"},
        {"command name in any case, /C too",
         {"/C", "NotePad.EXE", "dados.txt"},
         {{editor, "editor"}},
         "editor\ndados.txt\n"},
        {"the rest of the line is one file name, never shell text",
         {"/c", "notepad", "my", "data;$(touch", "x).txt"},
         {{editor, "editor"}},
         "editor\nmy data;$(touch x).txt\n"},
        {"notepad alone opens the editor without a file",
         {"/c", "notepad"},
         {{editor, "editor"}},
         "editor\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new area for each row, because the fake editors append and an earlier row's lines
        // would stay in the log.
        scratch_area area;
        std::map<std::string, std::string> environment;
        // The prefix goes before the whole value, so "editor -c 'set ff=dos'" becomes bin/editor
        // with its options still behind it. An empty value stays empty; joined to bin/, it would
        // name the directory.
        for (const auto& [key, value] : r.environment)
            environment[key] = value.empty() ? "" : (area.bin / value).string();
        const outcome result = run_interpreter(area, r.words, environment);
        EXPECT_EQ(result.status, 7) << result.standard_error;
        EXPECT_EQ(read_all(area.log), r.log);
        // The file-name row holds "$(touch x)", and the run's directory is area.root, so a file x
        // there would show that the shell had executed the name.
        EXPECT_FALSE(fs::exists(area.root / "x"));
    }
}

TEST(InterpreterEditor, FallsBackToViWithoutSensibleEditor) {
    scratch_area area;
    // With neither variable set and PATH limited to bin/, vi is the one choice left to find.
    fs::remove(area.bin / "sensible-editor");
    const outcome result = run_interpreter(area, {"/c", "notepad", "saida.txt"}, {});
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(read_all(area.log), "vi\nsaida.txt\n");
}

TEST(InterpreterEditor, EditorThatCannotBeStartedGivesTheShellStatus) {
    scratch_area area;
    const outcome result =
        run_interpreter(area, {"/c", "notepad", "dados.txt"}, {{"EDITOR", "no-such-editor"}});
    // 127 is the shell's status for a command it cannot find; exec_words would have given 121, so
    // the interpreter itself did start.
    EXPECT_EQ(result.status, 127);
    EXPECT_NE(result.standard_error, "");
}

TEST(InterpreterCommands, OtherCommandsRunAsTheyStand) {
    struct row {
        const char* what;
        std::vector<std::string> words;
        int status;
        std::string standard_output;
    };
    // In the second row "sh" becomes $0 of the inner shell, so printf gets two arguments and
    // prints <a*><$HOME>. Had either been expanded on the way, the text between the brackets could
    // differ.
    const std::vector<row> rows = {
        {"status passed on", {"/c", "/bin/sh", "-c", "exit 3"}, 3, ""},
        {"arguments passed as they are",
         {"/c", "/bin/sh", "-c", "printf '<%s>' \"$@\"", "sh", "a*", "$HOME"},
         0,
         "<a*><$HOME>"},
        {"nothing after /c runs nothing", {"/c"}, 0, ""},
        {"an unknown command", {"/c", "no-such-command"}, 127, ""},
        {"no /c: a usage message", {"notepad", "dados.txt"}, 2, ""},
        {"no words at all", {}, 2, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_area area;
        // EDITOR names a working editor so that opening one by mistake would leave a log.
        const outcome result = run_interpreter(area, r.words, {{"EDITOR", "editor"}});
        EXPECT_EQ(result.status, r.status) << result.standard_error;
        EXPECT_EQ(result.standard_output, r.standard_output);
        EXPECT_FALSE(fs::exists(area.log)) << "no editor may open";
    }
}

// An interactive run as a user has it: the editor opens the data file before anything
// is read (the "user" types the six values), then the finished result file.
TEST(InterpreterEditor, WholeRunOpensDataThenResult) {
    scratch_area area;
    // The program gets a directory of its own, apart from the log, the scripts and the copy the
    // editor takes.
    const fs::path work = area.root / "run";
    fs::create_directory(work);
    const std::string values = read_all(example / "dados.txt");
    // Logs its arguments and the size of saida.txt, or that there is none, before it copies
    // anything. It then acts by file name: for dados.txt it puts the example's data in place, and
    // for saida.txt it saves what it sees as seen.txt.
    write_script(
        area.bin / "typist",
        "log='" + area.log.string() +
            "'\n"
            "{ printf '%s\\n' \"$@\"; if [ -e saida.txt ]; then wc -c <saida.txt; else echo "
            "'no saida.txt'; fi; } >>\"$log\"\n"
            "if [ \"$1\" = dados.txt ]; then cp '" +
            (example / "dados.txt").string() +
            "' dados.txt; fi\n"
            "if [ \"$1\" = saida.txt ]; then cp saida.txt '" +
            (area.root / "seen.txt").string() + "'; fi\n");
    // What the program reads is what the editor left, not what the file held before.
    std::ofstream(work / "dados.txt") << "old\n";
    // The program is started directly and reaches the interpreter through COMSPEC. PATH includes
    // the system directories here because the typist script calls cp and wc.
    const outcome result = run(work, {PRINCIPAL03_BINARY},
                               {{"COMSPEC", interpreter.string()},
                                {"EDITOR", (area.bin / "typist").string()},
                                {"PATH", area.bin.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, "");
    // Two editor calls, in this order: no result exists at the first, and at the second it has 583
    // bytes, which is the 55-byte header and eight lines of 66.
    EXPECT_EQ(read_all(area.log), "dados.txt\nno saida.txt\nsaida.txt\n583\n");
    EXPECT_EQ(read_all(work / "dados.txt"), values);
    const std::string expected = read_all(example / "saida.txt");
    // seen.txt was copied while the editor ran, so a match means the result was complete before
    // the editor opened; the next check shows that it was still the same after the run.
    EXPECT_EQ(read_all(area.root / "seen.txt"), expected) << "the editor sees the whole file";
    EXPECT_EQ(read_all(work / "saida.txt"), expected);
}

}  // namespace
