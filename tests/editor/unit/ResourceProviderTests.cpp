/*
 * Exercises the lookup that answers the web page's requests, first by extension to MIME type, then
 * by path to a resource in the embedded table, and last with a folder on disk tried before that
 * table. Expected bytes are fetched from BinaryData by identifier, so the checks follow the table
 * when a page file changes. The disk tests build a small tree in a ScratchFolder and hand its
 * WebUI subfolder to serveResourceFrom. When the disk must not answer, they expect the embedded
 * bytes if the table knows the last path segment, and no answer at all if it does not.
 */
#include "EditorTestKit.h"

#include "BinaryData.h"
#include "ResourceProvider.h"

#include <cstring>

#if JUCE_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using editortest::ScratchFolder;

namespace
{
juce::String textOf (const juce::WebBrowserComponent::Resource& resource)
{
    // The data is a plain run of bytes with no terminating zero of its own, so the length has to
    // be passed along.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), (int) resource.data.size());
}

bool hasEmbeddedBytes (const juce::WebBrowserComponent::Resource& resource, const char* identifier)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (identifier, size);
    // The order matters: null and size are settled before memcmp, which would otherwise read past
    // the end of the shorter block.
    return data != nullptr && resource.data.size() == (size_t) size &&
           std::memcmp (resource.data.data(), data, (size_t) size) == 0;
}

#if JUCE_LINUX
// While alive, this thread reads files with its own permissions only, also when it runs as root:
// the capabilities that override file permissions are taken out of its effective set.
struct ScopedNoFileOverride
{
    ScopedNoFileOverride()
    {
        // Version 3 of the kernel interface carries 64-bit capability sets as two structs of 32
        // bits each, hence the arrays of two. A pid of 0 means the calling thread.
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        ok = syscall (SYS_capget, &header, saved) == 0;

        if (ok)
        {
            __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
            const auto mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            // Both capabilities have numbers below 32, so their bits lie in the first struct. The
            // permitted set stays as it was, because the kernel lets a thread raise an effective
            // capability again only while it is still permitted, and the destructor relies on
            // that.
            reduced[0].effective &= mask;
            ok = syscall (SYS_capset, &header, reduced) == 0;
        }
    }

    ~ScopedNoFileOverride()
    {
        // ok is true only if both the read and the reduction succeeded; otherwise nothing was
        // changed and there is nothing to put back.
        if (ok)
            syscall (SYS_capset, &header, saved);
    }

    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
    bool ok = false;
};
#endif
} // namespace

