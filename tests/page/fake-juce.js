// A fake plug-in behind the page: installed with addInitScript before any page script runs.
// It speaks the JUCE front-end library's wire protocol: the library posts
// JSON {eventId, payload} through window.__JUCE__.postMessage, and the fake answers through
// window.__JUCE__.backend.emitByBackend(eventId, json).
//
// Serialised into the page by Playwright: everything it needs must live inside the function.

export function installFakeJuce(config) {
    // The plug-in's parameters in creation order, with ranges and defaults.
    const LAYOUT = [
        ["charOn", "bool", true], ["punchOn", "bool", true], ["chaosOn", "bool", false],
        ["clipDrive", "float", 0, -24, 24, 1, "dB"], ["clipCeiling", "float", -0.3, -12, 0, 1, "dBTP"],
        ["clipSoftness", "float", 25, 0, 100, 1, "%"], ["clipStereoLink", "float", 100, 0, 100, 1, "%"],
        ["clipMix", "float", 100, 0, 100, 1, "%"], ["targetOn", "bool", false],
        ["targetAmount", "float", 1, 0.1, 6, 1, "dB"], ["targetSpeed", "float", 40, 0, 100, 1, "%"],
        ["targetMaxDrive", "float", 12, 0, 24, 1, "dB"], ["charMorph", "float", 0, 0, 100, 1, "%"],
        ["charColor", "float", 25, 0, 100, 1, "%"], ["charAsymmetry", "float", 0, 0, 100, 1, "%"],
        ["charHarmonics", "float", 0, 0, 100, 1, "%"], ["charBias", "float", 0, -1, 1, 1, ""],
        ["punchAmount", "float", 0, 0, 100, 1, "%"], ["punchSensitivity", "float", 50, 0, 100, 1, "%"],
        ["punchAttack", "float", 3, 0.1, 50, 0.35, "ms"], ["punchRelease", "float", 120, 10, 500, 0.5, "ms"],
        ["punchFocus", "float", 20, 20, 20000, 0.3, "Hz"], ["punchMonitor", "bool", false],
        ["oversampling", "choice", 2], ["truePeak", "bool", true], ["autoGain", "bool", true],
        ["inputTrim", "float", 0, -24, 24, 1, "dB"], ["outGain", "float", 0, -24, 24, 1, "dB"],
        ["masterRelease", "float", 120, 1, 500, 0.35, "ms"], ["channelLink", "float", 100, 0, 100, 1, "%"],
        ["chaosAmount", "float", 0, 0, 100, 1, "%"], ["clipMonitor", "bool", false],
        ["delta", "bool", false], ["bypass", "bool", false],
    ];
    const CHOICES = ["Off", "2x", "4x", "8x", "16x"];
    const FUNCTIONS = [
        "getMeters", "getAllParams", "getViewState", "setEditorScale", "setEasyMode",
        "releaseKeyboardFocus", "openAccountPage", "abSetSlot", "setUpdateCheck",
        "getPresets", "loadPreset", "savePreset", "deletePreset", "learnBegin", "learnApply", "learnCancel",
    ];
    const byId = Object.fromEntries(LAYOUT.map((p, i) => [p[0], { index: i, kind: p[1], def: p[2], min: p[3], max: p[4], skew: p[5], label: p[6] }]));
    const sliders = LAYOUT.filter((p) => p[1] === "float").map((p) => p[0]);
    const toggles = LAYOUT.filter((p) => p[1] === "bool").map((p) => p[0]);

    const clone = (x) => (x === undefined ? null : JSON.parse(JSON.stringify(x)));

    const fake = {
        calls: [],        // native calls other than getMeters: {name, params, t}
        counts: {},       // native calls by name, getMeters included
        relayIn: [],      // relay messages from the page: {name, kind, payload}
        layout: LAYOUT,   // [id, kind, default, min, max, skew, label] in creation order
        choices: CHOICES,
        params: Object.fromEntries(LAYOUT.map((p) => [p[0], p[2]])),
        viewState: Object.assign({
            easyMode: true, scalePercent: 100, designWidth: 1220, designHeight: 1008,
            sampleRate: 48000, version: "0.4.5", abSlot: 0, update: "", updateCheck: true,
        }, config.viewState ?? {}),
        presetInfo: config.presetInfo ?? {
            current: "Init",
            presets: [
                { name: "Init", factory: true, category: "Basics" },
                { name: "Modern Master", factory: true, category: "Clean Mastering" },
                { name: "Transparent 1 dB", factory: true, category: "Clean Mastering" },
                { name: "alpha", factory: false, category: "" },
                { name: "Beta", factory: false, category: "" },
            ],
            folder: "Presets",
        },
        meters: config.meters === undefined ? null : config.meters,   // "hold": never answer
        answerRelays: config.answerRelays !== false,
        heldRelays: [],
        handlers: {},
        held: [],          // calls whose handler returned fake.HOLD: {name, params, resultId}
        HOLD: { hold: true },

        emit(eventId, object) {
            window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(object));
        },
        complete(resultId, result) {
            fake.emit("__juce__complete", { promiseId: resultId, result: result === undefined ? null : result });
        },
        // Completes the oldest held call of that name.
        release(name, result) {
            const i = fake.held.findIndex((h) => h.name === name);
            if (i < 0)
                return false;
            const [h] = fake.held.splice(i, 1);
            fake.complete(h.resultId, result);
            return true;
        },
        answerRelay(identifier) {
            if (identifier.startsWith("__juce__slider")) {
                const id = identifier.slice("__juce__slider".length);
                const p = byId[id];
                fake.emit(identifier, {
                    eventType: "propertiesChanged", start: p.min, end: p.max, skew: p.skew, name: id,
                    label: p.label, numSteps: 100, interval: 0, parameterIndex: p.index,
                });
                fake.emit(identifier, { eventType: "valueChanged", value: fake.params[id] });
            } else if (identifier.startsWith("__juce__toggle")) {
                const id = identifier.slice("__juce__toggle".length);
                fake.emit(identifier, { eventType: "propertiesChanged", name: id, parameterIndex: byId[id].index });
                fake.emit(identifier, { eventType: "valueChanged", value: Boolean(fake.params[id]) });
            } else if (identifier.startsWith("__juce__comboBox")) {
                const id = identifier.slice("__juce__comboBox".length);
                fake.emit(identifier, { eventType: "propertiesChanged", name: id, parameterIndex: byId[id].index, choices: CHOICES });
                fake.emit(identifier, { eventType: "valueChanged", value: fake.params[id] / (CHOICES.length - 1) });
            }
        },
        releaseRelays() {
            const held = fake.heldRelays.splice(0);
            for (const identifier of held)
                fake.answerRelay(identifier);
        },
        // The plug-in's side of a relay value: what the parameter attachment would do with it.
        relayValue(identifier, value) {
            const clampTo = (p, v) => Math.min(p.max, Math.max(p.min, v));
            if (identifier.startsWith("__juce__slider")) {
                const id = identifier.slice("__juce__slider".length);
                fake.params[id] = clampTo(byId[id], value);
                fake.relayIn.push({ name: id, kind: "slider", value });
            } else if (identifier.startsWith("__juce__toggle")) {
                const id = identifier.slice("__juce__toggle".length);
                fake.params[id] = Boolean(value);
                fake.relayIn.push({ name: id, kind: "toggle", value });
            } else if (identifier.startsWith("__juce__comboBox")) {
                const id = identifier.slice("__juce__comboBox".length);
                fake.params[id] = Math.round(Math.min(1, Math.max(0, value)) * (CHOICES.length - 1));
                fake.relayIn.push({ name: id, kind: "combo", value });
            }
        },
        presetList() {
            return clone(fake.presetInfo);
        },
    };

    const defaults = {
        getMeters: () => (fake.meters === "hold" ? fake.HOLD : clone(fake.meters)),
        getAllParams: () => clone(fake.params),
        getViewState: () => clone(fake.viewState),
        getPresets: () => fake.presetList(),
        loadPreset: ([name]) => {
            if (fake.presetInfo.presets.some((p) => p.name === name))
                fake.presetInfo.current = name;
            return fake.presetList();
        },
        savePreset: ([name]) => {
            if (typeof name === "string" && name !== "" && name !== "Init") {
                if (!fake.presetInfo.presets.some((p) => !p.factory && p.name === name))
                    fake.presetInfo.presets.push({ name, factory: false, category: "" });
                fake.presetInfo.current = name;
            }
            return fake.presetList();
        },
        deletePreset: ([name]) => {
            const i = fake.presetInfo.presets.findIndex((p) => !p.factory && p.name === name);
            if (i >= 0) {
                fake.presetInfo.presets.splice(i, 1);
                if (fake.presetInfo.current === name)
                    fake.presetInfo.current = "Init";
            }
            return fake.presetList();
        },
        abSetSlot: ([s]) => {
            if (s !== undefined)
                fake.viewState.abSlot = Math.min(1, Math.max(0, Math.trunc(Number(s)) || 0));
            return fake.viewState.abSlot;
        },
        learnBegin: () => fake.HOLD,
        learnCancel: () => {
            fake.release("learnBegin", null);
            return null;
        },
        learnApply: ([d]) => {
            if (typeof d === "number" && Number.isFinite(d))
                fake.params.clipDrive = Math.min(24, Math.max(-24, d));
            return null;
        },
        setEasyMode: ([e]) => {
            if (e !== undefined)
                fake.viewState.easyMode = Boolean(e);
            return null;
        },
        setEditorScale: ([p]) => {
            if (p !== undefined)
                fake.viewState.scalePercent = Math.min(200, Math.max(50, Math.trunc(Number(p)) || 0));
            return null;
        },
        setUpdateCheck: ([on]) => {
            if (on !== undefined)
                fake.viewState.updateCheck = Boolean(on);
            return null;
        },
    };

    function invoke({ name, params, resultId }) {
        fake.counts[name] = (fake.counts[name] ?? 0) + 1;
        if (name !== "getMeters")
            fake.calls.push({ name, params: clone(params), t: performance.now() });
        const handler = fake.handlers[name] ?? defaults[name] ?? (() => null);
        const result = handler(params, fake);
        if (result === fake.HOLD) {
            fake.held.push({ name, params, resultId });
            return;
        }
        Promise.resolve(result).then((r) => fake.complete(resultId, r));
    }

    Object.assign(fake.params, config.params ?? {});
    window.__fake = fake;
    window.__JUCE__ = {
        initialisationData: {
            __juce__platform: ["linux"],
            __juce__functions: FUNCTIONS,
            __juce__registeredGlobalEventIds: [],
            __juce__sliders: sliders,
            __juce__toggles: toggles,
            __juce__comboBoxes: ["oversampling"],
        },
        postMessage(message) {
            const { eventId, payload } = JSON.parse(message);
            // Answers come later, as the plug-in's message thread would send them.
            queueMicrotask(() => {
                if (eventId === "__juce__invoke") {
                    invoke(payload);
                    return;
                }
                if (payload && payload.eventType === "requestInitialUpdate") {
                    fake.relayIn.push({ name: eventId, kind: "request" });
                    if (fake.answerRelays)
                        fake.answerRelay(eventId);
                    else
                        fake.heldRelays.push(eventId);
                    return;
                }
                if (payload && payload.eventType === "valueChanged")
                    fake.relayValue(eventId, payload.value);
            });
        },
    };
}
