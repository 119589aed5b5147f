// The editor's resource provider on arbitrary request paths: once as the build serves them (the
// fuzz build names a development folder, which this target fills with files, links that lead
// out of it, and a pipe), once with no development folder. Whatever is served is the contents of
// a resource table entry or of a regular file inside the folder; nothing outside is ever served.

#include "FuzzKit.h"
#include "FuzzTarget.h"

#include "BinaryData.h"
#include "OutsideText.h"
#include "PresetManager.h"
#include "ResourceProvider.h"

#include <set>
#include <sys/stat.h>

using namespace fuzzkit;

namespace
{
using Bytes = std::vector<std::byte>;

Bytes bytesOf (const void* data, size_t size)
{
    const auto* b = static_cast<const std::byte*> (data);
    return { b, b + size };
}

void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();

    if (!file.replaceWithText (text, false, false, nullptr))
        fail ("cannot write " + file.getFullPathName());
}

void link (const juce::File& target, const juce::File& at)
{
    if (!target.createSymbolicLink (at, true))
        fail ("cannot make a link at " + at.getFullPathName());
}

struct Fixture
{
    Fixture()
    {
        require (webUiDevFolder() != juce::File(), "the fuzz build names no development folder");

        const auto folder = webUiDevFolder();
        const auto outside = folder.getSiblingFile (folder.getFileName() + "-outside");
        folder.deleteRecursively();
        outside.deleteRecursively();

        writeFile (outside.getChildFile ("secret.txt"), "outside the development folder");
        writeFile (outside.getChildFile ("index.html"), "outside index");
        writeFile (outside.getChildFile ("sub/ui.js"), "outside script");

        writeFile (folder.getChildFile ("index.html"), "<!doctype html><p>development page</p>");
        writeFile (folder.getChildFile ("style.css"), "p { color: red }");
        writeFile (folder.getChildFile ("img/a.png"), "not really a png");
        writeFile (folder.getChildFile ("deep/er/file.js"), "// deep");
        link (folder.getChildFile ("index.html"), folder.getChildFile ("inside-link.html"));
        link (outside.getChildFile ("secret.txt"), folder.getChildFile ("secret.txt"));
        link (outside.getChildFile ("secret.txt"), folder.getChildFile ("ui.js"));
        link (outside, folder.getChildFile ("out"));
        link (outside.getChildFile ("sub"), folder.getChildFile ("img/sub"));
        link (juce::File ("/etc/hostname"), folder.getChildFile ("hostname"));

        // A pipe is never opened: reading it would block.
        if (mkfifo (folder.getChildFile ("pipe.js").getFullPathName().toRawUTF8(), 0600) != 0)
            fail ("cannot make a pipe");

        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            int n = 0;
            const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], n);
            table.insert (bytesOf (data, (size_t) n));
        }

        allowedFromFolder = table;

        for (const auto* inside : { "index.html", "style.css", "img/a.png", "deep/er/file.js" })
        {
            juce::MemoryBlock contents;
            folder.getChildFile (inside).loadFileAsData (contents);
            allowedFromFolder.insert (bytesOf (contents.getData(), contents.getSize()));
        }
    }

    std::set<Bytes> table, allowedFromFolder;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    // The framework hands the provider the path of the page's request as a string: never a
    // damaged UTF-8 sequence.
    const auto path = textFromBytes (data, size);

    if (const auto served = serveResource (path))
        require (fixture.allowedFromFolder.count (served->data) == 1, "served from outside the folder: " + path);

    if (const auto served = serveResourceFrom (juce::File(), path))
        require (fixture.table.count (served->data) == 1, "served from outside the table: " + path);

    return 0;
}
