// The fault ardour-headless.sh is there to catch, made on purpose for its self-check: preloaded
// into Ardour beside the watch, it waits until the process has a socket to a JACK server, lets
// two seconds pass (the session is being made or rolled by then) and writes the plug-in's URI
// into that socket, as code writing to a descriptor it does not own would. The run must fail
// with a "foreign write" naming this library in its stack; if it passes, the watch is blind.
#include <dirent.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace
{
int findJackSocket()
{
    int found = -1;

    if (auto* dir = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (dir))
        {
            const int fd = std::atoi (entry->d_name);
            sockaddr_un peer {};
            socklen_t length = sizeof (peer);

            if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) == 0
                && peer.sun_family == AF_UNIX && std::strstr (peer.sun_path, "/jack_") != nullptr)
            {
                found = fd;
                break;
            }
        }

        closedir (dir);
    }

    return found;
}

void* writeIntoJack (void*)
{
    for (int tries = 0; tries < 600 && findJackSocket() < 0; ++tries)
        usleep (100 * 1000);

    sleep (2);

    if (const int fd = findJackSocket(); fd >= 0)
    {
        const char* uri = "https://grubworks.audio/plugins/tapegrub";
        [[maybe_unused]] const auto written = write (fd, uri, std::strlen (uri));
    }

    return nullptr;
}

__attribute__ ((constructor)) void start()
{
    // Preloading reaches every process the host starts (the shell wrapper, timeout): only
    // the one that runs Ardour's session tool writes.
    char exe[256] = {};

    if (readlink ("/proc/self/exe", exe, sizeof (exe) - 1) <= 0 || std::strstr (exe, "luasession") == nullptr)
        return;

    pthread_t thread;

    if (pthread_create (&thread, nullptr, writeIntoJack, nullptr) == 0)
        pthread_detach (thread);
}
} // namespace
