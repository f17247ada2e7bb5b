// The page: the editor and its explanations, Run with the result, its report and saida.txt,
// the data in the address, and the plot and map, every run of the program in a worker.
// An ES module: the reading of the program's bytes and of the address is exported (the
// browser check imports this file), and the page itself starts only in a document.

const $ = id => document.getElementById(id);

// The shipped example (examples/eight_iterations/dados.txt), which the page opens on.
export const example_dados = "1\r\n2\r\n0.125\r\n0.25\r\n8\r\n0.001\r\n";

// saida.txt is a 55-byte header, then one 66-byte line per iteration: a run's size is
// foreseen from niter. Above warn_bytes Run asks first; the page keeps at most
// saida_capacity bytes of it (its memory is the run's disk), past which the program's
// write fails as on a full disk.
export const header_bytes = 55, line_bytes = 66;
export const warn_bytes = 100e6, saida_capacity = 512 * 1024 * 1024;
export const foreseen_bytes = niter => header_bytes + line_bytes * Math.max(0, niter);
export function size_text(bytes) {
    for (const [unit, size] of [["GB", 1e9], ["MB", 1e6], ["kB", 1e3]])
        if (bytes >= size) return (bytes / size).toPrecision(3).replace(/(\.\d*?)0+$/, "$1").replace(/\.$/, "") + " " + unit;
    return bytes + " bytes";
}

// Windows-1252 for the characters 0x80 to 0x9F; the other bytes are their own code points.
const cp1252_high = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
                    "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
