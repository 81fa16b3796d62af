#pragma once

#include "PortOutput.h"

#include <cstdint>

// Counts the writes and keeps the last byte, so the compiler cannot drop them.
class CountingPort : public PortOutput
{
public:
    void Out32(std::uint16_t, std::uint8_t data) override
    {
        ++writes;
        last = data;
    }

    long writes = 0;
    std::uint8_t last = 0;
};
