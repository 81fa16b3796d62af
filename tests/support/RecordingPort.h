#pragma once

#include "PortOutput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Records every port write instead of doing it, whether it was made as the
// program's last, and when the port was let go.
class RecordingPort : public PortOutput
{
public:
    struct Write
    {
        std::uint16_t address;
        std::uint8_t data;
        bool last = false;
        bool operator==(const Write &other) const
        {
            return address == other.address && data == other.data && last == other.last;
        }
    };

    void Out32(std::uint16_t portAddress, std::uint8_t data) override
    {
        writes.push_back({portAddress, data});
    }
    void lastOut32(std::uint16_t portAddress, std::uint8_t data) override
    {
        writes.push_back({portAddress, data, true});
    }
    void release() override
    {
        ++releases;
        writesAtRelease = writes.size();
    }

    // Drops address and last flag: writing 1, then 0 as the last, gives {1, 0}.
    std::vector<int> values() const
    {
        std::vector<int> result;
        for (const Write &write : writes)
            result.push_back(write.data);
        return result;
    }

    std::vector<Write> writes;
    int releases = 0;
    std::size_t writesAtRelease = 0;
};
