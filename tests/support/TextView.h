#pragma once

#include "DataPortView.h"

#include <string>

// Stands in for the window where every step counts, as in a benchmark: keeps
// only the last text shown, and a switchable gate.
class TextView : public DataPortView
{
public:
    void setValueText(const std::string &value) override { text = value; }
    bool hardwareEnabled() const override { return enabled; }

    std::string text;
    bool enabled = false;
};
