#include "DataPortController.h"

#include "DataPortView.h"
#include "PortOutput.h"

#include <string>

DataPortController::DataPortController(DataPortView &view, PortOutput &port)
    : m_view(view), m_port(port)
{
}

void DataPortController::initialise()
{
    PortAddress = FirstParallelPortAddress;
}

void DataPortController::setPinLevel(int dataBit, bool level)
{
    PinLevel.at(static_cast<std::size_t>(dataBit)) = level;
}

// The check boxes keep their marks: only the wanted levels are cleared.
void DataPortController::clearAllPins()
{
    PinLevel.fill(false);
}

bool DataPortController::pinLevel(int dataBit) const
{
    return PinLevel.at(static_cast<std::size_t>(dataBit));
}

std::uint8_t DataPortController::ComposeValue() const
{
    std::uint8_t value = 0;
    for (int bit = DataBits - 1; bit >= 0; --bit) {
        if (PinLevel[static_cast<std::size_t>(bit)])
            value = static_cast<std::uint8_t>(value + (1u << bit));
    }
    return value;
}

// The display always shows the wanted byte; the port sees it only while the
// hardware switch is on, read at this moment. Nothing about the write is kept.
void DataPortController::OutputValue(std::uint8_t value)
{
    m_view.setValueText(std::to_string(static_cast<unsigned>(value)));
    if (m_view.hardwareEnabled())
        m_port.Out32(static_cast<std::uint16_t>(PortAddress & 0xFFFF), value);
}
