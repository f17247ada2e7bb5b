// The C interface over the core: each call takes over what the core needs of the caller's
// state and gives it back on every path; a failure comes back as a value.

#include <cfenv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include <atomic>
#include <algorithm>
#include <array>
#include <span>

#include "core/one_run.h"
#include "core/result_lines.h"
#include "failures/failure_catalogue.h"
#include "failures/failure_report.h"
#include "failures/failure_text.h"
#include "library/case_line.h"
#include "library/principal03.h"
#include "library/run_watch.h"
#include "numbers/number_rendering.h"
#include "os/caller_faults.h"
#include "os/process.h"
#include "runtime/fp_environment.h"

static_assert(P03_HEADER_LINE_SIZE == header_line_size);
static_assert(P03_RESULT_LINE_SIZE == result_line_size);
static_assert(P03_LONGEST_REPEAT == longest_line_repeat);
static_assert(P03_STAGE_CLOSING == static_cast<int>(run_stage::closing));

namespace {

// The process's action for floating-point faults is the library's while any call is in
// progress on any thread, and the caller's again once the last one ends.
std::mutex action_mutex;
int calls_in_progress = 0;
os::caller_fault_handling caller_action;

void on_fault(fp_fault cause) {
    load_core_control_word();
    report_arithmetic_fault(cause);
}

// What a call changes of its caller's world, taken on entry and given back on return: the
// floating-point environment (the x87 control word and status, MXCSR), the fault action and
// its blocking on this thread, and the thread's end-of-run hook.
class caller_state {
  public:
    caller_state() {
        std::fegetenv(&environment_);
        // The double arithmetic of the shortcuts runs with every exception masked.
        std::fesetenv(FE_DFL_ENV);
        hook_ = current_end_of_run_hook();
        os::take_fault_delivery(delivery_);
        {
            const std::lock_guard lock(action_mutex);
            if (calls_in_progress++ == 0) os::take_fault_action(caller_action, on_fault);
        }
    }
    ~caller_state() {
        {
            const std::lock_guard lock(action_mutex);
            if (--calls_in_progress == 0) os::give_back_fault_action(caller_action);
        }
        os::give_back_fault_delivery(delivery_);
        set_end_of_run_hook(hook_);
        std::fesetenv(&environment_);
    }
    caller_state(const caller_state&) = delete;
    caller_state& operator=(const caller_state&) = delete;

