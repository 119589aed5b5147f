/*
 * Runs the plug-in's processor and editor in this process, with the page in a real web view under
 * X, and checks them from both sides: C++ reads the processor while scripts evaluated in the page
 * read and drive the JavaScript. The fixture owns the processor, the editor and the window, and
 * keeps what a script has to remember between evaluations in globals of the page. Page, relays and
 * native functions answer asynchronously, so tests start something, pump the message loop until a
 * condition holds, and then compare. An editor has to be closed before the next one is opened and
 * before the processor goes. Screenshots are judged by pixel counts inside boxes measured on the
 * page.
 */
#include "../../common/TestSignals.h"
#include "../../processor/StateTestKit.h"
#include "WebViewTestKit.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// The factory function a JUCE plug-in wrapper calls to create the processor; the caller owns the
// raw pointer it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// White-box view of the processor's learn state.
struct MeraxtorProcessorProbe
{
    // A learn counts as pending for as long as its callback is set, so an empty callback means
    // that it was completed or never begun.
    static bool learnPending (const MeraxtorAudioProcessor& p) { return (bool) p.learnCallback; }
    static int learnCount (const MeraxtorAudioProcessor& p) { return p.learnCount.load(); }
};

using namespace webviewtest;

namespace
{
// Upper bound for the page to load and read its values, generous because a web view can start
// slowly on a loaded machine.
constexpr int pageTimeoutMs = 30000;

// The share of the pixels in `area` that differ between two captures of the same size.
double shareDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // -1 marks a comparison that cannot be made; a real share lies between 0 and 1. Refusing an
    // empty area also keeps the division at the end from dividing by zero.
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds() || area.isEmpty())
        return -1.0;

    int different = 0;

    // Pixels are compared exactly, so a one-level change in anti-aliasing counts as a difference.
    // The area is not clipped here; the callers pass boxes that boxOf has already cut to the
    // image.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    // The cast makes this a floating-point division: 50 differing pixels in a 20 by 10 area give
    // 0.25, where integers would give 0.
    return different / (double) (area.getWidth() * area.getHeight());
}

// How many pixels in `area` lie within `tolerance` of `colour` in each of red, green and blue.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    // -1 fails both kinds of check made with this count, at least 8 and exactly 0, so a missing
    // capture cannot pass as one without the colour.
    if (!image.isValid())
        return -1;

    int near = 0;
    // An area wholly outside the image becomes empty here and counts 0.
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The tolerance has to stay below half the distance between the colours to be told
            // apart. The two accents have green 227 and 212: with 6 levels either way the ranges
            // are 221..233 and 206..218, which do not meet.
            near += std::abs (p.getRed() - colour.getRed()) <= tolerance &&
                            std::abs (p.getGreen() - colour.getGreen()) <= tolerance &&
                            std::abs (p.getBlue() - colour.getBlue()) <= tolerance
                        ? 1
                        : 0;
        }
    }

    return near;
}

