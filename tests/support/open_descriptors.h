// How many file descriptors the process holds open, to show that a run or
// a walk closed every file and listing it opened.
#ifndef TESTS_SUPPORT_OPEN_DESCRIPTORS_H
#define TESTS_SUPPORT_OPEN_DESCRIPTORS_H

namespace lzhtest {

int OpenDescriptors();

}  // namespace lzhtest

#endif
