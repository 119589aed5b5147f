/*
 * Answers the calls that the editor's web page makes into the plug-in. withNativeFunctions
 * registers the handlers by name; each takes the page's arguments, reads or changes the processor
 * or the editor, and replies through its completion with a juce::var. All of them reply before
 * they return, except the one for learnBegin, whose reply waits for the processor's result. Calls
 * with a missing argument change nothing but are still answered, so the page is not left waiting.
 * The preset handlers share one reply form, built afresh after the action.
 */
#include "NativeFunctions.h"

#include "Platform.h"
#include "PluginProcessor.h"
#include "PresetManager.h"
#include "UpdateCheck.h"

#include <cmath>
#include <optional>

namespace NativeFunctions
{
namespace
{
    juce::var makeObject (const std::initializer_list<std::pair<const char*, juce::var>>& properties)
    {
        // The object is reference counted: the returned var holds it, and it is deleted with the
        // last var that refers to it.
        auto* object = new juce::DynamicObject();

        for (const auto& [key, value] : properties)
            object->setProperty (key, value);

        return juce::var (object);
    }

    // A number from the page, limited to lo..hi before it becomes an int, so that infinities and
    // values beyond int's range are limited too; NaN gives nothing.
    std::optional<int> limitedInt (const juce::var& value, int lo, int hi)
    {
        const auto number = (double) value;

        // NaN fails both comparisons in jlimit and would come out unchanged, and converting it to
        // int is undefined, so it has to be caught first.
        if (std::isnan (number))
            return std::nullopt;

        // With limits 50 and 200, 1e12 gives 200 and 75.9 gives 75, as the cast drops the
        // fraction.
        return (int) juce::jlimit ((double) lo, (double) hi, number);
    }

    // A preset name from the page; a NaN has no text (the framework's formatting of it is undefined).
    juce::String nameArgument (const juce::var& value)
    {
        return value.isDouble() && std::isnan ((double) value) ? juce::String() : value.toString();
    }

    juce::var parameterValue (juce::RangedAudioParameter& parameter)
    {
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter.getValue());
        const auto plain = parameter.convertFrom0to1 (normalised);

        // The type of the reply follows the parameter's class: true or false for a switch, a whole
        // index for a choice and a double in plain units for the rest. Both special classes are
        // also RangedAudioParameters, so they must be tested before the general return.
        if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
            return plain > 0.5f;

        if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
            return (int) plain;

        return (double) plain;
    }
} // namespace

juce::Rectangle<int> editorBoundsForScale (int percent)
{
    // The divisor is a double on purpose: 150 gives 1.5, where integer division would give 1. The
    // rectangle sits at 0, 0, so callers should take only its size.
    const auto scale = percent / 100.0;
    return { juce::roundToInt (scale * designWidth), juce::roundToInt (scale * designHeight) };
}

juce::URL accountPageUrl()
{
    return juce::URL (UpdateServer::accountPageUrl());
}

void openInDefaultBrowser (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}

//==============================================================================
void handleGetMeters (MeraxtorAudioProcessor& processor, const Arguments&, const Completion& complete)
{
    // Both clip values are read once and used twice, so clipDb is exactly the larger of the clipL
    // and clipR in the same reply, even if the meters change meanwhile.
    const auto clipL = processor.meterClipL.load();
    const auto clipR = processor.meterClipR.load();

    complete (makeObject ({
        { "inL", (double) processor.meterInL.load() },
        { "inR", (double) processor.meterInR.load() },
        { "outL", (double) processor.meterOutL.load() },
        { "outR", (double) processor.meterOutR.load() },
        { "clipL", (double) clipL },
        { "clipR", (double) clipR },
        { "waveIn", (double) processor.meterWaveIn.load() },
        { "waveOut", (double) processor.meterWaveOut.load() },
        { "lufsI", (double) processor.meterLufsI.load() },
        { "lufsS", (double) processor.meterLufsS.load() },
        { "truePeak", (double) processor.meterTruePeak.load() },
        { "clipDb", (double) juce::jmax (clipL, clipR) },
    }));
}

void handleGetAllParams (MeraxtorAudioProcessor& processor, const Arguments&, const Completion& complete)
{
    auto* object = new juce::DynamicObject();
    // The var takes hold of the object before it is filled. Both refer to the same object, so
    // properties set through the pointer below appear in the result.
    const juce::var result (object);

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            object->setProperty (ranged->getParameterID(), parameterValue (*ranged));

    complete (result);
}

