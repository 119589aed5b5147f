#include "UpdateCheck.h"

#include "OutsideText.h"

#include <atomic>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#ifndef MERAXTOR_SERVER_ROOT
#error "MERAXTOR_SERVER_ROOT names the maker's web server; it is set by the build"
#endif

namespace
{
constexpr int maxBodyBytes = 64 * 1024;
constexpr int maxVersionLength = 32;
constexpr int maxJsonNesting = 16;
constexpr int maxJsonDigits = 18;        // every run of up to 18 digits fits a signed 64-bit integer
constexpr int maxJsonExponentDigits = 8; // and every exponent of up to 8 digits an int
// The time the destructor gives threads to report their end before it detaches those that have
// not.
constexpr int shutdownWaitMs = 3000;

//==============================================================================
// Every running check of this module, so that unloading the module can cancel the requests and
// wait for the threads instead of unmapping code they still run.
class CheckThreads
{
public:
    static CheckThreads& get()
    {
        static CheckThreads instance;
        return instance;
    }

    ~CheckThreads()
    {
        {
            const juce::ScopedLock sl (lock);
            // Set before the wait, so that threadStarting and add refuse from here on. The lock is
            // released again at once because the threads need it to report their end.
            closing = true;
        }

        const auto allEnded = cancelAllAndWait (shutdownWaitMs);

        // A thread that has reported its end is only leaving its function: joining it means none
        // of this module's code still runs when the module goes. One that hangs past the wait
        // is let go.
        const juce::ScopedLock sl (lock);

        for (auto& kept : keptThreads)
        {
            // With allEnded true, finished may still be false for a moment, since it is set after
            // threadEnded; the join covers that gap. Holding the lock here does not block such a
            // thread, because threadEnded was its last use of it.
            if (allEnded || kept.finished->load())
                kept.thread.join();
            else
                kept.thread.detach();
        }
    }

    // Takes over a started check thread; threads that have finished meanwhile are joined.
    void keep (std::thread thread, std::shared_ptr<std::atomic<bool>> finished)
    {
        const juce::ScopedLock sl (lock);

        // Joining here keeps the list from growing with each check. A finished thread no longer
        // needs the lock, so joining under it does not deadlock.
        for (auto it = keptThreads.begin(); it != keptThreads.end();)
        {
            if (it->finished->load())
            {
                it->thread.join();
                it = keptThreads.erase (it);
            }
            else
            {
                ++it;
            }
        }

        keptThreads.push_back ({ std::move (thread), std::move (finished) });
    }

    // Counts a thread before it exists, so that cancelAllAndWait cannot see zero between the
    // launch and the thread's first step. Each true result must be matched by one threadEnded
    // call.
    bool threadStarting()
    {
        const juce::ScopedLock sl (lock);

        if (closing)
            return false;

        ++threads;
        return true;
    }

    void threadEnded()
    {
        const juce::ScopedLock sl (lock);
        --threads;
        // Signalled under the lock, so a waiter that reads zero knows this call has finished with
        // the event.
        ended.signal();
    }

    // Returns false when the module is closing; the stream must not be opened then.
    bool add (juce::WebInputStream& stream)
    {
        const juce::ScopedLock sl (lock);

        if (closing)
            return false;

        streams.addIfNotAlreadyThere (&stream);
        return true;
    }

    void remove (juce::WebInputStream& stream)
    {
        // Waits while cancelAllAndWait walks the list, so a stream is not destroyed in the middle
        // of its cancel call.
        const juce::ScopedLock sl (lock);
        streams.removeAllInstancesOf (&stream);
    }

    int running() const
    {
        const juce::ScopedLock sl (lock);
        return threads;
    }

    bool cancelAllAndWait (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        // Streams are cancelled again on every pass, because a thread may register a new one
        // meanwhile, for instance after a redirection. An on-demand call leaves closing false, so
        // later checks can still start.
        for (;;)
        {
            {
                const juce::ScopedLock sl (lock);

                for (auto* stream : streams)
                    stream->cancel();

                if (threads == 0)
                    return true;
            }

            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            ended.wait ((double) juce::jmin<juce::uint32> (50, deadline - now));
        }
    }

private:
    CheckThreads()
    {
        // The network layer keeps statics of its own that a cancelled request still uses. Making
        // them exist before this object does means they are destroyed after it.
        const juce::WebInputStream warmUp (juce::URL ("http://127.0.0.1/"), false);
    }

