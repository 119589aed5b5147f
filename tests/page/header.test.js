// The header (preset bar, A/B, zoom, view switch), the settings dialog, the update notice,
// toasts and the learn flow, against the fake plug-in.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, withUi, fakeCalls, waitFor } from "./harness.js";

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

async function ready(options = {}) {
    const r = await openPage(browser, { ...options, backend: { meters: "hold", ...(options.backend ?? {}) } });
    await waitFor(r.page, () => window.__fake.counts.getAllParams >= 1 && window.__fake.counts.getPresets >= 1);
    await r.page.waitForTimeout(30);
    return r;
}

// Native calls other than the keyboard hand-back that follows every click.
// The update notice's own view-state asks at 2.5 s and 9 s are left out too.
const ownCalls = async (page) => (await fakeCalls(page)).filter((c) => c.name !== "releaseKeyboardFocus" && c.name !== "getViewState");
const callNames = async (page) => (await ownCalls(page)).map((c) => c.name);
const clearCalls = (page) => page.evaluate(() => (window.__fake.calls.length = 0));
const listState = (page) => page.evaluate(() => ({
    open: !document.querySelector(".preset-list").hidden,
    display: document.querySelector(".preset-display").textContent,
    items: [...document.querySelectorAll(".preset-item")].map((i) => i.querySelector(".preset-item-name").textContent),
    current: [...document.querySelectorAll(".preset-item.current")].map((i) => i.querySelector(".preset-item-name").textContent),
    dividers: [...document.querySelectorAll(".preset-divider")].map((d) => d.textContent),
}));

