// Test-only shim, preloaded into the cluster test's Octave processes: every
// IPv4 socket is bound to one loopback address (TVMEX_LOOPBACK_ADDRESS, which
// must lie in 127.0.0.0/8), so a server or client listens and connects on that
// address only, never on another interface; connections outside 127.0.0.0/8
// and all of IPv6 are refused.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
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

typedef int (*SocketCall)(int, const struct sockaddr*, socklen_t);

static SocketCall next(const char* name) { return (SocketCall)dlsym(RTLD_NEXT, name); }

// Copies an IPv4 address into `ipv4`; 0 for any other family.
static int asIpv4(const struct sockaddr* address, socklen_t length, struct sockaddr_in* ipv4) {
    if (address == NULL || address->sa_family != AF_INET || length < sizeof *ipv4) return 0;
    memcpy(ipv4, address, sizeof *ipv4);
    return 1;
}

int bind(int socket, const struct sockaddr* address, socklen_t length) {
    struct sockaddr_in local;
    if (asIpv4(address, length, &local)) {
        local.sin_addr.s_addr = loopbackAddress();
        return next("bind")(socket, (const struct sockaddr*)&local, sizeof local);
    }
    if (address != NULL && address->sa_family == AF_INET6) {
        errno = EADDRNOTAVAIL;  // IPv6 could reach beyond the loopback network
        return -1;
    }
    return next("bind")(socket, address, length);
}

int connect(int socket, const struct sockaddr* address, socklen_t length) {
    struct sockaddr_in peer;
    if (asIpv4(address, length, &peer)) {
        if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
            fprintf(stderr, "loopback_only: refused a connection outside 127.0.0.0/8\n");
            errno = ENETUNREACH;
            return -1;
        }
        // An unbound socket leaves from this process's own address (bind above).
        struct sockaddr_in local = {0};
        socklen_t localLength = sizeof local;
        if (getsockname(socket, (struct sockaddr*)&local, &localLength) == 0 && local.sin_port == 0) {
            local.sin_family = AF_INET;
            bind(socket, (const struct sockaddr*)&local, sizeof local);
        }
    } else if (address != NULL && address->sa_family == AF_INET6) {
        errno = ENETUNREACH;
        return -1;
    }
    return next("connect")(socket, address, length);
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
