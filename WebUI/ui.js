// Meraxtor's page program: value store, controls, both views, displays, header and messages.
//
// Every control shows values[id] and changes a parameter only through setValue(). Text that
// comes from the plug-in (preset names, versions) enters the DOM as textContent only.

import { createBridge, COMBO_CHOICES } from "./juce-bridge.js";

// ---------------------------------------------------------------------------------------------
// Parameter tables (ranges, defaults and skews agree with the plug-in's parameter layout)

const P = (min, max, def, skew, unit, label, extra = {}) => ({ min, max, def, skew, unit, label, ...extra });

export const PARAMS = {
    clipDrive: P(-24, 24, 0, 1, "dB", "Drive"),
    clipCeiling: P(-12, 0, -0.3, 1, "dBTP", "Ceiling"),
    clipSoftness: P(0, 100, 25, 1, "%", "Softness"),
    clipStereoLink: P(0, 100, 100, 1, "%", "Stereo Link"),
    clipMix: P(0, 100, 100, 1, "%", "Mix"),
    targetAmount: P(0.1, 6, 1, 1, "dB", "Target"),
    targetSpeed: P(0, 100, 40, 1, "%", "Response"),
    targetMaxDrive: P(0, 24, 12, 1, "dB", "Max Drive"),
    charMorph: P(0, 100, 0, 1, "%", "Morph"),
    charColor: P(0, 100, 25, 1, "%", "Color"),
    charAsymmetry: P(0, 100, 0, 1, "%", "Asymmetry"),
    charHarmonics: P(0, 100, 0, 1, "%", "Harmonics"),
    charBias: P(-1, 1, 0, 1, "", "Bias"),
    punchAmount: P(0, 100, 0, 1, "%", "Punch"),
    punchSensitivity: P(0, 100, 50, 1, "%", "Sensitivity"),
    punchAttack: P(0.1, 50, 3, 0.35, "ms", "Attack"),
    punchRelease: P(10, 500, 120, 0.5, "ms", "Release"),
    punchFocus: P(20, 20000, 20, 0.3, "Hz", "Freq Focus", { offAtMinimum: true, offLabel: "Full" }),
    inputTrim: P(-24, 24, 0, 1, "dB", "Input Trim"),
    outGain: P(-24, 24, 0, 1, "dB", "Output"),
    masterRelease: P(1, 500, 120, 0.35, "ms", "Release"),
    channelLink: P(0, 100, 100, 1, "%", "Channel Link"),
    chaosAmount: P(0, 100, 0, 1, "%", "Amount"),
};
for (const [id, param] of Object.entries(PARAMS))
    param.id = id;

export const COMBO_DEFAULTS = { oversampling: 2 };
export const COMBO_LABELS = { oversampling: "Oversampling" };

export const TOGGLE_DEFAULTS = {
    charOn: true, punchOn: true, chaosOn: false, targetOn: false, truePeak: true,
    autoGain: true, punchMonitor: false, clipMonitor: false, delta: false, bypass: false,
};

export const CHARACTERS = [
    { name: "Clean", value: 0 },
    { name: "Warm", value: 33.333 },
    { name: "Analog", value: 66.667 },
    { name: "Fold", value: 100 },
];

export const MONITOR_MODES = ["clipMonitor", "delta", "bypass"];

export const ARC_START = 225;
export const ARC_SWEEP = 270;

export const ZOOM_STEPS = [70, 80, 90, 100, 110, 120];

// ---------------------------------------------------------------------------------------------
// Page state

export const values = {};
export const controls = {};
export const design = { width: 1220, height: 1008 };
export const viewState = { update: "" };
export const presetState = { current: "Init", presets: [] };
export const abState = { slot: 0 };
let versionText = "";
let easyView = true;
let updateShown = false;
let stageScale = 1;

const bridge = createBridge();

const SAMPLE_PRESETS = {
    current: "Modern Master",
    presets: [
        ["Init", "Basics"], ["Modern Master", "Clean Mastering"], ["Transparent 1 dB", "Clean Mastering"],
        ["Loud And Proud", "Loud Mastering"], ["Tape Warmth", "Warm"], ["Console Drive", "Analog"],
        ["Kick Keeper", "Punch"], ["Folded Bus", "Creative"], ["Total Chaos", "Chaos"],
    ].map(([name, category]) => ({ name, factory: true, category })),
};

// ---------------------------------------------------------------------------------------------
// Small helpers

const clamp01 = (x) => Math.min(1, Math.max(0, x));
const isNum = (x) => typeof x === "number" && Number.isFinite(x);

function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className)
        e.className = className;
    if (text !== undefined)
        e.textContent = text;
    return e;
}

const SVG_NS = "http://www.w3.org/2000/svg";
function svgEl(tag, attrs = {}) {
    const e = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs))
        e.setAttribute(k, v);
    return e;
}

function button(className, text, onClick) {
    const b = el("button", className, text);
    b.type = "button";
    if (onClick)
        b.addEventListener("click", onClick);
    return b;
}

function show(e, visible) {
    e.hidden = !visible;
}

// ---------------------------------------------------------------------------------------------
// Value store

export function register(id, control) {
    (controls[id] ??= []).push(control);
}

export function updateControls(id, value) {
    for (const c of controls[id] ?? [])
        c.update(value);
}

const DIMMING_IDS = new Set(["targetOn", "charOn", "punchOn", "chaosOn"]);

export function setValue(id, value, push = true) {
    if (typeof value === "number" && !Number.isFinite(value))
        return;
    values[id] = value;
    updateControls(id, value);
    if (push && bridge) {
        const param = PARAMS[id];
        if (param)
            bridge.pushParam(id, value, toNorm(param, value));
        else
            bridge.pushParam(id, value);
    }
    if (id === "chaosAmount" || id === "chaosOn")
        refreshChaosPulse();
    if (DIMMING_IDS.has(id))
        refreshConditionalStates();
    if (id === "clipCeiling")
        requestDisplayFrame();
}

export function resyncFromPlugin() {
    if (!bridge)
        return Promise.resolve();
    return bridge.getAllParams().then((answer) => {
        if (answer && typeof answer === "object") {
            for (const [id, v] of Object.entries(answer)) {
                if (typeof v === "number" && !Number.isFinite(v))
                    continue;
                values[id] = v;
                updateControls(id, v);
            }
        }
        refreshConditionalStates();
        refreshChaosPulse();
        requestDisplayFrame();
    });
}

function applyViewState(vs) {
    if (vs === null || vs === undefined || typeof vs !== "object")
        return;
    if (isNum(vs.abSlot)) {
        abState.slot = vs.abSlot >= 1 ? 1 : 0;
        renderAb();
    }
    viewState.update = typeof vs.update === "string" ? vs.update : "";
    settingsUpdateCheck = vs.updateCheck !== false;
    renderSettings();
    if (typeof vs.version === "string" && vs.version !== "") {
        versionText = "v" + vs.version;
        document.getElementById("version").textContent = versionText;
    }
    if (isNum(vs.designWidth) && vs.designWidth > 0)
        design.width = vs.designWidth;
    if (isNum(vs.designHeight) && vs.designHeight > 0)
        design.height = vs.designHeight;
    if (ZOOM_STEPS.includes(vs.scalePercent) && zoomSelect)
        zoomSelect.value = String(vs.scalePercent);
    applyStageScale();
    applyMode(vs.easyMode === true, false);
}

export function syncFromPlugin() {
    if (!bridge)
        return;
    bridge.getViewState().then(applyViewState);
    bridge.getPresets().then(applyPresetInfo);
    resyncFromPlugin();
}

// ---------------------------------------------------------------------------------------------
// Stage scaling

export function applyStageScale() {
    const stage = document.getElementById("stage");
    const iw = window.innerWidth;
    const ih = window.innerHeight;
    if (!(iw >= 100 && ih >= 100))
        return;
    const scale = Math.min(iw / design.width, ih / design.height);
    stageScale = scale;
    stage.style.position = "absolute";
    stage.style.width = design.width + "px";
    stage.style.height = design.height + "px";
    stage.style.transformOrigin = "0 0";
    stage.style.transform = `scale(${scale})`;
    stage.style.left = Math.max(0, (iw - design.width * scale) / 2) + "px";
    stage.style.top = Math.max(0, (ih - design.height * scale) / 2) + "px";
    requestDisplayFrame();
}

// ---------------------------------------------------------------------------------------------
// Keyboard hand-back: the web view keeps the keyboard only while a text field or a drop-down
// has the focus, so that key presses meant for the host reach it.

function keepsKeyboard(e) {
    return e && (e.tagName === "INPUT" || e.tagName === "SELECT");
}

function handBackKeyboard() {
    if (!keepsKeyboard(document.activeElement))
        bridge.releaseKeyboardFocus();
}

function installKeyboardHandBack() {
    if (!bridge)
        return;
    // A pointer release is followed by its click in the same turn, and the click may focus a
    // field (a knob's typing field, the preset name); look at the focus after it.
    const later = () => setTimeout(handBackKeyboard, 0);
    document.addEventListener("pointerup", later, true);
    document.addEventListener("pointercancel", later, true);
    window.addEventListener("focus", handBackKeyboard);
    document.addEventListener("focusout", (e) => {
        if (keepsKeyboard(e.target))
            later();
    }, true);
    handBackKeyboard();
}