describe("preset bar", () => {
    let page;
    let context;
    before(async () => {
        ({ page, context } = await ready());
    });
    after(async () => context?.close());

    const setCurrent = (name) => withUi(page, (ui, n) => {
        window.__fake.presetInfo.current = n;
        ui.applyPresetInfo(window.__fake.presetList());
    }, name);

    test("lists presets grouped under dividers, the current one highlighted", async () => {
        await setCurrent("Modern Master");
        const s = await listState(page);
        assert.deepEqual(s.dividers, ["basics", "clean mastering", "your presets"]);
        assert.deepEqual(s.items, ["Init", "Modern Master", "Transparent 1 dB", "alpha", "Beta"]);
        assert.deepEqual(s.current, ["Modern Master"]);
        assert.equal(s.display, "Modern Master");
        const deletes = await page.$$eval(".preset-delete", (d) => d.map((e) => [e.textContent, e.title, e.previousElementSibling.textContent]));
        assert.deepEqual(deletes, [["\u00d7", "delete preset", "alpha"], ["\u00d7", "delete preset", "Beta"]]);
        // the style sheet prints the dividers in capitals
        const transform = await page.$eval(".preset-divider", (d) => getComputedStyle(d).textTransform);
        assert.equal(transform, "uppercase");
    });

    test("an empty list says so; an empty current name shows Init; an empty answer is ignored", async () => {
        await withUi(page, (ui) => ui.applyPresetInfo({ current: "", presets: "nonsense" }));
        let s = await listState(page);
        assert.deepEqual([s.display, s.dividers, s.items], ["Init", ["no presets found"], []]);
        await withUi(page, (ui) => ui.applyPresetInfo(null));
        s = await listState(page);
        assert.deepEqual(s.dividers, ["no presets found"]);
        // stepping an empty list does nothing
        await clearCalls(page);
        await page.click(".preset-next");
        await page.waitForTimeout(30);
        assert.deepEqual(await callNames(page), []);
        await setCurrent("Init");
    });

    const steps = [
        { current: "Beta", button: ".preset-next", expect: "Init", name: "› on the last entry wraps to the first" },
        { current: "Init", button: ".preset-prev", expect: "Beta", name: "‹ on the first entry wraps to the last" },
        { current: "Modern Master", button: ".preset-next", expect: "Transparent 1 dB", name: "› steps on" },
        { current: "Unknown", button: ".preset-next", expect: "Init", name: "› from a name not in the list chooses the first" },
        { current: "Unknown", button: ".preset-prev", expect: "alpha", name: "‹ from a name not in the list chooses the second-to-last" },
    ];
    for (const c of steps) {
        test(c.name, async () => {
            await setCurrent(c.current);
            await clearCalls(page);
            await page.click(c.button);
            await waitFor(page, () => window.__fake.calls.some((x) => x.name === "getAllParams"));
            const calls = await ownCalls(page);
            assert.deepEqual(calls.map((x) => [x.name, x.params]), [["loadPreset", [c.expect]], ["getAllParams", []]]);
            // the answered name is shown and highlighted, whether or not the old one was listed
            const s = await listState(page);
            assert.deepEqual([s.display, s.current], [c.expect, [c.expect]]);
        });
    }

    test("choosing from the list loads it, closes the list and re-reads values", async () => {
        await setCurrent("Init");
        await page.evaluate(() => (window.__fake.params.clipDrive = 4));
        await page.click(".preset-display");
        assert.equal((await listState(page)).open, true);
        await clearCalls(page);
        await page.click(".preset-item-name >> text=Modern Master");
        await waitFor(page, () => document.querySelector('#easy .knob[data-param="clipDrive"] .knob-readout').textContent === "+4.0 dB");
        const s = await listState(page);
        assert.deepEqual([s.open, s.display, s.current], [false, "Modern Master", ["Modern Master"]]);
        assert.deepEqual((await ownCalls(page)).map((x) => x.name), ["loadPreset", "getAllParams"]);
        await page.evaluate(() => (window.__fake.params.clipDrive = 0));
    });

    test("a press outside the bar closes the list; the display toggles it", async () => {
        await page.click(".preset-display");
        assert.equal((await listState(page)).open, true);
        await page.mouse.click(600, 990);
        assert.equal((await listState(page)).open, false);
        await page.click(".preset-display");
        await page.click(".preset-display");
        assert.equal((await listState(page)).open, false);
    });

    test("the × deletes a user preset without loading it, and the list stays open", async () => {
        await setCurrent("Init");
        await page.click(".preset-display");
        await clearCalls(page);
        await page.hover(".preset-item:has-text('alpha')");
        await page.click(".preset-item:has-text('alpha') .preset-delete");
        await waitFor(page, () => ![...document.querySelectorAll(".preset-item-name")].some((b) => b.textContent === "alpha"));
        assert.deepEqual((await ownCalls(page)).map((x) => [x.name, x.params]), [["deletePreset", ["alpha"]]]);
        const s = await listState(page);
        assert.equal(s.open, true);
        assert.equal(s.display, "Init");
        await page.mouse.click(600, 990);
        await page.evaluate(() => window.__fake.presetInfo.presets.splice(3, 0, { name: "alpha", factory: false, category: "" }));
    });

    test("saving: starts empty on Init, Escape and blur save nothing, blank saves nothing, Enter saves", async () => {
        await setCurrent("Init");
        await clearCalls(page);
        const field = ".preset-input";
        await page.click(".preset-save");
        assert.equal(await page.inputValue(field), "");
        assert.ok(await page.isHidden(".preset-display"));
        assert.equal(await page.evaluate(() => document.activeElement.className), "preset-input");
        await page.keyboard.type("Nope");
        await page.keyboard.press("Escape");
        assert.ok(await page.isHidden(field));
        assert.equal((await listState(page)).display, "Init");

        await page.click(".preset-save");
        await page.keyboard.type("Nope");
        await page.mouse.click(600, 990);
        assert.ok(await page.isHidden(field));

        await page.click(".preset-save");
        await page.keyboard.type("   ");
        await page.keyboard.press("Enter");
        assert.ok(await page.isHidden(field));
        await page.waitForTimeout(30);
        assert.deepEqual(await callNames(page), []);

        // a key in the field goes no further than the field
        await page.evaluate(() => {
            window.__keys = 0;
            document.addEventListener("keydown", () => (window.__keys += 1));
        });
        await page.click(".preset-save");
        await page.keyboard.type("  My Song ");
        await page.keyboard.press("Enter");
        await waitFor(page, () => document.querySelector(".preset-display").textContent === "My Song");
        assert.equal(await page.evaluate(() => window.__keys), 0);
        assert.deepEqual((await ownCalls(page)).map((x) => [x.name, x.params]), [["savePreset", ["My Song"]]]);
        const s = await listState(page);
        assert.equal(s.items.at(-1), "My Song");

        // a user preset as current seeds the field with its name
        await page.click(".preset-save");
        assert.equal(await page.inputValue(field), "My Song");
        await page.keyboard.press("Escape");
    });

    test("a save the plug-in could not write shows a message; one it wrote or refused shows none", async () => {
        const toasts = () => page.evaluate(() => [...document.querySelectorAll(".toast")].map((e) => ({
            title: e.querySelector(".toast-title").textContent,
            body: e.querySelector(".toast-body").textContent,
            hint: e.querySelector(".toast-hint")?.textContent ?? null,
        })));
        const saveAs = async (name) => {
            await page.click(".preset-save");
            await page.fill(".preset-input", name);
            await page.keyboard.press("Enter");
            await waitFor(page, () => window.__fake.calls.some((c) => c.name === "savePreset"));
            await page.waitForTimeout(50);
        };

        for (const saveFailed of [false, undefined]) {
            await page.evaluate((failed) => {
                window.__fake.handlers.savePreset = () => ({ ...window.__fake.presetList(), ...(failed === undefined ? {} : { saveFailed: failed }) });
            }, saveFailed);
            await clearCalls(page);
            await saveAs("Written");
            assert.deepEqual(await toasts(), [], `saveFailed ${saveFailed}`);
        }

        await page.evaluate(() => {
            window.__fake.handlers.savePreset = () => ({ ...window.__fake.presetList(), saveFailed: true });
        });
        await clearCalls(page);
        const before = (await listState(page)).display;
        await saveAs("Full <b>Disk</b>");
        assert.deepEqual(await toasts(), [{
            title: "Preset not saved",
            body: "\u201cFull <b>Disk</b>\u201d could not be written to the presets folder: the disk may be full or the folder read-only.",
            hint: "click to dismiss",
        }]);
        assert.equal((await listState(page)).display, before, "the current name stays as the plug-in answers it");
        await page.click(".toast");
        await page.waitForTimeout(500);
        assert.deepEqual(await toasts(), []);
        await page.evaluate(() => delete window.__fake.handlers.savePreset);
    });

    test("names from the plug-in are shown as text, never as markup", async () => {
        const evil = "<img src=x onerror=\"window.__pwned=1\">";
        await withUi(page, (ui, name) => ui.applyPresetInfo({ current: name, presets: [{ name, factory: false, category: "" }, { name: "ok", factory: true, category: "<b>x</b>" }] }), evil);
        await page.click(".preset-display");
        const got = await page.evaluate(() => ({
            imgs: document.querySelectorAll(".preset-bar img, .preset-bar b").length,
            display: document.querySelector(".preset-display").textContent,
            item: document.querySelector(".preset-item-name").textContent,
            dividers: [...document.querySelectorAll(".preset-divider")].map((d) => d.textContent),
        }));
        await page.waitForTimeout(50);
        assert.deepEqual(got, { imgs: 0, display: evil, item: evil, dividers: ["your presets", "<b>x</b>"] });
        assert.equal(await page.evaluate(() => window.__pwned), undefined);
        await page.mouse.click(600, 990);
        await setCurrent("Init");
    });
});

