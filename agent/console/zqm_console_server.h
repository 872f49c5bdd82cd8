/*
 * zqm_console_server: the game server's side of the agent's console channel,
 * for a game server written in C or C++.
 *
 * The agent hands a console command to a running game server through a
 * channel named after the server's service name (a shared block of 2048
 * bytes and four events). The game server waits for a command, reads it,
 * carries it out and answers within 250 ms of the command being signalled:
 *
 *     zqm_console_server* server = zqm_console_server_open("zq_game");
 *     char command[2048];
 *     uint32_t length_field;
 *     for (;;) {
 *         int got = zqm_console_server_wait(server, 1000, command, sizeof command,
 *                                           &length_field);
 *         if (got < 0) break;              -- channel unusable
 *         if (got == 0) continue;          -- time-out: do other work
 *         ... carry out command ...
 *         zqm_console_server_answer(server, reply, strlen(reply));
 *     }
 *     zqm_console_server_close(server);
 *
 * Either side may start first. One thread at a time per server handle.
 */
#ifndef ZQM_CONSOLE_SERVER_H
#define ZQM_CONSOLE_SERVER_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZQM_CONSOLE_SERVER_BUILD)
#define ZQM_CONSOLE_API __attribute__((visibility("default")))
#else
#define ZQM_CONSOLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zqm_console_server zqm_console_server;

/* The longest answer text that fits the block (its NUL not counted). */
#define ZQM_CONSOLE_MAX_ANSWER 2043u
/* The time within which the agent expects the answer, in milliseconds. */
#define ZQM_CONSOLE_ANSWER_MS 250u

/* Creates or opens the channel of the service. NULL when any of its objects
 * cannot be had (for example a name too long for the objects). */
ZQM_CONSOLE_API zqm_console_server* zqm_console_server_open(const char* service_name);

/* Releases the channel's objects and the handle. NULL is accepted. */
ZQM_CONSOLE_API void zqm_console_server_close(zqm_console_server* server);

/* Waits up to timeout_ms for a command (0xFFFFFFFF: no limit).
 * Returns 1 with the command: its text, up to its first NUL, cut to
 * command_size - 1 characters and NUL-terminated in command; the record's
 * length field as the agent wrote it in *length_field (either may be NULL).
 * Returns 0 on time-out and -1 when the channel cannot be used. */
ZQM_CONSOLE_API int zqm_console_server_wait(zqm_console_server* server, uint32_t timeout_ms,
                                            char* command, size_t command_size,
                                            uint32_t* length_field);

/* Writes the answer record (length field answer_length + 1, the text cut to
 * ZQM_CONSOLE_MAX_ANSWER bytes, a NUL) and signals "command answered".
 * Returns 1 on success, 0 on failure. */
ZQM_CONSOLE_API int zqm_console_server_answer(zqm_console_server* server, const char* answer,
                                              size_t answer_length);

/* Writes a record with the given length field as it stands (the text cut to
 * ZQM_CONSOLE_MAX_ANSWER bytes, then a NUL) and signals "command answered".
 * For a server that must state its own length field. Returns 1 or 0. */
ZQM_CONSOLE_API int zqm_console_server_answer_record(zqm_console_server* server,
                                                     uint32_t length_field, const char* answer,
                                                     size_t answer_length);

/* Signals "command answered" without writing anything: the agent then reads
 * the command's own record back. Returns 1 or 0. */
ZQM_CONSOLE_API int zqm_console_server_acknowledge(zqm_console_server* server);

/* The mapped block and its size, for a server that writes its answer record
 * itself before zqm_console_server_acknowledge. NULL / 0 when not mapped. */
ZQM_CONSOLE_API void* zqm_console_server_block(zqm_console_server* server);
ZQM_CONSOLE_API size_t zqm_console_server_block_size(zqm_console_server* server);

#ifdef __cplusplus
}
#endif

#endif /* ZQM_CONSOLE_SERVER_H */
