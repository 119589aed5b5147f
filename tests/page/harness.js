// Opens the page in headless Chromium: WebUI/ is served under a fake origin through request
// routing (module scripts do not load from file://), JUCE's front-end library from the JUCE
// installation, and every other request is refused, so nothing leaves the machine.

import { chromium } from "playwright-core";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { installFakeJuce } from "./fake-juce.js";

const here = path.dirname(fileURLToPath(import.meta.url));

export const WEBUI = path.resolve(here, "../../WebUI");
// JUCE's front-end library is not part of the repository: it comes from the JUCE installation
// that scripts/setup.sh makes (same JUCE_PREFIX default as there).
export const JUCE_JS = process.env.MERAXTOR_JUCE_JS_DIR
    || path.join(process.env.JUCE_PREFIX || "/opt/meraxtor-deps/juce-8.0.6",
        "include/JUCE-8.0.6/modules/juce_gui_extra/native/javascript");
export const ARTIFACTS = process.env.MERAXTOR_ARTIFACTS_DIR || path.join(here, "artifacts");
export const ORIGIN = "http://meraxtor.test";
export const CLOCK_START = 1700000000000;

const TYPES = {
    ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
    ".jpg": "image/jpeg", ".ttf": "font/ttf", ".svg": "image/svg+xml",
};

function findChromium() {
    if (process.env.CHROMIUM)
        return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const p = path.join(dir, name);
            try {
                fs.accessSync(p, fs.constants.X_OK);
                return p;
            } catch (_) {
                // keep looking
            }
        }
    }
    throw new Error("chromium not found: put it on PATH or set CHROMIUM");
}

export async function launch() {
    if (!fs.existsSync(path.join(JUCE_JS, "index.js")))
        throw new Error(`JUCE's front-end library is missing: no index.js in ${JUCE_JS} (set MERAXTOR_JUCE_JS_DIR)`);
    return chromium.launch({
        executablePath: findChromium(),
        headless: true,
        args: [
            "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-quic",
        ],
    });
}

// Maps a request path to a file: juce/* comes from the JUCE installation, the rest from WebUI/.
export function fileFor(urlPath) {
    const rel = decodeURIComponent(urlPath).replace(/^\/+/, "") || "index.html";
    const [root, sub] = rel.startsWith("juce/") ? [JUCE_JS, rel.slice(5)] : [WEBUI, rel];
    const file = path.resolve(root, sub);
    if (!file.startsWith(root + path.sep))
        return null;
    return file;
}

async function route(r) {
    const url = new URL(r.request().url());
    if (url.origin !== ORIGIN)
        return r.abort();
    const file = fileFor(url.pathname);
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile())
        return r.fulfill({ status: 404, contentType: "text/plain", body: "not found" });
    return r.fulfill({
        status: 200,
        contentType: TYPES[path.extname(file)] || "application/octet-stream",
        body: fs.readFileSync(file),
    });
}

// Opens a page. backend: null for a plain browser (the development fallback), or the fake
// backend's configuration. Returns {context, page, errors}.
export async function openPage(browser, { backend = {}, hash = "", viewport = { width: 1220, height: 1008 },
    clock = false, initScripts = [], path: pagePath = "index.html", waitForUi = true } = {}) {
    const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
    context.setDefaultTimeout(15000);
    await context.route("**/*", route);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    // A fake clock stands still from the start: the test moves it with page.clock.runFor().
    if (clock) {
        await page.clock.install({ time: CLOCK_START });
        await page.clock.pauseAt(CLOCK_START);
    }
    for (const s of initScripts)
        await page.addInitScript(s.fn, s.arg);
    if (backend)
        await page.addInitScript(installFakeJuce, backend);
    await page.goto(`${ORIGIN}/${pagePath}${hash}`);
    if (waitForUi)
        await page.waitForSelector("#grid .panel", { state: "attached" });
    return { context, page, errors };
}

// Runs fn(ui) in the page with the page's own ui.js module instance.
export function withUi(page, fn, arg) {
    return page.evaluate(
        async ([src, a]) => {
            const ui = await import("/ui.js");
            return (0, eval)(`(${src})`)(ui, a);
        },
        [fn.toString(), arg]);
}

export function fakeCalls(page, name) {
    return page.evaluate((n) => window.__fake.calls.filter((c) => !n || c.name === n), name);
}

export async function waitFor(page, fn, arg, timeout = 10000) {
    await page.waitForFunction(fn, arg, { timeout, polling: 10 });
}

export function artifactPath(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    return path.join(ARTIFACTS, name);
}