describe("A/B, zoom and view switch", () => {
    test("A while on A sends nothing; B switches, cools the palette, re-reads twice and the presets", async () => {
        const { page, context } = await ready();
        await clearCalls(page);
        await page.click(".ab-control button:has-text('A')");
        await page.waitForTimeout(200);
        assert.deepEqual(await callNames(page), []);
        const titles = () => page.$$eval(".ab-control button", (bs) => bs.map((b) => [b.title, b.classList.contains("on")]));
        assert.deepEqual(await titles(), [["You are on A", true], ["Switch to B", false]]);

        await page.evaluate(() => (window.__fake.params.clipDrive = -5));
        await page.click(".ab-control button:has-text('B')");
        await waitFor(page, () => window.__fake.calls.filter((c) => c.name === "getAllParams").length === 2);
        const calls = await ownCalls(page);
        assert.deepEqual(calls.map((c) => [c.name, c.params]), [["abSetSlot", [1]], ["getAllParams", []], ["getPresets", []], ["getAllParams", []]]);
        const gap = calls[3].t - calls[1].t;
        assert.ok(gap >= 115 && gap < 3000, `second re-read ${gap} ms after the first`);
        assert.deepEqual(await titles(), [["Switch to A", false], ["You are on B", true]]);
        assert.ok(await page.evaluate(() => document.documentElement.classList.contains("slot-b")));
        assert.equal(await page.textContent('#easy .knob[data-param="clipDrive"] .knob-readout'), "-5.0 dB");

        // the palette really turns: the accent token differs under slot-b
        const accents = await page.evaluate(() => {
            const b = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
            document.documentElement.classList.remove("slot-b");
            const a = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
            document.documentElement.classList.add("slot-b");
            return [a, b];
        });
        assert.deepEqual(accents.map((s) => s.toLowerCase()), ["#b5e3d0", "#b5d4e3"]);

        // an answer that is not a number counts as the slot asked for
        await page.evaluate(() => (window.__fake.handlers.abSetSlot = () => "?"));
        await clearCalls(page);
        await page.click(".ab-control button:has-text('A')");
        await waitFor(page, () => !document.documentElement.classList.contains("slot-b"));
        assert.deepEqual((await ownCalls(page))[0], { name: "abSetSlot", params: [0], t: (await ownCalls(page))[0].t });
        await context.close();
    });

    test("zoom steps and view buttons tell the plug-in; the page does not rescale on its own", async () => {
        const { page, context } = await ready();
        const zoom = await page.$$eval(".zoom option", (os) => os.map((o) => [o.value, o.textContent]));
        assert.deepEqual(zoom, [["70", "70%"], ["80", "80%"], ["90", "90%"], ["100", "100%"], ["110", "110%"], ["120", "120%"]]);
        assert.equal(await page.$eval(".zoom .combo-label", (l) => l.textContent), "Zoom");
        await clearCalls(page);
        const before = await page.$eval("#stage", (s) => s.style.transform);
        await page.selectOption(".zoom select", "120");
        await page.click(".view-switch .mode-button:has-text('Advanced')");
        await page.click(".view-switch .mode-button:has-text('Advanced')");
        await page.click(".view-switch .mode-button:has-text('Easy')");
        await page.waitForTimeout(30);
        const calls = (await ownCalls(page)).map((c) => [c.name, c.params]);
        assert.deepEqual(calls, [["setEditorScale", [120]], ["setEasyMode", [false]], ["setEasyMode", [false]], ["setEasyMode", [true]]]);
        assert.equal(await page.$eval("#stage", (s) => s.style.transform), before);
        assert.ok(await page.evaluate(() => document.body.classList.contains("easy-mode")));
        const lit = await page.$$eval(".view-switch .mode-button", (bs) => bs.map((b) => b.classList.contains("on")));
        assert.deepEqual(lit, [true, false]);
        await context.close();
    });
});

