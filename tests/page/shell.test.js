// The page shell and bridge with a fake plug-in behind it: start-up, relays, view state,
// stage scaling and handing the keyboard back to the host.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, withUi, fakeCalls, waitFor, artifactPath } from "./harness.js";

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

async function open(options) {
    const r = await openPage(browser, options);
    return r;
}

describe("start-up", () => {
    test("asks for view state, presets and values, and every relay's initial state", async () => {
        const { page, context, errors } = await open({
            backend: { params: { clipDrive: 6.5, targetOn: true, oversampling: 4 }, viewState: { easyMode: false } },
        });
        await waitFor(page, () => !document.body.classList.contains("easy-mode"));
        await waitFor(page, () => document.querySelector('#grid .knob[data-param="clipDrive"] .knob-readout').textContent === "+6.5 dB");

        const names = (await fakeCalls(page)).map((c) => c.name);
        for (const n of ["getViewState", "getPresets", "getAllParams", "releaseKeyboardFocus"])
            assert.ok(names.includes(n), `${n} called at start-up`);

        const requests = await page.evaluate(() => window.__fake.relayIn.filter((r) => r.kind === "request").map((r) => r.name));
        assert.equal(requests.length, 34);
        assert.equal(new Set(requests).size, 34);
        assert.ok(requests.includes("__juce__comboBoxoversampling"));

        // the re-read reaches every control showing it, and the dimming follows it
        const state = await page.evaluate(() => ({
            select: document.querySelector('.combo[data-param="oversampling"] select').value,
            easyDrive: document.querySelector('#easy .knob[data-param="clipDrive"] .knob-readout').textContent,
            driveDimmed: [...document.querySelectorAll('.knob[data-param="clipDrive"]')].map((k) => k.classList.contains("dimmed")),
            targetDimmed: document.querySelector('.knob[data-param="targetAmount"]').classList.contains("dimmed"),
        }));
        assert.deepEqual(state, { select: "4", easyDrive: "+6.5 dB", driveDimmed: [true, true], targetDimmed: false });

        // nothing was pushed back by the re-read
        const pushed = await page.evaluate(() => window.__fake.relayIn.filter((r) => r.kind !== "request"));
        assert.deepEqual(pushed, []);
        assert.deepEqual(errors, []);
        await page.screenshot({ path: artifactPath("advanced-plugin.png") });
        await context.close();
    });

    test("an empty view-state, preset or parameter answer changes nothing", async () => {
        const { page, context, errors } = await open({ backend: {}, initScripts: [] });
        await page.evaluate(() => {
            window.__fake.handlers.getViewState = () => null;
            window.__fake.handlers.getPresets = () => null;
            window.__fake.handlers.getAllParams = () => null;
        });
        const before = await page.evaluate(() => document.getElementById("stage").innerText);
        await withUi(page, async (ui) => {
            ui.syncFromPlugin();
            await new Promise((r) => setTimeout(r, 50));
        });
        assert.equal(await page.evaluate(() => document.getElementById("stage").innerText), before);
        assert.deepEqual(errors, []);
        await context.close();
    });
});

describe("view state", () => {
    const cases = [
        { name: "scale 75 keeps the zoom step", vs: { scalePercent: 75 }, zoom: "100" },
        { name: "scale 110 selects its step", vs: { scalePercent: 110 }, zoom: "110" },
        { name: "design width 0 keeps 1220", vs: { designWidth: 0 }, width: 1220 },
        { name: "other design size is taken", vs: { designWidth: 1000, designHeight: 500 }, width: 1000 },
        { name: "empty version leaves the line empty", vs: { version: "" }, version: "" },
        { name: "version 0.4.5 reads v0.4.5", vs: { version: "0.4.5" }, version: "v0.4.5" },
        { name: "advanced view", vs: { easyMode: false }, easy: false },
        { name: "slot B", vs: { abSlot: 1 }, slotB: true },
        { name: "update check off", vs: { updateCheck: false }, check: false },
        { name: "update check other than false", vs: { updateCheck: 0 }, check: true },
    ];
    for (const c of cases) {
        test(c.name, async () => {
            const { page, context } = await open({ backend: { viewState: c.vs } });
            await waitFor(page, () => window.__fake.counts.getViewState >= 1);
            await page.waitForTimeout(30);
            const got = await withUi(page, (ui) => ({
                zoom: document.querySelector(".zoom select").value,
                width: ui.design.width,
                version: document.getElementById("version").textContent,
                easy: document.body.classList.contains("easy-mode"),
                slotB: document.documentElement.classList.contains("slot-b"),
                abOn: [...document.querySelectorAll(".ab-control button")].map((b) => b.classList.contains("on")),
                check: document.querySelector(".settings-dialog input[type=checkbox]").checked,
            }));
            for (const key of ["zoom", "width", "version", "easy", "slotB", "check"])
                if (key in c)
                    assert.equal(got[key], c[key], key);
            if (c.slotB)
                assert.deepEqual(got.abOn, [false, true]);
            // applying the plug-in's view never tells the plug-in
            assert.equal((await fakeCalls(page, "setEasyMode")).length, 0);
            await context.close();
        });
    }
});

