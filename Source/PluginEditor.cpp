/*
 * Shows the embedded page in one web view and binds it to the processor. The id lists yield one
 * relay per parameter, the web view options collect those relays together with the native
 * functions and the resource provider, and the attachments then link each relay to its parameter.
 * The web view needs the relays when its options are built, so they are made first. If no web view
 * could be created, the editor paints a message instead of loading the page.
 */
#include "PluginEditor.h"

#include "NativeFunctions.h"
#include "ResourceProvider.h"

namespace
{
// The origin the provider's answers allow (Access-Control-Allow-Origin): the page's development
// server, where the page can also be opened in a desktop browser.
constexpr const char* developmentServer = "http://localhost:5173/";

// The framework creates the web view in a helper process; on Linux an embedded window appears as
// the component's child once the helper has answered. No child means there is no web view.
bool webViewWasCreated (const juce::WebBrowserComponent& webView)
{
#if JUCE_LINUX || JUCE_BSD
    return webView.getNumChildComponents() > 0;
#else
    juce::ignoreUnused (webView);
    return true;
#endif
}

// Keeps the relays in the order of the ids, which attach() relies on to pair them by index. They
// are held by pointer, so a relay keeps its address when the vector is moved into the editor's
// member.
template <typename Relay>
std::vector<std::unique_ptr<Relay>> makeRelays (const juce::StringArray& ids)
{
    std::vector<std::unique_ptr<Relay>> relays;
    relays.reserve ((size_t) ids.size());

    for (const auto& id : ids)
        relays.push_back (std::make_unique<Relay> (id));

    return relays;
}

template <typename Attachment, typename Relay>
void attach (juce::AudioProcessorValueTreeState& tree,
             const juce::StringArray& ids,
             std::vector<std::unique_ptr<Relay>>& relays,
             std::vector<std::unique_ptr<Attachment>>& attachments)
{
    // The ids must be the list the relays were made from, since relay i is matched with ids[i]. An
    // id the tree does not know gets no attachment, so the attachments can be fewer than the
    // relays and their indices need not agree. The nullptr means that changes are not recorded by
    // an undo manager.
    for (size_t i = 0; i < relays.size(); ++i)
        if (auto* parameter = tree.getParameter (ids[(int) i]))
            attachments.push_back (std::make_unique<Attachment> (*parameter, *relays[i], nullptr));
}
} // namespace

MeraxtorAudioProcessorEditor::SliderRelays MeraxtorAudioProcessorEditor::makeSliderRelays (const juce::StringArray& ids)
{
    return makeRelays<juce::WebSliderRelay> (ids);
}

MeraxtorAudioProcessorEditor::ComboRelays
MeraxtorAudioProcessorEditor::makeComboBoxRelays (const juce::StringArray& ids)
{
    return makeRelays<juce::WebComboBoxRelay> (ids);
}

MeraxtorAudioProcessorEditor::ToggleRelays
MeraxtorAudioProcessorEditor::makeToggleButtonRelays (const juce::StringArray& ids)
{
    return makeRelays<juce::WebToggleButtonRelay> (ids);
}

juce::WebBrowserComponent::Options
MeraxtorAudioProcessorEditor::createWebViewOptions (juce::Component& editor,
                                                    MeraxtorAudioProcessor& processor,
                                                    SliderRelays& sliders,
                                                    ComboRelays& combos,
                                                    ToggleRelays& toggles)
{
    // WebView2 is the engine on Windows; other systems have one engine and ignore the choice.
    auto options = juce::WebBrowserComponent::Options {}
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const juce::String& path) { return serveResource (path); },
                                              juce::URL (developmentServer).getOrigin());

    options = NativeFunctions::withNativeFunctions (options, processor, editor);

    // Each call returns an extended copy of the options, so the result has to be assigned back or
    // the relay would be lost.
    for (auto& relay : sliders)
        options = options.withOptionsFrom (*relay);

    for (auto& relay : combos)
        options = options.withOptionsFrom (*relay);

    for (auto& relay : toggles)
        options = options.withOptionsFrom (*relay);

    return options;
}

// Members are initialised in the order the class declares them, not in the order written here. The
// relays must stay declared before webView, whose options are built from them; on destruction the
// web view then goes first and the relays after their attachments.
MeraxtorAudioProcessorEditor::MeraxtorAudioProcessorEditor (MeraxtorAudioProcessor& owner) :
    juce::AudioProcessorEditor (owner), processorRef (owner),
    sliderRelays (makeSliderRelays (Params::sliderParameterIds())),
    comboRelays (makeComboBoxRelays (Params::choiceParameterIds())),
    toggleRelays (makeToggleButtonRelays (Params::toggleParameterIds())),
    webView (createWebViewOptions (*this, owner, sliderRelays, comboRelays, toggleRelays))
{
    webViewAvailable = webViewWasCreated (webView);

    attachRelays();
    processorRef.startUpdateCheck();

    setWantsKeyboardFocus (false);
    webView.setWantsKeyboardFocus (false);

    // Without a web view the component is not added, so it cannot cover the message drawn by
    // paint().
    if (webViewAvailable)
    {
        addAndMakeVisible (webView);
        webView.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    const auto size = NativeFunctions::editorBoundsForScale (processorRef.uiScalePercent.load());
    setSize (size.getWidth(), size.getHeight());
    setResizable (true, true);
    // Both limits have the same proportions: 610 x 504 times four is 2440 x 2016. A change to one
    // of them has to keep the aspect ratio set below reachable.
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) NativeFunctions::designWidth /
                                         (double) NativeFunctions::designHeight);
}

MeraxtorAudioProcessorEditor::~MeraxtorAudioProcessorEditor()
{
    // A pending learnBegin belongs to this editor's page: complete it while the web view exists.
    processorRef.cancelLearn();
}

void MeraxtorAudioProcessorEditor::attachRelays()
{
    auto& tree = processorRef.parameters;
    attach (tree, Params::sliderParameterIds(), sliderRelays, sliderAttachments);
    attach (tree, Params::choiceParameterIds(), comboRelays, comboAttachments);
    attach (tree, Params::toggleParameterIds(), toggleRelays, toggleAttachments);
}

void MeraxtorAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    if (!webViewAvailable)
    {
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.setFont (juce::FontOptions (16.0f));
        g.drawFittedText (webViewMissingMessage, getLocalBounds().reduced (24), juce::Justification::centred, 1);
    }
}

void MeraxtorAudioProcessorEditor::resized()
{
    webView.setBounds (0, 0, getWidth(), getHeight());
}
