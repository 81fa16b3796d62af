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
    m_portAddress = FirstParallelPortAddress;
}

void DataPortController::setPinLevel(int dataBit, bool level)
{
    m_pinLevel.at(static_cast<std::size_t>(dataBit)) = level;
}

void DataPortController::pinStep(int dataBit, bool level)
{
    if (m_exitBegun)
        return;
    setPinLevel(dataBit, level);
    OutputValue(ComposeValue());
}

// Exit's write is the last chance to drive the pins low: it goes out as the
// last write, so that a failure of it is never kept quiet. The port is let go
// whether or not the hardware was enabled: the program may still wait for a
// screen reader or the notification service, and another program may take
// the port meanwhile.
bool DataPortController::exitStep()
{
    if (m_exitBegun)
        return false;
    clearAllPins();
    OutputValue(ComposeValue(), Write::Last);
    m_exitBegun = true;
    m_port.release();
    return true;
}

// The check boxes keep their marks: only the wanted levels are cleared.
void DataPortController::clearAllPins()
{
    m_pinLevel.fill(false);
}

bool DataPortController::PinLevel(int dataBit) const
{
    return m_pinLevel.at(static_cast<std::size_t>(dataBit));
}

std::uint8_t DataPortController::ComposeValue() const
{
    std::uint8_t value = 0;
    for (int bit = DataBits - 1; bit >= 0; --bit) {
        if (m_pinLevel[static_cast<std::size_t>(bit)])
            value = static_cast<std::uint8_t>(value + (1u << bit));
    }
    return value;
}

// The display always shows the wanted byte; the port sees it only while the
// hardware switch is on, read at this moment. Nothing about the write is kept.
void DataPortController::OutputValue(std::uint8_t value, Write write)
{
    if (m_exitBegun)
        return;
    m_view.setValueText(std::to_string(static_cast<unsigned>(value)));
    if (!m_view.hardwareEnabled())
        return;
    const auto address = static_cast<std::uint16_t>(m_portAddress & 0xFFFF);
    if (write == Write::Last)
        m_port.lastOut32(address, value);
    else
        m_port.Out32(address, value);
}
