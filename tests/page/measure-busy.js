// How busy the page keeps the browser's main thread while it only shows readings: the page in
// headless Chromium with the fake plug-in behind it, in both views, in silence and with a steady
// signal. For each case the page is given time to settle, then the DevTools protocol's
// Performance.getMetrics is read before and after a measuring window; the share of that window
// spent in tasks (TaskDuration) is what the page costs. A measurement, not a test: run it on
// cores of its own, e.g.
//
//   taskset -c 12,13 node tests/page/measure-busy.js [runs] [seconds] [settle seconds]
//
// (3 runs of 5 s after 1.5 s by default; a settling time over 10 s lets the waveform's history
// fill up first).
// It prints one line per case and run, and a summary with every run's figure.

import { launch, openPage, waitFor } from "./harness.js";

const runs = Number(process.argv[2] ?? 3);
const seconds = Number(process.argv[3] ?? 5);
const settleMs = 1000 * Number(process.argv[4] ?? 1.5);

// What the plug-in answers with nothing playing, and with a steady tone driven into the clipper.
const SIGNALS = {
    silence: {
        inL: -100, inR: -100, outL: -100, outR: -100, clipL: 0, clipR: 0, clipDb: 0,
        waveIn: -100, waveOut: -100, lufsI: -200, lufsS: -200, truePeak: -100,
    },
    steady: {
        inL: -4, inR: -4.5, outL: -0.3, outR: -0.4, clipL: 3.7, clipR: 3.2, clipDb: 3.7,
        waveIn: -0.5, waveOut: -0.3, lufsI: -9.4, lufsS: -9.1, truePeak: -0.3,
    },
};

const metric = (list, name) => list.metrics.find((m) => m.name === name)?.value ?? 0;

async function measure(browser, view, signal) {
    const { page, context } = await openPage(browser, {
        backend: { meters: SIGNALS[signal], viewState: { easyMode: view === "easy" } },
    });
    await waitFor(page, (easy) => window.__fake.counts.getMeters >= 3
        && document.body.classList.contains("easy-mode") === easy, view === "easy");
    await page.waitForTimeout(settleMs);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable", { timeDomain: "timeTicks" });
    const a = await cdp.send("Performance.getMetrics");
    await page.waitForTimeout(seconds * 1000);
    const b = await cdp.send("Performance.getMetrics");
    const span = metric(b, "Timestamp") - metric(a, "Timestamp");
    const share = (name) => (100 * (metric(b, name) - metric(a, name))) / span;
    const result = {
        task: share("TaskDuration"), script: share("ScriptDuration"),
        layout: share("LayoutDuration"), style: share("RecalcStyleDuration"),
    };
    await context.close();
    return result;
}

const browser = await launch();
const summary = {};
try {
    for (let run = 1; run <= runs; ++run) {
        for (const view of ["easy", "advanced"]) {
            for (const signal of Object.keys(SIGNALS)) {
                const r = await measure(browser, view, signal);
                const key = `${view} ${signal}`;
                (summary[key] ??= []).push(r.task);
                console.log(`run ${run} ${key.padEnd(18)} main thread busy ${r.task.toFixed(1).padStart(5)} %`
                    + `  (script ${r.script.toFixed(1)} %, layout ${r.layout.toFixed(1)} %, style ${r.style.toFixed(1)} %)`);
            }
        }
    }
} finally {
    await browser.close();
}
console.log(`\nmain thread busy over ${seconds} s, ${runs} runs (percent):`);
for (const [key, list] of Object.entries(summary))
    console.log(`${key.padEnd(18)} ${list.map((x) => x.toFixed(1)).join("  ")}`);