// ---------------------------------------------------------------------------------------------
// Value mapping and text

export function toNorm(param, value) {
    return Math.pow(clamp01((value - param.min) / (param.max - param.min)), param.skew);
}

export function fromNorm(param, n) {
    return param.min + (param.max - param.min) * Math.pow(clamp01(n), 1 / param.skew);
}

export function formatValue(param, v) {
    switch (param.unit) {
        case "Hz":
            if (param.offAtMinimum && Math.abs(v - param.min) <= 0.001)
                return param.offLabel;
            if (v >= 1000)
                return (v < 10000 ? (v / 1000).toFixed(2) : (v / 1000).toFixed(1)) + " kHz";
            return v.toFixed(0) + " Hz";
        case "ms":
            return (v < 10 ? v.toFixed(1) : v.toFixed(0)) + " ms";
        case "s":
            return v.toFixed(2) + " s";
        case "%":
            return v.toFixed(0) + "%";
        case "dB":
            return (v >= 0 ? "+" : "") + v.toFixed(1) + " dB";
        case "dBTP":
            return v.toFixed(1) + " dBTP";
        default:
            return v.toFixed(2);
    }
}

const TYPED_VALUE = /^([+-]?(?:\d+(?:\.\d+)?|\.\d+))\s*(khz|k|hz|dbtp|db|ms|s|%|x)?$/;

export function parseTypedValue(param, text) {
    const t = String(text ?? "").trim().toLowerCase().replace(",", ".");
    if (t === "")
        return null;
    const m = TYPED_VALUE.exec(t);
    if (!m)
        return null;
    let v = parseFloat(m[1]);
    const unit = m[2] ?? "";
    if (unit === "k" || unit === "khz")
        v *= 1000;
    else if (unit === "s" && param.unit === "ms")
        v *= 1000;
    else if (unit === "ms" && param.unit === "s")
        v /= 1000;
    if (!Number.isFinite(v))
        return null;
    return Math.min(param.max, Math.max(param.min, v));
}

// ---------------------------------------------------------------------------------------------
// Knob

function polar(angle) {
    const r = ((angle - 90) * Math.PI) / 180;
    return [(32 + 29 * Math.cos(r)).toFixed(2), (32 + 29 * Math.sin(r)).toFixed(2)];
}

export function arcPath(a0, a1) {
    const [x0, y0] = polar(a0);
    const [x1, y1] = polar(a1);
    const large = a1 - a0 > 180 ? 1 : 0;
    return `M ${x0} ${y0} A 29 29 0 ${large} 1 ${x1} ${y1}`;
}

const isBipolar = (param) => param.min < 0 && param.max > 0;

export function createKnob(id, options = {}) {
    const param = PARAMS[id];
    const root = el("div", options.big ? "knob big" : "knob");
    root.dataset.param = id;

    const dial = el("div", "knob-dial");
    const drawing = svgEl("svg", { viewBox: "0 0 64 64", "aria-hidden": "true" });
    const track = svgEl("path", { class: "knob-track", d: arcPath(ARC_START, ARC_START + ARC_SWEEP) });
    const arc = svgEl("path", { class: "knob-value" });
    drawing.append(track, arc);
    const face = el("div", "knob-face");
    const indicator = el("div", "knob-indicator");
    dial.append(drawing, face, indicator);

    const wrap = el("div", "knob-readout-wrap");
    const readout = el("div", "knob-readout");
    const input = el("input", "knob-input");
    input.type = "text";
    input.spellcheck = false;
    input.hidden = true;
    wrap.append(readout, input);

    const label = el("div", "knob-label", options.label ?? param.label);
    root.append(dial, wrap, label);

    const origin = isBipolar(param) ? ARC_START + ARC_SWEEP * toNorm(param, 0) : ARC_START;

    function update(v) {
        const angle = ARC_START + ARC_SWEEP * toNorm(param, v);
        const a0 = Math.min(origin, angle);
        const a1 = Math.max(origin, angle);
        if (a1 - a0 < 0.01)
            arc.removeAttribute("d");
        else
            arc.setAttribute("d", arcPath(a0, a1));
        const rot = (angle - 360).toFixed(2);
        indicator.style.setProperty("--knob-angle", rot + "deg");
        readout.textContent = formatValue(param, v);
    }

    // Drag. Moves and the release are followed on the whole window, so that the drag goes on
    // off the knob and ends wherever the pointer is released, also without a pointer capture.
    let dragging = false;
    let dragPointer = null;
    let lastY = 0;
    const onMove = (e) => {
        if (!dragging || e.pointerId !== dragPointer)
            return;
        const change = (lastY - e.clientY) * (e.shiftKey ? 0.0015 : 0.006);
        lastY = e.clientY;
        if (change === 0)
            return;
        setValue(id, fromNorm(param, clamp01(toNorm(param, values[id]) + change)));
    };
    const endDrag = (e) => {
        if (!dragging || e.pointerId !== dragPointer)
            return;
        dragging = false;
        dragPointer = null;
        root.classList.remove("active");
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", endDrag);
        window.removeEventListener("pointercancel", endDrag);
        try {
            if (root.hasPointerCapture(e.pointerId))
                root.releasePointerCapture(e.pointerId);
        } catch (_) {
            // nothing to release
        }
    };
    root.addEventListener("pointerdown", (e) => {
        if (wrap.contains(e.target) || e.button !== 0 || dragging)
            return;
        // The press keeps the focus where it is (preventDefault below, so that a drag selects
        // no text): a text field open elsewhere is closed as losing the focus closes it.
        const focused = document.activeElement;
        if (focused && focused !== document.body && typeof focused.blur === "function")
            focused.blur();
        dragging = true;
        dragPointer = e.pointerId;
        lastY = e.clientY;
        root.classList.add("active");
        window.addEventListener("pointermove", onMove);
        window.addEventListener("pointerup", endDrag);
        window.addEventListener("pointercancel", endDrag);
        try {
            root.setPointerCapture(e.pointerId);
        } catch (_) {
            // the drag goes on uncaptured
        }
        e.preventDefault();
    });

    // Wheel
    root.addEventListener("wheel", (e) => {
        e.preventDefault();
        const step = e.shiftKey ? 0.002 : 0.01;
        const dir = e.deltaY > 0 ? -1 : 1;
        setValue(id, fromNorm(param, clamp01(toNorm(param, values[id]) + dir * step)));
    }, { passive: false });

    // Typing
    let editing = false;
    // Whether the press that began the current click sequence landed in an open field.
    let pressedInField = false;
    const closeEdit = (commit) => {
        if (!editing)
            return;
        editing = false;
        if (commit) {
            const v = parseTypedValue(param, input.value);
            if (v !== null)
                setValue(id, v);
        }
        root.classList.remove("editing");
        input.hidden = true;
        readout.hidden = false;
        readout.textContent = formatValue(param, values[id]);
    };
    readout.addEventListener("click", () => {
        if (editing)
            return;
        editing = true;
        pressedInField = false;
        root.classList.add("editing");
        input.value = String(Math.round(values[id] * 1000) / 1000);
        readout.hidden = true;
        input.hidden = false;
        input.focus();
        input.select();
    });
    input.addEventListener("keydown", (e) => {
        e.stopPropagation();
        if (e.key === "Enter" || e.key === "Tab") {
            e.preventDefault();
            closeEdit(true);
            input.blur();
        } else if (e.key === "Escape") {
            e.preventDefault();
            closeEdit(false);
            input.blur();
        }
    });
    for (const type of ["keyup", "keypress"])
        input.addEventListener(type, (e) => e.stopPropagation());
    input.addEventListener("blur", () => closeEdit(true));
    input.addEventListener("mousedown", (e) => {
        if (e.detail <= 1)
            pressedInField = true;
    });

    // Double-click: the default. Its first click on the readout has opened the field, which is
    // dropped unread. In a field that was already open, a double-click selects text instead.
    root.addEventListener("dblclick", () => {
        if (editing) {
            if (pressedInField)
                return;
            closeEdit(false);
            input.blur();
        }
        setValue(id, param.def);
    });

    register(id, { root, update });
    update(values[id] ?? param.def);
    return root;
}

// ---------------------------------------------------------------------------------------------
// Choice control, switches, character scale

export function createCombo(id) {
    const choices = COMBO_CHOICES[id] ?? [];
    const root = el("div", "combo");
    root.dataset.param = id;
    root.append(el("div", "combo-label", COMBO_LABELS[id] ?? id));
    const options = el("div", "combo-options");
    root.append(options);
    let update;
    if (choices.length > 4) {
        const select = el("select");
        choices.forEach((text, i) => {
            const o = el("option", "", text);
            o.value = String(i);
            select.append(o);
        });
        select.addEventListener("change", () => {
            setValue(id, Number(select.value));
            select.blur();
        });
        options.append(select);
        update = (v) => {
            select.value = String(v);
        };
    } else {
        const buttons = choices.map((text, i) => button("", text, () => setValue(id, i)));
        options.append(...buttons);
        update = (v) => buttons.forEach((b, i) => b.classList.toggle("on", i === Number(v)));
    }
    register(id, { root, update });
    update(values[id] ?? COMBO_DEFAULTS[id] ?? 0);
    return root;
}

