// The C entry points of the game server's side of the console channel: a thin
// wrapper over SConsoleChannel opened for the game server's side. Nothing may
// escape to a C caller, so every entry point catches what the allocation of
// the handle could throw.
#include "agent/console/zqm_console_server.h"

#include <new>

#include "agent/console/SConsoleChannel.h"

struct zqm_console_server {
    zqm::SConsoleChannel channel;
};

extern "C" {

zqm_console_server* zqm_console_server_open(const char* service_name) {
    if (service_name == nullptr) return nullptr;
    auto* server = new (std::nothrow) zqm_console_server;
    if (server == nullptr) return nullptr;
    if (!server->channel.Open(service_name, zqm::SConsoleChannel::kBlockSize,
                              zqm::ConsoleSide::GameServer)) {
        delete server;
        return nullptr;
    }
    return server;
}

void zqm_console_server_close(zqm_console_server* server) { delete server; }

int zqm_console_server_wait(zqm_console_server* server, uint32_t timeout_ms, char* command,
                            size_t command_size, uint32_t* length_field) {
    if (server == nullptr) return -1;
    switch (server->channel.WaitCommand(timeout_ms)) {
        case zqm::ConsoleWait::Command:
            server->channel.ReadRecord(length_field, command, command_size);
            return 1;
        case zqm::ConsoleWait::Timeout:
            return 0;
        case zqm::ConsoleWait::Failed:
            break;
    }
    return -1;
}

int zqm_console_server_answer(zqm_console_server* server, const char* answer,
                              size_t answer_length) {
    if (server == nullptr || (answer == nullptr && answer_length != 0)) return 0;
    return server->channel.Answer(answer, answer_length) ? 1 : 0;
}

int zqm_console_server_answer_record(zqm_console_server* server, uint32_t length_field,
                                     const char* answer, size_t answer_length) {
    if (server == nullptr || (answer == nullptr && answer_length != 0)) return 0;
    if (!server->channel.PutRecord(length_field, answer, answer_length)) return 0;
    return server->channel.SetCommandAnswered() ? 1 : 0;
}

int zqm_console_server_acknowledge(zqm_console_server* server) {
    if (server == nullptr) return 0;
    return server->channel.SetCommandAnswered() ? 1 : 0;
}

void* zqm_console_server_block(zqm_console_server* server) {
    return server != nullptr ? server->channel.Block() : nullptr;
}

size_t zqm_console_server_block_size(zqm_console_server* server) {
    return server != nullptr ? server->channel.BlockSize() : 0;
}

}  // extern "C"
