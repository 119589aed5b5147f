// Knobs, switches, the choice control, the character scale, dimming and the chaos pulse,
// driven through the real page with the fake plug-in behind it.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, withUi, waitFor } from "./harness.js";

let browser;
let page;
let context;
before(async () => {
    browser = await launch();
    ({ page, context } = await openPage(browser, { backend: { meters: "hold" } }));
    await waitFor(page, () => window.__fake.counts.getAllParams >= 1);
    await page.waitForTimeout(30);
});
after(async () => {
    await context?.close();
    await browser?.close();
});

const set = (id, v) => withUi(page, (ui, [i, x]) => ui.setValue(i, x), [id, v]);
const value = (id) => withUi(page, (ui, i) => ui.values[i], id);
const knob = (id, view = "#grid") => `${view} .knob[data-param="${id}"]`;
const readout = (id, view = "#grid") => page.textContent(`${knob(id, view)} .knob-readout`);
const showAdvanced = () => page.evaluate(() => document.body.classList.remove("easy-mode"));
const showEasy = () => page.evaluate(() => document.body.classList.add("easy-mode"));
const near = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol;

describe("readout formats", () => {
    const cases = [
        ["punchFocus", 20, "Full"], ["punchFocus", 20.0005, "Full"], ["punchFocus", 20.5, "21 Hz"],
        ["punchFocus", 999, "999 Hz"], ["punchFocus", 1000, "1.00 kHz"], ["punchFocus", 1200, "1.20 kHz"],
        ["punchFocus", 12000, "12.0 kHz"],
        ["clipDrive", 0, "+0.0 dB"], ["clipDrive", -3.5, "-3.5 dB"], ["clipDrive", 24, "+24.0 dB"],
        ["clipCeiling", 0, "0.0 dBTP"], ["clipCeiling", -0.3, "-0.3 dBTP"],
        ["charBias", -1, "-1.00"], ["charBias", 0.15, "0.15"],
        ["punchAttack", 3, "3.0 ms"], ["punchRelease", 120, "120 ms"], ["masterRelease", 9.96, "10.0 ms"],
        ["clipMix", 25, "25%"], ["chaosAmount", 40.4, "40%"],
    ];
    test("each unit's text, as the knobs show it", async () => {
        for (const [id, v, text] of cases) {
            await set(id, v);
            assert.equal(await readout(id), text, `${id} ${v}`);
        }
        const seconds = await withUi(page, (ui) => ui.formatValue({ unit: "s" }, 1.234));
        assert.equal(seconds, "1.23 s");
    });
});

describe("typing into a knob", () => {
    const cases = [
        ["punchFocus", "12k", 12000, "12.0 kHz"], ["punchFocus", "12 khz", 12000, "12.0 kHz"],
        ["punchFocus", "12000", 12000, "12.0 kHz"], ["punchFocus", "12000 hz", 12000, "12.0 kHz"],
        ["punchFocus", "1.2K", 1200, "1.20 kHz"],
        ["clipDrive", "100", 24, "+24.0 dB"], ["clipDrive", "-3.5 dB", -3.5, "-3.5 dB"],
        ["clipDrive", "  +2  ", 2, "+2.0 dB"], ["clipCeiling", "-1 dbtp", -1, "-1.0 dBTP"],
        ["punchAttack", "1,5", 1.5, "1.5 ms"], ["punchRelease", "2s", 500, "500 ms"],
        ["punchRelease", "0.05 s", 50, "50 ms"], ["clipMix", "50 %", 50, "50%"], ["charBias", "-.5", -0.5, "-0.50"],
        ["clipMix", "abc", null], ["clipMix", "5.", null], ["clipMix", "", null], ["clipMix", "5 dbx", null],
        ["clipMix", "5 5", null], ["clipMix", "1e3", null],
    ];
    test("parses forgivingly, clamps to the range and rejects what is not a number", async () => {
        await showAdvanced();
        for (const [id, text, expect, shown] of cases) {
            await set(id, PARAMS_DEFAULT[id]);
            const before = await value(id);
            await page.click(`${knob(id)} .knob-readout`);
            const input = `${knob(id)} .knob-input`;
            assert.ok(await page.evaluate((k) => document.querySelector(k).classList.contains("editing"), knob(id)));
            await page.fill(input, text);
            await page.press(input, "Enter");
            const v = await value(id);
            if (expect === null) {
                assert.equal(v, before, `${id} "${text}" changes nothing`);
            } else {
                assert.ok(near(v, expect, 1e-9), `${id} "${text}" -> ${v}`);
                assert.equal(await readout(id), shown);
            }
            assert.ok(await page.isHidden(input));
        }
    });

    test("the field is seeded with the bare value; Escape cancels, losing focus commits", async () => {
        await showAdvanced();
        await set("clipCeiling", -0.3);
        await page.click(`${knob("clipCeiling")} .knob-readout`);
        assert.equal(await page.inputValue(`${knob("clipCeiling")} .knob-input`), "-0.3");
        await page.keyboard.type("-5");
        await page.keyboard.press("Escape");
        assert.equal(await value("clipCeiling"), -0.3);
        await set("punchAttack", 1 / 3);
        await page.click(`${knob("punchAttack")} .knob-readout`);
        assert.equal(await page.inputValue(`${knob("punchAttack")} .knob-input`), "0.333");
        await page.keyboard.type("7");
        await page.mouse.click(600, 990);
        assert.equal(await value("punchAttack"), 7);
    });
});