export function createToggle(id, text) {
    const root = button("toggle", text, () => {
        const on = !values[id];
        setValue(id, on);
        if (on && MONITOR_MODES.includes(id)) {
            for (const other of MONITOR_MODES)
                if (other !== id && values[other])
                    setValue(other, false);
        }
    });
    root.dataset.param = id;
    const update = (v) => root.classList.toggle("on", Boolean(v));
    register(id, { root, update });
    update(values[id] ?? TOGGLE_DEFAULTS[id]);
    return root;
}

export function createSectionSwitch(id) {
    const root = button("section-switch", undefined, () => setValue(id, !values[id]));
    root.dataset.param = id;
    root.title = "Switch this section in or out";
    root.setAttribute("aria-label", "Switch this section in or out");
    const update = (v) => {
        root.classList.toggle("on", Boolean(v));
        const panelEl = root.closest(".panel");
        if (panelEl)
            panelEl.classList.toggle("bypassed", !v);
    };
    register(id, { root, update });
    update(values[id] ?? TOGGLE_DEFAULTS[id]);
    return root;
}

export function nearestCharacter(v) {
    let best = 0;
    for (let i = 1; i < CHARACTERS.length; ++i)
        if (Math.abs(v - CHARACTERS[i].value) < Math.abs(v - CHARACTERS[best].value) - 0.0001)
            best = i;
    return best;
}

export function createCharacterScale() {
    const root = el("div", "character-scale");
    const buttons = CHARACTERS.map((c) => button("", c.name, () => setValue("charMorph", c.value)));
    root.append(...buttons);
    const update = (v) => {
        const n = nearestCharacter(Number(v) || 0);
        buttons.forEach((b, i) => b.classList.toggle("on", i === n));
    };
    register("charMorph", { root, update });
    update(values.charMorph ?? PARAMS.charMorph.def);
    return root;
}

// ---------------------------------------------------------------------------------------------
// Dimming and the chaos pulse

const DIM_RULES = [
    { when: () => Boolean(values.targetOn), ids: ["clipDrive"] },
    { when: () => !values.targetOn, ids: ["targetAmount", "targetSpeed", "targetMaxDrive"] },
    { when: () => !values.charOn, ids: ["charMorph", "charColor", "charAsymmetry", "charHarmonics", "charBias"] },
    { when: () => !values.punchOn, ids: ["punchAmount", "punchSensitivity", "punchAttack", "punchRelease", "punchFocus", "punchMonitor"] },
    { when: () => !values.chaosOn, ids: ["chaosAmount"] },
];

export function refreshConditionalStates() {
    for (const rule of DIM_RULES) {
        const dim = rule.when();
        for (const id of rule.ids)
            for (const c of controls[id] ?? [])
                c.root.classList.toggle("dimmed", dim);
    }
}

let chaosPanel = null;
let chaosNote = null;

export function refreshChaosPulse() {
    const a = isNum(values.chaosAmount) ? values.chaosAmount : 0;
    if (chaosNote) {
        chaosNote.textContent = a <= 0.5 ? "Off at zero \u2013 nothing in the signal path"
            : a < 50 ? "Modulation only \u2013 bitcrusher from 50%"
            : "Bitcrusher fading in";
    }
    if (!chaosPanel)
        return;
    const live = Boolean(values.chaosOn) && a > 0.5;
    chaosPanel.classList.toggle("chaos-live", live);
    if (live) {
        const t = clamp01(a / 100);
        chaosPanel.style.setProperty("--chaos-rate", (2.4 - 2.24 * t * t).toFixed(2) + "s");
    } else {
        chaosPanel.style.removeProperty("--chaos-rate");
    }
}

// ---------------------------------------------------------------------------------------------
// Layout builders

export function panel(title, ...children) {
    const root = el("section", "panel");
    root.dataset.panel = title.toLowerCase().replace(/\s+/g, "-");
    const head = el("div", "panel-head");
    head.append(el("h2", "", title));
    const body = el("div", "panel-body");
    for (const c of children) {
        if (c.classList && c.classList.contains("section-switch"))
            head.append(c);
        else
            body.append(c);
    }
    root.append(head, body);
    for (const sw of head.querySelectorAll(".section-switch"))
        root.classList.toggle("bypassed", !values[sw.dataset.param]);
    return root;
}

export function labelledControl(text, ...items) {
    const root = el("div", "combo");
    const options = el("div", "combo-options");
    options.append(...items);
    root.append(el("div", "combo-label", text), options);
    return root;
}

export function row(className, ...children) {
    const r = el("div", className);
    r.append(...children);
    return r;
}

export function knobs(...ids) {
    return ids.map((id) => createKnob(id));
}

// ---------------------------------------------------------------------------------------------
// Displays: meters, tiles, clip readout, waveform

export const LEVEL_RANGE = { min: -60, max: 3, marks: [-60, -48, -36, -24, -12, -6, -3, 0], kind: "level" };
export const CLIP_RANGE = { min: 0, max: 12, marks: [0, 3, 6, 9, 12], kind: "clip", warnAt: 6 };

export const METER_SOURCES = {
    inL: "inL", inR: "inR", outL: "outL", outR: "outR",
    advInL: "inL", advInR: "inR", advOutL: "outL", advOutR: "outR",
    advClipL: "clipL", advClipR: "clipR",
};

export const meterState = {};
const tiles = {};
const clipReadouts = [];

const FALLBACK_COLOURS = {
    "--accent": "#B5E3D0", "--accent-deep": "#6fa08d", "--warn": "#b5432f",
    "--scope-grid": "#23241c", "--scope-level": "rgba(111, 160, 141, 0.28)",
    "--scope-threshold": "rgba(217, 208, 167, 0.35)", "--text-dim": "#8d8f77",
    "--font": "'Segoe UI', 'Helvetica Neue', Arial, sans-serif",
};

function readTokens(names) {
    const cs = getComputedStyle(document.documentElement);
    const out = {};
    for (const n of names)
        out[n] = cs.getPropertyValue(n).trim() || FALLBACK_COLOURS[n];
    return out;
}

// The displays' colours and font, read from the root element once and again only after
// invalidatePalette() (the A/B slot changed, a font arrived); paletteVersion counts the readings, so that a
// drawing made with older colours is known to be stale.
let palette = null;
let paletteVersion = 0;

function displayPalette() {
    if (!palette) {
        palette = readTokens(Object.keys(FALLBACK_COLOURS));
        paletteVersion += 1;
    }
    return palette;
}

/** Forgets the displays' colours and redraws them with the ones the page shows now. */
export function invalidatePalette() {
    palette = null;
    requestDisplayFrame();
}

// Drawing happens on an animation frame, and only when something asked for one: a reading that
// changed what a display shows, a size, the zoom, the ceiling or the palette. Each canvas is
// drawn again only when what it shows differs from what it holds.
let framePending = false;
let displayedWaveform = null;

/** Asks for one animation frame in which the displays that changed are drawn. */
export function requestDisplayFrame() {
    if (framePending)
        return;
    framePending = true;
    requestAnimationFrame(() => {
        framePending = false;
        drawDisplays();
    });
}

// The waveform is drawn in the frame after the meters and readouts: the web view repaints the
// bounds of everything that changed in one frame, and the waveform with the meter bridge below it
// spans nearly the whole page, while each alone is a small part of it.
let wavePending = false;

/** Draws every display whose picture is out of date (what one animation frame does): the meters
 *  at once, the waveform in the next frame or, with `now`, at once too. */
export function drawDisplays(now = false) {
    const colours = displayPalette();
    for (const id of Object.keys(meterState))
        refreshMeter(id, colours);
    if (!displayedWaveform)
        return;
    if (now) {
        displayedWaveform.draw();
    } else if (!wavePending) {
        wavePending = true;
        requestAnimationFrame(() => {
            wavePending = false;
            displayedWaveform.draw();
        });
    }
}

// A canvas that changes its size (or is shown again) is drawn before the frame is painted.
const canvasWatch = typeof ResizeObserver === "function" ? new ResizeObserver(() => drawDisplays(true)) : null;

function watchCanvas(canvas) {
    if (canvasWatch)
        canvasWatch.observe(canvas);
}

// The displayed size of a canvas in CSS pixels and of its backing store (layout size times the
// stage's zoom and the pixel ratio), or null for a hidden canvas.
function displaySize(canvas) {
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    if (!w || !h)
        return null;
    const ratio = (window.devicePixelRatio || 1) * stageScale;
    return { w, h, bw: Math.round(w * ratio), bh: Math.round(h * ratio) };
}

// Sizes the backing store to the displayed size, clears it and sets a transform to CSS pixels;
// answers the drawing size in CSS pixels, or null for a hidden canvas.
function prepareCanvas(canvas, size = displaySize(canvas)) {
    if (!size)
        return null;
    const { w, h, bw, bh } = size;
    if (canvas.width !== bw || canvas.height !== bh) {
        canvas.width = bw;
        canvas.height = bh;
    }
    const ctx = canvas.getContext("2d");
    ctx.setTransform(bw / w, 0, 0, bh / h, 0, 0);
    ctx.clearRect(0, 0, w, h);
    return { ctx, w, h };
}