TEST (MimeTypes, MapsExtensionsInAnyCase)
{
    // Mixed case such as "HTM" and "Png" must match as well, while an unknown or empty extension
    // gets the generic binary type.
    const std::pair<const char*, const char*> cases[] = {
        { "html", "text/html" },
        { "HTM", "text/html" },
        { "css", "text/css" },
        { "js", "text/javascript" },
        { "Png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "svg", "image/svg+xml" },
        { "ttf", "font/ttf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "mp4", "video/mp4" },
        { "json", "application/json" },
        { "txt", "application/octet-stream" },
        { "", "application/octet-stream" },
    };

    for (const auto& [extension, type] : cases)
        EXPECT_STREQ (mimeTypeForExtension (extension), type) << extension;
}

TEST (ResourceProvider, ServesTheEmbeddedPageByLastPathSegment)
{
    struct Case
    {
        const char* path;
        const char* identifier; // null: no resource
        const char* mimeType;
    };

    // The query goes before the last segment is taken: "/index.html?x=1/y" yields index.html and
    // not "y". Folders play no part, hyphens are dropped (digital-7.ttf becomes digital7_ttf) and
    // case counts, so "/UI.JS" finds nothing. Only the bare "/" stands for the index page; "/img/"
    // also ends in an empty segment but has no answer.
    const Case cases[] = {
        { "/", "index_html", "text/html" },
        { "/?v=2", "index_html", "text/html" },
        { "/index.html", "index_html", "text/html" },
        { "/index.html?x=1/y", "index_html", "text/html" },
        { "/juce/index.js", "index_js", "text/javascript" },
        { "/juce/check_native_interop.js", "check_native_interop_js", "text/javascript" },
        { "/img/knob.png", "knob_png", "image/png" },
        { "/img/background.jpg", "background_jpg", "image/jpeg" },
        { "/fonts/digital-7.ttf", "digital7_ttf", "font/ttf" },
        { "/any/other/folder/ui.js", "ui_js", "text/javascript" },
        { "/juce-bridge.js", "jucebridge_js", "text/javascript" },
        { "/UI.JS", nullptr, nullptr },
        { "/favicon.ico", nullptr, nullptr },
        { "/img", nullptr, nullptr },
        { "/img/", nullptr, nullptr },
        { "", nullptr, nullptr },
        { "ui.js", nullptr, nullptr }, // no "/": the relative path is empty
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto answer = serveResource (c.path);

        if (c.identifier == nullptr)
        {
            EXPECT_FALSE (answer.has_value());
            // Moves on before the checks below, which would dereference an empty optional.
            continue;
        }

        ASSERT_TRUE (answer.has_value());
        EXPECT_TRUE (hasEmbeddedBytes (*answer, c.identifier));
        EXPECT_EQ (answer->mimeType, juce::String (c.mimeType));
    }
}

TEST (ResourceProvider, ReleaseConfigurationsHaveNoDevelopmentFolder)
{
#if defined(NDEBUG)
    EXPECT_EQ (webUiDevFolder(), juce::File());
#else
    GTEST_SKIP() << "a development build may name a development folder";
#endif
}

TEST (DevelopmentFolder, ServesFilesFreshFromDiskAndFallsBackToTheTable)
{
    ScratchFolder scratch;
    // The served folder is a child of the scratch folder, which leaves room beside it for a file
    // that must stay out of reach.
    const auto dev = scratch.folder.getChildFile ("WebUI");
    scratch.write ("WebUI/img/knob.png", "first");
    scratch.write ("WebUI/PAGE.HTML", "<p>page</p>");
    scratch.write ("WebUI/empty.css", "");
    scratch.write ("outside.txt", "secret");

    auto answer = serveResourceFrom (dev, "/img/knob.png");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (textOf (*answer), "first");
    EXPECT_EQ (answer->mimeType, "image/png");

    // The new text has another length, so both a cached copy and a remembered size would show.
    scratch.write ("WebUI/img/knob.png", "second, longer");
    answer = serveResourceFrom (dev, "/img/knob.png?v=3");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (textOf (*answer), "second, longer");

    answer = serveResourceFrom (dev, "/PAGE.HTML");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->mimeType, "text/html");

    answer = serveResourceFrom (dev, "/empty.css");
    ASSERT_TRUE (answer.has_value());
    // An empty file counts as found: the optional holds a resource with no bytes, instead of
    // falling through to the table.
    EXPECT_TRUE (answer->data.empty());
    EXPECT_EQ (answer->mimeType, "text/css");

    // Not in the folder: the embedded page answers.
    answer = serveResourceFrom (dev, "/");
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (hasEmbeddedBytes (*answer, "index_html"));

    // Climbing out, absolute paths and folders are never read from the disk.
    EXPECT_FALSE (serveResourceFrom (dev, "/../outside.txt").has_value());
    // Up from img to WebUI, then up to the scratch folder, where outside.txt really exists. The
    // table has no entry of that name, so an answer could only have come from the disk.
    EXPECT_FALSE (serveResourceFrom (dev, "/img/../../outside.txt").has_value());
    EXPECT_FALSE (
        serveResourceFrom (dev, "/" + scratch.folder.getChildFile ("outside.txt").getFullPathName()).has_value());
    // img exists on disk as the parent of knob.png, and no table entry is called img.
    EXPECT_FALSE (serveResourceFrom (dev, "/img").has_value());
}

TEST (DevelopmentFolder, ALinkLeadingOutsideIsNotFollowed)
{
    ScratchFolder scratch;
    const auto dev = scratch.folder.getChildFile ("WebUI");
    scratch.write ("WebUI/inner/real.js", "inside");
    const auto secret = scratch.write ("private/ui.js", "secret");
    const auto secretFolder = scratch.folder.getChildFile ("private");

    // The file the call is made on is the target, the argument is the link to create. The link
    // shares its name with a table entry, so the bytes tell which source answered.
    ASSERT_TRUE (secret.createSymbolicLink (dev.getChildFile ("ui.js"), true));
    ASSERT_TRUE (secretFolder.createSymbolicLink (dev.getChildFile ("linked"), true));
    ASSERT_TRUE (dev.getChildFile ("inner/real.js").createSymbolicLink (dev.getChildFile ("alias.js"), true));

    // A link to a file outside, or through a linked folder: the embedded ui.js answers instead.
    auto answer = serveResourceFrom (dev, "/ui.js");
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (hasEmbeddedBytes (*answer, "ui_js"));

    // Here ui.js itself is an ordinary file and the link is the folder above it, so looking at the
    // last path component alone would not be enough.
    answer = serveResourceFrom (dev, "/linked/ui.js");
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (hasEmbeddedBytes (*answer, "ui_js"));

    // A link that stays inside the folder is served.
    answer = serveResourceFrom (dev, "/alias.js");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (textOf (*answer), "inside");

    // A development folder that is itself reached through a link still serves its files.
    const auto devLink = scratch.folder.getChildFile ("WebUI-link");
    ASSERT_TRUE (dev.createSymbolicLink (devLink, true));
    answer = serveResourceFrom (devLink, "/inner/real.js");
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (textOf (*answer), "inside");
}

TEST (DevelopmentFolder, AnUnreadableFileIsAnsweredFromTheTable)
{
#if JUCE_LINUX
    ScratchFolder scratch;
    const auto dev = scratch.folder.getChildFile ("WebUI");
    const auto file = scratch.write ("WebUI/style.css", "locked");
    ASSERT_TRUE (file.setReadOnly (true));
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Declared outside the block so that the checks run after the thread has its capabilities
    // back.
    std::optional<juce::WebBrowserComponent::Resource> answer;
    {
        const ScopedNoFileOverride noOverride;
        // Proves the precondition: if the file could still be opened, the fallback would not be
        // exercised. A failing assertion leaves the block through the destructor, which restores
        // the capabilities.
        ASSERT_FALSE (juce::FileInputStream (file).openedOk()) << "the file is still readable";
        answer = serveResourceFrom (dev, "/style.css");
    }

    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (hasEmbeddedBytes (*answer, "style_css"));
    EXPECT_NE (textOf (*answer), "locked");
#else
    GTEST_SKIP();
#endif
}

TEST (DevelopmentFolder, APipeIsNeverOpened)
{
#if JUCE_LINUX
    ScratchFolder scratch;
    const auto dev = scratch.folder.getChildFile ("WebUI");
    // mkfifo does not create parent folders, and no file has been written here that would have
    // brought WebUI into being.
    dev.createDirectory();
    // The mode lets the owner read the pipe, so it has to be turned down for its kind and not for
    // its permissions.
    ASSERT_EQ (mkfifo (dev.getChildFile ("ui.js").getFullPathName().toRawUTF8(), 0644), 0);

    // Opening a pipe without a writer would block the message thread.
    const auto answer = serveResourceFrom (dev, "/ui.js");
    ASSERT_TRUE (answer.has_value());
    EXPECT_TRUE (hasEmbeddedBytes (*answer, "ui_js"));
#else
    GTEST_SKIP();
#endif
}
