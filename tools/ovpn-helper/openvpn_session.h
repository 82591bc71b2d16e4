#pragma once
// The supervisor's side of openvpn's management interface, held for the
// tunnel's whole life: it releases openvpn's hold, answers every request for
// the user name and password (at start-up and whenever openvpn asks again,
// as it does at each renegotiation with auth-nocache) with the credentials
// kept only in the supervisor's memory, and records openvpn's state for
// "status" (state_file.h).
#include "management.h"
#include "runtime_dir.h"

#include <string>
#include <sys/types.h>

namespace qimovpn {

struct Credentials {
    std::string username;
    std::string password;
};

// The start of every failed start's message when openvpn ended on its own.
inline constexpr const char *stoppedDuringStartUp = "openvpn stopped during start-up";

// Overwrites a secret's bytes before it is let go.
void wipe(std::string &secret);

class OpenvpnSession {
public:
    // Copies `credentials` and wipes the password given; the copy is kept
    // (and wiped at the end) only when the profile asks for credentials.
    OpenvpnSession(const RuntimeDir &dir, pid_t openvpn, Credentials &&credentials, bool credentialsAsked);
    ~OpenvpnSession();
    OpenvpnSession(const OpenvpnSession &) = delete;
    OpenvpnSession &operator=(const OpenvpnSession &) = delete;

    // Up to the first answered password prompt, or to the hold release when
    // the profile asks for no credentials. False with `error` when openvpn
    // stops or does not ask in time.
    bool start(std::string &error);
    // Serves the interface until openvpn has ended; reconnects when the
    // connection drops while openvpn lives (openvpn announces a pending
    // prompt again to the new connection).
    void serve();

private:
    bool connect(Deadline deadline);
    // Handles one notification; false when it was a prompt that could not be answered.
    bool handle(const std::string &line);
    bool answer(const std::string &kind);
    void record();

    const RuntimeDir &m_dir;
    pid_t m_openvpn;
    Credentials m_credentials;
    bool m_credentialsAsked;
    Management m_management;
    TunnelState m_state;
};

} // namespace qimovpn