// The processor and its editor in a window, opened the way a host opens them.
class EditorWebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory returns the base class; the tests need the concrete type for its parameters,
        // meters and learn state.
        processor.reset (dynamic_cast<MeraxtorAudioProcessor*> (createPluginFilter()));
        ASSERT_NE (processor, nullptr);
        // The page reports this sample rate back in getViewState, and the block size is the one
        // the clip meter test feeds.
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        // The editor works on the processor, so it has to be gone first. closeEditor copes with an
        // editor or window that was never made or is already closed.
        closeEditor();
        processor.reset();
    }

    // Opens the editor and waits until the page has loaded and read the plug-in's values.
    void openEditor()
    {
        // JUCE hands back the editor that is still open, if there is one, so closeEditor must have
        // run before a second call; otherwise this reset would delete the very object it is given.
        editor.reset (processor->createEditorIfNeeded());
        // The same object as `editor` under its concrete type, not owned, and null again once
        // closeEditor has run.
        meraxtor = dynamic_cast<MeraxtorAudioProcessorEditor*> (editor.get());
        ASSERT_NE (meraxtor, nullptr);

        window = std::make_unique<juce::DocumentWindow> ("Meraxtor", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        // The window does not take ownership, as the fixture deletes the editor itself; `true`
        // makes the window fit the editor's size.
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);

        ASSERT_TRUE (meraxtorEditor().isWebViewAvailable()) << "the web view could not be started";
        // The script can be evaluated repeatedly: the first time it starts the import and leaves
        // its result in window.__probe, later times it just looks there. Importing ui.js yields
        // the module instance the page itself runs, so `values` is the page's live state; a
        // defined clipDrive means the start-up read has been answered. A failed import is kept in
        // __probe.error for the message below.
        ASSERT_TRUE (waitForScript (webView(),
                                    "if (! window.__probe) { window.__probe = {}; import('./ui.js').then(m => "
                                    "window.__probe.ui = m, e => window.__probe.error = String(e)); }"
                                    "!! (window.__probe.ui && window.__probe.ui.values.clipDrive !== undefined)",
                                    pageTimeoutMs))
            << "the page did not load and read the parameters: " << run ("JSON.stringify(window.__probe)").toString();
    }

    void closeEditor()
    {
        // The window holds a plain pointer to the editor and has to let go of it before the editor
        // is deleted.
        if (window != nullptr)
            window->clearContentComponent();

        meraxtor = nullptr;
        editor.reset();
        window.reset();
        // Lets messages posted during the closing run while the processor still exists.
        pumpFor (100);
    }

    // Valid only between a successful opening and closeEditor, as it dereferences the pointer
    // unchecked.
    MeraxtorAudioProcessorEditor& meraxtorEditor() { return *meraxtor; }
    juce::WebBrowserComponent& webView() { return meraxtorEditor().getWebView(); }

    juce::var run (const juce::String& script)
    {
        // A script that fails marks the test as failed but does not stop it; the caller goes on
        // with whatever value came back.
        const auto result = evaluate (webView(), script);
        EXPECT_TRUE (result.ok) << script << ": " << result.error;
        return result.value;
    }

    // Starts a call of a native function from the page; its answer lands in window.__answers[key].
    void callFromPage (const juce::String& key, const juce::String& function, const juce::String& args = {})
    {
        // `args` is pasted in as JavaScript source, so "75" becomes a call with the number 75. An
        // undefined result is stored as null, because JSON.stringify (undefined) would leave the
        // entry undefined, which reads as not yet answered. An answer stays under its key, so each
        // call in a page needs a key of its own. __order records the order in which answers
        // arrive, and the closing `true` gives the evaluation a plain value instead of a promise.
        run ("window.__answers = window.__answers || {}; window.__order = window.__order || [];"
             "import('./juce/index.js').then(J => J.getNativeFunction('" +
             function + "')(" + args + ")).then(r => { window.__answers['" + key +
             "'] = JSON.stringify(r === undefined ? null : r); window.__order.push('" + key + "'); }); true");
    }

    juce::var answerFromPage (const juce::String& key)
    {
        // The string stands apart from a null answer: null parses to a void var, so a check with
        // isVoid fails on a timeout.
        if (!waitForScript (webView(), "window.__answers && window.__answers['" + key + "'] !== undefined", 10000))
            return "no answer";

        return juce::JSON::parse (run ("window.__answers['" + key + "']").toString());
    }

    bool pageAnswered (const juce::String& key)
    {
        // Looks once without waiting, for checking that a call is still open; `!!` turns a missing
        // __answers into false.
        return (bool) run ("!! (window.__answers && window.__answers['" + key + "'] !== undefined)");
    }

    // Members are destroyed in reverse order, so the window and the editor go before the processor
    // even when nothing closed them.
    std::unique_ptr<MeraxtorAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    MeraxtorAudioProcessorEditor* meraxtor = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

TEST_F (EditorWebViewTest, ThePageLoadsFromTheProviderAndReadsThePlugInsValues)
{
    // Set before the editor exists, so the page can get these values from its start-up read and
    // does not depend on a later change message.
    statekit::set (*processor, Params::clipDrive, 7.5f);
    statekit::set (*processor, Params::oversampling, 3.0f);
    statekit::set (*processor, Params::chaosOn, 1.0f);
    openEditor();

    EXPECT_EQ (editor->getWidth(), 1220);
    EXPECT_EQ (editor->getHeight(), 1008);
    // The address shows that the page is served by the editor's resource provider and not from a
    // file or a server.
    EXPECT_EQ (run ("location.href").toString(), juce::WebBrowserComponent::getResourceProviderRoot());
    EXPECT_EQ (run ("document.title").toString(), "Meraxtor");
    EXPECT_TRUE ((bool) run ("Array.isArray(window.__JUCE__.initialisationData.__juce__platform) && "
                             "window.__JUCE__.initialisationData.__juce__platform.length > 0"));

    // getAllParams answered the page's start-up read.
    EXPECT_NEAR ((double) run ("window.__probe.ui.values.clipDrive"), 7.5, 1.0e-4);
    EXPECT_EQ ((int) run ("window.__probe.ui.values.oversampling"), 3);
    // The strict comparison also checks the type: a 1 from the processor would not equal true. The
    // bypass was not set above and shows its default.
    EXPECT_TRUE ((bool) run ("window.__probe.ui.values.chaosOn === true"));
    EXPECT_TRUE ((bool) run ("window.__probe.ui.values.bypass === false"));

    // The module scripts (ui.js, juce-bridge.js, juce/index.js) ran; the images came from img/.
    EXPECT_TRUE ((bool) run ("typeof window.__JUCE__.backend.emitEvent === 'function'"));
    // Three conditions are needed: `every` is true for an empty list, and `complete` is also true
    // for an image that failed to load, which is then 0 pixels wide.
    EXPECT_TRUE ((bool) run ("Array.from(document.images).length > 0 && "
                             "Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"))
        << run ("Array.from(document.images).map(i => i.src + ' ' + i.naturalWidth).join(', ')").toString();

    // What the X server shows: the page, not the editor's plain background.
    pumpFor (1500);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto shot = artefactFile ("editor-webview.png");
    ASSERT_TRUE (captureWindow (*peer, shot));
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    const auto stats = imageStats (image, juce::Colour (MeraxtorAudioProcessorEditor::backgroundColour));
    // An undrawn web view would leave little more than one flat colour, far from 256 distinct
    // ones.
    EXPECT_GT (stats.distinctColours, 256) << shot.getFullPathName();
    EXPECT_LT (stats.fractionOf, 0.5) << shot.getFullPathName();
}

