#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

// The plug-in's editor: one web view showing the embedded page, bound to the processor through
// parameter relays and the page's native functions.
class MeraxtorAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MeraxtorAudioProcessorEditor (MeraxtorAudioProcessor& owner);
    ~MeraxtorAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr juce::uint32 backgroundColour = 0xff17180f;
    static constexpr int minWidth = 610, minHeight = 504;
    static constexpr int maxWidth = 2440, maxHeight = 2016;

    // The text painted in place of the page when the system's web view cannot be created.
    static constexpr const char* webViewMissingMessage =
        "The editor needs the system's web view (WebKitGTK 4.1), which could not be started.";

    // False when the web view could not be created; the editor then paints a one-line message.
    bool isWebViewAvailable() const noexcept { return webViewAvailable; }

    // The web view, for evaluating scripts in the page (tests, diagnostics).
    juce::WebBrowserComponent& getWebView() noexcept { return webView; }

    using SliderRelays = std::vector<std::unique_ptr<juce::WebSliderRelay>>;
    using ComboRelays = std::vector<std::unique_ptr<juce::WebComboBoxRelay>>;
    using ToggleRelays = std::vector<std::unique_ptr<juce::WebToggleButtonRelay>>;

    static SliderRelays makeSliderRelays (const juce::StringArray& ids);
    static ComboRelays makeComboBoxRelays (const juce::StringArray& ids);
    static ToggleRelays makeToggleButtonRelays (const juce::StringArray& ids);

    static juce::WebBrowserComponent::Options createWebViewOptions (juce::Component& editor,
                                                                    MeraxtorAudioProcessor& processor,
                                                                    SliderRelays& sliderRelays,
                                                                    ComboRelays& comboRelays,
                                                                    ToggleRelays& toggleRelays);

private:
    void attachRelays();

    MeraxtorAudioProcessor& processorRef;

    SliderRelays sliderRelays;
    ComboRelays comboRelays;
    ToggleRelays toggleRelays;

    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;

    juce::WebBrowserComponent webView;
    bool webViewAvailable = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeraxtorAudioProcessorEditor)
};
