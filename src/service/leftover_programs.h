#pragma once
// Processes of the tunnel user that outlived their tunnel program: those an
// earlier run of the service left (it was killed before it could stop
// them), and any the tunnel user started outside the program's pid
// namespace (or that ran in none). The service stops them at its start and
// whenever its tunnel program has ended or been stopped, so nothing of the
// tunnel user runs while no tunnel does.
namespace duvuzero {

// Kills (SIGKILL) every process whose real, effective or saved uid is
// `uid`, and looks again until a look finds none (a few rounds at most):
// the number of processes it killed.
int stopLeftoverPrograms(unsigned uid);

} // namespace duvuzero
