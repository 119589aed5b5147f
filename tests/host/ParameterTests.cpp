#include "HostedPlugin.h"

using namespace meraxtor::host;

// The host sees the plug-in's 34 parameters in creation order, then the wrapper's own bypass.
TEST_F (HostedPluginTest, ParametersAreTheTableThenTheHostBypass)
{
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 35);

    for (int i = 0; i < 34; ++i)
    {
        SCOPED_TRACE ("parameter index " + std::to_string (i));
        EXPECT_EQ (params[i]->getName (128), expectedParameters[i].name);
        EXPECT_EQ (params[i]->getLabel(), expectedParameters[i].label);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass, params[34]);
    EXPECT_NE (hostBypass, params[33]) << "the plug-in's own bypass must stay an ordinary parameter";
    EXPECT_EQ (hostBypass->getValue(), 0.0f);
}

// Switches are two-step parameters and the choice lists its five factors, as a host's generic
// editor shows them.
TEST_F (HostedPluginTest, SwitchesAndTheChoiceShowTheirSteps)
{
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 35);

    for (int i : { 0, 1, 2, 8, 22, 24, 25, 31, 32, 33 })
    {
        SCOPED_TRACE (expectedParameters[i].name);
        EXPECT_EQ (params[i]->getNumSteps(), 2);
    }

    auto* oversampling = params.getUnchecked (23);
    EXPECT_EQ (oversampling->getNumSteps(), 5);
    EXPECT_EQ (oversampling->getCurrentValueAsText(), "4x");
    const char* choices[] = { "Off", "2x", "4x", "8x", "16x" };

    for (int index = 0; index < 5; ++index)
        EXPECT_EQ (oversampling->getText ((float) index / 4.0f, 32), choices[index]);
}
