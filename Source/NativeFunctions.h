#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

class MeraxtorAudioProcessor;

// The native functions the page calls by name. Each handler reads its arguments by position with
// juce::var's own conversions, acts on the processor or the editor, and calls its completion
// exactly once: at once, except learnBegin, which completes when the learn measurement ends or is
// cancelled. A missing argument changes nothing but the function still answers.
namespace NativeFunctions
{
using Arguments = juce::Array<juce::var>;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

// Opens an address in the user's default browser; tests pass a recorder instead.
using UrlOpener = std::function<void (const juce::URL&)>;

// The editor's design size in logical pixels, the page's stage at 100 %.
inline constexpr int designWidth = 1220;
inline constexpr int designHeight = 1008;

// Window size for a zoom percent, each side rounded to the nearest pixel.
juce::Rectangle<int> editorBoundsForScale (int percent);

// The maker's account page, on the server that answers the update check.
juce::URL accountPageUrl();
void openInDefaultBrowser (const juce::URL& url);

// Meters, parameters and view settings.
void handleGetMeters (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleGetAllParams (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleGetViewState (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleSetEditorScale (MeraxtorAudioProcessor& processor,
                           juce::Component& editor,
                           const Arguments& args,
                           const Completion& complete);
void handleSetEasyMode (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleReleaseKeyboardFocus (juce::Component& editor, const Arguments& args, const Completion& complete);
void handleOpenAccountPage (const UrlOpener& open, const Arguments& args, const Completion& complete);
void handleAbSetSlot (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleSetUpdateCheck (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);

// Presets and learn.
juce::var makePresetInfo (MeraxtorAudioProcessor& processor);
void handleGetPresets (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleLoadPreset (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleSavePreset (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleDeletePreset (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleLearnBegin (MeraxtorAudioProcessor& processor, const Arguments& args, Completion complete);
void handleLearnApply (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);
void handleLearnCancel (MeraxtorAudioProcessor& processor, const Arguments& args, const Completion& complete);

// Completes a learnBegin call: no value for a result below 0, otherwise { "drive": result }.
void deliverLearnResult (const Completion& complete, float result);

// The 16 functions in registration order, bound to the processor and the editor.
juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options,
                                                        MeraxtorAudioProcessor& processor,
                                                        juce::Component& editor);
} // namespace NativeFunctions
