// Meters, tiles, the clip readout and the waveform: readings from the fake plug-in's
// getMeters, ballistics per reading, and what lands on the canvases.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, withUi, waitFor } from "./harness.js";

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

// A page whose polling is held, so that only the readings a test applies move the meters.
async function quietPage() {
    const r = await openPage(browser, { backend: { meters: "hold" } });
    await waitFor(r.page, () => window.__fake.counts.getAllParams >= 1);
    await r.page.waitForTimeout(30);
    return r;
}

const texts = (page) => page.evaluate(() => ({
    meters: Object.fromEntries([...document.querySelectorAll("canvas.meter")].map((c) => [c.dataset.meter, c.nextElementSibling.textContent])),
    tiles: Object.fromEntries([...document.querySelectorAll(".tile")].map((t) => [t.dataset.tile, t.querySelector(".tile-value").textContent])),
    over: [...document.querySelectorAll(".tile.over")].map((t) => t.dataset.tile),
    clip: document.querySelector(".clip-readout-value").textContent,
}));

describe("polling", () => {
    test("readings from getMeters reach every meter, tile and the waveform", async () => {
        const reading = { inL: -6, inR: -7, outL: -1, outR: -2, clipL: 3.25, clipR: 1, waveIn: 0, waveOut: -0.3, lufsI: -14.04, lufsS: -12.96, truePeak: -0.5, clipDb: 3.25 };
        const { page, context } = await openPage(browser, { backend: { meters: reading, params: { clipCeiling: -1 } } });
        await waitFor(page, () => document.querySelectorAll(".tile.over").length === 2);
        const t = await texts(page);
        assert.deepEqual(t.meters, { inL: "-6.0", inR: "-7.0", outL: "-1.0", outR: "-2.0", advInL: "-6.0", advInR: "-7.0", advOutL: "-1.0", advOutR: "-2.0", advClipL: "3.3", advClipR: "1.0" });
        assert.deepEqual(t.tiles, { easyClipped: "3.3 dB", lufsI: "-14.0 LUFS", truePeak: "-0.5 dBTP", advLufsI: "-14.0 LUFS", advLufsS: "-13.0 LUFS", advTruePeak: "-0.5 dBTP" });
        assert.deepEqual(t.over, ["truePeak", "advTruePeak"]);
        assert.equal(t.clip, "3.3 dB");
        const last = await withUi(page, (ui) => ui.waveformDisplay.history.at(-1));
        assert.ok(Math.abs(last.i - 24 / 27) < 1e-12 && Math.abs(last.o - 23.7 / 27) < 1e-12);
        // polled again and again, each answer applied
        const n = await page.evaluate(() => window.__fake.counts.getMeters);
        await page.waitForTimeout(200);
        assert.ok(await page.evaluate(() => window.__fake.counts.getMeters) >= n + 3);
        await context.close();
    });

    for (const answer of [{}, null]) {
        test(`an answer ${answer ? "without fields" : "of nothing"} lets the meters fall and reads the floor`, async () => {
            const { page, context } = await openPage(browser, { backend: { meters: { inL: -3, clipL: 2, clipDb: 2, lufsI: -10, truePeak: -1, waveIn: -3 } } });
            await waitFor(page, () => document.querySelector('[data-tile="lufsI"] .tile-value').textContent === "-10.0 LUFS");
            await page.evaluate((a) => (window.__fake.meters = a), answer);
            await waitFor(page, () => document.querySelector('canvas[data-meter="inL"]').nextElementSibling.textContent === "-inf", undefined, 5000);
            const t = await texts(page);
            assert.equal(t.meters.advClipL, "0.0");
            assert.equal(t.meters.outR, "-inf");
            assert.deepEqual(t.tiles, { easyClipped: "0.0 dB", lufsI: "-inf", truePeak: "-inf", advLufsI: "-inf", advLufsS: "-inf", advTruePeak: "-inf" });
            assert.equal(t.clip, "0.0 dB");
            const state = await withUi(page, (ui) => ({ inL: ui.meterState.inL.value, last: ui.waveformDisplay.history.at(-1), len: ui.waveformDisplay.history.length }));
            assert.ok(state.inL < -59.5 && state.inL >= -60);
            assert.deepEqual(state.last, { i: 0, o: 0 });
            assert.ok(state.len <= 300);
            await context.close();
        });
    }
});