TEST_F (EditorWebViewTest, ThePagesParameterTablesAgreeWithTheProcessorsParameters)
{
    openEditor();

    // The page's own tables as its modules hold them: ranges, defaults, skews and units (ui.js),
    // the relay lists and the choice texts (juce-bridge.js).
    run ("window.__tables = null; import('./juce-bridge.js').then(b => { const u = window.__probe.ui;"
         "window.__tables = JSON.stringify({ params: u.PARAMS, toggles: u.TOGGLE_DEFAULTS, combos: u.COMBO_DEFAULTS,"
         "choices: b.COMBO_CHOICES, sliders: b.SLIDER_PARAMS, toggleList: b.TOGGLE_PARAMS }); }); true");
    // The import finishes after the evaluation that started it, so the tables turn up a little
    // later.
    ASSERT_TRUE (waitForScript (webView(), "window.__tables !== null", 5000));
    const auto tables = juce::JSON::parse (run ("window.__tables").toString());

    // A missing table or id gives a void var, which the assertions below report as a missing
    // entry.
    auto entry = [&tables] (const char* table, const juce::String& id) -> juce::var
    {
        auto* object = tables[table].getDynamicObject();
        return object != nullptr && object->hasProperty (id) ? object->getProperty (id) : juce::var();
    };
    // -1 for a missing table can never equal a count of parameters.
    auto size = [&tables] (const char* table)
    {
        auto* object = tables[table].getDynamicObject();
        return object != nullptr ? object->getProperties().size() : -1;
    };
    // Joining into one string compares content and order at once, and a failure prints both lists.
    auto list = [] (const juce::var& array)
    {
        juce::StringArray out;
        if (auto* a = array.getArray())
            for (const auto& v : *a)
                out.add (v.toString());
        return out.joinIntoString (", ");
    };

    // The knob labels that differ from the parameter's name.
    const std::map<juce::String, juce::String> ownLabels { { "charMorph", "Morph" }, { "chaosAmount", "Amount" } };
    // Counted per kind so that the table sizes can be checked after the loop.
    int floats = 0, switches = 0, choices = 0;

    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        // Adds the parameter's id to each failure in this round of the loop.
        SCOPED_TRACE (id.toStdString());

        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        {
            ++floats;
            const auto page = entry ("params", id);
            ASSERT_TRUE (page.isObject()) << "no PARAMS entry";
            const auto& range = f->getNormalisableRange();
            // JavaScript numbers are doubles while the ranges are floats. Narrowing first allows
            // exact comparison: the double 0.3 is not equal to 0.3f, but (float) 0.3 is.
            const auto pageDefault = (float) (double) page["def"];
            EXPECT_EQ ((float) (double) page["min"], range.start);
            EXPECT_EQ ((float) (double) page["max"], range.end);
            EXPECT_EQ ((float) (double) page["skew"], range.skew);
            // An interval of 0 means a continuous range.
            EXPECT_EQ (range.interval, 0.0f);
            // getDefaultValue is normalised to 0..1. Sending the page's default through the same
            // conversion makes exact equality fair, where converting the other way could add
            // rounding.
            EXPECT_EQ (f->convertTo0to1 (pageDefault), parameter->getDefaultValue())
                << "page " << pageDefault << ", layout " << f->convertFrom0to1 (parameter->getDefaultValue());
            EXPECT_EQ (page["unit"].toString(), f->getLabel());
            const auto label = ownLabels.count (id) > 0 ? ownLabels.at (id) : f->getName (100);
            EXPECT_EQ (page["label"].toString(), label);
        }
        else if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            ++choices;
            const auto page = entry ("combos", id);
            ASSERT_FALSE (page.isVoid()) << "no COMBO_DEFAULTS entry";
            // The page stores a choice as its index, the parameter as a normalised float: with
            // five choices, 0.5 converts to 2.0 and so to index 2.
            EXPECT_EQ ((int) page, juce::roundToInt (c->convertFrom0to1 (parameter->getDefaultValue())));
            EXPECT_EQ (list (entry ("choices", id)), c->choices.joinIntoString (", "));
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            ++switches;
            const auto page = entry ("toggles", id);
            ASSERT_TRUE (page.isBool()) << "no TOGGLE_DEFAULTS entry";
            EXPECT_EQ ((bool) page, parameter->getDefaultValue() > 0.5f);
        }
        else
        {
            // A parameter of a new kind fails here instead of passing unchecked.
            ADD_FAILURE() << "a parameter of a kind the page does not know";
        }
    }

    // Nothing on the page that the processor lacks, and the relay lists in the editor's order.
    EXPECT_EQ (floats + switches + choices, Params::numParameters);
    // Each parameter's id was looked up in its table above, so equal sizes leave no room for an
    // extra entry on the page.
    EXPECT_EQ (size ("params"), floats);
    EXPECT_EQ (size ("toggles"), switches);
    EXPECT_EQ (size ("combos"), choices);
    EXPECT_EQ (size ("choices"), choices);
    EXPECT_EQ (list (tables["sliders"]), Params::sliderParameterIds().joinIntoString (", "));
    EXPECT_EQ (list (tables["toggleList"]), Params::toggleParameterIds().joinIntoString (", "));
    juce::StringArray comboIds;
    if (auto* object = tables["choices"].getDynamicObject())
        for (const auto& property : object->getProperties())
            comboIds.add (property.name.toString());
    // JUCE keeps an object's properties in the order they were parsed, so this compares the order
    // of the page's choice table as well as its ids.
    EXPECT_EQ (comboIds.joinIntoString (", "), Params::choiceParameterIds().joinIntoString (", "));
}

