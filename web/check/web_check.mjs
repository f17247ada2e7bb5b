// The web leg's browser check: drives the page in Debian's Chromium (headless, through
// puppeteer-core) against principal03-web on 127.0.0.1. Every end-to-end case's dados.txt
// goes through the page by its #dados= address: the explanations, the downloaded saida.txt,
// the report and the exit status must be the bytes of the native program with the software
// core run on the same file (the page's arithmetic), and a case that needs no setting of its
// own must also give its expected bytes, unless the software core itself differs there from
// them (a processor-dependent case, listed); each link runs on opening. Then the page's
// decoders on literal bytes, the page opening on the example, the editor's link, malformed
// links, the warning, progress and Cancel of a long Run and its run into the page's memory
// for saida.txt, a page whose module does not load, Cancel on a long map, and screenshots
// (SCREENSHOT, and beside it _failing_link and _map).
//
// Usage: node web_check.mjs PAGE_DIR SERVER CASES_DIR SOFT_PROGRAM SCREENSHOT [FILTER]
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [page_dir, server_script, cases_dir, soft_program, screenshot, filter] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "principal03-web-check-"));
const failures = [];
const fail = text => { failures.push(text); console.log("FAILED: " + text); };
const b64url = bytes => Buffer.from(bytes).toString("base64url");
const same = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
const read_if = file => fs.existsSync(file) ? fs.readFileSync(file) : null;

// The page's own module, as served: its reading of the program's messages (message_of),
// its example and its limits. The decoder is checked on its own below against literal
// texts, so that a fault in it does not pass by being on both sides of a comparison.
const page_js = await import("data:text/javascript;base64," +
                             fs.readFileSync(path.join(page_dir, "page.js")).toString("base64"));
const { message_of } = page_js;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..", "..");

// The native program with the software core, in a folder holding only dados.txt, with no
// command interpreter to start (as in the page).
function native(dados, args) {
    const dir = fs.mkdtempSync(path.join(scratch, "run-"));
    fs.writeFileSync(path.join(dir, "dados.txt"), dados);
    const env = { ...process.env };
    delete env.COMSPEC;
    env.PATH = "/nonexistent";
    const r = spawnSync(soft_program, args, { cwd: dir, env, maxBuffer: 1 << 30 });
    return { stdout: r.stdout, stderr: r.stderr, status: r.status,
             saida: read_if(path.join(dir, "saida.txt")) };
}

async function start_server(dir = page_dir) {
    const server = spawn("python3", [server_script, "--port", "0", "--page", dir],
                         { stdio: ["ignore", "pipe", "inherit"] });
    const address = await new Promise((resolve, reject) => {
        server.stdout.on("data", d => {
            const m = String(d).match(/http:\/\/127\.0\.0\.1:\d+\//);
            if (m) resolve(m[0]);
        });
        server.on("exit", code => reject(new Error("principal03-web ended with " + code)));
    });
    return { server, address };
}

async function until(page, fn, arg, timeout = 60000) {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
}

// What the page shows of its run.
async function shown_run(page) {
    const shown = await page.evaluate(() => {
        const saida = document.getElementById("saida"), report = document.getElementById("report");
        return { saida: saida.dataset.absent ? null : saida.dataset.bytes,
                 status: Number(saida.dataset.status), stderr: report.dataset.bytes,
                 check: document.getElementById("check").textContent,
                 check_report: document.getElementById("check-report").textContent,
                 check_status: Number(document.getElementById("check").dataset.status),
                 remedy: document.getElementById("remedy").hidden ? "" : document.getElementById("remedy").textContent,
                 download: !document.getElementById("download").hidden,
                 run_enabled: !document.getElementById("run").disabled };
    });
    return { ...shown, saida: shown.saida === null ? null : Buffer.from(shown.saida, "base64"),
             stderr: Buffer.from(shown.stderr, "base64"), downloaded: null };
}
const run_done = () => document.getElementById("saida").dataset.run === "1" &&
                       document.getElementById("check").dataset.status !== undefined;

// Opens the data's link, which runs it; what the page shows and what it downloads.
async function through_page(page, address, dados, downloads) {
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url(dados));
    await until(page, run_done);
    const r = await shown_run(page);
    if (r.download) {
        for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
        await page.click("#download");
        const file = path.join(downloads, "saida.txt");
        const started = Date.now();
        while (!fs.existsSync(file) && Date.now() - started < 30000) await new Promise(ok => setTimeout(ok, 50));
        r.downloaded = read_if(file);
    }
    return r;
}