const PARAMS_DEFAULT = {
    punchFocus: 20, clipDrive: 0, clipCeiling: -0.3, punchAttack: 3, punchRelease: 120, clipMix: 100, charBias: 0,
};

describe("knob drawing", () => {
    const arc = (id) => page.evaluate((k) => {
        const root = document.querySelector(k);
        return {
            d: root.querySelector(".knob-value").getAttribute("d"),
            rot: root.querySelector(".knob-indicator").style.getPropertyValue("--knob-angle"),
        };
    }, knob(id));
    const cases = [
        { id: "clipDrive", v: 0, d: null, rot: "0.00deg" },
        { id: "clipDrive", v: 24, d: "M 32.00 3.00 A 29 29 0 0 1 52.51 52.51", rot: "135.00deg" },
        { id: "clipDrive", v: -24, d: "M 11.49 52.51 A 29 29 0 0 1 32.00 3.00", rot: "-135.00deg" },
        { id: "charBias", v: 0.5, d: "M 32.00 3.00 A 29 29 0 0 1 58.79 20.90" },
        { id: "clipMix", v: 0, d: null, rot: "-135.00deg" },
        { id: "clipMix", v: 100, d: "M 11.49 52.51 A 29 29 0 1 1 52.51 52.51" },
        { id: "clipMix", v: 50, d: "M 11.49 52.51 A 29 29 0 0 1 32.00 3.00", rot: "0.00deg" },
    ];
    test("value arc from the origin angle, pointer rotation", async () => {
        for (const c of cases) {
            await set(c.id, c.v);
            const got = await arc(c.id);
            assert.equal(got.d, c.d, `${c.id} ${c.v}`);
            if (c.rot)
                assert.equal(got.rot, c.rot, `${c.id} ${c.v}`);
        }
        const track = await page.getAttribute(`${knob("clipMix")} .knob-track`, "d");
        assert.equal(track, "M 11.49 52.51 A 29 29 0 1 1 52.51 52.51");
    });
});

