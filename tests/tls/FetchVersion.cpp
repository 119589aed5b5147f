// The update check's request, on an address given on the command line: prints the version the
// check takes from the server's answer, or an empty line when it takes none. The check itself is
// the product's, unchanged; only the address, an argument of it, comes from outside.
//
//   MeraxtorFetchVersion <url>

#include "UpdateCheck.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <url>\n", argv[0]);
        return 2;
    }

    FetchOptions options;
    options.connectionTimeoutMs = 5000;
    options.totalTimeoutMs = 10000;

    const auto version = fetchLatestVersion (juce::String::fromUTF8 (argv[1]), options);
    std::printf ("%s\n", version.toRawUTF8());
    return 0;
}
