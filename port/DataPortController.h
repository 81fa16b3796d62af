#pragma once

#include <array>
#include <cstdint>

class DataPortView;
class PortOutput;

// First parallel port (LPT1) on a PC.
constexpr std::int32_t FirstParallelPortAddress = 888; // 0x378

// The wanted levels of the eight data lines of the parallel port. Data bit n
// drives connector pin n + 2; a set bit drives the pin high.
class DataPortController
{
public:
    static constexpr int DataBits = 8;

    DataPortController(DataPortView &view, PortOutput &port);

    void initialise();
    void setPinLevel(int dataBit, bool level);
    void clearAllPins();

    std::uint8_t ComposeValue() const;
    void OutputValue(std::uint8_t value);

    std::int32_t portAddress() const { return PortAddress; }
    bool pinLevel(int dataBit) const;

private:
    DataPortView &m_view;
    PortOutput &m_port;
    std::int32_t PortAddress = 0;
    std::array<bool, DataBits> PinLevel{};
};
