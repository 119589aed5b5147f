#pragma once

#include "OutsideText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// One parameter setting of a factory preset: the plain value in the parameter's own units
// (switches 1, the oversampling choice as its index).
struct FactoryPresetValue
{
    const char* parameterID;
    float value;
};

struct FactoryPreset
{
    const char* name;
    const char* category;
    std::vector<FactoryPresetValue> values;
};

// One entry of the list shown to the page.
struct PresetListEntry
{
    juce::String name;
    bool factory = false;
    juce::String category;
};

// The 24 factory presets in list order; built once on first use.
const std::vector<FactoryPreset>& factoryPresets();

// The factory preset whose name equals `name` exactly, or null.
const FactoryPreset* findFactoryPreset (const juce::String& name);
bool isFactoryPreset (const juce::String& name);

// Whether a user preset of this name can be saved at all: its sanitised form is neither empty nor
// a factory preset's name. A save under any other name is refused without being tried.
bool isSavablePresetName (const juce::String& name);

// The name as it may appear in a file name: illegal characters removed, cut to 64 characters,
// then trimmed.
juce::String sanitisePresetName (const juce::String& name);

// Documents / "Norvane Sela" / "Meraxtor", and its "Presets" folder.
juce::File dataFolder();
juce::File presetsFolder();
void createPresetsFolder();
// Where a save of this name writes (the sanitised name). Loading and deleting never build a
// path: they act on the listed file whose name without the extension is exactly the given text.
juce::File userPresetFile (const juce::String& name);

inline constexpr const char* presetFileExtension = ".meraxpreset";

// Preset files are small; anything larger than this is not one of ours and is not read.
inline constexpr juce::int64 maxPresetFileSize = (juce::int64) presetXmlLimits.maxBytes;

// The type of the parameter tree's state and the root tag of state blobs and preset files.
inline const juce::Identifier stateType { "Meraxtor" };

// Gives every "PARAM" entry of a state tree whose value is not a finite number no value at all,
// so that the parameter takes its default when the tree is installed. A value whose text the
// framework's number reader cannot take (numberTextIsReadable) counts as not finite.
void removeNonFiniteParameterValues (juce::ValueTree& state);

// A state tree from an accepted root element (tag "Meraxtor" in any case): typed exactly
// `stateType`, with non-finite parameter values removed.
juce::ValueTree stateTreeFromXml (const juce::XmlElement& xml);

// The same for a tree: typed exactly `stateType` (properties and children kept), with non-finite
// parameter values removed.
juce::ValueTree asStateTree (juce::ValueTree tree);

// Factory and user presets of one processor. All operations run on the message thread (the
// processor serialises them with its state lock).
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterTree);

    void resetParametersToDefaults();
    juce::Array<PresetListEntry> listPresetNames() const;

    bool saveUserPreset (const juce::String& name);
    bool loadPresetByName (const juce::String& name);
    bool deleteUserPreset (const juce::String& name);

private:
    juce::AudioProcessorValueTreeState& parameters;

public:
    // The preset applied or saved last; not cleared by later parameter changes.
    juce::String currentPresetName { "Init" };

private:
    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
