/* A game server for the console channel tests, written in C against
 * zqm_console_server.h so that the library is checked from C as a game server
 * would use it. Prints "ready" once its channel is open, then acts out one
 * behaviour:
 *   echo <service> <count>           answer each command with "echo:<command>"
 *   show <service>                   print "command <length field> <text>", answer "ok"
 *   record <service> <length> <text> answer with the given length field
 *   fill <service>                   fill the block's text to its end without a NUL
 *   ack <service>                    set "command answered" without writing
 *   delay <service> <ms>             answer "late" after ms milliseconds
 *   late <service> <ms>              print "command <text>" or "none" after ms
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "agent/console/zqm_console_server.h"

static void sleep_ms(long ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&ts, NULL);
}

static int wait_command(zqm_console_server* server, char* command, size_t size, uint32_t* length) {
    int got;
    do {
        got = zqm_console_server_wait(server, 10000, command, size, length);
    } while (got == 0);
    return got;
}

int main(int argc, char** argv) {
    char command[4096];
    uint32_t length = 0;
    zqm_console_server* server;
    const char* mode;
    int status = 0;
    if (argc < 3) {
        fprintf(stderr, "usage: mode service [args]\n");
        return 2;
    }
    mode = argv[1];
    server = zqm_console_server_open(argv[2]);
    if (server == NULL) {
        printf("open failed\n");
        return 3;
    }
    printf("ready\n");
    fflush(stdout);

    if (strcmp(mode, "echo") == 0 && argc > 3) {
        int count = atoi(argv[3]);
        int i;
        for (i = 0; i < count; ++i) {
            char reply[4200];
            if (wait_command(server, command, sizeof command, &length) < 0) {
                status = 4;
                break;
            }
            snprintf(reply, sizeof reply, "echo:%s", command);
            zqm_console_server_answer(server, reply, strlen(reply));
        }
    } else if (strcmp(mode, "show") == 0) {
        if (wait_command(server, command, sizeof command, &length) < 0)
            status = 4;
        else {
            zqm_console_server_answer(server, "ok", 2);
            printf("command %u %s\n", (unsigned)length, command);
        }
    } else if (strcmp(mode, "record") == 0 && argc > 4) {
        const char* text = argc > 4 ? argv[4] : "";
        if (wait_command(server, command, sizeof command, &length) < 0)
            status = 4;
        else
            zqm_console_server_answer_record(server, (uint32_t)strtoul(argv[3], NULL, 10), text,
                                             strlen(text));
    } else if (strcmp(mode, "fill") == 0) {
        if (wait_command(server, command, sizeof command, &length) < 0)
            status = 4;
        else {
            unsigned char* block = (unsigned char*)zqm_console_server_block(server);
            size_t size = zqm_console_server_block_size(server);
            block[0] = 0x88;
            block[1] = 0x13;
            block[2] = 0;
            block[3] = 0; /* 5000 */
            memset(block + 4, 'x', size - 4);
            zqm_console_server_acknowledge(server);
        }
    } else if (strcmp(mode, "ack") == 0) {
        if (wait_command(server, command, sizeof command, &length) < 0)
            status = 4;
        else
            zqm_console_server_acknowledge(server);
    } else if (strcmp(mode, "delay") == 0 && argc > 3) {
        if (wait_command(server, command, sizeof command, &length) < 0)
            status = 4;
        else {
            sleep_ms(atol(argv[3]));
            zqm_console_server_answer(server, "late", 4);
            printf("answered\n");
        }
    } else if (strcmp(mode, "late") == 0 && argc > 3) {
        int got = zqm_console_server_wait(server, (uint32_t)atol(argv[3]), command, sizeof command,
                                          &length);
        if (got == 1)
            printf("command %s\n", command);
        else
            printf("none\n");
    } else {
        fprintf(stderr, "unknown mode\n");
        status = 2;
    }
    fflush(stdout);
    zqm_console_server_close(server);
    return status;
}
