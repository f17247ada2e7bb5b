/*
 * Drives numbered file channels against real files and checks the bytes on disk and the exact text
 * of each run-time error. Reading goes from connect_file through next_char or skip_line to
 * disconnect_file; writing goes from connect_file through start_write, once before each record,
 * and put_bytes, with held bytes going out at disconnect_file. A run-time error ends the process,
 * so calls expected to fail run inside run_in_child, and the test compares exit status and
 * standard error. Limits, dropped privileges and system call filters are also confined to the
 * child, because they could not be undone for later tests. Children that need open channels closed
 * at exit call set_up_file_channels first.
 */
#include "runtime/file_channels.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Numeric ids spare a lookup in the user database, which might lack the names.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Truncates first, so a case never sees the tail of a longer file left by the case before it.
void write_all(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that hold no LF, so that a line end in the output can only come from the reader.
std::string filler(std::size_t size) {
    // The pattern repeats every 26 bytes, and 1024 leaves a remainder of 10 when divided by 26. A
    // 1024-byte block that is lost, doubled or swapped therefore shifts the letters and fails a
    // comparison that a constant fill would pass.
    std::string bytes(size, ' ');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// The report as it reaches standard error.
std::string report(std::string_view first_line, std::string_view message) {
    // Tests compare this text whole, so the leading and the closing CR LF both count. Two reports
    // in a row are simply two of these strings joined.
    return "\r\nrun-time error " + std::string(first_line) + "\r\n- " + std::string(message) +
           "\r\n";
}

// Connects saida.txt to channel 6 and stores one record there, still held in the buffer.
void hold_header_for_saida() {
    // The record is 8 bytes, far short of the 1024 that fill the buffer, so its first write to the
    // system comes at the disconnect or the closing at exit. Cases that aim a failure at that
    // moment depend on this.
    connect_file(6, "saida.txt");
    start_write(6);
    put_bytes(6, "header\r\n");
}

// Goes straight to the descriptor, so nothing is left in a stream buffer when _Exit follows. The
// negation before the cast to void quiets the unused-result warning that a plain cast can leave
// standing.
void say(std::string_view text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

// The permission cases need a user whom the file modes bind; CI runs as root.
void become_nobody() {
    // An ordinary user is already bound by the file modes and could not change ids anyway.
    if (::geteuid() != 0) return;
    // The user id has to go last: once it is given up, the process may no longer change its
    // groups. Setting the real, effective and saved ids together leaves no way back to root, so
    // this may run only in a child.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
        say("cannot drop privileges");
        // Leaves without running exit handlers. Status 99 differs from the 0 and 1 that the cases
        // expect, so a failed set-up cannot pass for a result.
        std::_Exit(99);
    }
}

// A failed ASSERT returns from this helper only; the calling test records the failure and carries
// on.
void give_to_nobody(const fs::path& path, mode_t mode) {
    if (::geteuid() == 0) {
        // Only root may give a file away. Otherwise the file already belongs to the user running
        // the test, whose access the owner bits of the mode decide.
        ASSERT_EQ(::chown(path.c_str(), nobody, nogroup), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The descriptor this process holds open on the named file, or -1.
int descriptor_of(const fs::path& file) {
    // The links in /proc/self/fd show absolute paths with symbolic links resolved, so a relative
    // name such as saida.txt must be brought to that form before comparing. canonical throws if
    // the file does not exist.
    const fs::path target = fs::canonical(file);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload keeps an entry that cannot be read from throwing; it yields an
        // empty path, which matches nothing.
        if (fs::read_symlink(entry.path(), error) == target)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// Makes every call of the given system call on the descriptor fail with error, as a
// failing disk or network share would.
void fail_file_calls(long syscall_number, int descriptor, int error) {
    // Jump counts are relative to the next instruction. A different call number skips 3, from the
    // second instruction to the final ALLOW; a different descriptor skips 1 to the same place.
    // Only when both match is the ERRNO return reached, and then the kernel does not carry out the
    // call at all. Adding or removing an instruction means recounting both jumps.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscall_number), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(descriptor), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // Checked before the filter goes in: with -1 it would match no open file, and the case would
    // run on with no failure injected.
    if (descriptor < 0) {
        say("file not open");
        std::_Exit(98);
    }
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges the kernel accepts a filter only after no_new_privs is set, hence the
    // order. Neither setting can be withdrawn, so this belongs in a child that is about to end.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        say("seccomp unavailable");
        // LostWritesAreReportedAtTheDisconnect looks for status 77 and skips instead of failing.
        std::_Exit(77);
    }
}

// Each case runs in a fresh directory of its own, which is also the current directory.
class FileChannels : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.empty());
        // Open to everyone, for the cases run as an unprivileged user.
        ASSERT_EQ(::chmod(directory_.c_str(), 0777), 0);
        // Remembered before the move, so that TearDown can leave the scratch directory again.
        previous_ = fs::current_path();
        fs::current_path(directory_);
    }
    void TearDown() override {
        // Channels outlive a single test within the process, so 5 and 6 are released here whether
        // or not the test used them. A test that connects another channel in the parent must
        // release it itself.
        disconnect_file(5);
        disconnect_file(6);
        fs::current_path(previous_);
    }

    const scratch_directory scratch_{"file_channels"};
    // Refers into scratch_, so it must stay declared after it: members are initialised in order of
    // declaration.
    const fs::path& directory_ = scratch_.path();
    fs::path previous_;
};

// The name given is 2 blanks, 9 characters and 248 blanks, 259 in all, so other.txt starts exactly
// one place past the cut. What remains still has blanks on both sides to trim.
TEST_F(FileChannels, MissingFileIsCreatedEmptyUnderItsTrimmedName) {
    // Only 259 characters count: the rest, here a second name, is never looked at.
    const std::string given = "  dados.txt" + std::string(248, ' ') + "other.txt";
    connect_file(5, given);
    EXPECT_EQ(connected_file_name(5), "dados.txt");
    // An ASSERT, because file_size throws on a missing file.
    ASSERT_TRUE(fs::exists("dados.txt"));
    EXPECT_FALSE(fs::exists("other.txt"));
    EXPECT_EQ(fs::file_size("dados.txt"), 0u);
    disconnect_file(5);
    EXPECT_EQ(connected_file_name(5), "");
    ASSERT_TRUE(fs::exists("dados.txt"));
    EXPECT_EQ(fs::file_size("dados.txt"), 0u);
}

struct read_case {
    const char* title;
    // A std::string built with an explicit length, since one case holds a NUL byte that would end
    // a C string early.
    std::string contents;
    std::string handed_out;  // everything next_char gives before the end of the file
};

TEST_F(FileChannels, ReadingHandsOutEveryByteThenEndsWith6501) {
    // The CR is byte 1024 and the LF byte 1025, so a 1024-byte buffer ends between them.
    const std::string split_pair = std::string(1023, 'x') + "\r\n" + "tail\r\n";
    const read_case cases[] = {
        {"CR LF split across the refill", split_pair, split_pair},
        {"2048 bytes without a final LF", filler(2048), filler(2048) + "\n"},
        {"last line with its LF", "1.5\r\n2\n", "1.5\r\n2\n"},
        {"bytes passed untranslated", std::string("a\0b\x1a\rc", 6),
         std::string("a\0b\x1a\rc\n", 7)},
        {"empty file", "", ""},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.title);
        write_all("dados.txt", c.contents);
        connect_file(5, "dados.txt");
        std::string got;
        // Stops exactly at the last byte due, supplied LF included. One call more would end the
        // test process, which is why the next call is made in a child.
        for (std::size_t i = 0; i < c.handed_out.size(); ++i) got += char(next_char(5));
        EXPECT_EQ(got, c.handed_out);
        // The child starts with channel 5 as the parent left it, at the end of the data. The
        // parent's own connection survives the child's exit.
        const child_outcome end = run_in_child(exit_closing::runs, [] { next_char(5); });
        EXPECT_EQ(end.exit_status, 1);
        EXPECT_EQ(end.standard_error,
                  "\r\nrun-time error F6501: READ(dados.txt)\r\n"
                  "- end of file encountered\r\n");
        disconnect_file(5);
        // The LF supplied after an unfinished last line exists only in what the reader hands out;
        // the file itself must not gain it.
        EXPECT_EQ(read_all("dados.txt"), c.contents);
    }
}

TEST_F(FileChannels, SkipLinePassesOverTheLineEndAcrossRefills) {
    // The first line end lies at bytes 1501 and 1502, beyond the first 1024-byte block, so the
    // skip has to carry on through a refill.
    write_all("dados.txt", filler(1500) + "\r\nnext\r\nlast");
    connect_file(5, "dados.txt");
    skip_line(5);
    EXPECT_EQ(next_char(5), 'n');
    // Starts in mid-line, after the n already taken, and passes over the rest of "next" with its
    // CR LF.
    skip_line(5);
    skip_line(5);  // "last" and the LF supplied after it
    const child_outcome end = run_in_child(exit_closing::runs, [] { skip_line(5); });
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(end.standard_error, report("F6501: READ(dados.txt)", "end of file encountered"));
}

TEST_F(FileChannels, OldResultIsKeptUntilTheFirstWriteThenReplaced) {
    // Much longer than the new record, so any part of the old contents that survived the cut would
    // show.
    const std::string old = filler(5000);
    write_all("saida.txt", old);
    connect_file(6, "saida.txt");
    // Connecting alone must leave the old contents in place; the cut belongs to start_write.
    EXPECT_EQ(read_all("saida.txt"), old);
    start_write(6);
    EXPECT_EQ(fs::file_size("saida.txt"), 0u);
    put_bytes(6, "header\r\n");
    disconnect_file(6);
    EXPECT_EQ(read_all("saida.txt"), "header\r\n");
}

struct flush_case {
    std::vector<std::size_t> pieces;       // one record each
    std::vector<std::size_t> sizes_after;  // the file's size once each piece is stored
};

// A full buffer goes out only when another byte arrives. In the first case 1024 bytes leave the
// size at 0, 1 more brings it to 1024, the next 1023 just fill the buffer again, 1 more brings it
// to 2048, and the last 951 leave 952 bytes held for the disconnect.
TEST_F(FileChannels, OutputReachesTheSystemInFullBuffersThenTheRestAtDisconnect) {
    const flush_case cases[] = {
        // 3000 bytes: 1024 and 1024 while writing, 952 at the disconnect.
        {{1024, 1, 1023, 1, 951}, {0, 1024, 1024, 2048, 2048}},
        // 1045 bytes: 1024, then 21.
        {{1024, 21}, {0, 1024}},
    };
    for (const flush_case& c : cases) {
        std::size_t total = 0;
        for (std::size_t piece : c.pieces) total += piece;
        SCOPED_TRACE(total);
        const std::string bytes = filler(total);
        // The second case finds the 3000 bytes of the first, so its expected size of 0 after the
        // first piece also shows that a new connection cuts afresh.
        connect_file(6, "saida.txt");
        std::size_t done = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            // Every record begins with start_write; only the first may cut.
            start_write(6);
            put_bytes(6, std::string_view(bytes).substr(done, c.pieces[i]));
            done += c.pieces[i];
            EXPECT_EQ(fs::file_size("saida.txt"), c.sizes_after[i]) << "after piece " << i;
        }
        disconnect_file(6);
        EXPECT_EQ(read_all("saida.txt"), bytes);
    }
}

