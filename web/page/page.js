// The page: the editor and its explanations, Run with the result, its report and saida.txt,
// the data in the address, and the plot and map computed in a worker.
"use strict";

const $ = id => document.getElementById(id);

// Windows-1252 for the characters 0x80 to 0x9F; the other bytes are their own code points.
const cp1252_high = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
                    "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
function text_of(bytes) {
    let s = "";
    for (const b of bytes) s += b >= 0x80 && b < 0xa0 ? cp1252_high[b - 0x80] : String.fromCharCode(b);
    return s;
}
// The program's own messages are ASCII but for the UTF-8 ellipsis of a shortened text; the
// text they quote is the data file's bytes. So a valid UTF-8 sequence is read as one
// character and every other byte as in Windows-1252 (for display only: not invertible).
function message_of(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; ++i) {
        const b = bytes[i];
        const size = b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 1;
        if (size > 1 && i + size <= bytes.length) {
            const piece = bytes.subarray(i, i + size);
            try {
                s += new TextDecoder("utf-8", { fatal: true }).decode(piece);
                i += size - 1;
                continue;
            } catch (e) { /* not UTF-8: the byte on its own */ }
        }
        s += text_of([b]);
    }
    return s;
}
function bytes_of(text) {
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
function bytes_of_base64(text) {
    const s = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return Uint8Array.from(s, c => c.charCodeAt(0));
}
const base64url_of = bytes => base64_of(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

// The bytes of dados.txt: those loaded (from the address or a file) until the text is
// edited, then the text with the chosen line ends.
let loaded = null;
function dados_bytes() {
    if (loaded !== null && $("line-ends").value === "raw") return loaded;
    const text = $("dados").value.replace(/\r\n?/g, "\n");
    return bytes_of($("line-ends").value === "lf" ? text : text.replace(/\n/g, "\r\n"));
}
function load(bytes) {
    loaded = bytes;
    $("dados").value = text_of(bytes);
    $("line-ends").querySelector("[value=raw]").hidden = false;
    $("line-ends").value = "raw";
    check_soon();
}

// The program in a fresh instance per request, in a worker of its own so that a long run
// leaves the page responsive.
const program_worker = new Worker("worker.js");
let next_id = 1;
const waiting = new Map();
program_worker.onmessage = e => {
    const done = waiting.get(e.data.id);
    waiting.delete(e.data.id);
    if (done) done(e.data);
};
function run_program(args) {
    const id = next_id++;
    return new Promise(resolve => {
        waiting.set(id, resolve);
        program_worker.postMessage({ kind: "program", id, args, dados: dados_bytes() });
    });
}

// The explanations of --check, as the user types.
let check_timer = null, checking = false, check_again = false, last_values = null;
function check_soon() {
    clearTimeout(check_timer);
    check_timer = setTimeout(check, 150);
}
async function check() {
    if (checking) { check_again = true; return; }
    checking = true;
    const r = await run_program(["--check"]);
    $("check").textContent = message_of(r.stdout);
    $("check-report").textContent = message_of(r.stderr);
    $("check-report").hidden = r.stderr.length === 0;
    $("check").dataset.status = r.status;
    // 0: six values read; 3: read, with warnings (a run that would fail among them).
    last_values = r.status === 0 || r.status === 3 ? values_of(message_of(r.stdout)) : null;
    checking = false;
    if (check_again) { check_again = false; check(); }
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
    M6103: "Division by zero: an iterate (or the start) lies on the line x(1) + x(2) = 1/2, where the equations' denominator vanishes, or a diagonal element of the Jacobian is zero (delta 0, or a zero component whose relative step is zero). Move the starting point or change delta.",
    M6104: "Overflow: a value grew beyond the range of a double; the iterates run away from this start. Start closer to a root.",
    M6101: "Invalid operation: a value lost all meaning (such as zero divided by zero). Move the starting point.",
    M6203: "The square in the residuals overflowed: the iterates run away from this start. Start closer to a root.",
};

let runs = 0;
async function run() {
    $("run").disabled = true;
    $("run-status").textContent = "Running…";
    const r = await run_program([]);
    show_result(r);
    $("run").disabled = false;
}
function show_result(r) {
    const saida = $("saida"), report = $("report"), remedy = $("remedy"), link = $("download");
    const body = $("table").tBodies[0];
    body.textContent = "";
    if (link.href) URL.revokeObjectURL(link.href);
    if (r.saida !== null) {
        saida.textContent = text_of(r.saida);
        saida.dataset.bytes = base64_of(r.saida);
        delete saida.dataset.absent;
        link.href = URL.createObjectURL(new Blob([r.saida], { type: "application/octet-stream" }));
        link.hidden = false;
        const lines = text_of(r.saida).split("\r\n").slice(1, -1);
        const shown = lines.slice(0, 2000);
        for (const line of shown) {
            const tr = body.insertRow();
            for (const [a, b] of [[0, 9], [9, 39], [39, 64]]) tr.insertCell().textContent = line.slice(a, b).trim();
        }
        if (lines.length > shown.length)
            body.insertRow().insertCell().textContent = `… ${lines.length - shown.length} more lines in saida.txt`;
        $("table").hidden = false;
    } else {
        saida.textContent = "";
        saida.dataset.bytes = "";
        saida.dataset.absent = "true";
        link.hidden = true;
        link.removeAttribute("href");
        $("table").hidden = true;
    }
    report.textContent = text_of(r.stderr);
    report.dataset.bytes = base64_of(r.stderr);
    report.dataset.status = r.status;
    report.hidden = r.stderr.length === 0;
    const code = (text_of(r.stderr).match(/run-time error ([FM]\d{4})/) || [])[1];
    remedy.textContent = code ? remedies[code] || "See the program's manual page for this report." : "";
    remedy.hidden = !code;
    const lines = r.saida === null ? 0 : Math.max(0, (r.saida.length - 55) / 66);
    $("run-status").textContent = r.status === 0
        ? `Complete: ${lines} iteration line${lines === 1 ? "" : "s"} (exit status 0).`
        : `Ended with a failure report (exit status ${r.status})` +
          (r.saida === null ? "; no saida.txt was written." : `; saida.txt keeps the ${lines} lines written before it.`);
    saida.dataset.status = r.status;
    saida.dataset.run = ++runs;
}

// The data in the address: #dados= and the file's bytes in base64url.
function from_address() {
    const m = location.hash.match(/^#dados=([A-Za-z0-9_-]*)$/);
    if (m) load(bytes_of_base64(m[1]));
}
function share() {
    history.replaceState(null, "", "#dados=" + base64url_of(dados_bytes()));
    $("link-note").textContent = "The address now holds this data: " + location.href;
    $("link-note").hidden = false;
}

// The plot and the map, in a worker that Cancel ends.
let compute = null;
function compute_worker() {
    if (compute === null) {
        compute = new Worker("worker.js");
        compute.onmessage = e => on_compute(e.data);
    }
    return compute;
}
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
let map_job = null;
function start_plot() {
    const v = need_values();
    if (!v) return;
    $("progress").removeAttribute("value");
    busy(true, "Plotting…");
    compute_worker().postMessage({ kind: "plot", values: v, kept: 5000 });
}
function range_of(text, centre, other) {
    const m = text.match(/^\s*(-?[\d.eE+-]+)\s*:\s*(-?[\d.eE+-]+)\s*$/);
    if (m && Number(m[1]) < Number(m[2])) return [Number(m[1]), Number(m[2])];
    const half = Math.max(0.5, 2 * Math.max(Math.abs(centre), Math.abs(other)));
    return [centre - half, centre + half];
}
function start_map() {
    const v = need_values();
    if (!v) return;
    const points = Math.max(2, Math.min(401, Number($("map-points").value) || 41));
    map_job = { kind: "map", values: v, points, x1: range_of($("map-x1").value, v.x1, v.x2),
                x2: range_of($("map-x2").value, v.x2, v.x1) };
    $("progress").value = 0;
    busy(true, `Mapping ${points * points} starting points…`);
    compute_worker().postMessage(map_job);
}
function cancel() {
    if (compute) compute.terminate();
    compute = null;
    busy(false, "Cancelled.");
}
function on_compute(d) {
    if (d.kind === "progress") {
        $("progress").value = d.done / d.total;
        $("compute-status").textContent = `${d.done} of ${d.total} rows of starting points`;
    } else if (d.kind === "plot") {
        $("progress").value = 1;
        draw_plot(d);
        busy(false, `Plotted ${d.points.length / 2} of ${d.passes} iterations` +
                    (d.report ? `; the run ended with ${d.report}.` : `; verdict: ${d.verdict}.`));
    } else if (d.kind === "map") {
        $("progress").value = 1;
        draw_map(d.outcomes);
        busy(false, `Mapped ${d.outcomes.length} starting points.`);
    } else if (d.kind === "error") {
        busy(false, "Failed: " + d.text);
    }
}

function axes(ctx, box, xs, ys, log) {
    const [x0, y0, w, h] = box;
    const lo = v => Math.min(...v.filter(Number.isFinite)), hi = v => Math.max(...v.filter(Number.isFinite));
    let [ymin, ymax] = [lo(ys), hi(ys)];
    if (!(ymax > ymin)) { ymin -= 1; ymax += 1; }
    const [xmin, xmax] = [lo(xs), Math.max(hi(xs), lo(xs) + 1)];
    ctx.strokeStyle = "#888"; ctx.strokeRect(x0, y0, w, h);
    ctx.fillStyle = "#333"; ctx.font = "11px sans-serif";
    const label = v => log ? "1e" + v.toFixed(1) : v.toPrecision(4);
    ctx.fillText(label(ymax), x0 + 2, y0 + 11);
    ctx.fillText(label(ymin), x0 + 2, y0 + h - 3);
    ctx.fillText(String(xmax), x0 + w - 40, y0 + h + 12);
    return [v => x0 + (v - xmin) / (xmax - xmin) * w, v => y0 + h - (v - ymin) / (ymax - ymin) * h];
}
function line(ctx, xs, ys, fx, fy, colour) {
    ctx.strokeStyle = colour; ctx.beginPath();
    let pen = false;
    xs.forEach((x, i) => {
        if (!Number.isFinite(ys[i])) { pen = false; return; }
        pen ? ctx.lineTo(fx(x), fy(ys[i])) : ctx.moveTo(fx(x), fy(ys[i]));
        pen = true;
    });
    ctx.stroke();
}
function draw_plot(d) {
    const ctx = $("plot").getContext("2d"), v = last_values;
    ctx.clearRect(0, 0, 560, 420);
    const its = [0], x1 = [v.x1], x2 = [v.x2];
    for (let i = 0; i < d.points.length / 2; ++i) { its.push(i + 1); x1.push(d.points[2 * i]); x2.push(d.points[2 * i + 1]); }
    ctx.fillStyle = "#222"; ctx.font = "13px sans-serif";
    ctx.fillText("x(1) (blue) and x(2) (orange) by iteration", 50, 16);
    const [fx, fy] = axes(ctx, [50, 24, 490, 220], its, x1.concat(x2), false);
    line(ctx, its, x1, fx, fy, "#1f77b4");
    line(ctx, its, x2, fx, fy, "#ff7f0e");
    const steps = its.slice(1).map(k => Math.log10(Math.hypot(x1[k] - x1[k - 1], x2[k] - x2[k - 1])));
    ctx.fillStyle = "#222"; ctx.fillText("step |x(k) - x(k-1)|, log scale", 50, 270);
    const [gx, gy] = axes(ctx, [50, 278, 490, 120], its.slice(1), steps, true);
    line(ctx, its.slice(1), steps, gx, gy, "#2ca02c");
}
const root_colours = ["#2ca02c", "#1f77b4", "#17becf", "#bcbd22", "#8c564b", "#e377c2"];
const failure_colours = { M6103: "#d62728", M6101: "#ff7f0e", M6104: "#9467bd", M6203: "#f7b6d2" };
function draw_map(outcomes) {
    const n = map_job.points, niter = map_job.values.niter;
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
    const ctx = $("map").getContext("2d"), size = 420 / n;
    ctx.clearRect(0, 0, 420, 420);
    keys.forEach((k, i) => {
        ctx.fillStyle = colour(k);
        ctx.fillRect((i % n) * size, 420 - (Math.floor(i / n) + 1) * size, Math.ceil(size), Math.ceil(size));
    });
    const legend = $("legend");
    legend.textContent = "";
    for (const k of [...roots, ...[...counts.keys()].filter(k => !k.startsWith("root")).sort()]) {
        const li = document.createElement("li"), sw = document.createElement("span");
        sw.style.background = colour(k);
        li.append(sw, `${k === "unsettled" ? `not settled after ${niter} iterations` : k}: ${counts.get(k)}`);
        legend.append(li);
    }
    const li = document.createElement("li");
    li.textContent = `x(1) ${map_job.x1[0]} to ${map_job.x1[1]} (across), x(2) ${map_job.x2[0]} to ${map_job.x2[1]} (up)`;
    legend.append(li);
}

$("dados").addEventListener("input", () => {
    if ($("line-ends").value === "raw") $("line-ends").value = "crlf";
    loaded = null;
    $("line-ends").querySelector("[value=raw]").hidden = true;
    check_soon();
});
$("line-ends").addEventListener("change", check_soon);
$("open").addEventListener("change", async e => {
    const file = e.target.files[0];
    if (file) load(new Uint8Array(await file.arrayBuffer()));
});
$("run").addEventListener("click", run);
$("share").addEventListener("click", share);
$("plot-start").addEventListener("click", start_plot);
$("map-start").addEventListener("click", start_map);
$("cancel").addEventListener("click", cancel);
window.addEventListener("hashchange", from_address);
if (location.hash.startsWith("#dados=")) from_address();
else load(bytes_of("1.0\r\n2.0\r\n0.25\r\n0.25\r\n8\r\n0.001\r\n"));