describe("settings dialog", () => {
    test("opens from the gear, asks for the view state, switches the update check, closes", async () => {
        const { page, context } = await ready({ clock: true });
        const dialog = () => page.evaluate(() => {
            const o = document.querySelector(".overlay");
            return {
                open: !o.hidden,
                checked: o.querySelector("input[type=checkbox]").checked,
                box: o.querySelector(".update-box").hidden ? null : o.querySelector(".update-box").textContent,
            };
        });
        assert.equal((await dialog()).open, false);
        assert.deepEqual(await page.$eval(".settings-gear", (g) => [g.title, g.getAttribute("aria-label")]), ["Settings", "Settings"]);
        await page.evaluate(() => Object.assign(window.__fake.viewState, { update: "0.6.0", updateCheck: false }));
        await clearCalls(page);
        await page.click(".settings-gear");
        await waitFor(page, () => !document.querySelector(".overlay .update-box").hidden);
        assert.deepEqual(await dialog(), { open: true, checked: false, box: "Version 0.6.0 is available - download it from your account" });
        assert.deepEqual((await fakeCalls(page)).map((c) => c.name).filter((n) => n !== "releaseKeyboardFocus"), ["getViewState"]);
        const texts = await page.$eval(".settings-dialog", (d) => d.innerText);
        for (const t of ["Settings", "Tell me when a new version is available", "Off means the plug-in never contacts the internet on its own.", "Close"])
            assert.ok(texts.toLowerCase().includes(t.toLowerCase()), t);

        await page.click(".settings-dialog input[type=checkbox]");
        await page.click(".update-box .link-button");
        await page.waitForTimeout(30);
        const calls = (await ownCalls(page)).map((c) => [c.name, c.params]);
        assert.deepEqual(calls, [["setUpdateCheck", [true]], ["openAccountPage", []]]);

        // a press on the panel keeps it open, on the backdrop closes it
        await page.click(".settings-dialog .dialog-title");
        assert.equal((await dialog()).open, true);
        await page.mouse.click(5, 500);
        assert.equal((await dialog()).open, false);
        await page.click(".settings-gear");
        await page.click(".dialog-actions button:has-text('Close')");
        assert.equal((await dialog()).open, false);
        await context.close();
    });
});