    struct KeptThread
    {
        std::thread thread;
        // Shared with the thread, which sets it as its last step; once it is true, a join returns
        // almost at once.
        std::shared_ptr<std::atomic<bool>> finished;
    };

    juce::CriticalSection lock;
    std::vector<KeptThread> keptThreads;
    // Not owned: each stream lives in fetchLatestVersion and is taken out by RegisteredStream
    // before it is destroyed.
    juce::Array<juce::WebInputStream*> streams;
    // Checks started whose end is not yet reported. It includes those started by a custom
    // launcher, which need not appear in keptThreads.
    int threads = 0;
    bool closing = false;
    juce::WaitableEvent ended;
};

// Keeps a stream registered for cancellation while it is in use.
struct RegisteredStream
{
    explicit RegisteredStream (juce::WebInputStream& s) : stream (s), registered (CheckThreads::get().add (s)) {}
    ~RegisteredStream()
    {
        if (registered)
            CheckThreads::get().remove (stream);
    }

    juce::WebInputStream& stream;
    const bool registered;
};

//==============================================================================
struct AddressParts
{
    juce::String scheme, host;
    bool hasUserPart = false; // "user@" or a backslash before the host, which readers split differently
};

AddressParts splitAddress (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");

    if (schemeEnd <= 0)
        return {};

    auto authority = url.substring (schemeEnd + 3);
    const auto end = authority.indexOfAnyOf ("/?#");

    if (end >= 0)
        authority = authority.substring (0, end);

    const auto hasUserPart = authority.containsAnyOf ("@\\");

    // user:password@host:port
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host;

    // A bracketed IPv6 host contains colons itself, so it is cut after "]" instead: "[::1]:8080"
    // gives "[::1]".
    if (authority.startsWithChar ('['))
        host = authority.upToFirstOccurrenceOf ("]", true, false);
    else
        host = authority.upToFirstOccurrenceOf (":", false, false);

    return { url.substring (0, schemeEnd).toLowerCase(), host.toLowerCase(), hasUserPart };
}

bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;

    // 127.0.0.0/8, written as four decimal parts
    const auto parts = juce::StringArray::fromTokens (host, ".", "");

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || !part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

// Where a redirection points, as an absolute address; empty when it cannot be told.
juce::String resolveRedirection (const juce::String& from, const juce::String& location)
{
    const auto target = location.trim();

    if (target.contains ("://"))
        return target;

    if (target.startsWith ("//"))
        return from.upToFirstOccurrenceOf ("://", false, false) + ":" + target;

    if (target.startsWithChar ('/'))
    {
        const auto schemeEnd = from.indexOf ("://");
        const auto pathStart = from.indexOfAnyOf ("/?#", schemeEnd + 3);
        return (pathStart < 0 ? from : from.substring (0, pathStart)) + target;
    }

    // A path relative to the current page, such as "next.php", is not resolved; the empty result
    // is refused by isAllowedRedirection.
    return {};
}

// What the JSON reader is given: it recurses for every nested array or object (a flat answer
// needs a depth of 1); it gathers every digit of a number in a 64-bit integer before it looks for
// a fraction, and an exponent's digits (after leading zeros) in an int, so longer runs overflow
// it. None of these occurs in an answer of ours.
bool isWithinReaderLimits (const juce::String& text)
{
    int depth = 0, digits = 0;
    int exponentDigits = -1; // -1 outside an exponent
    bool inString = false, escaped = false, minusPending = false;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty(); previous = *p, ++p)
    {
        const auto c = *p;
        const auto isDigit = c >= '0' && c <= '9';
        digits = !inString && isDigit ? digits + 1 : 0;

        if (digits > maxJsonDigits)
            return false;

        // After a minus sign the reader takes the next character as a digit without looking:
        // at the end of the text that is the terminating zero, and it reads on beyond it.
        if (minusPending && !isDigit)
            return false;

        minusPending = !inString && c == '-' && previous != 'e' && previous != 'E';

        if (!inString)
        {
            const auto previousIsDigit = previous >= '0' && previous <= '9';

            if (exponentDigits >= 0 && isDigit)
            {
                if (c != '0' || exponentDigits > 0)
                    ++exponentDigits;

                if (exponentDigits > maxJsonExponentDigits)
                    return false;
            }
            else if (!(exponentDigits == 0 && (c == '+' || c == '-') && (previous == 'e' || previous == 'E')))
            {
                exponentDigits = (c == 'e' || c == 'E') && (previousIsDigit || previous == '.') ? 0 : -1;
            }
        }

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonNesting)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }

    return !minusPending;
}

