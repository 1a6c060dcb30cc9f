// Preloaded into the host by ardour-headless.sh: watches the sockets the host's JACK library
// opened to the server, where each request is written as a header (type, then the size of the
// body, 4 bytes each) followed by exactly that many bytes of body, often in several write()s.
// The server reads that stream field by field, so two things take it out of step for good, and
// with it the client ("CheckSize error", then "Unknown request" on whatever bytes follow):
//  - bytes that are not the JACK library's: a write() or a close() on the socket's descriptor
//    from any other code (a plug-in writing to a descriptor it does not own);
//  - two threads of the host inside a request at the same time, their fields interleaved.
// Each is logged to TG_WATCH_LOG as one "foreign ..." or "interleaved ..." line with the bytes,
// then the stack of the thread doing it (and, for an interleaving, of the request it cut into).
// The watch changes nothing that is written; it only adds a little time to each JACK request.
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int maxWatched = 1024;   // descriptors above this are not watched
constexpr int maxFrames = 40;

struct Request
{
    bool isJack = false;
    pid_t writer = 0;          // thread inside a request, 0 between requests
    unsigned char header[8] {};
    int headerBytes = 0;
    std::int64_t bodyLeft = 0;
    void* frames[maxFrames] {}; // the writer's stack at the request's first write
    int numFrames = 0;
};

Request requests[maxWatched];
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

template <typename Fn>
Fn next (const char* name) { return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name)); }

pid_t threadId() { return (pid_t) syscall (SYS_gettid); }

bool watched (int fd) { return fd >= 0 && fd < maxWatched && requests[fd].isJack; }

// True when the code that called the hooked function is the JACK client library's. Only the
// immediate caller is looked at, the cheapest check there is: the watch must not widen the very
// windows it reports (a request is written in several calls, each now a little slower).
bool fromJack (const void* caller)
{
    Dl_info info {};
    return dladdr (caller, &info) != 0 && info.dli_fname != nullptr && std::strstr (info.dli_fname, "libjack") != nullptr;
}

void log (const char* what, int fd, const void* bytes, size_t size, const Request* cutInto)
{
    const char* path = std::getenv ("TG_WATCH_LOG");
    FILE* out = std::fopen (path != nullptr ? path : "/dev/stderr", "a");

    if (out == nullptr)
        return;

    char name[32] = {};
    pthread_getname_np (pthread_self(), name, sizeof (name));
    std::fprintf (out, "%s fd %d by thread %d (%s), %zu bytes: ", what, fd, (int) threadId(), name, size);

    for (size_t i = 0; i < size && i < 48; ++i)
    {
        const auto c = static_cast<const unsigned char*> (bytes)[i];
        std::fprintf (out, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    }

    std::fprintf (out, "\n  stack:\n");
    std::fflush (out);
    void* frames[maxFrames];
    backtrace_symbols_fd (frames, backtrace (frames, maxFrames), fileno (out));

    if (cutInto != nullptr)
    {
        std::fprintf (out, "  request cut into, by thread %d:\n", (int) cutInto->writer);
        std::fflush (out);
        backtrace_symbols_fd (cutInto->frames, cutInto->numFrames, fileno (out));
    }

    std::fclose (out);
}

// Follows one write of the request stream: who is inside a request, and where it ends.
void follow (Request& r, const void* bytes, size_t size)
{
    const auto me = threadId();

    if (r.writer != 0 && r.writer != me)
    {
        log ("interleaved request write on", (int) (&r - requests), bytes, size, &r);
        return;
    }

    if (r.writer == 0)
    {
        r.writer = me;
        r.headerBytes = 0;
        r.bodyLeft = 0;
        r.numFrames = backtrace (r.frames, maxFrames);
    }

    size_t used = 0;

    while (used < size && r.headerBytes < 8)
    {
        r.header[r.headerBytes++] = static_cast<const unsigned char*> (bytes)[used++];

        if (r.headerBytes == 8)
        {
            std::int32_t body = 0;
            std::memcpy (&body, r.header + 4, sizeof (body));
            r.bodyLeft = body;
        }
    }

    if (r.headerBytes == 8)
    {
        r.bodyLeft -= (std::int64_t) (size - used);

        if (r.bodyLeft <= 0)
            r.writer = 0;
    }
}
} // namespace

