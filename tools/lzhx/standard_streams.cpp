#include "tools/lzhx/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool HoldStandardStreams() {
    // open() gives the lowest free number: the closed stream's, in order.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held != fd) {
            if (held >= 0) close(held);
            return false;
        }
    }
    return true;
}