TEST_F(FileChannels, ConnectingABusyChannelEndsItsConnectionFirst) {
    connect_file(6, "saida.txt");
    start_write(6);
    put_bytes(6, "first\r\n");
    connect_file(6, "other.txt");
    // There was no disconnect_file for saida.txt, so these bytes can only have been written out by
    // the second connect_file.
    EXPECT_EQ(read_all("saida.txt"), "first\r\n");
    EXPECT_EQ(connected_file_name(6), "other.txt");
}

struct connect_case {
    const char* title;
    // Runs in the parent, in the test's directory, before the child tries to connect.
    std::function<void()> prepare;
    std::string name;
    std::string report;
};

// The dangling link tells the kinds of attempt apart: a plain open finds no target, whereas an
// exclusive create is refused because the link itself exists. The 300-character name is still 259
// long after the cut, more than the 255 bytes that common Linux file systems allow for one name.
TEST_F(FileChannels, ConnectFailuresCarryTheNumberOfTheLastAttempt) {
    const std::string long_name(300, 'n');
    const connect_case cases[] = {
        {"directory", [] { fs::create_directory("saida.txt"); }, "saida.txt",
         report("F6414: OPEN(saida.txt)", "access to file denied")},
        {"dangling symbolic link", [] { fs::create_symlink("nowhere.txt", "saida.txt"); },
         "saida.txt", report("F6415: OPEN(saida.txt)", "file already exists")},
        {"missing directory", [] {}, "absent/saida.txt",
         report("F6416: OPEN(absent/saida.txt)", "file or path not found")},
        {"name too long, cut to 259 characters", [] {}, long_name,
         report("F6416: OPEN(" + long_name.substr(0, 259) + ")", "file or path not found")},
        {"symbolic-link loop", [] { fs::create_directory_symlink("loop", "loop"); },
         "loop/saida.txt",
         report("F6412: OPEN(loop/saida.txt)", "file request rejected as invalid")},
    };
    for (const connect_case& c : cases) {
        SCOPED_TRACE(c.title);
        c.prepare();
        const std::string name = c.name;
        const child_outcome result =
            run_in_child(exit_closing::runs, [&] { connect_file(6, name); });
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_error, c.report);
        // The next case may need the same name for something else. remove_all deletes a symbolic
        // link itself without following it, so the loop is cleared too.
        for (const fs::directory_entry& entry : fs::directory_iterator("."))
            fs::remove_all(entry.path());
    }
}

