/*
 * Exercises the update check from its parsing and address rules up to the processor that starts
 * it, mostly against a small HTTP server on the loopback interface. Tables drive the functions
 * that need no network; the other tests hand a server's URL to the fetch, to the check or to the
 * processor and then count the requests that arrived. A background check reports through a shared
 * record: its lock guards latestVersion, and inFlight falls once the check is over. Results are
 * therefore read after waiting for inFlight to fall, and the count of check threads is awaited
 * separately, because it drops slightly later.
 */
#include "LoopbackHttpServer.h"
#include "PluginProcessor.h"
#include "UpdateCheck.h"

#include <gtest/gtest.h>

namespace
{
// Begins with a slash because it is appended to a root without a trailing one. It also serves as a
// path-only redirection target and as the text expected in the request line.
const std::string versionPath = "/api/version.php?product=Meraxtor";

juce::String versionUrl (const LoopbackHttpServer& server)
{
    return juce::String (server.root()) + versionPath;
}

// Guards the test that lets the processor use its compiled-in address, where no test server can be
// passed in. This is a plain prefix comparison, far looser than isAllowedAddress, and decides only
// whether that test runs.
bool compiledServerIsLoopback()
{
    return UpdateServer::serverRoot().startsWith ("http://127.") ||
           UpdateServer::serverRoot().startsWith ("http://localhost");
}

void waitUntilIdle (const UpdateCheck& record)
{
    // Gives up after 3000 sleeps of 5 ms, about 15 seconds, without reporting it, so the caller's
    // next expectation has to reveal a check that never ended. It also returns at once if inFlight
    // is not yet set, so a start must raise the flag before it returns.
    for (int i = 0; i < 3000 && record.inFlight.load(); ++i)
        juce::Thread::sleep (5);
}

// A thread reports its end just after it clears inFlight.
void waitForNoCheckThreads()
{
    // Has the same limit of about 15 seconds and is just as silent when it runs out. Waiting on
    // inFlight alone would leave a short gap in which running() still counts the finished thread.
    for (int i = 0; i < 3000 && UpdateCheckThreads::running() > 0; ++i)
        juce::Thread::sleep (5);
}

juce::String latest (const UpdateCheck& record)
{
    // The returned string is built before the lock is released, so a check thread that stores its
    // result under the same lock cannot change it halfway through the read.
    const juce::ScopedLock sl (record.lock);
    return record.latestVersion;
}

// Fixed answers; "endless" streams a body that never ends, "hang" accepts and never answers.
void answer (const std::string& kind, const std::string& body, const LoopbackHttpServer::Connection& c)
{
    // Returns before anything is sent, so the client sees an open connection without even a status
    // line.
    if (kind == "hang")
        return c.hang();

    if (kind == "endless")
    {
        // No Content-Length is announced and the "pad" string is never closed, so the client
        // cannot tell how much will follow. A complete version member comes first, which shows
        // whether a partly read body is wrongly used.
        if (!c.send ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"version\":\"0.9.0\",\"pad\":\""))
            return;

        const std::string chunk (4096, 'x');

        // Sending is the whole work of the loop. It ends when the server is stopping or when a
        // send fails, for instance because the client has closed the connection.
        while (!c.stopping && c.send (chunk))
        {
        }

        return;
    }

    // Any kind other than "404" that gets this far is answered with status 200.
    c.send (LoopbackHttpServer::response (kind == "404" ? 404 : 200, body));
}
} // namespace

TEST (UpdateCheckVersions, NewerComparesComponentByComponent)
{
    const struct
    {
        const char* remote;
        bool newer;
    } cases[] = {
        { "0.4.6", true },   { "0.4.10", true }, { "0.5", true },        { "1", true },
        { "0.4.5.1", true }, { "v0.5.0", true }, { "0.5.0-beta", true }, { "0.4.5", false },
        { "0.4.4", false },  { "0.4", false },   { "0.4.5.0", false },   { "0.4.5-beta", false },
        { "abc", false },    { "", false },      { "0.3.99", false },    { "0..6", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.remote, builtInVersion), c.newer) << c.remote;
}