describe("ballistics and readouts", () => {
    let page;
    let context;
    before(async () => {
        ({ page, context } = await quietPage());
    });
    after(async () => context?.close());

    test("-6 then silence: falls a quarter of the way per reading, the peak holds 45 readings", async () => {
        const got = await withUi(page, (ui) => {
            const out = { readouts: [], peaks: [] };
            ui.pushMeter("inL", -6);
            for (let i = 0; i < 48; ++i) {
                ui.pushMeter("inL", -100);
                out.readouts.push(ui.meterState.inL.readout.textContent);
                out.peaks.push(ui.meterState.inL.peak);
            }
            ui.pushMeter("inL", -3);
            out.afterRise = [ui.meterState.inL.value, ui.meterState.inL.peak, ui.meterState.inL.peakAge];
            ui.pushMeter("nothing", 0);
            return out;
        });
        assert.deepEqual(got.readouts.slice(0, 2), ["-19.5", "-29.6"]);
        assert.ok(got.peaks.slice(0, 45).every((p) => p === -6));
        assert.ok(Math.abs(got.peaks[45] - (-6 + (-60 + 6) * 0.08)) < 1e-9);
        const p46 = got.peaks[45] + (-60 - got.peaks[45]) * 0.08;
        assert.ok(Math.abs(got.peaks[46] - p46) < 1e-9);
        assert.equal(got.readouts.at(-1), "-inf");
        assert.deepEqual(got.afterRise, [-3, -3, 0]);
    });

    test("the clip meter reads 0.0 at rest; a missing or non-finite reading counts as the floor", async () => {
        const got = await withUi(page, (ui) => {
            const r = [];
            ui.pushMeter("advClipL", 0.4);
            r.push(ui.meterState.advClipL.readout.textContent);
            ui.pushMeter("advClipL", 7);
            r.push(ui.meterState.advClipL.readout.textContent);
            ui.pushMeter("advClipL", undefined);
            r.push(ui.meterState.advClipL.value);
            ui.pushMeter("advClipL", NaN);
            r.push(ui.meterState.advClipL.value);
            ui.pushMeter("advClipL", 40);
            r.push(ui.meterState.advClipL.value);
            return r;
        });
        assert.deepEqual(got, ["0.0", "7.0", 5.25, 3.9375, 40]);
    });

    test("loudness and true-peak tiles: -inf at -90 and below, over the ceiling by more than 0.05 dB", async () => {
        const cases = [
            { r: { lufsI: -200 }, lufs: "-inf" }, { r: { lufsI: -90 }, lufs: "-inf" },
            { r: { lufsI: -89.9 }, lufs: "-89.9 LUFS" }, { r: { lufsI: -9.25 }, lufs: "-9.3 LUFS" },
            { r: { truePeak: -0.94 }, tp: "-0.9 dBTP", over: true }, { r: { truePeak: -0.96 }, tp: "-1.0 dBTP", over: false },
            { r: { truePeak: 2 }, tp: "2.0 dBTP", over: true }, { r: { truePeak: -100 }, tp: "-inf", over: false },
            { r: { truePeak: "x" }, tp: "-inf", over: false }, { r: { clipDb: 12.34 }, clip: "12.3 dB" },
        ];
        await withUi(page, (ui) => ui.setValue("clipCeiling", -1));
        for (const c of cases) {
            const t = await withUi(page, (ui, r) => {
                ui.applyMeters(r);
                const tile = (id) => document.querySelector(`[data-tile="${id}"]`);
                return {
                    lufs: [tile("lufsI"), tile("advLufsI")].map((e) => e.querySelector(".tile-value").textContent),
                    tp: [tile("truePeak"), tile("advTruePeak")].map((e) => e.querySelector(".tile-value").textContent),
                    over: [tile("truePeak"), tile("advTruePeak")].map((e) => e.classList.contains("over")),
                    clip: [tile("easyClipped").querySelector(".tile-value").textContent, document.querySelector(".clip-readout-value").textContent],
                };
            }, c.r);
            if (c.lufs)
                assert.deepEqual(t.lufs, [c.lufs, c.lufs], JSON.stringify(c.r));
            if (c.tp)
                assert.deepEqual(t.tp, [c.tp, c.tp], JSON.stringify(c.r));
            if ("over" in c)
                assert.deepEqual(t.over, [c.over, c.over], JSON.stringify(c.r));
            if (c.clip)
                assert.deepEqual(t.clip, [c.clip, c.clip]);
        }
        await withUi(page, (ui) => ui.setValue("clipCeiling", -0.3));
    });
});