// The sunken look of a display canvas, CSS's `inset 0 1px 4px rgba(0, 0, 0, 0.6)` inside its
// 1 px border with the corners of --radius-small, drawn on the canvas itself under the picture
// (style.css takes the box shadow off these canvases), so that a new picture does not make the page
// paint a blurred shadow around it again. The shadow is cast by a frame around the padding box,
// drawn a whole number of backing-store pixels beyond the canvas and cast back by as many.
function drawSunkenShadow(ctx, w, h) {
    const radius = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--radius-small"));
    const r = Math.max(0, (Number.isFinite(radius) ? radius : 3) - 1);
    const t = ctx.getTransform();
    const k = t.a;
    const shift = 4096 * Math.ceil((ctx.canvas.width + 64) / 4096);
    const frame = new Path2D();
    frame.rect(-16, -16, w + 32, h + 32);
    frame.roundRect(0, 0, w, h, r);
    ctx.save();
    const inside = new Path2D();
    inside.roundRect(0, 0, w, h, r);
    ctx.clip(inside);
    ctx.setTransform(t.a, t.b, t.c, t.d, t.e + shift, t.f);
    ctx.shadowOffsetX = -shift;
    ctx.shadowOffsetY = k;
    ctx.shadowBlur = 4 * k;
    ctx.shadowColor = "rgba(0, 0, 0, 0.6)";
    ctx.fillStyle = "#000";
    ctx.fill(frame, "evenodd");
    ctx.restore();
}

export function meterScale(range, extraClass) {
    const root = el("div", "meter-scale" + (extraClass ? " " + extraClass : ""));
    for (const mark of range.marks) {
        const m = el("span", "meter-mark", String(mark));
        m.style.left = ((100 * (mark - range.min)) / (range.max - range.min)).toFixed(3) + "%";
        root.append(m);
    }
    return root;
}

// A readout whose text changes with every reading: the text lies in a box of its own, out of the
// flow (style.css), so that a new text lays out and repaints only that box. Answers the outer
// element and the one whose text is set.
function readout(className, text) {
    const outer = el("span", className);
    const inner = el("span", "readout-text", text);
    outer.append(inner);
    return { outer, inner };
}

function meterRow(side, id, range) {
    const r = el("div", "meter-row");
    const canvas = el("canvas", "meter");
    canvas.dataset.meter = id;
    const text = readout("meter-readout", "-inf");
    r.append(el("span", "meter-side", side), canvas, text.outer);
    meterState[id] = { canvas, readout: text.inner, range, value: range.min, peak: range.min, peakAge: 0, drawn: null };
    watchCanvas(canvas);
    return r;
}

// Text is replaced only when it differs: an equal text set again still costs the page a layout
// and a repaint.
function setText(e, text) {
    if (e.textContent !== text)
        e.textContent = text;
}

export function meterGroup(name, leftId, rightId, range) {
    const root = el("div", "meter-group");
    const rows = el("div", "meter-rows");
    rows.append(meterRow("L", leftId, range), meterRow("R", rightId, range));
    root.append(el("div", "meter-name", name), rows);
    return root;
}

export function createTile(id, name, text) {
    const root = el("div", "tile");
    root.dataset.tile = id;
    const value = readout("tile-value", text);
    root.append(el("span", "tile-name", name), value.outer);
    tiles[id] = { root, value: value.inner };
    return root;
}

export function setTile(id, text, over) {
    const t = tiles[id];
    if (!t)
        return;
    setText(t.value, text);
    t.root.classList.toggle("over", Boolean(over));
}

function createClipReadout() {
    const root = el("div", "clip-readout");
    const value = readout("clip-readout-value", "0.0 dB");
    root.append(value.outer, el("span", "clip-readout-caption", "clipped"));
    clipReadouts.push(value.inner);
    return root;
}

const warnLevel = (range) => (range.kind === "clip" ? range.warnAt : ceilingValue());
const ceilingValue = () => (isNum(values.clipCeiling) ? values.clipCeiling : -0.3);

export function pushMeter(id, db) {
    const m = meterState[id];
    if (!m)
        return;
    const min = m.range.min;
    const v = isNum(db) ? Math.max(db, min) : min;
    const shownBefore = m.value;
    const peakBefore = m.peak;
    if (v > m.value)
        m.value = v;
    else
        m.value += (v - m.value) * 0.25;
    if (v >= m.peak) {
        m.peak = v;
        m.peakAge = 0;
    } else {
        m.peakAge += 1;
        if (m.peakAge > 45)
            m.peak += (v - m.peak) * 0.08;
    }
    setText(m.readout, m.value > min + 0.5 ? m.value.toFixed(1)
        : m.range.kind === "clip" ? "0.0" : "-inf");
    if (m.value !== shownBefore || m.peak !== peakBefore)
        requestDisplayFrame();
}

// Everything a meter's picture depends on; the same look means the same pixels.
function meterLook(m, size, warnAt) {
    const { min, max } = m.range;
    const x = (db) => clamp01((db - min) / (max - min)) * size.w;
    const lit = x(m.value);
    let segments = 0;
    for (let left = 0; left + 4 <= size.w && left <= lit; left += 5)
        segments += 1;
    const peak = m.peak > min ? `${Math.min(x(m.peak), size.w - 2)} ${m.peak > warnAt}` : "-";
    return `${size.w} ${size.h} ${size.bw} ${size.bh} ${warnAt} ${segments} ${peak} ${paletteVersion}`;
}

// Draws a meter when its picture is out of date.
function refreshMeter(id, colours) {
    const m = meterState[id];
    const size = displaySize(m.canvas);
    if (!size)
        return;
    const look = meterLook(m, size, warnLevel(m.range));
    if (m.drawn === look)
        return;
    drawMeter(id, colours, size);
    m.drawn = look;
}

// Draws a meter at once, with the given colours or else those the page shows now, and forgets
// the picture its canvas held (refreshMeter, which draws with the palette, notes the new one).
export function drawMeter(id, colours, size) {
    const m = meterState[id];
    if (!m)
        return;
    size ??= displaySize(m.canvas);
    const c = prepareCanvas(m.canvas, size);
    if (!c)
        return;
    const { ctx, w, h } = c;
    // the sunken shadow, drawn again only when the meter's size changes
    copyLayer(ctx, displayLayer((m.sunken ??= {}), size, `${size.w} ${size.h} ${size.bw} ${size.bh}`,
        (layerCtx) => drawSunkenShadow(layerCtx, size.w, size.h)));
    colours ??= readTokens(["--accent", "--accent-deep", "--warn"]);
    const { min, max } = m.range;
    const x = (db) => clamp01((db - min) / (max - min)) * w;
    const warnAt = warnLevel(m.range);
    m.drawn = null;
    const lit = x(m.value);
    for (let left = 0; left + 4 <= w; left += 5) {
        if (left > lit)
            break;
        const segDb = min + (left / w) * (max - min);
        ctx.fillStyle = segDb > warnAt ? colours["--warn"] : colours["--accent-deep"];
        ctx.fillRect(left, 1, 4, h - 2);
    }
    if (m.peak > min) {
        ctx.fillStyle = m.peak > warnAt ? colours["--warn"] : colours["--accent"];
        ctx.fillRect(Math.min(x(m.peak), w - 2), 0, 2, h);
    }
}

const lufsText = (v, unit) => (isNum(v) && v > -90 ? v.toFixed(1) + unit : "-inf");

export function applyMeters(readings, waveform) {
    const r = readings && typeof readings === "object" ? readings : {};
    for (const [id, field] of Object.entries(METER_SOURCES))
        pushMeter(id, r[field]);
    setTile("lufsI", lufsText(r.lufsI, " LUFS"));
    setTile("advLufsI", lufsText(r.lufsI, " LUFS"));
    setTile("advLufsS", lufsText(r.lufsS, " LUFS"));
    const over = isNum(r.truePeak) && r.truePeak > ceilingValue() + 0.05;
    setTile("truePeak", lufsText(r.truePeak, " dBTP"), over);
    setTile("advTruePeak", lufsText(r.truePeak, " dBTP"), over);
    const clipped = (isNum(r.clipDb) ? r.clipDb : 0).toFixed(1) + " dB";
    for (const c of clipReadouts)
        setText(c, clipped);
    setTile("easyClipped", clipped);
    if (waveform)
        waveform.push(isNum(r.waveIn) ? r.waveIn : -96, isNum(r.waveOut) ? r.waveOut : -96);
}

export const waveHeight = (db) => clamp01((db + 24) / 27);

// A colour with its alpha replaced ("rgba(1, 2, 3, 0.35)" -> "rgba(1, 2, 3, 0.95)").
function withAlpha(colour, alpha) {
    const nums = colour.match(/-?\d*\.?\d+/g);
    if (colour.startsWith("rgb") && nums && nums.length >= 3)
        return `rgba(${nums[0]}, ${nums[1]}, ${nums[2]}, ${alpha})`;
    const hex = /^#([0-9a-f]{6})$/i.exec(colour);
    if (hex) {
        const n = parseInt(hex[1], 16);
        return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
    }
    return colour;
}

// The waveform's picture in three layers: the grid with its numbers under the signal, the
// signal, and the ceiling over it. Each draws in CSS pixels on a context already set up for them.

// Where the picture lies on a canvas w x h CSS pixels: the centre line, the reach of a full-scale
// signal either side of it, the traces' span from left to right, and a level's distance from the
// centre line.
function waveformFrame(w, h) {
    const mid = h / 2;
    const reach = mid - 2;
    const left = 30;
    const right = w - 30;
    // the distance between two of the history's 300 points
    const step = (right - left) / 299;
    return { mid, reach, left, right, step, off: (db) => waveHeight(db) * reach };
}