const cp1252_of = b => b >= 0x80 && b < 0xa0 ? cp1252_high.charCodeAt(b - 0x80) : b;
const cp1252_table = Uint16Array.from({ length: 256 }, (_, b) => cp1252_of(b));
export function text_of(bytes) {
    const parts = [], chunk = new Uint16Array(0x8000);
    for (let i = 0; i < bytes.length; i += chunk.length) {
        const n = Math.min(chunk.length, bytes.length - i);
        for (let j = 0; j < n; ++j) chunk[j] = cp1252_table[bytes[i + j]];
        parts.push(String.fromCharCode.apply(null, n === chunk.length ? chunk : chunk.subarray(0, n)));
    }
    return parts.join("");
}
// The program's own messages are ASCII but for the UTF-8 ellipsis of a shortened text; the
// text they quote is the data file's bytes. So a valid UTF-8 sequence is read as one
// character and every other byte as in Windows-1252 (for display only: not invertible).
export function message_of(bytes) {
    let s = "";
    const utf8 = new TextDecoder("utf-8", { fatal: true });
    for (let i = 0; i < bytes.length; ++i) {
        const b = bytes[i];
        const size = b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 1;
        if (size > 1 && i + size <= bytes.length) {
            try {
                s += utf8.decode(bytes.subarray(i, i + size));
                i += size - 1;
                continue;
            } catch (e) { /* not UTF-8: the byte on its own */ }
        }
        s += String.fromCharCode(cp1252_of(b));
    }
    return s;
}
export function bytes_of(text) {
    const out = [];
    for (const ch of text) {
        const c = ch.codePointAt(0);
        const high = cp1252_high.indexOf(ch);
        out.push(c < 0x80 || (c >= 0xa0 && c < 0x100) ? c : high >= 0 ? 0x80 + high : 0x3f);
    }
    return new Uint8Array(out);
}
function base64_of(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
}
export const base64url_of = bytes => base64_of(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

// The data of an address: #dados= and the file's bytes in base64url (padding allowed).
// Gives { bytes } (none for "#dados=", the link of an empty file), { error } saying what is
// wrong with a link that is not one the page makes, or null for an address without a
// fragment.
export function dados_of_address(hash) {
    if (hash === "" || hash === "#") return null;
    const shown = JSON.stringify(hash.length > 40 ? hash.slice(0, 40) + "…" : hash);
    const m = hash.match(/^#dados=(.*)$/s);
    if (!m) return { error: `The address ends in ${shown}, which is not a data link: a link to data ends in #dados= and the file's bytes in base64url.` };
    const data = m[1].replace(/(?:=|%3D){1,2}$/i, "");
    const bad = data.search(/[^A-Za-z0-9_-]/);
    if (bad >= 0)
        return { error: `The link's data holds ${JSON.stringify(data[bad])} at character ${bad + 1}, which base64url does not use (it uses A-Z, a-z, 0-9, - and _): the link was cut or changed.` };
    if (data.length % 4 === 1)
        return { error: `The link's data has ${data.length} characters, a length that no file's bytes give: the link was cut or changed.` };
    const s = atob(data.replace(/-/g, "+").replace(/_/g, "/"));
    const bytes = Uint8Array.from(s, c => c.charCodeAt(0));
    if (base64url_of(bytes) !== data)
        return { error: "The link's data ends in a character that no file's bytes give: the link was cut or changed." };
    if (bytes.length > dados_limit)
        return { error: `The link's data is ${size_text(bytes.length)}, more than the ${size_text(dados_limit)} the page opens.` };
    return { bytes };
}

// Ticks for an axis from lo to hi: about `count` round values (1, 2 or 5 times a power of
// ten) inside the range, with the step they are printed to.
export function ticks(lo, hi, count = 5, integers = false) {
    if (!(hi > lo) || !Number.isFinite(hi - lo)) return { values: [], step: 0 };
    const raw = (hi - lo) / count, power = 10 ** Math.floor(Math.log10(raw));
    let step = [1, 2, 5, 10].map(f => f * power).find(s => s >= raw * 0.999);
    if (integers) step = Math.max(1, Math.round(step));
    const values = [];
    for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k) values.push(k * step);
    return { values, step };
}
export function tick_label(v, step) {
    if (v === 0) return "0";
    const digits = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    if (Math.abs(v) >= 1e6 || digits > 6) return v.toExponential(Math.max(0, Math.round(Math.log10(Math.abs(v) / step))));
    return v.toFixed(digits);
}

// The bytes of dados.txt: those loaded (from the address or a file) until the text is
// edited, then the text with the chosen line ends.
let loaded = null;
function dados_bytes() {
    if (loaded !== null && $("line-ends").value === "raw") return loaded;
    const text = $("dados").value.replace(/\r\n?/g, "\n");
    return bytes_of($("line-ends").value === "lf" ? text : text.replace(/\n/g, "\r\n"));
}
// The editor holds data files of up to this size: six values and their remarks.
export const dados_limit = 1 << 20;
function load(bytes) {
    loaded = bytes;
    $("dados").value = text_of(bytes);
    $("line-ends").querySelector("[value=raw]").hidden = false;
    $("line-ends").value = "raw";
    hide_warning();
    return check_now();
}

// A worker and the requests waiting for its answers. A request is answered with the
// worker's message or refused with the reason: the worker failed (its script or module
// would not load, or it threw), or it was ended. A failed or ended worker is replaced by a
// fresh one at the next request.
class Jobs {
    constructor(on_progress) {
        this.on_progress = on_progress;
        this.worker = null;
        this.waiting = new Map();
        this.next_id = 1;
    }
    request(job, transfer = []) {
        if (this.worker === null) {
            this.worker = new Worker("worker.js");
            this.worker.onmessage = e => this.answer(e.data);
            this.worker.onerror = e => {
                e.preventDefault();
                this.end("the page's program could not be started (" + (e.message || "worker.js or principal03_web.js did not load") + ")");
            };
            this.worker.onmessageerror = () => this.end("the page's program sent an answer that could not be read");
        }
        const id = this.next_id++;
        return new Promise((resolve, reject) => {
            this.waiting.set(id, { resolve, reject, kind: job.kind });
            this.worker.postMessage({ ...job, id }, transfer);
        });
    }
    answer(d) {
        const w = this.waiting.get(d.id);
        if (!w) return;
        if (d.kind === "progress") { this.on_progress(d); return; }
        this.waiting.delete(d.id);
        if (d.kind === "error") w.reject(new Error(d.text));
        else w.resolve(d);
    }
    end(reason) {
        if (this.worker) this.worker.terminate();
        this.worker = null;
        const waiting = [...this.waiting.values()];
        this.waiting.clear();
        for (const w of waiting) w.reject(new Error(reason));
    }
}

// The explanations of --check, as the user types, in a worker of their own; each check
// waits for the one before, so the last shown is the last asked.
const checks = new Jobs(() => {});
let check_timer = null, check_latest = Promise.resolve(null), last_values = null;
function check_soon() {
    clearTimeout(check_timer);
    check_timer = setTimeout(check_now, 150);
}
function check_now() {
    clearTimeout(check_timer);
    check_timer = null;
    const bytes = dados_bytes(), before = check_latest;
    check_latest = before.then(() => check_of(bytes));
    return check_latest;
}
async function check_of(bytes) {
    let r;
    try {
        r = await checks.request({ kind: "program", args: ["--check"], dados: bytes });
    } catch (e) {
        $("check").textContent = "The explanations could not be made: " + e.message + ". Edit the data or reload the page to try again.";
        $("check-report").hidden = true;
        $("check").dataset.status = "error";
        last_values = null;
        return null;
    }
    $("check").textContent = message_of(r.stdout);
    $("check-report").textContent = message_of(r.stderr);
    $("check-report").hidden = r.stderr.length === 0;
    $("check").dataset.status = r.status;
    // 0: six values read; 3: read, with warnings (a run that would fail among them).
    last_values = r.status === 0 || r.status === 3 ? values_of(message_of(r.stdout)) : null;
    return last_values;
}
// The six values as read, from the explanation's rows (17 digits give back each double).
function values_of(text) {
    const v = {};
    for (const [key, name] of [["c1", "c1"], ["c2", "c2"], ["x1", "x\\(1\\)"], ["x2", "x\\(2\\)"],
                               ["niter", "niter"], ["delta", "delta"]]) {
        const m = text.match(new RegExp("^" + name + " +line \\d+ +.*?(?:= | keeps )(\\S+)$", "m"));
        if (!m) return null;
        v[key] = Number(m[1].replace("E", "e"));
    }
    return v;
}

const remedies = {
    F6501: "The file ended before six values were read: c1, c2, x(1), x(2), niter and delta each need a line of their own. A file whose lines end in CR alone shows only its first line to the program.",
    F6103: "A real value is not a number as the program reads it. A label (\"c1 =\") or a remark line before the values counts as a value: begin each value line with its number, a remark may follow after a blank.",
    F6102: "A real value lies beyond the range of a double (about 1.8E+308).",
    F6101: "niter must be an integer written with digits only: 10.0 and 1e1 are not integers.",
    F6100: "niter lies beyond the 32-bit range (-2147483648 to 2147483647).",
    F6302: "niter holds a second base mark (#).",
    F6303: "The base written before # must lie between 2 and 36.",
    F6502: "A repeat count (the number before *) is zero or empty.",
    F6503: "A value holds a second repeat count (*).",
    F6504: "A value is given in parentheses or quotes: write the number alone.",
    F6505: "A value is longer than 259 characters.",
    F6422: `The disk is full: in this page saida.txt lives in memory, which holds at most ${size_text(saida_capacity)} of it. Lower niter, or run the program itself for this one.`,
    M6103: "Division by zero: an iterate, or a point of the Jacobian next to it, lies on the line x(1) + x(2) = 1/2 (where 1 - 2 x(1) - 2 x(2) is zero) or on x(1) + x(2) = -1. Choose a starting point away from these lines.",
    M6104: "Overflow: a value grew beyond the range of a double; the iterates run away from this start. Start closer to a root.",
    M6101: "Invalid operation (zero divided by zero): most often a zero step of the Jacobian, because delta is 0, a component of the start is 0, or delta is too small to change a component; it also ends a run that has diverged to huge values. Use a nonzero start and a delta such as 1e-3 to 1e-8.",
    M6203: "The square in the residuals overflowed: the iterates run away from this start. Start closer to a root.",
};

// Run: the whole program in a worker that Cancel ends, its progress the bytes of
// saida.txt written so far.
const runs_worker = new Jobs(d => run_progress(d.bytes));
// Each Run (and each ending of one) takes a new number: what a superseded one would still
// show is dropped.
let runs = 0, run_started = 0, run_foreseen = null, run_number = 0;
function run_state(state, text) {
    $("run-status").textContent = text;
    $("run-status").dataset.state = state;
    const running = state === "running" || state === "reading";
    $("run").disabled = running;
    $("run-cancel").disabled = !running;
    $("run-progress").hidden = state !== "running";
}
function hide_warning() {
    $("run-warning").hidden = true;
    if ($("run-status").dataset.state === "warned") run_state("idle", "Not run.");
}
async function run() {
    const number = ++run_number;
    hide_warning();
    run_started = Date.now();
    run_state("reading", "Reading the data…");
    const bytes = dados_bytes();
    const values = await (check_timer !== null ? check_now() : check_latest);
    if (number !== run_number) return;  // cancelled or superseded meanwhile
    const foreseen = values && Number.isInteger(values.niter) ? foreseen_bytes(values.niter) : null;
    if (foreseen !== null && foreseen > warn_bytes) {
        $("run-warning-text").textContent =
            `This run can write up to ${size_text(foreseen)} to saida.txt (${values.niter} lines of ${line_bytes} bytes). ` +
            (foreseen > saida_capacity
                ? `The page keeps at most ${size_text(saida_capacity)} of it, in memory: a run that gets there stops with the program's report of a full disk. Run the program itself for such a niter.`
                : "It takes a while and that much of the browser's memory.");
        $("run-warning").hidden = false;
        run_state("warned", "Not run yet: see the warning.");
        $("run").disabled = false;
        $("run-anyway").onclick = () => { $("run-warning").hidden = true; start_run(bytes, foreseen); };
        return;
    }
    start_run(bytes, foreseen);
}
async function start_run(bytes, foreseen) {
    const number = ++run_number;
    run_started = Date.now();
    delete $("run-status").dataset.bytes;
    run_foreseen = foreseen;
    run_state("running", "Running…");
    $("run-progress").value = 0;
    let r;
    try {
        r = await runs_worker.request({ kind: "program", args: [], dados: bytes, capacity: saida_capacity,
                                        progress: true, head: shown_bytes, keep: kept_bytes });
    } catch (e) {
        if (number !== run_number) return;
        run_state("failed", "The run could not be made: " + e.message + ". Press Run to try again.");
        return;
    }
    if (number !== run_number) return;
    try {
        show_result(r);
    } catch (e) {
        run_state("failed", "The run's result could not be shown: " + e.message + ".");
    }
}
function run_progress(bytes) {
    if ($("run-status").dataset.state !== "running") return;
    const seconds = Math.round((Date.now() - run_started) / 1000);
    const of = run_foreseen === null ? "" : ` of ${size_text(Math.min(run_foreseen, saida_capacity))} at most` +
                                              ` (${(100 * bytes / Math.min(run_foreseen, saida_capacity)).toFixed(1)} %)`;
    $("run-status").textContent = `Running: ${size_text(bytes)} of saida.txt written${of}, ${seconds} s.`;
    $("run-status").dataset.bytes = bytes;
    if (run_foreseen !== null) $("run-progress").value = Math.min(1, bytes / Math.min(run_foreseen, saida_capacity));
    else $("run-progress").removeAttribute("value");
}
function cancel_run() {
    const state = $("run-status").dataset.state;
    if (state !== "running" && state !== "reading") return;
    ++run_number;
    run_state("cancelled", `Cancelled after ${((Date.now() - run_started) / 1000).toFixed(1)} s; the result shown is the last complete run's.`);
    if (state === "running") runs_worker.end("cancelled");
}

// Shows a run's result. saida.txt comes as a Blob made in the worker, offered whole for
// download, with its first lines to show, and its bytes only up to a size: the main thread
// never handles a large file.
const shown_lines = 500, shown_bytes = header_bytes + shown_lines * line_bytes, kept_bytes = 8 << 20;
function show_result(r) {
    const saida = $("saida"), report = $("report"), remedy = $("remedy"), link = $("download");
    const body = $("table").tBodies[0];
    body.textContent = "";
    if (link.href) URL.revokeObjectURL(link.href);
    if (r.blob !== null) {
        const head = r.head;
        saida.textContent = text_of(head) + (r.size > head.length
            ? `\n… ${size_text(r.size - head.length)} more in saida.txt: download it for the whole file.` : "");
        // The bytes for the browser check, up to a size it uses.
        saida.dataset.bytes = r.saida !== null ? base64_of(r.saida) : "";
        saida.dataset.size = r.size;
        delete saida.dataset.absent;
        link.href = URL.createObjectURL(r.blob);
        link.hidden = false;
        const lines = text_of(head).split("\r\n").slice(1);
        if (r.size === head.length) lines.pop();
        for (const line of lines.slice(0, shown_lines)) {
            const tr = body.insertRow();
            for (const [a, b] of [[0, 9], [9, 39], [39, 64]]) tr.insertCell().textContent = line.slice(a, b).trim();
        }
        const all = Math.max(0, Math.floor((r.size - header_bytes) / line_bytes));
        if (all > shown_lines)
            body.insertRow().insertCell().textContent = `… ${all - shown_lines} more lines in saida.txt`;
        $("table").hidden = lines.length === 0;
    } else {
        saida.textContent = "";
        saida.dataset.bytes = "";
        saida.dataset.size = 0;
        saida.dataset.absent = "true";
        link.hidden = true;
        link.removeAttribute("href");
        $("table").hidden = true;
    }
    report.textContent = message_of(r.stderr);
    report.dataset.bytes = base64_of(r.stderr);
    report.dataset.status = r.status;
    report.hidden = r.stderr.length === 0;
    const code = (text_of(r.stderr).match(/run-time error ([FM]\d{4})/) || [])[1];
    remedy.textContent = code ? remedies[code] || "See the program's manual page for this report." : "";
    remedy.hidden = !code;
    const size = r.blob === null ? 0 : Math.max(0, r.size - header_bytes);
    const lines = Math.floor(size / line_bytes), part = size % line_bytes ? " and part of one" : "";
    const seconds = ((Date.now() - run_started) / 1000).toFixed(1);
    run_state(r.status === 0 ? "done" : "failed", r.status === 0
        ? `Complete: ${lines} iteration line${lines === 1 ? "" : "s"}${part} (exit status 0, ${seconds} s).`
        : `Ended with a failure report (exit status ${r.status})` +
          (r.blob === null ? "; no saida.txt was written." : (r.size === header_bytes ? "; saida.txt holds only its header." : `; saida.txt keeps the ${lines} line${lines === 1 ? "" : "s"}${part} written before it.`)));
    saida.dataset.status = r.status;
    saida.dataset.run = ++runs;
}

// The data in the address: a link loads its data and runs it; a link that is not one the
// page makes is said so, and the page keeps (or opens on) the example's data.
function from_address() {
    const got = dados_of_address(location.hash);
    if (got === null) return false;
    if (got.error) {
        address_message(got.error + " The page shows the example's data instead.");
        if ($("dados").value === "") load(bytes_of(example_dados));
        return true;
    }
    address_message("");
    $("link-note").textContent = `The data of the link in the address (${size_text(got.bytes.length)}), run on opening.`;
    $("link-note").hidden = false;
    cancel_run();
    load(got.bytes);
    run();
    return true;
}
function address_message(text) {
    $("address-message").textContent = text;
    $("address-message").hidden = text === "";
}
function share() {
    history.replaceState(null, "", "#dados=" + base64url_of(dados_bytes()));
    address_message("");
    $("link-note").textContent = "The address now holds this data: " + location.href;
    $("link-note").hidden = false;
}

// The plot and the map, in a worker that Cancel ends.
const pictures = new Jobs(d => {
    $("progress").value = d.done / d.total;
    $("compute-status").textContent = `${d.done} of ${d.total} rows of starting points`;
});
function busy(yes, text) {
    $("cancel").disabled = !yes;
    $("plot-start").disabled = yes;
    $("map-start").disabled = yes;
    $("compute-status").textContent = text;
    $("compute-status").dataset.state = yes ? "running" : text.startsWith("Cancelled") ? "cancelled" : "done";
}
function need_values() {
    if (last_values) return last_values;
    busy(false, "The data must read without a failure first (see the explanations).");
    return null;
}
async function compute(job, text, done) {
    busy(true, text);
    try {
        done(await pictures.request(job));
    } catch (e) {
        if ($("compute-status").dataset.state !== "cancelled") busy(false, "Failed: " + e.message);
    }
}
function start_plot() {
    const v = need_values();
    if (!v) return;
    $("progress").removeAttribute("value");
    compute({ kind: "plot", values: v, kept: 5000 }, "Plotting…", d => {
        $("progress").value = 1;
        draw_plot(d, v);
        busy(false, `Plotted ${d.points.length / 2} of ${d.passes} iterations` +
                    (d.report ? `; the run ended with ${d.report}.` : `; verdict: ${d.verdict}.`));
    });
}
function range_of(text, centre, other) {
    const m = text.match(/^\s*(-?[\d.eE+-]+)\s*:\s*(-?[\d.eE+-]+)\s*$/);
    if (m && Number(m[1]) < Number(m[2]) && Number.isFinite(Number(m[2]) - Number(m[1])))
        return [Number(m[1]), Number(m[2])];
    const half = Math.max(0.5, 2 * Math.max(Math.abs(centre), Math.abs(other)));
    return [centre - half, centre + half];
}
function start_map() {
    const v = need_values();
    if (!v) return;
    const points = Math.max(2, Math.min(401, Math.round(Number($("map-points").value)) || 41));
    const job = { kind: "map", values: v, points, x1: range_of($("map-x1").value, v.x1, v.x2),
                  x2: range_of($("map-x2").value, v.x2, v.x1) };
    $("progress").value = 0;
    compute(job, `Mapping ${points * points} starting points…`, d => {
        $("progress").value = 1;
        draw_map(job, d.outcomes);
        busy(false, `Mapped ${d.outcomes.length} starting points.`);
    });
}
function cancel() {
    busy(false, "Cancelled.");
    pictures.end("cancelled");
}

// An axis box with ticks on both sides: the functions from values to canvas positions.
function axes(ctx, box, [xmin, xmax], [ymin, ymax], { log = false, integers = false } = {}) {
    const [x0, y0, w, h] = box;
    const fx = v => x0 + (v - xmin) / (xmax - xmin) * w, fy = v => y0 + h - (v - ymin) / (ymax - ymin) * h;
    ctx.strokeStyle = "#888"; ctx.lineWidth = 1; ctx.strokeRect(x0, y0, w, h);
    ctx.fillStyle = "#333"; ctx.font = "11px sans-serif";
    const xt = ticks(xmin, xmax, Math.max(2, Math.round(w / 70)), integers);
    ctx.textAlign = "center"; ctx.textBaseline = "top";
    for (const v of xt.values) {
        ctx.beginPath(); ctx.moveTo(fx(v), y0 + h); ctx.lineTo(fx(v), y0 + h + 4); ctx.stroke();
        ctx.fillText(tick_label(v, xt.step), fx(v), y0 + h + 6);
    }
    const yt = ticks(ymin, ymax, Math.max(log ? 4 : 3, Math.round(h / 40)), log);
    ctx.textAlign = "right"; ctx.textBaseline = "middle";
    for (const v of yt.values) {
        ctx.beginPath(); ctx.moveTo(x0 - 4, fy(v)); ctx.lineTo(x0, fy(v)); ctx.stroke();
        ctx.fillText(log ? "1e" + v : tick_label(v, yt.step), x0 - 6, fy(v));
    }
    ctx.textAlign = "left"; ctx.textBaseline = "alphabetic";
    return [fx, fy];
}
function extent(values) {
    const finite = values.filter(Number.isFinite);
    if (finite.length === 0) return [-1, 1];
    let lo = finite.reduce((a, b) => Math.min(a, b)), hi = finite.reduce((a, b) => Math.max(a, b));
    const pad = Math.max((hi - lo) * 0.05, Math.abs(hi) * 1e-12, 1e-300);
    lo -= pad; hi += pad;
    return Number.isFinite(hi - lo) ? [lo, hi] : [-Number.MAX_VALUE / 2, Number.MAX_VALUE / 2];
}
function line(ctx, xs, ys, fx, fy, colour) {
    ctx.strokeStyle = colour; ctx.lineWidth = 1.5; ctx.beginPath();
    let pen = false;
    xs.forEach((x, i) => {
        if (!Number.isFinite(ys[i])) { pen = false; return; }
        pen ? ctx.lineTo(fx(x), fy(ys[i])) : ctx.moveTo(fx(x), fy(ys[i]));
        pen = true;
    });
    ctx.stroke();
}
function draw_plot(d, v) {
    const canvas = $("plot"), ctx = canvas.getContext("2d");
    canvas.hidden = false;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    const its = [0], x1 = [v.x1], x2 = [v.x2];
    for (let i = 0; i < d.points.length / 2; ++i) { its.push(i + 1); x1.push(d.points[2 * i]); x2.push(d.points[2 * i + 1]); }
    ctx.fillStyle = "#222"; ctx.font = "13px sans-serif";
    ctx.fillText("x(1) (blue) and x(2) (orange) by iteration", 70, 16);
    const range = [0, Math.max(1, its.length - 1)];
    const [fx, fy] = axes(ctx, [70, 26, 470, 210], range, extent(x1.concat(x2)), { integers: true });
    line(ctx, its, x1, fx, fy, "#1f77b4");
    line(ctx, its, x2, fx, fy, "#ff7f0e");
    const steps = its.slice(1).map(k => Math.log10(Math.hypot(x1[k] - x1[k - 1], x2[k] - x2[k - 1])));
    ctx.fillStyle = "#222"; ctx.font = "13px sans-serif";
    ctx.fillText("step |x(k) - x(k-1)|, log scale", 70, 278);
    const finite = steps.filter(Number.isFinite);
    const low = finite.length ? Math.floor(Math.min(...finite)) : -1, high = finite.length ? Math.ceil(Math.max(...finite)) : 1;
    const [gx, gy] = axes(ctx, [70, 288, 470, 110], range, [low, high > low ? high : low + 1], { log: true, integers: true });
    line(ctx, its.slice(1), steps, gx, gy, "#2ca02c");
    ctx.fillStyle = "#333"; ctx.font = "11px sans-serif"; ctx.textAlign = "center";
    ctx.fillText("iteration", 70 + 235, 434);
    ctx.textAlign = "left";
}

const root_colours = ["#2ca02c", "#1f77b4", "#17becf", "#bcbd22", "#8c564b", "#e377c2"];
const failure_colours = { M6103: "#d62728", M6101: "#ff7f0e", M6104: "#9467bd", M6203: "#f7b6d2" };
function draw_map(job, outcomes) {
    const n = job.points, niter = job.values.niter;
    const key_of = o => {
        if (o.report) return "failure " + o.report;
        // The library's verdict; roots told apart by where they lie.
        if (o.verdict === "root") return `root (${o.last[2].toPrecision(10)}, ${o.last[3].toPrecision(10)})`;
        return o.verdict === "cycle" ? "cycle" : "unsettled";
    };
    const keys = outcomes.map(key_of), counts = new Map();
    for (const k of keys) counts.set(k, (counts.get(k) || 0) + 1);
    const roots = [...counts.keys()].filter(k => k.startsWith("root")).sort((a, b) => counts.get(b) - counts.get(a));
    const colour = k => k.startsWith("root") ? root_colours[roots.indexOf(k) % root_colours.length]
        : k === "unsettled" ? "#a0a0a0" : k === "cycle" ? "#7f7f7f"
        : failure_colours[k.slice(8)] || "#c49c94";
    const canvas = $("map"), ctx = canvas.getContext("2d");
    canvas.hidden = false;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    // Each grid point is the centre of its cell: the picture reaches half a cell beyond.
    const [left, top, side] = [70, 12, 400];
    const half1 = (job.x1[1] - job.x1[0]) / (n - 1) / 2, half2 = (job.x2[1] - job.x2[0]) / (n - 1) / 2;
    const e1 = [job.x1[0] - half1, job.x1[1] + half1], e2 = [job.x2[0] - half2, job.x2[1] + half2];
    const cell = side / n;
    keys.forEach((k, i) => {
        ctx.fillStyle = colour(k);
        ctx.fillRect(left + (i % n) * cell, top + side - (Math.floor(i / n) + 1) * cell, Math.ceil(cell), Math.ceil(cell));
    });
    const [fx, fy] = axes(ctx, [left, top, side, side], e1, e2);
    ctx.fillStyle = "#333"; ctx.font = "12px sans-serif"; ctx.textAlign = "center";
    ctx.fillText("x(1)", left + side / 2, top + side + 32);
    ctx.save(); ctx.translate(16, top + side / 2); ctx.rotate(-Math.PI / 2); ctx.fillText("x(2)", 0, 0); ctx.restore();
    ctx.textAlign = "left";
    // Where runs fail whatever the grid: the lines where the equations' denominator
    // vanishes (dashed), and the axes x(1) = 0 and x(2) = 0, where the first Jacobian's
    // step is zero.
    ctx.save();
    ctx.beginPath(); ctx.rect(left, top, side, side); ctx.clip();
    ctx.lineWidth = 2;
    ctx.setLineDash([7, 5]); ctx.strokeStyle = "#000";
    for (const c of [0.5, -1]) {
        ctx.beginPath(); ctx.moveTo(fx(e1[0]), fy(c - e1[0])); ctx.lineTo(fx(e1[1]), fy(c - e1[1])); ctx.stroke();
    }
    ctx.setLineDash([]); ctx.strokeStyle = failure_colours.M6101;
    ctx.beginPath(); ctx.moveTo(fx(0), top); ctx.lineTo(fx(0), top + side); ctx.stroke();
    ctx.beginPath(); ctx.moveTo(left, fy(0)); ctx.lineTo(left + side, fy(0)); ctx.stroke();
    // The data's own start, as a star.
    const [sx, sy] = [fx(job.values.x1), fy(job.values.x2)];
    ctx.beginPath();
    for (let i = 0; i < 10; ++i) {
        const r = i % 2 ? 4 : 10, a = -Math.PI / 2 + i * Math.PI / 5;
        ctx.lineTo(sx + r * Math.cos(a), sy + r * Math.sin(a));
    }
    ctx.closePath(); ctx.fillStyle = "#ffeb3b"; ctx.fill(); ctx.strokeStyle = "#000"; ctx.lineWidth = 1.2; ctx.stroke();
    ctx.restore();

    const legend = $("legend");
    legend.textContent = "";
    const entry = (swatch, text) => {
        const li = document.createElement("li"), sw = document.createElement("span");
        if (swatch) sw.style.background = swatch;
        else sw.className = "none";
        li.append(sw, text);
        legend.append(li);
    };
    for (const k of [...roots, ...[...counts.keys()].filter(k => !k.startsWith("root")).sort()])
        entry(colour(k), `${k === "unsettled" ? `not settled after ${niter} iterations` : k}: ${counts.get(k)}`);
    entry(null, "★ the data's start (" + job.values.x1 + ", " + job.values.x2 + ")");
    entry(null, "dashed: x(1) + x(2) = 1/2 and = -1, where runs divide by zero (M6103)");
    entry(failure_colours.M6101, "x(1) = 0 and x(2) = 0: a zero start component, an invalid operation (M6101)");
    entry(null, `x(1) ${job.x1[0]} to ${job.x1[1]} (across), x(2) ${job.x2[0]} to ${job.x2[1]} (up), ${n} x ${n} points`);
}

function start() {
    $("dados").addEventListener("input", () => {
        if ($("line-ends").value === "raw") $("line-ends").value = "crlf";
        loaded = null;
        $("line-ends").querySelector("[value=raw]").hidden = true;
        hide_warning();
        check_soon();
    });
    $("line-ends").addEventListener("change", () => { hide_warning(); check_soon(); });
    $("open").addEventListener("change", async e => {
        const file = e.target.files[0];
        if (!file) return;
        try {
            if (file.size > dados_limit)
                address_message(`${file.name} is ${size_text(file.size)}, more than the ${size_text(dados_limit)} the page opens: run the program itself on it.`);
            else {
                address_message("");
                load(new Uint8Array(await file.arrayBuffer()));
            }
        } catch (err) {
            address_message(`The file ${file.name} could not be read: ${err.message}.`);
        }
    });
    $("run").addEventListener("click", run);
    $("run-cancel").addEventListener("click", cancel_run);
    $("run-no").addEventListener("click", () => { $("run-warning").hidden = true; run_state("idle", "Not run."); });
    $("share").addEventListener("click", share);
    $("plot-start").addEventListener("click", start_plot);
    $("map-start").addEventListener("click", start_map);
    $("cancel").addEventListener("click", cancel);
    window.addEventListener("hashchange", from_address);
    run_state("idle", "Not run yet.");
    if (!from_address()) load(bytes_of(example_dados));
}

if (typeof document !== "undefined") start();