TEST_F (EditorWebViewTest, RelaysCarryValuesBothWays)
{
    openEditor();

    // From the page's relay states to the processor's parameters.
    run ("import('./juce/index.js').then(J => { J.getSliderState('clipDrive').setNormalisedValue(0.75);"
         "J.getToggleState('delta').setValue(true); J.getComboBoxState('oversampling').setChoiceIndex(1); }); true");

    // A normalised 0.75 is 12 in the drive's own range. The value travels through the message
    // loop, hence the polling.
    EXPECT_TRUE (
        pumpUntil ([this] { return std::abs (statekit::get (*processor, Params::clipDrive) - 12.0f) < 1.0e-3f; }, 5000))
        << statekit::get (*processor, Params::clipDrive);
    EXPECT_TRUE (pumpUntil ([this] { return statekit::get (*processor, Params::delta) > 0.5f; }, 5000));
    EXPECT_TRUE (pumpUntil ([this] { return (int) statekit::get (*processor, Params::oversampling) == 1; }, 5000));

    // From the processor (a host's automation) to the page's relay states.
    statekit::set (*processor, Params::outGain, -3.5f);
    statekit::set (*processor, Params::bypass, 1.0f);
    // The page itself chose index 1 above, so reading 4 there proves that the change came from the
    // processor.
    statekit::set (*processor, Params::oversampling, 4.0f);

    // The library is imported asynchronously into window.__J, so the first evaluations may find it
    // missing and yield false. The gain is compared with a tolerance because it passes through a
    // normalised float.
    EXPECT_TRUE (
        waitForScript (webView(),
                       "window.__J = window.__J || null; import('./juce/index.js').then(J => window.__J = J);"
                       "!! window.__J && Math.abs(window.__J.getSliderState('outGain').getScaledValue() + 3.5) < 1e-3"
                       " && window.__J.getToggleState('bypass').getValue() === true"
                       " && window.__J.getComboBoxState('oversampling').getChoiceIndex() === 4",
                       5000))
        << run ("window.__J ? [window.__J.getSliderState('outGain').getScaledValue(), "
                "window.__J.getToggleState('bypass').getValue(), "
                "window.__J.getComboBoxState('oversampling').getChoiceIndex()].join(' ') : 'no library'")
               .toString();
}

TEST_F (EditorWebViewTest, NativeFunctionsAnswerThePage)
{
    openEditor();

    callFromPage ("view", "getViewState");
    const auto view = answerFromPage ("view");
    // A literal that has to change together with the plug-in's version.
    EXPECT_EQ (view["version"].toString(), "0.4.5");
    EXPECT_EQ ((double) view["sampleRate"], 48000.0);

    callFromPage ("scale", "setEditorScale", "75");
    EXPECT_TRUE (answerFromPage ("scale").isVoid()); // null on the page
    // 75 percent of the 1220 by 1008 design size: 1220 * 0.75 = 915 and 1008 * 0.75 = 756.
    EXPECT_EQ (editor->getWidth(), 915);
    EXPECT_EQ (editor->getHeight(), 756);
    // The zoom is kept in the processor, which outlives the editor, so that the next editor can
    // open with it.
    EXPECT_EQ (processor->uiScalePercent.load(), 75);

    callFromPage ("focus", "releaseKeyboardFocus");
    EXPECT_TRUE (answerFromPage ("focus").isVoid());
    EXPECT_FALSE (editor->hasKeyboardFocus (true));

    callFromPage ("meters", "getMeters");
    // Compares the text up to the first colon, that is, the name of the first reading; the values
    // themselves are not looked at.
    EXPECT_EQ (juce::JSON::toString (answerFromPage ("meters"), true).upToFirstOccurrenceOf (":", false, false),
               "{\"inL\"");

    // A learn cancelled from the page: learnBegin answers null before learnCancel does.
    callFromPage ("learn", "learnBegin");
    // The cancel may be sent only once the learn has reached the processor, or it could arrive
    // with nothing to cancel.
    EXPECT_TRUE (pumpUntil ([this] { return MeraxtorProcessorProbe::learnPending (*processor); }, 5000));
    callFromPage ("cancel", "learnCancel");
    EXPECT_TRUE (answerFromPage ("cancel").isVoid());
    EXPECT_TRUE (answerFromPage ("learn").isVoid());
    // The filter drops the answers of the earlier calls, which are recorded in the same list.
    const auto order = run ("window.__order.filter(k => k === 'learn' || k === 'cancel').join(' ')").toString();
    EXPECT_EQ (order, "learn cancel");
}