// Empty components keep their place, so "1..2" has three parts and its 2 is not compared as the
// second one. Only text with nothing before the suffix gives an empty list; "1." still yields two
// parts.
TEST (UpdateCheckVersions, SplittingKeepsEmptyComponentsAndDropsTheSuffix)
{
    EXPECT_EQ (splitVersion ("1..2"), juce::StringArray ({ "1", "", "2" }));
    EXPECT_EQ (splitVersion ("0.5.0-beta.2"), juce::StringArray ({ "0", "5", "0" }));
    EXPECT_EQ (splitVersion ("").size(), 0);
    EXPECT_EQ (splitVersion ("-beta").size(), 0);
    EXPECT_EQ (splitVersion ("1."), juce::StringArray ({ "1", "" }));
}

TEST (UpdateCheckVersions, OnlyShortPlainVersionTextsAreTaken)
{
    // A leading v, a hyphen suffix and a plus suffix are all accepted, although the text need not
    // be a bare number.
    for (const auto* ok : { "0.4.6", "0.5.0-beta", "1.0+build.7", "v2" })
        EXPECT_TRUE (isAcceptableVersionText (ok)) << ok;

    // The last entry contains nothing but digits and dots, so it is refused for its length or its
    // number of parts and not for its characters. The entry ending in a newline shows that this
    // function does not trim its input.
    for (const auto* bad :
         { "", "0.5 beta", "<b>1.0</b>", "1.0\n", "0.5.0/../x", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15" })
        EXPECT_FALSE (isAcceptableVersionText (bad)) << bad;
}

// The decision must rest on the parsed host, not on how the text begins. A loopback number
// followed by more labels is an ordinary host name, and one followed by @ is merely a user name in
// front of the real host. Plain http with a user part is refused even when the host after it is
// loopback. The scheme is matched without regard to case, and https without a host is refused.
TEST (UpdateServerAddress, HttpsAnywherePlainHttpOnlyOnLoopback)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        { "https://www.norvanesela.com/api/version.php", true },
        { "HTTPS://example.org", true },
        { "http://127.0.0.1:9/api", true },
        { "http://127.1.2.3/", true },
        { "http://localhost:8080/x", true },
        { "http://[::1]:80/", true },
        { "http://www.norvanesela.com/api/version.php", false },
        { "http://127.0.0.1.example.com/", false },
        { "http://127.0.0.1@example.com/", false },
        { "http://example.com:80@127.0.0.1/", false }, // a reader that ignores the user part asks example.com
        { "http://example.com\\@127.0.0.1/", false },
        { "http://user@127.0.0.1/", false },
        { "http://128.0.0.1/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "www.norvanesela.com", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateServer::isAllowedAddress (c.url), c.allowed) << c.url;
}

// Once a check is on https it stays there: not even a loopback address is asked in plain http.
TEST (UpdateServerAddress, RedirectionsNeverLeaveHttps)
{
    // The rule depends on both ends. From https only https may follow; from plain http on
    // loopback, either https or another loopback address may. An empty target is refused.
    const struct
    {
        const char* from;
        const char* to;
        bool followed;
    } cases[] = {
        { "https://www.norvanesela.com/api/version.php", "https://cdn.example.org/v.json", true },
        { "https://www.norvanesela.com/api/version.php", "HTTPS://www.norvanesela.com/api/v2", true },
        { "https://www.norvanesela.com/api/version.php", "http://www.norvanesela.com/api/version.php", false },
        { "https://www.norvanesela.com/api/version.php", "http://127.0.0.1:9/api", false },
        { "https://www.norvanesela.com/api/version.php", "http://localhost/x", false },
        { "https://www.norvanesela.com/api/version.php", "", false },
        { "http://127.0.0.1:9/api", "http://127.0.0.1:10/api", true },
        { "http://127.0.0.1:9/api", "https://127.0.0.1:10/api", true },
        { "http://127.0.0.1:9/api", "http://example.org/api", false },
        { "http://127.0.0.1:9/api", "ftp://127.0.0.1/x", false },
    };

    // Printing both addresses identifies the failing pair, since several rows share the same
    // starting address.
    for (const auto& c : cases)
        EXPECT_EQ (UpdateServer::isAllowedRedirection (c.from, c.to), c.followed) << c.from << " -> " << c.to;
}

TEST (UpdateServerAddress, CheckAndAccountPageShareTheBuildSetting)
{
    const auto root = UpdateServer::serverRoot();
    EXPECT_TRUE (root.isNotEmpty());
    // The paths below start with a slash, so a root that ended in one would produce a double slash
    // in both URLs.
    EXPECT_FALSE (root.endsWithChar ('/'));
    EXPECT_TRUE (UpdateServer::isAllowedAddress (root));
    EXPECT_EQ (UpdateServer::versionCheckUrl(), root + "/api/version.php?product=Meraxtor");
    EXPECT_EQ (UpdateServer::accountPageUrl(), root + "/account.php");
}

// Each answer of the server against the version the record ends up with. The record starts
// with a version found earlier, which every completed check overwrites.
TEST (UpdateCheckServer, EachAnswerGivesTheRightLatestVersion)
{
    // The raw string in the row whose text seems to end in a bracket stops inside the version
    // value, so that body is a JSON string cut short. A bare number is accepted as a version and
    // spaces around the text are trimmed. The 404 row carries a newer version that must be ignored
    // because of its status, and "endless" must give nothing although its first bytes already hold
    // one.
    const struct
    {
        const char* kind;
        const char* body;
        const char* expected;
    } cases[] = {
        { "200", R"({"version":"0.4.6"})", "0.4.6" },
        { "200", R"({"version":"0.4.5"})", "" },
        { "200", R"({"version":"0.4.4"})", "" },
        { "200", R"({"version":"0.5.0-beta"})", "0.5.0-beta" },
        { "200", R"({"version":" 0.4.6 "})", "0.4.6" },
        { "200", R"({"version":1})", "1" },
        // beyond what the reader's 64-bit integer holds: it would wrap round to 1
        { "200", R"({"version":18446744073709551617})", "" },
        { "200", R"(["0.9.0"])", "" },
        { "200", R"({"name":"Meraxtor"})", "" },
        { "200", R"({"version":"0.9.0<script>"})", "" },
        { "200", R"({"version":"0.9.0)", "" },
        { "200", "not json", "" },
        { "404", R"({"version":"0.9.0"})", "" },
        { "endless", "", "" },
        { "hang", "", "" },
    };

    for (const auto& c : cases)
    {
        // Declared before the server because the handler writes to it by reference, and locals are
        // destroyed in reverse order.
        std::string requestLine;
        LoopbackHttpServer server (
            [&] (const std::string& line, const LoopbackHttpServer::Connection& conn)
            {
                requestLine = line;
                answer (c.kind, c.body, conn);
            });

        auto record = std::make_shared<UpdateCheck>();
        // No row can produce this value, so an expected empty string proves that the check cleared
        // the record and did not merely leave it untouched.
        record->latestVersion = "7.7.7";
        // runUpdateCheck is called directly here, without the launch step that would otherwise
        // mark the record busy. Setting the flag by hand lets the later expectation show that the
        // run itself lowers it.
        record->inFlight = true;

        FetchOptions options;
        options.connectionTimeoutMs = 1000; // the silent server is given up after about a second
        runUpdateCheck (record, versionUrl (server), options);

        EXPECT_EQ (latest (*record), juce::String (c.expected)) << c.kind << " " << c.body;
        EXPECT_FALSE (record->inFlight.load());
        // Exactly one request also means that an error status, a bad body or a timeout does not
        // lead to a retry.
        EXPECT_EQ (server.requests(), 1) << c.kind << " " << c.body;
        EXPECT_EQ (requestLine, "GET " + versionPath + " HTTP/1.1") << c.kind;
        server.stop();
    }
}

// Bodies on which the framework's JSON reader overflows or reads past the end of the text are
// refused before it sees them; the same numbers inside strings, and numbers within its limits,
// are not.
TEST (UpdateAnswer, BodiesTheJsonReaderWouldMisreadAreRefused)
{
    // The rows sit on both sides of each limit: a number of 18 digits passes and one of 19 is
    // refused, while an exponent of 8 digits passes and one of 9 is refused. Leading zeros in an
    // exponent do not count, so -1.5e-00000012345678 is still within the limit. One body ends
    // directly after a minus sign, and the next continues after it with a zero byte and thirty
    // nines.
    const struct
    {
        std::string body;
        const char* expected;
    } cases[] = {
        { R"({"version":"0.9.0","n":123456789012345678})", "0.9.0" },
        { R"({"version":"0.9.0","n":1234567890123456789})", "" },
        { R"({"version":"0.9.0","n":-1.5e-00000012345678})", "0.9.0" },
        { R"({"version":"0.9.0","n":1e2222222222})", "" },
        { R"({"version":"0.9.0","n":1E+999999999})", "" },
        { R"({"version":"0.9.0","n":-7})", "0.9.0" },
        { R"({"version":"0.9.0","n":-)", "" },
        { std::string (R"({"version":"0.9.0","n":-)") + '\0' + std::string (30, '9') + "}", "" },
        { R"({"version":"0.9.0","s":"- 1234567890123456789 1e2222222222 -"})", "0.9.0" },
    };

    // The length is passed along with the pointer, so the zero byte in one of the bodies is part
    // of the input and does not end it.
    for (const auto& c : cases)
        EXPECT_EQ (versionFromBody (c.body.data(), c.body.size()), juce::String (c.expected)) << c.body;
}

TEST (UpdateCheckServer, RedirectionsAreFollowedOnlyToAllowedAddresses)
{
    // The handler reads this by reference, so changing it between fetches changes the next
    // redirection. That works because fetchLatestVersion has finished by the time it returns.
    std::string redirectTo;
    LoopbackHttpServer server (
        [&] (const std::string& line, const LoopbackHttpServer::Connection& c)
        {
            // Only a path containing "/moved" is redirected; any other request gets the version,
            // so a result of 0.6.0 proves that the redirection was followed.
            if (line.find ("/moved") != std::string::npos)
                c.send (LoopbackHttpServer::response (302, "", "Location: " + redirectTo + "\r\n"));
            else
                c.send (LoopbackHttpServer::response (200, R"({"version":"0.6.0"})"));
        });

    const auto moved = juce::String (server.root()) + "/moved";

    redirectTo = versionPath; // same server, path only
    EXPECT_EQ (fetchLatestVersion (moved), "0.6.0");

    redirectTo = server.root() + versionPath;
    EXPECT_EQ (fetchLatestVersion (moved), "0.6.0");
    // Two fetches of two requests each, the redirected one and its target.
    EXPECT_EQ (server.requests(), 4);

    // another kind of address is never requested, however near it lies
    for (const std::string target : { "ftp://127.0.0.1:21/x", "file:///etc/hostname" })
    {
        redirectTo = target;
        const auto before = server.requests();
        EXPECT_EQ (fetchLatestVersion (moved), "") << target;
        // The single extra request is the one for "/moved" itself; the refused target adds none.
        EXPECT_EQ (server.requests(), before + 1) << target;
    }

    // a redirection loop ends after five
    redirectTo = "/moved";
    const auto before = server.requests();
    EXPECT_EQ (fetchLatestVersion (moved), "");
    // Six requests are the original one plus the five redirections that are followed.
    EXPECT_EQ (server.requests(), before + 6);
}

TEST (UpdateCheckServer, PlainHttpToAnotherHostIsNeverRequested)
{
    // 0.0.0.0 is not a loopback address, though a connection to it would stay on this machine:
    // so even a broken check could not send anything out from here.
    LoopbackHttpServer server ([] (const std::string&, const LoopbackHttpServer::Connection& c)
                               { c.send (LoopbackHttpServer::response (200, R"({"version":"0.9.0"})")); });
    // Takes the text after the last colon, which is the port, since the first colon belongs to the
    // scheme.
    const auto port = juce::String (server.root()).fromLastOccurrenceOf (":", false, false);
    EXPECT_EQ (fetchLatestVersion ("http://0.0.0.0:" + port + versionPath), "");
    // An empty version alone could also come from a failed connection; the count shows that the
    // server was not asked.
    EXPECT_EQ (server.requests(), 0);
}

TEST (UpdateCheckProcessor, TwoQuickStartsMakeOneRequestAndALaterStartAnother)
{
    LoopbackHttpServer server (
        [] (const std::string&, const LoopbackHttpServer::Connection& c)
        {
            // Holds the first answer back long enough for the second start to find a check in
            // flight. With an immediate answer the first check might already be over, and two
            // requests would be correct.
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            c.send (LoopbackHttpServer::response (200, R"({"version":"0.4.7"})"));
        });

    // Created after the server, so it is destroyed first and the server outlives it.
    MeraxtorAudioProcessor processor;
    processor.startUpdateCheck (versionUrl (server));
    processor.startUpdateCheck (versionUrl (server));
    waitUntilIdle (*processor.getUpdateRecord());

    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ (processor.getLatestVersion(), "0.4.7");

    processor.startUpdateCheck (versionUrl (server));
    // Being idle again would not prove that a third start did anything, so the arrival of the
    // second request is awaited first.
    ASSERT_TRUE (server.waitForRequests (2, 5000));
    waitUntilIdle (*processor.getUpdateRecord());
    EXPECT_EQ (server.requests(), 2);
}

TEST (UpdateCheckProcessor, SwitchedOffChecksMakeNoRequestAndKeepTheValue)
{
    LoopbackHttpServer server ([] (const std::string&, const LoopbackHttpServer::Connection& c)
                               { c.send (LoopbackHttpServer::response (200, R"({"version":"0.4.7"})")); });

    MeraxtorAudioProcessor processor;
    processor.startUpdateCheck (versionUrl (server));
    waitUntilIdle (*processor.getUpdateRecord());
    ASSERT_EQ (processor.getLatestVersion(), "0.4.7");

    // The first check's thread may still be counted at this point, which would spoil the
    // expectation of zero threads below.
    waitForNoCheckThreads();
    processor.updateCheckEnabled = false;
    processor.startUpdateCheck (versionUrl (server));
    EXPECT_FALSE (processor.getUpdateRecord()->inFlight.load());
    EXPECT_EQ (UpdateCheckThreads::running(), 0);
    EXPECT_EQ (server.requests(), 1);
    // A start that is switched off must not clear the result of an earlier check, unlike a check
    // that runs and finds nothing.
    EXPECT_EQ (processor.getLatestVersion(), "0.4.7");
}

// A host restores its saved state right after construction; a saved "updateCheck" of 0 must
// keep the new instance from contacting the server at all.
TEST (UpdateCheckProcessor, ARestoredOptOutIsHonouredByTheFirstCheck)
{
    // The timer tick takes no address and uses the compiled one, so without this skip the second
    // pass would contact a real server.
    if (!compiledServerIsLoopback())
        GTEST_SKIP() << "built with a non-loopback server address";

    // Filled by a processor that is gone before the loop begins, so the setting can reach the new
    // instance only through the saved state.
    juce::MemoryBlock optedOut;
    {
        MeraxtorAudioProcessor source;
        source.updateCheckEnabled = false;
        source.getStateInformation (optedOut);
    }

    // The pass without the restored state is the control: it shows that the same tick does start a
    // check when nothing forbids it.
    for (const bool restoreOptOut : { true, false })
    {
        // Lets the previous pass's thread finish, so that the zero expected after construction
        // concerns this processor only.
        waitForNoCheckThreads();
        MeraxtorAudioProcessor processor;
        EXPECT_FALSE (processor.getUpdateRecord()->inFlight.load()) << "construction starts no check";
        EXPECT_EQ (UpdateCheckThreads::running(), 0);

        if (restoreOptOut)
            processor.setStateInformation (optedOut.getData(), (int) optedOut.getSize());

        {
            // The inner block releases the lock before the tick; holding it longer would keep a
            // check thread from storing its result while this one waits.
            const juce::ScopedLock sl (processor.getUpdateRecord()->lock);
            processor.getUpdateRecord()->latestVersion = "7.7.7";
        }

        processor.runTimerTick();

        if (restoreOptOut)
        {
            EXPECT_EQ (UpdateCheckThreads::running(), 0);
        }

        waitUntilIdle (*processor.getUpdateRecord());

        // A check that ran (against the unreachable test address) clears the earlier value.
        EXPECT_EQ (processor.getLatestVersion(), restoreOptOut ? "7.7.7" : "") << restoreOptOut;
    }
}

TEST (UpdateCheckProcessor, AThreadThatCannotStartLeavesNoCheckInFlight)
{
    auto record = std::make_shared<UpdateCheck>();
    // The last argument replaces the thread starter with one that refuses and never runs the work,
    // so the address is not contacted. The launch must then undo what it had prepared, both the
    // busy flag and the thread count, or later starts would be turned away.
    EXPECT_FALSE (launchUpdateCheck (record, "http://127.0.0.1:9/", {}, [] (std::function<void()>) { return false; }));
    EXPECT_FALSE (record->inFlight.load());
    EXPECT_EQ (UpdateCheckThreads::running(), 0);

    // and the next start works
    LoopbackHttpServer server ([] (const std::string&, const LoopbackHttpServer::Connection& c)
                               { c.send (LoopbackHttpServer::response (200, R"({"version":"0.5"})")); });
    EXPECT_TRUE (launchUpdateCheck (record, versionUrl (server)));
    waitUntilIdle (*record);
    EXPECT_EQ (latest (*record), "0.5");
}

// The processor never waits for its check; the module's shutdown cancels the hanging request.
TEST (UpdateCheckProcessor, DestroyedWhileARequestHangsThenTheModuleShutsDown)
{
    LoopbackHttpServer server ([] (const std::string&, const LoopbackHttpServer::Connection& c) { c.hang(); });

    // A weak pointer, so the test itself does not keep the record alive and can tell whether the
    // check thread does.
    std::weak_ptr<UpdateCheck> record;
    {
        auto processor = std::make_unique<MeraxtorAudioProcessor>();
        record = processor->getUpdateRecord();

        FetchOptions patient;
        // Two minutes is far beyond the waits in this test, so a request that ends within them was
        // cancelled and did not time out.
        patient.connectionTimeoutMs = 120000;
        processor->startUpdateCheck (versionUrl (server), patient);
        // The processor may be destroyed only once the request has arrived; otherwise the test
        // could pass without a hanging request.
        ASSERT_TRUE (server.waitForRequests (1, 5000));
        processor.reset();
    }

    // The destructor returned while the request still hangs: the thread keeps the record alive.
    const auto stillRunning = record.lock();
    ASSERT_NE (stillRunning, nullptr);
    EXPECT_TRUE (stillRunning->inFlight.load());

    // Returns true only if the check threads end within the 5 seconds given, which needs a real
    // cancellation here because the server never answers.
    EXPECT_TRUE (UpdateCheckThreads::cancelAllAndWait (5000)) << "the hanging request was not cancelled";
    EXPECT_FALSE (stillRunning->inFlight.load());
    EXPECT_EQ (UpdateCheckThreads::running(), 0);
    EXPECT_EQ (latest (*stillRunning), "");
}

// Certificate verification stays on: a server whose certificate nobody vouches for is not
// believed, although it answers the request properly (as curl shows when told to trust anything).
TEST (UpdateCheckServer, AnUntrustedCertificateGivesNoVersion)
{
    const juce::File openssl ("/usr/bin/openssl"), curl ("/usr/bin/curl");

    if (!openssl.existsAsFile() || !curl.existsAsFile())
        GTEST_SKIP() << "needs openssl and curl";

    // The destructor removes the folder on every way out, including an ASSERT that returns early.
    // It is declared before the server process, so the process is killed before its files are
    // deleted.
    struct Scratch
    {
        juce::File folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("meraxtor-tls", "");
        ~Scratch() { folder.deleteRecursively(); }
    } scratchFolder;
    const auto scratch = scratchFolder.folder;
    ASSERT_TRUE (scratch.createDirectory());
    ASSERT_TRUE (scratch.getChildFile ("api").createDirectory());
    // The query is part of the file name because openssl's -WWW mode looks up the requested path
    // as it stands, question mark included.
    ASSERT_TRUE (scratch.getChildFile ("api/version.php?product=Meraxtor").replaceWithText (R"({"version":"0.9.0"})"));

    auto run = [] (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        // Evaluated left to right: the program must start, finish within 20 seconds and return 0,
        // so a timeout counts as a failure.
        return p.start (args) && p.waitForProcessToFinish (20000) && p.getExitCode() == 0;
    };

    const auto key = scratch.getChildFile ("key.pem").getFullPathName();
    const auto cert = scratch.getChildFile ("cert.pem").getFullPathName();
    // The certificate is self-signed but names the address being asked and is currently valid. The
    // missing trust is thus the only reason to reject it, not a wrong host or an expired date.
    ASSERT_TRUE (run ({ openssl.getFullPathName(), "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" }));

    // a free port: bound and released by a server of our own
    int port = 0;
    {
        LoopbackHttpServer probe ([] (const std::string&, const LoopbackHttpServer::Connection&) {});
        port = juce::String (probe.root()).fromLastOccurrenceOf (":", false, false).getIntValue();
    }

    const auto previous = juce::File::getCurrentWorkingDirectory();
    // A child process inherits the working directory when it starts, so it is changed just for the
    // launch and put back afterwards; the setting applies to the whole test process.
    scratch.setAsCurrentWorkingDirectory(); // the server's -WWW serves files below it
    juce::ChildProcess server;
    struct StopOnExit
    {
        juce::ChildProcess& process;
        ~StopOnExit() { process.kill(); }
    } stopServer { server };
    ASSERT_TRUE (server.start ({ openssl.getFullPathName(), "s_server", "-quiet", "-accept",
                                 "127.0.0.1:" + juce::String (port), "-cert", cert, "-key", key, "-WWW" }));
    previous.setAsCurrentWorkingDirectory();

    const auto url = "https://127.0.0.1:" + juce::String (port) + "/api/version.php?product=Meraxtor";

    juce::String answer;
    // Retries up to 50 times while the server starts. The -k option makes curl accept any
    // certificate, so this request tests only whether the server delivers the file.
    for (int attempt = 0; attempt < 50 && !answer.contains ("0.9.0"); ++attempt)
    {
        juce::ChildProcess control;
        ASSERT_TRUE (control.start ({ curl.getFullPathName(), "-sk", "--max-time", "5", url }));
        answer = control.readAllProcessOutput();

        if (!answer.contains ("0.9.0"))
            juce::Thread::sleep (100); // the server is still starting
    }

    // Without this proof the empty result below could simply mean that the server was not running.
    ASSERT_TRUE (answer.contains ("0.9.0")) << "the control request got: " << answer;

    FetchOptions options;
    options.connectionTimeoutMs = 5000;
    EXPECT_EQ (fetchLatestVersion (url, options), "");
}

// An answer that is only a byte-order mark, or begins with one, is decoded within its bytes (the
// framework's decoder read one byte past a lone mark).
TEST (UpdateAnswer, AByteOrderMarkIsReadWithinTheAnswer)
{
    // A lone mark has no text after it and must give no version, while a UTF-8 mark before valid
    // JSON is skipped. The two-byte rows are the UTF-16 marks.
    const struct
    {
        std::string body;
        const char* expected;
    } cases[] = {
        { "\xef\xbb\xbf", "" },
        { "\xef\xbb\xbf{\"version\":\"0.9.0\"}", "0.9.0" },
        { "\xff\xfe", "" },
        { "\xfe\xff", "" },
    };

    for (const auto& c : cases)
    {
        // exactly the answer's bytes on the heap, so that the address sanitizer sees a read past them
        const auto bytes = std::make_unique<char[]> (c.body.size());
        // No terminating zero is added, so the block ends with the last byte of the body and the
        // length is the only thing that bounds the read.
        std::copy (c.body.begin(), c.body.end(), bytes.get());
        EXPECT_EQ (versionFromBody (bytes.get(), c.body.size()), juce::String (c.expected)) << c.body;
    }
}
