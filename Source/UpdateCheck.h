#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// What the background check found, shared between a processor and its check threads; the
// record lives until the last of them lets go.
struct UpdateCheck
{
    juce::CriticalSection lock;
    juce::String latestVersion; // guarded by lock; empty when the last check found nothing newer
    std::atomic<bool> inFlight { false };
};

// The version built into this program.
inline constexpr const char* builtInVersion = "0.4.5";

// The maker's web server, a build setting: release builds use the maker's https address, test
// builds a loopback one.
namespace UpdateServer
{
juce::String serverRoot();      // no trailing slash
juce::String apiRoot();         // serverRoot() + "/api"
juce::String accountPageUrl();  // serverRoot() + "/account.php"
juce::String versionCheckUrl(); // apiRoot() + "/version.php?product=Meraxtor"

// True for https addresses, and for plain http only when the host is a loopback address.
// Nothing else is ever requested, neither as the first address nor as a redirection.
bool isAllowedAddress (const juce::String& url);

// A redirection is followed only to an allowed address, and never from https to plain http.
bool isAllowedRedirection (const juce::String& from, const juce::String& to);
} // namespace UpdateServer

// The components of the part before the first '-', split at every '.'.
juce::StringArray splitVersion (const juce::String& version);

// Component by component, each valued by its leading integer (missing components count 0).
bool isNewerVersion (const juce::String& remote, const juce::String& current);

// A version text is taken only when short and made of digits, letters, '.', '+' and '-'.
bool isAcceptableVersionText (const juce::String& version);

// The version a 200 answer's body names: the trimmed "version" of a JSON object, when the body
// nests no deeper than a flat answer needs and the text is acceptable; empty otherwise.
juce::String versionFromBody (const void* data, size_t size);

struct FetchOptions
{
    int connectionTimeoutMs = 15000;
    int totalTimeoutMs = 60000; // the whole exchange, however slowly the server trickles
    int maxRedirects = 5;
};

// Asks the server for its newest version: the trimmed "version" of a JSON object sent with
// status 200, or empty on any failure.
juce::String fetchLatestVersion (const juce::String& url, const FetchOptions& options = {});
juce::String fetchLatestVersion();

// The body of a check thread: fetches, then stores the answer in the record and clears inFlight.
void runUpdateCheck (const std::shared_ptr<UpdateCheck>& record,
                     const juce::String& url,
                     const FetchOptions& options = {});

// Starts a check thread unless one is running for this record; false when nothing was started.
// If the thread cannot be started, inFlight goes back to false.
bool launchUpdateCheck (std::shared_ptr<UpdateCheck> record, const juce::String& url, const FetchOptions& options = {});

// The same with another way of starting the thread (juce::Thread::launch above).
using ThreadLauncher = std::function<bool (std::function<void()>)>;
bool launchUpdateCheck (std::shared_ptr<UpdateCheck> record,
                        const juce::String& url,
                        const FetchOptions& options,
                        const ThreadLauncher& launcher);

// Check threads of the whole module. At unload (static destruction) every open request is
// cancelled and the threads are given a bounded time to end, so no check outlives the code it
// runs. cancelAllAndWait() does the same on demand; false when threads were still running when
// the time was up.
namespace UpdateCheckThreads
{
int running();
bool cancelAllAndWait (int timeoutMs);
} // namespace UpdateCheckThreads