describe("knob gestures", () => {
    async function drag(id, dy, shift) {
        const box = await page.locator(`${knob(id)} .knob-dial`).boundingBox();
        const x = box.x + box.width / 2;
        const y = box.y + box.height / 2;
        await page.mouse.move(x, y);
        await page.mouse.down();
        if (shift)
            await page.keyboard.down("Shift");
        await page.mouse.move(x + 3, y + dy, { steps: 10 });
        if (shift)
            await page.keyboard.up("Shift");
        await page.mouse.up();
    }

    test("dragging up turns up: 0.006 per pixel, 0.0015 with Shift", async () => {
        await showAdvanced();
        for (const [dy, shift, expect] of [[-100, true, 40], [-100, false, 85], [50, false, 0], [-20, true, 28]]) {
            await set("clipSoftness", 25);
            await drag("clipSoftness", dy, shift);
            assert.ok(near(await value("clipSoftness"), expect, 1e-6), `drag ${dy} shift ${shift}: ${await value("clipSoftness")}`);
        }
        // the same on a skewed knob: a move in normalised space
        await set("punchAttack", 3);
        const n0 = await withUi(page, (ui) => ui.toNorm(ui.PARAMS.punchAttack, 3));
        await drag("punchAttack", -100, true);
        const n1 = await withUi(page, (ui) => ui.toNorm(ui.PARAMS.punchAttack, ui.values.punchAttack));
        assert.ok(near(n1 - n0, 0.15, 1e-6));
        // the plug-in got the last value
        const shown = await value("punchAttack");
        await waitFor(page, (v) => Math.abs(window.__fake.params.punchAttack - v) < 1e-9, shown);
    });

    test("a drag goes on and ends off the knob when the web view refuses the pointer capture", async () => {
        await showAdvanced();
        await page.evaluate(() => {
            window.__savedCapture = Element.prototype.setPointerCapture;
            Element.prototype.setPointerCapture = () => {
                throw new DOMException("refused", "NotFoundError");
            };
        });
        try {
            await set("clipSoftness", 25);
            await drag("clipSoftness", -100, false);
            assert.ok(near(await value("clipSoftness"), 85, 1e-6), `uncaptured drag: ${await value("clipSoftness")}`);
            assert.equal(await page.$eval(knob("clipSoftness"), (k) => k.classList.contains("active")), false);
            // released off the knob: moving over it afterwards turns nothing
            const box = await page.locator(`${knob("clipSoftness")} .knob-dial`).boundingBox();
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
            await page.mouse.move(box.x + box.width / 2, box.y + 5, { steps: 5 });
            assert.ok(near(await value("clipSoftness"), 85, 1e-6));
        } finally {
            await page.evaluate(() => (Element.prototype.setPointerCapture = window.__savedCapture));
        }
    });

    test("the wheel moves by 0.01 (0.002 with Shift), down turns down", async () => {
        await showAdvanced();
        const cases = [[100, false, 24], [-100, false, 26], [100, true, 24.8], [-3, true, 25.2]];
        for (const [dy, shift, expect] of cases) {
            await set("clipSoftness", 25);
            await page.locator(`${knob("clipSoftness")} .knob-dial`).hover();
            if (shift)
                await page.keyboard.down("Shift");
            await page.mouse.wheel(0, dy);
            if (shift)
                await page.keyboard.up("Shift");
            assert.ok(near(await value("clipSoftness"), expect, 1e-9), `wheel ${dy} shift ${shift}`);
        }
    });

    // What the page sent to the plug-in for one parameter since `from` (an index into relayIn).
    const sent = (id, from) => page.evaluate(([i, f]) => window.__fake.relayIn.slice(f).filter((m) => m.name === i).map((m) => m.value), [id, from]);
    const relayCount = () => page.evaluate(() => window.__fake.relayIn.length);
    const fieldState = (id, view = "#grid") => page.evaluate((k) => {
        const root = document.querySelector(k);
        return {
            editing: root.classList.contains("editing"),
            fieldShown: !root.querySelector(".knob-input").hidden,
            focused: document.activeElement === root.querySelector(".knob-input"),
        };
    }, knob(id, view));
    const closed = { editing: false, fieldShown: false, focused: false };

    // Release the pointer away from any control, so that a field left open would be blurred and
    // commit whatever it holds.
    const pressAway = () => page.mouse.click(600, 990);

    describe("double-click returns to the default with one change and no field left open", () => {
        const cases = [
            { name: "on the dial", view: "#grid", id: "punchAttack", part: ".knob-dial", from: 20, def: 3, shown: "3.0 ms" },
            { name: "on the readout", view: "#grid", id: "punchAttack", part: ".knob-readout", from: 20, def: 3, shown: "3.0 ms" },
            { name: "on a big knob's readout", view: "#easy", id: "clipCeiling", part: ".knob-readout", from: -6, def: -0.3, shown: "-0.3 dBTP" },
        ];
        for (const c of cases) {
            test(c.name, async () => {
                await (c.view === "#grid" ? showAdvanced() : showEasy());
                await set(c.id, c.from);
                await pressAway();
                const from = await relayCount();
                await page.dblclick(`${knob(c.id, c.view)} ${c.part}`);
                assert.deepEqual(await fieldState(c.id, c.view), closed);
                await pressAway();
                assert.ok(near(await value(c.id), c.def, 1e-9), `${c.id} ${await value(c.id)}`);
                assert.equal(await readout(c.id, c.view), c.shown);
                const changes = await sent(c.id, from);
                assert.equal(changes.length, 1, `changes sent: ${changes}`);
                assert.ok(near(changes[0], c.def, 1e-6), `sent ${changes[0]}`);
            });
        }

        test("inside a field that was already open, a double-click only selects the text", async () => {
            await showAdvanced();
            await set("punchAttack", 20);
            await page.click(`${knob("punchAttack")} .knob-readout`);
            await page.keyboard.type("7");
            const from = await relayCount();
            await page.dblclick(`${knob("punchAttack")} .knob-input`);
            assert.equal(await value("punchAttack"), 20);
            assert.equal((await fieldState("punchAttack")).focused, true);
            await page.keyboard.press("Enter");
            assert.equal(await value("punchAttack"), 7);
            const changes = await sent("punchAttack", from);
            assert.equal(changes.length, 1, `changes sent: ${changes}`);
            assert.ok(near(changes[0], 7, 1e-6), `sent ${changes[0]}`);
        });
    });

    describe("pressing another control while a field is open closes it as losing focus does", () => {
        const released = () => page.evaluate(() => window.__fake.counts.releaseKeyboardFocus ?? 0);
        const cases = [
            { name: "another knob's dial", text: "7", press: knob("clipSoftness") + " .knob-dial", expect: 7 },
            { name: "the same knob's dial", text: "7", press: knob("punchAttack") + " .knob-dial", expect: 7 },
            { name: "another knob's dial, text that does not parse", text: "abc", press: knob("clipSoftness") + " .knob-dial", expect: 20 },
            { name: "a switch button", text: "7", press: '#grid .toggle[data-param="punchMonitor"]', expect: 7, undo: ["punchMonitor", false] },
            { name: "a name on the character scale", text: "7", press: "#grid .character-scale button:nth-child(2)", expect: 7, undo: ["charMorph", 0] },
        ];
        for (const c of cases) {
            test(c.name, async () => {
                await showAdvanced();
                await set("punchAttack", 20);
                await pressAway();
                await page.click(`${knob("punchAttack")} .knob-readout`);
                await page.keyboard.type(c.text);
                await page.waitForTimeout(30);
                const before = await released();
                await page.click(c.press);
                // committed (or dropped) and closed at once, the keyboard back with the host
                assert.deepEqual(await fieldState("punchAttack"), closed);
                assert.equal(await value("punchAttack"), c.expect);
                await waitFor(page, (n) => (window.__fake.counts.releaseKeyboardFocus ?? 0) > n, before);
                assert.notEqual(await page.evaluate(() => document.activeElement.tagName), "INPUT");
                if (c.undo)
                    await set(...c.undo);
            });
        }

        test("a knob pressed while the preset name field is open leaves saving without saving", async () => {
            await showAdvanced();
            await page.click(".preset-save");
            await page.keyboard.type("Mine");
            const before = await released();
            await page.click(knob("clipSoftness") + " .knob-dial");
            assert.equal(await page.isHidden(".preset-input"), true);
            await waitFor(page, (n) => (window.__fake.counts.releaseKeyboardFocus ?? 0) > n, before);
            assert.deepEqual(await page.evaluate(() => window.__fake.calls.filter((x) => x.name === "savePreset")), []);
        });
    });
});