describe("meter drawing", () => {
    let page;
    let context;
    before(async () => {
        ({ page, context } = await quietPage());
        await page.evaluate(() => document.body.classList.remove("easy-mode"));
    });
    after(async () => context?.close());

    // Lit segments (by left edge) and their colours, read back from the canvas (a lit segment is
    // opaque; the canvas's own sunken shadow under the segments is not).
    const segments = (id) => withUi(page, (ui, meter) => {
        ui.drawMeter(meter);
        const c = ui.meterState[meter].canvas;
        const ctx = c.getContext("2d");
        const w = c.clientWidth;
        const k = c.width / w;
        const y = Math.floor(c.height / 2);
        const colour = (x) => {
            const d = ctx.getImageData(Math.floor(x * k), y, 1, 1).data;
            return d[3] < 255 ? null : "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0")).join("");
        };
        const cs = getComputedStyle(document.documentElement);
        const tok = (n) => cs.getPropertyValue(n).trim().toLowerCase();
        const out = [];
        for (let left = 0; left + 4 <= w; left += 5)
            out.push({ left, db: ui.meterState[meter].range.min + (left / w) * (ui.meterState[meter].range.max - ui.meterState[meter].range.min), c: colour(left + 2) });
        return { out, w, warn: tok("--warn") || "#b5432f", deep: tok("--accent-deep") || "#6fa08d" };
    }, id);

    test("a level meter lights its segments above the ceiling in the warning colour", async () => {
        await withUi(page, (ui) => {
            ui.setValue("clipCeiling", -1);
            ui.pushMeter("advInL", 3);
        });
        const s = await segments("advInL");
        const lit = s.out.filter((x) => x.c !== null);
        assert.equal(lit.length, s.out.length, "a reading at the top lights every segment");
        for (const seg of lit)
            assert.equal(seg.c, seg.db > -1 ? s.warn : s.deep, `segment at ${seg.db.toFixed(2)} dB`);
        assert.ok(lit.some((x) => x.c === s.warn) && lit.some((x) => x.c === s.deep));
        await withUi(page, (ui) => ui.setValue("clipCeiling", -0.3));
    });

    test("a clip reading of 7 dB: warning beyond 6 dB, warning peak mark; a meter at its floor lights its first segment", async () => {
        await withUi(page, (ui) => {
            for (const m of ["advClipR", "advInR"]) {
                ui.meterState[m].value = ui.meterState[m].range.min;
                ui.meterState[m].peak = ui.meterState[m].range.min;
            }
            ui.pushMeter("advClipR", 7);
        });
        const s = await segments("advClipR");
        const lit = s.out.filter((x) => x.c !== null);
        const litEdge = lit.at(-1).left;
        assert.ok(litEdge <= (7 / 12) * s.w + 1e-9 && litEdge + 5 > (7 / 12) * s.w, "lit up to the segment holding 7 dB");
        for (const seg of lit.filter((x) => Math.abs(x.left - (7 / 12) * s.w) > 3))
            assert.equal(seg.c, seg.db > 6 ? s.warn : s.deep, `segment at ${seg.db.toFixed(2)} dB`);
        // the peak mark: 2 px at x(7), in the warning colour
        const peak = await withUi(page, (ui) => {
            const c = ui.meterState.advClipR.canvas;
            const k = c.width / c.clientWidth;
            const x = (7 / 12) * c.clientWidth;
            const d = c.getContext("2d").getImageData(Math.floor((x + 1) * k), 0, 1, 1).data;
            return "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0")).join("");
        });
        assert.equal(peak, s.warn);

        const floor = await segments("advInR");
        assert.deepEqual(floor.out.filter((x) => x.c !== null).map((x) => [x.left, x.c]), [[0, floor.deep]]);
    });
});