TEST_F(FileChannels, TooManyOpenFilesGives6417AndCreatesNothing) {
    const child_outcome result = run_in_child(exit_closing::runs, [] {
        // Static, because the exit handler is a lambda without captures and runs after this
        // function's locals are gone.
        static rlimit before;
        ::getrlimit(RLIMIT_NOFILE, &before);
        // The exit that follows the report gets its descriptors back.
        std::atexit([] { ::setrlimit(RLIMIT_NOFILE, &before); });
        // dup returns the lowest free number, and a limit equal to that number leaves no
        // descriptor to open. If 0 to 2 are in use, it returns 3, and a limit of 3 permits only 0
        // to 2. The hard limit stays as it was, so the handler can raise the soft one again.
        const int lowest_free = ::dup(STDIN_FILENO);
        ::close(lowest_free);
        const rlimit limit{static_cast<rlim_t>(lowest_free), before.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        connect_file(6, "saida.txt");
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, report("F6417: OPEN(saida.txt)", "too many open files"));
    EXPECT_FALSE(fs::exists("saida.txt"));
}

struct permission_case {
    const char* title;
    const char* file;
    mode_t mode;
    std::string contents;
    std::function<void()> body;  // runs as an unprivileged user
    int exit_code;
    // Also carries what a successful body read, since say writes to standard error.
    std::string error_output;
};

TEST_F(FileChannels, PermissionsDecideTheAccessAndTheFailure) {
    const permission_case cases[] = {
        {"read-only data file reads normally", "dados.txt", 0444, "7\n",
         [] {
             connect_file(5, "dados.txt");
             // Elements of a braced list are evaluated from left to right, so the two reads keep
             // their order; as function arguments they might not.
             const char got[] = {char(next_char(5)), char(next_char(5))};
             say({got, 2});
         },
         0, "7\n"},
        {"write-only data file connects, then its read fails", "dados.txt", 0200, "7\n",
         [] {
             connect_file(5, "dados.txt");
             next_char(5);
         },
         1, report("F6500: READ(dados.txt)", "system error while reading file")},
        {"read-only result file with contents fails at the cut", "saida.txt", 0444, "old\r\n",
         [] {
             // Connecting succeeds on a read-only file. The refusal comes from start_write, which
             // has old contents to cut.
             connect_file(6, "saida.txt");
             start_write(6);
         },
         1, report("F6421: WRITE(saida.txt)", "write to file refused")},
        {"empty read-only result file fails when its bytes go out", "saida.txt", 0444, "",
         [] {
             // With nothing to cut, start_write passes, and the refusal waits for the first real
             // write, hence CLOSE in the report instead of WRITE.
             hold_header_for_saida();
             disconnect_file(6);
         },
         1, report("F6421: CLOSE(saida.txt)", "write to file refused")},
    };
    for (const permission_case& c : cases) {
        SCOPED_TRACE(c.title);
        write_all(c.file, c.contents);
        give_to_nobody(c.file, c.mode);
        // Privileges are dropped in the child alone, so a parent running as root can still read
        // the file back and set up the next case.
        const child_outcome result = run_in_child(exit_closing::runs, [&] {
            become_nobody();
            c.body();
        });
        EXPECT_EQ(result.exit_status, c.exit_code);
        EXPECT_EQ(result.standard_error, c.error_output);
        EXPECT_EQ(read_all(c.file), c.contents);
        fs::remove(c.file);
    }
}

TEST_F(FileChannels, FullDiskGives6422WithTheKindOfTheWriteThatMetIt) {
    // Every write to /dev/full fails with ENOSPC, so no disk has to be filled.
    fs::create_symlink("/dev/full", "saida.txt");
    const child_outcome at_disconnect = run_in_child(exit_closing::runs, [] {
        set_up_file_channels();
        hold_header_for_saida();
        disconnect_file(6);
    });
    EXPECT_EQ(at_disconnect.exit_status, 1);
    // The connection that failed is still open at exit; the closing offers its bytes
    // again, reports that second failure and abandons the connection.
    EXPECT_EQ(at_disconnect.standard_error, report("F6422: CLOSE(saida.txt)", "disk full") +
                                                report("F6422: CLOSE(saida.txt)", "disk full"));

    const child_outcome at_full_buffer = run_in_child(exit_closing::runs, [] {
        set_up_file_channels();
        connect_file(6, "saida.txt");
        start_write(6);
        // The first 1024 bytes only fill the buffer; byte 1025 forces them out during put_bytes,
        // so the first report says WRITE. The closing at exit then meets the same failure as
        // CLOSE.
        put_bytes(6, filler(1025));
    });
    EXPECT_EQ(at_full_buffer.exit_status, 1);
    EXPECT_EQ(at_full_buffer.standard_error, report("F6422: WRITE(saida.txt)", "disk full") +
                                                 report("F6422: CLOSE(saida.txt)", "disk full"));
}

TEST_F(FileChannels, PartialWriteWritesTheRestAndReportsWhatStopsIt) {
    // Two full blocks and 52 bytes, so the second block goes out during put_bytes and not at a
    // disconnect.
    const std::string bytes = filler(2100);
    const child_outcome result = run_in_child(exit_closing::runs, [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The first block fits. The second starts at 1024, so 476 of its bytes are stored and the
        // other 548 are refused. SIGXFSZ has to be ignored, or its default action would kill the
        // child before the write could return an error.
        const rlimit limit{1500, 1500};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        connect_file(6, "saida.txt");
        start_write(6);
        put_bytes(6, bytes);
    });
    // The second block is stored up to the limit, and the refusal of its rest is reported.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              report("F6423: WRITE(saida.txt)", "system error while writing file"));
    EXPECT_EQ(read_all("saida.txt"), bytes.substr(0, 1500));
}

struct system_error_case {
    const char* title;
    // Chooses between a held record on channel 6 and a single read on channel 5. A failing close
    // matters only after writing, where it may mean lost data; after reading it must stay silent
    // with status 0.
    bool writes;
    long syscall_number;
    int error;
    int exit_code;
    std::string error_output;
};

TEST_F(FileChannels, LostWritesAreReportedAtTheDisconnect) {
    const system_error_case cases[] = {
        {"write fails with an I/O error", true, SYS_write, EIO, 1,
         report("F6423: CLOSE(saida.txt)", "system error while writing file")},
        {"close reports a deferred I/O error", true, SYS_close, EIO, 1,
         report("F6423: CLOSE(saida.txt)", "system error while writing file")},
        {"close reports a deferred full disk", true, SYS_close, ENOSPC, 1,
         report("F6422: CLOSE(saida.txt)", "disk full")},
        {"close error after reading only", false, SYS_close, EIO, 0, ""},
    };
    write_all("dados.txt", "1\n");
    for (const system_error_case& c : cases) {
        SCOPED_TRACE(c.title);
        const child_outcome result = run_in_child(exit_closing::runs, [&] {
            if (c.writes) {
                hold_header_for_saida();
            } else {
                connect_file(5, "dados.txt");
                next_char(5);
            }
            // The filter needs the descriptor's number, so it goes in after the connection is made
            // and just before the disconnect that is to fail.
            fail_file_calls(c.syscall_number, descriptor_of(c.writes ? "saida.txt" : "dados.txt"),
                            c.error);
            disconnect_file(c.writes ? 6 : 5);
        });
        // Leaves the whole test, not just this case, since a system that refuses one filter would
        // refuse the others.
        if (result.exit_status == 77) GTEST_SKIP() << result.standard_error;
        EXPECT_EQ(result.exit_status, c.exit_code);
        EXPECT_EQ(result.standard_error, c.error_output);
    }
}

TEST_F(FileChannels, ExitTimeClosingWritesOutHeldBackBytes) {
    write_all("dados.txt", "");
    const child_outcome result = run_in_child(exit_closing::runs, [] {
        set_up_file_channels();
        hold_header_for_saida();
        connect_file(5, "dados.txt");
        // Reading the empty file ends the program while channel 6 still holds its record, and no
        // disconnect_file is ever called for it.
        next_char(5);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, report("F6501: READ(dados.txt)", "end of file encountered"));
    EXPECT_EQ(read_all("saida.txt"), "header\r\n");
}

TEST_F(FileChannels, FailureWhileClosingAtExitIsReportedAndAbandonsTheRest) {
    write_all("dados.txt", "");
    fs::create_symlink("/dev/full", "saida.txt");
    const child_outcome result = run_in_child(exit_closing::runs, [] {
        set_up_file_channels();
        hold_header_for_saida();
        // Connected after channel 6 and with a higher number, so the closing at exit meets the
        // failure on 6 before it gets to this one.
        connect_file(7, "later.txt");
        start_write(7);
        put_bytes(7, "never written\r\n");
        connect_file(5, "dados.txt");
        next_char(5);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "\r\nrun-time error F6501: READ(dados.txt)\r\n- end of file encountered\r\n"
              "\r\nrun-time error F6422: CLOSE(saida.txt)\r\n- disk full\r\n");
    ASSERT_TRUE(fs::exists("later.txt"));
    // Connecting created the file, but its held record was given up with the rest once channel 6
    // failed.
    EXPECT_EQ(fs::file_size("later.txt"), 0u);
}

}  // namespace
