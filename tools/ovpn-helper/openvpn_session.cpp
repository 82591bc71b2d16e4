/*
 * Drives one openvpn process through its management interface, from start-up to its end. start
 * connects, releases the hold and, when credentials are asked for, waits for the first password
 * prompt; serve then handles notifications until the process is gone, so it belongs after a
 * successful start. Both pass lines to handle, which updates m_state, writes it out through record
 * and has answer reply to prompts. Notifications that arrive during a command are kept by
 * m_management and come out of a later readLine.
 */
#include "openvpn_session.h"

#include "state_file.h"

#include <cctype>
#include <unistd.h>

namespace qimovpn {

namespace {

using namespace std::chrono_literals;

// A kind of prompt as a message may show it: printable and short.
std::string shown(std::string text)
{
    if (text.size() > 40)
        text.resize(40);
    for (char &c : text)
        if (!std::isprint(static_cast<unsigned char>(c)))
            c = '?';
    return text;
}

} // namespace

void wipe(std::string &secret)
{
    // Writes through a volatile pointer count as visible effects, so the compiler may not drop
    // them although the string is cleared next. The clear comes last because the loop needs the
    // old size.
    volatile char *bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

// Only a reference to dir is kept, so it must outlive the session.
OpenvpnSession::OpenvpnSession(const RuntimeDir &dir, pid_t openvpn, Credentials &&credentials, bool credentialsAsked)
    : m_dir(dir), m_openvpn(openvpn), m_credentialsAsked(credentialsAsked)
{
    // Copied, not moved: a moved short string leaves its bytes behind.
    if (m_credentialsAsked)
        m_credentials = credentials;
    wipe(credentials.password);
}

OpenvpnSession::~OpenvpnSession()
{
    wipe(m_credentials.username);
    wipe(m_credentials.password);
}

void OpenvpnSession::record()
{
    writeTunnelState(m_dir, m_state);
}

// Connects and asks for state notifications and the state now.
bool OpenvpnSession::connect(Deadline deadline)
{
    // Notifications are turned on before the current state is asked for, so a change between the
    // two commands is still announced.
    if (!m_management.open(m_dir.socket(), deadline) || !m_management.command("state on", deadline))
        return false;
    const auto now = m_management.list("state", deadline);
    if (!now)
        return false;
    if (!now->empty()) {
        if (const auto state = parseStateLine(now->front())) {
            // Only the name and address are copied: a state line does not tell about prompts, and
            // assigning the whole struct would reset waitingForCredentials.
            m_state.name = state->name;
            m_state.tunnelAddress = state->tunnelAddress;
            record();
        }
    }
    return true;
}

bool OpenvpnSession::answer(const std::string &kind)
{
    if (kind != "Auth" || !m_credentialsAsked)
        return false;
    const auto username = Management::quoted(m_credentials.username);
    auto password = Management::quoted(m_credentials.password);
    if (!username || !password)
        return false;
    std::string line = "password \"Auth\" " + *password;
    // The password is sent only after the user name was accepted. Both the quoted password and the
    // command line built from it hold the secret, so each is wiped whatever the outcome.
    const bool sent = m_management.command("username \"Auth\" " + *username, after(5s))
        && m_management.command(line, after(5s));
    wipe(*password);
    wipe(line);
    return sent;
}

bool OpenvpnSession::handle(const std::string &line)
{
    if (line.starts_with(">STATE:")) {
        if (const auto state = parseStateLine(line.substr(7))) {
            m_state.name = state->name;
            m_state.tunnelAddress = state->tunnelAddress;
            record();
        }
        return true;
    }
    if (line.starts_with(">HOLD:"))
        return m_management.command("hold release", after(5s));
    if (const auto kind = passwordPrompt(line)) {
        // openvpn stands still until the prompt is answered: the tunnel
        // carries nothing meanwhile, and "status" says so.
        m_state.waitingForCredentials = true;
        record();
        // When the answer fails, waitingForCredentials stays true in the recorded state, so
        // connected() is false even if the name is "CONNECTED".
        if (!answer(*kind))
            return false;
        m_state.waitingForCredentials = false;
        record();
    }
    return true;
}

bool OpenvpnSession::start(std::string &error)
{
    const std::string stopped = std::string(stoppedDuringStartUp) + "; see its log in the runtime folder";
    const std::string closed = "openvpn's management interface closed during start-up";
    const Deadline socketDeadline = after(10s);
    // The socket may not exist yet just after openvpn starts, so failed attempts are repeated
    // every 50 ms while the process lives, for about ten seconds.
    while (!connect(after(1s))) {
        if (!processAlive(m_openvpn) || std::chrono::steady_clock::now() > socketDeadline) {
            error = stopped;
            return false;
        }
        ::usleep(50000);
    }
    if (!m_management.command("hold release", after(5s))) {
        error = closed;
        return false;
    }
    // A profile without auth-user-pass never prompts: nothing to wait for.
    if (!m_credentialsAsked)
        return true;
    const Deadline promptDeadline = after(20s);
    while (std::chrono::steady_clock::now() < promptDeadline) {
        const auto line = m_management.readLine(after(500ms));
        if (!line) {
            if (!processAlive(m_openvpn)) {
                error = stopped;
                return false;
            }
            // A closed interface yields no line without waiting for the deadline; the pause keeps
            // this loop from spinning until the process is seen to end.
            if (!m_management.isOpen())
                ::usleep(50000);
            continue;
        }
        // The kind is tested before handle so that an unexpected prompt, such as "Private Key",
        // gets a message naming it. Lines that are no prompt are handled too, but do not end the
        // wait.
        const auto kind = passwordPrompt(*line);
        if (kind && *kind != "Auth") {
            error = "openvpn asks for a password the client does not have: " + shown(*kind);
            return false;
        }
        const bool handled = handle(*line);
        if (kind) {
            if (!handled)
                error = m_management.isOpen() ? "The credentials could not be handed to openvpn" : closed;
            return handled;
        }
    }
    error = "openvpn did not ask for the credentials";
    return false;
}

void OpenvpnSession::serve()
{
    for (;;) {
        if (!m_management.isOpen()) {
            if (!processAlive(m_openvpn))
                return;
            if (!connect(after(1s)))
                ::usleep(200000);
            continue;
        }
        // The process is checked only when no line came, so notifications still waiting are
        // handled before serve returns.
        if (const auto line = m_management.readLine(after(1s)))
            handle(*line);
        else if (!processAlive(m_openvpn))
            return;
    }
}

} // namespace qimovpn