function drawWaveformGrid(ctx, w, h, tokens) {
    const { mid, reach, left, right, off } = waveformFrame(w, h);
    const marks = reach < 130 ? [0, -6, -12] : [0, -3, -6, -9, -12];
    ctx.lineWidth = 1;
    ctx.strokeStyle = tokens["--scope-grid"];
    ctx.fillStyle = tokens["--text-dim"];
    ctx.font = `9px ${tokens["--font"]}`;
    for (const mark of marks) {
        const o = off(mark);
        const up = Math.round(mid - o) + 0.5;
        const down = Math.round(mid + o) + 0.5;
        ctx.beginPath();
        ctx.moveTo(left, up);
        ctx.lineTo(right, up);
        ctx.moveTo(left, down);
        ctx.lineTo(right, down);
        ctx.stroke();
        ctx.textAlign = "left";
        ctx.fillText(String(mark), 6, up + 3);
        ctx.textAlign = "right";
        ctx.fillText(String(mark), w - 6, up + 3);
    }
}

// The signal of the points of `history` on a canvas w x h CSS pixels, point i at xAt(i) (by
// default the newest at the right edge of the plot, older ones one step apart to its left); the
// warning bands reach across `width`.
function drawWaveformSignal(ctx, w, h, history, tokens, xAt = null, width = w) {
    if (history.length < 2)
        return;
    const { mid, reach, left, right, step, off } = waveformFrame(w, h);
    const ceilingOff = off(ceilingValue());
    xAt ??= (i) => right - (history.length - 1 - i) * step;
    const body = new Path2D();
    history.forEach((p, i) => (i === 0 ? body.moveTo(xAt(i), mid - p.i * reach) : body.lineTo(xAt(i), mid - p.i * reach)));
    for (let i = history.length - 1; i >= 0; --i)
        body.lineTo(xAt(i), mid + history[i].i * reach);
    body.closePath();
    ctx.fillStyle = tokens["--scope-level"];
    ctx.fill(body);

    ctx.save();
    const bands = new Path2D();
    bands.rect(0, 0, width, mid - ceilingOff);
    bands.rect(0, mid + ceilingOff, width, h - (mid + ceilingOff));
    ctx.clip(bands);
    ctx.globalAlpha = 0.55;
    ctx.fillStyle = tokens["--warn"];
    ctx.fill(body);
    ctx.restore();

    ctx.lineWidth = 1.5;
    ctx.strokeStyle = tokens["--accent"];
    for (const sign of [-1, 1]) {
        ctx.beginPath();
        history.forEach((p, i) => (i === 0 ? ctx.moveTo(xAt(i), mid + sign * p.o * reach) : ctx.lineTo(xAt(i), mid + sign * p.o * reach)));
        ctx.stroke();
    }
}

function drawWaveformCeiling(ctx, w, h, tokens, noShadow = false) {
    const { mid, left, right, off } = waveformFrame(w, h);
    const ceilingOff = off(ceilingValue());
    ctx.save();
    ctx.lineWidth = 2;
    ctx.setLineDash([7, 4]);
    ctx.strokeStyle = withAlpha(tokens["--scope-threshold"], 0.95);
    if (!noShadow) {
        ctx.shadowColor = "rgba(0, 0, 0, 0.8)";
        ctx.shadowBlur = 4;
    }
    ctx.beginPath();
    ctx.moveTo(left, mid - ceilingOff);
    ctx.lineTo(right, mid - ceilingOff);
    ctx.moveTo(left, mid + ceilingOff);
    ctx.lineTo(right, mid + ceilingOff);
    ctx.stroke();
    ctx.restore();
}

// The ceiling in two parts that add up to drawWaveformCeiling: its shadow alone, and the dashed
// lines without a shadow. The shadow is drawn from lines moved right by a whole number of
// backing-store pixels beyond the canvas and cast back by as many, so that its pixels are those
// the lines cast in place.
function drawWaveformCeilingShadow(ctx, w, h, tokens) {
    const shift = 4096 * Math.ceil((ctx.canvas.width + 64) / 4096);
    const t = ctx.getTransform();
    ctx.save();
    ctx.setTransform(t.a, t.b, t.c, t.d, t.e + shift, t.f);
    ctx.shadowOffsetX = -shift;
    drawWaveformCeiling(ctx, w, h, tokens);
    ctx.restore();
}

// An offscreen canvas of the backing store's size holding one unchanging layer of a display, drawn
// again only when its look (size, palette, ceiling) changes.
function displayLayer(layer, size, look, paint) {
    if (layer.look === look)
        return layer.canvas;
    layer.canvas ??= document.createElement("canvas");
    const { canvas } = layer;
    canvas.width = size.bw;
    canvas.height = size.bh;
    const ctx = canvas.getContext("2d");
    ctx.setTransform(size.bw / size.w, 0, 0, size.bh / size.h, 0, 0);
    paint(ctx);
    layer.look = look;
    return canvas;
}

// Copies a layer pixel for pixel onto a canvas of the same backing-store size.
function copyLayer(ctx, layer) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(layer, 0, 0);
    ctx.restore();
}

// The signal scrolls instead of being drawn whole on every frame. Each canvas keeps it in a strip
// twice its width, in which a point keeps its place from its arrival until the strip is drawn
// anew (when it is full, or its look changes); a frame draws only the columns around the points
// that arrived and clears those of the points that left the history, and copies the strip onto
// the canvas moved by a whole number of backing-store pixels. The picture is therefore the whole
// drawing of the history (drawReference) moved by less than half a backing-store pixel.

// How far (CSS pixels) a point's drawing may reach sideways: a join's miter of the 1.5 px output
// lines (miter limit 10) reaches at most 7.5 px from its point by the canvas's measure and 15 px by
// the most generous one; 16 covers either.
const SIGNAL_REACH = 16;
// The strip is drawn whole again at least every STRIP_LIFE points (about a second): drawing a run
// of the history smooths an edge here and there a little differently from drawing it whole, and
// this keeps such pixels from gathering.
const STRIP_LIFE = 30;

function stripX(strip, j, step) {
    return strip.origin + (j - strip.base) * step;
}

// Replaces backing-store columns [c0, c1) of the strip with what the whole drawing of the history
// holds there: the points whose drawing reaches them, with enough neighbours on either side, are
// drawn unclipped into a scratch canvas (a clip would change how edges are smoothed) and the
// columns copied from it. `first` is the absolute index of history[0].
function drawStripColumns(strip, size, history, first, tokens, c0, c1) {
    const { w, h, bw, bh } = size;
    const k = bw / w;
    const { left, right, step } = waveformFrame(w, h);
    const sw = strip.canvas.width;
    c0 = Math.max(0, c0);
    c1 = Math.min(sw, c1);
    if (c1 <= c0)
        return;
    if (!strip.scratch || strip.scratch.width !== sw || strip.scratch.height !== bh) {
        strip.scratch ??= document.createElement("canvas");
        strip.scratch.width = sw;
        strip.scratch.height = bh;
    }
    const margin = SIGNAL_REACH + 3 * step;
    const index = (x) => (x - strip.origin) / step + strip.base - first;
    const from = Math.max(0, Math.floor(index(c0 / k - margin)));
    const to = Math.min(history.length - 1, Math.ceil(index(c1 / k + margin)));
    const sctx = strip.scratch.getContext("2d");
    const x0 = Math.max(0, Math.floor((stripX(strip, first + from, step) - SIGNAL_REACH - 2) * k));
    const x1 = Math.min(sw, Math.ceil((stripX(strip, first + to, step) + SIGNAL_REACH + 2) * k));
    sctx.setTransform(1, 0, 0, 1, 0, 0);
    sctx.clearRect(Math.min(x0, c0), 0, Math.max(x1, c1) - Math.min(x0, c0), bh);
    if (to > from) {
        sctx.setTransform(k, 0, 0, bh / h, 0, 0);
        const run = history.slice(from, to + 1);
        drawWaveformSignal(sctx, w, h, run, tokens, (i) => stripX(strip, first + from + i, step), sw / k);
    }
    const ctx = strip.canvas.getContext("2d");
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.clearRect(c0, 0, c1 - c0, bh);
    ctx.drawImage(strip.scratch, c0, 0, c1 - c0, bh, c0, 0, c1 - c0, bh);
    ctx.restore();
}