TEST_F (EditorWebViewTest, ClosingWithALearnPendingCompletesItAndLeavesTheProcessorIdle)
{
    openEditor();
    callFromPage ("learn", "learnBegin");
    ASSERT_TRUE (pumpUntil ([this] { return MeraxtorProcessorProbe::learnPending (*processor); }, 5000));
    // The learn has to be unanswered at this point, or closing the editor would have nothing to
    // complete.
    EXPECT_FALSE (pageAnswered ("learn"));

    closeEditor();
    EXPECT_FALSE (MeraxtorProcessorProbe::learnPending (*processor));
    // -1 is the count of a processor that is not learning.
    EXPECT_EQ (MeraxtorProcessorProbe::learnCount (*processor), -1);

    // Nothing is left to run later.
    for (int tick = 0; tick < 120; ++tick)
        processor->runTimerTick();

    // Delivers anything the closing or the timer ticks may have posted to the message loop.
    pumpFor (200);

    // A new editor finds the processor idle and loads the page afresh.
    openEditor();
    EXPECT_FALSE (MeraxtorProcessorProbe::learnPending (*processor));
    // __answers was set on the old page's window object, so its absence shows that the page was
    // loaded anew.
    EXPECT_FALSE ((bool) run ("!! window.__answers"));
}

TEST_F (EditorWebViewTest, OpensAtTheStoredZoomAndKeepsItsLimitsAndRatio)
{
    // Stored before the editor is created, which opens at this zoom: 1220 * 0.55 = 671 and 1008 *
    // 0.55 = 554.4, rounded to 554.
    processor->uiScalePercent = 55;
    openEditor();
    EXPECT_EQ (editor->getWidth(), 671);
    EXPECT_EQ (editor->getHeight(), 554);

    // A size asked of the editor and the size it should settle at.
    struct Case
    {
        juce::Rectangle<int> asked;
        int width, height;
    };

    // Too large stops at 200 percent, too small at 50 percent, and 150 percent lies between and is
    // kept. Each expected size has the design's ratio of 1220 to 1008, although the first two
    // requests are square.
    const Case cases[] = {
        { { 0, 0, 5000, 5000 }, 2440, 2016 },
        { { 0, 0, 100, 100 }, 610, 504 },
        { { 0, 0, 1830, 1512 }, 1830, 1512 },
    };

    for (const auto& c : cases)
    {
        // Goes through the editor's constrainer, as a drag of the window's edge does; a plain
        // setSize would not.
        editor->setBoundsConstrained (c.asked);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }

    // A dragged size is not stored: the next editor opens at the stored zoom.
    closeEditor();
    // The last case left the old editor at 1830 px, while uiScalePercent still holds 55.
    openEditor();
    EXPECT_EQ (editor->getWidth(), 671);
}

TEST (EditorWithoutWebView, PaintsTheBackgroundAndAOneLineMessage)
{
    // The missing web engine has to be arranged outside the process, so the test runs only when
    // the environment says that this was done.
    if (juce::SystemStats::getEnvironmentVariable ("MERAXTOR_EXPECT_NO_WEBVIEW", {}).isEmpty())
        GTEST_SKIP() << "runs with the web engine hidden (MERAXTOR_EXPECT_NO_WEBVIEW)";

    std::unique_ptr<MeraxtorAudioProcessor> processor (dynamic_cast<MeraxtorAudioProcessor*> (createPluginFilter()));
    ASSERT_NE (processor, nullptr);
    // Declared after the processor, so it is destroyed first if an assertion returns early.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto* meraxtor = dynamic_cast<MeraxtorAudioProcessorEditor*> (editor.get());
    ASSERT_NE (meraxtor, nullptr);

    EXPECT_FALSE (meraxtor->isWebViewAvailable());
    EXPECT_FALSE (meraxtor->getWebView().isVisible());
    EXPECT_EQ (editor->getWidth(), 1220);

    // Renders the component straight into an image; no window is opened in this test.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    juce::PNGImageFormat png;
    juce::FileOutputStream out (artefactFile ("editor-without-webview.png"));
    // JUCE opens an existing file for appending. Without the rewind and the truncation, a second
    // run would write its PNG behind the old one.
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (image, out);

    const auto background = juce::Colour (MeraxtorAudioProcessorEditor::backgroundColour);
    // Two points near opposite corners, well away from the message, show that the background
    // covers the whole editor.
    EXPECT_EQ (image.getPixelAt (5, 5), background);
    EXPECT_EQ (image.getPixelAt (1210, 900), background);

    // The message is one line across the middle (the resize corner below it aside).
    int textRows = 0;
    for (int y = 0; y < image.getHeight() - 40; ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // One pixel of another colour marks the row as text, and the break keeps the row from
            // being counted again.
            if (image.getPixelAt (x, y) != background)
            {
                ++textRows;
                // At a height of 1008 the middle is row 504, so text may lie in rows 474 to 534.
                EXPECT_NEAR (y, image.getHeight() / 2, 30);
                break;
            }
        }
    }
    // Between 6 and 39 rows fit one line of text; none at all or a block of several lines falls
    // outside.
    EXPECT_GT (textRows, 5);
    EXPECT_LT (textRows, 40);

    // The native functions and the relays still work for the processor; closing is clean.
    editor.reset();
    EXPECT_FALSE (MeraxtorProcessorProbe::learnPending (*processor));
}