void handleGetViewState (MeraxtorAudioProcessor& processor, const Arguments&, const Completion& complete)
{
    complete (makeObject ({
        { "easyMode", processor.easyMode.load() },
        { "scalePercent", processor.uiScalePercent.load() },
        { "designWidth", designWidth },
        { "designHeight", designHeight },
        { "sampleRate", processor.getCurrentSampleRate() },
        { "version", JucePlugin_VersionString },
        { "abSlot", processor.getCurrentAbSlot() },
        { "update", processor.getLatestVersion() },
        { "updateCheck", processor.updateCheckEnabled.load() },
    }));
}

void handleSetEditorScale (MeraxtorAudioProcessor& processor,
                           juce::Component& editor,
                           const Arguments& args,
                           const Completion& complete)
{
    // A request for 500 becomes 200 and one for 10 becomes 50; a missing argument or NaN leaves
    // both the stored scale and the editor's size alone.
    if (const auto percent = args.isEmpty() ? std::nullopt : limitedInt (args[0], 50, 200))
    {
        // Kept in the processor, which outlives the editor, and reported to the page by
        // getViewState as scalePercent.
        processor.uiScalePercent.store (*percent);

        const auto size = editorBoundsForScale (*percent);
        editor.setBounds (editor.getX(), editor.getY(), size.getWidth(), size.getHeight());
    }

    complete ({});
}

void handleSetEasyMode (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    if (!args.isEmpty())
        processor.easyMode.store ((bool) args[0]);

    complete ({});
}

void handleReleaseKeyboardFocus (juce::Component& editor, const Arguments&, const Completion& complete)
{
    Platform::handBackKeyboardFocus (editor);
    complete ({});
}

void handleOpenAccountPage (const UrlOpener& open, const Arguments&, const Completion& complete)
{
    // The page has no say in the address: its arguments are ignored and the URL comes from
    // accountPageUrl. The opener is a parameter, so a caller can pass something other than the
    // browser launch, and a null one just completes.
    if (open != nullptr)
        open (accountPageUrl());

    complete ({});
}

void handleAbSetSlot (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    // Limited to the two slots: 5 selects slot 1 and -3 selects slot 0.
    if (const auto slot = args.isEmpty() ? std::nullopt : limitedInt (args[0], 0, 1))
        processor.setAbSlot (*slot);

    // Read back from the processor after the switch, so the page shows the slot really in use,
    // also when the argument was missing or NaN.
    complete (processor.getCurrentAbSlot());
}

void handleSetUpdateCheck (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    if (!args.isEmpty())
    {
        const auto on = (bool) args[0];
        // Stored before the check starts, so that code reading the flag during the check finds it
        // on. Switching off only stores the flag.
        processor.updateCheckEnabled.store (on);

        if (on)
            processor.startUpdateCheck();
    }

    complete ({});
}

//==============================================================================
juce::var makePresetInfo (MeraxtorAudioProcessor& processor)
{
    // The list is gathered anew on each call, so a reply made after a save or a delete can replace
    // the page's whole list.
    juce::Array<juce::var> list;

    for (const auto& entry : processor.listPresetNames())
        list.add (
            makeObject ({ { "name", entry.name }, { "factory", entry.factory }, { "category", entry.category } }));

    return makeObject ({
        { "current", processor.getCurrentPresetName() },
        { "presets", list },
        { "folder", presetsFolder().getFullPathName() },
    });
}

void handleGetPresets (MeraxtorAudioProcessor& processor, const Arguments&, const Completion& complete)
{
    complete (makePresetInfo (processor));
}

void handleLoadPreset (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    if (!args.isEmpty())
        processor.loadPresetByName (nameArgument (args[0]));

    // The reply has no success flag; "current" tells the page which preset the processor now
    // names.
    complete (makePresetInfo (processor));
}

void handleSavePreset (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    if (args.isEmpty())
        return complete (makePresetInfo (processor));

    const auto name = nameArgument (args[0]);
    const auto saved = processor.saveUserPreset (name);
    // Made after the save, so it can show the new entry. The page can tell three outcomes apart:
    // saveFailed is false when the preset was written, true when writing failed, and absent when
    // the name was refused or no argument came.
    auto info = makePresetInfo (processor);

    // A name the plug-in does not take (empty, a factory preset's) is refused without a word; a
    // save that could not be written (a read-only folder, a full disk) is told to the page.
    if (isSavablePresetName (name))
        info.getDynamicObject()->setProperty ("saveFailed", !saved);

    complete (info);
}