describe("update notice", () => {
    const toast = (page) => page.evaluate(() => {
        const t = document.querySelectorAll(".toast");
        return [...t].map((e) => ({
            title: e.querySelector(".toast-title").textContent,
            body: e.querySelector(".toast-body").textContent,
            hint: e.querySelector(".toast-hint")?.textContent ?? null,
            visible: e.classList.contains("visible"),
        }));
    });

    test("an update known at 2.5 s is announced once; the 9 s ask does nothing", async () => {
        const { page, context } = await ready({ clock: true, backend: { viewState: { update: "0.5.0" } } });
        assert.deepEqual(await toast(page), []);
        await page.clock.runFor(2400);
        assert.deepEqual(await toast(page), [], "nothing before 2.5 s");
        await page.clock.runFor(200);
        await page.clock.runFor(50);
        assert.deepEqual(await toast(page), [{
            title: "Meraxtor 0.5.0 is available",
            body: "You are running 0.4.5. Download the new one from your account",
            hint: "click to dismiss",
            visible: true,
        }]);
        const asks = await page.evaluate(() => window.__fake.calls.filter((c) => c.name === "getViewState").length);
        await page.clock.runFor(7000);
        assert.equal(await page.evaluate(() => window.__fake.calls.filter((c) => c.name === "getViewState").length), asks);
        assert.equal((await toast(page)).length, 1);

        // "your account" opens the account page and leaves the notice up
        await page.click(".toast .link-button");
        await page.clock.runFor(600);
        assert.equal((await toast(page)).length, 1);
        assert.ok((await callNames(page)).includes("openAccountPage"));

        // the settings dialog shows the news without a second notice
        await page.click(".settings-gear");
        await page.clock.runFor(50);
        assert.equal(await page.$eval(".update-box", (b) => b.hidden), false);
        await page.click(".dialog-actions button");
        assert.equal((await toast(page)).length, 1);

        // a click anywhere on the notice dismisses it
        await page.click(".toast .toast-title");
        await page.clock.runFor(450);
        assert.deepEqual(await toast(page), []);
        await context.close();
    });

    test("news found late is announced at 9 s; without news nothing shows", async () => {
        for (const late of [true, false]) {
            const { page, context } = await ready({ clock: true });
                await page.clock.runFor(3000);
            assert.deepEqual(await toast(page), []);
            if (late)
                await page.evaluate(() => (window.__fake.viewState.update = "1.0.0"));
            await page.clock.runFor(5900);
            assert.deepEqual(await toast(page), [], "nothing before 9 s");
            await page.clock.runFor(200);
            await page.clock.runFor(50);
            const t = await toast(page);
            assert.deepEqual(t.map((x) => x.title), late ? ["Meraxtor 1.0.0 is available"] : []);
            await context.close();
        }
    });
});

describe("toasts", () => {
    test("a new toast removes the one on screen at once, also one fading out", async () => {
        const { page, context } = await ready({ clock: true });
        const shown = () => page.$$eval(".toast", (t) => t.map((e) => e.querySelector(".toast-title").textContent));
        await withUi(page, (ui) => ui.showToast("first", "body", { dismissable: true }));
        await withUi(page, (ui) => ui.showToast("second", "body", { dismissable: true }));
        assert.deepEqual(await shown(), ["second"]);
        await page.clock.runFor(50);
        await page.click(".toast");
        await page.clock.runFor(100);
        assert.deepEqual(await shown(), ["second"], "fading out for 400 ms");
        await withUi(page, (ui) => ui.showToast("third", "body", { holdMs: 1000 }));
        assert.deepEqual(await shown(), ["third"]);
        await page.clock.runFor(500);
        assert.deepEqual(await shown(), ["third"], "the old fade-out leaves the new toast alone");
        await page.clock.runFor(1000);
        assert.deepEqual(await shown(), []);
        await context.close();
    });
});