export function createWaveform() {
    const history = [];
    // points received so far: history[i] is point number total - history.length + i
    let total = 0;
    // Each canvas, in the order added, with its cached layers and the look it was last drawn with.
    const layers = new Map();
    // historyVersion counts the changes of the history's picture; sameRun is how many of the
    // newest points are alike (a full history of alike points does not change when one more
    // arrives).
    let historyVersion = 0;
    let sameRun = 0;

    // Where the strip of `entry` puts the signal on its canvas: the strip's backing-store column
    // shown at the canvas's column 0 (the newest point at the right edge of the plot, give or take
    // less than half a backing-store pixel).
    // Brings the strip of a canvas up to date with the history: anew when its look changed, the
    // history is short or the newest point is near its end; else the columns of the points that
    // came and went.
    function updateStrip(entry, size, look, tokens) {
        const { w, h, bw, bh } = size;
        const k = bw / w;
        const { left, right, step } = waveformFrame(w, h);
        const strip = (entry.strip ??= { canvas: document.createElement("canvas") });
        const first = total - history.length;
        const last = total - 1;
        const fresh = strip.look !== look || history.length < 3 || strip.first === undefined
            || first < strip.first || last < strip.last || last - strip.since >= STRIP_LIFE
            || (stripX(strip, last, step) + SIGNAL_REACH + 2) * k > strip.canvas.width
            || (stripX(strip, first, step) - SIGNAL_REACH) < 0;
        if (fresh) {
            if (strip.canvas.width !== 2 * bw || strip.canvas.height !== bh) {
                strip.canvas.width = 2 * bw;
                strip.canvas.height = bh;
            }
            strip.origin = left;
            strip.base = first;
            strip.since = last;
            strip.look = look;
            drawStripColumns(strip, size, history, first, tokens, 0, strip.canvas.width);
        } else {
            // the columns between two points, with the reach of the signal's line around them
            const redraw = (from, to) => drawStripColumns(strip, size, history, first, tokens,
                Math.floor((stripX(strip, from, step) - SIGNAL_REACH - 2) * k),
                Math.ceil((stripX(strip, to, step) + SIGNAL_REACH + 2) * k));
            if (first > strip.first)
                redraw(strip.first, first);
            if (last > strip.last)
                redraw(strip.last, last);
        }
        strip.first = first;
        strip.last = last;
        const exact = (stripX(strip, last, step) - right) * k;
        strip.offset = Math.round(exact);
        strip.shift = exact - strip.offset;
        return strip;
    }

    // Copies the signal from a strip onto a canvas of the strip's height, moved by its offset.
    function copyStrip(ctx, stripCanvas, offset, bw) {
        const from = Math.max(0, offset);
        const to = Math.min(stripCanvas.width, offset + bw);
        if (to <= from)
            return;
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.imageSmoothingEnabled = false;
        ctx.drawImage(stripCanvas, from, 0, to - from, stripCanvas.height, from - offset, 0, to - from, stripCanvas.height);
        ctx.restore();
    }

    // The plain drawing, every layer straight onto the canvas and the whole history at once: the
    // reference for drawLayered. With `like` (a canvas of the page of the same size) the signal is
    // drawn whole into a strip placed as that canvas's strip and copied with its offset.
    function drawReference(canvas, tokens, like) {
        const c = prepareCanvas(canvas);
        if (!c)
            return;
        drawSunkenShadow(c.ctx, c.w, c.h);
        drawWaveformGrid(c.ctx, c.w, c.h, tokens);
        const placed = like && layers.get(like)?.strip;
        if (placed && placed.origin !== undefined) {
            const size = displaySize(canvas);
            const strip = { canvas: document.createElement("canvas"), origin: placed.origin, base: placed.base };
            strip.canvas.width = 2 * size.bw;
            strip.canvas.height = size.bh;
            drawStripColumns(strip, size, history, total - history.length, tokens, 0, strip.canvas.width);
            copyStrip(c.ctx, strip.canvas, placed.offset, size.bw);
        } else {
            drawWaveformSignal(c.ctx, c.w, c.h, history, tokens);
        }
        drawWaveformCeiling(c.ctx, c.w, c.h, tokens);
        const entry = layers.get(canvas);
        if (entry)
            entry.drawn = null;
    }

    // The same picture from the cached grid and ceiling layers; nothing when it is up to date.
    function drawLayered(canvas, entry, tokens) {
        const size = displaySize(canvas);
        if (!size)
            return;
        const ceiling = ceilingValue();
        const shape = `${size.w} ${size.h} ${size.bw} ${size.bh} ${paletteVersion}`;
        const base = `${shape} ${ceiling}`;
        const look = `${base} ${historyVersion}`;
        if (entry.drawn === look)
            return;
        const under = displayLayer(entry.under, size, shape, (ctx) => {
            drawSunkenShadow(ctx, size.w, size.h);
            drawWaveformGrid(ctx, size.w, size.h, tokens);
        });
        const shadow = displayLayer(entry.over, size, base, (ctx) => drawWaveformCeilingShadow(ctx, size.w, size.h, tokens));
        const strip = updateStrip(entry, size, base, tokens);
        const { ctx, w, h } = prepareCanvas(canvas, size);
        copyLayer(ctx, under);
        copyStrip(ctx, strip.canvas, strip.offset, size.bw);
        copyLayer(ctx, shadow);
        drawWaveformCeiling(ctx, w, h, tokens, true);
        entry.drawn = look;
    }

    return {
        history,
        addCanvas(classNames) {
            const canvas = el("canvas", "waveform" + (classNames ? " " + classNames : ""));
            layers.set(canvas, { under: {}, over: {}, drawn: null });
            watchCanvas(canvas);
            return canvas;
        },
        push(inDb, outDb) {
            const p = { i: waveHeight(inDb), o: waveHeight(outDb) };
            const last = history.at(-1);
            const alike = last !== undefined && last.i === p.i && last.o === p.o;
            const unchanged = alike && history.length === 300 && sameRun >= 300;
            sameRun = alike ? sameRun + 1 : 1;
            history.push(p);
            total += 1;
            while (history.length > 300)
                history.shift();
            sameRun = Math.min(sameRun, history.length);
            if (!unchanged) {
                historyVersion += 1;
                requestDisplayFrame();
            }
        },
        /** Draws every shown canvas whose picture is out of date. */
        draw() {
            const tokens = displayPalette();
            for (const [canvas, entry] of layers)
                drawLayered(canvas, entry, tokens);
        },
        /** Draws one canvas whole, straight onto it, as a reference for the layered drawing; with
         *  `like`, the signal placed as on that canvas of the page. */
        drawReference(canvas, tokens = readTokens(Object.keys(FALLBACK_COLOURS)), like = null) {
            drawReference(canvas, tokens, like);
        },
        /** How far (backing-store pixels) a canvas shows its signal from where the whole drawing
         *  puts it: less than half a pixel either way; 0 before it is drawn. */
        signalShift(canvas) {
            return layers.get(canvas)?.strip?.shift ?? 0;
        },
    };
}

export function simulatedReading(t) {
    const beat = t % 0.8;
    const kick = Math.exp(-7 * beat);
    const body = 0.26 + 0.07 * Math.sin(1.1 * t) + 0.03 * Math.sin(2.6 * t);
    const grain = 0.85 + 0.15 * Math.abs(Math.sin(37.3 * t) * Math.cos(23.1 * t));
    const level = Math.min(1.6, (body + 0.9 * kick) * grain);
    const inDb = 20 * Math.log10(Math.max(level, 0.00001));
    const ceiling = isNum(values.clipCeiling) ? values.clipCeiling : -0.3;
    const driven = inDb + (isNum(values.clipDrive) ? values.clipDrive : 0);
    const outDb = Math.min(ceiling, driven);
    const clipped = Math.max(0, driven - ceiling);
    return {
        inL: inDb, inR: inDb - 0.1, outL: outDb, outR: outDb - 0.1,
        clipL: clipped, clipR: Math.max(0, clipped - 0.2),
        lufsI: -9.3, lufsS: -9.2, truePeak: outDb, clipDb: clipped,
        waveIn: driven, waveOut: outDb,
    };
}

export function startMeters(waveform) {
    if (bridge) {
        setInterval(() => {
            bridge.getMeters().then((answer) => applyMeters(answer ?? {}, waveform));
        }, 33);
    } else {
        let t = 0;
        for (let i = 0; i < 300; ++i, t += 0.033) {
            const r = simulatedReading(t);
            waveform.push(r.waveIn, r.waveOut);
        }
        setInterval(() => {
            t += 0.033;
            applyMeters(simulatedReading(t), waveform);
        }, 33);
    }
    displayedWaveform = waveform;
    if (document.fonts && document.fonts.addEventListener)
        document.fonts.addEventListener("loadingdone", invalidatePalette);
    requestDisplayFrame();
}

function meterBridge(advanced) {
    const root = el("div", advanced ? "meter-bridge" : "meter-bridge easy-meters");
    const stack = el("div", "meter-stack");
    const tileCol = el("div", "tiles");
    const monitors = el("div", "monitor-col");
    if (advanced) {
        stack.append(
            meterScale(LEVEL_RANGE, "level-scale"),
            meterGroup("Input", "advInL", "advInR", LEVEL_RANGE),
            meterGroup("Output", "advOutL", "advOutR", LEVEL_RANGE),
            el("div", "meter-rule"),
            meterScale(CLIP_RANGE, "clip-scale"),
            meterGroup("Clip", "advClipL", "advClipR", CLIP_RANGE));
        tileCol.append(
            createTile("advLufsI", "LUFS-I", "-inf"),
            createTile("advLufsS", "LUFS-S", "-inf"),
            createTile("advTruePeak", "True Peak", "-inf"));
        monitors.append(createToggle("clipMonitor", "Clip Monitor"), createToggle("delta", "Delta"),
            createToggle("bypass", "Bypass"));
    } else {
        stack.append(
            meterScale(LEVEL_RANGE, "level-scale"),
            meterGroup("Input", "inL", "inR", LEVEL_RANGE),
            meterGroup("Output", "outL", "outR", LEVEL_RANGE));
        tileCol.append(
            createTile("easyClipped", "Clipped", "0.0 dB"),
            createTile("lufsI", "LUFS-I", "-inf"),
            createTile("truePeak", "True Peak", "-inf"));
        monitors.append(createToggle("autoGain", "Auto Gain"), createToggle("clipMonitor", "Clip Monitor"),
            createToggle("bypass", "Bypass"));
    }
    root.append(stack, tileCol, monitors);
    return root;
}

