// Test-only shim, preloaded into the cluster test's Octave processes: every
// IPv4 socket is bound to one loopback address (TVMEX_LOOPBACK_ADDRESS, which
// must lie in 127.0.0.0/8), so a server or client listens and connects on that
// address only, never on another interface.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/utsname.h>

static in_addr_t loopbackAddress(void) {
    const char* text = getenv("TVMEX_LOOPBACK_ADDRESS");
    struct in_addr address;
    if (text == NULL || inet_pton(AF_INET, text, &address) != 1 ||
        (ntohl(address.s_addr) >> 24) != 127) {
        fprintf(stderr, "loopback_only: TVMEX_LOOPBACK_ADDRESS must be an address in 127.0.0.0/8\n");
        abort();
    }
    return address.s_addr;
}

int bind(int socket, const struct sockaddr* address, socklen_t length) {
    int (*realBind)(int, const struct sockaddr*, socklen_t) =
        (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
    if (address != NULL && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in local;
        memcpy(&local, address, sizeof local);
        local.sin_addr.s_addr = loopbackAddress();
        return realBind(socket, (const struct sockaddr*)&local, sizeof local);
    }
    return realBind(socket, address, length);
}

int connect(int socket, const struct sockaddr* address, socklen_t length) {
    int (*realConnect)(int, const struct sockaddr*, socklen_t) =
        (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    if (address != NULL && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in peer;
        memcpy(&peer, address, sizeof peer);
        if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
            fprintf(stderr, "loopback_only: refused a connection outside 127.0.0.0/8\n");
            return -1;
        }
        struct sockaddr_in local = {0};
        socklen_t localLength = sizeof local;
        if (getsockname(socket, (struct sockaddr*)&local, &localLength) == 0 && local.sin_port == 0) {
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = loopbackAddress();
            bind(socket, (const struct sockaddr*)&local, sizeof local);
        }
    }
    return realConnect(socket, address, length);
}

// Each server names itself after its address, so that two servers on one
// machine keep apart the files they name after the host.
int uname(struct utsname* name) {
    int (*realUname)(struct utsname*) = (int (*)(struct utsname*))dlsym(RTLD_NEXT, "uname");
    const int result = realUname(name);
    const char* text = getenv("TVMEX_LOOPBACK_ADDRESS");
    if (result == 0 && text != NULL)
        snprintf(name->nodename, sizeof name->nodename, "loopback-%s", text);
    return result;
}
