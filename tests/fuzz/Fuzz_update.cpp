// The update server's answer: the body of a 200 answer through the same reading the check
// uses (JSON, nesting guard, version text rule), then the comparison with the built-in version.
// A version taken satisfies the text rule; the comparison is a strict order on what it reads.

#include "FuzzKit.h"

#include "UpdateCheck.h"

using namespace fuzzkit;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto version = versionFromBody (data, size);

    if (version.isEmpty())
        return 0;

    require (isAcceptableVersionText (version), "a version was taken that the text rule refuses: " + version);
    require (version == version.trim(), "a version was taken untrimmed");

    const auto newer = isNewerVersion (version, builtInVersion);
    const auto older = isNewerVersion (builtInVersion, version);
    require (!(newer && older), "both newer and older than the built-in version: " + version);
    require (!isNewerVersion (version, version), "newer than itself: " + version);

    // Its own components, read again, compare equal to it.
    const auto rebuilt = splitVersion (version).joinIntoString (".");
    require (!isNewerVersion (version, rebuilt) && !isNewerVersion (rebuilt, version),
             "differs from its own components: " + version);
    return 0;
}