// ---------------------------------------------------------------------------------------------
// The two views

function buildEasy(waveform) {
    const easy = document.getElementById("easy");
    const character = el("div", "easy-character");
    character.append(createKnob("charMorph", { big: true, label: "Character" }), createCharacterScale());
    easy.append(
        waveform.addCanvas("waveform-easy"),
        row("easy-knobs",
            createKnob("clipDrive", { big: true, label: "Input" }),
            character,
            createKnob("punchAmount", { big: true, label: "Punch" }),
            createKnob("clipCeiling", { big: true, label: "Ceiling" })),
        meterBridge(false));
}

function buildGrid(waveform) {
    const grid = document.getElementById("grid");

    const targetRow = row("knob-row clip-target-row",
        labelledControl("Clip Target", createToggle("targetOn", "On"), learnButton()),
        ...knobs("targetAmount", "targetSpeed", "targetMaxDrive"));
    const clipTarget = row("clip-target", el("div", "panel-rule"), targetRow);

    const clipper = panel("Clipper",
        waveform.addCanvas("waveform-clipper"),
        row("combo-row clip-readout-row", createClipReadout()),
        row("knob-row", ...knobs("clipDrive", "clipCeiling", "clipSoftness", "punchAmount")),
        row("knob-row", ...knobs("clipStereoLink", "clipMix")),
        clipTarget);

    const morph = el("div", "character-center");
    morph.append(createKnob("charMorph", { big: true, label: "Morph" }), createCharacterScale());
    const character = panel("Character",
        createSectionSwitch("charOn"),
        morph,
        row("knob-row", ...knobs("charColor", "charAsymmetry", "charHarmonics", "charBias")));

    const master = panel("Master",
        row("combo-row",
            createCombo("oversampling"),
            labelledControl("Protection", createToggle("truePeak", "True Peak"), createToggle("autoGain", "Auto Gain"))),
        row("knob-row", ...knobs("inputTrim", "outGain", "masterRelease", "channelLink")));

    const punch = panel("Punch Memory",
        createSectionSwitch("punchOn"),
        row("knob-row", ...knobs("punchAmount", "punchSensitivity", "punchAttack", "punchRelease")),
        row("knob-row", createKnob("punchFocus"), labelledControl("Monitor", createToggle("punchMonitor", "Transients"))));

    const chaosCenter = el("div", "chaos-center");
    chaosCenter.append(createKnob("chaosAmount", { big: true }));
    chaosNote = el("div", "chaos-note");
    const chaos = panel("Chaos", createSectionSwitch("chaosOn"), chaosCenter, chaosNote);
    chaosPanel = chaos;

    const metering = panel("Metering", meterBridge(true));

    grid.append(clipper, character, master, punch, chaos, metering);
}

// ---------------------------------------------------------------------------------------------
// Header: preset bar

let presetRender = () => {};

export function applyPresetInfo(info) {
    if (info === null || info === undefined || typeof info !== "object")
        return;
    presetState.current = typeof info.current === "string" ? info.current : "";
    presetState.presets = Array.isArray(info.presets) ? info.presets : [];
    presetRender();
}

function choosePreset(name) {
    if (bridge) {
        bridge.loadPreset(name).then((info) => {
            applyPresetInfo(info);
            resyncFromPlugin();
        });
    } else {
        presetState.current = name;
        presetRender();
    }
}

export function createPresetBar() {
    const root = el("div", "preset-bar");
    const list = el("div", "preset-list");
    show(list, false);
    const setOpen = (open) => {
        show(list, open);
        list.classList.toggle("open", open);
        root.classList.toggle("open", open);
    };
    const isOpen = () => !list.hidden;

    const step = (direction) => {
        const entries = presetState.presets;
        const n = entries.length;
        if (n === 0)
            return;
        const i = entries.findIndex((p) => p && p.name === presetState.current);
        setOpen(false);
        choosePreset(entries[(i + direction + n) % n].name);
    };

    const prev = button("preset-step preset-prev", "\u2039", () => step(-1));
    prev.title = "Previous preset";
    const next = button("preset-step preset-next", "\u203a", () => step(+1));
    next.title = "Next preset";
    const display = button("preset-display", "Init", () => setOpen(!isOpen()));
    const input = el("input", "preset-input");
    input.type = "text";
    input.spellcheck = false;
    input.maxLength = 64;
    show(input, false);

    let saving = false;
    const leaveSaving = () => {
        if (!saving)
            return false;
        saving = false;
        show(input, false);
        show(display, true);
        root.classList.remove("saving");
        return true;
    };
    const save = button("preset-save", "Save", () => {
        setOpen(false);
        saving = true;
        root.classList.add("saving");
        input.value = presetState.current === "Init" ? "" : presetState.current;
        show(display, false);
        show(input, true);
        input.focus();
        input.select();
    });
    input.addEventListener("keydown", (e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
            e.preventDefault();
            const name = input.value.trim();
            if (!leaveSaving())
                return;
            if (name === "")
                return;
            if (bridge) {
                bridge.savePreset(name).then((info) => {
                    applyPresetInfo(info);
                    if (info && info.saveFailed === true)
                        showToast("Preset not saved", "\u201c" + name + "\u201d could not be written to the presets folder: "
                            + "the disk may be full or the folder read-only.", { dismissable: true });
                });
            } else {
                presetState.current = name;
                presetRender();
            }
        } else if (e.key === "Escape") {
            e.preventDefault();
            leaveSaving();
        }
    });
    for (const type of ["keyup", "keypress"])
        input.addEventListener(type, (e) => e.stopPropagation());
    input.addEventListener("blur", () => leaveSaving());

    document.addEventListener("pointerdown", (e) => {
        if (isOpen() && !root.contains(e.target))
            setOpen(false);
    }, true);

    presetRender = () => {
        display.textContent = presetState.current || "Init";
        const entries = presetState.presets;
        list.replaceChildren();
        if (entries.length === 0) {
            list.append(el("div", "preset-divider", "no presets found"));
            return;
        }
        let group = null;
        for (const p of entries) {
            if (!p || typeof p.name !== "string")
                continue;
            const g = p.factory ? String(p.category ?? "") : "your presets";
            if (g !== group) {
                list.append(el("div", "preset-divider", g.toLowerCase()));
                group = g;
            }
            const item = el("div", "preset-item" + (p.factory ? "" : " user"));
            const name = button("preset-item-name", p.name, () => {
                setOpen(false);
                choosePreset(p.name);
            });
            if (p.name === presetState.current)
                item.classList.add("current");
            item.append(name);
            if (!p.factory) {
                const del = button("preset-delete", "\u00d7", (e) => {
                    e.stopPropagation();
                    if (bridge)
                        bridge.deletePreset(p.name).then(applyPresetInfo);
                });
                del.title = "delete preset";
                item.append(del);
            }
            list.append(item);
        }
    };

    root.append(prev, display, input, next, save, list);
    presetRender();
    return root;
}

// ---------------------------------------------------------------------------------------------
// Header: A/B, zoom, view switch

let renderAb = () => {};

export function createAbControl() {
    const root = el("div", "ab-control");
    const buttons = [0, 1].map((slot) => {
        const b = button("ab-button", slot ? "B" : "A", () => pressSlot(slot));
        b.dataset.slot = String(slot);
        return b;
    });
    root.append(...buttons);
    renderAb = () => {
        const s = abState.slot;
        buttons[0].classList.toggle("on", s === 0);
        buttons[1].classList.toggle("on", s === 1);
        buttons[0].title = s === 0 ? "You are on A" : "Switch to A";
        buttons[1].title = s === 1 ? "You are on B" : "Switch to B";
        document.documentElement.classList.toggle("slot-b", s === 1);
        invalidatePalette();
    };

    function pressSlot(slot) {
        if (slot === abState.slot)
            return;
        if (!bridge) {
            abState.slot = slot;
            renderAb();
            return;
        }
        bridge.abSetSlot(slot).then((answer) => {
            abState.slot = isNum(answer) ? (answer >= 1 ? 1 : 0) : slot;
            renderAb();
            resyncFromPlugin();
            setTimeout(resyncFromPlugin, 120);
            bridge.getPresets().then(applyPresetInfo);
        });
    }

    renderAb();
    return root;
}

let zoomSelect = null;

export function createZoomSelect() {
    const root = el("div", "combo zoom");
    const select = el("select", "zoom-select");
    for (const step of ZOOM_STEPS) {
        const o = el("option", "", step + "%");
        o.value = String(step);
        select.append(o);
    }
    select.value = "100";
    select.addEventListener("change", () => {
        if (bridge)
            bridge.setEditorScale(Number(select.value));
        select.blur();
    });
    zoomSelect = select;
    const options = el("div", "combo-options");
    options.append(select);
    root.append(el("div", "combo-label", "Zoom"), options);
    return root;
}

let modeButtons = null;

export function applyMode(easy, push) {
    easyView = Boolean(easy);
    document.body.classList.toggle("easy-mode", easyView);
    // The view's class is on the body and cannot change the colours read from the root; the
    // canvases it shows are drawn if what they hold is out of date.
    requestDisplayFrame();
    if (modeButtons) {
        modeButtons.easy.classList.toggle("on", easyView);
        modeButtons.advanced.classList.toggle("on", !easyView);
    }
    if (push && bridge)
        bridge.setEasyMode(easyView);
}