void handleDeletePreset (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    if (!args.isEmpty())
        processor.deleteUserPreset (nameArgument (args[0]));

    complete (makePresetInfo (processor));
}

void deliverLearnResult (const Completion& complete, float result)
{
    // A negative result stands for no result and is sent as an empty var. Zero is a valid drive: 0
    // gives an object with drive 0, -1 gives nothing.
    if (result < 0.0f)
        complete ({});
    else
        complete (makeObject ({ { "drive", (double) result } }));
}

void handleLearnBegin (MeraxtorAudioProcessor& processor, const Arguments&, Completion complete)
{
    // The completion is taken by value and moved into the callback because it must survive this
    // call: the handler returns while the page still waits, and the reply goes out when the
    // processor delivers a result.
    processor.startLearn ([complete = std::move (complete)] (float result) { deliverLearnResult (complete, result); });
}

void handleLearnApply (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete)
{
    if (!args.isEmpty())
    {
        const auto drive = (double) args[0];

        // A non-finite number would reach the host as a non-finite parameter value: ignored.
        if (std::isfinite (drive))
        {
            if (auto* parameter = processor.parameters.getParameter (Params::clipDrive))
            {
                const auto& range = parameter->getNormalisableRange();
                // Limited while still a double, so that a huge finite number such as 1e300 is
                // brought into range before the cast to float, which cannot hold it.
                const auto plain = (float) juce::jlimit ((double) range.start, (double) range.end, drive);
                // The host expects a normalised value, not plain units: on a linear range of 0 to
                // 20, for instance, a drive of 5 would be passed on as 0.25.
                parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plain)));
            }
        }
    }

    complete ({});
}

void handleLearnCancel (MeraxtorAudioProcessor& processor, const Arguments&, const Completion& complete)
{
    // The reply below answers only the cancel call; the completion of a pending learnBegin is held
    // by the callback given to startLearn.
    processor.cancelLearn();
    complete ({});
}

//==============================================================================
juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options,
                                                        MeraxtorAudioProcessor& processor,
                                                        juce::Component& editor)
{
    using Handler = void (*) (MeraxtorAudioProcessor&, const Arguments&, const Completion&);

    const auto bind = [&processor] (Handler handler) {
        // The handler pointer is copied, as this lambda outlives the bind call, but the processor
        // is held by reference and so must outlive the browser component that gets these options.
        return [&processor, handler] (const Arguments& args, Completion complete)
        { handler (processor, args, complete); };
    };

    // The names must match those the page calls. Handlers that fit the common signature go through
    // bind; those that need the editor, the URL opener or ownership of the completion have their
    // own lambdas. The editor is captured by reference too, so it must exist for as long as the
    // page can call.
    return options.withNativeFunction ("getMeters", bind (handleGetMeters))
        .withNativeFunction ("getAllParams", bind (handleGetAllParams))
        .withNativeFunction ("getViewState", bind (handleGetViewState))
        .withNativeFunction ("setEditorScale", [&processor, &editor] (const Arguments& args, Completion complete)
                             { handleSetEditorScale (processor, editor, args, complete); })
        .withNativeFunction ("setEasyMode", bind (handleSetEasyMode))
        .withNativeFunction ("releaseKeyboardFocus", [&editor] (const Arguments& args, Completion complete)
                             { handleReleaseKeyboardFocus (editor, args, complete); })
        .withNativeFunction ("openAccountPage", [] (const Arguments& args, Completion complete)
                             { handleOpenAccountPage (openInDefaultBrowser, args, complete); })
        .withNativeFunction ("abSetSlot", bind (handleAbSetSlot))
        .withNativeFunction ("setUpdateCheck", bind (handleSetUpdateCheck))
        .withNativeFunction ("getPresets", bind (handleGetPresets))
        .withNativeFunction ("loadPreset", bind (handleLoadPreset))
        .withNativeFunction ("savePreset", bind (handleSavePreset))
        .withNativeFunction ("deletePreset", bind (handleDeletePreset))
        .withNativeFunction ("learnBegin", [&processor] (const Arguments& args, Completion complete)
                             { handleLearnBegin (processor, args, std::move (complete)); })
        .withNativeFunction ("learnApply", bind (handleLearnApply))
        .withNativeFunction ("learnCancel", bind (handleLearnCancel));
}
} // namespace NativeFunctions
