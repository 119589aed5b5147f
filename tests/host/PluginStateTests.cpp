#include "HostedPlugin.h"

#include <cmath>

using namespace meraxtor::host;

namespace
{
// A host's saved state as JUCE's VST3 hosting writes it: a "VST3PluginState" document whose
// "IComponent" element holds the component's state in base64. The component's state is the
// plug-in's own blob, followed by the wrapper's private trailer.
struct HostState
{
    std::unique_ptr<juce::XmlElement> document;
    juce::MemoryBlock pluginBlob, trailer;

    static HostState read (const juce::MemoryBlock& saved)
    {
        HostState s;
        s.document = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        if (s.document == nullptr || s.document->getChildByName ("IComponent") == nullptr)
            return s;

        juce::MemoryBlock component;
        component.fromBase64Encoding (s.document->getChildByName ("IComponent")->getAllSubText());

        if (component.getSize() < 9)
            return s;

        const auto n = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        const auto blobSize = juce::jmin (component.getSize(), 8 + n + 1);
        s.pluginBlob = juce::MemoryBlock (component.getData(), blobSize);
        s.trailer = juce::MemoryBlock (static_cast<const char*> (component.getData()) + blobSize,
                                       component.getSize() - blobSize);
        return s;
    }

    std::unique_ptr<juce::XmlElement> pluginState() const
    {
        return juce::AudioProcessor::getXmlFromBinary (pluginBlob.getData(), (int) pluginBlob.getSize());
    }

    juce::MemoryBlock withPluginState (const juce::XmlElement& state) const
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        return withPluginBlob (blob);
    }

    // Any bytes as the plug-in's blob, framed as the framework frames XML.
    juce::MemoryBlock withPluginText (const std::string& text) const
    {
        juce::MemoryBlock blob;
        blob.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        blob.append (&length, 4);
        blob.append (text.data(), text.size());
        blob.append ("", 1);
        return withPluginBlob (blob);
    }

    juce::MemoryBlock withPluginBlob (const juce::MemoryBlock& blob) const
    {
        auto component = blob;
        component.append (trailer.getData(), trailer.getSize());

        auto copy = *document;
        copy.getChildByName ("IComponent")->deleteAllTextElements();
        copy.getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock saved;
        juce::AudioProcessor::copyXmlToBinary (copy, saved);
        return saved;
    }
};

juce::XmlElement* paramEntry (juce::XmlElement& tree, const char* id)
{
    for (auto* e : tree.getChildWithTagNameIterator ("PARAM"))
        if (e->getStringAttribute ("id") == id)
            return e;

    return nullptr;
}
} // namespace

