// Bridge between the page and the plug-in: parameter relays and native functions.
//
// The relay lists hold the same identifiers in the same order as the editor's relays.

import * as Juce from "./juce/index.js";

export const SLIDER_PARAMS = [
    "clipDrive", "clipCeiling", "clipSoftness", "clipStereoLink", "clipMix",
    "targetAmount", "targetSpeed", "targetMaxDrive",
    "charMorph", "charColor", "charAsymmetry", "charHarmonics", "charBias",
    "punchAmount", "punchSensitivity", "punchAttack", "punchRelease", "punchFocus",
    "inputTrim", "outGain", "masterRelease", "channelLink", "chaosAmount",
];

export const COMBO_CHOICES = {
    oversampling: ["Off", "2x", "4x", "8x", "16x"],
};

export const TOGGLE_PARAMS = [
    "charOn", "punchOn", "chaosOn", "targetOn", "truePeak",
    "autoGain", "punchMonitor", "clipMonitor", "delta", "bypass",
];

// The front-end library installs a placeholder window.__JUCE__ in a plain browser; only a
// real backend reports its platform.
export function hasNativeBackend() {
    const juce = window.__JUCE__;
    const platform = juce && juce.initialisationData && juce.initialisationData.__juce__platform;
    return Array.isArray(platform) && platform.length > 0;
}

const clamp01 = (x) => Math.min(1, Math.max(0, x));

// A slider relay converts a normalised position with the range it has reported. Until the relay
// has answered its initial-update request that range reads 0..1 with skew 1, so a position sent
// then would land on the wrong value. Such positions are held back (the latest one per relay)
// and sent as soon as the relay reports its range; a plain value is converted only then, with
// the reported range.
function makeSlider(name) {
    const state = Juce.getSliderState(name);
    let reported = false;
    let pending = null;

    const send = (position) => {
        const n = position();
        if (n !== null)
            state.setNormalisedValue(n);
    };

    state.propertiesChangedEvent.addListener(() => {
        reported = true;
        if (pending !== null) {
            const position = pending;
            pending = null;
            send(position);
        }
    });

    const push = (position) => {
        if (reported)
            send(position);
        else
            pending = position;
    };

    return {
        pushNormalised(n) {
            push(() => n);
        },
        pushValue(value) {
            push(() => {
                const p = state.properties;
                const span = p.end - p.start;
                if (!(span > 0))
                    return null;
                const skew = p.skew > 0 ? p.skew : 1;
                return Math.pow(clamp01((value - p.start) / span), skew);
            });
        },
    };
}

function makeCombo(name, choices) {
    const state = Juce.getComboBoxState(name);
    return {
        push(value) {
            let index = value;
            if (typeof value === "string")
                index = choices.indexOf(value);
            index = Math.round(Number(index));
            if (!Number.isFinite(index) || index < 0)
                return;
            const reported = Array.isArray(state.properties.choices) ? state.properties.choices.length : 0;
            if (reported > 0) {
                state.setChoiceIndex(Math.min(index, reported - 1));
                return;
            }
            // Before the relay has reported its choices, convert with our own list.
            const n = choices.length;
            index = Math.min(index, n - 1);
            state.value = n > 1 ? index / (n - 1) : 0;
            window.__JUCE__.backend.emitEvent(state.identifier, {
                eventType: "valueChanged",
                value: state.value,
            });
        },
    };
}

export function createBridge() {
    if (!hasNativeBackend())
        return null;

    const sliders = new Map();
    for (const name of SLIDER_PARAMS)
        sliders.set(name, makeSlider(name));

    const combos = new Map();
    for (const [name, choices] of Object.entries(COMBO_CHOICES))
        combos.set(name, makeCombo(name, choices));

    const toggles = new Map();
    for (const name of TOGGLE_PARAMS)
        toggles.set(name, Juce.getToggleState(name));

    const fn = (name) => Juce.getNativeFunction(name);
    const native = {};
    for (const name of [
        "getAllParams", "getMeters", "getPresets", "loadPreset", "savePreset", "deletePreset",
        "getViewState", "setEasyMode", "setEditorScale", "releaseKeyboardFocus",
        "openAccountPage", "abSetSlot", "setUpdateCheck", "learnBegin", "learnApply", "learnCancel",
    ])
        native[name] = fn(name);

    return {
        pushParam(name, value, normalised) {
            const slider = sliders.get(name);
            if (slider) {
                if (typeof normalised === "number" && !Number.isNaN(normalised))
                    slider.pushNormalised(clamp01(normalised));
                else if (Number.isFinite(value))
                    slider.pushValue(value);
                return;
            }
            const combo = combos.get(name);
            if (combo) {
                combo.push(value);
                return;
            }
            const toggle = toggles.get(name);
            if (toggle)
                toggle.setValue(Boolean(value));
        },
        getAllParams: () => native.getAllParams(),
        getMeters: () => native.getMeters(),
        getPresets: () => native.getPresets(),
        loadPreset: (name) => native.loadPreset(name),
        savePreset: (name) => native.savePreset(name),
        deletePreset: (name) => native.deletePreset(name),
        getViewState: () => native.getViewState(),
        setEasyMode: (easy) => native.setEasyMode(Boolean(easy)),
        setEditorScale: (percent) => native.setEditorScale(percent),
        releaseKeyboardFocus: () => native.releaseKeyboardFocus(),
        openAccountPage: () => native.openAccountPage(),
        abSetSlot: (index) => native.abSetSlot(index),
        setUpdateCheck: (on) => native.setUpdateCheck(Boolean(on)),
        learnBegin: () => native.learnBegin(),
        learnApply: (drive) => native.learnApply(drive),
        learnCancel: () => native.learnCancel(),
    };
}