describe("switches", () => {
    const monitorState = () => withUi(page, (ui) => ({
        values: ["clipMonitor", "delta", "bypass"].map((id) => ui.values[id]),
        lit: ["clipMonitor", "delta", "bypass"].map((id) => [...document.querySelectorAll(`.toggle[data-param="${id}"]`)].every((b) => b.classList.contains("on"))),
    }));

    test("monitor modes exclude each other on clicks only", async () => {
        await showAdvanced();
        for (const id of ["clipMonitor", "delta", "bypass"])
            await set(id, false);
        await page.click('#grid .toggle[data-param="bypass"]');
        assert.deepEqual((await monitorState()).values, [false, false, true]);
        await page.click('#grid .toggle[data-param="delta"]');
        assert.deepEqual(await monitorState(), { values: [false, true, false], lit: [false, true, false] });
        await page.click('#grid .toggle[data-param="delta"]');
        assert.deepEqual((await monitorState()).values, [false, false, false]);
        // the easy view's Clip Monitor clears a Delta set in the advanced view
        await set("delta", true);
        await showEasy();
        await page.click('#easy .toggle[data-param="clipMonitor"]');
        assert.deepEqual((await monitorState()).values, [true, false, false]);
        // several on at once, set from elsewhere, are shown as they are
        await set("delta", true);
        await set("bypass", true);
        assert.deepEqual(await monitorState(), { values: [true, true, true], lit: [true, true, true] });
        // each went to the plug-in as its own switch
        await waitFor(page, () => window.__fake.params.delta === true && window.__fake.params.bypass === true);
        for (const id of ["clipMonitor", "delta", "bypass"])
            await set(id, false);
    });

    test("a non-monitor switch touches nothing else; the choice control sets the index", async () => {
        await showAdvanced();
        await set("clipMonitor", true);
        await page.click('#grid .toggle[data-param="truePeak"]');
        assert.equal(await value("truePeak"), false);
        assert.equal(await value("clipMonitor"), true);
        await set("clipMonitor", false);
        await set("truePeak", true);

        const options = await page.$$eval('.combo[data-param="oversampling"] option', (os) => os.map((o) => [o.value, o.textContent]));
        assert.deepEqual(options, [["0", "Off"], ["1", "2x"], ["2", "4x"], ["3", "8x"], ["4", "16x"]]);
        await page.selectOption('.combo[data-param="oversampling"] select', "4");
        assert.equal(await value("oversampling"), 4);
        await waitFor(page, () => window.__fake.params.oversampling === 4);
        await set("oversampling", 2);
    });

    test("section switches mark their panel bypassed", async () => {
        await showAdvanced();
        const bypassed = (p) => page.evaluate((name) => document.querySelector(`.panel[data-panel="${name}"]`).classList.contains("bypassed"), p);
        assert.equal(await bypassed("chaos"), true);
        assert.equal(await bypassed("character"), false);
        await page.click('.panel[data-panel="character"] .section-switch');
        assert.equal(await value("charOn"), false);
        assert.equal(await bypassed("character"), true);
        const sw = await page.evaluate(() => {
            const s = document.querySelector('.panel[data-panel="character"] .section-switch');
            return [s.title, s.getAttribute("aria-label"), s.classList.contains("on")];
        });
        assert.deepEqual(sw, ["Switch this section in or out", "Switch this section in or out", false]);
        await page.click('.panel[data-panel="character"] .section-switch');
        assert.equal(await bypassed("character"), false);
    });
});

