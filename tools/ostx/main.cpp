// ostx: the system's command-line program, a thin layer over the libraries for people and
// tests. Each subcommand exposes something that is built; none adds behaviour of its own.
#include "commands.h"
#include "core/scratch.h"

int main(int argc, char** argv) {
    // Scratch state never outlives the program: Ctrl-C, SIGTERM and SIGHUP remove this run's
    // folders, and folders left by a run that was killed outright (neither locked by a live
    // owner nor marked kept) are removed now. Neither is the command's own business, so a
    // failure of either does not stop it.
    (void)ScratchInstallSignalCleanup();
    (void)ScratchRemoveAbandonedFolders();
    Args args(argv + 1, argv + argc);
    return FinishStdout(RunOstx(args));
}