describe("relays", () => {
    test("values pushed before a relay has reported its range reach the parameter unchanged", async () => {
        const { page, context } = await open({ backend: { answerRelays: false } });
        await withUi(page, (ui) => {
            ui.setValue("punchFocus", 1000);
            ui.setValue("punchAttack", 10);
            ui.setValue("clipCeiling", -6);
            ui.setValue("oversampling", 4);
            ui.setValue("bypass", true);
        });
        // a wheel step on a skewed knob, too
        await page.evaluate(() => document.body.classList.remove("easy-mode"));
        await page.locator('#grid .knob[data-param="punchRelease"] .knob-dial').hover();
        await page.mouse.wheel(0, -100);
        const release = await withUi(page, (ui) => ui.values.punchRelease);
        assert.ok(release > 120);
        // a plain value without a position is converted with the range the relay reports
        await page.evaluate(async () => {
            const { createBridge } = await import("/juce-bridge.js");
            createBridge().pushParam("masterRelease", 200);
        });

        await page.evaluate(() => window.__fake.releaseRelays());
        await waitFor(page, () => window.__fake.params.bypass === true && window.__fake.params.punchFocus !== 20
            && window.__fake.params.masterRelease !== 120);
        await page.waitForTimeout(20);
        const params = await page.evaluate(() => window.__fake.params);
        const close = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));
        assert.ok(close(params.punchFocus, 1000), `punchFocus ${params.punchFocus}`);
        assert.ok(close(params.punchAttack, 10), `punchAttack ${params.punchAttack}`);
        assert.ok(close(params.clipCeiling, -6), `clipCeiling ${params.clipCeiling}`);
        assert.ok(close(params.punchRelease, release), `punchRelease ${params.punchRelease} vs ${release}`);
        assert.ok(close(params.masterRelease, 200), `masterRelease ${params.masterRelease}`);
        assert.equal(params.oversampling, 4);
        assert.equal(params.bypass, true);

        // no slider value left before its relay answered with a range
        const sliderMsgs = await page.evaluate(() => window.__fake.relayIn.filter((r) => r.kind === "slider"));
        for (const m of sliderMsgs)
            assert.notEqual(m.value, 0.5, "no position sent as a 0..1 value");
        await context.close();
    });

    test("after the relays have answered, values go out at once in the parameter's units", async () => {
        const { page, context } = await open({ backend: {} });
        await waitFor(page, () => window.__fake.counts.getAllParams >= 1);
        await page.waitForTimeout(30);
        const cases = [["punchFocus", 12000], ["masterRelease", 1], ["charBias", -0.25], ["clipDrive", 24]];
        for (const [id, v] of cases) {
            await withUi(page, (ui, [i, x]) => ui.setValue(i, x), [id, v]);
            await waitFor(page, ([i, x]) => Math.abs(window.__fake.params[i] - x) < 1e-6 * Math.max(1, Math.abs(x)), [id, v]);
        }
        await withUi(page, (ui) => ui.setValue("oversampling", 0));
        await waitFor(page, () => window.__fake.params.oversampling === 0);
        await context.close();
    });

    test("non-finite numbers are never stored, shown or sent", async () => {
        const { page, context } = await open({ backend: {} });
        await waitFor(page, () => window.__fake.counts.getAllParams >= 1);
        await page.waitForTimeout(30);
        for (const bad of ["NaN", "Infinity", "-Infinity"]) {
            const got = await withUi(page, (ui, b) => {
                const before = window.__fake.relayIn.length;
                ui.setValue("clipDrive", Number(b));
                ui.setValue("clipCeiling", Number(b));
                return {
                    values: [ui.values.clipDrive, ui.values.clipCeiling],
                    readout: document.querySelector('#grid .knob[data-param="clipCeiling"] .knob-readout').textContent,
                    before,
                };
            }, bad);
            assert.deepEqual(got.values, [0, -0.3], bad);
            assert.equal(got.readout, "-0.3 dBTP");
            await page.waitForTimeout(10);
            assert.equal(await page.evaluate(() => window.__fake.relayIn.length), got.before, bad);
        }
        await context.close();
    });

    test("changes made elsewhere show only at the next re-read", async () => {
        const { page, context } = await open({ backend: {} });
        await waitFor(page, () => window.__fake.counts.getAllParams >= 1);
        await page.waitForTimeout(30);
        const readout = () => page.evaluate(() => document.querySelector('#easy .knob[data-param="clipDrive"] .knob-readout').textContent);
        // host automation: the plug-in's parameter moves and its relay reports it
        await page.evaluate(() => {
            window.__fake.params.clipDrive = 6;
            window.__fake.emit("__juce__sliderclipDrive", { eventType: "valueChanged", value: 6 });
        });
        await page.waitForTimeout(50);
        assert.equal(await readout(), "+0.0 dB");
        // a preset load re-reads everything
        await page.click(".preset-next");
        await waitFor(page, () => document.querySelector('#easy .knob[data-param="clipDrive"] .knob-readout').textContent === "+6.0 dB");
        await context.close();
    });
});