extern "C" int connect (int fd, const sockaddr* address, socklen_t length)
{
    static const auto real = next<int (*) (int, const sockaddr*, socklen_t)> ("connect");
    const int result = real (fd, address, length);

    if (result == 0 && fd >= 0 && fd < maxWatched && address != nullptr && address->sa_family == AF_UNIX)
    {
        const auto* path = reinterpret_cast<const sockaddr_un*> (address)->sun_path;
        pthread_mutex_lock (&lock);
        requests[fd] = Request {};
        requests[fd].isJack = std::strstr (path, "/jack_") != nullptr;
        pthread_mutex_unlock (&lock);
    }

    return result;
}

extern "C" ssize_t write (int fd, const void* bytes, size_t size)
{
    static const auto real = next<ssize_t (*) (int, const void*, size_t)> ("write");

    if (watched (fd))
    {
        pthread_mutex_lock (&lock);

        if (! fromJack (__builtin_return_address (0)))
            log ("foreign write on", fd, bytes, size, nullptr);

        follow (requests[fd], bytes, size);
        pthread_mutex_unlock (&lock);
    }

    return real (fd, bytes, size);
}

// The JACK library writes its requests with write() alone: any of these on its socket is foreign.
void checkOtherWrite (int fd, const void* bytes, size_t size, const void* caller)
{
    if (watched (fd))
    {
        pthread_mutex_lock (&lock);

        if (! fromJack (caller))
            log ("foreign write on", fd, bytes, size, nullptr);

        pthread_mutex_unlock (&lock);
    }
}

extern "C" ssize_t writev (int fd, const iovec* parts, int count)
{
    static const auto real = next<ssize_t (*) (int, const iovec*, int)> ("writev");
    checkOtherWrite (fd, count > 0 ? parts[0].iov_base : "", count > 0 ? parts[0].iov_len : 0, __builtin_return_address (0));
    return real (fd, parts, count);
}

extern "C" ssize_t send (int fd, const void* bytes, size_t size, int flags)
{
    static const auto real = next<ssize_t (*) (int, const void*, size_t, int)> ("send");
    checkOtherWrite (fd, bytes, size, __builtin_return_address (0));
    return real (fd, bytes, size, flags);
}

extern "C" ssize_t sendmsg (int fd, const msghdr* message, int flags)
{
    static const auto real = next<ssize_t (*) (int, const msghdr*, int)> ("sendmsg");
    const bool any = message != nullptr && message->msg_iovlen > 0;
    checkOtherWrite (fd, any ? message->msg_iov[0].iov_base : "", any ? message->msg_iov[0].iov_len : 0, __builtin_return_address (0));
    return real (fd, message, flags);
}

extern "C" int close (int fd)
{
    static const auto real = next<int (*) (int)> ("close");

    if (watched (fd))
    {
        pthread_mutex_lock (&lock);

        if (! fromJack (__builtin_return_address (0)))
            log ("foreign close of", fd, "", 0, nullptr);

        requests[fd] = Request {};
        pthread_mutex_unlock (&lock);
    }

    return real (fd);
}

extern "C" int dup2 (int from, int to)
{
    static const auto real = next<int (*) (int, int)> ("dup2");

    if (watched (to))
    {
        pthread_mutex_lock (&lock);

        if (! fromJack (__builtin_return_address (0)))
            log ("foreign dup2 onto", to, "", 0, nullptr);

        requests[to] = Request {};
        pthread_mutex_unlock (&lock);
    }

    return real (from, to);
}

extern "C" int dup3 (int from, int to, int flags)
{
    static const auto real = next<int (*) (int, int, int)> ("dup3");

    if (watched (to))
    {
        pthread_mutex_lock (&lock);

        if (! fromJack (__builtin_return_address (0)))
            log ("foreign dup3 onto", to, "", 0, nullptr);

        requests[to] = Request {};
        pthread_mutex_unlock (&lock);
    }

    return real (from, to, flags);
}