// The body of a 200 answer, or nothing when it is larger than an answer can be or the time is up.
std::optional<juce::MemoryBlock> readBody (juce::WebInputStream& stream, juce::uint32 deadline)
{
    juce::MemoryOutputStream body;
    char buffer[4096];

    while (!stream.isExhausted())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return std::nullopt;

        const auto n = stream.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        if (body.getDataSize() + (size_t) n > (size_t) maxBodyBytes)
            return std::nullopt;

        body.write (buffer, (size_t) n);
    }

    if (stream.isError())
        return std::nullopt;

    return body.getMemoryBlock();
}

int componentValue (const juce::String& component)
{
    // atoi's reading: leading blanks, an optional sign, then digits; saturated instead of overflowing
    auto p = component.getCharPointer();

    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    juce::int64 value = 0;

    // Capped after every digit, so the 64-bit product stays in range however many digits follow:
    // "99999999999" gives 2147483647. The null at the end of the text stops the loop.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());

    return (int) (negative ? -value : value);
}
} // namespace

//==============================================================================
namespace UpdateServer
{
juce::String serverRoot()
{
    return juce::String (MERAXTOR_SERVER_ROOT).trimCharactersAtEnd ("/");
}

juce::String apiRoot()
{
    return serverRoot() + "/api";
}

juce::String accountPageUrl()
{
    return serverRoot() + "/account.php";
}

juce::String versionCheckUrl()
{
    return apiRoot() + "/version.php?product=" + juce::URL::addEscapeChars ("Meraxtor", true);
}

bool isAllowedAddress (const juce::String& url)
{
    const auto parts = splitAddress (url);

    if (parts.host.isEmpty())
        return false;

    if (parts.scheme == "https")
        return true;

    return parts.scheme == "http" && !parts.hasUserPart && isLoopbackHost (parts.host);
}

bool isAllowedRedirection (const juce::String& from, const juce::String& to)
{
    if (!isAllowedAddress (to))
        return false;

    // An https address may not lead to plain http even on a loopback host, which isAllowedAddress
    // alone would accept.
    return splitAddress (from).scheme != "https" || splitAddress (to).scheme == "https";
}
} // namespace UpdateServer

//==============================================================================
juce::StringArray splitVersion (const juce::String& version)
{
    // "1.2.3-beta" gives "1", "2", "3"; "1..2" gives "1", "", "2"; text starting with "-" gives no
    // components.
    const auto main = version.upToFirstOccurrenceOf ("-", false, false);

    juce::StringArray components;

    if (main.isEmpty())
        return components;

    // every '.' separates, so empty components count too
    int start = 0;

    for (;;)
    {
        const auto dot = main.indexOfChar (start, '.');

        if (dot < 0)
        {
            components.add (main.substring (start));
            return components;
        }

        components.add (main.substring (start, dot));
        start = dot + 1;
    }
}

bool isNewerVersion (const juce::String& remote, const juce::String& current)
{
    if (remote.isEmpty())
        return false;

    const auto a = splitVersion (remote);
    const auto b = splitVersion (current);

    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? componentValue (a[i]) : 0;
        const auto y = i < b.size() ? componentValue (b[i]) : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

bool isAcceptableVersionText (const juce::String& version)
{
    return version.isNotEmpty() && version.length() <= maxVersionLength &&
           version.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+-");
}

juce::String versionFromBody (const void* data, size_t size)
{
    const auto text = textFromBytes (data, size);

    if (!isWithinReaderLimits (text))
        return {};

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed() || !parsed.isObject())
        return {};

    const auto version = parsed.getProperty ("version", juce::var()).toString().trim();
    return isAcceptableVersionText (version) ? version : juce::String();
}

