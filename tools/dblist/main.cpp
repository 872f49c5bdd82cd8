// zqm-dblist: makes the key pair of the encrypted database list, encrypts
// passwords and writes list lines the way the patcher reads them.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "common/cli/CommandLine.h"
#include "patcher/db/DatabaseList.h"
#include "patcher/db/DbListKey.h"
#include "platform/NativeFile.h"
#include "platform/SystemError.h"
#include "tools/dblist/DbListMaker.h"

namespace {

const char kUsage[] =
    "Usage: zqm-dblist COMMAND [ARGUMENTS]\n"
    "\n"
    "Key pair and lines of the patcher's encrypted database list\n"
    "(Config/__temp_ServerPatch_DBList.ini: \"server,database,user,encrypted password\").\n"
    "\n"
    "Commands:\n"
    "  genkey PRIVATE_KEY PUBLIC_KEY\n"
    "      Makes a new 1024-bit RSA key pair. The private key belongs beside the\n"
    "      patcher (Config/ZQMServer_Patch_DBList.key, or the file named by\n"
    "      ZQM_DBLIST_KEY) and is written readable by its owner only; the public\n"
    "      key is for whoever writes the list. Existing files are not replaced.\n"
    "  encrypt KEY\n"
    "      Reads a password from the first line of standard input and prints its\n"
    "      ciphertext (256 hexadecimal digits). KEY is the public or private key.\n"
    "  line KEY SERVER DATABASE USER\n"
    "      Reads the password from standard input and prints the list line.\n"
    "  show PRIVATE_KEY LIST\n"
    "      Decrypts a list as the patcher does and prints database, server and\n"
    "      user of every entry it would use (passwords are not shown).\n"
    "  --help\n"
    "      Shows this text.\n"
    "  --version\n"
    "      Shows the kit's version.\n"
    "\n"
    "Passwords are read from standard input so that they never appear in a\n"
    "command line; at most 110 characters.\n"
    "\n"
    "Exit status: 0 on success, 1 when the command failed (the reason is printed),\n"
    "2 on a usage error.\n";

// Returns the exit status 1, so a command can report and leave in one statement. Messages go to
// standard error, leaving standard output to the results.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zqm-dblist: %s\n", message.c_str());
    return 1;
}

bool WriteNewFile(const std::string& path, const std::string& text, std::uint32_t mode,
                  std::string& error) {
    zqm::platform::NativeFile file;
    if (!file.CreateNew(path, mode)) {
        error = "cannot create \"" + path + "\": " + zqm::platform::LastSystemErrorText();
        return false;
    }
    const bool ok = file.WriteAll(text.data(), text.size()) && file.Close();
    if (!ok) error = "cannot write \"" + path + "\"";
    return ok;
}

// Fails only when the input ends before any character. An empty line is accepted as an empty
// password.
bool ReadPassword(std::string& password) {
    if (!std::getline(std::cin, password)) return false;
    // Input with CRLF line ends leaves a '\r' after getline, which would otherwise be encrypted as
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

int GenKey(const std::string& privatePath, const std::string& publicPath) {
    zqm::dblist::KeyTexts key;
    std::string error;
    if (!zqm::dblist::GenerateKey(key, error)) return Fail(error);
    if (!WriteNewFile(privatePath, zqm::dblist::FormatKeyFile(key, false), 0600, error))
        return Fail(error);
    if (!WriteNewFile(publicPath, zqm::dblist::FormatKeyFile(key, true), 0644, error))
        return Fail(error);
    std::fprintf(stderr, "zqm-dblist: wrote the private key %s and the public key %s\n",
                 privatePath.c_str(), publicPath.c_str());
    return 0;
}

int Encrypt(const std::string& keyPath, const std::string* server, const std::string* database,
            const std::string* user) {
    std::string n, e, error, password, cipherText;
    if (!zqm::dblist::LoadPublicKey(keyPath, n, e, error)) return Fail(error);
    if (!ReadPassword(password)) return Fail("no password on standard input");
    if (!zqm::dblist::EncryptPassword(n, e, password, cipherText, error)) return Fail(error);
    if (server != nullptr) {
        for (const std::string* field : {server, database, user})
            if (field->empty() || field->size() > 255 ||
                field->find_first_of(", \r\n") != std::string::npos)
                return Fail(
                    "server, database and user must be 1 to 255 characters without commas or "
                    "blanks");
        std::printf("%s\n", zqm::dblist::ListLine(*server, *database, *user, cipherText).c_str());
    } else {
        std::printf("%s\n", cipherText.c_str());
    }
    return 0;
}

int Show(const std::string& keyPath, const std::string& listPath) {
    zqm::DbListKey key;
    std::string error;
    if (!key.LoadFile(keyPath, error)) return Fail(error);
    std::uint64_t listSize = 0;
    if (!zqm::platform::NativeFile().OpenForRead(listPath, listSize))
        return Fail("cannot read the list \"" + listPath + "\"");
    zqm::DatabaseTable table;
    zqm::LoadDatabaseList(table, listPath, keyPath);
    for (const zqm::DatabaseGroup& group : table.Groups())
        for (const zqm::DatabaseServer& server : group.servers)
            std::printf("%s\t%s\t%s\n", group.name.c_str(), server.server.c_str(),
                        server.user.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (zqm::IsVersionArgument(command.c_str())) return zqm::PrintVersion("zqm-dblist");
    if (command == "genkey" && argc == 4) return GenKey(argv[2], argv[3]);
    if (command == "encrypt" && argc == 3) return Encrypt(argv[2], nullptr, nullptr, nullptr);
    if (command == "line" && argc == 6) {
        const std::string server = argv[3], database = argv[4], user = argv[5];
        return Encrypt(argv[2], &server, &database, &user);
    }
    if (command == "show" && argc == 4) return Show(argv[2], argv[3]);
    // What each command takes, for the one line of a usage error.
    const struct {
        const char* name;
        const char* takes;
    } commands[] = {{"genkey", "PRIVATE_KEY PUBLIC_KEY"},
                    {"encrypt", "KEY"},
                    {"line", "KEY SERVER DATABASE USER"},
                    {"show", "PRIVATE_KEY LIST"}};
    if (command.empty()) return zqm::PrintUsageError("zqm-dblist", "no command given");
    for (const auto& c : commands) {
        if (command == c.name)
            return zqm::PrintUsageError("zqm-dblist", command + " takes " + c.takes);
    }
    return zqm::PrintUsageError("zqm-dblist", "unknown command '" + command + "'");
}