TEST_F (EditorWebViewTest, KeyboardHandBackGivesTheFocusToTheHostsWindow)
{
    // Embedded the way a plug-in wrapper embeds an editor: its own native window inside the host's.
    juce::DocumentWindow hostWindow ("host", juce::Colours::black, 0, true);
    hostWindow.setUsingNativeTitleBar (true);
    // Larger than the 1220 by 1008 editor, so the embedded window fits inside.
    hostWindow.setBounds (0, 0, 1300, 1100);
    hostWindow.setVisible (true);
    auto* hostPeer = hostWindow.getPeer();
    ASSERT_NE (hostPeer, nullptr);

    editor.reset (processor->createEditorIfNeeded());
    meraxtor = dynamic_cast<MeraxtorAudioProcessorEditor*> (editor.get());
    ASSERT_NE (meraxtor, nullptr);
    // Gives the editor a native window of its own as a child of the host's. openEditor would not
    // do here: there the editor is a component inside the window and shares its native handle.
    editor->addToDesktop (0, hostPeer->getNativeHandle());
    editor->setVisible (true);
    ASSERT_TRUE (
        waitForScript (webView(), "document.readyState === 'complete' && !! window.__JUCE__.backend", pageTimeoutMs));
    pumpFor (500);

    // A separate connection to the X server, so the focus is read from the server itself and not
    // from JUCE's idea of it.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto hostX = (Window) (juce::pointer_sized_uint) hostPeer->getNativeHandle();

    // The page hands the keyboard back once at start-up, and on a busy machine that may land
    // late: move the focus away until it stays away, so that only the call below can bring it back.
    auto focusedWindow = [display]
    {
        Window current = 0;
        int currentRevert = 0;
        XGetInputFocus (display, &current, &currentRevert);
        return current;
    };
    bool focusAway = false;

    for (int attempt = 0; attempt < 20 && !focusAway; ++attempt)
    {
        // PointerRoot takes the focus from any particular window. XSync sends the buffered request
        // and waits until the server has handled it.
        XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
        pumpFor (300);
        // Checked after the pause, so a hand-back that was still under way has had time to land;
        // if it did, the next of up to 20 attempts moves the focus away again.
        focusAway = focusedWindow() != hostX;
    }

    ASSERT_TRUE (focusAway);

    callFromPage ("focus", "releaseKeyboardFocus");
    const auto answer = answerFromPage ("focus");
    EXPECT_TRUE (answer.isVoid()) << answer.toString();

    // Declared outside the lambda so that the failure message can print the window last seen with
    // the focus.
    Window focused = 0;
    int revert = 0;
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            XGetInputFocus (display, &focused, &revert);
            return focused == hostX;
        },
        3000))
        << "focus on window " << focused << ", the host's is " << hostX;

    XCloseDisplay (display);
    // The editor belongs to the fixture and outlives hostWindow, which is destroyed at the end of
    // this scope; its native window has to leave the host's before that.
    editor->removeFromDesktop();
}