describe("waveform", () => {
    test("grid marks: 0, -6, -12 at 262 px; all five from 264 px; hidden canvases are not drawn", async () => {
        const { page, context } = await quietPage();
        // The numbers may be drawn into a layer of the canvas rather than onto it: every text
        // drawn anywhere is kept, and apart from it every canvas that is drawn on at all.
        await page.evaluate(() => {
            window.__texts = [];
            window.__drawnOn = new Set();
            const proto = CanvasRenderingContext2D.prototype;
            const orig = proto.fillText;
            proto.fillText = function (text, ...rest) {
                window.__texts.push(String(text));
                return orig.call(this, text, ...rest);
            };
            for (const name of ["clearRect", "fill", "stroke", "drawImage"]) {
                const f = proto[name];
                proto[name] = function (...args) {
                    window.__drawnOn.add(this.canvas);
                    return f.apply(this, args);
                };
            }
        });
        const marks = async (height) => page.evaluate(async (h) => {
            const c = document.querySelector("#easy canvas.waveform");
            window.__texts.length = 0;
            window.__drawnOn.clear();
            c.style.height = h + "px";
            c.style.flex = "none";
            c.style.boxSizing = "content-box";
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const hidden = document.querySelector(".panel[data-panel='clipper'] canvas.waveform");
            return { height: c.clientHeight, marks: [...new Set(window.__texts)], drawn: window.__drawnOn.has(c), hidden: window.__drawnOn.has(hidden) };
        }, height);
        const a = await marks(262);
        assert.equal(a.height, 262);
        assert.deepEqual(a.marks, ["0", "-6", "-12"]);
        assert.deepEqual([a.drawn, a.hidden], [true, false]);
        const b = await marks(264);
        assert.deepEqual(b.marks, ["0", "-3", "-6", "-9", "-12"]);
        await context.close();
    });

    test("the shared history keeps the newest 300 points, heights on -24..+3 dB", async () => {
        const { page, context } = await quietPage();
        const got = await withUi(page, (ui) => {
            const w = ui.waveformDisplay;
            for (let i = 0; i < 310; ++i)
                ui.applyMeters({ waveIn: i === 309 ? 3 : -24, waveOut: i === 309 ? 10 : -40 }, w);
            return { len: w.history.length, last: w.history.at(-1), h: [ui.waveHeight(-24), ui.waveHeight(-10.5), ui.waveHeight(3)] };
        });
        assert.deepEqual(got, { len: 300, last: { i: 1, o: 1 }, h: [0, 0.5, 1] });
        await context.close();
    });
});

