#pragma once

// Helpers for tests that open the editor in the real web view: a window for the editor, script
// evaluation in its page with the message loop running, and screenshots of X windows.

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

namespace webviewtest
{
// Runs the message loop until `done` holds or the time is up; true when it held.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

#if JUCE_WEB_BROWSER
// The value of a script evaluated in the page, or the error text as "error: ...".
struct ScriptResult
{
    bool ok = false;
    juce::var value;
    juce::String error;
};

inline ScriptResult evaluate (juce::WebBrowserComponent& webView, const juce::String& script, int timeoutMs = 5000)
{
    std::optional<juce::WebBrowserComponent::EvaluationResult> result;
    webView.evaluateJavascript (script, [&result] (juce::WebBrowserComponent::EvaluationResult r) { result = r; });

    if (!pumpUntil ([&result] { return result.has_value(); }, timeoutMs))
        return { false, {}, "no answer within " + juce::String (timeoutMs) + " ms" };

    if (auto* value = result->getResult())
        return { true, *value, {} };

    return { false, {}, result->getError()->message };
}

// Polls a script until it evaluates to true.
inline bool waitForScript (juce::WebBrowserComponent& webView, const juce::String& script, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto r = evaluate (webView, script, 2000);

        if (r.ok && (bool) r.value)
            return true;

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpFor (50);
    }
}

#endif

// Where the tests leave screenshots: MERAXTOR_ARTIFACTS_DIR, else the temporary folder.
inline juce::File artefactFile (const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("MERAXTOR_ARTIFACTS_DIR", {});
    auto folder = dir.isNotEmpty() ? juce::File (dir) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();
    return folder.getChildFile (name);
}

// Saves what the X server shows of a window, children included, as a PNG (ImageMagick's import).
inline bool captureWindow (juce::ComponentPeer& peer, const juce::File& target)
{
    const auto window = (juce::pointer_sized_uint) peer.getNativeHandle();
    juce::ChildProcess import;
    target.deleteFile();

    if (!import.start (juce::StringArray { "import", "-window", juce::String (window), target.getFullPathName() }))
        return false;

    return import.waitForProcessToFinish (20000) && import.getExitCode() == 0 && target.existsAsFile();
}

// How many distinct colours an image has (at most `limit` are counted) and how much of it is
// exactly `colour`.
struct ImageStats
{
    int distinctColours = 0;
    double fractionOf = 0.0;
};

inline ImageStats imageStats (const juce::Image& image, juce::Colour colour, int limit = 4096)
{
    std::set<juce::uint32> colours;
    juce::int64 same = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y).withAlpha (1.0f);

            if ((int) colours.size() < limit)
                colours.insert (pixel.getARGB());

            if (pixel == colour.withAlpha (1.0f))
                ++same;
        }
    }

    const auto total = (double) image.getWidth() * image.getHeight();
    return { (int) colours.size(), total > 0 ? (double) same / total : 0.0 };
}
} // namespace webviewtest