// A project saved with the advanced view, a zoom, checks switched off, a preset name and a
// different sound in slot B opens in a new instance with all of it.
TEST_F (HostedPluginTest, ViewSettingsAndBothSlotsSurviveTheHostsSaveAndRestore)
{
    const auto& params = plugin->getParameters();
    params[3]->setValueNotifyingHost (0.75f);  // Drive
    params[21]->setValueNotifyingHost (0.35f); // Freq Focus
    params[23]->setValueNotifyingHost (1.0f);  // Oversampling "16x"
    pumpMessages (50);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto host = HostState::read (saved);
    auto state = host.pluginState();
    ASSERT_NE (state, nullptr) << "the plug-in's blob inside the host's state";
    ASSERT_EQ (state->getTagName(), "Meraxtor");

    // the settings of an earlier session, as the plug-in itself would have written them
    state->setAttribute ("uiMode", "advanced");
    state->setAttribute ("uiScale", 150);
    state->setAttribute ("updateCheck", 0);
    state->setAttribute ("presetName", "Kick Keeper");
    auto* slotB = state->getChildByName ("abSlot1");
    ASSERT_NE (slotB, nullptr);
    auto* slotBTree = slotB->getFirstChildElement();
    ASSERT_NE (slotBTree, nullptr);
    slotBTree->setAttribute ("abPresetName", "Slot B");
    paramEntry (*slotBTree, "clipDrive")->setAttribute ("value", -9.0);

    auto restored = makeInstance();
    ASSERT_NE (restored, nullptr);
    const auto project = host.withPluginState (*state);
    restored->setStateInformation (project.getData(), (int) project.getSize());
    pumpMessages (50);

    for (int i = 0; i < 34; ++i)
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), params[i]->getValue(), 1.0e-6f)
            << expectedParameters[i].name;

    juce::MemoryBlock again;
    restored->getStateInformation (again);
    const auto reopened = HostState::read (again).pluginState();
    ASSERT_NE (reopened, nullptr);

    EXPECT_EQ (reopened->getStringAttribute ("uiMode"), "advanced");
    EXPECT_EQ (reopened->getStringAttribute ("uiScale"), "150");
    EXPECT_EQ (reopened->getStringAttribute ("updateCheck"), "0");
    EXPECT_EQ (reopened->getStringAttribute ("presetName"), "Kick Keeper");
    EXPECT_EQ (reopened->getStringAttribute ("abSlot"), "0");

    // slot A is the live state, slot B came back as it was stored
    EXPECT_DOUBLE_EQ (paramEntry (*reopened, "clipDrive")->getDoubleAttribute ("value"),
                      paramEntry (*state, "clipDrive")->getDoubleAttribute ("value"));
    EXPECT_DOUBLE_EQ (paramEntry (*reopened, "oversampling")->getDoubleAttribute ("value"), 4.0);

    auto* reopenedB = reopened->getChildByName ("abSlot1");
    ASSERT_NE (reopenedB, nullptr);
    ASSERT_NE (reopenedB->getFirstChildElement(), nullptr);
    EXPECT_EQ (reopenedB->getFirstChildElement()->getStringAttribute ("abPresetName"), "Slot B");
    EXPECT_DOUBLE_EQ (paramEntry (*reopenedB->getFirstChildElement(), "clipDrive")->getDoubleAttribute ("value"), -9.0);
}

// Projects that crashed the host (the framework's XML reader recursing without end through an
// entity that refers to itself, or once per level of nesting hidden from a byte-level guard) or
// hung it (an instruction in the root, written with an overlong '<'): the plug-in keeps its state
// and goes on processing.
TEST_F (HostedPluginTest, HostileProjectsNeitherCrashNorHangTheHost)
{
    std::string deep, overlongDeep;

    for (int i = 0; i < 200000; ++i)
    {
        deep += "<a>";
        overlongDeep += "\xe0\x80\xbc"
                        "a>";
    }

    const std::pair<const char*, std::string> cases[] = {
        { "an entity that refers to itself",
          "<!DOCTYPE Meraxtor [<!ENTITY a \"&xa;\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>" },
        { "an entity of nested elements",
          "<!DOCTYPE Meraxtor [<!ENTITY a \"" + deep + "\">]><Meraxtor uiScale=\"150\">&a;</Meraxtor>" },
        { "a comment in the start tag hiding a quote", "<Meraxtor <!-- \" -->>" + deep + "\">" },
        { "nesting written with an overlong '<'", "<Meraxtor uiScale=\"150\">" + overlongDeep + "</Meraxtor>" },
        { "an instruction written with an overlong '<'", "<Meraxtor uiScale=\"150\">\xe0\x80\xbc?x?>text</Meraxtor>" },
    };

    plugin->getParameters()[3]->setValueNotifyingHost (0.75f);
    pumpMessages (20);
    juce::MemoryBlock before;
    plugin->getStateInformation (before);
    const auto host = HostState::read (before);
    ASSERT_NE (host.document, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (const auto& [what, text] : cases)
    {
        const auto project = host.withPluginText (text);
        plugin->setStateInformation (project.getData(), (int) project.getSize());
        pumpMessages (20);

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_TRUE (HostState::read (after).pluginBlob == host.pluginBlob) << what;

        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        plugin->processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 0))) << what;
    }
}
