#include "agent/commands/SConsoleCommands.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "agent/commands/SServiceCommands.h"
#include "agent/config/SServiceList.h"
#include "agent/protocol/ManagementMessages.h"
#include "net/session/SSession.h"

namespace zqm {

namespace {

constexpr std::uint16_t kMaxCommand = 1024;

// The length is passed separately from the text; the error helpers count the closing NUL, so the
// 27 characters of kWriteError give 28.
void Answer(SSession& session, const std::string& name, std::uint16_t length, const char* text) {
    const auto body = wire::ConsoleAnswer(name, length, text);
    session.SendData(body.data(), static_cast<std::uint32_t>(body.size()));
}

void NotFound(SSession& session, const std::string& name) {
    Answer(session, name, static_cast<std::uint16_t>(std::strlen(SConsoleCommands::kNotFound) + 1),
           SConsoleCommands::kNotFound);
}

void WriteError(SSession& session, const std::string& name) {
    Answer(session, name,
           static_cast<std::uint16_t>(std::strlen(SConsoleCommands::kWriteError) + 1),
           SConsoleCommands::kWriteError);
}

}  // namespace

void SConsoleCommands::HandleConsoleCommand(SSession& session, const void* data, std::size_t size) {
    const wire::MessageBody body(data, size);
    if (body.Type() != wire::kConsoleCommand || !body.Holds(wire::kConsoleTextOffset)) return;
    const std::string name(body.Text(wire::kServiceNameOffset, wire::kNameField));
    const std::uint16_t length = body.U16(wire::kConsoleLengthOffset);
    if (length >= kMaxCommand) return NotFound(session, name);
    if (!body.Holds(wire::kConsoleTextOffset + length)) return;  // the command is not all there
    // The text ends at its first NUL or at the announced length.
    const std::string_view command = body.Text(wire::kConsoleTextOffset, length);

    std::lock_guard<std::recursive_mutex> guard(m_services.ServiceLock());
    SServiceInfo* entry = m_services.Services().Find(name.c_str());
    if (entry == nullptr) return NotFound(session, name);
    if (entry->channel == nullptr) return WriteError(session, name);

    // The record: length L + 1, the text up to its first NUL and a NUL,
    // L + 5 bytes in all.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(length) + 5, 0);
    wire::PutU32(record.data(), static_cast<std::uint32_t>(length) + 1);
    if (!command.empty()) std::memcpy(record.data() + 4, command.data(), command.size());
    if (!entry->channel->Write(0, record.data(), record.size())) return WriteError(session, name);

    std::uint32_t lengthField = 0;
    char answer[wire::kConsoleTextField] = {};
    if (!entry->channel->ReadRecord(&lengthField, answer, sizeof answer))
        return WriteError(session, name);
    Answer(session, name, static_cast<std::uint16_t>(lengthField & 0xFFFF), answer);
}

}  // namespace zqm
