#pragma once

#include "PortOutput.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Records every port write instead of doing it, and when the last one was
// announced.
class RecordingPort : public PortOutput
{
public:
    struct Write
    {
        std::uint16_t address;
        std::uint8_t data;
        bool operator==(const Write &other) const
        {
            return address == other.address && data == other.data;
        }
    };

    void Out32(std::uint16_t portAddress, std::uint8_t data) override
    {
        writes.push_back({portAddress, data});
    }
    void announceFinalWrite() override { finalWriteAnnounced = writes.size(); }

    std::vector<int> values() const
    {
        std::vector<int> result;
        for (const Write &write : writes)
            result.push_back(write.data);
        return result;
    }

    std::vector<Write> writes;
    // How many writes had been made when the last write was announced.
    std::optional<std::size_t> finalWriteAnnounced;
};
