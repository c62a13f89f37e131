/*
 * Takes an address and port through parsing, socket creation, bind and listen in one pass, then
 * asks the kernel which port it really got. Every failure leaves through -1 with a message, and
 * boundPort is written only on success.
 */
#include "listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace robotsim {

int OpenListener(const std::string& address, std::uint16_t port, std::uint16_t& boundPort,
                 std::string& error) {
    const std::string where = address + ":" + std::to_string(port);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        error = "'" + address + "' is not an IPv4 address";
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        // Saved first because close() may overwrite errno, and both the message and the EADDRINUSE
        // test need the failure of bind or listen.
        const int e = errno;
        close(fd);
        error = "cannot listen on " + where + ": " + std::strerror(e);
        if (e == EADDRINUSE)
            error += " (is another robot-sim running?)";
        return -1;
    }
    socklen_t len = sizeof addr;
    // With port 0 the number exists only after bind, so it is read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = ntohs(addr.sin_port);
    return fd;
}

} // namespace robotsim
