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

    // The user's two steps. A pin box changed: store its level, then output
    // the composed byte. Exit: clear every level (the boxes keep their marks),
    // output the composed byte, 0, and let the port go. Once Exit has begun
    // nothing reaches the port or the display any more, whoever asks: a
    // later step does nothing, and exitStep returns false for it.
    void pinStep(int dataBit, bool level);
    bool exitStep();

    void setPinLevel(int dataBit, bool level);
    void clearAllPins();

    std::uint8_t ComposeValue() const;
    // Last: Exit's write, which the port reports whatever it has said before.
    enum class Write { Ordinary, Last };
    void OutputValue(std::uint8_t value, Write write = Write::Ordinary);

    std::int32_t PortAddress() const { return m_portAddress; }
    bool PinLevel(int dataBit) const;

private:
    DataPortView &m_view;
    PortOutput &m_port;
    std::int32_t m_portAddress = 0;
    std::array<bool, DataBits> m_pinLevel{};
    bool m_exitBegun = false;
};
