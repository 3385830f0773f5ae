// Starts one program on the X display and measures, from the moment it is started:
//   - when its main window (found by its title) is mapped, from the X server's MapNotify;
//   - when it first requests /pub.html from the loopback HTTP server that this probe runs;
//   - the proportional set size (PSS) of its whole process tree, helpers included, once it
//     has run for the settle time.
// Then it ends the program and prints one line:
//   "map_ms=<n> request_ms=<n> pss_kb=<n> maps=<n> own_pss=<n> own_private=<n>"
// (-1 for what did not happen; maps counts how often a window of that title was mapped, so
// that a window taken down and built again shows; own_pss and own_private are the PSS and the
// private memory, in kB, of the started program's own process alone, without its children).
//
//   startup_probe --port P --title T --settle S -- program [arguments...]
#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "startup_probe: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Every process whose parent chain leads to `root`, root included.
std::vector<pid_t> processTree(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        die("opendir /proc");
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name may hold blanks and parentheses: the fields follow the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        children[parent].push_back(pid);
    }
    closedir(proc);
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (pid_t child : children[tree[i]])
            tree.push_back(child);
    }
    return tree;
}

// The sum of the given fields of a process's memory summary, in kB.
long long rollupKb(pid_t pid, const std::set<std::string> &fields)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long long total = 0;
    while (rollup >> key) {
        if (fields.count(key) != 0) {
            long long value = 0;
            rollup >> value;
            total += value;
        }
        rollup.ignore(1 << 16, '\n');
    }
    return total;
}

long long pssKb(pid_t pid)
{
    return rollupKb(pid, {"Pss:"});
}

std::string windowName(xcb_connection_t *x, xcb_window_t window)
{
    const auto cookie =
        xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(x, cookie, nullptr);
    if (reply == nullptr)
        return {};
    const std::string name(static_cast<const char *>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

int listenOn(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        die("socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        die("bind 127.0.0.1:" + std::to_string(port));
    if (listen(fd, 16) != 0)
        die("listen");
    return fd;
}

} // namespace

int main(int argc, char *argv[])
{
    int port = 0;
    std::string title;
    double settleSeconds = 8;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc)
            break;
        if (arg == "--port")
            port = std::atoi(argv[++first]);
        else if (arg == "--title")
            title = argv[++first];
        else if (arg == "--settle")
            settleSeconds = std::atof(argv[++first]);
    }
    if (port <= 0 || title.empty() || first >= argc) {
        std::fprintf(stderr,
                     "usage: startup_probe --port P --title T [--settle S] -- program [args]\n");
        return 2;
    }

    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        die("cannot open the display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    const int listener = listenOn(port);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0)
        die("fork");
    if (child == 0) {
        close(listener);
        execvp(argv[first], argv + first);
        die(std::string("exec ") + argv[first]);
    }

    long long mapMs = -1;
    long long requestMs = -1;
    long long pss = -1;
    int maps = 0;
    std::set<xcb_window_t> unnamedMapped; // mapped before their title was set
    std::vector<int> clients;
    std::map<int, std::string> requests;
    const auto settle = std::chrono::duration<double>(settleSeconds);

    while (Clock::now() - start < settle) {
        std::vector<pollfd> fds{{xcb_get_file_descriptor(x), POLLIN, 0}, {listener, POLLIN, 0}};
        for (int client : clients)
            fds.push_back({client, POLLIN, 0});
        poll(fds.data(), fds.size(), 5);

        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapMs < 0) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (windowName(x, map->window) == title) {
                    mapMs = msSince(start);
                    ++maps;
                } else {
                    unnamedMapped.insert(map->window);
                }
            } else if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (windowName(x, map->window) == title)
                    ++maps;
            }
            std::free(event);
        }
        // A window may be mapped before its title arrives; look at those again.
        if (mapMs < 0) {
            for (xcb_window_t window : unnamedMapped) {
                if (windowName(x, window) == title) {
                    mapMs = msSince(start);
                    ++maps;
                    break;
                }
            }
        }

        for (;;) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                break;
            clients.push_back(client);
        }
        for (auto it = clients.begin(); it != clients.end();) {
            char buffer[4096];
            const ssize_t got = read(*it, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN)) {
                close(*it);
                requests.erase(*it);
                it = clients.erase(it);
                continue;
            }
            if (got > 0) {
                std::string &request = requests[*it];
                request.append(buffer, static_cast<std::size_t>(got));
                if (request.find("\r\n\r\n") != std::string::npos) {
                    const bool page = request.rfind("GET /pub.html ", 0) == 0;
                    if (page && requestMs < 0)
                        requestMs = msSince(start);
                    const std::string body = page ? "<html><head><title>Pub</title></"
                                                    "head><body><h1>Pub</h1></body></html>"
                                                  : "";
                    const std::string response =
                        std::string(page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                        "\r\nContent-Type: text/html\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                    if (write(*it, response.data(), response.size()) < 0) {
                        // The client went away; nothing to answer.
                    }
                    close(*it);
                    requests.erase(*it);
                    it = clients.erase(it);
                    continue;
                }
            }
            ++it;
        }

        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: %s ended early\n", argv[first]);
            std::printf("map_ms=%lld request_ms=%lld pss_kb=-1 maps=%d own_pss=-1 own_private=-1\n",
                        mapMs, requestMs, maps);
            return 1;
        }
    }

    pss = 0;
    for (pid_t pid : processTree(child))
        pss += pssKb(pid);
    const long long ownPss = pssKb(child);
    const long long ownPrivate = rollupKb(child, {"Private_Clean:", "Private_Dirty:"});

    // The web engine's helpers end with their browser process.
    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
        usleep(50 * 1000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    for (int client : clients)
        close(client);
    close(listener);
    xcb_disconnect(x);
    std::printf("map_ms=%lld request_ms=%lld pss_kb=%lld maps=%d own_pss=%lld own_private=%lld\n",
                mapMs, requestMs, pss, maps, ownPss, ownPrivate);
    return 0;
}
