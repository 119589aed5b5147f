/*
 * Answers a web view's request for a page file with a copy of its bytes and a MIME type. A request
 * path loses its query and leading slash, then is looked up on disk when a development folder is
 * set, and in the embedded table when there is no folder or the disk gives nothing. Both lookups
 * end in makeResource, and a path that neither knows comes back as an empty optional.
 */
#include "ResourceProvider.h"

#include "BinaryData.h"

#include <unordered_map>

#if !JUCE_WINDOWS
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#endif

namespace
{
// The file with every symbolic link and "." or ".." resolved, or a default File when that fails.
// Containment is tested on resolved paths, so a link inside the folder that leads outside of it is
// treated as outside.
juce::File resolveLinks (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.getLinkedTarget();
#else
    char buffer[PATH_MAX];

    // realpath needs an existing path, so a missing file or a dangling link gives the default
    // File, which serveFromFolder rejects.
    if (realpath (file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};

    return juce::File (juce::CharPointer_UTF8 (buffer));
#endif
}

// A regular file only: a folder, a pipe or a device is never read.
bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info
    {
    };
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

juce::WebBrowserComponent::Resource makeResource (const void* data, size_t size, const juce::String& extension)
{
    juce::WebBrowserComponent::Resource resource;
    const auto* bytes = static_cast<const std::byte*> (data);
    // The bytes are copied, so the resource does not depend on the caller's buffer, such as the
    // local MemoryBlock in serveFromFolder.
    resource.data.assign (bytes, bytes + size);
    resource.mimeType = mimeTypeForExtension (extension);
    return resource;
}

std::optional<juce::WebBrowserComponent::Resource> serveFromFolder (const juce::File& folder,
                                                                    const juce::String& relativePath)
{
    // getChildFile follows ".." and takes an absolute path as it is, so the result can lie outside
    // the folder until the containment test below.
    const auto file = folder.getChildFile (relativePath);

    if (!file.existsAsFile())
        return std::nullopt;

    const auto resolvedFile = resolveLinks (file);
    // The folder is resolved too: if it is itself reached through a link, a resolved file would
    // otherwise not compare as its child.
    const auto resolvedFolder = resolveLinks (folder);

    if (resolvedFile == juce::File() || resolvedFolder == juce::File() || !resolvedFile.isAChildOf (resolvedFolder) ||
        !isRegularFile (resolvedFile))
        return std::nullopt;

    juce::MemoryBlock contents;

    if (!resolvedFile.loadFileAsData (contents))
        return std::nullopt;

    // The type comes from the requested name, not from a link's target; the dot is dropped because
    // the MIME table's keys have none.
    return makeResource (contents.getData(), contents.getSize(),
                         file.getFileExtension().fromFirstOccurrenceOf (".", false, false));
}

std::optional<juce::WebBrowserComponent::Resource> serveEmbedded (const juce::String& relativePath)
{
    // The table is searched by bare file name: "fonts/a.woff" and "a.woff" find the same entry,
    // and the first match wins.
    const auto name = relativePath.fromLastOccurrenceOf ("/", false, false);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (name != BinaryData::originalFilenames[i])
            continue;

        int size = 0;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);

        if (data == nullptr)
            return std::nullopt;

        return makeResource (data, (size_t) size, name.fromLastOccurrenceOf (".", false, false));
    }

    return std::nullopt;
}
} // namespace

const juce::File& webUiDevFolder()
{
#ifdef MERAXTOR_WEBUI_DEV_FOLDER
    static const juce::File folder { juce::String (MERAXTOR_WEBUI_DEV_FOLDER).replaceCharacter ('\\', '/') };
#else
    static const juce::File folder;
#endif
    return folder;
}

const char* mimeTypeForExtension (const juce::String& extension)
{
    static const std::unordered_map<juce::String, const char*> types {
        { "html", "text/html" },        { "htm", "text/html" },  { "css", "text/css" },     { "js", "text/javascript" },
        { "png", "image/png" },         { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" },  { "svg", "image/svg+xml" },
        { "ttf", "font/ttf" },          { "woff", "font/woff" }, { "woff2", "font/woff2" }, { "mp4", "video/mp4" },
        { "json", "application/json" },
    };

    const auto found = types.find (extension.toLowerCase());
    return found != types.end() ? found->second : "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> serveResourceFrom (const juce::File& devFolder,
                                                                      const juce::String& path)
{
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);
    // "/app.js?v=2" becomes "app.js", and "/" alone becomes "index.html".
    const auto relativePath =
        withoutQuery == "/" ? juce::String ("index.html") : withoutQuery.fromFirstOccurrenceOf ("/", false, false);

    if (devFolder != juce::File())
        if (auto fromDisk = serveFromFolder (devFolder, relativePath))
            return fromDisk;

    return serveEmbedded (relativePath);
}

std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path)
{
    return serveResourceFrom (webUiDevFolder(), path);
}