describe("character scale", () => {
    const lit = () => page.$$eval(".character-scale", (scales) =>
        scales.map((s) => [...s.children].filter((b) => b.classList.contains("on")).map((b) => b.textContent).join()));
    test("lights the nearest name; exactly half-way keeps the earlier one", async () => {
        const cases = [[0, "Clean"], [16.6665, "Clean"], [16.7, "Warm"], [50, "Warm"], [50.0002, "Analog"],
            [83.3335, "Analog"], [83.34, "Fold"], [100, "Fold"]];
        for (const [v, name] of cases) {
            await set("charMorph", v);
            assert.deepEqual(await lit(), [name, name], `morph ${v}`);
        }
    });
    test("a click on a name sets the morph to its point", async () => {
        await showEasy();
        await page.click('#easy .character-scale button:nth-child(3)');
        assert.equal(await value("charMorph"), 66.667);
        assert.equal(await readout("charMorph", "#easy"), "67%");
        assert.deepEqual(await lit(), ["Analog", "Analog"]);
        await set("charMorph", 0);
    });
});

describe("dimming", () => {
    const dimmed = (id) => page.$$eval(`[data-param="${id}"]`, (els) => els.filter((e) => !e.classList.contains("section-switch")).map((e) => e.classList.contains("dimmed")));
    test("follows Clip Target, Character, Punch and Chaos in both views", async () => {
        await set("targetOn", true);
        assert.deepEqual(await dimmed("clipDrive"), [true, true]);
        for (const id of ["targetAmount", "targetSpeed", "targetMaxDrive"])
            assert.deepEqual(await dimmed(id), [false], id);
        await set("targetOn", false);
        assert.deepEqual(await dimmed("clipDrive"), [false, false]);
        assert.deepEqual(await dimmed("targetAmount"), [true]);

        await set("charOn", false);
        assert.deepEqual(await dimmed("charMorph"), [true, true]);
        assert.deepEqual(await page.$$eval(".character-scale", (s) => s.map((e) => e.classList.contains("dimmed"))), [true, true]);
        for (const id of ["charColor", "charAsymmetry", "charHarmonics", "charBias"])
            assert.deepEqual(await dimmed(id), [true], id);
        await set("charOn", true);
        assert.deepEqual(await page.$$eval(".character-scale", (s) => s.map((e) => e.classList.contains("dimmed"))), [false, false]);

        await set("punchOn", false);
        assert.deepEqual(await dimmed("punchAmount"), [true, true, true]);
        for (const id of ["punchSensitivity", "punchAttack", "punchRelease", "punchFocus", "punchMonitor"])
            assert.deepEqual(await dimmed(id), [true], id);
        await set("punchOn", true);
        assert.deepEqual(await dimmed("punchAmount"), [false, false, false]);

        await set("chaosOn", true);
        assert.deepEqual(await dimmed("chaosAmount"), [false]);
        await set("chaosOn", false);
        assert.deepEqual(await dimmed("chaosAmount"), [true]);
    });
});