TEST_F (EditorWebViewTest, TheViewsAndSlotsAsTheWebViewDrawsThem)
{
    openEditor();

    // Captures the editor's window once the web view has drawn the page (it may lag on a busy machine).
    auto capture = [this] (const juce::String& name)
    {
        const auto shot = artefactFile (name);

        // Up to 20 attempts with 300 ms of message loop each, so the page gets at least 6 seconds
        // to appear.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            pumpFor (300);

            if (auto* peer = editor->getPeer(); peer != nullptr && captureWindow (*peer, shot))
            {
                const auto image = juce::ImageFileFormat::loadFrom (shot);

                if (image.isValid() &&
                    imageStats (image, juce::Colour (MeraxtorAudioProcessorEditor::backgroundColour)).distinctColours >
                        256)
                    return image;
            }
        }

        // The invalid image makes the later steps report too: boxOf adds a failure, and the pixel
        // counters return -1.
        ADD_FAILURE() << "the web view drew nothing into " << shot.getFullPathName();
        return juce::Image();
    };

    // Finds the button by its visible text and clicks it in the page. Selector and text are pasted
    // between single quotes and must not contain any, which is why the attribute selectors below
    // use double quotes.
    auto press = [this] (const juce::String& selector, const juce::String& text)
    {
        EXPECT_TRUE ((bool) run ("(() => { const b = Array.from(document.querySelectorAll('" + selector +
                                 "')).find(e => e.textContent.trim() === '" + text +
                                 "'); if (! b) return false; b.click(); return true; })()"))
            << selector << " " << text;
    };

    // Where an element lies in a capture of the page as it is shown now: its box, rounded inwards.
    auto boxOf = [this] (const juce::String& selector, const juce::Image& image)
    {
        // The box is in CSS pixels of the viewport; the viewport's width is sent along as the
        // fifth number to scale it by.
        const auto text = run ("(() => { const e = document.querySelector('" + selector +
                               "'); if (! e) return ''; const b = e.getBoundingClientRect();"
                               "return [b.left, b.top, b.right, b.bottom, window.innerWidth].join(' '); })()")
                              .toString();
        const auto parts = juce::StringArray::fromTokens (text, " ", {});

        // A selector that matches nothing yields an empty text and so no parts.
        if (parts.size() != 5 || !image.isValid())
        {
            ADD_FAILURE() << "no box for " << selector;
            return juce::Rectangle<int>();
        }

        // Captured pixels per CSS pixel. A 1220 px image of a 976 px wide viewport gives 1.25: a
        // left edge at 10.4 becomes 13, and a right edge at 50.3 becomes 62.875, floored to 62.
        const auto k = image.getWidth() / parts[4].getDoubleValue();
        const auto box = juce::Rectangle<int>::leftTopRightBottom (
            (int) std::ceil (parts[0].getDoubleValue() * k), (int) std::ceil (parts[1].getDoubleValue() * k),
            (int) std::floor (parts[2].getDoubleValue() * k), (int) std::floor (parts[3].getDoubleValue() * k));
        // A hidden element has an empty box, so this fails when an element is measured while the
        // other view is shown.
        EXPECT_GT (box.getWidth() * box.getHeight(), 0) << selector;
        return box.getIntersection (image.getBounds());
    };

    // Kept as script texts because they are evaluated again after the view or the slot has
    // changed.
    const auto gridShown = "getComputedStyle(document.getElementById('grid')).display !== 'none'";
    const auto slotB = "document.documentElement.classList.contains('slot-b')";

    const auto easyA = capture ("webview-easy-a.png");
    EXPECT_FALSE ((bool) run (gridShown));
    // The easy view's boxes are measured now, before the switch hides its elements.
    const auto easyKnobs = boxOf ("#easy .easy-knobs", easyA);
    // The selector matches whichever view button is lit: the Easy one here, the Advanced one when
    // it is used again below.
    const auto easyButton = boxOf (".mode-button.on", easyA);
    const auto easyMeter = boxOf ("#easy canvas[data-meter=\"inL\"]", easyA);

    press (".mode-button", "Advanced");
    // The page tells the processor which view is shown; waiting for that also shows that the
    // message arrived.
    EXPECT_TRUE (pumpUntil ([this] { return !processor->easyMode.load(); }, 5000));
    EXPECT_TRUE ((bool) run (gridShown));
    const auto advancedA = capture ("webview-advanced-a.png");
    const auto characterPanel = boxOf (".panel[data-panel=\"character\"]", advancedA);
    const auto advancedButton = boxOf (".mode-button.on", advancedA);
    const auto advancedMeter = boxOf ("#grid canvas[data-meter=\"advInL\"]", advancedA);
    const auto clipperHeading = boxOf (".panel[data-panel=\"clipper\"] h2", advancedA);

    // Changing the slot while in the advanced view and then going back captures both views in both
    // slots with three clicks.
    press (".ab-button", "B");
    EXPECT_TRUE (waitForScript (webView(), slotB, 5000));
    const auto advancedB = capture ("webview-advanced-b.png");

    press (".mode-button", "Easy");
    EXPECT_TRUE (pumpUntil ([this] { return processor->easyMode.load(); }, 5000));
    const auto easyB = capture ("webview-easy-b.png");

    // Each view draws its own controls where the other view has something else.
    EXPECT_GT (shareDiffering (easyA, advancedA, easyKnobs), 0.5);
    EXPECT_GT (shareDiffering (easyA, advancedA, characterPanel), 0.5);

    // Slot B turns the accent, on the page and on its canvases: the lit view button (border and
    // text in the accent) and a meter's first segment (lit at the floor, in the deep accent) show
    // A's colour only on A and B's only on B, in both views. Text in the metal stays as it is.
    const juce::Colour accentA (0xffb5e3d0), accentB (0xffb5d4e3), deepA (0xff6fa08d), deepB (0xff6f90a0);
    // One region seen in both slots, with the colour expected in each. The images are references
    // to the captures above, which outlive the table.
    struct Case
    {
        const char* what;
        const juce::Image& a;
        const juce::Image& b;
        juce::Rectangle<int> area;
        juce::Colour inA, inB;
    };
    const Case cases[] = {
        { "easy view button", easyA, easyB, easyButton, accentA, accentB },
        { "advanced view button", advancedA, advancedB, advancedButton, accentA, accentB },
        { "easy input meter", easyA, easyB, easyMeter.withWidth (4), deepA, deepB },
        { "advanced input meter", advancedA, advancedB, advancedMeter.withWidth (4), deepA, deepB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // At least 8 pixels of the right colour and none of the other: a region still in the old
        // accent fails, and so does one that mixes the two.
        EXPECT_GE (countNear (c.a, c.area, c.inA), 8);
        EXPECT_EQ (countNear (c.a, c.area, c.inB), 0);
        EXPECT_GE (countNear (c.b, c.area, c.inB), 8);
        EXPECT_EQ (countNear (c.b, c.area, c.inA), 0);
    }

    // The comparison is exact, so a few anti-aliased pixels may differ: in a heading of 100 by 20
    // pixels, fewer than 40.
    EXPECT_LT (shareDiffering (advancedA, advancedB, clipperHeading), 0.02);
}

