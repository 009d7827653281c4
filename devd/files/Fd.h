/*
 * Owns one file descriptor: moves hand it on, copies are refused, and whichever Fd still holds a
 * non-negative descriptor closes it on destruction.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace brevant::devd {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swapping hands this object's old descriptor to `other`, whose destructor then closes it.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace brevant::devd
