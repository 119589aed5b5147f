/*
 * Gives tests a real HTTP peer whose answers, delays and silences they script. The constructor
 * binds and starts the accept thread, which hands each socket to a worker; the worker reads up to
 * the blank line after the headers, counts the request, wakes waitForRequests(), runs the handler
 * and closes the socket. The stopping flag is shared by all these threads and ends both hang() and
 * the accept loop.
 */
#pragma once

// A small HTTP server on 127.0.0.1 with a port chosen by the system, for the update check's tests.
// Each connection is answered on a thread of its own by the handler, which gets the request line
// and a way to send bytes. It counts requests; stop() (or the destructor) closes everything.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer
{
public:
    struct Connection
    {
        int fd;
        const std::atomic<bool>& stopping;

        // The socket may take only part of the bytes, so the loop resumes at the first unsent one.
        // MSG_NOSIGNAL turns a client that has hung up into a false result instead of a SIGPIPE,
        // which would end the test process.
        bool send (const std::string& bytes) const
        {
            size_t sent = 0;

            while (sent < bytes.size())
            {
                const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

                if (n <= 0)
                    return false;

                sent += (size_t) n;
            }

            return true;
        }

        // Holds the connection open without answering until the server stops.
        void hang() const
        {
            // Polled so that the worker returns soon after stop() sets the flag; stop() joins it.
            while (!stopping)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    };

    using Handler = std::function<void (const std::string& requestLine, const Connection&)>;

    explicit LoopbackHttpServer (Handler h) : handler (std::move (h))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        // On failure no accept thread starts and port stays 0, hence the joinable() test in
        // stop().
        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
            ::listen (listener, 16) != 0)
            return;

        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);

        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() { stop(); }

    void stop()
    {
        // The exchange lets only the first call through, so the destructor may follow an explicit
        // stop().
        if (stopping.exchange (true))
            return;

        ::shutdown (listener, SHUT_RDWR);
        ::close (listener);

        // Only the acceptor adds to workers, so it must have ended before the vector is walked.
        if (acceptor.joinable())
            acceptor.join();

        for (auto& t : workers)
            t.join();
    }

    // The base address, e.g. "http://127.0.0.1:41234".
    std::string root() const { return "http://127.0.0.1:" + std::to_string (port); }

    int requests() const { return requestCount.load(); }

    // Returns false on timeout. Requests count before their handler runs, so one that hangs is
    // seen too.
    bool waitForRequests (int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return requestSeen.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                     [&] { return requestCount.load() >= count; });
    }

    // Each extra header must end in CRLF, as the Connection line follows directly.
    static std::string response (int status, const std::string& body, const std::string& extraHeaders = {})
    {
        return "HTTP/1.1 " + std::to_string (status) + (status == 200 ? " OK" : " Other") + "\r\n" +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) + "\r\n" +
               extraHeaders + "Connection: close\r\n\r\n" + body;
    }

private:
    void acceptLoop()
    {
        while (!stopping)
        {
            const auto fd = ::accept (listener, nullptr, nullptr);

            if (fd < 0)
                return;

            workers.emplace_back ([this, fd] { serve (fd); });
        }
    }

    void serve (int fd)
    {
        std::string request;
        char buffer[1024];

        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            if (n <= 0)
                break;

            request.append (buffer, (size_t) n);
        }

        {
            // Although the count is atomic, raising it under the mutex keeps a waiter from missing
            // the change between its check and its sleep.
            const std::lock_guard<std::mutex> lock (mutex);
            ++requestCount;
        }
        requestSeen.notify_all();

        // If the client closed before sending a line end, find() gives npos and the handler gets
        // whatever arrived, possibly nothing.
        handler (request.substr (0, request.find ("\r\n")), Connection { fd, stopping });
        ::shutdown (fd, SHUT_RDWR);
        ::close (fd);
    }

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> requestCount { 0 };
    std::mutex mutex;
    std::condition_variable requestSeen;
    std::thread acceptor;
    std::vector<std::thread> workers;
};
