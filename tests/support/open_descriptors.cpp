#include "tests/support/open_descriptors.h"

#include <dirent.h>

namespace lzhtest {

// The listing's own descriptor is counted too, the same every time.
int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

}  // namespace lzhtest