describe("learn", () => {
    const button = (page) => page.$eval(".learn-button", (b) => [b.textContent, b.classList.contains("on")]);

    test("pressing twice cancels: no suggestion", async () => {
        const { page, context } = await ready();
        await clearCalls(page);
        await page.click(".view-switch .mode-button:has-text('Advanced')");
        await page.click(".learn-button");
        assert.deepEqual(await button(page), ["Listening", true]);
        await page.click(".learn-button");
        assert.deepEqual(await button(page), ["Learn", false]);
        await page.waitForTimeout(50);
        const calls = (await callNames(page)).filter((n) => n.startsWith("learn"));
        assert.deepEqual(calls, ["learnBegin", "learnCancel"]);
        assert.equal(await page.$$eval(".toast", (t) => t.length), 0);
        assert.equal(await page.evaluate(() => window.__fake.held.filter((h) => h.name === "learnBegin").length), 0);
        await context.close();
    });

    test("a measurement without a result offers nothing", async () => {
        const { page, context } = await ready();
        await page.click(".view-switch .mode-button:has-text('Advanced')");
        await page.click(".learn-button");
        await page.evaluate(() => window.__fake.release("learnBegin", null));
        await waitFor(page, () => document.querySelector(".learn-button").textContent === "Learn");
        await page.waitForTimeout(50);
        assert.equal(await page.$$eval(".toast", (t) => t.length), 0);
        await context.close();
    });

    test("a suggestion of 3.25 dB reads 3.3; a click applies it and the Drive knobs follow", async () => {
        const { page, context } = await ready();
        await page.click(".view-switch .mode-button:has-text('Advanced')");
        await page.click(".learn-button");
        await page.evaluate(() => window.__fake.release("learnBegin", { drive: 3.25 }));
        await waitFor(page, () => document.querySelector(".toast.visible") !== null);
        assert.deepEqual(await button(page), ["Learn", false]);
        const t = await page.$eval(".toast", (e) => [e.querySelector(".toast-title").textContent, e.querySelector(".toast-body").textContent, e.querySelector(".toast-hint")]);
        assert.deepEqual(t, ["Learn: 3.3 dB of drive suggested", "Click to apply it, or carry on and nothing changes.", null]);
        await clearCalls(page);
        await page.click(".toast");
        await waitFor(page, () => [...document.querySelectorAll('.knob[data-param="clipDrive"] .knob-readout')].every((r) => r.textContent === "+3.3 dB"));
        const calls = (await ownCalls(page)).map((c) => [c.name, c.params]);
        assert.deepEqual(calls, [["learnApply", [3.25]], ["getAllParams", []]]);
        assert.equal(await withUi(page, (ui) => ui.values.clipDrive), 3.25);
        await page.waitForTimeout(450);
        assert.equal(await page.$$eval(".toast", (e) => e.length), 0);
        await context.close();
    });

    test("left alone, the suggestion goes after 12 s and nothing changes", async () => {
        const { page, context } = await ready({ clock: true });
        await page.click(".view-switch .mode-button:has-text('Advanced')");
        await page.click(".learn-button");
        await page.evaluate(() => window.__fake.release("learnBegin", { drive: -2 }));
        await page.clock.runFor(100);
        assert.equal(await page.$$eval(".toast.visible", (e) => e.length), 1);
        await page.clock.runFor(11800);
        assert.equal(await page.$$eval(".toast", (e) => e.length), 1);
        await page.clock.runFor(600);
        assert.equal(await page.$$eval(".toast", (e) => e.length), 0);
        assert.ok(!(await callNames(page)).includes("learnApply"));
        assert.equal(await withUi(page, (ui) => ui.values.clipDrive), 0);
        await context.close();
    });
});
