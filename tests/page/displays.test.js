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

    // Lit segments (by left edge) and their colours, read back from the canvas.
    const segments = (id) => withUi(page, (ui, meter) => {
        ui.drawMeter(meter);
        const c = ui.meterState[meter].canvas;
        const ctx = c.getContext("2d");
        const w = c.clientWidth;
        const k = c.width / w;
        const y = Math.floor(c.height / 2);
        const colour = (x) => {
            const d = ctx.getImageData(Math.floor(x * k), y, 1, 1).data;
            return d[3] === 0 ? null : "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0")).join("");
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
        await page.evaluate(() => {
            window.__texts = new Map();
            const orig = CanvasRenderingContext2D.prototype.fillText;
            CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
                const list = window.__texts.get(this.canvas) ?? [];
                list.push(String(text));
                window.__texts.set(this.canvas, list);
                return orig.call(this, text, ...rest);
            };
        });
        const marks = async (height) => page.evaluate(async (h) => {
            const c = document.querySelector("#easy canvas.waveform");
            c.style.height = h + "px";
            c.style.flex = "none";
            c.style.boxSizing = "content-box";
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            window.__texts.clear();
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const hidden = document.querySelector(".panel[data-panel='clipper'] canvas.waveform");
            return { height: c.clientHeight, marks: [...new Set(window.__texts.get(c) ?? [])], hidden: (window.__texts.get(hidden) ?? []).length };
        }, height);
        const a = await marks(262);
        assert.equal(a.height, 262);
        assert.deepEqual(a.marks, ["0", "-6", "-12"]);
        assert.equal(a.hidden, 0);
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
