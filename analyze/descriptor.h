// A file descriptor closed with its owner.
#pragma once

#include <unistd.h>

namespace quelvo::analyze {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

}  // namespace quelvo::analyze
