// The page in an ordinary browser (no plug-in): the development fallback, and screenshots of
// both views on both slots.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launch, openPage, withUi, waitFor, artifactPath, WEBUI } from "./harness.js";

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

const opening = [
    { hash: "", easy: true, slotB: false, shot: "easy-a.png" },
    { hash: "#advanced", easy: false, slotB: false, shot: "advanced-a.png" },
    { hash: "#b", easy: true, slotB: true, shot: "easy-b.png" },
    { hash: "#advanced-b", easy: false, slotB: true, shot: "advanced-b.png" },
    { hash: "#b-advanced", easy: false, slotB: true },
    { hash: "#other", easy: true, slotB: false },
];

describe("development fallback", () => {
    for (const c of opening) {
        test(`opens ${c.hash || "without a fragment"}: ${c.easy ? "easy" : "advanced"} view on slot ${c.slotB ? "B" : "A"}`, async () => {
            const { page, context, errors } = await openPage(browser, { backend: null, hash: c.hash });
            const got = await page.evaluate(() => ({
                easy: document.body.classList.contains("easy-mode"),
                slotB: document.documentElement.classList.contains("slot-b"),
                lit: [...document.querySelectorAll(".ab-control button")].map((b) => b.classList.contains("on")),
                modeLit: [...document.querySelectorAll(".view-switch .mode-button")].map((b) => b.classList.contains("on")),
            }));
            assert.equal(got.easy, c.easy);
            assert.equal(got.slotB, c.slotB);
            assert.deepEqual(got.lit, c.slotB ? [false, true] : [true, false]);
            assert.deepEqual(got.modeLit, c.easy ? [true, false] : [false, true]);
            if (c.shot) {
                await page.waitForTimeout(400);
                await page.screenshot({ path: artifactPath(c.shot) });
            }
            assert.deepEqual(errors, []);
            await context.close();
        });
    }

    test("shows the sample presets, moving meters and a full waveform, and calls nothing", async () => {
        const { page, context } = await openPage(browser, { backend: null });
        const presets = await page.evaluate(() => ({
            display: document.querySelector(".preset-display").textContent,
            items: [...document.querySelectorAll(".preset-list .preset-item-name")].map((b) => b.textContent),
            dividers: [...document.querySelectorAll(".preset-list .preset-divider")].map((d) => d.textContent),
            deletes: document.querySelectorAll(".preset-list .preset-delete").length,
            version: document.getElementById("version").textContent,
        }));
        assert.deepEqual(presets, {
            display: "Modern Master",
            items: ["Init", "Modern Master", "Transparent 1 dB", "Loud And Proud", "Tape Warmth",
                "Console Drive", "Kick Keeper", "Folded Bus", "Total Chaos"],
            dividers: ["basics", "clean mastering", "loud mastering", "warm", "analog", "punch", "creative", "chaos"],
            deletes: 0,
            version: "",
        });

        // the history is whole at once; the meters move with the simulation
        const first = await withUi(page, (ui) => ({ lufs: document.querySelector('[data-tile="lufsI"] .tile-value').textContent, in: ui.meterState.inL.value }));
        assert.equal(first.lufs, "-9.3 LUFS");
        const samples = [];
        for (let i = 0; i < 5; ++i) {
            samples.push(await withUi(page, (ui) => ui.meterState.inL.value));
            await page.waitForTimeout(120);
        }
        assert.ok(new Set(samples).size > 1, "input meter moves");
        const historyFull = await page.evaluate(() => {
            const c = document.querySelector("#easy canvas.waveform");
            const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
            let lit = 0;
            for (let i = 3; i < d.length; i += 4)
                if (d[i] > 0)
                    lit++;
            return lit > 0;
        });
        assert.ok(historyFull);

        // there is no bridge: the placeholder backend never receives a call
        const posted = await page.evaluate(() => {
            let n = 0;
            window.__JUCE__.postMessage = () => (n += 1);
            document.querySelector(".learn-button").click();
            document.querySelector(".preset-next").click();
            return new Promise((r) => setTimeout(() => r({ n, learn: document.querySelector(".learn-button").textContent }), 100));
        });
        assert.deepEqual(posted, { n: 0, learn: "Learn" });
        await context.close();
    });

    test("controls, presets, view and slot work on the page alone", async () => {
        const { page, context } = await openPage(browser, { backend: null });
        await page.click(".preset-next");
        assert.equal(await page.textContent(".preset-display"), "Transparent 1 dB");
        await page.click(".preset-save");
        await page.fill(".preset-input", "Mine");
        await page.press(".preset-input", "Enter");
        assert.equal(await page.textContent(".preset-display"), "Mine");

        await page.click(".ab-control button:nth-child(2)");
        assert.ok(await page.evaluate(() => document.documentElement.classList.contains("slot-b")));
        await page.click(".view-switch .mode-button:nth-child(2)");
        assert.ok(await page.evaluate(() => !document.body.classList.contains("easy-mode")));

        await page.dblclick('#grid .knob[data-param="punchAttack"] .knob-dial');
        await page.locator('#grid .knob[data-param="clipDrive"] .knob-dial').hover();
        await page.mouse.wheel(0, -10);
        const v = await withUi(page, (ui) => ui.values.clipDrive);
        assert.ok(Math.abs(v - 0.48) < 1e-9);
        await context.close();
    });
});

describe("screenshot page", () => {
    const exists = fs.existsSync(path.join(WEBUI, "_shot.html"));
    test("frames a region of the interface in design coordinates and reports ready", { skip: !exists && "no _shot.html yet" }, async () => {
        const { page, context, errors } = await openPage(browser, {
            backend: null, path: "_shot.html?w=400&h=300&x=20&y=100", waitForUi: false, viewport: { width: 400, height: 300 },
        });
        await page.waitForFunction(() => document.title === "ready", undefined, { timeout: 15000 });
        const got = await page.evaluate(() => {
            const frame = document.querySelector("iframe");
            const doc = frame.contentDocument;
            const box = frame.parentElement.getBoundingClientRect();
            const stage = doc.getElementById("stage");
            return {
                box: [box.width, box.height],
                frame: [frame.offsetLeft, frame.offsetTop, frame.offsetWidth, frame.offsetHeight],
                transform: stage.style.transform,
                versionShown: getComputedStyle(doc.getElementById("version")).display !== "none",
                easy: doc.body.classList.contains("easy-mode"),
            };
        });
        assert.deepEqual(got, { box: [400, 300], frame: [-20, -100, 1220, 1008], transform: "scale(1)", versionShown: false, easy: true });
        await page.screenshot({ path: artifactPath("shot-crop.png") });
        assert.deepEqual(errors, []);
        await context.close();
    });
});