  private:
    std::fenv_t environment_;
    end_of_run_hook hook_;
    os::caller_fault_handling delivery_;
};

template <std::size_t N>
void copy_text(char (&to)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

void set_code(char (&code)[8], failure name) {
    const failure_entry& entry = entry_of(name);
    const std::string text = entry.letter + std::to_string(entry.number);
    copy_text(code, text);
}

// The outcome of a failure: its code, its report's bytes and its two lines.
void describe_failure(const failure_outcome& detail, p03_outcome& outcome) {
    outcome.failed = 1;
    set_code(outcome.code, detail.name);
    const failure_text text(detail);
    outcome.report_size =
        std::min(text.copy_to({outcome.report, sizeof outcome.report}), sizeof outcome.report);
    // The report is CR LF, the first line, CR LF, the second line, CR LF.
    std::string_view bytes(outcome.report, outcome.report_size);
    if (bytes.starts_with("\r\n")) bytes.remove_prefix(2);
    const std::size_t end1 = bytes.find("\r\n");
    copy_text(outcome.report_line1, bytes.substr(0, end1));
    if (end1 != std::string_view::npos) {
        std::string_view second = bytes.substr(end1 + 2);
        copy_text(outcome.report_line2, second.substr(0, second.find("\r\n")));
    }
}

void clear(p03_outcome& outcome) { std::memset(&outcome, 0, sizeof outcome); }

run_values values_of(const p03_values& v) { return {v.c1, v.c2, v.x1, v.x2, v.niter, v.delta}; }

// One unit of the 16th significant digit of the larger of two values as the result file
// prints them (d.ddddddddddddddd E+xx).
double last_digit_unit(double a, double b) {
    const double m = std::max(std::fabs(a), std::fabs(b));
    if (m == 0 || !std::isfinite(m)) return 0;
    return std::pow(10.0, std::floor(std::log10(m)) - 15);
}

// Lines that differ by at most this many units of their last digit are one point that
// flickers in its last digits: the rounding of each pass's operations, not a cycle.
constexpr double root_units = 64;

bool agree(double difference, double a, double b) {
    return difference <= root_units * last_digit_unit(a, b);
}

// The verdict on the last lines, and the fields that show a diverging run: the residuals
// at the last iterate and the last step, in plain double arithmetic (informative only).
void judge(const run_values& v, const watched_run& run, p03_result& result) {
    if (!run.outcome.complete()) {
        result.verdict = P03_FAILED;
    } else if (!std::isfinite(run.x1) || !std::isfinite(run.x2)) {
        // Values given as NaN run to the end with NaN lines, which repeat as text but are no
        // point, let alone a root.
        result.verdict = P03_RUNNING;
    } else if (run.repeat_length > 0) {
        result.verdict = agree(run.spread_x1, run.x1, run.x1) &&
                                 agree(run.spread_x2, run.x2, run.x2)
                             ? P03_ROOT
                             : P03_CYCLE;
    } else if (run.lines >= 2 &&
               agree(std::fabs(run.x1 - run.previous_x1), run.x1, run.previous_x1) &&
               agree(std::fabs(run.x2 - run.previous_x2), run.x2, run.previous_x2)) {
        result.verdict = P03_ROOT;
    } else {
        result.verdict = P03_RUNNING;
    }
    if (run.lines == 0) return;
    const double x1 = run.x1, x2 = run.x2;
    const double d = 1 - 2 * x1 - 2 * x2, s = x1 + x2 + 1;
    const double q1 = (2 * x1 + x2) / d, q2 = 2 * x2 / d;
    const double f1 = v.c1 - q1 * q1 * x1 / s;
    const double f2 = v.c2 - q2 * q2 * (2 * x1 + x2) / s;
    result.residual = std::fmax(std::fabs(f1), std::fabs(f2));
    if (run.lines >= 2)
        result.last_step =
            std::fmax(std::fabs(x1 - run.previous_x1), std::fabs(x2 - run.previous_x2));
}

std::string_view stripped(const std::array<char, 25>& field) {
    std::string_view text(field.data(), field.size());
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// What a watched run gives the caller, with the caller's state already taken over.
// The result of a run, with the default floating-point environment already in force: the
// verdict's plain double arithmetic runs masked, whatever the core left.
int describe_run_masked(const run_values& v, const watched_run& run, p03_result& result) {
    std::memset(&result, 0, sizeof result);
    result.lines = run.lines;
    result.repeat_from = run.repeat_from;
    result.repeat_length = run.repeat_length;
    result.outcome.pass = run.outcome.position.pass;
    result.outcome.stage = static_cast<std::int32_t>(run.outcome.position.stage);
    if (!run.outcome.complete()) describe_failure(run.outcome.detail, result.outcome);
    if (run.lines > 0) {
        result.last_x1 = run.x1;
        result.last_x2 = run.x2;
        copy_text(result.last_field1, stripped(run.last_x1));
        copy_text(result.last_field2, stripped(run.last_x2));
    }
    judge(v, run, result);
    return result.outcome.failed;
}

// The same under the core's control word, which it leaves in force.
int describe_run(const run_values& v, const watched_run& run, p03_result& result) {
    std::fesetenv(FE_DFL_ENV);
    const int failed = describe_run_masked(v, run, result);
    load_core_control_word();
    return failed;
}

// One run, with the caller's state already taken over.
int run_one(const p03_values& values, const p03_sink* sink, p03_result& result) {
    watch_forward forward;
    if (sink != nullptr) {
        forward.context = sink->context;
        forward.bytes = sink->bytes;
        forward.iterate = sink->iterate;
    }
    const run_values v = values_of(values);
    return describe_run(v, run_watched(v, forward), result);
}

// One p03_run_many call: its cases, claimed a group at a time by its caller and by up to
// `seats` threads of the pool.
struct many_call {
    many_call(const p03_values* cases, size_t count, p03_result* results, const volatile int* stop,
              unsigned seats)
        : cases(cases), count(count), results(results), stop(stop), seats(seats) {}

    bool stopped() const { return stop != nullptr && *stop != 0; }
    bool claimable() const { return !stopped() && next.load(std::memory_order_relaxed) < count; }

    const p03_values* cases;
    size_t count;
    p03_result* results;
    const volatile int* stop;
    std::vector<char> done;  // done[i]: results[i] is made
    std::atomic<size_t> next{0};
    unsigned seats;
    unsigned seated = 0;   // pool threads that have taken a seat (under the pool's mutex)
    unsigned working = 0;  // of those, the ones still at it (under the pool's mutex)
};

// Claims groups of the call's cases until none is left (or a stop is asked for), making a
// group together (in lanes where the processor has them).
void work_on(many_call& call) {
    const caller_state state;
    std::array<run_values, watched_group_size> group;
    std::array<watched_run, watched_group_size> watched;
    for (;;) {
        if (call.stopped()) return;
        const size_t first = call.next.fetch_add(watched_group_size);
        if (first >= call.count) return;
        const size_t n = std::min(watched_group_size, call.count - first);
        for (size_t i = 0; i < n; ++i) group[i] = values_of(call.cases[first + i]);
        try {
            run_watched_many(std::span(group).first(n), std::span(watched).first(n), call.stop);
        } catch (const watch_stopped&) {
            return;  // the group's cases stay not done
        }
        // One change of environment for the group's results, not two a case.
        std::fesetenv(FE_DFL_ENV);
        for (size_t i = 0; i < n; ++i) {
            describe_run_masked(group[i], watched[i], call.results[first + i]);
            call.done[first + i] = 1;
        }
        load_core_control_word();
    }
}

// p03_run_many's threads, kept from call to call: a caller that hands its cases over a
// block at a time starts no thread a block, and a thread that finds no group left in one
// call goes on to another call in progress (from another thread of the caller's) instead
// of idling until the last group of the first is made.
class worker_pool {
  public:
    // Runs the call on its calling thread and on up to call.seats of the pool's threads;
    // returns once every group claimed is made or left.
    void run(many_call& call) {
        {
            const std::lock_guard lock(mutex_);
            if (!ending_) {
                grow(call.seats);
                calls_.push_back(&call);
            }
        }
        call_posted_.notify_all();
        work_on(call);
        std::unique_lock lock(mutex_);
        std::erase(calls_, &call);
        call_left_.wait(lock, [&] { return call.working == 0; });
    }

    // At the end of the process (or the library's unloading): the idle threads end and are
    // joined; one still making a group of a call in progress on another thread is left to
    // end with the process, so that no exit waits for a long run. Later calls run on their
    // callers alone.
    void end() {
        std::vector<std::thread> idle;
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
            for (worker& w : workers_) {
                if (w.busy) {
                    w.thread.detach();
                } else {
                    idle.push_back(std::move(w.thread));
                }
            }
        }
        call_posted_.notify_all();
        for (std::thread& t : idle) t.join();
    }

  private:
    struct worker {
        std::thread thread;
        bool busy = false;  // on a call (under the mutex)
    };

    // At least `wanted` threads, as far as the system starts them: where it starts no more
    // (a process limit, say), the ones there are do the work.
    void grow(unsigned wanted) {
        while (workers_.size() < wanted) {
            try {
                workers_.emplace_back();
            } catch (const std::exception&) {
                return;
            }
            worker& w = workers_.back();
            try {
                w.thread = std::thread([this, &w] { serve(w); });
            } catch (const std::exception&) {
                workers_.pop_back();
                return;
            }
        }
    }

    // The oldest call with groups left and a seat free, or none.
    many_call* claimable_call() const {
        for (many_call* call : calls_)
            if (call->seated < call->seats && call->claimable()) return call;
        return nullptr;
    }

    void serve(worker& self) {
        std::unique_lock lock(mutex_);
        for (;;) {
            many_call* call = nullptr;
            call_posted_.wait(lock, [&] { return ending_ || (call = claimable_call()); });
            if (ending_) return;
            ++call->seated;
            ++call->working;
            self.busy = true;
            lock.unlock();
            work_on(*call);
            lock.lock();
            self.busy = false;
            if (--call->working == 0) call_left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable call_posted_, call_left_;
    std::vector<many_call*> calls_;  // in progress, oldest first
    std::deque<worker> workers_;     // a deque keeps each worker in place as it grows
    bool ending_ = false;
};

// The pool, made on first use. It is never destroyed: a call in progress at the end of the
// process still uses its mutex. A forked child has no thread of its parent's pool, so it
// forgets that pool (its copy stays reachable from `forgotten_pool`) and makes its own.
std::mutex pool_mutex;
worker_pool* pool = nullptr;
worker_pool* forgotten_pool = nullptr;
enum class fork_hooks { not_set, set, refused } hooks = fork_hooks::not_set;

void lock_pool() { pool_mutex.lock(); }
void unlock_pool() { pool_mutex.unlock(); }
void forget_pool() {
    if (pool != nullptr) forgotten_pool = pool;
    pool = nullptr;
    pool_mutex.unlock();
}

worker_pool* the_pool() {
    const std::lock_guard lock(pool_mutex);
    // Set once: the hooks lock the mutex, which a second set would lock twice. Where the
    // system cannot take them, calls run on their callers alone.
    if (hooks == fork_hooks::not_set)
        hooks = os::call_around_fork(lock_pool, unlock_pool, forget_pool) ? fork_hooks::set
                                                                          : fork_hooks::refused;
    if (pool == nullptr && hooks == fork_hooks::set) pool = new (std::nothrow) worker_pool;
    return pool;
}

struct pool_ending {
    ~pool_ending() {
        const std::lock_guard lock(pool_mutex);
        if (pool != nullptr) pool->end();
    }
} end_pool_at_exit;

}  // namespace

extern "C" {

const char* p03_version(void) { return P03_VERSION; }

const char* p03_arithmetic(void) {
#if PRINCIPAL03_SOFT_CORE
    return "software";
#else
    return "x87";
#endif
}

int p03_read_data(const void* bytes, size_t size, p03_values* values, p03_outcome* failure) {
    const caller_state state;
    const data_read read =
        read_data_bytes({static_cast<const unsigned char*>(bytes), size});
    if (failure != nullptr) clear(*failure);
    if (!read.outcome.complete()) {
        if (failure != nullptr) {
            describe_failure(read.outcome.detail, *failure);
            failure->line = read.line;
        }
        return 1;
    }
    if (values != nullptr)
        *values = {read.values.c1, read.values.c2, read.values.x1, read.values.x2,
                   read.values.niter, read.values.delta};
    return 0;
}

int p03_read_case_line(const char* text, size_t size, p03_values* values, p03_outcome* failure) {
    const case_line line = read_case_line({text, size});
    if (failure != nullptr) clear(*failure);
    switch (line.kind) {
        case line_kind::passed_over:
            return P03_PASSED_OVER;
        case line_kind::case_values:
            if (values != nullptr)
                *values = {line.values.c1, line.values.c2, line.values.x1, line.values.x2,
                           line.values.niter, line.values.delta};
            return P03_CASE;
        case line_kind::malformed:
            break;
    }
    if (failure != nullptr) {
        failure->failed = 1;
        failure->column = line.column;
        copy_text(failure->message, line.message);
    }
    return P03_MALFORMED;
}

int p03_run(const p03_values* values, const p03_sink* sink, p03_result* result) {
    const caller_state state;
    p03_result local;
    p03_result& r = result != nullptr ? *result : local;
    return run_one(*values, sink, r);
}

int p03_run_to_buffer(const p03_values* values, char* buffer, size_t capacity, size_t* size,
                      p03_result* result) {
    struct target {
        char* buffer;
        size_t capacity;
        size_t size = 0;
    } t{buffer, capacity};
    p03_sink sink{};
    sink.context = &t;
    sink.bytes = [](void* context, const char* bytes, size_t n) {
        auto* t = static_cast<target*>(context);
        if (t->size < t->capacity)
            std::memcpy(t->buffer + t->size, bytes, std::min(n, t->capacity - t->size));
        t->size += n;
    };
    const int failed = p03_run(values, &sink, result);
    if (size != nullptr) *size = t.size;
    return failed;
}

size_t p03_run_many(const p03_values* cases, size_t count, p03_result* results, unsigned threads,
                    const volatile int* stop) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(count, 1)));
    many_call call(cases, count, results, stop, threads - 1);
    try {
        call.done.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return 0;  // no case done: nothing may leave a C call as an exception
    }
    if (worker_pool* pool = the_pool()) {
        pool->run(call);
    } else {
        work_on(call);
    }
    size_t leading = 0;
    while (leading < count && call.done[leading]) ++leading;
    return leading;
}

int p03_repeat_of_result_file(const char* bytes, size_t size, int32_t* from, int32_t* length) {
    if (size < header_line_size || (size - header_line_size) % result_line_size != 0) return 1;
    const size_t count = (size - header_line_size) / result_line_size;
    if (count > static_cast<size_t>(INT32_MAX)) return 1;
    const char* first = bytes + header_line_size;
    const auto line = [&](std::int32_t it) {
        return std::string_view(first + static_cast<size_t>(it - 1) * result_line_size,
                                result_line_size);
    };
    for (size_t i = 1; i <= count; ++i)
        if (!line(static_cast<std::int32_t>(i)).ends_with("\r\n")) return 1;
    // The two number fields of a line: columns 10 to 34 and 40 to 64.
    const repeat_found found = find_repeat(
        static_cast<std::int32_t>(count), 1, [&](std::int32_t i, std::int32_t j) {
            const std::string_view a = line(i), b = line(j);
            return a.substr(P03_X1_COLUMN - 1, P03_FIELD_SIZE) ==
                       b.substr(P03_X1_COLUMN - 1, P03_FIELD_SIZE) &&
                   a.substr(P03_X2_COLUMN - 1, P03_FIELD_SIZE) ==
                       b.substr(P03_X2_COLUMN - 1, P03_FIELD_SIZE);
        });
    if (from != nullptr) *from = found.from;
    if (length != nullptr) *length = found.length;
    return 0;
}

void p03_render(double value, char field[P03_FIELD_SIZE + 1]) {
    const std::array<char, 25> text = render_scientific_field(value);
    std::memcpy(field, text.data(), text.size());
    field[P03_FIELD_SIZE] = '\0';
}

size_t p03_catalogue_size(void) { return std::size(failure_catalogue); }

int p03_catalogue_entry(size_t i, char code[8], const char** message) {
    if (i >= std::size(failure_catalogue)) return 1;
    const failure_entry& entry = failure_catalogue[i];
    const std::string text = entry.letter + std::to_string(entry.number);
    std::memcpy(code, text.c_str(), text.size() + 1);
    if (message != nullptr) *message = entry.message.data();
    return 0;
}

const char* p03_verdict_word(int verdict) {
    switch (verdict) {
        case P03_ROOT:
            return "root";
        case P03_CYCLE:
            return "cycle";
        case P03_RUNNING:
            return "running";
        default:
            return "failed";
    }
}

const char* p03_stage_words(int stage) {
    switch (static_cast<run_stage>(stage)) {
        case run_stage::data: return "before the first iteration";
        case run_stage::header: return "writing the header";
        case run_stage::residuals: return "computing the residuals";
        case run_stage::jacobian: return "computing the Jacobian";
        case run_stage::correction: return "solving for the correction";
        case run_stage::update: return "updating the iterate";
        case run_stage::line: return "forming its result line";
        case run_stage::closing: return "closing saida.txt";
    }
    return "";
}

}  // extern "C"
