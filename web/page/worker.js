// The page's work off its main thread. "program" runs the whole program (its main, with the
// given arguments) in a fresh module instance whose file system holds only dados.txt, and
// hands back what it wrote: standard output, standard error, the exit status and saida.txt,
// reporting as it goes the bytes of saida.txt written. saida.txt lives in the worker's
// memory, which holds at most the job's capacity of it: a write past it fails as on a full
// disk, and the program reports it. "plot" and "map" make runs as functions in one instance
// (page_run), the map reporting its progress row by row; the page cancels by ending the
// worker. Every failure is answered with an "error" message.
"use strict";
importScripts("principal03_web.js");

const no_space = 51;  // ENOSPC in the module's errno numbers
let compiled = null;
function compiled_module() {
    if (compiled === null) {
        compiled = fetch("principal03_web.wasm").then(r => {
            if (!r.ok) throw new Error(`principal03_web.wasm: ${r.status} ${r.statusText}`);
            return r.arrayBuffer();
        }).then(b => WebAssembly.compile(b));
        compiled.catch(() => { compiled = null; });  // the next job tries again
    }
    return compiled;
}

async function instance(capture) {
    const module = await compiled_module();
    const keep = list => byte => { if (byte !== null && byte !== undefined) list.push(byte & 255); };
    return new Promise((resolve, reject) => {
        principal03_module({
            noInitialRun: true,
            instantiateWasm(imports, receive) {
                WebAssembly.instantiate(module, imports).then(i => receive(i, module), reject);
                return {};
            },
            onAbort: what => reject(new Error("the program's module stopped: " + what)),
            stdin: () => null,
            stdout: keep(capture ? capture.out : []),
            stderr: keep(capture ? capture.err : []),
            print: () => {},
            printErr: () => {},
        }).then(resolve, reject);
    });
}

async function run_program(job) {
    const capture = { out: [], err: [] };
    const m = await instance(capture);
    m.FS.writeFile("/dados.txt", job.dados);
    const write = m.FS.write;
    let reported = 0;
    m.FS.write = function (stream, buffer, offset, length, position, can_own) {
        if (stream.path === "/saida.txt") {
            const end = (typeof position === "number" ? position : stream.position) + length;
            if (job.capacity && end > job.capacity) throw new m.FS.ErrnoError(no_space);
            if (job.progress && Date.now() - reported >= 200) {
                reported = Date.now();
                postMessage({ kind: "progress", id: job.id, bytes: end });
            }
        }
        return write.call(this, stream, buffer, offset, length, position, can_own);
    };
    const args = job.args;
    let status;
    try {
        status = m.callMain(args);
    } catch (e) {
        status = e && typeof e.status === "number" ? e.status : -1;
        if (status === -1) capture.err.push(...new TextEncoder().encode("\n" + e + "\n"));
    }
    let saida = null;
    try { saida = m.FS.readFile("/saida.txt"); } catch (e) { saida = null; }
    return { stdout: new Uint8Array(capture.out), stderr: new Uint8Array(capture.err), status, saida };
}

let runner = null;
async function page_runner() {
    if (runner === null) runner = await instance(null);
    return runner;
}

// One run; its kept iterates, the last two, the passes completed, the report code ("" for
// a complete run) and the verdict, both as the library gives them.
function one_run(m, v, x1, x2, kept) {
    const passes = m._page_run(v.c1, v.c2, x1, x2, v.niter, v.delta, kept);
    const report = m.UTF8ToString(m._page_run_code());
    const verdict = m.UTF8ToString(m._page_run_verdict());
    const count = m._page_run_point_count();
    const points = m.HEAPF64.slice(m._page_run_points() / 8, m._page_run_points() / 8 + 2 * count);
    const last = m.HEAPF64.slice(m._page_run_last_two() / 8, m._page_run_last_two() / 8 + 4);
    return { passes, report, verdict, points, last };
}

onmessage = async event => {
    const job = event.data;
    try {
        if (job.kind === "program") {
            const result = await run_program(job);
            if (job.keep !== undefined) {
                // Run: saida.txt as a Blob, its head, and its bytes only when small.
                const saida = result.saida;
                result.blob = saida ? new Blob([saida], { type: "application/octet-stream" }) : null;
                result.size = saida ? saida.length : 0;
                result.head = saida ? saida.slice(0, job.head) : null;
                result.saida = saida && saida.length <= job.keep ? saida : null;
            }
            postMessage({ kind: "program", id: job.id, ...result },
                        result.saida ? [result.saida.buffer] : []);
        } else if (job.kind === "plot") {
            const m = await page_runner();
            const r = one_run(m, job.values, job.values.x1, job.values.x2, job.kept);
            postMessage({ kind: "plot", id: job.id, ...r });
        } else if (job.kind === "map") {
            const m = await page_runner();
            const n = job.points, out = [];
            for (let row = 0; row < n; ++row) {
                const x2 = job.x2[0] + (job.x2[1] - job.x2[0]) * row / (n - 1);
                for (let col = 0; col < n; ++col) {
                    const x1 = job.x1[0] + (job.x1[1] - job.x1[0]) * col / (n - 1);
                    const r = one_run(m, job.values, x1, x2, 0);
                    out.push({ report: r.report, verdict: r.verdict, passes: r.passes,
                               last: Array.from(r.last) });
                }
                postMessage({ kind: "progress", id: job.id, done: row + 1, total: n });
            }
            postMessage({ kind: "map", id: job.id, outcomes: out });
        }
    } catch (e) {
        postMessage({ kind: "error", id: job.id, text: String(e && e.message || e) });
    }
};
