// udp_probe: a datagram exchange for the kill switch's namespace tests.
//   udp_probe serve PORT...          answers every datagram on the ports
//                                    (IPv4 and IPv6) with the address it came
//                                    from; runs until killed
//   udp_probe ask ADDRESS PORT [DEVICE]
//                                    sends one datagram (from DEVICE only,
//                                    when given) and prints the answer, or
//                                    "no answer" after two seconds
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int answerLimitMs = 2000;

// Opens one socket per port before answering on any of them, and returns only on failure, with 1.
// One port that cannot be bound ends the whole run before "serving" is printed.
int serve(const std::vector<int> &ports)
{
    std::vector<pollfd> sockets;
    for (int port : ports) {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
        // Turning V6ONLY off lets the one IPv6 socket take IPv4 datagrams too, whatever the system
        // default is; with it on, IPv4 senders would get no answer.
        const int no = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            std::perror("udp_probe: bind");
            return 1;
        }
        sockets.push_back({fd, POLLIN, 0});
    }
    // Comes after the last bind, so whoever reads this line can send at once. The flush is needed
    // because the loop below never ends and a piped stdout would hold the line back.
    std::printf("serving\n");
    std::fflush(stdout);
    for (;;) {
        if (::poll(sockets.data(), sockets.size(), -1) < 0)
            return 1;
        // Takes one datagram per ready socket in each round; any still queued make the next poll
        // return at once.
        for (const pollfd &socket : sockets) {
            if (!(socket.revents & POLLIN))
                continue;
            char buffer[512];
            sockaddr_in6 from{};
            // Goes in as the room in from and comes back as the size of the sender's address,
            // which sendto needs, so it is set anew for each datagram.
            socklen_t length = sizeof from;
            if (::recvfrom(socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length) < 0)
                continue;
            char text[INET6_ADDRSTRLEN] = {};
            // An IPv4 sender comes as ::ffff:a.b.c.d: answered as a.b.c.d.
            if (IN6_IS_ADDR_V4MAPPED(&from.sin6_addr))
                ::inet_ntop(AF_INET, &from.sin6_addr.s6_addr[12], text, sizeof text);
            else
                ::inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text);
            ::sendto(socket.fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }
}

// Returns 0 for an answer, 1 for none, and 2 when the address or device cannot be used, so a
// blocked datagram can be told from a bad call.
int ask(const std::string &host, int port, const char *device)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        std::fprintf(stderr, "udp_probe: not an address: %s\n", host.c_str());
        return 2;
    }
    const int fd = ::socket(address.ss_family, SOCK_DGRAM, 0);
    if (device && ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, std::strlen(device)) != 0) {
        std::perror("udp_probe: SO_BINDTODEVICE");
        return 2;
    }
    // A drop by the firewall shows as a failed send (EPERM) or no answer.
    if (::sendto(fd, "hello", 5, 0, reinterpret_cast<sockaddr *>(&address), length) < 0) {
        std::printf("no answer (%s)\n", std::strerror(errno));
        return 1;
    }
    pollfd wait{fd, POLLIN, 0};
    // A timeout gives 0 and a failed poll -1; both count as no answer.
    if (::poll(&wait, 1, answerLimitMs) != 1) {
        std::printf("no answer\n");
        return 1;
    }
    // Zeroed and filled to at most 511 bytes, so the text printed below always ends in a zero
    // byte.
    char buffer[512] = {};
    const ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, 0);
    if (got < 0) {
        std::printf("no answer (%s)\n", std::strerror(errno));
        return 1;
    }
    std::printf("answer %s\n", buffer);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc > 2) {
        std::vector<int> ports;
        for (int i = 2; i < argc; ++i)
            ports.push_back(std::atoi(argv[i]));
        return serve(ports);
    }
    if (command == "ask" && (argc == 4 || argc == 5))
        return ask(argv[2], std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: udp_probe serve PORT... | ask ADDRESS PORT [DEVICE]\n");
    return 2;
}