describe("chaos note and pulse", () => {
    const chaos = () => page.evaluate(() => {
        const p = document.querySelector('.panel[data-panel="chaos"]');
        return { note: p.querySelector(".chaos-note").textContent, live: p.classList.contains("chaos-live"), rate: p.style.getPropertyValue("--chaos-rate") };
    });
    test("the note follows the amount; the pulse runs only when on and above 0.5 %", async () => {
        const off = "Off at zero \u2013 nothing in the signal path";
        const mod = "Modulation only \u2013 bitcrusher from 50%";
        const crush = "Bitcrusher fading in";
        const cases = [
            [false, 40, mod, false, ""], [true, 40, mod, true, "2.04s"], [true, 0.5, off, false, ""],
            [true, 0.6, mod, true, "2.40s"], [true, 49.9, mod, true, "1.84s"], [true, 50, crush, true, "1.84s"],
            [true, 100, crush, true, "0.16s"], [false, 100, crush, false, ""], [true, 0, off, false, ""],
        ];
        for (const [on, a, note, live, rate] of cases) {
            await set("chaosOn", on);
            await set("chaosAmount", a);
            assert.deepEqual(await chaos(), { note, live, rate }, `on ${on} amount ${a}`);
        }
        await set("chaosOn", false);
    });
});