// The displays draw only what changed, the waveform from cached layers; what they show must
// stay what the direct drawing (every layer straight onto the canvas) shows for the same state.
describe("drawing only what changed", () => {
    // Applies moving readings; after each frame every shown canvas, as the page drew it, is
    // compared with a scratch canvas of the same size drawn the direct way from the same state.
    // Each case runs through its phases of readings (silence, a steady signal, a moving one),
    // 14 frames each, the history starting empty.
    const frameCases = [
        { name: "easy view, slot A", phases: ["silence", "moving"], viewport: { width: 1220, height: 1008 } },
        { name: "advanced view, slot A", advanced: true, phases: ["steady", "moving"], viewport: { width: 1220, height: 1008 } },
        { name: "easy view, slot B, zoomed 1.5x, ceiling -6 dB", slotB: true, ceiling: -6, phases: ["steady", "silence", "moving"], viewport: { width: 1830, height: 1512 } },
        { name: "advanced view, slot B, zoomed 0.7x", advanced: true, slotB: true, phases: ["silence", "moving"], viewport: { width: 854, height: 706 } },
        // a full history scrolls: points leave on the left as they arrive on the right
        { name: "easy view, a full history", prefill: 320, phases: ["moving", "moving", "moving"], viewport: { width: 1220, height: 1008 } },
    ];
    for (const c of frameCases) {
        test(`${c.name}: the page's frames equal the direct drawing of the same readings`, async () => {
            const { page, context, errors } = await openPage(browser, {
                backend: { meters: "hold", viewState: { easyMode: !c.advanced, abSlot: c.slotB ? 1 : 0 }, params: { clipCeiling: c.ceiling ?? -0.3, clipDrive: 4 } },
                viewport: c.viewport,
            });
            await waitFor(page, (easy) => window.__fake.counts.getAllParams >= 1 && window.__fake.counts.getViewState >= 1
                && document.body.classList.contains("easy-mode") === easy, !c.advanced);
            await page.waitForTimeout(50);
            const got = await withUi(page, async (ui, { phases, prefill }) => {
                // the meters are drawn in the next frame, the waveform in the one after
                const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
                const pixels = (canvas) => canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
                const shown = (canvas) => canvas.clientWidth > 0 && canvas.clientHeight > 0;
                const waves = [...document.querySelectorAll("canvas.waveform")].filter(shown);
                const meters = Object.keys(ui.meterState).filter((id) => shown(ui.meterState[id].canvas));
                // the meter's own drawing, aimed at the scratch canvas for once
                const meterOn = (id, scratch) => {
                    const m = ui.meterState[id];
                    const [canvas, drawn] = [m.canvas, m.drawn];
                    m.canvas = scratch;
                    ui.drawMeter(id);
                    [m.canvas, m.drawn] = [canvas, drawn];
                };
                const targets = [
                    ...waves.map((canvas) => ({ canvas, redraw: (scratch) => ui.waveformDisplay.drawReference(scratch, undefined, canvas) })),
                    ...meters.map((id) => ({ canvas: ui.meterState[id].canvas, redraw: (scratch) => meterOn(id, scratch) })),
                ];
                const out = { waves: waves.length, meters: meters.length, differing: [], lit: 0, rough: 0, shift: 0 };
                const still = {
                    silence: { inL: -100, inR: -100, outL: -100, outR: -100, clipL: 0, clipR: 0, clipDb: 0, waveIn: -100, waveOut: -100 },
                    steady: { inL: -4, inR: -4.5, outL: -0.3, outR: -0.4, clipL: 3.7, clipR: 3.2, clipDb: 3.7, waveIn: 2, waveOut: -0.3 },
                };
                let t = 0;
                for (let k = 0; k < (prefill ?? 0); ++k, t += 0.033)
                    ui.applyMeters(ui.simulatedReading(t), ui.waveformDisplay);
                for (let step = 0; step < 14 * phases.length; ++step) {
                    // now and then no reading, a repeated one or a burst of three
                    const phase = phases[Math.floor(step / 14)];
                    const n = step % 7 === 3 ? 3 : step % 6 === 5 ? 0 : 1;
                    for (let k = 0; k < n; ++k, t += 0.033)
                        ui.applyMeters(still[phase] ?? ui.simulatedReading(step % 5 === 4 ? t - 0.033 : t), ui.waveformDisplay);
                    if (step === 20)
                        ui.setValue("clipCeiling", ui.values.clipCeiling - 1.5);
                    await frame();
                    for (const { canvas, redraw } of targets) {
                        const scratch = document.createElement("canvas");
                        scratch.style.cssText = `position: absolute; left: 0; top: 0; width: ${canvas.clientWidth}px; height: ${canvas.clientHeight}px`;
                        document.getElementById("stage").append(scratch);
                        redraw(scratch);
                        scratch.remove();
                        const direct = pixels(scratch);
                        const layered = pixels(canvas);
                        // The scrolling waveform draws short runs of its history into its strip,
                        // which the canvas smooths a little differently at their edges from the
                        // history drawn whole: there, bytes may differ by up to 2 levels, and a few
                        // (at most 1 in 1000, about a tenth of what a run drawn in the wrong place
                        // or not at all leaves) by more; everything else must be equal.
                        const wave = canvas.classList.contains("waveform");
                        let diff = direct.length === layered.length ? 0 : Infinity;
                        let rough = 0;
                        for (let i = 0; i < direct.length && diff !== Infinity; ++i) {
                            const apart = Math.abs(direct[i] - layered[i]);
                            diff += apart > 0 ? 1 : 0;
                            rough += apart > 2 ? 1 : 0;
                        }
                        if (wave ? rough > direct.length / 1000 : diff > 0)
                            out.differing.push(`step ${step} ${canvas.className} ${canvas.dataset.meter ?? ""}: ${diff} bytes, ${rough} by more than 2`);
                        if (wave) {
                            out.rough = Math.max(out.rough, rough / direct.length);
                            out.shift = Math.max(out.shift, Math.abs(ui.waveformDisplay.signalShift(canvas)));
                            for (let i = 3; i < direct.length; i += 4)
                                out.lit += direct[i] > 0 ? 1 : 0;
                        }
                    }
                }
                return out;
            }, { phases: c.phases, prefill: c.prefill });
            assert.deepEqual(got.differing, []);
            // the signal lies where the whole drawing puts it, give or take half a backing-store pixel
            assert.ok(got.shift <= 0.5, `signal moved by ${got.shift} px`);
            assert.equal(got.waves, 1);
            assert.equal(got.meters, c.advanced ? 6 : 4);
            assert.ok(got.lit > 0, "the waveform shows something");
            assert.deepEqual(errors, []);
            await context.close();
        });
    }
});