function gearIcon() {
    // Eight square teeth around a ring with a round hole, in a 20 x 20 box.
    const c = 10, ro = 9.4, ri = 6.9, w = 1.7, hole = 3;
    const pt = (u, v, r, s) => [(c + u[0] * r + v[0] * s).toFixed(2), (c + u[1] * r + v[1] * s).toFixed(2)];
    const base = Math.sqrt(ri * ri - w * w);
    let d = "";
    for (let k = 0; k < 8; ++k) {
        const a = (k * Math.PI) / 4;
        const u = [Math.sin(a), -Math.cos(a)];
        const v = [Math.cos(a), Math.sin(a)];
        const bl = pt(u, v, base, -w), tl = pt(u, v, ro, -w), tr = pt(u, v, ro, w), br = pt(u, v, base, w);
        d += (k === 0 ? `M ${bl[0]} ${bl[1]} ` : `A ${ri} ${ri} 0 0 1 ${bl[0]} ${bl[1]} `)
            + `L ${tl[0]} ${tl[1]} L ${tr[0]} ${tr[1]} L ${br[0]} ${br[1]} `;
    }
    const a0 = [c - w, c - base];
    d += `A ${ri} ${ri} 0 0 1 ${(+a0[0]).toFixed(2)} ${(+a0[1]).toFixed(2)} Z `;
    d += `M ${c + hole} ${c} A ${hole} ${hole} 0 1 0 ${c - hole} ${c} A ${hole} ${hole} 0 1 0 ${c + hole} ${c} Z`;
    const icon = svgEl("svg", { viewBox: "0 0 20 20", class: "gear-icon", "aria-hidden": "true" });
    icon.append(svgEl("path", { d, fill: "currentColor", "fill-rule": "evenodd" }));
    return icon;
}

export function createModeSwitch() {
    const root = el("div", "combo view-switch");
    const options = el("div", "combo-options");
    const easy = button("mode-button", "Easy", () => applyMode(true, true));
    const advanced = button("mode-button", "Advanced", () => applyMode(false, true));
    const gear = button("settings-gear", undefined, () => openSettings());
    gear.title = "Settings";
    gear.setAttribute("aria-label", "Settings");
    gear.append(gearIcon());
    modeButtons = { easy, advanced };
    options.append(easy, advanced, gear);
    root.append(el("div", "combo-label", "View"), options);
    return root;
}

// ---------------------------------------------------------------------------------------------
// Settings dialog, toasts, update notice

export function siteLink(text) {
    const b = button("link-button", text, (e) => {
        e.stopPropagation();
        if (bridge)
            bridge.openAccountPage();
    });
    return b;
}

let settings = null;
let settingsUpdateCheck = true;

function renderSettings() {
    if (!settings)
        return;
    settings.check.checked = settingsUpdateCheck;
    const known = viewState.update;
    show(settings.updateBox, Boolean(known));
    settings.updateBox.replaceChildren();
    if (known) {
        settings.updateBox.append(
            document.createTextNode("Version " + known + " is available - download it from "),
            siteLink("your account"));
    }
}

function closeSettings() {
    if (!settings)
        return;
    settings.overlay.classList.remove("open");
    show(settings.overlay, false);
}

function openSettings() {
    if (!settings)
        return;
    renderSettings();
    settings.overlay.classList.add("open");
    show(settings.overlay, true);
    if (bridge) {
        bridge.getViewState().then((vs) => {
            if (!vs || typeof vs !== "object")
                return;
            viewState.update = typeof vs.update === "string" ? vs.update : "";
            settingsUpdateCheck = vs.updateCheck !== false;
            renderSettings();
        });
    }
}

export function createSettingsUI() {
    const overlay = el("div", "overlay settings-overlay");
    show(overlay, false);
    const dialog = el("div", "dialog settings-dialog");
    const rowEl = el("label", "settings-row");
    const check = el("input");
    check.type = "checkbox";
    check.checked = true;
    check.addEventListener("change", () => {
        settingsUpdateCheck = check.checked;
        if (bridge)
            bridge.setUpdateCheck(check.checked);
    });
    rowEl.append(check, el("span", "", "Tell me when a new version is available"));
    const updateBox = el("div", "update-box");
    show(updateBox, false);
    const actions = el("div", "dialog-actions");
    actions.append(button("dialog-button", "Close", () => closeSettings()));
    dialog.append(
        el("div", "dialog-title", "Settings"),
        rowEl,
        el("div", "settings-note", "Off means the plug-in never contacts the internet on its own."),
        updateBox,
        actions);
    overlay.append(dialog);
    overlay.addEventListener("pointerdown", (e) => {
        if (e.target === overlay)
            closeSettings();
    });
    settings = { overlay, dialog, check, updateBox };
    renderSettings();
    return overlay;
}

let toast = null;

function closeToast(t) {
    if (!t || t.closing)
        return;
    t.closing = true;
    clearTimeout(t.timer);
    t.root.classList.remove("visible");
    setTimeout(() => t.root.remove(), 400);
    if (toast === t)
        toast = null;
}

export function showToast(title, body, options = {}) {
    if (toast) {
        clearTimeout(toast.timer);
        toast = null;
    }
    // Also one that is still fading out: at most one toast is ever on screen.
    for (const old of document.querySelectorAll("#stage > .toast"))
        old.remove();
    const { holdMs = 0, dismissable = false, link = null, onClick = null } = options;
    const root = el("div", "toast");
    const bodyEl = el("div", "toast-body", body);
    if (link)
        bodyEl.append(link);
    root.append(el("div", "toast-title", title), bodyEl);
    const t = { root, timer: 0, closing: false };
    if (dismissable) {
        root.classList.add("dismissable");
        root.append(el("div", "toast-hint", "click to dismiss"));
    }
    if (dismissable || onClick) {
        root.classList.add("clickable");
        root.addEventListener("click", () => {
            if (onClick)
                onClick(t);
            else
                closeToast(t);
        });
    } else {
        root.style.pointerEvents = "none";
    }
    document.getElementById("stage").append(root);
    requestAnimationFrame(() => root.classList.add("visible"));
    if (holdMs > 0)
        t.timer = setTimeout(() => closeToast(t), holdMs);
    toast = t;
    return t;
}

export async function announceUpdateIfAny() {
    if (!bridge || updateShown)
        return;
    const vs = await bridge.getViewState();
    if (!vs || typeof vs !== "object" || typeof vs.update !== "string" || vs.update === "" || updateShown)
        return;
    updateShown = true;
    viewState.update = vs.update;
    const running = versionText ? versionText.slice(1) : "this version";
    showToast("Meraxtor " + vs.update + " is available",
        "You are running " + running + ". Download the new one from ",
        { dismissable: true, link: siteLink("your account") });
    renderSettings();
}

// ---------------------------------------------------------------------------------------------
// Learn

export function learnButton() {
    const b = button("toggle learn-button", "Learn");
    let listening = false;
    let token = 0;
    const setListening = (on) => {
        listening = on;
        b.classList.toggle("on", on);
        b.textContent = on ? "Listening" : "Learn";
    };
    b.addEventListener("click", () => {
        if (!bridge)
            return;
        if (listening) {
            token += 1;
            setListening(false);
            bridge.learnCancel();
            return;
        }
        const mine = ++token;
        setListening(true);
        bridge.learnBegin().then((answer) => {
            if (mine !== token)
                return;
            setListening(false);
            if (!answer || typeof answer !== "object" || !isNum(answer.drive))
                return;
            const drive = answer.drive;
            showToast("Learn: " + drive.toFixed(1) + " dB of drive suggested",
                "Click to apply it, or carry on and nothing changes.",
                {
                    holdMs: 12000,
                    onClick: (t) => {
                        closeToast(t);
                        bridge.learnApply(drive).then(() => resyncFromPlugin());
                    },
                });
        });
    });
    return b;
}

// ---------------------------------------------------------------------------------------------
// Start-up

export let waveformDisplay = null;

function build() {
    Object.entries(PARAMS).forEach(([id, param]) => (values[id] = param.def));
    Object.assign(values, COMBO_DEFAULTS, TOGGLE_DEFAULTS);

    waveformDisplay = createWaveform();

    document.getElementById("header-controls").append(
        createPresetBar(), createAbControl(), createZoomSelect(), createModeSwitch());
    if (!bridge)
        applyPresetInfo(SAMPLE_PRESETS);

    buildEasy(waveformDisplay);
    buildGrid(waveformDisplay);

    document.getElementById("stage").append(createSettingsUI());

    setTimeout(announceUpdateIfAny, 2500);
    setTimeout(announceUpdateIfAny, 9000);

    applyStageScale();
    window.addEventListener("resize", applyStageScale);

    let advanced = false;
    if (!bridge) {
        const parts = location.hash.replace(/^#/, "").split("-");
        if (parts.includes("b")) {
            abState.slot = 1;
            renderAb();
        }
        advanced = parts.includes("advanced");
    }
    applyMode(!advanced, false);

    refreshConditionalStates();
    refreshChaosPulse();
}

build();
syncFromPlugin();
startMeters(waveformDisplay);
installKeyboardHandBack();