// The largest gap, in milliseconds, between the ticks of a 20 ms timer on the page's main
// thread over the given time.
async function main_thread_gap(page, ms) {
    return page.evaluate(ms => new Promise(done => {
        let last = performance.now(), gap = 0;
        const timer = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 20);
        setTimeout(() => { clearInterval(timer); done(gap); }, ms);
    }), ms);
}

function describe(r) {
    return `status ${r.status}, saida ${r.saida === null ? "absent" : r.saida.length + " bytes"}, ` +
           `stderr ${JSON.stringify(String(r.stderr))}`;
}

const { server, address } = await start_server();
const local = [address];  // the servers of this check
const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: "new",
    userDataDir: path.join(scratch, "profile"),
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           ...(process.getuid() === 0 ? ["--no-sandbox"] : [])],
});
let passed = 0, plain_passed = 0, plain = 0, skipped = 0;

// The page's decoder of the program's messages, on literal bytes: UTF-8 sequences as one
// character, every other byte as in Windows-1252 (0x80 to 0x9F) or Latin-1.
for (const [bytes, want] of [
        [[0x61, 0xe2, 0x80, 0xa6, 0x62], "a\u2026b"],               // the ellipsis of a shortened text
        [[0x80, 0x9f, 0xe9, 0xe7], "\u20ac\u0178\u00e9\u00e7"],   // lone high bytes
        [[0xc3, 0xa7, 0xc3], "\u00e7\u00c3"],                      // a sequence cut at the end
        [[0xc0, 0xaf, 0xed, 0xa0, 0x80], "\u00c0\u00af\u00ed\u00a0\u20ac"],  // overlong, a surrogate
        [[0xf0, 0x9f, 0x98, 0x80, 0x0d, 0x0a], "\u{1f600}\r\n"],
        [[0xe2, 0x28, 0xa1], "\u00e2(\u00a1"]]) {
    const got = message_of(Uint8Array.from(bytes));
    if (got !== want) fail(`the page reads ${JSON.stringify(bytes)} as ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
}
// saida.txt and the data as shown: every byte one character, Windows-1252 over Latin-1.
if (page_js.text_of(Uint8Array.from([0x80, 0x81, 0x9f, 0xa0, 0xe7, 0xe3, 0x0d])) !== "\u20ac\u0081\u0178\u00a0\u00e7\u00e3\r")
    fail("the page shows bytes 80 81 9F A0 E7 E3 0D as " + JSON.stringify(page_js.text_of(Uint8Array.from([0x80, 0x81, 0x9f, 0xa0, 0xe7, 0xe3, 0x0d]))));

const dependent = [];
try {
    const page = await browser.newPage();
    page.on("pageerror", e => fail("page error: " + e.message));
    const requests = [];
    page.on("request", req => requests.push(req.url()));
    const downloads = path.join(scratch, "downloads");
    fs.mkdirSync(downloads);
    const cdp = await page.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });

    for (const name of fs.readdirSync(cases_dir).sort()) {
        if (filter && !name.includes(filter)) continue;
        const dir = path.join(cases_dir, name);
        const dados_file = path.join(dir, "dados.txt");
        if (!fs.existsSync(dados_file) || !fs.statSync(dados_file).isFile()) { ++skipped; continue; }
        const dados = fs.readFileSync(dados_file);
        const want = native(dados, []);
        const want_check = native(dados, ["--check"]);
        let got;
        try {
            got = await through_page(page, address, dados, downloads);
        } catch (e) {
            const state = await page.evaluate(() => ({ run: document.getElementById("run-status").textContent,
                                                       check: document.getElementById("check").textContent.slice(0, 300) }));
            fail(`${name}: ${e.message}; the page shows ${JSON.stringify(state)}`);
            continue;
        }
        let ok = true;
        const differs = (what, a, b) => { ok = false; fail(`${name}: ${what} differs (page ${a}, native software core ${b})`); };
        if (got.check !== message_of(want_check.stdout)) differs("the check's explanations", JSON.stringify(got.check), JSON.stringify(message_of(want_check.stdout)));
        if (got.check_report !== message_of(want_check.stderr)) differs("the check's report", JSON.stringify(got.check_report), JSON.stringify(message_of(want_check.stderr)));
        if (got.check_status !== want_check.status) differs("the check's status", got.check_status, want_check.status);
        if (got.status !== want.status || !same(got.stderr, want.stderr) ||
            (got.saida === null) !== (want.saida === null) || (got.saida && !same(got.saida, want.saida)))
            differs("the run", describe(got), describe(want));
        if (want.saida !== null && !(got.downloaded && same(got.downloaded, want.saida)))
            differs("the downloaded saida.txt", got.downloaded ? got.downloaded.length + " bytes" : "none", want.saida.length + " bytes");
        if (want.stderr.length > 0 && got.remedy === "") differs("the remedy", "none", "one for the report");
        if (ok) ++passed;

        // A case that needs nothing but its dados.txt also has its expected bytes.
        const own = ["setup.sh", "options", "editor.sh", "saida.before", "peer.sh", "dados.after"]
            .some(f => fs.existsSync(path.join(dir, f)));
        if (!own) {
            ++plain;
            const expected = { saida: read_if(path.join(dir, "saida.txt")),
                               stderr: read_if(path.join(dir, "stderr")) || Buffer.alloc(0),
                               status: fs.existsSync(path.join(dir, "status")) ? Number(fs.readFileSync(path.join(dir, "status"), "utf8")) : 0 };
            const matches = r => r.status === expected.status && same(r.stderr, expected.stderr) &&
                (expected.saida === null ? r.saida === null : r.saida !== null && same(r.saida, expected.saida));
            if (matches(got)) ++plain_passed;
            else if (!matches(want)) dependent.push(name);  // the software core's own bytes
            else fail(`${name}: the page gives ${describe(got)}, the case expects ${describe(expected)}`);
        }
    }

    // The page opens on the example's data, read and not run.
    await page.goto("about:blank");
    await page.goto(address);
    await until(page, () => document.getElementById("check").dataset.status !== undefined);
    const example = fs.readFileSync(path.join(root, "examples", "eight_iterations", "dados.txt"));
    const opened = await page.evaluate(() => ({ text: document.getElementById("dados").value,
                                                status: document.getElementById("check").dataset.status,
                                                run: document.getElementById("run-status").dataset.state }));
    if (opened.text !== String(example).replace(/\r\n/g, "\n") || opened.status !== "0" || opened.run !== "idle")
        fail(`the page opens on ${JSON.stringify(opened)}, not on the example's data, read and not run`);

    // The link: data typed into the editor, shared by its address, read back by a fresh page
    // and run on opening, with no click.
    await page.$eval("#dados", el => { el.value = ""; });
    await page.type("#dados", "1.5 remark\n2.0\n0.1\n0.1\n12\n1e-6\n");
    await page.click("#share");
    const link = await page.evaluate(() => location.href);
    const typed = Buffer.from("1.5 remark\r\n2.0\r\n0.1\r\n0.1\r\n12\r\n1e-6\r\n");
    if (!link.includes("#dados=" + b64url(typed))) fail(`the link ${link} does not carry the typed data`);
    const second = await browser.newPage();
    second.on("pageerror", e => fail("page error: " + e.message));
    await second.goto(link);
    await until(second, run_done);
    const reread = await second.$eval("#dados", el => el.value);
    if (reread !== "1.5 remark\r\n2.0\r\n0.1\r\n0.1\r\n12\r\n1e-6\r\n".replace(/\r\n/g, "\n"))
        fail("the link's page shows " + JSON.stringify(reread));
    const linked = await shown_run(second);
    const native_typed = native(typed, []);
    if (!linked.saida || !same(linked.saida, native_typed.saida)) fail("the linked data's run differs");
    // The same page given another link in its address runs that one.
    await second.evaluate(url => { location.hash = url; }, "#dados=" + b64url("1\r\n2\r\n0.125\r\n0.25\r\n3\r\n0.001\r\n"));
    await until(second, () => document.getElementById("saida").dataset.run === "2");
    const relinked = await shown_run(second);
    if (!relinked.saida || !same(relinked.saida, native(Buffer.from("1\r\n2\r\n0.125\r\n0.25\r\n3\r\n0.001\r\n"), []).saida))
        fail("a link put into the address of an open page is not run");
    await second.close();
    console.log("link: " + link.slice(0, 100) + "...: the page reads it back and runs it on opening");

    // Links that are not the page's: each answered with a message, the example's data in the
    // editor, Run enabled and nothing run; no exception escapes (pageerror above).
    const bad_links = ["#dados=%%%", "#dados=QUJD*REVG", "#dados=QUJDRA1", "#dados=A",
                       "#dados=QUJDRB", "#dados=QUJD RA", "#dados=\u00e9t\u00e9", "#dados", "#DADOS=QUJD",
                       "#dados=QUJD&x=1", "#something", "#dados=" + "A".repeat(100001),
                       "#dados=" + b64url(Buffer.alloc(page_js.dados_limit + 1, 0x20))];
    let answered = 0;
    for (const hash of bad_links) {
        await page.goto("about:blank");
        await page.goto(address + hash);
        await until(page, () => document.getElementById("check").dataset.status !== undefined);
        const got = await page.evaluate(() => ({
            message: document.getElementById("address-message").hidden ? "" : document.getElementById("address-message").textContent,
            text: document.getElementById("dados").value, run: !document.getElementById("run").disabled,
            runs: document.getElementById("saida").dataset.run }));
        if (got.message === "" || got.text !== String(example).replace(/\r\n/g, "\n") || !got.run || got.runs !== undefined)
            fail(`the link ${JSON.stringify(hash.slice(0, 40))}: ${JSON.stringify(got)}`);
        else ++answered;
    }
    console.log(`bad links: ${answered} of ${bad_links.length} answered with a message, the example's data shown`);
    // Padding is accepted, written or percent-encoded.
    for (const padding of ["=", "%3D"]) {
        await page.goto("about:blank");
        await page.goto(address + "#dados=" + b64url(example.subarray(0, 4)) + padding.repeat(2));
        await until(page, run_done);
        if (await page.$eval("#dados", el => el.value) !== "1\n2" ||
            !(await page.$eval("#address-message", el => el.hidden)))
            fail(`the link padded with ${padding} is not read as its data`);
    }

    // A run whose saida.txt would be gigabytes: warned about before anything runs; "Don't run"
    // leaves Run enabled; "Run anyway" runs it in the worker with its progress rising and the
    // main thread answering, Cancel stops it and Run is enabled again, and the next run
    // completes.
    const huge = "1\r\n2\r\n0.125\r\n0.25\r\n100000000\r\n0.001\r\n";
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url(huge));
    await until(page, () => document.getElementById("run-status").dataset.state === "warned");
    const warning = await page.$eval("#run-warning-text", el => el.textContent);
    if (!warning.includes("6.6 GB") || await page.$eval("#run", el => el.disabled))
        fail("the warning for niter 10^8 reads " + JSON.stringify(warning));
    await page.click("#run-no");
    if (await page.$eval("#run", el => el.disabled) || !(await page.$eval("#run-warning", el => el.hidden)))
        fail("Don't run leaves Run disabled or the warning shown");
    await page.click("#run");
    await until(page, () => document.getElementById("run-status").dataset.state === "warned");
    await page.click("#run-anyway");
    await until(page, () => Number(document.getElementById("run-status").dataset.bytes) > 0);
    const first_bytes = await page.$eval("#run-status", el => Number(el.dataset.bytes));
    const gap = await main_thread_gap(page, 1000);
    const progress = await page.$eval("#run-status", el => ({ bytes: Number(el.dataset.bytes), text: el.textContent,
                                                              state: el.dataset.state }));
    await page.click("#run-cancel");
    const cancelled = await page.evaluate(() => ({ state: document.getElementById("run-status").dataset.state,
                                                   text: document.getElementById("run-status").textContent,
                                                   run: !document.getElementById("run").disabled,
                                                   cancel: !document.getElementById("run-cancel").disabled }));
    if (progress.state !== "running" || !(progress.bytes > first_bytes) || gap > 500 ||
        cancelled.state !== "cancelled" || !cancelled.run || cancelled.cancel)
        fail(`the long run: ${JSON.stringify(progress)}, main thread gap ${gap.toFixed(0)} ms, then ${JSON.stringify(cancelled)}`);
    else console.log(`long run: "${progress.text}" (largest gap of the main thread ${gap.toFixed(0)} ms), then "${cancelled.text}"`);
    // Run to its end, it fills the page's memory for saida.txt and ends with the program's
    // report of a full disk, the file kept up to there.
    await page.click("#run");
    await until(page, () => document.getElementById("run-status").dataset.state === "warned");
    await page.click("#run-anyway");
    const full_gap = main_thread_gap(page, 1000 * 20);
    await until(page, () => document.getElementById("saida").dataset.run === "1", null, 300000);
    const full = await shown_run(page);
    const gap_to_full = await full_gap;
    const full_size = await page.$eval("#saida", el => Number(el.dataset.size));
    if (full.status !== 1 || !String(full.stderr).includes("F6422") || full_size !== page_js.saida_capacity ||
        !full.remedy.includes("memory") || !full.run_enabled || gap_to_full > 1000)
        fail(`the run past the page's memory: ${describe(full)}, saida.txt ${full_size} bytes, remedy ${JSON.stringify(full.remedy)}, ` +
             `main thread gap ${gap_to_full.toFixed(0)} ms`);
    else console.log(`the run past the page's memory: status ${full.status}, saida.txt ${full_size} bytes ` +
                     `(largest gap of the main thread ${gap_to_full.toFixed(0)} ms), ` +
                     `report ${JSON.stringify(String(full.stderr))}`);
    // A link put into the address during a long run ends it and runs the link's data.
    await page.click("#run");
    await until(page, () => document.getElementById("run-status").dataset.state === "warned");
    await page.click("#run-anyway");
    await until(page, () => Number(document.getElementById("run-status").dataset.bytes) > 0);
    await page.evaluate(hash => { location.hash = hash; }, "#dados=" + b64url(example));
    await until(page, () => document.getElementById("saida").dataset.run === "2");
    const superseded = await shown_run(page);
    const superseded_state = await page.$eval("#run-status", el => el.dataset.state);
    if (!superseded.saida || !same(superseded.saida, native(example, []).saida) || superseded_state !== "done")
        fail(`a link during a long run: ${describe(superseded)}, state ${superseded_state}`);
    await page.$eval("#dados", el => { el.value = ""; });
    await page.type("#dados", "1\n2\n0.125\n0.25\n8\n0.001\n");
    await page.click("#run");
    await until(page, () => document.getElementById("saida").dataset.run === "3");
    const after_cancel = await shown_run(page);
    if (!after_cancel.saida || !same(after_cancel.saida, native(example, []).saida) || !after_cancel.run_enabled)
        fail("the run after a cancelled one differs or leaves Run disabled");

    // A page whose module does not load (its script or its WebAssembly missing): the check
    // and the linked run each end in a message, with Run enabled.
    for (const missing of ["principal03_web.js", "principal03_web.wasm"]) {
        const broken = path.join(scratch, "broken-" + missing);
        fs.cpSync(page_dir, broken, { recursive: true });
        fs.rmSync(path.join(broken, missing));
        const other = await start_server(broken);
        local.push(other.address);
        try {
            await page.goto("about:blank");
            await page.goto(other.address + "#dados=" + b64url(example));
            await until(page, () => ["failed", "done"].includes(document.getElementById("run-status").dataset.state) &&
                                    document.getElementById("check").dataset.status !== undefined);
            const got = await page.evaluate(() => ({ check: document.getElementById("check").textContent,
                                                     status: document.getElementById("run-status").textContent,
                                                     run: !document.getElementById("run").disabled }));
            if (!got.check.includes("could not") || !got.status.includes("could not") || !got.run)
                fail(`without ${missing}: ${JSON.stringify(got)}`);
            else console.log(`without ${missing}: "${got.status}"`);
        } finally {
            other.server.kill();
        }
    }

    // Cancel on a long map: running, then cancelled, its progress standing still, and the
    // next map completes.
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url("1.0\r\n2.0\r\n0.25\r\n0.25\r\n100000\r\n0.001\r\n"));
    await until(page, () => ["0", "3"].includes(document.getElementById("check").dataset.status));
    await page.$eval("#map-points", el => { el.value = "401"; });
    await page.click("#map-start");
    await until(page, () => document.getElementById("progress").value > 0);
    const running = await page.$eval("#compute-status", el => el.dataset.state);
    await page.click("#cancel");
    const at_cancel = await page.$eval("#progress", el => el.value);
    await new Promise(ok => setTimeout(ok, 1500));
    const after = await page.$eval("#progress", el => el.value);
    const state = await page.$eval("#compute-status", el => el.dataset.state);
    if (running !== "running" || state !== "cancelled" || after !== at_cancel || at_cancel >= 1)
        fail(`Cancel: state ${running} then ${state}, progress ${at_cancel} then ${after}`);
    else console.log(`Cancel: the map of 401 x 401 points stopped at ${(at_cancel * 100).toFixed(1)} % and stayed there`);

    // The screenshots: the link of a failing case as it opens; the example's run, its plot
    // and a map of 41 x 41 points.
    const picture = suffix => screenshot.replace(/\.png$/, "") + suffix + ".png";
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url("1.0\r\n2.0\r\n0.25\r\n0.25\r\n8\r\n0.001\r\n"));
    await until(page, run_done);
    const failing = await shown_run(page);
    if (failing.status !== 1 || !String(failing.stderr).includes("M6103") || !failing.remedy.includes("x(1) + x(2) = 1/2"))
        fail("the failing link shows " + describe(failing) + ", remedy " + JSON.stringify(failing.remedy));
    // Its explanations hold lines longer than their box, which wraps them rather than cut.
    const check_box = await page.$eval("#check", el => ({ scroll: el.scrollWidth, width: el.clientWidth,
                                                            longest: Math.max(...el.textContent.split("\n").map(l => l.length)) }));
    if (check_box.scroll > check_box.width || check_box.longest < 70)
        fail("the explanations' box: " + JSON.stringify(check_box));
    await page.screenshot({ path: picture("_failing_link"), fullPage: true });
    await page.setViewport({ width: 1280, height: 1500 });
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url(fs.readFileSync(path.join(cases_dir, "example_crlf", "dados.txt"))));
    await until(page, run_done);
    await page.click("#plot-start");
    await until(page, () => document.getElementById("compute-status").dataset.state === "done");
    await page.$eval("#map-points", el => { el.value = "41"; });
    await page.click("#map-start");
    await until(page, () => document.getElementById("compute-status").dataset.state === "done" &&
                            document.getElementById("legend").children.length > 0);
    await page.screenshot({ path: screenshot, fullPage: true });
    const map = await page.$("#pictures");
    await map.screenshot({ path: picture("_map") });
    console.log(`screenshots: ${screenshot}, ${picture("_failing_link")}, ${picture("_map")}`);

    const foreign = requests.filter(u => !local.some(a => u.startsWith(a)) && !u.startsWith("about:") &&
                                         !u.startsWith("blob:") && !u.startsWith("data:"));
    if (foreign.length > 0) fail("the page asked for " + foreign.join(", "));
    const missing = requests.filter(u => u.endsWith("/favicon.ico"));
    if (missing.length > 0) fail("the page asked for " + missing[0]);
    const size = fs.readdirSync(page_dir).reduce((n, f) => n + fs.statSync(path.join(page_dir, f)).size, 0);
    console.log(`page: ${size} bytes in ${fs.readdirSync(page_dir).length} files`);
} finally {
    await browser.close();
    server.kill();
    fs.rmSync(scratch, { recursive: true, force: true });
}
for (const name of dependent) console.log(`processor-dependent: ${name}: the software core's bytes differ from the case's, and the page gives the software core's`);

console.log(`web leg: ${passed} cases through the page equal to the native software core ` +
            `(${plain_passed} of ${plain} without settings of their own equal to their expected bytes, ` +
            `${dependent.length} processor-dependent), ${skipped} cases without a dados.txt, ` +
            `${failures.length} failures`);
process.exit(failures.length > 0 || passed === 0 ? 1 : 0);
