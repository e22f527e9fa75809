// loopback.h - TCP ports on 127.0.0.1 for tests that start a server of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace datapop::test {

// A port nothing listens on now. With `listening`, the port stays bound to a socket that takes
// connections into its backlog and never answers (a server that hangs); the caller closes it.
inline int LoopbackPort(int *listening = nullptr) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    if (listening) {
        listen(s, 8);
        *listening = s;
    } else {
        close(s);
    }
    return ntohs(a.sin_port);
}

} // namespace datapop::test