describe("parameter tables", () => {
    // The fake plug-in stands in for the real one in every page test, so its layout must be the
    // plug-in's: row by row against the page's own tables (which the web-view test holds against
    // the processor's parameters).
    test("the fake plug-in's layout agrees with the page's tables in every ID, kind, range, default, skew and unit", async () => {
        const { page, context } = await open({ backend: {} });
        const got = await withUi(page, async (ui) => {
            const bridge = await import("/juce-bridge.js");
            return {
                layout: window.__fake.layout, choices: window.__fake.choices,
                params: ui.PARAMS, toggles: ui.TOGGLE_DEFAULTS, combos: ui.COMBO_DEFAULTS,
                comboChoices: bridge.COMBO_CHOICES, sliderList: bridge.SLIDER_PARAMS, toggleList: bridge.TOGGLE_PARAMS,
            };
        });
        assert.equal(got.layout.length, 34);
        const byKind = { float: [], bool: [], choice: [] };
        for (const [id, kind, def, min, max, skew, label] of got.layout) {
            byKind[kind].push(id);
            if (kind === "float") {
                const p = got.params[id];
                assert.ok(p, `${id} is in the page's PARAMS`);
                assert.deepEqual({ min: p.min, max: p.max, def: p.def, skew: p.skew, unit: p.unit }, { min, max, def, skew, unit: label }, id);
            } else if (kind === "bool") {
                assert.equal(got.toggles[id], def, id);
            } else {
                assert.equal(got.combos[id], def, id);
                assert.deepEqual(got.comboChoices[id], got.choices, id);
            }
        }
        const sorted = (a) => [...a].sort();
        assert.deepEqual(sorted(Object.keys(got.params)), sorted(byKind.float));
        assert.deepEqual(sorted(got.sliderList), sorted(byKind.float));
        assert.deepEqual(sorted(Object.keys(got.toggles)), sorted(byKind.bool));
        assert.deepEqual(sorted(got.toggleList), sorted(byKind.bool));
        assert.deepEqual(sorted(Object.keys(got.combos)), byKind.choice);
        assert.deepEqual(sorted(Object.keys(got.comboChoices)), byKind.choice);
        await context.close();
    });
});

