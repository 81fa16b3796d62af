#pragma once

#include "DataPortView.h"

#include <string>
#include <vector>

// Stands in for the window: keeps every text shown and a switchable gate.
class FakeView : public DataPortView
{
public:
    void setValueText(const std::string &text) override { shown.push_back(text); }
    bool hardwareEnabled() const override
    {
        ++gateReads;
        return enabled;
    }

    bool enabled = false;
    std::vector<std::string> shown;
    mutable int gateReads = 0;
};
