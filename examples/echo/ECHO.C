/* ECHO, a network example: a TCP echo server on the loopback interface,
   through the BerkNet library's Berkeley socket calls.

     hlmrun ECHO.HLM [PORT [CONNECTIONS]]

   Listens on 127.0.0.1:PORT (0, the default, lets the system choose; the
   port is printed either way), serves CONNECTIONS clients one after the
   other (default 1), sending back every byte each sends until it closes
   the connection, then returns. */
#include <berknet.h>
#include <stdio.h>
#include <stdlib.h>

static int serve(int client)
{
    char buffer[512];
    int total = 0;
    for (;;) {
        ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        ssize_t sent = 0;
        while (sent < got) {
            ssize_t n = send(client, buffer + sent, (size_t)(got - sent), 0);
            if (n <= 0)
                return total;
            sent += n;
        }
        total += (int)got;
    }
    return total;
}

int main(int argc, char **argv)
{
    int port = argc > 1 ? atoi(argv[1]) : 0;
    int connections = argc > 2 ? atoi(argv[2]) : 1;
    int one = 1, i;
    struct sockaddr_in address = {0};
    socklen_t length = sizeof address;

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) {
        printf("echo: no socket\n");
        return 1;
    }
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, (struct sockaddr *)&address, &length) != 0) {
        printf("echo: cannot listen on port %d\n", port);
        close(listener);
        return 1;
    }
    printf("echo: listening on %s port %d\n", inet_ntoa(address.sin_addr), ntohs(address.sin_port));
    fflush(stdout);
    for (i = 0; i < connections; i++) {
        int client = accept(listener, NULL, NULL);
        if (client < 0)
            break;
        printf("echo: connection %d: %d bytes echoed\n", i + 1, serve(client));
        fflush(stdout);
        close(client);
    }
    close(listener);
    return 0;
}