describe("the two views", () => {
    test("easy and advanced layouts hold the controls in their places", async () => {
        const layout = await page.evaluate(() => ({
            panels: [...document.querySelectorAll("#grid > .panel")].map((p) => p.dataset.panel),
            titles: [...document.querySelectorAll("#grid .panel-head h2")].map((h) => h.textContent),
            easyKnobs: [...document.querySelectorAll("#easy .easy-knobs .knob")].map((k) => [k.dataset.param, k.querySelector(".knob-label").textContent, k.classList.contains("big")]),
            easyToggles: [...document.querySelectorAll("#easy .monitor-col .toggle")].map((t) => t.textContent),
            advToggles: [...document.querySelectorAll("#grid .monitor-col .toggle")].map((t) => t.textContent),
            clipper: [...document.querySelectorAll('.panel[data-panel="clipper"] .knob')].map((k) => k.dataset.param),
            headers: [...document.getElementById("header-controls").children].map((c) => c.className),
            bigMorph: document.querySelector('.panel[data-panel="character"] .knob.big .knob-label').textContent,
            bigChaos: document.querySelector('.panel[data-panel="chaos"] .knob.big .knob-label').textContent,
        }));
        assert.deepEqual(layout.panels, ["clipper", "character", "master", "punch-memory", "chaos", "metering"]);
        assert.deepEqual(layout.titles, ["Clipper", "Character", "Master", "Punch Memory", "Chaos", "Metering"]);
        assert.deepEqual(layout.easyKnobs, [["clipDrive", "Input", true], ["charMorph", "Character", true], ["punchAmount", "Punch", true], ["clipCeiling", "Ceiling", true]]);
        assert.deepEqual(layout.easyToggles, ["Auto Gain", "Clip Monitor", "Bypass"]);
        assert.deepEqual(layout.advToggles, ["Clip Monitor", "Delta", "Bypass"]);
        assert.deepEqual(layout.clipper, ["clipDrive", "clipCeiling", "clipSoftness", "punchAmount", "clipStereoLink", "clipMix", "targetAmount", "targetSpeed", "targetMaxDrive"]);
        assert.deepEqual(layout.headers, ["preset-bar", "ab-control", "combo zoom", "combo view-switch"]);
        assert.equal(layout.bigMorph, "Morph");
        assert.equal(layout.bigChaos, "Amount");
    });

    // Each panel's four screws are 16 x 16 px, 7 px in from each corner of its padding box.
    // Everything a panel shows is measured against them (knobs by their whole box, label
    // included), in design pixels, at every zoom step; the easy view has no panels.
    test("no control in a panel lies on one of its screws, at every zoom", async () => {
        const CONTROLS = [
            ".knob", "button", "select", "canvas", ".tile", ".clip-readout", ".combo-label", ".meter-name",
            ".meter-side", ".meter-mark", ".meter-readout", ".chaos-note", ".panel-head h2",
        ].join(", ");
        const measure = () => page.evaluate((selector) => {
            const stage = document.getElementById("stage");
            const scale = stage.getBoundingClientRect().width / stage.offsetWidth;
            const s0 = stage.getBoundingClientRect();
            const box = (e) => {
                const r = e.getBoundingClientRect();
                return { l: (r.left - s0.left) / scale, t: (r.top - s0.top) / scale, r: (r.right - s0.left) / scale, b: (r.bottom - s0.top) / scale };
            };
            const found = { panels: 0, controls: 0, overlaps: [], outside: [] };
            for (const p of document.querySelectorAll(".panel")) {
                if (!p.getClientRects().length)
                    continue;
                found.panels += 1;
                const cs = getComputedStyle(p);
                const pb = box(p);
                const inner = {
                    l: pb.l + parseFloat(cs.borderLeftWidth), t: pb.t + parseFloat(cs.borderTopWidth),
                    r: pb.r - parseFloat(cs.borderRightWidth), b: pb.b - parseFloat(cs.borderBottomWidth),
                };
                const screws = [[inner.l + 7, inner.t + 7], [inner.r - 23, inner.t + 7], [inner.l + 7, inner.b - 23], [inner.r - 23, inner.b - 23]]
                    .map(([l, t]) => ({ l, t, r: l + 16, b: t + 16 }));
                for (const e of p.querySelectorAll(selector)) {
                    const c = box(e);
                    if (c.r - c.l <= 0 || c.b - c.t <= 0)
                        continue;
                    found.controls += 1;
                    const name = `${p.dataset.panel}: ${e.dataset.param ?? e.className ?? e.tagName} "${e.textContent.slice(0, 16)}"`;
                    const eps = 0.01;
                    screws.forEach((w, i) => {
                        if (c.l < w.r - eps && c.r > w.l + eps && c.t < w.b - eps && c.b > w.t + eps)
                            found.overlaps.push(`${name} on screw ${i}`);
                    });
                    if (c.l < pb.l - eps || c.t < pb.t - eps || c.r > pb.r + eps || c.b > pb.b + eps)
                        found.outside.push(name);
                }
            }
            return found;
        }, CONTROLS);

        for (const [view, panels] of [["advanced", 6], ["easy", 0]]) {
            await (view === "easy" ? showEasy() : showAdvanced());
            for (const zoom of [70, 80, 90, 100, 110, 120]) {
                const size = { width: Math.round(12.2 * zoom), height: Math.round(10.08 * zoom) };
                await page.setViewportSize(size);
                await waitFor(page, (z) => Math.abs(document.getElementById("stage").getBoundingClientRect().width - 12.2 * z) < 1, zoom);
                const got = await measure();
                const at = `${view} view at ${zoom} %`;
                assert.equal(got.panels, panels, at);
                if (panels > 0)
                    assert.ok(got.controls > 50, `${at}: ${got.controls} controls measured`);
                assert.deepEqual(got.overlaps, [], at);
                assert.deepEqual(got.outside, [], at);
            }
        }
        await page.setViewportSize({ width: 1220, height: 1008 });
    });
});
