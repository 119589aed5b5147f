#include "PluginProcessor.h"

#include "OutsideText.h"

// The plug-in state blob, the comparison slots and the preset operations. A host may save or
// restore from a thread of its own while the page works on the message thread: every operation
// here holds the processor's state lock, so the slots, the active slot and the preset name are
// only ever worked on by one thread at a time. The parameter tree's own lock is taken inside.

namespace
{
const juce::Identifier uiModeProperty { "uiMode" };
const juce::Identifier uiScaleProperty { "uiScale" };
const juce::Identifier updateCheckProperty { "updateCheck" };
const juce::Identifier abSlotProperty { "abSlot" };
const juce::Identifier presetNameProperty { "presetName" };
const juce::Identifier abPresetNameProperty { "abPresetName" };

juce::Identifier slotElementType (int slot)
{
    return slot == 0 ? juce::Identifier ("abSlot0") : juce::Identifier ("abSlot1");
}

bool isUsable (const juce::ValueTree& slot)
{
    return slot.isValid() && slot.getNumChildren() > 0;
}
} // namespace

void MeraxtorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    auto state = parameters.copyState();

    for (int j = 0; j < 2; ++j)
    {
        const auto old = state.getChildWithName (slotElementType (j));

        if (old.isValid())
            state.removeChild (old, nullptr);
    }

    state.setProperty (uiModeProperty, easyMode.load() ? "easy" : "advanced", nullptr);
    state.setProperty (uiScaleProperty, uiScalePercent.load(), nullptr);
    state.setProperty (updateCheckProperty, updateCheckEnabled.load() ? 1 : 0, nullptr);
    state.setProperty (abSlotProperty, currentAbSlot.load(), nullptr);
    state.setProperty (presetNameProperty, presetManager.currentPresetName, nullptr);

    // The active slot is the live state itself; only the other one travels as a child.
    for (int j = 0; j < 2; ++j)
    {
        if (j == currentAbSlot || !isUsable (abSlots[(size_t) j]))
            continue;

        juce::ValueTree slotElement (slotElementType (j));
        slotElement.appendChild (abSlots[(size_t) j].createCopy(), nullptr);
        state.appendChild (slotElement, nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MeraxtorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (stateLock);

    // Too short, wrong magic, a length of zero or less, no XML or XML beyond the limits of
    // outside text: nothing happens.
    const auto xml = readStateBlobXml (data, sizeInBytes).element;

    if (xml == nullptr || !xml->hasTagName (stateType.toString()))
        return;

    auto state = stateTreeFromXml (*xml);

    // The view settings and the slot letter are read as numbers: text that the framework's number
    // reader cannot take is dropped, as if the blob did not hold it.
    for (const auto& id : { uiScaleProperty, updateCheckProperty, abSlotProperty })
        if (const auto* value = state.getPropertyPointer (id);
            value != nullptr && value->isString() && !numberTextIsReadable (value->toString()))
            state.removeProperty (id, nullptr);

    std::array<juce::ValueTree, 2> loadedSlots;

    for (int i = 0; i < 2; ++i)
    {
        const auto element = state.getChildWithName (slotElementType (i));

        if (!element.isValid())
            continue;

        // A slot becomes the live tree when it is loaded, so it gets the live tree's type whatever
        // the blob called it; otherwise a later blob would carry a root that no reader accepts.
        if (element.getNumChildren() > 0)
            loadedSlots[(size_t) i] = asStateTree (element.getChild (0).createCopy());

        state.removeChild (element, nullptr);
    }

    parameters.replaceState (state);

    if (const auto* mode = state.getPropertyPointer (uiModeProperty))
        easyMode = mode->toString() != "advanced";

    if (const auto* scale = state.getPropertyPointer (uiScaleProperty))
        uiScalePercent = juce::jlimit (50, 200, (int) *scale);

    if (const auto* check = state.getPropertyPointer (updateCheckProperty))
        updateCheckEnabled = (bool) *check;

    if (const auto* name = state.getPropertyPointer (presetNameProperty))
        presetManager.currentPresetName = name->toString();

    const auto activeSlot =
        state.hasProperty (abSlotProperty) ? juce::jlimit (0, 1, (int) state.getProperty (abSlotProperty)) : 0;

    for (int i = 0; i < 2; ++i)
        if (loadedSlots[(size_t) i].isValid())
            abSlots[(size_t) i] = loadedSlots[(size_t) i];

    // After a restore, A is active and holds the restored sound: a blob written with B active
    // comes back with the letters traded.
    if (activeSlot == 1)
        std::swap (abSlots[0], abSlots[1]);

    currentAbSlot = 0;
    storeAbSlot (0);
}

void MeraxtorAudioProcessor::storeAbSlot (int slot)
{
    const juce::ScopedLock sl (stateLock);

    auto& tree = abSlots[(size_t) slot];
    tree = parameters.copyState().createCopy();
    tree.setProperty (abPresetNameProperty, presetManager.currentPresetName, nullptr);
}

void MeraxtorAudioProcessor::loadAbSlot (int slot)
{
    const juce::ScopedLock sl (stateLock);

    const auto& tree = abSlots[(size_t) slot];

    if (!isUsable (tree))
    {
        storeAbSlot (slot);
        return;
    }

    auto copy = tree.createCopy();
    const auto name = copy.getProperty (abPresetNameProperty).toString();

    parameters.replaceState (copy);

    if (name.isNotEmpty())
        presetManager.currentPresetName = name;
}

void MeraxtorAudioProcessor::setAbSlot (int slot)
{
    const juce::ScopedLock sl (stateLock);

    slot = juce::jlimit (0, 1, slot);

    if (slot == currentAbSlot)
        return;

    storeAbSlot (currentAbSlot);
    currentAbSlot = slot;
    loadAbSlot (slot);
}

int MeraxtorAudioProcessor::getCurrentAbSlot() const
{
    const juce::ScopedLock sl (stateLock);
    return currentAbSlot;
}

juce::ValueTree MeraxtorAudioProcessor::getAbSlot (int slot) const
{
    const juce::ScopedLock sl (stateLock);
    return abSlots[(size_t) juce::jlimit (0, 1, slot)].createCopy();
}

//==============================================================================
bool MeraxtorAudioProcessor::saveUserPreset (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    return presetManager.saveUserPreset (name);
}

bool MeraxtorAudioProcessor::loadPresetByName (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    return presetManager.loadPresetByName (name);
}

bool MeraxtorAudioProcessor::deleteUserPreset (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    return presetManager.deleteUserPreset (name);
}

juce::Array<PresetListEntry> MeraxtorAudioProcessor::listPresetNames() const
{
    return presetManager.listPresetNames();
}

juce::String MeraxtorAudioProcessor::getCurrentPresetName() const
{
    const juce::ScopedLock sl (stateLock);
    return presetManager.currentPresetName;
}

//==============================================================================
void MeraxtorAudioProcessor::startUpdateCheck()
{
    startUpdateCheck (UpdateServer::versionCheckUrl());
}

void MeraxtorAudioProcessor::startUpdateCheck (const juce::String& url, const FetchOptions& options)
{
    if (!updateCheckEnabled.load())
        return;

    launchUpdateCheck (updateRecord, url, options);
}

juce::String MeraxtorAudioProcessor::getLatestVersion() const
{
    const juce::ScopedLock sl (updateRecord->lock);
    return updateRecord->latestVersion;
}
