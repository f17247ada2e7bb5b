// The web leg's browser check: drives the page in Debian's Chromium (headless, through
// puppeteer-core) against principal03-web on 127.0.0.1. Every end-to-end case's dados.txt
// goes through the page by its #dados= address: the explanations, the downloaded saida.txt,
// the report and the exit status must be the bytes of the native program with the software
// core run on the same file (the page's arithmetic), and a case that needs no setting of its
// own must also give its expected bytes, unless the software core itself differs there from
// them (a processor-dependent case, listed). Then the editor's link, Cancel on a long map,
// and a screenshot after a run.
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

// The native program with the software core, in a folder holding only dados.txt, with no
// command interpreter to start (as in the page).
// The page's reading of the program's messages (page.js, message_of): a valid UTF-8
// sequence as one character, every other byte as in Windows-1252.
const cp1252_high = "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
                    "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
function message_of(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; ++i) {
        const b = bytes[i];
        const size = b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 1;
        if (size > 1 && i + size <= bytes.length) {
            try {
                s += new TextDecoder("utf-8", { fatal: true }).decode(bytes.subarray(i, i + size));
                i += size - 1;
                continue;
            } catch (e) { /* the byte on its own */ }
        }
        s += b >= 0x80 && b < 0xa0 ? cp1252_high[b - 0x80] : String.fromCharCode(b);
    }
    return s;
}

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

async function start_server() {
    const server = spawn("python3", [server_script, "--port", "0", "--page", page_dir],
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

// Loads the data by its address and runs it; what the page shows and what it downloads.
async function through_page(page, address, dados, downloads) {
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url(dados));
    await until(page, () => document.getElementById("check").dataset.status !== undefined);
    await page.click("#run");
    await until(page, () => document.getElementById("saida").dataset.run === "1");
    const shown = await page.evaluate(() => {
        const saida = document.getElementById("saida"), report = document.getElementById("report");
        return { saida: saida.dataset.absent ? null : saida.dataset.bytes,
                 status: Number(saida.dataset.status), stderr: report.dataset.bytes,
                 check: document.getElementById("check").textContent,
                 check_report: document.getElementById("check-report").textContent,
                 check_status: Number(document.getElementById("check").dataset.status),
                 remedy: document.getElementById("remedy").hidden ? "" : document.getElementById("remedy").textContent,
                 download: !document.getElementById("download").hidden };
    });
    const r = { ...shown, saida: shown.saida === null ? null : Buffer.from(shown.saida, "base64"),
                stderr: Buffer.from(shown.stderr, "base64"), downloaded: null };
    if (shown.download) {
        for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
        await page.click("#download");
        const file = path.join(downloads, "saida.txt");
        const started = Date.now();
        while (!fs.existsSync(file) && Date.now() - started < 30000) await new Promise(ok => setTimeout(ok, 50));
        r.downloaded = read_if(file);
    }
    return r;
}

function describe(r) {
    return `status ${r.status}, saida ${r.saida === null ? "absent" : r.saida.length + " bytes"}, ` +
           `stderr ${JSON.stringify(String(r.stderr))}`;
}

const { server, address } = await start_server();
const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: "new",
    userDataDir: path.join(scratch, "profile"),
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           ...(process.getuid() === 0 ? ["--no-sandbox"] : [])],
});
let passed = 0, plain_passed = 0, plain = 0, skipped = 0;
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
        const got = await through_page(page, address, dados, downloads);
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

    // The link: data typed into the editor, shared by its address, read back by a fresh page.
    await page.goto("about:blank");
    await page.goto(address);
    await until(page, () => document.getElementById("check").dataset.status !== undefined);
    await page.$eval("#dados", el => { el.value = ""; });
    await page.type("#dados", "1.5 remark\n2.0\n0.1\n0.1\n12\n1e-6\n");
    await page.click("#share");
    const link = await page.evaluate(() => location.href);
    const typed = Buffer.from("1.5 remark\r\n2.0\r\n0.1\r\n0.1\r\n12\r\n1e-6\r\n");
    if (!link.includes("#dados=" + b64url(typed))) fail(`the link ${link} does not carry the typed data`);
    const second = await browser.newPage();
    await second.goto(link);
    const reread = await second.$eval("#dados", el => el.value);
    if (reread !== "1.5 remark\r\n2.0\r\n0.1\r\n0.1\r\n12\r\n1e-6\r\n".replace(/\r\n/g, "\n"))
        fail("the link's page shows " + JSON.stringify(reread));
    const linked = await through_page(second, link.split("#")[0], typed, downloads);
    const native_typed = native(typed, []);
    if (!linked.saida || !same(linked.saida, native_typed.saida)) fail("the linked data's run differs");
    await second.close();
    console.log("link: " + link.slice(0, 100) + "...: the page reads it back and runs it");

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

    // The screenshot: the first example run, its plot and a map of 41 x 41 points.
    await page.setViewport({ width: 1280, height: 1500 });
    await page.goto("about:blank");
    await page.goto(address + "#dados=" + b64url(fs.readFileSync(path.join(cases_dir, "example_crlf", "dados.txt"))));
    await until(page, () => ["0", "3"].includes(document.getElementById("check").dataset.status));
    await page.click("#run");
    await until(page, () => document.getElementById("saida").dataset.run === "1");
    await page.click("#plot-start");
    await until(page, () => document.getElementById("compute-status").dataset.state === "done");
    await page.$eval("#map-points", el => { el.value = "41"; });
    await page.click("#map-start");
    await until(page, () => document.getElementById("compute-status").dataset.state === "done" &&
                            document.getElementById("legend").children.length > 0);
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log("screenshot: " + screenshot);

    const foreign = requests.filter(u => !u.startsWith(address) && !u.startsWith("about:") &&
                                         !u.startsWith("blob:") && !u.startsWith("data:"));
    if (foreign.length > 0) fail("the page asked for " + foreign.join(", "));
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
