#include "PresetManager.h"

#include "OutsideText.h"
#include "Platform.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace
{
const juce::Identifier uiModeProperty { "uiMode" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The user preset files, exactly as the list shows them: the folder's own entries that are
// regular files, not recursive. A link, a pipe or a device named like a preset is not one.
juce::Array<juce::File> userPresetFiles()
{
    auto files =
        presetsFolder().findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension);
    files.removeIf ([] (const juce::File& file) { return !Platform::isRegularFile (file); });
    return files;
}

// A user preset is addressed by the name the list shows: the file among the folder's entries
// whose name without the extension is exactly that text. No path is ever built from the text,
// so a name holding a separator or "..", or one that sanitising would change into another
// file's name, can only ever reach its own listed file or none.
std::optional<juce::File> findUserPresetFile (const juce::String& name)
{
    if (name.isEmpty())
        return std::nullopt;

    for (const auto& file : userPresetFiles())
        if (file.getFileNameWithoutExtension() == name)
            return file;

    return std::nullopt;
}

// The file's bytes, or nothing when it is missing, not a regular file, or larger than a preset
// can be. Reading never waits and stops after the limit, so neither a pipe nor a device nor an
// endless file can hold up the caller or fill the memory.
std::optional<juce::MemoryBlock> readPresetFile (const juce::File& file)
{
    return Platform::readRegularFile (file, (size_t) maxPresetFileSize);
}
} // namespace

juce::ValueTree stateTreeFromXml (const juce::XmlElement& xml)
{
    return asStateTree (juce::ValueTree::fromXml (xml));
}

namespace
{
// The parameter tree takes a parameter's value from the last entry with its ID; the earlier ones
// would only be carried along and written again with every save.
void removeRepeatedParameters (juce::ValueTree& state)
{
    std::set<juce::String> seen;

    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto child = state.getChild (i);

        if (child.hasProperty (idProperty) && !seen.insert (child.getProperty (idProperty).toString()).second)
            state.removeChild (i, nullptr);
    }
}
} // namespace

juce::ValueTree asStateTree (juce::ValueTree tree)
{
    removeRepeatedParameters (tree);
    removeNonFiniteParameterValues (tree);

    if (tree.getType() == stateType)
        return tree;

    // The root tag is accepted in any case; the live tree keeps the one spelling.
    juce::ValueTree renamed (stateType);
    renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
    return renamed;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (name == preset.name)
            return &preset;

    return nullptr;
}

bool isFactoryPreset (const juce::String& name)
{
    return findFactoryPreset (name) != nullptr;
}

bool isSavablePresetName (const juce::String& name)
{
    const auto sanitised = sanitisePresetName (name);
    return sanitised.isNotEmpty() && !isFactoryPreset (sanitised);
}

juce::String sanitisePresetName (const juce::String& name)
{
    return juce::File::createLegalFileName (name).substring (0, 64).trim();
}

juce::File dataFolder()
{
    return Platform::userDocumentsFolder().getChildFile ("Norvane Sela").getChildFile ("Meraxtor");
}

juce::File presetsFolder()
{
    return dataFolder().getChildFile ("Presets");
}

void createPresetsFolder()
{
    const auto folder = presetsFolder();

    if (!folder.isDirectory())
        (void) folder.createDirectory();
}

juce::File userPresetFile (const juce::String& name)
{
    return presetsFolder().getChildFile (sanitisePresetName (name) + presetFileExtension);
}

void removeNonFiniteParameterValues (juce::ValueTree& state)
{
    for (auto child : state)
    {
        if (!child.hasProperty (idProperty) || !child.hasProperty (valueProperty))
            continue;

        const auto& text = child.getProperty (valueProperty);

        if (text.isString() && !numberTextIsReadable (text.toString()))
        {
            child.removeProperty (valueProperty, nullptr);
            continue;
        }

        const auto value = (float) (double) text;

        if (!std::isfinite (value))
            child.removeProperty (valueProperty, nullptr);
    }
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterTree) : parameters (parameterTree)
{
    createPresetsFolder();
}

void PresetManager::resetParametersToDefaults()
{
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

juce::Array<PresetListEntry> PresetManager::listPresetNames() const
{
    juce::Array<PresetListEntry> list;

    for (const auto& preset : factoryPresets())
        list.add ({ preset.name, true, preset.category });

    juce::StringArray names;

    for (const auto& file : userPresetFiles())
        names.add (file.getFileNameWithoutExtension());

    // Ignoring case means comparing upper-case code points, so '_' sorts after every letter.
    // Names that differ only in case keep a fixed order between them.
    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b)
               {
                   const auto folded = a.compareIgnoreCase (b);
                   return folded != 0 ? folded < 0 : a.compare (b) < 0;
               });

    for (const auto& name : names)
        list.add ({ name, false, {} });

    return list;
}

bool PresetManager::saveUserPreset (const juce::String& name)
{
    if (!isSavablePresetName (name))
        return false;

    const auto sanitised = sanitisePresetName (name);
    auto copy = parameters.copyState();
    copy.removeProperty (uiModeProperty, nullptr);

    const auto xml = copy.createXml();

    if (xml == nullptr)
        return false;

    createPresetsFolder();

    // The framework's text format, as its writeTo for files writes it. The file is replaced only
    // once the new one is wholly on the disk, so an earlier preset of this name survives a failed
    // or short write (a full disk).
    juce::MemoryOutputStream text;
    xml->writeTo (text);

    if (!Platform::replaceFileContent (userPresetFile (sanitised), text.getData(), text.getDataSize()))
        return false;

    currentPresetName = sanitised;
    return true;
}

bool PresetManager::loadPresetByName (const juce::String& name)
{
    if (const auto* preset = findFactoryPreset (name))
    {
        resetParametersToDefaults();

        for (const auto& entry : preset->values)
            if (auto* parameter = parameters.getParameter (entry.parameterID))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (entry.value));

        currentPresetName = name;
        return true;
    }

    const auto file = findUserPresetFile (name);

    if (!file.has_value())
        return false;

    const auto bytes = readPresetFile (*file);

    if (!bytes.has_value())
        return false;

    const auto xml = readPresetXml (bytes->getData(), bytes->getSize()).element;

    if (xml == nullptr || !xml->hasTagName (stateType.toString()))
        return false;

    auto loaded = stateTreeFromXml (*xml);

    const auto* liveUiMode = parameters.state.getPropertyPointer (uiModeProperty);
    const auto hadUiMode = liveUiMode != nullptr;
    const auto uiMode = hadUiMode ? *liveUiMode : juce::var();

    resetParametersToDefaults();
    parameters.replaceState (loaded);

    if (hadUiMode)
        parameters.state.setProperty (uiModeProperty, uiMode, nullptr);

    currentPresetName = name;
    return true;
}

bool PresetManager::deleteUserPreset (const juce::String& name)
{
    if (isFactoryPreset (name))
        return false;

    const auto file = findUserPresetFile (name);

    if (!file.has_value() || !Platform::isRegularFile (*file) || !file->deleteFile())
        return false;

    if (name == currentPresetName)
        currentPresetName = "Init";

    return true;
}
