/*
 * signal_cleanup_posix.cpp - the handler and the one file it removes
 *
 * The handler may use only async-signal-safe calls: unlinkat, signal and
 * raise. The name lives in a fixed buffer, written before the folder is
 * published and cleared after it is withdrawn.
 */
#include "signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace lzx_tool {
namespace {

constexpr int NO_FOLDER = -1000; // AT_FDCWD is negative too
volatile sig_atomic_t temporary_folder = NO_FOLDER;
char temporary_name[PATH_MAX];

void remove_temporary_and_die(int signal_number)
{
    if (temporary_folder != NO_FOLDER)
        unlinkat(temporary_folder, temporary_name, 0);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void clean_up_on_signals()
{
    for (int signal_number : CLEANUP_SIGNALS)
        std::signal(signal_number, remove_temporary_and_die);
    std::signal(SIGXFSZ, SIG_IGN);
}

void remember_temporary(native_folder folder, const native_char *name)
{
    temporary_folder = NO_FOLDER;
    if (std::strlen(name) >= sizeof temporary_name)
        return;
    std::strcpy(temporary_name, name);
    temporary_folder = folder;
}

void forget_temporary() { temporary_folder = NO_FOLDER; }

interruptions_held::interruptions_held()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : CLEANUP_SIGNALS)
        sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

interruptions_held::~interruptions_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

} // namespace lzx_tool
