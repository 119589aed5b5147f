/*
 * Checks the plug-in's identity twice, from a bundle scan and from the instance the fixture loads,
 * so the name, maker and version expected in both tests must change together.
 */
#include "HostedPlugin.h"

using namespace meraxtor::host;

// What a host's plug-in scan shows before it creates an instance.
TEST (Description, ScanFindsOneEffectWithTheProductsIdentity)
{
    const auto scan = scanBundle();
    // Must stop the test on failure: getFirst() gives null for an empty array, and the next line
    // dereferences it.
    ASSERT_EQ (scan.types.size(), 1) << scan.error;
    const auto& d = *scan.types.getFirst();

    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.name, "Meraxtor");
    EXPECT_EQ (d.manufacturerName, "Norvane Sela");
    EXPECT_EQ (d.version, "0.4.5");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
}

TEST_F (HostedPluginTest, InstanceReportsTheSameIdentityAndNoMidi)
{
    EXPECT_EQ (plugin->getName(), "Meraxtor");
    const auto d = plugin->getPluginDescription();
    EXPECT_EQ (d.manufacturerName, "Norvane Sela");
    EXPECT_EQ (d.version, "0.4.5");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // The argument true asks for input buses, false for output buses.
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}