describe("stage scaling", () => {
    const cases = [
        { viewport: { width: 1830, height: 1512 }, scale: 1.5, left: 0, top: 0 },
        { viewport: { width: 1300, height: 1008 }, scale: 1, left: 40, top: 0 },
        { viewport: { width: 1220, height: 1108 }, scale: 1, left: 0, top: 50 },
        // 70 %: the window is a rounded size, so the stage is 0.2 px off the top
        { viewport: { width: 854, height: 706 }, scale: 0.7, left: 0, top: 0.2 },
    ];
    const stage = (page) => page.evaluate(() => {
        const s = document.getElementById("stage");
        const m = /scale\(([^)]+)\)/.exec(s.style.transform);
        return { scale: m ? Number(m[1]) : NaN, left: parseFloat(s.style.left), top: parseFloat(s.style.top), width: s.style.width, height: s.style.height };
    });
    for (const c of cases) {
        test(`${c.viewport.width} x ${c.viewport.height}`, async () => {
            const { page, context } = await open({ backend: null, viewport: c.viewport });
            const s = await stage(page);
            assert.ok(Math.abs(s.scale - c.scale) < 1e-9, `scale ${s.scale}`);
            assert.ok(Math.abs(s.left - c.left) < 1e-6, `left ${s.left}`);
            assert.ok(Math.abs(s.top - c.top) < 1e-6, `top ${s.top}`);
            assert.deepEqual([s.width, s.height], ["1220px", "1008px"]);
            await context.close();
        });
    }

    test("a viewport under 100 px leaves the scale as it was, and a resize re-fits", async () => {
        const { page, context } = await open({ backend: null, viewport: { width: 1830, height: 1512 } });
        await page.setViewportSize({ width: 1830, height: 50 });
        await page.waitForTimeout(50);
        let s = await stage(page);
        assert.equal(s.scale, 1.5);
        await page.setViewportSize({ width: 50, height: 1512 });
        await page.waitForTimeout(50);
        assert.equal((await stage(page)).scale, 1.5);
        await page.setViewportSize({ width: 610, height: 504 });
        await waitFor(page, () => /scale\(0\.5\)/.test(document.getElementById("stage").style.transform));
        s = await stage(page);
        assert.deepEqual([s.left, s.top], [0, 0]);
        await context.close();
    });
});

describe("keyboard hand-back", () => {
    const released = (page) => page.evaluate(() => window.__fake.counts.releaseKeyboardFocus ?? 0);

    test("hands back after pointer interactions but not while a text field or drop-down has focus", async () => {
        const { page, context } = await open({ backend: {} });
        await waitFor(page, () => window.__fake.counts.releaseKeyboardFocus === 1);
        await page.evaluate(() => {
            window.__keysSeen = 0;
            document.addEventListener("keydown", () => (window.__keysSeen += 1));
        });

        // a click on a knob's dial hands back
        await page.click('#easy .knob[data-param="clipCeiling"] .knob-dial');
        await waitFor(page, () => window.__fake.counts.releaseKeyboardFocus === 2);

        // the knob's typing field keeps the keyboard, and its keys stay in the field
        await page.click('#easy .knob[data-param="clipCeiling"] .knob-readout');
        await page.waitForTimeout(30);
        assert.equal(await released(page), 2);
        assert.equal(await page.evaluate(() => document.activeElement.className), "knob-input");
        await page.keyboard.type("-6");
        await page.keyboard.press("Enter");
        assert.equal(await page.evaluate(() => window.__keysSeen), 0);
        // closing the field hands the keyboard back
        await waitFor(page, () => window.__fake.counts.releaseKeyboardFocus === 3);
        assert.equal(await withUi(page, (ui) => ui.values.clipCeiling), -6);

        // the preset name field: focus from the field to the zoom drop-down keeps it, then a
        // click elsewhere hands back
        await page.click(".preset-save");
        await page.waitForTimeout(30);
        assert.equal(await released(page), 3);
        await page.focus(".zoom select");
        await page.waitForTimeout(30);
        assert.equal(await released(page), 3);
        await page.mouse.click(600, 980);
        await waitFor(page, () => window.__fake.counts.releaseKeyboardFocus >= 4);

        // the window gaining focus hands back
        await page.waitForTimeout(30);
        const n = await released(page);
        await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
        await waitFor(page, (k) => window.__fake.counts.releaseKeyboardFocus === k + 1, n);
        await context.close();
    });
});