juce::String fetchLatestVersion (const juce::String& url, const FetchOptions& options)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, options.totalTimeoutMs);
    auto address = url;

    // Redirections are followed here, one at a time, so that every address is checked before it
    // is requested: never from https to plain http, never to another kind of address.
    for (int redirections = 0; redirections <= options.maxRedirects; ++redirections)
    {
        if (!UpdateServer::isAllowedAddress (address))
            return {};

        juce::WebInputStream stream (juce::URL (address), false);
        stream.withConnectionTimeout (options.connectionTimeoutMs).withNumRedirectsToFollow (0);

        const RegisteredStream registration (stream);

        if (!registration.registered || !stream.connect (nullptr))
            return {};

        const auto status = stream.getStatusCode();

        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        {
            const auto target = resolveRedirection (address, stream.getResponseHeaders()["Location"]);

            if (!UpdateServer::isAllowedRedirection (address, target))
                return {};

            address = target;
            continue;
        }

        if (status != 200)
            return {};

        const auto body = readBody (stream, deadline);
        return body.has_value() ? versionFromBody (body->getData(), body->getSize()) : juce::String();
    }

    return {};
}

juce::String fetchLatestVersion()
{
    return fetchLatestVersion (UpdateServer::versionCheckUrl());
}

void runUpdateCheck (const std::shared_ptr<UpdateCheck>& record, const juce::String& url, const FetchOptions& options)
{
    const auto remote = fetchLatestVersion (url, options);

    {
        // A failed check and one that finds nothing newer both clear an earlier answer. The result
        // is stored before inFlight is cleared, so whoever sees this check's flag go false can
        // read it.
        const juce::ScopedLock sl (record->lock);
        record->latestVersion =
            remote.isNotEmpty() && isNewerVersion (remote, builtInVersion) ? remote : juce::String();
    }

    record->inFlight.store (false);
}

bool launchUpdateCheck (std::shared_ptr<UpdateCheck> record, const juce::String& url, const FetchOptions& options)
{
    return launchUpdateCheck (std::move (record), url, options,
                              [] (std::function<void()> body)
                              {
                                  auto finished = std::make_shared<std::atomic<bool>> (false);

                                  // std::thread throws std::system_error when no thread can be
                                  // started; returning false lets the other overload undo its
                                  // count and flag.
                                  try
                                  {
                                      std::thread thread (
                                          [run = std::move (body), finished]
                                          {
                                              run();
                                              finished->store (true);
                                          });
                                      CheckThreads::get().keep (std::move (thread), std::move (finished));
                                      return true;
                                  }
                                  catch (const std::system_error&)
                                  {
                                      return false;
                                  }
                              });
}

bool launchUpdateCheck (std::shared_ptr<UpdateCheck> record,
                        const juce::String& url,
                        const FetchOptions& options,
                        const ThreadLauncher& launcher)
{
    // exchange tests and sets in one step, so of two simultaneous callers for one record only one
    // goes on; the other gets false.
    if (record == nullptr || record->inFlight.exchange (true))
        return false;

    auto& threads = CheckThreads::get();

    if (!threads.threadStarting())
    {
        record->inFlight.store (false);
        return false;
    }

    // The thread lets go of the record before it reports its end, so that nothing of ours is
    // left to run once the module's shutdown sees the count at zero.
    const auto launched = launcher (
        [record, address = url, options]() mutable
        {
            // The captured shared_ptr keeps the record alive even if its processor is gone before
            // the check ends.
            runUpdateCheck (record, address, options);
            record.reset();
            address = {};
            CheckThreads::get().threadEnded();
        });

    if (!launched)
    {
        // The body did not run, so its threadEnded call and flag reset are made here. Without them
        // cancelAllAndWait would wait for a thread that does not exist, and the record could not
        // be checked again.
        threads.threadEnded();
        record->inFlight.store (false);
    }

    return launched;
}

namespace UpdateCheckThreads
{
int running()
{
    return CheckThreads::get().running();
}

bool cancelAllAndWait (int timeoutMs)
{
    return CheckThreads::get().cancelAllAndWait (timeoutMs);
}
} // namespace UpdateCheckThreads
