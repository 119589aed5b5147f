#include "Platform.h"

#if JUCE_WINDOWS

namespace Platform
{
bool isRegularFile (const juce::File& file)
{
    return file.existsAsFile() && !file.isSymbolicLink();
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    if (!isRegularFile (file) || file.getSize() > (juce::int64) maxBytes)
        return std::nullopt;

    juce::FileInputStream stream (file);

    if (!stream.openedOk())
        return std::nullopt;

    juce::MemoryBlock data;

    if (stream.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1) > maxBytes)
        return std::nullopt;

    return data;
}

bool replaceFileContent (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk() || !out.write (data, size))
            return false;

        out.flush();

        if (out.getStatus().failed() || out.getPosition() != (juce::int64) size)
            return false;
    }

    return temporary.getFile().getSize() == (juce::int64) size && temporary.overwriteTargetFileWithTemporary();
}
} // namespace Platform

#else

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

namespace
{
    class Descriptor
    {
    public:
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool close()
        {
            const auto result = ::close (fd);
            fd = -1;
            return result == 0;
        }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };
} // namespace

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer for ever; the type is checked on
    // what was opened, so nothing can be swapped in between.
    const Descriptor d (
        ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info;

    if (d.fd < 0 || fstat (d.fd, &info) != 0 || !S_ISREG (info.st_mode) || (juce::uint64) info.st_size > maxBytes)
        return std::nullopt;

    juce::MemoryBlock data (juce::jmin ((size_t) info.st_size, maxBytes) + 1);
    size_t got = 0;

    // The file may grow while it is read: reading stops one byte past the limit.
    while (got < data.getSize())
    {
        const auto n = ::read (d.fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);

        if (n == 0)
            break;

        if (n < 0)
        {
            if (errno == EINTR)
                continue;

            return std::nullopt;
        }

        got += (size_t) n;

        if (got == data.getSize() && got <= maxBytes)
            data.setSize (juce::jmin (data.getSize() * 2, maxBytes + 1));
    }

    if (got > maxBytes)
        return std::nullopt;

    data.setSize (got);
    return data;
}

bool replaceFileContent (const juce::File& file, const void* data, size_t size)
{
    // Hidden, and without the file's extension, so a left-over is never listed as the file itself.
    const auto folder = file.getParentDirectory();
    const auto temporary = folder.getChildFile ("." + file.getFileName() + "." +
                                                juce::String::toHexString (juce::Random().nextInt64()) + ".tmp");
    const auto path = temporary.getFullPathName();

    Descriptor d (::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));

    if (d.fd < 0)
        return false;

    const auto written = [&]
    {
        const auto* bytes = static_cast<const char*> (data);
        size_t done = 0;

        // A full disk or a file-size limit shows as a write of fewer bytes, then as an error.
        while (done < size)
        {
            const auto n = ::write (d.fd, bytes + done, size - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        struct stat info;
        return fsync (d.fd) == 0 && fstat (d.fd, &info) == 0 && (juce::uint64) info.st_size == size;
    }();

    if (!d.close() || !written || ::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (path.toRawUTF8());
        return false;
    }

    // The rename itself reaches the disk with the folder.
    const Descriptor dir (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    if (dir.fd >= 0)
        fsync (dir.fd);

    return true;
}
} // namespace Platform

#endif
