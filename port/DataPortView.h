#pragma once

#include <string>

// What the controller needs from the window: somewhere to show the value and
// the state of the "enable the hardware" switch.
class DataPortView
{
public:
    virtual ~DataPortView() = default;
    virtual void setValueText(const std::string &text) = 0;
    virtual bool hardwareEnabled() const = 0;
};