describe("displays at rest", () => {
    const SILENCE = {
        inL: -100, inR: -100, outL: -100, outR: -100, clipL: 0, clipR: 0, clipDb: 0,
        waveIn: -100, waveOut: -100, lufsI: -200, lufsS: -200, truePeak: -100,
    };

    test("silence draws and rewrites nothing; a reading, the ceiling, the slot, the zoom and a view shown for the first time draw what they change", async () => {
        const { page, context } = await quietPage();
        await withUi(page, (ui, silence) => {
            // Which canvases are drawn on (layers count for the canvas they belong to: they are
            // built only while it is drawn), and what changes in the document.
            window.__drawn = new Set();
            const proto = CanvasRenderingContext2D.prototype;
            for (const name of ["clearRect", "fillRect", "fill", "stroke", "drawImage", "fillText"]) {
                const f = proto[name];
                proto[name] = function (...args) {
                    if (this.canvas.isConnected)
                        window.__drawn.add(this.canvas.dataset.meter ?? this.canvas.className);
                    return f.apply(this, args);
                };
            }
            window.__mutations = 0;
            new MutationObserver((list) => (window.__mutations += list.length)).observe(document.getElementById("stage"),
                { subtree: true, childList: true, characterData: true, attributes: true });
            for (let i = 0; i < 300; ++i)
                ui.applyMeters(silence, ui.waveformDisplay);
        }, SILENCE);
        const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
        // What is drawn in the frames after run() (node side) has done its part.
        const drawnAfter = async (run) => {
            await settle();
            await page.evaluate(() => {
                window.__drawn.clear();
                window.__mutations = 0;
            });
            await run();
            await settle();
            return page.evaluate(() => ({ drawn: [...window.__drawn].sort(), mutations: window.__mutations }));
        };

        const rest = await drawnAfter(() => withUi(page, (ui, silence) => {
            for (let i = 0; i < 60; ++i)
                ui.applyMeters(silence, ui.waveformDisplay);
        }, SILENCE));
        assert.deepEqual(rest, { drawn: [], mutations: 0 });

        const easyLevels = ["inL", "inR", "outL", "outR"];
        const everyShown = [...easyLevels, "waveform waveform-easy"].sort();
        const advancedShown = [...easyLevels.map((id) => "adv" + id[0].toUpperCase() + id.slice(1)), "advClipL", "advClipR", "waveform waveform-clipper"].sort();
        const cases = [
            { name: "one reading", run: () => withUi(page, (ui, s) => ui.applyMeters({ ...s, inL: -6 }, ui.waveformDisplay), SILENCE), drawn: ["inL"] },
            { name: "the ceiling", run: () => withUi(page, (ui) => ui.setValue("clipCeiling", -3)), drawn: everyShown },
            { name: "slot B", run: () => page.click('.ab-control button[data-slot="1"]'), drawn: everyShown },
            { name: "the zoom", run: () => page.setViewportSize({ width: 1830, height: 1512 }), drawn: everyShown },
            // a view's canvases are drawn when first shown, and keep their pictures while hidden
            { name: "the advanced view", run: () => page.click(".view-switch .mode-button:has-text('Advanced')"), drawn: advancedShown },
            { name: "the easy view again", run: () => page.click(".view-switch .mode-button:has-text('Easy')"), drawn: [] },
        ];
        for (const c of cases) {
            const got = await drawnAfter(c.run);
            assert.deepEqual(got.drawn, c.drawn, c.name);
            assert.deepEqual((await drawnAfter(async () => {})).drawn, [], `${c.name}: then at rest again`);
        }

        // the slot's palette reached the canvases: the lit meter segment is B's deep accent
        const colour = await withUi(page, (ui) => {
            const c = ui.meterState.inL.canvas;
            const d = c.getContext("2d").getImageData(1, Math.floor(c.height / 2), 1, 1).data;
            return { got: "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0")).join(""),
                want: getComputedStyle(document.documentElement).getPropertyValue("--accent-deep").trim().toLowerCase(),
                backing: [c.width, Math.round(c.clientWidth * 1.5)] };
        });
        assert.equal(colour.got, colour.want);
        assert.equal(colour.backing[0], colour.backing[1]);
        await context.close();
    });
});