// The clip meter and the "Clipped" readouts while the processor is fed drum-like bursts with
// noise at full scale and +6 dB of drive, block by block as a host would: the readings the page
// shows are plausible (never more than the driven peak above the ceiling, plus 1 dB) and agree
// with the processor's meters; the captures are kept for a look.
TEST_F (EditorWebViewTest, TheClipMeterReadsMusicLikeAudio)
{
    statekit::set (*processor, Params::clipDrive, 6.0f);
    // The bound below counts the drive, the colour and the ceiling but no make-up gain, so auto
    // gain stays off.
    statekit::set (*processor, Params::autoGain, 0.0f);
    openEditor();

    const int length = 48000 * 4;
    const auto drums = testsignals::drumBursts (length, 48000.0, 1.0f, 5u);
    const auto noise = testsignals::pinkNoise (length, 0.05f, 6u);
    std::vector<float> left ((size_t) length), right ((size_t) length);

    for (size_t i = 0; i < (size_t) length; ++i)
    {
        // The channels get different levels and noise of opposite sign, so they do not carry the
        // same signal.
        left[i] = 0.9f * drums[i] + noise[i];
        right[i] = 0.8f * drums[i] - noise[i];
    }

    // The driven peak above the ceiling: +6 dB of drive, the colour's 1.2 and the -0.3 dB ceiling.
    const float bound = 20.0f * std::log10 (testsignals::peakOf (left) * 2.0f * 1.2f) + 0.3f + 1.0f;
    juce::MidiBuffer midi;
    float largestShown = 0.0f;
    int position = 0;

    auto feed = [&] (int milliseconds)
    {
        // Four blocks are 2048 samples, or 42.7 ms at 48 kHz, for each 40 ms of message loop,
        // which is close to real time. feed (3000) makes 75 steps and 300 blocks.
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 40)
        {
            // Wrapping at length - 512 keeps position + 512 below the length, so a block never
            // reads past the end. The signal starts over after 374 blocks, which happens during
            // the second feed.
            for (int b = 0; b < 4; ++b, position = (position + 512) % (length - 512))
            {
                // processBlock writes its output over its input, so each block is a copy;
                // otherwise the second lap would feed audio that was already processed.
                std::vector<float> l (left.begin() + position, left.begin() + position + 512);
                std::vector<float> r (right.begin() + position, right.begin() + position + 512);
                float* channels[2] = { l.data(), r.data() };
                // The buffer refers to the two vectors without copying them, so they have to
                // outlive it.
                juce::AudioBuffer<float> block (channels, 2, 512);
                processor->processBlock (block, midi);
            }

            pumpFor (40);
            // Read after each step, because the reading moves with the bursts and a single look
            // could miss the peak. Text that holds no number leaves the largest value as it was.
            const auto shown = run ("parseFloat(document.querySelector('.clip-readout-value').textContent)");
            largestShown = std::max (largestShown, (float) (double) shown);
        }
    };

    EXPECT_TRUE ((bool) run ("(() => { const b = Array.from(document.querySelectorAll('.mode-button'))"
                             ".find(e => e.textContent.trim() === 'Advanced'); if (b) b.click(); return !! b; })()"));
    feed (3000);

    // A meter stuck at zero would satisfy the upper bound, so a visible reading is required as
    // well.
    EXPECT_GT (largestShown, 0.5f);
    // For a peak of 0.9 the bound is 20 * log10 (0.9 * 2 * 1.2), about 6.7 dB, plus 0.3 and 1, so
    // about 8 dB.
    EXPECT_LE (largestShown, bound);
    EXPECT_LE (processor->meterClipL.load(), bound);
    const auto advanced = artefactFile ("webview-clip-meter-music-advanced.png");
    ASSERT_NE (editor->getPeer(), nullptr);
    EXPECT_TRUE (captureWindow (*editor->getPeer(), advanced)) << advanced.getFullPathName();

    EXPECT_TRUE ((bool) run ("(() => { const b = Array.from(document.querySelectorAll('.mode-button'))"
                             ".find(e => e.textContent.trim() === 'Easy'); if (b) b.click(); return !! b; })()"));
    feed (1500);
    const auto clipped =
        run ("document.querySelector('[data-tile=\"easyClipped\"] .tile-value').textContent").toString();
    // getFloatValue gives 0 for text without a number, which would pass the range checks below, so
    // the unit is checked first.
    EXPECT_TRUE (clipped.endsWith (" dB")) << clipped;
    EXPECT_GE (clipped.getFloatValue(), 0.0f);
    EXPECT_LE (clipped.getFloatValue(), bound) << clipped;
    const auto easy = artefactFile ("webview-clip-meter-music-easy.png");
    EXPECT_TRUE (captureWindow (*editor->getPeer(), easy)) << easy.getFullPathName();
}
