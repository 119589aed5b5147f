/*
 * Defines the parameter ids, their defaults and the oversampling choices as compile-time
 * constants. ParameterLayout.cpp joins each id with the default of the same name and adds the
 * range, so a value changed here must still fit the range given there. Being inline constexpr, the
 * constants can be included in many source files without duplicate definitions.
 */
#pragma once

#include <array>

namespace Params
{
// Parameter identifiers, used verbatim by the layout, the raw-value cache, presets, relays and the page.
inline constexpr const char* charOn = "charOn";
// The state tree stores values under the text of the id, not the C++ name. Changing the text would
// leave values saved under the old id unmatched.
inline constexpr const char* punchOn = "punchOn";
inline constexpr const char* chaosOn = "chaosOn";
inline constexpr const char* clipDrive = "clipDrive";
inline constexpr const char* clipCeiling = "clipCeiling";
inline constexpr const char* clipSoftness = "clipSoftness";
inline constexpr const char* clipStereoLink = "clipStereoLink";
inline constexpr const char* clipMix = "clipMix";
inline constexpr const char* targetOn = "targetOn";
inline constexpr const char* targetAmount = "targetAmount";
inline constexpr const char* targetSpeed = "targetSpeed";
inline constexpr const char* targetMaxDrive = "targetMaxDrive";
inline constexpr const char* charMorph = "charMorph";
inline constexpr const char* charColor = "charColor";
inline constexpr const char* charAsymmetry = "charAsymmetry";
inline constexpr const char* charHarmonics = "charHarmonics";
inline constexpr const char* charBias = "charBias";
inline constexpr const char* punchAmount = "punchAmount";
inline constexpr const char* punchSensitivity = "punchSensitivity";
inline constexpr const char* punchAttack = "punchAttack";
inline constexpr const char* punchRelease = "punchRelease";
inline constexpr const char* punchFocus = "punchFocus";
inline constexpr const char* punchMonitor = "punchMonitor";
inline constexpr const char* oversampling = "oversampling";
inline constexpr const char* truePeak = "truePeak";
inline constexpr const char* autoGain = "autoGain";
inline constexpr const char* inputTrim = "inputTrim";
inline constexpr const char* outGain = "outGain";
inline constexpr const char* masterRelease = "masterRelease";
inline constexpr const char* channelLink = "channelLink";
inline constexpr const char* chaosAmount = "chaosAmount";
inline constexpr const char* clipMonitor = "clipMonitor";
inline constexpr const char* delta = "delta";
inline constexpr const char* bypass = "bypass";

// Kept by hand: 23 float, 10 bool and one choice parameter. Nothing here derives it from the ids,
// so it has to change together with them.
inline constexpr int numParameters = 34;

// Defaults in plain units; the layout, the raw-value reading rule and the presets share them.
namespace Defaults
{
    // The names repeat those of the ids: Params::clipDrive is a string, Defaults::clipDrive a
    // number. Code that uses both has to qualify the default, as the layout does with its alias D.
    inline constexpr float clipDrive = 0.0f;
    // In dB; about 0.966 as linear gain.
    inline constexpr float clipCeiling = -0.3f;
    // In percent. As k = 0.25 it puts the knee of the Clean curve at 1 - 0.85 * 0.25 = 0.7875.
    inline constexpr float clipSoftness = 25.0f;
    inline constexpr float clipStereoLink = 100.0f;
    inline constexpr float clipMix = 100.0f;
    inline constexpr float targetAmount = 1.0f;
    inline constexpr float targetSpeed = 40.0f;
    inline constexpr float targetMaxDrive = 12.0f;
    inline constexpr float charMorph = 0.0f;
    // Not neutral: a colour of 0.25 multiplies the driven sample by 0.8 * 0.25 + 1 = 1.2, about
    // 1.6 dB.
    inline constexpr float charColor = 25.0f;
    inline constexpr float charAsymmetry = 0.0f;
    inline constexpr float charHarmonics = 0.0f;
    inline constexpr float charBias = 0.0f;
    inline constexpr float punchAmount = 0.0f;
    inline constexpr float punchSensitivity = 50.0f;
    inline constexpr float punchAttack = 3.0f;
    inline constexpr float punchRelease = 120.0f;
    inline constexpr float punchFocus = 20.0f;
    // An index into oversamplingChoices and not a factor: 2 selects "4x".
    inline constexpr int oversampling = 2;
    inline constexpr float inputTrim = 0.0f;
    inline constexpr float outGain = 0.0f;
    inline constexpr float masterRelease = 120.0f;
    inline constexpr float channelLink = 100.0f;
    // With an amount of 0 ChaosModulator::tick returns the neutral modulation, so turning chaosOn
    // on brings no movement until this is raised.
    inline constexpr float chaosAmount = 0.0f;

    inline constexpr bool charOn = true;
    inline constexpr bool punchOn = true;
    inline constexpr bool chaosOn = false;
    inline constexpr bool targetOn = false;
    inline constexpr bool punchMonitor = false;
    inline constexpr bool truePeak = true;
    inline constexpr bool autoGain = true;
    inline constexpr bool clipMonitor = false;
    inline constexpr bool delta = false;
    inline constexpr bool bypass = false;
} // namespace Defaults

// The choices of `oversampling`; index i selects the factor 2^i.
inline constexpr std::array<const char*, 5> oversamplingChoices { "Off", "2x", "4x", "8x", "16x" };

} // namespace Params
