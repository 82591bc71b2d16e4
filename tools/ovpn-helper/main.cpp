// QimOVPN, the client's OpenVPN helper:
//   QimOVPN check|install|disconnect|status [--json]
//   QimOVPN connect [--json] -c PROFILE [-u USER]
// With -u the password is read from standard input (one line), so it never
// appears on a command line. -p PASSWORD is refused: a command line is
// readable by every local user.
// Every run prints one answer and exits 0 on success, 1 on failure.
#include "helper_output.h"
#include "management.h"
#include "supervisor.h"
#include "system_check.h"
#include "tunnel_commands.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

using namespace qimovpn;

namespace {

constexpr size_t maxPasswordBytes = 4096;
const std::string passwordOption = "-p";
const std::string passwordOptionRefused =
    "-p is refused: a password on the command line is readable by every local user. "
    "Give the user name with -u and the password on standard input";

std::string passwordFromInput()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxPasswordBytes)
        line.clear();
    return line;
}

Json connectCommand(const std::vector<std::string> &args)
{
    ConnectRequest request;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &option = args[i];
        if (option == passwordOption)
            return failure(passwordOptionRefused);
        if (option != "-c" && option != "-u")
            return failure("Unknown option for connect: " + option.substr(0, 40));
        if (i + 1 >= args.size())
            return failure("The option " + option + " needs a value");
        const std::string &value = args[++i];
        if (option == "-c")
            request.profilePath = value;
        else
            request.username = value;
    }
    if (request.profilePath.empty())
        return failure("connect needs a profile: -c PROFILE");
    // A line break would end the management command that carries the value.
    if (hasControlCharacter(request.username))
        return failure("The user name holds a control character");
    if (!request.username.empty())
        request.password = passwordFromInput();
    if (hasControlCharacter(request.password))
        return failure("The password holds a control character");
    return connectTunnel(std::move(request));
}

Json run(const std::string &command, const std::vector<std::string> &args)
{
    if (command == "connect")
        return connectCommand(args);
    if (!args.empty())
        return failure(command + " takes no options");
    if (command == "check")
        return checkSystem();
    if (command == "install")
        return installDrivers();
    if (command == "status")
        return tunnelStatus();
    if (command == "disconnect")
        return disconnectTunnel();
    return failure("Unknown command; use check, install, connect, disconnect or status");
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    bool asJson = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            asJson = true;
            continue;
        }
        args.push_back(arg);
        // A password given with -p is refused; its value is blanked at once
        // (it leaves /proc/PID/cmdline as early as it can) and never copied.
        if (arg == passwordOption && i + 1 < argc) {
            ++i;
            std::memset(argv[i], 'x', std::strlen(argv[i]));
            args.emplace_back();
        }
    }
    if (args.empty())
        return finish(failure("No command; use check, install, connect, disconnect or status"), asJson);
    const std::string command = args.front();
    args.erase(args.begin());
    try {
        return finish(run(command, args), asJson);
    } catch (const std::exception &) {
        return finish(failure("The " + command.substr(0, 20) + " command failed unexpectedly"), asJson);
    } catch (...) {
        return finish(failure("The command failed unexpectedly"), asJson);
    }
}
