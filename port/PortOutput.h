#pragma once

#include <cstdint>

// The one routine the program needs from a port I/O library: write one byte
// to the I/O port at the given address. No result is reported to the caller.
class PortOutput
{
public:
    virtual ~PortOutput() = default;
    virtual void Out32(std::uint16_t portAddress, std::uint8_t data) = 0;

    // The program's last write (Exit's): an output that reports failures
    // reports a failure of this one whatever it has said before.
    virtual void lastOut32(std::uint16_t portAddress, std::uint8_t data)
    {
        Out32(portAddress, data);
    }

    // The program writes no more: an output that holds its port lets it go.
    virtual void release() {}
};
